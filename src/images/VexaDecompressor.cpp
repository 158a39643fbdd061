/*
 * Turns a compressed cube block into a uint16 BIL cube and an 8-bit mask image. decompress parses
 * the block, holds its geometry against the program's limits and the one set by expectGeometry,
 * creates the mask, lets decodeMask paint it from the runs, and allocates and expands the cube
 * last. Refusals pass through fail, which leaves code and text in the object. expectGeometry has
 * to be called before the decompress it is meant for, and decodeMask works on the mask that
 * decompress creates.
 */
#include "images/VexaDecompressor.h"

#include "images/VexaCompressor.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaSpectralCube.h"
#include "images/vexa_scan_data.h"
#include "platform/VexaError.h"

#include <QImage>

#include <cstring>
#include <memory>

namespace {

// The mask's runs (the shared walk of vexa_scan_data.h) handed to a callable.
template <typename F> qint64 forEachRun(const char *block, qint64 length, qint64 total, F f)
{
    // The walker takes a plain function pointer, so the captureless lambda gets f back through the
    // context pointer. f lives in this stack frame, which is enough for a walk that ends before
    // the return.
    return vexa_vnz_runs(
        reinterpret_cast<const unsigned char *>(block), length, total,
        [](void *context, unsigned char value, int64_t pixel, int64_t count) {
            (*static_cast<F *>(context))(uchar(value), qint64(pixel), qint64(count));
        },
        &f);
}

} // namespace

VexaDecompressor::VexaDecompressor() = default;

// Frees what no caller took. A caller that takes cube or mask must null the field, or the object
// is deleted a second time here.
VexaDecompressor::~VexaDecompressor()
{
    delete cube;
    delete mask;
}

int VexaDecompressor::fail(int code, const QString &text)
{
    lastErrorCode = code;
    lastErrorMessage = vexaErrorMessage(code, text);
    return code;
}

// The values stay in force for later decompress calls until they are set again.
void VexaDecompressor::expectGeometry(int width, int lines, int bands)
{
    m_expectedWidth = width;
    m_expectedLines = lines;
    m_expectedBands = bands;
}

int VexaDecompressor::decodeMask(const char *block, qint64 length)
{
    if (!vexa_vnz_mask_known(reinterpret_cast<const unsigned char *>(block), length))
        return fail(-3401, QStringLiteral(VEXA_VNZ_UNKNOWN_MASK_TEXT));
    // The painting below writes one byte per pixel, so another pixel format is refused. A null
    // image passes, since a plane without pixels has one.
    if (!mask || (!mask->isNull() && mask->format() != QImage::Format_Indexed8))
        return fail(-3401, QStringLiteral(VEXA_VNZ_UNKNOWN_MASK_TEXT));
    const qint64 w = mask->width(), h = mask->height();
    // QImage pads its rows to multiples of four bytes: width 8 has no gap and a run is one memset,
    // while width 5 takes 8 bytes per row and must be painted row by row.
    const bool straight = mask->bytesPerLine() == w;
    uchar *bits = mask->bits();
    const auto paint = [&](uchar value, qint64 pixel, qint64 count) {
        if (count <= 0)
            return;
        if (straight) {
            std::memset(bits + pixel, value, size_t(count));
            return;
        }
        // Splits a run at the row ends. With w = 5, a run of 6 from pixel 3 writes 2 bytes at x =
        // 3 of row 0, then 4 bytes from x = 0 of row 1.
        while (count > 0) {
            const qint64 y = pixel / w, x = pixel % w;
            const qint64 n = qMin(count, w - x);
            std::memset(mask->scanLine(int(y)) + x, value, size_t(n));
            pixel += n;
            count -= n;
        }
    };
    // The result serves as the first pixel after the runs: with 100 pixels and covered = 60, the
    // call below clears pixels 60 to 99.
    const qint64 covered = forEachRun(block, length, w * h, paint);
    // Each pixel is written once: what no run covers is background.
    paint(0, covered, w * h - covered);
    return 0;
}

