/*
 * Keeps one listening server and writes each frame's text to the connection accepted last, without
 * waiting for the client to read it. Opening builds the server and hooks up the accept handler,
 * accepting sets the current client, and a disconnection or an overfull send queue clears it. The
 * current pointer and the set of open connections must agree, so a socket leaves both before it
 * goes to deleteLater.
 */
#include "live/VexaObjectStreamServer.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace {

void trace(const QString &line)
{
    qInfo().noquote() << line;
}

} // namespace

VexaObjectStreamServer::VexaObjectStreamServer(QObject *parent) : QObject(parent) {}

VexaObjectStreamServer::~VexaObjectStreamServer()
{
    vexaSilenceServer(m_server.get(), this);
}

int VexaObjectStreamServer::open(const VexaServerAccess &access)
{
    if (m_server)
        trace(QStringLiteral("objDetServer delete"));
    m_access = access;
    // The cap is read only here, so a changed maxConnections counts from the next open.
    m_open.setCap(maxConnections);
    const bool listening = vexaReopenServer(m_server, this, access, QStringLiteral("Object detection"),
                                            QStringLiteral("objDetServer"), log, nullptr);
    connect(m_server.get(), &QTcpServer::newConnection, this, &VexaObjectStreamServer::objDet_on_tcp_newConnection);
    return listening ? 0 : -1;
}

QTcpSocket *VexaObjectStreamServer::currentClient() const
{
    return m_current;
}

void VexaObjectStreamServer::objDet_on_tcp_newConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        trace(QStringLiteral("objdet TCP/IP Server new connection"));
        const auto connectionLog = [this](const QString &html) { m_connectionLines.post(log, html); };
        QTcpSocket *socket = vexaAcceptPeer(*m_server, m_access, QStringLiteral("Object detection"), connectionLog);
        if (!socket)
            continue;
        // The newest connection takes over the stream. When it leaves, no earlier one takes its
        // place: frames are dropped until another client connects.
        m_current = socket;
        m_connectionLines.post(log, QStringLiteral("Object detection TCP/IP Server new connection from %1 (%2)")
                                        .arg(socket->peerName().toHtmlEscaped(), vexaPeerText(*socket)));
        connect(socket, &QTcpSocket::disconnected, this, &VexaObjectStreamServer::objDet_tcp_disconnectSocket);
        // What the client sends has no meaning; it is read away so that it cannot pile up.
        socket->setReadBufferSize(4096);
        connect(socket, &QTcpSocket::readyRead, socket, [socket]() { socket->readAll(); });
        m_open.add(socket, QStringLiteral("Object detection"), connectionLog);
    }
}

void VexaObjectStreamServer::objDet_tcp_objectsDetected(QString str)
{
    QTcpSocket *socket = m_current;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Object lines are ASCII: they go through one kept buffer instead of a new array per frame.
    bool ascii = true;
    m_bytes.resize(str.size());
    char *out = m_bytes.data();
    // Stops at the first character from 0x80 up, such as é (0xE9). The half-filled buffer is then
    // ignored and the whole text is converted instead.
    for (int i = 0; i < str.size() && ascii; ++i) {
        const ushort c = str.at(i).unicode();
        ascii = c < 0x80;
        out[i] = char(c);
    }
    if (ascii)
        socket->write(m_bytes.constData(), m_bytes.size());
    else
        socket->write(str.toLocal8Bit());
    if (socket->bytesToWrite() <= maxUnsentBytes)
        return;
    if (log)
        log(QStringLiteral("<font color=\"orange\">Dropped the object detection client %1: more than %2 bytes "
                           "unread</font>")
                .arg(vexaPeerText(*socket))
                .arg(maxUnsentBytes));
    // Cleared before abort(), which can emit disconnected at once and so run
    // objDet_tcp_disconnectSocket inside this call. The second deleteLater that follows from it
    // does no harm.
    m_current = nullptr;
    m_open.remove(socket);
    socket->abort();
    socket->deleteLater();
}

void VexaObjectStreamServer::objDet_tcp_disconnectSocket()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    m_connectionLines.post(log, QStringLiteral("Disconnecting tcp/ip client"));
    if (!socket)
        return;
    m_open.remove(socket);
    if (socket == m_current)
        m_current = nullptr;
    socket->deleteLater();
}
