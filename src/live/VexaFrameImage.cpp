#include "live/VexaFrameImage.h"

#include "compute/VexaSimd.h"
#include "images/VexaCubeTypes.h"

#include <QtGlobal>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {

// Where the run of one band's pixels starts and how far apart they are, for the three layouts.
struct BandRun {
    qint64 first = 0;
    qint64 step = 1;
};

BandRun bandRun(const VexaFrameSource &s, int b)
{
    const qint64 w = s.width, l = s.lines, n = s.bands, line = s.line;
    switch (s.layout) {
    case VexaLayoutBIP:
        return {line * w * n + b, n};
    case VexaLayoutBIL:
        return {line * w * n + qint64(b) * w, 1};
    default:
        return {qint64(b) * w * l + line * w, 1};
    }
}

// Frames are converted in runs of contiguous samples. Band-interleaved frames hold each pixel's bands together:
// blocks of pixels and bands are converted into a tile on the stack, one run per pixel, and the tile is written out
// transposed, one image row per band.
constexpr int kTilePixels = 16, kTileBands = 256;

// The tile's np x nb indices (pixel-major) into nb image rows: whole 16 x 16 blocks by the classic four rounds of
// unpacking, the edges one byte at a time.
void transposeTile(const uint8_t *tile, int np, int nb, uint8_t *image, int stride)
{
    int p0 = 0;
#if defined(__SSE2__)
    for (; p0 + 16 <= np; p0 += 16) {
        int b0 = 0;
        for (; b0 + 16 <= nb; b0 += 16) {
            __m128i r[16], t[16];
            for (int i = 0; i < 16; ++i)
                r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(tile + (p0 + i) * kTileBands + b0));
            for (int i = 0; i < 8; ++i) {
                t[2 * i] = _mm_unpacklo_epi8(r[2 * i], r[2 * i + 1]);
                t[2 * i + 1] = _mm_unpackhi_epi8(r[2 * i], r[2 * i + 1]);
            }
            for (int q = 0; q < 4; ++q)
                for (int h = 0; h < 2; ++h) {
                    r[4 * q + 2 * h] = _mm_unpacklo_epi16(t[4 * q + h], t[4 * q + h + 2]);
                    r[4 * q + 2 * h + 1] = _mm_unpackhi_epi16(t[4 * q + h], t[4 * q + h + 2]);
                }
            for (int o = 0; o < 2; ++o)
                for (int h = 0; h < 4; ++h) {
                    t[8 * o + 2 * h] = _mm_unpacklo_epi32(r[8 * o + h], r[8 * o + h + 4]);
                    t[8 * o + 2 * h + 1] = _mm_unpackhi_epi32(r[8 * o + h], r[8 * o + h + 4]);
                }
            for (int i = 0; i < 8; ++i) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(image + qint64(b0 + 2 * i) * stride + p0),
                                 _mm_unpacklo_epi64(t[i], t[i + 8]));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(image + qint64(b0 + 2 * i + 1) * stride + p0),
                                 _mm_unpackhi_epi64(t[i], t[i + 8]));
            }
        }
        for (int b = b0; b < nb; ++b)
            for (int p = p0; p < p0 + 16; ++p)
                image[qint64(b) * stride + p] = tile[p * kTileBands + b];
    }
#endif
    for (int b = 0; b < nb; ++b)
        for (int p = p0; p < np; ++p)
            image[qint64(b) * stride + p] = tile[p * kTileBands + b];
}

template <typename T, typename Run>
inline __attribute__((always_inline)) void convertRuns(const VexaFrameSource &s, const Run &run, uint8_t *image,
                                                       int stride)
{
    const T *data = static_cast<const T *>(s.data);
    if (s.layout != VexaLayoutBIP) {
        for (int b = 0; b < s.bands; ++b)
            run(data + bandRun(s, b).first, s.width, image + qint64(b) * stride);
        return;
    }
    uint8_t tile[kTilePixels * kTileBands];
    const T *line = data + qint64(s.line) * s.width * s.bands;
    for (int x0 = 0; x0 < s.width; x0 += kTilePixels) {
        const int np = std::min(kTilePixels, s.width - x0);
        for (int b0 = 0; b0 < s.bands; b0 += kTileBands) {
            const int nb = std::min(kTileBands, s.bands - b0);
            for (int p = 0; p < np; ++p)
                run(line + qint64(x0 + p) * s.bands + b0, nb, tile + p * kTileBands);
            transposeTile(tile, np, nb, image + qint64(b0) * stride + x0, stride);
        }
    }
}

