/*
 * Runs a script that writes test cases and turns its JSON, or a spy's recorded signals, into plain
 * Qt containers; make has to succeed before table has anything to read.
 */
#include "FormatCases.h"
#include "vexa_paths.h"

#include "ImagesOracle.h"

#include <QJsonDocument>
#include <QProcess>

namespace formatCases {

QString make(const QString &script, const QString &dir, int msecs)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VEXA_TEST_DIR "/formats/") + script, dir});
    // Also false when the interpreter never started, so a missing python3 is reported as not
    // finishing too.
    if (!p.waitForFinished(msecs))
        return QStringLiteral("%1 did not finish").arg(script);
    if (p.exitCode() != 0)
        return QStringLiteral("%1 failed: %2").arg(script, QString::fromLocal8Bit(p.readAllStandardError()));
    return QString();
}

QJsonArray table(const QString &path)
{
    return QJsonDocument::fromJson(imagesOracle::readFile(path)).array();
}

QVector<double> doubles(const QJsonValue &v)
{
    QVector<double> out;
    for (const QJsonValue &x : v.toArray())
        out.append(x.toDouble());
    return out;
}

QStringList texts(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out.append(args.at(0).toString());
    return out;
}

} // namespace formatCases
