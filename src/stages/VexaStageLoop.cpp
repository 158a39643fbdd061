/*
 * Runs a device poll at a fixed pace until a stop is requested or a poll fails. Stop requests
 * arrive through an atomic flag, and the error is kept under a mutex because the stage's thread
 * may read it while the loop writes it.
 */
#include "stages/VexaStageLoop.h"

#include "platform/VexaError.h"

#include <QDebug>
#include <QMutexLocker>
#include <QThread>

// Integer division: 30 ticks per second give 33 ms.
VexaStageLoop::VexaStageLoop(VexaStageBase *stage, int rate, QObject *parent)
    : QObject(parent), m_stage(stage), m_deadline(Qt::PreciseTimer), m_interval(rate > 0 ? 1000 / rate : -1)
{
}

// A loop that runs the base body without overriding this ends after its first tick.
int VexaStageLoop::pollStatus()
{
    return -1;
}

int VexaStageLoop::errorCode() const
{
    QMutexLocker locker(&m_errorLock);
    return m_errorCode;
}

QString VexaStageLoop::errorText() const
{
    QMutexLocker locker(&m_errorLock);
    return m_errorText;
}

void VexaStageLoop::setError(int code, const QString &message)
{
    QMutexLocker locker(&m_errorLock);
    m_errorCode = code;
    m_errorText = vexaErrorMessage(code, message);
}

void VexaStageLoop::runLoop()
{
    if (m_interval <= 0)
        return;
    // Both ends are in this thread, so the handler runs as the signal is emitted, within the tick.
    int errorSum = 0;
    const QMetaObject::Connection handler = connect(
        this, &VexaStageLoop::errored, this,
        [&errorSum](int result, const QString &error) {
            if (result == 0)
                return;
            qInfo().noquote() << QStringLiteral("stage loop: error signaled (%1):").arg(result) << error;
            errorSum += result;
        },
        Qt::DirectConnection);
    while (!m_stopRequested.load()) {
        m_deadline = QDeadlineTimer(m_interval, Qt::PreciseTimer);
        // Reset so that updated carries only the errors signalled in this tick, added to the fatal
        // code.
        errorSum = 0;
        if (pollStatus() != 0) {
            qInfo().noquote() << QStringLiteral("stage loop: fatal error (%1):").arg(errorCode()) << errorText();
            emit stateChanged(VexaStageState::Error);
            m_stopRequested = true;
        }
        emit updated(errorCode() + errorSum);
        // A slow poll shortens the sleep; a late tick is not made up.
        const qint64 remaining = m_deadline.remainingTimeNSecs();
        // Nanoseconds to microseconds: 2500000 left sleeps for 2500.
        if (remaining > 0)
            QThread::usleep(static_cast<unsigned long>(remaining / 1000));
    }
    // The handler refers to the local errorSum and must be gone before it is.
    disconnect(handler);
}

void VexaStageLoop::stopLoop()
{
    m_stopRequested = true;
}
