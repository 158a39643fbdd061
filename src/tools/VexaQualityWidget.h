#pragma once

#include "compute/VexaArray.h"

#include <QPointer>
#include <QString>
#include <QVector>
#include <QWidget>

#include <cstdint>
#include <memory>

class QLabel;
class QProgressBar;
class QTabWidget;
class VexaAcquisition;
class VexaQualityStage;
class VexaStageWidget;

namespace Ui {
class VexaQualityWidget;
}

// The quality panel: the focus assistant, the auto-exposure search and the square-pixel measurement, each a page
// of steps with its start button, progress and a result to apply or cancel. It has no dock: its pages become tabs
// of the acquisition panel. The measurements drive the bound camera's plug-in themselves (start, frame by frame,
// stop) in the graphical thread and pump events so that Stop reaches them.
class VexaQualityWidget : public QWidget {
    Q_OBJECT

public:
    // 16 x the measurement (focus 1, exposure 2, square pixels 3), plus 1 while it runs or 2 while its result waits.
    enum RunningState {
        Idle = 0,
        FocusRunning = 17,
        ExposureRunning = 33,
        ExposurePending = 34,
        SpeedRunning = 49,
        SpeedPending = 50
    };
    Q_ENUM(RunningState)

    struct ExposureResult {
        double exposure = -1;
        float saturation = 0;
        QVector<double> exposures; // in the order tried
        QVector<double> maxima;    // the frame maximum at each
    };
    struct SpeedResult {
        double aspect = 0;    // width over height of the circle in pixels
        double frameRate = 0; // a whole number
        int stageSpeed = 0;   // stage speed units
    };

    explicit VexaQualityWidget(QWidget *parent = nullptr);
    ~VexaQualityWidget() override;

    void setAcquisition(VexaAcquisition *acquisition);
    VexaAcquisition *acquisition() const;
    void setStageWidget(VexaStageWidget *stage);
    VexaStageWidget *stageWidget() const;
    // The stage the measurements move (not owned); setStageWidget sets the stage panel's.
    void setStage(VexaQualityStage *stage);
    void moveTabsTo(QTabWidget *host);
    // The tab widget that holds the pages: the panel's own until moveTabsTo, then the host.
    QTabWidget *pages() const { return m_holder; }
    bool isRunning() const { return m_state & 1; }
    RunningState runningState() const { return m_state; }
    bool stopRequested() const { return m_stopRequested; }
    int lastErrorCode() const { return m_errorCode; }
    QString lastError() const { return m_error; }
    const ExposureResult &exposureResult() const { return m_exposureResult; }
    int focusLine() const { return m_focusLine; }
    int droppedFrames() const { return m_droppedFrames; }

    // ---- measurements: 0, or -1 on failure and -2 on a stop, with the last error set; a bar may be null
    int runFocus(QLabel *status, int timeoutMs, int stagePosition, QProgressBar *bar);
    int runExposure(ExposureResult &result, float fraction, int stagePosition, QProgressBar *bar);
    int recalculateExposure(ExposureResult &result, const ExposureResult &stored, float fraction);
    int runSpeed(SpeedResult &result, int first, int second, QProgressBar *bar);
    int measureFrameRate(double &fps, int durationMs, QProgressBar *bar);
    // Appends the frames (or only band, unless -1) along the third dimension of cube.
    int scanPattern(int start, int end, int speed, vx::Array &cube, int displayInterval, int band, QProgressBar *bar);
    // Wait flags: bit 0 waits for the start of the move, bit 1 for the arrival.
    int moveStage(int target, int speed, int waitFlags, QProgressBar *bar);
    static float positionAtFrame(float frame, float frameCount, float start, float end);

    // ---- building blocks
    int captureFrame();
    int startCamera(bool wait, QProgressBar *bar);
    int grabFrame(vx::Array &frame, int band);
    // The frame buffer as (bands, width, lines) float; empty for layouts and types it cannot read.
    vx::Array frameToArray() const;
    void showFrame(const vx::Array &frame, int interval);
    float focusValue(const vx::Array &frame);
    void updateMoveProgress(QProgressBar *bar);

signals:
    void displayMessage(QString message);
    void displayError(QString message);
    void changeExposure(double exposure);
    void changeFrameRate(double frameRate);
    void stopUserAcquisition();
    void showAcquisitionView();
    void stateChanged();

public slots:
    void startFocus();
    void startExposure();
    void startSpeed();
    void applyExposureChange();
    void cancelExposureChange();
    void applySpeedChange();
    void cancelSpeedChange();
    void cancelCurrent();
    void updateControls();
    void stop();
    void setStartBlocked(bool blocked, int forceTab);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void setRunningState(VexaQualityWidget::RunningState state);
    void resetProgressBar(QProgressBar *bar);
    void exposurePercentChanged(int value);

private:
    class BackendScope;
    int fail(int code, const QString &text);
    int stopped() { return fail(-2, QStringLiteral("Stopped")); }
    bool stageConnected() const;
    bool snapshot() const;
    int cameraType() const;
    // Plug-in stop of a camera this panel started; a kept queue is drained instead.
    void stopCamera();
    void reportDroppedFrames();
    void resetView();
    int findCircle(const vx::Array &band, double *aspect, QProgressBar *bar);
    static int lineOfFit(const ExposureResult &stored, int l, int m, float target, double *exposure);
    int whiteMiddle() const;
    void writeSettings() const;

    Ui::VexaQualityWidget *ui = nullptr;
    QTabWidget *m_holder = nullptr;
    QPointer<VexaAcquisition> m_acquisition;
    VexaStageWidget *m_stageWidget = nullptr;
    std::unique_ptr<VexaQualityStage> m_panelStage;
    VexaQualityStage *m_stage = nullptr;
    RunningState m_state = Idle;
    bool m_startBlocked = false;
    bool m_stopRequested = false;
    bool m_cameraStarted = false;
    int m_sampleType = 0;
    int m_layout = 0;
    int m_errorCode = 0;
    QString m_error;
    int64_t m_lastFrameIndex = -1;
    int m_droppedFrames = 0;
    int m_displayLine = 0;
    int m_focusLine = -1;
    int m_scopeDepth = 0;
    ExposureResult m_exposureResult;
    QString m_exposureText, m_stageSpeedText, m_frameRateText, m_speedText;
};
