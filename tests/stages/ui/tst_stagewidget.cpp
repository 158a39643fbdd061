// The stage panel: what it shows with an empty settings file, its Slow and Fast speed on a fine-speed stage,
// moves with their speed override and limit, the settings it writes on disconnect, the scan sequence's order
// and header lines, the errors it shows once, and the keyboard filter on the main window.

#include "support/PanelHome.h"
#include "vexa_paths.h"

#include "acquisition/VexaAcquisition.h"
#include "images/VexaCorrection.h"
#include "images/VexaSpectralCube.h"
#include "stages/VexaStageBaseSerial.h"
#include "stages/ui/VexaVariablePrecisionSlider.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// Finds a panel widget by object name. findChild() also returns null when the name fits but the
// type does not, so the warning is printed before a caller dereferences the result and crashes.
template <class T> T *child(QWidget *panel, const char *name)
{
    T *found = panel->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qWarning("no child %s", name);
    return found;
}

// A stand-in whose moves end at once, each reported as reached: the scan sequence runs on its events.
class ArrivingStage : public StandInStage {
public:
    using StandInStage::StandInStage;
    int moveToPosition(int position) override
    {
        const int result = StandInStage::moveToPosition(position);
        if (result == 0)
            QTimer::singleShot(0, this, [this, position]() {
                // The position is reported, with speed 0, before the arrival is announced, so that
                // a step started by reachedPosition() finds the stage at its new place.
                report(position, 0);
                emit reachedPosition();
            });
        return result;
    }
};

// The type has to be set before connecting, because connectStage() connects the stage the panel
// holds at that moment.
void connectStandIn(PanelHost &host, VexaStageBase &stage)
{
    host.panel->setStageType(&stage);
    host.panel->connectStage();
}

// Differs from the plain acquisition only in having a shutter, which is what lets the panel offer
// the dark reference.
class ShutterCamera : public VexaAcquisition {
public:
    bool isShutterAvailable() override { return true; }
};

} // namespace

