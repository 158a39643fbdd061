// The run-length label pictures ("MBA01") of the project file: decoding, re-encoding and cropping the runs must
// agree with each other on every array the decoder accepts.

#include "FuzzSupport.h"

#include "images/VexaLabelStorage.h"

#include <QImage>

#include <cstring>

namespace {

const qint64 kMaxCheckedPixels = qint64(1) << 22;

// Pixels only: the decoder gives no colour table, a copied picture keeps its source's.
bool samePixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width())) != 0)
            return false;
    return true;
}

int nonZeroPixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar *row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            n += row[x] != 0;
    }
    return n;
}

void checkCrop(const QByteArray &runs, const QImage &picture, const QRect &rect)
{
    int n = 0;
    const QByteArray cropped =
        vexaCropLabelRuns(runs, picture.width(), picture.height(), rect.x(), rect.y(), rect.width(), rect.height(), &n);
    int decodedCount = 0;
    const QImage back = vexaDecodeLabelRuns(cropped, &decodedCount);
    // QImage::copy fills what lies outside the picture with index 0, as the crop of the runs must.
    const QImage expected = picture.copy(rect);
    if (!samePixels(back, expected))
        fuzz::fail("cropped runs differ from the crop of the decoded picture");
    if (n != decodedCount || n != nonZeroPixels(expected))
        fuzz::fail("non-zero count of cropped runs is wrong");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    const QByteArray runs = fuzz::bytes(data, size);
    int count = 0;
    const QImage picture = vexaDecodeLabelRuns(runs, &count);
    if (picture.isNull()) {
        // The image keeps the runs of a picture it could not decode; cropping them must still be safe.
        int n = 0;
        vexaCropLabelRuns(runs, 4, 3, 1, 1, 2, 2, &n);
        return 0;
    }
    // The oracles below walk the picture several times; a picture this large only tells whether decoding it is safe.
    if (qint64(picture.width()) * picture.height() > kMaxCheckedPixels)
        return 0;
    if (count != nonZeroPixels(picture))
        fuzz::fail("non-zero count of decoded runs is wrong");

    int encodedCount = 0;
    const QByteArray encoded = vexaEncodeLabelRuns(picture, &encodedCount);
    int again = 0;
    if (!samePixels(vexaDecodeLabelRuns(encoded, &again), picture) || encodedCount != count || again != count)
        fuzz::fail("re-encoded runs do not decode to the same picture");

    const int w = picture.width(), h = picture.height();
    checkCrop(runs, picture, QRect(w / 4, h / 3, w / 2 + 1, h / 2 + 1));
    checkCrop(runs, picture, QRect(-1, -2, w + 3, h + 1));
    // The image hands the crop its own size, which a damaged record may state differently from the runs.
    int n = 0;
    vexaCropLabelRuns(runs, w + 1, h, 0, 0, w, h + 1, &n);
    return 0;
}
