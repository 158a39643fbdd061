// Project files in the window: opening, saving, quitting and the recent-projects menu.

#include "projectui/VexaProjectActions.h"

#include "acquisition/VexaAcqTypeNames.h"
#include "acquisition/VexaAcquisition.h"
#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "models/VexaClassifier.h"
#include "project/VexaContainer.h"
#include "project/VexaProject.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaSpectralPlot.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaMode.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QStatusBar>

#include <memory>

namespace {

const QString projectFilter = QStringLiteral("Vantelor Vexa projects (*.vexa)");
const QString modelsFilter = QStringLiteral("Vantelor Vexa models (*.vexa)");
const QString allFilesFilter = QStringLiteral("All files (*.*)");
constexpr int maxRecentProjects = 10;

bool hasMethod(const QObject *target, const char *signature)
{
    return target && target->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature)) >= 0;
}

// A panel's slot taking the project path, when the panel has it.
void tellProjectPath(QObject *panel, const char *name, const QString &path)
{
    if (hasMethod(panel, (QByteArray(name) + "(QString)").constData()))
        QMetaObject::invokeMethod(panel, name, Q_ARG(QString, path));
}

// A box's own text, then why, on a line of its own: the box is what a user reads, the log may be out of view.
QString withReason(const QString &text, const QString &reason)
{
    return reason.isEmpty() ? text : text + QStringLiteral("\n\n") + reason;
}

// Why a project container could not be read, in words.
QString containerReason(const QString &path, int status)
{
    const QString name = QFileInfo(path).fileName();
    if (status == VexaContainerCheckFailed)
        return QStringLiteral("'%1' is damaged: its contents fail the file's integrity check (error -%2).")
            .arg(name)
            .arg(status);
    if (status == VexaContainerNoKey)
        return QStringLiteral("No key to read project files is set (error -%1).").arg(status);
    return QStringLiteral("'%1' cannot be read (error -%2).").arg(name).arg(status);
}

} // namespace

bool VexaProjectActions::callWindow(const char *slot, QGenericArgument argument) const
{
    QObject *window = workbench().dialogParent();
    if (!hasMethod(window, slot))
        return false;
    const QByteArray name = QByteArray(slot).left(QByteArray(slot).indexOf('('));
    return QMetaObject::invokeMethod(window, name.constData(), argument);
}

void VexaProjectActions::stopLiveWork()
{
    // First, while the camera still runs: the session ends as the panel's Stop does, which also ends the recording
    // and the loop. A recording stopped first would leave the session's end to after the scan has been written.
    if (endSession)
        endSession();
    stopCameraBeforeAsking();
    if (VexaAcquisition *camera = currentAcquisition ? currentAcquisition() : nullptr) {
        camera->classifier = nullptr;
        camera->segmenter = nullptr;
        camera->regressor = nullptr;
    }
}

void VexaProjectActions::stopCameraBeforeAsking()
{
    if (acquisitionState && acquisitionState() >= 2)
        callWindow("stopAcquisitionOrRecording()");
}

void VexaProjectActions::stopRecordingBeforeQuitting()
{
    const VexaAcquisition *camera = currentAcquisition ? currentAcquisition() : nullptr;
    if (!camera || !camera->recording || !acquisitionState || acquisitionState() < 2)
        return;
    // A recording's stop stops the camera as well; a session on it stays started.
    callWindow("stopAcquisitionOrRecording()");
    workbench().displayMessage(QStringLiteral("Recording stopped before quitting, so that its scan can be saved"));
}

