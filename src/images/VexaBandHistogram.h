#pragma once
// Per-band value distribution cached by a cube for choosing display ranges: exactly 102 floats, so a record
// can be handed around as the plain block of values the display-range rule reads.

struct VexaBandHistogram {
    float minimum = -1.0f; // -1 together with maximum -1: not built yet
    float maximum = -1.0f;
    // bins[k]: cumulative fraction of the band's interior samples whose bin is at most k
    float bins[100] = {};
};

static_assert(sizeof(VexaBandHistogram) == 102 * sizeof(float), "the record is 102 floats");
