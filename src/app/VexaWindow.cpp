/*
 * Builds the main window as a hub: it creates a workbench and one action object per subsystem,
 * wires them together with pointers and callbacks, then runs a fixed start-up sequence from form
 * and log through settings and docks to the saved layout and the first action. The callbacks read
 * the window's members when called, so they can refer to widgets that are built later. Messages
 * and progress go to the workbench and come back as signals that update the log and the bars.
 * Closing writes the settings, may offer to save, stops the running work and quits; the destructor
 * then deletes things in a deliberate order.
 */
#include "app/VexaWindow.h"

#include "platform/netkit/VexaPasswordCipher.h"

#include "app/VexaLogHandlers.h"
#include "app/VexaLogWidget.h"
#include "app/VexaShellActions.h"
#include "app/VexaStartup.h"
#include "app/VexaUpdateDialog.h"
#include "ui_VexaWindow.h"
#include "workbench/VexaMode.h"

#include "acquisition/VexaAcquisition.h"
#include "compute/VexaBackend.h"
#include "export/ui/VexaExportActions.h"
#include "live/VexaAcqWidget.h"
#include "live/VexaLiveActions.h"
#include "live/VexaRecCorWidget.h"
#include "live/VexaScanInMemory.h"
#include "modelui/VexaCrossValidationWidget.h"
#include "modelui/VexaModelActions.h"
#include "modelui/VexaObjConfmatWidget.h"
#include "objects/ui/VexaObjectActions.h"
#include "project/VexaProject.h"
#include "projectui/VexaProjectActions.h"
#include "sessions/VexaDatabase.h"
#include "sessions/ui/VexaSessionActions.h"
#include "sessions/ui/VexaSessionWidget.h"
#include "stages/ui/VexaStageWidget.h"
#include "tools/VexaQualityWidget.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaQtPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <qtadvanceddocking/DockAreaWidget.h>
#include <qtadvanceddocking/DockManager.h>
#include <qtadvanceddocking/DockWidget.h>
#include <qtadvanceddocking/DockWidgetTab.h>

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QStatusBar>
#include <QSysInfo>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <cstdlib>

namespace {

// The compile time of day with hours and minutes run together (10:38:40 gives 1038).
} // namespace

