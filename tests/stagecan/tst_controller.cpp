// The library against the simulated adapter and controller on a pseudo-terminal pair: the connect sequence, the
// frames of initialise, move and stop, the status the worker brings back, the cycle timing as the simulator saw
// it, and the ways a connection ends.

#include "stagecan/bridge.h"
#include "stagecan/stagecan.h"
#include "stagecan/thread.h"

#include "stagecan/support/CanStageSim.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

QString takeLastError()
{
    const int32_t length = stage_last_error_length();
    std::vector<char> buffer(size_t(length) + 1, 0);
    return stage_last_error(buffer.data(), length) > 0 ? QString::fromUtf8(buffer.data()) : QString();
}

QString connectLibrary()
{
    return stage_connect() == 0 ? QString() : takeLastError();
}

QJsonArray sdo(int command, int index, int subindex, qint64 value)
{
    return QJsonArray{command, index, subindex, value};
}

// The time stamps of the polls of the first object, one per cycle.
std::vector<double> cycleStarts(const QList<SimLine> &lines)
{
    std::vector<double> starts;
    for (const SimLine &line : lines) {
        if (line.sdo.size() == 4 && line.sdo.at(0).toInt() == 0x40 && line.sdo.at(1).toInt() == 0x3120)
            starts.push_back(line.t);
    }
    return starts;
}

// An adapter that answers the version request and then sends one line without end, as fast as it is read. It
// counts what the library took from it.
class FloodBridge : public stagecan::Bridge {
public:
    FloodBridge(const std::string &line, std::shared_ptr<std::atomic<quint64>> taken)
        : m_stream("V1013\r"), m_line(line + '\r'), m_taken(std::move(taken))
    {
    }
    int open(int) override { return stagecan::BridgeOk; }
    int setTimeouts(uint32_t, uint32_t) override { return stagecan::BridgeOk; }
    int getStatus(uint32_t &waiting) override
    {
        waiting = 4096;
        return stagecan::BridgeOk;
    }
    int read(uint8_t *buffer, uint32_t count, uint32_t &got) override
    {
        for (got = 0; got < count; ++got) {
            if (m_at == m_stream.size()) {
                m_stream = m_line;
                m_at = 0;
            }
            buffer[got] = uint8_t(m_stream[m_at++]);
        }
        *m_taken += got;
        return stagecan::BridgeOk;
    }
    int write(const uint8_t *, uint32_t count, uint32_t &written) override
    {
        written = count;
        return stagecan::BridgeOk;
    }
    void close() override {}

private:
    std::string m_stream;
    size_t m_at = 0;
    std::string m_line;
    std::shared_ptr<std::atomic<quint64>> m_taken;
};

} // namespace

