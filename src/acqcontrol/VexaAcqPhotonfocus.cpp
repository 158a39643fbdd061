/*
 * Drives two camera models through one plug-in, leaving most of the work to inherited helpers that
 * take a command prefix or a full command name. The shared base class binds the plug-in,
 * initialises the device and forwards the region-of-interest calls with the roiPrefix set by each
 * model's constructor. Each model has its own opening, which runs the common device choice first
 * and then its calibration and set-up steps; the first non-zero code ends that sequence and goes
 * to the caller.
 */
#include "acqcontrol/VexaAcqPhotonfocus.h"

namespace {

const char mvcNir[] = "Headwall MV.C NIR";

} // namespace

VexaAcqPhotonfocusCamera::VexaAcqPhotonfocusCamera(QObject *parent) : VexaAcqLineScan(parent)
{
    continuousTiming = true;
    // As loopForm.gapRule keeps its default of true, this makes the live loop report gaps in the
    // frame index.
    dropDetection = true;
}

int VexaAcqPhotonfocusCamera::loadPlugin(const QString &libraryPath, const QString &initArgs)
{
    return bindPlugin(VexaAcqPluginFamily::get(VexaAcqFamily::Photonfocus), libraryPath, initArgs);
}

int VexaAcqPhotonfocusCamera::releasePlugin()
{
    return releaseBoundPlugin(ReleaseForm::Common);
}

int VexaAcqPhotonfocusCamera::openDevice()
{
    return openFromDeviceList(DeviceList::Common);
}

int VexaAcqPhotonfocusCamera::initializeAcquisition()
{
    trace(QStringLiteral("acqaval: init 1"));
    if (const int r = VexaAcqLineScan::initializeAcquisition())
        return r;
    // Fails when the format name cannot be read or the packed converter cannot be prepared. A name
    // that is read but not known leaves pixelFormat at -1 and still passes.
    if (queryPixelFormat("Photonfocus:Get Camera.PixelFormat") != 0)
        return -1;
    querySaturation("Photonfocus:Get Camera.Saturation");
    trace(QStringLiteral("acq: device initialized"));
    initialized = true;
    trace(QStringLiteral("acqaval: init e"));
    return 0;
}

int VexaAcqPhotonfocusCamera::getMaxFrameRate(double *fps)
{
    return maxFrameRateByCommand("Photonfocus:Get Camera.MaxFramerate", "acqaval", fps);
}

int VexaAcqPhotonfocusCamera::getRoiRequirements(int *spatialMin, int *spatialStep, int *spatialMax, int *spectralMin,
                                                 int *spectralStep, int *spectralMax)
{
    return roiRequirementsOf(roiPrefix, spatialMin, spatialStep, spatialMax, spectralMin, spectralStep, spectralMax);
}

int VexaAcqPhotonfocusCamera::getRoi(int *x, int *y, int *w, int *h)
{
    return roiOf(roiPrefix, x, y, w, h);
}

VexaAcqPhotonfocus_HeadwallMVCNIR::VexaAcqPhotonfocus_HeadwallMVCNIR(QObject *parent) : VexaAcqPhotonfocusCamera(parent)
{
    acquisitionType = 20;
    // The calibration calls below pass the same prefix, so region and calibration commands address
    // one camera model.
    roiPrefix = mvcNir;
}

int VexaAcqPhotonfocus_HeadwallMVCNIR::clearCalibration()
{
    return clearCalibrationOf(mvcNir);
}

int VexaAcqPhotonfocus_HeadwallMVCNIR::containsCalibration(bool *contains)
{
    return containsCalibrationOf(mvcNir, contains, true);
}

int VexaAcqPhotonfocus_HeadwallMVCNIR::downloadCalibration()
{
    return downloadSensorInfo(mvcNir);
}

VexaAcqPhotonfocus_InnoSpecRedEye::VexaAcqPhotonfocus_InnoSpecRedEye(QObject *parent) : VexaAcqPhotonfocusCamera(parent)
{
    acquisitionType = 21;
    roiPrefix = "RedEye";
}

int VexaAcqPhotonfocusCamera::setRoi(int x, int y, int w, int h)
{
    return setRoiOf(roiPrefix, x, y, w, h);
}

int VexaAcqPhotonfocus_HeadwallMVCNIR::openDevice()
{
    if (const int r = openFromDeviceList(DeviceList::Common))
        return r;
    QString serial;
    if (const int r = checkNirCalibration(&serial))
        return r;
    bool flip = true;
    // The value travels by address, which is why the constant needs a variable of its own.
    if (const int r = featureCommand("Photonfocus:Set FlipFrame", &flip))
        return r;
    if (const int r = featureCommand("Headwall MV.C NIR:Set Resampling.BackendDevice", &computeBackend))
        return r;
    if (const int r = resampleFromSettings(QStringLiteral("acq_HeadwallMVCNIR"), 900, 4, 1700))
        return r;
    // No result is taken from this last step, so it cannot make the opening fail.
    nirShutterModeAndHeader();
    return 0;
}

int VexaAcqPhotonfocus_HeadwallMVCNIR::uploadCalibration()
{
    return uploadSensorInfoFile(mvcNir, true);
}

int VexaAcqPhotonfocus_HeadwallMVCNIR::setShutterOpen(bool open)
{
    return shutterCommand("Headwall MV.C NIR:Set Shutter.Open", open, "acqkiwi");
}

int VexaAcqPhotonfocus_InnoSpecRedEye::openDevice()
{
    if (const int r = openFromDeviceList(DeviceList::Common))
        return r;
    QString serial;
    if (const int r = readSerialFeature(&serial))
        return r;
    // Messages may carry markup, so the serial is escaped to show any < or & in it as plain text.
    // It is shown before calibration starts and therefore stays visible when calibration fails.
    emit displayMessage(QStringLiteral("Serial number: %1").arg(serial.toHtmlEscaped()));
    if (const int r = featureCommand("RedEye:CalibrateCamera"))
        return r;
    return redEyeSetup("Photonfocus:Set FlipFrame");
}
