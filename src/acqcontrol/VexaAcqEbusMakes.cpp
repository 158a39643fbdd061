/*
 * Specialises the eBUS base for individual camera makes, mostly by passing a make's name or
 * command strings to inherited helpers. Where a make overrides openDevice, it runs the base open
 * first, then its own camera commands, and sets deviceOpen only once those have succeeded.
 * Initialisation goes through initializeEbusMake, with hooks only where the make needs extra
 * steps. The MV.C NIR class carries most of the logic, since its opening depends on calibration,
 * stored settings and the order of correction commands.
 */
#include "acqcontrol/VexaAcqEbusMakes.h"

#include "acquisition/VexaAcqPluginApi.h"

#include <QSettings>

#include <QTimer>

namespace {

// Spelled exactly like the text before the colon in this camera's literal commands below; the
// inherited helpers receive it to tell makes apart, so keep the two in step.
const char mvcNir[] = "Headwall MV.C NIR";
const char redEye[] = "RedEye";

} // namespace

// ---- RedEye 2

VexaAcqEbus_RedEye2::VexaAcqEbus_RedEye2(QObject *parent) : VexaAcqEbus(parent)
{
    acquisitionType = 3;
}

int VexaAcqEbus_RedEye2::openDevice()
{
    trace(QStringLiteral("acqred: leaddev 1"));
    // Qualified so that the base version runs instead of this override calling itself. On failure
    // the stored error goes through fail again and lastError is returned, not the base call's own
    // result.
    if (VexaAcqEbus::openDevice() != 0) {
        fail(lastError, lastErrorMessage);
        return lastError;
    }
    if (const int r = featureCommand("RedEye:FillWavelengths"))
        return r;
    if (const int r = redEyeSetup("eBUS:Set FlipFrame"))
        return r;
    deviceOpen = true;
    trace(QStringLiteral("acqred: leaddev e"));
    return 0;
}

int VexaAcqEbus_RedEye2::setRoi(int x, int y, int w, int h)
{
    return setRoiOf(redEye, x, y, w, h);
}

int VexaAcqEbus_RedEye2::initializeAcquisition()
{
    return initializeEbusMake("acqred");
}

int VexaAcqEbus_RedEye2::getRoiRequirements(int *spatialMin, int *spatialStep, int *spatialMax, int *spectralMin,
                                            int *spectralStep, int *spectralMax)
{
    return roiRequirementsOf(redEye, spatialMin, spatialStep, spatialMax, spectralMin, spectralStep, spectralMax);
}

int VexaAcqEbus_RedEye2::getRoi(int *x, int *y, int *w, int *h)
{
    return roiOf(redEye, x, y, w, h);
}

// ---- Specim FX

VexaAcqEbus_SpecimFX::VexaAcqEbus_SpecimFX(QObject *parent) : VexaAcqEbus(parent)
{
    acquisitionType = 6;
}

int VexaAcqEbus_SpecimFX::initializeAcquisition()
{
    return initializeEbusMake("acqfxe");
}

// ---- MV.C NIR

VexaAcqEbus_Headwall_MVCNIR::VexaAcqEbus_Headwall_MVCNIR(QObject *parent) : VexaAcqEbus(parent)
{
    acquisitionType = 10;
}

