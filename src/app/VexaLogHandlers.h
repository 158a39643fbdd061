#pragma once

#include <QtGlobal>

class QDateTime;
class QMessageLogContext;
class QString;

// The two process-wide message handlers of the trace lines; exactly one is installed by the window. Each writes
// whole lines under a lock of its own, so lines of different threads never interleave.

// Directory of "vexa.log", set before logMessageToFile is installed.
void vexaSetLogDirectory(const QString &directory);
// One trace line without its line end: the time stamp, then the level word and the message.
QString vexaFormatLogLine(QtMsgType type, const QString &message, const QDateTime &when);

void logMessageToFile(QtMsgType type, const QMessageLogContext &context, const QString &message);
void logMessageToStdout(QtMsgType type, const QMessageLogContext &context, const QString &message);
