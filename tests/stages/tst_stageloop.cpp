// The periodic loop in its own thread: one update per tick, fatal and non-fatal errors, starting and stopping the
// thread (terminated when it does not end), and reports queued by a loop that has since been stopped.

#include "stages/VexaStageBase.h"
#include "stages/VexaStageLoop.h"

#include "support/LogCapture.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>

namespace {

// A loop whose tick runs the test's function.
class ScriptedLoop : public VexaStageLoop {
    Q_OBJECT
public:
    // The function receives the loop itself, so a test can emit the loop's signals or call fail()
    // from within a tick.
    ScriptedLoop(VexaStageBase *stage, int rate, std::function<int(ScriptedLoop &)> tick)
        : VexaStageLoop(stage, rate), m_tick(std::move(tick))
    {
    }
    // Atomic because the loop's thread counts while the test's thread reads.
    std::atomic<int> polls{0};
    int pollStatus() override
    {
        // Counted before the function runs, so a tick that fails or hangs is included.
        ++polls;
        return m_tick(*this);
    }
    void fail(int code, const QString &message) { setError(code, message); }

private:
    std::function<int(ScriptedLoop &)> m_tick;
};

// A stage without a device. Connecting does nothing, so the state stays NotConnected unless a
// loop's reports change it.
class LoopStage : public VexaStageBase {
    Q_OBJECT
public:
    LoopStage() : VexaStageBase(VexaStageDescriptor{QStringLiteral("Loop Stage"), QString(), 0, 0, 0, 0}) {}
    ~LoopStage() override { stopLoop(); }
    int connectStage() override { return 0; }
    int disconnectStage() override { return stopLoop(); }
    int start(VexaStageLoop *loop) { return startLoop(loop); }
    int stop() { return stopLoop(); }
    VexaStageLoop *current() const { return loop(); }
};

} // namespace

class TstStageLoop : public QObject {
    Q_OBJECT

private slots:
    void oneUpdatePerTick()
    {
        LoopStage stage;
        auto *loop = new ScriptedLoop(&stage, 100, [](ScriptedLoop &) { return 0; });
        QCOMPARE(loop->interval(), 10);
        std::atomic<int> updates{0};
        std::atomic<int> nonZero{0};
        // A direct connection runs the lambda in the thread that emits, so each update is counted
        // at once and does not wait for an event loop. The counters are atomic for the same
        // reason.
        connect(
            loop, &VexaStageLoop::updated, loop,
            [&](int result) {
                ++updates;
                nonZero += result != 0;
            },
            Qt::DirectConnection);
        QSignalSpy stageUpdates(&stage, &VexaStageBase::updated);
        QCOMPARE(stage.start(loop), 0);
        QTRY_VERIFY(stageUpdates.count() >= 5);
        // Counted on the loop's side, since the stage drops what its stopped loop still had queued.
        loop->stopLoop();
        // Gives a tick that is still running time to finish. Comparing earlier could catch a poll
        // whose update has not been emitted yet.
        QTest::qWait(100);
        QVERIFY(loop->polls >= 5);
        QCOMPARE(updates.load(), loop->polls.load());
        QCOMPARE(nonZero.load(), 0);
        stage.stop();
    }

    void fatalTickEndsTheLoop()
    {
        LogCapture log;
        LoopStage stage;
        auto *loop = new ScriptedLoop(&stage, 100, [](ScriptedLoop &l) {
            // The code set here is what gets reported: the tick returns -1, but the update and the
            // stage's error both carry -7.
            l.fail(-7, QStringLiteral("device gone"));
            return -1;
        });
        QStringList order;
        // Direct connections note both signals in the order the loop emits them, with no queue in
        // between.
        connect(
            loop, &VexaStageLoop::stateChanged, loop,
            [&](VexaStageState state) { order << QStringLiteral("state %1").arg(int(state)); }, Qt::DirectConnection);
        connect(
            loop, &VexaStageLoop::updated, loop, [&](int result) { order << QStringLiteral("updated %1").arg(result); },
            Qt::DirectConnection);
        QCOMPARE(stage.start(loop), 0);
        QTRY_COMPARE(stage.state(), VexaStageState::Error);
        QCOMPARE(stage.errorCode(), -7);
        QCOMPARE(stage.errorText(), QStringLiteral("-7: device gone"));
        QTest::qWait(100);
        // The pause would fit several more ticks at this rate, so a count of 1 shows that the loop
        // ended after the failure.
        QCOMPARE(loop->polls.load(), 1);
        QCOMPARE(order, (QStringList{"state 4", "updated -7"}));
        QCOMPARE(log.count(QStringLiteral("stage loop: fatal error (-7): -7: device gone")), 1);
        // Stopping a loop that has already ended by itself still succeeds.
        QCOMPARE(stage.stop(), 0);
    }

