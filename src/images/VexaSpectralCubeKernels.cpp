// Band statistics and band rendering kernels of VexaSpectralCube. Each kernel is written once per interleave
// (as a template over the sample type) so that its inner loop walks memory with a constant stride.

#include "images/VexaSpectralCube.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

constexpr QRgb maskedColour = 0xFF00C8C8;

// Visits band b of every pixel line by line, calling f(v, x, y) with the sample as float.
template <typename T, typename F> void forBandBIP(const VexaSpectralCube &c, int b, F f)
{
    const qint64 W = c.width, B = c.bands;
    for (qint64 y = 0; y < c.lines; ++y) {
        const T *row = static_cast<const T *>(c.data) + y * W * B + b;
        for (qint64 x = 0; x < W; ++x)
            f(float(row[x * B]), x, y);
    }
}

template <typename T, typename F> void forBandBIL(const VexaSpectralCube &c, int b, F f)
{
    const qint64 W = c.width, B = c.bands;
    for (qint64 y = 0; y < c.lines; ++y) {
        const T *row = static_cast<const T *>(c.data) + (y * B + b) * W;
        for (qint64 x = 0; x < W; ++x)
            f(float(row[x]), x, y);
    }
}

template <typename T, typename F> void forBandBSQ(const VexaSpectralCube &c, int b, F f)
{
    const qint64 W = c.width, L = c.lines;
    for (qint64 y = 0; y < L; ++y) {
        const T *row = static_cast<const T *>(c.data) + (qint64(b) * L + y) * W;
        for (qint64 x = 0; x < W; ++x)
            f(float(row[x]), x, y);
    }
}

template <int Layout, typename T, typename F> void forBand(const VexaSpectralCube &c, int b, F f)
{
    if constexpr (Layout == VexaLayoutBIP)
        forBandBIP<T>(c, b, f);
    else if constexpr (Layout == VexaLayoutBIL)
        forBandBIL<T>(c, b, f);
    else
        forBandBSQ<T>(c, b, f);
}

// Calls body.template operator()<T>() for the sample types the kernels accept; false for the others.
template <typename Body> bool dispatchKernelType(int dataType, Body &&body)
{
    switch (dataType) {
    case VexaTypeUInt16:
        body(uint16_t());
        return true;
    case VexaTypeFloat32:
        body(float());
        return true;
    case VexaTypeUInt8:
        body(uint8_t());
        return true;
    case VexaTypeUInt32:
        body(uint32_t());
        return true;
    default:
        return false;
    }
}

template <int Layout, typename T> void buildHistogram(const VexaSpectralCube &c, int band, VexaBandHistogram &rec)
{
    // The first sample that takes part starts both values; starting from the infinities gives the same result
    // without a branch per sample. Only the BIP kernel leaves infinite float samples out; the others take every
    // sample, infinities included, but a NaN never becomes the minimum or maximum (not even as the first sample,
    // which would make the whole range NaN).
    float mn = std::numeric_limits<float>::infinity(), mx = -std::numeric_limits<float>::infinity();
    bool any = false;
    forBand<Layout, T>(c, band, [&](float v, qint64, qint64) {
        if constexpr (std::is_floating_point_v<T>) {
            if constexpr (Layout == VexaLayoutBIP) {
                if (!std::isfinite(v))
                    return;
            } else if (std::isnan(v)) {
                return;
            }
        }
        mn = v < mn ? v : mn;
        mx = v > mx ? v : mx;
    });
    any = !(mn > mx);
    if (!any)
        mn = mx = 0.0f;
    const float step = 1.0f / ((mx - mn) / 100.0f);
    // Four sets of counters, chosen by column, so runs of equal neighbours do not serialise on one counter.
    uint32_t counts[4][100] = {};
    forBand<Layout, T>(c, band, [&](float v, qint64 x, qint64) {
        // Branch-free: a sample outside (minimum, maximum) adds 0 to a clamped bin. The clamps also keep rounding
        // at the top, NaN and an infinite range inside 0 .. 99.
        const uint32_t inside = uint32_t(v > mn) & uint32_t(v < mx);
        float t = (v - mn) * step;
        t = t > 0.0f ? t : 0.0f;
        t = t < 99.0f ? t : 99.0f;
        counts[x & 3][int(t)] += inside;
    });
    qint64 n = 0;
    double merged[100];
    for (int k = 0; k < 100; ++k) {
        merged[k] = double(counts[0][k]) + counts[1][k] + counts[2][k] + counts[3][k];
        n += qint64(merged[k]);
    }
    if (n == 0) {
        // No interior sample: every bin is neither below nor above any fraction, as 0 / 0 would give.
        for (float &b : rec.bins)
            b = std::numeric_limits<float>::quiet_NaN();
    } else {
        const float f = 1.0f / float(n);
        float prev = 0.0f;
        for (int k = 0; k < 100; ++k) {
            prev = float(merged[k]) * f + prev;
            rec.bins[k] = prev;
        }
    }
    rec.minimum = mn;
    rec.maximum = mx;
}

