// New projects: the new-project flow with its dialog and compute devices, the project built around a start-up
// image, dropped files, the project's data directory, and the small questions images ask while they load (the
// variables of a MAT file, the meta-data of a .cu3 file).

#include "projectui/VexaProjectActions.h"

#include "acquisition/VexaAcqCubert.h"
#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "images/VexaImageCubertCU3.h"
#include "project/VexaComputeFailureLine.h"
#include "project/VexaProject.h"
#include "projectui/VexaMatlabVarsDialog.h"
#include "projectui/VexaProjectDialog.h"
#include "projectui/VexaProjectItemDelegate.h"
#include "projectui/VexaRandomSeedDialog.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaMode.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPointer>
#include <QSettings>
#include <QSlider>
#include <QTextStream>
#include <QTreeWidgetItem>

namespace {

// Packed like the stored "backend" setting, with the backend in the upper 16 bits and the device
// in the lower: 0x10000 is backend 1, device 0.
constexpr int kCpuDevice0 = 0x10000;

// The backend a device entry's text names before its first ":"; 0 for none of the three.
int backendOfText(const QString &text)
{
    // The comparison is exact, so these words must stay equal to the labels that
    // listComputeDevices puts before the colon.
    if (text == QLatin1String("CPU"))
        return vx::BackendCPU;
    if (text == QLatin1String("CUDA"))
        return vx::BackendCUDA;
    if (text == QLatin1String("OpenCL"))
        return vx::BackendOpenCL;
    return 0;
}

// The panels that show the data directory lie above these actions; they are reached by name when they can take it.
void showDataDirectory(VexaWorkbench &workbench, const QString &dir)
{
    // The lookup needs the full signature while the call takes the bare name, so each panel lists
    // both.
    const struct {
        const char *object, *slot, *method;
    } panels[] = {{"recordingWidget", "setDataDirectory(QString)", "setDataDirectory"},
                  {"syncWidget", "setLocalPath(QString)", "setLocalPath"}};
    for (const auto &panel : panels) {
        QObject *widget = workbench.widget(QLatin1String(panel.object));
        // A panel that is absent or has no such method is passed over without a message.
        if (widget && widget->metaObject()->indexOfMethod(panel.slot) >= 0)
            QMetaObject::invokeMethod(widget, panel.method, Q_ARG(QString, dir));
    }
}

} // namespace

// Gives the owner handed to each new VexaProject. The workbench is the fallback when there is no
// window or the window lacks the slot.
QObject *VexaProjectActions::projectOwner() const
{
    // A MAT image asks its project's owner for the variable names; the window answers through these actions.
    QObject *window = workbench().dialogParent();
    if (window && window->metaObject()->indexOfSlot("askMatlabVarName(QString)") >= 0)
        return window;
    return &workbench();
}

// Tells the window which entry of the project dialog was chosen; an empty name means none.
void VexaProjectActions::updateSetSource(const QString &name)
{
    QObject *window = workbench().dialogParent();
    if (window && window->metaObject()->indexOfSlot("updateSetSource(QString)") >= 0)
        QMetaObject::invokeMethod(window, "updateSetSource", Q_ARG(QString, name));
}

// Ends the program because no calculation can run without a backend. The flag set here also ends
// the loop in on_actionFileNewProject_triggered, which would otherwise show the dialog again.
void VexaProjectActions::reportUnknownBackend()
{
    auto settings = workbench().openSettings();
    const QString contact =
        settings->value(QStringLiteral("support/email"), QStringLiteral("support@vantelor.example")).toString();
    workbench().prompts().message(QMessageBox::NoIcon, QString(),
                                  QStringLiteral("Unknown computational backend, contact ") + contact);
    quitRequested = true;
    // Queued when nobody stands in for the event loop: at start-up it may not run yet, and a quit then is lost.
    if (quit)
        quit();
    else
        QMetaObject::invokeMethod(qApp, "quit", Qt::QueuedConnection);
}

