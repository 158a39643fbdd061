#include "platform/netkit/VexaWebSocket.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>
#include <functional>

VexaWebSocket::VexaWebSocket(QObject *parent) : QObject(parent)
{
    m_thread = new QThread;
    m_context = new QObject;
    m_context->moveToThread(m_thread);
    m_thread->start();
}

VexaWebSocket::~VexaWebSocket()
{
    // The socket is a child of the context and goes with it, in its own thread.
    inSocketThread([this] {
        if (m_socket)
            m_socket->abort();
        delete m_context;
        m_context = nullptr;
        m_socket = nullptr;
    });
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

void VexaWebSocket::inSocketThread(const std::function<void()> &operation) const
{
    if (!m_context || QThread::currentThread() == m_thread) {
        operation();
        return;
    }
    QMetaObject::invokeMethod(m_context, operation, Qt::BlockingQueuedConnection);
}

bool VexaWebSocket::waitFor(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Every signal of the socket may end the wait; the condition decides.
    auto check = [&] {
        if (done())
            loop.quit();
    };
    QList<QMetaObject::Connection> links;
    links << connect(m_socket, &QWebSocket::connected, &loop, check, Qt::QueuedConnection)
          << connect(m_socket, &QWebSocket::disconnected, &loop, check, Qt::QueuedConnection)
          << connect(m_socket, &QWebSocket::textFrameReceived, &loop, check, Qt::QueuedConnection)
          << connect(m_socket, &QWebSocket::binaryFrameReceived, &loop, check, Qt::QueuedConnection)
          << connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &loop, check,
                     Qt::QueuedConnection);
    timer.start(std::max(0, timeoutMs));
    loop.exec();
    for (const auto &l : links)
        disconnect(l);
    return done();
}