VexaWindow::VexaWindow(const QStringList &arguments, QWidget *parent) : QMainWindow(parent), ui(new Ui::VexaWindow)
{
    // The workbench and the subsystems' actions exist before the form: setupUi connects the slots by name, and
    // every slot forwards to one of them.
    m_prompts = new VexaQtPromptService(this);
    m_workbench = new VexaWorkbench(this, m_prompts, this);
    m_views = new VexaViewActions(*m_workbench, this);
    m_projectActions = new VexaProjectActions(*m_workbench, this);
    m_models = new VexaModelActions(*m_workbench, this);
    m_objects = new VexaObjectActions(*m_workbench, this);
    m_live = new VexaLiveActions(*m_workbench, this);
    m_sessions = new VexaSessionActions(*m_workbench, this);
    m_export = new VexaExportActions(*m_workbench, this);
    m_shell = new VexaShellActions(*m_workbench, this);
    // These are plain copies of the window's pointers. The shell outlives the live actions during
    // destruction, which is why the destructor clears this one before deleting them.
    m_shell->live = m_live;
    m_shell->views = m_views;
    m_shell->sessions = m_sessions;
    // The mode is fetched from the shell at each call, so the view actions see the present mode
    // and not the one at wiring time.
    m_views->modeWord = [this]() { return m_shell->modeWord; };
    m_views->setMode = [this](int mode) { m_shell->setMode(mode); };
    m_views->acquisitionState = [this]() { return m_shell->acquisitionState(); };
    // The current camera can change or be absent, so it is looked up at each call; without one the
    // value is dropped.
    m_views->setLiveMaxDisplayValue = [this](float value) {
        if (VexaAcquisition *camera = m_live->currentAcquisition)
            camera->maxDisplayValue = value;
    };
    m_projectActions->views = m_views;
    m_objects->views = m_views;
    m_export->views = m_views;
    m_export->retrainRegressor = [this]() { on_actionRegRetrainModel_triggered(); };
    m_objects->cameraSegmenter = [this]() -> VexaSegmenter * {
        VexaAcquisition *camera = m_live->currentAcquisition;
        return camera ? camera->segmenter : nullptr;
    };
    // The destructor deletes the live actions while the project actions still exist. The test of
    // m_live gives callers a null camera in that span instead of a dangling pointer.
    m_projectActions->currentAcquisition = [this]() { return m_live ? m_live->currentAcquisition : nullptr; };
    m_projectActions->endSession = [this]() { m_live->endRunningSession(); };
    // The panel pointer is tested because this callback is wired before the docks are built;
    // without a panel no session counts as started.
    m_projectActions->sessionStarted = [this]() { return sessionWidget && sessionWidget->isSessionStarted(); };
    m_objects->cameraObjectColours = [this]() { m_live->updateAcquisitionObjectColorTable(); };
    m_objects->cameraForegroundFound = [this]() { m_live->foregroundDetected(); };
    m_live->views = m_views;
    m_live->operatorLocked = [this]() { return m_shell->modeChangeLocked; };
    m_live->collapseVorlithPanel = [this](bool collapse) { collapseVorlithPanel(collapse); };
    m_live->imageChanged = [this]() { m_projectActions->imageChanged(); };
    m_live->stopLiveWork = [this]() { m_projectActions->stopLiveWork(); };
    m_live->frameGeometryChanged = [this]() { frameGeometryChanged(); };
    m_sessions->modeWord = [this]() { return m_shell->modeWord; };
    m_sessions->setMode = [this](int mode) { m_shell->setMode(mode); };
    m_sessions->setModeChangesBlocked = [this](bool blocked) { m_shell->modeChangeLocked = blocked; };
    m_sessions->updateView = [this]() { m_shell->updateView(); };
    m_sessions->acquisitionState = [this]() { return m_shell->acquisitionState(); };
    m_sessions->stopAcquisitionOrRecording = [this]() { m_shell->stopAcquisitionOrRecording(); };
    // Keeps copies of both layouts for writeSettings, which stores them instead of the current
    // layout while the operator view is on. The version number 0 has to match the one
    // restoreLayout passes, or the saved states are refused.
    m_sessions->keepDeveloperLayout = [this]() {
        m_shell->developerWindowState = saveState(0);
        m_shell->developerDockState = dockManager->saveState(0);
    };
    // Passing false only detaches the menu from the action. The menu itself stays alive, so a
    // later call with true can attach it again.
    m_sessions->cameraViewMenu = [this](bool shown) {
        ui->actionModeCamera->setMenu(shown ? cameraViewMenu : nullptr);
    };
    // A remembered index may no longer fit the project: with three images, index 2 is passed on,
    // while index 3 becomes -1. The same happens when no project is open.
    m_sessions->showCurrentImage = [this]() {
        const VexaProject *project = m_workbench->project();
        const int index = m_views->currentImageIndex;
        m_views->imageChanged(project && index >= 0 && index < project->images.size() ? index : -1);
    };
    m_projectActions->enforceSignIn = [this]() { m_sessions->enforceSignIn(); };
    m_views->segmentImage = [this](QImage &image) { m_objects->actionSegment_triggered(image); };
    // The scan held in memory is the live side's; the object actions find its objects, the view actions paint its
    // mask.
    VexaScanInMemory *scan = m_live->scanInMemory();
    // The scan pointer is copied into these callbacks, unlike the current camera, which is looked
    // up afresh on each call.
    scan->findObjects = [this](VexaSpectralCube *cube, QImage *objects) {
        m_objects->segmentScanInMemory(cube, objects);
    };
    // Yields null when the scan supports no mask. Otherwise a corrected scan takes precedence, and
    // the uncorrected one is used only when there is none.
    m_objects->scanForObjects = [scan]() -> VexaSpectralCube * {
        if (!scan->supportsMask())
            return nullptr;
        return scan->correctedScan() ? scan->correctedScan() : scan->scan();
    };
    m_objects->scanObjectsPicture = [scan]() { return &scan->objectsMask; };
    m_views->scanSupportsMask = [scan]() { return scan->supportsMask(); };
    m_projectActions->modeWord = [this]() { return m_shell->modeWord; };
    m_projectActions->acquisitionState = [this]() { return m_shell->acquisitionState(); };
    m_projectActions->crossValidationActive = [this]() {
        return crossValidationWidget && crossValidationWidget->isSessionActive();
    };
    m_models->objects = m_objects;
    m_models->projects = m_projectActions;
    m_projectActions->crossValidationFeed = [this](const QStringList &names) { m_models->feedCrossValidation(names); };
    m_projectActions->singleImageSelected = [this]() { m_models->singleImageSelected(); };
    m_projectActions->imagesRemoved = [this]() { m_models->clearCrossValidationImages(); };
    m_projectActions->addClassItem = [this](QListWidget *list, const QString &name, const QColor &color) {
        m_models->addClassItem(list, name, color);
    };
    m_models->imageChanged = [this]() { m_projectActions->imageChanged(); };
    m_objects->imageChanged = [this]() { m_projectActions->imageChanged(); };
    m_objects->modeWord = [this]() { return m_shell->modeWord; };
    // The object confusion-matrix panel lies above the object actions; it exists once the docks are built.
    m_objects->showObjConfmat = [this](int n, const int *counts, const QStringList &names, int images) {
        if (objConfmat) {
            objConfmat->setObjConfmat(n, counts, names, images);
            objConfmat->repaint();
        }
    };
    m_objects->objConfmatHoverText = [this]() { return objConfmat ? objConfmat->hoverText() : QString(); };
    m_objects->objConfmatImageCount = [this]() { return objConfmat ? objConfmat->imageCount() : 0; };
    connect(m_views, &VexaViewActions::alphaChanged, this, &VexaWindow::alphaChanged);
    connect(m_projectActions, &VexaProjectActions::MatlabVarNameSet, this, &VexaWindow::MatlabVarNameSet);
    connect(m_live, &VexaLiveActions::actionFinished, this, &VexaWindow::actionFinished);
    connect(m_models, &VexaModelActions::actionFinished, this, &VexaWindow::actionFinished);
    m_models->bindViews(m_views);
    m_models->currentCamera = [this]() { return m_live->currentAcquisition; };
    // As with the display maximum, weights that arrive while no camera is current are dropped and
    // not kept for a later one.
    m_models->setLiveOperatingPointWeights = [this](const float *weights, int count) {
        if (VexaAcquisition *camera = m_live->currentAcquisition)
            camera->setOperatingPointWeights(weights, count);
    };
    // Queued, so that a quit asked for before the event loop runs is not lost.
    const auto quit = []() { QMetaObject::invokeMethod(qApp, "quit", Qt::QueuedConnection); };
    m_projectActions->quit = quit;
    m_sessions->quit = quit;
    m_objects->showImage = [this](int index) { m_views->imageChanged(index); };
    // The log panel is created only after the form is set up. The lambda reads the member when a
    // message arrives, so connecting here works as long as nothing is reported before that point.
    connect(m_workbench, &VexaWorkbench::messageDisplayed, this,
            [this](const QString &html) { logWidget->appendMessage(html); });
    connect(m_workbench, &VexaWorkbench::progressChanged, this, [this](const QString &text, int value) {
        statusProgressBar->setFormat(text);
        statusProgressBar->setValue(value);
        emit progressChanged(text, value);
    });
    connect(m_workbench, &VexaWorkbench::batchProgressStarted, this, &VexaWindow::showBatchProgress);
    connect(m_workbench, &VexaWorkbench::batchProgressChanged, this, [this](const QString &text, int value) {
        batchProgressBar->setFormat(text);
        batchProgressBar->setValue(value);
    });
    connect(m_workbench, &VexaWorkbench::batchProgressEnded, this, &VexaWindow::hideBatchProgress);
    connect(m_workbench, &VexaWorkbench::actionUpdateRequested, this, &VexaWindow::updateActions);

    // 1. The form first: every later step reaches the actions and menus through it.
    ui->setupUi(this);

    // 2. - 4. The log exists before anything can be reported.
    logWidget = new VexaLogWidget(this);
    // The log shows HTML, so the operating system's name is escaped before it is inserted.
    displayMessage(QStringLiteral("<b>Vantelor Vexa %1 build %2, %3, %4</b>")
                       .arg(vexaVersionText(), vexaBuildNumber(), QSysInfo::prettyProductName().toHtmlEscaped(),
                            QStringLiteral("CPU only")));
    // The reference below points into the object held by settingsFile, which therefore has to stay
    // in scope for all the steps that read settings.
    auto settingsFile = m_workbench->openSettings();
    QSettings &settings = *settingsFile;
    displayMessage(QStringLiteral("Settings loaded from '%1'").arg(settings.fileName().toHtmlEscaped()));

    // 5.
    m_shell->readSettings(settings);
    // The same two flags are tested again in the timer callback at the end of the constructor,
    // where the check is concluded.
    if (m_shell->checkForUpdates && m_shell->updateCheckDue)
        m_shell->checkForUpdatesInitiate();

    // 6. - 7.
    m_projectActions->readSettings(settings);
    // The menu entry is the inverse of the stored flag: with native directory selection on, the
    // entry is unchecked.
    ui->actionEnableMultipleDirectorySelection->setChecked(!m_projectActions->useNativeDirSelection);
    setUpLogging(settings);

    // 8. Three fifths of the screen, until a saved geometry says otherwise.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        // A screen with 1920 by 1080 available pixels gives 5760 / 5 = 1152 by 3240 / 5 = 648.
        // Without a primary screen the form's own size stays.
        const QSize available = screen->availableSize();
        resize(qRound(qRound(available.width() * 3.0) / 5.0), qRound(qRound(available.height() * 3.0) / 5.0));
    }

    // 9.
    m_views->readSettings(settings);

    // 10. - 11.
    createDockWidgets();
    // Connected before the perspectives are loaded, so that the slot also hears of the list that
    // comes from the settings.
    connect(dockManager, &ads::CDockManager::perspectiveListChanged, this, &VexaWindow::on_perspectivesChanged);
    dockManager->loadPerspectives(settings);

    // 12. - 14. The segmenter, alpha icons and warning timer belong to the object and view actions.
    m_shell->createToolWidgets();
    installEventFilter(m_shell);
    ui->mainToolBar->installEventFilter(m_shell);
    // A filter on the application object sees the events of all objects in the main thread, so the
    // shell's filter has to let through whatever does not concern it.
    qApp->installEventFilter(m_shell);

    // 15. The recording panel takes its icons with its own issue.
    m_shell->createButtonIcons();
    // The copy has to follow createButtonIcons and precede updateActions, so that the recording
    // panel refreshes with its four icons in place. Icons 0 and 2 also serve the window's own
    // camera actions below.
    for (int i = 0; i < 4; ++i)
        acquisitionWidget->icons[i] = m_shell->buttonIcons[i];
    acquisitionWidget->updateActions();
    ui->actionCameraPlayPause->setIcon(m_shell->buttonIcons[0]);
    ui->actionCameraRecordStop->setIcon(m_shell->buttonIcons[2]);

    // 16.
    m_views->applyAlphaWarning();

    // 17.
    m_live->readSettings(settings);

    // 18. - 21.
    restoreLayout(settings);
    // The isWorker property has to be set on the application before the window is constructed. An
    // unset property reads as false and leaves the title without the suffix.
    setWindowTitle(QStringLiteral("Vantelor Vexa%1")
                       .arg(qApp->property("isWorker").toBool() ? QStringLiteral(" - Worker") : QString()));
    statusBar()->showMessage(QStringLiteral("Ready"));

    // 22. - 23. The two actions belong to the window itself so that their shortcuts work without a menu.
    createActionGroups();
    setAcceptDrops(true);
    addAction(ui->actionCopyImageToClipboard);
    addAction(ui->actionSetBandSubset);

    // 25. - 27.
    connect(ui->actionClearRecentProjects, &QAction::triggered, this, &VexaWindow::clearRecentProjects);
    updateRecentProjects(false);
    ui->operatorToolBar->hide();
    // Hiding the bar alone would leave its entry in the main window's context menu, from where it
    // could be shown again. Its toggle action is therefore disabled and hidden too.
    ui->operatorToolBar->toggleViewAction()->setEnabled(false);
    ui->operatorToolBar->toggleViewAction()->setVisible(false);
    // The starting mode is set before the session actions read their settings, because they can
    // ask for it through the callback wired above.
    m_shell->modeWord = VexaMode::Labelling;
    m_sessions->readSettings(settings);
    updateView();

    // 29. - 31.
    trimForm();
    m_projectActions->executableArguments = arguments;
    if (logMessagesToFile) {
        for (int i = 0; i < arguments.size(); ++i) {
            // The log file gets the plain line. The log panel gets an escaped one, since an
            // argument may contain characters such as < or &.
            const QString line = QStringLiteral("[arg %1: %2]").arg(i).arg(arguments.at(i));
            qInfo().noquote() << line;
            displayMessage(line.toHtmlEscaped());
        }
    }
    qInfo() << "executable arguments: " << arguments;

    // 32. The first action runs once the event loop has started and the window is shown.
    const char *first = firstActionSlot(arguments);
    QTimer::singleShot(0, this, [this, first]() {
        QMetaObject::invokeMethod(this, first);
        // Decided once the loop is back, so that the answer to the request sent above has usually arrived.
        if (m_shell->checkForUpdates && m_shell->updateCheckDue)
            QTimer::singleShot(0, this, &VexaWindow::checkForUpdatesFinalize);
    });
}

