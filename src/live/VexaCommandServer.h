#pragma once
// The command server's transport: one listening socket, the newest connection as the current client, what it sends
// split into commands at line feeds that the command table answers, one at a time from the event loop. A read ends
// where the buffer does, so an unfinished last command waits for the rest; it runs alone when nothing follows it for
// a short quiet time, or at once when its connection ends. A newer connection closes the one it replaces, so that
// the earlier peer learns that it is no longer heard. What a connection sent before it ended, or before it was
// replaced, still runs in order; its replies go nowhere. Hostile peers are bounded: a line longer than the cap or
// replies left unread beyond the cap drop the client with a log line, the bytes buffered per connection are capped,
// only a bounded number of connections stay open or are still being worked through, and the log lines peers cause
// are rationed.

#include "live/VexaLogThrottle.h"
#include "live/VexaServerAccess.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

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
        // A last command without a line feed runs alone once nothing has followed it for this long.
        int quietMs = 50;
        // "Data read" lines, and apart from them the lines of connections coming and going: a burst, then this
        // many per second.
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
    void replace(QTcpSocket *earlier);
    void finish(QTcpSocket *socket);
    void release(QTcpSocket *socket);
    void releaseEvicted();
    void runNext(QTcpSocket *socket);
    void schedule(QTcpSocket *socket);
    void execute(QTcpSocket *socket, const QByteArray &command);
    void quietTimeOver();
    void logCommand(const QString &text);
    void write(QTcpSocket *socket, const QByteArray &bytes);
    void drop(QTcpSocket *socket, const QString &why);

    struct Pending {
        QList<QByteArray> commands;
        // The bytes after the last line feed read.
        QByteArray tail;
        bool scheduled = false;
        // The connection has ended or was replaced: nothing more is read from it, and once what it sent has run
        // the socket goes.
        bool finished = false;
        // For the lines logged once the socket has forgotten its peer.
        QString peer;
    };

    const VexaCommandTable &m_table;
    std::unique_ptr<QTcpServer> m_server;
    VexaServerAccess m_access;
    QPointer<QTcpSocket> m_current;
    VexaOpenConnections m_open;
    QHash<QTcpSocket *, Pending> m_pending;
    QTimer m_quiet;
    VexaLogThrottle m_dataLines{QStringLiteral("Data read: %1 further commands not shown")};
    VexaLogThrottle m_connectionLines{QStringLiteral("Command server: %1 further connection lines not shown")};
};
