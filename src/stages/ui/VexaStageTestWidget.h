#pragma once

#include "stages/ui/VexaStageTestDump.h"

#include <QColor>
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QProgressBar;
class VexaPromptService;

namespace Ui {
class VexaStageTestWidget;
}

// The acceptance test of a set-up of scanning stage and camera: the operator identifies the set-up, places camera,
// lights and targets as the set-up dialog says, and runs a test's numbered steps, each with its box, progress and
// result; a step can depend on earlier ones and be tried several times. A recorded run is processed again from
// its dump "recording.dat". The steps' measurements are added by their owners (addStep).
class VexaStageTestWidget : public QWidget {
    Q_OBJECT

public:
    struct TestRow {
        QString id;
        QString name;
        QVector<int> steps;
    };
    struct Tile {
        int number;
        QString label;
        QColor reference;
        QColor drawnIn;
        int group; // 0 the grey row, 1 the coloured column
        bool nir;  // shown for camera type 10
        bool vnir; // shown for camera type 9
    };
    enum StepKind { NeedsCamera = 1, ProcessingOnly = 2 };
    struct Step {
        int number = 0;
        QString title;
        // 0 for passed; another value with the panel's error text set.
        std::function<int(Step &)> body;
        int kind = ProcessingOnly;
        QVector<int> dependencies; // indices of earlier steps
        int tries = 1;
        QGroupBox *box = nullptr;
        QProgressBar *progress = nullptr;
        QLabel *result = nullptr;
    };

    explicit VexaStageTestWidget(QWidget *parent = nullptr);
    ~VexaStageTestWidget() override;

    static const QVector<TestRow> &testTable();
    static const QVector<Tile> &tileTable();
    // "SQC%1-%2-%3_%4" with every character outside A-Z, a-z and 0-9 taken out of the three texts.
    static QString testIdFor(int testNumber, const QString &stageSerialNumber, const QString &cameraType,
                             const QString &cameraSerialNumber);

    // A step of every run; returns its index.
    int addStep(const Step &step);
    Step &step(int index) { return m_steps[size_t(index)]; }
    int stepCount() const { return int(m_steps.size()); }

    // Whether a camera is initialised, and its make's type id (-1 unknown).
    void setCamera(bool available, int typeId);
    void setPrompts(VexaPromptService *prompts) { m_prompts = prompts; }
    // The quality panel's stage move (target, speed, wait flags) and the stage's maximum speed; the run ends with
    // the stage moved home through them when both are given.
    std::function<int(int target, int speed, int waitFlags)> moveStage;
    std::function<int()> stageMaximumSpeed;
    // Stops a quality measurement that runs.
    std::function<void()> stopMeasurement;

    bool isRunning() const { return m_running; }
    QString testId() const;
    // "%1-%2": the test id and the date as "dMMMyy" in lower case.
    QString folderName() const;
    // The fixed directory while processing a recording, else the folder under the output directory (created).
    QString outputDirectory() const;
    void setErrorText(const QString &text) { m_errorText = text; }
    QString errorText() const { return m_errorText; }
    const VexaStageTestDump &dump() const { return m_dump; }
    int cameraTypeId() const { return m_cameraTypeId; }
    QMap<QString, QVariant> &values() { return m_values; }
    QVector<int> passedSteps() const { return m_passed; }

signals:
    void displayMessage(QString message);
    void displayError(QString message);
    void switchToCameraMode();
    void updateWindowActions();

public slots:
    void showSetupDialog();
    void setStartBlocked(bool blocked);
    void startTest(int types);
    void startTest() { startTest(3); }
    void startTesting();
    void startProcessing();
    void updateControls();

private:
    bool checkInputs(bool forStart);
    void copyInputs();
    QVector<int> selectedSteps() const;

    Ui::VexaStageTestWidget *ui = nullptr;
    QButtonGroup *m_testButtons = nullptr;
    VexaPromptService *m_prompts = nullptr;
    bool m_cameraAvailable = false;
    int m_currentCameraType = -1;
    std::vector<Step> m_steps;
    bool m_running = false, m_startBlocked = false, m_stopRequested = false;
    QString m_fixedOutputDirectory;
    int m_testNumber = 0;
    QString m_stageSerial, m_cameraType, m_cameraSerial, m_fourth;
    int m_cameraTypeId = -1;
    QMap<QString, double> m_parameters;
    QMap<QString, QVariant> m_values;
    QVector<int> m_passed;
    VexaStageTestDump m_dump;
    QString m_errorText;
};