bool VexaProjectActions::offerToSaveModifiedProject()
{
    const VexaProject *project = workbench().project();
    if (!project || !project->isModified())
        return true;
    const QMessageBox::StandardButton answer = workbench().prompts().warning(
        QStringLiteral("Vantelor Vexa"),
        QStringLiteral("The document has been modified.\nDo you want to save your changes?"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::NoButton);
    if (answer == QMessageBox::Discard)
        return true;
    if (answer != QMessageBox::Save)
        return false;
    on_actionFileSaveProject_triggered();
    // A save that was cancelled or failed leaves the project modified, and it must not be lost.
    return workbench().project() && !workbench().project()->isModified();
}

void VexaProjectActions::loadProjectFromFile(QString fileName)
{
    while (executableArguments.size() < 2)
        executableArguments.append(fileName);
    executableArguments[1] = fileName;
    openRequested = true;
    on_actionFileOpenProject_triggered();
}

void VexaProjectActions::openRecentProject(const QString &path)
{
    while (executableArguments.size() < 2)
        executableArguments.append(path);
    executableArguments[1] = path;
    on_actionFileOpenProject_triggered();
}

void VexaProjectActions::on_actionFileOpenProject_triggered()
{
    try {
        vx::setBackendDevice(vx::packBackendDevice(vx::BackendCPU, 0));
    } catch (const vx::Exception &) {
        // The CPU backend is always there; nothing to undo.
    }
    VexaProject *old = workbench().project();
    const int oldFormat = old ? old->formatId : 0;
    const int oldAcqType = old ? old->acqType : -1;

    QString fileName;
    if (executableArguments.size() >= 2 && executableArguments.at(1).endsWith(QLatin1String(".vexa"))) {
        const QString named = executableArguments.at(1);
        if (QFileInfo::exists(named))
            fileName = named;
        else if (openRequested)
            workbench().displayMessage(
                QStringLiteral("<font color=\"red\"><b>Project file does not exist:</b></font> %1")
                    .arg(named.toHtmlEscaped()));
        executableArguments.clear();
    }
    // A first action must not leave the splash window over the main window.
    workbench().finishSplash();

    auto finish = [this]() {
        if (modeWord && vexaModeHas(modeWord(), VexaMode::OperatorView))
            callWindow("updateOperatorView()");
        if (views)
            views->setDockUpdatesEnabled(true);
    };

    if (fileName.isEmpty()) {
        fileName = workbench().prompts().getOpenFileName(QStringLiteral("Open project"), old ? old->dataDir : QString(),
                                                         projectFilter);
        if (fileName.isNull()) {
            finish();
            return;
        }
    }
    stopCameraBeforeAsking();
    if (!offerToSaveModifiedProject()) {
        finish();
        return;
    }

    const QString path = QFileInfo(fileName).absoluteFilePath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        finish();
        return;
    }
    workbench().setProgress(QStringLiteral("Loading project ..."), 0);
    const QByteArray bytes = file.readAll();
    file.close();

    auto settings = workbench().openSettings();
    quint32 backendWord = settings->value(QStringLiteral("backend"), 0).toUInt();
    // 0 names no backend at all; the CPU is what such a setting has always meant.
    if (backendWord == 0)
        backendWord = quint32(vx::packBackendDevice(vx::BackendCPU, 0));
    const int backend = vx::unpackBackend(int(backendWord));
    const int device = vx::unpackDevice(int(backendWord));
    qInfo().noquote() << QStringLiteral("backend selected: %1, device: %2").arg(backend).arg(device);
    try {
        const vx::DeviceScope scope(static_cast<int>(backendWord));
        if (!vx::isDoubleAvailable(device))
            qInfo().noquote() << "This device does not support double precision";
    } catch (const vx::Exception &e) {
        qInfo().noquote() << QString::fromStdString(vx::exceptionText(e));
    }

    // The container is decoded before anything is replaced: a file that is not a project, or a damaged one, leaves
    // the current project and its path as they were, so that no later plain save can write over that file.
    VexaContainer container(VexaContainer::projectKey(*settings), &workbench());
    container.setCompressionMode(VexaCompressionAlways);
    container.setProtectionMode(VexaProtectionDigest);
    QByteArray body = container.decode(bytes);
    if (container.lastError() != VexaContainerOk) {
        const int status = container.lastError();
        if (status == VexaContainerUnknownHeader) {
            workbench().prompts().warning(QStringLiteral("Cannot open project file"),
                                          QStringLiteral("Wrong file format."));
            workbench().displayMessage(
                QStringLiteral("Error opening file '%1': Wrong file format.").arg(path.toHtmlEscaped()));
        } else {
            workbench().prompts().warning(
                QStringLiteral("Cannot open project file"),
                withReason(QStringLiteral("Error while loading file."), containerReason(path, status)));
            workbench().displayMessage(
                QStringLiteral("Error opening file '%1' (error -%2)").arg(path.toHtmlEscaped()).arg(status));
        }
        workbench().setProgress(QStringLiteral("Done."), 100);
        if (views)
            views->setDockUpdatesEnabled(true);
        return;
    }

    // From here on the project is replaced: only now does a session on the camera end, and the device close.
    stopLiveWork();
    if (acquisitionState && acquisitionState() >= 1 && !(modeWord && vexaModeHas(modeWord(), VexaMode::OperatorView)))
        callWindow("on_actionAcqCloseDevice_triggered()");
    if (views)
        views->setDockUpdatesEnabled(false);
    auto *project = new VexaProject(0, projectOwner());
    project->setMaxCacheSize(maxCacheSizeMB);
    project->backendDevice = backendWord;
    connectProject(project);
    int result = -1;
    {
        QBuffer buffer(&body);
        buffer.open(QIODevice::ReadOnly);
        QDataStream stream(&buffer);
        try {
            result = project->load(stream);
        } catch (const std::exception &e) {
            project->setError(-1, QString::fromLocal8Bit(e.what()));
        }
    }
    if (result == -7) {
        workbench().displayMessage(QStringLiteral("<font color=\"yellow\">Insonsistent classifier dimensionality. Run "
                                                  "model search to re-build the classifier.</font>"));
        delete project->classifier;
        project->classifier = nullptr;
    } else if (result != 0) {
        // The old project is gone as the open always did; the partly read one must not be saved over the file
        // that could not be read, so it keeps the null path that every new project starts with.
        replaceProject(project);
        workbench().prompts().warning(
            QStringLiteral("Cannot load project from file (%1)").arg(result),
            withReason(QStringLiteral("Error while loading file"), project->lastErrorMessage));
        if (views)
            views->setDockUpdatesEnabled(true);
        return;
    }

    // The refill below makes the first image current; the one the file names comes back afterwards.
    const int storedImage = project->currentImage;
    const int storedBand = project->currentBand;
    replaceProject(project);
    // The project was read before the views were connected to it, so what it told them then went nowhere.
    project->announceLoadedBands();
    projectPath = path;
    if (project->formatId != oldFormat || project->acqType != oldAcqType) {
        if (acquisitionState && acquisitionState() >= 1)
            callWindow("on_actionAcqCloseDevice_triggered()");
        qInfo().noquote() << "searching acq plugins";
        callWindow("on_actionAcqFindSources_triggered()");
        qInfo().noquote() << "searching acq plugins..done";
    }
    updateSetSource(QString());
    if (auto *sources = workbench().find<QMenu>(QStringLiteral("menuSetSource")))
        for (QAction *entry : sources->actions())
            if (entry->isCheckable())
                entry->setChecked(vexaCameraTypeOfSourceName(entry->text()) == project->acqType &&
                                  project->acqType != -1);

    fillFromProject();

    if (views) {
        if (storedBand != -1) {
            views->currentBand = storedBand;
            project->currentBand = storedBand;
            if (auto *plot = workbench().find<VexaSpectralPlot>(QStringLiteral("spectralPlot")))
                plot->setCurrentBand(storedBand);
        }
        project->foregroundAlpha = views->foregroundAlpha;
        project->backgroundAlpha = views->backgroundAlpha;
    }
    if (VexaImageWidget *view = imageView())
        view->pointRadius = project->regRadius;
    if (auto *plot = workbench().find<VexaSpectralPlot>(QStringLiteral("spectralPlot")))
        plot->setMaxDisplayValue(project->displayMax);
    // Through the list, so that its current row is the image shown.
    if (QListWidget *images = imageList(); images && storedImage >= 0 && storedImage < images->count()) {
        if (images->currentRow() != storedImage)
            images->setCurrentRow(storedImage, QItemSelectionModel::ClearAndSelect);
    }
    if (project->classifier && project->classifier->roc) {
        QObject *window = workbench().dialogParent();
        if (hasMethod(window, "refreshConfmat(VexaROC*)"))
            QMetaObject::invokeMethod(window, "refreshConfmat", Q_ARG(VexaROC *, project->classifier->roc));
    }
    if (QAction *foreign = workbench().action(QStringLiteral("actionOptimizerForeignObjects")))
        foreign->setChecked(project->trainingAlgorithm == 1);
    workbench().updateActions();
    for (int i = 1; i < project->classNames.size(); ++i)
        project->updateClassStats(project->classNames.at(i));
    if (project->classifier)
        if (QAction *reject = workbench().action(QStringLiteral("actionRejectUnseen")))
            reject->setChecked(project->classifier->rejectUnseen);

    const int count = project->images.size();
    workbench().displayMessage(QStringLiteral("<b>Project loaded</b> from '%1', type: %2, %3 image%4")
                                   .arg(path.toHtmlEscaped(), project->formatName())
                                   .arg(count)
                                   .arg(count == 1 ? QString() : QStringLiteral("s")));
    workbench().setProgress(QStringLiteral("Done."), 100);
    addToRecentProjects(path);
    callWindow("startComServer()");
    callWindow("initMasterWorker()");
    if (enforceSignIn)
        enforceSignIn();
    finish();
}

