#pragma once
// Partial-least-squares regression on centred inputs and targets with the intercept from their means, as the
// regressor's training solver. It exists only while a regressor trains or a model-selection repetition runs: its
// coefficients are copied into the affine stage, and its latent structure into the outlier model, before it is
// released.

#include "compute/VexaArray.h"

#include <QObject>
#include <QString>

#include <cstdint>

class VexaAFDataSet;

class VexaAFPipelineM8 : public QObject {
    Q_OBJECT
public:
    VexaAFPipelineM8();
    ~VexaAFPipelineM8() override;

    // Each solver takes the set's data and targets and extracts latentVariableCount latent variables (all the data
    // allow when it is 0 or less). One target or several; the outlier variants also keep scoreWeights and
    // loadings. They always finish and return true.
    bool train(const VexaAFDataSet &set, int latentVariableCount);
    bool trainMultiTarget(const VexaAFDataSet &set, int latentVariableCount);
    bool trainWithOutliers(const VexaAFDataSet &set, int latentVariableCount);
    bool trainMultiTargetWithOutliers(const VexaAFDataSet &set, int latentVariableCount);

    // weights' X + offsets': outputCount x columns.
    vx::Array transform(const vx::Array &X) const;

    int32_t inputCount = 0;
    int32_t outputCount = 0;
    vx::Array weights;      // inputCount x outputCount
    vx::Array offsets;      // 1 x outputCount
    vx::Array scoreWeights; // (inputCount + 1) x k
    vx::Array loadings;     // (inputCount + 1) x k
    vx::Array centre;       // (inputCount + 1) x 1: the augmented training mean [1; mean of x]
    QString lastMessage;

private:
    bool solve(const VexaAFDataSet &set, int latentVariableCount, bool multiTarget, bool forOutliers);
};
