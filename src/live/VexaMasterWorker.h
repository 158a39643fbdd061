#pragma once
// The two ends of the link that mirrors one instance's live work to others. The master listens and sends each
// command as UTF-8 text followed by "!"; nothing comes back but the worker's greeting when it connects, by which the
// master tells a worker from a connection that only holds a place. Workers of earlier releases, and others that
// speak the link as it was, greet not at all and are served all the same while there is room; only a full table
// makes the master drop one of them, or a connection that said something else, for a newcomer. A worker connects
// to its master and executes what arrives, one command per turn of the event loop, so that a command that runs the
// acquisition loop does not hold up the ones behind it. A read ends where the socket's buffer did, so the worker
// keeps a command's first part until its "!" arrives.

#include "live/VexaLogThrottle.h"
#include "live/VexaServerAccess.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class QTcpServer;
class QTcpSocket;

// The master's end: the server that accepts workers and the broadcast to them.
class VexaWorkerServer : public QObject {
    Q_OBJECT

public:
    explicit VexaWorkerServer(QObject *parent = nullptr);
    ~VexaWorkerServer() override;

    std::function<void(const QString &html)> log;
    // The scan name a newly connected worker is told at once.
    std::function<QString()> scanName;
    qint64 maxUnsentBytes = 1 << 20;
    // With this many connected, a newcomer takes the place of the oldest that has not greeted, or is refused when
    // all have.
    int maxWorkers = 64;

    // Listens unless it already does: 0 (lastErrorMessage says when it already ran), or -1 with lastErrorMessage.
    int start(const VexaServerAccess &access);
    QTcpServer *server() const { return m_server; }
    bool listening() const;
    quint16 port() const;
    // The connected workers in ascending order of their peer ports.
    QList<QTcpSocket *> workers() const;
    void broadcast(const QString &command);
    int lastErrorCode = 0;
    QString lastErrorMessage;

public slots:
    void newWorkerConnected();
    void workerDisconnected(QTcpSocket *pWorker);

private:
    void send(QTcpSocket *worker, const QString &command);
    // Makes room for a newcomer in a full table: false when every connection has greeted.
    bool dropOneNotGreeted(const QTcpSocket &newcomer);

    struct Worker {
        QPointer<QTcpSocket> socket;
        // The first bytes it sent, one more than the greeting at most.
        QByteArray said;
        bool greeted() const;
    };

    QTcpServer *m_server = nullptr; // a child
    VexaServerAccess m_access;
    // In the order they came. Keyed by the socket itself: two workers can come from the same port of different
    // hosts, and a replaced entry must not be removed by the other's disconnection.
    QList<Worker> m_workers;
    VexaLogThrottle m_connectionLines{QStringLiteral("Worker server: %1 further connection lines not shown")};
};

// The master's commands from the bytes of successive reads, the same commands whatever the read boundaries. A
// command's start is kept until its "!" comes, within a bound; one that can no longer fit is skipped to its "!".
class VexaMasterCommandReader {
public:
    // The commands that bytes complete; those longer than maxLength are left out and counted in *dropped.
    QStringList read(const QByteArray &bytes, int maxLength, int *dropped);
    void clear();
    // The bytes kept of the command whose "!" has not come yet.
    int heldBytes() const { return int(m_tail.size()); }

private:
    void compact(int maxLength, int *dropped);

    QByteArray m_tail;
    bool m_skipping = false;
};

// The worker's end: the connection to the master and the commands read from it.
class VexaMasterLink : public QObject {
    Q_OBJECT

public:
    explicit VexaMasterLink(QObject *parent = nullptr);
    ~VexaMasterLink() override;

    std::function<void(const QString &html)> log;
    int maxCommandLength = 4096;

    // Connects, waits up to timeoutMs and greets the master: 0, or -1 with lastErrorMessage. 0 with "Already
    // connected to master" while a connection exists.
    int connectToMaster(const QString &host, int port, int timeoutMs = 5000);
    QTcpSocket *masterSocket() const;
    // Lets the lost connection go through the event loop; the socket pointer is null once it is destroyed.
    void release();
    // Stops reporting the connection's loss (the window is closing) and deletes it.
    void close();
    int lastErrorCode = 0;
    QString lastErrorMessage;

    // The pieces of a read: split at "!", each trimmed, empty ones skipped; pieces longer than maxLength are left
    // out and counted in *dropped. With tail given, the bytes after the last "!" go there instead of being a piece.
    static QStringList splitCommands(const QByteArray &bytes, int maxLength, int *dropped = nullptr,
                                     QByteArray *tail = nullptr);

signals:
    void command(QString command);
    void masterLost();

public slots:
    void masterCommandReady();

private:
    void runNext();

    void forgetPending();

    QPointer<QTcpSocket> m_socket;
    QStringList m_queue;
    VexaMasterCommandReader m_reader;
    bool m_scheduled = false;
    VexaLogThrottle m_droppedLines{QStringLiteral("%1 further lines about long commands from the master not shown")};
};
