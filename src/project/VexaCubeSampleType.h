#pragma once
// The compute-layer element type of a cube's sample-type code, for the kernels that read cube buffers directly.

#include "compute/VexaArray.h"
#include "images/VexaCubeTypes.h"

// False for "no data" and for codes the readers do not produce.
inline bool vexaCubeSampleType(int dataType, vx::DType *out)
{
    switch (dataType) {
    case VexaTypeUInt16:
        *out = vx::DType::u16;
        return true;
    case VexaTypeFloat32:
        *out = vx::DType::f32;
        return true;
    case VexaTypeUInt8:
        *out = vx::DType::u8;
        return true;
    case VexaTypeUInt32:
        *out = vx::DType::u32;
        return true;
    case VexaTypeFloat64:
        *out = vx::DType::f64;
        return true;
    default:
        return false;
    }
}
