// The two small scanning kits against scripted controllers on pseudo-terminal pairs: their start-up, a move to its
// end and one under way, the controllers' faults, and the disconnect during a move.

#include "stages/testkit/SerialFake.h"
#include "support/LogCapture.h"
#include "support/StageDescriptorText.h"

#include "stages/VexaStageLoopSmallScanningKitMercury.h"
#include "stages/VexaStageSmallScanningKitMercury.h"
#include "stages/VexaStageSmallScanningKitMoco.h"

#include <QJsonArray>
#include <QSerialPort>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <functional>
#include <memory>

namespace {

// Opens up members of either kit that the tests could not otherwise reach. Since the base class is
// a template parameter, its members need the "this->" prefix to be looked up at all. baud() gives
// 0 when there is no port, so a baud comparison fails plainly instead of reading through null.
template <typename Kit> class Probe : public Kit {
public:
    int baud() const { return this->port() ? this->port()->baudRate() : 0; }
    int speedSteps(int speed) const { return this->speedToSteps(speed); }
};

// The Mercury kit's loop taking answers directly, as its run loop hands them over.
class MercuryAnswers : public VexaStageLoopSmallScanningKitMercury {
public:
    // The base is constructed before m_port, so at this point it gets only the address of a port
    // that does not exist yet; its constructor must not use the port. The loop also runs with no
    // stage behind it.
    MercuryAnswers() : VexaStageLoopSmallScanningKitMercury(nullptr, &m_port) {}
    // The arguments are swapped on the way in: the response record holds the reply first and the
    // request second. The handler's own result comes back, so a test can tell an answer that was
    // taken (0) from one that was not.
    int answer(const QByteArray &request, const QByteArray &reply) { return handleResponse({reply, request, true}); }

private:
    QSerialPort m_port;
};

// The state a fake controller enters once started: "idle", or "fault" to give its fault answer once.
// 50 mm runs for one status answer and ends; 80 mm runs until stopped.
QJsonArray mercury(const QString &afterStart, const QString &errorAnswer)
{
    // The status rules lead the start-up through its states. The replies are 0x4000 twice, 0x0,
    // which enters "referencing", and 0x8000, which enters afterStart. The rules tied to a state
    // stand ahead of the one without, which serves "idle" and whatever else has no status rule of
    // its own. Positions count 2000 steps to the millimetre, so 60000.25 reads as 30 mm and 100000
    // is the 50 mm move.
    const QString status = QStringLiteral("SRG? 1 1");
    return {
        FakeRule("*IDN?", "Maker Inc, Kit 7 ,0123456789, 2.1.0\n"),
        // Still on its limit switch twice, then off it, then referenced.
        FakeRule(status, "1 1=0x4000\n").when("").times(2),
        FakeRule(status, "1 1=0x0\n").when("").set("referencing"),
        FakeRule(status, "1 1=0x8000\n").when("referencing").set(afterStart),
        FakeRule(status, "1 1=0x8100\n").when("fault").set("idle"),
        FakeRule("MOV 1 100000").set("run"),
        FakeRule(status, "1 1=0xA000\n").when("run").set("ending"),
        FakeRule(status, "1 1=0x8000\n").when("ending").set("idle"),
        FakeRule("MOV 1 160000").set("long"),
        FakeRule(status, "1 1=0xA000\n").when("long"),
        FakeRule(status, "1 1=0x8000\n"),
        FakeRule("HLT 1").set("idle"),
        FakeRule("POS? 1", "1=60000.2500\n"),
        FakeRule("TCV? 1", "1=20000.0\n"),
        FakeRule("ERR?", errorAnswer + "\n"),
    };
}

// As above; the fault answers replace the next position and status records.
QJsonArray moco(const QString &afterStart, const QString &positionFault, const QString &statusFault)
{
    // In "fault" the position rule leaves the state alone while the status rule moves on to
    // "idle". The position fault is therefore only seen if the position is asked before the
    // status, which is the order of this kit's polls. With "idle" as afterStart neither fault rule
    // ever applies.
    const QString status = QStringLiteral("\\");
    const QString position = QStringLiteral("'");
    return {
        FakeRule("\u0010,ve", "MOCO 3\r2.05\u0003"),
        // Still moving once, then at rest for each of the three steps.
        FakeRule(status, "0M0:0\u0003").when("").times(1),
        FakeRule(status, "0M0:4\u0003").when(""),
        FakeRule("dh").set(afterStart),
        FakeRule(position, positionFault + "\u0003").when("fault").times(1),
        FakeRule(status, statusFault + "\u0003").when("fault").set("idle"),
        FakeRule("ma100000").set("run"),
        FakeRule(status, "0M0:0\u0003").when("run").set("ending"),
        FakeRule(status, "0M0:4\u0003").when("ending").set("idle"),
        FakeRule("ma160000").set("long"),
        FakeRule(status, "0M0:0\u0003").when("long"),
        FakeRule(status, "0M0:4\u0003"),
        FakeRule("ab1").set("idle"),
        FakeRule(position, "0P0:60000\u0003"),
    };
}

// Hides which kit is under test, so one test body serves both. The stage owns the probe, and the
// two functions hold a plain pointer to it. Moving a Kit keeps them valid because the probe stays
// where it is on the heap, but they must not be called once the stage is gone.
struct Kit {
    std::unique_ptr<VexaStageBaseSerial> stage;
    std::function<int()> baud;
    std::function<int(int)> speedSteps;
    QJsonArray rules;
    QByteArray terminator;

