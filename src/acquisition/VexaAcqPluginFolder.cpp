/*
 * Chooses the folder to search for camera plug-ins and lists the files there whose names fit the
 * platform's pattern. The directory filter selects coarsely by prefix; the regular expression then
 * checks the suffix and extracts the family word.
 */
#include "acquisition/VexaAcqPluginFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

QString VexaAcqPluginFolder::folder(const QString &pluginPathSetting, const QString &applicationFolder)
{
    if (pluginPathSetting.isEmpty() || pluginPathSetting == QLatin1String("unset"))
        return applicationFolder;
    return pluginPathSetting;
}

QList<VexaAcqPluginFile> VexaAcqPluginFolder::find(const QString &folder)
{
#if defined(Q_OS_WIN)
    static const QRegularExpression name(QStringLiteral("^vexaacq_([a-zA-Z]+)_(.*)\\.dll$"));
#elif defined(Q_OS_MACOS)
    static const QRegularExpression name(QStringLiteral("^vexaacq_([a-zA-Z]+)_(.*)\\.dylib$"));
#else
    static const QRegularExpression name(QStringLiteral("^vexaacq_([a-zA-Z]+)_(.*)\\.so$"));
#endif
    QList<VexaAcqPluginFile> found;
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList({QStringLiteral("vexaacq_*")}, QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &info : entries) {
        // The letters group cannot hold an underscore, so the word ends at the first one after the
        // prefix: vexaacq_ebus_x64_2 yields ebus.
        const QRegularExpressionMatch match = name.match(info.fileName());
        if (match.hasMatch())
            found.append({info.absoluteFilePath(), match.captured(1)});
    }
    return found;
}
