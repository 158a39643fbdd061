#include "live/VexaCommandServer.h"

#include "live/VexaCommandTable.h"

#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>

namespace {

void trace(const QString &line)
{
    qInfo().noquote() << line;
}

// Past this many peers the line about commands that did not run counts the rest.
constexpr int kLostPeersNamed = 3;
constexpr qint64 kLostGatherMs = 100;

} // namespace

VexaCommandServer::VexaCommandServer(const VexaCommandTable &table, QObject *parent)
    : QObject(parent), m_table(table), m_open(limits.maxConnections)
{
    m_quiet.setSingleShot(true);
    connect(&m_quiet, &QTimer::timeout, this, &VexaCommandServer::quietTimeOver);
    m_lostReport.setSingleShot(true);
    connect(&m_lostReport, &QTimer::timeout, this, &VexaCommandServer::reportLost);
}

VexaCommandServer::~VexaCommandServer()
{
    vexaSilenceServer(m_server.get(), this);
}

int VexaCommandServer::open(const VexaServerAccess &access)
{
    if (m_server) {
        trace(QStringLiteral("tcpserver delete"));
        m_client = Client();
        m_current = nullptr;
        m_replaced.clear();
        m_ended.clear();
        m_endedBytes = 0;
    }
    m_access = access;
    m_open.setCap(limits.maxConnections);
    m_dataLines.setRate(limits.logBurst, limits.logPerSecond);
    m_connectionLines.setRate(limits.logBurst, limits.logPerSecond);
    m_dropLines.setRate(limits.logBurst, limits.logPerSecond);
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
        const QString peer = vexaPeerText(*socket);
        m_connectionLines.post(log, QStringLiteral("Command TCP/IP Server new connection from %1 (%2)")
                                        .arg(socket->peerName().toHtmlEscaped(), peer));
        if (m_current && m_current != socket)
            replace(m_current);
        m_current = socket;
        m_client = Client();
        m_client.peer = peer;
        m_client.end = VexaPeerEnd(socket->socketDescriptor());
        // Beyond this the toolkit stops reading from the peer, which then waits in its own send buffer.
        socket->setReadBufferSize(limits.readBufferBytes);
        connect(socket, &QTcpSocket::disconnected, this, &VexaCommandServer::com_tcp_disconnectSocket);
        QPointer<QTcpSocket> guarded(socket);
        // The toolkit ends the connection right after this when it reads the peer's end or a reply meets it, and
        // throws away what is still unread: it is taken first.
        connect(socket, &QAbstractSocket::errorOccurred, this, [this, guarded]() {
            if (guarded && guarded->state() != QAbstractSocket::UnconnectedState)
                finish(guarded);
        });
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
    finish(socket);
    release(socket);
}

void VexaCommandServer::replace(QTcpSocket *earlier)
{
    // Otherwise the earlier peer would wait for replies that nobody writes to it any more.
    m_connectionLines.post(
        log, QStringLiteral("Command TCP/IP Server closed the connection from %1: a newer connection replaced it")
                 .arg(vexaPeerText(*earlier)));
    QPointer<QTcpSocket> guarded(earlier);
    Client client = std::move(m_client);
    m_client = Client();
    m_current = nullptr;
    if (takeIn(earlier, client, false)) {
        // What the earlier peer sent until it learns of the end, its commands on their way too, is read on to its
        // own end and runs as an ended connection's does.
        m_replaced.push_back(Replaced{earlier, std::move(client)});
        endSending(earlier);
        return;
    }
    if (guarded && earlier->state() != QAbstractSocket::UnconnectedState)
        earlier->disconnectFromHost();
}

std::list<VexaCommandServer::Replaced>::iterator VexaCommandServer::findReplaced(const QObject *reader)
{
    return std::find_if(m_replaced.begin(), m_replaced.end(), [reader](const Replaced &replaced) {
        return reader && (replaced.socket == reader || replaced.client.notifier.get() == reader);
    });
}