    template <typename Type> void make()
    {
        auto probe = std::make_unique<Probe<Type>>();
        // Taken before the move below, which leaves the local pointer empty. It keeps the concrete
        // type, which is lost once the probe is held as a VexaStageBaseSerial.
        const Probe<Type> *p = probe.get();
        baud = [p] { return p->baud(); };
        speedSteps = [p](int speed) { return p->speedSteps(speed); };
        stage = std::move(probe);
    }
};

// Any name but "mercury" yields the Moco kit. The position and status faults reach only the Moco
// rules and errorAnswer only the Mercury ones; the other kit ignores them.
Kit makeKit(const QString &name, const QString &afterStart = QStringLiteral("idle"),
            const QString &positionFault = QString(), const QString &statusFault = QString(),
            const QString &errorAnswer = QStringLiteral("0"))
{
    Kit kit;
    if (name == QLatin1String("mercury")) {
        kit.make<VexaStageSmallScanningKitMercury>();
        kit.rules = mercury(afterStart, errorAnswer);
        kit.terminator = "\n";
    } else {
        kit.make<VexaStageSmallScanningKitMoco>();
        // An empty fault stands for the ordinary answer, so a row can break one query alone. With
        // only statusFault set to "0M0:14", the position is still answered with "0P0:60000".
        kit.rules = moco(afterStart, positionFault.isEmpty() ? QStringLiteral("0P0:60000") : positionFault,
                         statusFault.isEmpty() ? QStringLiteral("0M0:4") : statusFault);
        kit.terminator = "\r";
    }
    return kit;
}

// Starts the fake first, because its port name is known only then, and offers that port as the
// single choice, so no port chooser has to be set. The lister is shared by the serial stages and
// outlasts this call, hence the location captured by value and the reset in cleanup(). False means
// that either the fake or the connection failed.
bool connectTo(Kit &kit, SerialFake &fake)
{
    if (!fake.start(kit.rules, kit.terminator))
        return false;
    const QString location = fake.stagePort();
    VexaStageBaseSerial::setPortLister([location] { return QList<VexaSerialPortEntry>{{"kit", location, "", ""}}; });
    return kit.stage->connectStage() == 0;
}

using Commands = QList<QByteArray>;

} // namespace

