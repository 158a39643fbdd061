// The window's action rule: the camera buttons by acquisition state, mode and recording, the rules that only
// switch on or only off (so that earlier runs show), the panels' start blocks and the project rules.

#include "app/VexaActionRule.h"
#include "app/VexaShellActions.h"
#include "app/VexaWindow.h"
#include "vexa_paths.h"

#include "support/SettingsHome.h"

#include "acqcontrol/VexaAcqLineScan.h"
#include "acquisition/VexaAcquisition.h"
#include "live/VexaAcqWidget.h"
#include "live/VexaLiveActions.h"
#include "project/VexaProject.h"
#include "tools/VexaBenchmarkWidget.h"
#include "views/ui/VexaImageListWidget.h"
#include "workbench/VexaWorkbench.h"

#include <QAction>
#include <QDir>
#include <QListWidget>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Checks the window's action rule by handing hand-built inputs to one real window and comparing
// the text, icon and on or off state of its actions with tables of expectations. The window is
// built once, and every case shares it. Since the rule may leave an action as it was, each case
// first applies the empty inputs and then its own, and some cases apply several inputs in a row to
// see what stays from the earlier ones. The camera buttons are run through every combination of
// state, view, recording and conditions, while the other actions are sampled case by case. One
// case sets the live handling's own fields instead, to check that the window gathers the inputs
// correctly.
enum Icon { Play, Pause, Record, Stop, Unchanged };

// A view of the window: the mode word, and for images mode whether the camera-view choice is the scan view.
struct View {
    // The table rows below refer to a view by this exact text. A misspelt name there would
    // silently fall through to the row for the other views.
    const char *name;
    int word;
    // The rule's inputs have no field for this choice; apply() sets it on the window's scan view
    // action, where the rule finds it.
    bool scanViewChecked;
};
// The first two entries share the word 273, so only the checked scan view tells them apart. The
// test data stores the index into this array, not the name.
const View views[] = {{"images", 273, false}, {"images, scan view chosen", 273, true},
                      {"review", 274, false}, {"live", 289, false},
                      {"scan", 290, false},   {"operator", 512, false}};

// When a button is on: always, never, or with the camera free and perhaps the references or the scan rule.
enum When { Off, On, Free, FreeAndReferences, FreeAndScanAllowed };

// The camera-button table, row by row: the acquisition states and views a row holds for ("" any other view of
// the same states), then whether it depends on recording, then text, icon and when-on of each button.
struct ButtonRow {
    // Together with views and recording this is the key of a row. Within the rows that name a
    // view, and within those that do not, no two match the same combination, so the order of the
    // rows does not matter.
    QList<int> states;
    QStringList views;
    // Compared with int(recording), so 0 and 1 must stay the values of false and true.
    int recording; // -1 either, 0 not recording, 1 recording
    // "?" stands for a text the rule must not touch, because cameraButtons() writes "?" on both
    // buttons before it applies the rule.
    const char *playText;
    Icon playIcon;
    When playOn;
    const char *recordText;
    Icon recordIcon;
    When recordOn;
};

const QList<ButtonRow> &buttonTable()
{
    // For example, in state 1 the review view takes the first row, where saving is on even with a
    // busy camera. The live view is named in no row for state 1, so it takes the general one: play
    // needs a free camera, and record needs the references too.
    static const QList<ButtonRow> rows = {
        {{-1, 0, 1}, {"review"}, -1, "Scan", Play, Off, "Save and continue", Record, On},
        {{-1, 0}, {}, -1, "?", Unchanged, Off, "?", Unchanged, Off},
        {{1},
         {"scan", "images, scan view chosen"},
         -1,
         "Scan",
         Play,
         FreeAndReferences,
         "Save",
         Record,
         FreeAndScanAllowed},
        {{1}, {}, -1, "Play", Play, Free, "Record", Record, FreeAndReferences},
        {{2}, {"scan"}, -1, "Stop", Stop, Free, "Save", Record, Off},
        {{2}, {}, 1, "Pause", Pause, Off, "Stop", Stop, Free},
        {{2}, {}, 0, "Pause", Pause, Free, "Record", Record, FreeAndReferences},
        {{3}, {"scan"}, -1, "Stop", Stop, Off, "Save", Record, Off},
        {{3}, {}, 1, "Pause", Pause, Off, "Stop", Stop, Off},
        {{3}, {}, 0, "Pause", Pause, Off, "Record", Record, Off},
    };
    return rows;
}

