#pragma once
// The process's resident memory, for tests that check what a flood from outside makes it hold.

#include <QByteArray>
#include <QFile>

// VmRSS of /proc/self/status in KiB; 0 when it cannot be read.
inline qint64 vexaResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}
