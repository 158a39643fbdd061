#pragma once

#include "workbench/VexaActions.h"
#include "workbench/VexaHook.h"
#include "workbench/VexaPeer.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QMenu;
class QSettings;
class VexaAcqPrompts;
class VexaAcquisition;
class VexaCommandServer;
class VexaCommandTable;
class VexaMasterLink;
class VexaObjectStreamServer;
class VexaWorkerServer;
class VexaCompressionMode;
class VexaLiveDisplay;
class VexaRecorder;
class VexaScanInMemory;
class VexaSpectralPlot;
class VexaViewActions;

// The window's live acquisition and remote control: the camera makes found among the plug-ins, the
// acquisition state, the TCP command, object-detection and master/worker servers with their sockets.
class VexaLiveActions : public VexaActions {
    Q_OBJECT

public:
    explicit VexaLiveActions(VexaWorkbench &workbench, QObject *parent = nullptr);
    ~VexaLiveActions() override;

    void readSettings(QSettings &settings);
    void writeSettings(QSettings &settings) const;

    // The sources of the last search, owned, in binding order; their display names; the enabled one.
    QList<VexaAcquisition *> acquisitionList;
    QStringList sourceNameList;
    int currentSourceIndex = -1;
    VexaAcquisition *currentAcquisition = nullptr;
    // -1 no source, 0 enabled, 1 initialised, 2 acquiring, 3 processing the frames left in the camera's queue.
    int acquisitionState = -1;
    int computeBackendDevice = 0x10000;
    bool recordWithStage = false;
    // The recorders the initialisation makes for the camera (owned until the recording panel takes them).
    VexaRecorder *fileRecorder = nullptr;
    VexaRecorder *memoryRecorder = nullptr;
    // The live images the loop draws into; the acquisition points at them.
    std::unique_ptr<QImage> rawImage, classImage, objectsImage;
    QStringList objectNames;

    // The window's side that the live road reads; set by the window.
    VexaPeer<VexaViewActions> views{this, "views"};
    VexaHook<bool()> operatorLocked{this, "operatorLocked"};
    VexaHook<void(bool)> collapseVorlithPanel{this, "collapseVorlithPanel"};
    VexaHook<void()> frameGeometryChanged{this, "frameGeometryChanged"};
    // Shows the project's current image again once the camera no longer fills the view.
    VexaHook<void()> imageChanged{this, "imageChanged"};
    // Ends what runs on the camera as the actions that replace the project do, which lie above these actions: a
    // running session as the panel's Stop does, then the recording (kept, its scan added as there) and the loop.
    VexaHook<void()> stopLiveWork{this, "stopLiveWork"};
    // The folder searched when pluginPath is unset (the program's own).
    QString applicationFolder;
    bool startCommandServer = false;
    int commandServerPort = 51234;
    int objectDetectionServerPort = 51300;
    int workerServerPort = 51315;
    int scanSavedImageHeight = -1;
    int cameraView = 0;
    int previousCameraView = 0;
    // The camera view in use when the last session stopped, taken back by the next start.
    int savedCameraView = 0;

