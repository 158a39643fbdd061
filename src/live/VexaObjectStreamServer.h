#pragma once
// The object-detection stream: the objects each live frame finds, as text, written to the newest connection. It
// carries data one way; what a client sends is thrown away unread. A client that does not keep up is dropped with
// a log line once its unsent bytes pass the cap, so a stalled reader cannot grow the window's memory.

#include "live/VexaLogThrottle.h"
#include "live/VexaServerAccess.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

class VexaObjectStreamServer : public QObject {
    Q_OBJECT

public:
    explicit VexaObjectStreamServer(QObject *parent = nullptr);
    ~VexaObjectStreamServer() override;

    std::function<void(const QString &html)> log;
    qint64 maxUnsentBytes = 4 << 20;
    int maxConnections = 16;

    // Replaces an open server with its connections and listens: 0, or -1 when listening failed (logged).
    int open(const VexaServerAccess &access);
    QTcpServer *server() const { return m_server.get(); }
    QTcpSocket *currentClient() const;

public slots:
    void objDet_on_tcp_newConnection();
    // Writes one frame's text to the current client; without one it is dropped.
    void objDet_tcp_objectsDetected(QString str);
    void objDet_tcp_disconnectSocket();

private:
    std::unique_ptr<QTcpServer> m_server;
    VexaServerAccess m_access;
    QPointer<QTcpSocket> m_current;
    VexaOpenConnections m_open{16};
    QByteArray m_bytes;
    VexaLogThrottle m_connectionLines{QStringLiteral("Object detection server: %1 further connection lines not shown")};
};