VexaWebSocket::OpenResult VexaWebSocket::openHere(const QString &host, quint16 port, const QString &path, int timeoutMs)
{
    if (m_socket) {
        m_socket->abort();
        m_socket->deleteLater();
    }
    {
        QMutexLocker lock(&m_lock);
        clearFrames();
        m_dropRest = DropRest::None;
        m_connected = false;
        m_error.clear();
        m_partialBytes = 0;
        m_partialFrames = 0;
    }
    m_written = false;
    m_failed = false;
    m_upgraded = false;
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, m_context);
    m_socket->setMaxAllowedIncomingFrameSize(maxMessageBytes);
    m_socket->setMaxAllowedIncomingMessageSize(maxMessageBytes);
    // Without a bound the socket takes in whatever a flooding peer sends faster than it is made into frames.
    m_socket->setReadBufferSize(readBufferBytes);
    // Bytes written means the TCP connection stood and the upgrade request went out.
    connect(m_socket, &QWebSocket::bytesWritten, m_context, [this] { m_written = true; });
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), m_context, [this] {
        m_failed = true;
        QMutexLocker lock(&m_lock);
        m_error = m_socket->errorString();
    });
    connect(m_socket, &QWebSocket::connected, m_context, [this] { m_upgraded = true; });
    // A reader waiting for a frame learns at once that none will come, and why: a peer that broke the protocol
    // (a text frame that is not UTF-8, for one) has the channel closed with a code and a reason. That reason
    // replaces what a reader that gave up waiting was told, but not what made this side end the connection.
    connect(m_socket, &QWebSocket::disconnected, m_context, [this] {
        QMutexLocker lock(&m_lock);
        m_connected = false;
        if (!m_failed) {
            const QString reason = m_socket->closeReason().trimmed();
            m_error = QStringLiteral("The channel closed%1 (close code %2)")
                          .arg(reason.isEmpty() ? QString() : QStringLiteral(": ") + reason)
                          .arg(int(m_socket->closeCode()));
        }
        m_arrived.wakeAll();
    });
    const auto keep = [this](const QByteArray &data, bool last) {
        QMutexLocker lock(&m_lock);
        // A message of more frames than are kept could not be kept whole.
        if (m_partialBytes + data.size() > maxMessageBytes || m_partialFrames + 1 > maxQueuedFrames) {
            m_failed = true;
            m_error = m_partialBytes + data.size() > maxMessageBytes
                          ? QStringLiteral("Message larger than %1 bytes").arg(maxMessageBytes)
                          : QStringLiteral("Message in more than %1 frames").arg(maxQueuedFrames);
            // The abort tells of the end at once, and that takes the lock.
            lock.unlock();
            m_socket->abort();
            return;
        }
        m_partialBytes = last ? 0 : m_partialBytes + data.size();
        m_partialFrames = last ? 0 : m_partialFrames + 1;
        // The rest of a message whose first frames went goes too.
        if (m_dropRest != DropRest::None) {
            if (m_dropRest == DropRest::Overflow)
                ++m_overflowDropped;
            if (last)
                m_dropRest = DropRest::None;
            return;
        }
        m_frames.enqueue({data, last});
        m_queuedBytes += data.size();
        while (m_frames.size() > maxQueuedFrames || m_queuedBytes > maxQueuedBytes) {
            if (!m_overflowing)
                qInfo().noquote() << QStringLiteral("websocket: more than %1 frames or %2 bytes received unread, "
                                                    "dropping the oldest messages")
                                         .arg(maxQueuedFrames)
                                         .arg(maxQueuedBytes);
            m_overflowing = true;
            if (!dropOverflowMessage())
                break;
        }
        m_arrived.wakeAll();
    };
    connect(m_socket, &QWebSocket::textFrameReceived, m_context,
            [keep](const QString &frame, bool last) { keep(frame.toUtf8(), last); });
    connect(m_socket, &QWebSocket::binaryFrameReceived, m_context,
            [keep](const QByteArray &frame, bool last) { keep(frame, last); });

    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(host);
    url.setPort(port);
    url.setPath(path);
    m_socket->open(url);
    waitFor(
        [this] {
            return m_socket->state() == QAbstractSocket::ConnectedState || m_failed ||
                   m_socket->state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
    QMutexLocker lock(&m_lock);
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        m_connected = true;
        return OpenResult::Open;
    }
    if (m_error.isEmpty())
        m_error = QStringLiteral("No answer within %1 ms").arg(timeoutMs);
    lock.unlock();
    const bool reached = m_written;
    m_socket->abort();
    if (m_upgraded)
        return OpenResult::Closed;
    return reached ? OpenResult::HandshakeRefused : OpenResult::NoConnection;
}

bool VexaWebSocket::isOpenHere() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

bool VexaWebSocket::sendTextHere(const QString &text)
{
    if (!isOpen())
        return false;
    const qint64 n = m_socket->sendTextMessage(text);
    m_socket->flush();
    return n == text.toUtf8().size();
}

bool VexaWebSocket::readFrame(QByteArray *data, bool *final)
{
    // The caller waits here, not in an event loop of the socket's thread: that thread stays in its own loop, where
    // the library goes on assembling the frames of a message it has partly received. A wait inside a nested loop
    // there could hold the rest of a fragmented message back until the time-out.
    QMutexLocker lock(&m_lock);
    QDeadlineTimer deadline(std::max(0, idleTimeoutMs));
    while (m_frames.isEmpty() && m_connected && !deadline.hasExpired())
        m_arrived.wait(&m_lock, deadline);
    if (m_frames.isEmpty()) {
        if (m_error.isEmpty())
            m_error = m_connected ? QStringLiteral("No frame within %1 ms").arg(idleTimeoutMs)
                                  : QStringLiteral("Connection closed");
        return false;
    }
    const Frame f = m_frames.dequeue();
    m_queuedBytes -= f.data.size();
    m_overflowing = false;
    *data = f.data;
    *final = f.final;
    return true;
}

