#pragma once
// The window tests keep the settings file and the data folder in a folder of their own, never in the user's: the
// settings file is <dir>/VantelorBV/vexa.ini.

#include "app/VexaWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

inline QString vexaSettingsIni(const QTemporaryDir &dir)
{
    return dir.filePath(QStringLiteral("VantelorBV/vexa.ini"));
}

// Points the data folder and the settings file of every window made after it into dir.
inline void vexaUseSettingsHome(const QTemporaryDir &dir)
{
    qputenv("XDG_DATA_HOME", dir.path().toLocal8Bit());
    qApp->setProperty("iniPath", vexaSettingsIni(dir));
}

// An empty settings folder for the next case. A closed window quits the event loop; when no loop runs the request
// stays pending and would end the next dialog at once, so the loop runs once first to clear it.
inline bool vexaFreshSettingsHome(const QTemporaryDir &dir)
{
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    QDir(dir.filePath(QStringLiteral("VantelorBV"))).removeRecursively();
    return QDir().mkpath(dir.filePath(QStringLiteral("VantelorBV")));
}

// The main instance's window (not a worker's) with its settings in dir, not shown yet.
inline std::unique_ptr<VexaWindow> vexaMainWindowAtHome(const QTemporaryDir &dir)
{
    vexaUseSettingsHome(dir);
    qApp->setProperty("isWorker", false);
    return std::make_unique<VexaWindow>(QStringList{QStringLiteral("vexa")});
}
