#include "live/VexaLiveActions.h"

#include "workbench/VexaPendingSlot.h"
#include "workbench/VexaWorkbench.h"

#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>

VexaLiveActions::VexaLiveActions(VexaWorkbench &workbench, QObject *parent) : VexaActions(workbench, parent) {}

VexaLiveActions::~VexaLiveActions()
{
    delete masterSocket;
    masterSocket = nullptr;
    delete workerServer;
    workerServer = nullptr;
    // Not built yet: releasing the camera plug-ins last first ("Error unloading plugin %1" for a plug-in that
    // cannot be unloaded); no plug-in can be loaded before that subsystem exists.
    if (!acquisitions.isEmpty())
        qDebug().noquote() << "not built yet: releasing" << acquisitions.size() << "camera plug-ins";
}

void VexaLiveActions::readSettings(QSettings &settings)
{
    // The servers start with each project, not here.
    startCommandServer = settings.value(QStringLiteral("startCommandServer"), false).toBool();
    commandServerPort = settings.value(QStringLiteral("commandServer/port"), 51234).toInt();
    objectDetectionServerPort = settings.value(QStringLiteral("objectDetectionServer/port"), 51300).toInt();
    workerServerPort = settings.value(QStringLiteral("workerServer/port"), 51315).toInt();
}

void VexaLiveActions::writeSettings(QSettings &settings) const
{
    settings.setValue(QStringLiteral("startCommandServer"), startCommandServer);
    // Not built yet: acqImageHeight of a line-scan camera.
    settings.setValue(QStringLiteral("commandServer/port"), commandServerPort);
    settings.setValue(QStringLiteral("objectDetectionServer/port"), objectDetectionServerPort);
}

void VexaLiveActions::on_actionTestSpeed_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionTestScanRecord_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionGetWorkerParameters_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionTestExportResampledToDeviceGrid_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionAcqInitialize_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionAcqStart_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionAcqStop_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionAcqCloseDevice_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionAcqVisualizeOutput_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionCreateWorker_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionAcqBeltView_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionAcqVisualizeWaterfall_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionAcqLiveView_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionAcqScanView_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionAcqApplyCorrection_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionAcqApplyClassifier_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionAcqBandReductionInCamera_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionAcqObjectSegmentation_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionAcqVisualizeRegressionOutput_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionAcqShowRegPerPixel_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionAcqFindSources_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionAcqUnloadPlugins_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionUploadCalibration_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionDownloadCalibration_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionClearCalibration_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionGetCalibrationStatus_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionGetSensorFrame_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionOpenSecondaryDevice_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionCameraPlayPause_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionCameraRecordStop_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionCameraModeRaw_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionCameraModeCorrected_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionCameraModeDecisions_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionCameraModeObjects_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionCameraModeRegression_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionCompressScans_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionExitCompressionMode_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_actionApplyROIFromSpectralWidget_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::masterDisconnected()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_BatchCancelClicked(bool)
{
    if (acquisitionState == 3) {
        // Not built yet: the acquisition reports its still queued frames as dropped.
        VEXA_PENDING_SLOT();
        return;
    }
    workbench().setBatchRunning(false);
    workbench().updateActions();
}

void VexaLiveActions::updateProjectAcqSettingsFromAcq()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::recordingStarted()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::recordingStopped()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::workerBroadcast(QString)
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::addScanInMemory()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::removeScanInMemory()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::recordingToMemoryStarting()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::scanMaxFramesChanged(int)
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::compressionChanged(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::startSession()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::stopSession()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::pauseSession()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::resumeSession()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::sessionAddAnnotationRegion(QRect)
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::acqUpdateImageWidget()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::updateMemoryScanMask(bool, bool)
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::updateOperatorView()
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::updateSetSource(QString)
{
    VEXA_PENDING_SLOT();
}

void VexaLiveActions::on_menuSetSource_triggered(QAction *)
{
    VEXA_PENDING_SLOT();
}
