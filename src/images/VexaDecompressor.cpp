#include "images/VexaDecompressor.h"

#include "images/VexaCompressor.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaSpectralCube.h"
#include "platform/VexaError.h"

#include <QImage>
#include <QtEndian>

#include <cstring>
#include <memory>
#include <vector>

namespace {

template <typename T> T getLE(const char *at)
{
    return qFromLittleEndian<T>(at);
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

int VexaDecompressor::decodeMask(const char *block, qint64 length)
{
    if (!block || length < 4 || std::memcmp(block, "MSK1", 4) != 0)
        return fail(-3401, QStringLiteral("Unknown mask image format"));
    if (!mask || (!mask->isNull() && mask->format() != QImage::Format_Indexed8))
        return fail(-3401, QStringLiteral("Unknown mask image format"));
    const qint64 w = mask->width(), h = mask->height();
    const qint64 total = w * h;
    const bool straight = mask->bytesPerLine() == w;
    uchar *bits = mask->bits();
    qint64 pixel = 0;
    // Only whole runs are read; a count beyond the last pixel ends the mask.
    for (qint64 at = vexa::vnz::kMaskHeaderBytes; at + vexa::vnz::kRunBytes <= length && pixel < total;
         at += vexa::vnz::kRunBytes) {
        const uchar value = uchar(block[at]);
        const qint64 count = qMin<qint64>(qMax<qint32>(getLE<qint32>(block + at + 1), 0), total - pixel);
        if (straight) {
            std::memset(bits + pixel, value, size_t(count));
            pixel += count;
            continue;
        }
        qint64 left = count;
        while (left > 0) {
            const qint64 y = pixel / w, x = pixel % w;
            const qint64 n = qMin(left, w - x);
            std::memset(mask->scanLine(int(y)) + x, value, size_t(n));
            pixel += n;
            left -= n;
        }
    }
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
    mask->fill(0);
    const char *maskBlock = block + vexa::vnz::kHeaderBytes;
    if (decodeMask(maskBlock, M) != 0)
        return -1;

    // The pixel data must be there before the cube is allocated: a short block is refused without reading past it.
    qint64 foreground = 0;
    for (int y = 0; y < L; ++y) {
        const uchar *m = mask->constScanLine(y);
        for (int x = 0; x < W; ++x)
            foreground += m[x] != 0;
    }
    const qint64 dataStart = vexa::vnz::kHeaderBytes + M;
    if (foreground * B * 2 > size - dataStart)
        return fail(-3401, QStringLiteral("Buffer too small"));

    auto result = std::make_unique<VexaSpectralCube>(VexaTypeUInt16, VexaLayoutBIL);
    const qint64 count = qint64(W) * L * B;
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
    const char *in = block + dataStart;
    std::vector<int> columns;
    std::vector<quint16> row;
    for (int y = 0; y < L; ++y) {
        vexa::vnz::foregroundColumns(mask->constScanLine(y), W, &columns);
        if (columns.empty())
            continue;
        const size_t n = columns.size();
        row.resize(n * size_t(B));
        std::memcpy(row.data(), in, row.size() * sizeof(quint16));
        in += row.size() * sizeof(quint16);
        for (int b = 0; b < B; ++b) {
            quint16 *dst = out + (qint64(y) * B + b) * W;
            for (size_t j = 0; j < n; ++j)
                dst[columns[j]] = qFromLittleEndian(row[j * size_t(B) + size_t(b)]);
        }
    }
    cube = result.release();
    lastErrorCode = 0;
    return 0;
}
