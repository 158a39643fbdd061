#pragma once
// The white and dark references of the benchmarks that run a camera's loop: one uint16 BIL line of one value.

#include "images/VexaCubeTypes.h"
#include "images/VexaSpectralCube.h"

#include <algorithm>
#include <cstdint>

inline VexaSpectralCube *benchLineReference(int width, int bands, uint16_t value)
{
    auto *cube = new VexaSpectralCube(VexaTypeUInt16, VexaLayoutBIL);
    cube->width = width;
    cube->lines = 1;
    cube->bands = bands;
    cube->allocate(width * bands);
    std::fill_n(static_cast<uint16_t *>(cube->data), width * bands, value);
    return cube;
}
