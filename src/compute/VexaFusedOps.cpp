#include "compute/VexaFusedOps.h"

#include "compute/VexaSimd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vx {

namespace {

template <typename T>
inline __attribute__((always_inline)) void subtractScaleLoop(const T *__restrict x, const float *__restrict offset,
                                                             const float *__restrict gain, int64_t n,
                                                             float *__restrict out)
{
    for (int64_t i = 0; i < n; ++i)
        out[i] = (float(x[i]) - offset[i]) * gain[i];
}

// In place the restrict promise does not hold; a separate loop keeps the common case vectorised.
inline __attribute__((always_inline)) void subtractScaleInPlace(float *xo, const float *__restrict offset,
                                                                const float *__restrict gain, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        xo[i] = (xo[i] - offset[i]) * gain[i];
}

// The element-wise loops are left to the compiler's vectoriser; the shape only picks the target they are built for.
template <typename S>
inline __attribute__((always_inline)) void subtractScaleU16Of(const uint16_t *x, const float *offset, const float *gain,
                                                              int64_t n, float *out)
{
    subtractScaleLoop(x, offset, gain, n, out);
}
template <typename S>
inline __attribute__((always_inline)) void subtractScaleF32Of(const float *x, const float *offset, const float *gain,
                                                              int64_t n, float *out)
{
    if (x == out)
        subtractScaleInPlace(out, offset, gain, n);
    else
        subtractScaleLoop(x, offset, gain, n, out);
}

// The counts are subtracted as integers and the difference converted: exact in both forms, so this is the float
// form's value with half the offset bytes and no float subtraction. Left to the vectoriser as the loops above.
template <typename S>
inline __attribute__((always_inline)) void
subtractCountsScaleOf(const uint16_t *__restrict x, const uint16_t *__restrict offset, const float *__restrict gain,
                      int64_t n, float *__restrict out)
{
    for (int64_t i = 0; i < n; ++i)
        out[i] = float(int32_t(x[i]) - int32_t(offset[i])) * gain[i];
}

VEXA_SIMD_KERNEL(subtractCountsScale, subtractCountsScaleOf,
                 (const uint16_t *x, const uint16_t *offset, const float *gain, int64_t n, float *out),
                 (x, offset, gain, n, out))

VEXA_SIMD_KERNEL(subtractScaleU16, subtractScaleU16Of,
                 (const uint16_t *x, const float *offset, const float *gain, int64_t n, float *out),
                 (x, offset, gain, n, out))
VEXA_SIMD_KERNEL(subtractScaleF32, subtractScaleF32Of,
                 (const float *x, const float *offset, const float *gain, int64_t n, float *out),
                 (x, offset, gain, n, out))

template <typename S>
inline __attribute__((always_inline)) void weightedArgmaxOf(const float *scores, int64_t n, int64_t stride,
                                                            int64_t columns, const float *weights, float *best,
                                                            uint8_t *codes)
{
    typedef typename S::F F;
    typedef typename S::I I;
    constexpr int L = S::lanes;
    const auto weight = [weights](int64_t c) { return weights ? weights[c] : 1.0f; };
    int64_t j = 0;
    // A vector of items at a time through every column, so that each item's best stays in a register.
    for (; j + L <= n; j += L) {
        F b;
        std::memcpy(&b, scores + j, sizeof b);
        b *= weight(0);
        I code = {};
        for (int64_t c = 1; c < columns; ++c) {
            F v;
            std::memcpy(&v, scores + c * stride + j, sizeof v);
            v *= weight(c);
            const I wins = v > b;
            b = wins ? v : b;
            code = wins ? I{} + int32_t(c) : code;
        }
        std::memcpy(best + j, &b, sizeof b);
        for (int k = 0; k < L; ++k)
            codes[j + k] = uint8_t(code[k]);
    }
    for (; j < n; ++j) {
        float b = scores[j] * weight(0);
        uint8_t code = 0;
        for (int64_t c = 1; c < columns; ++c) {
            const float v = scores[c * stride + j] * weight(c);
            if (v > b) {
                b = v;
                code = uint8_t(c);
            }
        }
        best[j] = b;
        codes[j] = code;
    }
}

VEXA_SIMD_KERNEL(weightedArgmaxKernel, weightedArgmaxOf,
                 (const float *scores, int64_t n, int64_t stride, int64_t columns, const float *weights, float *best,
                  uint8_t *codes),
                 (scores, n, stride, columns, weights, best, codes))

[[gnu::noinline]] void displayBytesGeneric(const float *v, int64_t n, float max, float scale, uint8_t *bytes)
{
    for (int64_t i = 0; i < n; ++i)
        bytes[i] = displayByteScaled(v[i], max, scale);
}

#if defined(__x86_64__)
// Truncation gives what the scalar rule's int conversion gives on this processor for every case the rule leaves
// to it (values up to 255, NaN), and the unsigned saturating packs turn the negative results into 0.
[[gnu::noinline]] __attribute__((target("avx2"))) void displayBytesAvx2(const float *v, int64_t n, float max,
                                                                        float scale, uint8_t *bytes)
{
    const __m256 top = _mm256_set1_ps(max), k = _mm256_set1_ps(scale), full = _mm256_set1_ps(255.0f);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 x = _mm256_loadu_ps(v + i);
        const __m256 scaled = _mm256_round_ps(_mm256_mul_ps(x, k), _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC);
        const __m256 chosen = _mm256_blendv_ps(scaled, full, _mm256_cmp_ps(x, top, _CMP_GT_OQ));
        const __m256i q = _mm256_cvttps_epi32(chosen);
        const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(bytes + i), _mm_packus_epi16(words, words));
    }
    for (; i < n; ++i)
        bytes[i] = displayByteScaled(v[i], max, scale);
}
#endif