// Repeats the dialog until there is a project or the program is to quit, then brings the views,
// camera plug-ins and actions in line with the result. The part after the loop also runs when the
// user cancelled and kept the old project.
void VexaProjectActions::on_actionFileNewProject_triggered()
{
    quitRequested = false;
    // A QPointer turns null when its project is deleted, so the comparison further down can't
    // mistake a new project at the same address for the old one.
    const QPointer<VexaProject> before = workbench().project();
    do {
        const VexaProject *current = workbench().project();
        // Without a project to go back to, the dialog gets no way to cancel.
        const bool okOnly = !current || current->formatId == 0;
        qInfo().noquote() << "file new project initiated";
        // The flag tells a recent project handed to the open action from a new one; an earlier open may have left it.
        openRequested = false;
        const bool created = createProject(okOnly);
        // Only a project built here is set up below; one handed to the open action skips this.
        if (created && !openRequested) {
            qInfo().noquote() << "after project ask type 1";
            qInfo().noquote() << "setting up lists from project";
            fillFromProject();
            if (views) {
                // Kind 0 leaves the choice of view to the first images added, which pick it by
                // format.
                views->imageViewKind = 0;
                views->previousImageViewKind = 0;
                views->setLabelLayerShown(1);
                views->previousLabelLayer = 0;
            }
            qInfo().noquote() << "setting up image display";
            // Empty images clear the display, while the class names already come from the new
            // project.
            if (VexaImageWidget *view = imageView(); view && workbench().project())
                view->setImageAndLabels(QImage(), QImage(), workbench().project()->classNames, 0, true);
            // The path belonged to the previous project; the new one has no file yet.
            projectPath.clear();
        }
        qInfo().noquote() << "after project ask type 2";
        openRequested = false;
        // A failed open of a recent project leaves no project: the dialog comes again, unless the program ends.
    } while (!workbench().project() && !quitRequested);

    // The panels follow the project through the workbench's replacement signal; what is left is the window's.
    if (views) {
        views->loadColorMapsFromSettings();
        views->undoClear();
    }
    // A cancel leaves a session on the camera as it stands: the plug-ins reloaded would take its camera.
    if (!(before && before == workbench().project() && sessionStarted && sessionStarted())) {
        // The old plug-ins are unloaded before the search for sources starts.
        callWindow("on_actionAcqUnloadPlugins_triggered()");
        qInfo().noquote() << "searching acq plugins";
        callWindow("on_actionAcqFindSources_triggered()");
        qInfo().noquote() << "searching acq plugins..done";
    }
    workbench().updateActions();
    // The dialog's first showing ends the splash, also when it never reached the device list.
    workbench().finishSplash();
    // Comes last so that the setting up above doesn't count as a change by the user.
    if (lastCreateSucceeded && workbench().project())
        workbench().project()->modified = false;
}

