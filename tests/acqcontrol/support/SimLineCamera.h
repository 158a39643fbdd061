#pragma once
// A line-scan camera bound to the simulated eBUS plug-in, the camera of most loop tests.

#include "acqcontrol/VexaAcqLineScan.h"
#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/VexaAcqPluginFamily.h"
#include "vexa_paths.h"

#include <QFile>
#include <QTemporaryDir>

class SimLineCamera : public VexaAcqLineScan {
public:
    int loadPlugin(const QString &path, const QString &init) override
    {
        return bindPlugin(VexaAcqPluginFamily::get(VexaAcqFamily::Ebus), path, init);
    }
    int releasePlugin() override { return releaseBoundPlugin(ReleaseForm::Common); }
    int prepareCorrection() override { return prepareLineReferences(PrepareForm()); }
};

// The simulated camera with frames of width x bands, without its call log, bound, opened and initialised.
inline bool openSimCamera(SimLineCamera &camera, const QTemporaryDir &dir, int width, int bands)
{
    QFile script(dir.filePath(QStringLiteral("vexaacq_sim.json")));
    if (!script.open(QIODevice::WriteOnly))
        return false;
    script.write(QStringLiteral(R"({"width": %1, "bands": %2, "log": false})").arg(width).arg(bands).toUtf8());
    script.close();
    return camera.loadPlugin(QStringLiteral(VEXAACQ_PLUGIN_DIR "/vexaacq_ebus_sim.so"), dir.path()) == 0 &&
           camera.pluginApi->OpenDeviceFn()(camera.pluginHandle, 0) == 0 && camera.initializeAcquisition() == 0;
}
