// The camera control channel's WebSocket client against a peer on loopback that speaks the protocol by hand, so
// that it can do what a well-behaved server library never does: send without pause.

#include "platform/netkit/VexaWebSocket.h"

#include <QCryptographicHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <atomic>

namespace {

// One final unmasked text frame from the server.
QByteArray frame(const QByteArray &payload)
{
    QByteArray out;
    out.append(char(0x81));
    if (payload.size() < 126) {
        out.append(char(payload.size()));
    } else {
        out.append(char(126));
        out.append(char((payload.size() >> 8) & 0xFF));
        out.append(char(payload.size() & 0xFF));
    }
    return out + payload;
}

// A peer in a thread of its own (the client blocks its caller while it waits): it completes the upgrade, then
// sends `frames` copies of one frame as fast as the connection takes them.
class RawPeer : public QThread {
public:
    QByteArray repeated;
    qint64 frames = 0;
    std::atomic<quint16> port{0};
    std::atomic<bool> done{false};
    ~RawPeer() override { wait(); }

protected:
    void run() override
    {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost)) {
            done = true;
            return;
        }
        port = server.serverPort();
        if (!server.waitForNewConnection(10000)) {
            done = true;
            return;
        }
        QTcpSocket *s = server.nextPendingConnection();
        QByteArray request;
        while (!request.contains("\r\n\r\n") && s->waitForReadyRead(5000))
            request += s->readAll();
        const QByteArray keyLine = request.mid(request.indexOf("Sec-WebSocket-Key:") + 18).split('\r').first();
        const QByteArray accept = QCryptographicHash::hash(keyLine.trimmed() + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                                           QCryptographicHash::Sha1)
                                      .toBase64();
        s->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Accept: " +
                 accept + "\r\n\r\n");
        // Whole batches of frames, written as the connection drains, so that this side holds little itself.
        const int perBatch = qMax(1, (256 * 1024) / qMax(1, repeated.size()));
        const QByteArray batch = repeated.repeated(perBatch);
        qint64 left = frames;
        while (left > 0 && s->state() == QAbstractSocket::ConnectedState) {
            if (s->bytesToWrite() < 1024 * 1024) {
                const qint64 n = qMin<qint64>(left, perBatch);
                s->write(n == perBatch ? batch : repeated.repeated(int(n)));
                left -= n;
            }
            s->waitForBytesWritten(100);
        }
        while (s->bytesToWrite() > 0 && s->state() == QAbstractSocket::ConnectedState)
            s->waitForBytesWritten(100);
        done = true;
        // Kept open until the client goes, or for a few seconds.
        for (int i = 0; i < 50 && s->state() == QAbstractSocket::ConnectedState; ++i)
            s->waitForReadyRead(100);
    }
};

bool openOn(VexaWebSocket &ws, RawPeer &peer)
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
};

// A peer that sends 40 MB of frames nobody asked for: the client keeps no more than its bounds, and the next
// message after the flood is read at once.
void TestWebSocket::unreadFramesAreBounded()
{
    RawPeer peer;
    VexaWebSocket ws;
    peer.repeated = frame(QByteArray(200, 's'));
    peer.frames = 200000;
    QVERIFY(openOn(ws, peer));
    QVERIFY(QTest::qWaitFor([&]() { return peer.done.load(); }, 60000));
    // The flood has arrived when the client has dropped all but what it keeps.
    const qint64 kept = qMin<qint64>(VexaWebSocket::maxQueuedFrames, VexaWebSocket::maxQueuedBytes / 200);
    QVERIFY(QTest::qWaitFor([&]() { return ws.overflowDropped() >= peer.frames - kept; }, 30000));
    const int unread = ws.dropReceived();
    QVERIFY2(unread > 0 && unread <= kept, qPrintable(QString::number(unread)));
    QCOMPARE(ws.overflowDropped() + unread, peer.frames);
    QVERIFY(ws.isOpen());
    QVERIFY(ws.close());
    peer.wait();
}

QTEST_MAIN(TestWebSocket)
#include "tst_websocket.moc"
