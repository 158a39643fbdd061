/*
 * Reads who may reach a TCP server, opens the server accordingly and filters and limits its
 * connections. read() fills a VexaServerAccess, vexaReopenServer() replaces the old server with
 * one listening on it, vexaAcceptPeer() screens each connection it takes, and VexaOpenConnections
 * closes the oldest ones beyond its cap. A bad bind address travels as refusal text, which
 * vexaMayListen() checks before listening. Log lines are HTML, so refusals, error texts and peers
 * are escaped before they go in.
 */
#include "live/VexaServerAccess.h"

#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

namespace {

// An IPv4 peer reached through a dual-stack server arrives as ::ffff:a.b.c.d; lists name it as a.b.c.d.
QHostAddress plain(const QHostAddress &address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : address;
}

} // namespace

VexaServerAccess VexaServerAccess::read(QSettings &settings, const QString &group, int defaultPort,
                                        const QHostAddress &defaultBind)
{
    VexaServerAccess access;
    access.port = settings.value(group + QStringLiteral("/port"), defaultPort).toInt();
    const QString key = group + QStringLiteral("/bindAddress");
    const QVariant value = settings.value(key);
    // An INI value with a comma reads as a list: it is no single address either.
    const QString bind =
        (value.type() == QVariant::StringList ? value.toStringList().join(QLatin1Char(',')) : value.toString())
            .trimmed();
    // Also stays in place when the address does not parse. listen() does not look at refusal, so a
    // caller must ask vexaMayListen() first.
    access.bindAddress = defaultBind;
    if (!bind.isEmpty()) {
        QHostAddress address;
        if (bind == QLatin1String("any") || bind == QLatin1String("*"))
            access.bindAddress = QHostAddress(QHostAddress::Any);
        else if (address.setAddress(bind))
            access.bindAddress = address;
        else
            access.refusal = QStringLiteral("%1 \"%2\" is not an address").arg(key, bind);
    }
    // A list may be written as one comma-separated value or as an INI list.
    const QVariant hosts = settings.value(group + QStringLiteral("/allowedHosts"));
    QStringList entries =
        hosts.type() == QVariant::StringList ? hosts.toStringList() : hosts.toString().split(QLatin1Char(','));
    for (QString &entry : entries)
        entry = entry.trimmed();
    entries.removeAll(QString());
    access.allowedHosts = entries;
    return access;
}

bool VexaServerAccess::allows(const QHostAddress &peer) const
{
    if (allowedHosts.isEmpty())
        return true;
    const QHostAddress address = plain(peer);
    for (const QString &entry : allowedHosts) {
        if (entry.contains(QLatin1Char('/'))) {
            // An entry that does not parse has a negative prefix length and matches nobody. A list
            // holding only such entries therefore refuses every peer, unlike an empty list.
            const QPair<QHostAddress, int> subnet = QHostAddress::parseSubnet(entry);
            if (subnet.second >= 0 && address.isInSubnet(subnet))
                return true;
        } else if (QHostAddress host; host.setAddress(entry) && plain(host).isEqual(address)) {
            return true;
        } else if (entry == QLatin1String("localhost") && address.isLoopback()) {
            return true;
        }
    }
    return false;
}

bool VexaServerAccess::listen(QTcpServer &server) const
{
    return server.listen(bindAddress, quint16(port));
}

void vexaSilenceServer(QTcpServer *server, QObject *receiver)
{
    if (!server)
        return;
    server->disconnect(receiver);
    // Accepted sockets are children of their server unless given another parent, so this search
    // finds them.
    for (QTcpSocket *socket : server->findChildren<QTcpSocket *>())
        socket->disconnect(receiver);
}

