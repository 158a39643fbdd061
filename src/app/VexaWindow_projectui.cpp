// The window's slots of project, image and annotation actions: each forwards to VexaProjectActions.

#include "app/VexaWindow.h"

#include "projectui/VexaProjectActions.h"

// Routes project file, image list, image flag, crop, rotation and white reference requests from
// the window to the helper behind m_projectActions. Each call is synchronous and keeps its
// arguments as they are, so checks such as an empty file name or list are left to the helper. The
// helper must be in place before the first signal arrives, because the pointer is not tested.
// Results do not come back as return values; where the caller needs one, it goes through a pointer
// argument.
void VexaWindow::on_actionFileNewProject_triggered()
{
    m_projectActions->on_actionFileNewProject_triggered();
}

void VexaWindow::on_actionFileOpenProject_triggered()
{
    m_projectActions->on_actionFileOpenProject_triggered();
}

void VexaWindow::on_actionFileSaveProject_triggered()
{
    m_projectActions->on_actionFileSaveProject_triggered();
}

void VexaWindow::on_actionFileSaveProjectAs_triggered()
{
    m_projectActions->on_actionFileSaveProjectAs_triggered();
}

void VexaWindow::on_actionFileSetDataDir_triggered()
{
    m_projectActions->on_actionFileSetDataDir_triggered();
}

void VexaWindow::on_actionFileAddImages_triggered()
{
    m_projectActions->on_actionFileAddImages_triggered();
}

void VexaWindow::on_actionFileRemoveImages_triggered()
{
    m_projectActions->on_actionFileRemoveImages_triggered();
}

void VexaWindow::on_actionSelectWhiteReference_triggered()
{
    m_projectActions->on_actionSelectWhiteReference_triggered();
}

void VexaWindow::on_actionRevealImageInExplorer_triggered()
{
    m_projectActions->on_actionRevealImageInExplorer_triggered();
}

// The window does not call close() here, so whether and when it closes is decided in the helper.
void VexaWindow::on_actionFileQuit_triggered()
{
    m_projectActions->on_actionFileQuit_triggered();
}

void VexaWindow::on_actionRotateRight_triggered()
{
    m_projectActions->on_actionRotateRight_triggered();
}

void VexaWindow::on_actionRotateLeft_triggered()
{
    m_projectActions->on_actionRotateLeft_triggered();
}

// Runs on each change of the check state, including one made by setChecked() in code, so the mode
// follows the action whichever way it is switched.
void VexaWindow::on_actionCropMode_toggled(bool checked)
{
    m_projectActions->on_actionCropMode_toggled(checked);
}

void VexaWindow::on_actionCropCube_triggered()
{
    m_projectActions->on_actionCropCube_triggered();
}

void VexaWindow::on_actionUncropCube_triggered()
{
    m_projectActions->on_actionUncropCube_triggered();
}

void VexaWindow::on_actionEditImageName_triggered()
{
    m_projectActions->on_actionEditImageName_triggered();
}

void VexaWindow::on_actionSetImageAsTest_triggered()
{
    m_projectActions->on_actionSetImageAsTest_triggered();
}

void VexaWindow::on_actionFlagImageAsTraining_triggered()
{
    m_projectActions->on_actionFlagImageAsTraining_triggered();
}

void VexaWindow::on_actionFlagImageAsTest_triggered()
{
    m_projectActions->on_actionFlagImageAsTest_triggered();
}

void VexaWindow::on_actionFlagPercImagesAsTesting_triggered()
{
    m_projectActions->on_actionFlagPercImagesAsTesting_triggered();
}

void VexaWindow::on_actionSetFlagsByRegex_triggered()
{
    m_projectActions->on_actionSetFlagsByRegex_triggered();
}

// Receives the new check state with the activation. Because this is triggered and not toggled, a
// setChecked() call from code does not get here.
void VexaWindow::on_actionRandomSeed_triggered(bool checked)
{
    m_projectActions->on_actionRandomSeed_triggered(checked);
}

void VexaWindow::on_actionImportLabelImage_triggered()
{
    m_projectActions->on_actionImportLabelImage_triggered();
}

void VexaWindow::on_actionEnableMultipleDirectorySelection_toggled(bool checked)
{
    m_projectActions->on_actionEnableMultipleDirectorySelection_toggled(checked);
}

void VexaWindow::on_actionCreateWhiteReference_triggered()
{
    m_projectActions->on_actionCreateWhiteReference_triggered();
}

void VexaWindow::on_actionCleanImage_triggered()
{
    m_projectActions->on_actionCleanImage_triggered();
}

// The on_ name carries no signal part that connectSlotsByName could match, so this slot depends on
// an explicit connection or call.
void VexaWindow::on_createProjectAddImage()
{
    m_projectActions->on_createProjectAddImage();
}

void VexaWindow::updateRecentProjects(bool forceLoad)
{
    m_projectActions->updateRecentProjects(forceLoad);
}

void VexaWindow::clearRecentProjects()
{
    m_projectActions->clearRecentProjects();
}

void VexaWindow::imageSelectionChanged()
{
    m_projectActions->imageSelectionChanged();
}

// Shares its name with imageChanged(int), which goes to the view helper instead. The argument list
// alone picks the target, and a connect by member pointer needs qOverload to tell the two apart.
void VexaWindow::imageChanged()
{
    m_projectActions->imageChanged();
}

void VexaWindow::showImagesContextMenu(const QPoint &pos)
{
    m_projectActions->showImagesContextMenu(pos);
}

// The list is taken by value, but QStringList is implicitly shared, so the copy is cheap and
// changes made to it do not reach the caller's list.
void VexaWindow::flagImagesAsTest(QStringList names)
{
    m_projectActions->flagImagesAsTest(names);
}

void VexaWindow::flagImagesAsInvalid(QStringList names)
{
    m_projectActions->flagImagesAsInvalid(names);
}

void VexaWindow::unflagImagesAsInvalid()
{
    m_projectActions->unflagImagesAsInvalid();
}

void VexaWindow::loadProjectFromFile(QString fileName)
{
    m_projectActions->loadProjectFromFile(fileName);
}

void VexaWindow::setDataDir(QString dir)
{
    m_projectActions->setDataDir(dir);
}

// Returns nothing, so a caller cannot read the chosen name from this call.
void VexaWindow::askMatlabVarName(QString fileName)
{
    m_projectActions->askMatlabVarName(fileName);
}

// The image is passed as a plain pointer and the same object reaches the helper, so what the
// helper fills in is visible to the caller. The window takes no ownership.
void VexaWindow::cubertCU3_fillMetaData(QString dataDir, VexaImageCubertCU3 *image)
{
    m_projectActions->cubertCU3_fillMetaData(dataDir, image);
}

// The cube argument is the address of the caller's pointer, which lets the helper hand back a cube
// by setting it. The window neither initialises that pointer nor deletes the cube.
void VexaWindow::cubertCU3_loadSpectralCube(QString dataDir, VexaImageCubertCU3 *image, VexaSpectralCube **cube)
{
    m_projectActions->cubertCU3_loadSpectralCube(dataDir, image, cube);
}
