/*
 * Records what a sync connection reports and runs one task on it to its end, so that a test can
 * check both afterwards. The watching function only appends to the caller's log, which must
 * outlive the connection. Call it before the first connect or task, since earlier signals are not
 * recorded. The running function shares the same log but resets only the finished flag, so lists
 * keep growing from task to task.
 */
#include "deploy/support/VexaDeployTestLog.h"

#include "deploy/VexaSyncConnection.h"
#include "deploy/VexaSyncTask.h"
#include "platform/netkit/VexaKitObject.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <memory>

void vexaWatchConnection(VexaSyncConnection &connection, VexaDeployTestLog &log)
{
    QObject::connect(&connection, &VexaSyncConnection::sendMessage, [&log](const QString &m) { log.messages << m; });
    QObject::connect(&connection, &VexaSyncConnection::statusChanged, [&log](const QString &s) { log.statuses << s; });
    QObject::connect(&connection, &VexaSyncConnection::currentFileChanged,
                     [&log](const QString &f) { log.files << f; });
    QObject::connect(
        &connection, qOverload<const QString &, VexaKitObject *>(&VexaSyncConnection::sendError),
        [&log](const QString &m, VexaKitObject *kit) { log.errors << (kit ? m + ": " + kit->lastErrorText() : m); });
    QObject::connect(&connection, qOverload<const QString &>(&VexaSyncConnection::sendError),
                     [&log](const QString &m) { log.errors << m; });
    QObject::connect(&connection, &VexaSyncConnection::addEntryToList, [&log](const QString &name, bool isDirectory) {
        log.entries.append({name, isDirectory});
    });
}

bool vexaRunTask(VexaSyncConnection &connection, VexaSyncTask *task, VexaDeployTestLog &log)
{
    if (!task)
        return false;
    log.finished = false;
    // The status is copied here because the task is deleted once taskFinished arrives.
    QObject::connect(task, &VexaSyncTask::successed, task, [&log](VexaSyncTask *t) {
        log.succeeded = true;
        log.status = t->property("status");
    });
    QObject::connect(task, &VexaSyncTask::errored, task, [&log] { log.succeeded = false; });
    // The handler has to drop its own connection, but the handle exists only after connect
    // returns; the shared pointer lets the lambda see the value stored later. Without the
    // disconnect, handlers would pile up on a connection that runs several tasks.
    auto done = std::make_shared<QMetaObject::Connection>();
    *done = QObject::connect(&connection, &VexaSyncConnection::taskFinished, [&log, task, done](VexaSyncTask *t) {
        if (t != task)
            return;
        log.finished = true;
        QObject::disconnect(*done);
        delete t;
    });
    connection.queueTask(task);
    // True means that the task ended, not that it succeeded: callers check log.succeeded as well.
    return QTest::qWaitFor([&log] { return log.finished; }, 30000);
}

void vexaWriteTestFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}
