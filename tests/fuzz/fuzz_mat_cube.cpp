// MAT files read into cubes. The input is one selector byte and the file: the selector's low bit says whether a
// wavelength variable is named. The variables asked for are "cube" and "wl", the names the seeds use.

#include "FuzzSupport.h"

#include "images/VexaImageMatlab.h"
#include "images/VexaSpectralCube.h"

#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    if (size < 1)
        return 0;
    fuzz::writeScratch(QStringLiteral("img.mat"), fuzz::bytes(data + 1, size - 1));
    const QString dir = fuzz::scratchDir();
    VexaImageMatlab image(QStringLiteral("img"));
    image.setVarName(QStringLiteral("cube"), (data[0] & 1) ? QStringLiteral("wl") : QString());
    if (image.loadMetaData(dir) != 0)
        return 0;
    // The window allocates a label plane of the header's size at once: it must be a cube of samples, of a plane
    // the file can hold (zlib packs at most 1032 bytes into one).
    if (image.width < 1 || image.height < 1 || image.bandCount < 1)
        fuzz::fail("the header reading accepted a cube of no samples");
    if (qint64(image.width) * image.height > qint64(size) * 1032)
        fuzz::fail("the header reading accepted a plane larger than the file can hold");
    if (!image.wavelengths || image.wavelengths->size() != image.bandCount)
        fuzz::fail("the header reading left a wavelength list of another length than the band count");
    std::unique_ptr<VexaSpectralCube> cube(image.loadCube(dir));
    if (!cube)
        return 0;
    if (cube->width != image.width || cube->lines != image.height || cube->bands != image.bandCount)
        fuzz::fail("the cube does not have the size the header reading gave the image");
    if (cube->bands > 0 && cube->width > 0 && cube->lines > 0) {
        std::vector<float> mean(size_t(cube->bands));
        cube->meanSpectrum(0, 0, cube->width, cube->lines, mean.data());
    }
    return 0;
}
