#pragma once
// Where a row of decision bytes changes value: the scan that finds a row's runs for the whole-image labelling,
// hand-vectorised per SIMD path (see compute/VexaSimd.h). Every path writes the same positions in the same order.

#include <cstdint>

// Writes the columns i in 1..width-1 with row[i] != row[i - 1], ascending, to changes (room for width - 1
// entries), and returns how many there are.
int vexaRowChanges(const uint8_t *row, int width, int32_t *changes);
