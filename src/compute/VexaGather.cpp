#include "compute/VexaGather.h"

#include "compute/VexaCvView.h"
#include "compute/VexaDispatch.h"
#include "compute/VexaSimd.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace vx {

namespace {

// Beyond this stride (in elements) the bands of one spectrum lie in different planes of a cube.
constexpr int64_t kPlaneStride = 1 << 16;

} // namespace

void gatherSpectra(const void *block, DType type, const int64_t *offsets, int64_t count, int64_t bands,
                   int64_t bandStride, float *out)
{
    if (count <= 0 || bands <= 0)
        return;
    detail::dispatch(type, [&](auto tag) {
        using T = decltype(tag);
        const T *base = static_cast<const T *>(block);
        if (bandStride > kPlaneStride) {
            // Band-sequential blocks: one plane at a time, so the reads of a band stay within one plane instead of
            // jumping a whole plane for every value of a spectrum.
            for (int64_t b = 0; b < bands; ++b) {
                const T *plane = base + b * bandStride;
                for (int64_t i = 0; i < count; ++i)
                    out[i * bands + b] = detail::convertValue<float>(plane[offsets[i]]);
            }
            return 0;
        }
        for (int64_t i = 0; i < count; ++i) {
            const T *src = base + offsets[i];
            float *dst = out + i * bands;
            if constexpr (std::is_same_v<T, float>) {
                if (bandStride == 1) {
                    std::memcpy(dst, src, size_t(bands) * sizeof(float));
                    continue;
                }
            }
            if (bandStride == 1) {
                for (int64_t b = 0; b < bands; ++b)
                    dst[b] = detail::convertValue<float>(src[b]);
            } else {
                for (int64_t b = 0; b < bands; ++b)
                    dst[b] = detail::convertValue<float>(src[b * bandStride]);
            }
        }
        return 0;
    });
}

void convertToFloat(const void *src, DType type, int64_t count, float *dst)
{
    if (count <= 0)
        return;
    if (type == DType::f32) {
        std::memcpy(dst, src, size_t(count) * sizeof(float));
        return;
    }
    if (type != DType::u32 && type != DType::b8 && count <= INT32_MAX) {
        const cv::Mat source(1, int(count), cvTypeOf(type), const_cast<void *>(src));
        cv::Mat target(1, int(count), CV_32F, dst);
        source.convertTo(target, CV_32F);
        return;
    }
    detail::dispatch(type, [&](auto tag) {
        using T = decltype(tag);
        const T *s = static_cast<const T *>(src);
        for (int64_t i = 0; i < count; ++i)
            dst[i] = detail::convertValue<float>(s[i]);
        return 0;
    });
}

PixelBlock PixelBlock::ofMatrix(const Array &matrix, int64_t width, int64_t lines)
{
    PixelBlock block;
    block.data = matrix.isEmpty() ? nullptr : matrix.raw();
    block.type = matrix.type();
    block.width = width;
    block.lines = lines;
    block.bands = matrix.dims(0);
    block.xStride = block.bands;
    block.yStride = width * block.bands;
    block.bandStride = 1;
    return block;
}

namespace {

// Pixels lie side by side, bands apart (line- and band-interleaved blocks): the reorder is a transpose, done in
// tiles of kTile x kTile so that both the rows read and the columns written stay in the first cache level.
constexpr int64_t kTile = 8;

#if defined(__SSE2__)
// Four bands of eight pixels (band i at line + rows[i]) as 64-bit lanes of the four bands of one pixel:
// pixels (0, 1) in q[0], (2, 3) in q[1], (4, 5) in q[2], (6, 7) in q[3].
struct Quad {
    __m128i q[4];
};

inline Quad quadU16(const uint16_t *line, const int64_t *rows)
{
    const auto load = [&](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + rows[i])); };
    const __m128i a0 = load(0), a1 = load(1), a2 = load(2), a3 = load(3);
    // Pairs of bands, pixels 0-3 (l) and 4-7 (h), as 32-bit lanes of two samples.
    const __m128i p01l = _mm_unpacklo_epi16(a0, a1), p01h = _mm_unpackhi_epi16(a0, a1);
    const __m128i p23l = _mm_unpacklo_epi16(a2, a3), p23h = _mm_unpackhi_epi16(a2, a3);
    return {{_mm_unpacklo_epi32(p01l, p23l), _mm_unpackhi_epi32(p01l, p23l), _mm_unpacklo_epi32(p01h, p23h),
             _mm_unpackhi_epi32(p01h, p23h)}};
}

