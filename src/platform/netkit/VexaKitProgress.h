#pragma once

class QString;
class VexaKitTask;

// The callbacks of the kit's asynchronous tasks. They run on the task's pool thread, never on the thread that
// created the task, so an implementation only records or emits.
class VexaKitProgress {
public:
    virtual ~VexaKitProgress();

    // A transfer with a known size moved on; setting abort cancels it.
    virtual void percentDone(int percent, bool &abort);
    // A named step of a task: "FtpCmdSent" (the command, a password masked), "syncDownload.nonExist" (the remote
    // path of a file a download starts), "RcvByteCount" (bytes received so far by the whole task, decimal),
    // "syncDownload.skipped" (a remote name that would lead out of the local folder).
    virtual void progressInfo(const QString &name, const QString &value);
    // The task's operation has ended (completed, aborted or canceled); last call of the task.
    virtual void taskCompleted(VexaKitTask &task);
};