void VexaProjectActions::on_actionFileSaveProject_triggered()
{
    if (!workbench().project())
        return;
    if (projectPath.isNull()) {
        const QString answer = workbench().prompts().getSaveFileName(
            QStringLiteral("Save project"), QString(), projectFilter + QStringLiteral(";;") + allFilesFilter);
        if (answer.isNull())
            return;
        projectPath = answer;
    }
    writeProject(false);
}

void VexaProjectActions::on_actionFileSaveProjectAs_triggered()
{
    if (!workbench().project())
        return;
    QString chosenFilter;
    const QString answer = workbench().prompts().getSaveFileNameAndFilter(
        QStringLiteral("Save project"), QString(),
        projectFilter + QStringLiteral(";;") + modelsFilter + QStringLiteral(";;") + allFilesFilter, &chosenFilter);
    if (answer.isNull())
        return;
    projectPath = answer;
    writeProject(chosenFilter == modelsFilter);
}

bool VexaProjectActions::writeProject(bool modelsOnly)
{
    VexaProject *project = workbench().project();
    if (!project || projectPath.isEmpty())
        return false;
    auto settings = workbench().openSettings();
    const quint64 key = VexaContainer::projectKey(*settings);
    workbench().setProgress(QStringLiteral("Saving project..."), 0);
    // The file is replaced only once the whole container has been written, so a failed save keeps the old file.
    const int result = project->writeFile(projectPath, key, modelsOnly);
    if (result != 0) {
        workbench().setProgress(QStringLiteral("Saving project failed"), 100);
        workbench().prompts().warning(QStringLiteral("Cannot save project"), project->lastErrorMessage);
        workbench().displayMessage(QStringLiteral("<font color=\"red\"><b>Project not saved to '%1':</b></font> %2")
                                       .arg(projectPath.toHtmlEscaped(), project->lastErrorMessage.toHtmlEscaped()));
        return false;
    }
    workbench().setProgress(QStringLiteral("Saving project..."), 90);
    workbench().setProgress(QStringLiteral("Done"), 100);
    // A models-only file does not hold the project's images and labels, which would be lost on quitting.
    if (!modelsOnly)
        project->modified = false;
    workbench().displayMessage(QStringLiteral("Project saved to '%1'").arg(projectPath.toHtmlEscaped()));
    addToRecentProjects(projectPath);
    return true;
}

