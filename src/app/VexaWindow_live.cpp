// Window slots of the live acquisition and remote control, connected by name or by the panel wiring. The issue that
// builds this subsystem fills in the bodies; until then each leaves a trace line.

#include "app/VexaPendingSlot.h"
#include "app/VexaWindow.h"

void VexaWindow::on_actionTestSpeed_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionTestScanRecord_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionGetWorkerParameters_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionTestExportResampledToDeviceGrid_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionAcqInitialize_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionAcqStart_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionAcqStop_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionAcqCloseDevice_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionAcqVisualizeOutput_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionCreateWorker_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionAcqBeltView_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionAcqVisualizeWaterfall_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionAcqLiveView_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionAcqScanView_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionAcqApplyCorrection_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionAcqApplyClassifier_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionAcqBandReductionInCamera_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionAcqObjectSegmentation_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionAcqVisualizeRegressionOutput_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionAcqShowRegPerPixel_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionAcqFindSources_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionAcqUnloadPlugins_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionUploadCalibration_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionDownloadCalibration_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionClearCalibration_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionGetCalibrationStatus_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionGetSensorFrame_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionOpenSecondaryDevice_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionCameraPlayPause_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionCameraRecordStop_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionCameraModeRaw_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionCameraModeCorrected_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionCameraModeDecisions_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionCameraModeObjects_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionCameraModeRegression_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionCompressScans_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionExitCompressionMode_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionApplyROIFromSpectralWidget_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::masterDisconnected()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_BatchCancelClicked(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::updateProjectAcqSettingsFromAcq()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::defineReference(bool, bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::setReference(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::setCorFromScan()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::addRecordedScanToProject(QString)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::recordingStarted()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::recordingStopped()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::workerBroadcast(QString)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::addScanInMemory()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::removeScanInMemory()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::recordingToMemoryStarting()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::scanMaxFramesChanged(int)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::compressionChanged(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::startSession()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::stopSession()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::pauseSession()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::resumeSession()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::sessionAddAnnotationRegion(QRect)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::acqUpdateImageWidget()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::updateMemoryScanMask(bool, bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::updateOperatorView()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::updateSetSource(QString)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_menuSetSource_triggered(QAction *)
{
    VEXA_PENDING_SLOT();
}
