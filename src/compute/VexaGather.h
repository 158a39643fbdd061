#pragma once
// Spectra of chosen pixels, or of every pixel in turn, out of a raw block of samples (a cube buffer in any
// interleave), converted to float32 in one pass. Per-label-stroke sample gathering, object spectra and model
// execution read cubes this way without copying them into arrays first.

#include "compute/VexaArray.h"

#include <cstdint>

namespace vx {

// Spectrum i (bands values, stepping by bandStride elements) starts at element offsets[i] of block, whose
// elements are of type; it lands at out[i * bands .. i * bands + bands - 1]. A stride of 1 is copied as one run.
void gatherSpectra(const void *block, DType type, const int64_t *offsets, int64_t count, int64_t bands,
                   int64_t bandStride, float *out);

// count elements of type at src as float32 into dst.
void convertToFloat(const void *src, DType type, int64_t count, float *dst);

// The bands x pixels matrix (pixel index = y * width + x) of a block of samples, read where it lies: sample
// (x, y, b) at element x * xStride + y * yStride + b * bandStride of data. Every interleave of a cube is one, so
// models can take a cube's pixels chunk by chunk without a reordered or converted copy of the whole cube. The
// block does not own data: whoever holds it keeps the samples alive and unchanged.
struct PixelBlock {
    const void *data = nullptr;
    DType type = DType::f32;
    int64_t width = 0, lines = 0, bands = 0;
    int64_t xStride = 0, yStride = 0, bandStride = 0;

    // A host matrix of one row per band and one column per pixel.
    static PixelBlock ofMatrix(const Array &matrix, int64_t width, int64_t lines);
    int64_t pixels() const { return width * lines; }
    bool isEmpty() const { return !data || pixels() <= 0 || bands <= 0; }
    // The samples already lie as the matrix does.
    bool isMatrix() const { return bandStride == 1 && xStride == bands && yStride == width * bands; }
};

// Pixels first .. first + count - 1 of block as float32, count columns of bandCount values into out: the bands
// listed in bandIndices in their order, or the first bandCount bands when it is null. Indices are not checked.
void pixelColumns(const PixelBlock &block, int64_t first, int64_t count, const int64_t *bandIndices, int64_t bandCount,
                  float *out);

// The whole matrix of block as a new array of element type out (the block's own type, or f32).
Array bandsByPixels(const PixelBlock &block, DType out);

} // namespace vx
