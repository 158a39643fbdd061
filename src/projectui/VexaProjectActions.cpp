/*
 * Ties a project to the window: settings, signal connections, installation of a new project and
 * the refilling of the class and image lists. replaceProject connects the project first, hands it
 * to the workbench, then selects the compute device from the project the workbench reports back.
 * fillFromProject rebuilds both lists from that current project and ends by selecting a row in
 * each. Widgets are looked up by name through the workbench at each use and may be null, so the
 * code tests them before touching them.
 */
#include "projectui/VexaProjectActions.h"

#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "images/VexaFormatRegistry.h"
#include "project/VexaComputeFailureLine.h"
#include "project/VexaProject.h"
#include "projectui/VexaImageItemDelegate.h"
#include "projectui/VexaWhiteReference.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaPendingSlot.h"
#include "workbench/VexaWorkbench.h"

#include <QAction>
#include <QDebug>
#include <QListWidget>
#include <QSettings>

VexaProjectActions::VexaProjectActions(VexaWorkbench &workbench, QObject *parent) : VexaActions(workbench, parent) {}

void VexaProjectActions::readSettings(QSettings &settings)
{
    // Missing keys fall back to the values the members start with.
    useNativeDirSelection = settings.value(QStringLiteral("useNativeDirSelection"), true).toBool();
    maxCacheSizeMB = settings.value(QStringLiteral("maxCacheSizeMB"), 3000).toInt();
}

void VexaProjectActions::writeSettings(QSettings &settings) const
{
    // Without a project the data path and the project type are not written, so the stored ones
    // survive.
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
        // The flag is stored under a group named after the type, so a type X writes
        // X/preloadSpectralCube and formats do not overwrite each other's choice. Formats above 14
        // store none.
        if (!type.isEmpty() && project->formatId <= 14)
            settings.setValue(type + QStringLiteral("/preloadSpectralCube"), preloadSpectralCube);
    }
}

void VexaProjectActions::connectProject(VexaProject *project)
{
    if (!project)
        return;
    VexaWorkbench *bench = &workbench();
    // Unique connections allow a second call for the same project: a pair already connected is
    // refused, so no message or list item arrives twice.
    connect(project, &VexaProject::displayMessage, bench, &VexaWorkbench::displayMessage, Qt::UniqueConnection);
    connect(project, &VexaProject::progressChanged, bench, &VexaWorkbench::setProgress, Qt::UniqueConnection);
    connect(project, &VexaProject::setBatchProgress, bench, &VexaWorkbench::setBatchProgressNoGUI,
            Qt::UniqueConnection);
    connect(project, &VexaProject::imageAdded, this, &VexaProjectActions::addImageToList, Qt::UniqueConnection);
    // This one runs the other way, carrying the chosen variable names from these actions to the
    // project.
    connect(this, &VexaProjectActions::MatlabVarNameSet, project, &VexaProject::setMatlabDataAndWavelengthVarNames,
            Qt::UniqueConnection);
    if (views)
        connect(views, &VexaViewActions::alphaChanged, project, &VexaProject::setAlpha, Qt::UniqueConnection);
    if (VexaImageWidget *view = imageView()) {
        connect(project, &VexaProject::classColorChanged, view,
                qOverload<QString, QColor>(&VexaImageWidget::setClassColor), Qt::UniqueConnection);
        connect(project, &VexaProject::classListUpdated, view, &VexaImageWidget::updateClassList, Qt::UniqueConnection);
    }
    // The confusion-matrix panels lie above these actions; the window redraws them for a new operating point.
    QObject *window = workbench().dialogParent();
    // indexOfSlot compares normalized signatures, hence no space before the star. A window without
    // the slot is left unconnected, which spares the warning a failed string-based connect would
    // print.
    if (window && window->metaObject()->indexOfSlot("refreshConfmat(VexaROC*)") >= 0)
        connect(project, SIGNAL(curopChanged(VexaROC *)), window, SLOT(refreshConfmat(VexaROC *)),
                Qt::UniqueConnection);
}