// Fills the dialog with the devices of each backend that is available and not switched off, and
// preselects the one used last. Each backend has to be made active to be asked, so the CPU is set
// again at the end.
void VexaProjectActions::listComputeDevices(VexaProjectDialog &dialog)
{
    auto settings = workbench().openSettings();
    const int mask = vx::availableBackends();
    qInfo().noquote() << "available backends: " << mask;
    // One number holds both parts: 0x20001 is backend 2, device 1. A stored 0 means that nothing
    // is remembered.
    const uint stored = settings->value(QStringLiteral("backend"), 0u).toUInt();
    const int rememberedBackend = int(stored >> 16);
    const int rememberedDevice = int(stored & 0xFFFF);
    workbench().showSplashMessage(QStringLiteral("Checking available backends..."));
    // Either GPU backend can be switched off in the settings, and then it isn't even activated.
    listCUDADevices = settings->value(QStringLiteral("listCUDADevices"), true).toBool();
    listOpenCLDevices = settings->value(QStringLiteral("listOpenCLDevices"), true).toBool();
    qInfo().noquote() << "list CUDA devices: " << listCUDADevices;
    qInfo().noquote() << "list OpenCL devices: " << listOpenCLDevices;

    const struct {
        int backend;
        const char *label, *name;
    } backends[] = {
        {vx::BackendCPU, "CPU:", "CPU"}, {vx::BackendCUDA, "CUDA:", "CUDA"}, {vx::BackendOpenCL, "OpenCL:", "OpenCL"}};
    // Counts dialog rows across all backends, unlike the device number, which starts again at 0
    // for each. With one CPU device listed first, the second CUDA device is row 2.
    int rememberedEntry = -1;
    int entries = 0;
    for (const auto &b : backends) {
        if (!(mask & b.backend) || (b.backend == vx::BackendCUDA && !listCUDADevices) ||
            (b.backend == vx::BackendOpenCL && !listOpenCLDevices))
            continue;
        const QString name = QLatin1String(b.name);
        const bool gpu = b.backend != vx::BackendCPU;
        if (gpu)
            workbench().showSplashMessage(QStringLiteral("Checking available backends...") + name);
        if (b.backend == vx::BackendCPU)
            qInfo().noquote() << "CPU backend initialiation...";
        else if (b.backend == vx::BackendOpenCL)
            qInfo().noquote() << "OpenCL backend initialization...";
        QStringList lines;
        int count = 0;
        // A backend that fails is reported and left out; the others are still listed.
        try {
            // Must come first, since the information text and the device count below are those of
            // the active backend.
            vx::setBackend(b.backend);
            if (gpu)
                qInfo().noquote() << name + QStringLiteral(" backend set");
            lines = QString::fromStdString(vx::infoString())
                        .split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
            // The second line of the text is the one reported; value() gives an empty string if
            // there is none.
            if (b.backend == vx::BackendCUDA)
                workbench().displayMessage(QStringLiteral("CUDA: %1").arg(lines.value(1).toHtmlEscaped()));
            count = vx::deviceCount();
        } catch (const vx::Exception &e) {
            workbench().displayMessage(vexaComputeFailureLine(e));
            continue;
        }
        if (gpu)
            qInfo().noquote() << name + QStringLiteral(" device count: ") << count;
        // The last lines describe the devices; a text shorter than the device count offers the lines it has.
        const int shown = std::min(count, int(lines.size()));
        for (int i = 0; i < shown; ++i) {
            dialog.insertDevice(QLatin1String(b.label) + lines.at(lines.size() - shown + i).mid(3), i);
            if (b.backend == rememberedBackend && i == rememberedDevice)
                rememberedEntry = entries;
            ++entries;
        }
        qInfo().noquote() << name + QStringLiteral(" backend initialized");
    }
    workbench().finishSplash();
    vx::setBackend(vx::BackendCPU);
    // The remembered device is looked for by backend and number, so it is found only if it was
    // listed in this run.
    if (rememberedEntry >= 0) {
        dialog.setDeviceIndex(rememberedEntry);
    } else if (rememberedBackend != 0 && entries > 0) {
        // A project moved from a machine with a GPU: say which device replaces the one remembered.
        workbench().displayMessage(
            QStringLiteral(
                "<font color=\"yellow\">Compute device %1, device %2, is not available here; %3 is used</font>")
                .arg(QString::fromStdString(vx::backendName(rememberedBackend)))
                .arg(rememberedDevice)
                .arg(dialog.selectedDevice().toHtmlEscaped()));
    }
}