// Eight bands of eight pixels into eight columns of eight floats, outStride apart. The quads are values, not
// arrays indexed at run time, so that the compiler keeps them in registers.
inline void tileU16(const uint16_t *line, const int64_t *rows, float *out, int64_t outStride)
{
    const Quad low = quadU16(line, rows), high = quadU16(line, rows + 4);
    const __m128i &q0 = low.q[0], &q1 = low.q[1], &q2 = low.q[2], &q3 = low.q[3];
    const __m128i &r0 = high.q[0], &r1 = high.q[1], &r2 = high.q[2], &r3 = high.q[3];
    const __m128i zero = _mm_setzero_si128();
    const auto put = [&](float *o, __m128i pixel) {
        _mm_storeu_ps(o, _mm_cvtepi32_ps(_mm_unpacklo_epi16(pixel, zero)));
        _mm_storeu_ps(o + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(pixel, zero)));
    };
    put(out, _mm_unpacklo_epi64(q0, r0));
    put(out + outStride, _mm_unpackhi_epi64(q0, r0));
    put(out + 2 * outStride, _mm_unpacklo_epi64(q1, r1));
    put(out + 3 * outStride, _mm_unpackhi_epi64(q1, r1));
    put(out + 4 * outStride, _mm_unpacklo_epi64(q2, r2));
    put(out + 5 * outStride, _mm_unpackhi_epi64(q2, r2));
    put(out + 6 * outStride, _mm_unpacklo_epi64(q3, r3));
    put(out + 7 * outStride, _mm_unpackhi_epi64(q3, r3));
}

inline void tileF32(const float *line, const int64_t *rows, float *out, int64_t outStride)
{
    for (int i0 = 0; i0 < 8; i0 += 4)
        for (int j0 = 0; j0 < 8; j0 += 4) {
            __m128 r0 = _mm_loadu_ps(line + rows[i0] + j0), r1 = _mm_loadu_ps(line + rows[i0 + 1] + j0);
            __m128 r2 = _mm_loadu_ps(line + rows[i0 + 2] + j0), r3 = _mm_loadu_ps(line + rows[i0 + 3] + j0);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            float *o = out + j0 * outStride + i0;
            _mm_storeu_ps(o, r0);
            _mm_storeu_ps(o + outStride, r1);
            _mm_storeu_ps(o + 2 * outStride, r2);
            _mm_storeu_ps(o + 3 * outStride, r3);
        }
}

// The same for sixteen pixels where the processor has 256-bit integer vectors: half the instructions per sample.
// Each 128-bit lane works as the narrow tile does, pixels 0-7 in the low lane and 8-15 in the high one.
__attribute__((target("avx2"))) inline __m256i loadWide(const uint16_t *at)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
}

struct WideQuad {
    __m256i q[4];
};

// quadU16 on sixteen pixels: pixels (0, 1), ... (6, 7) in the low lanes, (8, 9), ... (14, 15) in the high ones.
__attribute__((target("avx2"))) inline WideQuad quadWide(const uint16_t *line, const int64_t *rows)
{
    const __m256i a0 = loadWide(line + rows[0]), a1 = loadWide(line + rows[1]);
    const __m256i a2 = loadWide(line + rows[2]), a3 = loadWide(line + rows[3]);
    const __m256i p01l = _mm256_unpacklo_epi16(a0, a1), p01h = _mm256_unpackhi_epi16(a0, a1);
    const __m256i p23l = _mm256_unpacklo_epi16(a2, a3), p23h = _mm256_unpackhi_epi16(a2, a3);
    return {{_mm256_unpacklo_epi32(p01l, p23l), _mm256_unpackhi_epi32(p01l, p23l), _mm256_unpacklo_epi32(p01h, p23h),
             _mm256_unpackhi_epi32(p01h, p23h)}};
}

// Pixels j (low lane) and j + 8 (high lane) of the tile.
__attribute__((target("avx2"))) inline void putWide(float *out, int64_t outStride, int j, __m256i pixels)
{
    _mm256_storeu_ps(out + j * outStride, _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(pixels))));
    _mm256_storeu_ps(out + (j + 8) * outStride,
                     _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(pixels, 1))));
}