// Searches the table twice, first for rows that name the view, then for rows with an empty view
// list. State 2 with "scan" while recording finds the Stop and Save row in the first pass and
// never sees the recording rows; "live" while recording finds nothing there and gets Pause and
// Stop from the second.
const ButtonRow *findRow(int state, const QString &view, bool recording)
{
    // A row naming the view wins over the row for the other views of the same states.
    for (bool named : {true, false})
        for (const ButtonRow &row : buttonTable())
            if (row.states.contains(state) && (named ? row.views.contains(view) : row.views.isEmpty()) &&
                (row.recording < 0 || row.recording == int(recording)))
                return &row;
    // Reached for a combination the table lacks; the caller verifies the pointer before it reads
    // the row.
    return nullptr;
}

// Turns a table entry into the expected enabled state for one set of conditions. FreeAndReferences
// with a free camera but no references gives false, for example.
bool holds(When when, bool free, bool references, bool scanAllowed)
{
    switch (when) {
    case Off:
        return false;
    case On:
        return true;
    case Free:
        return free;
    case FreeAndReferences:
        return free && references;
    case FreeAndScanAllowed:
        return free && scanAllowed;
    }
    // The switch has no default, so this covers a value outside the enumerators and counts it as
    // off.
    return false;
}

// A project that can be acquired live, with one image shown and selected, and an idle camera.
VexaActionInputs liveProject()
{
    VexaActionInputs in;
    in.hasProject = true;
    // The format decides whether the rule handles the camera actions at all: with 14 in its place
    // they are left alone or switched off, as camerasOfOtherFormatsKeepTheReset() shows.
    in.formatId = 19;
    in.displayedImageKind = 1;
    in.imageCount = 1;
    in.imageRow = 0;
    in.imageSelected = true;
    in.currentImage = 0;
    in.acquisition = true;
    // The cases use -1 for no camera chosen, 0 for a closed one, 1 for an open idle one and 2 for
    // a running one. In state 3 the table has both camera buttons off whatever else holds.
    in.acquisitionState = 1;
    in.sessionPanel = true;
    return in;
}

} // namespace

// What a case of the rule table changes in the idle live project.
using SetUp = std::function<void(VexaActionInputs &)>;
// Lets Qt Test keep the function in a data column. The macro has to stand outside any namespace,
// so it comes after the unnamed one is closed.
Q_DECLARE_METATYPE(SetUp)

class TestActions : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase() once at the start, init() before every data row and
    // cleanupTestCase() once at the end. The tests run in the order they are declared, so the one
    // that shows the window comes last.
    void initTestCase();
    void init();
    void cleanupTestCase();
    void cameraButtons_data();
    void cameraButtons();
    void rules_data();
    void rules();
    void switchedOnUntilTheResetHolds();
    void camerasOfOtherFormatsKeepTheReset();
    void busyCameraBlocksThePanels();
    void cameraViewsFollowTheProcessing();
    void readsTheWindowsState();
    void screenshots();

private:
    // Gives null for a name the window does not have, and the callers here use the result at once.
    // rules() therefore does its own lookup, so that it can report the missing name.
    QAction *action(const char *name) const { return window->findChild<QAction *>(QLatin1String(name)); }
    // Sets the scan view choice and then runs the rule. Leaving out the second argument unchecks
    // the choice; it does not keep the earlier one.
    void apply(const VexaActionInputs &in, bool scanViewChecked = false);

    // Declared before the window so that it outlives it: members are destroyed in reverse order,
    // and the window's settings lie in this folder.
    QTemporaryDir dir;
    std::unique_ptr<VexaWindow> window;
    // Belongs to the window and is only valid as long as the window is.
    VexaShellActions *shell = nullptr;
};

void TestActions::initTestCase()
{
    QVERIFY(dir.isValid());
    window = vexaMainWindowAtHome(dir);
    shell = window->shellActions();
}

