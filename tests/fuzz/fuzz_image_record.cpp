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

// The edits walk whole label planes, which a record may size up to the largest plane an image may have; for an
// image beyond this only reading and saving its record tell anything, the rest is time per pixel.
const qint64 kMaxEditedPixels = qint64(1) << 22;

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
    if (qint64(image->width) * image->height > kMaxEditedPixels ||
        qint64(image->fullWidth) * image->fullHeight > kMaxEditedPixels)
        return;

    // The label runs state a size of their own, which need not be the image's.
    const QImage labels = image->takeLabelImage();
    if (qint64(labels.width()) * labels.height() > kMaxEditedPixels)
        return;
    image->setLabelImage(labels);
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
