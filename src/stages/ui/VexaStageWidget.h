#pragma once

#include "images/VexaCorrection.h"

#include <QString>
#include <QWidget>

class VexaRecCorWidget;

// The stage panel: the scanning stages and their scan sequence, which records references and scans through the
// recording panel.
class VexaStageWidget : public QWidget {
    Q_OBJECT

public:
    VexaStageWidget(VexaRecCorWidget *recCor, QWidget *parent = nullptr);
    bool isConnected() const;
    void disconnectStage();
    void saveSettings();
    VexaRecCorWidget *recordingPanel() const;
    // Steps the scan sequence has been told about; the sequence itself arrives with the panel.
    int whiteRecorded = 0;
    int darkRecorded = 0;
    int scansToMemory = 0;
    int disconnects = 0;

signals:
    void displayMessage(QString message);
    void displayError(QString message);
    void acquisitionStart();
    void setCorrectionType(vantelorCorrectionType type);
    void recordDark();
    void recordWhite();
    void recordScan();
    void recordStop();
    void saveScanInMemory();
    void incrementScanName();
    void stageConnected();
    void stageDisconnected();

public slots:
    void recordedWhite();
    void recordedDark();
    void recordedToMemory();
    void updateControls();

private:
    VexaRecCorWidget *m_recCor = nullptr;
};
