// The window's docks and panels, the connections between them, the perspectives and the settings file the window
// writes at close.

#include "app/VexaLogWidget.h"
#include "app/VexaShellActions.h"
#include "app/VexaStartup.h"
#include "app/VexaWindow.h"
#include "ui_VexaWindow.h"
#include "vexa_paths.h"

#include "support/ProgramMain.h"
#include "support/SettingsHome.h"

#include "acquisition/VexaAcquisition.h"
#include "deploy/ui/VexaSyncWidget.h"
#include "images/VexaCorrection.h"
#include "live/VexaAcqWidget.h"
#include "live/VexaLineScanFrameWidget.h"
#include "live/VexaLiveActions.h"
#include "live/VexaRecCorWidget.h"
#include "modelui/VexaConfmatWidget.h"
#include "modelui/VexaCrossValidationWidget.h"
#include "modelui/VexaObjConfmatWidget.h"
#include "modelui/VexaRegressionWidget.h"
#include "objects/ui/VexaObjRepWidget.h"
#include "objects/ui/VexaObjectWidget.h"
#include "project/VexaProject.h"
#include "projectui/VexaRandomSeedDialog.h"
#include "sessions/ui/VexaSessionWidget.h"
#include "stages/ui/VexaStageVorlith.h"
#include "stages/ui/VexaStageWidget.h"
#include "tools/VexaBenchmarkWidget.h"
#include "tools/VexaQualityWidget.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaSpectralPlot.h"
#include "views/ui/VexaViewActions.h"
#include "views/ui/VexaVisWidget.h"
#include "workbench/VexaWorkbench.h"

#include <qtadvanceddocking/DockAreaTabBar.h>
#include <qtadvanceddocking/DockAreaWidget.h>
#include <qtadvanceddocking/DockManager.h>
#include <qtadvanceddocking/DockWidget.h>
#include <qtadvanceddocking/DockWidgetTab.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QInputDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QXmlStreamReader>
#include <QtTest>

#include <cstdio>

#include <memory>

// Counts the connections of a signal; receivers() is protected, so the census reaches it through a subclass.
class Census : public QObject {
public:
    // Pass the signature through SIGNAL(). receivers() looks it up by text at run time, so a
    // signal the sender's class does not declare compiles and counts as 0, the same result as a
    // declared signal with no connection.
    static int count(const QObject *sender, const char *signal)
    {
        // receivers() counts connections, not distinct slots: the same slot connected twice gives
        // 2. That makes an accidental second connect visible to the census.
        return static_cast<const Census *>(sender)->receivers(signal);
    }
};

// Qt Test runs the private slots in the order declared here. initTestCase() runs once at the
// start, init() before each test function and again before each data row, and a slot ending in
// _data fills the rows for the slot it is named after. The tests therefore share nothing but the
// directory and the application object, and each builds its own window.
class TestDocks : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void docksAndPanels();
    void connectionCensus();
    void receiverOrderAndQueuedLiveView();
    void handlers();
    void defaultPerspectiveState_data();
    void defaultPerspectiveState();
    void savedPerspectives();
    void settingsFile();
    void unwritableSettingsStillClose();
    void unwritableLogEndsTheProgram();
    void eventFilter();
    void screenshots();
    void imageKeepsHalfTheWidth_data();
    void imageKeepsHalfTheWidth();

private:
    // The caller owns the window, which is destroyed at the end of its scope. savedPerspectives()
    // depends on that to have the first window gone before it builds the second. The list stands
    // in for the command line and holds just a program path. init() must have set the iniPath
    // property before this is called.
    std::unique_ptr<VexaWindow> makeWindow()
    {
        return std::make_unique<VexaWindow>(QStringList{QStringLiteral("/opt/vexa/Vantelor_Vexa")});
    }
    // The one place that derives the settings file's path, so the application property, the
    // hand-written file of settingsFile() and the Python check all mean the same file.
    QString iniPath() const { return vexaSettingsIni(dir); }
    // Returns what the script printed on both output channels, trimmed. A failure comes back as
    // text too, so callers compare the result with the exact output they expect.
    QString runPython(const QString &script, const QStringList &arguments);
    // Lives as long as the test object and is deleted with its contents at the end of the run. The
    // settings and the log of the windows under test go below it.
    QTemporaryDir dir;
};

namespace {

// The dock layout of a saved state: each area as its open docks in tab order, the one in front marked with *,
// each splitter as its orientation, its children and its sizes.
QString describe(QXmlStreamReader &xml)
{
    // The reader must stand on the start tag of an area or a splitter, and on return it stands on
    // the matching end tag. The recursion depends on this: the parent's loop can then go straight
    // on to the next sibling. An area with Current="B", open docks A and B and a closed C becomes
    // "[A,B*]".
    if (xml.name() == QLatin1String("Area")) {
        // Read before the loop, because attributes() belongs to the tag the reader stands on and
        // is replaced as soon as it moves to the first dock.
        const QString current = xml.attributes().value(QStringLiteral("Current")).toString();
        QStringList names;
        while (xml.readNextStartElement()) {
            const QString name = xml.attributes().value(QStringLiteral("Name")).toString();
            // A closed dock leaves no trace in the text, even if it is the area's current one;
            // such an area has no name marked with *.
            if (xml.attributes().value(QStringLiteral("Closed")) != QLatin1String("1"))
                names << (name == current ? name + QLatin1Char('*') : name);
            // Moves to the end tag of this dock. Without it the next readNextStartElement() would
            // meet that end tag, return false and end the loop after the first dock.
            xml.skipCurrentElement();
        }
        return QLatin1Char('[') + names.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    const QString orientation = xml.attributes().value(QStringLiteral("Orientation")).toString();
    QStringList parts;
    QString sizes;
    while (xml.readNextStartElement()) {
        // The sizes are kept aside and written last, wherever the element stands among the
        // children. readElementText() also consumes the end tag, just as describe() does for a
        // child.
        if (xml.name() == QLatin1String("Sizes"))
            sizes = xml.readElementText().trimmed();
        else
            parts << describe(xml);
    }
    // With orientation "-", the parts "[Classes*]" and "[Images*]" and the sizes "384 381", the
    // result is "-([Classes*] [Images*] 384 381)".
    return orientation + QLatin1Char('(') + parts.join(QLatin1Char(' ')) + QLatin1Char(' ') + sizes + QLatin1Char(')');
}

QString describeState(const QByteArray &compressed)
{
    // The dock manager's state is compressed XML. Data that cannot be uncompressed gives an empty
    // array, so the first read below fails and the result is "not a state" rather than a crash.
    QXmlStreamReader xml(qUncompress(compressed));
    // Three steps down: the root, its first container, and that container's first child, which is
    // the area or splitter to describe. An empty container also counts as "not a state". Later
    // containers, such as floating ones, are not read.
    if (!xml.readNextStartElement() || !xml.readNextStartElement() || xml.name() != QLatin1String("Container") ||
        !xml.readNextStartElement())
        return QStringLiteral("not a state");
    return describe(xml);
}

void saveShot(QWidget *widget, const QString &name)
{
    // VEXA_BINARY_DIR has to be defined by the build as a string literal, since the folder name is
    // joined to it at compile time.
    const QString folder = QStringLiteral(VEXA_BINARY_DIR "/screenshots");
    // mkpath() also succeeds if the folder already exists. A failing QVERIFY here marks the
    // running test as failed but returns from this helper alone; the caller carries on with its
    // next statement.
    QVERIFY(QDir().mkpath(folder));
    // The image format follows from the suffix of the name, so callers must pass one, and a
    // picture of the same name from an earlier run is replaced.
    QVERIFY(widget->grab().toImage().save(folder + QLatin1Char('/') + name));
}

} // namespace

// If a check fails here, Qt Test runs none of the test functions, so no window is built without a
// temporary settings home.
void TestDocks::initTestCase()
{
    QVERIFY(dir.isValid());
    vexaUseSettingsHome(dir);
}

// Runs before each data row as well, so a row never starts from the settings that the window of
// the row before wrote at close.
void TestDocks::init()
{
    QVERIFY(vexaFreshSettingsHome(dir));
    // The property sits on the application object and outlives a test. It is set anew each time
    // because unwritableSettingsStillClose() points it at a path that cannot be written.
    qApp->setProperty("iniPath", iniPath());
}

QString TestDocks::runPython(const QString &script, const QStringList &arguments)
{
    // VEXA_PYTHON selects another interpreter; unset and empty are treated alike and fall back to
    // the system's.
    QString python = qEnvironmentVariable("VEXA_PYTHON");
    if (python.isEmpty())
        python = QStringLiteral("/usr/bin/python3");
    QProcess process;
    // With -c, Python puts "-c" itself into sys.argv[0], so the first entry of arguments reaches
    // the script as sys.argv[1].
    process.start(python, QStringList{QStringLiteral("-c"), script} + arguments);
    // False after 60 seconds, but also if the interpreter could not be started; both give the same
    // text. A script that is still running is killed when the QProcess goes out of scope.
    if (!process.waitForFinished(60000))
        return QStringLiteral("python did not finish");
    // Standard error is appended so that the traceback of a failed assert appears in the caller's
    // comparison message. It also means that a mere warning from Python makes the result differ
    // from "ok". The exit code is not looked at.
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError()).trimmed();
}

