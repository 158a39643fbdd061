#pragma once
// Pairwise discriminant projection of the extra training algorithm; lives only while a classifier trains.

#include "compute/VexaArray.h"

#include <QObject>
#include <QString>

#include <cstdint>

class VexaAFPipelineM11 : public QObject {
    Q_OBJECT
public:
    explicit VexaAFPipelineM11(QObject *parent = nullptr);
    ~VexaAFPipelineM11() override;

    int32_t inputCount = 0;
    int32_t outputCount = 0;
    vx::Array weights;
    vx::Array offsets;
    int32_t lastError = 0;
    QString lastMessage;
};
