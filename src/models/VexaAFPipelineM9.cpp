#include "models/VexaAFPipelineM9.h"

#include "compute/VexaArrayOps.h"
#include "models/VexaAFDataSet.h"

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
