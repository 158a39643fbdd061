#pragma once

#include <QElapsedTimer>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>

class QTabWidget;
class QTimer;
class VexaAcquisition;

namespace Ui {
class VexaAcqWidget;
}

// The acquisition panel ("Camera"): exposure, frame rate, display limit and band of the attached camera, the
// start button, the dropped-frame count and the speed graph; the quality panel's pages join its tab widget.
class VexaAcqWidget : public QWidget {
    Q_OBJECT

public:
    // Points each speed graph keeps, oldest dropped first: its 8 seconds at 10,000 lines a second, where keeping
    // every point of a run that lasts days grows without end.
    static constexpr int kSpeedPointsKept = 8192;

    explicit VexaAcqWidget(QWidget *parent = nullptr);
    ~VexaAcqWidget() override;
    QTabWidget *tabWidget() const;
    // The last exposure and frame rate handed to the edit handlers.
    double exposure() const { return m_exposure; }
    double frameRate() const { return m_frameRate; }
    bool startBlocked() const { return m_startBlocked; }
    int droppedFrames() const { return m_dropped; }
    void setAcquisition(VexaAcquisition *acquisition);
    VexaAcquisition *acquisition() const;
    // Play, pause, record and stop, painted by the window.
    QIcon icons[4];
    Ui::VexaAcqWidget *form() const { return ui; }

signals:
    void displayMessage(QString message);
    void startAcquisition();
    void stopAcquisition();
    void updateProjectAcqSettings();
    void updateAppActions();
    void startScan();

public slots:
    void on_ed_exposure_valueChanged(double exposure);
    void on_ed_framerate_valueChanged(double frameRate);
    void on_spinBand_valueChanged(int band);
    void on_spinMaxRawDisplayValue_valueChanged(double value);
    void on_tbStart_clicked();
    void updateActions();
    void updateFromAcquisition();
    void setStartBlocked(bool blocked);
    void setScanModeEnabled(bool enabled);
    void updateDroppedFrames(int frames);
    void updateAcqSpeedDataCameraEach10Frames(qlonglong elapsedTotal, qlonglong elapsedCamera, qlonglong elapsedAlg);
    void updateAcqSpeedDataCameraEach10FramesMicro(qlonglong elapsedTotal, qlonglong elapsedCamera,
                                                   qlonglong elapsedAlg);
    void updateAcqSpeedDataCameraEachFrame(qlonglong elapsedTotal, qlonglong elapsedCamera, qlonglong elapsedAlg);
    void updateAcqSpeedDataCameraEachFrameMicro(qlonglong elapsedTotal, qlonglong elapsedCamera, qlonglong elapsedAlg);
    void updateAcqSpeedDataText(QString text, bool orange);
    void clearSpeed();

private:
    enum class SpeedForm { Millis10, Micros10, Millis1, Micros1 };
    void showSpeed(SpeedForm form, qlonglong total, qlonglong camera, qlonglong algorithm);
    // At most one replot of the speed graph per interval; a request inside it is served when it ends.
    void requestReplot();
    void replotNow();
    void setUpPlot();

    Ui::VexaAcqWidget *ui = nullptr;
    QPointer<VexaAcquisition> m_acquisition;
    QElapsedTimer m_clock;
    QElapsedTimer m_lastReplot;
    QTimer *m_replotTimer = nullptr;
    double m_exposure = 0;
    double m_frameRate = 0;
    bool m_startBlocked = false;
    bool m_scanMode = false;
    int m_dropped = 0;
    // Between the camera's stop and its next start: speed reports are dropped.
    bool m_resting = false;
};
