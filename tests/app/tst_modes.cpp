// The window's mode word: the transitions, who holds Space, the locked operator view and its reduced window.

#include "app/VexaShellActions.h"
#include "app/VexaWindow.h"
#include "vexa_paths.h"

#include "support/SettingsHome.h"
#include "workbench/VexaWorkbench.h"

#include <qtadvanceddocking/DockManager.h>
#include <qtadvanceddocking/DockWidget.h>

#include <QAction>
#include <QDir>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

#include <memory>

// Drives one real window, built once and shared by the cases, through its modes and checks what
// follows: the mode word, the holder of Space, and which docks and bars are visible. Requests go
// in through setMode() and the result is read from modeWord; some cases also write the shell's
// fields directly to set up a state. init() runs before every case and every data row and brings
// the window back to an unlocked labelling mode. collapseStepper() works on a small splitter of
// its own instead.
class TestModes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void transitions_data();
    void transitions();
    void isMode();
    void operatorView();
    void collapseStepper_data();
    void collapseStepper();

private:
    // Gives null for an unknown name, and the callers use the result unchecked, so each name must
    // match an action's object name exactly.
    QAction *action(const char *name) const { return window->findChild<QAction *>(QLatin1String(name)); }
    // Declared before the window, so the folder outlives it: members are destroyed in reverse
    // order.
    QTemporaryDir dir;
    std::unique_ptr<VexaWindow> window;
    // Fetched from the window and not deleted here; valid only while the window lives.
    VexaShellActions *shell = nullptr;
};

void TestModes::initTestCase()
{
    // When initTestCase() fails, Qt Test runs none of the cases, so they can rely on window and
    // shell.
    QVERIFY(dir.isValid());
    window = vexaMainWindowAtHome(dir);
    window->resize(1400, 900);
    // Needed by operatorView(): isVisible() is false for every bar while its window is hidden.
    window->show();
    shell = window->shellActions();
}

void TestModes::init()
{
    // The lock has to go first, since a locked shell ignores the setMode() below.
    shell->modeChangeLocked = false;
    // Without this, a scan view left on by an earlier row would turn a camera request into 290
    // instead of 289.
    action("actionAcqScanView")->setChecked(false);
    shell->setMode(VexaMode::Labelling);
}

void TestModes::cleanupTestCase()
{
    // The window goes while its settings folder still exists; shell must not be used after this.
    window.reset();
}

void TestModes::transitions_data()
{
    // Played in order. -1 is no mode but a marker at which transitions() sets the lock.
    QTest::addColumn<QList<int>>("requests");
    QTest::addColumn<bool>("scanView");
    QTest::addColumn<int>("word");
    // Empty means that none of the three candidate actions may hold Space.
    QTest::addColumn<QString>("spaceHolder");
    QTest::addColumn<QString>("checkedMode");
    // The detour over 274 gives Space to another action first, so the row also shows 273 taking it
    // back.
    QTest::newRow("labelling") << QList<int>{274, 273} << false << 273 << "actionPreviousLabelLayer"
                               << "actionModeImages";
    QTest::newRow("compression review") << QList<int>{274} << false << 274 << "actionCameraRecordStop"
                                        << "actionModeImages";
    // 288 is 0x120, a camera request that leaves the view open: the scan view action decides
    // between 289 (0x121) and 290 (0x122).
    QTest::newRow("camera request, live view") << QList<int>{288} << false << 289 << "actionCameraPlayPause"
                                               << "actionModeCamera";
    QTest::newRow("camera request, scan view") << QList<int>{288} << true << 290 << "actionCameraPlayPause"
                                               << "actionModeCamera";
    QTest::newRow("scan view to live view") << QList<int>{290, 289} << false << 289 << "actionCameraPlayPause"
                                            << "actionModeCamera";
    QTest::newRow("camera back to images") << QList<int>{289, 273} << false << 273 << "actionPreviousLabelLayer"
                                           << "actionModeImages";
    QTest::newRow("operator view") << QList<int>{512} << false << 512 << ""
                                   << "actionModeOperator";
    // Both requests after the lock are dropped, one for images and one for the camera, so the word
    // stays 512.
    QTest::newRow("locked operator view ignores images") << QList<int>{512, -1, 273, 288} << false << 512 << ""
                                                         << "actionModeOperator";
}

