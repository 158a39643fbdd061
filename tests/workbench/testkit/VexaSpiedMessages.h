#pragma once

#include <QSignalSpy>
#include <QStringList>

// The texts a spied signal carried as its first argument, in the order they came: the lines of the log panel when
// the spy watches the workbench's messageDisplayed.
inline QStringList vexaSpiedMessages(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &signal : spy)
        out << signal.first().toString();
    return out;
}