int VexaDecompressor::decompress(const char *data, qint64 size)
{
    vexa_vnz_block block;
    switch (vexa_vnz_open(data, size, &block)) {
    case VEXA_VNZ_OK:
        break;
    case VEXA_VNZ_MAGIC:
        return fail(-3402, QStringLiteral("Wrong format, expects VNZ"));
    case VEXA_VNZ_VERSION:
        return fail(-3403, QStringLiteral("Unsupported version"));
    case VEXA_VNZ_LAYOUT:
        return fail(-3404, QStringLiteral("Unsupported output cube layout (expects BIL)"));
    case VEXA_VNZ_TYPE:
        return fail(-3404, QStringLiteral("Unsupported output cube data type (expects uint16)"));
    default:
        return fail(-3401, QStringLiteral("Buffer too small"));
    }
    const int W = block.width, L = block.lines, B = block.bands;
    if (!vexaGeometryFits(W, L, B))
        return fail(-3401, QStringLiteral("Cube of %1 x %2 x %3 cannot be held").arg(W).arg(L).arg(B));
    // The sign of the width alone decides whether the comparison is made.
    if (m_expectedWidth >= 0 && (W != m_expectedWidth || L != m_expectedLines || B != m_expectedBands))
        return fail(-3401, QStringLiteral("The block's cube of %1 x %2 x %3 is not the header's %4 x %5 x %6")
                               .arg(W)
                               .arg(L)
                               .arg(B)
                               .arg(m_expectedWidth)
                               .arg(m_expectedLines)
                               .arg(m_expectedBands));

    delete cube;
    // Nulled at once because several returns below leave without a new cube, and the destructor
    // would delete the old one again.
    cube = nullptr;
    delete mask;
    mask = new QImage(W, L, QImage::Format_Indexed8);
    // A plane of no pixels also gives a null image, so null counts as a failed allocation only
    // when W * L is positive.
    if (mask->isNull() && qint64(W) * L > 0)
        return fail(-3401, QStringLiteral("Cannot allocate the %1 x %2 mask").arg(W).arg(L));
    QVector<QRgb> grey(256);
    for (int i = 0; i < 256; ++i)
        grey[i] = qRgb(i, i, i);
    mask->setColorTable(grey);
    if (decodeMask(reinterpret_cast<const char *>(block.mask), block.mask_bytes) != 0) {
        mask->fill(0); // refused before a run was read: nothing of the mask is left unwritten
        return -1;
    }

    // Everything below walks the runs, not the pixels: a block of a few runs may describe a plane of millions of
    // pixels, and the mask and the zeroed cube are the only whole-plane work. The pixel data must be there before
    // the cube is allocated: a short block is refused without reading past it.
    if (!vexa_vnz_pixels_fit(&block))
        return fail(-3401, QStringLiteral("Buffer too small"));

    // Held by a unique_ptr until it is complete, so the early return below frees it and cube stays
    // null.
    auto result = std::make_unique<VexaSpectralCube>(VexaTypeUInt16, VexaLayoutBIL);
    const qint64 count = qint64(W) * L * B;
    if (count > 0) {
        void *samples = VexaSpectralCube::allocateSamples(count, VexaTypeUInt16);
        if (!samples)
            return fail(-3401, QStringLiteral("Cannot allocate the %1 x %2 x %3 cube").arg(W).arg(L).arg(B));
        // The expansion fills in the pixels of the mask; the zeros written here are what remains
        // outside it.
        std::memset(samples, 0, size_t(count) * 2);
        result->setData(samples);
        vexa_vnz_expand_bil(&block, static_cast<quint16 *>(samples));
    }
    result->width = W;
    result->lines = L;
    result->bands = B;
    cube = result.release();
    lastErrorCode = 0;
    return 0;
}