// Child objects that are not deleted here live on until the base class destructor runs, so each
// step may still be answered by the workbench, the shell and the log.
VexaWindow::~VexaWindow()
{
    // Set before anything is deleted, so that code reached during the teardown can tell that the
    // window is going.
    destroying = true;
    // The servers, sockets and camera plug-ins go first, the project last but before the children: it reports
    // to the log while it is deleted.
    m_shell->live = nullptr;
    // Deleting a child by hand also takes it off its parent's list, so it is not deleted twice.
    // The pointer is cleared afterwards for the callback that tests it.
    delete m_live;
    m_live = nullptr;
    delete ui;
    ui = nullptr;
    // The menu was created without a parent in createActionGroups, so the window has to delete it
    // itself.
    delete cameraViewMenu;
    m_workbench->replaceProject(nullptr);
    // The workbench was built with this prompt service, so the service goes only after the project
    // has been released.
    delete m_prompts;
    m_prompts = nullptr;
}

// Only the first argument after the program path decides: none starts a new project, "a.vexa"
// opens a project and "a.png" is added as an image. The result is invoked by name at run time, so
// renaming one of these slots without changing the text here compiles but breaks the start.
const char *VexaWindow::firstActionSlot(const QStringList &arguments)
{
    if (arguments.size() < 2)
        return "on_actionFileNewProject_triggered";
    // Case-sensitive on purpose: "a.VEXA" is treated as an image name.
    if (arguments.at(1).right(5) == QLatin1String(".vexa"))
        return "on_actionFileOpenProject_triggered";
    return "on_createProjectAddImage";
}

