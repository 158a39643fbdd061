#include "compute/VexaFusedOps.h"

#include "compute/VexaSimd.h"

#include <algorithm>
#include <cmath>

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

VEXA_SIMD_KERNEL(subtractScaleU16, subtractScaleU16Of,
                 (const uint16_t *x, const float *offset, const float *gain, int64_t n, float *out),
                 (x, offset, gain, n, out))
VEXA_SIMD_KERNEL(subtractScaleF32, subtractScaleF32Of,
                 (const float *x, const float *offset, const float *gain, int64_t n, float *out),
                 (x, offset, gain, n, out))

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
// The square blocks of the transposing correction in one path's registers: n pixels of n bands read along x,
// turned so that each pixel's bands lie together. Target functions that are not forced inline, so that they are
// inlined into the flattened entries of their own path only.
struct BlocksSse2 { // the generic path, in the x86-64 baseline
    typedef __m128 V;
    static constexpr int n = 4;
    static void load(V &v, const uint16_t *at)
    {
        v = _mm_cvtepi32_ps(
            _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(at)), _mm_setzero_si128()));
    }
    static void load(V &v, const float *at) { v = _mm_loadu_ps(at); }
    static void turn(V *r) { _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]); }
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
struct BlocksAvx2 { // also the AVX-512 path's
    typedef __m256 V;
    static constexpr int n = 8;
    __attribute__((target("avx2"))) static void load(V &v, const uint16_t *at)
    {
        v = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at))));
    }
    __attribute__((target("avx2"))) static void load(V &v, const float *at) { v = _mm256_loadu_ps(at); }
    __attribute__((target("avx2"))) static void turn(V *r)
    {
        const V t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
        const V t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
        const V t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
        const V t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
        const V u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
        const V u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
        const V u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
        const V u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
        const V u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
        const V u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
        const V u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
        const V u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
        r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
        r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
        r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
        r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
        r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
        r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
        r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
        r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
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

// n pixels at a time, all their bands in turn: the output is written in one sequential run per n pixels, and each
// n x n block is turned in registers. The arithmetic is that of transposedRange. Streaming stores write the output
// past the caches, which saves reading each output line in before it is overwritten.
template <typename P, typename T, bool Magnitude, bool Stream>
void transposedBlocks(const T *__restrict x, int64_t width, int64_t bands, int64_t bandStride,
                      const float *__restrict offset, const float *__restrict gain, float *__restrict out)
{
    constexpr int n = P::n;
    const int64_t wideBands = bands - bands % n, widePixels = width - width % n;
    for (int64_t i0 = 0; i0 < widePixels; i0 += n) {
        for (int64_t b0 = 0; b0 < wideBands; b0 += n) {
            const T *src = x + b0 * bandStride + i0;
            typename P::V r[n];
            for (int b = 0; b < n; ++b)
                P::load(r[b], src + b * bandStride);
            P::turn(r);
            for (int i = 0; i < n; ++i) {
                const int64_t o = (i0 + i) * bands + b0;
                P::correct(out + o, r[i], offset + o, gain + o, Magnitude, Stream);
            }
        }
        if (wideBands < bands)
            transposedRange<T, Magnitude>(x, bands, bandStride, offset, gain, out, wideBands, bands, i0, i0 + n);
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
