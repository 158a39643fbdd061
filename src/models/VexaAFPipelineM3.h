#pragma once
// Discriminant projection trained after the principal components; folded into the affine stage by training.

#include "compute/VexaArray.h"

#include <QObject>
#include <QString>

#include <cstdint>

class VexaAFDataSet;

class VexaAFPipelineM3 : public QObject {
    Q_OBJECT
public:
    explicit VexaAFPipelineM3(QObject *parent = nullptr);
    ~VexaAFPipelineM3() override;

    vx::Array transform(const vx::Array &X) const; // one product, no chunks
    // Fisher directions (C - 1) of a labelled set with priors. Returns 0, or -2301 (also in lastError) when a
    // class covariance fails or the within-class scatter cannot be inverted.
    int train(const VexaAFDataSet &set);

    int32_t inputCount = 0;
    int32_t outputCount = 0;
    vx::Array weights;
    vx::Array offsets;
    int32_t lastError = 0;
    QString lastMessage;
};
