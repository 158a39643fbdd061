/*
 * Runs an operation once on a private thread pool and carries its status and results back under
 * one mutex. run() moves a loaded task to queued and hands execute() to the pool; execute() calls
 * the operation, settles the final status, calls taskCompleted and, last of all, drops busy.
 * wait() and the destructor watch busy rather than the status, so a task can already read as
 * finished while its thread is still in the callback.
 */
#include "platform/netkit/VexaKitTask.h"

#include "platform/netkit/VexaKitProgress.h"

#include <QRunnable>
#include <QThreadPool>

#include <chrono>

// Held through a shared pointer so that execute() can keep the mutex and the condition alive once
// the task itself may be gone.
struct VexaKitTask::State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    int status = VexaKitTask::Empty;
    // True from run() until the pool thread has returned from the last callback.
    bool busy = false;
    int resultInt = 0;
    QString resultString;
    std::any resultObject;
};

namespace {
// The kit's own pool, so that slow remote work never takes the threads the rest of the program shares.
QThreadPool &kitPool()
{
    // The pool is made on first use and not deleted, so its destructor, which would wait for
    // running tasks, does not run at program exit.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(4);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}
} // namespace

VexaKitTask::VexaKitTask(Operation operation, VexaKitProgress *progress)
    : m_operation(std::move(operation)), m_progress(progress), m_state(std::make_shared<State>())
{
    // The member is tested because the parameter has already been moved from.
    m_state->status = m_operation ? Loaded : Empty;
}

VexaKitTask::~VexaKitTask()
{
    // A queued task is waited for until a pool thread picks it up and ends it canceled. Deleting
    // the task from its own operation or from taskCompleted would wait for the very thread that is
    // waiting.
    cancel();
    wait();
}

bool VexaKitTask::run()
{
    {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        if (m_state->status != Loaded) {
            // status() takes the same mutex, so holding it here would block this thread on itself.
            lock.unlock();
            setLastError(QStringLiteral("Run"), QStringLiteral("The task cannot run: it is %1").arg(status()));
            return false;
        }
        m_state->status = Queued;
        // Set before the pool gets the task, so that a wait() right after run() cannot find it
        // idle.
        m_state->busy = true;
    }
    kitPool().start([this] { execute(); });
    return true;
}

void VexaKitTask::execute()
{
    bool canceledBeforeStart = false;
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        canceledBeforeStart = m_cancel.load();
        m_state->status = canceledBeforeStart ? Canceled : Running;
    }
    if (!canceledBeforeStart) {
        const bool ok = m_operation(*this);
        std::lock_guard<std::mutex> lock(m_state->mutex);
        // An operation that succeeds in spite of a late cancel request still ends completed.
        m_state->status = m_cancel.load() && !ok ? Canceled : (ok ? Completed : Aborted);
    }
    m_state->changed.notify_all();
    if (m_progress)
        m_progress->taskCompleted(*this);
    // The task may be deleted as soon as busy drops, so nothing of it is touched afterwards.
    const std::shared_ptr<State> state = m_state;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->busy = false;
    }
    state->changed.notify_all();
}

void VexaKitTask::cancel()
{
    m_cancel.store(true);
}

int VexaKitTask::statusInt() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->status;
}

QString VexaKitTask::status() const
{
    static const char *const words[] = {"empty", "loaded", "queued", "running", "canceled", "aborted", "completed"};
    const int s = statusInt();
    // The status values start at 1 and the words at 0: Queued is 3 and reads words[2], "queued".
    return QLatin1String(s >= Empty && s <= Completed ? words[s - 1] : "empty");
}

bool VexaKitTask::isFinished() const
{
    const int s = statusInt();
    return s == Canceled || s == Aborted || s == Completed;
}

bool VexaKitTask::wait(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    const auto idle = [this] { return !m_state->busy; };
    // A negative timeout waits without limit, while wait(0) only asks whether the task is idle
    // now.
    if (timeoutMs < 0) {
        m_state->changed.wait(lock, idle);
        return true;
    }
    return m_state->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), idle);
}

void VexaKitTask::setResultInt(int value)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->resultInt = value;
}

int VexaKitTask::resultInt() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->resultInt;
}

void VexaKitTask::setResultString(const QString &value)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->resultString = value;
}

QString VexaKitTask::resultString() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->resultString;
}

void VexaKitTask::setResultObject(std::any value)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->resultObject = std::move(value);
}

std::any VexaKitTask::resultObject() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->resultObject;
}
