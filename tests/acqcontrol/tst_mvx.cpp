// The MV.X camera's control channel against a scripted WebSocket camera on loopback (python3-websockets): the
// opening with its first message, the exact request texts, replies in several frames, failing replies, the
// keep-alive ping and the shutter.

#include "acqcontrol/VexaAcqEbusMakes.h"
#include "acqcontrol/testkit/VexaMvxCameraServer.h"
#include "platform/netkit/VexaWebSocket.h"
#include "platform/netkit/testkit/VexaRawWebSocketPeer.h"
#include "platform/testkit/VexaResidentMemory.h"
#include "support/MakeCamera.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <algorithm>
#include <cstdio>

namespace {

const char exposureSet[] = R"({"cmd":"set","subCmd":"exposure","value":"12.5"})";

} // namespace

class TestMvx : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void commandsBeforeOpeningSendNothing();
    void exchanges();
    void failingSetReplies_data();
    void failingSetReplies();
    void lateReplyIsNotTakenForTheNext();
    void lateReplyInFlightIsNotTakenForTheNext();
    void lostReplyCostsOneRequest();
    void reopenedChannelOwesNothing();
    void floodOfUnaskedFrames();
    void burstBehindTheFirstMessage();
    void channelClosedWhileOpening();
    void keepAliveAndClose();
    void openingFailures_data();
    void openingFailures();

private:
    // An MV.X bound to the eBUS simulation whose one device names 127.0.0.1, its channel set to port.
    std::unique_ptr<VexaAcquisition> camera(const QTemporaryDir &dir, int port, int keepAliveMs = 30000);
    // The scripted camera started and an MV.X opened on it (held in *c), its reads waiting idleMs; null on failure.
    VexaAcqEbus_HeadwallMVX *opened(VexaMvxCameraServer &server, const QTemporaryDir &dir, const QByteArray &script,
                                    std::unique_ptr<VexaAcquisition> *c, int idleMs);
    QTemporaryDir m_settingsDir;
    QString m_ini;
    MakePrompts m_prompts;
};

void TestMvx::initTestCase()
{
    m_ini = m_settingsDir.filePath(QStringLiteral("vexa.ini"));
    qApp->setProperty("iniPath", m_ini);
}

std::unique_ptr<VexaAcquisition> TestMvx::camera(const QTemporaryDir &dir, int port, int keepAliveMs)
{
    QSettings settings(m_ini, QSettings::IniFormat);
    settings.setValue(QStringLiteral("acq_HeadwallMVX/controlPort"), port);
    settings.setValue(QStringLiteral("acq_HeadwallMVX/keepAlivePeriod"), keepAliveMs);
    // Bounded, but generous: a loaded machine (writes held back by the disk, too) can keep the scripted
    // camera from answering for seconds, and no test here waits for the time-out itself.
    settings.setValue(QStringLiteral("acq_HeadwallMVX/idleTimeout"), 30000);
    settings.sync();
    auto c = boundMake(8, dir, R"({"devices": ["MV.X sim [127.0.0.1]"]})");
    if (c)
        c->prompts = &m_prompts;
    return c;
}

VexaAcqEbus_HeadwallMVX *TestMvx::opened(VexaMvxCameraServer &server, const QTemporaryDir &dir,
                                         const QByteArray &script, std::unique_ptr<VexaAcquisition> *c, int idleMs)
{
    if (!server.start(dir, script))
        return nullptr;
    *c = camera(dir, server.port);
    if (!*c || (*c)->openDevice() != 0)
        return nullptr;
    auto *mvx = static_cast<VexaAcqEbus_HeadwallMVX *>(c->get());
    mvx->webSocket->idleTimeoutMs = idleMs;
    return mvx;
}

