// .cu3 files, read as the workbench reads them: the CU3 image asks the Cubert camera, which hands the two file
// commands to the Cubert-family plug-in; our plug-in is linked in and bound to the camera by hand. The input is one
// selector byte and the file. With the selector's low bit set the image keeps a geometry of its own (three more
// bytes before the file, small), as an image reopened from a project does while its file may have changed since.

#define VEXAACQ_DECLARE_EXPORTS
#include "acquisition/vexaacq_plugin.h"

#include "FuzzSupport.h"

#include "acquisition/VexaAcqCubert.h"
#include "acquisition/VexaAcqPluginApi.h"
#include "images/VexaImageCubertCU3.h"
#include "images/VexaSpectralCube.h"

#include <QImage>

#include <cstdint>
#include <memory>

namespace {

VexaAcqCubert &camera()
{
    static VexaAcqCubert *bound = [] {
        auto *c = new VexaAcqCubert;
        c->pluginApi = new VexaAcqPluginApi;
        auto set = [c](int entry, auto fn) { c->pluginApi->entries[entry] = reinterpret_cast<QFunctionPointer>(fn); };
        set(VexaAcqPluginApi::GetErrorCode, &vexaacq_GetErrorCode);
        set(VexaAcqPluginApi::GetErrorMsg, &vexaacq_GetErrorMsg);
        set(VexaAcqPluginApi::Release, &vexaacq_Release);
        set(VexaAcqPluginApi::ExecuteCommand, &vexaacq_ExecuteCommand);
        c->pluginHandle = vexaacq_Init("");
        return c;
    }();
    return *bound;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    if (size < 1)
        return 0;
    const bool ownGeometry = data[0] & 1;
    const size_t skip = ownGeometry ? 4 : 1;
    if (size < skip)
        return 0;
    const QByteArray file = fuzz::bytes(data + skip, size - skip);
    fuzz::writeScratch(QStringLiteral("scan.cu3"), file);
    const QString dir = fuzz::scratchDir();

    VexaAcqCubert &cubert = camera();
    VexaImageCubertCU3 image(QStringLiteral("scan"));
    if (ownGeometry) {
        image.width = data[1] % 16 + 1;
        image.height = data[2] % 16 + 1;
        image.bandCount = data[3] % 32 + 1;
    } else if (cubert.fillMetaData(dir, &image) != 0) {
        return 0;
    }
    VexaSpectralCube *loaded = nullptr;
    if (cubert.loadSpectralCube(dir, &image, &loaded) != 0)
        return 0;
    std::unique_ptr<VexaSpectralCube> cube(loaded);
    if (!cube || cube->width != image.width || cube->lines != image.height || cube->bands != image.bandCount)
        fuzz::fail("the cube does not have the image's geometry");
    float low = 0, high = 0;
    cube->bandDisplayRange(cube->bands - 1, 0.01f, 0.99f, &low, &high);
    cube->bandImage(cube->bands - 1, low, high);
    return 0;
}
