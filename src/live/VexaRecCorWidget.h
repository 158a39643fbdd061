#pragma once

#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QVector>
#include <QWidget>

#include <memory>

class VexaAcquisition;
class VexaRecorder;
class VexaRecorderVantelor;
class VexaRecorderVantelorMemory;
class VexaPromptService;

namespace Ui {
class VexaRecCorWidget;
}

// The recording and reference panel ("Recording"): the bound camera's reference correction with its white and
// dark references, and scans named, recorded to disk or into memory, trimmed around the objects found and saved.
// Everything runs in the graphical thread, partly from inside the acquisition loop's event pumping.
class VexaRecCorWidget : public QWidget {
    Q_OBJECT

public:
    explicit VexaRecCorWidget(QWidget *parent = nullptr);
    ~VexaRecCorWidget() override;

    // The camera to record from (null unbinds it) and the two recorders the window made for it (not owned: the
    // window deletes them when it makes new ones).
    void setAcquisition(VexaAcquisition *camera);
    void setRecorders(VexaRecorderVantelor *file, VexaRecorderVantelorMemory *memory);
    VexaAcquisition *acquisition() const;
    // Who asks for the data directory; not owned.
    void setPromptService(VexaPromptService *prompts);

    bool referencesDefined() const;
    bool scanAllowed() const;
    bool isObjectDetectionRequired() const;
    bool isCompressionEnabled() const { return compression; }
    bool addToProject() const;
    bool isScanModeEnabled() const { return scanMode; }

    // The trimmed text of the scan-name editor.
    QString scanName() const;
    // A worker's handling of the master's "scan name %1": the name is cleaned to a plain file name first.
    void setScanName(const QString &name);
    void setMask(const QImage &mask);
    void setDryRun(bool dry) { writeToDisk = !dry; }
    void setAddToProject(bool add);
    QString dataDirectoryPath() const { return dataDirectory; }
    void setReferenceInfo(bool white, const QString &text);
    // Builds currentScanName from the editor and the index and time-stamp options: 0, or -51001 for an empty
    // name or one that names no file below the data directory (lastMessage tells which).
    int makeScanName();
    QString lastScanName() const { return currentScanName; }

    int lastErrorCode = 0;
    QString lastMessage;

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
    void recordingStarting();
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
    // Also reached by name from the project actions, which lie below this panel.
    void setDataDirectory(const QString &path);
    void updateActions();
    void updateExposureLabels(double exposure);
    void saveSettings();
    void setScanModeEnabled(bool enabled);
    void setCompressionEnabled(bool enabled);
    void setRecordBlocked(bool blocked);
    void setReferencesBlocked(bool blocked);
    void startScan();
    void stopScan(QString reason);
    void stopScan() { stopScan(QString()); }
    void stopScanDropQueue(QString reason);
    void stopScanDropQueue() { stopScanDropQueue(QString()); }
    void saveScan();
    void discardScan();
    void finalizeScan();
    void incrementScanName();
    void objectFound(int id, int classIndex, int size, int x, int y, int width, int height, QVector<float> values);
    void frameProcessed();
    void classifierTargetDetected();

    // The form's slots, connected by name.
    void on_rbCorNone_toggled(bool checked);
    void on_rbCorPoint_toggled(bool checked);
    void on_rbCorNonuniform_toggled(bool checked);
    void on_cbSaveTo_currentIndexChanged(const QString &text);
    void on_cbSaveTo_activated(int index);
    void on_spinWhiteLevel_valueChanged(double value);
    void on_btWhite1_clicked();
    void on_btDark1_clicked();
    void on_btWhite2_clicked();
    void on_btDark2_clicked();
    void on_btSetFromScan_clicked();
    void on_btDir_clicked();
    void on_edScan_textChanged();
    void on_spinMaxFrames_valueChanged(int value);
    void on_btScanSave_clicked();
    void on_btScan_clicked();
    void on_btSave_clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void fitPages();
    // The reference-location code of a text of cbSaveTo; 0 for another text.
    static int locationFromText(const QString &text);
    void blockComponentSignals(bool block);
    void rebuildSaveTo(int kind);
    // A new correction kind: the references cleared, the location box rebuilt and set to location.
    void chooseKind(int kind, const QString &location);
    void recordReference(bool white);
    void secondReferenceButton(bool white);
    void namingFollowUp();
    // The name a recording started now would get: the editor's name with the index and time stamp chosen.
    QString composedScanName() const;
    // Why name cannot name a scan; empty when it can.
    static QString scanNameRefusal(const QString &name);
    // The composed name is not empty and cannot name a scan.
    bool nameRefused() const;
    int correctionKind() const;
    VexaRecorder *cameraRecorder() const;
    bool memoryHoldsScan() const;
    // The steps of a recording start (the third path of on_btScanSave_clicked).
    void startRecording();
    void composeComments(VexaRecorder *recorder);
    void recordSnapshot(VexaRecorder *recorder);
    void watchObjects(bool watch);

    std::unique_ptr<Ui::VexaRecCorWidget> form;
    VexaPromptService *m_prompts = nullptr;
    QString dataDirectory;
    // Guarded: Find sources and Unload plug-ins delete the cameras without handing the panel another one first.
    QPointer<VexaAcquisition> m_acquisition;
    QString currentScanName;
    bool definingPointReference = false;
    bool definingWhiteReference = true;
    VexaRecorderVantelor *fileRecorder = nullptr;
    VexaRecorderVantelorMemory *memoryRecorder = nullptr;
    QMetaObject::Connection exposureConnection;
    QMetaObject::Connection objectFoundConnection, frameProcessedConnection, stoppedConnection;
    QList<QMetaObject::Connection> cameraConnections;
    QString refLocation = QStringLiteral("scan-specific");
    bool scanMode = false;
    bool compression = false;
    int firstObjectFrame = -1;
    int lastObjectFrame = -1;
    int stopCountdown = -1;
    bool writeToDisk = true;
    // A line-scan recording started and not yet finalised.
    bool scanUnfinished = false;
    bool recordBlocked = false;
    bool referencesBlocked = false;
};
