#pragma once
// The library's globals as its other sources reach them: the raw status that only the worker writes. The C
// functions themselves are declared in stagecan.h.

#include "stagecan/stagestatus.h"

#include <cstdint>

namespace stagecan {

// Stores one received value under the raw-status lock.
void storeRawValue(RawSlot slot, uint32_t value);

} // namespace stagecan