class TstController : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        stage_disconnect();
        QTRY_COMPARE_WITH_TIMEOUT(stagecan::runningWorkers(), 0, 30000);
        takeLastError();
        stagecan::setBridgeFactory({});
    }

    void floodsHoldNeitherTheWorkerNorTheMemory_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("replies");
        // Status replies the worker stores, one after another; lines that end each read phase.
        QTest::newRow("reply frames") << "t5EE84320310001000000" << true;
        QTest::newRow("junk lines") << "F00" << false;
    }

    void floodsHoldNeitherTheWorkerNorTheMemory()
    {
        QFETCH(QString, line);
        QFETCH(bool, replies);
        auto taken = std::make_shared<std::atomic<quint64>>(0);
        const std::string text = line.toStdString();
        stagecan::setBridgeFactory([text, taken] { return std::make_unique<FloodBridge>(text, taken); });
        QCOMPARE(connectLibrary(), QString());
        QTest::qWait(500);
        if (!replies) {
            // One junk line ends each read phase, so little is taken per cycle; the receive buffer holds the rest
            // back in the bridge instead of growing by all that waits.
            QVERIFY2(taken->load() < 16384, qPrintable(QString::number(taken->load())));
        }
        stage_disconnect();
        QTRY_COMPARE_WITH_TIMEOUT(stagecan::runningWorkers(), 0, 30000);
    }

    void connectSendsTheAdapterSequence()
    {
        CanStageSim sim;
        QVERIFY(sim.start());
        QVERIFY(sim.connectPatiently(connectLibrary));
        QTRY_VERIFY_WITH_TIMEOUT(sim.lines().size() >= 17, 30000);
        const QList<SimLine> lines = sim.lines();
        QStringList opening;
        for (int i = 0; i < 7; ++i)
            opening << lines.at(i).line;
        QCOMPARE(opening, (QStringList{"C", "", "", "", "V", "S6", "O"}));
        QCOMPARE(lines.at(5).bitrate, 500000);
        // Then the polls, in the table's order.
        QList<QJsonArray> polls;
        for (int i = 7; i < 17 && i < lines.size(); ++i)
            polls << lines.at(i).sdo;
        QCOMPARE(polls, (QList<QJsonArray>{sdo(0x40, 0x3120, 0, 0), sdo(0x40, 0x3100, 0, 0), sdo(0x40, 0x3772, 0, 0),
                                           sdo(0x40, 0x3763, 0, 0), sdo(0x40, 0x3001, 0, 0), sdo(0x40, 0x37B1, 0, 0),
                                           sdo(0x40, 0x3362, 0, 0), sdo(0x40, 0x3002, 0, 0), sdo(0x40, 0x302F, 2, 0),
                                           sdo(0x40, 0x302F, 1, 0)}));
        QCOMPARE(lines.at(7).line, QStringLiteral("t66E84020310000000000"));

        QCOMPARE(stage_connect(), -1);
        QCOMPARE(takeLastError(), QStringLiteral("Stage Behaved Unexpectedly: Already Connected to the Stage."));
    }

    void initialiseMoveAndStopFrames()
    {
        CanStageSim sim;
        QVERIFY(sim.start());
        QVERIFY(sim.connectPatiently(connectLibrary));
        QCOMPARE(stage_initialize(), 0);
        QCOMPARE(stage_move(5, 20), 0);
        QCOMPARE(stage_move(4000, 70), 0);
        QCOMPARE(stage_move(1, 10), 0);
        QCOMPARE(stage_stop(), 0);
        const QList<QJsonArray> expected = {
            sdo(0x23, 0x3343, 0, 100),  sdo(0x23, 0x3341, 0, 100), sdo(0x23, 0x3000, 0x11, 0x6434),
            sdo(0x23, 0x3003, 0, 7),    sdo(0x23, 0x3004, 0, 1),   sdo(0x23, 0x37B0, 0, 1),
            sdo(0x23, 0x3300, 0, 800),  sdo(0x23, 0x3790, 0, 4),   sdo(0x23, 0x3300, 0, 2800),
            sdo(0x23, 0x3790, 0, 3200), sdo(0x23, 0x3300, 0, 400), sdo(0x23, 0x3790, 0, 0),
            sdo(0x23, 0x3004, 0, 0),    sdo(0x23, 0x3004, 0, 1),
        };
        QTRY_COMPARE_WITH_TIMEOUT(sim.downloads().size(), expected.size(), 30000);
        QCOMPARE(sim.downloads(), expected);
        QCOMPARE(sim.count(QStringLiteral("t66E823903700800C0000")), 1);
    }

    void statusFollowsTheController()
    {
        CanStageSim sim({"--model", "7", "--version", "1013", "--homing-ms", "400"});
        QVERIFY(sim.start());
        QVERIFY(sim.connectPatiently(connectLibrary));
        QCOMPARE(stage_initialize(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(stage_status().state, 1, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(stage_status().state, 2, 30000);
        // Each value is stored on its own, so the status word may follow the homing flag a moment later.
        QTRY_COMPARE_WITH_TIMEOUT(stage_status().status_word & 0x10, 0x10u, 30000);
        StageStatus status = stage_status();
        QCOMPARE(status.model_number, 7u);
        QCOMPARE(status.version, 1013u);
        QCOMPARE(int(status.button0_pressed) + status.button1_pressed + status.button2_pressed, 0);

        QCOMPARE(stage_move(400, 50), 0); // 40 mm at 50 mm/s
        QTRY_COMPARE_WITH_TIMEOUT(stage_status().state, 3, 30000);
        QCOMPARE(stage_status().speed, 50);
        QTRY_COMPARE_WITH_TIMEOUT(stage_status().status_word & 0x08, 0x08u, 30000);
        // The position term is polled before the velocity, so the end of a move may show one cycle early.
        QTRY_COMPARE_WITH_TIMEOUT(stage_status().position, 400, 30000);
        status = stage_status();
        QCOMPARE(status.state, 2);
        QVERIFY(status.status_word & 0x10);

        sim.send("set 0x3120 0 0x01");
        sim.send("set 0x3100 0 100");
        QTRY_VERIFY_WITH_TIMEOUT(stage_status().button2_pressed, 30000);
        QVERIFY(stage_status().button1_pressed);
        QVERIFY(!stage_status().button0_pressed);
        sim.send("error -3");
        QTRY_COMPARE_WITH_TIMEOUT(stage_status().state, 4, 30000);
    }

    // The cycle aims at 10 ms, but ten polls with a 5 ms pause after each take at least 50 ms.
    void cycleTiming()
    {
        CanStageSim sim;
        QVERIFY(sim.start());
        QVERIFY(sim.connectPatiently(connectLibrary));
        QTRY_VERIFY_WITH_TIMEOUT(cycleStarts(sim.lines()).size() >= 12, 20000);
        const QList<SimLine> lines = sim.lines();
        const std::vector<double> starts = cycleStarts(lines);
        const double meanCycle = (starts.back() - starts.front()) / double(starts.size() - 1);
        QVERIFY2(meanCycle >= 0.045, qPrintable(QString::number(meanCycle)));
        std::vector<double> periods;
        for (size_t i = 1; i < starts.size(); ++i)
            periods.push_back(starts[i] - starts[i - 1]);
        std::nth_element(periods.begin(), periods.begin() + long(periods.size() / 2), periods.end());
        QVERIFY2(periods[periods.size() / 2] < 0.5, "the worker stalls");

        // Within a poll phase the ten requests are 5 ms apart: nine gaps from the first to the last.
        double spread = 0;
        int phases = 0;
        for (int i = 0; i + 9 < lines.size(); ++i) {
            if (lines.at(i).sdo.size() == 4 && lines.at(i).sdo.at(1).toInt() == 0x3120 &&
                lines.at(i + 9).sdo.size() == 4 && lines.at(i + 9).sdo.at(1).toInt() == 0x302F) {
                spread += lines.at(i + 9).t - lines.at(i).t;
                ++phases;
            }
        }
        QVERIFY(phases >= 10);
        QVERIFY2(spread / phases / 9 >= 0.004, qPrintable(QString::number(spread / phases / 9)));
    }

    void disconnectAfterTheQueuedCommands()
    {
        CanStageSim sim;
        QVERIFY(sim.start());
        QVERIFY(sim.connectPatiently(connectLibrary));
        QTRY_VERIFY_WITH_TIMEOUT(cycleStarts(sim.lines()).size() >= 2, 30000);
        QCOMPARE(stage_move(100, 50), 0);
        QCOMPARE(stage_stop(), 0);
        stage_disconnect();
        QCOMPARE(stage_stop(), -1);
        QCOMPARE(takeLastError(), QStringLiteral("Stage Behaved Unexpectedly: Thread not running."));
        QTRY_COMPARE_WITH_TIMEOUT(stagecan::runningWorkers(), 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(sim.count(QStringLiteral("C")), 2, 30000);

        const QList<SimLine> lines = sim.lines();
        int close = -1;
        for (int i = lines.size() - 1; i >= 0 && close < 0; --i)
            close = lines.at(i).line == QLatin1String("C") ? i : -1;
        QVERIFY(close >= 14);
        QCOMPARE(close, lines.size() - 1); // nothing after it
        QList<QJsonArray> before;
        for (int i = close - 4; i < close; ++i)
            before << lines.at(i).sdo;
        QCOMPARE(before, (QList<QJsonArray>{sdo(0x23, 0x3300, 0, 2000), sdo(0x23, 0x3790, 0, 80),
                                            sdo(0x23, 0x3004, 0, 0), sdo(0x23, 0x3004, 0, 1)}));
        // A whole poll phase precedes the commands.
        QCOMPARE(lines.at(close - 5).sdo, sdo(0x40, 0x302F, 1, 0));
        QCOMPARE(lines.at(close - 14).sdo, sdo(0x40, 0x3120, 0, 0));
    }

    void versionNotReplied_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no reply") << QStringList{"--version-reply", ""};
        QTest::newRow("reply incomplete") << QStringList{"--version-reply", "V10", "--version-no-cr"};
        QTest::newRow("not a version") << QStringList{"--version-reply", "VX013"};
    }

    void versionNotReplied()
    {
        QFETCH(QStringList, arguments);
        CanStageSim sim(arguments);
        QVERIFY(sim.start());
        QCOMPARE(stage_connect(), -1);
        QCOMPARE(takeLastError(), QStringLiteral("Stage Behaved Unexpectedly: Version number request not replied."));
        QCOMPARE(stagecan::runningWorkers(), 0);
        QCOMPARE(stage_status().state, 0);
        QTest::qWait(200);
        QCOMPARE(sim.count(QStringLiteral("S6")), 0);
    }

    // A lost adapter ends the worker at once; the library learns of it with the next command batch.
    void lostAdapterEndsTheWorker()
    {
        CanStageSim sim;
        QVERIFY(sim.start());
        QVERIFY(sim.connectPatiently(connectLibrary));
        QCOMPARE(stage_initialize(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(stage_status().model_number, 7u, 30000);
        sim.stop();
        QTRY_COMPARE_WITH_TIMEOUT(stagecan::runningWorkers(), 0, 30000);
        QVERIFY(stage_status().state != 0);
        QCOMPARE(stage_last_error_length(), 0); // the worker records nothing
        QCOMPARE(stage_move(100, 50), -1);
        QCOMPARE(takeLastError(), QStringLiteral("Stage Behaved Unexpectedly: Thread has stopped."));
        QCOMPARE(stage_status().state, 0);
        QCOMPARE(stage_stop(), -1);
        QCOMPARE(takeLastError(), QStringLiteral("Stage Behaved Unexpectedly: Thread not running."));
    }
};

QTEST_GUILESS_MAIN(TstController)
#include "tst_controller.moc"