// Chooses the message handler for the rest of the run. With file logging on, it returns only if
// the log file can be opened; otherwise the user is told and the process ends.
void VexaWindow::setUpLogging(QSettings &settings)
{
    logMessagesToFile = settings.value(QStringLiteral("logMessagesToFile"), false).toBool();
    const QString directory = m_workbench->settingsDirectory();
    logFilePath = directory + QStringLiteral("/vexa.log");
    if (logMessagesToFile) {
        // The directory is set before the handler is installed, because the very next message may
        // already need it.
        vexaSetLogDirectory(directory);
        qInstallMessageHandler(logMessageToFile);
        // Opened only to test that writing is possible. Append mode keeps what the log already
        // contains, and the file is closed again when the probe goes out of scope.
        QFile probe(logFilePath);
        if (!probe.open(QIODevice::WriteOnly | QIODevice::Append)) {
            m_prompts->critical(
                QStringLiteral("Log file not writable"),
                QStringLiteral("Cannot write into the log file '%1'! Check the permissions.").arg(logFilePath));
            // The update request started above runs on the network's threads, which must not outlive exit.
            delete m_shell->updateDialog;
            // std::exit does not unwind the stack, so the window under construction is not
            // destroyed and its destructor cannot clean up; hence the explicit delete above.
            std::exit(1);
        }
        displayMessage(QStringLiteral("<font color=\"yellow\">Message logging ON, file: '%1'</font>")
                           .arg(logFilePath.toHtmlEscaped()));
    } else {
        qInstallMessageHandler(logMessageToStdout);
    }
    qInfo() << "====== Vantelor Vexa session";
    qInfo() << "log file: " << logFilePath;
    qInfo() << "settings file: " << settings.fileName();
}