void VexaProjectActions::on_actionFileQuit_triggered()
{
    stopRecordingBeforeQuitting();
    const VexaProject *project = workbench().project();
    if (!project || !project->isModified()) {
        quitApplication();
        return;
    }
    QMessageBox box;
    box.setIcon(QMessageBox::Question);
    box.setText(QStringLiteral("The project has been modified."));
    box.setInformativeText(QStringLiteral("Do you want to quit the application?"));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    if (workbench().prompts().exec(box) == QMessageBox::Yes) {
        quitApplication();
        return;
    }
    if (auto *bar = workbench().find<QStatusBar>(QStringLiteral("statusBar")))
        bar->showMessage(QStringLiteral("Ready."));
}

void VexaProjectActions::quitApplication()
{
    // The event loop cannot end while the camera's loop runs inside it.
    stopLiveWork();
    if (quit)
        quit();
    else
        QCoreApplication::quit();
}

void VexaProjectActions::addToRecentProjects(const QString &path)
{
    recentProjects.removeAll(path);
    recentProjects.prepend(path);
    updateRecentProjects(false);
    tellProjectPath(workbench().find<QObject>(QStringLiteral("sessionWidget")), "setProjectPath", path);
}

void VexaProjectActions::updateRecentProjects(bool forceLoad)
{
    auto settings = workbench().openSettings();
    if (recentProjects.isEmpty() || forceLoad)
        recentProjects = settings->value(QStringLiteral("recentProjects")).toStringList();
    while (recentProjects.size() > maxRecentProjects)
        recentProjects.removeLast();

    auto *menu = workbench().find<QMenu>(QStringLiteral("menuRecentProjects"));
    // Later, not now: the rebuild can run inside the triggered signal of one of these actions.
    for (QAction *action : qAsConst(recentActions)) {
        if (menu)
            menu->removeAction(action);
        action->deleteLater();
    }
    recentActions.clear();
    if (menu) {
        menu->clear();
        for (const QString &entry : qAsConst(recentProjects)) {
            if (entry.isEmpty())
                continue;
            auto *action = new QAction(QFileInfo(entry).completeBaseName(), menu);
            action->setData(entry);
            action->setToolTip(entry);
            connect(action, &QAction::triggered, this, [this, entry]() { openRecentProject(entry); });
            menu->addAction(action);
            recentActions.append(action);
        }
        menu->addSeparator();
        if (QAction *clear = workbench().action(QStringLiteral("actionClearRecentProjects")))
            menu->addAction(clear);
        menu->setEnabled(!recentActions.isEmpty());
    }
    settings->setValue(QStringLiteral("recentProjects"), recentProjects);
    settings->sync();
    if (QObject *sessions = workbench().find<QObject>(QStringLiteral("sessionWidget"));
        hasMethod(sessions, "updateRecentProjects()"))
        QMetaObject::invokeMethod(sessions, "updateRecentProjects");
}

void VexaProjectActions::clearRecentProjects()
{
    {
        auto settings = workbench().openSettings();
        settings->setValue(QStringLiteral("recentProjects"), QStringList());
    }
    recentProjects.clear();
    updateRecentProjects(false);
}
