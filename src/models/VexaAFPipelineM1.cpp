#include "models/VexaAFPipelineM1.h"

#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "models/VexaAFDataSet.h"

#include <armadillo>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

typedef float v16f __attribute__((vector_size(64)));
typedef float v8f __attribute__((vector_size(32)));

inline __attribute__((always_inline)) float lanesSum(const v16f &v)
{
    const v8f a = __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7) +
                  __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
    float s[8];
    std::memcpy(s, &a, sizeof s);
    return ((s[0] + s[4]) + (s[1] + s[5])) + ((s[2] + s[6]) + (s[3] + s[7]));
}

constexpr int64_t kSkinnyOutputs = 8;

// Y = W' X + b for at most kSkinnyOutputs outputs: every column of X is read once and meets all weight columns
// while it is in cache. A general matrix product would first copy X into its packed layout, which for so few
// outputs costs more than the product itself.
__attribute__((target_clones("avx512f", "avx2", "default"))) void
skinnyAffine(const float *W, const float *b, const float *x, int64_t in, int64_t out, int64_t m, float *y)
{
    const int64_t vectorBands = in - in % 16;
    for (int64_t j = 0; j < m; ++j) {
        const float *xj = x + j * in;
        v16f acc[kSkinnyOutputs] = {};
        for (int64_t i = 0; i < vectorBands; i += 16) {
            v16f xv;
            std::memcpy(&xv, xj + i, sizeof xv);
            for (int64_t d = 0; d < out; ++d) {
                v16f wv;
                std::memcpy(&wv, W + d * in + i, sizeof wv);
                acc[d] += xv * wv;
            }
        }
        for (int64_t d = 0; d < out; ++d) {
            float tail = 0.0f;
            for (int64_t i = vectorBands; i < in; ++i)
                tail += W[d * in + i] * xj[i];
            y[j * out + d] = lanesSum(acc[d]) + tail + b[d];
        }
    }
}

} // namespace

void VexaAFPipelineM1::affineColumns(const float *W, const float *b, int64_t in, int64_t out, const float *x,
                                     int64_t count, float *y)
{
    if (count <= 0 || out <= 0)
        return;
    if (out <= kSkinnyOutputs) {
        skinnyAffine(W, b, x, in, out, count, y);
        return;
    }
    const arma::fmat Wm(const_cast<float *>(W), arma::uword(in), arma::uword(out), false, true);
    const arma::fvec bv(const_cast<float *>(b), arma::uword(out), false, true);
    const arma::fmat Xc(const_cast<float *>(x), arma::uword(in), arma::uword(count), false, true);
    arma::fmat Yc(y, arma::uword(out), arma::uword(count), false, true);
    Yc = Wm.t() * Xc;
    Yc.each_col() += bv;
}

// Works on the raw buffers chunk by chunk, so a whole cube needs no column copies of its input.
vx::Array VexaAFPipelineM1::affine(const vx::Array &weights, const vx::Array &offsets, const vx::Array &Xin,
                                   int64_t chunk, void (*afterChunk)())
{
    const vx::Array X = Xin.type() == vx::DType::f32 ? Xin : Xin.as(vx::DType::f32);
    const int64_t in = weights.dims(0), out = weights.dims(1), m = X.dims(1);
    if (X.dims(0) != in || offsets.elements() != out)
        throw vx::Exception("affine stage: input of " + X.dims().toString() + " rows for weights " +
                            weights.dims().toString());
    vx::Array Y(vx::Dims(out, m), vx::DType::f32);
    if (m == 0 || out == 0)
        return Y;
    const float *W = weights.constData<float>(), *b = offsets.constData<float>();
    const float *x = X.constData<float>();
    float *y = Y.data<float>();
    const bool chunked = m >= chunk;
    for (int64_t first = 0; first < m; first += chunk) {
        const int64_t count = std::min(chunk, m - first);
        affineColumns(W, b, in, out, x + first * in, count, y + first * out);
        if (chunked) {
            vx::deviceGC();
            if (afterChunk)
                afterChunk();
        }
    }
    return Y;
}

VexaAFPipelineM1::VexaAFPipelineM1(QObject *parent) : QObject(parent) {}

VexaAFPipelineM1::~VexaAFPipelineM1()
{
    weights = vx::Array();
    offsets = vx::Array();
}

vx::Array VexaAFPipelineM1::transform(const vx::Array &X) const
{
    return affine(weights, offsets, X, chunkColumns, nullptr);
}

VexaAFPipelineM1 *VexaAFPipelineM1::cloneToBackend(uint32_t backendDevice) const
{
    // Owned here until it is complete: a copy that fails half way must not leak the arrays made so far.
    auto copy = std::make_unique<VexaAFPipelineM1>(parent());
    copy->inputCount = inputCount;
    copy->outputCount = outputCount;
    copy->weights = copyArrayToBackend(weights, weights.dims(0), weights.dims(1), backendDevice);
    copy->offsets = copyArrayToBackend(offsets, offsets.dims(0), offsets.dims(1), backendDevice);
    return copy.release();
}
