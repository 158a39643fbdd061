// The camera control channel's WebSocket client against a peer on loopback that sends without pause.

#include "platform/netkit/VexaWebSocket.h"
#include "platform/netkit/testkit/VexaRawWebSocketPeer.h"

#include <QScopeGuard>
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
    void burstDropsWholeMessages_data();
    void burstDropsWholeMessages();
    void forgottenMessageGoesWhole();
    void readerThatGaveUpMidMessage();
    void closedChannelSaysWhy();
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

namespace {

// A message in frames: the first begins it, the last ends it, those between continue it.
QByteArray framed(const QByteArrayList &frames)
{
    QByteArray bytes;
    for (int i = 0; i < frames.size(); ++i)
        bytes += vexaServerTextFrame(frames.at(i), quint8((i + 1 == frames.size() ? 0x80 : 0) | (i ? 0 : 0x01)));
    return bytes;
}

} // namespace

void TestWebSocket::burstDropsWholeMessages_data()
{
    QTest::addColumn<QByteArrayList>("first");
    QTest::addColumn<QByteArrayList>("message");
    QTest::addColumn<int>("count");
    QTest::newRow("three frames, bound in frames")
        << QByteArrayList{R"({"streamID":"s1"})"} << QByteArrayList{"ab", "c", "de"} << 2000;
    QTest::newRow("three frames, bound in bytes")
        << QByteArrayList{R"({"stream)", R"(ID":"s2"})"}
        << QByteArrayList{QByteArray(30000, 'x'), QByteArray(100, 'y'), QByteArray(10000, 'z')} << 200;
    // The bound is passed while the second message still comes: what comes of it after goes too.
    QByteArrayList long_;
    for (int i = 1; i < VexaWebSocket::maxQueuedFrames; ++i)
        long_ << "m";
    long_ << "!";
    QTest::newRow("one message cut by the bound while it comes")
        << QByteArrayList{R"({"streamID")", R"(:"s3"})"} << long_ << 1;
}

// A peer that sends a message and at once a burst of messages made of several frames, more than are kept: the
// oldest messages go, each whole. Every message the reader takes is one the peer sent, and what was dropped and
// what was read add up to the frames sent.
void TestWebSocket::burstDropsWholeMessages()
{
    QFETCH(QByteArrayList, first);
    QFETCH(QByteArrayList, message);
    QFETCH(int, count);
    VexaRawWebSocketPeer peer;
    VexaWebSocket ws;
    ws.idleTimeoutMs = 5000;
    peer.bytes = framed(first) + framed(message).repeated(count) + vexaServerTextFrame("end");
    const qint64 frames = first.size() + qint64(count) * message.size() + 1;
    QVERIFY(openOn(ws, peer));
    QVERIFY(QTest::qWaitFor([&]() { return peer.done.load() && ws.overflowDropped() > 0; }, 30000));
    QByteArray data;
    QVERIFY(ws.readMessage(&data));
    QCOMPARE(data, first.join());
    qint64 read = first.size();
    for (;;) {
        QVERIFY(ws.readMessage(&data));
        if (data == "end")
            break;
        QVERIFY2(data == message.join(), qPrintable(QStringLiteral("a message of %1 bytes read instead of one of %2")
                                                        .arg(data.size())
                                                        .arg(message.join().size())));
        read += message.size();
    }
    QCOMPARE(ws.overflowDropped() + read + 1, frames);
    QVERIFY(ws.close());
    peer.wait();
}

// The reader forgets what came before its request while a message is still coming: the rest of that message goes
// with its first frames, and the next message read is one the peer sent.
void TestWebSocket::forgottenMessageGoesWhole()
{
    VexaRawWebSocketPeer peer;
    VexaWebSocket ws;
    ws.idleTimeoutMs = 5000;
    peer.bytes = vexaServerTextFrame(R"({"code":1000,)", 0x01) + vexaServerTextFrame(R"("error)", 0x00);
    peer.repeated = vexaServerTextFrame(R"(Code":0})", 0x80) + framed({R"({"code":2000,)", R"("value":4.5})"});
    peer.times = 1;
    peer.holdRepeated = true;
    QVERIFY(openOn(ws, peer));
    int forgotten = 0;
    QVERIFY(QTest::qWaitFor([&]() { return (forgotten += ws.dropReceived()) > 0; }, 5000));
    peer.holdRepeated = false;
    QByteArray data;
    QVERIFY(ws.readMessage(&data));
    QCOMPARE(data, QByteArray(R"({"code":2000,"value":4.5})"));
    QVERIFY(ws.close());
    peer.wait();
}