void TestMvx::commandsBeforeOpeningSendNothing()
{
    QTemporaryDir dir;
    auto c = camera(dir, 1);
    QVERIFY(c);
    double v = -7.0;
    QCOMPARE(c->setExposure(12.5), -39104);
    QCOMPARE(c->lastErrorMessage, QStringLiteral("-39104: Websocket not open"));
    QCOMPARE(c->setFrameRate(30), -39104);
    QCOMPARE(c->setShutterOpen(true), -39104);
    QCOMPARE(c->getExposure(&v), -39104);
    QCOMPARE(v, -7.0);
    QCOMPARE(c->releasePlugin(), 0);
}

void TestMvx::exchanges()
{
    QTemporaryDir dir;
    VexaMvxCameraServer server;
    const QByteArray script = R"({
        "hello": "{\"streamID\":\"cam-7\"}",
        "replies": {
            "{\"cmd\":\"set\",\"subCmd\":\"exposure\",\"value\":\"12.5\"}": [["{\"code\":1000,\"errorCode\":0}"]],
            "{\"cmd\":\"set\",\"subCmd\":\"framePeriod\",\"userDat\":\"framePeriodInput\",\"value\":\"33.3333\"}":
                [["{\"code\":1001,\"errorCode\":0}"]],
            "{\"cmd\":\"get\",\"subCmd\":\"exposure\"}": [[["{\"code\":20", "00,\"valu", "e\":4.5}"]],
                                                      [["{\"code\":2000,\"value\":8}"]],
                                                      [["{\"code\":2000,\"value\":0}"]]],
            "{\"cmd\":\"get\",\"subCmd\":\"framePeriod\"}": [["{\"code\":2001,\"value\":20}"],
                                                         ["{\"code\":2000,\"value\":4.5}"]],
            "{\"cmd\":\"set\",\"subCmd\":\"shutterManualClose\"}": [["{\"code\":1008,\"errorCode\":0}"]]
        }})";
    QVERIFY(server.start(dir, script));
    auto c = camera(dir, server.port);
    QVERIFY(c);
    auto *mvx = static_cast<VexaAcqEbus_HeadwallMVX *>(c.get());
    QStringList shown;
    connect(c.get(), &VexaAcquisition::displayMessage, this, [&shown](const QString &s) { shown << s; });
    QCOMPARE(c->openDevice(), 0);
    QCOMPARE(mvx->streamId, QStringLiteral("cam-7"));
    QVERIFY(mvx->socketOpen);
    QVERIFY(shown.contains(QStringLiteral("RESP: ")));

    QSignalSpy exposures(c.get(), &VexaAcquisition::exposureChanged);
    QCOMPARE(c->setExposure(12.5), 0);
    QCOMPARE(exposures.size(), 1);
    QCOMPARE(exposures[0][0].toDouble(), 12.5);
    QCOMPARE(c->setFrameRate(30), 0);
    // A rate of 0 would be an infinite period: refused before anything is sent.
    QCOMPARE(c->setFrameRate(0), -1);

    double ms = 0.0, fps = 0.0;
    QCOMPARE(c->getExposure(&ms), 0); // the reply came in three frames
    QCOMPARE(ms, 4.5);
    QVERIFY(shown.contains(QStringLiteral("reading Camera.Exposure: 4.5")));
    QCOMPARE(c->getMaxFrameRate(&fps), 0);
    QCOMPARE(fps, 125.0);
    fps = -3.0;
    QCOMPARE(c->getMaxFrameRate(&fps), -1);
    QCOMPARE(fps, -3.0);
    QCOMPARE(c->getFrameRate(&fps), 0);
    QCOMPARE(fps, 50.0);
    QCOMPARE(c->getFrameRate(&fps), -39107);
    QCOMPARE(c->lastErrorMessage, QStringLiteral("-39107: Not a response to framePeriod request (code: 2000)"));
    QCOMPARE(fps, 50.0);

    mvx->shutterStepMs = 30;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(c->setShutterOpen(false), 0);
    QVERIFY(clock.elapsed() >= 5 * 30);

    QStringList received;
    for (const QString &e : server.events())
        if (e.startsWith(QLatin1String("RECV ")))
            received << e.mid(5);
    QCOMPARE(received,
             (QStringList{
                 exposureSet, R"({"cmd":"set","subCmd":"framePeriod","userDat":"framePeriodInput","value":"33.3333"})",
                 R"({"cmd":"get","subCmd":"exposure"})", R"({"cmd":"get","subCmd":"exposure"})",
                 R"({"cmd":"get","subCmd":"exposure"})", R"({"cmd":"get","subCmd":"framePeriod"})",
                 R"({"cmd":"get","subCmd":"framePeriod"})", R"({"cmd":"set","subCmd":"shutterManualClose"})"}));
    QCOMPARE(c->closeDevice(), 0);
    QCOMPARE(c->releasePlugin(), 0);
}

