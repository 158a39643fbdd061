// The CAN stage end to end against the simulated adapter and controller: connect, homing and Ready with the
// controller's model, a move to its target, the homing and motion watchdogs, and disconnecting.

#include "stages/VexaStageVantelor.h"

#include "stagecan/stagecan.h"
#include "stagecan/support/CanStageSim.h"
#include "stagecan/thread.h"
#include "support/LogCapture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Keeps the SDO downloads seen by the simulator whose second item, the index, is 0x3790, where the
// stage writes its target position. Whole records are returned, so a test can compare the command,
// the sub-index and the value together.
QList<QJsonArray> targetWrites(const CanStageSim &sim)
{
    QList<QJsonArray> result;
    for (const QJsonArray &d : sim.downloads()) {
        if (d.at(1).toInt() == 0x3790)
            result << d;
    }
    return result;
}

// Counts the errored signals whose second argument equals the text exactly. Reports with an empty
// text, or with a longer message that begins the same way, do not count.
int countText(const QSignalSpy &errors, const QString &text)
{
    int n = 0;
    for (const auto &arguments : errors)
        n += arguments.at(1).toString() == text;
    return n;
}

} // namespace

class TstVantelor : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function, also after one that failed halfway, so a stage
    // left connected is closed here. Waiting for zero workers keeps a thread of one test from
    // running on into the next.
    void cleanup()
    {
        stage_disconnect();
        QTRY_COMPARE_WITH_TIMEOUT(stagecan::runningWorkers(), 0, 30000);
        VexaStageVantelor::lastErrorText();
    }

    void descriptorAndRanges()
    {
        VexaStageVantelor stage;
        QCOMPARE(stage.name(), QStringLiteral("Vantelor Stage"));
        QCOMPARE(stage.settingsKey(), QStringLiteral("Vantelor"));
        QCOMPARE(stage.capabilities(), 7);
        QCOMPARE(stage.direction(), 0);
        QCOMPARE(stage.axis(), 0);
        QCOMPARE(stage.minimumPosition(), 0);
        QCOMPARE(stage.maximumPosition(), 400);
        QCOMPARE(stage.minimumSpeed(), 10);
        QCOMPARE(stage.maximumSpeed(), 70);
        // The version reads as unknown because nothing has been received from a controller yet;
        // the same call after homing names the model and version.
        QCOMPARE(stage.description(), QStringLiteral("Vantelor Stage, version unknown"));
    }

    void connectFailsWithoutAdapter()
    {
        // The adapter path does not exist, so connecting fails at the first step, before any CAN
        // traffic.
        stagecan::setBridgeFactory([] { return stagecan::makeSerialDeviceBridge("/nonexistent/adapter"); });
        VexaStageVantelor stage;
        QSignalSpy states(&stage, &VexaStageBase::stateChanged);
        QCOMPARE(stage.connectStage(), -1);
        QCOMPARE(stage.errorText(), QStringLiteral("-1: Failed to connect to the stage: FTDI Operation Failed."));
        QCOMPARE(stage.state(), VexaStageState::NotConnected);
        QCOMPARE(stage.disconnectStage(), 0);
        // Neither the failed connect nor the disconnect that follows it leaves NotConnected, so no
        // state change is signalled.
        QCOMPARE(states.count(), 0);
        // The factory is set through a free function and outlives this stage, so it is emptied
        // again for the tests that follow.
        stagecan::setBridgeFactory({});
    }

    void homesMovesAndDisconnects()
    {
        LogCapture log;
        CanStageSim sim({"--model", "7", "--version", "1013", "--homing-ms", "500"});
        QVERIFY(sim.start());
        VexaStageVantelor stage;
        QSignalSpy initialised(&stage, &VexaStageBase::stageInitialized);
        QSignalSpy reached(&stage, &VexaStageBase::reachedPosition);
        QSignalSpy states(&stage, &VexaStageBase::stateChanged);
        // The callback returns an empty string for success and the stage's error text for a failed
        // attempt.
        QVERIFY(sim.connectPatiently([&] { return stage.connectStage() == 0 ? QString() : stage.errorText(); }));
        // connectStage returns before homing is over; Ready comes later, from the status polls.
        QCOMPARE(stage.state(), VexaStageState::Starting);
        QCOMPARE(stage.connectStage(), 0); // already starting: nothing reaches the library
        QTRY_COMPARE_WITH_TIMEOUT(stage.state(), VexaStageState::Ready, 10000);
        QCOMPARE(initialised.count(), 1);
        QCOMPARE(stage.info().model, QStringLiteral("vxs007"));
        QCOMPARE(stage.description(), QStringLiteral("Vantelor Stage vxs007, version 1013"));
        // The maximum of the descriptor still holds after the controller's information has
        // arrived.
        QCOMPARE(stage.maximumPosition(), 400);
        QCOMPARE(sim.count(QStringLiteral("V")), 1);

        QCOMPARE(stage.setTargetSpeed(70, false), 0);
        QCOMPARE(stage.moveToPosition(30), 0);
        QTRY_COMPARE_WITH_TIMEOUT(reached.count(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(stage.position(), 30, 30000);
        // A loaded machine may let the motion watchdog re-send the move, which shows as moving once more; every
        // write is the same target.
        QTRY_COMPARE_WITH_TIMEOUT(stage.state(), VexaStageState::Ready, 30000);
        const QList<QJsonArray> targets = targetWrites(sim);
        QVERIFY(!targets.isEmpty());
        // A position of 30 goes out as 240, eight counts per unit; the move to 100 in the watchdog
        // test goes out as 800.
        for (const QJsonArray &target : targets)
            QCOMPARE(target, (QJsonArray{0x23, 0x3790, 0, 240}));
        QVERIFY(states.count() >= 3); // starting, ready, moving, ready

        QCOMPARE(stage.stop(false), 0);
        QCOMPARE(stage.disconnectStage(), 0);
        QCOMPARE(stage.state(), VexaStageState::NotConnected);
        QTRY_COMPARE_WITH_TIMEOUT(sim.count(QStringLiteral("C")), 2, 30000);
        QCOMPARE(log.count(QStringLiteral("stagevt: disconnect")), 1);
        QCOMPARE(stage.disconnectStage(), 0);
        // The second disconnect returns 0 and logs nothing more, so disconnecting twice is
        // harmless to the caller.
        QCOMPARE(log.count(QStringLiteral("stagevt: disconnect")), 1);
    }

    void withoutHomingTheLoopGivesUp()
    {
        CanStageSim sim({"--no-homing"});
        QVERIFY(sim.start());
        VexaStageVantelor stage;
        QSignalSpy states(&stage, &VexaStageBase::stateChanged);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(sim.connectPatiently([&] { return stage.connectStage() == 0 ? QString() : stage.errorText(); }));
        QTRY_COMPARE_WITH_TIMEOUT(stage.state(), VexaStageState::Error, 15000);
        // The lower bound shows that the loop really waited for homing before it gave up. The
        // timer was started before connecting, so the time to connect counts towards it.
        QVERIFY(timer.elapsed() >= 2900);
        QCOMPARE(stage.errorCode(), -1);
        QCOMPARE(stage.errorText(),
                 QStringLiteral("-1: Stage did not start homing sequence, please check power and reconnect"));
        QCOMPARE(stage.disconnectStage(), 0);
    }

    // Homing works here and motion is switched off afterwards, so the controller still takes the
    // target writes but the stage stays still. That leaves the motion watchdog as the way the move
    // can end.
    void motionThatNeverStarts()
    {
        CanStageSim sim({"--homing-ms", "200"});
        QVERIFY(sim.start());
        VexaStageVantelor stage;
        QVERIFY(sim.connectPatiently([&] { return stage.connectStage() == 0 ? QString() : stage.errorText(); }));
        QTRY_COMPARE_WITH_TIMEOUT(stage.state(), VexaStageState::Ready, 10000);
        sim.send("motion off");
        // Gives the simulator time to act on the command; a move sent too early could still start.
        QTest::qWait(100);
        QSignalSpy errors(&stage, &VexaStageBase::errored);
        QCOMPARE(stage.setTargetSpeed(50, false), 0);
        QCOMPARE(stage.moveToPosition(100), 0);
        // Ten waits of 500 ms make about 5 s, so the timeout leaves ample room for a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(stage.state(), VexaStageState::Error, 30000);
        QCOMPARE(stage.errorText(),
                 QStringLiteral("-1: Stage did not move after command, please check power and reconnect"));
        // Nine and not ten: the last expiry gives the longer, fatal message, which the exact
        // comparison leaves out.
        QCOMPARE(countText(errors, QStringLiteral("Stage did not move after command")), 9);

        // The move and its nine re-sends, each one after the previous had 500 ms to show motion.
        QTRY_COMPARE_WITH_TIMEOUT(targetWrites(sim).size(), 10, 30000);
        std::vector<double> sent;
        for (const SimLine &line : sim.lines()) {
            // The size is checked first, so lines that carry no four-item SDO record are passed
            // over.
            if (line.sdo.size() == 4 && line.sdo.at(0).toInt() == 0x23 && line.sdo.at(1).toInt() == 0x3790) {
                QCOMPARE(line.sdo.at(3).toInt(), 800);
                sent.push_back(line.t);
            }
        }
        // The simulator stamps a line when it reads it, late on a busy machine, which shortens the gap after it: each
        // gap is held to half its wait, the whole run of re-sends to most of the nine waits.
        for (size_t i = 1; i < sent.size(); ++i)
            QVERIFY2(sent[i] - sent[i - 1] >= 0.25, qPrintable(QString::number(sent[i] - sent[i - 1])));
        // Nine waits of 500 ms are 4.5 s, and the run must last at least 3.6 s. Ten writes were
        // waited for above, so there is a first and a last one.
        QVERIFY2(sent.back() - sent.front() >= 9 * 0.4, qPrintable(QString::number(sent.back() - sent.front())));
        QCOMPARE(stage.disconnectStage(), 0);
    }
};

QTEST_GUILESS_MAIN(TstVantelor)
#include "tst_vantelor.moc"
