/*
 * Adapts the shared line-scan base to a camera reached through the HAIP plug-in. The methods
 * mainly fill in a form or a tag and leave the work to VexaAcqLineScan and its base. openDevice
 * reads the address, mode and gain from the settings and passes them to the plug-in around the
 * opening. The forms for references and for the loop must agree on bands-first frames, since both
 * index the same samples.
 */
#include "acqcontrol/VexaAcqHaip_BlackIndustry.h"

#include "acquisition/VexaAcqPluginApi.h"

#include <QSettings>

VexaAcqHaip_BlackIndustry::VexaAcqHaip_BlackIndustry(QObject *parent) : VexaAcqLineScan(parent)
{
    acquisitionType = 12;
}

int VexaAcqHaip_BlackIndustry::loadPlugin(const QString &libraryPath, const QString &initArgs)
{
    return bindPlugin(VexaAcqPluginFamily::get(VexaAcqFamily::Haip), libraryPath, initArgs);
}

int VexaAcqHaip_BlackIndustry::releasePlugin()
{
    return releaseBoundPlugin(ReleaseForm::Haip);
}

int VexaAcqHaip_BlackIndustry::setWavelengthsFromDevice()
{
    return readWavelengthTable("HAIP");
}

int VexaAcqHaip_BlackIndustry::openDevice()
{
    QSettings settings(settingsPath(), QSettings::IniFormat);
    cameraHost = settings.value(QStringLiteral("acq_HAIP/ipaddress"), cameraHost).toString();
    cameraPort = settings.value(QStringLiteral("acq_HAIP/port"), cameraPort).toInt();
    DeviceChoice choice = DeviceChoice::leading("acqhaip");
    // The camera answers on its own network whatever these commands say: their results are not checked.
    choice.beforeOpen = [this](const QString &) {
        // Held in a named variable because the command gets a bare pointer into it, which must
        // stay valid until the call returns.
        const QByteArray host = cameraHost.toLocal8Bit();
        pluginApi->ExecuteCommandFn()(pluginHandle, "HAIP:Set Camera.Host", const_cast<char *>(host.constData()),
                                      &cameraPort, nullptr);
        return 0;
    };
    // Captures settings by reference, so it has to run before openDevice returns.
    choice.afterOpen = [this, &settings] {
        cameraMode = settings.value(QStringLiteral("acq_HAIP/mode"), 0).toInt();
        cameraGain = settings.value(QStringLiteral("acq_HAIP/gain"), 100).toInt();
        pluginApi->ExecuteCommandFn()(pluginHandle, "HAIP:Set Camera.Mode", &cameraMode, nullptr, nullptr);
        pluginApi->ExecuteCommandFn()(pluginHandle, "HAIP:Set Camera.Gain", &cameraGain, nullptr, nullptr);
        return 0;
    };
    return openFromDeviceList(choice);
}

int VexaAcqHaip_BlackIndustry::initializeAcquisition()
{
    return initializeSimple("acqhaip", 0, "HAIP:Get Camera.Saturation");
}

int VexaAcqHaip_BlackIndustry::recordReference(bool white)
{
    CaptureForm form;
    form.stopAtOnce = false;
    form.shutter = false;
    form.retryFailedPulls = true;
    // The reference becomes one averaged line even when refReduceToSingleFrame is off.
    form.alwaysAverage = true;
    form.readExposure = false;
    form.fullTraces = false;
    form.useBackend = false;
    return captureReference(white, form);
}

int VexaAcqHaip_BlackIndustry::setCorrection(VexaImage *scan, const QString &)
{
    return takeCorrectionOf(scan, "acqhaip: scor");
}

int VexaAcqHaip_BlackIndustry::prepareCorrection()
{
    PrepareForm form;
    form.tag = "acqhaip";
    // A one-line reference, as recordReference stores it, is its own maximum and minimum; the
    // choice matters for references of several lines.
    form.extreme = true;
    form.bandTrace = false;
    form.blankAfterEnd = false;
    form.bandsFirst = true;
    return prepareLineReferences(form);
}

void VexaAcqHaip_BlackIndustry::startAcquisition()
{
    // The base copies loopForm when it starts while its helpers read the member itself, so these
    // fields are set before the call and stay unchanged during the run.
    loopForm.bandsFirst = true;
    loopForm.floatSamples = false;
    loopForm.gapRule = false;
    loopForm.errorInDropText = true;
    loopForm.dropTextInParentheses = true;
    loopForm.drainOnFailure = false;
    loopForm.clearObjectArea = false;
    loopForm.frameSignals = false;
    // The loop then adds index / 1000 to its camera microseconds, so an index of 2000000 counts as
    // 2000. The gap rule would take steps of such a value for lost frames, hence it is off above.
    loopForm.pluginCameraTime = true;
    loopForm.shortObjectLines = true;
    loopForm.regressionMarks = true;
    VexaAcqLineScan::startAcquisition();
}