void VexaCommandServer::endSending(QTcpSocket *socket)
{
    // Replies still going out go first, as a close would let them.
    if (socket->bytesToWrite() > 0) {
        QPointer<QTcpSocket> guarded(socket);
        auto link = std::make_shared<QMetaObject::Connection>();
        *link = connect(socket, &QTcpSocket::bytesWritten, this, [this, guarded, link]() {
            if (!guarded || guarded->bytesToWrite() > 0)
                return;
            QObject::disconnect(*link);
            QMetaObject::invokeMethod(
                this,
                [this, guarded]() {
                    if (guarded)
                        endSending(guarded);
                },
                Qt::QueuedConnection);
        });
        return;
    }
    const auto it = findReplaced(socket);
    if (it == m_replaced.end())
        return;
    if (!takeIn(socket, it->client, false)) {
        m_replaced.erase(it);
        socket->abort();
        return;
    }
    // From here on the server's own descriptor is the connection's only reader, and the toolkit's socket goes: the
    // toolkit reads a reset as an orderly end and takes away what would tell the one from the other.
    Client &client = it->client;
    client.end.endSending();
    auto *notifier = new QSocketNotifier(client.end.descriptor(), QSocketNotifier::Read);
    client.notifier.reset(notifier);
    connect(notifier, &QSocketNotifier::activated, this, [this, notifier]() { readReplaced(notifier, nullptr); });
    it->socket = nullptr;
    socket->disconnect(this);
    m_open.remove(socket);
    socket->abort();
    socket->deleteLater();
    // The connections read this way are bounded as the open ones are.
    int read = 0;
    for (const Replaced &replaced : m_replaced)
        read += replaced.socket ? 0 : 1;
    for (auto oldest = m_replaced.begin(); read > limits.maxConnections && oldest != m_replaced.end();) {
        if (oldest->socket) {
            ++oldest;
            continue;
        }
        m_connectionLines.post(
            log, QStringLiteral("<font color=\"orange\">Command server closed the connection from %1: more than %2 "
                                "open</font>")
                     .arg(oldest->client.peer)
                     .arg(limits.maxConnections));
        takeIn(nullptr, oldest->client, true);
        oldest = m_replaced.erase(oldest);
        --read;
    }
}

void VexaCommandServer::readReplaced(const QObject *reader, QTcpSocket *socket)
{
    const auto it = findReplaced(reader);
    if (it == m_replaced.end() || takeIn(socket, it->client, false))
        return;
    m_replaced.erase(it);
    // Its end came, or a bound stopped it: nothing more is read from it.
    if (socket && socket->state() != QAbstractSocket::UnconnectedState)
        socket->abort();
}

void VexaCommandServer::finish(QTcpSocket *socket)
{
    if (!socket)
        return;
    if (socket == m_current) {
        Client client = std::move(m_client);
        m_client = Client();
        m_current = nullptr;
        takeIn(socket, client, true);
        return;
    }
    // A replaced connection that the toolkit still reads; the others have been finished.
    const auto it = findReplaced(socket);
    if (it == m_replaced.end())
        return;
    takeIn(socket, it->client, true);
    m_replaced.erase(it);
}

bool VexaCommandServer::takeIn(QTcpSocket *socket, Client &client, bool ending)
{
    QByteArray rest = client.tail;
    client.tail.clear();
    if (socket && socket->isOpen())
        rest += socket->readAll();
    // Looked at before the rest is taken: once the end has come, nothing can follow what is taken.
    const VexaPeerEnd::State end = client.end.look();
    // What the system still holds is taken as far as the bound on what ended connections leave has room.
    qint64 held = m_endedBytes + rest.size();
    for (const QByteArray &command : client.commands)
        held += command.size() + 1;
    const bool left = client.end.take(rest, endedBound() - held);
    QList<QByteArray> commands;
    QByteArray unfinished;
    const bool fits = vexaSplitCommands(rest, limits.maxLineBytes, commands, &unfinished);
    // Until its end has come, more may follow what a replaced connection sent, the rest of its unfinished command
    // too; a bound ends the reading as its end does.
    const bool last = ending || end != VexaPeerEnd::State::Open || left || !fits;
    // After an orderly end the unfinished last command is a command as it stands. Cut short by the bound or by a
    // reset, or with its rest perhaps still on its way, it would be another command than the one sent.
    const bool orderly = end == VexaPeerEnd::State::Orderly;
    if (last && fits && orderly && !left && !unfinished.isEmpty())
        commands << unfinished;
    // Past the bound what the system holds is counted rather than kept, the command the bound cut among it.
    const qint64 past = left && fits ? countCommandsLeft(client.end, unfinished) : 0;
    client.received += commands.size();
    // The commands it had waiting came when they were read, those read now after whatever came in between.
    const qint64 lost = past + keep(Ended{client.peer, client.commands, client.arrival}) +
                        keep(Ended{client.peer, commands, ++m_arrivals});
    client.commands.clear();
    if (!last) {
        client.tail = unfinished;
        noteLost(client.peer, lost);
        return true;
    }
    if (client.notifier) {
        client.notifier->setEnabled(false);
        client.notifier.release()->deleteLater();
    }
    client.end.close();
    if (!fits)
        dropLine(QStringLiteral("Dropped the rest of what the command client %1 sent: a command longer than %2 bytes")
                     .arg(client.peer)
                     .arg(limits.maxLineBytes));
    else if (end == VexaPeerEnd::State::Reset)
        dropLine(QStringLiteral("The command client %1 reset its connection after %2 command(s): what it sent after "
                                "them was lost%3")
                     .arg(client.peer)
                     .arg(client.received + past)
                     .arg(unfinished.isEmpty() || left
                              ? QString()
                              : QStringLiteral(", with a command cut short after %1 bytes").arg(unfinished.size())));
    else if (!orderly && !left && !unfinished.isEmpty())
        dropLine(QStringLiteral("Dropped the rest of what the command client %1 sent: a command without its end")
                     .arg(client.peer));
    noteLost(client.peer, lost);
    return false;
}

