#pragma once
// Skinny products X W for a few dozen outputs of a few hundred bands (the classifier's projection in front of its
// RBF layer), on the vector paths that have fused multiply-adds. Each output is summed in runs of
// projectionRunBands bands: a run is one fused multiply-add chain in ascending band order starting from zero, and
// the runs' sums are added in ascending order. Every path gives the same bits, whatever the layout of the pixels.
// Short runs keep the rounding error of a sum at about a run's length instead of the band count. projectBands also
// runs on the other paths (the generic one), whose chains round each product before adding it.

#include <cstdint>
#include <vector>

namespace vx {

constexpr int64_t projectionRunBands = 32;

// Whether the current vector path (VEXA_SIMD) has these kernels: AVX2 or AVX-512 with fused multiply-adds. The
// generic path keeps the general matrix product for pixels one after another.
bool projectionKernels();

// W holds in x out weights, column after column (output d's weights at W + d * in); b holds out offsets or is null.
// Pixels one after another, bands contiguous: y[j * out + d] = sum_k x[j * in + k] W[k + d * in] (+ b[d]).
// Only when projectionKernels().
void projectPixels(const float *W, const float *b, int64_t in, int64_t out, const float *x, int64_t count, float *y);

// projectPixels' weights and offsets packed once for the current path's kernel, for a caller that maps block after
// block with one model: project() reads neither the caller's weights nor the copy projectPixels compares them with
// on every call, twice the weights' bytes through the first-level cache before each block. pack() allocates only
// for a larger model than before. Only when projectionKernels().
class PackedProjection {
public:
    void pack(const float *W, const float *b, int64_t in, int64_t out);
    // projectPixels(W, b, in, out, x, count, y) of the packed W and b.
    void project(const float *x, int64_t count, float *y) const;

private:
    std::vector<float> packed;
    int64_t in = 0, out = 0;
    bool offsets = false, wide = false;
};

// Bands one after another, pixels contiguous (pixel j of band k at x[k * count + j]), output d's values contiguous
// too: y[d * count + j] = sum_k x[k * count + j] W[k + d * in]. On every path: without fused multiply-adds each
// product is rounded before it is added, in the same order.
void projectBands(const float *W, int64_t in, int64_t out, const float *x, int64_t count, float *y);

// A frame's dark and gain references (laid out as projectBands' x: band k's pixels at + k * count) in the order
// the corrected projection reads them: per block of correctionBlock pixels, band after band, the block's dark
// values then its gain values (a part-filled last block padded with zeros). They are fixed from frame to frame,
// so packed once, and the kernel then reads two thirds of its bytes as one sequential stream.
constexpr int64_t correctionBlock = 16;
int64_t packedCorrectionSize(int64_t in, int64_t count); // floats
void packCorrection(const float *dark, const float *gain, int64_t in, int64_t count, float *packed);

// projectBands of the corrected frame x = (float(raw) - dark) * gain, element by element (raw laid out as x, dark
// and gain packed by packCorrection), laid out pixel after pixel with the offsets b added:
// z[j * out + d] = y[d * count + j] + b[d], the same bits as the correction, projectBands and then that addition.
// x is never written whole: where the outputs fit one group of the path's tiles it is corrected as it is read,
// and with more outputs each tile of pixels is corrected once into a small buffer kept per thread. On every path:
// without fused multiply-adds the sums are projectBands' there, summed run after run over the frame as it does.
void projectRowsCorrected(const float *W, const float *b, int64_t in, int64_t out, const uint16_t *raw,
                          const float *packed, int64_t count, float *z);

} // namespace vx
