#pragma once

#include <QString>
#include <QWidget>

// The recording and reference panel ("Recording"): white and dark references, scans recorded to disk or to
// memory, and the settings of both.
class VexaRecCorWidget : public QWidget {
    Q_OBJECT

public:
    explicit VexaRecCorWidget(QWidget *parent = nullptr);
    void saveSettings();
    bool isObjectDetectionRequired() const;
    bool referencesDefined() const;
    bool scanAllowed() const;
    // What the panel was asked to do; its controls and recorders arrive with the panel itself.
    int actionUpdates = 0;
    int darkRequests = 0;
    int whiteRequests = 0;
    int scanStarts = 0;
    int scanSaves = 0;
    int nonuniformRequests = 0;
    int scanNameIncrements = 0;
    QString lastStopReason;

signals:
    void displayMessage(QString message);
    void definePointReference(bool white, bool startRefDef);
    void setPointReference(bool white);
    void updateAppActions();
    void setCorFromScan();
    void dataDirChanged(QString dir);
    void startAcquisition();
    void stopAcquisition();
    void addScanToProject(QString fileName);
    void whiteReferenceRecorded();
    void darkReferenceRecorded();
    void referencesCleared();
    void recordingStarted();
    void recordingStopped();
    void broadcastToWorkers(QString command);
    void scanInMemoryAvailable();
    void scanInMemoryRemoved();
    void recordingToMemoryStarting();
    void foregroundDetected();
    void maxFramesChanged(int maxFrames);
    void compressionChanged(bool compress);

public slots:
    void updateActions();
    void on_btDark1_clicked();
    void on_btWhite1_clicked();
    void startScan();
    void stopScan(QString reason);
    void saveScan();
    void on_rbCorNonuniform_toggled(bool nonuniform);
    void setReferencesBlocked(bool blocked);
    void setRecordBlocked(bool blocked);
    void stopScanDropQueue(QString reason);
    void incrementScanName();

private:
    bool m_referencesBlocked = false;
    bool m_recordBlocked = false;
};
