#include "models/VexaAFPipelineM9.h"

#include "compute/VexaArmaView.h"
#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "models/VexaAFDataSet.h"

#include <QDebug>

#include <armadillo>

#include <cmath>
#include <memory>

VexaAFPipelineM9::VexaAFPipelineM9() : QObject(nullptr) {}

VexaAFPipelineM9::~VexaAFPipelineM9()
{
    mean = vx::Array();
    scale = vx::Array();
}

vx::Array VexaAFPipelineM9::transform(const vx::Array &X) const
{
    return (X - mean) * scale;
}

VexaAFDataSet *VexaAFPipelineM9::transformDataSet(const VexaAFDataSet &set) const
{
    auto *result = new VexaAFDataSet();
    result->data = transform(set.data);
    result->sampleCount = int(result->data.dims(1));
    result->featureCount = outputCount;
    return result;
}

VexaAFPipelineM9 *VexaAFPipelineM9::cloneToBackend(uint32_t backendDevice) const
{
    // Owned here until it is complete: a copy that fails half way must not leak the arrays made so far.
    auto copy = std::make_unique<VexaAFPipelineM9>();
    copy->inputCount = inputCount;
    copy->outputCount = outputCount;
    copy->mean = copyArrayToBackend(mean, mean.dims(0), mean.dims(1), backendDevice);
    copy->scale = copyArrayToBackend(scale, scale.dims(0), scale.dims(1), backendDevice);
    return copy.release();
}

bool VexaAFPipelineM9::train(const VexaAFDataSet &set)
{
    inputCount = outputCount = set.featureCount;
    vx::setBackendDevice(vx::packBackendDevice(vx::BackendCPU, 0));
    const vx::Array X = set.data.type() == vx::DType::f32 ? set.data : set.data.as(vx::DType::f32);
    const arma::fmat A = vx::armaMat<float>(X);
    const arma::fvec mu = arma::conv_to<arma::fvec>::from(arma::mean(arma::conv_to<arma::mat>::from(A), 1));
    const arma::fvec sd = arma::conv_to<arma::fvec>::from(arma::stddev(arma::conv_to<arma::mat>::from(A), 1, 1));
    arma::fvec s(sd.n_elem);
    int flat = 0;
    for (arma::uword i = 0; i < sd.n_elem; ++i) {
        // A dead or saturated band would otherwise scale to infinity and turn the whole model into NaN.
        const bool usable = std::isfinite(sd(i)) && sd(i) > 0.0f;
        s(i) = usable ? 1.0f / sd(i) : 1.0f;
        flat += usable ? 0 : 1;
    }
    if (flat > 0)
        qWarning().noquote() << QStringLiteral("Scaling: %1 input(s) without spread keep scale 1").arg(flat);
    mean = vx::fromArma<float>(arma::fmat(mu));
    scale = vx::fromArma<float>(arma::fmat(s));
    return true;
}