int VexaAcqEbus_Headwall_MVCNIR::initializeAcquisition()
{
    // Runs as the "before" hook, after the common step and ahead of the saturation query. A
    // plug-in error is shown to the user and its non-zero code ends the initialisation.
    const auto openShutter = [this] {
        bool open = true;
        const int r =
            pluginApi->ExecuteCommandFn()(pluginHandle, "Headwall MV.C NIR:Set Shutter.Open", &open, nullptr, nullptr);
        if (r != 0)
            emit displayMessage(pluginErrorHtml(pluginHandle));
        return r;
    };
    return initializeEbusMake("acqkiwi", openShutter, [this] {
        // This "after" hook cannot fail the initialisation: an unreadable Correction_Mode is
        // passed over, and an unexpected one only brings up a warning.
        std::vector<char> mode(1024, '\0');
        if (pluginApi->GetFeatureEnumFn() &&
            pluginApi->GetFeatureEnumFn()(pluginHandle, "Correction_Mode", mode.data(), int(mode.size())) == 0) {
            // Guarantees a terminator even if the plug-in fills all 1024 bytes, since fromLatin1
            // reads up to the first zero.
            mode.back() = '\0';
            const QString value = QString::fromLatin1(mode.data());
            trace(QStringLiteral("acqmvcnir: correction_mode ") + value);
            if (value != QLatin1String("OffsetGainHotpixel"))
                emit displayMessage(QStringLiteral("<font color=\"yellow\"><b>Correction_Mode</b> is set to <b>%1</b>, "
                                                   "expected <b>OffsetGainHotpixel</b></font>")
                                        .arg(value.toHtmlEscaped()));
        }
    });
}

int VexaAcqEbus_Headwall_MVCNIR::openDevice()
{
    trace(QStringLiteral("acqmvcnir: leaddev 1"));
    if (VexaAcqEbus::openDevice() != 0) {
        fail(lastError, lastErrorMessage);
        return lastError;
    }
    QString serial;
    // Must precede the settings lookup, because the serial number it returns is part of the
    // bad-pixel keys.
    if (const int r = checkNirCalibration(&serial))
        return r;
    // Read here so that the bad-pixel list is checked against the calibrated camera's frames.
    width = pluginApi->GetFrameWidthFn()(pluginHandle);
    bands = pluginApi->GetFrameBandsFn()(pluginHandle);
    QSettings settings(settingsPath(), QSettings::IniFormat);
    // With nothing stored, resampling is on and bad-pixel correction is off.
    const bool resampling = settings.value(QStringLiteral("acq_HeadwallMVCNIR/resampleEnable"), true).toBool();
    // A prefix shared by two keys: if serialKey gives "123", they are
    // acq_HeadwallMVCNIR/123_badPixelCorrectionEnable and acq_HeadwallMVCNIR/123_badPixelList. The
    // correction is thus stored per camera, while resampleEnable applies to all cameras of this
    // class.
    const QString badKey = QStringLiteral("acq_HeadwallMVCNIR/%1_badPixel").arg(serialKey(serial));
    const bool badPixels = settings.value(badKey + QStringLiteral("CorrectionEnable"), false).toBool();
    // Refuses the combination before the flip, backend and correction commands are sent. From here
    // on, badPixels implies resampling.
    if (badPixels && !resampling)
        return fail(-1, QStringLiteral("Cannot apply bad pixel correction without resampling"));
    bool flip = true;
    if (const int r = featureCommand("eBUS:Set FlipFrame", &flip))
        return r;
    QVector<int> pixels, bandIndices;
    // Parsed only when enabled, so a malformed list that is switched off does not prevent opening.
    if (badPixels)
        if (const int r =
                parseBadPixelList(settings.value(badKey + QStringLiteral("List")).toStringList(), pixels, bandIndices))
            return r;
    // Sent even when resampling is off, and ahead of the bad-pixel and resampling commands.
    if (const int r = featureCommand("Headwall MV.C NIR:Set Resampling.BackendDevice", &computeBackend))
        return r;
    if (resampling && badPixels) {
        int count = pixels.size();
        // The list goes first, so correction is never enabled here without its pixels. One count,
        // taken from pixels, is sent for both arrays, so entry i of each belongs together.
        if (const int r = featureCommand("Headwall MV.C NIR:Set BadPixelCorrection.List", &count, pixels.data(),
                                         bandIndices.data()))
            return r;
        bool on = true;
        if (const int r = featureCommand("Headwall MV.C NIR:Set BadPixelCorrection.Enabled", &on))
            return r;
    }
    if (const int r = resampleFromSettings(QStringLiteral("acq_HeadwallMVCNIR"), 900, 4, 1700))
        return r;
    nirShutterModeAndHeader();
    // Reached only when every checked step above succeeded; an early return leaves the flag as it
    // was.
    deviceOpen = true;
    trace(QStringLiteral("acqmvcnir: leaddev e"));
    return 0;
}