// Output lines from this size on are written with streaming stores (a 640 x 224 line is 560 KiB).
constexpr int64_t kStreamBytes = 256 * 1024;

// Tiles keep both the strided reads and the strided writes of the transposition inside the first-level cache.
constexpr int64_t kTile = 16;

// Bands [bBegin, bEnd) of pixels [iBegin, iEnd).
template <typename T, bool Magnitude>
void transposedRange(const T *__restrict x, int64_t bands, int64_t bandStride, const float *__restrict offset,
                     const float *__restrict gain, float *__restrict out, int64_t bBegin, int64_t bEnd, int64_t iBegin,
                     int64_t iEnd)
{
    float tile[kTile * kTile];
    for (int64_t b0 = bBegin; b0 < bEnd; b0 += kTile) {
        const int64_t nb = std::min(kTile, bEnd - b0);
        for (int64_t i0 = iBegin; i0 < iEnd; i0 += kTile) {
            const int64_t ni = std::min(kTile, iEnd - i0);
            // Read rows of the source along x (contiguous), store them band-fastest in the tile.
            for (int64_t b = 0; b < nb; ++b) {
                const T *src = x + (b0 + b) * bandStride + i0;
                for (int64_t i = 0; i < ni; ++i)
                    tile[i * kTile + b] = float(src[i]);
            }
            for (int64_t i = 0; i < ni; ++i) {
                const int64_t o = (i0 + i) * bands + b0;
                const float *t = tile + i * kTile;
                for (int64_t b = 0; b < nb; ++b) {
                    const float diff = t[b] - offset[o + b];
                    out[o + b] = (Magnitude ? std::fabs(diff) : diff) * gain[o + b];
                }
            }
        }
    }
}