// The reader gives up on a message whose first frame it took and whose rest the peer sends later, after the next
// request's forgetting: that rest goes too, counted with the frame taken, and the next message read is one the peer
// sent. When the peer then breaks the protocol, the channel's close says why, not the reader's earlier time-out.
void TestWebSocket::readerThatGaveUpMidMessage()
{
    VexaRawWebSocketPeer peer;
    VexaWebSocket ws;
    ws.idleTimeoutMs = 1000;
    peer.bytes = vexaServerTextFrame(R"({"code":1000,)", 0x01);
    peer.repeated = vexaServerTextFrame(R"("errorCode":0})", 0x80) + framed({R"({"code":2000,)", R"("value":4.5})"}) +
                    vexaServerTextFrame("\xc3\x28");
    peer.times = 1;
    peer.holdRepeated = true;
    // A check that fails while the peer holds back must not leave it waiting.
    const auto letGo = qScopeGuard([&peer] { peer.holdRepeated = false; });
    QVERIFY(openOn(ws, peer));
    QByteArray data;
    QVERIFY(!ws.readMessage(&data));
    QVERIFY2(ws.lastErrorText().startsWith(QStringLiteral("No frame within")), qPrintable(ws.lastErrorText()));
    QCOMPARE(ws.dropReceived(), 1);
    peer.holdRepeated = false;
    QVERIFY(ws.readMessage(&data));
    QCOMPARE(data, QByteArray(R"({"code":2000,"value":4.5})"));
    QVERIFY(!ws.readMessage(&data));
    QTRY_VERIFY(!ws.isOpen());
    const QString why = ws.lastErrorText();
    QVERIFY2(why.contains(QStringLiteral("UTF-8")) && why.contains(QStringLiteral("1007")), qPrintable(why));
    QVERIFY(ws.close());
    peer.wait();
}

// A camera that sends its first message and then a text frame that is not UTF-8: the channel closes, and the
// opening says why rather than that no answer came.
void TestWebSocket::closedChannelSaysWhy()
{
    VexaRawWebSocketPeer peer;
    VexaWebSocket ws;
    peer.bytes = vexaServerTextFrame(R"({"streamID":"s1"})") + vexaServerTextFrame("\xc3\x28");
    peer.start();
    QVERIFY(QTest::qWaitFor([&]() { return peer.port != 0 || peer.done; }, 5000) && peer.port != 0);
    const VexaWebSocket::OpenResult result =
        ws.open(QStringLiteral("127.0.0.1"), peer.port, QStringLiteral("/ws/"), 3000);
    const QString why = ws.lastErrorText();
    QVERIFY2(result == VexaWebSocket::OpenResult::Closed && why.contains(QStringLiteral("UTF-8")) &&
                 why.contains(QStringLiteral("1007")),
             qPrintable(QStringLiteral("%1: %2").arg(int(result)).arg(why)));
    peer.closeNow = true;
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
    // What the systems' buffers hold on both sides, a few MB, is left out: the client took in its socket's bound of
    // 256 KiB, not much more.
    std::fprintf(stderr,
                 "websocket: an endless upgrade answer, %lld KiB handed over, %lld KiB taken in by the client\n",
                 static_cast<long long>(peer.handedOver / 1024), static_cast<long long>(peer.takenIn / 1024));
    QVERIFY2(peer.takenIn > 0 && peer.takenIn < 512 * 1024, qPrintable(QString::number(peer.takenIn)));
}

QTEST_MAIN(TestWebSocket)
#include "tst_websocket.moc"
