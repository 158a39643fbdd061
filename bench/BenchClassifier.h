#pragma once
// The classifier the image benchmarks run: shaped as training makes it, with B bands, an affine map to D
// dimensions (C - 1 after the discriminant projection, 30 without it), ten prototypes per class, one current
// operating point and rejection on. The numpy peer of bench_execute builds the same shapes and ranges.

#include "compute/VexaArrayOps.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM5.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"

#include "data/VexaDataSet.h"

#include <QStringList>

#include <memory>
#include <random>
#include <vector>

inline std::unique_ptr<VexaClassifier> benchClassifier(int bands, int D, int classes = 5, int prototypesPerClass = 10)
{
    vx::setSeed(2);
    const int K = classes * prototypesPerClass;
    auto c = std::make_unique<VexaClassifier>();
    c->inputBandCount = c->sourceBandCount = bands;
    c->affine = new VexaAFPipelineM1(c.get());
    c->affine->inputCount = bands;
    c->affine->outputCount = D;
    c->affine->weights = (vx::randu(vx::Dims(bands, D)) - 0.5) * 0.1;
    c->affine->offsets = vx::zeros(vx::Dims(1, D));
    c->rbf = new VexaAFPipelineM5();
    c->rbf->inputCount = D;
    c->rbf->prototypeCount = K;
    c->rbf->classCount = c->rbf->outputCount = classes;
    c->rbf->prototypes = c->affine->transform(vx::randu(vx::Dims(bands, K)));
    c->rbf->widths = vx::constant(-20.0, vx::Dims(K));
    c->rbf->outputWeights = vx::randu(vx::Dims(K + 1, classes));
    for (int i = 0; i < classes; ++i)
        c->classNames << QStringLiteral("class %1").arg(i);
    c->roc = new VexaROC();
    c->roc->classCount = classes;
    c->roc->operatingPointCount = 1;
    c->roc->current = 0;
    c->roc->weights.assign(classes, 1.0f);
    c->rejectUnseen = true;
    c->rejectionThresholds.assign(classes, 0.5f);
    c->cloneToBackend();
    return c;
}

// Gaussian classes around random spectra on a 12-bit scale, as corrected camera data would be: sample j of class
// j % classes. heldOut, when given, receives heldOutCount more samples of the same classes (bands values each,
// sample after sample) and heldOutLabels their classes.
inline std::unique_ptr<VexaDataSet> benchTrainingSet(int samples, uint32_t seed, int bands = 224, int classes = 5,
                                                     int heldOutCount = 0, std::vector<float> *heldOut = nullptr,
                                                     std::vector<uint8_t> *heldOutLabels = nullptr)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> g(0.0f, 1.0f);
    auto set = std::make_unique<VexaDataSet>(true, samples, bands, 0);
    std::vector<float> centres(size_t(classes) * size_t(bands));
    for (float &v : centres)
        v = 2000.0f + 300.0f * g(rng);
    auto *counts = new int[size_t(classes)]();
    for (int j = 0; j < samples; ++j) {
        const int c = j % classes;
        set->labels[j] = uint8_t(c);
        ++counts[c];
        for (int b = 0; b < bands; ++b)
            set->data[size_t(j) * size_t(bands) + size_t(b)] =
                centres[size_t(c) * size_t(bands) + size_t(b)] + 150.0f * g(rng);
    }
    for (int c = 0; c < classes; ++c) {
        set->classNames << QStringLiteral("class %1").arg(c);
        set->classForeground << true;
    }
    set->classes = classes;
    set->setSamplesPerClass(counts);
    if (heldOut && heldOutLabels) {
        heldOut->resize(size_t(heldOutCount) * size_t(bands));
        heldOutLabels->resize(size_t(heldOutCount));
        for (int j = 0; j < heldOutCount; ++j) {
            const int c = j % classes;
            (*heldOutLabels)[size_t(j)] = uint8_t(c);
            for (int b = 0; b < bands; ++b)
                (*heldOut)[size_t(j) * size_t(bands) + size_t(b)] =
                    centres[size_t(c) * size_t(bands) + size_t(b)] + 150.0f * g(rng);
        }
    }
    return set;
}

// An untrained classifier over all of bands bands, with the fixed seed the benchmarks train with.
inline std::unique_ptr<VexaClassifier> benchUntrainedClassifier(int bands = 224)
{
    auto c = std::make_unique<VexaClassifier>();
    c->inputBandCount = c->sourceBandCount = bands;
    std::vector<int32_t> all(size_t(bands), 0);
    for (int b = 0; b < bands; ++b)
        all[size_t(b)] = b;
    c->setBandSelection(bands, all.data());
    c->randomSeed = 42;
    return c;
}
