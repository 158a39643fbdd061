#include "live/VexaCommandServer.h"

#include "live/VexaCommandTable.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/ioctl.h>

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
        m_current = socket;
        // Beyond this the toolkit stops reading from the peer, which then waits in its own send buffer.
        socket->setReadBufferSize(limits.readBufferBytes);
        m_connectionLines.post(log, QStringLiteral("Command TCP/IP Server new connection from %1 (%2)")
                                        .arg(socket->peerName().toHtmlEscaped(), vexaPeerText(*socket)));
        connect(socket, &QTcpSocket::disconnected, this, &VexaCommandServer::com_tcp_disconnectSocket);
        QPointer<QTcpSocket> guarded(socket);
        connect(
            socket, &QTcpSocket::readyRead, this,
            [this, guarded]() {
                if (guarded)
                    readFrom(guarded);
            },
            Qt::QueuedConnection);
        m_open.add(socket, QStringLiteral("Command"), connectionLog);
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
    m_pending.remove(socket);
    m_open.remove(socket);
    if (socket == m_current)
        m_current = nullptr;
    socket->deleteLater();
}

void VexaCommandServer::com_tcp_bytesWritten(qlonglong bytes)
{
    if (log)
        log(QStringLiteral("bytesWritten: %1").arg(bytes));
}

void VexaCommandServer::readFrom(QTcpSocket *socket)
{
    if (socket != m_current) {
        // An earlier connection is no longer served; what it sends is read only so that it does not pile up.
        socket->readAll();
        return;
    }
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
    if (socket != m_current) {
        m_pending.erase(it);
        return;
    }
    if (it->commands.isEmpty()) {
        readFrom(socket);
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
        if (!it->commands.isEmpty() || socket->bytesAvailable() > 0)
            schedule(socket);
        execute(socket, command);
        if (!guarded || socket != m_current)
            return;
        it = m_pending.find(socket);
    } while (it != m_pending.end() && !it->commands.isEmpty() && slice.nsecsElapsed() < limits.sliceNs);
}

void VexaCommandServer::execute(QTcpSocket *socket, const QByteArray &command)
{
    const QString text = QString::fromUtf8(command);
    logCommand(text);
    QPointer<QTcpSocket> guarded(socket);
    m_table.dispatch(text, VexaCommandReply([this, guarded](const QByteArray &reply) {
                         if (guarded)
                             write(guarded, reply);
                     }));
}

void VexaCommandServer::logCommand(const QString &text)
{
    if (m_dataLines.admit(log))
        log(QStringLiteral("Data read: '%1'").arg(text.toHtmlEscaped()));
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