void TestDocks::docksAndPanels()
{
    auto window = makeWindow();
    // Each pair is the title the user sees and the object name by which the dock manager finds the
    // dock. They differ for the image dock alone. The object names are also what a saved layout
    // refers to, as the strings in defaultPerspectiveState_data() show, so renaming one breaks
    // stored perspectives while changing a title does not.
    const QList<std::pair<QString, QString>> docks{{"Image", "ImageLabel"},
                                                   {"Output", "Output"},
                                                   {"Classes", "Classes"},
                                                   {"Images", "Images"},
                                                   {"Objects", "Objects"},
                                                   {"Regression", "Regression"},
                                                   {"Confusion matrix", "Confusion matrix"},
                                                   {"Visualization", "Visualization"},
                                                   {"Feature extraction", "Feature extraction"},
                                                   {"Spectra", "Spectra"},
                                                   {"Camera", "Camera"},
                                                   {"Recording", "Recording"},
                                                   {"Frame", "Frame"},
                                                   {"Stage", "Stage"},
                                                   {"Sync", "Sync"},
                                                   {"Cross validation", "Cross validation"},
                                                   {"Benchmark", "Benchmark"},
                                                   {"Session", "Session"}};
    const auto all = window->dockManager->dockWidgetsMap();
    // The equal count together with the lookup of each name below makes the two sets equal: a dock
    // added to the window but not to this list fails here.
    QCOMPARE(all.size(), docks.size());
    for (const auto &dock : docks) {
        ads::CDockWidget *found = window->dockManager->findDockWidget(dock.second);
        QVERIFY2(found, qPrintable(dock.second));
        QCOMPARE(found->windowTitle(), dock.first);
    }
    QCOMPARE(window->dockManager->centralWidget(), window->imageDock);
    QCOMPARE(window->imageScrollArea->widget(), window->imageWidget);

    // The panels of the other subsystems, each in its dock.
    QCOMPARE(window->outputDock->widget(), window->logWidget);
    QCOMPARE(window->classesDock->widget(), window->classList);
    QCOMPARE(window->imagesDock->widget(), window->imageListWidget);
    QCOMPARE(window->objectsDock->widget(), window->objectWidget);
    QCOMPARE(window->regressionDock->widget(), window->regressionWidget);
    QCOMPARE(window->confmatDock->widget(), window->confmatTabs);
    QCOMPARE(window->visualizationDock->widget(), window->visSplitter);
    QCOMPARE(window->featureDock->widget(), window->objRepWidget);
    QCOMPARE(window->spectraDock->widget(), window->spectralPlot);
    QCOMPARE(window->cameraDock->widget(), window->acquisitionWidget);
    QCOMPARE(window->recordingDock->widget(), window->recordingSplitter);
    QCOMPARE(window->frameDock->widget(), window->frameWidget);
    QCOMPARE(window->stageDock->widget(), window->stageWidget);
    QCOMPARE(window->syncDock->widget(), window->syncWidget);
    QCOMPARE(window->crossValidationDock->widget(), window->crossValidationWidget);
    QCOMPARE(window->benchmarkDock->widget(), window->benchmarkWidget);
    QCOMPARE(window->sessionDock->widget(), window->sessionWidget);
    // The stage, quality and session panels must hold the same panel objects that the docks show,
    // not instances of their own, or their commands would act on something the user cannot see.
    QCOMPARE(window->stageWidget->recordingPanel(), window->recordingWidget);
    QCOMPARE(window->qualityWidget->stageWidget(), window->stageWidget);
    QVERIFY(!window->qualityWidget->parent());
    // The casts give both sides of QCOMPARE one type, which the macro needs to compile.
    QCOMPARE(window->sessionWidget->recCorWidget(), static_cast<QObject *>(window->recordingWidget));
    QCOMPARE(window->sessionWidget->regressionWidget(), static_cast<QObject *>(window->regressionWidget));
    QCOMPARE(window->recordingSplitter->widget(0), window->recordingWidget);
    QCOMPARE(window->recordingSplitter->widget(1), window->vorlithPanel);
    QVERIFY(window->objectWidget->updateEnabled);
    // Found by name as the actions find them, also behind the front tab, in closed docks and without a parent:
    // the docking library keeps only the front tab of an area among the window's children.
    QVERIFY(!window->isAncestorOf(window->recordingSplitter));
    for (QWidget *panel : std::initializer_list<QWidget *>{
             window->recordingSplitter, window->acquisitionWidget, window->recordingWidget, window->benchmarkWidget,
             window->qualityWidget, window->sessionWidget, window->syncWidget, window->imageListWidget})
        QCOMPARE(window->workbench()->find<QWidget>(panel->objectName()), panel);

    // Confusion matrices: five pages, the first untitled; only the current-image matrix highlights.
    QCOMPARE(window->confmatTabs->count(), 5);
    // The first entry is a null string and matches an empty tab text, since QString compares null
    // and empty as equal.
    const QStringList titles{QString(), "Training set", "Test set", "Current image", "Objects"};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(window->confmatTabs->tabText(i), titles.at(i));
    QCOMPARE(window->confmatTabs->widget(2), window->confmatTest);
    QVERIFY(window->confmatImage->highlightEnabled);
    QVERIFY(!window->confmatTraining->highlightEnabled && !window->confmatTest->highlightEnabled);
    for (VexaConfmatWidget *matrix : {window->confmatTraining, window->confmatTest, window->confmatImage})
        QCOMPARE(matrix->fontSize(), 9);
    QCOMPARE(window->objConfmat->fontSize(), 9);
    QVERIFY(window->confmatCaption->isReadOnly() && window->objConfmatCaption->isReadOnly());

    // Visualisation: the twelve formulas, no item data.
    QCOMPARE(window->visSplitter->widget(1), window->visWidget);
    const QStringList formulas{"Add spectral feature", "A",           "A/B",         "1/A-1/B",
                               "(A-B)/(A+B)",          "(A-B)/(C+D)", "(A+B)/(C+D)", "(A-B)/(C-B)",
                               "(A-B)/sqrt(A+B)",      "A/(B*C)",     "log(1/A)",    "A(1/B-1/C)"};
    QCOMPARE(window->featureCombo->count(), formulas.size());
    for (int i = 0; i < formulas.size(); ++i) {
        QCOMPARE(window->featureCombo->itemText(i), formulas.at(i));
        // With no item data, the text itself is what identifies a formula: the combo's connected
        // signal in the census is activated(QString). Changing a label therefore changes what the
        // receiver gets.
        QVERIFY(!window->featureCombo->itemData(i).isValid());
    }
    // The same two values, 255 and 63, are expected in the settings file that settingsFile()
    // checks after a run in which nobody changed them.
    QCOMPARE(window->visWidget->foregroundAlpha(), 255);
    QCOMPARE(window->visWidget->backgroundAlpha(), 63);

    // Panels menu: seventeen show/hide actions, alphabetical, none for the central dock.
    QStringList menu;
    for (QAction *action : window->ui->menuDocks->actions())
        menu << action->text();
    // Eighteen docks less the central image dock leave seventeen. The comparison is by position,
    // so a new dock has to be put in its alphabetical place here.
    QCOMPARE(menu, QStringList({"Benchmark", "Camera", "Classes", "Confusion matrix", "Cross validation",
                                "Feature extraction", "Frame", "Images", "Objects", "Output", "Recording", "Regression",
                                "Session", "Spectra", "Stage", "Sync", "Visualization"}));
    QVERIFY(window->ui->menuDocks->actions().first()->isCheckable());

    // Status bar: cancel button, batch bar, progress bar, from left to right.
    QCOMPARE(window->statusProgressBar->maximumSize(), QSize(180, 19));
    QCOMPARE(window->batchProgressBar->alignment(), Qt::AlignRight);
    QCOMPARE(window->batchCancelButton->text(), QStringLiteral("cancel"));
    // An equal minimum and maximum means a fixed height, without tying the test to a number of
    // pixels.
    QCOMPARE(window->batchCancelButton->minimumHeight(), window->batchCancelButton->maximumHeight());
    QVERIFY(window->batchCancelButton->isHidden());
    // A first start is maximised, and a fresh settings home makes this one a first start. The
    // state has to be reset before resize() for the size to take effect.
    window->setWindowState(Qt::WindowNoState);
    window->resize(1200, 700);
    window->show();
    // The layout gives widgets their final positions only once the window is on screen, and the
    // x() comparisons below need those positions.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The positions are read between start and end of a batch because the button is hidden before
    // it, and a layout gives a hidden widget no place.
    window->startBatchProgress(5, true);
    QVERIFY(window->batchCancelButton->x() < window->batchProgressBar->x());
    QVERIFY(window->batchProgressBar->x() < window->statusProgressBar->x());
    window->endBatchProgress();
    QVERIFY(window->randomSeedDialog && window->randomSeedDialog->isHidden());
    // close() returns false if the window refuses the close event, so this also checks that
    // nothing holds the window open. The settings are written on this path.
    QVERIFY(window->close());
}