// Asks for the kind of project and then opens a recent one or builds a new one. False means a
// cancel or an unknown backend. Up to the question about unsaved changes the old project is left
// alone; after it the old one is replaced.
bool VexaProjectActions::createProject(bool okOnly)
{
    lastCreateSucceeded = false;
    qInfo().noquote() << "create project, ask type initiated";
    VexaProjectDialog dialog(workbench().prompts(), workbench().dialogParent());
    dialog.setWindowTitle(QStringLiteral("New project"));
    if (okOnly)
        dialog.setButtonsOkOnly();
    auto settings = workbench().openSettings();
    const QString storedType = settings->value(QStringLiteral("projectType")).toString();
    dialog.setProjectType(storedType);
    qInfo().noquote() << "project type: " << storedType;
    const QString storedCamera = settings->value(QStringLiteral("acqType")).toString();
    dialog.setAcquisitionType(storedCamera);
    qInfo().noquote() << "acquisition type: " << storedCamera;
    dialog.setDataDirectory(settings->value(QStringLiteral("dataPath")).toString());
    // Runs before the dialog is shown, as it also selects the remembered device.
    listComputeDevices(dialog);
    callWindow("startComServer()");
    callWindow("initMasterWorker()");

    if (workbench().prompts().exec(dialog) != QDialog::Accepted) {
        updateSetSource(QString());
        // With only an OK button there is nothing to return to, so closing the dialog goes on as
        // if it had been accepted.
        if (!okOnly)
            return false;
    }
    const QTreeWidgetItem *selected = dialog.selectedItem();
    const bool camera = dialog.isAcquisitionSelected();
    updateSetSource(selected ? selected->data(0, FullNameRole).toString() : QString());

    const QString recent = dialog.recentProjectPath();
    if (!recent.isEmpty()) {
        // The backend is checked and stored before the recent project is opened, so an unknown one
        // stops the program before any loading.
        const int backend = backendOfText(dialog.selectedBackend());
        if (!backend) {
            reportUnknownBackend();
            return false;
        }
        settings->setValue(QStringLiteral("backend"), uint(vx::packBackendDevice(backend, dialog.selectedDeviceId())));
        settings->setValue(QStringLiteral("acqType"), QStringLiteral("Unknown"));
        settings->sync();
        // The open action takes the path from the argument list; with the flag set it reports a file gone since.
        loadProjectFromFile(recent);
        // Set without regard to how the opening went; the caller's loop looks for a project itself
        // and asks again if there is none.
        lastCreateSucceeded = true;
        return true;
    }

    // Nothing of the old project may be lost without the user's word; a cancel keeps it, the settings and a session
    // on the camera.
    stopCameraBeforeAsking();
    // This is the last point where the user can back out; what follows changes settings and the
    // running work.
    if (!offerToSaveModifiedProject())
        return false;
    stopLiveWork();
    if (VexaImageWidget *view = imageView())
        view->clearImage();
    const VexaProject *old = workbench().project();
    // Read now because replaceProject below installs the new project. The camera decision at the
    // end needs the old type, where 0 is the one cubertCU3_request accepts for Cubert.
    const int oldAcqType = old ? old->acqType : -1;
    bool preload = true;
    int formatId;
    int acqType = -1;
    if (camera) {
        // Every camera project has format 19; the camera itself is told apart by acqType, which
        // stays -1 for projects made from files.
        formatId = 19;
        acqType = dialog.acquisitionType();
        settings->setValue(QStringLiteral("projectType"), QStringLiteral("Vantelor"));
    } else {
        formatId = dialog.projectType();
        // Without a chosen type the project becomes format 14.
        if (formatId == 0)
            formatId = 14;
        const QString internal = VexaProjectDialog::formatInternalName(formatId);
        // Formats above 14 have no setting read for them and keep preloading on.
        if (formatId <= 14)
            preload = settings->value(internal + QStringLiteral("/preloadSpectralCube"), true).toBool();
        settings->setValue(QStringLiteral("projectType"), internal);
    }
    // The camera's name is remembered only when a camera was really chosen; otherwise "Unknown"
    // replaces an earlier one.
    settings->setValue(QStringLiteral("acqType"), camera && selected && acqType != -1
                                                      ? selected->data(0, FullNameRole).toString()
                                                      : QStringLiteral("Unknown"));
    settings->sync();
    updateRecentProjects(true);

    auto *project = new VexaProject(formatId, projectOwner());
    project->acqType = acqType;
    qInfo().noquote() << "acqType=" << acqType;
    maxCacheSizeMB = settings->value(QStringLiteral("maxCacheSizeMB"), 3000).toInt();
    project->setMaxCacheSize(maxCacheSizeMB);
    project->currentBand = 0;
    // The directory is kept in three places, here, in the project and in the settings, and the
    // panels are told as well, so that they all agree.
    dataPath = dialog.dataDirectory();
    project->dataDir = dataPath;
    const int backend = backendOfText(dialog.selectedBackend());
    // With an unknown backend the project's own default device stays; the error is handled after
    // the project is installed.
    if (backend)
        project->backendDevice = quint32(vx::packBackendDevice(backend, dialog.selectedDeviceId()));
    replaceProject(project);
    workbench().displayMessage(QStringLiteral("<b>Project type: %1</b>").arg(project->formatName()));
    showDataDirectory(workbench(), dataPath);
    settings->setValue(QStringLiteral("dataPath"), dataPath);
    if (views)
        views->preloadCube = preload;
    preloadSpectralCube = preload;

    // Reported this late, the new project is already in place, but false tells the caller not to
    // set up the window for it.
    if (!backend) {
        settings->sync();
        reportUnknownBackend();
        return false;
    }
    // The same packed value goes to these actions and to the settings, from which
    // listComputeDevices preselects it next time.
    computeDevice = vx::packBackendDevice(backend, dialog.selectedDeviceId());
    settings->setValue(QStringLiteral("backend"), uint(computeDevice));
    settings->sync();
    qInfo().noquote() << "backend selected: " << dialog.selectedBackend() << ", device: " << dialog.selectedDeviceId();
    workbench().displayMessage(dialog.selectedDevice().toHtmlEscaped());
    // Only a check for the log: a device without double precision, or one that fails here, doesn't
    // undo the project.
    try {
        vx::DeviceScope scope(computeDevice);
        if (!vx::isDoubleAvailable(vx::getDevice()))
            qInfo().noquote() << "This device does not support double precision";
    } catch (const vx::Exception &e) {
        workbench().displayMessage(vexaComputeFailureLine(e));
    }
    qInfo().noquote() << "after project ask type 4";
    if (views) {
        // -1 means that no image is shown; the index of the old project would point into a list
        // that is gone.
        views->currentImageIndex = -1;
        views->currentBand = 0;
    }
    qInfo().noquote() << "after project ask type 3";
    // The project replacement has read the brush sizes into the view; the toolbar's control must show them. In
    // the mask sub-mode the control edits the mask brush, which must not take the label brush's size.
    if (VexaImageWidget *view = imageView())
        if (auto *brush = workbench().find<QSlider>(QStringLiteral("brushSlider")))
            brush->setValue(modeWord && vexaModeHas(modeWord(), VexaMode::SubMode2) ? view->maskBrushSize
                                                                                    : view->brushSize);
    qInfo().noquote() << "project construction finalized";
    if (views) {
        // The project starts with the view's wavelengths and opacities, so the display looks as it
        // did before.
        project->defaultWavelengthRed = views->defaultVNIRWavelengthR;
        project->defaultWavelengthGreen = views->defaultVNIRWavelengthG;
        project->defaultWavelengthBlue = views->defaultVNIRWavelengthB;
        // What the preview of a visible/near-infrared image is chosen from; without them it takes quarter bands.
        project->vnirRedWavelength = views->defaultVNIRWavelengthR;
        project->vnirGreenWavelength = views->defaultVNIRWavelengthG;
        project->vnirBlueWavelength = views->defaultVNIRWavelengthB;
        project->foregroundAlpha = views->foregroundAlpha;
        project->backgroundAlpha = views->backgroundAlpha;
    }
    // A .cu3 project right after a live Cubert one keeps the camera: only its plug-in reads those files.
    if (!(formatId == 20 && acqType == -1 && oldAcqType == 0)) {
        callWindow("disconnectAcquisition()");
        qInfo().noquote() << "acquisition disconnected";
    }
    // Tells the caller that it may mark the project as unmodified.
    lastCreateSucceeded = true;
    return true;
}

