#include "stages/VexaStageLoopSerial.h"

#include "stages/VexaStageBase.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutexLocker>
#include <QSerialPort>
#include <QThread>

namespace {

void registerSerialTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<SerialRequest>("SerialRequest");
        qRegisterMetaType<SerialResponse>("SerialResponse");
        return true;
    }();
    Q_UNUSED(registered);
}

QString shownCommand(const QByteArray &command)
{
    QString text = QString::fromLatin1(command);
    text.replace(QChar(0x10), QStringLiteral("\\x010"));
    return text;
}

} // namespace

VexaStageLoopSerial::VexaStageLoopSerial(const SerialLoopSettings &settings, VexaStageBase *stage, QSerialPort *port,
                                         QObject *parent)
    : VexaStageLoop(stage, -1, parent), m_settings(settings), m_port(port)
{
    registerSerialTypes();
    m_stageInfo.positionTolerance = 1;
}

bool VexaStageLoopSerial::portInMainThread() const
{
    return !QCoreApplication::instance() || m_port->thread() == QCoreApplication::instance()->thread();
}

bool VexaStageLoopSerial::answersEveryRequest() const
{
    return stage() && stage()->hasCapability(CapAnswersEveryRequest);
}

QString VexaStageLoopSerial::drainFailure() const
{
    QMutexLocker locker(&m_queueLock);
    return m_drainFailure;
}

void VexaStageLoopSerial::clearQueue()
{
    QMutexLocker locker(&m_queueLock);
    m_queue.clear();
}

void VexaStageLoopSerial::queueRequest(SerialRequest request, bool first)
{
    if (!m_running.load() && portInMainThread()) {
        serialSend(request);
        return;
    }
    if (m_closing.load())
        return;
    QMutexLocker locker(&m_queueLock);
    if (first)
        m_queue.prepend(request);
    else
        m_queue.append(request);
    m_queueCondition.wakeAll();
}

void VexaStageLoopSerial::queueRequests(QVector<SerialRequest> requests)
{
    if (m_closing.load())
        return;
    QMutexLocker locker(&m_queueLock);
    for (const SerialRequest &request : requests)
        m_queue.append(request);
    m_queueCondition.wakeAll();
}

void VexaStageLoopSerial::failLoop(const QString &message, bool endLoop)
{
    setError(-1, message);
    emit stateChanged(VexaStageState::Error);
    if (endLoop)
        m_stopRequested = true;
}

void VexaStageLoopSerial::queuePoll(const QVector<SerialRequest> &requests)
{
    if (requests.isEmpty())
        return;
    QMutexLocker locker(&m_queueLock);
    if (!m_queue.isEmpty() && m_queue.last().command == requests.last().command)
        return;
    for (const SerialRequest &request : requests)
        m_queue.append(request);
    m_queueCondition.wakeAll();
}

void VexaStageLoopSerial::requeueLastRequest(bool first)
{
    if (!m_noRequeue.load())
        queueRequest(m_lastRequest, first);
}

void VexaStageLoopSerial::handledResponse(bool handledLastRequest)
{
    QMutexLocker locker(&m_responseLock);
    if (handledLastRequest || answersEveryRequest())
        m_awaiting = false;
    m_handled = true;
    m_responseCondition.wakeAll();
}

