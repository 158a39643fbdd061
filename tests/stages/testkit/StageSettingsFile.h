#pragma once
// A settings file of the stage tests' own in a temporary folder, named by the application property iniPath
// while it lives, and read back through python's configparser, so a key is checked where a user would edit it.

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

struct StageSettingsFile {
    StageSettingsFile()
    {
        path = dir.filePath(QStringLiteral("vexa.ini"));
        qApp->setProperty("iniPath", path);
    }
    ~StageSettingsFile() { qApp->setProperty("iniPath", QVariant()); }
    // What configparser reads under section and key, "<missing>" when nothing.
    QString parsed(const QString &section, const QString &key) const
    {
        QProcess python;
        python.start(qEnvironmentVariable("VEXA_PYTHON", QStringLiteral("/usr/bin/python3")),
                     {QStringLiteral("-c"),
                      QStringLiteral("import configparser,sys\nc=configparser.ConfigParser(interpolation=None)\n"
                                     "c.read(sys.argv[1])\nprint(c.get(sys.argv[2], sys.argv[3], "
                                     "fallback='<missing>'))"),
                      path, section, key});
        python.waitForFinished(10000);
        return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
    }
    QTemporaryDir dir;
    QString path;
};
