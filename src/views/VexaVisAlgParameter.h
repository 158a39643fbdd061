#pragma once
// One wavelength range of a visualisation algorithm (whole nanometres) and the band range it mapped to in the
// image last mapped (-1 when unmapped).

#include <cstdint>

struct VexaVisAlgParameter {
    int32_t wavelengthStart = -1;
    int32_t wavelengthEnd = -1;
    int32_t bandStart = -1;
    int32_t bandEnd = -1;
};