qint64 VexaCommandServer::countCommandsLeft(VexaPeerEnd &end, const QByteArray &unfinished)
{
    // Only what is held now: a peer still sending does not keep the count going.
    VexaCommandCounter counter(unfinished);
    for (qint64 held = end.held(); held > 0;) {
        QByteArray chunk;
        end.take(chunk, std::min<qint64>(held, 64 * 1024));
        if (chunk.isEmpty())
            break;
        held -= chunk.size();
        counter.add(chunk);
    }
    // A last piece without a line feed did not run either, whole or not.
    return counter.count();
}

void VexaCommandServer::takeInReplaced()
{
    QList<QPair<QPointer<QTcpSocket>, QPointer<QSocketNotifier>>> readers;
    for (const Replaced &replaced : m_replaced)
        readers.append({replaced.socket, replaced.client.notifier.get()});
    // A reading may end a connection and take it off the list.
    for (const auto &reader : readers) {
        if (reader.first)
            readReplaced(reader.first, reader.first);
        else if (reader.second)
            readReplaced(reader.second, nullptr);
    }
}

void VexaCommandServer::release(QTcpSocket *socket)
{
    forget(socket);
    socket->deleteLater();
}

void VexaCommandServer::forget(QTcpSocket *socket)
{
    m_open.remove(socket);
    if (const auto it = findReplaced(socket); it != m_replaced.end())
        m_replaced.erase(it);
    if (socket == m_current) {
        m_current = nullptr;
        m_client = Client();
    }
}

qint64 VexaCommandServer::endedBound() const
{
    return qint64(limits.maxConnections) * 2 * limits.readBufferBytes;
}

qint64 VexaCommandServer::keep(Ended ended)
{
    // Bounded in bytes rather than in connections: a row of short-lived clients leaves little each, a crowd that
    // sends as much as it may and leaves cannot pile up commands without bound. Of a connection past the bound,
    // what fits runs; the rest of it does not.
    int fit = 0;
    while (fit < ended.commands.size() && m_endedBytes + ended.commands.at(fit).size() + 1 <= endedBound())
        m_endedBytes += ended.commands.at(fit++).size() + 1;
    const qint64 dropped = ended.commands.size() - fit;
    ended.commands.erase(ended.commands.begin() + fit, ended.commands.end());
    if (!ended.commands.isEmpty()) {
        // A connection that ends takes its waiting commands along, which came before what others sent since.
        const auto at = std::upper_bound(m_ended.begin(), m_ended.end(), ended.arrival,
                                         [](quint64 arrival, const Ended &e) { return arrival < e.arrival; });
        m_ended.insert(at, std::move(ended));
        scheduleEnded();
    }
    return dropped;
}

bool VexaCommandServer::endedFirst() const
{
    return !m_ended.empty() && (m_client.commands.isEmpty() || m_ended.front().arrival < m_client.arrival);
}

