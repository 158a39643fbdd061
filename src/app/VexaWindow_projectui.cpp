// Window slots of the project, image and annotation actions, connected by name or by the panel wiring. The issue that
// builds this subsystem fills in the bodies; until then each leaves a trace line.

#include "app/VexaPendingSlot.h"
#include "app/VexaWindow.h"

void VexaWindow::on_actionFileNewProject_triggered()
{
    VEXA_PENDING_SLOT();
    createPlaceholderProject();
    // A first action must not leave the splash window over the main window.
    finishSplash();
}

void VexaWindow::on_actionFileOpenProject_triggered()
{
    VEXA_PENDING_SLOT();
    // A first action must not leave the splash window over the main window.
    finishSplash();
}

void VexaWindow::on_actionFileSaveProject_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionFileSaveProjectAs_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionFileSetDataDir_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionFileAddImages_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionFileRemoveImages_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionSelectWhiteReference_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionRevealImageInExplorer_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionFileQuit_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionRotateRight_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionRotateLeft_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionCropMode_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionCropCube_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionUncropCube_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionEditImageName_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionSetImageAsTest_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionFlagImageAsTraining_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionFlagImageAsTest_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionFlagPercImagesAsTesting_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionSetFlagsByRegex_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionRandomSeed_triggered(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionImportLabelImage_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionEnableMultipleDirectorySelection_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionCreateWhiteReference_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionCleanImage_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_createProjectAddImage()
{
    VEXA_PENDING_SLOT();
    // A first action must not leave the splash window over the main window.
    finishSplash();
}

void VexaWindow::updateRecentProjects(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::clearRecentProjects()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::imageSelectionChanged()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::imageChanged()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::showImagesContextMenu(const QPoint &)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::flagImagesAsTest(QStringList)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::flagImagesAsInvalid(QStringList)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::unflagImagesAsInvalid()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::loadProjectFromFile(QString)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::setDataDir(QString)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::askMatlabVarName(QString)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::cubertCU3_fillMetaData(QString, VexaImageCubertCU3 *)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::cubertCU3_loadSpectralCube(QString, VexaImageCubertCU3 *, VexaSpectralCube **)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::dropEvent(QDropEvent *)
{
    VEXA_PENDING_SLOT();
}
