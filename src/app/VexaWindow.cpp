#include "app/VexaWindow.h"

#include "app/VexaLogHandlers.h"
#include "app/VexaLogWidget.h"
#include "app/VexaPendingSlot.h"
#include "app/VexaStartup.h"
#include "ui_VexaWindow.h"

#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "objects/VexaSegmenter.h"
#include "project/VexaProject.h"
#include "views/VexaColorMap.h"

#include <qtadvanceddocking/DockAreaWidget.h>
#include <qtadvanceddocking/DockManager.h>
#include <qtadvanceddocking/DockWidget.h>
#include <qtadvanceddocking/DockWidgetTab.h>

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDebug>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSplashScreen>
#include <QStatusBar>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>

namespace {

// The compile time of day with hours and minutes run together (10:38:40 gives 1038).
QString buildStamp()
{
    const QString time = QStringLiteral(__TIME__);
    return time.mid(0, 2) + time.mid(3, 2);
}

// The built-in key stays the default so that passwords stored by earlier installations remain readable.
const char *const defaultPasswordCipherKey = "Hu4=Ty8;Wm2:Ko6,Xe9~Bq3!Gz7(Ns5)";

} // namespace

VexaWindow::VexaWindow(const QStringList &arguments, QWidget *parent) : QMainWindow(parent), ui(new Ui::VexaWindow)
{
    // 1. The form first: every later step reaches the actions and menus through it.
    computeDevice = vx::packBackendDevice(vx::BackendCPU, 0);
    ui->setupUi(this);
    labelKindNames = QStringList{QStringLiteral("background"), QStringLiteral("error"), QStringLiteral("correct")};

    // 2. - 4. The log exists before anything can be reported.
    logWidget = new VexaLogWidget(this);
    displayMessage(QStringLiteral("<b>Vantelor Vexa %1 build %2, %3, %4</b>")
                       .arg(vexaVersionText(), buildStamp(), QSysInfo::prettyProductName().toHtmlEscaped(),
                            QStringLiteral("CPU only")));
    const QString iniPath = qApp->property("iniPath").toString();
    QSettings settings(iniPath, QSettings::IniFormat);
    settingsDirectory = settingsDirectoryOf(iniPath);
    displayMessage(QStringLiteral("Settings loaded from '%1'").arg(settings.fileName().toHtmlEscaped()));

    // 5. The update check is due when the stored day cannot be a date of the pattern's length or lies more than
    // ten days back. Month names are read in English whatever the locale, so a file written elsewhere parses.
    checkForUpdates = settings.value(QStringLiteral("checkForUpdates"), true).toBool();
    lastCheckedUpdatesOn = settings.value(QStringLiteral("lastCheckedUpdatesOn"), QString()).toString();
    updateCheckUrl =
        settings.value(QStringLiteral("updateCheck/url"), QStringLiteral("https://www.vantelor.example")).toString();
    helpUrl =
        settings.value(QStringLiteral("help/url"), QStringLiteral("https://www.vantelor.example/vexa/help")).toString();
    if (lastCheckedUpdatesOn.size() < 10 || lastCheckedUpdatesOn.size() > 11) {
        updateCheckDue = true;
    } else {
        const QDate last = QLocale::c().toDate(lastCheckedUpdatesOn, QStringLiteral("dd-MMM-yyyy"));
        updateCheckDue = last.isValid() && last.daysTo(QDate::currentDate()) > 10;
    }
    if (checkForUpdates && updateCheckDue) {
        // Not built yet: the update dialog that sends the request to updateCheckUrl.
        qDebug().noquote() << "not built yet: update check at start-up";
    }

    // 6. - 7.
    useNativeDirSelection = settings.value(QStringLiteral("useNativeDirSelection"), true).toBool();
    ui->actionEnableMultipleDirectorySelection->setChecked(!useNativeDirSelection);
    setUpLogging(settings);

    // 8. Three fifths of the screen, until a saved geometry says otherwise.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QSize available = screen->availableSize();
        resize(qRound(qRound(available.width() * 3.0) / 5.0), qRound(qRound(available.height() * 3.0) / 5.0));
    }

    // 9.
    alpha = settings.value(QStringLiteral("alpha"), 255).toInt();
    foregroundAlpha = settings.value(QStringLiteral("foregroundAlpha"), 255).toInt();
    backgroundAlpha = settings.value(QStringLiteral("backgroundAlpha"), 63).toInt();
    showSaturatedAsPattern = settings.value(QStringLiteral("showSaturatedAsPattern"), true).toBool();
    defaultVNIRWavelengthR = settings.value(QStringLiteral("defaultVNIRWavelengthR"), 600.0).toDouble();
    defaultVNIRWavelengthG = settings.value(QStringLiteral("defaultVNIRWavelengthG"), 530.0).toDouble();
    defaultVNIRWavelengthB = settings.value(QStringLiteral("defaultVNIRWavelengthB"), 420.0).toDouble();

    // 10. - 11.
    createDockWidgets();
    connect(dockManager, &ads::CDockManager::perspectiveListChanged, this, &VexaWindow::on_perspectivesChanged);
    dockManager->loadPerspectives(settings);

    // 12.
    segmenter = new VexaSegmenter(nullptr);
    alphaIcon = new QIcon(QStringLiteral(":/vexaimages/icon_alpha.ico"));
    alphaSmallIcon = new QIcon(QStringLiteral(":/vexaimages/icon_alpha_small.ico"));
    alphaWarningTimer = new QTimer(this);
    connect(alphaWarningTimer, &QTimer::timeout, this, &VexaWindow::alphaWarningTimer_triggered);

    // 13. - 14.
    createToolWidgets();
    installEventFilter(this);
    ui->mainToolBar->installEventFilter(this);
    qApp->installEventFilter(this);

    // 15. Not built yet: handing the four icons to the acquisition and recording panels.
    createButtonIcons();
    ui->actionCameraPlayPause->setIcon(buttonIcons[0]);
    ui->actionCameraRecordStop->setIcon(buttonIcons[2]);

    // 16. A nearly transparent label overlay is easy to miss; the alpha button blinks while it is.
    if (alpha <= 90 && !alphaWarningBlinking) {
        alphaWarningTimer->start(500);
        alphaWarningBlinking = true;
    } else if (alpha > 90 && alphaWarningBlinking) {
        alphaWarningTimer->stop();
        if (alphaButton)
            alphaButton->setIcon(*alphaIcon);
        alphaWarningBlinking = false;
    }

    // 17. The servers start with each project, not here.
    startCommandServer = settings.value(QStringLiteral("startCommandServer"), false).toBool();
    commandServerPort = settings.value(QStringLiteral("commandServer/port"), 51234).toInt();
    objectDetectionServerPort = settings.value(QStringLiteral("objectDetectionServer/port"), 51300).toInt();
    workerServerPort = settings.value(QStringLiteral("workerServer/port"), 51315).toInt();

    // 18. - 21.
    restoreLayout(settings);
    setWindowTitle(QStringLiteral("Vantelor Vexa%1")
                       .arg(qApp->property("isWorker").toBool() ? QStringLiteral(" - Worker") : QString()));
    statusBar()->showMessage(QStringLiteral("Ready"));
    maxCacheSizeMB = settings.value(QStringLiteral("maxCacheSizeMB"), 3000).toInt();

    // 22. - 23. The two actions belong to the window itself so that their shortcuts work without a menu.
    createActionGroups();
    setAcceptDrops(true);
    addAction(ui->actionCopyImageToClipboard);
    addAction(ui->actionSetBandSubset);

    // 24.
    colorMap = new VexaColorMap(nullptr);
    colorMap->setBuiltIn(QStringLiteral("gray"));

    // 25. - 27.
    connect(ui->actionClearRecentProjects, &QAction::triggered, this, &VexaWindow::clearRecentProjects);
    updateRecentProjects(false);
    ui->operatorToolBar->hide();
    ui->operatorToolBar->toggleViewAction()->setEnabled(false);
    ui->operatorToolBar->toggleViewAction()->setVisible(false);
    modeWord = 273;
    userRequired = settings.value(QStringLiteral("userRequired"), false).toBool();
    updateView();

    // 28. Not built yet: the networking kit's cipher ("twofish", hex, 256 bits) takes this key when it exists.
    passwordKey = passwordCipherKey(settings);

    // 29. - 31.
    trimForm();
    executableArguments = arguments;
    if (logMessagesToFile) {
        for (int i = 0; i < arguments.size(); ++i) {
            const QString line = QStringLiteral("[arg %1: %2]").arg(i).arg(arguments.at(i));
            qInfo().noquote() << line;
            displayMessage(line.toHtmlEscaped());
        }
    }
    qInfo() << "executable arguments: " << arguments;

    // 32. The first action runs once the event loop has started and the window is shown.
    const char *first = firstActionSlot(arguments);
    QTimer::singleShot(0, this, [this, first]() { QMetaObject::invokeMethod(this, first); });
}

