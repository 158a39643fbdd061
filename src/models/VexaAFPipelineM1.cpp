#include "VexaAFPipelineM1.h"

#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "VexaAFDataSet.h"

#include <armadillo>

#include <algorithm>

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
    const arma::fmat W(const_cast<float *>(weights.data<float>()), in, out, false, true);
    const arma::fvec b(const_cast<float *>(offsets.data<float>()), out, false, true);
    const float *x = X.data<float>();
    float *y = Y.data<float>();
    const bool chunked = m >= chunk;
    for (int64_t first = 0; first < m; first += chunk) {
        const int64_t count = std::min(chunk, m - first);
        const arma::fmat Xc(const_cast<float *>(x + first * in), in, count, false, true);
        arma::fmat Yc(y + first * out, out, count, false, true);
        Yc = W.t() * Xc;
        Yc.each_col() += b;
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
    auto *copy = new VexaAFPipelineM1(parent());
    copy->inputCount = inputCount;
    copy->outputCount = outputCount;
    copy->weights = copyArrayToBackend(weights, weights.dims(0), weights.dims(1), backendDevice);
    copy->offsets = copyArrayToBackend(offsets, offsets.dims(0), offsets.dims(1), backendDevice);
    return copy;
}
