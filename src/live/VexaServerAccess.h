#pragma once
// Who may reach the window's TCP servers and how many: the address a server binds to, the optional list of peers
// it accepts, and the bounded set of connections each server keeps open.

#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QObject;
class QSettings;
class QTcpServer;
class QTcpSocket;

struct VexaServerAccess {
    int port = 0;
    QHostAddress bindAddress{QHostAddress::Any};
    // Addresses or subnets ("192.168.1.0/24"); empty accepts every peer.
    QStringList allowedHosts;
    // Why the server must stay shut ("<group>/bindAddress \"...\" is not an address"); empty when it may listen.
    QString refusal;

    // <group>/port, <group>/bindAddress and <group>/allowedHosts; no bind address is defaultBind, which is the safe
    // choice for that server, and one that does not parse sets refusal rather than fall back to any address.
    static VexaServerAccess read(QSettings &settings, const QString &group, int defaultPort,
                                 const QHostAddress &defaultBind);
    bool allows(const QHostAddress &peer) const;
    // Listens on server at the bind address and port.
    bool listen(QTcpServer &server) const;
};

// Quiets server and every connection it accepted towards receiver, before they go with a receiver that is itself
// half destroyed.
void vexaSilenceServer(QTcpServer *server, QObject *receiver);

// Puts a fresh server listening as access says in place of server, whose connections go with it after they were
// quieted towards receiver. Traces "<trace>: bStat=true|false" and logs "<what> TCP/IP server server listening on %1
// port %2", or in red why it cannot listen, with *error set to "-1: <reason>"; false then.
bool vexaReopenServer(std::unique_ptr<QTcpServer> &server, QObject *receiver, const VexaServerAccess &access,
                      const QString &what, const QString &trace, const std::function<void(const QString &html)> &log,
                      QString *error);

// False, with the red log line "<what> TCP/IP server not started: <refusal>", when access has a refusal.
bool vexaMayListen(const VexaServerAccess &access, const QString &what,
                   const std::function<void(const QString &html)> &log);

// The peer of a socket as log text, HTML-escaped: "address:port".
QString vexaPeerText(const QTcpSocket &socket);

// Takes the next pending connection of server; one from a peer that access refuses is logged with what ("Command",
// "Object detection", "Worker") and closed, and the call returns null.
QTcpSocket *vexaAcceptPeer(QTcpServer &server, const VexaServerAccess &access, const QString &what,
                           const std::function<void(const QString &html)> &log);

// The connections a server keeps open, oldest first. Beyond the cap the oldest one other than the newest is closed
// with a log line, so that a crowd of connections that never close cannot use up the window's memory. A connection
// whose peer has gone may stay counted while the server still works through what it sent.
class VexaOpenConnections {
public:
    explicit VexaOpenConnections(int cap) : m_cap(cap) {}
    void setCap(int cap) { m_cap = cap > 0 ? cap : 1; }
    void add(QTcpSocket *socket, const QString &what, const std::function<void(const QString &html)> &log);
    void remove(QTcpSocket *socket);
    bool contains(const QTcpSocket *socket) const;
    int count();

private:
    struct Open {
        QPointer<QTcpSocket> socket;
        // Taken when it came: a socket forgets its peer once the connection has ended.
        QString peer;
    };
    int m_cap;
    QList<Open> m_sockets;
};
