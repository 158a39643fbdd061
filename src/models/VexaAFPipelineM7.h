#pragma once
// Savitzky-Golay smoothing or derivative along the band axis as one banded matrix product, so that it runs like
// any affine stage, on live frames and on any backend. Both models use it as their preprocessing.

#include "compute/VexaArray.h"

#include <QObject>

#include <cstdint>
#include <vector>

class VexaAFDataSet;

class VexaAFPipelineM7 : public QObject {
    Q_OBJECT
public:
    VexaAFPipelineM7();
    ~VexaAFPipelineM7() override;

    // Builds the filter matrix on the active backend. Returns 0, or -1 for a filter or window outside the
    // supported table or fewer input bands than the window.
    int setup(int inputCount, int derivative, int windowSize);
    vx::Array transform(const vx::Array &X) const; // chunks of 5000 columns from 5000 columns on
    VexaAFDataSet *transformDataSet(const VexaAFDataSet &set) const;
    VexaAFPipelineM7 *cloneToBackend(uint32_t backendDevice) const;

    // The w coefficients (offset -h first) of a supported filter, empty otherwise.
    static std::vector<float> coefficients(int derivative, int windowSize);

    int32_t derivative = 0;
    int32_t windowSize = 0;
    int32_t inputCount = 0;
    int32_t outputCount = 0;
    vx::Array weights; // inputCount x outputCount, banded
    vx::Array offsets; // 1 x outputCount, zeros

    static constexpr int64_t chunkColumns = 5000;
};