// Each test declares PanelSettings before PanelHost. The settings are then in place when the panel
// is built and, as locals are destroyed in reverse order, outlast it. A test that swaps the two
// would break both.
class TestStageWidget : public QObject {
    Q_OBJECT

private slots:
    void emptySettingsShowTheDefaults()
    {
        PanelSettings settings;
        PanelHost host;
        VexaStageWidget *panel = host.panel;
        QCOMPARE(child<QComboBox>(panel, "stageCombo")->currentText(), QStringLiteral("Vantelor Stage"));
        QCOMPARE(child<QComboBox>(panel, "stageCombo")->count(), 5);
        QVERIFY(child<QComboBox>(panel, "stageCombo")->isEnabled());
        QCOMPARE(child<QLabel>(panel, "stateLabel")->text(), QStringLiteral("Not connected"));
        QCOMPARE(child<QLabel>(panel, "currentPositionLabel")->text(), QStringLiteral("- mm"));
        QCOMPARE(child<QLabel>(panel, "currentSpeedLabel")->text(), QStringLiteral("- mm/s"));
        QCOMPARE(child<QPushButton>(panel, "connectButton")->text(), QStringLiteral("Connect"));
        // These buttons act on a stage, so they stay disabled until one is connected. QVERIFY2
        // prints the name of the button that breaks the rule.
        for (const char *name :
             {"aButton", "bButton", "cButton", "goLeftDownButton", "moveLeftDownButton", "stopButton",
              "moveRightUpButton", "goRightUpButton", "whiteStartButton", "whiteCenterButton", "scanEndButton",
              "scanStartSetButton", "speedSlowButton", "speedFastButton"})
            QVERIFY2(!child<QToolButton>(panel, name)->isEnabled(), name);
        for (const char *name : {"whiteStartSpinBox", "scanEndSpinBox"})
            QVERIFY2(!child<QSpinBox>(panel, name)->isEnabled(), name);
        QVERIFY(!child<QWidget>(panel, "speedSlider")->isEnabled());
        QVERIFY(!child<QCheckBox>(panel, "recordWhiteCheck")->isEnabled());
        QVERIFY(!child<QCheckBox>(panel, "recordDarkCheck")->isChecked());
        // The CAN stage's range 0 .. 400 gives its own default areas; its speed, 10 .. 70 mm/s, is in the middle.
        QCOMPARE(panel->whiteStartPosition(), 0);
        QCOMPARE(panel->whiteEndPosition(), 25);
        // The scan area begins where the white area ends, so by default the two share the position
        // 25 and do not overlap.
        QCOMPARE(panel->scanStartPosition(), 25);
        QCOMPARE(panel->scanEndPosition(), 400);
        QCOMPARE(panel->selectedSpeed(), 40);
        QCOMPARE(child<QLabel>(panel, "speedLabel")->text(), QStringLiteral("Speed: 40 mm/s"));
        auto *a = child<QComboBox>(panel, "aFunctionCombo");
        QCOMPARE(a->currentText(), QStringLiteral("Cycle"));
        QCOMPARE(a->itemText(9), QStringLiteral("Scan and record"));
        // An entry shows a plain text, while its data holds a numbered name that stays the same
        // when the text changes, as entry 9 does during a scan or in scan mode.
        QCOMPARE(a->itemData(11).toString(), QStringLiteral("11. Increment scan name"));
        QCOMPARE(child<QComboBox>(panel, "bFunctionCombo")->currentText(), QStringLiteral("Move left"));
        QCOMPARE(child<QComboBox>(panel, "cFunctionCombo")->currentText(), QStringLiteral("Move right"));
        // "Save" becomes available only in scan mode; scanModeKeepsItsOwnChoices() checks the
        // other side.
        QVERIFY(!panel->isActionEnabled(QStringLiteral("Save")));
        QVERIFY(panel->isActionEnabled(QStringLiteral("Cycle")));
        // Another type shows its whole range as the scan area and an empty white area.
        child<QComboBox>(panel, "stageCombo")->setCurrentText(QStringLiteral("Large Scanning Stage"));
        QCOMPARE(panel->stageByName()->name(), QStringLiteral("Large Scanning Stage"));
        QCOMPARE(panel->whiteEndPosition(), 0);
        QCOMPARE(panel->scanStartPosition(), panel->minimumPosition());
        QCOMPARE(panel->scanEndPosition(), panel->maximumPosition());
        // Goes back to the first type so that the picture taken below shows the panel's default
        // state.
        child<QComboBox>(panel, "stageCombo")->setCurrentText(QStringLiteral("Vantelor Stage"));

        host.window->resize(640, 520);
        host.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.window.get()));
        // QPixmap::save() does not create folders, so the folder has to exist before the picture
        // is saved.
        QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
        QVERIFY(host.window->grab().save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/stage_panel.png")));
        // The stop button shows its drawn square, the move buttons their arrows.
        QVERIFY(!child<QToolButton>(panel, "stopButton")->icon().isNull());
        QVERIFY(!child<QToolButton>(panel, "moveLeftDownButton")->icon().isNull());
    }

    // On this stage speeds are held in tenths of a mm/s, from 10 to 660. Slow lets the slider step
    // in those tenths, while Fast steps in whole mm/s. setAbsoluteSpeed() picks the mode by
    // itself, and the limit between the two is tested from both sides with 65 and 66.
    void slowAndFastOnAFineSpeedStage()
    {
        PanelSettings settings;
        PanelHost host;
        StandInStage stage(standInDescriptor(CapFineSpeed), 0, 200, 10, 660);
        host.panel->setStageType(&stage);
        auto *slider = child<VexaVariablePrecisionSlider>(host.panel, "speedSlider");
        auto *slow = child<QToolButton>(host.panel, "speedSlowButton");
        auto *fast = child<QToolButton>(host.panel, "speedFastButton");
        auto *label = child<QLabel>(host.panel, "speedLabel");
        QVERIFY(fast->isChecked());
        // In whole mm/s the stage's 10 to 660 becomes 1 to 66.
        QCOMPARE(slider->minimum(), 1);
        QCOMPARE(slider->maximum(), 66);
        slow->setChecked(true);
        // In tenths the slider starts at the stage's own minimum of 10, which is 1.0 mm/s. The
        // upper end stays at 66, here meaning 6.6 mm/s.
        QCOMPARE(slider->minimum(), 10);
        QCOMPARE(slider->maximum(), 66);
        // Back to Fast, so that the next call has to switch to Slow by itself.
        fast->setChecked(true);

        host.panel->setAbsoluteSpeed(65);
        QVERIFY(slow->isChecked());
        QCOMPARE(slider->value(), 65);
        QCOMPARE(label->text(), QStringLiteral("Speed: 6.5 mm/s"));
        QCOMPARE(host.panel->selectedSpeed(), 65);
        // 66 tenths are 6.6 mm/s, which Fast rounds to 7. The selected speed read back is then 7 *
        // 10 = 70 and not the 66 that was set.
        host.panel->setAbsoluteSpeed(66);
        QVERIFY(fast->isChecked());
        QCOMPARE(slider->value(), 7);
        QCOMPARE(label->text(), QStringLiteral("Speed: 7 mm/s"));
        QCOMPARE(host.panel->selectedSpeed(), 70);
    }

    // Each case sets the limit and the override, makes one move and looks at the speed that
    // reached the stage. The slider stays at 20 throughout, so 20 is the speed of a move without
    // an override.
    void movesTakeTheOverrideOnceAndTheLimit()
    {
        PanelSettings settings;
        PanelHost host;
        StandInStage stage(standInDescriptor(CapReportsSpeed), 0, 100, 5, 50);
        connectStandIn(host, stage);
        QVERIFY(host.panel->isReady());
        host.panel->setSpeed(20);

        struct Case {
            // The value handed to setSpeedOverride(). The word is reserved only in certain places
            // in C++, so it can name a field.
            int override;
            bool limited;
            // What getSpeedOverride() returns before the move: 80 is kept as 50, the stage's
            // maximum, and -5 as 0, meaning no override.
            int stored;
            // The speed the stage is given. With the limit on, it is the smaller of override and
            // slider: 40 gives 20, but 10 stays 10.
            int used;
        };
        // The override is capped at the stage's maximum and refused when not positive; the limit keeps a move
        // from going faster than the slider.
        const QList<Case> cases{{0, false, 0, 20},   {-5, false, 0, 20}, {40, false, 40, 40},
                                {80, false, 50, 50}, {40, true, 40, 20}, {10, true, 10, 10}};
        for (const Case &c : cases) {
            host.panel->setSpeedLimited(c.limited);
            host.panel->setSpeedOverride(c.override);
            QCOMPARE(host.panel->getSpeedOverride(), c.stored);
            // Cleared for each case, so that the first entry belongs to this case's move.
            stage.speeds.clear();
            host.panel->setPosition(60);
            QCOMPARE(stage.speeds.value(0), qMakePair(c.used, false));
            // The move uses the override up; without a new one the next move goes at the slider's
            // speed again.
            QCOMPARE(host.panel->getSpeedOverride(), 0);
        }
        // A move while the stage starts is dropped; while it moves it is a new target.
        stage.moves.clear();
        stage.enter(VexaStageState::Starting);
        host.panel->setPosition(30);
        stage.enter(VexaStageState::Moving);
        host.panel->setPosition(40);
        // The target 30 is not kept for later either: only 40 ever reaches the stage.
        QCOMPARE(stage.moves, (QList<int>{40}));
        // The white area's centre truncates.
        stage.enter(VexaStageState::Ready);
        // An odd sum shows the difference: (0 + 25) / 2 is 12 when cut off, where rounding would
        // give 13.
        host.panel->setWhitePosition(0, 25);
        QTest::mouseClick(child<QToolButton>(host.panel, "whiteCenterButton"), Qt::LeftButton);
        QCOMPARE(stage.moves.last(), 12);
    }

    // Follows the areas from one kit to the other through the settings file, then reopens the
    // panel on an edited file to see which stored values it accepts and what it falls back on.
    void disconnectWritesTheSettingsAndTheKitsShareTheirAreas()
    {
        PanelSettings settings;
        PanelHost host;
        auto *box = child<QComboBox>(host.panel, "stageCombo");
        box->setCurrentText(QStringLiteral("Small Scanning Kit (Moco)"));
        host.panel->setScanPosition(30, 150);
        host.panel->setWhitePosition(5, 15);
        // Not connected, the kit's own disconnect succeeds and the panel writes what it holds.
        host.panel->disconnectStage();
        QCOMPARE(settings.parsed("stage", "type"), QStringLiteral("Small Scanning Kit (Moco)"));
        // Actions are stored as their place in the function box: 0 is "Cycle", 2 "Move left" and 3
        // "Move right".
        QCOMPARE(settings.parsed("stage", "actionA"), QStringLiteral("0"));
        QCOMPARE(settings.parsed("stage", "actionB"), QStringLiteral("2"));
        QCOMPARE(settings.parsed("stage", "actionC"), QStringLiteral("3"));
        // The group belongs to both kits, not to the drive in use, which is why the Mercury kit
        // finds these values below.
        QCOMPARE(settings.parsed("stage.smallScanningKit", "scanStart"), QStringLiteral("30"));
        QCOMPARE(settings.parsed("stage.smallScanningKit", "scanEnd"), QStringLiteral("150"));
        QCOMPARE(settings.parsed("stage.smallScanningKit", "whiteStart"), QStringLiteral("5"));
        QCOMPARE(settings.parsed("stage.smallScanningKit", "speedMode"), QStringLiteral("fast"));
        QCOMPARE(settings.parsed("stage.smallScanningKit", "limitSpeed"), QStringLiteral("false"));
        // The detour over another type replaces the areas on show, so the 30 and 150 seen next
        // were read from the settings and were not simply left on the panel.
        box->setCurrentText(QStringLiteral("Large Scanning Stage"));
        QCOMPARE(host.panel->scanStartPosition(), host.panel->minimumPosition());
        box->setCurrentText(QStringLiteral("Small Scanning Kit (Mercury)"));
        QCOMPARE(host.panel->scanStartPosition(), 30);
        QCOMPARE(host.panel->scanEndPosition(), 150);
        QCOMPARE(host.panel->whiteEndPosition(), 15);

        // A new panel comes up on the saved type; a scan end kept only under the older panel-wide key serves
        // every type without its own.
        {
            // The inner block destroys the QSettings object, which writes its changes out before
            // the second panel reads the file.
            QSettings ini(settings.path, QSettings::IniFormat);
            ini.setValue(QStringLiteral("stage/scanEnd"), 300);
            ini.setValue(QStringLiteral("stage/actionB"), 10); // "Save" is hidden outside scan-in-memory mode
        }
        PanelHost again;
        QCOMPARE(child<QComboBox>(again.panel, "stageCombo")->currentText(),
                 QStringLiteral("Small Scanning Kit (Moco)"));
        // The stored 10 cannot be used outside scan mode, so the box falls back to its default, 2.
        QCOMPARE(child<QComboBox>(again.panel, "bFunctionCombo")->currentIndex(), 2);
        child<QComboBox>(again.panel, "stageCombo")->setCurrentText(QStringLiteral("Vantelor Stage"));
        // This type has stored no scan end of its own, so the old key's 300 wins over the default
        // of 400.
        QCOMPARE(again.panel->scanEndPosition(), 300);
    }

    // Plays the main window's part for a whole scan: it answers the panel's signals, hands over
    // the references and starts the camera. The stage's arrivals and these answers carry the
    // sequence from step to step.
    void scanSequenceRunsInOrderWithItsHeaderLines()
    {
        PanelSettings settings;
        PanelHost host;
        VexaStageWidget *panel = host.panel;
        ArrivingStage stage(standInDescriptor(CapReportsSpeed), 0, 100, 5, 50);
        // Moves and signals go into one list, so the comparison also checks how they are
        // interleaved.
        QStringList order;
        stage.onMove = [&order](int position) { order << QStringLiteral("move %1").arg(position); };
        panel->setStageType(&stage);
        panel->connectStage();
        panel->setWhitePosition(0, 10);
        panel->setScanPosition(20, 60);
        panel->setSpeed(7);
        bool namesComplete = true;
        // The check reads the flag by reference, so the test can change the answer later without
        // setting a new check.
        panel->setReferencesCheck([&namesComplete] { return namesComplete; });

        // Without a shutter the camera cannot record a dark reference.
        VexaAcquisition plain;
        plain.correction->kind = VexaCorrectionLine;
        panel->setAcquisition(&plain);
        QVERIFY(child<QCheckBox>(panel, "recordWhiteCheck")->isChecked());
        QVERIFY(!child<QCheckBox>(panel, "recordDarkCheck")->isEnabled());
        QVERIFY(!child<QCheckBox>(panel, "recordDarkCheck")->isChecked());
        ShutterCamera camera;
        camera.correction->kind = VexaCorrectionLine;
        panel->setAcquisition(&camera);
        // With a shutter the box is ticked again by the panel itself; the test never touches it.
        QVERIFY(child<QCheckBox>(panel, "recordDarkCheck")->isChecked());

        // The reference is set before recordedWhite() is called, so the correction already holds
        // it when the panel goes on. The handler for the dark reference keeps the same order.
        connect(panel, &VexaStageWidget::recordWhite, this, [&]() {
            order << QStringLiteral("white");
            camera.correction->setWhiteReference(new VexaSpectralCube);
            panel->recordedWhite();
        });
        connect(panel, &VexaStageWidget::recordDark, this, [&]() {
            order << QStringLiteral("dark");
            camera.correction->setDarkReference(new VexaSpectralCube);
            panel->recordedDark();
        });
        // The flag is set before the signal, so a listener that asks the camera finds it already
        // acquiring.
        connect(panel, &VexaStageWidget::acquisitionStart, this, [&]() {
            order << QStringLiteral("start");
            camera.acquiring = true;
            emit camera.acquisitionStarted();
        });
        // Copied at the moment of recording, because the line with the scan's range is gone from
        // the comment once the scan has ended.
        QString headerWhileRecording;
        connect(panel, &VexaStageWidget::recordScan, this, [&]() {
            order << QStringLiteral("record");
            headerWhileRecording = camera.headerComment;
        });
        connect(panel, &VexaStageWidget::recordStop, this, [&]() { order << QStringLiteral("stop"); });

        // One stale stage line, which has to be replaced, and one foreign line, which has to
        // survive the scan.
        camera.headerComment = QStringLiteral(";Stage = old\n;refFrameCount = 5\n");
        stage.speeds.clear();
        panel->startScan();
        QVERIFY(panel->isScanning());
        // While a scan runs the same entry stops it, and its text says so.
        QCOMPARE(child<QComboBox>(panel, "aFunctionCombo")->itemText(9), QStringLiteral("Stop scan"));
        // Waits for all three, so that the lists are compared only after the last move, back to 0,
        // has arrived.
        QTRY_VERIFY(!panel->isScanning() && panel->pendingSteps() == 0 && stage.position() == 0);
        // The white reference is taken at the centre of its area, (0 + 10) / 2 = 5, and the dark
        // one at the same place without a move. The camera starts once the stage is at 20. The
        // sweep to 60 is commanded before the recording begins, and its arrival stops the
        // recording.
        QCOMPARE(order,
                 (QStringList{"move 5", "white", "dark", "move 20", "start", "move 60", "record", "stop", "move 0"}));
        // Moves to and from the scan go at the stage's top speed, the sweep at the slider's.
        QCOMPARE(stage.speeds, (QList<QPair<int, bool>>{{50, false}, {50, false}, {7, false}, {50, false}}));
        // The old stage line has been dropped, the type and range lines are added at the end, and
        // the foreign line keeps its place.
        QCOMPARE(headerWhileRecording, QStringLiteral(";refFrameCount = 5\n;Stage Type = Stand-in, version unknown\n"
                                                      ";Stage = 20 mm - 60 mm, 7 mm/s\n"));
        // Only the range line is taken out after the scan; the line with the stage type stays.
        QCOMPARE(camera.headerComment, QStringLiteral(";refFrameCount = 5\n;Stage Type = Stand-in, version unknown\n"));
        QCOMPARE(child<QComboBox>(panel, "aFunctionCombo")->itemText(9), QStringLiteral("Scan and record"));

        // Both references are held now, so neither is recorded again; a missing scan name stops the next scan
        // at the scan start.
        QSignalSpy errors(panel, &VexaStageWidget::displayError);
        namesComplete = false;
        order.clear();
        panel->startScan();
        // The error comes after the stage has arrived at 20, hence from the event loop, so the
        // count has to be waited for.
        QTRY_COMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Cannot start scan without a name"));
        QVERIFY(!panel->isScanning());
        // The list holds no "white", "dark" or "start": the references are skipped and the camera
        // is not started.
        QCOMPARE(order, (QStringList{"move 20"}));
    }

    // A snapshot camera takes the whole picture at one place, so the scan is a single stop in the
    // middle, (20 + 60) / 2 = 40, without a sweep.
    void snapshotScanRecordsNoReferences()
    {
        PanelSettings settings;
        PanelHost host;
        ArrivingStage stage(standInDescriptor(CapReportsSpeed), 0, 100, 5, 50);
        QStringList order;
        stage.onMove = [&order](int position) { order << QStringLiteral("move %1").arg(position); };
        connectStandIn(host, stage);
        host.panel->setScanPosition(20, 60);
        host.panel->setReferencesCheck([] { return true; });
        VexaAcquisition camera;
        camera.isSnapshot = true;
        // The camera is already acquiring, so the scan can go straight to the recording.
        camera.acquiring = true;
        camera.correction->kind = VexaCorrectionNone;
        host.panel->setAcquisition(&camera);
        // With no correction in use there is nothing to record a white reference for, so the box
        // is disabled.
        QVERIFY(!child<QCheckBox>(host.panel, "recordWhiteCheck")->isEnabled());
        // The four signals have the same type, so one loop connects them all. The ones that must
        // not come are logged as "other", and a single one of them would break the comparison of
        // the order below.
        for (auto signal : {&VexaStageWidget::recordWhite, &VexaStageWidget::recordDark, &VexaStageWidget::recordScan,
                            &VexaStageWidget::recordStop})
            connect(host.panel, signal, this, [&order, signal]() {
                order << (signal == &VexaStageWidget::recordScan ? QStringLiteral("record") : QStringLiteral("other"));
            });
        host.panel->startScan();
        QTRY_VERIFY(!host.panel->isScanning() && stage.position() == 0);
        // The middle of the scan area, the recording, and home at once: a snapshot camera's scan ends no sweep.
        QCOMPARE(order, (QStringList{"move 40", "record", "move 0"}));
    }

    // The stage reports a press but never a release. The panel shows the button as held, runs its
    // action and after a while releases it by itself; otherwise it would stay disabled.
    void hardwareButtonWithoutReleaseIsReleasedForIt()
    {
        PanelSettings settings;
        PanelHost host;
        StandInStage stage(standInDescriptor(CapReportsSpeed), 0, 100, 5, 50);
        connectStandIn(host, stage);
        auto *a = child<QToolButton>(host.panel, "aButton");
        QSignalSpy pressed(host.panel, &VexaStageWidget::buttonPressed);
        QSignalSpy released(host.panel, &VexaStageWidget::buttonReleased);
        // The signal is delivered directly, so the button's state can be checked on the very next
        // line.
        emit stage.buttonPressed(VexaStageButton::ButtonA);
        QVERIFY(!a->isEnabled());
        // A held button is disabled, so the highlight has to be set for the disabled state to be
        // seen.
        QCOMPARE(a->styleSheet(), QStringLiteral(":disabled { background-color: palette(highlight); }"));
        QCOMPARE(pressed.count(), 1);
        // A's default action is "Cycle", so its running shows that the press reached the action.
        QVERIFY(host.panel->isCycling());
        QTRY_COMPARE(released.count(), 1);
        QVERIFY(a->isEnabled());
        // The stage's Stop only marks the button: no action runs.
        emit stage.buttonPressed(VexaStageButton::ButtonStop);
        QCOMPARE(pressed.count(), 1);
        QVERIFY(!child<QToolButton>(host.panel, "stopButton")->isEnabled());
    }

    // Each arrival sends the stage to the other end, so the cycle runs on in the event loop until
    // it is stopped.
    void cyclesOverTheScanAreaUntilStopped()
    {
        PanelSettings settings;
        PanelHost host;
        ArrivingStage stage(standInDescriptor(CapReportsSpeed), 0, 100, 5, 50);
        connectStandIn(host, stage);
        host.panel->setScanPosition(20, 40);
        host.panel->startCycle(true);
        // More moves than four may have been made by the time this is noticed, which is why only
        // the first four are compared.
        QTRY_VERIFY(stage.moves.size() >= 4);
        host.panel->stopCycle(true);
        QVERIFY(!host.panel->isCycling());
        // The far end comes first: from 0 the stage passes the start at 20 and turns at 40.
        QCOMPARE(stage.moves.mid(0, 4), (QList<int>{40, 20, 40, 20}));
        QCOMPARE(child<QComboBox>(host.panel, "aFunctionCombo")->itemText(1), QStringLiteral("Cycle scanning area"));
        // Ends closer than the tolerance cannot be cycled.
        QSignalSpy errors(host.panel, &VexaStageWidget::displayError);
        host.panel->setScanPosition(30, 30);
        host.panel->startCycle(true);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(),
                 QStringLiteral("Unable to cycle with (almost) equal scan start and scan end positions"));
        QVERIFY(!host.panel->isCycling());
    }

    void errorsAreShownOnceUntilAnUpdate()
    {
        PanelSettings settings;
        PanelHost host;
        StandInStage stage(standInDescriptor(CapReportsSpeed), 0, 100, 5, 50);
        connectStandIn(host, stage);
        QSignalSpy errors(host.panel, &VexaStageWidget::displayError);
        // Of these emissions two are shown. The first is; the next two carry the same code and are
        // held back. updated() then clears the memory, so the last one is shown again.
        emit stage.errored(-3, QStringLiteral("Stage did not move after command"));
        emit stage.errored(-3, QStringLiteral("Stage did not move after command"));
        emit stage.errored(-3, QString());
        emit stage.updated(0);
        emit stage.errored(-3, QStringLiteral("Stage did not move after command"));
        QCOMPARE(errors.count(), 2);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Stage error: -3: Stage did not move after command"));
        // The direction arrow follows the sign of the speed and is empty at rest.
        auto *arrow = child<QLabel>(host.panel, "currentDirectionLabel");
        // The arguments are the position and the speed, as the two labels below show.
        stage.report(10, 25);
        QVERIFY(!arrow->pixmap(Qt::ReturnByValue).isNull());
        QCOMPARE(child<QLabel>(host.panel, "currentSpeedLabel")->text(), QStringLiteral("25 mm/s"));
        QCOMPARE(child<QLabel>(host.panel, "currentPositionLabel")->text(), QStringLiteral("10 mm"));
        stage.report(10, 0);
        QVERIFY(arrow->pixmap(Qt::ReturnByValue).isNull());
    }

    // Of several serial ports the window's prompts ask which one the stage is on; the stage library's own dialog
    // never comes up. Cancelling gives the stage's "Canceled"; the port chosen is the one opened (a plain file,
    // which no serial set-up accepts, where the first port offered does not exist at all).
    void serialPortIsChosenThroughThePrompts()
    {
        PanelSettings settings;
        PanelHost host;
        VexaScriptedPrompts prompts;
        host.panel->setPromptService(&prompts);
        QTemporaryDir dir;
        const QString plainFile = dir.filePath(QStringLiteral("ttyS1"));
        QFile file(plainFile);
        // Opening for writing creates the file. It has to exist, so that opening it as a port
        // fails for another reason than a wrong path.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        int ownDialogs = 0;
        // Stands in for the library's own dialog and only counts. Its -1 picks no port, so a call
        // would show in the counter and not block the test.
        VexaStageBaseSerial::setPortChooser([&ownDialogs](const QString &, const QString &, const QStringList &) {
            ++ownDialogs;
            return -1;
        });
        VexaStageBaseSerial::setPortLister([plainFile] {
            return QList<VexaSerialPortEntry>{{"ttyS1", plainFile, "b", "2"},
                                              {"ttyS0", "/nonexistent/ttyS0", "a", "1"}};
        });
        child<QComboBox>(host.panel, "stageCombo")->setCurrentText(QStringLiteral("Large Scanning Stage"));
        QSignalSpy errors(host.panel, &VexaStageWidget::displayError);
        auto *connectButton = child<QPushButton>(host.panel, "connectButton");
        // An invalid QVariant is how the scripted prompts cancel a question.
        prompts.answer(QVariant());
        QTest::mouseClick(connectButton, Qt::LeftButton);
        // The text is that of the offered item, made from the port's name and its two descriptive
        // fields: "ttyS1", "b" and "2".
        prompts.answer(QStringLiteral("ttyS1 - b 2"));
        QTest::mouseClick(connectButton, Qt::LeftButton);
        // Both hooks are static and one refers to a local counter. They are reset before the
        // checks, because a failing QCOMPARE returns at once and would leave them set for the
        // tests that follow.
        VexaStageBaseSerial::setPortLister(nullptr);
        VexaStageBaseSerial::setPortChooser(nullptr);

        QCOMPARE(ownDialogs, 0);
        QCOMPARE(prompts.questions().size(), 2);
        for (const VexaScriptedPrompts::Question &q : prompts.questions()) {
            QCOMPARE(q.kind, QStringLiteral("item"));
            QCOMPARE(q.title, QStringLiteral("Select serial port"));
            QCOMPARE(q.text, QStringLiteral("The serial port the Large Scanning Stage is connected to"));
        }
        QCOMPARE(errors.count(), 2);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("-2: Canceled"));
        const QString opened = errors.at(1).at(0).toString();
        // "No such file" would mean that /nonexistent/ttyS0 had been opened, so its absence shows
        // that the chosen port was used. The rest of the text comes from the system and is not
        // compared.
        QVERIFY2(opened.startsWith(QStringLiteral("-1: Failed to open serial port: ")) &&
                     !opened.contains(QStringLiteral("No such file")),
                 qPrintable(opened));
        QVERIFY(!host.panel->isConnected());
        QCOMPARE(connectButton->text(), QStringLiteral("Connect"));
    }

    // Sends the keys to the main window and not to the panel, since the filter sits there. Holding
    // a key must count as one press, however many repeats the keyboard sends.
    void keypadFunctionKeysPressOnce()
    {
        PanelSettings settings;
        PanelHost host;
        StandInStage stage(standInDescriptor(CapReportsSpeed), 0, 100, 5, 50);
        connectStandIn(host, stage);
        host.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.window.get()));
        QSignalSpy pressed(host.panel, &VexaStageWidget::buttonPressed);
        QSignalSpy released(host.panel, &VexaStageWidget::buttonReleased);
        QWidget *window = host.window.get();
        QTest::keyPress(window, Qt::Key_Minus, Qt::KeypadModifier);
        for (int i = 0; i < 3; ++i) {
            // The last argument marks the event as an automatic repeat, which is how the panel can
            // tell it from a new press.
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Minus, Qt::KeypadModifier, QStringLiteral("-"), true);
            QApplication::sendEvent(window, &repeat);
        }
        QVERIFY(!child<QToolButton>(host.panel, "aButton")->isEnabled());
        QTest::keyRelease(window, Qt::Key_Minus, Qt::KeypadModifier);
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(released.count(), 1);
        QCOMPARE(pressed.at(0).at(0).value<VexaStageButton>(), VexaStageButton::ButtonA);
        QVERIFY(child<QToolButton>(host.panel, "aButton")->isEnabled());
        // A's action "Cycle" ran on the press.
        QVERIFY(host.panel->isCycling());
        // Ends the cycle that the key started, so that nothing is moving when the stage is
        // disconnected.
        host.panel->stopSteps(true);
        // Without a connected stage the keys pass through.
        host.panel->disconnectStage();
        QTest::keyClick(window, Qt::Key_Minus, Qt::KeypadModifier);
        // The count is still the 1 from before, although keyClick() sent a full press and release.
        QCOMPARE(pressed.count(), 1);
    }

    // Axis 0 is horizontal and 1 vertical. A key moves the stage only when it points along the
    // axis, so each key appears once with each axis.
    void altArrowsMoveAlongTheStageAxis_data()
    {
        QTest::addColumn<int>("axis");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("moves");
        QTest::newRow("horizontal, left") << 0 << int(Qt::Key_Left) << true;
        QTest::newRow("horizontal, down") << 0 << int(Qt::Key_Down) << false;
        QTest::newRow("vertical, left") << 1 << int(Qt::Key_Left) << false;
        QTest::newRow("vertical, down") << 1 << int(Qt::Key_Down) << true;
    }
    void altArrowsMoveAlongTheStageAxis()
    {
        QFETCH(int, axis);
        QFETCH(int, key);
        QFETCH(bool, moves);
        PanelSettings settings;
        PanelHost host;
        // A vertical stage's positions grow upwards, so down is its lower end as left is a horizontal one's.
        StandInStage stage(standInDescriptor(CapReportsSpeed, axis == 0 ? 1 : 3, axis), 0, 100, 5, 50);
        connectStandIn(host, stage);
        // Puts the stage in the middle of its range, so that there is room to move towards the
        // lower end.
        stage.report(50, 0);
        host.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.window.get()));
        QTest::keyPress(host.window.get(), Qt::Key(key), Qt::AltModifier);
        // The key sends the stage all the way to its end; it is the release that stops it earlier.
        // A key across the axis gives no command at all.
        QCOMPARE(stage.moves, moves ? QList<int>{host.panel->leftPosition()} : QList<int>{});
        QTest::keyRelease(host.window.get(), Qt::Key(key), Qt::AltModifier);
        // Exactly one stop for a move. After a key that moved nothing the release must not stop
        // the stage either.
        QCOMPARE(stage.stops, moves ? 1 : 0);
        QVERIFY(child<QToolButton>(host.panel, "moveLeftDownButton")->isEnabled());
        if (moves) {
            // Shift makes the next keyboard move a slow one.
            stage.speeds.clear();
            QTest::keyPress(host.window.get(), Qt::Key(key), Qt::AltModifier | Qt::ShiftModifier);
            // 5 is the stage's lowest speed. value(0) gives a pair of zeros when there was no
            // move, so the comparison then fails without reading past the list.
            QCOMPARE(stage.speeds.value(0), qMakePair(5, false));
            QTest::keyRelease(host.window.get(), Qt::Key(key), Qt::AltModifier | Qt::ShiftModifier);
        }
    }

    // The function boxes have one set of choices for normal use and one for scan mode. Each switch
    // stores the set being left under its own keys and shows the other one.
    void scanModeKeepsItsOwnChoices()
    {
        PanelSettings settings;
        PanelHost host;
        auto *a = child<QComboBox>(host.panel, "aFunctionCombo");
        // Differs from the default 0, so that the 5 coming back at the end was really restored.
        a->setCurrentIndex(5);
        host.panel->setScanModeEnabled(true);
        QCOMPARE(settings.parsed("stage", "actionA"), QStringLiteral("5"));
        QCOMPARE(a->currentIndex(), 9);
        QCOMPARE(a->itemText(9), QStringLiteral("Scan"));
        // These are scan mode's own defaults: 11 is "Increment scan name" for B and 10 is "Save"
        // for C.
        QCOMPARE(child<QComboBox>(host.panel, "bFunctionCombo")->currentIndex(), 11);
        QCOMPARE(child<QComboBox>(host.panel, "cFunctionCombo")->currentIndex(), 10);
        QVERIFY(host.panel->isActionEnabled(QStringLiteral("Save")));
        host.panel->setScanModeEnabled(false);
        // Scan mode stores under scanActionC and not actionC, so the normal choice is not
        // overwritten.
        QCOMPARE(settings.parsed("stage", "scanActionC"), QStringLiteral("10"));
        QCOMPARE(a->currentIndex(), 5);
        QCOMPARE(a->itemText(9), QStringLiteral("Scan and record"));
        // The Stop entry has no function box: its presses run nothing.
        host.panel->handleAction(VexaStageButton::ButtonStop, true);
        QVERIFY(!host.panel->isCycling());
    }
};

QTEST_MAIN(TestStageWidget)
#include "tst_stagewidget.moc"