void VexaCommandServer::com_tcp_bytesWritten(qlonglong bytes)
{
    if (log)
        log(QStringLiteral("bytesWritten: %1").arg(bytes));
}

void VexaCommandServer::readFrom(QTcpSocket *socket)
{
    // An ended connection had what it sent taken when it finished; a replaced one is read to its end.
    if (socket != m_current) {
        readReplaced(socket, socket);
        return;
    }
    // The commands of the last read come first; the rest waits in the socket's bounded buffer.
    if (!m_client.commands.isEmpty() || socket->bytesAvailable() <= 0)
        return;
    // What the replaced connections' systems hold came before this read, and goes first.
    takeInReplaced();
    if (socket != m_current)
        return;
    const QByteArray bytes = socket->readAll();
    if (bytes.isEmpty())
        return;
    m_client.arrival = ++m_arrivals;
    // A read ends where the socket's buffer did, not where a command does: the unfinished last command of the
    // previous read comes first.
    const QByteArray joined = m_client.tail.isEmpty() ? bytes : m_client.tail + bytes;
    QList<QByteArray> commands;
    if (!vexaSplitCommands(joined, limits.maxLineBytes, commands, &m_client.tail)) {
        drop(socket, QStringLiteral("a command longer than %1 bytes").arg(limits.maxLineBytes));
        return;
    }
    m_client.commands = commands;
    m_client.received += commands.size();
    if (!m_client.tail.isEmpty())
        m_quiet.start(limits.quietMs);
    // This runs from the event loop already (the read is queued): the first commands need not wait another turn.
    if (!m_client.commands.isEmpty())
        runNext();
}

void VexaCommandServer::quietTimeOver()
{
    QTcpSocket *socket = m_current;
    if (!socket || m_client.tail.isEmpty())
        return;
    // Commands or bytes still wait, in the socket's buffer or still in the system's that the event loop has not
    // looked at yet: the tail is joined with what follows when their turn comes.
    int unread = 0;
    if (::ioctl(int(socket->socketDescriptor()), FIONREAD, &unread) != 0)
        unread = 0;
    if (!m_client.commands.isEmpty() || socket->bytesAvailable() > 0 || unread > 0) {
        m_quiet.start(limits.quietMs);
        return;
    }
    // Nothing followed it: a command sent alone needs no line feed.
    m_client.commands << m_client.tail;
    m_client.tail.clear();
    ++m_client.received;
    runNext();
}

void VexaCommandServer::schedule()
{
    if (m_client.scheduled || !m_current)
        return;
    m_client.scheduled = true;
    QPointer<QTcpSocket> guarded(m_current);
    QMetaObject::invokeMethod(
        this,
        [this, guarded]() {
            if (guarded && guarded == m_current)
                runNext();
        },
        Qt::QueuedConnection);
}

void VexaCommandServer::runNext()
{
    const QPointer<QTcpSocket> socket(m_current);
    if (!socket)
        return;
    m_client.scheduled = false;
    // Read even while ended connections' commands wait: only then is it known whether what it sent came first.
    if (m_client.commands.isEmpty()) {
        readFrom(socket);
        return;
    }
    // Commands run in the order they came, across connections: what ended connections left, received before what
    // waits here, runs first, and books this turn again once it has.
    if (endedFirst()) {
        scheduleEnded();
        return;
    }
    // Commands run for a slice of time per turn of the event loop: other connections, timers and the acquisition
    // loop come in between. The next turn is booked before each command, so that one that runs the acquisition
    // loop lets the commands behind it run from inside.
    QElapsedTimer slice;
    slice.start();
    do {
        const QByteArray command = m_client.commands.takeFirst();
        if (!m_client.commands.isEmpty() || socket->bytesAvailable() > 0)
            schedule();
        // What came after this connection's read waits behind it, but not behind its next one.
        if (!m_ended.empty())
            scheduleEnded();
        execute(socket, command);
        // The connection may have ended or been replaced meanwhile: what it left runs with the ended ones.
        if (!socket || socket != m_current)
            return;
    } while (!m_client.commands.isEmpty() && !endedFirst() && slice.nsecsElapsed() < limits.sliceNs);
}

