#pragma once
// Band or feature selection: keeps the listed input rows in output order.

#include "compute/VexaArray.h"

#include <QObject>
#include <QString>

#include <cstdint>

class VexaAFDataSet;

class VexaAFPipelineM10 : public QObject {
    Q_OBJECT
public:
    VexaAFPipelineM10();
    ~VexaAFPipelineM10() override;

    vx::Array transform(const vx::Array &X) const;                   // chunks of 20000 columns from 20000 columns on
    VexaAFDataSet *transformDataSet(const VexaAFDataSet &set) const; // counts and data only, one gather
    VexaAFPipelineM10 *cloneToBackend(uint32_t backendDevice) const;
    // Selection of raw bands in a preprocessed spectrum whose output j is raw band j + (window - 1) / 2: bands
    // without a preprocessed value are dropped. 0, or -1 (lastError, lastMessage) when none is left.
    int setup(int rawBandCount, int inputCount, int indexCount, const int32_t *indices, int window);

    int32_t inputCount = 0;
    int32_t outputCount = 0;
    vx::Array bandIndices; // s32, outputCount x 1
    int32_t lastError = 0;
    QString lastMessage;

    static constexpr int64_t chunkColumns = 20000;
};
