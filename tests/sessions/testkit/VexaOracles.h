#pragma once
// The outside tools the session tests compare with: Debian's python3 with its packages, and the sqlite3 shell.

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs a python script with arguments; true when it exited with 0. out receives its standard output, or its
// standard error on failure.
inline bool vexaRunPython(const QString &script, const QStringList &args, QString *out)
{
    QString python = qEnvironmentVariable("VEXA_PYTHON");
    if (python.isEmpty())
        python = QStringLiteral("/usr/bin/python3");
    QProcess p;
    p.start(python, QStringList{QStringLiteral("-c"), script} + args);
    const bool finished = p.waitForFinished(60000);
    const bool ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (out)
        *out = QString::fromUtf8(ok ? p.readAllStandardOutput() : p.readAllStandardError() + p.readAllStandardOutput())
                   .trimmed();
    return ok;
}

// Runs the sqlite3 shell on a file with one command or statement list; the output trimmed, or empty on failure.
inline bool vexaRunSqlite3(const QString &file, const QString &commands, QString *out)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file, commands});
    const bool finished = p.waitForFinished(60000);
    const bool ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (out)
        *out = QString::fromUtf8(ok ? p.readAllStandardOutput() : p.readAllStandardError()).trimmed();
    return ok;
}
