#pragma once
// A WebSocket client used the way a camera's control channel is: blocking calls from the graphical thread that
// connect, send one text message, and read the camera's frames one at a time with their final-frame flag.
// The socket lives in a thread of its own; a call blocks its caller until the operation ends or its time-out
// passes, so nothing else of the caller's thread (timers, other sockets' commands) runs in between. Incoming
// frames and messages are bounded in size, messages in frames too; a peer that exceeds the bound is disconnected.
// Frames nobody reads are kept up to a bound too: beyond it the oldest messages go, each whole, so a peer that sends
// without pause cannot fill the memory, but never the message the reader takes next.

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QWaitCondition>

#include <functional>

class QThread;
class QWebSocket;

class VexaWebSocket : public QObject {
    Q_OBJECT
public:
    enum class OpenResult { Open, NoConnection, HandshakeRefused, Closed };

    explicit VexaWebSocket(QObject *parent = nullptr);
    ~VexaWebSocket() override;

    // Connects to ws://host:port + path and completes the upgrade within timeoutMs. NoConnection when the TCP
    // connection never stood, HandshakeRefused when the peer answered but not with a valid upgrade, Closed when the
    // upgrade was completed but the channel closed before the opening ended (lastErrorText says why).
    OpenResult open(const QString &host, quint16 port, const QString &path, int timeoutMs);
    bool isOpen() const;
    // Sends text as one final text frame; false when the channel is closed or the bytes could not be queued.
    bool sendText(const QString &text);
    // The next data frame within the idle time-out: its bytes (text frames as UTF-8) and whether it ended its
    // message. false on time-out, on a closed channel and on a peer that broke the size bounds.
    bool readFrame(QByteArray *data, bool *final);
    // The data of the next whole message: frames read until the final one, joined. false as readFrame.
    bool readMessage(QByteArray *data);
    // Forgets the frames received so far and not yet read, and the rest of a message among them that is still
    // coming; called before a request, so that a reply that came after its reader gave up is not taken for the next
    // one. The number of frames dropped, those of such a message that the reader took before it gave up among
    // them: the message goes as a whole. It neither waits for
    // the socket's thread nor reads what the socket holds unprocessed: under a flood of frames that would keep
    // the caller for as long as the flood goes on.
    int dropReceived();
    // A ping frame with the payload; the pong is consumed by the client library.
    bool ping(const QByteArray &payload);
    // Closes the connection and waits for it to end; true when it ended (or was not open).
    bool close();
    QString lastErrorText() const;

    int idleTimeoutMs = 60000;
    // The largest frame and message accepted from the peer.
    static constexpr int maxMessageBytes = 64 * 1024;
    // The most frames, and bytes in them, kept for the reader; more received before it reads drop the oldest
    // messages after the one it takes next. A message may have no more frames than this.
    static constexpr int maxQueuedFrames = 1024;
    static constexpr qint64 maxQueuedBytes = 16 * maxMessageBytes;
    // The bytes the socket takes in ahead of the frames made of them; beyond it the peer waits. It holds the
    // largest frame with room to spare: the library waits for the rest of a frame with what the buffer holds.
    static constexpr qint64 readBufferBytes = 4 * maxMessageBytes;
    // Frames dropped so far because the reader left more than the bounds unread, those of a dropped message that
    // came after it was dropped among them.
    qint64 overflowDropped() const;

private:
    // Runs the operation in the socket's thread and waits for it.
    void inSocketThread(const std::function<void()> &operation) const;
    OpenResult openHere(const QString &host, quint16 port, const QString &path, int timeoutMs);
    bool isOpenHere() const;
    bool sendTextHere(const QString &text);
    bool pingHere(const QByteArray &payload);
    bool closeHere();
    bool waitFor(const std::function<bool()> &done, int timeoutMs);
    // Drops the oldest message after the one the reader takes next, false when there is none; m_lock held.
    bool dropOverflowMessage();
    // Empties the frames kept for the reader; m_lock held.
    void clearFrames();
    QThread *m_thread = nullptr;
    QObject *m_context = nullptr;
    QWebSocket *m_socket = nullptr;
    struct Frame {
        QByteArray data;
        bool final = true;
    };
    // The frames received, whether the connection stands and the last error are shared with the caller's thread,
    // which waits for frames on m_arrived.
    mutable QMutex m_lock;
    QWaitCondition m_arrived;
    QQueue<Frame> m_frames;
    qint64 m_queuedBytes = 0;
    qint64 m_overflowDropped = 0;
    // Set while frames are dropped for the bounds, so that a flood is told once, not once per frame.
    bool m_overflowing = false;
    // The frames still to come of a message that went, for the bounds or because the reader forgot it.
    enum class DropRest { None, Overflow, Forgotten };
    DropRest m_dropRest = DropRest::None;
    bool m_connected = false;
    QString m_error;
    // The bytes and frames received so far of a message whose final frame has not come, read or not.
    qint64 m_partialBytes = 0;
    int m_partialFrames = 0;
    // Of the socket's thread alone.
    bool m_written = false;
    bool m_failed = false;
    bool m_upgraded = false;
};
