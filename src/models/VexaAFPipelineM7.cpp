#include "models/VexaAFPipelineM7.h"

#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "models/VexaAFDataSet.h"
#include "models/VexaAFPipelineM1.h"

#include <armadillo>

#include <QtGlobal>

#include <memory>

namespace {

// Polynomial order fitted for each supported (derivative, window); 0 where the pair is not supported.
int fitOrder(int derivative, int windowSize)
{
    switch (derivative) {
    case 0:
        return (windowSize >= 5 && windowSize <= 15 && windowSize % 2 == 1) ? 2 : 0;
    case 1:
        return ((windowSize >= 5 && windowSize <= 15 && windowSize % 2 == 1) || windowSize == 19 || windowSize == 27)
                   ? 1
                   : 0;
    case 2:
        return windowSize == 9 ? 2 : (windowSize == 15 || windowSize == 19) ? 4 : 0;
    default:
        return 0;
    }
}

void logChunk()
{
    qInfo("s8 e");
}

} // namespace

VexaAFPipelineM7::VexaAFPipelineM7() : QObject(nullptr) {}

VexaAFPipelineM7::~VexaAFPipelineM7()
{
    weights = vx::Array();
    offsets = vx::Array();
}

std::vector<float> VexaAFPipelineM7::coefficients(int derivative, int windowSize)
{
    const int order = fitOrder(derivative, windowSize);
    if (order == 0)
        return {};
    // The least-squares fit over the symmetric window: coefficient row `derivative` of the pseudo-inverse of the
    // Vandermonde matrix gives the fitted polynomial's term of that power at the centre. For the second
    // derivative this is the squared term, one half of the derivative, as the stored models expect.
    const int h = windowSize / 2;
    arma::mat V(windowSize, order + 1);
    for (int i = 0; i < windowSize; ++i)
        for (int j = 0; j <= order; ++j)
            V(i, j) = std::pow(double(i - h), j);
    const arma::mat P = arma::solve(V.t() * V, V.t());
    std::vector<float> c(static_cast<size_t>(windowSize));
    for (int i = 0; i < windowSize; ++i)
        c[size_t(i)] = float(P(derivative, i));
    return c;
}

int VexaAFPipelineM7::setup(int inputs, int filter, int window)
{
    derivative = filter;
    windowSize = window;
    const std::vector<float> c = coefficients(filter, window);
    if (c.empty())
        return -1;
    inputCount = inputs;
    outputCount = inputs - window + 1;
    if (outputCount < 1)
        return -1;
    std::vector<float> host(size_t(inputCount) * size_t(outputCount), 0.0f);
    for (int j = 0; j < outputCount; ++j)
        for (int k = 0; k < window; ++k)
            host[size_t(j) * size_t(inputCount) + size_t(j + k)] = c[size_t(k)];
    weights = vx::Array();
    offsets = vx::Array();
    weights = vx::Array(vx::Dims(inputCount, outputCount), host.data());
    offsets = vx::zeros(vx::Dims(1, outputCount));
    return 0;
}

vx::Array VexaAFPipelineM7::transform(const vx::Array &X) const
{
    return VexaAFPipelineM1::affine(weights, offsets, X, chunkColumns, &logChunk);
}

VexaAFDataSet *VexaAFPipelineM7::transformDataSet(const VexaAFDataSet &set) const
{
    const vx::Array filtered = VexaAFPipelineM1::affine(weights, offsets, set.data, set.data.dims(1) + 1, nullptr);
    return VexaAFDataSet::withLabelsOf(filtered, set);
}

VexaAFPipelineM7 *VexaAFPipelineM7::cloneToBackend(uint32_t backendDevice) const
{
    // Owned here until it is complete: a copy that fails half way must not leak the arrays made so far.
    auto copy = std::make_unique<VexaAFPipelineM7>();
    copy->derivative = derivative;
    copy->windowSize = windowSize;
    copy->inputCount = inputCount;
    copy->outputCount = outputCount;
    copy->weights = copyArrayToBackend(weights, weights.dims(0), weights.dims(1), backendDevice);
    copy->offsets = copyArrayToBackend(offsets, offsets.dims(0), offsets.dims(1), backendDevice);
    return copy.release();
}