void TestDocks::connectionCensus()
{
    auto window = makeWindow();
    VexaWindow *w = window.get();
    // The receivers field is an exact number, not a minimum: a connection made twice fails as
    // surely as a missing one.
    struct Row {
        const QObject *sender;
        const char *signal;
        int receivers;
    };
    // A change to the window's connections needs the matching row here and the total at the end. A
    // row expecting 0 would also pass with a misspelt signature; the three rows of confmatTest
    // repeat signatures that the rows of confmatTraining, a widget of the same type, prove to
    // exist.
    const Row rows[] = {
        // Messages and errors.
        {w->imageWidget, SIGNAL(displayMessage(QString)), 1},
        {w->regressionWidget, SIGNAL(displayMessage(QString)), 1},
        {w->objConfmat, SIGNAL(displayMessage(QString)), 1},
        {w->visWidget, SIGNAL(displayMessage(QString)), 1},
        {w->objRepWidget, SIGNAL(displayMessage(QString)), 1},
        {w->acquisitionWidget, SIGNAL(displayMessage(QString)), 1},
        {w->vorlithPanel, SIGNAL(displayMessage(QString)), 1},
        {w->recordingWidget, SIGNAL(displayMessage(QString)), 1},
        {w->stageWidget, SIGNAL(displayMessage(QString)), 1},
        {w->syncWidget, SIGNAL(displayMessage(QString)), 1},
        {w->crossValidationWidget, SIGNAL(displayMessage(QString)), 1},
        {w->benchmarkWidget, SIGNAL(displayMessage(QString)), 1},
        {w->qualityWidget, SIGNAL(displayMessage(QString)), 1},
        {w->sessionWidget, SIGNAL(displayMessage(QString)), 1},
        {w->stageWidget, SIGNAL(displayError(QString)), 1},
        {w->syncWidget, SIGNAL(displayError(QString)), 1},
        {w->benchmarkWidget, SIGNAL(displayError(QString)), 1},
        {w->qualityWidget, SIGNAL(displayError(QString)), 1},
        {w->sessionWidget, SIGNAL(displayError(QString)), 1},
        // Context menus.
        {w->classesDock, SIGNAL(customContextMenuRequested(QPoint)), 1},
        {w->imageListWidget->imageList(), SIGNAL(customContextMenuRequested(QPoint)), 1},
        {w->regressionWidget->findChild<QWidget *>("regPlot"), SIGNAL(customContextMenuRequested(QPoint)), 1},
        {w->regressionWidget->findChild<QWidget *>("regOutlierPlot"), SIGNAL(customContextMenuRequested(QPoint)), 1},
        {w->regressionWidget->findChild<QWidget *>("errPlot"), SIGNAL(customContextMenuRequested(QPoint)), 1},
        {w->regressionWidget->getStatsTable(), SIGNAL(customContextMenuRequested(QPoint)), 1},
        {w->confmatDock, SIGNAL(customContextMenuRequested(QPoint)), 1},
        {w->objConfmat, SIGNAL(customContextMenuRequested(QPoint)), 1},
        {w->visAlgList, SIGNAL(customContextMenuRequested(QPoint)), 1},
        {w->objRepWidget->representationList(), SIGNAL(customContextMenuRequested(QPoint)), 1},
        {w->spectraDock, SIGNAL(customContextMenuRequested(QPoint)), 1},
        {w->spectralPlot->plotArea(), SIGNAL(customContextMenuRequested(QPoint)), 1},
        {w->imageWidget, SIGNAL(customContextMenuRequested(QPoint)), 1},
        // Image view, log and lists.
        {w->imageWidget, SIGNAL(positionChanged(int, int, int, QString)), 1},
        {w->imageWidget, SIGNAL(bandUpdateRequested(int)), 1},
        {w->imageWidget, SIGNAL(labelStrokeFinished(QString)), 1},
        {w->imageWidget, SIGNAL(addLabelImageToUndoList(QImage &)), 1},
        {w->imageWidget, SIGNAL(viewSpectralCube()), 1},
        {w->imageWidget, SIGNAL(labelCTableUpdated(QVector<QRgb> &)), 1},
        {w->imageWidget, SIGNAL(annotationPointPositionUpdated(int, int, int)), 1},
        {w->imageWidget, SIGNAL(objLabUpdated(int, int *, QStringList *, QStringList *)), 1},
        {w->imageWidget, SIGNAL(currentAnnPointEditRequested()), 1},
        {w->imageWidget, SIGNAL(sepLabelStrokeFinished()), 1},
        {w->imageWidget, SIGNAL(maskStrokeStarting()), 1},
        {w->imageWidget, SIGNAL(maskStrokeFinished()), 1},
        {w, SIGNAL(alphaChanged(int)), 1},
        {w->logWidget, SIGNAL(linkActivated(QString)), 1},
        {w->classList, SIGNAL(currentRowChanged(int)), 3},
        // One of the two is the list widget's own item signal.
        {w->classList, SIGNAL(doubleClicked(QModelIndex)), 2},
        // Each list also clears the other's selection itself.
        {w->imageListWidget->imageList(), SIGNAL(itemSelectionChanged()), 2},
        {w->imageListWidget->acquisitionList(), SIGNAL(itemSelectionChanged()), 2},
        // Objects, regression, confusion matrices.
        {w->objectWidget, SIGNAL(minObjectSizeChanged(int)), 1},
        {w->objectWidget, SIGNAL(updateObjects()), 1},
        {w->objectWidget, SIGNAL(updateDisplayObjectList(bool)), 1},
        {w->objectWidget, SIGNAL(objectOutputChanged(VexaObjOutput)), 1},
        {w->regressionWidget, SIGNAL(updateStatusBar(QString)), 1},
        {w->regressionWidget, SIGNAL(createRegDataSet()), 1},
        {w->regressionWidget, SIGNAL(trainRegModel()), 1},
        {w->regressionWidget, SIGNAL(runRegModelSearch()), 1},
        {w->regressionWidget, SIGNAL(applyRegModelToAllData()), 1},
        {w->regressionWidget, SIGNAL(applyRegModelToCurrentImage()), 1},
        {w->regressionWidget, SIGNAL(useRegPrep(bool, int, int)), 1},
        {w->regressionWidget, SIGNAL(autoSplitChanged(bool)), 1},
        {w->regressionWidget, SIGNAL(minMaxChanged(double, double)), 1},
        {w->regressionWidget, SIGNAL(modelUpdated()), 1},
        {w->regressionWidget, SIGNAL(selectedRegVarUpdated()), 1},
        {w->confmatTabs, SIGNAL(currentChanged(int)), 2},
        {w->confmatTraining, SIGNAL(costUpdated(int, int, float)), 1},
        {w->confmatTraining, SIGNAL(opPointUpdated()), 1},
        {w->confmatTraining, SIGNAL(curopUpdated(VexaROC *)), 1},
        {w->confmatImage, SIGNAL(highlightSamples()), 1},
        {w->objConfmat, SIGNAL(objConfmatHoverOverField(int, int, int, int)), 1},
        {w->confmatTest, SIGNAL(costUpdated(int, int, float)), 0},
        {w->confmatTest, SIGNAL(opPointUpdated()), 0},
        {w->confmatTest, SIGNAL(curopUpdated(VexaROC *)), 0},
        // Visualisation, object report, spectra.
        {w->visWidget, SIGNAL(visAlgUpdated()), 1},
        {w->visWidget, SIGNAL(foregroundAlphaChanged(int)), 1},
        {w->visWidget, SIGNAL(backgroundAlphaChanged(int)), 1},
        {w->featureCombo, SIGNAL(activated(QString)), 1},
        {w->visAlgList, SIGNAL(currentRowChanged(int)), 1},
        {w->objRepWidget, SIGNAL(updateAppActions()), 1},
        {w->spectralPlot, SIGNAL(currentBandChanged(int)), 1},
        {w->spectralPlot, SIGNAL(previewBandsChanged(int, int, int)), 1},
        {w->spectralPlot, SIGNAL(bandUnderCursorChanged(QString)), 1},
        // Acquisition and recording.
        {w->acquisitionWidget, SIGNAL(startAcquisition()), 1},
        {w->acquisitionWidget, SIGNAL(stopAcquisition()), 1},
        {w->acquisitionWidget, SIGNAL(updateProjectAcqSettings()), 1},
        {w->acquisitionWidget, SIGNAL(updateAppActions()), 1},
        {w->acquisitionWidget, SIGNAL(startScan()), 1},
        {w->recordingWidget, SIGNAL(definePointReference(bool, bool)), 1},
        {w->recordingWidget, SIGNAL(setPointReference(bool)), 1},
        {w->recordingWidget, SIGNAL(updateAppActions()), 1},
        {w->recordingWidget, SIGNAL(setCorFromScan()), 1},
        {w->recordingWidget, SIGNAL(dataDirChanged(QString)), 1},
        {w->recordingWidget, SIGNAL(startAcquisition()), 1},
        {w->recordingWidget, SIGNAL(stopAcquisition()), 1},
        {w->recordingWidget, SIGNAL(addScanToProject(QString)), 1},
        {w->recordingWidget, SIGNAL(recordingStarted()), 1},
        {w->recordingWidget, SIGNAL(recordingStopped()), 1},
        {w->recordingWidget, SIGNAL(broadcastToWorkers(QString)), 1},
        {w->recordingWidget, SIGNAL(scanInMemoryAvailable()), 2},
        {w->recordingWidget, SIGNAL(scanInMemoryRemoved()), 1},
        {w->recordingWidget, SIGNAL(recordingToMemoryStarting()), 1},
        {w->recordingWidget, SIGNAL(foregroundDetected()), 1},
        {w->recordingWidget, SIGNAL(maxFramesChanged(int)), 1},
        {w->recordingWidget, SIGNAL(compressionChanged(bool)), 1},
        {w->recordingWidget, SIGNAL(whiteReferenceRecorded()), 3},
        {w->recordingWidget, SIGNAL(darkReferenceRecorded()), 3},
        {w->recordingWidget, SIGNAL(referencesCleared()), 1},
        {w->frameWidget, SIGNAL(updateDisplayRangeFromProject()), 1},
        // Stage, sync, cross validation.
        {w->stageWidget, SIGNAL(acquisitionStart()), 1},
        {w->stageWidget, SIGNAL(setCorrectionType(vantelorCorrectionType)), 1},
        {w->stageWidget, SIGNAL(recordDark()), 1},
        {w->stageWidget, SIGNAL(recordWhite()), 1},
        {w->stageWidget, SIGNAL(recordScan()), 1},
        {w->stageWidget, SIGNAL(recordStop()), 1},
        {w->stageWidget, SIGNAL(saveScanInMemory()), 1},
        {w->stageWidget, SIGNAL(incrementScanName()), 1},
        {w->stageWidget, SIGNAL(stageConnected()), 1},
        {w->stageWidget, SIGNAL(stageDisconnected()), 1},
        {w->syncWidget, SIGNAL(localPathChanged(QString)), 1},
        {w->crossValidationWidget, SIGNAL(flagAsTest(QStringList)), 1},
        {w->crossValidationWidget, SIGNAL(flagAsInvalid(QStringList)), 1},
        {w->crossValidationWidget, SIGNAL(unflagAsInvalid()), 1},
        {w->crossValidationWidget, SIGNAL(sessionStarted()), 1},
        {w->crossValidationWidget, SIGNAL(sessionEnded()), 1},
        {w->crossValidationWidget, SIGNAL(searchClassifier()), 1},
        {w->crossValidationWidget, SIGNAL(retrainClassifier()), 1},
        {w->crossValidationWidget, SIGNAL(searchRegression()), 1},
        {w->crossValidationWidget, SIGNAL(retrainRegression()), 1},
        {w, SIGNAL(actionFinished(bool)), 1},
        // Benchmark, quality, session, status bar.
        {w->benchmarkWidget, SIGNAL(startAcquisition()), 1},
        {w->benchmarkWidget, SIGNAL(stopAcquisition()), 1},
        {w->benchmarkWidget, SIGNAL(startProgress(int)), 1},
        {w->benchmarkWidget, SIGNAL(updateProgress(QString, int)), 1},
        {w->benchmarkWidget, SIGNAL(endProgress()), 1},
        {w->benchmarkWidget, SIGNAL(selectBandSubsetFromWavelengths(double, double)), 1},
        {w->benchmarkWidget, SIGNAL(startingBenchmark()), 1},
        {w->benchmarkWidget, SIGNAL(updateWindowActions()), 1},
        {w->qualityWidget, SIGNAL(changeExposure(double)), 1},
        {w->qualityWidget, SIGNAL(changeFrameRate(double)), 1},
        {w->qualityWidget, SIGNAL(stopUserAcquisition()), 1},
        {w->qualityWidget, SIGNAL(showAcquisitionView()), 1},
        {w->qualityWidget, SIGNAL(stateChanged()), 1},
        {w->sessionWidget, SIGNAL(sessionStarted()), 1},
        {w->sessionWidget, SIGNAL(sessionStopped()), 1},
        {w->sessionWidget, SIGNAL(sessionPaused()), 1},
        {w->sessionWidget, SIGNAL(sessionResumed()), 1},
        {w->sessionWidget, SIGNAL(liveViewStart()), 1},
        {w->sessionWidget, SIGNAL(liveViewStop()), 1},
        {w->sessionWidget, SIGNAL(addAnnotationRegion(QRect)), 1},
        {w->sessionWidget, SIGNAL(clearSessionRegions()), 1},
        {w->sessionWidget, SIGNAL(loadProject(QString)), 1},
        {w->sessionWidget, SIGNAL(updateImageWidget()), 1},
        {w, SIGNAL(progressChanged(QString, int)), 1},
        {w->batchCancelButton, SIGNAL(clicked(bool)), 1},
    };
    int total = 0;
    for (const Row &row : rows) {
        // Several senders come from findChild() or from getters. A null one is reported with its
        // signal instead of being dereferenced in the count below.
        QVERIFY2(row.sender, row.signal);
        // The message gives the actual number, so a failing row shows at once whether a connection
        // is missing or doubled. The sender appears by object name, which is empty for an object
        // that was not given one.
        QVERIFY2(Census::count(row.sender, row.signal) == row.receivers,
                 qPrintable(QStringLiteral("%1 %2: %3 receivers")
                                .arg(row.sender->objectName(), QLatin1String(row.signal))
                                .arg(Census::count(row.sender, row.signal))));
        // Adding the expected number is the same as adding the actual one, since the check above
        // has just shown them equal.
        total += row.receivers;
    }
    // The colour-map requests of both colour-map panels.
    const char *colorMapSignals[] = {SIGNAL(colorMapChanged(VexaColorMapEditWidget::Source, VexaColorMap *)),
                                     SIGNAL(currentColorMapChanged(VexaColorMapEditWidget::Source)),
                                     SIGNAL(currentColorMapIndexChanged(VexaColorMapEditWidget::Source, int)),
                                     SIGNAL(currentColorMapReplaceIndexChanged(VexaColorMapEditWidget::Source, int)),
                                     SIGNAL(newColorMapRequested(VexaColorMapEditWidget::Source)),
                                     SIGNAL(editColorMapRequested(VexaColorMapEditWidget::Source)),
                                     SIGNAL(removeColorMapRequested(VexaColorMapEditWidget::Source)),
                                     SIGNAL(duplicateColorMapRequested(VexaColorMapEditWidget::Source)),
                                     SIGNAL(copyColorMapToClipboardRequested(VexaColorMapEditWidget::Source)),
                                     SIGNAL(pasteColorMapFromClipboardRequested(VexaColorMapEditWidget::Source)),
                                     SIGNAL(saveColorMapToSettingsRequested(VexaColorMapEditWidget::Source))};
    // The casts give the braced list a single element type, as the two panels are of different
    // classes. Two panels with eleven signals each add 22 to the total.
    for (const QObject *panel : {static_cast<QObject *>(w->regressionWidget), static_cast<QObject *>(w->visWidget)}) {
        for (const char *signal : colorMapSignals) {
            QVERIFY2(Census::count(panel, signal) == 1, signal);
            ++total;
        }
    }
    // Two more whose senders carry connections of their own: the scan action's menus and the docking library's
    // toggle handling. Each is checked by what it does in receiverOrderAndQueuedLiveView.
    // Less the list widget's own connection counted above.
    QCOMPARE(total - 1 + 2, 186);
}

