#include "VexaAFPipelineM5.h"

#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "VexaAFDataSet.h"
#include "VexaAFPipelineM4.h"

#include <armadillo>

#include <algorithm>
#include <cmath>
#include <vector>

VexaAFPipelineM5::VexaAFPipelineM5() : QObject(nullptr) {}

VexaAFPipelineM5::~VexaAFPipelineM5()
{
    prototypes = vx::Array();
    prototypeClasses = vx::Array();
    widths = vx::Array();
    outputWeights = vx::Array();
    delete prototypeStage;
}

void VexaAFPipelineM5::setProgress(QString text, int value)
{
    emit progressChanged(text, value);
}

void VexaAFPipelineM5::activations(const float *z, int64_t p, int64_t dimension, const float *protos,
                                   const float *w, int64_t K, float *a)
{
    // Samples are transposed block by block so that the inner loop runs over contiguous samples of one
    // dimension and vectorises; the block stays in the first cache levels for all K prototypes.
    constexpr int64_t block = 256;
    std::vector<float> zt(size_t(block * std::max<int64_t>(dimension, 1)));
    float acc[block];
    for (int64_t j0 = 0; j0 < p; j0 += block) {
        const int64_t n = std::min(block, p - j0);
        for (int64_t j = 0; j < n; ++j)
            for (int64_t d = 0; d < dimension; ++d)
                zt[size_t(d * block + j)] = z[(j0 + j) * dimension + d];
        for (int64_t k = 0; k < K; ++k) {
            std::fill(acc, acc + n, 0.0f);
            const float *pk = protos + k * dimension;
            for (int64_t d = 0; d < dimension; ++d) {
                const float c = pk[d];
                const float *zd = zt.data() + d * block;
                for (int64_t j = 0; j < n; ++j) {
                    const float t = zd[j] - c;
                    acc[j] += t * t;
                }
            }
            float *ak = a + k * p + j0;
            const float wk = w[k];
            for (int64_t j = 0; j < n; ++j)
                ak[j] = std::exp(wk * acc[j]);
        }
    }
}

void VexaAFPipelineM5::softOutputsInto(const float *z, int64_t p, float *s, int64_t rows, int64_t first) const
{
    const int64_t K = prototypeCount, D = prototypes.dims(0), C = outputWeights.dims(1);
    if (prototypes.dims(1) != K || widths.elements() != K || outputWeights.dims(0) != K + 1)
        throw vx::Exception("RBF layer: inconsistent prototypes " + prototypes.dims().toString() +
                            ", widths " + widths.dims().toString() + ", output weights " +
                            outputWeights.dims().toString());
    std::vector<float> a(size_t(p * K));
    activations(z, p, D, prototypes.data<float>(), widths.data<float>(), K, a.data());
    const arma::fmat A(a.data(), p, K, false, true);
    const arma::fmat OW(const_cast<float *>(outputWeights.data<float>()), K + 1, C, false, true);
    arma::fmat S(s, rows, C, false, true);
    S.rows(first, first + p - 1) = A * OW.rows(1, K);
    S.rows(first, first + p - 1).each_row() += OW.row(0);
}

vx::Array VexaAFPipelineM5::transform(const vx::Array &Xin) const
{
    const vx::Array X = Xin.type() == vx::DType::f32 ? Xin : Xin.as(vx::DType::f32);
    const int64_t m = X.dims(1), C = outputWeights.dims(1);
    if (X.dims(0) != prototypes.dims(0))
        throw vx::Exception("RBF layer: input of " + X.dims().toString() + " for prototypes " +
                            prototypes.dims().toString());
    vx::Array S(vx::Dims(m, C), vx::DType::f32);
    if (m > 0)
        softOutputsInto(X.data<float>(), m, S.data<float>(), m, 0);
    return vx::transpose(S);
}

VexaAFDataSet *VexaAFPipelineM5::transformDataSet(const VexaAFDataSet &set) const
{
    auto *result = new VexaAFDataSet();
    result->data = transform(set.data);
    result->sampleCount = int(result->data.dims(1));
    result->featureCount = int(result->data.dims(0));
    result->copyLabelsFrom(set);
    vx::deviceGC();
    return result;
}

VexaAFPipelineM5 *VexaAFPipelineM5::cloneToBackend(uint32_t backendDevice) const
{
    auto *copy = new VexaAFPipelineM5();
    copy->inputCount = inputCount;
    copy->classCount = classCount;
    copy->prototypes = copyArrayToBackend(prototypes, prototypes.dims(0), prototypes.dims(1), backendDevice);
    copy->prototypeCount = prototypeCount;
    copy->widths = copyArrayToBackend(widths, widths.elements(), 1, backendDevice);
    copy->outputWeights =
        copyArrayToBackend(outputWeights, outputWeights.dims(0), outputWeights.dims(1), backendDevice);
    copy->samplesPerPrototype = samplesPerPrototype;
    copy->outputCount = outputCount;
    copy->classNames = classNames;
    return copy;
}