bool vexaReopenServer(std::unique_ptr<QTcpServer> &server, QObject *receiver, const VexaServerAccess &access,
                      const QString &what, const QString &trace, const std::function<void(const QString &html)> &log,
                      QString *error)
{
    // Its accepted connections are its children and go with it.
    vexaSilenceServer(server.get(), receiver);
    // The old server goes before the new one listens, or it would still hold the port. The new one
    // is a different object, so the caller has to connect its signals again. After a failure
    // server is not null but does not listen.
    server.reset();
    server = std::make_unique<QTcpServer>();
    if (!vexaMayListen(access, what, log)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(-1).arg(access.refusal);
        return false;
    }
    const bool listening = access.listen(*server);
    qInfo().noquote()
        << QStringLiteral("%1: bStat=%2").arg(trace, listening ? QStringLiteral("true") : QStringLiteral("false"));
    if (!listening) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(-1).arg(server->errorString());
        if (log)
            log(QStringLiteral("<font color=\"red\">%1 TCP/IP server cannot listen on %2 port %3: %4</font>")
                    .arg(what, access.bindAddress.toString(), QString::number(access.port),
                         server->errorString().toHtmlEscaped()));
        return false;
    }
    // Address and port are read back from the server, because port 0 lets the system choose one.
    if (log)
        log(QStringLiteral("%1 TCP/IP server server listening on %2 port %3")
                .arg(what, server->serverAddress().toString())
                .arg(server->serverPort()));
    return true;
}

bool vexaMayListen(const VexaServerAccess &access, const QString &what,
                   const std::function<void(const QString &html)> &log)
{
    if (access.refusal.isEmpty())
        return true;
    if (log)
        log(QStringLiteral("<font color=\"red\">%1 TCP/IP server not started: %2</font>")
                .arg(what, access.refusal.toHtmlEscaped()));
    return false;
}

QString vexaPeerText(const QTcpSocket &socket)
{
    return QStringLiteral("%1:%2").arg(plain(socket.peerAddress()).toString().toHtmlEscaped()).arg(socket.peerPort());
}

QTcpSocket *vexaAcceptPeer(QTcpServer &server, const VexaServerAccess &access, const QString &what,
                           const std::function<void(const QString &html)> &log)
{
    QTcpSocket *socket = server.nextPendingConnection();
    // Null comes back both when nothing is pending and when the peer was refused, so it does not
    // tell the caller that the queue is empty.
    if (!socket || access.allows(socket->peerAddress()))
        return socket;
    if (log)
        log(QStringLiteral("<font color=\"orange\">%1 server refused a connection from %2</font>")
                .arg(what, vexaPeerText(*socket)));
    // abort() drops the connection without waiting for unsent data, and deleteLater() leaves the
    // deletion to the event loop.
    socket->abort();
    socket->deleteLater();
    return nullptr;
}

void VexaOpenConnections::add(QTcpSocket *socket, const QString &what,
                              const std::function<void(const QString &html)> &log)
{
    m_sockets.append({socket, vexaPeerText(*socket)});
    // With a cap of 2 and A and B open, adding C closes A. count() first drops entries whose
    // socket has been deleted, so these do not push out a live connection.
    while (count() > m_cap) {
        // The entry leaves the list before abort(), which can emit disconnected; a handler that
        // calls remove() then finds it gone already. The socket is only closed here, not deleted.
        const Open oldest = m_sockets.takeFirst();
        if (log)
            log(QStringLiteral(
                    "<font color=\"orange\">%1 server closed the connection from %2: more than %3 open</font>")
                    .arg(what, oldest.peer)
                    .arg(m_cap));
        oldest.socket->abort();
    }
}

void VexaOpenConnections::remove(QTcpSocket *socket)
{
    m_sockets.erase(std::remove_if(m_sockets.begin(), m_sockets.end(),
                                   [socket](const Open &open) { return open.socket == socket; }),
                    m_sockets.end());
}

bool VexaOpenConnections::contains(const QTcpSocket *socket) const
{
    // The test for null keeps a null argument from matching an entry whose socket has been
    // deleted.
    return std::any_of(m_sockets.begin(), m_sockets.end(),
                       [socket](const Open &open) { return open.socket && open.socket == socket; });
}

// Not const, because it removes the entries of deleted sockets before counting.
int VexaOpenConnections::count()
{
    m_sockets.erase(std::remove_if(m_sockets.begin(), m_sockets.end(), [](const Open &open) { return !open.socket; }),
                    m_sockets.end());
    return m_sockets.size();
}
