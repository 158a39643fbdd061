// The stage interface through a stage type of the test's own: range checks, the base part of move, speed changes
// while moving, canMove, status filtering, state changes, the description, initialisation and the settings with
// their older key (checked with configparser).

#include "stages/VexaStageBase.h"
#include "stages/VexaStageLoop.h"

#include "stagecan/support/CanStageSim.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A stage type that records the motion commands it would send. Its loop never ticks (rate -1), so it only
// stands for "connected".
class TestStage : public VexaStageBase {
    Q_OBJECT
public:
    // The ranges are set directly, without initialisation, so the range checks work on a stage
    // that was never connected. The rows of both range tests sit on and just outside 0 to 400 and
    // 10 to 70, so these numbers and those rows change together.
    explicit TestStage(const VexaStageDescriptor &descriptor) : VexaStageBase(descriptor)
    {
        stageInfo().minPosition = 0;
        stageInfo().maxPosition = 400;
        stageInfo().minSpeed = 10;
        stageInfo().maxSpeed = 70;
    }
    // Stopped here because once this destructor has finished, virtual calls no longer reach the
    // overrides of this class.
    ~TestStage() override { stopLoop(); }

    // Counts only moves that got past the base check. A test may set it back to 0 to leave its own
    // setup moves out.
    int sent = 0;
    // Returned by halt() unchanged, so a test picks success (0) or failure for the next stop().
    int haltResult = 0;

    // Leaves the stage in Starting. A test gets it to Ready by calling initialise() or enter().
    int connectStage() override
    {
        setCurrentState(VexaStageState::Starting);
        return startLoop(new VexaStageLoop(this, -1));
    }
    int disconnectStage() override
    {
        stopLoop();
        setCurrentState(VexaStageState::NotConnected);
        return 0;
    }
    // The base part returns 0 when there is nothing to send, either because no loop runs or
    // because the position is already within tolerance. Any other value means a command is due.
    // Both ways end in 0, so only the counter tells them apart.
    int move() override
    {
        if (VexaStageBase::move() == 0)
            return 0;
        ++sent;
        return 0;
    }
    int halt(bool) override { return haltResult; }

    // Plays the part of a device poll: the values given become the current position and speed,
    // which later moves are measured against.
    void report(int position, int speed) { setCurrentStatus(position, speed); }
    void enter(VexaStageState state) { setCurrentState(state); }
    void initialise(const VexaStageInfo &info) { onInitialized(info); }
    // Hands out the stage's own ranges by reference, so a change through it takes effect at once,
    // unlike a change to a copy of info().
    VexaStageInfo &ranges() { return stageInfo(); }
};

// The key names the ini sections that the settings test writes, so the default must match them. A
// null key gives a stage that stores no settings.
VexaStageDescriptor descriptor(int capabilities = 0, const QString &key = QStringLiteral("testStage"))
{
    VexaStageDescriptor d;
    d.name = QStringLiteral("Test Stage");
    d.settingsKey = key;
    d.capabilities = capabilities;
    return d;
}

} // namespace

