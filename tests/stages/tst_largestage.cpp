// The large scanning stage against a scripted stepper controller on a pseudo-terminal pair: its start-up and the
// faults that end it, moves held back while the stage runs, the stop button, and the disconnect during a move.

#include "stages/testkit/SerialFake.h"
#include "stages/testkit/StageSettingsFile.h"
#include "support/LogCapture.h"
#include "support/StageDescriptorText.h"

#include "stages/VexaStageLargeScanningStage.h"
#include "stages/VexaStageLoopLargeScanningStage.h"

#include <QJsonArray>
#include <QMutexLocker>
#include <QProcess>
#include <QSerialPort>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs the stage against controller(), a rule table in which commands switch the fake between
// named states that decide its later answers. In the tests that connect, the port lister points
// the stage at the fake's terminal, signal spies and getters show what the stage made of the
// answers, and fake.commands() shows what it sent. Settings and fake are created before the stage,
// so the settings file is in place for it and the fake outlives it. Start-ups that depend on short
// reply windows are judged by startHeld and repeated by retryOnMissedWindow.
const QString homing = QStringLiteral("C,S1M800,I1M-0,I1M200,IA1M-0,R");

// Makes the port's baud rate and the speed conversion of the base class reachable for the checks;
// the rate is 0 while there is no port.
class Large : public VexaStageLargeScanningStage {
public:
    int baud() const { return port() ? port()->baudRate() : 0; }
    int speedSteps(int speed) const { return speedToSteps(speed); }
};

class QueueProbe : public VexaStageLoopLargeScanningStage {
public:
    using VexaStageLoopLargeScanningStage::VexaStageLoopLargeScanningStage;
    int queued()
    {
        // The loop may add or take requests meanwhile, so the size is read under the queue's own
        // lock.
        QMutexLocker locker(&queueLock());
        return queue().size();
    }
};

class LargeWithQueueProbe : public Large {
public:
    VexaStageLoopSerial *createLoop() override { return new QueueProbe(this, port()); }
    // The cast holds because createLoop above makes no other kind of loop.
    QueueProbe *probe() const { return static_cast<QueueProbe *>(serialLoop()); }
};

// A controller that homes at once and runs each move through the states its status answers need; afterHoming
// "memory" makes it report a memory fault with its first status, "silent" leaves its position unanswered.
QJsonArray controller(const QString &motorType, const QString &homingReply, const QString &afterHoming = QString())
{
    // Rules bound to a state stand ahead of the plain one for the same command, so the plain "V"
    // answer "R" is what remains at rest. A 100 mm move sets "short": the first status gets "B"
    // and sets "ending", the next gets "R" and sets "idle". The position answer is 28346 in each
    // state but "silent", so the stage reads 100 mm even during later moves. 28346 steps for 100
    // mm is about 283.46 per mm, which makes 300 mm 85039.
    return {
        FakeRule("K", "^"),
        FakeRule("getM1M", motorType),
        FakeRule("getD0", "1.07\r"),
        FakeRule("getD1", "2024\r"),
        FakeRule(homing, homingReply).set(afterHoming),
        FakeRule("V", "\u00CBMR").when("memory").set(""),
        // 100 mm: runs for one status answer, then rests.
        FakeRule("C,S1M2835,IA1M28346,R").set("short"),
        FakeRule("V", "B").when("short").set("ending"),
        FakeRule("V", "R").when("ending").set("idle"),
        // 300 mm: the stop button is pressed during it, and it runs until stopped.
        FakeRule("C,S1M2835,IA1M85039,R").set("button"),
        FakeRule("V", "\u00CBSB").when("button").set("long"),
        FakeRule("C,S1M").prefix().set("long"),
        FakeRule("V", "B").when("long"),
        FakeRule("D").set("idle"),
        FakeRule("C,D").set("idle"),
        FakeRule("V", "R"),
        FakeRule("X").when("silent"),
        FakeRule("X", "28346\r"),
    };
}

using Settings = StageSettingsFile;

// The controller's completion byte for "K" must come within the short read window after it, and the answers
// within theirs; otherwise the start-up takes another course.
bool startHeld(const SerialFake &fake, const QSignalSpy &errors)
{
    // A start that held has "Q,F" as its third command, after "F" and "K". With fewer than three
    // commands sent, only the error spy can tell of a missed reply.
    const QList<QByteArray> sent = fake.commands();
    return (sent.size() < 3 || sent.at(2) == "Q,F") && !SerialFake::missedReply(errors);
}

} // namespace

class TestLargeStage : public QObject {
    Q_OBJECT

private slots:
    // The lister captures a test's local fake by reference and must not be called once that test
    // has returned.
    void cleanup() { VexaStageBaseSerial::setPortLister(nullptr); }