__attribute__((target("avx2"))) void tileU16Wide(const uint16_t *line, const int64_t *rows, float *out,
                                                 int64_t outStride)
{
    const WideQuad low = quadWide(line, rows), high = quadWide(line, rows + 4);
    const __m256i &q0 = low.q[0], &q1 = low.q[1], &q2 = low.q[2], &q3 = low.q[3];
    const __m256i &r0 = high.q[0], &r1 = high.q[1], &r2 = high.q[2], &r3 = high.q[3];
    putWide(out, outStride, 0, _mm256_unpacklo_epi64(q0, r0));
    putWide(out, outStride, 1, _mm256_unpackhi_epi64(q0, r0));
    putWide(out, outStride, 2, _mm256_unpacklo_epi64(q1, r1));
    putWide(out, outStride, 3, _mm256_unpackhi_epi64(q1, r1));
    putWide(out, outStride, 4, _mm256_unpacklo_epi64(q2, r2));
    putWide(out, outStride, 5, _mm256_unpackhi_epi64(q2, r2));
    putWide(out, outStride, 6, _mm256_unpacklo_epi64(q3, r3));
    putWide(out, outStride, 7, _mm256_unpackhi_epi64(q3, r3));
}

bool hasWideVectors()
{
    return simdPath() != SimdPath::generic; // the AVX-512 path runs the AVX2 tiles
}
#else
bool hasWideVectors()
{
    return false;
}
#endif

// Asks for the samples of the line read next, a few cache lines per tile, while this line is transposed: they
// then arrive while the tiles are worked on instead of as one cache miss per band and pixel tile.
template <typename TIn> struct LineAhead {
    const TIn *line = nullptr; // the next line's first pixel; null when there is none
    const int64_t *offsets = nullptr;
    int64_t rows = 0, chunks = 0, row = 0, chunk = 0;
    static constexpr int64_t kLineElements = 64 / sizeof(TIn) > 0 ? 64 / sizeof(TIn) : 1;

    void step(int64_t n)
    {
#if defined(__SSE2__)
        for (; n > 0 && line; --n) {
            _mm_prefetch(reinterpret_cast<const char *>(line + offsets[row] + chunk * kLineElements), _MM_HINT_T0);
            if (++chunk == chunks) {
                chunk = 0;
                if (++row == rows)
                    line = nullptr;
            }
        }
#else
        (void)n;
#endif
    }
};

// m pixels of one line from line (its first pixel), the bands at offsets[0 .. nb - 1] from it, into m columns
// of nb values.
template <typename TIn, typename TOut>
void reorderLine(const TIn *line, int64_t xStride, const int64_t *offsets, int64_t nb, int64_t m, TOut *out,
                 LineAhead<TIn> &ahead)
{
    if (xStride != 1) {
        for (int64_t j = 0; j < m; ++j) {
            const TIn *px = line + j * xStride;
            TOut *col = out + j * nb;
            for (int64_t i = 0; i < nb; ++i)
                col[i] = detail::convertValue<TOut>(px[offsets[i]]);
        }
        return;
    }
    constexpr int64_t kLineElements = LineAhead<TIn>::kLineElements;
    const int64_t tiles = ((m + kTile - 1) / kTile) * ((nb + kTile - 1) / kTile);
    const int64_t perTile = tiles > 0 ? (ahead.rows * ahead.chunks + tiles - 1) / tiles : 0;
    // Tiles of kTile bands by kTile pixels (two kTile wide with wide vectors); the last, partial ones element by
    // element.
    constexpr bool kernel =
#if defined(__SSE2__)
        std::is_same_v<TOut, float> && (std::is_same_v<TIn, uint16_t> || std::is_same_v<TIn, float>);
#else
        false;
#endif
    const bool wide = kernel && std::is_same_v<TIn, uint16_t> && hasWideVectors();
    const int64_t nbFull = kernel ? nb - nb % kTile : 0;
    int64_t j0 = 0;
    while (j0 < m) {
        const int64_t step = wide && m - j0 >= 2 * kTile ? 2 * kTile : std::min(kTile, m - j0);
        const TIn *at = line + j0;
        TOut *col = out + j0 * nb;
#if defined(__SSE2__)
        // A line's bands are as many streams as there are bands, too many for the processor to guess: each band's
        // samples two cache lines ahead are asked for once per cache line read.
        if (j0 % kLineElements == 0)
            for (int64_t i = 0; i < nb; ++i)
                _mm_prefetch(reinterpret_cast<const char *>(at + offsets[i] + 2 * kLineElements), _MM_HINT_T0);
#endif
        int64_t i0 = 0;
        if (kernel && step >= kTile) {
            for (; i0 < nbFull; i0 += kTile) {
                ahead.step(perTile);
#if defined(__SSE2__)
                if constexpr (kernel && std::is_same_v<TIn, uint16_t>) {
                    if (step == 2 * kTile)
                        tileU16Wide(at, offsets + i0, col + i0, nb);
                    else
                        tileU16(at, offsets + i0, col + i0, nb);
                } else if constexpr (kernel && std::is_same_v<TIn, float>) {
                    tileF32(at, offsets + i0, col + i0, nb);
                }
#endif
            }
        }
        for (; i0 < nb; i0 += kTile) {
            const int64_t mi = std::min(kTile, nb - i0);
            for (int64_t j = 0; j < step; ++j)
                for (int64_t k = 0; k < mi; ++k)
                    col[j * nb + i0 + k] = detail::convertValue<TOut>(at[offsets[i0 + k] + j]);
        }
        j0 += step;
    }
}

