#pragma once
// The camera plug-ins present in the plug-in folder. Only regular files of that one folder count, each named by
// its absolute path, so the loader's search path never decides which library is loaded.

#include <QList>
#include <QString>

struct VexaAcqPluginFile {
    QString path;     // absolute
    QString typeWord; // the family word of the file name, compared exactly
};

class VexaAcqPluginFolder {
public:
    // The folder of setting pluginPath; applicationFolder when the value is empty or "unset".
    static QString folder(const QString &pluginPathSetting, const QString &applicationFolder);
    // The plug-in files of folder in name order: vexaacq_<letters>_<anything> with the platform's library suffix.
    static QList<VexaAcqPluginFile> find(const QString &folder);
};
