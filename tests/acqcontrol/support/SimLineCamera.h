#pragma once
// A line-scan camera bound to the simulated eBUS plug-in, the camera of most loop tests.

#include "acqcontrol/VexaAcqLineScan.h"
#include "acquisition/VexaAcqPluginFamily.h"

class SimLineCamera : public VexaAcqLineScan {
public:
    int loadPlugin(const QString &path, const QString &init) override
    {
        return bindPlugin(VexaAcqPluginFamily::get(VexaAcqFamily::Ebus), path, init);
    }
    int releasePlugin() override { return releaseBoundPlugin(ReleaseForm::Common); }
    int prepareCorrection() override { return prepareLineReferences(PrepareForm()); }
};
