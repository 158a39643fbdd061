#pragma once
// Labelled samples on the compute layer: one column per sample, float32 feature rows, uint8 labels and float32
// target rows. Every training, model-search and evaluation step passes one of these around; the splits below
// build them from the project's host data set.

#include "compute/VexaArray.h"

#include <QObject>
#include <QStringList>

#include <cstdint>
#include <vector>

class VexaDataSet;

class VexaAFDataSet : public QObject {
    Q_OBJECT
public:
    VexaAFDataSet(int sampleCount, int featureCount, QObject *parent = nullptr);
    explicit VexaAFDataSet(QObject *parent = nullptr);
    ~VexaAFDataSet() override;

    // Shares labels (uint8, sampleCount entries, no copy) and recomputes the class priors over sampleCount labels.
    void setLabelArray(const vx::Array &labels, const QStringList &classNames);
    // Uploads sampleCount label bytes and recomputes the priors over byteCount of them.
    void setLabels(const uint8_t *bytes, int byteCount, const QStringList &classNames);
    // Shares other's labels and copies its class names and priors; targets stay as they are.
    void copyLabelsFrom(const VexaAFDataSet &other);
    // A new set (owned by the caller) holding data, features by samples, with the labels, class names and priors
    // of labelsFrom: what every stage hands on after mapping a set. Frees the device's cached memory afterwards.
    static VexaAFDataSet *withLabelsOf(const vx::Array &data, const VexaAFDataSet &labelsFrom);
    // True when any entry of data is NaN.
    bool hasNaN() const;

    // Classification split by class of a host set. training receives a new set (owned by the caller); validation
    // may be null (no validation set); maxValidation <= 0 means no cap. Returns false, making no set, when the
    // host set lacks data or labels.
    static bool stratifiedSplit(const VexaDataSet &host, float fraction, int maxTraining, VexaAFDataSet **training,
                                int maxValidation, VexaAFDataSet **validation);
    // Regression split by object: no object has samples in both parts. second may be null. Returns false and
    // leaves first and second untouched when one part would hold no object or the host set lacks object labels.
    static bool randomSplit(const VexaDataSet &host, float fraction, VexaAFDataSet **first, VexaAFDataSet **second);

    int sampleCount = 0;
    int featureCount = 0;
    int classCount = 0;
    int targetCount = 0;
    std::vector<float> classPriors; // empty until labels are set
    vx::Array data;                 // featureCount x sampleCount, f32
    vx::Array labels;               // sampleCount x 1, u8
    QStringList classNames;
    vx::Array targets; // targetCount x sampleCount, f32
};

// Copies a float32 array of rows x columns onto a packed backend and device (backend << 16 | device) through one
// host buffer; the CPU backend is the active one afterwards, also when it throws (vx::Exception).
vx::Array copyArrayToBackend(const vx::Array &source, int64_t rows, int64_t columns, uint32_t backendDevice);

// A random order of 0 .. n-1 (uint32 column), n = the array's size along dimension, from the default engine.
vx::Array randomPermutation(const vx::Array &array, int dimension);
