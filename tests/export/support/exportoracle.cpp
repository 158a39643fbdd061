/*
 * Lets the export tests compare exported files with what outside readers make of them, and
 * provides folders for testing failed writes. An oracle run ends as skipped, as failed with a
 * message, or as ok with parsed JSON. The functions share no state.
 */
#include "export/support/exportoracle.h"
#include "vexa_paths.h"

#include <QDir>
#include <QProcess>

#include <matio.h>

OracleResult runOracle(const QString &script, const QStringList &args)
{
    OracleResult r;
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(VEXA_SOURCE_DIR "/tests/export/oracle/") + script} + args);
    if (!python.waitForStarted()) {
        r.skipped = true;
        r.message = QStringLiteral("/usr/bin/python3 is not available");
        return r;
    }
    // A timeout after two minutes or a crash leaves both skipped and ok false, so EXPORT_ORACLE
    // fails the test rather than skipping it.
    if (!python.waitForFinished(120000) || python.exitStatus() != QProcess::NormalExit) {
        r.message = script + QStringLiteral(" did not finish");
        return r;
    }
    // Has to come before the general non-zero check, which would report a missing module as a
    // failure.
    if (python.exitCode() == 77) {
        r.skipped = true;
        r.message = QStringLiteral("/usr/bin/python3 lacks a module that %1 needs").arg(script);
        return r;
    }
    const QByteArray out = python.readAllStandardOutput();
    if (python.exitCode() != 0) {
        r.message = QStringLiteral("%1 failed: %2").arg(script, QString::fromLocal8Bit(python.readAllStandardError()));
        return r;
    }
    QJsonParseError error;
    r.json = QJsonDocument::fromJson(out, &error);
    if (error.error != QJsonParseError::NoError) {
        r.message = QStringLiteral("%1 printed no JSON: %2").arg(script, QString::fromLocal8Bit(out.left(400)));
        return r;
    }
    r.ok = true;
    return r;
}

QStringList matioListing(const QString &path)
{
    mat_t *mat = Mat_Open(QFile::encodeName(path).constData(), MAT_ACC_RDONLY);
    if (!mat)
        return {QStringLiteral("!matio cannot open ") + path};
    QStringList rows;
    // Reads only each variable's header, not its data; the caller owns the returned matvar_t and
    // must free it.
    while (matvar_t *var = Mat_VarReadNextInfo(mat)) {
        QStringList dims;
        for (int i = 0; i < var->rank; ++i)
            dims << QString::number(var->dims[i]);
        // A 3 by 4 double matrix named w gives "w 6 2 3x4".
        rows << QStringLiteral("%1 %2 %3 %4")
                    .arg(QString::fromLatin1(var->name ? var->name : ""))
                    .arg(int(var->class_type))
                    .arg(var->rank)
                    .arg(dims.join(QLatin1Char('x')));
        Mat_VarFree(var);
    }
    Mat_Close(mat);
    return rows;
}

QString unwritableFolder(const QString &dir)
{
    const QString locked = dir + QStringLiteral("/locked");
    QDir().mkpath(locked);
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Permission bits do not stop root, so only a real attempt to create a file tells.
    QFile probe(locked + QStringLiteral("/probe"));
    if (!probe.open(QIODevice::WriteOnly))
        return locked;
    probe.close();
    probe.remove();
    // A path below a plain file cannot be created by any user. The blocker stays behind in dir.
    QFile blocker(dir + QStringLiteral("/blocker"));
    blocker.open(QIODevice::WriteOnly);
    return blocker.fileName() + QStringLiteral("/folder");
}

QStringList filesIn(const QString &dir)
{
    // Hidden files are included so that leftover dot files show up too.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
