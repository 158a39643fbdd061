/*
 * Keeps a stage's state for its users and runs the stage's loop object on a thread of its own.
 * Reports travel from the loop through queued signals and are handled in this object's thread,
 * where they update the stored values and are emitted again. Requests go through range checks that
 * store a target and then call move. startLoop takes over a loop and its reports; stopLoop ends
 * the thread and deletes both, after which another loop can be started.
 */
#include "stages/VexaStageBase.h"

#include "platform/VexaError.h"
#include "stages/VexaStageLoop.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSettings>
#include <QThread>

namespace {

// A queued connection stores copies of its arguments, for which Qt has to know their types, so the
// constructor registers them before startLoop can connect anything. The static makes this happen
// once, however many stages are created.
void registerStageTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<VexaStageInfo>("VexaStageInfo");
        qRegisterMetaType<VexaStageState>("VexaStageState");
        qRegisterMetaType<VexaStageButton>("VexaStageButton");
        return true;
    }();
    Q_UNUSED(registered);
}

// Runs the loop first, then the thread's event loop. The thread's started signal is emitted while the thread
// cannot yet be terminated, so a run loop started from it could never be ended by force.
class VexaStageThread : public QThread {
public:
    explicit VexaStageThread(VexaStageLoop *loop) : m_loop(loop) {}

protected:
    void run() override
    {
        // Blocks until the loop ends. The event loop started after it keeps the thread alive until
        // stopLoop calls quit.
        m_loop->runLoop();
        exec();
    }

private:
    VexaStageLoop *m_loop;
};

QString iniPath()
{
    return QCoreApplication::instance() ? qApp->property("iniPath").toString() : QString();
}

} // namespace

VexaStageBase::VexaStageBase(const VexaStageDescriptor &descriptor, QObject *parent)
    : QObject(parent), m_name(descriptor.name), m_settingsKey(descriptor.settingsKey),
      m_capabilities(descriptor.capabilities), m_direction(descriptor.direction), m_axis(descriptor.axis),
      m_flags(descriptor.flags)
{
    registerStageTypes();
}

VexaStageBase::~VexaStageBase()
{
    // Ends the thread before the members go away, so it cannot outlive the stage that owns it.
    stopLoop();
}

bool VexaStageBase::canMove(int kind) const
{
    if (m_state == VexaStageState::Ready)
        return true;
    // kind is a bit mask: while moving, kind 1 is accepted, but 2 or 3 contains the bit 2 and
    // needs CapSpeedChangeWhileMoving.
    if (m_state == VexaStageState::Moving)
        return !(kind & 2) || hasCapability(CapSpeedChangeWhileMoving);
    return false;
}

QString VexaStageBase::description() const
{
    return QStringLiteral("%1%2, version %3")
        .arg(m_name, m_info.model.isEmpty() ? QString() : QStringLiteral(" ") + m_info.model,
             m_info.version.isEmpty() ? QStringLiteral("unknown") : m_info.version);
}

// Looks in the group with the "stage." prefix first, then in the group named by the bare key. A
// value found only in the second is copied to the first, so the next lookup finds it there. The
// default is returned but not stored.
QVariant VexaStageBase::setting(const QString &name, const QVariant &defaultValue) const
{
    if (m_settingsKey.isEmpty())
        return defaultValue;
    QVariant value;
    {
        // The inner block ends this QSettings object before setSetting opens the same file with
        // its own.
        QSettings settings(iniPath(), QSettings::IniFormat);
        value = settings.value(QStringLiteral("stage.%1/%2").arg(m_settingsKey, name));
        if (value.isValid())
            return value;
        value = settings.value(QStringLiteral("%1/%2").arg(m_settingsKey, name));
    }
    if (!value.isValid())
        return defaultValue;
    setSetting(name, value);
    return value;
}