    void startsMovesHoldsMovesAndStopsBeforeClosing()
    {
        SerialFake::retryOnMissedWindow([](bool last) {
            bool held = true;
            // QVERIFY and QCOMPARE return from the function they stand in, which must return void,
            // so the body is a lambda of its own. A check that fails while held is true ends the
            // retries, so the failure is final.
            [&] {
                Settings settings;
                SerialFake fake;
                QVERIFY(fake.start(controller("3\r", "^"), "\r"));
                VexaStageBaseSerial::setPortLister([&] {
                    return QList<VexaSerialPortEntry>{{"large", fake.stagePort(), "", ""}};
                });
                LogCapture log;
                Large stage;
                QSignalSpy initialised(&stage, &VexaStageBase::stageInitialized);
                QSignalSpy reached(&stage, &VexaStageBase::reachedPosition);
                QSignalSpy buttons(&stage, &VexaStageBase::buttonPressed);
                QSignalSpy stopped(&stage, &VexaStageBase::stoppedByUser);
                QSignalSpy errors(&stage, &VexaStageBase::errored);
                QCOMPARE(stage.connectStage(), 0);
                QCOMPARE(stage.baud(), 9600);
                QVERIFY(initialised.wait(10000));
                // Judged before the detailed checks, so that a missed reply window leads to
                // another try and not to a failure; on the last try the checks run regardless.
                held = startHeld(fake, errors);
                if (!held && !last)
                    return;
                // No motor type in the settings: the check expects 3, which the controller gives.
                QCOMPARE(fake.commands().mid(0, 7),
                         (QList<QByteArray>{"F", "K", "Q,F", "getM1M", "getD0", "getD1", homing.toLatin1()}));
                QCOMPARE(stage.state(), VexaStageState::Ready);
                QCOMPARE(stage.info().version, QStringLiteral("1.07 2024"));
                QCOMPARE(stage.description(), QStringLiteral("Large Scanning Stage, version 1.07 2024"));

                QCOMPARE(stage.setTargetSpeed(10, false), 0);
                // 100 mm at speed 10 must go out as exactly "C,S1M2835,IA1M28346,R"; the fake's
                // prefix rule would take another move and keep it running.
                QCOMPARE(stage.moveToPosition(100), 0);
                QVERIFY(reached.wait(10000));
                QCOMPARE(stage.state(), VexaStageState::Ready);
                QCOMPARE(stage.position(), 100);

                // No rule names this move, so the "C,S1M" prefix rule takes it and the fake
                // answers "B" until a "D" arrives.
                QCOMPARE(stage.moveToPosition(200), 0);
                QVERIFY(SerialFake::waitFor([&] { return stage.state() == VexaStageState::Moving; }));
                // Short of the commanded target the commanded speed shows, negative as the count did not grow.
                QVERIFY(SerialFake::waitFor([&] { return stage.speed() == -10; }));
                const int running = fake.commands().size();
                QCOMPARE(stage.moveToPosition(250), 0);
                QCOMPARE(stage.moveToPosition(300), 0);
                // Only the 300 mm move puts the fake in the state that reports the button, so this
                // also proves that the held move went out.
                QVERIFY(buttons.wait(10000));
                QCOMPARE(buttons.first().first().value<VexaStageButton>(), VexaStageButton::ButtonStop);
                QCOMPARE(stopped.count(), 1);
                // After the button report the fake answers "B" again, so the stage must return to
                // Moving, which the disconnect below needs.
                QVERIFY(SerialFake::waitFor([&] { return stage.state() == VexaStageState::Moving; }));
                // One deceleration per move asked for; only the latest goes out, after both and after the rest.
                const QList<QByteArray> sent = fake.commands().mid(running);
                QCOMPARE(sent.count("D"), 2);
                QCOMPARE(sent.count("C,S1M2835,IA1M70866,R"), 0);
                QCOMPARE(sent.count("C,S1M2835,IA1M85039,R"), 1);
                QVERIFY(sent.indexOf("C,S1M2835,IA1M85039,R") > sent.lastIndexOf("D"));
                QCOMPARE(log.count("stagelarge: position"), 4);

                const int moving = fake.commands().size();
                QCOMPARE(stage.disconnectStage(), 0);
                QCOMPARE(stage.state(), VexaStageState::NotConnected);
                // Once the fake has logged the hang-up, no more commands can come, and the log can
                // be read as complete.
                QVERIFY(SerialFake::waitFor([&] { return fake.hungUp(); }));
                const QList<QByteArray> closing = fake.commands().mid(moving);
                const int stop = closing.indexOf("C,D");
                QVERIFY2(stop >= 0, closing.join(' ').constData());
                QCOMPARE(closing.last(), QByteArray("C,D,Q"));
                // Covers what lies between the stop and the final command: with 5 entries and the
                // stop at 1, it takes entries 2 and 3. Only polls may go out there.
                for (const QByteArray &poll : closing.mid(stop + 1, closing.size() - stop - 2))
                    QVERIFY2(poll == "X" || poll == "V", poll.constData());
                QCOMPARE(log.count("stagelarge: stop"), 1);
            }();
            return held || last;
        });
    }

