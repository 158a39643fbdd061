/*
 * Packs a BIL uint16 cube into one block: a header, a run-length copy of a foreground mask and the
 * spectra of the mask's non-zero pixels. setCube and setMask come first, in either order; setMask
 * encodes at once, and the size queries and compress rely on the resulting length and foreground
 * count. Cube and mask are kept as bare pointers and read again by compress, so both must stay
 * alive and unchanged until then. A failure leaves its code and text in lastErrorCode and
 * lastErrorMessage.
 */
#include "images/VexaCompressor.h"

#include "images/VexaCubeTypes.h"
#include "images/VexaSpectralCube.h"
#include "platform/VexaError.h"

#include <QImage>
#include <QtEndian>

#include <climits>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Needs no alignment of the target, which the mask runs depend on: the count of the first run
// starts at offset 9.
template <typename T> void putLE(char *at, T value)
{
    qToLittleEndian(value, at);
}

} // namespace

void vexa::vnz::foregroundColumns(const uchar *row, int width, std::vector<int> *columns)
{
    columns->clear();
    for (int x = 0; x < width; ++x)
        if (row[x] != 0)
            columns->push_back(x);
}

VexaCompressor::VexaCompressor() = default;

VexaCompressor::~VexaCompressor()
{
    delete[] m_maskBlock;
}

// The precise code goes to lastErrorCode, while the return value is -1 for everything but a
// missing cube (-3301) or mask (-3302).
int VexaCompressor::fail(int code, const QString &text)
{
    lastErrorCode = code;
    lastErrorMessage = vexaErrorMessage(code, text);
    return code == -3301 || code == -3302 ? code : -1;
}

int VexaCompressor::setCube(const VexaSpectralCube *cube)
{
    if (!cube || cube->layout != VexaLayoutBIL || cube->dataType != VexaTypeUInt16)
        return fail(-1, QStringLiteral("Unsupported data type or layout"));
    m_cube = cube;
    return 0;
}

int VexaCompressor::setMask(const QImage *mask)
{
    m_mask = mask;
    // Room for the worst case, every pixel a run of its own, so that any mask can be encoded; the buffer is kept
    // for the following masks and grows only when one of them could need more.
    if (mask) {
        const qint64 needed =
            vexa::vnz::kMaskHeaderBytes + qint64(vexa::vnz::kRunBytes) * mask->width() * mask->height();
        // A mask whose worst case exceeds INT_MAX gets no larger buffer; it can still be encoded
        // into the present one when its runs are few, and writeRun stops it when they are not.
        if (needed > maskBlockCapacity && needed <= INT_MAX) {
            delete[] m_maskBlock;
            m_maskBlock = new (std::nothrow) uchar[size_t(needed)];
            // Capacity 0 after a failed allocation makes the next setMask try again.
            maskBlockCapacity = m_maskBlock ? int(needed) : 0;
        }
    }
    maskBlockLength = 0;
    foregroundCount = 0;
    return encodeMask();
}

int VexaCompressor::encodeMask()
{
    // A picture without pixels is the mask of an empty cube.
    if (!m_mask || (!m_mask->isNull() && m_mask->format() != QImage::Format_Indexed8) || m_mask->width() > 65535 ||
        m_mask->height() > 65535)
        return fail(-1, QStringLiteral("mask image missing or wrong format"));
    if (!m_maskBlock)
        return fail(-1, QStringLiteral("buffer not allocated"));
    if (maskBlockCapacity < vexa::vnz::kMaskHeaderBytes)
        return fail(-1, QStringLiteral("Buffer too small"));
    char *out = reinterpret_cast<char *>(m_maskBlock);
    std::memcpy(out, "MSK1", 4);
    const int w = m_mask->width(), h = m_mask->height();
    putLE<quint16>(out + 4, quint16(w));
    putLE<quint16>(out + 6, quint16(h));
    if (h == 0 || w == 0) {
        maskBlockLength = vexa::vnz::kMaskHeaderBytes;
        foregroundCount = 0;
        return 0;
    }
    qint64 offset = vexa::vnz::kMaskHeaderBytes;
    qint64 foreground = 0;
    // The first pixel opens the first run. A 5 x 1 mask of 0 0 7 7 7 gives the runs (0, 2) and (7,
    // 3), so a block of 8 + 2 * 5 = 18 bytes and a foreground count of 3.
    uchar value = m_mask->constScanLine(0)[0];
    qint64 count = 0;
    const auto writeRun = [&]() {
        if (offset + vexa::vnz::kRunBytes > maskBlockCapacity)
            return false;
        out[offset] = char(value);
        putLE<qint32>(out + offset + 1, qint32(count));
        offset += vexa::vnz::kRunBytes;
        if (value != 0)
            foreground += count;
        return true;
    };
    for (int y = 0; y < h; ++y) {
        const uchar *row = m_mask->constScanLine(y);
        int x = 0;
        while (x < w) {
            // Extend the current run over the equal bytes of the row at once.
            int end = x;
            while (end < w && row[end] == value)
                ++end;
            count += end - x;
            x = end;
            // The end of a row leaves the run open, so equal pixels at the start of the next row
            // extend it; only a changed value closes it here.
            if (x < w) {
                if (!writeRun()) {
                    // Length 0 is what makes compress refuse the partly written mask.
                    maskBlockLength = 0;
                    foregroundCount = 0;
                    return fail(-1, QStringLiteral("Buffer too small"));
                }
                value = row[x];
                count = 0;
            }
        }
    }
    // No differing pixel follows the last run to close it, so it is written after the loop.
    if (!writeRun()) {
        maskBlockLength = 0;
        foregroundCount = 0;
        return fail(-1, QStringLiteral("Buffer too small"));
    }
    maskBlockLength = int(offset);
    foregroundCount = int(foreground);
    return 0;
}

