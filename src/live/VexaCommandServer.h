#pragma once
// The command server's transport: one listening socket, the newest connection as the current client, what it sends
// split into commands at line feeds that the command table answers, one at a time from the event loop. A read ends
// where the buffer does, so an unfinished last command waits for the rest; it runs alone when nothing follows it for
// a short quiet time, or at once when its peer ends in order. After a reset it does not: the reset may have cut it,
// and the peer's system threw away what it had not sent yet, which one line says. A newer connection ends the
// server's side of the one it replaces, so that the earlier peer learns that it is no longer heard; what that peer
// sent until its own end is still read. What a connection sent before it ended, or before and after it was
// replaced, runs in order after the commands of connections that ended before it; its replies go nowhere. Commands
// run in the order the server received them, across connections: the current client's wait behind what ended
// connections left before them, and what a replaced connection sends after them waits behind them. Hostile peers are
// bounded: a line longer than the cap or replies left unread beyond the cap drop the client with a log line, the bytes
// buffered per connection are capped, only a bounded number of connections stay open, the commands that ended
// connections leave are bounded in bytes (those past the bound are counted, and one line at most each second says how
// many from whom did not run), and the log lines peers cause are rationed.

#include "live/VexaLogThrottle.h"
#include "live/VexaPeerEnd.h"
#include "live/VexaServerAccess.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <list>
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
        // Connections open at once, the current one and those replaced while replies to them were still going out;
        // as many again replaced ones that are read on until their end. The commands that ended connections leave
        // waiting are bounded by twice the read buffer per connection.
        int maxConnections = 16;
        // Time given per turn of the event loop to the current connection's commands, and apart from them to those
        // that ended connections left.
        qint64 sliceNs = 2000000;
        // A last command without a line feed runs alone once nothing has followed it for this long.
        int quietMs = 50;
        // "Data read" lines, apart from them the lines of connections coming and going, and apart from both the
        // lines about clients dropped or what they sent lost: a burst, then this many per second each, the lines
        // that count those held back included.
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
    // The current connection: what it sent is read as it comes and its commands are answered.
    struct Client {
        QList<QByteArray> commands;
        // The bytes after the last line feed read.
        QByteArray tail;
        bool scheduled = false;
        // Taken when it came: a socket forgets its peer once the connection has ended.
        QString peer;
        VexaPeerEnd end;
        // Commands taken from it so far, for the line that says where a reset cut it.
        qint64 received = 0;
        // When its last read was taken in, among all connections' reads: that of the commands waiting.
        quint64 arrival = 0;
        // Tells when a replaced connection whose toolkit socket has gone has more to read; gone before end is.
        std::unique_ptr<QSocketNotifier> notifier;
    };
    // A replaced connection read on until its end: through the toolkit's socket while replies to it still go out,
    // then through the server's own descriptor alone (socket null).
    struct Replaced {
        QPointer<QTcpSocket> socket;
        Client client;
    };
    // What a connection that ended or was replaced left to run.
    struct Ended {
        QString peer;
        QList<QByteArray> commands;
        quint64 arrival = 0;
    };

    void readFrom(QTcpSocket *socket);
    void replace(QTcpSocket *earlier);
    // Ends the server's sending half once the replies still going out have gone: the peer sees the end, the server
    // can still read what it sent.
    void endSending(QTcpSocket *socket);
    // reader is the socket (given too) or, once it has gone, the notifier of the server's own descriptor.
    void readReplaced(const QObject *reader, QTcpSocket *socket);
    std::list<Replaced>::iterator findReplaced(const QObject *reader);
    void finish(QTcpSocket *socket);
    // Moves into the ended queue the client's commands read and what the toolkit and the system hold, as far as the
    // bound leaves room. true while more may follow: a replaced connection whose end has not come, with room left.
    bool takeIn(QTcpSocket *socket, Client &client, bool ending);
    // Takes in what the replaced connections hold now: it came before what is read after it.
    void takeInReplaced();
    void release(QTcpSocket *socket);
    // Lets go of the connection wherever the server holds it.
    void forget(QTcpSocket *socket);
    // The bytes, line feeds included, of the commands that ended connections may leave waiting.
    qint64 endedBound() const;
    // The commands past the bound, which it does not keep.
    qint64 keep(Ended ended);
    // Whether what ended connections left came before the commands the current client has waiting.
    bool endedFirst() const;
    // Reads away what the system holds for a connection past the bound and counts the commands in it, the first
    // continuing unfinished.
    static qint64 countCommandsLeft(VexaPeerEnd &end, const QByteArray &unfinished);
    void runNext();
    void schedule();
    void runEnded();
    void scheduleEnded();
    void execute(QTcpSocket *socket, const QByteArray &command);
    void quietTimeOver();
    void logCommand(const QString &text);
    void write(QTcpSocket *socket, const QByteArray &bytes);
    void drop(QTcpSocket *socket, const QString &why);
    void dropLine(const QString &html);
    void noteLost(const QString &peer, qint64 commands);
    void reportLost();

    const VexaCommandTable &m_table;
    std::unique_ptr<QTcpServer> m_server;
    VexaServerAccess m_access;
    QPointer<QTcpSocket> m_current;
    Client m_client;
    std::list<Replaced> m_replaced;
    VexaOpenConnections m_open;
    // In the order of arrival.
    std::deque<Ended> m_ended;
    quint64 m_arrivals = 0;
    // The bytes of the commands in m_ended, each with its line feed.
    qint64 m_endedBytes = 0;
    bool m_endedScheduled = false;
    QTimer m_quiet;
    // Commands that ended connections left and that did not run, told together.
    qint64 m_lostCommands = 0;
    QStringList m_lostFrom;
    int m_lostFromOthers = 0;
    QTimer m_lostReport;
    QElapsedTimer m_lastLostReport;
    VexaLogThrottle m_dataLines{QStringLiteral("Data read: %1 further commands not shown")};
    VexaLogThrottle m_connectionLines{QStringLiteral("Command server: %1 further connection lines not shown")};
    VexaLogThrottle m_dropLines{QStringLiteral("Command server: %1 further lines about dropped clients not shown")};
};
