#pragma once

#include "platform/netkit/VexaKitObject.h"
#include "platform/netkit/VexaKitProgress.h"

#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class VexaKitTask;
class VexaPasswordCipher;
class VexaSyncTask;

// Repeats the operation that needed the device script once the script has been uploaded.
using VexaRetryFunction = std::function<void()>;
Q_DECLARE_METATYPE(VexaRetryFunction)

// The connection to one remote device and its queue of tasks, run one at a time in the order queued.
//
// Threads: the graphical thread creates, queues and cancels tasks and owns them. The kit runs each task on a
// pool thread, where the progress callbacks, taskCompleted and the task's result check run; what they report
// reaches handlers on the graphical thread queued and in order. The end of a task (clearing the current task,
// taskFinished, starting the next one) is carried back to the connection's own thread, after the task's
// successed/errored and finished have been delivered there; so handlers need no blocking connection, the kit
// thread never waits for the graphical thread, and a handler of taskFinished may delete the task.
class VexaSyncConnection : public QObject, public VexaKitProgress {
    Q_OBJECT

public:
    explicit VexaSyncConnection(QObject *parent = nullptr);
    ~VexaSyncConnection() override;

    // The panel's password cipher (not owned), which decrypts the stored password that connect receives.
    // Without one the password is taken as it is given.
    void setCipher(const VexaPasswordCipher *cipher) { m_cipher = cipher; }
    const VexaPasswordCipher *cipher() const { return m_cipher; }

    VexaSyncTask *currentTask() const;
    int queuedTaskCount() const;

    virtual bool isDirectory(const QString &path) = 0;
    // The kit object whose last-error report describes the latest failure.
    virtual VexaKitObject *kitObject() = 0;
    virtual int downloadedFileCount() = 0;
    // Reports an error when the kit's last reply shows one; the number is not used.
    virtual int checkError() = 0;

signals:
    void sendMessage(const QString &message);
    void sendError(const QString &message, VexaKitObject *kitObject);
    void sendError(const QString &message);
    void taskProgressChanged(int progress);
    void taskStarted(VexaSyncTask *task);
    void taskFinished(VexaSyncTask *task);
    void setTaskProperty(VexaSyncTask *task, const QString &name, const QVariant &value);
    void statusChanged(const QString &status);
    void currentFileChanged(const QString &file);
    void addEntryToList(const QString &file, bool isDirectory);
    void addRuntimeToList(const QString &version, const QString &directory, bool isCurrent);
    void requestUploadScript(const QString &file, const VexaRetryFunction &retry);

public slots:
    virtual bool connect(const QString &hostname, int port, const QString &username, const QString &password) = 0;
    virtual void disconnect() = 0;
    virtual bool changeDirectory(const QString &directory) = 0;
    // The operations below return a new task that is not queued yet: connect its handlers, then queueTask.
    virtual VexaSyncTask *downloadFiles(const QString &remote, const QString &local, const QString &directoryFilter,
                                        const QString &fileFilter) = 0;
    virtual VexaSyncTask *uploadFile(const QString &file, int permissions) = 0;
    VexaSyncTask *uploadFile(const QString &file);
    virtual VexaSyncTask *executeCommand(const QString &command);
    virtual VexaSyncTask *executeScript(const QString &file, const QStringList &arguments,
                                        const VexaRetryFunction &retry);
    VexaSyncTask *executeScript(const QString &file, const QStringList &arguments);
    VexaSyncTask *getEntryList(const QString &directory);
    VexaSyncTask *getRuntimeList(const QString &directory);
    void queueTask(VexaSyncTask *task);
    void cancelTask();

public:
    using EntryHandler = std::function<void(VexaSyncTask *task, const QString &name, bool isDirectory)>;
    virtual VexaSyncTask *readDirectory(const QString &directory, const EntryHandler &handler) = 0;
    // The target of a symbolic link, or an empty text.
    virtual QString resolveLink(const QString &path) = 0;

    // The run-time library every run-time directory holds, a link to the versioned file.
    static QString runtimeLibraryName();

protected:
    // The kit's completion callback of the current task; on the kit's thread.
    void taskCompleted(VexaKitTask &kitTask) override;
    void nextTask();
    void cancelTaskQueue();
    // Cancels the running task and waits for its thread; a variant calls it before releasing its clients.
    void stopCurrentTask();
    // The password behind its stored form.
    QString decryptPassword(const QString &stored) const;
    // The handler getRuntimeList gives readDirectory.
    void parseRuntimeList(VexaSyncTask *task, const QString &name, bool isDirectory);

private:
    void reportStartFailure(VexaSyncTask *task);
    void finishTask(VexaSyncTask *task, bool alive);

    const VexaPasswordCipher *m_cipher = nullptr;
    mutable QMutex m_queueLock;
    QList<VexaSyncTask *> m_queue;
    VexaSyncTask *m_current = nullptr;
};

Q_DECLARE_METATYPE(VexaKitObject *)