VexaWindow::~VexaWindow()
{
    destroying = true;
    delete masterSocket;
    masterSocket = nullptr;
    delete workerServer;
    workerServer = nullptr;
    delete ui;
    ui = nullptr;
    delete alphaIcon;
    delete alphaSmallIcon;
    delete segmenter;
    segmenter = nullptr;
    delete cameraViewMenu;
    delete colorMap;
    colorMap = nullptr;
    // Not built yet: releasing the camera plug-ins last first ("Error unloading
    // plugin %1" for a plug-in that cannot be unloaded); no plug-in can be loaded before that subsystem exists.
    if (!acquisitions.isEmpty())
        qDebug().noquote() << "not built yet: releasing" << acquisitions.size() << "camera plug-ins";
    // Before the children go: the project reports to the window while it is deleted.
    delete project;
    project = nullptr;
}

const char *VexaWindow::firstActionSlot(const QStringList &arguments)
{
    if (arguments.size() < 2)
        return "on_actionFileNewProject_triggered";
    // Case-sensitive on purpose: "a.VEXA" is treated as an image name.
    if (arguments.at(1).right(5) == QLatin1String(".vexa"))
        return "on_actionFileOpenProject_triggered";
    return "on_createProjectAddImage";
}

QString VexaWindow::settingsDirectoryOf(const QString &iniPath)
{
    return QFileInfo(iniPath).absoluteDir().absolutePath();
}