// Builds a project around the image named on the command line, without the dialog. The suffix
// picks the format and the file's folder becomes the data directory. An unknown suffix leads to
// the usual new-project dialog instead.
void VexaProjectActions::on_createProjectAddImage()
{
    auto settings = workbench().openSettings();
    // No device list is made on this path, so the CPU is made active here for the loading.
    vx::setBackend(vx::BackendCPU);
    // Argument 0 is the program. value() gives an empty string when there is no argument 1, and
    // that ends in the unknown-type branch.
    const QString file = executableArguments.value(1);
    const QFileInfo info(file);
    // Only the last part counts, so "scan.v2.hdr" gives "hdr".
    const QString suffix = info.suffix();
    int formatId = 0;
    bool preload = true;
    if (suffix == QLatin1String("hdr")) {
        formatId = 3;
        preload = settings->value(QStringLiteral("IMEC/preloadSpectralCube"), true).toBool();
        settings->setValue(QStringLiteral("projectType"), QStringLiteral("IMEC"));
    } else if (suffix == QLatin1String("tiff") || suffix == QLatin1String("tif")) {
        formatId = 11;
        preload = settings->value(QStringLiteral("CubertTIFF/preloadSpectralCube"), true).toBool();
        settings->setValue(QStringLiteral("projectType"), QStringLiteral("CubertTIFF"));
    } else {
        workbench().displayMessage(
            QStringLiteral("<font color=\"red\">Cannot derive project type from image name '%1'</font>")
                .arg(file.toHtmlEscaped()));
        // Queued, so the dialog opens from the event loop after this start-up call has returned.
        QMetaObject::invokeMethod(this, &VexaProjectActions::on_actionFileNewProject_triggered, Qt::QueuedConnection);
        return;
    }
    settings->sync();

    auto *project = new VexaProject(formatId, projectOwner());
    maxCacheSizeMB = settings->value(QStringLiteral("maxCacheSizeMB"), 3000).toInt();
    project->setMaxCacheSize(maxCacheSizeMB);
    project->currentBand = 0;
    project->dataDir = info.absolutePath();
    // The image is loaded on the CPU; the device remembered in the settings takes over at the end.
    project->backendDevice = kCpuDevice0;
    computeDevice = kCpuDevice0;
    replaceProject(project);
    workbench().displayMessage(QStringLiteral("<b>Project type: %1</b>").arg(project->formatName()));
    workbench().displayMessage(QStringLiteral("Setting data dir to: '%1'").arg(project->dataDir.toHtmlEscaped()));
    showDataDirectory(workbench(), project->dataDir);
    if (views)
        views->preloadCube = preload;
    preloadSpectralCube = preload;
    workbench().finishSplash();

    // As the data directory is the file's own folder, the name is just the file name without its
    // last suffix: /d/s1.hdr becomes "s1".
    const QString name =
        QDir(project->dataDir).relativeFilePath(info.absolutePath() + QLatin1Char('/') + info.completeBaseName());
    workbench().setProgress(QStringLiteral("Loading image ..."), 0);
    // Has to be set before the image is added if that change is to be announced to the views.
    project->notifyViews = true;
    // On success this refills the window from the project as well.
    if (addImageToProject(name) < 0)
        return;
    workbench().setProgress(QStringLiteral("Done"), 100);
    callWindow("on_actionAcqUnloadPlugins_triggered()");
    qInfo().noquote() << "searching acq plugins";
    callWindow("on_actionAcqFindSources_triggered()");
    qInfo().noquote() << "searching acq plugins..done";
    workbench().updateActions();
    if (views) {
        views->setLabelLayerShown(1);
        views->previousLabelLayer = 0;
        const bool band =
            formatId == 3 || formatId == 5 || formatId == 6 || formatId == 7 || formatId == 8 || formatId == 14;
        views->imageViewKind = band ? 2 : 1;
        // The previous kind is set to the other of the two, so both always hold a valid view.
        views->previousImageViewKind = band ? 1 : 2;
        // Forget the shown image first; the call to imageChanged below then sets it from the new
        // row.
        views->currentImageIndex = -1;
        views->selectingImageRow = false;
        project->foregroundAlpha = views->foregroundAlpha;
        project->backgroundAlpha = views->backgroundAlpha;
    }
    // The image was just added at the end of a new project, so its row is the last one.
    project->currentImage = project->images.size() - 1;
    if (views)
        views->imageChanged(project->currentImage);
    // A stored 0 names no backend; it stands for the CPU, as on the new-project path.
    const uint stored = settings->value(QStringLiteral("backend"), 0u).toUInt();
    // From here on the project calculates on the remembered device, no longer on the CPU used for
    // loading.
    computeDevice = stored ? int(stored) : kCpuDevice0;
    project->backendDevice = quint32(computeDevice);
    if (views)
        views->loadColorMapsFromSettings();
    callWindow("startComServer()");
    callWindow("initMasterWorker()");
}

