/*
 * Runs an oracle script to its end and hands back the cases its manifest lists, or the reason
 * there are none. An empty list with skip set means the test cannot run here, so a caller looks at
 * skip before it reads the list.
 */
#include "ImagesOracle.h"
#include "vexa_paths.h"

#include <QFile>
#include <QProcess>

namespace imagesOracle {

QStringList run(const QString &script, const QString &dir, QString *skip, const QStringList &extra)
{
    QProcess python;
    // Merged, so that readAll in the failure text below also holds what the script wrote to
    // stderr.
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(VEXA_TEST_DIR "/oracle/") + script, dir} + extra);
    if (!python.waitForStarted()) {
        *skip = QStringLiteral("/usr/bin/python3 is not available");
        return {};
    }
    if (!python.waitForFinished(120000) || python.exitStatus() != QProcess::NormalExit)
        return {QStringLiteral("!%1 did not finish").arg(script)};
    // Has to come before the test for a nonzero status, which would turn a skip into a failure.
    if (python.exitCode() == 77) {
        *skip = QStringLiteral("/usr/bin/python3 lacks the module %1 needs").arg(script);
        return {};
    }
    if (python.exitCode() != 0)
        return {QStringLiteral("!%1 failed: %2").arg(script, QString::fromLocal8Bit(python.readAll()))};
    QFile manifest(dir + QStringLiteral("/manifest.txt"));
    if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text))
        return {QStringLiteral("!%1 wrote no manifest").arg(script)};
    QStringList cases;
    for (const QByteArray &line : manifest.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            cases << QString::fromLatin1(line.trimmed());
    return cases;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace imagesOracle