    void recoversFromAMemoryError()
    {
        SerialFake::retryOnMissedWindow([](bool last) {
            bool held = true;
            [&] {
                Settings settings;
                SerialFake fake;
                QVERIFY(fake.start(controller("3\r", "^", "memory"), "\r"));
                VexaStageBaseSerial::setPortLister([&] {
                    return QList<VexaSerialPortEntry>{{"large", fake.stagePort(), "", ""}};
                });
                Large stage;
                QSignalSpy errors(&stage, &VexaStageBase::errored);
                // The error state can pass quickly, so the recorded state changes are searched;
                // polling state() could miss it.
                QSignalSpy states(&stage, &VexaStageBase::stateChanged);
                QCOMPARE(stage.connectStage(), 0);
                const auto sawError = [&] {
                    for (const QList<QVariant> &state : states)
                        if (state.first().value<VexaStageState>() == VexaStageState::Error)
                            return true;
                    return false;
                };
                QVERIFY(SerialFake::waitFor(sawError));
                held = startHeld(fake, errors);
                if (!held && !last)
                    return;
                QCOMPARE(stage.errorText(), QStringLiteral("-1: Memory error, attempting automatic recovery"));
                // The controller is reset, and its completion byte brings the stage back.
                QVERIFY(SerialFake::waitFor([&] { return fake.commands().count("K") == 2 && stage.isReady(); }));
                const QList<QByteArray> sent = fake.commands();
                // The reset must follow the first status request directly, with no other command
                // between.
                QCOMPARE(sent.mid(sent.indexOf("V"), 2), (QList<QByteArray>{"V", "K"}));
                QCOMPARE(sent.count("K"), 2);
                QCOMPARE(stage.disconnectStage(), 0);
                QVERIFY(SerialFake::waitFor([&] { return fake.hungUp(); }));
            }();
            return held || last;
        });
    }

    void pollsDoNotStackUpBehindAnUnansweredOne()
    {
        Settings settings;
        SerialFake fake;
        QVERIFY(fake.start(controller("3\r", "^", "silent"), "\r"));
        VexaStageBaseSerial::setPortLister([&] {
            return QList<VexaSerialPortEntry>{{"large", fake.stagePort(), "", ""}};
        });
        LargeWithQueueProbe stage;
        QSignalSpy initialised(&stage, &VexaStageBase::stageInitialized);
        QCOMPARE(stage.connectStage(), 0);
        QVERIFY(initialised.wait(10000));
        // The position request is sent again and again ahead of its status request, while the timer ticks on.
        QVERIFY(SerialFake::waitFor([&] { return fake.commands().count("X") >= 5; }));
        // Room for the pending position request and its status request; a pair added per timer
        // tick would keep growing while "X" is repeated.
        QVERIFY2(stage.probe()->queued() <= 2, qPrintable(QString::number(stage.probe()->queued())));
        QCOMPARE(fake.commands().count("V"), 0);
        // The silent controller leaves the request ahead of the closing one unanswered too, so that one is never
        // sent: the disconnect says so.
        QCOMPARE(stage.disconnectStage(), -1);
        QVERIFY2(stage.errorText().startsWith(
                     QStringLiteral("-1: Closing requests not all sent: No response received for request: ")),
                 qPrintable(stage.errorText()));
        QCOMPARE(stage.state(), VexaStageState::NotConnected);
        QVERIFY(!fake.commands().contains("C,D,Q"));
    }

    void startUpFaults_data()
    {
        QTest::addColumn<QString>("motorType");
        QTest::addColumn<QString>("homingReply");
        QTest::addColumn<QString>("error");
        // The type check comes before homing, so the homing reply of this row is never used.
        QTest::newRow("other motor type")
            << "2\r"
            << "^"
            << "-1: Unexpected motor type 2, expected 3, if 2 is the correct type, then set "
               "'stage.largeScanningStage/motorType' in 'vexa.ini' to 2 and reconnect";
        // The "S" fault that means a button press during a move ends the start-up when it answers
        // the homing.
        QTest::newRow("stop button while homing") << "3\r"
                                                  << "\u00CBS"
                                                  << "-1: Homing sequence interrupted, please reconnect";
        QTest::newRow("unknown fault") << "3\r"
                                       << "\u00CBZ"
                                       << "-1: Unknown error '\u00CBZ', please reconnect";
    }

