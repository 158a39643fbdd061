#include "compute/VexaGather.h"

#include "compute/VexaDispatch.h"

#include <cstring>
#include <type_traits>

namespace vx {

void gatherSpectra(const void *block, DType type, const int64_t *offsets, int64_t count, int64_t bands,
                   int64_t bandStride, float *out)
{
    if (count <= 0 || bands <= 0)
        return;
    detail::dispatch(type, [&](auto tag) {
        using T = decltype(tag);
        const T *base = static_cast<const T *>(block);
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

} // namespace vx
