// The simulated camera's JSON script, read when the plug-in is initialised with the folder that holds it. The
// plug-in is linked in and driven through its C entries as the workbench binds and streams a camera; the input is
// the script. Whatever geometry the plug-in accepts must describe frames it can write.

#define VEXAACQ_DECLARE_EXPORTS
#include "acquisition/vexaacq_plugin.h"

#include "FuzzSupport.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace {

// Frames the harness is willing to fetch; larger ones only show whether accepting the script is safe.
const int kMaxFrameBytes = 16 << 20;

void readFeatures(void *h)
{
    char text[64];
    int number = 0;
    double value = 0;
    for (const char *name : {"Width", "ExposureTime", "PixelFormat", "Gain"}) {
        vexaacq_GetFeatureInt(h, name, &number);
        vexaacq_GetFeatureBool(h, name, &number);
        vexaacq_GetFeatureDouble(h, name, &value);
        vexaacq_GetFeatureString(h, name, text, int(sizeof text));
        vexaacq_GetFeatureEnum(h, name, text, int(sizeof text));
    }
    int size = int(sizeof text);
    vexaacq_ExecuteCommand(h, "Camera:Get Camera.PixelFormat", text, &size, nullptr);
    vexaacq_ExecuteCommand(h, "Camera:Get Camera.Saturation", &number, nullptr, nullptr);
    vexaacq_ExecuteCommand(h, "Camera:commonInitializeLogger", nullptr, nullptr, nullptr);
}

void stream(void *h)
{
    const int64_t width = vexaacq_GetFrameWidth(h), height = vexaacq_GetFrameHeight(h);
    const int64_t bands = vexaacq_GetFrameBands(h);
    const int frameBytes = vexaacq_GetFrameSize(h);
    if (width < 1 || height < 1 || bands < 1 || frameBytes < width * height * bands)
        fuzz::fail("the frame size is smaller than the frame geometry");
    double nm = 0;
    for (int b = 0; b < bands; ++b)
        vexaacq_GetFrameWavelength(h, b, &nm);
    if (frameBytes > kMaxFrameBytes || vexaacq_StartAcquisition(h) != 0)
        return;
    std::vector<unsigned char> frame(static_cast<size_t>(frameBytes));
    for (int i = 0; i < 4; ++i) {
        uint64_t index = 0;
        vexaacq_GetFrame(h, frame.data(), &index, 1);
    }
    vexaacq_StopAcquisition(h);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::writeScratch(QStringLiteral("vexaacq_sim.json"), fuzz::bytes(data, size));
    // The plug-in appends every call to its log; a fresh log keeps the scratch folder small.
    fuzz::removeScratch(QStringLiteral("vexaacq_sim.log"));
    const QByteArray folder = fuzz::scratchDir().toLocal8Bit();
    void *h = vexaacq_Init(folder.constData());
    if (!h) {
        vexaacq_GetErrorCode(nullptr);
        vexaacq_GetErrorMsg(nullptr);
        return 0;
    }
    int major = 0, minor = 0, patch = 0;
    vexaacq_GetAPIVersion(&major, &minor, &patch);
    vexaacq_GetErrorMsg(h);
    vexaacq_ScanDevices(h);
    for (int i = 0; i < vexaacq_GetDeviceCount(h) && i < 4; ++i)
        vexaacq_GetDeviceName(h, i);
    readFeatures(h);
    if (vexaacq_OpenDevice(h, 0) == 0 && vexaacq_InitializeAcquisition(h) == 0) {
        vexaacq_DeviceIsSnapshot(h);
        double ms = 0;
        vexaacq_SetExposure(h, 2.5);
        vexaacq_GetExposure(h, &ms);
        vexaacq_GetFrameRate(h, &ms);
        stream(h);
        // Resampled to two bands, the frames change size.
        vexaacq_SetResamplingWavelengthCount(h, 2);
        vexaacq_SetResamplingWavelength(h, 0, 500);
        vexaacq_SetResamplingWavelength(h, 1, 600);
        vexaacq_SetResampling(h, 1);
        stream(h);
        vexaacq_CloseDevice(h, 0);
    }
    vexaacq_Release(h);
    return 0;
}