// Has to run after the docks are created, because a saved dock state is applied to existing docks
// and does not create them.
void VexaWindow::restoreLayout(QSettings &settings)
{
    // The dock state serves as the marker for an earlier session: if it is missing or empty, the
    // saved geometry and window state are not read either.
    const QByteArray dockState = settings.value(QStringLiteral("window/dockstate")).toByteArray();
    if (!dockState.isEmpty()) {
        restoreGeometry(settings.value(QStringLiteral("window/geometry")).toByteArray());
        restoreState(settings.value(QStringLiteral("window/state")).toByteArray(), 0);
        // A dock state that the manager refuses, for instance one saved under another version
        // number, is replaced by the default perspective; the restored window geometry stays.
        if (!dockManager->restoreState(dockState, 0))
            on_actionPerspectiveDefault_triggered();
    } else {
        // First start. main() shows the window, so it is only marked maximised here.
        setWindowState(windowState() | Qt::WindowMaximized);
        on_actionPerspectiveDefault_triggered();
    }
}

void VexaWindow::createActionGroups()
{
    // In an exclusive group, checking one action unchecks the others. Without an explicit parent
    // the group belongs to the window.
    auto group = [this](QObject *parent, std::initializer_list<QAction *> actions) {
        auto *g = new QActionGroup(parent ? parent : this);
        g->setExclusive(true);
        for (QAction *action : actions)
            g->addAction(action);
        return g;
    };
    mainViewGroup = group(nullptr, {ui->actionViewImagePreview, ui->actionViewSpectralCube});
    labelLayerGroup = group(nullptr, {ui->actionViewLabelsNone, ui->actionViewLabels, ui->actionViewLabelsDecisions,
                                      ui->actionObjects, ui->actionViewObjectLabels, ui->actionViewErrors,
                                      ui->actionViewRegression, ui->actionViewVisualization});
    saturatedGroup = group(nullptr, {ui->actionViewSaturatedAsWhite, ui->actionViewSaturatedAsPattern});
    modeGroup = group(nullptr, {ui->actionModeCamera, ui->actionModeImages});
    liveDisplayGroup =
        group(nullptr, {ui->actionCameraModeRaw, ui->actionCameraModeCorrected, ui->actionCameraModeDecisions,
                        ui->actionCameraModeObjects, ui->actionCameraModeRegression});
    cameraViewGroup = group(nullptr, {ui->actionAcqBeltView, ui->actionAcqVisualizeWaterfall, ui->actionAcqLiveView,
                                      ui->actionAcqScanView});
    // Has no parent, so that it can be attached to and detached from the camera action freely; the
    // destructor deletes it.
    cameraViewMenu = new QMenu;
    cameraViewMenu->addActions(cameraViewGroup->actions());
    ui->actionModeCamera->setMenu(cameraViewMenu);
    // The action remains in its group and in the menu just filled, but an invisible action gets no
    // entry there.
    ui->actionAcqLiveView->setVisible(false);
    // Starts empty and belongs to the source menu, so unlike the other groups it is destroyed
    // together with the form's menu.
    sourceActionGroup = group(ui->menuSetSource, {});
    const std::pair<QActionGroup *, const char *> names[] = {
        {mainViewGroup, "mainViewGroup"},        {labelLayerGroup, "labelLayerGroup"},
        {saturatedGroup, "saturatedGroup"},      {modeGroup, "modeGroup"},
        {liveDisplayGroup, "liveDisplayGroup"},  {cameraViewGroup, "cameraViewGroup"},
        {sourceActionGroup, "sourceActionGroup"}};
    // Groups made in code have no object name of their own; with one they can be found through
    // findChild.
    for (const auto &named : names)
        named.first->setObjectName(QLatin1String(named.second));
}

