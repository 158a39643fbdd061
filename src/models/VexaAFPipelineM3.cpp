/*
 * Applies an affine map to sample columns in one product, with the row of offsets transposed to
 * fit.
 */
#include "models/VexaAFPipelineM3.h"

#include "compute/VexaArrayOps.h"

VexaAFPipelineM3::VexaAFPipelineM3(QObject *parent) : QObject(parent) {}

VexaAFPipelineM3::~VexaAFPipelineM3()
{
    weights = vx::Array();
    offsets = vx::Array();
}

vx::Array VexaAFPipelineM3::transform(const vx::Array &X) const
{
    return vx::matmulTN(weights, X) + vx::transpose(offsets);
}
