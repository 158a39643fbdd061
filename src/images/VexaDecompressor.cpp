#include "images/VexaDecompressor.h"

#include "images/VexaCompressor.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaSpectralCube.h"
#include "platform/VexaError.h"

#include <QImage>
#include <QtEndian>

#include <cstring>
#include <memory>

namespace {

template <typename T> T getLE(const char *at)
{
    return qFromLittleEndian<T>(at);
}

// Calls f(value, first pixel, count) for the runs of a mask block in order, each cut to the pixels that are left
// (only whole runs are read; a count beyond the last pixel ends the mask). Returns the pixels the runs cover.
template <typename F> qint64 forEachRun(const char *block, qint64 length, qint64 total, F f)
{
    qint64 pixel = 0;
    for (qint64 at = vexa::vnz::kMaskHeaderBytes; at + vexa::vnz::kRunBytes <= length && pixel < total;
         at += vexa::vnz::kRunBytes) {
        const qint64 count = qMin<qint64>(qMax<qint32>(getLE<qint32>(block + at + 1), 0), total - pixel);
        f(uchar(block[at]), pixel, count);
        pixel += count;
    }
    return pixel;
}

} // namespace

VexaDecompressor::VexaDecompressor() = default;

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

void VexaDecompressor::expectGeometry(int width, int lines, int bands)
{
    m_expectedWidth = width;
    m_expectedLines = lines;
    m_expectedBands = bands;
}

int VexaDecompressor::decodeMask(const char *block, qint64 length)
{
    if (!block || length < 4 || std::memcmp(block, "MSK1", 4) != 0)
        return fail(-3401, QStringLiteral("Unknown mask image format"));
    if (!mask || (!mask->isNull() && mask->format() != QImage::Format_Indexed8))
        return fail(-3401, QStringLiteral("Unknown mask image format"));
    const qint64 w = mask->width(), h = mask->height();
    const bool straight = mask->bytesPerLine() == w;
    uchar *bits = mask->bits();
    const auto paint = [&](uchar value, qint64 pixel, qint64 count) {
        if (count <= 0)
            return;
        if (straight) {
            std::memset(bits + pixel, value, size_t(count));
            return;
        }
        while (count > 0) {
            const qint64 y = pixel / w, x = pixel % w;
            const qint64 n = qMin(count, w - x);
            std::memset(mask->scanLine(int(y)) + x, value, size_t(n));
            pixel += n;
            count -= n;
        }
    };
    const qint64 covered = forEachRun(block, length, w * h, paint);
    // Each pixel is written once: what no run covers is background.
    paint(0, covered, w * h - covered);
    return 0;
}

int VexaDecompressor::decompress(const char *block, qint64 size)
{
    if (!block || size < vexa::vnz::kHeaderBytes)
        return fail(-3401, QStringLiteral("Buffer too small"));
    if (std::memcmp(block, "VNZ", 3) != 0)
        return fail(-3402, QStringLiteral("Wrong format, expects VNZ"));
    if (block[3] != '1')
        return fail(-3403, QStringLiteral("Unsupported version"));
    if (block[4] != VexaLayoutBIL)
        return fail(-3404, QStringLiteral("Unsupported output cube layout (expects BIL)"));
    if (block[5] != VexaTypeUInt16)
        return fail(-3404, QStringLiteral("Unsupported output cube data type (expects uint16)"));
    const int W = getLE<quint16>(block + 6);
    const int L = getLE<quint16>(block + 8);
    const int B = getLE<quint16>(block + 10);
    const qint64 M = getLE<qint64>(block + 12);
    if (M < 0 || M > size - vexa::vnz::kHeaderBytes)
        return fail(-3401, QStringLiteral("Buffer too small"));
    if (!vexaGeometryFits(W, L, B))
        return fail(-3401, QStringLiteral("Cube of %1 x %2 x %3 cannot be held").arg(W).arg(L).arg(B));
    if (m_expectedWidth >= 0 && (W != m_expectedWidth || L != m_expectedLines || B != m_expectedBands))
        return fail(-3401, QStringLiteral("The block's cube of %1 x %2 x %3 is not the header's %4 x %5 x %6")
                               .arg(W)
                               .arg(L)
                               .arg(B)
                               .arg(m_expectedWidth)
                               .arg(m_expectedLines)
                               .arg(m_expectedBands));

    delete cube;
    cube = nullptr;
    delete mask;
    mask = new QImage(W, L, QImage::Format_Indexed8);
    if (mask->isNull() && qint64(W) * L > 0)
        return fail(-3401, QStringLiteral("Cannot allocate the %1 x %2 mask").arg(W).arg(L));
    QVector<QRgb> grey(256);
    for (int i = 0; i < 256; ++i)
        grey[i] = qRgb(i, i, i);
    mask->setColorTable(grey);
    const char *maskBlock = block + vexa::vnz::kHeaderBytes;
    if (decodeMask(maskBlock, M) != 0) {
        mask->fill(0); // refused before a run was read: nothing of the mask is left unwritten
        return -1;
    }

    // Everything below walks the runs, not the pixels: a block of a few runs may describe a plane of millions of
    // pixels, and the mask and the zeroed cube are the only whole-plane work.
    const qint64 total = qint64(W) * L;
    qint64 foreground = 0;
    forEachRun(maskBlock, M, total, [&](uchar value, qint64, qint64 count) { foreground += value ? count : 0; });
    // The pixel data must be there before the cube is allocated: a short block is refused without reading past it.
    const qint64 dataStart = vexa::vnz::kHeaderBytes + M;
    if (foreground * B * 2 > size - dataStart)
        return fail(-3401, QStringLiteral("Buffer too small"));

    auto result = std::make_unique<VexaSpectralCube>(VexaTypeUInt16, VexaLayoutBIL);
    const qint64 count = total * B;
    if (count > 0) {
        void *samples = VexaSpectralCube::allocateSamples(count, VexaTypeUInt16);
        if (!samples)
            return fail(-3401, QStringLiteral("Cannot allocate the %1 x %2 x %3 cube").arg(W).arg(L).arg(B));
        std::memset(samples, 0, size_t(count) * 2);
        result->setData(samples);
    }
    result->width = W;
    result->lines = L;
    result->bands = B;
    auto *out = static_cast<quint16 *>(result->data);
    // The foreground pixels in row-major order, each with its B samples: a run's pixels are consecutive there.
    const char *in = block + dataStart;
    forEachRun(maskBlock, M, total, [&](uchar value, qint64 pixel, qint64 n) {
        if (!value || B == 0)
            return;
        while (n > 0) {
            const qint64 y = pixel / W, x = pixel % W;
            const qint64 span = qMin<qint64>(n, W - x);
            quint16 *line = out + qint64(y) * B * W + x;
            for (qint64 j = 0; j < span; ++j, in += 2 * B)
                for (int b = 0; b < B; ++b)
                    line[qint64(b) * W + j] = getLE<quint16>(in + 2 * b);
            pixel += span;
            n -= span;
        }
    });
    cube = result.release();
    lastErrorCode = 0;
    return 0;
}
