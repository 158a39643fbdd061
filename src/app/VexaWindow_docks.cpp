// The window's docks and panels, and the connections through which the panels, the project and the window talk.
// Panels never call each other: every route between them runs through here.

#include "app/VexaWindow.h"

#include "app/VexaFloatingDock.h"
#include "app/VexaLogWidget.h"
#include "app/VexaShellActions.h"
#include "ui_VexaWindow.h"

#include "acquisition/VexaAcquisition.h"
#include "deploy/ui/VexaSyncWidget.h"
#include "platform/VexaSecurityKeys.h"
#include "platform/netkit/VexaPasswordCipher.h"

#include "live/VexaAcqWidget.h"
#include "live/VexaCommandTable.h"
#include "live/VexaLineScanFrameWidget.h"
#include "live/VexaLiveActions.h"
#include "live/VexaRecCorWidget.h"
#include "live/VexaStageCommands.h"
#include "modelui/VexaConfmatWidget.h"
#include "modelui/VexaCrossValidationWidget.h"
#include "modelui/VexaModelActions.h"
#include "modelui/VexaObjConfmatWidget.h"
#include "modelui/VexaRegressionWidget.h"
#include "objects/ui/VexaObjRepWidget.h"
#include "objects/ui/VexaObjectActions.h"
#include "objects/ui/VexaObjectWidget.h"
#include "project/VexaProject.h"
#include "projectui/VexaImageItemDelegate.h"
#include "projectui/VexaPointAnnDialog.h"
#include "projectui/VexaProjectActions.h"
#include "projectui/VexaRandomSeedDialog.h"
#include "sessions/ui/VexaSessionWidget.h"
#include "stages/ui/VexaStageVorlith.h"
#include "stages/ui/VexaStageWidget.h"
#include "tools/VexaBenchmarkWidget.h"
#include "tools/VexaQualityWidget.h"
#include "views/VexaColorMap.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaSpectralPlot.h"
#include "views/ui/VexaViewActions.h"
#include "views/ui/VexaVisWidget.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaQtPromptService.h"
#include "workbench/VexaWorkbench.h"
#include <QSettings>

#include <qtadvanceddocking/DockAreaTabBar.h>
#include <qtadvanceddocking/DockAreaTitleBar.h>
#include <qtadvanceddocking/DockAreaWidget.h>
#include <qtadvanceddocking/DockManager.h>
#include <qtadvanceddocking/DockWidget.h>
#include <qtadvanceddocking/DockWidgetTab.h>

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

// The label layer value of the image view that shows the visualisation.
constexpr int visualizationLayer = 6;

// Both colour-map panels send the same set of signals to the same window slots, so a new signal of
// VexaWidgetWithColorMap has to be connected once, here, to reach the window from either panel.
// The signals are named through that base class, so Panel must derive from it or the connections
// do not compile.
template <class Panel> void wireColorMaps(Panel *panel, VexaWindow *window)
{
    using W = VexaWidgetWithColorMap;
    QObject::connect(panel, &W::colorMapChanged, window, &VexaWindow::colorMapChanged);
    QObject::connect(panel, &W::currentColorMapChanged, window, &VexaWindow::currentColorMapChanged);
    QObject::connect(panel, &W::currentColorMapIndexChanged, window, &VexaWindow::currentColorMapIndexChanged);
    QObject::connect(panel, &W::currentColorMapReplaceIndexChanged, window,
                     &VexaWindow::currentColorMapReplaceIndexChanged);
    QObject::connect(panel, &W::newColorMapRequested, window, &VexaWindow::createColorMap);
    QObject::connect(panel, &W::editColorMapRequested, window, &VexaWindow::editColorMap);
    QObject::connect(panel, &W::removeColorMapRequested, window, &VexaWindow::removeColorMap);
    QObject::connect(panel, &W::duplicateColorMapRequested, window, &VexaWindow::duplicateColorMap);
    QObject::connect(panel, &W::copyColorMapToClipboardRequested, window, &VexaWindow::copyColorMapToClipboard);
    QObject::connect(panel, &W::pasteColorMapFromClipboardRequested, window, &VexaWindow::pasteColorMapFromClipboard);
    QObject::connect(panel, &W::saveColorMapToSettingsRequested, window, &VexaWindow::saveColorMapToSettings);
}

// Several widgets may share one slot, as the three regression plots and the statistics table do.
// The point handed to the slot is in the coordinates of the widget that was clicked; for a scroll
// area, such as a list or a table, it is in those of its viewport. The widget must not be null,
// because it is dereferenced at once.
void contextMenu(QWidget *widget, VexaWindow *window, void (VexaWindow::*slot)(const QPoint &))
{
    // Qt emits customContextMenuRequested only under this policy; with the default one the widget
    // would get a context menu event instead and the slot would never run.
    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(widget, &QWidget::customContextMenuRequested, window, slot);
}

} // namespace

// The message goes to the log panel, in red. Panels reach this slot through their displayError
// signal, which wirePanels connects. logWidget has to exist before the first error can arrive.
void VexaWindow::displayError(QString text)
{
    logWidget->appendMessage(QStringLiteral("<font color=\"red\">%1</font>").arg(text));
}