// Takes files, folders and .txt lists. All names are collected first and then added one by one; a
// failure is reported and the rest go on.
void VexaProjectActions::dropFiles(const QList<QUrl> &urls)
{
    VexaProject *project = workbench().project();
    if (!project || urls.isEmpty())
        return;
    workbench().displayMessage(QStringLiteral("Dropped files:"));
    QStringList names;
    for (const QUrl &url : urls) {
        QList<QUrl> collected;
        const QString local = url.toLocalFile();
        // A .txt file isn't an image but a list of paths, one per line, that are treated as if
        // they had been dropped themselves.
        if (local.endsWith(QLatin1String(".txt"))) {
            QFile list(local);
            if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
                workbench().displayMessage(
                    QStringLiteral("Failed to open file: %1").arg(list.errorString().toHtmlEscaped()));
                continue;
            }
            // Relative lines count from the list's own folder, not from the data directory:
            // "a/s1.hdr" in /lists/x.txt means /lists/a/s1.hdr.
            const QDir folder = QFileInfo(local).absoluteDir();
            QTextStream in(&list);
            while (!in.atEnd()) {
                const QString line = in.readLine().trimmed();
                collected << QUrl::fromLocalFile(QDir::isRelativePath(line) ? folder.absoluteFilePath(line) : line);
            }
        } else {
            collected << url;
        }
        // Collected per dropped item, so the names keep the order of the drop.
        names += getListOfScanFilenames(collected);
    }

    // Read before the loop; it is compared with 0 below to find out whether these are the
    // project's first images.
    const int imagesBefore = project->images.size();
    workbench().setProgress(QStringLiteral("Loading image..."), 0);
    // Row to select at the end. Each name overwrites it, so the last one decides: its new row, or
    // the current image if it was known or failed.
    int taken = -1;
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names.at(i);
        workbench().displayMessage(QStringLiteral("%1: %2").arg(i + 1).arg(name.toHtmlEscaped()));
        // Also catches a file dropped twice in one go, because the first copy is in the project by
        // then.
        if (project->hasImage(name)) {
            workbench().displayMessage(
                QStringLiteral("<font color=\"yellow\">Image already exists:</font> '%1'").arg(name.toHtmlEscaped()));
            taken = project->currentImage;
        } else {
            const int added = project->addImage(name);
            // Every negative result is a failure: -4001 and -4002 are no row numbers.
            if (added < 0) {
                workbench().displayMessage(
                    QStringLiteral("<font color=\"red\">Error loading image%1</font>")
                        .arg(project->lastErrorKind == 3 ? QStringLiteral(": Wrong number of bands.") : QString()));
                // A failure falls back to the current image, since the negative result can't be
                // used as a row.
                taken = project->currentImage;
            } else {
                taken = added;
            }
        }
        workbench().setProgress(QStringLiteral("Done"), 100);
    }
    if (views && views->imageViewKind == 0) {
        const int f = project->formatId;
        views->imageViewKind = f == 3 || f == 5 || f == 6 || f == 7 || f == 8 ? 2 : 1;
    }
    // With no usable name in the drop, the list is left without a current item.
    if (QListWidget *list = imageList())
        list->setCurrentRow(names.isEmpty() ? -1 : taken);
    if (imagesBefore == 0 && project->images.size() > 0 && views)
        views->bindVisualisation(project);
    // Follows the adding because it reads the project's image count.
    lockCameraSpectralRegion();
    workbench().updateActions();
}

