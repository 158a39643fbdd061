#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

class VexaSyncConnection;
class VexaSyncTask;

// What a connection reported during a test, errors with their kit details appended.
struct VexaDeployTestLog {
    QStringList messages;
    QStringList statuses;
    QStringList errors;
    QStringList files;
    QList<QPair<QString, bool>> entries;
    QVariant status;
    bool finished = false;
    bool succeeded = false;
};

void vexaWatchConnection(VexaSyncConnection &connection, VexaDeployTestLog &log);

// Queues the task and waits for its end as the panel sees it, deleting the task in taskFinished; the task's
// "status" as its successed handlers see it is kept in the log. False when it did not end in time.
bool vexaRunTask(VexaSyncConnection &connection, VexaSyncTask *task, VexaDeployTestLog &log);

void vexaWriteTestFile(const QString &path, const QByteArray &content);
