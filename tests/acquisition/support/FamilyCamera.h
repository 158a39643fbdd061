#pragma once
// A camera object of one plug-in family, bound and released the way each make's class does it, and helpers for
// the simulated camera's script and call log.

#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/VexaAcqPluginFamily.h"
#include "acquisition/VexaAcquisition.h"
#include "vexa_paths.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

class FamilyCamera : public VexaAcquisition {
public:
    using VexaAcquisition::ReleaseForm;
    explicit FamilyCamera(VexaAcqFamily family = VexaAcqFamily::Ebus, ReleaseForm form = ReleaseForm::Common)
        : family(family), form(form)
    {
    }
    int loadPlugin(const QString &path, const QString &init) override
    {
        return bindPlugin(VexaAcqPluginFamily::get(family), path, init);
    }
    int releasePlugin() override { return releaseBoundPlugin(form); }
    int command(const char *text, void *first = nullptr, void *second = nullptr)
    {
        return pluginApi->ExecuteCommandFn()(pluginHandle, text, first, second, nullptr);
    }

    VexaAcqFamily family;
    ReleaseForm form;
};

// The plug-in file name (without suffix) in the build tree's plug-in folder.
inline QString pluginFile(const QString &name)
{
    return QStringLiteral(VEXAACQ_PLUGIN_DIR "/") + name + QStringLiteral(".so");
}

inline bool writeSimScript(const QTemporaryDir &dir, const QByteArray &json)
{
    QFile f(dir.filePath(QStringLiteral("vexaacq_sim.json")));
    return f.open(QIODevice::WriteOnly) && f.write(json) == json.size();
}

inline QStringList simCallLog(const QTemporaryDir &dir)
{
    QFile f(dir.filePath(QStringLiteral("vexaacq_sim.log")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
