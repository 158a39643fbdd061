#include "models/VexaAFPipelineM9.h"

#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "models/VexaAFDataSet.h"

#include <QDebug>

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
    // Float rows summed in double by the compute layer, without a double copy of the whole set.
    const vx::Array mu = vx::mean(X, 1), spread = vx::stdev(X, 1);
    const std::vector<float> sd = spread.host<float>();
    std::vector<float> s(sd.size());
    int flat = 0;
    for (size_t i = 0; i < sd.size(); ++i) {
        // A dead or saturated band would otherwise scale to infinity and turn the whole model into NaN.
        const bool usable = std::isfinite(sd[i]) && sd[i] > 0.0f;
        s[i] = usable ? 1.0f / sd[i] : 1.0f;
        flat += usable ? 0 : 1;
    }
    if (flat > 0)
        qWarning().noquote() << QStringLiteral("Scaling: %1 input(s) without spread keep scale 1").arg(flat);
    mean = mu;
    scale = vx::Array(vx::Dims(int64_t(s.size()), 1), s.data());
    return true;
}