    // The remote control (VexaLiveActions_remote.cpp): the command and object-detection servers, the worker
    // server and the connection to a master. Null until opened.
    VexaCommandServer *commandServer() const;
    VexaObjectStreamServer *objectDetectionServer() const;
    VexaWorkerServer *workerServer() const;
    VexaMasterLink *masterLink() const;
    // Where further command families (the stage's) register their group.
    VexaCommandTable &commandTable();
    // The program "Create worker" starts; the running program's own when empty.
    QString workerProgram;
    qint64 lastWorkerPid = 0;
    // Set as the window closes: a lost master is then no question.
    bool closing = false;
    int lastErrorCode = 0;
    QString lastErrorMessage;

signals:
    void actionFinished(bool success);
    // The camera the panels work with from now on (null: none); the window hands it to the tool panels, which
    // lie above these actions.
    void cameraBound(VexaAcquisition *camera);

public:
    // Binds and lists one source; 0, or -1 with camera destroyed.
    int initializePlugin(VexaAcquisition *camera, const QString &fileName, const QString &pluginName, QMenu *sourceMenu,
                         QActionGroup *pluginActions);
    VexaLiveDisplay *display() const { return m_display.get(); }
    // The scan held in memory with its mask, and the compression mode that goes through project scans with it.
    VexaScanInMemory *scanInMemory() const { return m_scan.get(); }
    VexaCompressionMode *compressionMode() const { return m_compression.get(); }
    VexaAcqPrompts *cameraPrompts() const { return m_cameraPrompts; }
    // Who answers the cameras' and recorders' questions (device lists, files to play, overwriting): the window's
    // prompt service unless a caller hands another one for the sources of the next search. Not owned.
    void setCameraPrompts(VexaAcqPrompts *prompts);
    // Makes the current camera deliver the project's wavelengths (spectral window and resampling), after asking:
    // 0 done, -1 failed, -2 declined; the failure in lastErrorMessage.
    int matchCameraWavelengths();
    // While locked only the spatial window of the sensor may change.
    void setSpectralRoiLocked(bool locked);
    // With every image gone the project and the spectral plot take the open camera's bands, all of them selected.
    void showCameraBands();
    // After the camera's frame changed size (sensor window, resampling, calibration): the live pictures, the view,
    // the frame view, the plot's bands while the project holds no image, the acquisition panel and the references
    // follow the new width and bands.
    void cameraFrameGeometryChanged();
    // After a remote view command switched the camera's processing through the slots: the menu's switches and the
    // tool bar's camera mode show what the camera now does, without running those slots again.
    void showCameraProcessing();

public slots:
    // Stops a recording as Stop does (its scan finished and kept) or else the acquisition, dropping the frames
    // still queued in the camera: what replaces the project or the camera, or ends the program, runs inside the
    // camera's loop and must end it first.
    void stopAcquisitionOrRecording();
    // The window's slots of the same names forward here.
    void startComServer();
    int openCommandServer(int communicationType, int port);
    int openObjectDetectionServer(int port);
    int initMasterWorker();
    int connectToMaster();
    int startWorkerServer();
    void masterCommand(QString command);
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
    // The recording panel's scan in memory was started by a foreground found in the stream.
    void foregroundDetected();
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
    void updateMemoryScanImage();
    void updateOperatorView();
    void updateSetSource(QString currentSource = QString());
    void on_menuSetSource_triggered(QAction *action);
    void on_pluginTriggered(QAction *action);
    void disconnectAcquisition();
    // Ends a running session as the panel's Stop does, with its end and frames stored while its camera is still
    // there: what takes the camera from it (closing the device, unloading or searching the plug-ins) does so first.
    void endRunningSession();
    void acquisitionStopped();
    void processingAcqBuffers(int framesInBuffer);
    void acqBuffersProcessed();
    void acqUpdateViewOffset(int amount);
    void acqEmitObjectInfo(QString text);
    void on_acqMaxRawDisplayValueChanged(double value);
    void updateAcquisitionObjectColorTable();

private:
    void readRemoteAccess(QSettings &settings);
    void linkMessage(const QString &html);
    void closeRemote();
    friend class VexaScanInMemory;
    friend class VexaCompressionMode;
    void setMode(int mode);
    int modeWord() const;
    bool locked() const;
    void liveMode();
    // Ends an initialisation that failed after the device was opened.
    void failInitialize(const QString &message);
    // The session panel and, through cameraBound, the tool panels follow the camera.
    void bindPanels(VexaAcquisition *camera);
    void releaseSources(bool report);
    // A source whose loop is still on the stack (what lets it go runs inside that loop) is stopped and cut off
    // from the window, and goes once its loop has returned: true then.
    bool releaseAfterLoop(VexaAcquisition *camera, const QString &name, bool report);
    void releaseSource(VexaAcquisition *camera, const QString &name, bool report);
    void resetSourceMenu();
    void createLiveImages();
    void createRecorders();
    // The plot shows the current camera's bands and the project selects all of them.
    void selectAllCameraBands(VexaSpectralPlot *plot);
    void setSwitch(const char *action, bool on);
    void regressionColours();
    void cameraMode(int view, bool checked);
    // Gives the image view the height of its splitter for h lines, and the session panel at least its least width.
    void fitOperatorLayout(QWidget &window, int h, int w);
    void stopAcquisitionForSession();
    void endSessionAnnotation();

    QActionGroup *m_sourceActions = nullptr;
    // Set while showCameraProcessing checks the camera mode the camera is already in.
    bool m_showingProcessing = false;
    QActionGroup *m_setSourceGroup = nullptr;
    std::unique_ptr<VexaAcqPrompts> m_prompts;
    VexaAcqPrompts *m_cameraPrompts = nullptr;
    std::unique_ptr<VexaLiveDisplay> m_display;
    std::unique_ptr<VexaScanInMemory> m_scan;
    std::unique_ptr<VexaCompressionMode> m_compression;
    QList<VexaAcquisition *> m_connectedOnce;
    // The sources whose loop runs (on the stack below the current slot), and those to release once it returns.
    QList<VexaAcquisition *> m_inLoop;
    struct Released {
        VexaAcquisition *camera;
        QString name;
        bool report;
    };
    QList<Released> m_releasedInLoop;
    // The servers, the command table and the master link, with who may reach each server (read with the other
    // settings); kept in VexaLiveActions_remote.cpp.
    struct Remote;
    struct RemoteDeleter {
        void operator()(Remote *remote) const;
    };
    std::unique_ptr<Remote, RemoteDeleter> m_remote;
    Remote &remote();
};