void VexaStageLoopSerial::runLoop()
{
    m_running = true;
    m_begun = true;
    // The stage hands the port over only after the thread has started; touching it before would use it from two
    // threads at once.
    while (!m_stopRequested.load() && m_port->thread() != QThread::currentThread())
        QThread::msleep(1);

    const bool everyRequest = answersEveryRequest();
    while (!m_stopRequested.load()) {
        SerialRequest request;
        bool taken = false;
        bool idle;
        {
            QMutexLocker locker(&m_responseLock);
            idle = !m_awaiting;
        }
        if (idle) {
            QMutexLocker locker(&m_queueLock);
            if (m_queue.isEmpty()) {
                // Nothing is in hand while waiting: a drain must not wait for this request.
                m_sending = false;
                const bool woken = everyRequest ? m_queueCondition.wait(&m_queueLock)
                                                : m_queueCondition.wait(&m_queueLock, m_settings.queueWaitMs);
                if (woken && !m_queue.isEmpty() && !m_stopRequested.load()) {
                    request = m_queue.takeFirst();
                    taken = true;
                }
            } else {
                request = m_queue.takeFirst();
                taken = true;
            }
            m_sending = taken;
        }
        if (taken && !request.command.isEmpty() && !m_stopRequested.load()) {
            serialSend(request);
            requestSent(request);
            if (m_settings.postSendDelayMs > 0)
                QThread::msleep(static_cast<unsigned long>(m_settings.postSendDelayMs));
            m_lastRequest = request;
            QMutexLocker locker(&m_responseLock);
            m_awaiting = request.expectsResponse || everyRequest;
        }
        if (m_stopRequested.load())
            break;

        bool awaiting;
        {
            QMutexLocker locker(&m_responseLock);
            awaiting = m_awaiting;
        }
        const QDeadlineTimer deadline(awaiting ? m_settings.replyTimeoutMs : m_settings.idleReadWindowMs,
                                      Qt::PreciseTimer);
        m_readWindow = deadline;
        while (m_responses.isEmpty() && !m_stopRequested.load() && !deadline.hasExpired())
            serialRead();
        if (m_stopRequested.load())
            break;

        if (awaiting && m_responses.isEmpty() && deadline.hasExpired()) {
            const QString text =
                QStringLiteral("No response received for request: %1").arg(shownCommand(m_lastRequest.command));
            emit errored(-1, text);
            if (m_closing.load()) {
                // The stage has stopped listening by now: it learns of this from drainFailure.
                QMutexLocker locker(&m_queueLock);
                m_drainFailure = text;
                break;
            }
            {
                QMutexLocker locker(&m_responseLock);
                m_awaiting = false;
            }
            if (!m_noRequeue.load())
                queueRequest(m_lastRequest, true);
            continue;
        }

        while (!m_responses.isEmpty() && !m_stopRequested.load()) {
            const SerialResponse response = m_responses.takeFirst();
            const int result = handleResponse(response);
            if (result == 0) {
                QMutexLocker locker(&m_responseLock);
                m_awaiting = false;
            } else if (result == 1) {
                // While closing, the stage's thread waits in stopLoop and cannot take the message; it would be
                // dropped there anyway.
                if (m_closing.load())
                    continue;
                QMutexLocker locker(&m_responseLock);
                m_handled = false;
                m_waitingForStage = true;
                emit receivedResponse(response);
                while (!m_handled && !m_stopRequested.load())
                    m_responseCondition.wait(&m_responseLock);
                m_waitingForStage = false;
            }
        }
    }
    m_running = false;
    if (QCoreApplication::instance() && m_port->thread() == QThread::currentThread())
        m_port->moveToThread(QCoreApplication::instance()->thread());
    m_ended = true;
}

