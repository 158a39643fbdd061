// The per-image record of the project file, read by the plain ENVI image class and by the one format class that
// stores fields of its own. An image that reads goes through the edits the window makes (labels out and back in,
// the separation picture, uncrop, a crop inside the image) and must read back after each save.

#include "FuzzSupport.h"

#include "images/VexaFormatRegistry.h"
#include "images/VexaImage.h"

#include <QDataStream>
#include <QImage>

#include <memory>

namespace {

void readsBack(const VexaImage &image, int formatId, const char *what)
{
    fuzz::readsBack([&](QDataStream &out) { image.save(out); },
                    [&](QDataStream &in) {
                        std::unique_ptr<VexaImage> back(VexaFormatRegistry::createImage(formatId, QString()));
                        return back->load(in) == 0;
                    },
                    what);
}

void readImage(const QByteArray &input, int formatId)
{
    QDataStream s(input);
    std::unique_ptr<VexaImage> image(VexaFormatRegistry::createImage(formatId, QString()));
    if (image->load(s) != 0)
        return;
    readsBack(*image, formatId, "an image record read from the input does not read back after saving it");

    image->setLabelImage(image->takeLabelImage());
    image->separationImage();
    if (image->rotation > 0)
        image->rotatedSeparationImage();
    image->uncrop();
    readsBack(*image, formatId, "an image read from the input does not read back after uncropping it");
    if (image->width > 2 && image->height > 2) {
        image->crop(1, 1, image->width - 2, image->height - 1);
        readsBack(*image, formatId, "an image read from the input does not read back after cropping it");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    const QByteArray input = fuzz::bytes(data, size);
    readImage(input, VexaFormatENVI);
    readImage(input, VexaFormatSenop);
    return 0;
}
