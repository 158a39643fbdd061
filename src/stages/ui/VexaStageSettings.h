#pragma once

#include <QCoreApplication>
#include <QString>
#include <QVariant>

// The settings file every part of the program shares, named by the application property iniPath.
inline QString vexaStageSettingsPath()
{
    return QCoreApplication::instance() ? qApp->property("iniPath").toString() : QString();
}
