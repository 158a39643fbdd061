#pragma once
// The worker loop of every stage type driven over a serial line. Requests wait in a locked queue and go out one at
// a time; after each the loop reads for a bounded window, splits what arrives into messages and hands them to the
// type's response handler. A request that stays unanswered is reported and sent again first.

#include "stages/VexaStageLoop.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QVector>
#include <QWaitCondition>

#include <atomic>

class QSerialPort;

struct SerialRequest {
    QByteArray command; // without terminator
    bool expectsResponse = false;
};

struct SerialResponse {
    QByteArray response;          // one message, terminator removed, trimmed
    QByteArray request;           // command of the request sent last when the message was split off
    bool expectsResponse = false; // that request's flag
};

struct SerialLoopSettings {
    char responseTerminator = '\r';
    char requestTerminator = '\r';
    int postSendDelayMs = 0;
    int queueWaitMs = 10;
    int writeTimeoutMs = 50;
    int idleReadWindowMs = 25;
    int replyTimeoutMs = 100;
    int readPollMs = 10;
    // Longer than any reply of the protocols: a longer message is noise, dropped and reported.
    int maxMessageBytes = 1024;
};

Q_DECLARE_METATYPE(SerialRequest)
Q_DECLARE_METATYPE(SerialResponse)

// What a loop remembers of the move it commanded, for controllers that report positions but no speed: the speed
// shown is the commanded one while the axis moves short of its target.
struct SerialMotion {
    bool moving = false;
    int commandedTarget = 0; // steps
    int lastPosition = 0;    // steps
    int commandedSpeed = 0;  // steps per second

    // The speed to report with a new position answer, negative when the count did not grow; the answer becomes
    // the last position.
    int speedAt(int position)
    {
        int speed = 0;
        if (moving && position != commandedTarget)
            speed = position <= lastPosition ? -commandedSpeed : commandedSpeed;
        lastPosition = position;
        return speed;
    }
};

class VexaStageLoopSerial : public VexaStageLoop {
    Q_OBJECT

public:
    // The port must be open; it stays the stage's.
    VexaStageLoopSerial(const SerialLoopSettings &settings, VexaStageBase *stage, QSerialPort *port,
                        QObject *parent = nullptr);

    // Stops the requeueing of unanswered requests; the serial stage sets it when a stop cancels the start-up.
    void setNoRequeue(bool noRequeue) { m_noRequeue = noRequeue; }
    void clearQueue();
    bool isRunning() const { return m_running.load(); }
    const SerialLoopSettings &settings() const { return m_settings; }
    // After stopLoop: why requests queued before the stop did not all go out, empty when they did.
    QString drainFailure() const;

public slots:
    void runLoop() override;
    // Drains the queue (requests queued so far still go out), then ends the run loop and returns after it.
    void stopLoop() override;

    virtual void initialize() = 0;
    virtual void deinitialize() {}
    virtual void updateStatus() = 0;

    void queueRequest(SerialRequest request, bool first);
    void queueRequest(SerialRequest request) { queueRequest(request, false); }
    void queueRequests(QVector<SerialRequest> requests);
    void requeueLastRequest(bool first);
    void requeueLastRequest() { requeueLastRequest(true); }

    // Called from the stage's thread once it has dealt with a response the type did not know.
    void handledResponse(bool handledLastRequest);

signals:
    void receivedResponse(SerialResponse response);

protected:
    // Length of the first complete message with its terminator, or -1 when none is complete yet.
    virtual int messageEnd(const QByteArray &buffer) const;
    // 0 answers the awaited request, 1 unknown (goes to the stage), 2 handled but the answer is still to come.
    virtual int handleResponse(const SerialResponse &response) = 0;
    virtual void requestSent(const SerialRequest &request) { Q_UNUSED(request); }

    void serialSend(const SerialRequest &request);
    void serialRead();

    bool isInitializing() const { return m_initializing; }
    void setInitializing(bool initializing) { m_initializing = initializing; }
    VexaStageInfo &stageInfo() { return m_stageInfo; }
    QMutex &queueLock() { return m_queueLock; }
    // Only under queueLock().
    QList<SerialRequest> &queue() { return m_queue; }
    // Only under queueLock(), after changing the queue.
    void wakeQueue() { m_queueCondition.wakeAll(); }
    // Sets the loop's error and its text "%1: %2"; the types use it for fatal controller faults.
    using VexaStageLoop::setError;
    // A controller fault the user must see: the error -1 with the message and the state Error. With endLoop the
    // run loop returns after the current message, and the user has to reconnect.
    void failLoop(const QString &message, bool endLoop);
    // Appends a status poll unless the previous one is still waiting in the queue, told by its last request.
    void queuePoll(const QVector<SerialRequest> &requests);

private:
    bool portInMainThread() const;
    void reportOverlong();
    bool answersEveryRequest() const;

    const SerialLoopSettings m_settings;
    QSerialPort *const m_port;
    bool m_initializing = true;
    VexaStageInfo m_stageInfo;
    QByteArray m_readBuffer;
    bool m_discarding = false;   // the rest of a dropped message is still arriving
    QDeadlineTimer m_readWindow; // the read window serialRead works in
    QList<SerialResponse> m_responses;

    std::atomic<bool> m_noRequeue{false};
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_begun{false};
    std::atomic<bool> m_ended{false};

    mutable QMutex m_queueLock;
    QWaitCondition m_queueCondition;
    QList<SerialRequest> m_queue;
    bool m_sending = false; // the last request taken is not done with yet; guarded by the queue lock
    QString m_drainFailure; // guarded by the queue lock

    SerialRequest m_lastRequest;
    bool m_awaiting = false;

    QMutex m_responseLock;
    QWaitCondition m_responseCondition;
    bool m_handled = false;
    bool m_waitingForStage = false;
};
