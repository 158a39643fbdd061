#pragma once
// The command server's transport: one listening socket, the newest connection as the current client, each read of
// it split into commands that the command table answers, one at a time from the event loop. Hostile peers are
// bounded: a line longer than the cap or replies left unread beyond the cap drop the client with a log line, the
// bytes buffered per connection are capped, and only a bounded number of connections stay open.

#include "live/VexaServerAccess.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;
class VexaCommandTable;

class VexaCommandServer : public QObject {
    Q_OBJECT

public:
    struct Limits {
        int maxLineBytes = 4096;
        qint64 maxUnsentBytes = 1 << 20;
        qint64 readBufferBytes = 64 * 1024;
        int maxConnections = 16;
        // Time given to one connection's commands per turn of the event loop.
        qint64 sliceNs = 2000000;
        // "Data read" lines: a burst, then this many per second.
        int logBurst = 50;
        int logPerSecond = 20;
    };

    // table is not owned and must outlive the server.
    explicit VexaCommandServer(const VexaCommandTable &table, QObject *parent = nullptr);
    ~VexaCommandServer() override;

    // Log-panel lines (HTML; every outside text in them is escaped).
    std::function<void(const QString &html)> log;
    Limits limits;

    // Replaces an open server (closing its connections) and listens as access says: 0, or -1 with lastErrorMessage
    // when listening failed.
    int open(const VexaServerAccess &access);
    QTcpServer *server() const { return m_server.get(); }
    QTcpSocket *currentClient() const;
    int lastErrorCode = 0;
    QString lastErrorMessage;

public slots:
    void com_on_tcp_newConnection();
    void com_tcp_readyRead();
    void com_tcp_disconnectSocket();
    void com_tcp_bytesWritten(qlonglong bytes);

private:
    void readFrom(QTcpSocket *socket);
    void runNext(QTcpSocket *socket);
    void schedule(QTcpSocket *socket);
    void execute(QTcpSocket *socket, const QByteArray &command);
    void logCommand(const QString &text);
    void write(QTcpSocket *socket, const QByteArray &bytes);
    void drop(QTcpSocket *socket, const QString &why);

    struct Pending {
        QList<QByteArray> commands;
        bool scheduled = false;
    };

    const VexaCommandTable &m_table;
    std::unique_ptr<QTcpServer> m_server;
    VexaServerAccess m_access;
    QPointer<QTcpSocket> m_current;
    VexaOpenConnections m_open;
    QHash<QTcpSocket *, Pending> m_pending;
    QElapsedTimer m_clock;
    qint64 m_lastLog = 0;
    double m_tokens = 50.0;
    qint64 m_unlogged = 0;
};
