#include "acqcontrol/VexaAcqEbusMakes.h"

#include "acquisition/VexaAcqPluginApi.h"

#include <QTimer>

namespace {

const char mvcNir[] = "Headwall MV.C NIR";
const char redEye[] = "RedEye";

} // namespace

// ---- RedEye 2

VexaAcqEbus_RedEye2::VexaAcqEbus_RedEye2(QObject *parent) : VexaAcqEbus(parent)
{
    acquisitionType = 3;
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

// ---- MV.X

VexaAcqEbus_HeadwallMVX::VexaAcqEbus_HeadwallMVX(QObject *parent) : VexaAcqEbus(parent)
{
    acquisitionType = 8;
}

VexaAcqEbus_HeadwallMVX::~VexaAcqEbus_HeadwallMVX()
{
    delete keepAliveTimer;
}

int VexaAcqEbus_HeadwallMVX::initializeAcquisition()
{
    return initializeEbusMake("acqmvx", [this] {
        int timeout = 2500;
        trace(QStringLiteral("acqmvx: in 3 %1").arg(timeout));
        emit displayMessage(QStringLiteral("Set AnswerTimeout to %1").arg(timeout));
        if (pluginApi->ExecuteCommandFn()(pluginHandle, "eBUS:Set Camera.AnswerTimeout", &timeout, nullptr, nullptr) !=
            0)
            emit displayMessage(pluginErrorHtml(pluginHandle));
        return 0;
    });
}

int VexaAcqEbus_HeadwallMVX::getMaxFrameRate(double *fps)
{
    double ms = 0.0;
    if (getExposure(&ms) != 0 || ms == 0.0)
        return -1;
    *fps = 1000.0 / ms;
    return 0;
}

// ---- MV.C NIR

VexaAcqEbus_Headwall_MVCNIR::VexaAcqEbus_Headwall_MVCNIR(QObject *parent) : VexaAcqEbus(parent)
{
    acquisitionType = 10;
}

int VexaAcqEbus_Headwall_MVCNIR::initializeAcquisition()
{
    const auto openShutter = [this] {
        bool open = true;
        const int r =
            pluginApi->ExecuteCommandFn()(pluginHandle, "Headwall MV.C NIR:Set Shutter.Open", &open, nullptr, nullptr);
        if (r != 0)
            emit displayMessage(pluginErrorHtml(pluginHandle));
        return r;
    };
    return initializeEbusMake("acqkiwi", openShutter, [this] {
        std::vector<char> mode(1024, '\0');
        if (pluginApi->GetFeatureEnumFn() &&
            pluginApi->GetFeatureEnumFn()(pluginHandle, "Correction_Mode", mode.data(), int(mode.size())) == 0) {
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
    return maxFrameRateByCommand("Avaldata:Get Camera.MaxFramerate", "acqaval", fps);
}