void TestActions::init()
{
    // Every case starts from the window as construction left it: no project, nothing acquiring.
    apply(VexaActionInputs());
}

void TestActions::cleanupTestCase()
{
    // Destroys the window while the application and its settings folder still exist. The shell
    // pointer must not be used after this.
    window.reset();
}

void TestActions::apply(const VexaActionInputs &in, bool scanViewChecked)
{
    {
        // Keeps whatever is connected to the action from reacting to the test's own change. The
        // block ends before the rule runs, so signals from the rule's changes get through.
        const QSignalBlocker blocker(action("actionAcqScanView"));
        action("actionAcqScanView")->setChecked(scanViewChecked);
    }
    shell->applyActionRule(in);
}

// Makes 5 states x 6 views x 2 recording values x 8 conditions = 480 rows. The bits of conditions
// are free (1), references (2) and scan allowed (4), so 5 means a free camera that may scan but
// has no references.
void TestActions::cameraButtons_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("view");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<bool>("free");
    QTest::addColumn<bool>("references");
    QTest::addColumn<bool>("scanAllowed");
    for (int state = -1; state <= 3; ++state)
        for (int v = 0; v < int(sizeof(views) / sizeof(views[0])); ++v)
            for (bool recording : {false, true})
                for (int conditions = 0; conditions < 8; ++conditions)
                    QTest::addRow("S=%d %s%s free=%d refs=%d scan=%d", state, views[v].name,
                                  recording ? " recording" : "", conditions & 1, (conditions >> 1) & 1,
                                  (conditions >> 2) & 1)
                        << state << v << recording << bool(conditions & 1) << bool(conditions & 2)
                        << bool(conditions & 4);
}

// Looks up the expected row, applies the matching inputs and compares both buttons. The expected
// values come from the table alone, not from anything the rule computes.
void TestActions::cameraButtons()
{
    QFETCH(int, state);
    QFETCH(int, view);
    QFETCH(bool, recording);
    QFETCH(bool, free);
    QFETCH(bool, references);
    QFETCH(bool, scanAllowed);
    const ButtonRow *row = findRow(state, QLatin1String(views[view].name), recording);
    QVERIFY(row);

    VexaActionInputs in = liveProject();
    in.acquisitionState = state;
    in.modeWord = views[view].word;
    in.recordingScan = recording;
    // A running benchmark is the means used here to make the camera busy; frames still queued in
    // the camera are another, tried in readsTheWindowsState().
    in.benchmarkRunning = !free;
    in.referencesDefined = references;
    in.scanAllowed = scanAllowed;
    QAction *play = action("actionCameraPlayPause");
    QAction *record = action("actionCameraRecordStop");
    // Puts both buttons into a known state that the rule itself does not produce, so that an
    // Unchanged entry can be told from one the rule has written.
    for (QAction *button : {play, record}) {
        button->setText(QStringLiteral("?"));
        button->setIcon(QIcon());
    }
    apply(in, views[view].scanViewChecked);

    // QIcon has no comparison operator, but copies of one icon share their cache key. An icon left
    // alone is still the null icon set above.
    auto iconKey = [this](Icon icon) {
        // The first four Icon values serve as indexes into buttonIcons, so their order must match
        // that array; Unchanged must never reach the index.
        return icon == Unchanged ? QIcon().cacheKey() : shell->buttonIcons[icon].cacheKey();
    };
    QCOMPARE(play->text(), QLatin1String(row->playText));
    QCOMPARE(play->icon().cacheKey(), iconKey(row->playIcon));
    QCOMPARE(play->isEnabled(), holds(row->playOn, free, references, scanAllowed));
    QCOMPARE(record->text(), QLatin1String(row->recordText));
    QCOMPARE(record->icon().cacheKey(), iconKey(row->recordIcon));
    QCOMPARE(record->isEnabled(), holds(row->recordOn, free, references, scanAllowed));
    // The start and stop entries of the Camera menu follow the play button of the same run.
    QCOMPARE(action("actionAcqStart")->isEnabled(), state == 1 && play->isEnabled());
    // While recording in the live view the play button is off in state 2, so this entry must be
    // off as well; the record button does the stopping there.
    QCOMPARE(action("actionAcqStop")->isEnabled(), state == 2 && play->isEnabled());
}