#if defined(__x86_64__)
// The blocks of the transposing correction in one path's registers: the samples of `pixels` pixels read along x
// for each of `bands` bands, turned so that each pixel's bands lie together. Target functions that are not forced
// inline, so that they are inlined into the flattened entries of their own path only.
struct BlocksSse2 { // the generic path, in the x86-64 baseline: 4 x 4
    typedef __m128 Row;
    typedef __m128 V;
    static constexpr int pixels = 4, bands = 4;
    static void load(Row &r, const uint16_t *at)
    {
        r = _mm_cvtepi32_ps(
            _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(at)), _mm_setzero_si128()));
    }
    static void load(Row &r, const float *at) { r = _mm_loadu_ps(at); }
    static void turn(Row *r, V *p)
    {
        _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
            p[i] = r[i];
    }
    static void correct(float *to, const V &x, const float *offset, const float *gain, bool magnitude, bool stream)
    {
        V diff = _mm_sub_ps(x, _mm_loadu_ps(offset));
        if (magnitude)
            diff = _mm_andnot_ps(_mm_set1_ps(-0.0f), diff);
        const V v = _mm_mul_ps(diff, _mm_loadu_ps(gain));
        if (stream)
            _mm_stream_ps(to, v);
        else
            _mm_storeu_ps(to, v);
    }
};
// Also the AVX-512 path's: 4 pixels of 8 bands, two 4 x 4 turns joined. Four output runs at a time rather than
// eight: the streaming stores of eight runs outnumber the processor's write-combining buffers (8 x 8 blocks took a
// quarter longer on the whole cube).
struct BlocksAvx2 {
    typedef __m128 Row;
    typedef __m256 V;
    static constexpr int pixels = 4, bands = 8;
    __attribute__((target("avx2"))) static void load(Row &r, const uint16_t *at)
    {
        r = _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(at))));
    }
    __attribute__((target("avx2"))) static void load(Row &r, const float *at) { r = _mm_loadu_ps(at); }
    __attribute__((target("avx2"))) static void turn(Row *r, V *p)
    {
        _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
        _MM_TRANSPOSE4_PS(r[4], r[5], r[6], r[7]);
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i)
            p[i] = _mm256_insertf128_ps(_mm256_castps128_ps256(r[i]), r[4 + i], 1);
    }
    __attribute__((target("avx2"))) static void correct(float *to, const V &x, const float *offset, const float *gain,
                                                        bool magnitude, bool stream)
    {
        V diff = _mm256_sub_ps(x, _mm256_loadu_ps(offset));
        if (magnitude)
            diff = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), diff);
        const V v = _mm256_mul_ps(diff, _mm256_loadu_ps(gain));
        if (stream)
            _mm256_stream_ps(to, v);
        else
            _mm256_storeu_ps(to, v);
    }
};

// A block of pixels at a time, all their bands in turn: the output is written in one sequential run per pixel of
// the block, and each block is turned in registers. The loops over a block's rows and pixels are unrolled fully:
// left to the compiler, they kept the rows on the stack, which made the whole cube take 1.7 times as long. The
// arithmetic is that of transposedRange. Streaming stores write the output past the caches, which saves reading each
// output line in before it is overwritten.
template <typename P, typename T, bool Magnitude, bool Stream>
void transposedBlocks(const T *__restrict x, int64_t width, int64_t bands, int64_t bandStride,
                      const float *__restrict offset, const float *__restrict gain, float *__restrict out)
{
    const int64_t wideBands = bands - bands % P::bands, widePixels = width - width % P::pixels;
    for (int64_t i0 = 0; i0 < widePixels; i0 += P::pixels) {
        for (int64_t b0 = 0; b0 < wideBands; b0 += P::bands) {
            const T *src = x + b0 * bandStride + i0;
            typename P::Row r[P::bands];
#pragma GCC unroll 8
            for (int b = 0; b < P::bands; ++b)
                P::load(r[b], src + b * bandStride);
            typename P::V p[P::pixels];
            P::turn(r, p);
#pragma GCC unroll 8
            for (int i = 0; i < P::pixels; ++i) {
                const int64_t o = (i0 + i) * bands + b0;
                P::correct(out + o, p[i], offset + o, gain + o, Magnitude, Stream);
            }
        }
        if (wideBands < bands)
            transposedRange<T, Magnitude>(x, bands, bandStride, offset, gain, out, wideBands, bands, i0,
                                          i0 + P::pixels);
    }
    if (widePixels < width)
        transposedRange<T, Magnitude>(x, bands, bandStride, offset, gain, out, 0, bands, widePixels, width);
    if (Stream)
        _mm_sfence();
}

template <typename T, bool Magnitude, bool Stream>
[[gnu::noinline, gnu::flatten]] void transposedSse2(const T *x, int64_t width, int64_t bands, int64_t bandStride,
                                                    const float *offset, const float *gain, float *out)
{
    transposedBlocks<BlocksSse2, T, Magnitude, Stream>(x, width, bands, bandStride, offset, gain, out);
}
template <typename T, bool Magnitude, bool Stream>
[[gnu::noinline, gnu::flatten]] __attribute__((target("avx2"))) void
transposedAvx2(const T *x, int64_t width, int64_t bands, int64_t bandStride, const float *offset, const float *gain,
               float *out)
{
    transposedBlocks<BlocksAvx2, T, Magnitude, Stream>(x, width, bands, bandStride, offset, gain, out);
}
#endif