void VexaStageLoopSerial::stopLoop()
{
    m_closing = true;
    // A loop that ended by itself (a fatal controller fault, reported then) drains nothing: what is left in its
    // queue is no failure of this stop.
    const bool endedBefore = m_ended.load() || m_stopRequested.load();
    // A stop right after the start may come before the thread has begun its run loop; what is queued by then
    // must still go out, so the drain waits for the loop to begin (within a bound, should the thread never run).
    QDeadlineTimer startBound(2000);
    // Each request queued by now gets its send and reply window, with room to spare on a busy machine. A
    // controller that keeps talking without answering must not hold the stop beyond that.
    int queued = 0;
    {
        QMutexLocker locker(&m_queueLock);
        queued = m_queue.size() + (m_sending ? 1 : 0);
    }
    const qint64 perRequest = qint64(m_settings.writeTimeoutMs) + m_settings.postSendDelayMs +
                              m_settings.replyTimeoutMs + m_settings.queueWaitMs + m_settings.idleReadWindowMs;
    const QDeadlineTimer drainBound(1000 + queued * perRequest);
    for (;;) {
        {
            QMutexLocker locker(&m_queueLock);
            // A request taken from the queue still has to go out and have its read window.
            if (m_ended.load() || (m_queue.isEmpty() && !m_sending))
                break;
        }
        if (!m_begun.load() && startBound.hasExpired())
            break;
        if (drainBound.hasExpired())
            break;
        // The stage's answer to an unknown message can no longer arrive while this thread waits here, so the
        // message counts as dealt with; otherwise the drain would wait for ever.
        {
            QMutexLocker locker(&m_responseLock);
            if (m_waitingForStage) {
                m_handled = true;
                m_responseCondition.wakeAll();
            }
        }
        QThread::msleep(1);
    }
    m_stopRequested = true;
    while (m_begun.load() && !m_ended.load()) {
        {
            QMutexLocker locker(&m_queueLock);
            m_queueCondition.wakeAll();
        }
        {
            QMutexLocker locker(&m_responseLock);
            m_responseCondition.wakeAll();
        }
        QThread::msleep(10);
    }
    QMutexLocker locker(&m_queueLock);
    if (!endedBefore && !m_queue.isEmpty()) {
        if (!m_drainFailure.isEmpty())
            m_drainFailure += QStringLiteral("; ");
        m_drainFailure += QStringLiteral("%1 queued request(s) not sent").arg(m_queue.size());
    }
}

void VexaStageLoopSerial::serialSend(const SerialRequest &request)
{
    QByteArray bytes = request.command;
    bytes.append(m_settings.requestTerminator);
    const qint64 written = m_port->write(bytes);
    if (written < bytes.size() || !m_port->waitForBytesWritten(m_settings.writeTimeoutMs))
        emit errored(-1, QStringLiteral("Failed to write to serial port: %1").arg(m_port->errorString()));
}

void VexaStageLoopSerial::serialRead()
{
    // One pass takes a few messages' worth and ends with the read window or a stop: a controller that floods the
    // line must neither hold the loop here nor fill the memory. What it sends beyond waits in the port.
    const int budget = 4 * m_settings.maxMessageBytes;
    m_readBuffer.append(m_port->read(qMax(0, budget - m_readBuffer.size())));
    while (m_readBuffer.size() < budget && !m_stopRequested.load() && !m_readWindow.hasExpired() &&
           m_port->waitForReadyRead(m_settings.readPollMs))
        m_readBuffer.append(m_port->read(budget - m_readBuffer.size()));
    if (m_readBuffer.isEmpty())
        return;
    int n = messageEnd(m_readBuffer);
    while (n > 0) {
        if (m_discarding || n > m_settings.maxMessageBytes) {
            if (!m_discarding)
                reportOverlong();
            m_discarding = false;
            m_readBuffer.remove(0, n);
            n = m_readBuffer.isEmpty() ? -1 : messageEnd(m_readBuffer);
            continue;
        }
        QByteArray message = m_readBuffer.left(n);
        if (message.endsWith(m_settings.responseTerminator))
            message.chop(1);
        message = message.trimmed();
        if (!message.isEmpty())
            m_responses.append({message, m_lastRequest.command, m_lastRequest.expectsResponse});
        m_readBuffer.remove(0, n);
        if (m_readBuffer.isEmpty())
            break;
        n = messageEnd(m_readBuffer);
    }
    if (m_readBuffer.size() > m_settings.maxMessageBytes) {
        // No message end within the longest reply: noise, dropped up to where it ends.
        if (!m_discarding)
            reportOverlong();
        m_discarding = true;
        m_readBuffer.clear();
    }
}

void VexaStageLoopSerial::reportOverlong()
{
    emit errored(-1, QStringLiteral("Message longer than %1 bytes dropped").arg(m_settings.maxMessageBytes));
}

int VexaStageLoopSerial::messageEnd(const QByteArray &buffer) const
{
    const int index = buffer.indexOf(m_settings.responseTerminator);
    return index < 0 ? -1 : index + 1;
}
