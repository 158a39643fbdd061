#pragma once

#include "workbench/VexaActions.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

class QAction;
class QSettings;
class QTcpServer;
class QTcpSocket;
class VexaAcquisition;

// The window's live acquisition and remote control: the camera makes found among the plug-ins, the
// acquisition state, the TCP command, object-detection and master/worker servers with their sockets.
class VexaLiveActions : public VexaActions {
    Q_OBJECT

public:
    explicit VexaLiveActions(VexaWorkbench &workbench, QObject *parent = nullptr);
    ~VexaLiveActions() override;

    void readSettings(QSettings &settings);
    void writeSettings(QSettings &settings) const;

    QList<VexaAcquisition *> acquisitions;
    QStringList acquisitionPluginNames;
    VexaAcquisition *currentAcquisition = nullptr;
    int acquisitionState = -1;
    QTcpServer *commandServer = nullptr;
    QTcpServer *objectDetectionServer = nullptr;
    QTcpSocket *masterSocket = nullptr;
    QTcpServer *workerServer = nullptr;
    bool startCommandServer = false;
    int commandServerPort = 51234;
    int objectDetectionServerPort = 51300;
    int workerServerPort = 51315;
    int scanSavedImageHeight = -1;
    int cameraView = 0;
    int previousCameraView = 0;

signals:
    void actionFinished(bool success);

public slots:
    // The window's slots of the same names forward here.
    void on_actionTestSpeed_triggered();
    void on_actionTestScanRecord_triggered();
    void on_actionGetWorkerParameters_triggered();
    void on_actionTestExportResampledToDeviceGrid_triggered();
    void on_actionAcqInitialize_triggered();
    void on_actionAcqStart_triggered();
    void on_actionAcqStop_triggered();
    void on_actionAcqCloseDevice_triggered();
    void on_actionAcqVisualizeOutput_toggled(bool);
    void on_actionCreateWorker_triggered();
    void on_actionAcqBeltView_toggled(bool);
    void on_actionAcqVisualizeWaterfall_toggled(bool);
    void on_actionAcqLiveView_toggled(bool);
    void on_actionAcqScanView_toggled(bool);
    void on_actionAcqApplyCorrection_toggled(bool);
    void on_actionAcqApplyClassifier_toggled(bool);
    void on_actionAcqBandReductionInCamera_toggled(bool);
    void on_actionAcqObjectSegmentation_toggled(bool);
    void on_actionAcqVisualizeRegressionOutput_toggled(bool);
    void on_actionAcqShowRegPerPixel_toggled(bool);
    void on_actionAcqFindSources_triggered();
    void on_actionAcqUnloadPlugins_triggered();
    void on_actionUploadCalibration_triggered();
    void on_actionDownloadCalibration_triggered();
    void on_actionClearCalibration_triggered();
    void on_actionGetCalibrationStatus_triggered();
    void on_actionGetSensorFrame_triggered();
    void on_actionOpenSecondaryDevice_triggered();
    void on_actionCameraPlayPause_triggered();
    void on_actionCameraRecordStop_triggered();
    void on_actionCameraModeRaw_toggled(bool);
    void on_actionCameraModeCorrected_toggled(bool);
    void on_actionCameraModeDecisions_toggled(bool);
    void on_actionCameraModeObjects_toggled(bool);
    void on_actionCameraModeRegression_toggled(bool);
    void on_actionCompressScans_triggered();
    void on_actionExitCompressionMode_triggered();
    void on_actionApplyROIFromSpectralWidget_triggered();
    void masterDisconnected();
    void on_BatchCancelClicked(bool checked);
    void updateProjectAcqSettingsFromAcq();
    void defineReference(bool white, bool startRefDef);
    void setReference(bool white);
    void setCorFromScan();
    void acqSetRefFromCurrentScan();
    void addRecordedScanToProject(QString fileName);
    void recordingStarted();
    void recordingStopped();
    void workerBroadcast(QString command);
    void addScanInMemory();
    void removeScanInMemory();
    void recordingToMemoryStarting();
    void scanMaxFramesChanged(int maxFrames);
    void compressionChanged(bool compress);
    void startSession();
    void stopSession();
    void pauseSession();
    void resumeSession();
    void sessionAddAnnotationRegion(QRect region);
    void acqUpdateImageWidget();
    void updateMemoryScanMask(bool painted, bool setObjects);
    void updateOperatorView();
    void updateSetSource(QString currentSource = QString());
    void on_menuSetSource_triggered(QAction *action);
};
