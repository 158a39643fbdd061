#include "live/VexaMasterWorker.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

namespace {

QString errorText(int code, const QString &text)
{
    return QStringLiteral("%1: %2").arg(code).arg(text);
}

// What a worker says once, when it has connected, and nothing else ever after.
const QByteArray kGreeting = QByteArrayLiteral("worker!");

// The bytes at the end of bytes that begin a UTF-8 sequence without completing it.
int unfinishedSequence(const QByteArray &bytes)
{
    for (int back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto byte = uchar(bytes.at(bytes.size() - back));
        if ((byte & 0xC0) == 0x80)
            continue;
        const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

} // namespace

// ---- master

VexaWorkerServer::VexaWorkerServer(QObject *parent) : QObject(parent) {}

VexaWorkerServer::~VexaWorkerServer()
{
    for (const Worker &worker : m_workers)
        if (worker.socket)
            worker.socket->disconnect(this);
    delete m_server;
}

bool VexaWorkerServer::Worker::greeted() const
{
    return said == kGreeting;
}

int VexaWorkerServer::start(const VexaServerAccess &access)
{
    if (m_server) {
        lastErrorCode = 0;
        lastErrorMessage = errorText(0, QStringLiteral("Worker server already running"));
        return 0;
    }
    if (!vexaMayListen(access, QStringLiteral("Worker"), log)) {
        lastErrorCode = -1;
        lastErrorMessage = errorText(-1, QStringLiteral("Failed to start worker server: %1").arg(access.refusal));
        return -1;
    }
    m_access = access;
    m_server = new QTcpServer(this);
    if (!access.listen(*m_server)) {
        const QString text = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        lastErrorCode = -1;
        lastErrorMessage = errorText(-1, QStringLiteral("Failed to start worker server: %1").arg(text));
        return -1;
    }
    connect(m_server, &QTcpServer::newConnection, this, &VexaWorkerServer::newWorkerConnected);
    if (log)
        log(QStringLiteral("Listening for workers on %1:%2")
                .arg(m_server->serverAddress().toString())
                .arg(m_server->serverPort()));
    return 0;
}

bool VexaWorkerServer::listening() const
{
    return m_server && m_server->isListening();
}

quint16 VexaWorkerServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

QList<QTcpSocket *> VexaWorkerServer::workers() const
{
    QList<QTcpSocket *> all;
    for (const Worker &worker : m_workers)
        if (worker.socket)
            all << worker.socket;
    std::stable_sort(all.begin(), all.end(),
                     [](const QTcpSocket *a, const QTcpSocket *b) { return a->peerPort() < b->peerPort(); });
    return all;
}

void VexaWorkerServer::newWorkerConnected()
{
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket *worker = vexaAcceptPeer(*m_server, m_access, QStringLiteral("Worker"),
                                            [this](const QString &html) { m_connectionLines.post(log, html); });
        if (!worker)
            continue;
        m_connectionLines.post(log, QStringLiteral("New worker connected from %1").arg(vexaPeerText(*worker)));
        connect(worker, &QTcpSocket::disconnected, this, [this, worker]() { workerDisconnected(worker); });
        // Workers send nothing but their greeting; what arrives is kept as far as it tells whether it was that,
        // and read away.
        worker->setReadBufferSize(4096);
        connect(worker, &QTcpSocket::readyRead, this, [this, worker]() {
            const QByteArray bytes = worker->readAll();
            for (Worker &known : m_workers)
                if (known.socket == worker && known.said.size() <= kGreeting.size())
                    known.said += bytes.left(kGreeting.size() + 1 - known.said.size());
        });
        m_workers.erase(
            std::remove_if(m_workers.begin(), m_workers.end(), [](const Worker &known) { return !known.socket; }),
            m_workers.end());
        if (m_workers.size() >= maxWorkers && !dropOneNotGreeted(*worker)) {
            m_connectionLines.post(
                log, QStringLiteral("<font color=\"orange\">Refused worker %1: %2 workers connected</font>")
                         .arg(vexaPeerText(*worker))
                         .arg(m_workers.size()));
            worker->disconnect(this);
            worker->abort();
            worker->deleteLater();
            continue;
        }
        m_workers.append(Worker{worker, {}});
        // Not flushed: it leaves with the event loop's next turn.
        worker->write((QStringLiteral("scan name %1").arg(scanName ? scanName() : QString()).toUtf8() + '!'));
    }
}

void VexaWorkerServer::workerDisconnected(QTcpSocket *pWorker)
{
    m_connectionLines.post(log, QStringLiteral("Worker disconnected from %1").arg(vexaPeerText(*pWorker)));
    m_workers.erase(std::remove_if(m_workers.begin(), m_workers.end(),
                                   [pWorker](const Worker &known) { return known.socket == pWorker; }),
                    m_workers.end());
    pWorker->deleteLater();
}

bool VexaWorkerServer::dropOneNotGreeted(const QTcpSocket &newcomer)
{
    const auto oldest = std::find_if(m_workers.cbegin(), m_workers.cend(),
                                     [](const Worker &known) { return known.socket && !known.greeted(); });
    if (oldest == m_workers.cend())
        return false;
    QTcpSocket *dropped = oldest->socket;
    m_connectionLines.post(
        log, QStringLiteral("<font color=\"orange\">Dropped worker %1 for %2: %3 workers connected, and it has not "
                            "greeted</font>")
                 .arg(vexaPeerText(*dropped), vexaPeerText(newcomer))
                 .arg(m_workers.size()));
    dropped->abort();
    // Its disconnection took its entry, unless it was no longer connected.
    if (std::any_of(m_workers.cbegin(), m_workers.cend(), [dropped](const Worker &w) { return w.socket == dropped; }))
        workerDisconnected(dropped);
    return true;
}

void VexaWorkerServer::broadcast(const QString &command)
{
    // "!" ends a command on the wire; the names inside commands are cleaned of it before they get here.
    QString clean = command;
    clean.replace(QLatin1Char('!'), QLatin1Char('_'));
    for (QTcpSocket *worker : workers())
        send(worker, clean);
}

void VexaWorkerServer::send(QTcpSocket *worker, const QString &command)
{
    if (worker->state() != QAbstractSocket::ConnectedState)
        return;
    worker->write(command.toUtf8() + '!');
    worker->flush();
    if (worker->bytesToWrite() <= maxUnsentBytes)
        return;
    if (log)
        log(QStringLiteral("<font color=\"orange\">Dropped worker %1: more than %2 bytes unread</font>")
                .arg(vexaPeerText(*worker))
                .arg(maxUnsentBytes));
    worker->abort();
}

// ---- worker

VexaMasterLink::VexaMasterLink(QObject *parent) : QObject(parent) {}

VexaMasterLink::~VexaMasterLink()
{
    close();
}

int VexaMasterLink::connectToMaster(const QString &host, int port, int timeoutMs)
{
    if (m_socket) {
        lastErrorCode = 0;
        lastErrorMessage = errorText(0, QStringLiteral("Already connected to master"));
        return 0;
    }
    if (log)
        log(QStringLiteral("Connecting to master at %1:%2").arg(host.toHtmlEscaped()).arg(port));
    auto *socket = new QTcpSocket(this);
    socket->connectToHost(host, quint16(port), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    if (!socket->waitForConnected(timeoutMs)) {
        const QString text = socket->errorString();
        delete socket;
        lastErrorCode = -1;
        lastErrorMessage = errorText(-1, QStringLiteral("Failed to connect to master: %1").arg(text));
        return -1;
    }
    m_socket = socket;
    forgetPending();
    socket->setReadBufferSize(64 * 1024);
    socket->write(kGreeting);
    socket->flush();
    connect(socket, &QTcpSocket::disconnected, this, &VexaMasterLink::masterLost);
    connect(socket, &QTcpSocket::readyRead, this, &VexaMasterLink::masterCommandReady, Qt::QueuedConnection);
    if (log)
        log(QStringLiteral("Connected to master at %1").arg(vexaPeerText(*socket)));
    lastErrorCode = 0;
    return 0;
}

QTcpSocket *VexaMasterLink::masterSocket() const
{
    return m_socket;
}

void VexaMasterLink::forgetPending()
{
    m_queue.clear();
    m_reader.clear();
}

void VexaMasterLink::release()
{
    forgetPending();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->deleteLater();
    }
}

void VexaMasterLink::close()
{
    forgetPending();
    if (m_socket) {
        m_socket->disconnect(this);
        delete m_socket.data();
    }
}

QStringList VexaMasterLink::splitCommands(const QByteArray &bytes, int maxLength, int *dropped, QByteArray *tail)
{
    QStringList commands;
    if (tail)
        tail->clear();
    for (int start = 0; start < bytes.size();) {
        int end = bytes.indexOf('!', start);
        if (end < 0 && tail) {
            *tail = bytes.mid(start);
            break;
        }
        if (end < 0)
            end = bytes.size();
        // "!" is ASCII and never inside a UTF-8 sequence: each piece decodes on its own.
        const QString command = QString::fromUtf8(bytes.constData() + start, end - start).trimmed();
        start = end + 1;
        if (command.isEmpty())
            continue;
        if (command.size() > maxLength) {
            if (dropped)
                ++*dropped;
            continue;
        }
        commands << command;
    }
    return commands;
}

void VexaMasterLink::masterCommandReady()
{
    // The commands of the last read run first; what follows waits in the socket's bounded buffer.
    if (!m_socket || !m_queue.isEmpty())
        return;
    int dropped = 0;
    m_queue = m_reader.read(m_socket->readAll(), maxCommandLength, &dropped);
    if (dropped && m_droppedLines.admit(log))
        log(QStringLiteral("<font color=\"orange\">Ignored %1 command(s) from the master longer than %2 "
                           "characters</font>")
                .arg(dropped)
                .arg(maxCommandLength));
    if (!m_queue.isEmpty() && !m_scheduled) {
        m_scheduled = true;
        QMetaObject::invokeMethod(this, &VexaMasterLink::runNext, Qt::QueuedConnection);
    }
}

void VexaMasterLink::runNext()
{
    m_scheduled = false;
    if (m_queue.isEmpty()) {
        if (m_socket && m_socket->bytesAvailable() > 0)
            masterCommandReady();
        return;
    }
    const QString next = m_queue.takeFirst();
    if (!m_scheduled && (!m_queue.isEmpty() || (m_socket && m_socket->bytesAvailable() > 0))) {
        m_scheduled = true;
        QMetaObject::invokeMethod(this, &VexaMasterLink::runNext, Qt::QueuedConnection);
    }
    emit command(next);
}

// ---- reading the master's commands

QStringList VexaMasterCommandReader::read(const QByteArray &bytes, int maxLength, int *dropped)
{
    QByteArray data = bytes;
    if (m_skipping) {
        const int end = data.indexOf('!');
        if (end < 0)
            return {};
        data.remove(0, end + 1);
        m_skipping = false;
    }
    const QStringList commands =
        VexaMasterLink::splitCommands(m_tail.isEmpty() ? data : m_tail + data, maxLength, dropped, &m_tail);
    // A UTF-8 character takes four bytes at most: past that the kept start may be too long, or mostly blanks.
    if (m_tail.size() > 4 * qint64(maxLength))
        compact(maxLength, dropped);
    return commands;
}

void VexaMasterCommandReader::compact(int maxLength, int *dropped)
{
    // The command is trimmed when its "!" comes: blanks before it never count, and blanks after what has come so
    // far count only if more than blanks follows them. Its decoding then drops a byte-order mark that opens it and
    // keeps one anywhere else: the mark that opens the kept bytes stays as it came, the rest is decoded without
    // dropping another, and a blank stands for those before the text so that a mark after them still follows one.
    static const QByteArray kMark("\xEF\xBB\xBF");
    const int marked = m_tail.startsWith(kMark) ? int(kMark.size()) : 0;
    const int unfinished = unfinishedSequence(m_tail);
    const QByteArray kept = QByteArray(" ") + m_tail.mid(marked, int(m_tail.size()) - unfinished - marked);
    // With its size: the bytes may hold NULs.
    const QString text = QString::fromUtf8(kept.constData(), int(kept.size())).mid(1);
    int first = 0;
    while (first < text.size() && text.at(first).isSpace())
        ++first;
    int last = int(text.size());
    while (last > first && text.at(last - 1).isSpace())
        --last;
    const int length = last - first;
    if (length > maxLength) {
        m_tail.clear();
        m_skipping = true;
        ++*dropped;
        return;
    }
    // With more blanks than the room left, anything but blanks after them makes the command too long: that many
    // stand for all of them.
    const int room = maxLength - length;
    const QString blanks = text.size() - last <= room ? text.mid(last) : QString(room + 1, QLatin1Char(' '));
    const QString lead = first > 0 ? QStringLiteral(" ") : QString();
    m_tail = m_tail.left(marked) + (lead + text.mid(first, length) + blanks).toUtf8() + m_tail.right(unfinished);
}

void VexaMasterCommandReader::clear()
{
    m_tail.clear();
    m_skipping = false;
}
