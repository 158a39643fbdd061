#include "compute/VexaFusedOps.h"

#include <algorithm>
#include <cmath>

namespace vx {

namespace {

template <typename T>
void subtractScaleLoop(const T *__restrict x, const float *__restrict offset, const float *__restrict gain, int64_t n,
                       float *__restrict out)
{
    for (int64_t i = 0; i < n; ++i)
        out[i] = (float(x[i]) - offset[i]) * gain[i];
}

// In place the restrict promise does not hold; a separate loop keeps the common case vectorised.
void subtractScaleInPlace(float *xo, const float *__restrict offset, const float *__restrict gain, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        xo[i] = (xo[i] - offset[i]) * gain[i];
}

// Tiles keep both the strided reads and the strided writes of the transposition inside the first-level cache.
constexpr int64_t kTile = 16;

template <typename T, bool Magnitude = false>
void transposedLoop(const T *__restrict x, int64_t width, int64_t bands, int64_t bandStride,
                    const float *__restrict offset, const float *__restrict gain, float *__restrict out)
{
    float tile[kTile * kTile];
    for (int64_t b0 = 0; b0 < bands; b0 += kTile) {
        const int64_t nb = std::min(kTile, bands - b0);
        for (int64_t i0 = 0; i0 < width; i0 += kTile) {
            const int64_t ni = std::min(kTile, width - i0);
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

} // namespace

void subtractScale(const uint16_t *x, const float *offset, const float *gain, int64_t n, float *out)
{
    subtractScaleLoop(x, offset, gain, n, out);
}

void subtractScale(const float *x, const float *offset, const float *gain, int64_t n, float *out)
{
    if (x == out)
        subtractScaleInPlace(out, offset, gain, n);
    else
        subtractScaleLoop(x, offset, gain, n, out);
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
