#pragma once
// Radial-basis-function layer: one soft output per class from the distances of a sample to the prototypes.

#include "compute/VexaArray.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class VexaAFDataSet;
class VexaAFPipelineM4;

class VexaAFPipelineM5 : public QObject {
    Q_OBJECT
public:
    VexaAFPipelineM5();
    ~VexaAFPipelineM5() override;

    // outputCount x m soft outputs of the inputCount x m samples X.
    vx::Array transform(const vx::Array &X) const;
    // New set (no parent, owned by the caller) of soft outputs with the input's labels and priors.
    VexaAFDataSet *transformDataSet(const VexaAFDataSet &set) const;
    // A copy for execution on backendDevice (no prototype classes, no prototype stage); CPU active afterwards.
    VexaAFPipelineM5 *cloneToBackend(uint32_t backendDevice) const;
    // Places counts[c] prototypes per class, gives them widths from their nearest samples and fits the output
    // weights by least squares. Returns 0, the prototype stage's code or -2501 (also in lastError).
    int train(const VexaAFDataSet &set, const std::vector<int32_t> &counts);
    // Arg-max class of the soft outputs of every sample, unweighted.
    void classify(const VexaAFDataSet &set, std::vector<uint8_t> &decisions) const;

    // Activations exp(widths[k] * |z_j - prototype_k|^2) of p samples z (dimension values each, one sample after
    // the other) into a (p x K, column k for prototype k). The distance is summed dimension by dimension, never
    // expanded into norms, so samples far from the origin keep their precision.
    static void activations(const float *z, int64_t p, int64_t dimension, const float *prototypes, const float *widths,
                            int64_t K, float *a);
    // The squared distances |z_j - prototype_k|^2 themselves, summed in the same way (p x K, column k for
    // prototype k).
    static void squaredDistances(const float *z, int64_t p, int64_t dimension, const float *prototypes, int64_t K,
                                 float *d);
    // Soft outputs of p samples z (inputCount values each) written as rows first .. first + p - 1 of the
    // column-major rows x outputCount matrix s, all on host buffers of the layer's arrays.
    void softOutputsInto(const float *z, int64_t p, float *s, int64_t rows, int64_t first) const;
    // The same with the caller's work buffer of at least workSamples(p) x prototypeCount values for the
    // activations, so repeated calls touch no fresh memory.
    void softOutputsInto(const float *z, int64_t p, float *s, int64_t rows, int64_t first, float *work) const;
    // Samples of activations the work buffer of softOutputsInto holds for p samples (at most one block's).
    static int64_t workSamples(int64_t p);
    // The AVX2 path sums the distances on 4-lane vectors on processors that carry out 256-bit operations in two
    // halves, on 8 lanes elsewhere, with the same values. Tests select either shape for the whole process between
    // runs of the kernels; returns the previous setting.
    static bool setNarrowAvx2(bool narrow);

    int32_t inputCount = 0;
    int32_t classCount = 0;
    vx::Array prototypes;       // inputCount x prototypeCount
    vx::Array prototypeClasses; // u8, prototypeCount
    int32_t prototypeCount = 0;
    vx::Array widths;                         // prototypeCount x 1, each -1 / (2 sigma^2)
    vx::Array outputWeights;                  // (prototypeCount + 1) x outputCount, row 0 the bias
    std::vector<int32_t> samplesPerPrototype; // empty when absent
    int32_t outputCount = 0;
    QStringList classNames;
    int32_t lastError = 0;
    QString lastMessage;
    VexaAFPipelineM4 *prototypeStage = nullptr; // owned, may be null

signals:
    void progressChanged(QString text, int value);

public slots:
    void setProgress(QString text, int value);
};
