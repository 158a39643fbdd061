#pragma once
// Fused element-wise passes for the per-frame and per-cube hot paths: reading the samples once, converting,
// subtracting an offset and scaling in one loop instead of three whole-buffer operations with temporaries.
// The arithmetic is float32 in the order (x - offset) * gain, so results equal a plain float32 evaluation of that
// expression bit for bit (no fused multiply-add, no reassociation).

#include <cmath>
#include <cstdint>

namespace vx {

// out[i] = (x[i] - offset[i]) * gain[i] for i < n. out may be x (float form) for an in-place pass.
void subtractScale(const uint16_t *x, const float *offset, const float *gain, int64_t n, float *out);
void subtractScale(const float *x, const float *offset, const float *gain, int64_t n, float *out);

// The same with whole-number offsets held as 16-bit counts, as a dark reference of counts has them: bit for bit
// the float form with offset[i] = float(counts[i]) (both differences are exact, and x - x is +0 either way), with
// two bytes less to read per sample.
void subtractScale(const uint16_t *x, const uint16_t *offset, const float *gain, int64_t n, float *out);
// True, with counts[i] = v[i], when each of the n values is a whole number from 0 to 65535 (-0 counts as 0), so that
// the 16-bit offsets of subtractScale hold them exactly; false otherwise (counts then holds no meaning).
bool wholeCounts(const float *v, int64_t n, uint16_t *counts);

// The same with a transposition: x holds a width x bands block (x fastest, bandStride samples between the starts
// of two bands), out, offset and gain hold the bands x width block with bands fastest:
// out[b + i * bands] = (x[i + b * bandStride] - offset[b + i * bands]) * gain[b + i * bands].
// out must not overlap x.
void subtractScaleTransposed(const uint16_t *x, int64_t width, int64_t bands, int64_t bandStride, const float *offset,
                             const float *gain, float *out);
void subtractScaleTransposed(const float *x, int64_t width, int64_t bands, int64_t bandStride, const float *offset,
                             const float *gain, float *out);

// As subtractScaleTransposed with the magnitude of the difference: |x - offset| * gain.
void absDifferenceScaleTransposed(const uint16_t *x, int64_t width, int64_t bands, int64_t bandStride,
                                  const float *offset, const float *gain, float *out);

// The column of the largest weighted score of each of n items: scores holds `columns` runs of n (item fastest),
// best[j] = scores[c * n + j] * weights[c] of the winning c, codes[j] = c. Ties go to the lower column and a NaN
// never wins; null weights are all 1 (the products are the scores themselves).
void weightedArgmax(const float *scores, int64_t n, int64_t columns, const float *weights, float *best, uint8_t *codes);
// The same of n items of longer runs: column c's items at scores + c * stride.
void weightedArgmax(const float *scores, int64_t n, int64_t stride, int64_t columns, const float *weights, float *best,
                    uint8_t *codes);

// The live band views' byte of v for the scale max, with scale = 254 / max worked out by the caller: a value above
// max is 255, otherwise ceil(v * scale) in float32 where that is positive, else 0.
inline uint8_t displayByteScaled(float v, float max, float scale)
{
    if (v > max)
        return 255;
    const float scaled = std::ceil(v * scale);
    return scaled <= 0.0f ? 0 : uint8_t(int(scaled));
}
// The same for one value; 0 when max is not positive (a zero scale would divide by zero).
inline uint8_t displayByte(float v, float max)
{
    return max > 0.0f ? displayByteScaled(v, max, 254.0f / max) : 0;
}
// displayByte of n values.
void displayBytes(const float *v, int64_t n, float max, uint8_t *bytes);

} // namespace vx