void TestDocks::receiverOrderAndQueuedLiveView()
{
    auto window = makeWindow();
    VexaWindow *w = window.get();

    // The stage panel hears of a new white reference before the window updates the correction, and of a scan in
    // memory after the window has added it: the order of receivers is the order of connection.
    QStringList order;
    // The panel unchecks its "Record white" once a white reference is recorded.
    auto *recordWhite = w->stageWidget->findChild<QCheckBox *>(QStringLiteral("recordWhiteCheck"));
    // The box has to be checked first: the probe records whether it has become unchecked, and that
    // says nothing if it was unchecked from the start.
    recordWhite->setChecked(true);
    // Connected after the window's own receivers, the probe runs last and sees what they have left
    // behind. It notes "1" if the box is unchecked by then and "0" if not.
    QMetaObject::Connection probe = connect(w->recordingWidget, &VexaRecCorWidget::whiteReferenceRecorded, w,
                                            [&]() { order << QString::number(!recordWhite->isChecked()); });
    emit w->recordingWidget->whiteReferenceRecorded();
    // One entry also proves that the probe ran exactly once for the one emit.
    QCOMPARE(order, QStringList{"1"});
    disconnect(probe);
    // Back to the three receivers that the census counts, so the probe leaves nothing behind for
    // the steps below.
    QCOMPARE(Census::count(w->recordingWidget, SIGNAL(whiteReferenceRecorded())), 3);

    // The session's live view starts only after the panel's code has returned.
    w->ui->actionAcqApplyCorrection->setChecked(true);
    // A view other than 0, so that the switch to 0 can be observed, and so that the value kept in
    // previousCameraView can be told from the new one.
    w->liveActions()->cameraView = 2;
    emit w->sessionWidget->liveViewStart();
    // Directly after the emit, nothing may have changed yet. If the connection were direct instead
    // of queued, this check and the next would fail.
    QVERIFY(w->ui->actionAcqApplyCorrection->isChecked());
    QCOMPARE(w->liveActions()->cameraView, 2);
    // QTRY_COMPARE runs the event loop while it waits, and that is what delivers the queued call.
    // A plain QCOMPARE would still see 2.
    QTRY_COMPARE(w->liveActions()->cameraView, 0);
    QCOMPARE(w->liveActions()->previousCameraView, 2);
    QVERIFY(!w->ui->actionAcqApplyCorrection->isChecked());

    // The spectral plot follows the form's scan-range action once it has bands to select; the frame view
    // follows its dock.
    QVector<double> wavelengths{400, 500, 600};
    QVector<bool> selected(3, true);
    // The band information goes in before the selection, and both describe the same three bands:
    // three wavelengths, three flags.
    w->spectralPlot->setBandInfo(3, &wavelengths);
    w->spectralPlot->setBandSelection(&selected);
    w->ui->actionSwitchToROIMode->trigger();
    QVERIFY(w->spectralPlot->roiMode());
    w->setWindowState(Qt::WindowNoState);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    w->frameDock->toggleView(true);
    // isVisibleTo() asks whether the widget would show if the dock did, so the answer does not
    // depend on which tab of the area is in front.
    QVERIFY(w->frameWidget->isVisibleTo(w->frameDock));
    w->frameDock->toggleView(false);
    QVERIFY(!w->frameWidget->isVisibleTo(w->frameDock));
    QVERIFY(w->close());
}

