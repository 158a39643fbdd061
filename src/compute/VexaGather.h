#pragma once
// Spectra of chosen pixels out of a raw block of samples (a cube buffer in any interleave), converted to float32
// in one pass. Per-label-stroke sample gathering and object spectra read cubes this way without copying them
// into arrays first.

#include "compute/VexaArray.h"

#include <cstdint>

namespace vx {

// Spectrum i (bands values, stepping by bandStride elements) starts at element offsets[i] of block, whose
// elements are of type; it lands at out[i * bands .. i * bands + bands - 1]. A stride of 1 is copied as one run.
void gatherSpectra(const void *block, DType type, const int64_t *offsets, int64_t count, int64_t bands,
                   int64_t bandStride, float *out);

// count elements of type at src as float32 into dst.
void convertToFloat(const void *src, DType type, int64_t count, float *dst);

// The bands x pixels matrix (pixel index = y * width + x), of element type, of a block of samples of that type in
// which sample (x, y, b) lies at element x * xStride + y * yStride + b * bandStride: every interleave of a cube,
// reordered in one pass straight into the result.
Array bandsByPixels(const void *block, DType type, int64_t width, int64_t lines, int64_t bands, int64_t xStride,
                    int64_t yStride, int64_t bandStride);

} // namespace vx