void TestMvx::failingSetReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("no errorCode") << QByteArray(R"({"code":1000})") << -39108 << "No value in response";
    QTest::newRow("answer to another request")
        << QByteArray(R"({"code":1001,"errorCode":0})") << -39107 << "Not a response to exposure request (code: 1001)";
    QTest::newRow("not JSON") << QByteArray("exposure ok") << -39106 << "No code in response";
    QTest::newRow("JSON but no object") << QByteArray("[1000,0]") << -39106 << "No code in response";
    QTest::newRow("refused") << QByteArray(R"({"code":1000,"errorCode":4})") << -39109 << "Error setting exposure";
    QTest::newRow("code not integral") << QByteArray(R"({"code":"1000","errorCode":0})") << -39107
                                       << "Not a response to exposure request (code: 0)";
}

void TestMvx::failingSetReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, code);
    QFETCH(QString, message);
    QTemporaryDir dir;
    VexaMvxCameraServer server;
    QJsonObject replies;
    replies.insert(QLatin1String(exposureSet), QJsonArray{QJsonArray{QString::fromUtf8(reply)}});
    QVERIFY(server.start(dir, QJsonDocument(QJsonObject{{"replies", replies}}).toJson()));
    auto c = camera(dir, server.port);
    QVERIFY(c);
    QCOMPARE(c->openDevice(), 0);
    QSignalSpy exposures(c.get(), &VexaAcquisition::exposureChanged);
    QCOMPARE(c->setExposure(12.5), code);
    QCOMPARE(c->lastErrorMessage, QStringLiteral("%1: %2").arg(code).arg(message));
    QCOMPARE(exposures.size(), 0);
    // A failed exchange leaves the channel open for the next one.
    QVERIFY(static_cast<VexaAcqEbus_HeadwallMVX *>(c.get())->socketOpen);
    QCOMPARE(c->releasePlugin(), 0);
}

void TestMvx::lateReplyIsNotTakenForTheNext()
{
    QTemporaryDir dir;
    VexaMvxCameraServer server;
    // The first exposure reply comes a second late, after the client stopped waiting for it.
    const QByteArray script = R"({
        "replies": {
            "{\"cmd\":\"get\",\"subCmd\":\"exposure\"}": [[{"after": 1.0, "message": "{\"code\":2000,\"value\":4.5}"}],
                                                      ["{\"code\":2000,\"value\":8}"]],
            "{\"cmd\":\"get\",\"subCmd\":\"framePeriod\"}": [["{\"code\":2001,\"value\":20}"]]
        }})";
    std::unique_ptr<VexaAcquisition> c;
    auto *mvx = opened(server, dir, script, &c, 200);
    QVERIFY(mvx);
    double ms = -1.0, fps = -1.0;
    QCOMPARE(c->getExposure(&ms), -39105);
    QCOMPARE(ms, -1.0);
    QTRY_VERIFY_WITH_TIMEOUT(server.events().filter(QStringLiteral("LATE ")).size() == 1, 10000);
    mvx->webSocket->idleTimeoutMs = 30000;
    // Each later request gets its own reply, not the one before.
    QCOMPARE(c->getFrameRate(&fps), 0);
    QCOMPARE(fps, 50.0);
    QCOMPARE(c->getExposure(&ms), 0);
    QCOMPARE(ms, 8.0);
    QVERIFY(mvx->socketOpen);
    QCOMPARE(c->releasePlugin(), 0);
}

