// The window's slots of live acquisition and remote control: each forwards to VexaLiveActions.

#include "app/VexaWindow.h"

#include "live/VexaLiveActions.h"

// Passes acquisition, camera, recording, session and memory scan requests from the window to the
// helper behind m_live. Control runs from a signal or a direct call into the window and on to the
// helper before the method returns; arguments travel unchanged and nothing is kept here. The
// methods keep their names on the way except this first one, which calls
// cameraFrameGeometryChanged. Only initMasterWorker hands a result back. m_live must be set before
// the first call arrives.
void VexaWindow::frameGeometryChanged()
{
    m_live->cameraFrameGeometryChanged();
}

void VexaWindow::on_actionTestSpeed_triggered()
{
    m_live->on_actionTestSpeed_triggered();
}

void VexaWindow::on_actionTestScanRecord_triggered()
{
    m_live->on_actionTestScanRecord_triggered();
}

void VexaWindow::on_actionGetWorkerParameters_triggered()
{
    m_live->on_actionGetWorkerParameters_triggered();
}

void VexaWindow::on_actionTestExportResampledToDeviceGrid_triggered()
{
    m_live->on_actionTestExportResampledToDeviceGrid_triggered();
}

// The slots for initialize, start, stop and close keep no record of what ran before. Any order the
// device needs has to be kept past this point or by enabling and disabling the actions.
void VexaWindow::on_actionAcqInitialize_triggered()
{
    m_live->on_actionAcqInitialize_triggered();
}

void VexaWindow::on_actionAcqStart_triggered()
{
    m_live->on_actionAcqStart_triggered();
}

void VexaWindow::on_actionAcqStop_triggered()
{
    m_live->on_actionAcqStop_triggered();
}

void VexaWindow::on_actionAcqCloseDevice_triggered()
{
    m_live->on_actionAcqCloseDevice_triggered();
}

// QAction::toggled fires on a change of the checked state, also when code calls setChecked, and
// stays silent when the state is already the same. Setting the action from code therefore runs the
// helper too, unless signals are blocked. The flag is the new state.
void VexaWindow::on_actionAcqVisualizeOutput_toggled(bool checked)
{
    m_live->on_actionAcqVisualizeOutput_toggled(checked);
}

void VexaWindow::on_actionCreateWorker_triggered()
{
    m_live->on_actionCreateWorker_triggered();
}

void VexaWindow::on_actionAcqBeltView_toggled(bool checked)
{
    m_live->on_actionAcqBeltView_toggled(checked);
}

void VexaWindow::on_actionAcqVisualizeWaterfall_toggled(bool checked)
{
    m_live->on_actionAcqVisualizeWaterfall_toggled(checked);
}

void VexaWindow::on_actionAcqLiveView_toggled(bool checked)
{
    m_live->on_actionAcqLiveView_toggled(checked);
}

void VexaWindow::on_actionAcqScanView_toggled(bool checked)
{
    m_live->on_actionAcqScanView_toggled(checked);
}

void VexaWindow::on_actionAcqApplyCorrection_toggled(bool checked)
{
    m_live->on_actionAcqApplyCorrection_toggled(checked);
}

void VexaWindow::on_actionAcqApplyClassifier_toggled(bool checked)
{
    m_live->on_actionAcqApplyClassifier_toggled(checked);
}

void VexaWindow::on_actionAcqBandReductionInCamera_toggled(bool checked)
{
    m_live->on_actionAcqBandReductionInCamera_toggled(checked);
}

void VexaWindow::on_actionAcqObjectSegmentation_toggled(bool checked)
{
    m_live->on_actionAcqObjectSegmentation_toggled(checked);
}

void VexaWindow::on_actionAcqVisualizeRegressionOutput_toggled(bool checked)
{
    m_live->on_actionAcqVisualizeRegressionOutput_toggled(checked);
}

void VexaWindow::on_actionAcqShowRegPerPixel_toggled(bool checked)
{
    m_live->on_actionAcqShowRegPerPixel_toggled(checked);
}

void VexaWindow::on_actionAcqFindSources_triggered()
{
    m_live->on_actionAcqFindSources_triggered();
}

void VexaWindow::on_actionAcqUnloadPlugins_triggered()
{
    m_live->on_actionAcqUnloadPlugins_triggered();
}

void VexaWindow::on_actionUploadCalibration_triggered()
{
    m_live->on_actionUploadCalibration_triggered();
}

void VexaWindow::on_actionDownloadCalibration_triggered()
{
    m_live->on_actionDownloadCalibration_triggered();
}

void VexaWindow::on_actionClearCalibration_triggered()
{
    m_live->on_actionClearCalibration_triggered();
}

void VexaWindow::on_actionGetCalibrationStatus_triggered()
{
    m_live->on_actionGetCalibrationStatus_triggered();
}

void VexaWindow::on_actionGetSensorFrame_triggered()
{
    m_live->on_actionGetSensorFrame_triggered();
}

void VexaWindow::on_actionOpenSecondaryDevice_triggered()
{
    m_live->on_actionOpenSecondaryDevice_triggered();
}

// One action stands for both play and pause and no state is passed, so the helper has to find out
// by itself which of the two is meant.
void VexaWindow::on_actionCameraPlayPause_triggered()
{
    m_live->on_actionCameraPlayPause_triggered();
}

void VexaWindow::on_actionCameraRecordStop_triggered()
{
    m_live->on_actionCameraRecordStop_triggered();
}