void TestModes::transitions()
{
    QFETCH(QList<int>, requests);
    QFETCH(bool, scanView);
    QFETCH(int, word);
    QFETCH(QString, spaceHolder);
    QFETCH(QString, checkedMode);
    action("actionAcqScanView")->setChecked(scanView);
    for (int request : requests) {
        if (request == -1)
            shell->modeChangeLocked = true; // what the operator switch does right after entering
        else
            shell->setMode(request);
    }
    QCOMPARE(shell->modeWord, word);
    // Collects every holder rather than stopping at the first, because two enabled actions sharing
    // a key make it ambiguous in Qt and neither is triggered.
    QStringList holders;
    for (const char *name : {"actionPreviousLabelLayer", "actionCameraRecordStop", "actionCameraPlayPause"})
        if (action(name)->shortcut() == QKeySequence(Qt::Key_Space))
            holders << QLatin1String(name);
    QCOMPARE(holders, spaceHolder.isEmpty() ? QStringList() : QStringList{spaceHolder});
    // The operator switch is a plain action, not a checkable one.
    if (action(qPrintable(checkedMode))->isCheckable())
        QVERIFY(action(qPrintable(checkedMode))->isChecked());
    // Several rows end in the same word and write the same picture; the last one stays.
    if (word == 289 || word == 273) {
        // The window in images and in camera mode, with the tool bars rebuilt for each.
        QTest::qWait(50);
        QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
        QVERIFY(window->grab().save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/main_window_mode_%1.png").arg(word)));
    }
    if (word == 512) {
        // Unlock before the request, or it would be ignored and the window would stay in the
        // operator view.
        shell->modeChangeLocked = false;
        shell->setMode(273);
    }
}

void TestModes::isMode()
{
    // All bits of the mask must be set in the word. 0x122 fits only 290 (0x122), as 289 (0x121)
    // shares just 0x120 with it; 0x002 fits 274 (0x112) and 290; mask 0 fits every word.
    const struct {
        int mask;
        QList<int> trueIn;
    } rows[] = {{0x122, {290}}, {0x100, {273, 274, 289, 290}}, {0, {273, 274, 289, 290, 512}}, {0x002, {274, 290}}};
    for (const auto &row : rows)
        for (int word : {273, 274, 289, 290, 512}) {
            // Written straight into the field, so the window itself is not switched for each of
            // the 20 combinations.
            shell->modeWord = word;
            QCOMPARE(shell->isMode(row.mask), row.trueIn.contains(word));
        }
    // Only the field was changed, so it is set back to a word that matches the window's images
    // mode.
    shell->modeWord = 273;
}

void TestModes::operatorView()
{
    // Before the operator view was ever left, going back restores nothing.
    QVERIFY(shell->developerWindowState.isEmpty());
    shell->setMode(512);
    auto *manager = window->findChild<ads::CDockManager *>(QStringLiteral("dockManager"));
    QStringList open;
    for (ads::CDockWidget *dock : manager->dockWidgetsMap())
        if (!dock->isClosed())
            open << dock->objectName();
    // Sorted, so the comparison depends only on which docks are open; one too many fails just like
    // a missing one.
    open.sort();
    QCOMPARE(open, (QStringList{"ImageLabel", "Output", "Session"}));
    QVERIFY(!window->menuBar()->isVisible());
    QVERIFY(!window->statusBar()->isVisible());
    QVERIFY(window->findChild<QToolBar *>(QStringLiteral("operatorToolBar"))->isVisible());
    QVERIFY(!window->findChild<QToolBar *>(QStringLiteral("mainToolBar"))->isVisible());
    // The text names the view a click leads to: "Developer" in here, "Operator" once back outside.
    QCOMPARE(action("actionModeOperator")->text(), QStringLiteral("Developer"));
    QCOMPARE(window->contextMenuPolicy(), Qt::NoContextMenu);

    // Shortcuts do not fire: the override is taken before any action sees it.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    // Events start out accepted, so without this the check below would pass even if nobody handled
    // the event.
    override.ignore();
    QApplication::sendEvent(window.get(), &override);
    // An accepted override makes Qt deliver the key as an ordinary key press instead of triggering
    // a shortcut.
    QVERIFY(override.isAccepted());

    QTest::qWait(200);
    QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
    QVERIFY(window->grab().save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/main_window_operator_view.png")));

    shell->setMode(273);
    QVERIFY(window->menuBar()->isVisible());
    QVERIFY(window->statusBar()->isVisible());
    QVERIFY(!window->findChild<QToolBar *>(QStringLiteral("operatorToolBar"))->isVisible());
    QCOMPARE(action("actionModeOperator")->text(), QStringLiteral("Operator"));
}

void TestModes::collapseStepper_data()
{
    // Upper pane first, lower pane second; each pair adds up to 400. Collapsing gives the lower
    // pane's 100 to the upper one, and opening takes 40 back from it.
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<bool>("collapse");
    QTest::addColumn<QList<int>>("after");
    QTest::newRow("collapse") << QList<int>{300, 100} << true << QList<int>{400, 0};
    QTest::newRow("open") << QList<int>{400, 0} << false << QList<int>{360, 40};
}

void TestModes::collapseStepper()
{
    QFETCH(QList<int>, before);
    QFETCH(bool, collapse);
    QFETCH(QList<int>, after);
    // Over a bare workbench: the algorithm on the two pane sizes, apart from the docking library's layout.
    QWidget root;
    VexaWorkbench workbench(&root, nullptr);
    VexaShellActions actions(workbench);
    // Declared after root so that it is destroyed first; otherwise root would delete a child that
    // lives on the stack.
    QSplitter splitter(Qt::Vertical, &root);
    // The splitter is not passed to collapseVorlithPanel(), so it needs this name and its place
    // under root.
    splitter.setObjectName(QStringLiteral("recordingSplitter"));
    splitter.addWidget(new QWidget);
    splitter.addWidget(new QWidget);
    // The handle takes its own width, so adding it leaves exactly 400 for the two panes.
    splitter.resize(100, 400 + splitter.handleWidth());
    splitter.setSizes(before);
    // QSplitter may adjust the sizes it is given, so the starting point is confirmed before the
    // call under test.
    QCOMPARE(splitter.sizes(), before);
    actions.collapseVorlithPanel(collapse);
    QCOMPARE(splitter.sizes(), after);
}

QTEST_MAIN(TestModes)
#include "tst_modes.moc"
