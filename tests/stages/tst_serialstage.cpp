// The serial request loop and the serial stage base against a scripted controller on a pseudo-terminal pair.

#include "stages/testkit/SerialFake.h"
#include "support/LogCapture.h"

#include "stages/VexaStageBaseSerial.h"
#include "stages/VexaStageLoopSerial.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

namespace {

QJsonObject rule(const QString &match, const QJsonArray &reply, int skip = 0)
{
    return QJsonObject{{"match", match}, {"reply", reply}, {"skip", skip}};
}
QJsonObject bytes(const QString &text)
{
    return QJsonObject{{"bytes", text}};
}
QJsonObject pause(double seconds)
{
    return QJsonObject{{"sleep", seconds}};
}
QJsonObject flood(const QString &text, double seconds)
{
    return QJsonObject{{"flood", text}, {"seconds", seconds}};
}

// Resident memory of the process in kB.
qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// A line protocol of the tests' own: "OK" answers, "MORE" says the answer is still to come, anything else is
// unknown. "init" starts it up, "status" polls it, "bye" leaves it.
class ProbeLoop : public VexaStageLoopSerial {
public:
    ProbeLoop(VexaStageBase *stage, QSerialPort *port, const SerialLoopSettings &settings = SerialLoopSettings{})
        : VexaStageLoopSerial(settings, stage, port)
    {
    }

    void initialize() override { queueRequest({"init", true}); }
    void deinitialize() override { queueRequests(closing); }
    void updateStatus() override { queueRequest({"status", true}); }

    QList<QByteArray> handled() const
    {
        QMutexLocker locker(&m_lock);
        return m_handled;
    }

    QVector<SerialRequest> closing = {{"bye", false}};

protected:
    int handleResponse(const SerialResponse &response) override
    {
        {
            QMutexLocker locker(&m_lock);
            m_handled.append(response.request + "->" + response.response);
        }
        if (response.response == "READY") {
            stageInfo().minPosition = 0;
            stageInfo().maxPosition = 100;
            stageInfo().minSpeed = 1;
            stageInfo().maxSpeed = 10;
            setInitializing(false);
            emit stageInitialized(stageInfo());
            return 0;
        }
        if (response.response == "MORE")
            return 2;
        if (response.response.startsWith("OK") || response.response == "A" || response.response == "B" ||
            response.response == "HALF")
            return 0;
        return 1;
    }

private:
    mutable QMutex m_lock;
    QList<QByteArray> m_handled;
};

class ProbeStage : public VexaStageBaseSerial {
public:
    explicit ProbeStage(int capabilities = 0)
        : VexaStageBaseSerial(VexaStageDescriptor{"Probe", QString(), capabilities, 0, 0, 1})
    {
        setMmPerStep(0.0005);
        stageInfo().maxPosition = 100;
        stageInfo().minSpeed = 1;
        stageInfo().maxSpeed = 10;
    }
    VexaStageLoopSerial *createLoop() override
    {
        SerialLoopSettings settings;
        if (replyWindowMs > 0)
            settings.replyTimeoutMs = replyWindowMs;
        auto *loop = new ProbeLoop(this, port(), settings);
        if (!closing.isEmpty())
            loop->closing = closing;
        return loop;
    }
    ProbeLoop *probe() const { return static_cast<ProbeLoop *>(serialLoop()); }
    void send(const QByteArray &command, bool first = false) { queueRequest({command, true}, first); }
    void sendAll(const QVector<SerialRequest> &requests) { queueRequests(requests); }
    int steps(double mm) const { return positionToSteps(mm); }
    void report(int steps, int stepSpeed) { setCurrentStatus(steps, stepSpeed); }
    void force(VexaStageState state) { setCurrentState(state); }
    int baud() const { return port() ? port()->baudRate() : 0; }
    int halts = 0;
    // 0 keeps the loop's own reply window.
    int replyWindowMs = 0;
    // Empty keeps the loop's own closing request.
    QVector<SerialRequest> closing;

protected:
    void serialSetup(QSerialPort *port) override { port->setBaudRate(QSerialPort::Baud19200); }
    int halt(bool first) override
    {
        ++halts;
        queueRequest({"halt", false}, first);
        return 0;
    }
};

void useOnly(const QString &location)
{
    VexaStageBaseSerial::setPortLister([location] {
        return QList<VexaSerialPortEntry>{{"probe", location, "maker", "1"}};
    });
}

} // namespace

