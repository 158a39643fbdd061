#include "live/VexaCommandServer.h"

#include "live/VexaCommandTable.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace {

void trace(const QString &line)
{
    qInfo().noquote() << line;
}

} // namespace

VexaCommandServer::VexaCommandServer(const VexaCommandTable &table, QObject *parent)
    : QObject(parent), m_table(table), m_open(limits.maxConnections)
{
    m_quiet.setSingleShot(true);
    connect(&m_quiet, &QTimer::timeout, this, &VexaCommandServer::quietTimeOver);
}

VexaCommandServer::~VexaCommandServer()
{
    vexaSilenceServer(m_server.get(), this);
}

int VexaCommandServer::open(const VexaServerAccess &access)
{
    if (m_server) {
        trace(QStringLiteral("tcpserver delete"));
        m_pending.clear();
    }
    m_access = access;
    m_open.setCap(limits.maxConnections);
    m_dataLines.setRate(limits.logBurst, limits.logPerSecond);
    m_connectionLines.setRate(limits.logBurst, limits.logPerSecond);
    const bool listening = vexaReopenServer(m_server, this, access, QStringLiteral("Command"),
                                            QStringLiteral("tcpserver"), log, &lastErrorMessage);
    connect(m_server.get(), &QTcpServer::newConnection, this, &VexaCommandServer::com_on_tcp_newConnection);
    lastErrorCode = listening ? 0 : -1;
    return listening ? 0 : -1;
}

QTcpSocket *VexaCommandServer::currentClient() const
{
    return m_current;
}

void VexaCommandServer::com_on_tcp_newConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        trace(QStringLiteral("com TCP/IP Server new connection"));
        const auto connectionLog = [this](const QString &html) { m_connectionLines.post(log, html); };
        QTcpSocket *socket = vexaAcceptPeer(*m_server, m_access, QStringLiteral("Command"), connectionLog);
        if (!socket)
            continue;
        QPointer<QTcpSocket> earlier = m_current;
        m_current = socket;
        m_pending[socket].peer = vexaPeerText(*socket);
        // Beyond this the toolkit stops reading from the peer, which then waits in its own send buffer.
        socket->setReadBufferSize(limits.readBufferBytes);
        m_connectionLines.post(log, QStringLiteral("Command TCP/IP Server new connection from %1 (%2)")
                                        .arg(socket->peerName().toHtmlEscaped(), vexaPeerText(*socket)));
        connect(socket, &QTcpSocket::disconnected, this, &VexaCommandServer::com_tcp_disconnectSocket);
        QPointer<QTcpSocket> guarded(socket);
        // The toolkit ends the connection right after this when a reply meets the peer's closed end, and throws
        // away what is still unread: it is taken first.
        connect(socket, &QAbstractSocket::errorOccurred, this, [this, guarded]() {
            if (guarded && guarded->state() != QAbstractSocket::UnconnectedState)
                finish(guarded);
        });
        connect(
            socket, &QTcpSocket::readyRead, this,
            [this, guarded]() {
                if (guarded)
                    readFrom(guarded);
            },
            Qt::QueuedConnection);
        if (earlier && earlier != socket)
            replace(earlier);
        m_open.add(socket, QStringLiteral("Command"), connectionLog);
        releaseEvicted();
    }
}

void VexaCommandServer::com_tcp_readyRead()
{
    if (m_current)
        readFrom(m_current);
}

void VexaCommandServer::com_tcp_disconnectSocket()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    m_connectionLines.post(log, QStringLiteral("Disconnecting tcp/ip client"));
    if (!socket)
        return;
    if (socket == m_current)
        m_current = nullptr;
    // One closed for the crowd of connections goes with what it sent.
    if (!m_open.contains(socket)) {
        release(socket);
        return;
    }
    finish(socket);
}

void VexaCommandServer::replace(QTcpSocket *earlier)
{
    // Otherwise the earlier peer would wait for replies that nobody writes to it any more.
    m_connectionLines.post(
        log, QStringLiteral("Command TCP/IP Server closed the connection from %1: a newer connection replaced it")
                 .arg(vexaPeerText(*earlier)));
    QPointer<QTcpSocket> guarded(earlier);
    finish(earlier);
    if (guarded && earlier->state() != QAbstractSocket::UnconnectedState)
        earlier->disconnectFromHost();
}

