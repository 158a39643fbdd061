/*
 * Two helpers for downloads: one picks names by a list of wildcards, the other readies the local
 * file that a download writes.
 */
#include "platform/netkit/VexaKitSync.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>

bool vexaKitMatchesPatterns(const QString &name, const QString &patterns)
{
    // Blank pieces do not count as patterns, so " ; " still matches every name.
    bool any = false;
    for (const QString &piece : patterns.split(QLatin1Char(';'))) {
        const QString pattern = piece.trimmed();
        if (pattern.isEmpty())
            continue;
        any = true;
        // The converted expression is anchored at both ends: "*.log" takes "a.log" but not
        // "a.log.1".
        if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern)).match(name).hasMatch())
            return true;
    }
    return !any;
}

bool vexaKitOpenDownloadTarget(QSaveFile &out, QString *error, QString *errorPath)
{
    const QString folder = QFileInfo(out.fileName()).absolutePath();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("Failed to create the local directory");
        *errorPath = folder;
        return false;
    }
    if (!out.open(QIODevice::WriteOnly)) {
        *error = out.errorString();
        *errorPath = out.fileName();
        return false;
    }
    return true;
}