class TestSerialStage : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        VexaStageBaseSerial::setPortLister(nullptr);
        VexaStageBaseSerial::setPortChooser(nullptr);
    }

    void framesMessagesAndKeepsHalfOnes()
    {
        // The second half of "HALF" comes 50 ms after the first, within the 100 ms reply window; a loaded machine
        // can miss it, and the resend then doubles the answer.
        SerialFake::retryOnMissedWindow([](bool last) {
            bool clean = true;
            [&] {
                SerialFake fake;
                QVERIFY(
                    fake.start({rule("init", {bytes("  \rOK\r")}), rule("two", {bytes("A\rB\r")}),
                                rule("half", {bytes("HA"), pause(0.05), bytes("LF\r")}), rule("ok", {bytes(" OK \r")})},
                               "\r"));
                useOnly(fake.stagePort());
                ProbeStage stage;
                QSignalSpy errors(&stage, &VexaStageBase::errored);
                QCOMPARE(stage.connectStage(), 0);
                QCOMPARE(stage.state(), VexaStageState::Starting);
                QCOMPARE(stage.baud(), 19200);
                stage.sendAll({{"two", true}, {"half", true}, {"ok", true}});
                QVERIFY(SerialFake::waitFor([&] { return stage.probe()->handled().size() >= 5; }));
                QCoreApplication::processEvents();
                clean = !SerialFake::missedReply(errors);
                if (!clean && !last) {
                    stage.disconnectStage();
                    return;
                }
                // The blank line ahead of the answer to "init" is dropped; messages come out in their order.
                QCOMPARE(stage.probe()->handled(),
                         (QList<QByteArray>{"init->OK", "two->A", "two->B", "half->HALF", "ok->OK"}));
                QCOMPARE(stage.disconnectStage(), 0);
            }();
            return clean || last;
        });
    }

    void resendsAnUnansweredRequestFirst()
    {
        // Only the first "\x10si" goes unanswered; on a loaded machine another answer can miss its window too.
        SerialFake::retryOnMissedWindow([](bool last) {
            bool clean = true;
            [&] {
                SerialFake fake;
                QVERIFY(fake.start(
                    {rule("init", {bytes("OK\r")}), rule("\x10si", {bytes("OK\r")}, 1), rule("next", {bytes("OK\r")})},
                    "\r"));
                useOnly(fake.stagePort());
                LogCapture log;
                ProbeStage stage;
                QSignalSpy errors(&stage, &VexaStageBase::errored);
                QCOMPARE(stage.connectStage(), 0);
                stage.sendAll({{"\x10si", true}, {"next", true}});
                QVERIFY(SerialFake::waitFor([&] { return fake.commands().count("next") >= 1; }));
                QTest::qWait(150);
                clean = errors.count() == 1;
                if (!clean && !last) {
                    stage.disconnectStage();
                    return;
                }
                QCOMPARE(fake.commands(), (QList<QByteArray>{"init", "\x10si", "\x10si", "next"}));
                QCOMPARE(errors.count(), 1);
                QCOMPARE(errors.at(0).at(0).toInt(), -1);
                QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("No response received for request: \\x010si"));
                // The resend follows the 100 ms reply window (fake's clock; generous upper bound).
                const auto received = fake.received();
                const double gap = received.at(2).first - received.at(1).first;
                QVERIFY2(gap >= 0.05 && gap < 0.6, qPrintable(QString::number(gap)));
                stage.disconnectStage();
            }();
            return clean || last;
        });
    }

    void handsUnknownMessagesToTheStageAndGoesOn()
    {
        // The real answer follows "MORE" within the 100 ms reply window; a loaded machine can still miss that
        // window, which shows as a "No response received" error and a resend.
        SerialFake::retryOnMissedWindow([](bool last) {
            bool clean = true;
            [&] {
                SerialFake fake;
                QVERIFY(fake.start({rule("init", {bytes("HELLO\r")}),
                                    rule("more", {bytes("MORE\r"), pause(0.02), bytes("OK\r")}),
                                    rule("after", {bytes("OK\r")})},
                                   "\r"));
                useOnly(fake.stagePort());
                ProbeStage stage;
                QSignalSpy errors(&stage, &VexaStageBase::errored);
                QCOMPARE(stage.connectStage(), 0);
                stage.sendAll({{"more", true}, {"after", true}});
                const bool answered =
                    SerialFake::waitFor([&] { return stage.probe()->handled().contains("after->OK"); });
                QCoreApplication::processEvents();
                clean = !SerialFake::missedReply(errors);
                if (!clean && !last) {
                    stage.disconnectStage();
                    return;
                }
                QVERIFY(answered);
                QCOMPARE(errors.count(), 1);
                QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("Unknown response received: HELLO"));
                // "MORE" kept the loop reading, so "after" went out only once the real answer had come.
                const QList<QByteArray> handled = stage.probe()->handled();
                QCOMPARE(handled.mid(handled.indexOf("more->MORE")),
                         (QList<QByteArray>{"more->MORE", "more->OK", "after->OK"}));
                QCOMPARE(fake.commands(), (QList<QByteArray>{"init", "more", "after"}));
                stage.disconnectStage();
            }();
            return clean || last;
        });
    }

    void pollsOnlyOnceInitialisedEveryHundredMilliseconds()
    {
        SerialFake fake;
        QVERIFY(fake.start({rule("init", {pause(0.05), bytes("READY\r")}), rule("status", {bytes("OK\r")})}, "\r"));
        useOnly(fake.stagePort());
        ProbeStage stage;
        QSignalSpy initialised(&stage, &VexaStageBase::stageInitialized);
        QCOMPARE(stage.connectStage(), 0);
        QVERIFY(!stage.statusTimerActive());
        QVERIFY(initialised.wait(30000));
        QCOMPARE(stage.state(), VexaStageState::Ready);
        QVERIFY(stage.statusTimerActive());
        QVERIFY(SerialFake::waitFor([&] { return fake.commands().count("status") >= 6; }));
        stage.disconnectStage();
        const auto received = fake.received();
        QCOMPARE(received.first().second, QByteArray("init"));
        QVector<double> times;
        for (const auto &entry : received)
            if (entry.second == "status")
                times.append(entry.first);
        const double mean = (times.last() - times.first()) / (times.size() - 1);
        QVERIFY2(mean > 0.07 && mean < 0.3, qPrintable(QString::number(mean)));
    }

    void disconnectDrainsTheQueueThenClosesThePort()
    {
        SerialFake fake;
        QVERIFY(fake.start({rule("init", {bytes("OK\r")}), rule("one", {bytes("OK\r")}), rule("two", {bytes("OK\r")}),
                            rule("three", {bytes("OK\r")}), rule("status", {bytes("OK\r")})},
                           "\r"));
        useOnly(fake.stagePort());
        ProbeStage stage;
        // A reply that misses its window while the stage closes ends the drain (a silent controller must not hold
        // the disconnect), which a loaded machine can cause with the short window; the order is what counts here.
        stage.replyWindowMs = 3000;
        QCOMPARE(stage.connectStage(), 0);
        QVERIFY(SerialFake::waitFor([&] { return stage.probe()->handled().contains("init->OK"); }));
        stage.force(VexaStageState::Moving);
        stage.sendAll({{"one", true}, {"two", true}, {"three", true}});
        QCOMPARE(stage.disconnectStage(), 0);
        QCOMPARE(stage.state(), VexaStageState::NotConnected);
        QCOMPARE(stage.halts, 1);
        QVERIFY(SerialFake::waitFor([&] { return fake.hungUp(); }));
        // The stop goes ahead of what is still queued, the status request it asks for and the closing request
        // after it, and all before the port closes. On a busy machine the loop may have taken the first request
        // before the stop was queued.
        QList<QByteArray> sent = fake.commands();
        const QByteArray shown = sent.join(' ');
        QVERIFY(!sent.isEmpty());
        QCOMPARE(sent.takeFirst(), QByteArray("init"));
        const int halt = sent.indexOf("halt");
        QVERIFY2(halt >= 0 && halt < sent.indexOf("status"), shown.constData());
        sent.removeAt(halt);
        QVERIFY2(sent == (QList<QByteArray>{"one", "two", "three", "status", "bye"}), shown.constData());
        // Dropped after closing: nothing is sent any more.
        stage.send("late");
        QVERIFY(!fake.commands().contains("late"));
    }

    void drainThatEndsEarlyIsReported()
    {
        // The first closing request stays unanswered, which ends the drain before the second goes out.
        SerialFake fake;
        QVERIFY(fake.start({rule("init", {bytes("OK\r")})}, "\r"));
        useOnly(fake.stagePort());
        ProbeStage stage;
        stage.closing = {{"park", true}, {"bye", false}};
        QSignalSpy errors(&stage, &VexaStageBase::errored);
        QCOMPARE(stage.connectStage(), 0);
        QVERIFY(SerialFake::waitFor([&] { return stage.probe()->handled().contains("init->OK"); }));
        const QString text =
            QStringLiteral("Closing requests not all sent: No response received for request: park; 1 queued "
                           "request(s) not sent");
        QCOMPARE(stage.disconnectStage(), -1);
        QCOMPARE(stage.errorText(), QStringLiteral("-1: ") + text);
        QCOMPARE(stage.state(), VexaStageState::NotConnected);
        QVERIFY(!errors.isEmpty());
        QCOMPARE(errors.last().at(1).toString(), text);
        QVERIFY(SerialFake::waitFor([&] { return fake.hungUp(); }));
        QVERIFY(fake.commands().contains("park"));
        QVERIFY(!fake.commands().contains("bye"));
    }

    void floodsHoldNeitherTheStopNorTheMemory_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("overlong");
        QTest::newRow("endless line") << QString(512, QLatin1Char('x')) << true;
        QTest::newRow("junk lines") << QStringLiteral("junk\r") << false;
    }

    void floodsHoldNeitherTheStopNorTheMemory()
    {
        // The controller writes as fast as the line takes it, far faster than a reply every read poll.
        QFETCH(QString, text);
        QFETCH(bool, overlong);
        SerialFake fake;
        QVERIFY(fake.start({rule("init", {bytes("OK\r")}), rule("go", {flood(text, 20.0)})}, "\r"));
        useOnly(fake.stagePort());
        ProbeStage stage;
        QSignalSpy errors(&stage, &VexaStageBase::errored);
        QCOMPARE(stage.connectStage(), 0);
        QVERIFY(SerialFake::waitFor([&] { return stage.probe()->handled().contains("init->OK"); }));
        const qint64 before = residentKb();
        stage.sendAll({{"go", false}});
        QVERIFY(SerialFake::waitFor([&] { return fake.commands().contains("go"); }));
        QTest::qWait(1500);
        const qint64 grown = residentKb() - before;
        QVERIFY2(grown < 64 * 1024, qPrintable(QStringLiteral("%1 kB more").arg(grown)));
        QElapsedTimer timer;
        timer.start();
        // 0: the closing request went out (what the fake logs of it may be lost in the flood at the hang-up).
        const int closed = stage.disconnectStage();
        QVERIFY2(closed == 0, qPrintable(stage.errorText()));
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QStringLiteral("%1 ms").arg(timer.elapsed())));
        QCOMPARE(stage.state(), VexaStageState::NotConnected);
        if (overlong) {
            // Reported once per line, however long it grows.
            int dropped = 0;
            for (const QList<QVariant> &error : errors)
                dropped += error.at(1).toString() == QLatin1String("Message longer than 1024 bytes dropped");
            QCOMPARE(dropped, 1);
        }
    }

    void idleLoopReadsBetweenRequests()
    {
        // A loaded machine can hold the fake's reads back and stamp two requests together; such a run says nothing
        // about the spacing and is tried again on a fresh fake.
        SerialFake::retryOnMissedWindow([](bool last) {
            bool clean = true;
            [&] {
                SerialFake fake;
                QVERIFY(
                    fake.start({rule("init", {bytes("OK\r")}), rule("late", {pause(0.15), bytes("HELLO\r")})}, "\r"));
                useOnly(fake.stagePort());
                ProbeStage stage;
                QSignalSpy errors(&stage, &VexaStageBase::errored);
                QCOMPARE(stage.connectStage(), 0);
                QVERIFY(SerialFake::waitFor([&] { return stage.probe()->handled().contains("init->OK"); }));
                // Requests that await nothing go out one read window apart, and silence after them is no error.
                stage.sendAll({{"a", false}, {"b", false}, {"c", false}, {"late", false}});
                QVERIFY(SerialFake::waitFor([&] { return fake.commands().contains("late"); }));
                const auto received = fake.received();
                for (int i = 2; i < received.size(); ++i) {
                    const double gap = received.at(i).first - received.at(i - 1).first;
                    if (gap < 0.02 && !last) {
                        clean = false;
                        stage.disconnectStage();
                        return;
                    }
                    QVERIFY2(gap >= 0.02 && gap < 0.5, qPrintable(QString::number(gap)));
                }
                // What the controller sends on its own while nothing is queued or awaited is still read and handled.
                QVERIFY(SerialFake::waitFor([&] { return stage.probe()->handled().contains("late->HELLO"); }));
                QTRY_COMPARE(errors.count(), 1);
                QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("Unknown response received: HELLO"));
                stage.disconnectStage();
            }();
            return clean || last;
        });
    }

    void stopDuringStartUpCancelsIt()
    {
        SerialFake fake;
        QVERIFY(fake.start({rule("init", {pause(0.3), bytes("OK\r")})}, "\r"));
        useOnly(fake.stagePort());
        ProbeStage stage(CapStopWhileStarting);
        QSignalSpy errors(&stage, &VexaStageBase::errored);
        QCOMPARE(stage.connectStage(), 0);
        stage.sendAll({{"queued", true}});
        QCOMPARE(stage.stop(true), 0);
        QCOMPARE(stage.state(), VexaStageState::Error);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toInt(), -2);
        QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("Stage initialization stopped by user"));
        QVERIFY2(SerialFake::waitFor([&] { return fake.commands().contains("halt"); }),
                 fake.commands().join(" ").constData());
        QTest::qWait(300);
        QVERIFY(!fake.commands().contains("queued"));
        stage.disconnectStage();
    }

    void portChoiceAndOpenFailures()
    {
        ProbeStage stage;
        VexaStageBaseSerial::setPortLister([] { return QList<VexaSerialPortEntry>{}; });
        QCOMPARE(stage.connectStage(), -1);
        QCOMPARE(stage.errorText(), QStringLiteral("-1: No serial ports available"));

        QStringList offered;
        QString prompt;
        VexaStageBaseSerial::setPortLister([] {
            return QList<VexaSerialPortEntry>{{"ttyS1", "/nonexistent/ttyS1", "b", "2"},
                                              {"ttyS0", "/nonexistent/ttyS0", "a", "1"}};
        });
        VexaStageBaseSerial::setPortChooser([&](const QString &title, const QString &text, const QStringList &labels) {
            offered = labels;
            prompt = title + "|" + text;
            return -1;
        });
        QCOMPARE(stage.connectStage(), -2);
        QCOMPARE(stage.errorText(), QStringLiteral("-2: Canceled"));
        QCOMPARE(stage.state(), VexaStageState::NotConnected);
        QCOMPARE(offered, (QStringList{"ttyS0 - a 1", "ttyS1 - b 2"}));
        QCOMPARE(prompt, QStringLiteral("Select serial port|The serial port the Probe is connected to"));

        VexaStageBaseSerial::setPortChooser([](const QString &, const QString &, const QStringList &) { return 1; });
        QCOMPARE(stage.connectStage(), -1);
        QVERIFY2(stage.errorText().startsWith("-1: Failed to open serial port: "), qPrintable(stage.errorText()));
        QCOMPARE(stage.errorText().count("-1: "), 1);
        QCOMPARE(stage.state(), VexaStageState::NotConnected);
    }

    void convertsSteps_data()
    {
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("stepSpeed");
        QTest::addColumn<int>("capabilities");
        QTest::addColumn<bool>("moving");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("speed");
        QTest::newRow("positive") << 200000 << 20000 << 0 << true << 100 << 10;
        QTest::newRow("negative count") << -200000 << 20000 << 0 << true << 100 << 10;
        QTest::newRow("fine speed") << 200000 << 20000 << int(CapFineSpeed) << true << 100 << 100;
        QTest::newRow("at rest") << 200000 << 20000 << 0 << false << 100 << 0;
        QTest::newRow("half up") << 1000 << 1000 << 0 << true << 1 << 1;
    }

    void convertsSteps()
    {
        QFETCH(int, steps);
        QFETCH(int, stepSpeed);
        QFETCH(int, capabilities);
        QFETCH(bool, moving);
        QFETCH(int, position);
        QFETCH(int, speed);
        ProbeStage stage(capabilities);
        stage.force(moving ? VexaStageState::Moving : VexaStageState::Ready);
        stage.report(steps, stepSpeed);
        QCOMPARE(stage.position(), position);
        QCOMPARE(stage.speed(), speed);
        // The probe counts negatively (flags bit 0).
        QCOMPARE(stage.steps(100), -200000);
        QCOMPARE(stage.steps(0.00025), -1);
    }
};

QTEST_GUILESS_MAIN(TestSerialStage)
#include "tst_serialstage.moc"