void TestDocks::handlers()
{
    auto window = makeWindow();
    VexaWindow *w = window.get();
    // The project is created only once the event loop runs. The steps below dereference project(),
    // so they have to wait for it.
    QTRY_VERIFY(w->workbench()->project());

    // Errors in red; the same text as a message uncoloured.
    emit w->syncWidget->displayError(QStringLiteral("no route"));
    emit w->syncWidget->displayMessage(QStringLiteral("no route"));
    // The message was emitted second and is the last block; the error is the block before it.
    const QTextBlock last = w->logWidget->document()->lastBlock();
    QCOMPARE(last.text(), QStringLiteral("no route"));
    QCOMPARE(last.previous().text(), QStringLiteral("no route"));
    QCOMPARE(last.previous().begin().fragment().charFormat().foreground().color(), QColor(Qt::red));
    // Compared as "not red" because the normal text colour depends on the style in use.
    QVERIFY(last.begin().fragment().charFormat().foreground().color() != QColor(Qt::red));

    // Only line references follow the stage panel.
    VexaAcquisition camera;
    camera.initialized = true;
    // The panel gets the address of a local object. The window was created earlier and so outlives
    // the camera, which is why the pointer is set back to nullptr below, before the camera goes
    // out of scope.
    w->recordingWidget->setAcquisition(&camera);
    camera.correction->kind = VexaCorrectionNone;
    // The four types that must leave the correction as it is are sent one after another, and a
    // single check follows. The line type comes after that, to show that the connection does work.
    for (vantelorCorrectionType type :
         {VexaCorrectionPoint, VexaCorrectionArea, VexaCorrectionNone, VexaCorrectionUnset})
        emit w->stageWidget->setCorrectionType(type);
    QCOMPARE(camera.correction->kind, int(VexaCorrectionNone));
    emit w->stageWidget->setCorrectionType(VexaCorrectionLine);
    QCOMPARE(camera.correction->kind, int(VexaCorrectionLine));
    // The stage's scan end stops a recording into memory and says why.
    w->recordingWidget->setScanModeEnabled(true);
    // The flag is set by hand: no device is running, and the stop request needs a recording to act
    // on. It is cleared again before scan mode is switched off and the camera is taken away.
    camera.recording = true;
    emit w->stageWidget->recordStop();
    QVERIFY(
        w->logWidget->toPlainText().contains(QStringLiteral("Stopped scan because the stage scan end was reached")));
    camera.recording = false;
    w->recordingWidget->setScanModeEnabled(false);
    w->recordingWidget->setAcquisition(nullptr);

    // The mask action shows a drawn mask without running its handlers.
    bool toggled = false;
    // QAction emits toggled whenever its check state changes. A checked action without that signal
    // means that its signals were blocked during the change.
    connect(w->ui->actionMaskDrawn, &QAction::toggled, w, [&]() { toggled = true; });
    emit w->imageWidget->maskStrokeStarting();
    QVERIFY(w->ui->actionMaskDrawn->isChecked());
    QVERIFY(!toggled);

    // Background alpha with no class colours shown goes to the window, the project and both colour tables.
    emit w->visWidget->backgroundAlphaChanged(40);
    QCOMPARE(w->viewActions()->backgroundAlpha, 40);
    QCOMPARE(w->workbench()->project()->backgroundAlpha, 40);
    // value(0) returns 0 for an empty table, and its alpha of 0 fails the comparison instead of
    // reading past the end.
    QCOMPARE(qAlpha(w->workbench()->project()->regColorTable.value(0)), 40);

    // The benchmark's progress shows the batch bar and leaves the cancel button alone.
    emit w->benchmarkWidget->startProgress(7);
    QVERIFY(!w->batchProgressBar->isHidden());
    QCOMPARE(w->batchProgressBar->maximum(), 7);
    QVERIFY(w->workbench()->batchRunning());
    QVERIFY(w->batchCancelButton->isHidden());
    emit w->benchmarkWidget->endProgress();
    QVERIFY(!w->workbench()->batchRunning());

    // Region clearing, progress mirrored by the session panel.
    w->imageWidget->sessionRects << QRect(1, 2, 3, 4);
    emit w->sessionWidget->clearSessionRegions();
    QVERIFY(w->imageWidget->sessionRects.isEmpty());
    // The panel's bar follows the window's progress only while it opens a project from its list.
    auto *loadBar = w->sessionWidget->findChild<QProgressBar *>(QStringLiteral("loadProgress"));
    QVERIFY(loadBar);
    // No project is being opened from the panel's list here, so neither the text nor the 30 may
    // reach the panel's bar.
    w->setProgress(QStringLiteral("Loading %p%"), 30);
    QCOMPARE(loadBar->format(), QString());
    QCOMPARE(loadBar->value(), 0);

    // The quality panel's exposure reaches the acquisition panel.
    emit w->qualityWidget->changeExposure(2.5);
    QCOMPARE(w->acquisitionWidget->exposure(), 2.5);
}