int VexaCompressor::maskedDataBytes(qint64 *size)
{
    if (!m_cube)
        return fail(-3301, QStringLiteral("Cube not set"));
    if (!m_mask)
        return fail(-3302, QStringLiteral("Mask not set"));
    *size = qint64(m_cube->bands) * foregroundCount * 2;
    return 0;
}

int VexaCompressor::cubeSizeBytes(qint64 *size)
{
    if (!m_cube)
        return fail(-3301, QStringLiteral("Cube not set"));
    *size = m_cube->sizeBytes();
    return 0;
}

int VexaCompressor::compressedSizeBytes(qint64 *size)
{
    if (!m_mask) {
        fail(-3302, QStringLiteral("Mask not set"));
        return -1;
    }
    qint64 data = 0;
    // A missing cube comes back as -1 here; the -3301 remains in lastErrorCode.
    if (maskedDataBytes(&data) != 0)
        return -1;
    *size = vexa::vnz::kHeaderBytes + vexa::vnz::kTrailerBytes + maskBlockLength + data;
    return 0;
}

int VexaCompressor::compress(char *buffer, qint64 capacity)
{
    qint64 data = 0;
    if (maskedDataBytes(&data) != 0)
        return -1;
    const VexaSpectralCube &cube = *m_cube;
    // The mask decides which samples are read; one of another size would read outside the cube.
    if (m_mask->width() != cube.width || m_mask->height() != cube.lines || maskBlockLength == 0)
        return fail(-1, QStringLiteral("mask image missing or wrong format"));
    // The header stores each dimension in 16 bits, so a larger one would be cut off silently.
    if (cube.width > 65535 || cube.lines > 65535 || cube.bands > 65535)
        return fail(-1, QStringLiteral("Cube of %1 x %2 x %3 cannot be described by the block (at most 65535 each)")
                            .arg(cube.width)
                            .arg(cube.lines)
                            .arg(cube.bands));
    if (!cube.data || cube.sampleCount() <= 0)
        return fail(-1, QStringLiteral("Unsupported data type or layout"));
    // The trailer that compressedSizeBytes adds is neither written nor required here.
    const qint64 needed = vexa::vnz::kHeaderBytes + maskBlockLength + data;
    if (!buffer || capacity < needed)
        return fail(-1, QStringLiteral("Buffer too small"));

    std::memcpy(buffer, "VNZ1", 4);
    buffer[4] = char(cube.layout);
    buffer[5] = char(cube.dataType);
    putLE<quint16>(buffer + 6, quint16(cube.width));
    putLE<quint16>(buffer + 8, quint16(cube.lines));
    putLE<quint16>(buffer + 10, quint16(cube.bands));
    putLE<qint64>(buffer + 12, qint64(maskBlockLength));
    putLE<qint64>(buffer + 20, data);
    std::memcpy(buffer + vexa::vnz::kHeaderBytes, m_maskBlock, size_t(maskBlockLength));

    char *out = buffer + vexa::vnz::kHeaderBytes + maskBlockLength;
    const int W = cube.width, B = cube.bands;
    const auto *samples = static_cast<const quint16 *>(cube.data);
    std::vector<int> columns;
    columns.reserve(size_t(W));
    std::vector<quint16> row;
    for (int y = 0; y < cube.lines; ++y) {
        vexa::vnz::foregroundColumns(m_mask->constScanLine(y), W, &columns);
        if (columns.empty())
            continue;
        // Gather the row's spectra band by band (reading the cube's rows in order), then store them in one copy.
        const size_t n = columns.size();
        row.resize(n * size_t(B));
        // Turns BIL into pixel order: with B = 3 and the columns 2 and 5, row[0..2] takes the
        // three bands of column 2 and row[3..5] those of column 5.
        for (int b = 0; b < B; ++b) {
            const quint16 *src = samples + (qint64(y) * B + b) * W;
            for (size_t j = 0; j < n; ++j)
                row[j * size_t(B) + size_t(b)] = qToLittleEndian(src[columns[j]]);
        }
        // The mask block has 5 bytes a run, so out need not be aligned for quint16; a byte copy
        // does not mind.
        std::memcpy(out, row.data(), row.size() * sizeof(quint16));
        out += row.size() * sizeof(quint16);
    }
    return 0;
}
