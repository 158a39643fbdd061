#pragma once

#include <QObject>

#include <functional>
#include <memory>

class VexaKitTask;
class VexaSyncConnection;

// One queued remote operation: the kit's asynchronous task it wraps (owned; may be absent when the kit could
// not create it) and an optional result check. Parameters and results travel as dynamic properties
// ("directory", "handle", "command", "path", "status", "filename", "target", "permissions", "tarball").
class VexaSyncTask : public QObject {
    Q_OBJECT

public:
    // Decides success once the kit task has ended and may do further blocking work; runs on the kit's thread,
    // so it sets results only through the connection's setTaskProperty.
    using ResultCheck = std::function<bool(VexaSyncTask *task)>;

    VexaSyncTask(VexaKitTask *kitTask, VexaSyncConnection *parent, ResultCheck check = ResultCheck());
    ~VexaSyncTask() override;

    VexaKitTask *kitTask() const { return m_kitTask.get(); }
    VexaSyncConnection *connection() const { return m_connection; }
    void setConnection(VexaSyncConnection *connection) { m_connection = connection; }
    const ResultCheck &resultCheck() const { return m_check; }
    void setResultCheck(ResultCheck check) { m_check = std::move(check); }

signals:
    void started(VexaSyncTask *task);
    void successed(VexaSyncTask *task);
    void errored(VexaSyncTask *task);
    void finished(VexaSyncTask *task);

private:
    std::unique_ptr<VexaKitTask> m_kitTask;
    VexaSyncConnection *m_connection = nullptr;
    ResultCheck m_check;
};
