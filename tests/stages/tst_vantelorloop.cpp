// One poll of the CAN stage's loop at a time, on status records of the test's making: the reports it derives,
// the corrections of unexpected states, the buttons' edges, and both watchdogs.

#include "stages/VexaStageLoopVantelor.h"

#include "support/LogCapture.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QtTest>

#include <deque>

namespace {

// Replaces the two places where the loop touches the controller, so pollStatus can be called
// directly, without a thread or an adapter. The record in next stays as it is until the test
// changes it, so polling twice shows the loop an unchanged controller. That is how the tests tell
// a reaction to a transition from one that repeats with every poll.
class ScriptedVantelorLoop : public VexaStageLoopVantelor {
    Q_OBJECT
public:
    ScriptedVantelorLoop() : VexaStageLoopVantelor(nullptr) {}
    StageStatus next{};
    int stops = 0;

protected:
    StageStatus readStatus() override { return next; }
    // Counts the call and reports success; the record in next does not change, so the scripted
    // stage keeps moving after a stop.
    int stopMotor() override
    {
        ++stops;
        return 0;
    }
};

// Builds a record in which all other fields are zero. Assigning it to next therefore also releases
// the buttons and clears the model and version, so a test that needs those must set them
// afterwards.
StageStatus status(int state, uint32_t statusWord = 0, int position = 0, int speed = 0)
{
    StageStatus s{};
    s.state = state;
    s.status_word = statusWord;
    s.position = position;
    s.speed = speed;
    return s;
}

// Lists the first argument of each stateChanged signal as a number, in order of arrival. In these
// tests 1 stands for homing, 2 for ready, 3 for moving, 4 for an error and 0 for a lost
// connection.
QList<int> states(const QSignalSpy &spy)
{
    QList<int> result;
    for (const auto &arguments : spy)
        result << int(arguments.at(0).value<VexaStageState>());
    return result;
}

// Bits of the status word, which the controller sends beside its state. The two can disagree, and
// several tests below depend on that.
constexpr uint32_t moving = 0x08;
constexpr uint32_t reached = 0x10;

} // namespace