bool VexaWebSocket::readMessage(QByteArray *data)
{
    QByteArray joined;
    for (;;) {
        QByteArray piece;
        bool last = false;
        if (!readFrame(&piece, &last))
            return false;
        joined += piece;
        if (last)
            break;
    }
    *data = joined;
    return true;
}

bool VexaWebSocket::pingHere(const QByteArray &payload)
{
    if (!isOpen())
        return false;
    m_socket->ping(payload);
    m_socket->flush();
    return true;
}

bool VexaWebSocket::closeHere()
{
    if (!m_socket || m_socket->state() == QAbstractSocket::UnconnectedState)
        return true;
    m_socket->close();
    waitFor([this] { return m_socket->state() == QAbstractSocket::UnconnectedState; }, 5000);
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    QMutexLocker lock(&m_lock);
    m_connected = false;
    clearFrames();
    m_dropRest = DropRest::None;
    m_partialBytes = 0;
    m_partialFrames = 0;
    return true;
}

VexaWebSocket::OpenResult VexaWebSocket::open(const QString &host, quint16 port, const QString &path, int timeoutMs)
{
    OpenResult result = OpenResult::NoConnection;
    inSocketThread([&] { result = openHere(host, port, path, timeoutMs); });
    return result;
}

bool VexaWebSocket::dropOverflowMessage()
{
    // The message at the head is what the reader takes next: the camera's first message, or the reply a request
    // waits for (the request forgot what came before it). A burst right behind it must not push it out, or the
    // reader waits for a message that was there. A message is bounded in size and in frames, so keeping it keeps
    // the bounds. The one after it goes whole: a part of it would read as a message the peer never sent.
    int begin = 0;
    while (begin < m_frames.size() && !m_frames.at(begin).final)
        ++begin;
    ++begin;
    if (begin >= m_frames.size())
        return false;
    int end = begin;
    while (end < m_frames.size() && !m_frames.at(end).final)
        ++end;
    if (end == m_frames.size())
        m_dropRest = DropRest::Overflow;
    for (int i = std::min(end, int(m_frames.size()) - 1); i >= begin; --i) {
        m_queuedBytes -= m_frames.at(i).data.size();
        m_frames.removeAt(i);
        ++m_overflowDropped;
    }
    return true;
}

void VexaWebSocket::clearFrames()
{
    m_frames.clear();
    m_queuedBytes = 0;
    m_overflowing = false;
}

qint64 VexaWebSocket::overflowDropped() const
{
    QMutexLocker lock(&m_lock);
    return m_overflowDropped;
}

QString VexaWebSocket::lastErrorText() const
{
    QMutexLocker lock(&m_lock);
    return m_error;
}

bool VexaWebSocket::isOpen() const
{
    bool result = false;
    inSocketThread([&] { result = isOpenHere(); });
    return result;
}

bool VexaWebSocket::sendText(const QString &text)
{
    bool result = false;
    inSocketThread([&] { result = sendTextHere(text); });
    return result;
}

int VexaWebSocket::dropReceived()
{
    QMutexLocker lock(&m_lock);
    int dropped = m_frames.size();
    // The rest of a message that is still coming goes with its first frames, also when the reader took them all
    // before it gave up waiting for the rest: the queue cannot tell, the frames received of the message can.
    if (m_partialFrames > 0 && m_dropRest == DropRest::None) {
        m_dropRest = DropRest::Forgotten;
        int queued = 0;
        while (queued < m_frames.size() && !m_frames.at(m_frames.size() - 1 - queued).final)
            ++queued;
        dropped += m_partialFrames - queued;
    }
    clearFrames();
    return dropped;
}

bool VexaWebSocket::ping(const QByteArray &payload)
{
    bool result = false;
    inSocketThread([&] { result = pingHere(payload); });
    return result;
}

bool VexaWebSocket::close()
{
    bool result = false;
    inSocketThread([&] { result = closeHere(); });
    return result;
}