// Runs once while the window is being built. The form, the workbench, the action objects, the
// prompt service and logWidget must exist already, as they are used here without a check. The
// panels are created in dependency order, then wirePanels connects them, then the menu, the status
// bar and the random seed dialog follow. Moving a panel up can hand a pointer that is not yet set
// to another panel's constructor or setter.
void VexaWindow::createDockWidgets()
{
    // 0x4C22B: the library's default opaque configuration.
    static_assert(int(ads::CDockManager::DefaultOpaqueConfig) == 0x4C22B, "dock manager configuration");
    // The flags are static and belong to the whole docking library, so they must be set before the
    // first manager is constructed. The check above stops the build if a library update changes
    // what the default stands for.
    ads::CDockManager::setConfigFlags(ads::CDockManager::DefaultOpaqueConfig);
    dockManager = new ads::CDockManager(this);
    dockManager->setObjectName(QStringLiteral("dockManager"));
    // A layout is restored before the window has its size: each area's tab strip then scrolls its current tab into
    // a sliver of a strip and keeps that offset once the area is wide, cutting its first tabs to their last letters.
    // Every strip starts at its first tab.
    connect(dockManager, &ads::CDockManager::stateRestored, this, [this]() {
        for (ads::CDockAreaWidget *area : dockManager->findChildren<ads::CDockAreaWidget *>())
            area->titleBar()->tabBar()->horizontalScrollBar()->setValue(0);
    });
    dockManager->setStyleSheet(QString());
    // The docking manager makes itself the central widget and deletes the form's; keep the form pointing at it.
    ui->centralWidget = dockManager;

    // Makes a dock but does not place it: the caller gives it a widget and adds it to the manager.
    // The dock also becomes a search root of the workbench, so a panel without a dock has to be
    // registered separately. ElideNone keeps the full title in the tab instead of cutting it off
    // with dots.
    auto makeDock = [this](const QString &title) {
        auto *dock = new ads::CDockWidget(title, this);
        dock->tabWidget()->setElideMode(Qt::ElideNone);
        m_workbench->addSearchRoot(dock);
        return dock;
    };

    // 1. The image view in the central dock.
    imageDock = makeDock(QStringLiteral("Image"));
    // The docking library names a dock after its title and finds docks by that name when it
    // restores a saved layout. This dock gets a name of its own, so its title can change freely;
    // changing the title of one of the others also changes the name that saved layouts look for.
    imageDock->setObjectName(QStringLiteral("ImageLabel"));
    imageScrollArea = new QScrollArea;
    imageScrollArea->setBackgroundRole(QPalette::Dark);
    imageWidget = new VexaImageWidget(imageScrollArea, this);
    imageWidget->setObjectName(QStringLiteral("imageWidget"));
    imageWidget->setBackgroundRole(QPalette::Base);
    // With an ignored size policy and widgetResizable off, the scroll area neither stretches nor
    // shrinks the image. The image widget's own size then decides how far the view can scroll.
    imageWidget->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    imageWidget->setShowSaturatedAsPattern(m_views->showSaturatedAsPattern);
    imageScrollArea->setWidget(imageWidget);
    imageScrollArea->setVisible(true);
    imageScrollArea->setWidgetResizable(false);
    imageDock->setWidget(imageScrollArea);
    // The docking library accepts a central widget only while the manager holds no other dock, so
    // this must stay ahead of every addDockWidget call.
    dockManager->setCentralWidget(imageDock);

    // 2. - 4.
    outputDock = makeDock(QStringLiteral("Output"));
    outputDock->setWidget(logWidget);
    // Without a target area a dock goes to the outer edge of all that is there so far, so the
    // order shapes the window. Output is added first and lies below the image only; the left and
    // right areas come later and span the full height beside both.
    dockManager->addDockWidget(ads::BottomDockWidgetArea, outputDock);

    classesDock = makeDock(QStringLiteral("Classes"));
    classList = new QListWidget(classesDock);
    classList->setObjectName(QStringLiteral("classList"));
    classesDock->setWidget(classList);
    // The returned area is kept so that the Images dock can be placed below Classes within the
    // left column, not along the bottom of the whole window.
    ads::CDockAreaWidget *leftArea = dockManager->addDockWidget(ads::LeftDockWidgetArea, classesDock);

    imagesDock = makeDock(QStringLiteral("Images"));
    imageListWidget = new VexaImageListWidget(imagesDock);
    imageListWidget->setObjectName(QStringLiteral("imageListWidget"));
    // A view does not take ownership of its delegate, so the list is passed as the parent and
    // deletes it. Each list has a delegate of its own because Qt advises against sharing one
    // instance between views.
    imageListWidget->imageList()->setItemDelegate(new VexaImageItemDelegate(imageListWidget->imageList()));
    imageListWidget->acquisitionList()->setItemDelegate(new VexaImageItemDelegate(imageListWidget->acquisitionList()));
    m_projectActions->selectedImageCount = 0;
    imagesDock->setWidget(imageListWidget);
    dockManager->addDockWidget(ads::BottomDockWidgetArea, imagesDock, leftArea);

    // 5. The Objects dock opens the right area; every later dock is a tab of it.
    objectsDock = makeDock(QStringLiteral("Objects"));
    objectWidget = new VexaObjectWidget(objectsDock);
    objectWidget->setObjectName(QStringLiteral("objectWidget"));
    // No object update may be asked for while the window is still being built.
    objectWidget->updateEnabled = false;
    objectsDock->setWidget(objectWidget);
    ads::CDockAreaWidget *rightArea = dockManager->addDockWidget(ads::RightDockWidgetArea, objectsDock);
    // CenterDockWidgetArea with a target area adds the dock as another tab of that area. The panel
    // is set first, so the dock is never placed empty. setWidget also makes the dock the panel's
    // parent, whatever parent the panel was constructed with.
    auto addTab = [this, rightArea](ads::CDockWidget *dock, QWidget *panel) {
        dock->setWidget(panel);
        dockManager->addDockWidget(ads::CenterDockWidgetArea, dock, rightArea);
    };

    // 6.
    regressionDock = makeDock(QStringLiteral("Regression"));
    regressionWidget = new VexaRegressionWidget(regressionDock);
    regressionWidget->setObjectName(QStringLiteral("regressionWidget"));
    addTab(regressionDock, regressionWidget);

    // 7.
    confmatDock = makeDock(QStringLiteral("Confusion matrix"));
    confmatTabs = new QTabWidget(confmatDock);
    confmatTabs->setObjectName(QStringLiteral("confmatTabs"));
    // An untitled, empty page takes index 0, which makes the training set 1, the test set 2, the
    // current image 3 and the objects 4. A page added or removed ahead of the others shifts the
    // index that currentChanged reports.
    confmatTabs->addTab(new QWidget(this), QString());
    auto *trainingPage = new QWidget;
    auto *trainingLayout = new QVBoxLayout(trainingPage);
    trainingLayout->setContentsMargins(0, 0, 0, 0);
    confmatCaption = new QLineEdit(trainingPage);
    confmatCaption->setObjectName(QStringLiteral("confmatCaption"));
    confmatCaption->setReadOnly(true);
    confmatTraining = new VexaConfmatWidget(trainingPage);
    confmatTraining->setObjectName(QStringLiteral("confmatTraining"));
    trainingLayout->addWidget(confmatCaption);
    trainingLayout->addWidget(confmatTraining);
    confmatTabs->addTab(trainingPage, QStringLiteral("Training set"));
    confmatTest = new VexaConfmatWidget;
    confmatTest->setObjectName(QStringLiteral("confmatTest"));
    confmatTabs->addTab(confmatTest, QStringLiteral("Test set"));
    confmatImage = new VexaConfmatWidget;
    confmatImage->setObjectName(QStringLiteral("confmatImage"));
    // Of the three class matrices only this one can highlight, and only its highlightSamples
    // signal is connected in wirePanels. Setting the flag on another matrix would need a
    // connection there as well.
    confmatImage->highlightEnabled = true;
    confmatTabs->addTab(confmatImage, QStringLiteral("Current image"));
    auto *objectsPage = new QWidget;
    auto *objectsLayout = new QVBoxLayout(objectsPage);
    objectsLayout->setContentsMargins(0, 0, 0, 0);
    // For a page inside a tab widget the default constraint sets no minimum size on the page. This
    // one makes the page follow its layout's minimum, so the caption and the matrix cannot be
    // squeezed below what they need.
    objectsLayout->setSizeConstraint(QLayout::SetMinimumSize);
    objConfmatCaption = new QLineEdit(objectsPage);
    objConfmatCaption->setObjectName(QStringLiteral("objConfmatCaption"));
    objConfmatCaption->setReadOnly(true);
    objConfmat = new VexaObjConfmatWidget(objectsPage);
    objConfmat->setObjectName(QStringLiteral("objConfmat"));
    objectsLayout->addWidget(objConfmatCaption);
    objectsLayout->addWidget(objConfmat);
    confmatTabs->addTab(objectsPage, QStringLiteral("Objects"));
    // One stored size serves all four matrices, so they look alike from the first time they are
    // shown.
    const int fontSize = m_models->confmatFontSize;
    for (VexaConfmatWidget *matrix : {confmatTraining, confmatTest, confmatImage})
        matrix->setFontSize(fontSize);
    objConfmat->setFontSize(fontSize);
    addTab(confmatDock, confmatTabs);

    // 8.
    visualizationDock = makeDock(QStringLiteral("Visualization"));
    visSplitter = new QSplitter(Qt::Horizontal, this);
    visSplitter->setObjectName(QStringLiteral("visSplitter"));
    auto *visLeft = new QWidget;
    auto *visLeftLayout = new QVBoxLayout(visLeft);
    visLeftLayout->setContentsMargins(0, 0, 0, 0);
    featureCombo = new QComboBox(visLeft);
    featureCombo->setObjectName(QStringLiteral("featureCombo"));
    // The first entry is a heading, not a formula. The formulas follow from row 1, so "A/B" is row
    // 2, and the entry added after the loop is row 11. The chosen entry reaches fillNewVisAlg as
    // its text, so a change of wording here changes what that slot receives.
    const char *formulas[] = {"Add spectral feature", "A",           "A/B",         "1/A-1/B",
                              "(A-B)/(A+B)",          "(A-B)/(C+D)", "(A+B)/(C+D)", "(A-B)/(C-B)",
                              "(A-B)/sqrt(A+B)",      "A/(B*C)",     "log(1/A)"};
    for (const char *formula : formulas)
        featureCombo->addItem(QIcon(), QLatin1String(formula));
    featureCombo->addItem(QStringLiteral("A(1/B-1/C)"));
    visAlgList = new QListWidget(visLeft);
    visAlgList->setObjectName(QStringLiteral("visAlgList"));
    visLeftLayout->addWidget(featureCombo);
    visLeftLayout->addWidget(visAlgList);
    visWidget = new VexaVisWidget;
    visWidget->setObjectName(QStringLiteral("visWidget"));
    // Both stored alphas are applied before wirePanels connects the alpha signals. Whatever these
    // setters emit therefore cannot reach the handlers that write to m_views and the project.
    visWidget->setForegroundAlpha(m_views->foregroundAlpha);
    visWidget->setBackgroundAlpha(m_views->backgroundAlpha);
    // The splitter takes ownership of both widgets and lays them out in the order they are added:
    // the feature choice and the list on the left, the visualisation panel on the right.
    visSplitter->addWidget(visLeft);
    visSplitter->addWidget(visWidget);
    addTab(visualizationDock, visSplitter);

    // 9. - 10.
    featureDock = makeDock(QStringLiteral("Feature extraction"));
    objRepWidget = new VexaObjRepWidget(this);
    objRepWidget->setObjectName(QStringLiteral("objRepWidget"));
    addTab(featureDock, objRepWidget);
    spectraDock = makeDock(QStringLiteral("Spectra"));
    spectralPlot = new VexaSpectralPlot(spectraDock);
    spectralPlot->setObjectName(QStringLiteral("spectralPlot"));
    addTab(spectraDock, spectralPlot);

    // 11.
    cameraDock = makeDock(QStringLiteral("Camera"));
    acquisitionWidget = new VexaAcqWidget(this);
    acquisitionWidget->setObjectName(QStringLiteral("acquisitionWidget"));
    addTab(cameraDock, acquisitionWidget);
    acquisitionWidget->updateActions();

    // 12.
    recordingDock = makeDock(QStringLiteral("Recording"));
    recordingSplitter = new QSplitter(Qt::Horizontal, this);
    recordingSplitter->setObjectName(QStringLiteral("recordingSplitter"));
    recordingWidget = new VexaRecCorWidget(this);
    recordingWidget->setObjectName(QStringLiteral("recordingWidget"));
    recordingWidget->setVisible(true);
    vorlithPanel = new VexaStageVorlith(this);
    vorlithPanel->setObjectName(QStringLiteral("vorlithPanel"));
    vorlithPanel->updateControls();
    // Collapsed, the stepper pane would still widen the dock by its own least width.
    vorlithPanel->setSizePolicy(QSizePolicy::Ignored, vorlithPanel->sizePolicy().verticalPolicy());
    recordingSplitter->addWidget(recordingWidget);
    recordingSplitter->addWidget(vorlithPanel);
    collapseVorlithPanel(true);
    recordingWidget->updateActions();
    addTab(recordingDock, recordingSplitter);

    // 13. - 14. The stage panel drives its scans through the recording panel.
    frameDock = makeDock(QStringLiteral("Frame"));
    frameWidget = new VexaLineScanFrameWidget(frameDock);
    frameWidget->setObjectName(QStringLiteral("frameWidget"));
    addTab(frameDock, frameWidget);
    stageDock = makeDock(QStringLiteral("Stage"));
    // The stage panel takes the recording panel in its constructor, so the Recording dock has to
    // be built before this one.
    stageWidget = new VexaStageWidget(recordingWidget, stageDock);
    stageWidget->setObjectName(QStringLiteral("stageWidget"));
    stageWidget->setPromptService(m_prompts);
    addTab(stageDock, stageWidget);
    // The command server's "stage" family acts through this panel; gone with it, it answers that it is.
    m_live->commandTable().addGroup(
        QStringLiteral("stage"),
        [panel = QPointer<VexaStageWidget>(stageWidget)](const QString &command, const VexaCommandReply &reply) {
            if (!panel)
                reply(QStringLiteral("error;stage;no stage panel\n"));
            else
                reply(QString::fromLocal8Bit(VexaStageCommands(panel).execute(command)));
        });

    // 15. - 17.
    syncDock = makeDock(QStringLiteral("Sync"));
    syncWidget = new VexaSyncWidget(syncDock);
    syncWidget->setObjectName(QStringLiteral("syncWidget"));
    addTab(syncDock, syncWidget);
    crossValidationDock = makeDock(QStringLiteral("Cross validation"));
    crossValidationWidget = new VexaCrossValidationWidget(crossValidationDock);
    crossValidationWidget->setObjectName(QStringLiteral("crossValidationWidget"));
    addTab(crossValidationDock, crossValidationWidget);
    benchmarkDock = makeDock(QStringLiteral("Benchmark"));
    benchmarkWidget = new VexaBenchmarkWidget(benchmarkDock);
    benchmarkWidget->setObjectName(QStringLiteral("benchmarkWidget"));
    addTab(benchmarkDock, benchmarkWidget);

    // The quality panel has no dock: its pages join the acquisition panel's tabs once it is wired.
    qualityWidget = new VexaQualityWidget;
    qualityWidget->setObjectName(QStringLiteral("qualityWidget"));
    // makeDock registers only docks, so this panel has to be made a search root by hand.
    m_workbench->addSearchRoot(qualityWidget);
    // Needs the stage panel, which is why the quality panel is created after the Stage dock.
    qualityWidget->setStageWidget(stageWidget);

    // 18. The session panel records through the recording panel and reads the regression panel.
    sessionDock = makeDock(QStringLiteral("Session"));
    sessionWidget = new VexaSessionWidget(sessionDock);
    sessionWidget->setObjectName(QStringLiteral("sessionWidget"));
    sessionWidget->setRecCorWidget(recordingWidget);
    sessionWidget->setRegressionWidget(regressionWidget);
    // Emits the regression panel's own signals in its name, so a retrain from a session takes the
    // same route as one asked for in that panel. The connections are direct: the slot that makes
    // the data set returns before the one that trains is called. Swapping the two lines would
    // train before the new data set is made. Until wirePanels has run, the signals lead nowhere.
    sessionWidget->retrainRegression = [this]() {
        emit regressionWidget->createRegDataSet();
        emit regressionWidget->trainRegModel();
    };
    sessionWidget->regressionVariable = [this]() { return regressionWidget->selectedVariable(); };
    // Read from the panel on each call, so the session sees the current limits and not those from
    // the time of construction. The pair is minimum first, then maximum.
    sessionWidget->regressionRange = [this]() {
        return std::make_pair(double(regressionWidget->getMinValue()), double(regressionWidget->getMaxValue()));
    };
    // Without a current colour map the session gets an empty list of stops, so it has to cope with
    // having no gradient.
    sessionWidget->regressionStops = [this]() {
        VexaColorMap *map = regressionWidget->currentColorMap();
        return map ? map->stops() : QGradientStops();
    };
    // Dialogs of the session run through the workbench's prompt service rather than by calling
    // exec on the dialog, so they go the same way as the window's own prompts. The caller keeps
    // ownership of the dialog.
    sessionWidget->execDialog = [this](QDialog &dialog) { return m_workbench->prompts().exec(dialog); };
    addTab(sessionDock, sessionWidget);

    // The routes between the panels exist before the window can show them.
    wirePanels();
    // Only now may the object panel ask for objects: the window it would ask is complete.
    objectWidget->updateEnabled = true;
    qualityWidget->moveTabsTo(acquisitionWidget->tabWidget());

    // Every dock made above is here except the Image dock, so the menu offers no entry to close
    // the central view. A new dock must be added to this list by hand to get a menu entry and the
    // placing of its floating window.
    QList<ads::CDockWidget *> docks{outputDock,    classesDock,       imagesDock,  objectsDock, regressionDock,
                                    confmatDock,   visualizationDock, featureDock, spectraDock, cameraDock,
                                    recordingDock, frameDock,         stageDock,   syncDock,    crossValidationDock,
                                    benchmarkDock, sessionDock};
    // Sorts by title only for the menu; the order of the tabs stays the order of creation. The
    // comparison goes by character code and knows no language rules, so capitals come before small
    // letters.
    std::sort(docks.begin(), docks.end(),
              [](ads::CDockWidget *a, ads::CDockWidget *b) { return a->windowTitle() < b->windowTitle(); });
    for (ads::CDockWidget *dock : docks) {
        // The toggle action belongs to the dock and follows its state, so the check mark stays
        // right when the dock is closed by its own button or by a restored layout.
        ui->menuDocks->addAction(dock->toggleViewAction());
        // Docks no perspective holds (Sync, Benchmark, Session) open floating; the frame is shown by then.
        connect(dock, &ads::CDockWidget::viewToggled, this, [this, dock](bool open) {
            // The signal also arrives on closing and for docks inside the main window, which must
            // keep their place. isFloating is true only for a dock that is alone in its floating
            // window, so a dock opened as a tab beside others in such a window is not moved
            // either.
            if (open && dock->isFloating())
                vexaPlaceFloatingDock(dock, dockManager);
        });
    }

    statusProgressBar = new QProgressBar;
    statusProgressBar->setObjectName(QStringLiteral("statusProgressBar"));
    batchProgressBar = new QProgressBar;
    batchProgressBar->setObjectName(QStringLiteral("batchProgressBar"));
    for (QProgressBar *bar : {statusProgressBar, batchProgressBar}) {
        bar->setTextVisible(true);
        bar->setAlignment(Qt::AlignRight);
        bar->setMaximumSize(180, 19);
    }
    // The batch bar and its cancel button stay hidden until a batch shows them; the status bar's
    // own progress bar is not hidden here.
    batchProgressBar->hide();
    batchCancelButton =
        new QPushButton(QIcon(QStringLiteral(":/vexaimages/icon_cancel.ico")), QStringLiteral("cancel"));
    batchCancelButton->setObjectName(QStringLiteral("batchCancelButton"));
    // The height comes from the bar's size hint and not from a number, so the button follows the
    // style and font in use.
    batchCancelButton->setFixedHeight(batchProgressBar->sizeHint().height());
    batchCancelButton->hide();
    connect(batchCancelButton, &QPushButton::clicked, this, &VexaWindow::on_BatchCancelClicked);
    // Permanent widgets sit at the right end of the status bar in the order they are added, and
    // temporary messages do not cover them. From left to right that gives the cancel button, the
    // batch bar and the status bar's own progress bar.
    statusBar()->addPermanentWidget(batchCancelButton);
    statusBar()->addPermanentWidget(batchProgressBar);
    statusBar()->addPermanentWidget(statusProgressBar);

    // One dialog lives as long as the window and stays hidden until it is needed. The project
    // actions get only a pointer to it.
    randomSeedDialog = new VexaRandomSeedDialog(ui->actionRandomSeed, this);
    randomSeedDialog->setObjectName(QStringLiteral("randomSeedDialog"));
    randomSeedDialog->hide();
    m_projectActions->bindRandomSeedDialog(randomSeedDialog);
}