// Single place where the directory of a running project changes: project, panels, settings and
// message panel are all told. The setting is also what the next new-project dialog starts with.
void VexaProjectActions::setDataDir(QString newDir)
{
    VexaProject *project = workbench().project();
    if (!project)
        return;
    project->dataDir = newDir;
    showDataDirectory(workbench(), newDir);
    workbench().openSettings()->setValue(QStringLiteral("dataPath"), newDir);
    workbench().displayMessage(QStringLiteral("Image directory changed to: '%1'").arg(newDir.toHtmlEscaped()));
    // Image names are relative to this directory, so the shown image has to be looked up again
    // under the new one.
    if (views)
        views->imageChanged(project->currentImage);
}

// A cancel still passes through setDataDir with the old directory, so the panels and the shown
// image are refreshed in that case too.
void VexaProjectActions::on_actionFileSetDataDir_triggered()
{
    VexaProject *project = workbench().project();
    if (!project)
        return;
    const QString chosen = workbench().prompts().getExistingDirectory(QStringLiteral("Project data directory"),
                                                                      project->dataDir, QFileDialog::ShowDirsOnly);
    // A cancelled choice is empty and must not become the data directory.
    setDataDir(chosen.isEmpty() ? project->dataDir : chosen);
}

// The answer goes back as the MatlabVarNameSet signal, not as a return value. A rejected dialog
// sends nothing.
void VexaProjectActions::askMatlabVarName(QString fileName)
{
    VexaMatlabVarsDialog dialog(fileName);
    // The file name is outside input and the log panel shows HTML.
    connect(&dialog, &VexaMatlabVarsDialog::displayMessage, &workbench(),
            [this](const QString &message) { workbench().displayMessage(message.toHtmlEscaped()); });
    // Kept in a variable because the posted messages below must be delivered before the answer is
    // acted on.
    const bool accepted = workbench().prompts().exec(dialog) == QDialog::Accepted;
    // The dialog's reports travel through the event loop; they must arrive before it goes.
    QCoreApplication::sendPostedEvents(&dialog, QEvent::MetaCall);
    if (accepted)
        emit MatlabVarNameSet(dialog.cubeVariable(), dialog.wavelengthVariable());
}

