#pragma once
// A regression set whose spectra and targets are all 1 but for a few values, one object per sample: the
// degenerate sets on which latent variables past the first few differ by rounding alone.

#include "data/VexaDataSet.h"

#include <QString>

#include <algorithm>
#include <memory>
#include <vector>

// A value at one element of the set's spectra or targets, counted in the stored order (sample by sample).
struct VexaBump {
    int at;
    float value;
};

inline std::unique_ptr<VexaDataSet> vexaNearlyConstantSet(int samples, int bands, int targets,
                                                          const std::vector<VexaBump> &data,
                                                          const std::vector<VexaBump> &target)
{
    auto set = std::make_unique<VexaDataSet>(false, samples, bands, targets);
    std::fill(set->data, set->data + samples * bands, 1.0f);
    std::fill(set->targets, set->targets + samples * targets, 1.0f);
    for (const VexaBump &b : data)
        set->data[b.at] = b.value;
    for (const VexaBump &b : target)
        set->targets[b.at] = b.value;
    for (int j = 0; j < samples; ++j) {
        set->objectLabels[j] = j;
        set->objectNames << QStringLiteral("s%1").arg(j);
    }
    return set;
}