void TestActions::rules_data()
{
    // Each case: what differs from the idle live project, and the actions expected on ("+") or off ("-").
    QTest::addColumn<SetUp>("setUp");
    // Each entry is a sign followed by the object name of the action.
    QTest::addColumn<QStringList>("expected");
    using In = VexaActionInputs;
    // Starts from empty inputs instead of the live project. Undo and redo are expected on even
    // without a project, since they follow their counts.
    QTest::newRow("no project") << SetUp([](In &in) {
        in = In();
        in.sessionPanel = true;
        in.undoCount = 2;
        in.redoCount = 1;
    }) << QStringList{"-actionFileSaveProject", "-actionViewLabels",    "-actionCameraPlayPause",
                      "-actionModeCamera",      "-actionAcqInitialize", "+actionUndoLastStroke",
                      "+actionRedoLabelStroke", "+actionModeOperator"};
    // A single undo entry is not enough: undo stays off with a count of 1, while the case above
    // has it on with 2.
    QTest::newRow("one undo entry") << SetUp([](In &in) {
        in.acquisitionState = 0;
        in.undoCount = 1;
    }) << QStringList{"-actionUndoLastStroke", "-actionRedoLabelStroke"};
    // Differs from the next case only in the selected image. The five actions expected off here
    // are the first five expected on there.
    QTest::newRow("camera open, no image selected") << SetUp([](In &in) {
        in.imageSelected = false;
        in.classifier = true;
        in.enoughTrainingData = true;
    }) << QStringList{"-actionFileSaveProject", "-actionViewImagePreview", "-actionViewLabels",
                      "-actionTrainClassifier", "-actionReRunExecution",   "+actionViewZoomIn",
                      "+actionCameraPlayPause"};
    QTest::newRow("camera open, image selected") << SetUp([](In &in) {
        in.classifier = true;
        in.enoughTrainingData = true;
    }) << QStringList{"+actionFileSaveProject", "+actionViewImagePreview", "+actionViewLabels",
                      "+actionTrainClassifier", "+actionReRunExecution",   "+actionFileRemoveImages",
                      "-actionCropMode"};
    QTest::newRow("no current class row")
        << SetUp([](In &in) { in.classRow = -1; }) << QStringList{"+actionClassEditName", "+actionClassRemove"};
    QTest::newRow("first class current") << SetUp([](In &in) {
        in.classRow = 0;
    }) << QStringList{"-actionClassEditName", "-actionClassRemove", "-actionMergeClassTo"};
    QTest::newRow("session started") << SetUp([](In &in) {
        in.sessionStarted = true;
        in.signedIn = true;
    })
                                     << QStringList{"-actionConfigureDatabase", "-actionAddUser", "-actionSignIn",
                                                    "-actionSignOut", "-actionModeOperator"};
    // Differs from the case before only in the pause: signing out becomes possible, while the
    // database settings stay off.
    QTest::newRow("session paused") << SetUp([](In &in) {
        in.sessionStarted = true;
        in.sessionPaused = true;
        in.signedIn = true;
    }) << QStringList{"-actionConfigureDatabase", "+actionSignOut"};
    // Labelled samples are enough to export class data, but exporting a cube needs a current cube,
    // which the classifier case below adds.
    QTest::newRow("closed camera, images without a cube") << SetUp([](In &in) {
        in.acquisitionState = 0;
        in.cropState = 2;
        in.labelledSamples = 5;
    }) << QStringList{"+actionAcqInitialize",   "-actionAcqFindSources", "+actionCropMode",     "+actionCropCube",
                      "+actionClassExportData", "-actionExportCube",     "+actionModeOperator", "+actionModeImages"};
    QTest::newRow("no camera chosen") << SetUp([](In &in) {
        in.acquisitionState = -1;
        in.acquisition = false;
    }) << QStringList{"+actionAcqFindSources", "-actionModeCamera", "-actionModeOperator", "+actionAcqUnloadPlugins"};
    QTest::newRow("current cube with classifier and compiled segmenter") << SetUp([](In &in) {
        in.acquisitionState = 0;
        in.currentCube = true;
        in.classifier = true;
        in.segmenterCompiled = true;
        in.regressionVariables = 1;
    }) << QStringList{"+actionExportCube",       "+actionExportDecisionImages", "+actionExportObjectResults",
                      "-actionExportRegResults", "+actionObjectConfmat",        "+actionAddPointAnnotation",
                      "+actionViewNextBand",     "-actionRetrainClassifier"};
    // Differs from the next case only in scanInMemoryCompressible, which is what switches the
    // drawn mask and its clearing on.
    QTest::newRow("scan in memory for the compressor")
        << SetUp([](In &in) {
               in.acquisitionState = 0;
               in.modeWord = 274;
               in.scanInMemory = true;
               in.scanInMemoryCompressible = true;
           })
        << QStringList{"+actionMaskDrawn", "+actionClearMask", "-actionMaskObjects", "+actionCameraModeRaw",
                       "-actionCameraModeCorrected"};
    QTest::newRow("scan in memory of another layout") << SetUp([](In &in) {
        in.acquisitionState = 0;
        in.modeWord = 274;
        in.scanInMemory = true;
    }) << QStringList{"-actionMaskDrawn", "-actionClearMask", "-actionViewForegroundMask"};
}