// A null cube pointer makes the shared request read the meta-data only.
void VexaProjectActions::cubertCU3_fillMetaData(QString dataDir, VexaImageCubertCU3 *image)
{
    cubertCU3_request(dataDir, image, nullptr);
}

void VexaProjectActions::cubertCU3_loadSpectralCube(QString dataDir, VexaImageCubertCU3 *image, VexaSpectralCube **cube)
{
    // Without this test a null pointer would quietly turn the load into a meta-data request.
    if (cube)
        cubertCU3_request(dataDir, image, cube);
}

// Shared by both .cu3 slots. There is no return value: the outcome, good or bad, is left in the
// image's last error.
void VexaProjectActions::cubertCU3_request(const QString &dataDir, VexaImageCubertCU3 *image, VexaSpectralCube **cube)
{
    if (!image)
        return;
    // The callback may be unset, which counts as having no camera.
    VexaAcquisition *acquisition = currentAcquisition ? currentAcquisition() : nullptr;
    auto *cubert = qobject_cast<VexaAcqCubert *>(acquisition);
    // The plug-in must report type 0 and also be the Cubert class, as only that class has the two
    // calls used below.
    if (!acquisition || acquisition->acquisitionType != 0 || !cubert) {
        // The code the image already had is passed back, so only the text changes here.
        image->setLastError(image->lastErrorCode(),
                            acquisition ? QStringLiteral("Cubert acquisition plugin required to import .cu3 files.")
                                        : QStringLiteral("Cubert acquisition plugin required to import .cu3 files"));
        return;
    }
    const int result = cube ? cubert->loadSpectralCube(dataDir, image, cube) : cubert->fillMetaData(dataDir, image);
    // Success is written too, so an error from an earlier attempt doesn't stay on the image.
    if (result != 0)
        image->setLastError(result, cubert->lastErrorMessage);
    else
        image->setLastError(0, QStringLiteral("OK"));
}

// The action's check mark drives the dialog's visibility; nothing happens if the dialog doesn't
// exist.
void VexaProjectActions::on_actionRandomSeed_triggered(bool checked)
{
    if (auto *dialog = workbench().find<VexaRandomSeedDialog>(QStringLiteral("randomSeedDialog")))
        dialog->setVisible(checked);
}

void VexaProjectActions::bindRandomSeedDialog(VexaRandomSeedDialog *dialog)
{
    // The current project takes every seed chosen; a newly installed project keeps its own until the next choice.
    connect(dialog, &VexaRandomSeedDialog::seedSelected, this, [this](uint seed) {
        // Looked up when the seed arrives, not when the dialog is bound, so the connection stays
        // right after the project is replaced.
        if (VexaProject *project = workbench().project())
            project->setRandomSeed(seed);
    });
}
