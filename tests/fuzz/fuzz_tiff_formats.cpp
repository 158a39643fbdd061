// TIFF-based images read into cubes. The input is one selector byte and the file: the selector picks the format,
// and the file becomes that format's main file (for the band-folder formats, the first band picture of a scan
// folder). The cube is then probed the way the window probes a freshly loaded one.

#include "FuzzSupport.h"

#include "images/VexaFormatRegistry.h"
#include "images/VexaImage.h"
#include "images/VexaSpectralCube.h"

#include <QDir>

#include <memory>
#include <vector>

namespace {

struct Target {
    int format;
    const char *file; // where the input goes inside the scratch folder
};

const Target kTargets[] = {
    {VexaFormatCubertTIFF, "img.tiff"},
    {VexaFormatSilios, "img.tiff"},
    {VexaFormatCubert, "img_cube.tiff"},
    {VexaFormatSpectrocam, "img/a_F1_500_b.tif"},
    {VexaFormatTiffStack, "img/img_ch_0001_w_a_500.tif"},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    if (size < 1)
        return 0;
    const Target &t = kTargets[data[0] % (sizeof kTargets / sizeof kTargets[0])];
    const QString dir = fuzz::scratchDir();
    QDir(dir).mkpath(QStringLiteral("img"));
    for (const Target &other : kTargets)
        fuzz::removeScratch(QString::fromLatin1(other.file));
    fuzz::writeScratch(QString::fromLatin1(t.file), fuzz::bytes(data + 1, size - 1));

    std::unique_ptr<VexaImage> image(VexaFormatRegistry::createImage(t.format, QStringLiteral("img")));
    if (image->loadMetaData(dir) != 0)
        return 0;
    std::unique_ptr<VexaSpectralCube> cube(image->loadCube(dir));
    if (!cube || cube->bands < 1 || cube->width < 1 || cube->lines < 1)
        return 0;
    if (cube->width != image->width || cube->lines != image->height || cube->bands != image->bandCount)
        fuzz::fail("the cube does not have the size the header reading gave the image");
    float low = 0, high = 0;
    cube->bandDisplayRange(cube->bands - 1, 0.01f, 0.99f, &low, &high);
    cube->bandImage(cube->bands - 1, low, high);
    std::vector<float> mean(size_t(cube->bands));
    cube->meanSpectrum(0, 0, cube->width, cube->lines, mean.data());
    return 0;
}