template <int Layout> void buildHistogramFor(const VexaSpectralCube &c, int band, VexaBandHistogram &rec)
{
    rec.minimum = 0.0f;
    rec.maximum = 0.0f;
    std::memset(rec.bins, 0, sizeof(rec.bins));
    if (!c.data || band < 0 || band >= c.bands || c.width <= 0 || c.lines <= 0)
        return;
    dispatchKernelType(c.dataType, [&](auto tag) { buildHistogram<Layout, decltype(tag)>(c, band, rec); });
}

// Index of a sample: 0 below low, 255 above high, ceil(v * f - o) in between (float arithmetic). A band whose
// range is empty (a constant band under auto-stretch) maps to 0 at or below low and 255 above; NaN gives 0.
struct IndexMap {
    float low, high, f, o;
    bool empty;
    IndexMap(float lo, float hi) : low(lo), high(hi)
    {
        empty = !(hi > lo);
        const float r = float(1.0 / (double(hi) - double(lo)));
        f = 253.0f * r;
        o = lo * 253.0f * r;
    }
    uchar operator()(float v) const
    {
        if (v < low)
            return 0;
        if (v > high)
            return 255;
        if (empty || std::isnan(v))
            return 0;
        // ceil() without a library call: t lies in about -1 .. 254 here, where truncation plus one step up for a
        // fraction equals the ceiling.
        const float t = v * f - o;
        if (!(t > 0.0f))
            return 0;
        if (t >= 253.0f)
            return 253;
        const int i = int(t);
        return uchar(i + (t > float(i) ? 1 : 0));
    }
};

template <int Layout> QImage renderBand(const VexaSpectralCube &c, int band, float low, float high)
{
    if (band < 0 || band >= c.bands || !c.data || c.width <= 0 || c.lines <= 0)
        return QImage();
    QImage image(c.width, c.lines, QImage::Format_Indexed8);
    if (image.isNull())
        return QImage();
    const IndexMap map(low, high);
    uchar *bits = image.bits();
    const qint64 stride = image.bytesPerLine();
    const bool done = dispatchKernelType(c.dataType, [&](auto tag) {
        using T = decltype(tag);
        forBand<Layout, T>(c, band, [&](float v, qint64 x, qint64 y) { bits[y * stride + x] = map(v); });
    });
    if (!done)
        return QImage();
    if (c.colorTable)
        image.setColorTable(*c.colorTable);
    return image;
}

template <int Layout, typename T> void sumRange(const VexaSpectralCube &c, int first, int last, float *out)
{
    for (int b = first; b <= last; ++b)
        forBand<Layout, T>(c, b, [&](float v, qint64 x, qint64 y) { out[y * c.width + x] += v; });
}

template <int Layout> void sumBandRange(const VexaSpectralCube &c, int first, int last, float *out)
{
    const qint64 n = qint64(c.width) * c.lines;
    if (!out || n <= 0)
        return;
    std::memset(out, 0, size_t(n) * sizeof(float));
    if (!c.data || first > last)
        return;
    first = std::max(first, 0);
    last = std::min(last, c.bands - 1);
    dispatchKernelType(c.dataType, [&](auto tag) { sumRange<Layout, decltype(tag)>(c, first, last, out); });
}

bool maskUsable(const QImage &mask, int w, int h)
{
    return !mask.isNull() && mask.depth() == 8 && mask.width() >= w && mask.height() >= h;
}

} // namespace

void VexaSpectralCube::buildBandHistogramBIP(int band, VexaBandHistogram &record) const
{
    buildHistogramFor<VexaLayoutBIP>(*this, band, record);
}

void VexaSpectralCube::buildBandHistogramBIL(int band, VexaBandHistogram &record) const
{
    buildHistogramFor<VexaLayoutBIL>(*this, band, record);
}

void VexaSpectralCube::buildBandHistogramBSQ(int band, VexaBandHistogram &record) const
{
    buildHistogramFor<VexaLayoutBSQ>(*this, band, record);
}

