/*
 * Turns Qt messages into time-stamped lines and appends them to vexa.log or prints them to
 * standard output. Both handlers share the formatter but not their locks; the directory is guarded
 * by the file lock, since the setter and the file handler can run on different threads.
 */
#include "app/VexaLogHandlers.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QTextStream>

namespace {

// A local static is built at first use, so a caller running before main still finds it
// constructed.
QString &logDirectory()
{
    static QString directory;
    return directory;
}

QMutex &fileMutex()
{
    static QMutex mutex;
    return mutex;
}

QMutex &stdoutMutex()
{
    static QMutex mutex;
    return mutex;
}

} // namespace

void vexaSetLogDirectory(const QString &directory)
{
    QMutexLocker lock(&fileMutex());
    logDirectory() = directory;
}

QString vexaFormatLogLine(QtMsgType type, const QString &message, const QDateTime &when)
{
    QString level;
    switch (type) {
    case QtDebugMsg:
        level = QStringLiteral("Debug: %1");
        break;
    case QtWarningMsg:
        level = QStringLiteral("Warning: %1");
        break;
    case QtCriticalMsg:
        level = QStringLiteral("Critical: %1");
        break;
    case QtFatalMsg:
        level = QStringLiteral("Fatal: %1");
        break;
    case QtInfoMsg:
    default:
        level = QStringLiteral("%1");
        break;
    }
    // The text is inserted last, so a "%1" inside a message stays as it is.
    return when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")) + level.arg(message);
}

void logMessageToFile(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    QMutexLocker lock(&fileMutex());
    // Stamped under the lock, so waiting threads write in the order of their stamps.
    const QString line = vexaFormatLogLine(type, message, QDateTime::currentDateTime());
    QFile file(logDirectory() + QStringLiteral("/vexa.log"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    QTextStream out(&file);
    out << line << '\n';
    out.flush();
}

void logMessageToStdout(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Information lines go only to the file.
    if (type == QtInfoMsg)
        return;
    QMutexLocker lock(&stdoutMutex());
    static QTextStream out(stdout);
    out << vexaFormatLogLine(type, message, QDateTime::currentDateTime()) << '\n';
    out.flush();
}