    void nonFatalErrorsAddToTheTick()
    {
        LogCapture log;
        LoopStage stage;
        auto *loop = new ScriptedLoop(&stage, 100, [](ScriptedLoop &l) {
            emit l.errored(0, QStringLiteral("fine"));
            emit l.errored(-3, QStringLiteral("slow reply"));
            emit l.errored(-2, QStringLiteral("late"));
            return 0;
        });
        QSignalSpy updates(&stage, &VexaStageBase::updated);
        QSignalSpy errors(&stage, &VexaStageBase::errored);
        QCOMPARE(stage.start(loop), 0);
        // The update closes a tick, so by the second one all three errors of the first tick have
        // been emitted.
        QTRY_VERIFY(updates.count() >= 2);
        stage.stop();
        // Signaled error codes are added to the tick's own result: 0 + 0 - 3 - 2 = -5. The tick
        // returned 0, so the loop goes on.
        QCOMPARE(updates.at(0).at(0).toInt(), -5);
        QCOMPARE(errors.at(1).at(1).toString(), QStringLiteral("slow reply")); // the stage passes all three on
        QVERIFY(log.count(QStringLiteral("stage loop: error signaled (-3): slow reply")) >= 1);
        // Code 0 is passed on by the stage like the others, but the loop does not log it as an
        // error.
        QCOMPARE(log.count(QStringLiteral("stage loop: error signaled (0)")), 0);
    }

    void startAndStopRules()
    {
        LoopStage stage;
        QCOMPARE(stage.stop(), 0); // nothing to stop
        QCOMPARE(stage.start(nullptr), -1);
        QCOMPARE(stage.errorText(), QStringLiteral("-1: Failed to start stage loop"));
        // With rate -1 the loop never ticks but still counts as running, which is all these rules
        // need.
        auto *first = new ScriptedLoop(&stage, -1, [](ScriptedLoop &) { return 0; });
        QCOMPARE(stage.start(first), 0);
        // Can live on the stack because a refused loop is not taken over by the stage. The
        // accepted one is created with new and not deleted here.
        ScriptedLoop second(&stage, -1, [](ScriptedLoop &) { return 0; });
        QCOMPARE(stage.start(&second), -1);
        QCOMPARE(stage.errorText(), QStringLiteral("-1: Stage loop already running"));
        // The refused start leaves the first loop in place, and the second has never polled.
        QCOMPARE(stage.current(), first);
        QCOMPARE(second.polls.load(), 0);
        QCOMPARE(stage.stop(), 0);
        QCOMPARE(stage.current(), nullptr);
    }

    void busyThreadIsTerminated()
    {
        LogCapture log;
        LoopStage stage;
        std::atomic<bool> inTick{false};
        auto *loop = new ScriptedLoop(&stage, 100, [&](ScriptedLoop &) {
            inTick = true;
            // Sleeps far longer than stop() is willing to wait, so the thread cannot end by itself
            // in time.
            QThread::sleep(30);
            return 0;
        });
        QCOMPARE(stage.start(loop), 0);
        // Stopping before the tick has begun could find an idle thread that ends normally, and
        // nothing would be terminated.
        QTRY_VERIFY(inTick.load());
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(stage.stop(), 0);
        // The two bounds show that stop() first gives the thread about a second to finish, then
        // ends it without sitting out the 30 second sleep.
        QVERIFY(timer.elapsed() >= 990);
        QVERIFY(timer.elapsed() < 20000);
        QCOMPARE(log.count(QStringLiteral("stage: loop terminate")), 1);
    }

    // A report the old loop queued before it was stopped must not change a stage that has moved on.
    void reportsOfAStoppedLoopAreDropped()
    {
        LoopStage stage;
        std::atomic<int> ticks{0};
        auto *loop = new ScriptedLoop(&stage, 100, [&](ScriptedLoop &l) {
            // Each tick reports a new position, so the stage's filter for unchanged status cannot
            // be what keeps the signal count at 0.
            emit l.statusChanged(++ticks, 5);
            emit l.stateChanged(VexaStageState::Moving);
            return 0;
        });
        QSignalSpy status(&stage, &VexaStageBase::statusChanged);
        QCOMPARE(stage.start(loop), 0);
        // Waiting without running events: the reports stay queued.
        while (ticks.load() < 3)
            QThread::msleep(5);
        // At least two full ticks of reports are queued by now. The stop comes before events are
        // processed, so they are delivered to a stage that has already let go of their loop.
        stage.stop();
        QCoreApplication::processEvents();
        QTest::qWait(50);
        QCOMPARE(status.count(), 0);
        // The initial state. A report that got through would have left the stage in Moving.
        QCOMPARE(stage.state(), VexaStageState::NotConnected);
    }
};

QTEST_GUILESS_MAIN(TstStageLoop)
#include "tst_stageloop.moc"
