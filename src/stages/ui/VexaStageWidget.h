#pragma once

#include "images/VexaCorrection.h"
#include "stages/VexaStageButton.h"

#include <QIcon>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QMetaType>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QComboBox;
class QSettings;
class QSpinBox;
class QToolButton;
class VexaAcquisition;
class VexaRecCorWidget;
class VexaStageBase;
class VexaPromptService;

namespace Ui {
class VexaStageWidget;
}

// Who holds a function or move button down; kept in the button's dynamic property "source".
enum ButtonSource : int { SourceNone = 0, SourceStage = 1, SourceKeyboard = 2, SourceScreen = 3 };
Q_DECLARE_METATYPE(ButtonSource)

// The stage panel ("Stage"): one stage object of each type, of which the selected one is connected, shown and
// moved; its speed, its white-reference and scan areas kept per stage type; the scan sequence that records a white
// and a dark reference and then the sample through the recording panel while the stage sweeps; cycles; the A, B
// and C function buttons on the screen, on the stage and on the keypad, and Alt + arrow moves. Everything runs in
// the graphical thread: the stage objects live there and their loops report to them queued from their threads.
class VexaStageWidget : public QWidget {
    Q_OBJECT

public:
    // What the scan sequence waits for before its next step may run.
    enum StepWait { WaitNone = 0, WaitWhite = 1, WaitDark = 2, WaitScanInMemory = 3, WaitAcquisitionStart = 4 };

    VexaStageWidget(VexaRecCorWidget *recCorWidget, QWidget *parent = nullptr);
    ~VexaStageWidget() override;

    // The recording panel lives in a library above this one: the window says how to ask it whether the scan's
    // name and reference settings are complete.
    void setReferencesCheck(std::function<bool()> check) { referencesCheck = std::move(check); }
    VexaRecCorWidget *recordingPanel() const { return recCorWidget; }
    // The window's prompts: a serial stage asks through them which port it is connected to.
    void setPromptService(VexaPromptService *prompts);

    // For an empty name the selected stage; else the stage listed under that text, null when none is.
    VexaStageBase *stageByName(const QString &name = QString()) const;
    bool isConnected() const;
    bool isReady() const;
    bool isScanning() const { return scanning; }
    bool isCycling() const { return cycling; }
    bool isScanModeEnabled() const { return scanMode; }
    StepWait waitingFor() const { return stepWait; }
    int pendingSteps() const { return steps.size(); }
    int position() const;
    int speed() const;
    int selectedSpeed() const;
    int minimumPosition() const;
    int maximumPosition() const;
    int positionTolerance() const;
    int minimumSpeed() const;
    int maximumSpeed() const;
    int leftPosition() const;
    int rightPosition() const;
    int whiteStartPosition() const;
    int whiteEndPosition() const;
    int scanStartPosition() const;
    int scanEndPosition() const;
    int getTargetPosition() const { return targetPosition; }
    int getSpeedOverride() const { return speedOverride; }

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void stageConnected();
    void stageDisconnected();
    void stageStarted();
    void buttonPressed(VexaStageButton button);
    void buttonReleased(VexaStageButton button);
    void acquisitionStart();
    void setCorrectionType(vantelorCorrectionType type);
    void recordWhite();
    void recordDark();
    void recordScan();
    void recordStop();
    void saveScanInMemory();
    void incrementScanName();
    void stopped();
    void displayMessage(QString message);
    void displayError(QString message);

public slots:
    void setStageType(VexaStageBase *pStage);
    void updateStageType();
    void toggleConnection();
    void connectStage();
    void disconnectStage();
    void setPosition(int position);
    void moveTo(int position, bool stopMovement);
    void moveTo(int position) { moveTo(position, false); }
    void setSpeed(int speed);
    void setAbsoluteSpeed(int speed);
    void setSpeedOverride(int speed);
    void setSpeedLimited(bool enabled);
    void setWhitePosition(int start, int stop);
    void setScanPosition(int start, int stop);
    void stop();
    void startCycle(bool scanningArea);
    void stopCycle(bool stopMovement);
    void cycle();
    void startScan();
    void stopScan(bool stopMovement);
    void saveScan();
    void moveToWhiteReference();
    void scanWhiteReference();
    void scanDarkReference();
    void moveToScan();
    void prepareScan();
    void scanScan();
    void scanEnd();
    void ensurePositionReached(bool atMaximumSpeed);
    void ensurePositionReached() { ensurePositionReached(false); }
    void recordedWhite();
    void recordedDark();
    void recordedToMemory();
    void acquisitionStarted();
    void handleAction(VexaStageButton button, bool down);
    void renameAction(const QString &from, const QString &to);
    void renameAction(int index, const QString &to);
    void setActionEnabled(const QString &action, bool enabled);
    void setActionEnabled(const QString &action) { setActionEnabled(action, true); }
    void setActionVisible(const QString &action, bool visible);
    void setActionVisible(const QString &action) { setActionVisible(action, true); }
    bool isActionEnabled(int index) const;
    bool isActionEnabled(const QString &action) const;
    void nextStep();
    void stopSteps(bool stopMovement);
    void setAcquisition(VexaAcquisition *acquisition);
    void updateControls();
    void saveSettings();
    void saveActions();
    void saveStageSettings();
    void loadSettings();
    void loadActions();
    void loadStageSettings();
    void setScanModeEnabled(bool enabled);

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void setSpinBoxValue(QSpinBox *pSpinBox);
    void setStageStatus(int position, int speed);
    void setStageState(int state);
    void setStageStatusMessage(QString status);
    void stageUpdate(int result);
    void stageError(int result, QString message);
    void updateStageLimits();

private:
    struct ButtonEntry {
        QToolButton *button = nullptr;
        QComboBox *combo = nullptr; // none for Stop
        Qt::KeyboardModifiers modifiers;
        QList<int> keys;
    };

