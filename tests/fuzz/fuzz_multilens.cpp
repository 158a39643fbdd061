// Pictures of multi-lens cameras: the input is the JPEG, read with three camera types of the settings file (a
// small grid of four lenses, one lens, and one picture size beyond the pixel limit). A picture that reads must
// give a cube of the registered size with one band per channel of the camera type.

#include "FuzzSupport.h"

#include "images/VexaFormatRegistry.h"
#include "images/VexaImageAgrowing.h"
#include "images/VexaSpectralCube.h"

#include <QCoreApplication>
#include <QVariant>

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    static const bool ready = [] {
        const QString ini =
            fuzz::writeScratch(QStringLiteral("vexa.ini"), "[Agrowing]\n"
                                                           "grid=\"64x48;2x2;R500G510,B520,G530,R540B550\"\n"
                                                           "single=\"16x16 32x8;1x1;R600G610B620\"\n"
                                                           "large=\"8200x8200;1x1;G700\"\n");
        QCoreApplication::instance()->setProperty("iniPath", ini);
        return true;
    }();
    (void)ready;
    fuzz::writeScratch(QStringLiteral("shot.jpg"), fuzz::bytes(data, size));
    std::unique_ptr<VexaImage> image(VexaFormatRegistry::createImage(VexaFormatAgrowing, QStringLiteral("shot")));
    if (image->loadMetaData(fuzz::scratchDir()) != 0)
        return 0;
    std::unique_ptr<VexaSpectralCube> cube(image->loadCube(fuzz::scratchDir()));
    if (cube && (cube->width != image->width || cube->lines != image->height || cube->bands != image->bandCount ||
                 cube->bands != qobject_cast<VexaImageAgrowing *>(image.get())->cameraType.bands.size()))
        fuzz::fail("a multi-lens cube of another size than its image");
    return 0;
}
