#pragma once
// Scaling stage of the regressor: (x - mean) times the reciprocal spread of each input.

#include "compute/VexaArray.h"

#include <QObject>

#include <cstdint>

class VexaAFDataSet;

class VexaAFPipelineM9 : public QObject {
    Q_OBJECT
public:
    VexaAFPipelineM9();
    ~VexaAFPipelineM9() override;

    vx::Array transform(const vx::Array &X) const;
    VexaAFDataSet *transformDataSet(const VexaAFDataSet &set) const; // counts and data only
    VexaAFPipelineM9 *cloneToBackend(uint32_t backendDevice) const;
    // Mean and population spread of every data row on the CPU; a row without finite spread keeps scale 1.
    bool train(const VexaAFDataSet &set);

    int32_t inputCount = 0;
    int32_t outputCount = 0;
    vx::Array mean;  // inputCount x 1
    vx::Array scale; // inputCount x 1
};