void TestDocks::defaultPerspectiveState_data()
{
    // The column names must match the names in the QFETCH calls, and so must the types. The
    // perspective travels as an int and is cast back there, so the enum needs no registration as a
    // metatype.
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("layout");
    const QString left = QStringLiteral("-([Classes*] [Images*] 384 381)");
    // "|" sets its children side by side and "-" stacks them. The outer splitter puts Output (107
    // high) below a row of three columns with widths 346, 781 and 773: the left column, the image
    // and the right-hand part that differs between the perspectives.
    const QString frame = QStringLiteral("-(|(%1 [ImageLabel*] %2 346 781 773) [Output*] 775 107)");
    // Fifteen of the eighteen docks appear here: eleven in the right-hand area, then Classes,
    // Images, the image and Output. The remaining three are the ones defaultPerspectiveState()
    // expects to be closed.
    QTest::newRow("Default") << int(VexaShellActions::PerspectiveDefault)
                             << frame.arg(left, "[Objects,Feature extraction,Camera,Recording,Confusion matrix,"
                                                "Regression,Visualization,Spectra*,Frame,Stage,Cross validation]");
    // The same docks as in Default, but Recording has an area of its own above the others and
    // Camera is in front below it.
    QTest::newRow("Acquisition") << int(VexaShellActions::PerspectiveAcquisition)
                                 << frame.arg(left, "-([Recording*] [Objects,Feature extraction,Camera*,Confusion "
                                                    "matrix,Regression,Visualization,Spectra,Frame,Stage,Cross "
                                                    "validation] 292 473)");
    // Here Visualization is taken out into the upper area and Spectra stays in front of the lower
    // one, so both can be seen together.
    QTest::newRow("Spectral Index") << int(VexaShellActions::PerspectiveSpectralIndex)
                                    << frame.arg(left, "-([Visualization*] [Objects,Feature extraction,Camera,"
                                                       "Recording,Confusion matrix,Regression,Spectra*,Frame,Stage,"
                                                       "Cross validation] 275 490)");
}

void TestDocks::defaultPerspectiveState()
{
    QFETCH(int, which);
    QFETCH(QString, layout);
    const QByteArray state = VexaShellActions::builtInPerspective(VexaShellActions::BuiltInPerspective(which));
    // The stored bytes are compared without a window, so this check can include the sizes.
    QCOMPARE(describeState(state), layout);

    // Applied to the window, the same docks stand in the same places and the three others are closed. Sizes
    // follow the window, so only the arrangement is compared.
    auto window = makeWindow();
    // The 0 is the version of the layout, and the dock manager refuses a state stored with another
    // one. saveState() below uses the same number.
    window->dockManager->restoreState(state, 0);
    QString applied = describeState(window->dockManager->saveState(0));
    QString expected = layout;
    // Matches the run of numbers in front of a closing bracket: "-([Classes*] [Images*] 384 381)"
    // becomes "-([Classes*] [Images*])". Spaces inside dock names are not followed by digits and
    // stay.
    const QRegularExpression sizes(QStringLiteral("( \\d+)+\\)"));
    // replace() changes the string it is called on, which is why the expected layout was copied
    // first.
    QCOMPARE(applied.replace(sizes, QStringLiteral(")")), expected.replace(sizes, QStringLiteral(")")));
    // The comparison above does not cover these docks fully: describeState() reads one container,
    // so a dock left open in a floating window would not show in it.
    for (ads::CDockWidget *dock : {window->syncDock, window->benchmarkDock, window->sessionDock})
        QVERIFY(dock->isClosed());
}

void TestDocks::savedPerspectives()
{
    {
        // The inner block ends the life of the first window before the second is built from the
        // same settings file. init() does not run in between, so the file is kept.
        auto window = makeWindow();
        // First start: maximised, Default applied.
        QVERIFY(window->windowState() & Qt::WindowMaximized);
        QVERIFY(window->spectraDock->isCurrentTab());
        QVERIFY(window->syncDock->isClosed());

        // The save action opens modal dialogs, and trigger() does not return until they are
        // closed. The timer goes on firing in the dialog's own event loop and answers from there;
        // without it the test would hang.
        QTimer answerer;
        int answered = 0;
        // The answers are used up in order by four saves: "Mine"; "Mine" and No; "Mine" and Yes;
        // "Default". That makes six dialogs, which is the number checked at the end.
        QList<QVariant> answers{QStringLiteral("Mine"), QStringLiteral("Mine"), int(QMessageBox::No),
                                QStringLiteral("Mine"), int(QMessageBox::Yes),  QStringLiteral("Default")};
        connect(&answerer, &QTimer::timeout, [&]() {
            QWidget *modal = QApplication::activeModalWidget();
            // Ticks between dialogs do nothing. With the list used up, an unexpected further
            // dialog is left unanswered.
            if (!modal || answers.isEmpty())
                return;
            // An answer is either a name or a button number. The type of the dialog on screen
            // decides how it is read, so the list has to follow the exact sequence of dialogs.
            const QVariant answer = answers.takeFirst();
            ++answered;
            if (auto *input = qobject_cast<QInputDialog *>(modal)) {
                QCOMPARE(input->windowTitle(), QStringLiteral("Create new perspective"));
                QCOMPARE(input->labelText(), QStringLiteral("Perspective name:"));
                input->setTextValue(answer.toString());
                input->accept();
            } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                QCOMPARE(box->windowTitle(), QStringLiteral("Perspective already exists"));
                QCOMPARE(box->text(), QStringLiteral("A perspective with the name \"Mine\" already exists, do you "
                                                     "want to overwrite it?"));
                box->button(QMessageBox::StandardButton(answer.toInt()))->click();
            }
        });
        answerer.start(10);
        // Sync is closed in the Default layout. Opening it makes the first saved arrangement
        // recognisable: whether Sync comes back tells which of the saves is stored.
        window->syncDock->toggleView(true);
        window->ui->actionPerspectiveSave->trigger();
        // Answered No: the old arrangement stays, with Sync open.
        window->syncDock->toggleView(false);
        window->ui->actionPerspectiveSave->trigger();
        // Sync was closed before this call, so finding it open afterwards proves that the stored
        // arrangement is still the first one.
        window->dockManager->openPerspective(QStringLiteral("Mine"));
        QVERIFY(!window->syncDock->isClosed());
        // Answered Yes: replaced by the arrangement without Sync.
        window->syncDock->toggleView(false);
        window->ui->actionPerspectiveSave->trigger();
        window->dockManager->openPerspective(QStringLiteral("Mine"));
        QVERIFY(window->syncDock->isClosed());
        // "Default" is a saved perspective of its own beside the built-in.
        window->ui->actionPerspectiveSave->trigger();
        QCOMPARE(answered, 6);
        QCOMPARE(window->dockManager->perspectiveNames(), QStringList({"Default", "Mine"}));

        QStringList menu;
        // The built-ins come first, the saved ones after a separator, which is why "Default"
        // appears twice in the expected list. Separators have no text of their own and are written
        // as "|".
        for (QAction *action : window->ui->menuPerspectives->actions())
            menu << (action->isSeparator() ? QStringLiteral("|") : action->text());
        QCOMPARE(menu, QStringList(
                           {"Default", "Acquisition", "Spectral Index", "|", "Default", "Mine", "|", "Clear", "Save"}));
        QVERIFY(window->ui->actionPerspectiveClear->isEnabled());
        // Leaves the maximised state before closing, so that the second window can show that it
        // restores the state from the settings instead of starting maximised.
        window->setWindowState(Qt::WindowNoState);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(window->close());
    }
    // They survive a restart, and Clear leaves the built-ins.
    auto second = makeWindow();
    QVERIFY(!(second->windowState() & Qt::WindowMaximized));
    QCOMPARE(second->dockManager->perspectiveNames(), QStringList({"Default", "Mine"}));
    // Nine entries: three built-ins, a separator, two saved ones, a separator, Clear and Save.
    QCOMPARE(second->ui->menuPerspectives->actions().size(), 9);
    // No timer answers dialogs at this point, so Clear has to work without asking.
    second->ui->actionPerspectiveClear->trigger();
    QVERIFY(second->dockManager->perspectiveNames().isEmpty());
    QStringList menu;
    for (QAction *action : second->ui->menuPerspectives->actions())
        menu << (action->isSeparator() ? QStringLiteral("|") : action->text());
    // The group of saved perspectives goes together with its separator, which leaves six of the
    // nine entries.
    QCOMPARE(menu, QStringList({"Default", "Acquisition", "Spectral Index", "|", "Clear", "Save"}));
    QVERIFY(!second->ui->actionPerspectiveClear->isEnabled());
}