void TestMvx::lateReplyInFlightIsNotTakenForTheNext()
{
    QTemporaryDir dir;
    VexaMvxCameraServer server;
    // Both exposure replies come 0.6 s after their requests: the first one while the client waits for the second.
    const QByteArray script = R"({
        "replies": {
            "{\"cmd\":\"get\",\"subCmd\":\"exposure\"}": [[{"after": 0.6, "message": "{\"code\":2000,\"value\":4.5}"}],
                                                      [{"after": 0.6, "message": "{\"code\":2000,\"value\":8}"}]]
        }})";
    std::unique_ptr<VexaAcquisition> c;
    auto *mvx = opened(server, dir, script, &c, 200);
    QVERIFY(mvx);
    double ms = -1.0;
    QCOMPARE(c->getExposure(&ms), -39105);
    mvx->webSocket->idleTimeoutMs = 5000;
    QCOMPARE(c->getExposure(&ms), 0);
    QCOMPARE(ms, 8.0);
    QTRY_COMPARE(server.events().filter(QStringLiteral("LATE ")).size(), 2);
    QCOMPARE(c->releasePlugin(), 0);
}

// A reply that never comes leaves the next one in doubt: that request fails rather than take a value that may
// answer the one before, and the one after it is answered again.
void TestMvx::lostReplyCostsOneRequest()
{
    QTemporaryDir dir;
    VexaMvxCameraServer server;
    const QByteArray script = R"({
        "replies": {
            "{\"cmd\":\"get\",\"subCmd\":\"exposure\"}": [[], ["{\"code\":2000,\"value\":8}"],
                                                      ["{\"code\":2000,\"value\":9}"]]
        }})";
    std::unique_ptr<VexaAcquisition> c;
    // Long enough for a loaded machine's scripted camera to answer the requests it does answer.
    auto *mvx = opened(server, dir, script, &c, 1500);
    QVERIFY(mvx);
    double ms = -1.0;
    QCOMPARE(c->getExposure(&ms), -39105);
    QCOMPARE(c->getExposure(&ms), -39105);
    QCOMPARE(ms, -1.0);
    QCOMPARE(c->getExposure(&ms), 0);
    QCOMPARE(ms, 9.0);
    QCOMPARE(c->releasePlugin(), 0);
}

// A reply the old connection still owed is not waited for on a new one.
void TestMvx::reopenedChannelOwesNothing()
{
    QTemporaryDir dir;
    VexaMvxCameraServer server;
    const QByteArray script = R"({
        "replies": {"{\"cmd\":\"get\",\"subCmd\":\"exposure\"}": [[], ["{\"code\":2000,\"value\":8}"]]}})";
    std::unique_ptr<VexaAcquisition> c;
    auto *mvx = opened(server, dir, script, &c, 300);
    QVERIFY(mvx);
    double ms = -1.0;
    QCOMPARE(c->getExposure(&ms), -39105);
    QCOMPARE(c->closeDevice(), 0);
    QCOMPARE(c->openDevice(), 0);
    mvx->webSocket->idleTimeoutMs = 1500;
    QCOMPARE(c->getExposure(&ms), 0);
    QCOMPARE(ms, 8.0);
    QCOMPARE(c->releasePlugin(), 0);
}