// Qt Test runs a function once for each row of the function with the same name plus _data. Each
// test builds its own stage, so no state carries over from one row to the next.
class TstStageBase : public QObject {
    Q_OBJECT

private slots:
    // Both limits belong to the range: 0 and 400 are accepted, -1 and 401 are refused.
    void positionRange_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("result");
        QTest::newRow("minimum") << 0 << 0;
        QTest::newRow("maximum") << 400 << 0;
        QTest::newRow("one below") << -1 << -1;
        QTest::newRow("one above") << 401 << -1;
    }

    void positionRange()
    {
        QFETCH(int, position);
        QFETCH(int, result);
        TestStage stage(descriptor());
        QCOMPARE(stage.moveToPosition(position), result);
        // An accepted target is stored although no loop runs to carry it out. A refused one leaves
        // the target at its initial 0.
        if (result == 0) {
            QCOMPARE(stage.targetPosition(), position);
            QCOMPARE(stage.errorText(), QString());
        } else {
            QCOMPARE(stage.targetPosition(), 0);
            // The code is kept as a number and also put in front of the message, so -1 shows up
            // again at the start of errorText().
            QCOMPARE(stage.errorCode(), -1);
            QCOMPARE(stage.errorText(), QStringLiteral("-1: Requested position out of range"));
        }
    }

    void speedRange_data()
    {
        QTest::addColumn<int>("speed");
        QTest::addColumn<int>("result");
        QTest::newRow("minimum") << 10 << 0;
        QTest::newRow("maximum") << 70 << 0;
        QTest::newRow("one below") << 9 << -1;
        QTest::newRow("one above") << 71 << -1;
    }

    void speedRange()
    {
        QFETCH(int, speed);
        QFETCH(int, result);
        TestStage stage(descriptor());
        // With false the speed is only stored, not applied. A refused speed such as 71 leaves the
        // target at 0, which lies outside 10 to 70 and so cannot be mistaken for an accepted
        // value.
        QCOMPARE(stage.setTargetSpeed(speed, false), result);
        QCOMPARE(stage.targetSpeed(), result == 0 ? speed : 0);
        if (result != 0)
            QCOMPARE(stage.errorText(), QStringLiteral("-1: Requested speed out of range"));
    }

    void moveWithinTolerance()
    {
        LogCapture log;
        TestStage stage(descriptor());
        QSignalSpy reached(&stage, &VexaStageBase::reachedPosition);
        // Without a loop nothing is sent and nothing is reached.
        QCOMPARE(stage.moveToPosition(0), 0);
        QCOMPARE(reached.count(), 0);

        QCOMPARE(stage.connectStage(), 0);
        // Gives the stage a position of 100 with no move behind it, so the next request has
        // distance 0 and ends in reachedPosition instead of a command.
        stage.report(100, 0);
        QCOMPARE(stage.moveToPosition(100), 0);
        QCOMPARE(reached.count(), 1);
        QCOMPARE(stage.sent, 0);
        QCOMPARE(log.count(QStringLiteral("stage: position already 100 100 0")), 1);
        QCOMPARE(stage.moveToPosition(101), 0); // distance 1 equals the tolerance: a move is needed
        QCOMPARE(stage.sent, 1);
        // No report followed the move to 101, so the position is still 100. The distance to 98 is
        // 2, below the new tolerance of 3: nothing is sent and reachedPosition fires a second
        // time.
        stage.ranges().positionTolerance = 3;
        QCOMPARE(stage.moveToPosition(98), 0);
        QCOMPARE(stage.sent, 1);
        QCOMPARE(reached.count(), 2);
    }

    void speedChangeWhileMoving_data()
    {
        QTest::addColumn<int>("capabilities");
        QTest::addColumn<bool>("apply");
        QTest::addColumn<int>("sent");
        QTest::newRow("without the capability") << 0 << true << 0;
        QTest::newRow("with the capability") << int(CapSpeedChangeWhileMoving) << true << 1;
        QTest::newRow("not applied") << int(CapSpeedChangeWhileMoving) << false << 0;
    }

    void speedChangeWhileMoving()
    {
        QFETCH(int, capabilities);
        QFETCH(bool, apply);
        QFETCH(int, sent);
        TestStage stage(descriptor(capabilities));
        QCOMPARE(stage.connectStage(), 0);
        stage.enter(VexaStageState::Moving);
        // The target has to differ from the current position 0. Otherwise the move repeated for
        // the new speed would end in the tolerance check and never be counted.
        stage.moveToPosition(200);
        // The move above counted as one already, so the counter restarts and shows only what the
        // speed change sends.
        stage.sent = 0;
        // A new speed is applied by sending the move again, which needs both the capability and
        // apply set to true. The speed itself is stored in all three rows.
        QCOMPARE(stage.setTargetSpeed(30, apply), 0);
        QCOMPARE(stage.targetSpeed(), 30);
        QCOMPARE(stage.sent, sent);
    }

    void canMove_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("capabilities");
        QTest::addColumn<bool>("position");
        QTest::addColumn<bool>("speed");
        // The capability is also given to the starting, not connected and error rows, to show that
        // it allows nothing outside Moving.
        const int change = CapSpeedChangeWhileMoving;
        QTest::newRow("ready") << int(VexaStageState::Ready) << 0 << true << true;
        QTest::newRow("moving") << int(VexaStageState::Moving) << 0 << true << false;
        QTest::newRow("moving, speed may change") << int(VexaStageState::Moving) << change << true << true;
        QTest::newRow("starting") << int(VexaStageState::Starting) << change << false << false;
        QTest::newRow("not connected") << int(VexaStageState::NotConnected) << change << false << false;
        QTest::newRow("error") << int(VexaStageState::Error) << change << false << false;
    }

    void canMove()
    {
        QFETCH(int, state);
        QFETCH(int, capabilities);
        QFETCH(bool, position);
        QFETCH(bool, speed);
        TestStage stage(descriptor(capabilities));
        stage.enter(VexaStageState(state));
        // The argument selects the question: 1 asks about a position change, 2 about a speed
        // change.
        QCOMPARE(stage.canMove(1), position);
        QCOMPARE(stage.canMove(2), speed);
        // No loop is started here, so the answer follows from the state. Starting and Error still
        // count as connected.
        QCOMPARE(stage.isConnected(), state != int(VexaStageState::NotConnected));
        QCOMPARE(stage.isReady(), state == int(VexaStageState::Ready));
    }

    void initialisationAndStatus()
    {
        TestStage stage(descriptor());
        QCOMPARE(stage.connectStage(), 0);
        // The spies are made after connectStage(), so the change to Starting is not among the
        // counted signals.
        QSignalSpy status(&stage, &VexaStageBase::statusChanged);
        QSignalSpy states(&stage, &VexaStageBase::stateChanged);
        QSignalSpy initialised(&stage, &VexaStageBase::stageInitialized);
        stage.report(0, 0);
        QCOMPARE(status.count(), 0); // nothing changed
        stage.initialise(stage.info());
        QCOMPARE(stage.state(), VexaStageState::Ready);
        QCOMPARE(initialised.count(), 1);
        QCOMPARE(states.count(), 1);
        stage.report(0, 0); // the first report after initialisation always goes through
        QCOMPARE(status.count(), 1);
        stage.report(0, 0);
        QCOMPARE(status.count(), 1);
        // Each of these reports differs from the one before in a single value, first the position
        // and then the speed. Either is enough for a signal, which takes the count from 1 to 3.
        stage.report(5, 0);
        stage.report(5, 7);
        QCOMPARE(status.count(), 3);
        QCOMPARE(stage.position(), 5);
        QCOMPARE(stage.speed(), 7);
        // Entering the state the stage is already in emits nothing.
        stage.enter(VexaStageState::Ready);
        QCOMPARE(states.count(), 1);
    }

    void invalidRangesFailInitialisation()
    {
        TestStage stage(descriptor());
        QCOMPARE(stage.connectStage(), 0);
        QSignalSpy errors(&stage, &VexaStageBase::errored);
        QSignalSpy initialised(&stage, &VexaStageBase::stageInitialized);
        // A copy, so spoiling it leaves the stage's own ranges alone until it is passed to
        // initialise().
        VexaStageInfo info = stage.info();
        // One bad value is enough: the other ranges stay valid, yet initialisation is refused.
        info.minSpeed = 0;
        stage.initialise(info);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toInt(), -1);
        QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("Failed to get required ranges"));
        QCOMPARE(stage.state(), VexaStageState::Error);
        QCOMPARE(initialised.count(), 0);
        // The loop is gone: a move sends nothing.
        QCOMPARE(stage.moveToPosition(300), 0);
        // The target 300 is far from position 0, so it is the missing loop and not the tolerance
        // that holds the command back.
        QCOMPARE(stage.sent, 0);
    }

    void stopReportsWhenHalted()
    {
        TestStage stage(descriptor());
        QSignalSpy stopped(&stage, &VexaStageBase::stoppedByUser);
        QCOMPARE(stage.stop(false), 0);
        stage.haltResult = -1;
        // stop() passes on what halt() returns and emits stoppedByUser only for 0, so the count
        // stays at 1 after this failure.
        QCOMPARE(stage.stop(true), -1);
        QCOMPARE(stopped.count(), 1);
    }

    void description_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("text");
        QTest::newRow("both") << "vxs007"
                              << "1013"
                              << "Test Stage vxs007, version 1013";
        QTest::newRow("neither") << ""
                                 << ""
                                 << "Test Stage, version unknown";
        QTest::newRow("model only") << "vxs1234"
                                    << ""
                                    << "Test Stage vxs1234, version unknown";
    }

    void description()
    {
        QFETCH(QString, model);
        QFETCH(QString, version);
        QFETCH(QString, text);
        TestStage stage(descriptor());
        stage.ranges().model = model;
        stage.ranges().version = version;
        QCOMPARE(stage.description(), text);
    }

    void settingsTakeTheOlderKeyOver()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("vexa.ini"));
        {
            // The inner block closes the file, which flushes it to disk before the stage reads it.
            QFile file(ini);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[testStage]\nwhiteStart=12\n\n[stage.testStage]\nscanEnd=300\n");
        }
        // The stage finds its ini file through this application property, so it is set before the
        // first setting is read.
        qApp->setProperty("iniPath", ini);
        TestStage stage(descriptor());
        QCOMPARE(stage.setting(QStringLiteral("scanEnd"), 1).toInt(), 300);
        // Only the older section [testStage] has this key. Reading it returns 12 and also copies
        // it to [stage.testStage], as the dump below shows. The old entry stays.
        QCOMPARE(stage.setting(QStringLiteral("whiteStart"), 1).toInt(), 12);
        // Found in neither section, so the default 25 comes back. It is not written to the file
        // either: the dump has no speed line.
        QCOMPARE(stage.setting(QStringLiteral("speed"), 25).toInt(), 25);
        stage.setSetting(QStringLiteral("scanStart"), 40);

        // A second parser reads the result, so the check does not rest on the code that wrote it.
        // configparser lowercases keys unless optionxform is replaced, which would turn scanEnd
        // into scanend.
        const QByteArray out = runPython(QStringLiteral(R"(
import configparser, sys
c = configparser.ConfigParser()
c.optionxform = str
c.read(sys.argv[1] if len(sys.argv) > 1 else sys.stdin.readline().strip())
for section in sorted(c.sections()):
    for key in sorted(c[section]):
        print(section, key, c[section][key])
)"),
                                         ini.toUtf8() + '\n');
        QCOMPARE(QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts),
                 (QStringList{"stage.testStage scanEnd 300", "stage.testStage scanStart 40",
                              "stage.testStage whiteStart 12", "testStage whiteStart 12"}));

        // Without a key the stage gets the default 5 although the file holds a whiteStart of 12.
        TestStage keyless(descriptor(0, QString()));
        QCOMPARE(keyless.setting(QStringLiteral("whiteStart"), 5).toInt(), 5);
        // The whole file is compared byte for byte, so a write to any section by the keyless stage
        // would show.
        const QByteArray before = [&] {
            QFile f(ini);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        keyless.setSetting(QStringLiteral("whiteStart"), 99);
        QFile after(ini);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), before);
        // Setting an invalid QVariant removes the dynamic property, so the path does not outlive
        // the temporary directory.
        qApp->setProperty("iniPath", QVariant());
    }
};

QTEST_GUILESS_MAIN(TstStageBase)
#include "tst_stagebase.moc"
