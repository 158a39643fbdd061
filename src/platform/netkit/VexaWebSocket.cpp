#include "platform/netkit/VexaWebSocket.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <functional>

VexaWebSocket::VexaWebSocket(QObject *parent) : QObject(parent) {}

VexaWebSocket::~VexaWebSocket()
{
    if (m_socket) {
        m_socket->abort();
        delete m_socket;
    }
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
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    for (const auto &l : links)
        disconnect(l);
    return done();
}

VexaWebSocket::OpenResult VexaWebSocket::open(const QString &host, quint16 port, const QString &path, int timeoutMs)
{
    if (m_socket) {
        m_socket->abort();
        m_socket->deleteLater();
    }
    m_frames.clear();
    m_partialBytes = 0;
    m_written = false;
    m_failed = false;
    m_error.clear();
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket->setMaxAllowedIncomingFrameSize(maxMessageBytes);
    m_socket->setMaxAllowedIncomingMessageSize(maxMessageBytes);
    // Bytes written means the TCP connection stood and the upgrade request went out.
    connect(m_socket, &QWebSocket::bytesWritten, this, [this] { m_written = true; });
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this] {
        m_failed = true;
        m_error = m_socket->errorString();
    });
    const auto keep = [this](const QByteArray &data, bool last) {
        if (m_partialBytes + data.size() > maxMessageBytes) {
            m_failed = true;
            m_error = QStringLiteral("Message larger than %1 bytes").arg(maxMessageBytes);
            m_socket->abort();
            return;
        }
        m_partialBytes = last ? 0 : m_partialBytes + data.size();
        m_frames.enqueue({data, last});
    };
    connect(m_socket, &QWebSocket::textFrameReceived, this,
            [keep](const QString &frame, bool last) { keep(frame.toUtf8(), last); });
    connect(m_socket, &QWebSocket::binaryFrameReceived, this,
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
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        return OpenResult::Open;
    if (m_error.isEmpty())
        m_error = QStringLiteral("No answer within %1 ms").arg(timeoutMs);
    const bool reached = m_written;
    m_socket->abort();
    return reached ? OpenResult::HandshakeRefused : OpenResult::NoConnection;
}

bool VexaWebSocket::isOpen() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

bool VexaWebSocket::sendText(const QString &text)
{
    if (!isOpen())
        return false;
    const qint64 n = m_socket->sendTextMessage(text);
    m_socket->flush();
    return n == text.toUtf8().size();
}

bool VexaWebSocket::readFrame(QByteArray *data, bool *final)
{
    if (!m_socket)
        return false;
    waitFor([this] { return !m_frames.isEmpty() || m_socket->state() != QAbstractSocket::ConnectedState; },
            idleTimeoutMs);
    if (m_frames.isEmpty()) {
        if (m_error.isEmpty())
            m_error = isOpen() ? QStringLiteral("No frame within %1 ms").arg(idleTimeoutMs)
                               : QStringLiteral("Connection closed");
        return false;
    }
    const Frame f = m_frames.dequeue();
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

bool VexaWebSocket::ping(const QByteArray &payload)
{
    if (!isOpen())
        return false;
    m_socket->ping(payload);
    m_socket->flush();
    return true;
}

bool VexaWebSocket::close()
{
    if (!m_socket || m_socket->state() == QAbstractSocket::UnconnectedState)
        return true;
    m_socket->close();
    waitFor([this] { return m_socket->state() == QAbstractSocket::UnconnectedState; }, 5000);
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
    m_frames.clear();
    m_partialBytes = 0;
    return true;
}