void VexaSpectralCube::bandDisplayRange(int band, float lowFraction, float highFraction, float *low, float *high)
{
    if (band < 0 || band >= bands || layout < VexaLayoutBIP || layout > VexaLayoutBSQ) {
        if (low)
            *low = 0.0f;
        if (high)
            *high = 0.0f;
        return;
    }
    if (!bandHistograms) {
        bandHistograms.reset(new VexaBandHistogram[size_t(bands)]); // records start at -1 / -1
    }
    VexaBandHistogram &rec = bandHistograms[size_t(band)];
    if (rec.minimum == -1.0f && rec.maximum == -1.0f) {
        if (layout == VexaLayoutBIP)
            buildBandHistogramBIP(band, rec);
        else if (layout == VexaLayoutBIL)
            buildBandHistogramBIL(band, rec);
        else
            buildBandHistogramBSQ(band, rec);
    }
    int i = 0;
    while (i < 100 && rec.bins[i] < lowFraction)
        ++i;
    int c = 0;
    while (c < 100 && rec.bins[99 - c] > highFraction)
        ++c;
    // Summed in double: in float, minimum + 100 x w can fall an ulp short of the maximum, and the brightest pixel
    // of a band stretched over its full range would then render as saturated.
    const double w = (double(rec.maximum) - double(rec.minimum)) / 100.0;
    if (low)
        *low = float(rec.minimum + i * w);
    if (high)
        *high = float(rec.minimum + (101 - c) * w);
}

QImage VexaSpectralCube::bandImage(int band, float low, float high) const
{
    switch (layout) {
    case VexaLayoutBIP:
        return bandImageBIP(band, low, high);
    case VexaLayoutBIL:
        return bandImageBIL(band, low, high);
    case VexaLayoutBSQ:
        return bandImageBSQ(band, low, high);
    default:
        return QImage();
    }
}

QImage VexaSpectralCube::bandImageBIP(int band, float low, float high) const
{
    return renderBand<VexaLayoutBIP>(*this, band, low, high);
}

QImage VexaSpectralCube::bandImageBIL(int band, float low, float high) const
{
    return renderBand<VexaLayoutBIL>(*this, band, low, high);
}

QImage VexaSpectralCube::bandImageBSQ(int band, float low, float high) const
{
    return renderBand<VexaLayoutBSQ>(*this, band, low, high);
}

QImage VexaSpectralCube::maskedBandImage(int band, float low, float high, const QImage &mask) const
{
    const QImage grey = bandImage(band, low, high);
    if (grey.isNull() || !maskUsable(mask, width, lines))
        return QImage();
    QImage out(width, lines, QImage::Format_ARGB32);
    for (int y = 0; y < lines; ++y) {
        const uchar *g = grey.constScanLine(y);
        const uchar *m = mask.constScanLine(y);
        QRgb *o = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < width; ++x)
            o[x] = m[x] ? QRgb(0xFF000000u + uint(g[x]) * 0x010101u) : maskedColour;
    }
    return out;
}

float VexaSpectralCube::sampleMeanLevel() const
{
    if (bands <= 0)
        return 0.0f;
    QVector<double> spec(bands, 0.0);
    const float factor = 1.0f / float(bands);
    float acc = 0.0f;
    const int probes[3][2] = {{width / 2, lines / 2}, {3 * width / 4, 3 * lines / 4}, {width / 4, lines / 4}};
    for (const auto &p : probes) {
        spectrum(p[0], p[1], spec); // a probe outside the cube leaves the previous values in place
        for (int b = 0; b < bands; ++b)
            acc += float(spec[b]) * factor;
    }
    return acc;
}

static QImage composite(const VexaSpectralCube &c, int red, int green, int blue, float low, float high,
                        const QImage *mask)
{
    const QImage r = c.bandImage(red, low, high);
    const QImage g = c.bandImage(green, low, high);
    const QImage b = c.bandImage(blue, low, high);
    if (r.isNull() || g.isNull() || b.isNull())
        return QImage();
    if (mask && !maskUsable(*mask, c.width, c.lines))
        return QImage();
    QImage out(c.width, c.lines, QImage::Format_ARGB32);
    for (int y = 0; y < c.lines; ++y) {
        const uchar *pr = r.constScanLine(y), *pg = g.constScanLine(y), *pb = b.constScanLine(y);
        const uchar *m = mask ? mask->constScanLine(y) : nullptr;
        QRgb *o = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < c.width; ++x)
            o[x] = (m && !m[x]) ? maskedColour : QRgb(0xFF000000u | uint(pr[x]) << 16 | uint(pg[x]) << 8 | pb[x]);
    }
    return out;
}

QImage VexaSpectralCube::rgbImage(int red, int green, int blue, float low, float high) const
{
    return composite(*this, red, green, blue, low, high, nullptr);
}

QImage VexaSpectralCube::maskedRgbImage(int red, int green, int blue, float low, float high, const QImage &mask) const
{
    return composite(*this, red, green, blue, low, high, &mask);
}

void sumBandRangeBIP(const VexaSpectralCube &cube, int first, int last, float *out)
{
    sumBandRange<VexaLayoutBIP>(cube, first, last, out);
}

void sumBandRangeBIL(const VexaSpectralCube &cube, int first, int last, float *out)
{
    sumBandRange<VexaLayoutBIL>(cube, first, last, out);
}

void sumBandRangeBSQ(const VexaSpectralCube &cube, int first, int last, float *out)
{
    sumBandRange<VexaLayoutBSQ>(cube, first, last, out);
}
