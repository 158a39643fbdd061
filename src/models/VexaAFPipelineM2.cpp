/*
 * Applies a trained projection to sample columns and makes copies of it for other backends. Data
 * sets go through the same product as plain arrays, then take over the labels of their source.
 */
#include "models/VexaAFPipelineM2.h"

#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "models/VexaAFDataSet.h"

#include <memory>

VexaAFPipelineM2::VexaAFPipelineM2(QObject *parent) : QObject(parent) {}

VexaAFPipelineM2::~VexaAFPipelineM2()
{
    weights = vx::Array();
    offsets = vx::Array();
}

vx::Array VexaAFPipelineM2::transform(const vx::Array &X) const
{
    // The offsets are stored as a row, so they are transposed to add one value to each output row
    // across all samples.
    return vx::matmulTN(weights, X) + vx::transpose(offsets);
}

VexaAFDataSet *VexaAFPipelineM2::transformDataSet(const VexaAFDataSet &set) const
{
    return VexaAFDataSet::withLabelsOf(transform(set.data), set);
}

VexaAFPipelineM2 *VexaAFPipelineM2::cloneToBackend(uint32_t backendDevice) const
{
    // Owned here until it is complete: a copy that fails half way must not leak the arrays made so far.
    auto copy = std::make_unique<VexaAFPipelineM2>();
    // The error state is not copied; the clone starts with lastError 0.
    copy->inputCount = inputCount;
    copy->outputCount = outputCount;
    copy->weights = copyArrayToBackend(weights, weights.dims(0), weights.dims(1), backendDevice);
    copy->offsets = copyArrayToBackend(offsets, offsets.dims(0), offsets.dims(1), backendDevice);
    return copy.release();
}
