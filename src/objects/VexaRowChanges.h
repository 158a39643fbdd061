#pragma once
// The row kernels of the whole-image labelling. vexaRowChanges, the scan that finds a row's runs, is hand-vectorised
// per SIMD path (see compute/VexaSimd.h); every path writes the same positions in the same order.

#include <cstdint>

// Writes the columns i in 1..width-1 with row[i] != row[i - 1], ascending, to changes, and returns how many there
// are. changes has room for width + 4 entries: those past the count are scratch.
int vexaRowChanges(const uint8_t *row, int width, int32_t *changes);

// Copies n int32 to dst with stores that bypass the caches where the processor has them (call vexaStreamDone before
// dst is read): the label plane is written once, is larger than the caches, and is not read back by the labelling,
// so reading its lines in before writing them would only double the memory traffic.
void vexaStreamRow(int32_t *dst, const int32_t *src, int n);
void vexaStreamDone();