// A camera that floods the channel with messages nobody asked for, while it answers: the process holds a bounded
// amount of them, every request comes back, and once the flood is over the channel answers as before.
void TestMvx::floodOfUnaskedFrames()
{
    QTemporaryDir dir;
    VexaMvxCameraServer server;
    std::unique_ptr<VexaAcquisition> c;
    auto *mvx = opened(server, dir, R"({"auto": true, "flood": {"bytes": 200, "seconds": 3}})", &c, 30000);
    QVERIFY2(mvx, c ? qPrintable(c->lastErrorMessage) : "no camera");
    const qint64 before = vexaResidentKiB();
    qint64 grown = 0, worst = 0;
    int requests = 0;
    const auto flooding = [&server]() { return server.events().filter(QStringLiteral("FLOOD ")).isEmpty(); };
    QElapsedTimer clock;
    while (flooding()) {
        double ms = -1.0;
        clock.start();
        const int result = c->getExposure(&ms);
        worst = std::max(worst, clock.elapsed());
        ++requests;
        // The unasked messages are taken for replies and fail the checks; none is taken for a value.
        QVERIFY2(result == 0 || result == -39106 || result == -39107, qPrintable(c->lastErrorMessage));
        QVERIFY(result != 0 || ms == 4.0);
        grown = std::max(grown, vexaResidentKiB() - before);
        QCoreApplication::processEvents();
    }
    std::fprintf(stderr, "MV.X flood: %s, %d requests, the slowest %lld ms, resident memory grew by %lld KiB\n",
                 qPrintable(server.events().filter(QStringLiteral("FLOOD ")).first()), requests,
                 static_cast<long long>(worst), static_cast<long long>(grown));
    // What the flood may make it hold: the frames kept for the reader and the socket's buffer, with room for the
    // allocator's own; without a bound on the socket's buffer a flood of this length grows it by 15-40 MB.
    QVERIFY2(grown < 8 * 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(grown)));
    QVERIFY(mvx->socketOpen);
    // What was still on its way is dropped before the next requests, which are answered again.
    double ms = -1.0;
    int result = -1;
    for (int i = 0; i < 50 && result != 0; ++i)
        result = c->getExposure(&ms);
    QCOMPARE(result, 0);
    QCOMPARE(ms, 4.0);
    QCOMPARE(c->releasePlugin(), 0);
}

// A camera that sends its first message and at once more messages than the channel keeps unread, all with the
// upgrade's answer: the opening still finds the stream id, every time.
void TestMvx::burstBehindTheFirstMessage()
{
    QTemporaryDir dir;
    auto c = camera(dir, 1);
    QVERIFY(c);
    auto *mvx = static_cast<VexaAcqEbus_HeadwallMVX *>(c.get());
    constexpr int openings = 10;
    int opened = 0;
    for (int i = 0; i < openings; ++i) {
        VexaRawWebSocketPeer peer;
        peer.bytes = vexaServerTextFrame(R"({"streamID":"cam-b"})") +
                     vexaServerTextFrame(R"({"status":"b"})").repeated(4 * VexaWebSocket::maxQueuedFrames);
        peer.start();
        QVERIFY(QTest::qWaitFor([&]() { return peer.port != 0 || peer.done; }, 5000) && peer.port != 0);
        QSettings(m_ini, QSettings::IniFormat)
            .setValue(QStringLiteral("acq_HeadwallMVX/controlPort"), peer.port.load());
        mvx->streamId.clear();
        if (c->openDevice() == 0 && mvx->streamId == QLatin1String("cam-b"))
            ++opened;
        else
            qWarning() << c->lastErrorMessage;
        c->closeDevice();
        peer.closeNow = true;
        peer.wait();
    }
    std::fprintf(stderr, "MV.X openings with a burst behind the first message: %d of %d\n", opened, openings);
    QCOMPARE(opened, openings);
    QCOMPARE(c->releasePlugin(), 0);
}