void TestActions::rules()
{
    QFETCH(SetUp, setUp);
    QFETCH(QStringList, expected);
    // Each row changes a fresh copy of the live project, so nothing carries over from one row's
    // inputs to the next.
    VexaActionInputs in = liveProject();
    setUp(in);
    apply(in);
    for (const QString &entry : expected) {
        // Drops the sign, so "+actionCropMode" looks up actionCropMode. The whole entry serves as
        // the failure message, because one row checks several actions.
        QAction *a = window->findChild<QAction *>(entry.mid(1));
        QVERIFY2(a, qPrintable(entry));
        QVERIFY2(a->isEnabled() == entry.startsWith(QLatin1Char('+')), qPrintable(entry));
    }
}

void TestActions::switchedOnUntilTheResetHolds()
{
    // Saving is switched on by images in the project and off only by the reset, not when the images go.
    VexaActionInputs in = liveProject();
    // The camera is closed because, with an open one and no image selected, the rule table expects
    // saving to be off.
    in.acquisitionState = 0;
    apply(in);
    QVERIFY(action("actionFileSaveProject")->isEnabled());
    in.imageCount = 0;
    in.imageRow = -1;
    in.imageSelected = false;
    apply(in);
    QVERIFY(action("actionFileSaveProject")->isEnabled());
    // A running batch brings on the reset that switches saving off.
    in.batchRunning = true;
    apply(in);
    QVERIFY(!action("actionFileSaveProject")->isEnabled());
    // The end of the batch does not bring saving back, since there is no longer an image to switch
    // it on.
    in.batchRunning = false;
    apply(in);
    QVERIFY(!action("actionFileSaveProject")->isEnabled());
}

void TestActions::camerasOfOtherFormatsKeepTheReset()
{
    // An ENVI project is not acquired live: whatever the camera does, its actions keep what the reset left.
    VexaActionInputs in = liveProject();
    in.formatId = 14;
    // Switched on by hand because an action that starts off would look the same whether the rule
    // left it alone or switched it off.
    for (QAction *a : {action("actionCameraPlayPause"), action("actionAcqCloseDevice"), action("actionModeCamera")})
        a->setEnabled(true);
    // State 2 is left out because it is the one that resets these actions; it follows below.
    for (int state : {-1, 0, 1, 3}) {
        in.acquisitionState = state;
        apply(in);
        QVERIFY(action("actionCameraPlayPause")->isEnabled());
        QVERIFY(action("actionAcqCloseDevice")->isEnabled());
    }
    in.acquisitionState = 2;
    apply(in);
    // Once state 2 has switched the actions off, no other state may switch them on again, so the
    // loop goes through all five.
    for (int state : {2, 1, 0, -1, 3}) {
        in.acquisitionState = state;
        apply(in);
        QVERIFY(!action("actionCameraPlayPause")->isEnabled());
        QVERIFY(!action("actionAcqCloseDevice")->isEnabled());
        QVERIFY(!action("actionModeCamera")->isEnabled());
    }
    QVERIFY(!action("actionExportImagesAndProjectInROI")->isVisible());
    QVERIFY(!window->findChild<QMenu *>(QStringLiteral("menuSetSource"))->isEnabled());
}