void VexaCommandServer::finish(QTcpSocket *socket)
{
    const auto it = m_pending.find(socket);
    if (it == m_pending.end())
        return;
    it->finished = true;
    if (socket == m_current)
        m_current = nullptr;
    QByteArray rest = it->tail;
    it->tail.clear();
    if (socket->isOpen())
        rest += socket->readAll();
    // Whether the peer's own end has come: a connection replaced while its peer is still there may have the rest
    // of a command on its way.
    bool ended =
        socket->state() == QAbstractSocket::UnconnectedState || socket->error() != QAbstractSocket::UnknownSocketError;
    // The system may hold more of what the peer sent: the toolkit would throw it away with the connection, which
    // it ends as soon as a reply meets the peer's closed end.
    bool left = false;
    if (const int fd = int(socket->socketDescriptor()); fd >= 0) {
        char chunk[16384];
        qint64 room = limits.readBufferBytes;
        for (;;) {
            const ssize_t n = ::recv(fd, chunk, size_t(std::clamp<qint64>(room, 1, qint64(sizeof chunk))),
                                     room > 0 ? MSG_DONTWAIT : MSG_DONTWAIT | MSG_PEEK);
            if (n > 0 && room <= 0)
                left = true;
            if (n > 0 && room > 0) {
                rest.append(chunk, int(n));
                room -= n;
                continue;
            }
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                ended = true;
            break;
        }
    }
    QList<QByteArray> commands;
    QByteArray unfinished;
    const bool fits = vexaSplitCommands(rest, limits.maxLineBytes, commands, &unfinished);
    // Once the peer has ended, nothing can follow the unfinished last command: it is a command as it stands.
    // Cut short by the bound or with its rest perhaps still on its way, it would be another command than the one
    // sent.
    const bool whole = ended && !left;
    if (fits && whole && !unfinished.isEmpty())
        commands << unfinished;
    QString dropped;
    if (!fits)
        dropped = QStringLiteral("a command longer than %1 bytes").arg(limits.maxLineBytes);
    else if (left)
        dropped = QStringLiteral("more than %1 bytes unread when its connection ended").arg(2 * limits.readBufferBytes);
    else if (!whole && !unfinished.isEmpty())
        dropped = QStringLiteral("a command without its end");
    if (!dropped.isEmpty())
        m_connectionLines.post(log, QStringLiteral("<font color=\"orange\">Dropped the rest of what the command client "
                                                   "%1 sent: %2</font>")
                                        .arg(it->peer, dropped));
    it->commands += commands;
    if (!it->commands.isEmpty())
        schedule(socket);
    else if (socket->state() == QAbstractSocket::UnconnectedState)
        release(socket);
}

void VexaCommandServer::release(QTcpSocket *socket)
{
    m_pending.remove(socket);
    m_open.remove(socket);
    if (socket == m_current)
        m_current = nullptr;
    socket->deleteLater();
}

void VexaCommandServer::releaseEvicted()
{
    // A connection that has ended is closed for the crowd by being forgotten, what it sent with it.
    QList<QTcpSocket *> evicted;
    for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
        if (it->finished && !m_open.contains(it.key()))
            evicted << it.key();
    for (QTcpSocket *socket : evicted)
        release(socket);
}

void VexaCommandServer::com_tcp_bytesWritten(qlonglong bytes)
{
    if (log)
        log(QStringLiteral("bytesWritten: %1").arg(bytes));
}

void VexaCommandServer::readFrom(QTcpSocket *socket)
{
    // An ended or replaced connection had what it sent taken when it finished.
    if (socket != m_current)
        return;
    Pending &pending = m_pending[socket];
    // The commands of the last read come first; the rest waits in the socket's bounded buffer.
    if (!pending.commands.isEmpty())
        return;
    const QByteArray bytes = socket->readAll();
    if (bytes.isEmpty())
        return;
    // A read ends where the socket's buffer did, not where a command does: the unfinished last command of the
    // previous read comes first.
    const QByteArray joined = pending.tail.isEmpty() ? bytes : pending.tail + bytes;
    QList<QByteArray> commands;
    if (!vexaSplitCommands(joined, limits.maxLineBytes, commands, &pending.tail)) {
        drop(socket, QStringLiteral("a command longer than %1 bytes").arg(limits.maxLineBytes));
        return;
    }
    pending.commands = commands;
    if (!pending.tail.isEmpty())
        m_quiet.start(limits.quietMs);
    // This runs from the event loop already (the read is queued): the first commands need not wait another turn.
    if (!pending.commands.isEmpty())
        runNext(socket);
}