// A camera whose first message comes with a text frame behind it that is not UTF-8: the channel closes, and the
// opening says why.
void TestMvx::channelClosedWhileOpening()
{
    QTemporaryDir dir;
    auto c = camera(dir, 1);
    QVERIFY(c);
    VexaRawWebSocketPeer peer;
    peer.bytes = vexaServerTextFrame(R"({"streamID":"cam-u"})") + vexaServerTextFrame("\xc3\x28");
    peer.start();
    QVERIFY(QTest::qWaitFor([&]() { return peer.port != 0 || peer.done; }, 5000) && peer.port != 0);
    QSettings(m_ini, QSettings::IniFormat).setValue(QStringLiteral("acq_HeadwallMVX/controlPort"), peer.port.load());
    QCOMPARE(c->openDevice(), -39105);
    QVERIFY2(
        c->lastErrorMessage.startsWith(QStringLiteral("-39105: Cannot read camera response: The channel closed")) &&
            c->lastErrorMessage.contains(QStringLiteral("(close code 1007)")),
        qPrintable(c->lastErrorMessage));
    QVERIFY(!static_cast<VexaAcqEbus_HeadwallMVX *>(c.get())->socketOpen);
    QCOMPARE(c->setExposure(12.5), -39104);
    peer.closeNow = true;
    peer.wait();
    QCOMPARE(c->releasePlugin(), 0);
}

void TestMvx::keepAliveAndClose()
{
    QTemporaryDir dir;
    VexaMvxCameraServer server;
    QVERIFY(server.start(dir, "{}"));
    auto c = camera(dir, server.port, 50);
    QVERIFY(c);
    auto *mvx = static_cast<VexaAcqEbus_HeadwallMVX *>(c.get());
    QCOMPARE(c->openDevice(), 0);
    QVERIFY(mvx->keepAliveTimer);
    QCOMPARE(mvx->keepAliveTimer->interval(), 50);
    QTRY_VERIFY_WITH_TIMEOUT(server.events().count(QStringLiteral("PING PING")) >= 2, 10000);
    QCOMPARE(c->closeDevice(), 0);
    QVERIFY(!mvx->keepAliveTimer);
    QVERIFY(!mvx->socketOpen);
    c->closeDevice();
    QVERIFY(!mvx->keepAliveTimer);
    QTRY_VERIFY_WITH_TIMEOUT(server.events().contains(QStringLiteral("CLOSE")), 10000);
    QCOMPARE(c->setExposure(1), -39104);
    QCOMPARE(c->releasePlugin(), 0);
}

void TestMvx::openingFailures_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("first message without streamID")
        << QByteArray(R"({"hello": "{\"stream\":1}"})") << -39106 << "No streamID in response";
    QTest::newRow("first message not JSON")
        << QByteArray(R"({"hello": "hello"})") << -39106 << "No streamID in response";
    QTest::newRow("upgrade refused") << QByteArray(R"({"refuse": true})") << -39103
                                     << "Cannot validate server handshake: return:";
    QTest::newRow("nobody listening") << QByteArray() << -39102 << "Cannot connect to websocket";
}

void TestMvx::openingFailures()
{
    QFETCH(QByteArray, script);
    QFETCH(int, code);
    QFETCH(QString, message);
    QTemporaryDir dir;
    VexaMvxCameraServer server;
    int port = 0;
    if (!script.isEmpty()) {
        QVERIFY(server.start(dir, script));
        port = server.port;
    } else {
        // A port that was free a moment ago: nothing answers there.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    auto c = camera(dir, port);
    QVERIFY(c);
    QCOMPARE(c->openDevice(), code);
    QVERIFY2(c->lastErrorMessage.startsWith(QStringLiteral("%1: %2").arg(code).arg(message)),
             qPrintable(c->lastErrorMessage));
    QVERIFY(!static_cast<VexaAcqEbus_HeadwallMVX *>(c.get())->socketOpen);
    QCOMPARE(c->setExposure(12.5), -39104);
    QCOMPARE(c->releasePlugin(), 0);
}

QTEST_MAIN(TestMvx)
#include "tst_mvx.moc"
