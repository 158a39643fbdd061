#pragma once

#include "platform/netkit/VexaKitObject.h"

#include <QString>

#include <any>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class VexaKitProgress;

// One asynchronous operation of the networking kit. It is created loaded with its operation, runs once on a
// thread of the kit's own pool when asked, and ends completed (the operation succeeded), aborted (it failed;
// its client keeps the reason) or canceled. The progress object's taskCompleted is its last call, on the pool
// thread. Deleting a running task cancels it and waits for its thread to let go of it.
class VexaKitTask : public VexaKitObject {
public:
    enum Status { Empty = 1, Loaded = 2, Queued = 3, Running = 4, Canceled = 5, Aborted = 6, Completed = 7 };

    // Runs on the pool thread; returns whether the operation succeeded. It should look at isCancelRequested()
    // between steps that take time.
    using Operation = std::function<bool(VexaKitTask &task)>;

    VexaKitTask(Operation operation, VexaKitProgress *progress);
    ~VexaKitTask() override;

    // Hands the task to the pool; false (with the reason in the last error) unless it is loaded.
    bool run();
    // Asks the operation to stop; a task that has not begun yet ends canceled without running.
    void cancel();
    bool isCancelRequested() const { return m_cancel.load(); }
    const std::atomic<bool> &cancelFlag() const { return m_cancel; }

    int statusInt() const;
    // "empty", "loaded", "queued", "running", "canceled", "aborted" or "completed".
    QString status() const;
    // Canceled, aborted or completed.
    bool isFinished() const;
    // Waits until the task has finished and its thread has let go of it; true when it has (or never ran).
    bool wait(int timeoutMs = -1) const;

    VexaKitProgress *progress() const { return m_progress; }

    // Results, set by the operation.
    void setResultInt(int value);
    int resultInt() const;
    void setResultString(const QString &value);
    QString resultString() const;
    void setResultObject(std::any value);
    std::any resultObject() const;

private:
    struct State;
    void execute();

    Operation m_operation;
    VexaKitProgress *m_progress;
    std::atomic<bool> m_cancel{false};
    std::shared_ptr<State> m_state;
};