void TestActions::busyCameraBlocksThePanels()
{
    // Both sit in tabs behind the front one, where the docking library takes them out of the window's tree.
    VexaAcqWidget *acquisition = window->acquisitionWidget;
    // Taken from the window's member, because a findChild() from the window would not reach it.
    VexaBenchmarkWidget *benchmark = window->benchmarkWidget;
    VexaActionInputs in = liveProject();
    apply(in);
    QVERIFY(!acquisition->startBlocked());
    QVERIFY(!benchmark->startBlocked());
    QVERIFY(action("actionAcqCloseDevice")->isEnabled());

    // With the camera idle, the benchmark alone has to block both panels and the camera's own
    // actions.
    in.benchmarkRunning = true;
    apply(in);
    QVERIFY(!action("actionCameraPlayPause")->isEnabled());
    QVERIFY(!action("actionAcqCloseDevice")->isEnabled());
    QVERIFY(acquisition->startBlocked());
    QVERIFY(benchmark->startBlocked());

    // Recording a scan blocks the tools but not the camera's own pause.
    in.benchmarkRunning = false;
    // A running scan in the scan view: the play button reads Stop there and needs only a free
    // camera, so it stays on although a scan is being recorded.
    in.acquisitionState = 2;
    in.modeWord = 290;
    in.recordingScan = true;
    apply(in);
    QVERIFY(action("actionCameraPlayPause")->isEnabled());
    QVERIFY(!acquisition->startBlocked());
    QVERIFY(benchmark->startBlocked());
    QVERIFY(!window->imageListWidget->isEnabled());
    QVERIFY(!action("actionModeImages")->isEnabled());

    // The recording flag is still set from above, so it is the change from state 2 to 3 that
    // blocks the acquisition panel too.
    in.acquisitionState = 3;
    apply(in);
    QVERIFY(acquisition->startBlocked());
    QVERIFY(benchmark->startBlocked());
}

void TestActions::cameraViewsFollowTheProcessing()
{
    const char *const names[] = {"actionCameraModeRaw", "actionCameraModeCorrected", "actionCameraModeDecisions",
                                 "actionCameraModeObjects", "actionCameraModeRegression"};
    // Lists every checked view, so comparing with a list of one name also proves that the other
    // four are unchecked.
    auto checked = [&]() {
        QStringList result;
        for (const char *name : names)
            if (action(name)->isChecked())
                result << QLatin1String(name);
        return result;
    };
    VexaActionInputs in = liveProject();
    in.modeWord = 289;
    in.correctionReady = true;
    in.classifierPrepared = true;
    in.segmentationPrepared = true;
    in.applyClassifier = true;
    apply(in);
    for (const char *name : {"actionAcqApplyCorrection", "actionAcqApplyClassifier", "actionAcqObjectSegmentation"})
        action(name)->setChecked(true);
    // The rule has to run again to take up the boxes just checked. With all three steps on, the
    // last one, the objects, decides the view.
    apply(in);
    QCOMPARE(checked(), QStringList{"actionCameraModeObjects"});
    QVERIFY(action("actionCameraModeDecisions")->isEnabled());
    // Without the segmentation the view falls back one step, to the decisions.
    action("actionAcqObjectSegmentation")->setChecked(false);
    apply(in);
    QCOMPARE(checked(), QStringList{"actionCameraModeDecisions"});

    // The operator view shows what the live view is set to, and offers only what a started session allows.
    in.modeWord = 512;
    // The value 1 selects the corrected view, although the classifier box is still checked from
    // above.
    in.controlledLiveView = 1;
    in.acquisitionControlled = true;
    apply(in);
    QCOMPARE(checked(), QStringList{"actionCameraModeCorrected"});
    QVERIFY(!action("actionCameraModeRaw")->isEnabled());
    QVERIFY(!action("actionCameraModeDecisions")->isEnabled());
    in.sessionStarted = true;
    apply(in);
    QVERIFY(action("actionCameraModeDecisions")->isEnabled());

    // The scan view with an idle camera marks what the acquisition applies.
    in.modeWord = 290;
    // The scan view goes by this input: the raw view is expected even though applyClassifier is
    // still true.
    in.applyCorrection = false;
    apply(in);
    QCOMPARE(checked(), QStringList{"actionCameraModeRaw"});
    for (const char *name : {"actionAcqApplyCorrection", "actionAcqApplyClassifier"})
        action(name)->setChecked(false);
}

