#pragma once
// Outlier model beside the regressor's linear model: Q residual and Hotelling's T-squared of a sample in the
// latent model, each scaled by a limit learnt from the training data; the larger is the sample's outlier score.
// Lives in memory only, from a regressor's training to its next one.

#include "compute/VexaArray.h"

#include <QObject>
#include <QString>

#include <cstdint>

class VexaAFDataSet;
class VexaAFPipelineM2;

class VexaAFPipelineM12 : public QObject {
    Q_OBJECT
public:
    explicit VexaAFPipelineM12(QObject *parent = nullptr);
    ~VexaAFPipelineM12() override;

    // inverseVariances from the set's (already projected) data: 1 / population variance of each latent score.
    void trainVariances(const VexaAFDataSet &set);
    // Both limits from the training samples X (stage input, before the projection); sets trained. Returns 0, or
    // -44002 (nothing changed) for fewer than two samples, whose quartiles do not exist.
    int trainLimits(const vx::Array &X);
    // 2 x m: row 0 the Q residual, row 1 T-squared of every column of X (stage input).
    vx::Array statistics(const vx::Array &X) const;
    // 1 x m: the larger of the two statistics scaled by their reciprocal limits; a statistic whose limit is 0 is
    // left out (its reciprocal limit is 0), so the score of an exactly fitted set is finite, 0 when both are.
    vx::Array outlierScore(const vx::Array &X) const;
    // A trained copy on backendDevice (no parent; CPU active afterwards), or null with lastError -44001.
    VexaAFPipelineM12 *cloneToBackend(uint32_t backendDevice);

    int32_t inputCount = 0;
    int32_t outputCount = 1;
    bool trained = false;
    VexaAFPipelineM2 *projection = nullptr; // owned, may be null
    vx::Array scoreWeights;                 // (inputCount + 1) x k
    vx::Array loadings;                     // (inputCount + 1) x k
    vx::Array inverseVariances;             // 1 x k
    vx::Array centre;                       // (inputCount + 1) x 1, empty: the reconstruction's constant part
    float qLimitInverse = 0.0f;
    float t2LimitInverse = 0.0f;
    int32_t lastError = 0;
    QString lastMessage;
};