    void startUpFaults()
    {
        QFETCH(QString, motorType);
        QFETCH(QString, homingReply);
        QFETCH(QString, error);
        SerialFake::retryOnMissedWindow([&](bool last) {
            bool held = true;
            [&] {
                Settings settings;
                SerialFake fake;
                QVERIFY(fake.start(controller(motorType, homingReply), "\r"));
                VexaStageBaseSerial::setPortLister([&] {
                    return QList<VexaSerialPortEntry>{{"large", fake.stagePort(), "", ""}};
                });
                Large stage;
                QSignalSpy initialised(&stage, &VexaStageBase::stageInitialized);
                QSignalSpy errors(&stage, &VexaStageBase::errored);
                QCOMPARE(stage.connectStage(), 0);
                // A start-up that took another course ends initialised instead.
                SerialFake::waitFor([&] { return stage.state() == VexaStageState::Error || !initialised.isEmpty(); });
                held = startHeld(fake, errors);
                if (!held && !last)
                    return;
                QCOMPARE(stage.state(), VexaStageState::Error);
                QCOMPARE(stage.errorText(), error);
                QVERIFY(initialised.isEmpty());
                // The loop has ended: nothing after the fault goes out until the disconnect takes the controller
                // off line.
                QTest::qWait(200);
                const QList<QByteArray> sent = fake.commands();
                // The wrong motor type stops the start-up at its query; the other faults come as
                // the answer to homing, so that is the last command.
                if (motorType != QLatin1String("3\r")) {
                    QCOMPARE(sent.last(), QByteArray("getM1M"));
                    // The expected type was written to the file, so the key named in the error
                    // text is there to edit.
                    QCOMPARE(settings.parsed(QStringLiteral("stage.largeScanningStage"), QStringLiteral("motorType")),
                             QStringLiteral("3"));
                } else {
                    QCOMPARE(sent.last(), homing.toLatin1());
                }
                QCOMPARE(stage.disconnectStage(), 0);
                QVERIFY(SerialFake::waitFor([&] { return fake.hungUp(); }));
                QCOMPARE(fake.commands().last(), QByteArray("C,D,Q"));
            }();
            return held || last;
        });
    }

    // An unset key counts as type 1; an unknown number or a text gives ranges of 0. A speedSteps
    // of 0 means that the conversion is not checked. At speed 10 the coarse drive needs 810 steps
    // where the fine one needs 2835.
    void rangesFollowTheDriveTrain_data()
    {
        QTest::addColumn<QVariant>("stageType");
        QTest::addColumn<int>("maxPosition");
        QTest::addColumn<int>("minSpeed");
        QTest::addColumn<int>("maxSpeed");
        QTest::addColumn<int>("speedSteps");
        QTest::newRow("not set") << QVariant() << 760 << 2 << 21 << 2835;
        QTest::newRow("fine drive") << QVariant(1) << 760 << 2 << 21 << 2835;
        QTest::newRow("coarse drive") << QVariant(0) << 717 << 2 << 69 << 810;
        QTest::newRow("unknown") << QVariant(7) << 0 << 0 << 0 << 0;
        QTest::newRow("not a number") << QVariant("x") << 0 << 0 << 0 << 0;
    }

    void rangesFollowTheDriveTrain()
    {
        QFETCH(QVariant, stageType);
        QFETCH(int, maxPosition);
        QFETCH(int, minSpeed);
        QFETCH(int, maxSpeed);
        QFETCH(int, speedSteps);
        Settings settings;
        // Done before the stage exists, so the value is there whenever it first reads the key. The
        // temporary QSettings writes the file when it is destroyed at the end of the statement.
        if (stageType.isValid())
            QSettings(settings.path, QSettings::IniFormat).setValue("stage.largeScanningStage/stageType", stageType);
        Large stage;
        QCOMPARE(stage.minimumPosition(), 0);
        QCOMPARE(stage.maximumPosition(), maxPosition);
        QCOMPARE(stage.minimumSpeed(), minSpeed);
        QCOMPARE(stage.maximumSpeed(), maxSpeed);
        if (speedSteps > 0)
            QCOMPARE(stage.speedSteps(10), speedSteps);
        // Written back at once, so the key is there to be edited.
        QCOMPARE(settings.parsed(QStringLiteral("stage.largeScanningStage"), QStringLiteral("stageType")),
                 stageType.isValid() ? stageType.toString() : QStringLiteral("1"));
    }

    void describesItself()
    {
        // The fields are name, settings key, capabilities in hex, direction, axis and flags, as
        // descriptorText joins them.
        QCOMPARE(descriptorText(VexaStageLargeScanningStage::descriptor()),
                 QStringLiteral("Large Scanning Stage|largeScanningStage|0x20|1|0|0"));
    }
};

QTEST_GUILESS_MAIN(TestLargeStage)
#include "tst_largestage.moc"
