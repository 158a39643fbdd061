#pragma once

#include <QString>
#include <QWidget>

class QTabWidget;
class VexaStageWidget;

// The quality panel: measures frame rate and checks the set-up. It has no dock: its pages become tabs of the
// acquisition panel.
class VexaQualityWidget : public QWidget {
    Q_OBJECT

public:
    explicit VexaQualityWidget(QWidget *parent = nullptr);
    void setStageWidget(VexaStageWidget *stage);
    VexaStageWidget *stageWidget() const;
    void moveTabsTo(QTabWidget *target);
    bool isRunning() const;
    void setStartBlocked(bool blocked, int forceTab);
    void stop();
    int controlUpdates = 0;
    bool stopRequested() const { return m_stopRequested; }
    // The pages that moveTabsTo hands on; empty until the measurements are built.
    QTabWidget *pages() const { return m_tabs; }

signals:
    void displayMessage(QString message);
    void displayError(QString message);
    void changeExposure(double exposure);
    void changeFrameRate(double frameRate);
    void stopUserAcquisition();
    void showAcquisitionView();
    void stateChanged();

public slots:
    void updateControls();

private:
    QTabWidget *m_tabs = nullptr;
    QTabWidget *m_target = nullptr;
    VexaStageWidget *m_stage = nullptr;
    bool m_running = false;
    bool m_startBlocked = false;
    bool m_stopRequested = false;
};