// Only the menu entries are removed. The actions and menus still belong to the form, so code that
// reaches them through ui keeps working.
void VexaWindow::trimForm()
{
    ui->menuBar->removeAction(ui->menuTest->menuAction());
    ui->menuExport->removeAction(ui->actionExportImagesAndProjectInROI);
    ui->menuClasses->removeAction(ui->actionUncropCube);
    ui->menuAcquisition->removeAction(ui->menuFileReader->menuAction());
}

// An unmodified project is never asked about. A modified one is if nobody is signed in and no user
// is required, or if a database is present and the signed-in user has permission 1. With
// permission 2, or with a required user who is not signed in, the window closes without asking.
// closeEvent calls this a second time to learn whether saving worked.
bool VexaWindow::saveQuestionApplies() const
{
    const VexaProject *project = m_workbench->project();
    const bool projectModified = project && project->isModified();
    const bool signedIn = m_sessions->isSignedIn();
    const int permission = m_sessions->userPermission();
    return projectModified &&
           ((!m_sessions->userRequired && !signedIn) || (m_sessions->database && signedIn && permission == 1));
}

void VexaWindow::closeEvent(QCloseEvent *event)
{
    // Written before the question, so the preferences are stored even if the user then cancels the
    // close.
    writeSettings();
    m_projectActions->stopRecordingBeforeQuitting();
    if (saveQuestionApplies()) {
        const QMessageBox::StandardButton answer = m_workbench->prompts().warning(
            QStringLiteral("Vantelor Vexa"), tr("The document has been modified.\nDo you want to save your changes?"),
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::NoButton);
        // Ignoring the event keeps the window open. Returning here also skips the steps below, so
        // live work, the session and the stage connection carry on.
        if (answer == QMessageBox::Cancel) {
            event->ignore();
            return;
        }
        if (answer == QMessageBox::Save) {
            on_actionFileSaveProject_triggered();
            // A save that failed leaves the project modified; closing now would lose it.
            if (saveQuestionApplies()) {
                event->ignore();
                return;
            }
        }
    }
    // Nobody waits for the frames still queued in the camera once the window goes.
    m_projectActions->stopLiveWork();
    // The panel's own clearing, also without a session.
    sessionWidget->stopSession();
    qualityWidget->stop();
    // The stage is asked first, so that disconnecting is attempted only on an existing connection.
    if (stageWidget->isConnected())
        stageWidget->disconnectStage();
    m_sessions->signOutForClose();
    event->accept();
    // Ends the event loop explicitly, so the program does not stay alive because some other
    // top-level window is still open.
    qApp->quit();
}

void VexaWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // Any drag is accepted at this point, whatever it carries; the content is examined only in
    // dropEvent.
    event->acceptProposedAction();
}

void VexaWindow::dragMoveEvent(QDragMoveEvent *event)
{
    event->acceptProposedAction();
}

void VexaWindow::dragLeaveEvent(QDragLeaveEvent *event)
{
    event->accept();
}

void VexaWindow::dropEvent(QDropEvent *event)
{
    // Dropped content without URLs, such as plain text, is not passed on to the project actions.
    if (!event->mimeData()->hasUrls())
        return;
    m_projectActions->dropFiles(event->mimeData()->urls());
    event->acceptProposedAction();
}

void VexaWindow::writeSettings()
{
    auto settingsFile = m_workbench->openSettings();
    QSettings &settings = *settingsFile;
    // In the operator view the current layout is not the one to remember, so the copies taken by
    // keepDeveloperLayout are written in its place.
    const bool operatorView = vexaModeHas(m_shell->modeWord, VexaMode::OperatorView);
    settings.setValue(QStringLiteral("logMessagesToFile"), logMessagesToFile);
    settings.setValue(QStringLiteral("window/geometry"), saveGeometry());
    settings.setValue(QStringLiteral("window/state"), operatorView ? m_shell->developerWindowState : saveState(0));
    settings.setValue(QStringLiteral("window/dockstate"),
                      operatorView ? m_shell->developerDockState : dockManager->saveState(0));
    dockManager->savePerspectives(settings);
    m_views->writeSettings(settings);
    m_projectActions->writeSettings(settings);
    m_shell->writeSettings(settings);
    m_live->writeSettings(settings);
    // The panels open the settings file themselves; flush first so that they see what was written here.
    settings.sync();
    // The close goes on regardless; the user learns that the preferences of this session are lost.
    if (settings.status() != QSettings::NoError)
        displayMessage(QStringLiteral("<font color=\"red\"><b>The settings could not be written to '%1'</b></font>")
                           .arg(settings.fileName().toHtmlEscaped()));
    // These calls come after the status test above, so a failure while the panels save is not
    // covered by that message.
    recordingWidget->saveSettings();
    stageWidget->saveSettings();
    crossValidationWidget->saveSettings();
}

