#include "projectui/VexaProjectActions.h"

#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "images/VexaFormatRegistry.h"
#include "project/VexaProject.h"
#include "projectui/VexaWhiteReference.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaPendingSlot.h"
#include "workbench/VexaWorkbench.h"

#include <QAction>
#include <QListWidget>
#include <QSettings>

VexaProjectActions::VexaProjectActions(VexaWorkbench &workbench, QObject *parent) : VexaActions(workbench, parent) {}

void VexaProjectActions::readSettings(QSettings &settings)
{
    useNativeDirSelection = settings.value(QStringLiteral("useNativeDirSelection"), true).toBool();
    maxCacheSizeMB = settings.value(QStringLiteral("maxCacheSizeMB"), 3000).toInt();
}

void VexaProjectActions::writeSettings(QSettings &settings) const
{
    const VexaProject *project = workbench().project();
    if (project)
        settings.setValue(QStringLiteral("dataPath"), project->dataDir);
    settings.setValue(QStringLiteral("listCUDADevices"), listCUDADevices);
    settings.setValue(QStringLiteral("listOpenCLDevices"), listOpenCLDevices);
    settings.setValue(QStringLiteral("maxCacheSizeMB"), maxCacheSizeMB);
    settings.setValue(QStringLiteral("useNativeDirSelection"), useNativeDirSelection);
    if (project) {
        const QString type = vexaFormatSettingsName(project->formatId);
        if (!type.isEmpty())
            settings.setValue(QStringLiteral("projectType"), type);
        if (!type.isEmpty() && project->formatId <= 14)
            settings.setValue(type + QStringLiteral("/preloadSpectralCube"), preloadSpectralCube);
    }
}

void VexaProjectActions::replaceProject(VexaProject *newProject)
{
    workbench().replaceProject(newProject);
    VexaProject *project = workbench().project();
    if (!project)
        return;
    computeDevice = int(project->backendDevice);
    try {
        vx::setBackendDevice(computeDevice);
    } catch (const vx::Exception &e) {
        workbench().displayMessage(QStringLiteral("<font color=\"red\">%1</font>")
                                       .arg(QString::fromStdString(vx::exceptionText(e)).toHtmlEscaped()));
        vx::setBackendDevice(0);
    }
    // Not built yet: starting the command and object-detection servers and the master/worker link.
}

void VexaProjectActions::on_actionFileOpenProject_triggered()
{
    // A first action must not leave the splash window over the main window.
    workbench().finishSplash();
}

void VexaProjectActions::on_actionFileSaveProject_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaProjectActions::on_actionFileSaveProjectAs_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaProjectActions::on_actionFileAddImages_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaProjectActions::on_actionFileRemoveImages_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaProjectActions::on_actionSelectWhiteReference_triggered()
{
    VexaWhiteReference(workbench()).select();
}

void VexaProjectActions::on_actionRevealImageInExplorer_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaProjectActions::on_actionFileQuit_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaProjectActions::on_actionRotateRight_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaProjectActions::on_actionRotateLeft_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaProjectActions::on_actionCropMode_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaProjectActions::on_actionCropCube_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaProjectActions::on_actionUncropCube_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaProjectActions::on_actionEditImageName_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaProjectActions::on_actionSetImageAsTest_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaProjectActions::on_actionFlagImageAsTraining_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaProjectActions::on_actionFlagImageAsTest_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaProjectActions::on_actionFlagPercImagesAsTesting_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaProjectActions::on_actionSetFlagsByRegex_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaProjectActions::on_actionImportLabelImage_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaProjectActions::on_actionEnableMultipleDirectorySelection_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaProjectActions::on_actionCreateWhiteReference_triggered()
{
    VexaWhiteReference(workbench()).create();
}

void VexaProjectActions::on_actionCleanImage_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaProjectActions::updateRecentProjects(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaProjectActions::clearRecentProjects()
{
    VEXA_PENDING_SLOT();
}

void VexaProjectActions::fillFromProject()
{
    VexaProject *project = workbench().project();
    auto *classes = workbench().find<QListWidget>(QStringLiteral("classList"));
    auto *list = workbench().find<VexaImageListWidget>(QStringLiteral("imageListWidget"));
    if (!project || !classes || !list)
        return;
    classes->clear();
    for (int i = 0; i < project->classNames.size(); ++i) {
        auto *item = new QListWidgetItem(project->classNames.at(i), classes);
        item->setData(Qt::DecorationRole, project->classColors.value(i));
    }
    QListWidget *images = list->imageList();
    {
        // Selecting happens below, once the list is complete.
        const QSignalBlocker blocker(images);
        images->clear();
        for (int i = 0; i < project->images.size(); ++i) {
            auto *item = new QListWidgetItem(project->imageName(i), images);
            item->setData(Qt::UserRole + 1, project->isTestImage(i));
            item->setData(Qt::UserRole + 2, i == project->objRepTemplateImage);
            const int samples = project->imageSampleCount(i);
            item->setData(Qt::UserRole + 3, samples > 0);
            item->setToolTip(samples > 0 ? QStringLiteral("%1 samples").arg(samples) : QString());
        }
    }
    if (QAction *stretch = workbench().action(QStringLiteral("actionDisplayAutoStretch")))
        stretch->setChecked(project->autoStretch);
    classes->setCurrentRow(classes->count() > 1 ? 1 : 0);
    if (images->count() > 0)
        images->setCurrentRow(0);
}

void VexaProjectActions::imageSelectionChanged()
{
    auto *list = workbench().find<VexaImageListWidget>(QStringLiteral("imageListWidget"));
    if (!list)
        return;
    QListWidget *images = list->imageList();
    selectedImageCount = images->selectedItems().size();
    // Cross-validation marks and the acquisition stop belong to their own actions; one selected image becomes
    // the current one.
    if (selectedImageCount == 1 && views)
        views->imageChanged(images->currentRow());
}

void VexaProjectActions::imageChanged()
{
    auto *list = workbench().find<VexaImageListWidget>(QStringLiteral("imageListWidget"));
    if (list && views)
        views->imageChanged(list->imageList()->currentRow());
}

void VexaProjectActions::showImagesContextMenu(const QPoint &)
{
    VEXA_PENDING_SLOT();
}

void VexaProjectActions::flagImagesAsTest(QStringList)
{
    VEXA_PENDING_SLOT();
}

void VexaProjectActions::flagImagesAsInvalid(QStringList)
{
    VEXA_PENDING_SLOT();
}

void VexaProjectActions::unflagImagesAsInvalid()
{
    VEXA_PENDING_SLOT();
}

void VexaProjectActions::loadProjectFromFile(QString)
{
    VEXA_PENDING_SLOT();
}
