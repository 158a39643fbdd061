#pragma once

#include <QString>
#include <QWidget>

// The benchmark panel: times camera and model over a range of settings and keeps the results.
class VexaBenchmarkWidget : public QWidget {
    Q_OBJECT

public:
    explicit VexaBenchmarkWidget(QWidget *parent = nullptr);
    bool isRunning() const;
    void setStartBlocked(bool blocked);
    bool startBlocked() const { return m_startBlocked; }

signals:
    void displayMessage(QString message);
    void displayError(QString message);
    void startAcquisition();
    void stopAcquisition();
    void startProgress(int max);
    void updateProgress(QString text, int value);
    void endProgress();
    void selectBandSubsetFromWavelengths(double fromWavelength, double toWavelength);
    void startingBenchmark();
    void updateWindowActions();

public slots:
    void updateControls();

private:
    bool m_startBlocked = false;
};
