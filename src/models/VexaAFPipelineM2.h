#pragma once
// Principal-component projection kept from classifier training; its effect is folded into the affine stage.

#include "compute/VexaArray.h"

#include <QObject>
#include <QString>

#include <cstdint>

class VexaAFDataSet;

class VexaAFPipelineM2 : public QObject {
    Q_OBJECT
public:
    explicit VexaAFPipelineM2(QObject *parent = nullptr);
    ~VexaAFPipelineM2() override;

    vx::Array transform(const vx::Array &X) const; // one product, no chunks
    // New set (no parent, owned by the caller) with the projected data and the input's labels and priors.
    VexaAFDataSet *transformDataSet(const VexaAFDataSet &set) const;
    VexaAFPipelineM2 *cloneToBackend(uint32_t backendDevice) const; // no parent
    // Principal components of set.data keeping k (truncated; 0.75 x inputs when k is not below them). Returns 0,
    // -2201 (covariance failed) or -2202 (fewer than 2 components); the code stays in lastError.
    int train(const VexaAFDataSet &set, float k);

    int32_t inputCount = 0;
    int32_t outputCount = 0;
    vx::Array weights;
    vx::Array offsets;
    int32_t lastError = 0;
    QString lastMessage;
};