void VexaCommandServer::quietTimeOver()
{
    QTcpSocket *socket = m_current;
    const auto it = socket ? m_pending.find(socket) : m_pending.end();
    if (it == m_pending.end() || it->tail.isEmpty())
        return;
    // Commands or bytes still wait, in the socket's buffer or still in the system's that the event loop has not
    // looked at yet: the tail is joined with what follows when their turn comes.
    int unread = 0;
    if (::ioctl(int(socket->socketDescriptor()), FIONREAD, &unread) != 0)
        unread = 0;
    if (!it->commands.isEmpty() || socket->bytesAvailable() > 0 || unread > 0) {
        m_quiet.start(limits.quietMs);
        return;
    }
    // Nothing followed it: a command sent alone needs no line feed.
    it->commands << it->tail;
    it->tail.clear();
    runNext(socket);
}

void VexaCommandServer::schedule(QTcpSocket *socket)
{
    Pending &pending = m_pending[socket];
    if (pending.scheduled)
        return;
    pending.scheduled = true;
    QPointer<QTcpSocket> guarded(socket);
    QMetaObject::invokeMethod(
        this,
        [this, guarded]() {
            if (guarded)
                runNext(guarded);
        },
        Qt::QueuedConnection);
}

void VexaCommandServer::runNext(QTcpSocket *socket)
{
    auto it = m_pending.find(socket);
    if (it == m_pending.end())
        return;
    it->scheduled = false;
    if (it->commands.isEmpty()) {
        if (!it->finished)
            readFrom(socket);
        else if (socket->state() == QAbstractSocket::UnconnectedState)
            release(socket);
        return;
    }
    // Commands run for a slice of time per turn of the event loop: other connections, timers and the acquisition
    // loop come in between. The next turn is booked before each command, so that one that runs the acquisition
    // loop lets the commands behind it run from inside.
    QElapsedTimer slice;
    slice.start();
    QPointer<QTcpSocket> guarded(socket);
    do {
        const QByteArray command = it->commands.takeFirst();
        // A finished connection's next turn releases it once its commands have run.
        if (!it->commands.isEmpty() || it->finished || socket->bytesAvailable() > 0)
            schedule(socket);
        execute(socket, command);
        if (!guarded)
            return;
        it = m_pending.find(socket);
    } while (it != m_pending.end() && !it->commands.isEmpty() && slice.nsecsElapsed() < limits.sliceNs);
}

void VexaCommandServer::execute(QTcpSocket *socket, const QByteArray &command)
{
    QString text;
    const bool readable = vexaDecodeCommand(command, &text);
    logCommand(text);
    QPointer<QTcpSocket> guarded(socket);
    const VexaCommandReply reply([this, guarded](const QByteArray &bytes) {
        if (guarded)
            write(guarded, bytes);
    });
    if (readable)
        m_table.dispatch(text, reply);
    else
        reply(QStringLiteral("error;unknown command\n"));
}

void VexaCommandServer::logCommand(const QString &text)
{
    // A NUL byte shows as "\0" rather than end the line in the log panel.
    if (m_dataLines.admit(log))
        log(QStringLiteral("Data read: '%1'")
                .arg(QString(text).replace(QChar(0), QLatin1String("\\0")).toHtmlEscaped()));
}

void VexaCommandServer::write(QTcpSocket *socket, const QByteArray &bytes)
{
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    socket->write(bytes);
    // Handed to the system at once rather than at the next turn of the event loop: a client waiting for its reply
    // gets it a turn sooner.
    socket->flush();
    if (socket->bytesToWrite() > limits.maxUnsentBytes)
        drop(socket, QStringLiteral("more than %1 bytes of replies unread").arg(limits.maxUnsentBytes));
}

void VexaCommandServer::drop(QTcpSocket *socket, const QString &why)
{
    if (log)
        log(QStringLiteral("<font color=\"orange\">Dropped the command client %1: %2</font>")
                .arg(vexaPeerText(*socket), why));
    m_pending.remove(socket);
    m_open.remove(socket);
    if (socket == m_current)
        m_current = nullptr;
    socket->abort();
    socket->deleteLater();
}
