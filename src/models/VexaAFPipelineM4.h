#pragma once
// Class prototypes (cluster centres) placed while the RBF layer trains; owned by that layer, never stored.

#include "compute/VexaArray.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class VexaAFPipelineM4 : public QObject {
    Q_OBJECT
public:
    explicit VexaAFPipelineM4(QObject *parent = nullptr);
    ~VexaAFPipelineM4() override;

    vx::Array prototypes;       // feature count x prototypes, one per column
    vx::Array prototypeClasses; // u8, class of each prototype column
    std::vector<int32_t> classPrototypeCounts;
    int32_t classCount = 0;
    QStringList classNames;
    int32_t lastError = 0;
    QString lastMessage;

signals:
    void progressChanged(QString text, int value);
};