template <typename T, bool Magnitude = false>
void transposedLoop(const T *x, int64_t width, int64_t bands, int64_t bandStride, const float *offset,
                    const float *gain, float *out)
{
#if defined(__x86_64__)
    // Streaming pays where an output line is larger than the nearer caches and is not read back at once.
    const bool large = width * bands * int64_t(sizeof(float)) >= kStreamBytes;
    if (simdPath() != SimdPath::generic) { // the AVX-512 path runs the AVX2 blocks
        if (large && bands % 8 == 0 && reinterpret_cast<uintptr_t>(out) % 32 == 0)
            transposedAvx2<T, Magnitude, true>(x, width, bands, bandStride, offset, gain, out);
        else
            transposedAvx2<T, Magnitude, false>(x, width, bands, bandStride, offset, gain, out);
    } else if (large && bands % 4 == 0 && reinterpret_cast<uintptr_t>(out) % 16 == 0) {
        transposedSse2<T, Magnitude, true>(x, width, bands, bandStride, offset, gain, out);
    } else {
        transposedSse2<T, Magnitude, false>(x, width, bands, bandStride, offset, gain, out);
    }
#else
    transposedRange<T, Magnitude>(x, bands, bandStride, offset, gain, out, 0, bands, 0, width);
#endif
}

} // namespace

void subtractScale(const uint16_t *x, const float *offset, const float *gain, int64_t n, float *out)
{
    VEXA_SIMD_CALL(subtractScaleU16)(x, offset, gain, n, out);
}

void subtractScale(const float *x, const float *offset, const float *gain, int64_t n, float *out)
{
    VEXA_SIMD_CALL(subtractScaleF32)(x, offset, gain, n, out);
}

void subtractScale(const uint16_t *x, const uint16_t *offset, const float *gain, int64_t n, float *out)
{
    VEXA_SIMD_CALL(subtractCountsScale)(x, offset, gain, n, out);
}

bool wholeCounts(const float *v, int64_t n, uint16_t *counts)
{
    for (int64_t i = 0; i < n; ++i) {
        if (!(v[i] >= 0.0f && v[i] <= 65535.0f))
            return false;
        counts[i] = uint16_t(v[i]);
        if (float(counts[i]) != v[i])
            return false;
    }
    return true;
}

void weightedArgmax(const float *scores, int64_t n, int64_t columns, const float *weights, float *best, uint8_t *codes)
{
    weightedArgmax(scores, n, n, columns, weights, best, codes);
}

void weightedArgmax(const float *scores, int64_t n, int64_t stride, int64_t columns, const float *weights, float *best,
                    uint8_t *codes)
{
    VEXA_SIMD_CALL(weightedArgmaxKernel)(scores, n, stride, columns, weights, best, codes);
}

void displayBytes(const float *v, int64_t n, float max, uint8_t *bytes)
{
    if (!(max > 0.0f)) {
        std::fill_n(bytes, n, uint8_t(0));
        return;
    }
    const float scale = 254.0f / max;
#if defined(__x86_64__)
    if (simdPath() != SimdPath::generic) // the AVX-512 path runs the AVX2 loop
        return displayBytesAvx2(v, n, max, scale, bytes);
#endif
    displayBytesGeneric(v, n, max, scale, bytes);
}

void subtractScaleTransposed(const uint16_t *x, int64_t width, int64_t bands, int64_t bandStride, const float *offset,
                             const float *gain, float *out)
{
    transposedLoop(x, width, bands, bandStride, offset, gain, out);
}

void subtractScaleTransposed(const float *x, int64_t width, int64_t bands, int64_t bandStride, const float *offset,
                             const float *gain, float *out)
{
    transposedLoop(x, width, bands, bandStride, offset, gain, out);
}

} // namespace vx

namespace vx {

void absDifferenceScaleTransposed(const uint16_t *x, int64_t width, int64_t bands, int64_t bandStride,
                                  const float *offset, const float *gain, float *out)
{
    transposedLoop<uint16_t, true>(x, width, bands, bandStride, offset, gain, out);
}

} // namespace vx