void TestActions::readsTheWindowsState()
{
    // Through the window: the acquisition state, the mode and the recording come from the live handling, the
    // format from the project.
    VexaLiveActions *live = window->liveActions();
    // Stays owned by the test; the live handling only gets a plain pointer, which is taken back
    // before the test ends.
    auto acquisition = std::make_unique<VexaAcqLineScan>();
    window->workbench()->replaceProject(new VexaProject(19));
    live->currentAcquisition = acquisition.get();
    live->acquisitionState = 2;
    // Sets the field directly instead of calling setMode(), so only updateActions() evaluates the
    // new mode.
    shell->modeWord = 290;
    window->updateActions();
    QCOMPARE(action("actionCameraPlayPause")->text(), QStringLiteral("Stop"));
    QVERIFY(action("actionCameraPlayPause")->isEnabled());
    QCOMPARE(action("actionCameraRecordStop")->text(), QStringLiteral("Save"));

    // The same running camera in the live view, now recording: the table's row for state 2 with
    // recording has Pause off and Stop on.
    shell->modeWord = 289;
    acquisition->recording = true;
    window->updateActions();
    QCOMPARE(action("actionCameraPlayPause")->text(), QStringLiteral("Pause"));
    QVERIFY(!action("actionCameraPlayPause")->isEnabled());
    QCOMPARE(action("actionCameraRecordStop")->text(), QStringLiteral("Stop"));
    QVERIFY(action("actionCameraRecordStop")->isEnabled());

    // Frames still queued in the camera being processed: it is not free.
    acquisition->processingQueuedBuffers = true;
    // Stop was on just before, so the queued frames alone account for its being off now.
    window->updateActions();
    QVERIFY(!action("actionCameraRecordStop")->isEnabled());

    // Detaches the camera and the project and goes back to images mode, because the window
    // outlives the local acquisition and is used by the next test.
    live->acquisitionState = -1;
    live->currentAcquisition = nullptr;
    shell->modeWord = 273;
    window->workbench()->replaceProject(nullptr);
    window->updateActions();
    QVERIFY(!action("actionCameraPlayPause")->isEnabled());
}

void TestActions::screenshots()
{
    // The camera tool bar as the rule leaves it with an open camera, and while a scan is acquired.
    window->resize(1400, 900);
    // The other tests need no visible window; only the screenshots do.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // QPixmap::save() does not create missing folders.
    QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
    const struct {
        int word, state;
        const char *file;
    } shots[] = {{289, 1, "main_window_camera_open.png"}, {290, 2, "main_window_camera_scanning.png"}};
    for (const auto &shot : shots) {
        // Switches the window's mode for real, so that the picture shows the matching layout. The
        // rule is applied afterwards, so the buttons show the inputs built here.
        shell->setMode(shot.word);
        VexaActionInputs in = liveProject();
        in.modeWord = shot.word;
        in.acquisitionState = shot.state;
        in.referencesDefined = true;
        in.correctionReady = true;
        apply(in);
        // Runs the event loop briefly so that pending layout and paint events are handled before
        // the picture is taken.
        QTest::qWait(50);
        QVERIFY(window->grab().save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/") + QLatin1String(shot.file)));
    }
    shell->setMode(273);
}

// Supplies main() with a QApplication, which the window needs. The moc output is included below it
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestActions)
#include "tst_actions.moc"