class TstVantelorLoop : public QObject {
    Q_OBJECT

private slots:
    // Positions arrive in tenths and are cut towards zero: 3999 gives 399, and -15 gives -1, not
    // -2. The last two rows differ in the motion bit alone: without it a speed of 42 is reported
    // as 0.
    void positionAndSpeed_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("speed");
        QTest::addColumn<uint>("statusWord");
        QTest::addColumn<int>("reportedPosition");
        QTest::addColumn<int>("reportedSpeed");
        QTest::newRow("3999 tenths") << 3999 << 0 << 0u << 399 << 0;
        QTest::newRow("-15 tenths") << -15 << 0 << 0u << -1 << 0;
        QTest::newRow("speed while in motion") << 100 << 42 << uint(moving) << 10 << 42;
        QTest::newRow("speed without motion bit") << 100 << 42 << 0u << 10 << 0;
    }

    void positionAndSpeed()
    {
        QFETCH(int, position);
        QFETCH(int, speed);
        QFETCH(uint, statusWord);
        QFETCH(int, reportedPosition);
        QFETCH(int, reportedSpeed);
        ScriptedVantelorLoop loop;
        loop.next = status(0, statusWord, position, speed);
        QSignalSpy spy(&loop, &VexaStageLoop::statusChanged);
        QCOMPARE(loop.pollStatus(), 0);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), reportedPosition);
        QCOMPARE(spy.at(0).at(1).toInt(), reportedSpeed);
        // State 0 on a fresh loop is no error; it counts as a lost connection when another state
        // came before it, as lostAndErrorStates shows.
        QCOMPARE(loop.errorText(), QStringLiteral("0: "));
    }

    // The model number is padded to at least three digits, so 7 becomes vxs007 while 1234 keeps
    // its four. Zero means that nothing was received and gives an empty text, not vxs000 or
    // version 0.
    void homingThenReady_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<uint>("version");
        QTest::addColumn<QString>("modelText");
        QTest::addColumn<QString>("versionText");
        QTest::newRow("short model number") << 7 << 1013u << "vxs007"
                                            << "1013";
        QTest::newRow("long model number") << 1234 << 2u << "vxs1234"
                                           << "2";
        QTest::newRow("nothing received") << 0 << 0u << ""
                                          << "";
    }

    void homingThenReady()
    {
        QFETCH(int, model);
        QFETCH(uint, version);
        QFETCH(QString, modelText);
        QFETCH(QString, versionText);
        ScriptedVantelorLoop loop;
        // Arms the homing watchdog far enough ahead that it cannot expire during the test.
        loop.setHomingDeadline(QDateTime::currentMSecsSinceEpoch() + 60000);
        QSignalSpy stateSpy(&loop, &VexaStageLoop::stateChanged);
        QSignalSpy initialised(&loop, &VexaStageLoop::stageInitialized);
        loop.next = status(2); // ready before homing started: not announced
        QCOMPARE(loop.pollStatus(), 0);
        loop.next = status(1);
        QCOMPARE(loop.pollStatus(), 0);
        // Seeing the homing state disarms the watchdog; -1 means that no deadline is set.
        QCOMPARE(loop.homingDeadline(), -1);
        loop.next = status(2, reached);
        // Model and version have to be in the very record that brings the first ready after
        // homing, because the information is put together in that poll.
        loop.next.model_number = uint32_t(model);
        loop.next.version = version;
        QCOMPARE(loop.pollStatus(), 0);
        // The first ready after homing is announced by stageInitialized instead of stateChanged,
        // so 2 is not in the list yet.
        QCOMPARE(states(stateSpy), (QList<int>{1}));
        QCOMPARE(initialised.count(), 1);
        const auto info = initialised.at(0).at(0).value<VexaStageInfo>();
        QCOMPARE(info.model, modelText);
        QCOMPARE(info.version, versionText);
        QCOMPARE(info.maxPosition, 0);
        QCOMPARE(info.positionTolerance, 1);
        loop.next.state = 3;
        loop.next.status_word = moving;
        QCOMPARE(loop.pollStatus(), 0);
        loop.next = status(2, reached);
        QCOMPARE(loop.pollStatus(), 0);
        // The next ready, after a motion, is an ordinary state change and does not initialise the
        // stage again, even though this record carries no model or version.
        QCOMPARE(states(stateSpy), (QList<int>{1, 3, 2}));
        QCOMPARE(initialised.count(), 1);
    }

    // Ready without homing is tolerated while the deadline lies ahead and fatal once it has
    // passed. The failure shows in the return value and the error text; no state change is
    // signalled for it.
    void noHomingIsFatal()
    {
        ScriptedVantelorLoop loop;
        QSignalSpy stateSpy(&loop, &VexaStageLoop::stateChanged);
        loop.setHomingDeadline(QDateTime::currentMSecsSinceEpoch() + 60000);
        loop.next = status(2);
        QCOMPARE(loop.pollStatus(), 0);
        loop.setHomingDeadline(QDateTime::currentMSecsSinceEpoch() - 1);
        QCOMPARE(loop.pollStatus(), -1);
        QCOMPARE(loop.errorCode(), -1);
        QCOMPARE(loop.errorText(),
                 QStringLiteral("-1: Stage did not start homing sequence, please check power and reconnect"));
        QCOMPARE(stateSpy.count(), 0);
    }

    // Edits next in place, so a button stays down until its field is cleared. Of the five polls,
    // the first presses B, the second A and C, and the fourth releases B; the third and fifth
    // change nothing and must signal nothing. Buttons that go down in the same poll are reported
    // in the order A, C.
    void buttonEdges()
    {
        ScriptedVantelorLoop loop;
        QSignalSpy pressed(&loop, &VexaStageLoop::buttonPressed);
        QSignalSpy released(&loop, &VexaStageLoop::buttonReleased);
        loop.next.button1_pressed = 1;
        loop.pollStatus();
        loop.next.button0_pressed = 1;
        loop.next.button2_pressed = 1;
        loop.pollStatus();
        loop.pollStatus();
        loop.next.button1_pressed = 0;
        loop.pollStatus();
        loop.pollStatus();
        QCOMPARE(pressed.count(), 3);
        QCOMPARE(pressed.at(0).at(0).value<VexaStageButton>(), VexaStageButton::ButtonB);
        QCOMPARE(pressed.at(1).at(0).value<VexaStageButton>(), VexaStageButton::ButtonA);
        QCOMPARE(pressed.at(2).at(0).value<VexaStageButton>(), VexaStageButton::ButtonC);
        QCOMPARE(released.count(), 1);
        QCOMPARE(released.at(0).at(0).value<VexaStageButton>(), VexaStageButton::ButtonB);
    }

    void reachedUnlessAButtonWentDown_data()
    {
        QTest::addColumn<bool>("press");
        QTest::addColumn<int>("reachedCount");
        QTest::newRow("target reached") << false << 1;
        QTest::newRow("button pressed in the same poll") << true << 0;
    }

    void reachedUnlessAButtonWentDown()
    {
        QFETCH(bool, press);
        QFETCH(int, reachedCount);
        ScriptedVantelorLoop loop;
        QSignalSpy reachedSpy(&loop, &VexaStageLoop::reachedPosition);
        // A poll in motion sets the latch that the later reached bit needs for its signal.
        loop.next = status(3, moving);
        loop.pollStatus();
        loop.next = status(2, reached);
        // Has to follow the assignment above, which clears all buttons. A press in this poll drops
        // the latch, so the next poll, with the button still held, does not report the target
        // either.
        loop.next.button0_pressed = press;
        loop.pollStatus();
        loop.pollStatus(); // the latch is cleared: reached only once
        QCOMPARE(reachedSpy.count(), reachedCount);
    }

    void unexpectedStates()
    {
        LogCapture log;
        ScriptedVantelorLoop loop;
        QSignalSpy stateSpy(&loop, &VexaStageLoop::stateChanged);
        // Motion without a pending move is stopped once, at the transition into moving.
        loop.next = status(3, 0);
        loop.pollStatus();
        loop.pollStatus();
        QCOMPARE(loop.stops, 1);
        QCOMPARE(log.count(QStringLiteral("stagevt loop: unexpected moving stop")), 1);
        // With a move pending it is left alone.
        loop.next = status(1);
        // Leaves the moving state, so that the next record is a transition again; otherwise an
        // unchanged stop count would prove nothing.
        loop.pollStatus();
        loop.setMoveDeadline(QDateTime::currentMSecsSinceEpoch() + 60000);
        loop.next = status(3, 0);
        loop.pollStatus();
        QCOMPARE(loop.stops, 1);
        // State 3 without the motion bit has been polled three times by now: twice before the stop
        // was checked and once with a move pending. The message goes by polls, the stop by
        // transitions.
        QCOMPARE(log.count(QStringLiteral("stagevt loop: unexpected moving")), 3);
        // Ready while the motion bit is set counts as moving.
        loop.next = status(1);
        loop.pollStatus();
        loop.next = status(2, moving);
        loop.pollStatus();
        QCOMPARE(log.count(QStringLiteral("stagevt loop: unexpected ready")), 1);
        // The last 3 comes from a record that said ready with the motion bit set.
        QCOMPARE(states(stateSpy), (QList<int>{3, 1, 3, 1, 3}));
    }

    void lostAndErrorStates()
    {
        ScriptedVantelorLoop loop;
        QSignalSpy errors(&loop, &VexaStageLoop::errored);
        QSignalSpy stateSpy(&loop, &VexaStageLoop::stateChanged);
        loop.next = status(4);
        loop.pollStatus();
        loop.pollStatus();
        loop.next = status(0);
        loop.pollStatus();
        QCOMPARE(states(stateSpy), (QList<int>{4, 0}));
        // One error for entering state 4 and one for the loss; polling state 4 a second time adds
        // none.
        QCOMPARE(errors.count(), 2);
        QCOMPARE(errors.at(0).at(0).toInt(), -1);
        QCOMPARE(errors.at(1).at(1).toString(), QStringLiteral("Connection to stage was lost"));
    }

    // Nine expiries give nine warnings and nine retries; the tenth is fatal.
    void movesThatNeverStart()
    {
        ScriptedVantelorLoop loop;
        QSignalSpy errors(&loop, &VexaStageLoop::errored);
        QSignalSpy retries(&loop, &VexaStageLoopVantelor::retryMovement);
        loop.next = status(2);
        int result = 0;
        for (int expiry = 1; expiry <= 10 && result == 0; ++expiry) {
            // Each expiry sets the deadline back to -1, so it is armed anew on every pass. Nothing
            // here answers retryMovement by sending the move again.
            loop.setMoveDeadline(QDateTime::currentMSecsSinceEpoch() - 1);
            result = loop.pollStatus();
            if (result == 0)
                QCOMPARE(loop.moveDeadline(), -1);
        }
        QCOMPARE(result, -1);
        QCOMPARE(retries.count(), 9);
        int warnings = 0;
        int empty = 0;
        // The fatal text is neither empty nor equal to the warning, so it falls into neither
        // tally.
        for (const auto &arguments : errors) {
            warnings += arguments.at(1).toString() == QLatin1String("Stage did not move after command");
            empty += arguments.at(1).toString().isEmpty();
        }
        QCOMPARE(warnings, 9);
        QCOMPARE(empty, 9); // one per poll while retrying
        QCOMPARE(loop.errorText(),
                 QStringLiteral("-1: Stage did not move after command, please check power and reconnect"));
    }

    // Motion seen before the deadline clears both the deadline and the retry count, so the next
    // move starts again with its full nine retries. The single retry signal comes from the expiry
    // at the start.
    void motionClearsTheRetries()
    {
        ScriptedVantelorLoop loop;
        QSignalSpy retries(&loop, &VexaStageLoopVantelor::retryMovement);
        loop.setMoveDeadline(QDateTime::currentMSecsSinceEpoch() - 1);
        loop.pollStatus();
        QCOMPARE(loop.retryCount(), 1);
        loop.setMoveDeadline(QDateTime::currentMSecsSinceEpoch() + 60000);
        loop.next = status(3, moving);
        loop.pollStatus();
        QCOMPARE(loop.retryCount(), 0);
        QCOMPARE(loop.moveDeadline(), -1);
        QCOMPARE(retries.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TstVantelorLoop)
#include "tst_vantelorloop.moc"