// Takes the same route as messages from the subsystems: the workbench emits messageDisplayed, and
// the lambda connected in the constructor appends the text to the log.
void VexaWindow::displayMessage(QString str)
{
    m_workbench->displayMessage(str);
}

void VexaWindow::setProgress(QString text, int i)
{
    m_workbench->setProgress(text, i);
}

// Does not touch the bar itself; the workbench answers with batchProgressStarted, which leads to
// showBatchProgress.
void VexaWindow::startBatchProgress(int max, bool showCancelButton)
{
    m_workbench->startBatchProgress(max, showCancelButton);
}

void VexaWindow::setBatchProgress(QString text, int val)
{
    m_workbench->setBatchProgress(text, val);
}

void VexaWindow::setBatchProgressNoGUI(QString text, int val)
{
    m_workbench->setBatchProgressNoGUI(text, val);
}

void VexaWindow::endBatchProgress()
{
    m_workbench->endBatchProgress();
}

void VexaWindow::showBatchProgress(int max, bool showCancelButton)
{
    // A maximum of 0 gives the range 0 to 0, which Qt shows as a busy indicator without a
    // percentage.
    batchProgressBar->setRange(0, max);
    batchProgressBar->setValue(0);
    batchProgressBar->show();
    // The button is only ever shown here, not hidden: a batch without it relies on
    // hideBatchProgress having hidden it after the previous one.
    if (showCancelButton)
        batchCancelButton->show();
}

void VexaWindow::hideBatchProgress()
{
    // The bar is set to its maximum even when the batch ended early, and the button is hidden
    // whether or not it had been shown.
    batchProgressBar->setValue(batchProgressBar->maximum());
    batchProgressBar->hide();
    batchCancelButton->hide();
}