class TestSmallKits : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test function and each data row, also after a failed one, so that no later
    // test is offered the port of a fake that has ended.
    void cleanup() { VexaStageBaseSerial::setPortLister(nullptr); }

    void startsMovesAndStopsBeforeClosing_data()
    {
        QTest::addColumn<QString>("kit");
        QTest::addColumn<int>("baud");
        // The exact commands from the first one sent, repeats included, so a resend anywhere in
        // the start-up would break the match.
        QTest::addColumn<Commands>("start");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("maxPosition");
        // Speeds here are in tenths of a millimetre per second, positions in whole millimetres.
        QTest::addColumn<int>("maxSpeed");
        QTest::addColumn<Commands>("move");
        QTest::addColumn<QByteArray>("stop");
        // The queries allowed to follow the stop while the stage closes; anything else after it
        // fails the test.
        QTest::addColumn<Commands>("polls");
        // The speed reported during the 80 mm move. For the Mercury kit it comes from the
        // controller's answer: 20000 steps/s at 200 steps/s per tenth gives 100.
        QTest::addColumn<int>("speed");
        QTest::addColumn<QString>("log");
        // Each status answer while the axis is still on its limit switch puts one more speed command behind the
        // status query asked again; they go out once it is off.
        QTest::newRow("mercury") << "mercury" << 115200 << Commands{"*IDN?",      "SVO 1 1",           "SPA 1 14 1",
                                                                    "SPA 1 15 1", "SPA 1 0x30 -40000", "VEL 1 10000",
                                                                    "FNL 1",      "SRG? 1 1",          "SRG? 1 1",
                                                                    "SRG? 1 1",   "VEL 1 68000",       "VEL 1 68000",
                                                                    "MVR 1 200",  "SRG? 1 1",          "RON 1 0",
                                                                    "POS 1 0"}
                                 << "Small Scanning Kit 0123456789, version 2.1.0" << 249 << 660
                                 << Commands{"VEL 1 20000", "MOV 1 100000"} << QByteArray("HLT 1")
                                 << Commands{"POS? 1", "TCV? 1", "SRG? 1 1"} << 100 << "stagesmallmercury: ";
        // A status at rest advances the start-up by one step, one in motion asks again.
        QTest::newRow("moco") << "moco" << 9600 << Commands{"\x10,ve", "dv10000", "fe1",     "\\",    "\\", "dv500",
                                                            "fe4",     "\\",      "dv10000", "mr200", "\\", "dh"}
                              << "Small Scanning Kit, version 2.05" << 219 << 850 << Commands{"dv20000", "ma100000"}
                              << QByteArray("ab1")
                              << Commands{"'", "\\"} // Estimated from the commanded speed; the count did not grow.
                              << -100 << "stagesmallmoco: ";
    }

    void startsMovesAndStopsBeforeClosing()
    {
        QFETCH(QString, kit);
        QFETCH(int, baud);
        QFETCH(Commands, start);
        QFETCH(QString, description);
        QFETCH(int, maxPosition);
        QFETCH(int, maxSpeed);
        QFETCH(Commands, move);
        QFETCH(QByteArray, stop);
        QFETCH(Commands, polls);
        QFETCH(int, speed);
        QFETCH(QString, log);
        // Returning true ends the attempts. A failed check leaves clean at its last value, so a
        // real failure is not tried again; only a missed reply window on an attempt before the
        // last asks for a fresh run.
        SerialFake::retryOnMissedWindow([&](bool last) {
            bool clean = true;
            // The checks leave the enclosing function with a plain return when they fail, which
            // does not compile in a lambda returning bool. The void lambda inside gives them
            // something to return from.
            [&] {
                // Made anew for each attempt, so the message counts at the end cover this attempt
                // alone.
                LogCapture trace;
                Kit probe = makeKit(kit);
                VexaStageBaseSerial &stage = *probe.stage;
                // The spies are attached before connecting, so that nothing emitted during the
                // start-up is missed.
                QSignalSpy initialised(&stage, &VexaStageBase::stageInitialized);
                QSignalSpy reached(&stage, &VexaStageBase::reachedPosition);
                QSignalSpy errors(&stage, &VexaStageBase::errored);
                SerialFake fake;
                QVERIFY(connectTo(probe, fake));
                QCOMPARE(probe.baud(), baud);
                QVERIFY(initialised.wait(10000));
                // The last start-up commands may reach the fake after the stage has reported
                // itself initialised, so their number is awaited as well.
                QVERIFY(SerialFake::waitFor([&] { return fake.commands().size() >= start.size(); }));
                // A missed reply makes the loop send its request again, which would put an extra
                // command into the exact list compared next. Such a run is given up before that
                // comparison.
                clean = !SerialFake::missedReply(errors);
                if (!clean && !last)
                    return;
                QCOMPARE(fake.commands().mid(0, start.size()), start);
                QCOMPARE(stage.state(), VexaStageState::Ready);
                QCOMPARE(stage.description(), description);
                QCOMPARE(stage.minimumPosition(), 0);
                QCOMPARE(stage.maximumPosition(), maxPosition);
                QCOMPARE(stage.minimumSpeed(), 5);
                QCOMPARE(stage.maximumSpeed(), maxSpeed);
                // The position is known only once a poll has been answered: 60000 steps at 2000
                // per millimetre are 30 mm.
                QVERIFY(SerialFake::waitFor([&] { return stage.position() == 30; }));

                // 10 mm/s, counted in 0.1 mm/s.
                QCOMPARE(stage.setTargetSpeed(100, false), 0);
                // 50 mm become 100000 steps, and the speed of 100 becomes 20000 steps/s. The fake
                // then reports motion once and rest after it, which is what makes the stage
                // announce the position as reached.
                QCOMPARE(stage.moveToPosition(50), 0);
                QVERIFY(reached.wait(10000));
                QCOMPARE(stage.state(), VexaStageState::Ready);
                const Commands sent = fake.commands();
                // The speed command of the move differs from those of the start-up, so the first
                // match is the right one. Taking two entries from there also shows that no poll
                // came between the speed and the move.
                QCOMPARE(sent.mid(sent.indexOf(move.first()), 2), move);

                // 80 mm are 160000 steps, for which the fake keeps reporting motion until it gets
                // the stop. The disconnect below is thus certain to fall into a move.
                QCOMPARE(stage.moveToPosition(80), 0);
                QVERIFY(SerialFake::waitFor([&] { return stage.state() == VexaStageState::Moving; }));
                QVERIFY(SerialFake::waitFor([&] { return stage.speed() == speed; }));
                // Marks where the closing begins. A poll may still go out between this count and
                // the stop, so the stop is searched for below and not expected in first place.
                const int moving = fake.commands().size();
                QCOMPARE(stage.disconnectStage(), 0);
                QCOMPARE(stage.state(), VexaStageState::NotConnected);
                // Only after the hang-up is the list of received commands complete; read earlier,
                // it could lack a command sent late.
                QVERIFY(SerialFake::waitFor([&] { return fake.hungUp(); }));
                // The stop goes out first; only the status it asks for follows, and nothing is sent to leave.
                const Commands closing = fake.commands().mid(moving);
                const int at = closing.indexOf(stop);
                QVERIFY2(at >= 0, closing.join(' ').constData());
                for (const QByteArray &poll : closing.mid(at + 1))
                    QVERIFY2(polls.contains(poll), poll.constData());
                // One message for each of the two moves, and one for the stop that the disconnect
                // caused.
                QCOMPARE(trace.count(log + "position"), 2);
                QCOMPARE(trace.count(log + "stop"), 1);
            }();
            return clean || last;
        });
    }

    void controllerFaults_data()
    {
        // Empty fault columns mean ordinary answers. "answered" is the query whose arrival shows
        // that the fault has been met. "text" is the stage's error text with its code in front for
        // fatal rows, and the bare message for the others.
        QTest::addColumn<QString>("kit");
        QTest::addColumn<QString>("positionFault");
        QTest::addColumn<QString>("statusFault");
        QTest::addColumn<QString>("errorAnswer");
        QTest::addColumn<QByteArray>("answered");
        QTest::addColumn<bool>("fatal");
        QTest::addColumn<QString>("text");
        // The status word flags an error, read from the controller's queue; 0 and 10 are none.
        QTest::newRow("mercury no error") << "mercury"
                                          << ""
                                          << ""
                                          << "0" << QByteArray("ERR?") << false << "";
        QTest::newRow("mercury error 10") << "mercury"
                                          << ""
                                          << ""
                                          << "10" << QByteArray("ERR?") << false << "";
        QTest::newRow("mercury limit switch")
            << "mercury"
            << ""
            << ""
            << "-1024" << QByteArray("ERR?") << true
            << "-1: Stage error: -1024, motion error, please disconnect and unplug the stage, then manually rotate "
               "the screw to get the stage from the positive limit switch";
        QTest::newRow("mercury other error")
            << "mercury"
            << ""
            << ""
            << "5" << QByteArray("ERR?") << true << "-1: Stage error: 5, please reconnect";
        // The leading digit is the address: a reply from 1 is reported and passed over, and the
        // stage stays usable.
        QTest::newRow("moco other address")
            << "moco"
            << "1P0:5"
            << ""
            << "" << QByteArray("'") << false << "Mismatched address in response: got 1, expected 0";
        QTest::newRow("moco malformed") << "moco"
                                        << "P=5"
                                        << ""
                                        << "" << QByteArray("'") << false << "Invalid response message: P=5";
        // At rest and a positioning error: the error wins, no ready state is reported.
        QTest::newRow("moco positioning error")
            << "moco"
            << ""
            << "0M0:14"
            << "" << QByteArray("\\") << true << "-1: Positioning error, please reconnect";
    }

    void controllerFaults()
    {
        QFETCH(QString, kit);
        QFETCH(QString, positionFault);
        QFETCH(QString, statusFault);
        QFETCH(QString, errorAnswer);
        QFETCH(QByteArray, answered);
        QFETCH(bool, fatal);
        QFETCH(QString, text);
        // With "fault" as the state after the start-up, the bad answers wait for the first polls
        // and cannot disturb the initialisation itself.
        Kit probe = makeKit(kit, QStringLiteral("fault"), positionFault, statusFault, errorAnswer);
        VexaStageBaseSerial &stage = *probe.stage;
        QSignalSpy initialised(&stage, &VexaStageBase::stageInitialized);
        QSignalSpy errors(&stage, &VexaStageBase::errored);
        QSignalSpy states(&stage, &VexaStageBase::stateChanged);
        SerialFake fake;
        QVERIFY(connectTo(probe, fake));
        QVERIFY(initialised.wait(10000));
        // Drops the state changes of the start-up, so that the count below covers only what the
        // fault brings about.
        states.clear();
        if (fatal) {
            QVERIFY(SerialFake::waitFor([&] { return stage.state() == VexaStageState::Error; }));
            QCOMPARE(stage.errorText(), text);
            // The loop has ended: later status queries are not sent, so the state stays.
            const int sent = fake.commands().size();
            // Long enough for several polls at the usual 100 ms interval, so a loop still running
            // would have sent something.
            QTest::qWait(300);
            QCOMPARE(fake.commands().size(), sent);
            // The change to the error state is the only one; a ready state reported before or
            // after it would make two.
            QCOMPARE(states.count(), 1);
        } else {
            // Polls after the fault was answered show the stage carrying on.
            QVERIFY(SerialFake::waitFor([&] {
                // More than six entries from the faulty query onwards means at least six commands
                // after it: two full rounds of the Mercury kit's three polls, or three of the Moco
                // kit's two.
                const Commands sent = fake.commands();
                return sent.indexOf(answered) >= 0 && sent.size() - sent.indexOf(answered) > 6;
            }));
            QCOMPARE(stage.state(), VexaStageState::Ready);
            // A reply window missed on a loaded machine is reported too, and says nothing here.
            QStringList shown;
            for (const QList<QVariant> &e : errors)
                if (!e.at(1).toString().startsWith(QStringLiteral("No response received")))
                    shown.append(e.at(1).toString());
            // Joined, so that a fault reported twice fails as well. For the rows without an error
            // the result must be empty.
            QCOMPARE(shown.join('|'), text);
        }
        // Leaving works the same after a fatal error, when the loop has already ended: the
        // disconnect still reports success.
        QCOMPARE(stage.disconnectStage(), 0);
        QVERIFY(SerialFake::waitFor([&] { return fake.hungUp(); }));
    }

    // The bounds are those of int, and a fraction does not count against them: -2147483648.75 is
    // cut to INT_MIN and accepted, while 2147483648 is one too many. The refused rows expect 100,
    // the position set by the answer before.
    void mercuryNumbersBeyondAStepCountAreErrors_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("position"); // the position reported after it
        QTest::addColumn<bool>("refused");
        QTest::newRow("fraction") << QByteArray("1=-2147483648.75") << int(INT_MIN) << false;
        QTest::newRow("largest") << QByteArray("1=2147483647.5") << int(INT_MAX) << false;
        QTest::newRow("past the largest") << QByteArray("1=2147483648") << 100 << true;
        QTest::newRow("huge") << QByteArray("1=1e300") << 100 << true;
        QTest::newRow("huge negative") << QByteArray("1=-1e300") << 100 << true;
        QTest::newRow("infinity") << QByteArray("1=inf") << 100 << true;
        QTest::newRow("not a number") << QByteArray("1=nan") << 100 << true;
        QTest::newRow("no number") << QByteArray("1=abc") << 100 << true;
    }

    // Feeds the answers straight into the handler, with no controller and no running loop. The
    // signals come out during the call, so the counts can be checked at once without waiting.
    void mercuryNumbersBeyondAStepCountAreErrors()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, position);
        QFETCH(bool, refused);
        MercuryAnswers loop;
        QSignalSpy errors(&loop, &VexaStageLoop::errored);
        QSignalSpy status(&loop, &VexaStageLoop::statusChanged);
        QCOMPARE(loop.answer("POS? 1", "1=100"), 0);
        // The answer is taken either way; only a number in range becomes the position.
        QCOMPARE(loop.answer("POS? 1", reply), 0);
        // The status goes out with the speed answer and carries the position held at that time, so
        // this harmless speed brings the position under test to light.
        QCOMPARE(loop.answer("TCV? 1", "1=0"), 0);
        QCOMPARE(status.count(), 1);
        QCOMPARE(status.at(0).at(0).toInt(), position);
        QCOMPARE(errors.count(), refused ? 1 : 0);
        if (refused)
            QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("Position reply out of range: ") + reply);
        // A speed beyond is no speed either: no status goes out for it.
        QCOMPARE(loop.answer("TCV? 1", reply), 0);
        // The same reply now serves as a speed. An accepted one completes a second status, while a
        // refused one leaves the count at the single status from before.
        QCOMPARE(status.count(), refused ? 1 : 2);
    }

    // Both kits use 200 steps/s for each tenth of a millimetre per second, that is 2000 steps to
    // the millimetre: 123 gives 24600.
    void speedsInTenthsOfMillimetres_data()
    {
        QTest::addColumn<QString>("kit");
        QTest::addColumn<int>("speed");
        QTest::addColumn<int>("steps");
        QTest::newRow("mercury slowest") << "mercury" << 5 << 1000;
        QTest::newRow("mercury fastest") << "mercury" << 660 << 132000;
        QTest::newRow("moco fastest") << "moco" << 850 << 170000;
        QTest::newRow("moco tenths") << "moco" << 123 << 24600;
    }

    void speedsInTenthsOfMillimetres()
    {
        QFETCH(QString, kit);
        QFETCH(int, speed);
        QFETCH(int, steps);
        // The temporary kit lives until the whole comparison is done, so the pointer inside
        // speedSteps is still good. No port is opened for this.
        QCOMPARE(makeKit(kit).speedSteps(speed), steps);
    }

    // The travel is read when a stage is constructed, hence one stage in a block of its own before
    // the setting is written and another after it.
    void travelOfTheMercuryKitIsASetting()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("vexa.ini"));
        // Points the settings at a file in a fresh directory. It does not exist yet, so the first
        // stage gets the built-in travel.
        qApp->setProperty("iniPath", ini);
        {
            VexaStageSmallScanningKitMercury stage;
            QCOMPARE(stage.maximumPosition(), 249); // 499600 steps: floor of 249.8
        }
        // The temporary settings object writes its value to the file when it is destroyed at the
        // end of this statement, in time for the next stage. 300000 steps at 2000 per millimetre
        // are 150 mm.
        QSettings(ini, QSettings::IniFormat).setValue(QStringLiteral("stage.smallScanningKit/maxPosition"), 300000);
        {
            VexaStageSmallScanningKitMercury stage;
            QCOMPARE(stage.maximumPosition(), 150);
        }
        // An invalid value removes the property, so later tests do not look for settings in the
        // deleted directory.
        qApp->setProperty("iniPath", QVariant());
    }

    void describeThemselves()
    {
        // Both kits share one name and one settings group.
        QCOMPARE(descriptorText(VexaStageSmallScanningKitMercury::descriptor()),
                 QStringLiteral("Small Scanning Kit|smallScanningKit|0x35|1|0|0"));
        // Differs from the text of the Mercury kit only in the third field, by the bit 0x04.
        QCOMPARE(descriptorText(VexaStageSmallScanningKitMoco::descriptor()),
                 QStringLiteral("Small Scanning Kit|smallScanningKit|0x31|1|0|0"));
    }
};

// Runs the tests under a QCoreApplication, which supplies the event loop that the waiting spies
// need and the qApp object that carries the settings path, without needing a display.
QTEST_GUILESS_MAIN(TestSmallKits)
#include "tst_smallkits.moc"