void VexaStageBase::setSetting(const QString &name, const QVariant &value) const
{
    if (m_settingsKey.isEmpty())
        return;
    QSettings settings(iniPath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("stage.%1/%2").arg(m_settingsKey, name), value);
}

int VexaStageBase::moveToPosition(int position)
{
    // Both limits are allowed values. A refused position leaves the earlier target unchanged.
    if (position < m_info.minPosition || position > m_info.maxPosition)
        return setError(-1, QStringLiteral("Requested position out of range"));
    m_targetPosition = position;
    return move();
}

int VexaStageBase::setTargetSpeed(int speed, bool apply)
{
    if (speed < m_info.minSpeed || speed > m_info.maxSpeed)
        return setError(-1, QStringLiteral("Requested speed out of range"));
    m_targetSpeed = speed;
    // A running move is issued again so that it picks up the new speed. In the other cases the
    // speed is only stored, and 0 says no more than that.
    if (apply && m_loop && m_state == VexaStageState::Moving && hasCapability(CapSpeedChangeWhileMoving))
        return move();
    return 0;
}

int VexaStageBase::stop(bool first)
{
    const int result = halt(first);
    if (result == 0)
        emit stoppedByUser();
    return result;
}

// Handles only the cases that need no motion: 0 without a loop or when the target is within
// tolerance, and -1 when the stage would have to travel. With a tolerance of 5 and the target
// 1000, position 996 counts as reached (distance 4), while 995 gives -1.
int VexaStageBase::move()
{
    if (!m_loop)
        return 0;
    const int distance = qAbs(m_targetPosition - m_position);
    if (distance >= m_info.positionTolerance)
        return -1;
    qInfo().noquote() << "stage: position already" << m_targetPosition << m_position << distance;
    emit reachedPosition();
    return 0;
}

int VexaStageBase::halt(bool)
{
    return m_loop ? -1 : 0;
}

void VexaStageBase::onInitialized(VexaStageInfo stageInfo)
{
    qInfo().noquote() << "stage: initialized:" << stageInfo.model << stageInfo.version << stageInfo.minPosition
                      << stageInfo.maxPosition << stageInfo.minSpeed << stageInfo.maxSpeed;
    // A minimum position of 0 is valid, but the maximum position and both speeds must be at least
    // 1.
    if (stageInfo.minPosition < 0 || stageInfo.maxPosition < 1 || stageInfo.minSpeed < 1 || stageInfo.maxSpeed < 1) {
        emit errored(-1, QStringLiteral("Failed to get required ranges"));
        // Has to come before stopLoop, because setCurrentState copies the error code and text from
        // the loop, which stopLoop deletes.
        setCurrentState(VexaStageState::Error);
        stopLoop();
        return;
    }
    // Lets the next status report through even if it equals the stored position and speed, so that
    // listeners get a first value after every initialisation.
    m_statusPending = true;
    setCurrentState(VexaStageState::Ready);
    emit stageInitialized();
}

void VexaStageBase::setCurrentStatus(int position, int speed)
{
    if (position == m_position && speed == m_speed && !m_statusPending)
        return;
    m_position = position;
    m_speed = speed;
    m_statusPending = false;
    emit statusChanged(position, speed);
}

void VexaStageBase::setCurrentState(VexaStageState state)
{
    if (state == m_state)
        return;
    m_state = state;
    // The error is copied when the state changes, so that it stays readable after the loop has
    // been deleted.
    if (state == VexaStageState::Error && m_loop) {
        m_errorCode = m_loop->errorCode();
        m_errorText = m_loop->errorText();
    }
    emit stateChanged(state);
}

