#pragma once
// Pairwise discriminant projection of the extra training algorithm; lives only while a classifier trains.

#include "compute/VexaArray.h"

#include <QObject>
#include <QString>

#include <cstdint>

class VexaAFDataSet;
class VexaAFPipelineM1;

class VexaAFPipelineM11 : public QObject {
    Q_OBJECT
public:
    explicit VexaAFPipelineM11(QObject *parent = nullptr);
    ~VexaAFPipelineM11() override;

    // One discriminant direction per class pair (0,1), (0,2), ..., each inside the pair's own k principal
    // components. Returns a new affine stage (no parent, owned by the caller), or null with lastError -2601.
    VexaAFPipelineM1 *train(const VexaAFDataSet &set, float k);

    int32_t inputCount = 0;
    int32_t outputCount = 0;
    vx::Array weights;
    vx::Array offsets;
    int32_t lastError = 0;
    QString lastMessage;
};