void TestDocks::settingsFile()
{
    // A hand-written file: some keys the window rewrites, two it must never touch, one of another owner.
    {
        // The block closes the file when it ends, so its text is on disk before the window reads
        // it.
        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The values are chosen to be recognisable after the run. The script looks for the same
        // 120, 1234, 50999 and 0.5, and a key that was reset or dropped shows up by name.
        file.write("[General]\nalpha=120\nuserRequired=false\nmaxCacheSizeMB=1234\nlastCheckedUpdatesOn=01-Jan-2020\n"
                   "[workerServer]\nport=50999\n[window]\nworkerColorR=0.5\n");
    }
    {
        auto window = makeWindow();
        window->setWindowState(Qt::WindowNoState);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY(window->workbench()->project());
        // Changed in memory alone. Finding 7 in the file proves that close collects the current
        // values and does not just write back what was loaded.
        window->imageWidget->brushSize = 7;
        QVERIFY(window->close());
    }
    // A second parser checks the file, so a mistake cannot hide behind QSettings reading its own
    // output. Interpolation is off because a "%" in a value would be taken as a placeholder, and
    // optionxform is replaced because configparser otherwise turns keys into lower case. The raw
    // string ends at the first bracket followed by a double quote, so the script must not contain
    // that pair; chr(34) supplies the quote it needs.
    const QString script = QStringLiteral(R"(
import configparser, sys
c = configparser.ConfigParser(interpolation=None)
c.optionxform = str
c.read(sys.argv[1])
g = c['General']
expect = {
    'logMessagesToFile': 'false', 'startCommandServer': 'false', 'alpha': '120', 'foregroundAlpha': '255',
    'backgroundAlpha': '63', 'brushSize': '7', 'maskBrushSize': '40', 'showSaturatedAsPattern': 'true',
    'listCUDADevices': 'true', 'listOpenCLDevices': 'true', 'maxCacheSizeMB': '1234',
    'useNativeDirSelection': 'true', 'checkForUpdates': 'true', 'lastCheckedUpdatesOn': '01-Jan-2020',
    'defaultVNIRWavelengthR': '600', 'defaultVNIRWavelengthG': '530', 'defaultVNIRWavelengthB': '420',
    'userRequired': 'false', 'projectType': 'ENVI',
}
for k, v in expect.items():
    assert g.get(k) == v, '%s=%r' % (k, g.get(k))
assert 'dataPath' in g, 'dataPath'
assert c['commandServer']['port'] == '51234'
assert c['objectDetectionServer']['port'] == '51300'
assert c['workerServer']['port'] == '50999', 'worker port rewritten'
assert c['window']['workerColorR'] == '0.5'
for k in ('geometry', 'state', 'dockstate'):
    assert c['window'][k].strip(chr(34)).startswith('@ByteArray('), k + ': ' + c['window'][k][:30]
assert len(c['window']['dockstate']) > 100, 'dockstate length'
print('ok')
)");
    QCOMPARE(runPython(script, {iniPath()}), QStringLiteral("ok"));
}