void VexaProjectActions::replaceProject(VexaProject *newProject)
{
    // Connected before installation, so that a signal sent while the workbench takes the project
    // over already has its receivers.
    connectProject(newProject);
    // A new project has no file yet; a plain save must ask for one rather than write over the last file. The
    // open action names the file once the project is installed.
    projectPath.clear();
    workbench().replaceProject(newProject);
    VexaProject *project = workbench().project();
    // The saved rows belong to the previous project's list. They are cleared before the null
    // check, so they go even when no project is left.
    savedImageSelection.clear();
    if (!project)
        return;
    computeDevice = int(project->backendDevice);
    // The project may name a device that cannot be selected here. The failure is then reported and
    // device 0 takes over, so the project still opens.
    try {
        vx::setBackendDevice(computeDevice);
    } catch (const vx::Exception &e) {
        workbench().displayMessage(vexaComputeFailureLine(e));
        vx::setBackendDevice(0);
    }
    if (VexaImageWidget *view = imageView()) {
        // Each installed project takes the brush sizes from the settings again, with 4 and 40 when
        // nothing is stored.
        auto settings = workbench().openSettings();
        view->brushSize = settings->value(QStringLiteral("brushSize"), 4).toInt();
        view->maskBrushSize = settings->value(QStringLiteral("maskBrushSize"), 40).toInt();
    }
}

void VexaProjectActions::on_actionSelectWhiteReference_triggered()
{
    VexaWhiteReference(workbench()).select();
}

void VexaProjectActions::on_actionCreateWhiteReference_triggered()
{
    VexaWhiteReference(workbench()).create();
}

QListWidget *VexaProjectActions::imageList() const
{
    auto *list = workbench().findKnown<VexaImageListWidget>(QStringLiteral("imageListWidget"));
    return list ? list->imageList() : nullptr;
}

VexaImageWidget *VexaProjectActions::imageView() const
{
    return workbench().findKnown<VexaImageWidget>(QStringLiteral("imageWidget"));
}

void VexaProjectActions::fillFromProject()
{
    VexaProject *project = workbench().project();
    auto *classes = workbench().find<QListWidget>(QStringLiteral("classList"));
    QListWidget *images = imageList();
    // Tested before anything is cleared, so a missing widget leaves both lists as they were.
    if (!project || !classes || !images)
        return;
    savedImageSelection.clear();
    classes->clear();
    for (int i = 0; i < project->classNames.size(); ++i) {
        // The hook, when set, adds the row itself, hence the continue. A class without an entry in
        // classColors gets a default colour.
        if (addClassItem) {
            addClassItem(classes, project->classNames.at(i), project->classColors.value(i));
            continue;
        }
        auto *item = new QListWidgetItem(project->classNames.at(i), classes);
        item->setData(Qt::DecorationRole, project->classColors.value(i));
    }
    // Held off while the image list is rebuilt and switched on again before the rows are chosen
    // below.
    project->notifyViews = false;
    qInfo().noquote() << "after project ask type 5";
    qInfo().noquote() << "fill file lists";
    {
        // Selecting happens below, once the list is complete.
        const QSignalBlocker blocker(images);
        images->clear();
        // Items are added in project order, so a list row is also the image's index in the
        // project. refreshImageItem and the batch actions rely on this.
        for (int i = 0; i < project->images.size(); ++i) {
            auto *item = new QListWidgetItem(project->imageName(i), images);
            item->setData(TestRole, project->isTestImage(i));
            item->setData(TemplateRole, i == project->objRepTemplateImage);
            const int samples = project->imageSampleCount(i);
            item->setData(SamplesRole, samples > 0);
            item->setToolTip(samples > 0 ? QStringLiteral("%1 samples").arg(samples) : QString());
        }
    }
    qInfo().noquote() << "after project ask type 6";
    project->notifyViews = true;
    if (QAction *stretch = workbench().action(QStringLiteral("actionDisplayAutoStretch")))
        stretch->setChecked(project->autoStretch);
    qInfo().noquote() << "set current class";
    // With two or more classes the second row is chosen and the entry at 0 is passed over; a
    // single class selects row 0.
    classes->setCurrentRow(classes->count() > 1 ? 1 : 0);
    qInfo().noquote() << "after project ask type 7";
    qInfo().noquote() << "set current image";
    if (images->count() > 0)
        images->setCurrentRow(0);
    qInfo().noquote() << "after project ask type 8";
}
