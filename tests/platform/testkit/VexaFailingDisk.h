#pragma once
// A disk that refuses the calls a test names (tests/platform/shim/failing_io.c: a sync, a close, or a write cut
// short whose retry meets EIO), for writers whose failure a full disk cannot show: the test program runs itself
// again as a child with the shim preloaded, and the named calls fail on the files below the folder. A test that
// uses it gets the shim's path as VEXA_FAILING_IO from its folder's CMakeLists.txt.

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Runs this program with arguments under the shim at shimPath, the calls named (comma-separated) failing on the
// files below dir whose names end with suffix (any with an empty one), a refused sync reporting refusal (EIO when
// 0). The child's standard output, trimmed; empty with *error set when it did not end with 0.
inline QString vexaRunUnderFailingDisk(const QString &shimPath, const QString &dir, const QString &calls,
                                       const QStringList &arguments, QString *error, const QString &suffix = QString(),
                                       int refusal = 0)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), shimPath);
    env.insert(QStringLiteral("VEXA_FAILING_DIR"), dir);
    env.insert(QStringLiteral("VEXA_FAILING_CALLS"), calls);
    env.insert(QStringLiteral("VEXA_FAILING_SUFFIX"), suffix);
    if (refusal != 0)
        env.insert(QStringLiteral("VEXA_FAILING_ERRNO"), QString::number(refusal));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        *error = QStringLiteral("the child run under '%1' ended with %2: %3")
                     .arg(calls)
                     .arg(child.exitCode())
                     .arg(QString::fromLocal8Bit(child.readAllStandardError()));
        return QString();
    }
    return QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
}
