// The camera control channel's WebSocket client against a peer on loopback that sends without pause.

#include "platform/netkit/VexaWebSocket.h"
#include "platform/netkit/testkit/VexaRawWebSocketPeer.h"

#include <QtTest>

#include <cstdio>

namespace {

bool openOn(VexaWebSocket &ws, VexaRawWebSocketPeer &peer)
{
    peer.start();
    if (!QTest::qWaitFor([&]() { return peer.port != 0 || peer.done; }, 5000) || peer.port == 0)
        return false;
    const bool open = ws.open(QStringLiteral("127.0.0.1"), peer.port, QStringLiteral("/ws/"), 5000) ==
                      VexaWebSocket::OpenResult::Open;
    if (!open)
        qWarning() << ws.lastErrorText();
    return open;
}

} // namespace

class TestWebSocket : public QObject {
    Q_OBJECT

private slots:
    void unreadFramesAreBounded();
    void largeUnreadFramesAreBoundedInBytes();
    void framesReadMakeRoomAgain();
    void nextMessageOutlivesABurst_data();
    void nextMessageOutlivesABurst();
    void endlessUpgradeAnswerIsBounded();
};

// A peer that sends 40 MB of frames nobody asked for: the client keeps no more than its bounds, and what it
// dropped and what it kept add up to what was sent.
void TestWebSocket::unreadFramesAreBounded()
{
    VexaRawWebSocketPeer peer;
    VexaWebSocket ws;
    peer.repeated = vexaServerTextFrame(QByteArray(200, 's'));
    peer.times = 200000;
    QVERIFY(openOn(ws, peer));
    QVERIFY(QTest::qWaitFor([&]() { return peer.done.load(); }, 60000));
    // The flood has arrived when the client has dropped all but what it keeps.
    const qint64 kept = qMin<qint64>(VexaWebSocket::maxQueuedFrames, VexaWebSocket::maxQueuedBytes / 200);
    QVERIFY(QTest::qWaitFor([&]() { return ws.overflowDropped() >= peer.times - kept; }, 30000));
    const int unread = ws.dropReceived();
    QVERIFY2(unread > 0 && unread <= kept, qPrintable(QString::number(unread)));
    QCOMPARE(ws.overflowDropped() + unread, peer.times);
    QVERIFY(ws.isOpen());
    QVERIFY(ws.close());
    peer.wait();
}

// Frames large enough that their bytes reach the bound long before their count does.
void TestWebSocket::largeUnreadFramesAreBoundedInBytes()
{
    VexaRawWebSocketPeer peer;
    VexaWebSocket ws;
    constexpr int size = 60000;
    peer.repeated = vexaServerTextFrame(QByteArray(size, 'l'));
    peer.times = 200;
    QVERIFY(openOn(ws, peer));
    QVERIFY(QTest::qWaitFor([&]() { return peer.done.load(); }, 60000));
    const qint64 kept = VexaWebSocket::maxQueuedBytes / size;
    QVERIFY(QTest::qWaitFor([&]() { return ws.overflowDropped() >= peer.times - kept; }, 30000));
    const int unread = ws.dropReceived();
    QVERIFY2(unread > 0 && unread <= kept, qPrintable(QString::number(unread)));
    QCOMPARE(ws.overflowDropped() + unread, peer.times);
    QVERIFY(ws.close());
    peer.wait();
}

// What the reader took no longer counts against the bound: as much again fits once it has read.
void TestWebSocket::framesReadMakeRoomAgain()
{
    VexaRawWebSocketPeer peer;
    VexaWebSocket ws;
    ws.idleTimeoutMs = 10000;
    constexpr int size = 60000;
    constexpr int fitting = int(VexaWebSocket::maxQueuedBytes / size) - 1;
    const QByteArray frame = vexaServerTextFrame(QByteArray(size, 'r'));
    peer.bytes = frame.repeated(fitting);
    peer.repeated = frame;
    peer.times = fitting;
    peer.holdRepeated = true;
    QVERIFY(openOn(ws, peer));
    const auto readAll = [&ws](int n) {
        for (int i = 0; i < n; ++i) {
            QByteArray data;
            bool final = false;
            if (!ws.readFrame(&data, &final) || data.size() != size)
                return false;
        }
        return true;
    };
    QVERIFY(readAll(fitting));
    peer.holdRepeated = false;
    QVERIFY(readAll(fitting));
    QCOMPARE(ws.overflowDropped(), qint64(0));
    QVERIFY(ws.close());
    peer.wait();
}

void TestWebSocket::nextMessageOutlivesABurst_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("one frame") << vexaServerTextFrame(R"({"streamID":"s1"})") << QByteArray(R"({"streamID":"s1"})");
    QTest::newRow("two frames") << vexaServerTextFrame(R"({"stream)", 0x01) + vexaServerTextFrame(R"(ID":"s2"})", 0x80)
                                << QByteArray(R"({"streamID":"s2"})");
}

// A peer that sends a message and at once more frames than are kept: the message the reader takes next stays
// whole, the oldest of the others go.
void TestWebSocket::nextMessageOutlivesABurst()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, message);
    VexaRawWebSocketPeer peer;
    VexaWebSocket ws;
    ws.idleTimeoutMs = 5000;
    constexpr int burst = 3 * VexaWebSocket::maxQueuedFrames;
    peer.bytes = first + vexaServerTextFrame(R"({"status":"b"})").repeated(burst);
    QVERIFY(openOn(ws, peer));
    const qint64 frames = burst + first.count(char(0x80)) + 1;
    QVERIFY(QTest::qWaitFor([&]() { return ws.overflowDropped() == frames - VexaWebSocket::maxQueuedFrames; }, 30000));
    QByteArray data;
    QVERIFY(ws.readMessage(&data));
    QCOMPARE(data, message);
    QVERIFY(ws.readMessage(&data));
    QCOMPARE(data, QByteArray(R"({"status":"b"})"));
    QCOMPARE(ws.dropReceived(), VexaWebSocket::maxQueuedFrames - int(frames - burst) - 1);
    QVERIFY(ws.close());
    peer.wait();
}

// A peer that answers the upgrade with a header line that never ends: until the opening gives up, the client takes
// in no more than its socket's buffer holds, and the peer waits.
void TestWebSocket::endlessUpgradeAnswerIsBounded()
{
    VexaRawWebSocketPeer peer;
    VexaWebSocket ws;
    peer.upgradeAnswer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nX-Filler: ";
    peer.repeated = QByteArray(64 * 1024, 'a');
    peer.times = qint64(1) << 20;
    peer.start();
    QVERIFY(QTest::qWaitFor([&]() { return peer.port != 0 || peer.done; }, 5000) && peer.port != 0);
    QCOMPARE(ws.open(QStringLiteral("127.0.0.1"), peer.port, QStringLiteral("/ws/"), 2000),
             VexaWebSocket::OpenResult::HandshakeRefused);
    peer.wait();
    // What the connection's own buffers hold on both sides, a few MB, besides the socket's bound.
    std::fprintf(stderr, "websocket: an endless upgrade answer, %lld KiB taken in 2 s\n",
                 static_cast<long long>(peer.handedOver / 1024));
    QVERIFY2(peer.handedOver < 32 * 1024 * 1024, qPrintable(QString::number(peer.handedOver)));
}

QTEST_MAIN(TestWebSocket)
#include "tst_websocket.moc"
