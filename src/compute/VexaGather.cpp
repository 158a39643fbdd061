#include "compute/VexaGather.h"

#include "compute/VexaCvView.h"
#include "compute/VexaDispatch.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>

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

Array bandsByPixels(const void *block, DType type, int64_t width, int64_t lines, int64_t bands, int64_t xStride,
                    int64_t yStride, int64_t bandStride)
{
    Array out(Dims(bands, width * lines), type);
    if (out.isEmpty())
        return out;
    const int64_t n = width * lines * bands;
    const size_t size = dtypeSize(type);
    if (bandStride == 1 && xStride == bands && yStride == width * bands) {
        // Pixel-interleaved samples already are the matrix.
        std::memcpy(out.rawMutable(), block, size_t(n) * size);
        return out;
    }
    detail::dispatch(type, [&](auto tag) {
        using T = decltype(tag);
        const T *base = static_cast<const T *>(block);
        T *dst = static_cast<T *>(out.rawMutable());
        for (int64_t y = 0; y < lines; ++y) {
            const T *line = base + y * yStride;
            T *row = dst + y * width * bands;
            // A band's pixels are the run: transpose in blocks of pixels, so the written rows stay in cache.
            constexpr int64_t kBlock = 64;
            for (int64_t x0 = 0; x0 < width; x0 += kBlock) {
                const int64_t x1 = x0 + kBlock < width ? x0 + kBlock : width;
                for (int64_t b = 0; b < bands; ++b) {
                    const T *src = line + b * bandStride;
                    for (int64_t x = x0; x < x1; ++x)
                        row[x * bands + b] = src[x * xStride];
                }
            }
        }
        return 0;
    });
    return out;
}

} // namespace vx