// Each camera mode slot reports its own action only. In an exclusive QActionGroup one switch gives
// two calls, false for the mode left and true for the mode entered, so a false here does not mean
// that no mode is on.
void VexaWindow::on_actionCameraModeRaw_toggled(bool checked)
{
    m_live->on_actionCameraModeRaw_toggled(checked);
}

void VexaWindow::on_actionCameraModeCorrected_toggled(bool checked)
{
    m_live->on_actionCameraModeCorrected_toggled(checked);
}

void VexaWindow::on_actionCameraModeDecisions_toggled(bool checked)
{
    m_live->on_actionCameraModeDecisions_toggled(checked);
}

void VexaWindow::on_actionCameraModeObjects_toggled(bool checked)
{
    m_live->on_actionCameraModeObjects_toggled(checked);
}

void VexaWindow::on_actionCameraModeRegression_toggled(bool checked)
{
    m_live->on_actionCameraModeRegression_toggled(checked);
}

void VexaWindow::on_actionCompressScans_triggered()
{
    m_live->on_actionCompressScans_triggered();
}

void VexaWindow::on_actionExitCompressionMode_triggered()
{
    m_live->on_actionExitCompressionMode_triggered();
}

void VexaWindow::on_actionApplyROIFromSpectralWidget_triggered()
{
    m_live->on_actionApplyROIFromSpectralWidget_triggered();
}

void VexaWindow::masterDisconnected()
{
    m_live->masterDisconnected();
}

void VexaWindow::startComServer()
{
    m_live->startComServer();
}

// The int comes back from the helper untouched, so its meaning is set there. A signal connection
// discards a slot's return value; a caller who needs it must call this method directly.
int VexaWindow::initMasterWorker()
{
    return m_live->initMasterWorker();
}

void VexaWindow::setSpectralRoiLocked(bool locked)
{
    m_live->setSpectralRoiLocked(locked);
}

void VexaWindow::showCameraBands()
{
    m_live->showCameraBands();
}

// Despite the on_ prefix, no signal name follows after a second underscore, so Qt's
// connectSlotsByName cannot bind this slot. It needs an explicit connect or a direct call.
void VexaWindow::on_BatchCancelClicked(bool checked)
{
    m_live->on_BatchCancelClicked(checked);
}

void VexaWindow::updateProjectAcqSettingsFromAcq()
{
    m_live->updateProjectAcqSettingsFromAcq();
}

// Two flags side by side can be swapped without a compile error. defineReference(true, false)
// reaches the helper as white = true and startRefDef = false.
void VexaWindow::defineReference(bool white, bool startRefDef)
{
    m_live->defineReference(white, startRefDef);
}

void VexaWindow::setReference(bool white)
{
    m_live->setReference(white);
}

void VexaWindow::setCorFromScan()
{
    m_live->setCorFromScan();
}

void VexaWindow::acqSetRefFromCurrentScan()
{
    m_live->acqSetRefFromCurrentScan();
}

void VexaWindow::addRecordedScanToProject(QString fileName)
{
    m_live->addRecordedScanToProject(fileName);
}

// With Qt's default auto connection, a signal sent from another thread is queued and this runs in
// the window's thread. A direct call runs in the caller's thread, and the helper's code with it.
void VexaWindow::recordingStarted()
{
    m_live->recordingStarted();
}

void VexaWindow::recordingStopped()
{
    m_live->recordingStopped();
}

void VexaWindow::workerBroadcast(QString command)
{
    m_live->workerBroadcast(command);
}

void VexaWindow::addScanInMemory()
{
    m_live->addScanInMemory();
}

void VexaWindow::removeScanInMemory()
{
    m_live->removeScanInMemory();
}

void VexaWindow::recordingToMemoryStarting()
{
    m_live->recordingToMemoryStarting();
}

void VexaWindow::scanMaxFramesChanged(int maxFrames)
{
    m_live->scanMaxFramesChanged(maxFrames);
}

void VexaWindow::compressionChanged(bool compress)
{
    m_live->compressionChanged(compress);
}

void VexaWindow::startSession()
{
    m_live->startSession();
}

void VexaWindow::stopSession()
{
    m_live->stopSession();
}

void VexaWindow::pauseSession()
{
    m_live->pauseSession();
}

void VexaWindow::resumeSession()
{
    m_live->resumeSession();
}

void VexaWindow::sessionAddAnnotationRegion(QRect region)
{
    m_live->sessionAddAnnotationRegion(region);
}

void VexaWindow::acqUpdateImageWidget()
{
    m_live->acqUpdateImageWidget();
}

// The order is painted first, then setObjects, here and in the helper; as both are bool, the
// compiler does not notice an exchange.
void VexaWindow::updateMemoryScanMask(bool painted, bool setObjects)
{
    m_live->updateMemoryScanMask(painted, setObjects);
}

void VexaWindow::updateMemoryScanImage()
{
    m_live->updateMemoryScanImage();
}

void VexaWindow::updateOperatorView()
{
    m_live->updateOperatorView();
}

void VexaWindow::disconnectAcquisition()
{
    m_live->disconnectAcquisition();
}

void VexaWindow::updateSetSource(QString currentSource)
{
    m_live->updateSetSource(currentSource);
}

// QMenu::triggered passes the chosen action, so one slot serves the whole menu, entries added at
// run time included. The pointer is what tells the helper which entry was picked.
void VexaWindow::on_menuSetSource_triggered(QAction *action)
{
    m_live->on_menuSetSource_triggered(action);
}