template <typename TIn, typename TOut>
void reorderPixels(const PixelBlock &block, int64_t first, int64_t count, const int64_t *offsets, int64_t nb, TOut *out)
{
    const TIn *base = static_cast<const TIn *>(block.data);
    int64_t p = first;
    const int64_t end = first + count;
    while (p < end) {
        const int64_t y = p / block.width, x = p % block.width;
        const int64_t m = std::min(block.width - x, end - p);
        LineAhead<TIn> ahead;
        // Bands in planes of their own (band-sequential blocks) are far apart even within a line: there the
        // next line is asked for as a whole while this one is read.
        if (y + 1 < block.lines && block.bandStride > kPlaneStride) {
            ahead.line = base + (y + 1) * block.yStride;
            ahead.offsets = offsets;
            ahead.rows = nb;
            ahead.chunks = (block.width + LineAhead<TIn>::kLineElements - 1) / LineAhead<TIn>::kLineElements;
        }
        reorderLine(base + y * block.yStride + x * block.xStride, block.xStride, offsets, nb, m, out, ahead);
        out += m * nb;
        p += m;
    }
}

// The element offsets of the bands read, from a pixel's first sample.
std::vector<int64_t> bandOffsets(const PixelBlock &block, const int64_t *bandIndices, int64_t bandCount)
{
    std::vector<int64_t> offsets(size_t(std::max<int64_t>(bandCount, 0)));
    for (int64_t i = 0; i < bandCount; ++i)
        offsets[size_t(i)] = (bandIndices ? bandIndices[i] : i) * block.bandStride;
    return offsets;
}

} // namespace

void pixelColumns(const PixelBlock &block, int64_t first, int64_t count, const int64_t *bandIndices, int64_t bandCount,
                  float *out)
{
    if (count <= 0 || bandCount <= 0 || block.isEmpty())
        return;
    if (block.isMatrix() && !bandIndices && bandCount == block.bands) {
        // One run: the layer's vectorised conversion.
        const size_t size = dtypeSize(block.type);
        convertToFloat(static_cast<const unsigned char *>(block.data) + size_t(first * block.bands) * size, block.type,
                       count * block.bands, out);
        return;
    }
    const std::vector<int64_t> offsets = bandOffsets(block, bandIndices, bandCount);
    detail::dispatch(block.type, [&](auto tag) {
        reorderPixels<decltype(tag), float>(block, first, count, offsets.data(), bandCount, out);
        return 0;
    });
}

Array bandsByPixels(const PixelBlock &block, DType type)
{
    if (type != block.type && type != DType::f32)
        throw Exception(std::string("bandsByPixels: a matrix of ") + dtypeName(type) + " from samples of " +
                        dtypeName(block.type));
    Array out(Dims(block.bands, block.pixels()), type);
    if (out.isEmpty() || !block.data)
        return out;
    if (type == DType::f32) {
        pixelColumns(block, 0, block.pixels(), nullptr, block.bands, out.data<float>());
        return out;
    }
    if (block.isMatrix()) {
        std::memcpy(out.rawMutable(), block.data, out.bytes());
        return out;
    }
    const std::vector<int64_t> offsets = bandOffsets(block, nullptr, block.bands);
    detail::dispatch(type, [&](auto tag) {
        using T = decltype(tag);
        reorderPixels<T, T>(block, 0, block.pixels(), offsets.data(), block.bands, static_cast<T *>(out.rawMutable()));
        return 0;
    });
    return out;
}

} // namespace vx
