#pragma once
// Class prototypes (cluster centres) placed while the RBF layer trains; owned by that layer, never stored.

#include "compute/VexaArray.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class VexaAFDataSet;

class VexaAFPipelineM4 : public QObject {
    Q_OBJECT
public:
    explicit VexaAFPipelineM4(QObject *parent = nullptr);
    ~VexaAFPipelineM4() override;

    // Clusters every class into counts[c] prototypes (k-means from random samples). Returns 0, -2401 (a class
    // has fewer samples than prototypes), -2402 or -2403 (clustering failed); the code stays in lastError.
    int train(const VexaAFDataSet &set, const std::vector<int32_t> &counts);
    // Index of the nearest prototype of every column of X (ties to the lower index), n float32 values.
    vx::Array assign(const vx::Array &X) const;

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

// k-means of the columns of X into at most K centres from K random distinct samples. state: 0 converged, 2 the
// iteration limit was reached, 3 no centre kept a sample (2 and 3 set the stage's lastError and lastMessage).
// Returns the surviving centres (d x K', K' <= K) in index order.
vx::Array clusterSamples(VexaAFPipelineM4 *stage, const vx::Array &X, int K, int maxIterations, int *state);