// One sample at a time: the path of processors without AVX2, and of the sample types the camera never delivers
// (8 and 32-bit integers of cubes).
template <typename T>
void convertScalar(const VexaFrameSource &s, const VexaFrameIndexRule &rule, uint8_t *image, int stride)
{
    convertRuns<T>(
        s,
        [&rule](const T *src, int64_t n, uint8_t *out) {
            for (int64_t i = 0; i < n; ++i)
                out[i] = rule.index(double(src[i]));
        },
        image, stride);
}

// 16-bit samples through a table of every sample value's index, made again only when the rule changes: the values
// below the range and above it are filled whole, and only those inside it are computed. The table is the graphical
// thread's own, made at its first frame.
struct IndexTable {
    VexaFrameIndexRule rule{0, 1, -1};
    bool valid = false;
    uint8_t index[65536];
};

void fillTable(IndexTable &t, const VexaFrameIndexRule &r,
               void (*computeRange)(int, int, const VexaFrameIndexRule &, uint8_t *))
{
    // The values the range holds, [first, last]; the rest are 0 below it and 254 above it.
    const int first = int(std::clamp(std::ceil(r.min()), 0.0, 65536.0));
    const int last = int(std::clamp(std::floor(r.max()), -1.0, 65535.0));
    std::memset(t.index, 0, size_t(std::min(first, 65536)));
    if (last + 1 < 65536)
        std::memset(t.index + last + 1, 254, size_t(65535 - last));
    if (last >= first)
        computeRange(first, last, r, t.index);
    if (!std::isnan(r.saturation())) {
        const int from = int(std::clamp(std::ceil(r.saturation()), 0.0, 65536.0));
        if (from < 65536)
            std::memset(t.index + from, 255, size_t(65536 - from));
    }
    t.rule = r;
    t.valid = true;
}

const uint8_t *indexTable(const VexaFrameIndexRule &r,
                          void (*computeRange)(int, int, const VexaFrameIndexRule &, uint8_t *))
{
    thread_local std::unique_ptr<IndexTable> table;
    if (!table)
        table = std::make_unique<IndexTable>();
    if (!table->valid || !table->rule.sameAs(r))
        fillTable(*table, r, computeRange);
    return table->index;
}

void computeRangeScalar(int first, int last, const VexaFrameIndexRule &r, uint8_t *index)
{
    for (int v = first; v <= last; ++v)
        index[v] = r.index(double(v));
}

void lookUp(const VexaFrameSource &s, const uint8_t *table, uint8_t *image, int stride)
{
    convertRuns<uint16_t>(
        s,
        [table](const uint16_t *src, int64_t n, uint8_t *out) {
            for (int64_t i = 0; i < n; ++i)
                out[i] = table[src[i]];
        },
        image, stride);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline __m256d fourSamples(const float *at)
{
    return _mm256_cvtps_pd(_mm_loadu_ps(at));
}
__attribute__((target("avx2"))) inline __m256d fourSamples(const int32_t *at)
{
    return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)));
}

// The rule on four samples without branches: the scaled value is clamped to [-0.5, 252] before its ceiling, which
// gives the clipped result and sends NaN to 0 (the maximum takes its second operand for NaN); the operations and
// their order are those of the rule in double precision, so the indices are the rule's. The markers above the
// range and of saturation exceed every grey level, so a maximum puts them in.
struct RuleVectors {
    __m256d k, c, lo, hi, sat, below, top, over, saturated;
};

__attribute__((target("avx2"))) inline RuleVectors ruleVectors(const VexaFrameIndexRule &r)
{
    return {_mm256_set1_pd(r.scale()), _mm256_set1_pd(r.offset()),     _mm256_set1_pd(r.min()),
            _mm256_set1_pd(r.max()),   _mm256_set1_pd(r.saturation()), _mm256_set1_pd(-0.5),
            _mm256_set1_pd(252.0),     _mm256_set1_pd(254.0),          _mm256_set1_pd(255.0)};
}

__attribute__((target("avx2"))) inline __m128i fourIndices(__m256d v, const RuleVectors &r)
{
    __m256d t = _mm256_sub_pd(_mm256_mul_pd(v, r.k), r.c);
    t = _mm256_min_pd(_mm256_max_pd(t, r.below), r.top);
    __m256d f = _mm256_round_pd(t, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC);
    f = _mm256_andnot_pd(_mm256_cmp_pd(v, r.lo, _CMP_LT_OQ), f);
    f = _mm256_max_pd(f, _mm256_and_pd(_mm256_cmp_pd(v, r.hi, _CMP_GT_OQ), r.over));
    f = _mm256_max_pd(f, _mm256_and_pd(_mm256_cmp_pd(v, r.sat, _CMP_GE_OQ), r.saturated));
    return _mm256_cvttpd_epi32(f);
}