void VexaCommandServer::scheduleEnded()
{
    if (m_endedScheduled)
        return;
    m_endedScheduled = true;
    QMetaObject::invokeMethod(this, &VexaCommandServer::runEnded, Qt::QueuedConnection);
}

void VexaCommandServer::runEnded()
{
    m_endedScheduled = false;
    // As for the current connection: a slice per turn, the next turn booked before each command.
    QElapsedTimer slice;
    slice.start();
    while (!m_ended.empty()) {
        // The current client's commands that came before these go first.
        if (!endedFirst()) {
            schedule();
            return;
        }
        Ended &first = m_ended.front();
        const QByteArray command = first.commands.takeFirst();
        m_endedBytes -= command.size() + 1;
        if (first.commands.isEmpty())
            m_ended.pop_front();
        if (!m_ended.empty())
            scheduleEnded();
        else
            schedule();
        execute(nullptr, command);
        if (slice.nsecsElapsed() >= limits.sliceNs)
            return;
    }
}

void VexaCommandServer::execute(QTcpSocket *socket, const QByteArray &command)
{
    QString text;
    const bool readable = vexaDecodeCommand(command, &text);
    logCommand(text);
    // The replies to what an ended connection left go nowhere.
    VexaCommandReply reply;
    if (socket) {
        QPointer<QTcpSocket> guarded(socket);
        reply = VexaCommandReply([this, guarded](const QByteArray &bytes) {
            if (guarded)
                write(guarded, bytes);
        });
    }
    if (readable)
        m_table.dispatch(text, reply);
    else
        reply(QStringLiteral("error;unknown command\n"));
}

void VexaCommandServer::logCommand(const QString &text)
{
    // A NUL byte shows as "\0" rather than end the line in the log panel.
    if (m_dataLines.admit(log))
        log(QStringLiteral("Data read: '%1'")
                .arg(QString(text).replace(QChar(0), QLatin1String("\\0")).toHtmlEscaped()));
}

void VexaCommandServer::write(QTcpSocket *socket, const QByteArray &bytes)
{
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Whether the peer's FIN has come is known only until a reply meets its closed end.
    if (socket == m_current)
        m_client.end.look();
    socket->write(bytes);
    // Handed to the system at once rather than at the next turn of the event loop: a client waiting for its reply
    // gets it a turn sooner.
    socket->flush();
    if (socket->bytesToWrite() > limits.maxUnsentBytes)
        drop(socket, QStringLiteral("more than %1 bytes of replies unread").arg(limits.maxUnsentBytes));
}

void VexaCommandServer::drop(QTcpSocket *socket, const QString &why)
{
    dropLine(QStringLiteral("Dropped the command client %1: %2").arg(vexaPeerText(*socket), why));
    forget(socket);
    socket->abort();
    socket->deleteLater();
}

void VexaCommandServer::dropLine(const QString &html)
{
    m_dropLines.post(log, QStringLiteral("<font color=\"orange\">%1</font>").arg(html));
}

void VexaCommandServer::noteLost(const QString &peer, qint64 commands)
{
    if (commands <= 0)
        return;
    m_lostCommands += commands;
    if (!m_lostFrom.contains(peer)) {
        if (m_lostFrom.size() < kLostPeersNamed)
            m_lostFrom << peer;
        else
            ++m_lostFromOthers;
    }
    // Told a moment later, together with what else a crowd of clients lost by then, and once a second at most.
    if (!m_lostReport.isActive())
        m_lostReport.start(
            int(std::max<qint64>(kLostGatherMs, m_lastLostReport.isValid() ? 1000 - m_lastLostReport.elapsed() : 0)));
}

void VexaCommandServer::reportLost()
{
    if (m_lostCommands == 0)
        return;
    QString from = m_lostFrom.join(QLatin1String(", "));
    if (m_lostFromOthers > 0)
        from += QStringLiteral(" and %1 other clients").arg(m_lostFromOthers);
    // Outside the rations: these commands were received and the user is told that they did not run.
    if (log)
        log(QStringLiteral("<font color=\"orange\">Command server: %1 commands received from %2 did not run: "
                           "commands from connections no longer read took more than %3 bytes</font>")
                .arg(m_lostCommands)
                .arg(from)
                .arg(endedBound()));
    m_lostCommands = 0;
    m_lostFrom.clear();
    m_lostFromOthers = 0;
    m_lastLostReport.start();
}
