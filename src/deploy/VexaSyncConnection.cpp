/*
 * Runs a device's tasks one after another and turns each kit task's end into signals. queueTask
 * appends and, when nothing runs, calls nextTask, which makes the first waiting task current and
 * starts it. The kit thread then enters taskCompleted, which decides between success and error and
 * posts finishTask to the connection's thread; that clears the current task and calls nextTask
 * again. m_queueLock guards the queue and the current task, and is released before signals go out,
 * so that handlers may call back in.
 */
#include "deploy/VexaSyncConnection.h"

#include "deploy/VexaDeployResources.h"
#include "deploy/VexaSyncTask.h"
#include "platform/netkit/VexaKitTask.h"
#include "platform/netkit/VexaPasswordCipher.h"

#include <QMutexLocker>
#include <QPointer>
#include <QThread>

namespace {
// Removes a single trailing slash, so "/opt/lib/" compares equal to "/opt/lib"; an empty path
// stays empty.
QString withoutTrailingSlash(QString path)
{
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}
} // namespace

VexaSyncConnection::VexaSyncConnection(QObject *parent) : QObject(parent)
{
    vexaDeployInitResources();
    // A queued signal copies its arguments by meta type, so these types must be registered before
    // a kit thread emits one.
    qRegisterMetaType<VexaKitObject *>();
    qRegisterMetaType<VexaRetryFunction>();
    qRegisterMetaType<VexaSyncTask *>();
    // Results found on a kit thread are set on the connection's own thread, and so are seen by every handler of
    // the task's later signals, which are delivered there in order after this one.
    QObject::connect(
        this, &VexaSyncConnection::setTaskProperty, this,
        [](VexaSyncTask *task, const QString &name, const QVariant &value) {
            if (task)
                task->setProperty(name.toLatin1().constData(), value);
        },
        Qt::QueuedConnection);
}

VexaSyncConnection::~VexaSyncConnection()
{
    cancelTaskQueue();
    stopCurrentTask();
}

QString VexaSyncConnection::runtimeLibraryName()
{
    return QStringLiteral("libvantelor_vexa_gpu.so");
}

VexaSyncTask *VexaSyncConnection::currentTask() const
{
    QMutexLocker lock(&m_queueLock);
    return m_current;
}

int VexaSyncConnection::queuedTaskCount() const
{
    QMutexLocker lock(&m_queueLock);
    return m_queue.size();
}

VexaSyncTask *VexaSyncConnection::uploadFile(const QString &file)
{
    return uploadFile(file, 0);
}

VexaSyncTask *VexaSyncConnection::executeCommand(const QString &)
{
    // Null means the variant does not offer the operation; queueTask ignores a null task.
    return nullptr;
}

VexaSyncTask *VexaSyncConnection::executeScript(const QString &, const QStringList &, const VexaRetryFunction &)
{
    return nullptr;
}

VexaSyncTask *VexaSyncConnection::executeScript(const QString &file, const QStringList &arguments)
{
    return executeScript(file, arguments, VexaRetryFunction());
}

VexaSyncTask *VexaSyncConnection::getEntryList(const QString &directory)
{
    return readDirectory(directory, [this](VexaSyncTask *, const QString &name, bool isDirectory) {
        emit addEntryToList(name, isDirectory);
    });
}

VexaSyncTask *VexaSyncConnection::getRuntimeList(const QString &directory)
{
    return readDirectory(directory, [this](VexaSyncTask *task, const QString &name, bool isDirectory) {
        parseRuntimeList(task, name, isDirectory);
    });
}

void VexaSyncConnection::parseRuntimeList(VexaSyncTask *task, const QString &name, bool isDirectory)
{
    // Example: root "/opt/r" with "lib" linking to "lib-2" makes link "/opt/r/lib-2", so the entry
    // "lib-2" is reported as current.
    const QString root = task->property("directory").toString();
    const QString libPath = root + QStringLiteral("/lib");
    QString link = withoutTrailingSlash(resolveLink(libPath));
    // A link made by hand may be relative; it names the same directory under the root.
    if (!link.isEmpty() && !link.startsWith(QLatin1Char('/')))
        link = withoutTrailingSlash(root + QLatin1Char('/') + link);
    const QString entryPath = withoutTrailingSlash(QStringLiteral("%1/%2").arg(root, name));
    // When "lib" is a link, its target is listed under its own name, so "lib" itself would be a
    // duplicate.
    if (!isDirectory || (entryPath == libPath && !link.isEmpty()))
        return;
    const QString library = resolveLink(QStringLiteral("%1/%2").arg(entryPath, runtimeLibraryName()));
    if (library.isEmpty())
        return;
    // A target ending in ".so.1.4" gives "1.4"; without ".so." the whole target is the version.
    const QString version = library.split(QStringLiteral(".so.")).last();
    bool current = false;
    if (link == entryPath)
        current = true;
    else if (link.isEmpty())
        current = entryPath == libPath;
    emit addRuntimeToList(version, entryPath, current);
}