// All panels must exist before this runs, as they are used without a check. Call it once: a second
// call would connect everything again and each slot would run twice per signal. Receivers of one
// signal run in the order in which they are connected, and several groups below depend on that, so
// keep the order when moving lines.
void VexaWindow::wirePanels()
{
    // Messages of every panel that reports to the user.
    const QList<QObject *> messengers{
        imageWidget,           regressionWidget, objConfmat,      visWidget,    objRepWidget,
        acquisitionWidget,     vorlithPanel,     recordingWidget, stageWidget,  syncWidget,
        crossValidationWidget, benchmarkWidget,  qualityWidget,   sessionWidget};
    // The panels are held here as plain QObjects, so the signal is looked up by its text at run
    // time. A panel in the list without a displayMessage(QString) signal still compiles; Qt only
    // prints a warning and its messages do not arrive. The same holds for the error list below,
    // whose five panels are all in this list too.
    for (QObject *panel : messengers)
        connect(panel, SIGNAL(displayMessage(QString)), this, SLOT(displayMessage(QString)));
    const QList<QObject *> errorReporters{stageWidget, syncWidget, benchmarkWidget, qualityWidget, sessionWidget};
    for (QObject *panel : errorReporters)
        connect(panel, SIGNAL(displayError(QString)), this, SLOT(displayError(QString)));
    wireColorMaps(regressionWidget, this);
    wireColorMaps(visWidget, this);

    // Image view.
    VexaImageWidget *iw = imageWidget;
    iw->setPromptService(m_prompts);
    spectralPlot->setPromptService(m_prompts);
    recordingWidget->setPromptService(m_prompts);
    connect(iw, &VexaImageWidget::positionChanged, this, &VexaWindow::updateCurrentSpectrum);
    connect(iw, &VexaImageWidget::bandUpdateRequested, this, &VexaWindow::changeBandByDelta);
    connect(iw, &VexaImageWidget::labelStrokeFinished, this, &VexaWindow::updateCurrentImageDataSet);
    connect(iw, &VexaImageWidget::addLabelImageToUndoList, this, &VexaWindow::addLabelImageToUndoList);
    connect(iw, &VexaImageWidget::viewSpectralCube, this, &VexaWindow::on_actionViewSpectralCube_triggered);
    connect(iw, &VexaImageWidget::labelCTableUpdated, this, &VexaWindow::cTableUpdated);
    connect(iw, &VexaImageWidget::annotationPointPositionUpdated, this, &VexaWindow::updateAnnotationPointPosition);
    connect(iw, &VexaImageWidget::objLabUpdated, this, &VexaWindow::updateImageObjLabels);
    connect(iw, &VexaImageWidget::currentAnnPointEditRequested, this,
            &VexaWindow::on_actionAddPointAnnotation_triggered);
    connect(iw, &VexaImageWidget::sepLabelStrokeFinished, this, &VexaWindow::sepLabelsChanged);
    // Checks the action without running its handlers: it only shows that a mask was drawn.
    connect(iw, &VexaImageWidget::maskStrokeStarting, [this]() {
        const bool blocked = ui->actionMaskDrawn->blockSignals(true);
        ui->actionMaskDrawn->setChecked(true);
        // Puts back the state found before, not simply false, so a block that was already set on
        // the action survives the stroke.
        ui->actionMaskDrawn->blockSignals(blocked);
    });
    connect(iw, &VexaImageWidget::maskStrokeFinished, this, &VexaWindow::maskChanged);
    connect(this, &VexaWindow::alphaChanged, iw, &VexaImageWidget::setAlpha);

    connect(logWidget, &VexaLogWidget::linkActivated, this, &VexaWindow::linkActivated);

    // Class list.
    contextMenu(classesDock, this, &VexaWindow::showClassContextMenu);
    // These three run in this order on each change of the row, so the image view already has the
    // new class when showCurrentClassAlpha is called. When the list loses its current item, for
    // example on clearing, the row is -1 and all the receivers get that value.
    connect(classList, &QListWidget::currentRowChanged, this, &VexaWindow::updateClassItemStyles);
    connect(classList, &QListWidget::currentRowChanged, iw, &VexaImageWidget::selectClass);
    connect(classList, &QListWidget::currentRowChanged, this, &VexaWindow::showCurrentClassAlpha);
    connect(classList, &QListWidget::doubleClicked, this, &VexaWindow::editClassItem);

    // Image list.
    contextMenu(imageListWidget->imageList(), this, &VexaWindow::showImagesContextMenu);
    connect(imageListWidget->imageList(), &QListWidget::itemSelectionChanged, this, &VexaWindow::imageSelectionChanged);
    connect(imageListWidget->acquisitionList(), &QListWidget::itemSelectionChanged, this,
            &VexaWindow::showPseudoItemView);

    // Object panel.
    connect(objectWidget, &VexaObjectWidget::minObjectSizeChanged, this, &VexaWindow::setMinimumObjectSizeTo);
    connect(objectWidget, &VexaObjectWidget::updateObjects, this, &VexaWindow::on_actionObjectsPerformAlways);
    connect(objectWidget, &VexaObjectWidget::updateDisplayObjectList, this, &VexaWindow::setDisplayObjectList);
    connect(objectWidget, &VexaObjectWidget::objectOutputChanged, this, &VexaWindow::updateAcquisitionObjectColorTable);

    // Regression panel.
    VexaRegressionWidget *rw = regressionWidget;
    for (const char *plot : {"regPlot", "regOutlierPlot", "errPlot"})
        contextMenu(rw->findChild<QWidget *>(QLatin1String(plot)), this, &VexaWindow::showRegContextMenu);
    contextMenu(rw->getStatsTable(), this, &VexaWindow::showRegContextMenu);
    connect(rw, &VexaRegressionWidget::updateStatusBar, this, qOverload<QString>(&VexaWindow::updateStatusBar));
    // The next two slots have a second source: the session panel's retrain callback emits
    // createRegDataSet and trainRegModel itself. The slots for training and for the model search
    // are also used by the cross-validation panel, so a change in them affects all these callers.
    connect(rw, &VexaRegressionWidget::createRegDataSet, this, &VexaWindow::on_actionRegMakeDataSet_triggered);
    connect(rw, &VexaRegressionWidget::trainRegModel, this, &VexaWindow::on_actionRegRetrainModel_triggered);
    connect(rw, &VexaRegressionWidget::runRegModelSearch, this, &VexaWindow::on_actionRegSelectModel_triggered);
    connect(rw, &VexaRegressionWidget::applyRegModelToAllData, this, &VexaWindow::regApplyModelToData);
    connect(rw, &VexaRegressionWidget::applyRegModelToCurrentImage, this,
            &VexaWindow::on_actionRegApplyToImage_triggered);
    connect(rw, &VexaRegressionWidget::useRegPrep, this, &VexaWindow::on_actionUseRegPrep);
    connect(rw, &VexaRegressionWidget::autoSplitChanged, this, &VexaWindow::on_actionRegAutoRandomSplit_toggled);
    connect(rw, &VexaRegressionWidget::minMaxChanged, this, &VexaWindow::updateRegColorMapBounds);
    connect(rw, &VexaRegressionWidget::modelUpdated, this, &VexaWindow::currentImageLabelsChanged);
    connect(rw, &VexaRegressionWidget::selectedRegVarUpdated, this, &VexaWindow::regVarUpdated);
    rw->setPromptService(&m_workbench->prompts());
    // A new project empties the results of the old one and shows its variables and display range.
    connect(m_workbench, &VexaWorkbench::projectReplaced, rw, [rw](VexaProject *project) {
        rw->clear(false);
        rw->setProject(project);
        rw->updateVariableList();
    });
    // These callbacks hold a bare pointer to the regression panel, so m_objects may call them only
    // while that panel exists.
    m_objects->selectedRegVariable = [rw] { return rw->selectedVariable(); };
    m_objects->updateRegressionVariables = [rw] { rw->updateVariableList(); };
    // Returns false if the dialog is cancelled and then leaves values as it was. Otherwise values
    // is emptied and gets exactly one entry per variable, in the order of the names, so an index
    // is valid for both lists.
    m_objects->askPointValues = [this](const QStringList &variables, const VexaPointAnnotation *annotation,
                                       QVector<float> *values) {
        VexaPointAnnDialog dialog(this);
        dialog.setVariables(variables, annotation);
        if (m_workbench->prompts().exec(dialog) != QDialog::Accepted)
            return false;
        values->clear();
        for (int i = 0; i < variables.size(); ++i) {
            bool ok = false;
            const float v = dialog.value(i, &ok);
            // A field that yields no number becomes NaN instead of being left out, which would
            // shift the later values to the wrong variables. With three variables and the second
            // field blank, the result could be 1.5, NaN, 3.
            values->append(ok ? v : std::numeric_limits<float>::quiet_NaN());
        }
        return true;
    };

    // Confusion matrices; the test-set matrix only shows, its edits go nowhere.
    contextMenu(confmatDock, this, &VexaWindow::showConfmatContextMenu);
    // The object matrix asks for its menu itself, although the dock around it does so too. A click
    // on it is handled here, with a position in the matrix's own coordinates, and does not go on
    // to the dock.
    contextMenu(objConfmat, this, &VexaWindow::showConfmatContextMenu);
    // On a change of tab the matrices are refreshed first, and confmatTabCurrentChanged runs after
    // that.
    connect(confmatTabs, &QTabWidget::currentChanged, this, &VexaWindow::refreshConfmats);
    connect(confmatTabs, &QTabWidget::currentChanged, this, &VexaWindow::confmatTabCurrentChanged);
    // Costs and operating points can be changed from the training matrix alone; the image matrix
    // is connected only for highlighting.
    connect(confmatTraining, &VexaConfmatWidget::costUpdated, this, &VexaWindow::setClassDecEntryCost);
    connect(confmatTraining, &VexaConfmatWidget::opPointUpdated, this, &VexaWindow::updateDecisions);
    connect(confmatTraining, &VexaConfmatWidget::curopUpdated, this, &VexaWindow::refreshConfmat);
    connect(confmatImage, &VexaConfmatWidget::highlightSamples, this,
            &VexaWindow::on_actionHighlightConfmatSamples_triggered);
    connect(objConfmat, &VexaObjConfmatWidget::objConfmatHoverOverField, this,
            &VexaWindow::showRegionsForObjConfmatHover);

    // Visualisation.
    contextMenu(visAlgList, this, &VexaWindow::showVisAlgListContextMenu);
    connect(visWidget, &VexaVisWidget::visAlgUpdated, this, &VexaWindow::currentImageLabelsChanged);
    // The new alpha takes one of two routes. If the overlay is in use and the slider exists, only
    // the slider is moved and its own handling does the rest. Otherwise the value is stored in
    // m_views and in the open project, and then both panels rebuild their colours. With layer 6
    // shown, an alpha of 120 moves the slider to 120; with another layer and no class colours, 120
    // is stored directly.
    connect(visWidget, &VexaVisWidget::foregroundAlphaChanged, this, [this](int alpha) {
        // While the overlay shows the visualisation or class colours, the tool bar's slider owns the alpha.
        QSlider *slider = findChild<QSlider *>(QStringLiteral("allAlphaSlider"));
        if ((imageWidget->labelLayerShown == visualizationLayer || hasClassesDisplayed()) && slider) {
            slider->setValue(alpha);
            return;
        }
        m_views->foregroundAlpha = alpha;
        if (VexaProject *project = m_workbench->project())
            project->foregroundAlpha = alpha;
        // Both colour tables depend on the shared alpha, so they are updated together, and only
        // after the new value has been stored.
        visWidget->updateColorTable();
        regressionWidget->updateColorTable();
    });
    // Unlike the foreground, this checks only whether classes are displayed. If the visualisation
    // is shown without class colours, a foreground change goes to its slider while a background
    // change is stored here directly.
    connect(visWidget, &VexaVisWidget::backgroundAlphaChanged, this, [this](int alpha) {
        QSlider *slider = findChild<QSlider *>(QStringLiteral("classAlphaSlider"));
        if (hasClassesDisplayed() && slider) {
            slider->setValue(alpha);
            return;
        }
        m_views->backgroundAlpha = alpha;
        if (VexaProject *project = m_workbench->project())
            project->backgroundAlpha = alpha;
        visWidget->updateColorTable();
        regressionWidget->updateColorTable();
    });
    // The signal's text form selects the overload that carries the entry's text. activated also
    // fires when the user picks the entry that is already current, so the same formula can be
    // added twice in a row.
    connect(featureCombo, SIGNAL(activated(QString)), this, SLOT(fillNewVisAlg(QString)));
    connect(visAlgList, &QListWidget::currentRowChanged, this, &VexaWindow::currentVisAlgChanged);

    // Object report.
    contextMenu(objRepWidget->representationList(), this, &VexaWindow::showObjRepListContextMenu);
    connect(objRepWidget, &VexaObjRepWidget::updateAppActions, this, &VexaWindow::updateActions);

    // Spectral plot.
    contextMenu(spectraDock, this, &VexaWindow::showSpectralContextMenu);
    contextMenu(spectralPlot->plotArea(), this, &VexaWindow::showSpectralContextMenu);
    connect(spectralPlot, &VexaSpectralPlot::currentBandChanged, this, &VexaWindow::setCurrentBand);
    connect(spectralPlot, &VexaSpectralPlot::previewBandsChanged, this, &VexaWindow::updatePreviewBands);
    connect(spectralPlot, &VexaSpectralPlot::bandUnderCursorChanged, this,
            qOverload<QString>(&VexaWindow::updateStatusBar));
    connect(ui->actionSwitchToROIMode, &QAction::triggered, spectralPlot, &VexaSpectralPlot::switchToROIMode);

    // Acquisition panel.
    VexaAcqWidget *aw = acquisitionWidget;
    // Starting the camera has a single way in: the acquisition, recording, stage, benchmark and
    // session panels all end up in on_actionAcqStart_triggered. A condition for starting belongs
    // in that slot, where it holds for all of them.
    connect(aw, &VexaAcqWidget::startAcquisition, this, &VexaWindow::on_actionAcqStart_triggered);
    connect(aw, &VexaAcqWidget::stopAcquisition, this, &VexaWindow::on_actionAcqStop_triggered);
    connect(aw, &VexaAcqWidget::updateProjectAcqSettings, this, &VexaWindow::updateProjectAcqSettingsFromAcq);
    connect(aw, &VexaAcqWidget::updateAppActions, this, &VexaWindow::updateActions);
    // Triggers the action itself and not a slot, so everything connected to the action runs, and a
    // checkable action changes its check mark as it does on a click.
    connect(aw, &VexaAcqWidget::startScan, ui->actionCameraPlayPause, &QAction::trigger);

    // Recording panel. Its scan and reference signals that the stage panel must hear first are connected with the
    // stage panel below, so that the order of receivers holds.
    VexaRecCorWidget *rc = recordingWidget;
    connect(rc, &VexaRecCorWidget::definePointReference, this, &VexaWindow::defineReference);
    connect(rc, &VexaRecCorWidget::setPointReference, this, &VexaWindow::setReference);
    connect(rc, &VexaRecCorWidget::updateAppActions, this, &VexaWindow::updateActions);
    connect(rc, &VexaRecCorWidget::setCorFromScan, this, &VexaWindow::setCorFromScan);
    connect(rc, &VexaRecCorWidget::dataDirChanged, this, &VexaWindow::setDataDir);
    connect(rc, &VexaRecCorWidget::startAcquisition, this, &VexaWindow::on_actionAcqStart_triggered);
    connect(rc, &VexaRecCorWidget::stopAcquisition, this, &VexaWindow::on_actionAcqStop_triggered);
    connect(rc, &VexaRecCorWidget::addScanToProject, this, &VexaWindow::addRecordedScanToProject);
    connect(rc, &VexaRecCorWidget::recordingStarted, this, &VexaWindow::recordingStarted);
    connect(rc, &VexaRecCorWidget::recordingStopped, this, &VexaWindow::recordingStopped);
    connect(rc, &VexaRecCorWidget::broadcastToWorkers, this, &VexaWindow::workerBroadcast);
    connect(rc, &VexaRecCorWidget::scanInMemoryRemoved, this, &VexaWindow::removeScanInMemory);
    connect(rc, &VexaRecCorWidget::recordingToMemoryStarting, this, &VexaWindow::recordingToMemoryStarting);
    connect(rc, &VexaRecCorWidget::foregroundDetected, this, &VexaWindow::foregroundDetected);
    connect(rc, &VexaRecCorWidget::maxFramesChanged, this, &VexaWindow::scanMaxFramesChanged);
    connect(rc, &VexaRecCorWidget::compressionChanged, this, &VexaWindow::compressionChanged);
    connect(rc, &VexaRecCorWidget::referencesCleared, this, &VexaWindow::updateCorrection);

    // Frame view: hidden while its dock is closed.
    connect(frameWidget, &VexaLineScanFrameWidget::updateDisplayRangeFromProject, this, [this]() {
        if (VexaProject *project = m_workbench->project())
            frameWidget->setDisplayRange(project->displayMin, project->displayMax, false);
    });
    connect(frameDock, &ads::CDockWidget::viewToggled, frameWidget, &QWidget::setVisible);
    // It follows the current image: its cube, the geometry of a cut cube and the row under the pointer.
    connect(m_views, &VexaViewActions::frameCubeChanged, frameWidget, &VexaLineScanFrameWidget::setCube);
    connect(m_views, &VexaViewActions::frameGeometryChanged, frameWidget,
            [this](int width, int lines, int bands) { frameWidget->setFrameGeometry(width, lines, bands, false); });
    connect(m_views, &VexaViewActions::pointerRowChanged, frameWidget, &VexaLineScanFrameWidget::setCurrentLine);

    // Stage panel, and the recording panel's signals that reach it before the window.
    VexaStageWidget *sw = stageWidget;
    // For a scan the window comes first: addScanInMemory has returned by the time the stage panel
    // hears of the scan. For the white and dark references below it is the other way round: the
    // stage panel is told first and the window updates the correction afterwards.
    connect(rc, &VexaRecCorWidget::scanInMemoryAvailable, this, &VexaWindow::addScanInMemory);
    connect(rc, &VexaRecCorWidget::scanInMemoryAvailable, sw, &VexaStageWidget::recordedToMemory);
    connect(rc, &VexaRecCorWidget::whiteReferenceRecorded, sw, &VexaStageWidget::recordedWhite);
    connect(rc, &VexaRecCorWidget::whiteReferenceRecorded, this, &VexaWindow::updateCorrection);
    connect(rc, &VexaRecCorWidget::darkReferenceRecorded, sw, &VexaStageWidget::recordedDark);
    connect(rc, &VexaRecCorWidget::darkReferenceRecorded, this, &VexaWindow::updateCorrection);
    connect(sw, &VexaStageWidget::acquisitionStart, this, &VexaWindow::on_actionAcqStart_triggered);
    connect(sw, &VexaStageWidget::setCorrectionType, this, [this](vantelorCorrectionType type) {
        // Only line references follow the stage; point and area references are the user's choice.
        if (type == VexaCorrectionLine)
            recordingWidget->on_rbCorNonuniform_toggled(true);
    });
    // The stage panel uses the recording panel's button slots, so a reference taken for a stage
    // scan goes the same way as one taken by hand. The recording panel answers through the
    // whiteReferenceRecorded and darkReferenceRecorded signals connected above.
    connect(sw, &VexaStageWidget::recordDark, rc, &VexaRecCorWidget::on_btDark1_clicked);
    connect(sw, &VexaStageWidget::recordWhite, rc, &VexaRecCorWidget::on_btWhite1_clicked);
    connect(sw, &VexaStageWidget::recordScan, rc, &VexaRecCorWidget::startScan);
    connect(sw, &VexaStageWidget::recordStop, this,
            [this]() { recordingWidget->stopScan(QStringLiteral("the stage scan end was reached")); });
    connect(sw, &VexaStageWidget::saveScanInMemory, rc, &VexaRecCorWidget::saveScan);
    connect(sw, &VexaStageWidget::incrementScanName, rc, &VexaRecCorWidget::incrementScanName);
    // Passed as a function so that the stage panel gets the state at the moment it asks;
    // references can be recorded or cleared at any time between two scans.
    sw->setReferencesCheck([rc]() { return rc->referencesDefined(); });

    // Sync panel.
    connect(syncWidget, &VexaSyncWidget::localPathChanged, this, &VexaWindow::setDataDir);
    syncWidget->setPromptService(m_prompts);
    {
        // The settings are needed only to obtain the key, so the block closes them again right
        // after the cipher is built.
        auto settings = m_workbench->openSettings();
        passwordCipher = std::make_unique<VexaPasswordCipher>(vexaPasswordCipherKey(*settings));
    }
    // The window owns the cipher and the sync panel gets a bare pointer, so passwordCipher must
    // not be reset or replaced while the panel can still use it.
    syncWidget->setPasswordCipher(passwordCipher.get());
    // The path runs both ways: a path chosen in the sync panel becomes the data directory, and a
    // new project's data directory becomes the panel's path. The project can be null here, and the
    // panel then gets an empty path.
    connect(m_workbench, &VexaWorkbench::projectReplaced, syncWidget,
            [this](VexaProject *project) { syncWidget->setLocalPath(project ? project->dataDir : QString()); });

    // Cross-validation panel.
    VexaCrossValidationWidget *cv = crossValidationWidget;
    connect(cv, &VexaCrossValidationWidget::flagAsTest, this, &VexaWindow::flagImagesAsTest);
    connect(cv, &VexaCrossValidationWidget::flagAsInvalid, this, &VexaWindow::flagImagesAsInvalid);
    connect(cv, &VexaCrossValidationWidget::unflagAsInvalid, this, &VexaWindow::unflagImagesAsInvalid);
    connect(cv, &VexaCrossValidationWidget::sessionStarted, this, &VexaWindow::crossValidationStarted);
    connect(cv, &VexaCrossValidationWidget::sessionEnded, this, &VexaWindow::crossValidationEnded);
    connect(cv, &VexaCrossValidationWidget::searchClassifier, this, &VexaWindow::on_actionTrainClassifier_triggered);
    connect(cv, &VexaCrossValidationWidget::retrainClassifier, this, &VexaWindow::on_actionRetrainClassifier_triggered);
    connect(cv, &VexaCrossValidationWidget::searchRegression, this, &VexaWindow::on_actionRegSelectModel_triggered);
    connect(cv, &VexaCrossValidationWidget::retrainRegression, this, &VexaWindow::on_actionRegRetrainModel_triggered);
    // Closes the loop of a cross-validation: the panel asks for a search or a retraining through
    // the signals above, the window's usual slots do the work, and actionFinished tells the panel
    // that the step is over.
    connect(this, &VexaWindow::actionFinished, cv, &VexaCrossValidationWidget::actionFinished);

    // Benchmark panel.
    VexaBenchmarkWidget *bw = benchmarkWidget;
    connect(bw, &VexaBenchmarkWidget::startAcquisition, this, &VexaWindow::on_actionAcqStart_triggered);
    connect(bw, &VexaBenchmarkWidget::stopAcquisition, this, &VexaWindow::on_actionAcqStop_triggered);
    connect(bw, &VexaBenchmarkWidget::startProgress, this, [this](int max) {
        // The benchmark keeps the cancel button as it is: it stops through its own controls.
        batchProgressBar->setMinimum(0);
        // The range is 0 to max. If max is 0, both ends are equal and Qt draws a moving busy bar
        // without a percentage.
        batchProgressBar->setMaximum(max);
        batchProgressBar->setValue(0);
        batchProgressBar->show();
        // The flag must be set before updateActions, so that the actions are brought up to date
        // with the batch already marked as running.
        m_workbench->setBatchRunning(true);
        updateActions();
    });
    connect(bw, &VexaBenchmarkWidget::updateProgress, this, &VexaWindow::setBatchProgressNoGUI);
    connect(bw, &VexaBenchmarkWidget::endProgress, this, &VexaWindow::endBatchProgress);
    connect(bw, &VexaBenchmarkWidget::selectBandSubsetFromWavelengths, this,
            &VexaWindow::selectBandSubsetFromWavelengths);
    connect(bw, &VexaBenchmarkWidget::startingBenchmark, this, [this]() { setMode(289); });
    connect(bw, &VexaBenchmarkWidget::updateWindowActions, this, &VexaWindow::updateActions);
    connect(m_live, &VexaLiveActions::cameraBound, bw, &VexaBenchmarkWidget::setAcquisition);
    connect(m_workbench, &VexaWorkbench::projectReplaced, bw, &VexaBenchmarkWidget::setProject);

    // Quality panel, with the stage panel's connection state.
    VexaQualityWidget *qw = qualityWidget;
    // Exposure and frame rate are changed through the acquisition panel's own slots, so its
    // handling of a new value also applies to the quality panel's requests.
    connect(qw, &VexaQualityWidget::changeExposure, aw, &VexaAcqWidget::on_ed_exposure_valueChanged);
    connect(qw, &VexaQualityWidget::changeFrameRate, aw, &VexaAcqWidget::on_ed_framerate_valueChanged);
    connect(qw, &VexaQualityWidget::stopUserAcquisition, this, &VexaWindow::stopAcquisitionOrRecording);
    connect(qw, &VexaQualityWidget::showAcquisitionView, imageListWidget,
            &VexaImageListWidget::setAcquisitionItemSelected);
    connect(qw, &VexaQualityWidget::stateChanged, this, &VexaWindow::updateActions);
    connect(sw, &VexaStageWidget::stageConnected, qw, &VexaQualityWidget::updateControls);
    connect(sw, &VexaStageWidget::stageDisconnected, qw, &VexaQualityWidget::updateControls);
    connect(m_live, &VexaLiveActions::cameraBound, qw, &VexaQualityWidget::setAcquisition);

    // Session panel. The live view starts and stops queued: the panel's own step must return before the camera
    // loop, which runs inside the event loop, takes over.
    VexaSessionWidget *se = sessionWidget;
    connect(se, &VexaSessionWidget::sessionStarted, this, &VexaWindow::startSession);
    connect(se, &VexaSessionWidget::sessionStopped, this, &VexaWindow::stopSession);
    connect(se, &VexaSessionWidget::sessionPaused, this, &VexaWindow::pauseSession);
    connect(se, &VexaSessionWidget::sessionResumed, this, &VexaWindow::resumeSession);
    connect(
        se, &VexaSessionWidget::liveViewStart, this,
        [this]() {
            // A session's live view starts from plain raw frames.
            for (QAction *action : {ui->actionAcqApplyClassifier, ui->actionAcqApplyCorrection,
                                    ui->actionAcqObjectSegmentation, ui->actionAcqVisualizeRegressionOutput})
                action->setChecked(false);
            // The view in use has to be saved before it is overwritten. If cameraView is 3,
            // previousCameraView becomes 3 and the live view starts with 0; with the lines
            // swapped, 0 would be saved and the former view lost.
            m_live->previousCameraView = m_live->cameraView;
            m_live->cameraView = 0;
            on_actionAcqStart_triggered();
        },
        Qt::QueuedConnection);
    connect(se, &VexaSessionWidget::liveViewStop, this, &VexaWindow::stopAcquisitionOrRecording, Qt::QueuedConnection);
    connect(se, &VexaSessionWidget::addAnnotationRegion, this, &VexaWindow::sessionAddAnnotationRegion);
    connect(se, &VexaSessionWidget::clearSessionRegions, this, [this]() {
        imageWidget->sessionRects.clear();
        imageWidget->repaint();
    });
    connect(se, &VexaSessionWidget::loadProject, this, &VexaWindow::loadProjectFromFile);
    connect(se, &VexaSessionWidget::updateImageWidget, this, &VexaWindow::acqUpdateImageWidget);
    connect(this, &VexaWindow::progressChanged, se, &VexaSessionWidget::setProgress);
    // Every new or opened project: the panel builds its classes and variables from it; the path follows on open.
    connect(m_workbench, &VexaWorkbench::projectReplaced, se,
            [this](VexaProject *project) { sessionWidget->setProject(project, m_projectActions->projectPath); });

    contextMenu(imageWidget, this, &VexaWindow::showImageWidgetContextMenu);
}