// Sixteen samples a step, packed into sixteen bytes; the rest one at a time.
template <typename T>
__attribute__((target("avx2"))) inline void runAvx2(const T *src, int64_t n, const RuleVectors &v,
                                                    const VexaFrameIndexRule &r, uint8_t *out)
{
    int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i a = fourIndices(fourSamples(src + i), v), b = fourIndices(fourSamples(src + i + 4), v);
        const __m128i c = fourIndices(fourSamples(src + i + 8), v), d = fourIndices(fourSamples(src + i + 12), v);
        const __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(a, b), _mm_packus_epi32(c, d));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), bytes);
    }
    for (; i < n; ++i)
        out[i] = r.index(double(src[i]));
}

__attribute__((target("avx2"))) void convertFloatAvx2(const VexaFrameSource &s, const VexaFrameIndexRule &rule,
                                                      uint8_t *image, int stride)
{
    const RuleVectors v = ruleVectors(rule);
    convertRuns<float>(
        s, [&](const float *src, int64_t n, uint8_t *out) { runAvx2(src, n, v, rule, out); }, image, stride);
}

// The table's values inside the range, from a ramp of those values.
__attribute__((target("avx2"))) void computeRangeAvx2(int first, int last, const VexaFrameIndexRule &r, uint8_t *index)
{
    const RuleVectors v = ruleVectors(r);
    alignas(32) int32_t ramp[256];
    for (int start = first; start <= last; start += 256) {
        const int n = std::min(256, last - start + 1);
        for (int i = 0; i < n; ++i)
            ramp[i] = start + i;
        runAvx2(ramp, n, v, r, index + start);
    }
}
#endif

void convertUInt16(const VexaFrameSource &s, const VexaFrameIndexRule &rule, uint8_t *image, int stride)
{
#if defined(__x86_64__)
    const auto compute = vx::simd::choose(&computeRangeScalar, &computeRangeAvx2, &computeRangeAvx2);
#else
    const auto compute = &computeRangeScalar;
#endif
    lookUp(s, indexTable(rule, compute), image, stride);
}

void convertFloat(const VexaFrameSource &s, const VexaFrameIndexRule &rule, uint8_t *image, int stride)
{
#if defined(__x86_64__)
    vx::simd::choose(&convertScalar<float>, &convertFloatAvx2, &convertFloatAvx2)(s, rule, image, stride);
#else
    convertScalar<float>(s, rule, image, stride);
#endif
}

} // namespace

bool VexaFrameSource::valid() const
{
    const bool typeKnown = dataType == VexaTypeUInt16 || dataType == VexaTypeFloat32 || dataType == VexaTypeUInt8 ||
                           dataType == VexaTypeUInt32;
    const bool layoutKnown = layout == VexaLayoutBIP || layout == VexaLayoutBIL || layout == VexaLayoutBSQ;
    return data && typeKnown && layoutKnown && width > 0 && bands > 0 && lines > 0 && line >= 0 && line < lines;
}

double VexaFrameSource::sample(int x, int b) const
{
    const BandRun run = bandRun(*this, b);
    const qint64 i = run.first + qint64(x) * run.step;
    switch (dataType) {
    case VexaTypeUInt16:
        return static_cast<const uint16_t *>(data)[i];
    case VexaTypeFloat32:
        return static_cast<const float *>(data)[i];
    case VexaTypeUInt8:
        return static_cast<const uint8_t *>(data)[i];
    default:
        return static_cast<const uint32_t *>(data)[i];
    }
}

VexaFrameIndexRule::VexaFrameIndexRule(double min, double max, int saturation)
    : m_min(min), m_max(max), m_k(252.0 / (max - min)), m_c(min * 252.0 / (max - min)),
      m_saturation(saturation != -1 ? double(saturation) : std::numeric_limits<double>::quiet_NaN())
{
}

bool VexaFrameIndexRule::sameAs(const VexaFrameIndexRule &other) const
{
    const bool sameSaturation =
        m_saturation == other.m_saturation || (std::isnan(m_saturation) && std::isnan(other.m_saturation));
    return m_min == other.m_min && m_max == other.m_max && sameSaturation;
}

bool vexaConvertFrame(const VexaFrameSource &source, double min, double max, int saturation, uint8_t *image, int stride)
{
    if (!source.valid() || !image || !(max > min))
        return false;
    const VexaFrameIndexRule rule(min, max, saturation);
    switch (source.dataType) {
    case VexaTypeUInt16:
        convertUInt16(source, rule, image, stride);
        break;
    case VexaTypeFloat32:
        convertFloat(source, rule, image, stride);
        break;
    case VexaTypeUInt8:
        convertScalar<uint8_t>(source, rule, image, stride);
        break;
    default:
        convertScalar<uint32_t>(source, rule, image, stride);
        break;
    }
    return true;
}