void VexaSyncConnection::queueTask(VexaSyncTask *task)
{
    if (!task)
        return;
    // Moves the call to the connection's thread, so that queueing and starting happen there.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, task] { queueTask(task); }, Qt::QueuedConnection);
        return;
    }
    task->setConnection(this);
    // The unique connection keeps a task that is queued again from reporting its failure twice.
    QObject::connect(task, &VexaSyncTask::errored, this, &VexaSyncConnection::reportStartFailure, Qt::UniqueConnection);
    bool idle = false;
    {
        QMutexLocker lock(&m_queueLock);
        m_queue.append(task);
        idle = m_current == nullptr;
    }
    if (idle)
        nextTask();
}

void VexaSyncConnection::nextTask()
{
    VexaSyncTask *task = nullptr;
    {
        QMutexLocker lock(&m_queueLock);
        if (m_current)
            return;
        while (!task && !m_queue.isEmpty())
            task = m_queue.takeFirst();
        if (!task)
            return;
        // Set before run, since the pool thread may reach taskCompleted before run returns, and
        // that ignores any task that is not current.
        m_current = task;
    }
    emit taskStarted(task);
    VexaKitTask *kitTask = task->kitTask();
    if (kitTask && kitTask->run()) {
        emit task->started(task);
        return;
    }
    emit task->errored(task);
    emit task->finished(task);
    {
        QMutexLocker lock(&m_queueLock);
        if (m_current == task)
            m_current = nullptr;
    }
    emit taskFinished(task);
}

void VexaSyncConnection::taskCompleted(VexaKitTask &kitTask)
{
    VexaSyncTask *task = nullptr;
    {
        QMutexLocker lock(&m_queueLock);
        task = m_current;
    }
    if (!task || task->kitTask() != &kitTask)
        return;
    const int status = kitTask.statusInt();
    // A result check replaces the status test altogether, so it must look at cancellation itself.
    const bool success = task->resultCheck() ? task->resultCheck()(task) : status == VexaKitTask::Completed;
    if (success)
        emit task->successed(task);
    else
        emit task->errored(task);
    emit task->finished(task);
    QPointer<VexaSyncTask> alive(task);
    // If the task is gone by then, finishTask only compares its pointer with m_current and never
    // dereferences it.
    QMetaObject::invokeMethod(
        this, [this, task, alive] { finishTask(task, !alive.isNull()); }, Qt::QueuedConnection);
}

void VexaSyncConnection::finishTask(VexaSyncTask *task, bool alive)
{
    {
        QMutexLocker lock(&m_queueLock);
        if (m_current == task)
            m_current = nullptr;
    }
    // A handler may have deleted the task before its end arrived here; the queue still moves on.
    if (alive)
        emit taskFinished(task);
    nextTask();
}

void VexaSyncConnection::cancelTask()
{
    QMutexLocker lock(&m_queueLock);
    if (m_current && m_current->kitTask())
        m_current->kitTask()->cancel();
}

void VexaSyncConnection::cancelTaskQueue()
{
    // Only waiting tasks are deleted; nextTask has already taken the current one out of the queue.
    QList<VexaSyncTask *> waiting;
    {
        QMutexLocker lock(&m_queueLock);
        waiting.swap(m_queue);
    }
    for (VexaSyncTask *task : waiting)
        delete task;
}

void VexaSyncConnection::stopCurrentTask()
{
    VexaKitTask *kitTask = nullptr;
    {
        QMutexLocker lock(&m_queueLock);
        if (m_current)
            kitTask = m_current->kitTask();
    }
    if (kitTask) {
        kitTask->cancel();
        // The wait must happen without the lock: the kit thread takes it in taskCompleted, and the
        // two would block each other.
        kitTask->wait();
    }
}

QString VexaSyncConnection::decryptPassword(const QString &stored) const
{
    return m_cipher ? m_cipher->decryptStringENC(stored) : stored;
}

void VexaSyncConnection::reportStartFailure(VexaSyncTask *task)
{
    VexaKitTask *kitTask = task->kitTask();
    // A finished kit task did run, so its failure is not one of starting and is not reported here.
    if (!kitTask)
        emit sendError(QStringLiteral("Failed to initialize task"), kitObject());
    else if (!kitTask->isFinished())
        emit sendError(QStringLiteral("Failed to start task"), static_cast<VexaKitObject *>(kitTask));
}
