#pragma once
// A WebSocket server peer on loopback that speaks the protocol by hand, so that it can do what a well-behaved
// server library never does: send without pause, or send whatever bytes it is given as its frames. It runs in a
// thread of its own, since the client blocks its caller while it waits.

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>

#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

// One unmasked frame from the server; by default a final text frame (0x01 begins a text message that goes on,
// 0x80 is the final frame that continues one).
inline QByteArray vexaServerTextFrame(const QByteArray &payload, quint8 finAndOpcode = 0x81)
{
    QByteArray out;
    out.append(char(finAndOpcode));
    if (payload.size() < 126) {
        out.append(char(payload.size()));
    } else {
        out.append(char(126));
        out.append(char((payload.size() >> 8) & 0xFF));
        out.append(char(payload.size() & 0xFF));
    }
    return out + payload;
}

// Completes the upgrade of the first connection (or answers it with `upgradeAnswer` when that is set), sends
// `bytes` once and then, once holdRepeated is clear, `repeated` `times` times as fast as the connection takes them,
// and closes the connection once closeNow is set (else keeps it until the client goes, or a few seconds).
// `handedOver` counts what the connection took of `repeated`; `takenIn` the most of it that the client in this
// process took out of its system's buffers, what both sides' systems hold left out, so that it tells the client's
// own buffering whatever the size of the system's.
class VexaRawWebSocketPeer : public QThread {
public:
    QByteArray bytes;
    QByteArray repeated;
    QByteArray upgradeAnswer;
    qint64 times = 0;
    std::atomic<qint64> handedOver{0};
    std::atomic<qint64> takenIn{0};
    std::atomic<bool> holdRepeated{false};
    std::atomic<bool> closeNow{false};
    std::atomic<quint16> port{0};
    std::atomic<bool> done{false};

    ~VexaRawWebSocketPeer() override { wait(); }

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
        const int at = request.indexOf("Sec-WebSocket-Key:");
        const QByteArray key = at < 0 ? QByteArray() : request.mid(at + 18).split('\r').first().trimmed();
        const QByteArray accept =
            QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
        if (!upgradeAnswer.isEmpty())
            s->write(upgradeAnswer);
        else
            s->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Accept: " +
                     accept + "\r\n\r\n");
        s->write(bytes);
        while (holdRepeated && s->state() == QAbstractSocket::ConnectedState)
            s->waitForBytesWritten(10);
        // Whole batches of frames, written as the connection drains, so that this side holds little itself.
        const int perBatch = qMax(1, (256 * 1024) / qMax(1, repeated.size()));
        const QByteArray batch = repeated.repeated(perBatch);
        qint64 left = repeated.isEmpty() ? 0 : times;
        while (left > 0 && s->state() == QAbstractSocket::ConnectedState) {
            if (s->bytesToWrite() < 1024 * 1024) {
                const qint64 n = qMin<qint64>(left, perBatch);
                s->write(n == perBatch ? batch : repeated.repeated(int(n)));
                left -= n;
                handedOver += n * repeated.size();
            }
            s->waitForBytesWritten(100);
            noteTakenIn(*s);
        }
        while (s->bytesToWrite() > 0 && s->state() == QAbstractSocket::ConnectedState)
            s->waitForBytesWritten(100);
        done = true;
        for (int i = 0; i < 500 && !closeNow && s->state() == QAbstractSocket::ConnectedState; ++i)
            s->waitForReadyRead(10);
        s->disconnectFromHost();
        if (s->state() != QAbstractSocket::UnconnectedState)
            s->waitForDisconnected(1000);
    }

private:
    // The client's end of the connection among this process's descriptors: the socket whose own port is the one
    // the peer sees and whose peer is this one.
    static int clientDescriptor(const QTcpSocket &s)
    {
        const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
        for (const QString &name : fds) {
            const int fd = name.toInt();
            sockaddr_in local{}, remote{};
            socklen_t length = sizeof local;
            if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0 || local.sin_family != AF_INET)
                continue;
            length = sizeof remote;
            if (ntohs(local.sin_port) == s.peerPort() &&
                ::getpeername(fd, reinterpret_cast<sockaddr *>(&remote), &length) == 0 &&
                ntohs(remote.sin_port) == s.localPort())
                return fd;
        }
        return -1;
    }
    void noteTakenIn(const QTcpSocket &s)
    {
        const int client = clientDescriptor(s);
        int unsent = 0, unread = 0;
        if (client < 0 || ::ioctl(int(s.socketDescriptor()), SIOCOUTQ, &unsent) != 0 ||
            ::ioctl(client, FIONREAD, &unread) != 0)
            return;
        const qint64 taken = handedOver - s.bytesToWrite() - unsent - unread;
        if (taken > takenIn)
            takenIn = taken;
    }
};