int VexaAcqEbus_Headwall_MVCNIR::uploadCalibration()
{
    return uploadSensorInfoFile(mvcNir, true);
}

int VexaAcqEbus_Headwall_MVCNIR::setShutterOpen(bool open)
{
    // Same command as the initialisation hook, which always sends open, so a shutter closed here
    // is opened again by the next initializeAcquisition.
    return shutterCommand("Headwall MV.C NIR:Set Shutter.Open", open, "acqkiwi");
}

int VexaAcqEbus_Headwall_MVCNIR::setRoi(int x, int y, int w, int h)
{
    return setRoiOf(mvcNir, x, y, w, h);
}

int VexaAcqEbus_Headwall_MVCNIR::setRoiSpatial(int offset, int size)
{
    return setRoiSpatialOf(mvcNir, offset, size);
}

int VexaAcqEbus_Headwall_MVCNIR::setRoiSpectral(int offset, int size)
{
    return setRoiSpectralOf(mvcNir, offset, size);
}

int VexaAcqEbus_Headwall_MVCNIR::clearCalibration()
{
    return clearCalibrationOf(mvcNir);
}

int VexaAcqEbus_Headwall_MVCNIR::containsCalibration(bool *contains)
{
    return containsCalibrationOf(mvcNir, contains, true);
}

int VexaAcqEbus_Headwall_MVCNIR::downloadCalibration()
{
    return downloadSensorInfo(mvcNir);
}

int VexaAcqEbus_Headwall_MVCNIR::getRoiRequirements(int *spatialMin, int *spatialStep, int *spatialMax,
                                                    int *spectralMin, int *spectralStep, int *spectralMax)
{
    return roiRequirementsOf(mvcNir, spatialMin, spatialStep, spatialMax, spectralMin, spectralStep, spectralMax);
}

int VexaAcqEbus_Headwall_MVCNIR::getRoi(int *x, int *y, int *w, int *h)
{
    return roiOf(mvcNir, x, y, w, h);
}

int VexaAcqEbus_Headwall_MVCNIR::getSensorTemperature(float *temperature)
{
    // Passes the caller's pointer straight to the plug-in command; the last argument is the
    // failure text, with %1 as the place for the error detail.
    return featureCommand("Headwall MV.C NIR:Get SensorTemperature", temperature, nullptr, nullptr,
                          "Failed to get temperature: %1");
}

// ---- Avaldata through eBUS

VexaAcqEbus_Avaldata::VexaAcqEbus_Avaldata(QObject *parent) : VexaAcqEbus(parent)
{
    acquisitionType = 16;
}

int VexaAcqEbus_Avaldata::openDevice()
{
    trace(QStringLiteral("acqaval: leaddev 1"));
    if (VexaAcqEbus::openDevice() != 0) {
        fail(lastError, lastErrorMessage);
        return lastError;
    }
    // The wavelength command needs the opened device, and its failure returns before deviceOpen is
    // set.
    if (const int r = featureCommand("Avaldata:FillWavelengths"))
        return r;
    deviceOpen = true;
    trace(QStringLiteral("acqaval: leaddev e"));
    return 0;
}

int VexaAcqEbus_Avaldata::initializeAcquisition()
{
    return initializeEbusMake("acqaval");
}

int VexaAcqEbus_Avaldata::getMaxFrameRate(double *fps)
{
    // Replaces the base's typed AcquisitionFrameRateMax read with a command, the same one
    // VexaAcqAvaldataAvaldata sends through its own plug-in.
    return maxFrameRateByCommand("Avaldata:Get Camera.MaxFramerate", "acqaval", fps);
}
