#pragma once

#include <QString>
#include <QWidget>

class QTabWidget;

// The acquisition panel ("Camera"): the current camera's settings and state; the quality panel's pages join its
// tab widget.
class VexaAcqWidget : public QWidget {
    Q_OBJECT

public:
    explicit VexaAcqWidget(QWidget *parent = nullptr);
    QTabWidget *tabWidget() const;
    int actionUpdates = 0;
    double exposure() const { return m_exposure; }
    double frameRate() const { return m_frameRate; }
    bool startBlocked() const { return m_startBlocked; }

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
    void updateActions();
    void setStartBlocked(bool blocked);

private:
    QTabWidget *m_tabWidget = nullptr;
    double m_exposure = 0;
    double m_frameRate = 0;
    bool m_startBlocked = false;
};