void TestDocks::unwritableSettingsStillClose()
{
    // A settings file below a plain file can be neither created nor written, also for root.
    QFile blocker(dir.filePath(QStringLiteral("VantelorBV/blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Replaces the path that init() has set, and must come before makeWindow().
    qApp->setProperty("iniPath", blocker.fileName() + QStringLiteral("/vexa.ini"));
    auto window = makeWindow();
    window->setWindowState(Qt::WindowNoState);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The failed write must not make the window refuse to close, or the user could not leave the
    // program.
    QVERIFY(window->close());
    // The window object still exists after close(), so its log can be read here. The message has
    // to name the full path that was tried.
    QVERIFY(window->logWidget->document()->toPlainText().contains(
        QStringLiteral("The settings could not be written to '%1'").arg(blocker.fileName() + "/vexa.ini")));
}

void TestDocks::unwritableLogEndsTheProgram()
{
    // A directory in the place of vexa.log cannot be opened for appending, also for root. The window is built
    // in a child run of this program, which reports the box and must end with code 1 before the window shows.
    QSettings(iniPath(), QSettings::IniFormat).setValue(QStringLiteral("logMessagesToFile"), true);
    // Creates a directory that bears the log file's name.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("VantelorBV/vexa.log"))));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable does two things: its presence sends main() into the child branch, and its value
    // is the settings file to use.
    env.insert(QStringLiteral("VEXA_UNWRITABLE_LOG_CHILD"), iniPath());
    // The child does not run initTestCase(), so it learns of the temporary directory through its
    // environment.
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    // Also fails if the child hangs, for instance on a box that nobody closes.
    QVERIFY(child.waitForFinished(30000));
    // Checked before the exit code, which means something only if the process ended normally and
    // did not crash.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 1);
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    // The text must match the line that main() prints in the child: "box: ", the title, "|" and
    // the message. The child's whole output is shown if it does not.
    QVERIFY2(output.contains(QStringLiteral("box: Log file not writable|Cannot write into the log file '%1'! Check "
                                            "the permissions.")
                                 .arg(dir.filePath(QStringLiteral("VantelorBV/vexa.log")))),
             qPrintable(output));
    // The child prints this line after show(). Its absence shows that the program ended while the
    // window was still being built.
    QVERIFY(!output.contains(QStringLiteral("window shown")));
}

void TestDocks::eventFilter()
{
    auto window = makeWindow();
    VexaWindow *w = window.get();
    w->setWindowState(Qt::WindowNoState);
    w->resize(1400, 800);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // The first action's new-project dialog is modal and takes the keys while it is shown; the window is active
    // again once it is gone.
    QTRY_VERIFY(w->workbench()->project());
    // Shortcuts are delivered to the active window, and the dialog shown before has taken that
    // state away.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));

    // The wheel over a dock tab steps through the open tabs of its area and skips closed ones.
    w->objectsDock->setAsCurrentTab();
    // In the Default layout, Feature extraction stands between Objects and Camera. Closing it
    // creates the gap that the wheel has to jump.
    w->featureDock->toggleView(false);
    ads::CDockAreaWidget *area = w->objectsDock->dockAreaWidget();
    auto *bar = area->findChild<ads::CDockAreaTabBar *>();
    QVERIFY(bar);
    // Turns the wheel by dy over the tab that is in front at that moment, looked up anew on each
    // call because the previous turn may have changed it, and returns the dock in front
    // afterwards. 120 is one notch of an ordinary wheel. sendEvent() delivers directly, so the
    // result can be read at once, and it passes through installed event filters on the way.
    auto wheel = [&](int dy) {
        ads::CDockWidgetTab *tab = area->currentDockWidget()->tabWidget();
        QWheelEvent event(QPointF(5, 5), tab->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, dy), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(tab, &event);
        return area->currentDockWidget();
    };
    // Towards the user: on past the closed Feature extraction tab to Camera.
    QCOMPARE(wheel(-120), w->cameraDock);
    // The way back jumps the closed tab as well.
    QCOMPARE(wheel(120), w->objectsDock);
    // Away from the user over the first tab: it stays in front.
    QCOMPARE(wheel(120), w->objectsDock);
    const int last = bar->count() - 1;
    // The other end of the bar: a further turn towards the user must stay on the last tab and not
    // wrap round to the first.
    area->setCurrentIndex(last);
    ads::CDockWidget *lastDock = area->currentDockWidget();
    QCOMPARE(wheel(-120), lastDock);

    // Shortcuts fire in the developer view and not in the operator view.
    QAction *probe = new QAction(w);
    probe->setShortcut(QKeySequence(QStringLiteral("Ctrl+F12")));
    // With application scope the action does not depend on which widget has the focus, so the mode
    // is the only thing that changes between the two key presses.
    probe->setShortcutContext(Qt::ApplicationShortcut);
    w->addAction(probe);
    QSignalSpy fired(probe, &QAction::triggered);
    QTest::keyClick(w, Qt::Key_F12, Qt::ControlModifier);
    QCOMPARE(fired.count(), 1);
    // The count has to stay at the 1 from the first press; a second trigger would make it 2.
    w->shellActions()->modeWord = 512;
    QTest::keyClick(w, Qt::Key_F12, Qt::ControlModifier);
    QCOMPARE(fired.count(), 1);
    w->shellActions()->modeWord = 273;
    QVERIFY(w->close());
}

void TestDocks::screenshots()
{
    applyDarkStyle();
    auto window = makeWindow();
    window->setWindowState(Qt::WindowNoState);
    // A fixed size keeps the pictures of different runs comparable.
    window->resize(1600, 900);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const std::pair<QAction *, const char *> perspectives[] = {
        {window->ui->actionPerspectiveDefault, "main_window_default.png"},
        {window->ui->actionPerspectiveAcquisition, "main_window_acquisition.png"},
        {window->ui->actionPerspectiveSpectralIndex, "main_window_spectral_index.png"}};
    for (const auto &perspective : perspectives) {
        perspective.first->trigger();
        // Runs the event loop for a moment so that the new layout is in place and painted before
        // the picture is taken.
        QTest::qWait(50);
        saveShot(window.get(), QLatin1String(perspective.second));
    }
    // Holds because Spectral Index is the last entry of the list above: it is the perspective that
    // has these two docks in separate areas, each in front. Reordering the list breaks this check.
    QVERIFY(window->visualizationDock->isCurrentTab() && window->spectraDock->isCurrentTab());
    // Every panel alone, as the later issues will fill them.
    for (const auto &dock : window->dockManager->dockWidgetsMap()) {
        if (dock == window->imageDock || dock == window->outputDock)
            continue;
        // Some docks are closed at this point, Sync for one. They must be opened first, since a
        // closed dock cannot be brought to the front.
        dock->toggleView(true);
        dock->setAsCurrentTab();
        QTest::qWait(10);
        // The picture shows the panel without its tab or title bar. Spaces in the object name
        // become underscores: "Confusion matrix" is saved as panel_Confusion_matrix.png.
        saveShot(dock->widget(), QStringLiteral("panel_%1.png").arg(dock->objectName().replace(' ', '_')));
    }
    QVERIFY(window->close());
}

void TestDocks::imageKeepsHalfTheWidth_data()
{
    QTest::addColumn<QSize>("size");
    // Selects which of the two ways to the default layout a row takes; 960 x 600 is tried with
    // both.
    QTest::addColumn<bool>("firstStart");
    QTest::newRow("960 x 600, first start") << QSize(960, 600) << true;
    QTest::newRow("960 x 600, Default") << QSize(960, 600) << false;
    QTest::newRow("1280 x 800") << QSize(1280, 800) << false;
    QTest::newRow("1600 x 1000, first start") << QSize(1600, 1000) << true;
    QTest::newRow("1920 x 1080") << QSize(1920, 1080) << false;
    QTest::newRow("2560 x 1440") << QSize(2560, 1440) << false;
}

void TestDocks::imageKeepsHalfTheWidth()
{
    // At the window's first start the default layout is applied before the window has its size; later the
    // Default perspective is applied to a window of that size. Either way the image a user opens is the main view.
    QFETCH(QSize, size);
    QFETCH(bool, firstStart);
    applyDarkStyle();
    auto window = makeWindow();
    window->setWindowState(Qt::WindowNoState);
    window->resize(size);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // In a first-start row the layout that was applied while the window was being built is left to
    // stretch to the new size. In the other rows it is applied again at the final size.
    if (!firstStart)
        window->ui->actionPerspectiveDefault->trigger();
    QTest::qWait(20);
    // Guards the figures below: if the panels' minimum sizes or the window system forced another
    // size, the row would no longer test what its name says.
    QCOMPARE(window->size(), size);
    const int image = window->imageDock->width();
    // Doubling the image width avoids the rounding of an integer division. With a window 961 wide
    // and an image of 480, 480 >= 961 / 2 would pass, while 960 >= 961 rightly fails. At a width
    // of 960 the image needs at least 480.
    QVERIFY2(image * 2 >= window->width(), qPrintable(QStringLiteral("image %1 of %2 (classes %3, spectra %4)")
                                                          .arg(image)
                                                          .arg(window->width())
                                                          .arg(window->classesDock->width())
                                                          .arg(window->spectraDock->width())));
    // The side docks keep room for their panels.
    QVERIFY(window->classesDock->width() >= 150);
    // At 960 the three minimums take 480, 150 and 200, together 830, which leaves 130 for
    // splitters and any extra width.
    QVERIFY(window->spectraDock->width() >= 200);
    // Only first-start rows are photographed; the size in the file name keeps their pictures
    // apart.
    if (firstStart)
        saveShot(window.get(),
                 QStringLiteral("main_window_first_start_%1x%2.png").arg(size.width()).arg(size.height()));
    QVERIFY(window->close());
}

// Written out instead of using QTEST_MAIN because the same executable also serves as the child
// process of unwritableLogEndsTheProgram().
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Runs before the branch, so the child and the tests start under the same conditions.
    vexaStartAsTheProgram();
    const QString childIni = qEnvironmentVariable("VEXA_UNWRITABLE_LOG_CHILD");
    if (!childIni.isEmpty()) {
        // The child run of unwritableLogEndsTheProgram: report the box, close it, and build the window.
        qApp->setProperty("iniPath", childIni);
        // The box opens while the window is still being built, before any event loop of the
        // program runs. As in savedPerspectives(), the timer fires inside the box's own loop and
        // closes it from there.
        QTimer answerer;
        QObject::connect(&answerer, &QTimer::timeout, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                printf("box: %s|%s\n", qPrintable(box->windowTitle()), qPrintable(box->text()));
                // Output to a pipe is buffered. Flushing before the click makes sure the line has
                // reached the parent, however the program ends once the box is closed.
                fflush(stdout);
                box->button(QMessageBox::Ok)->click();
            }
        });
        answerer.start(10);
        // With an unwritable log the program is expected to end inside this constructor with code
        // 1. If it does return, the line below and the code 0 tell the parent so.
        VexaWindow window(QStringList{QStringLiteral("/opt/vexa/Vantelor_Vexa")});
        window.show();
        printf("window shown\n");
        return 0;
    }
    TestDocks test;
    // qExec() returns the number of failed tests, so the process ends with 0 only if none failed.
    // The arguments are passed on so that single tests can be chosen by name.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_docks.moc"
