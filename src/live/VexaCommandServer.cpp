#include "live/VexaCommandServer.h"

#include "live/VexaCommandTable.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

namespace {

void trace(const QString &line)
{
    qInfo().noquote() << line;
}

} // namespace

VexaCommandServer::VexaCommandServer(const VexaCommandTable &table, QObject *parent)
    : QObject(parent), m_table(table), m_open(limits.maxConnections)
{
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
        QTcpSocket *socket = vexaAcceptPeer(*m_server, m_access, QStringLiteral("Command"), log);
        if (!socket)
            continue;
        m_current = socket;
        // Beyond this the toolkit stops reading from the peer, which then waits in its own send buffer.
        socket->setReadBufferSize(limits.readBufferBytes);
        if (log)
            log(QStringLiteral("Command TCP/IP Server new connection from %1 (%2)")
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
        m_open.add(socket, QStringLiteral("Command"), log);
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
    if (log)
        log(QStringLiteral("Disconnecting tcp/ip client"));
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
    QList<QByteArray> commands;
    if (!vexaSplitCommands(bytes, limits.maxLineBytes, commands)) {
        drop(socket, QStringLiteral("a command longer than %1 bytes").arg(limits.maxLineBytes));
        return;
    }
    pending.commands = commands;
    // This runs from the event loop already (the read is queued): the first commands need not wait another turn.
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
    if (!log)
        return;
    // A flood of commands must not become a flood of log lines: a burst is shown, then a count of the rest.
    if (!m_clock.isValid())
        m_clock.start();
    const qint64 now = m_clock.elapsed();
    m_tokens = std::min(double(limits.logBurst), m_tokens + double(now - m_lastLog) * limits.logPerSecond / 1000.0);
    m_lastLog = now;
    if (m_tokens < 1.0) {
        ++m_unlogged;
        return;
    }
    m_tokens -= 1.0;
    if (m_unlogged > 0) {
        log(QStringLiteral("Data read: %1 further commands not shown").arg(m_unlogged));
        m_unlogged = 0;
    }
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