QByteArray VexaWindow::passwordCipherKey(QSettings &settings)
{
    return settings.value(QStringLiteral("security/passwordCipherKey"), QLatin1String(defaultPasswordCipherKey))
        .toString()
        .toLatin1();
}

void VexaWindow::setUpLogging(QSettings &settings)
{
    logMessagesToFile = settings.value(QStringLiteral("logMessagesToFile"), false).toBool();
    logFilePath = settingsDirectory + QStringLiteral("/vexa.log");
    if (logMessagesToFile) {
        vexaSetLogDirectory(settingsDirectory);
        qInstallMessageHandler(logMessageToFile);
        QFile probe(logFilePath);
        if (!probe.open(QIODevice::WriteOnly | QIODevice::Append)) {
            QMessageBox::critical(
                nullptr, QStringLiteral("Log file not writable"),
                QStringLiteral("Cannot write into the log file '%1'! Check the permissions.").arg(logFilePath),
                QMessageBox::Ok);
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

void VexaWindow::createDockWidgets()
{
    // Placeholder docks: every dock exists with its title and object name (saved layouts find docks by these),
    // but the panels of the other subsystems are empty widgets until their issues land, and no panel is wired.
    ads::CDockManager::setConfigFlags(ads::CDockManager::ConfigFlags(0x4C22B));
    dockManager = new ads::CDockManager(this);
    dockManager->setStyleSheet(QString());
    // The docking manager makes itself the central widget and deletes the form's; keep the form pointing at it.
    ui->centralWidget = dockManager;

    auto makeDock = [this](const QString &title, QWidget *content) {
        auto *dock = new ads::CDockWidget(title, this);
        dock->setWidget(content ? content : new QWidget);
        dock->tabWidget()->setElideMode(Qt::ElideNone);
        return dock;
    };

    imageScrollArea = new QScrollArea;
    imageScrollArea->setBackgroundRole(QPalette::Dark);
    imageScrollArea->setWidgetResizable(false);
    imageDock = makeDock(QStringLiteral("Image"), imageScrollArea);
    imageDock->setObjectName(QStringLiteral("ImageLabel"));
    dockManager->setCentralWidget(imageDock);

    outputDock = makeDock(QStringLiteral("Output"), logWidget);
    dockManager->addDockWidget(ads::BottomDockWidgetArea, outputDock);

    classesDock = makeDock(QStringLiteral("Classes"), nullptr);
    classesDock->setWidget(new QListWidget(classesDock));
    ads::CDockAreaWidget *leftArea = dockManager->addDockWidget(ads::LeftDockWidgetArea, classesDock);
    imagesDock = makeDock(QStringLiteral("Images"), nullptr);
    dockManager->addDockWidget(ads::BottomDockWidgetArea, imagesDock, leftArea);

    objectsDock = makeDock(QStringLiteral("Objects"), nullptr);
    ads::CDockAreaWidget *rightArea = dockManager->addDockWidget(ads::RightDockWidgetArea, objectsDock);
    const std::pair<ads::CDockWidget **, const char *> rightTabs[] = {{&regressionDock, "Regression"},
                                                                      {&confmatDock, "Confusion matrix"},
                                                                      {&visualizationDock, "Visualization"},
                                                                      {&featureDock, "Feature extraction"},
                                                                      {&spectraDock, "Spectra"},
                                                                      {&cameraDock, "Camera"},
                                                                      {&recordingDock, "Recording"},
                                                                      {&frameDock, "Frame"},
                                                                      {&stageDock, "Stage"},
                                                                      {&syncDock, "Sync"},
                                                                      {&crossValidationDock, "Cross validation"},
                                                                      {&benchmarkDock, "Benchmark"},
                                                                      {&sessionDock, "Session"}};
    for (const auto &tab : rightTabs) {
        *tab.first = makeDock(QLatin1String(tab.second), nullptr);
        dockManager->addDockWidget(ads::CenterDockWidgetArea, *tab.first, rightArea);
    }

    QList<ads::CDockWidget *> docks{outputDock,    classesDock,       imagesDock,  objectsDock, regressionDock,
                                    confmatDock,   visualizationDock, featureDock, spectraDock, cameraDock,
                                    recordingDock, frameDock,         stageDock,   syncDock,    crossValidationDock,
                                    benchmarkDock, sessionDock};
    std::sort(docks.begin(), docks.end(),
              [](ads::CDockWidget *a, ads::CDockWidget *b) { return a->windowTitle() < b->windowTitle(); });
    for (ads::CDockWidget *dock : docks)
        ui->menuDocks->addAction(dock->toggleViewAction());

    statusProgressBar = new QProgressBar;
    batchProgressBar = new QProgressBar;
    for (QProgressBar *bar : {statusProgressBar, batchProgressBar}) {
        bar->setTextVisible(true);
        bar->setAlignment(Qt::AlignRight);
        bar->setMaximumSize(180, 19);
    }
    batchProgressBar->hide();
    batchCancelButton =
        new QPushButton(QIcon(QStringLiteral(":/vexaimages/icon_cancel.ico")), QStringLiteral("cancel"));
    batchCancelButton->setFixedHeight(batchProgressBar->sizeHint().height());
    batchCancelButton->hide();
    connect(batchCancelButton, &QPushButton::clicked, this, &VexaWindow::on_BatchCancelClicked);
    statusBar()->addPermanentWidget(batchCancelButton);
    statusBar()->addPermanentWidget(batchProgressBar);
    statusBar()->addPermanentWidget(statusProgressBar);
    // Not built yet: the random seed dialog bound to actionRandomSeed.
}

void VexaWindow::restoreLayout(QSettings &settings)
{
    const QByteArray dockState = settings.value(QStringLiteral("window/dockstate")).toByteArray();
    if (!dockState.isEmpty()) {
        restoreGeometry(settings.value(QStringLiteral("window/geometry")).toByteArray());
        restoreState(settings.value(QStringLiteral("window/state")).toByteArray(), 0);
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
    cameraViewMenu = new QMenu;
    cameraViewMenu->addActions(cameraViewGroup->actions());
    ui->actionModeCamera->setMenu(cameraViewMenu);
    ui->actionAcqLiveView->setVisible(false);
    sourceActionGroup = group(ui->menuSetSource, {});
}

void VexaWindow::trimForm()
{
    ui->menuBar->removeAction(ui->menuTest->menuAction());
    ui->menuExport->removeAction(ui->actionExportImagesAndProjectInROI);
    ui->menuClasses->removeAction(ui->actionUncropCube);
    ui->menuAcquisition->removeAction(ui->menuFileReader->menuAction());
}

void VexaWindow::finishSplash()
{
    if (splash) {
        splash->finish(this);
        splash = nullptr;
    }
}

const QStringList &VexaWindow::projectTypeNames()
{
    // Index = format id; an empty name writes no projectType (ids 12 and 13).
    static const QStringList names{QString(),
                                   QStringLiteral("SpecIm"),
                                   QStringLiteral("Hyspex"),
                                   QStringLiteral("IMEC"),
                                   QStringLiteral("Cubert"),
                                   QStringLiteral("Matlab"),
                                   QStringLiteral("TiffStack"),
                                   QStringLiteral("SpecImIQ"),
                                   QStringLiteral("Senop"),
                                   QStringLiteral("CubertENVI"),
                                   QStringLiteral("Headwall"),
                                   QStringLiteral("CubertTIFF"),
                                   QString(),
                                   QString(),
                                   QStringLiteral("ENVI"),
                                   QStringLiteral("Silios"),
                                   QStringLiteral("Inno-spec"),
                                   QStringLiteral("Resonon"),
                                   QStringLiteral("Unispectral"),
                                   QStringLiteral("Vantelor"),
                                   QStringLiteral("CubertCU3"),
                                   QStringLiteral("SiliosENVI"),
                                   QStringLiteral("Agrowing")};
    return names;
}

void VexaWindow::createPlaceholderProject()
{
    // Until the new-project dialog exists, a project of the type used last (the own format when none) stands in.
    QSettings settings(qApp->property("iniPath").toString(), QSettings::IniFormat);
    int formatId = projectTypeNames().indexOf(settings.value(QStringLiteral("projectType")).toString());
    if (formatId < 1)
        formatId = 19;
    auto *created = new VexaProject(formatId, this);
    created->setMaxCacheSize(maxCacheSizeMB);
    replaceProject(created);
}

void VexaWindow::replaceProject(VexaProject *newProject)
{
    delete project;
    project = newProject;
    if (!project)
        return;
    computeDevice = int(project->backendDevice);
    try {
        vx::setBackendDevice(computeDevice);
    } catch (const vx::Exception &e) {
        displayMessage(QStringLiteral("<font color=\"red\">%1</font>")
                           .arg(QString::fromStdString(vx::exceptionText(e)).toHtmlEscaped()));
        vx::setBackendDevice(0);
    }
    // Not built yet: starting the command and object-detection servers and the master/worker link.
}

bool VexaWindow::saveQuestionApplies() const
{
    // Not built yet: the database's sign-in; without a database nobody is signed in.
    const bool projectModified = project && project->isModified();
    const bool signedIn = false;
    const int permission = 0;
    return projectModified && ((!userRequired && !signedIn) || (database && signedIn && permission == 1));
}

void VexaWindow::closeEvent(QCloseEvent *event)
{
    writeSettings();
    if (saveQuestionApplies()) {
        const QMessageBox::StandardButton answer =
            QMessageBox::warning(this, QStringLiteral("Vantelor Vexa"),
                                 tr("The document has been modified.\nDo you want to save your changes?"),
                                 QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::NoButton);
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
    // Not built yet: stopping the session, a running acquisition and the quality test, disconnecting the stage
    // and signing the database user out; none of them can be running before their subsystems exist.
    event->accept();
    qApp->quit();
}

void VexaWindow::dragEnterEvent(QDragEnterEvent *event)
{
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

void VexaWindow::writeSettings()
{
    QSettings settings(qApp->property("iniPath").toString(), QSettings::IniFormat);
    const bool operatorView = (modeWord & 0x200) != 0;
    settings.setValue(QStringLiteral("logMessagesToFile"), logMessagesToFile);
    settings.setValue(QStringLiteral("startCommandServer"), startCommandServer);
    settings.setValue(QStringLiteral("window/geometry"), saveGeometry());
    settings.setValue(QStringLiteral("window/state"), operatorView ? developerWindowState : saveState(0));
    settings.setValue(QStringLiteral("window/dockstate"),
                      operatorView ? developerDockState : dockManager->saveState(0));
    dockManager->savePerspectives(settings);
    settings.setValue(QStringLiteral("alpha"), alpha);
    settings.setValue(QStringLiteral("foregroundAlpha"), foregroundAlpha);
    settings.setValue(QStringLiteral("backgroundAlpha"), backgroundAlpha);
    // Not built yet: brushSize and maskBrushSize of the image view.
    settings.setValue(QStringLiteral("showSaturatedAsPattern"), showSaturatedAsPattern);
    if (project)
        settings.setValue(QStringLiteral("dataPath"), project->dataDir);
    settings.setValue(QStringLiteral("listCUDADevices"), listCUDADevices);
    settings.setValue(QStringLiteral("listOpenCLDevices"), listOpenCLDevices);
    settings.setValue(QStringLiteral("maxCacheSizeMB"), maxCacheSizeMB);
    settings.setValue(QStringLiteral("useNativeDirSelection"), useNativeDirSelection);
    settings.setValue(QStringLiteral("checkForUpdates"), checkForUpdates);
    settings.setValue(QStringLiteral("lastCheckedUpdatesOn"), lastCheckedUpdatesOn);
    settings.setValue(QStringLiteral("defaultVNIRWavelengthR"), defaultVNIRWavelengthR);
    settings.setValue(QStringLiteral("defaultVNIRWavelengthG"), defaultVNIRWavelengthG);
    settings.setValue(QStringLiteral("defaultVNIRWavelengthB"), defaultVNIRWavelengthB);
    // Not built yet: acqImageHeight of a line-scan camera.
    settings.setValue(QStringLiteral("commandServer/port"), commandServerPort);
    settings.setValue(QStringLiteral("objectDetectionServer/port"), objectDetectionServerPort);
    if (project && project->formatId >= 1 && project->formatId < projectTypeNames().size()) {
        const QString type = projectTypeNames().at(project->formatId);
        if (!type.isEmpty())
            settings.setValue(QStringLiteral("projectType"), type);
        if (!type.isEmpty() && project->formatId <= 14)
            settings.setValue(type + QStringLiteral("/preloadSpectralCube"), preloadSpectralCube);
    }
    // Not built yet: the recording, stage and cross-validation panels' own settings.
}

void VexaWindow::displayMessage(QString str)
{
    logWidget->appendMessage(str);
}

void VexaWindow::setProgress(QString text, int i)
{
    statusProgressBar->setFormat(text);
    statusProgressBar->setValue(i);
    emit progressChanged(text, i);
}

void VexaWindow::startBatchProgress(int max, bool showCancelButton)
{
    batchProgressBar->setRange(0, max);
    batchProgressBar->setValue(0);
    batchProgressBar->show();
    if (showCancelButton)
        batchCancelButton->show();
    batchRunning = true;
    updateActions();
}

void VexaWindow::setBatchProgress(QString text, int val)
{
    batchProgressBar->setFormat(text);
    batchProgressBar->setValue(val);
}

void VexaWindow::setBatchProgressNoGUI(QString text, int val)
{
    setBatchProgress(text, val);
    QCoreApplication::processEvents();
}

void VexaWindow::endBatchProgress()
{
    batchProgressBar->setValue(batchProgressBar->maximum());
    batchProgressBar->hide();
    batchCancelButton->hide();
    batchRunning = false;
    updateActions();
}
