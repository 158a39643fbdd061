#include "images/VexaLabelStorage.h"

#include "images/VexaCubeTypes.h"
#include "images/VexaImage.h"

#include <QImage>
#include <QtEndian>

#include <climits>
#include <cstdlib>

namespace {

const char kTag[] = "MBA01";

// Appends maximal runs; a run is written when the value changes or the stream ends.
class RunWriter {
public:
    RunWriter(int width, int height)
    {
        const int tagLen = int(sizeof(kTag)) - 1;
        putU32(quint32(tagLen * 2));
        for (int i = 0; i < tagLen; ++i) {
            m_out.append('\0');
            m_out.append(kTag[i]);
        }
        putU32(quint32(width));
        putU32(quint32(height));
    }
    void add(uchar value, qint64 n)
    {
        if (n <= 0)
            return;
        if (m_pending > 0 && value != m_value)
            flush();
        m_value = value;
        m_pending += n;
    }
    QByteArray finish(int *nonZero)
    {
        flush();
        if (nonZero)
            *nonZero = int(qMin<qint64>(m_nonZero, INT_MAX));
        return m_out;
    }

private:
    void putU32(quint32 v)
    {
        char b[4];
        qToBigEndian(v, b);
        m_out.append(b, 4);
    }
    void flush()
    {
        // A run longer than int32 cannot be stored in one record; split it (never happens for real pictures).
        while (m_pending > 0) {
            const qint64 n = qMin<qint64>(m_pending, INT_MAX);
            m_out.append(char(m_value));
            putU32(quint32(n));
            if (m_value)
                m_nonZero += n;
            m_pending -= n;
        }
    }
    QByteArray m_out;
    uchar m_value = 0;
    qint64 m_pending = 0;
    qint64 m_nonZero = 0;
};

// Reads the runs of an "MBA01" array one after another.
class RunReader {
public:
    explicit RunReader(const QByteArray &runs) : m_data(runs)
    {
        if (runs.size() < 4)
            return;
        const quint32 tagBytes = qFromBigEndian<quint32>(runs.constData());
        qint64 pos = 4 + (tagBytes == 0xFFFFFFFFu ? 0 : qint64(tagBytes));
        if (pos + 8 > runs.size())
            return;
        m_width = qFromBigEndian<qint32>(runs.constData() + pos);
        m_height = qFromBigEndian<qint32>(runs.constData() + pos + 4);
        m_pos = pos + 8;
        m_valid = true;
    }
    bool valid() const { return m_valid; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    // Next run with a positive count; false at the end of the array.
    bool next(uchar *value, qint64 *count)
    {
        while (m_valid && m_pos + 5 <= m_data.size()) {
            *value = uchar(m_data.at(int(m_pos)));
            const qint32 n = qFromBigEndian<qint32>(m_data.constData() + m_pos + 1);
            m_pos += 5;
            if (n > 0) {
                *count = n;
                return true;
            }
        }
        return false;
    }

private:
    const QByteArray &m_data;
    qint64 m_pos = 0;
    int m_width = 0;
    int m_height = 0;
    bool m_valid = false;
};

// A few bytes of runs can state any size, so the size is held against the largest plane an image may have
// before the picture is allocated.
bool geometryAcceptable(int w, int h)
{
    return vexaGeometryFits(w, h, 0);
}

// Hands out the value of consecutive pixel ranges of a run-length picture, in increasing position order.
class RunCursor {
public:
    RunCursor(const QByteArray &runs) : m_reader(runs) { advance(); }
    // Appends the pixels [from, to) of the flat picture to the writer.
    void copy(qint64 from, qint64 to, RunWriter &out)
    {
        while (from < to) {
            while (m_has && m_end <= from)
                advance();
            if (!m_has) {
                out.add(0, to - from);
                return;
            }
            if (m_start > from) { // cannot happen: runs are contiguous from 0
                out.add(0, qMin(m_start, to) - from);
                from = qMin(m_start, to);
                continue;
            }
            const qint64 stop = qMin(m_end, to);
            out.add(m_value, stop - from);
            from = stop;
        }
    }

private:
    void advance()
    {
        qint64 n = 0;
        m_start = m_end;
        m_has = m_reader.next(&m_value, &n);
        if (m_has)
            m_end = m_start + n;
    }
    RunReader m_reader;
    bool m_has = false;
    uchar m_value = 0;
    qint64 m_start = 0;
    qint64 m_end = 0;
};

} // namespace

QByteArray vexaEncodeLabelRuns(const QImage &image, int *nonZeroCount)
{
    if (image.format() != QImage::Format_Indexed8)
        return QByteArray();
    const int w = image.width();
    const int h = image.height();
    RunWriter out(w, h);
    for (int y = 0; y < h; ++y) {
        const uchar *row = image.constScanLine(y);
        int x = 0;
        while (x < w) {
            const uchar v = row[x];
            int e = x + 1;
            while (e < w && row[e] == v)
                ++e;
            out.add(v, e - x);
            x = e;
        }
    }
    return out.finish(nonZeroCount);
}

QImage vexaDecodeLabelRuns(const QByteArray &runs, int *nonZeroCount)
{
    RunReader in(runs);
    if (!in.valid() || !geometryAcceptable(in.width(), in.height()))
        return QImage();
    const int w = in.width();
    const int h = in.height();
    if (w <= 0 || h <= 0)
        return QImage(w, h, QImage::Format_Indexed8);
    // A few bytes of runs describe a whole plane, so decoding costs what the runs write and no more: the zeros
    // come from calloc (pages no run writes are never touched, and first-touched pages are dear), and the rows
    // lie end to end without padding, so that every run is one write however many rows it spans.
    auto *bits = static_cast<uchar *>(std::calloc(size_t(qint64(w) * h), 1));
    if (!bits)
        return QImage();
    QImage image(
        bits, w, h, w, QImage::Format_Indexed8, [](void *p) { std::free(p); }, bits);
    if (image.isNull()) {
        std::free(bits);
        return QImage();
    }
    const qint64 total = qint64(w) * h;
    qint64 pos = 0;
    qint64 nonZero = 0;
    uchar v = 0;
    qint64 n = 0;
    while (in.next(&v, &n)) {
        // Pixels past the end of the picture are neither written nor counted.
        if (pos >= total)
            break;
        qint64 left = qMin(n, total - pos);
        if (v == 0) {
            pos += left;
            continue;
        }
        nonZero += left;
        memset(bits + pos, v, size_t(left));
        pos += left;
    }
    if (nonZeroCount)
        *nonZeroCount = int(qMin<qint64>(nonZero, INT_MAX));
    return image;
}

QByteArray vexaCropLabelRuns(const QByteArray &runs, int width, int height, int x, int y, int w, int h,
                             int *nonZeroCount)
{
    w = qMax(0, w);
    h = qMax(0, h);
    RunWriter out(w, h);
    RunCursor cursor(runs);
    // In 64 bits: the rectangle may reach past the int32 range at its far edges.
    const qint64 c0 = qMax<qint64>(x, 0);
    const qint64 c1 = qMin<qint64>(qint64(x) + w, width);
    for (qint64 r = y; r < qint64(y) + h; ++r) {
        if (r < 0 || r >= height || c0 >= c1) {
            out.add(0, w);
            continue;
        }
        out.add(0, c0 - x);
        if (!runs.isNull())
            cursor.copy(r * width + c0, r * width + c1, out);
        else
            out.add(0, c1 - c0);
        out.add(0, qint64(x) + w - c1);
    }
    return out.finish(nonZeroCount);
}

namespace {

// Labels and separation share the run format; each plane keeps its own count of set pixels on the image.
QByteArray encodeCounting(VexaImage *image, const QImage &plane, int VexaImage::*count)
{
    int n = 0;
    QByteArray runs = vexaEncodeLabelRuns(plane, &n);
    if (!runs.isNull() && image)
        image->*count = n;
    return runs;
}

QImage decodeCounting(VexaImage *image, const QByteArray &runs, int VexaImage::*count)
{
    int n = 0;
    QImage out = vexaDecodeLabelRuns(runs, &n);
    if (image)
        image->*count = out.isNull() ? 0 : n;
    return out;
}

} // namespace

QByteArray encodeImageLabelRuns(VexaImage *image, const QImage &labels)
{
    return encodeCounting(image, labels, &VexaImage::labelledPixelCount);
}

QByteArray encodeLabelRuns(VexaImage *image, const QImage &separation)
{
    return encodeCounting(image, separation, &VexaImage::separationPixelCount);
}

QImage decodeLabelRuns(VexaImage *image, const QByteArray &runs)
{
    return decodeCounting(image, runs, &VexaImage::labelledPixelCount);
}

QImage decodeSeparationRuns(VexaImage *image, const QByteArray &runs)
{
    return decodeCounting(image, runs, &VexaImage::separationPixelCount);
}