    void drawIcons();
    void fitLayout();
    void selectStageEntry(int index);
    void connectControls();
    void setupButtons();
    void stagePressedButton(VexaStageButton button);
    void stageReleasedButton(VexaStageButton button);
    void updateRecordChecks(bool mayMove);
    // Stops pending steps, then moves: the motion buttons' and the actions' move.
    void moveFromControl(int position);
    void sendSelectedSpeed();
    bool fineSpeed() const;
    // A per-stage value: the stage's own key, else the older panel-wide "stage/<name>", else the default.
    QVariant stageSetting(const QSettings &settings, const QString &name, const QVariant &defaultValue) const;
    int findAction(const QString &name) const;
    QList<QComboBox *> comboBoxes() const;
    bool snapshotCamera() const;
    bool filterKey(QEvent *event);
    void runStep(const std::function<void()> &step) { step(); }

    Ui::VexaStageWidget *ui = nullptr;
    VexaStageBase *currentStage = nullptr;
    QMap<VexaStageButton, ButtonEntry> buttons;
    QMap<QString, std::function<void(bool)>> actions;
    QList<std::function<void()>> steps;
    QPointer<VexaAcquisition> acquisition;
    VexaRecCorWidget *recCorWidget = nullptr;
    std::function<bool()> referencesCheck;
    int targetPosition = 0;
    int lastPosition = 0;
    int lastSpeed = 0;
    int speedOverride = 0;
    int defaultWhiteStart = 0;
    int defaultWhiteEnd = 0;
    int defaultScanStart = 0;
    int defaultScanEnd = 0;
    bool cycling = false;
    bool cycleToLowerEnd = false;
    bool cycleScanningArea = false;
    bool scanning = false;
    bool waitingForScanEnd = false;
    bool stepsRunning = false;
    int recordWhiteClick = 0;
    int recordDarkClick = 0;
    StepWait stepWait = WaitNone;
    bool scanMode = false;
    QString lastErrorMessage;
    QIcon stopIcon;
    QMap<int, QPair<QIcon, QIcon>> directionIcons;
    QList<QMetaObject::Connection> stageConnections;
    QMetaObject::Connection acquisitionConnection;
};