// Owns the loop once both checks have passed. When one of them fails, the loop is left untouched
// and still belongs to the caller.
int VexaStageBase::startLoop(VexaStageLoop *loop)
{
    if (!loop)
        return setError(-1, QStringLiteral("Failed to start stage loop"));
    if (m_thread)
        return setError(-1, QStringLiteral("Stage loop already running"));
    m_thread = new VexaStageThread(loop);
    m_loop = loop;
    // moveToThread refuses an object that has a parent, so the parent is removed first.
    loop->setParent(nullptr);
    loop->moveToThread(m_thread);
    // The lambdas below keep this number by value. If the loop started as generation 3, stopLoop
    // raises the counter to 4 and reports of generation 3 that are still queued no longer match.
    const quint64 generation = ++m_loopGeneration;

    // Each report is handed on only while its loop is still the stage's: one queued before the loop was stopped
    // must not move a stage that has since been disconnected or reconnected.
    const auto current = [this, generation] { return generation == m_loopGeneration; };
    // With this as the context object and a queued connection, the lambda runs in the stage's
    // thread although the loop emits from its own.
    connect(
        loop, &VexaStageLoop::stageInitialized, this,
        [this, current](VexaStageInfo info) {
            if (current())
                onInitialized(info);
        },
        Qt::QueuedConnection);
    connect(
        loop, &VexaStageLoop::statusChanged, this,
        [this, current](int position, int speed) {
            if (current())
                setCurrentStatus(position, speed);
        },
        Qt::QueuedConnection);
    connect(
        loop, &VexaStageLoop::stateChanged, this,
        [this, current](VexaStageState state) {
            if (current())
                setCurrentState(state);
        },
        Qt::QueuedConnection);
    connect(
        loop, &VexaStageLoop::reachedPosition, this,
        [this, current] {
            if (current())
                emit reachedPosition();
        },
        Qt::QueuedConnection);
    connect(
        loop, &VexaStageLoop::stoppedByUser, this,
        [this, current] {
            if (current())
                emit stoppedByUser();
        },
        Qt::QueuedConnection);
    connect(
        loop, &VexaStageLoop::buttonPressed, this,
        [this, current](VexaStageButton button) {
            if (current())
                emit buttonPressed(button);
        },
        Qt::QueuedConnection);
    connect(
        loop, &VexaStageLoop::buttonReleased, this,
        [this, current](VexaStageButton button) {
            if (current())
                emit buttonReleased(button);
        },
        Qt::QueuedConnection);
    connect(
        loop, &VexaStageLoop::updated, this,
        [this, current](int result) {
            if (current())
                emit updated(result);
        },
        Qt::QueuedConnection);
    connect(
        loop, &VexaStageLoop::errored, this,
        [this, current](int result, const QString &error) {
            if (current())
                emit errored(result, error);
        },
        Qt::QueuedConnection);

    // Started after all connections are made, so that the loop's first reports are not lost.
    m_thread->start(QThread::InheritPriority);
    return 0;
}

int VexaStageBase::stopLoop()
{
    if (m_thread) {
        if (m_loop) {
            // Cut first, so that nothing the loop emits while ending is queued any more. Reports
            // already queued are stopped by the generation check instead.
            QObject::disconnect(m_loop, nullptr, nullptr, nullptr);
            // A direct call from this thread, which does not depend on the loop's thread handling
            // events while it is inside runLoop.
            m_loop->stopLoop();
        }
        m_thread->quit();
        // The loop has one second to end by itself. After terminate a second wait is needed,
        // because the thread may not have stopped yet when terminate returns.
        if (!m_thread->wait(1000)) {
            qInfo().noquote() << "stage: loop terminate";
            m_thread->terminate();
            m_thread->wait();
        }
    }
    if (m_loop || m_thread)
        ++m_loopGeneration;
    // Deleted only after the thread has ended, when runLoop can no longer be using the object.
    // Clearing both pointers lets startLoop run again and makes a repeated stopLoop do nothing.
    delete m_loop;
    m_loop = nullptr;
    delete m_thread;
    m_thread = nullptr;
    return 0;
}

int VexaStageBase::setError(int code, const QString &message)
{
    m_errorCode = code;
    m_errorText = vexaErrorMessage(code, message);
    return code;
}
