#pragma once
// A classifier trained on Gaussian classes around random spectra of corrected values, for the benchmarks that
// run the acquisition loops: class 0 is background, the rest foreground. With projectedDimensions > 0 it is
// trained through the projection to that many dimensions, otherwise directly.

#include "BenchClassifier.h"
#include "acquisition/VexaAcquisition.h"
#include "data/VexaDataSet.h"
#include "models/VexaClassifier.h"
#include "objects/VexaSegmenter.h"

#include <QImage>
#include <QString>
#include <memory>
#include <random>
#include <vector>

inline std::unique_ptr<VexaClassifier> benchTrainedClassifier(int bands, int classes, int samples,
                                                              int projectedDimensions)
{
    std::mt19937 rng(3);
    std::normal_distribution<float> g(0.0f, 1.0f);
    VexaDataSet set(true, samples, bands, 0);
    std::vector<float> centres(size_t(classes) * bands);
    for (float &v : centres)
        v = 0.5f + 0.1f * g(rng);
    auto *counts = new int[classes]();
    for (int j = 0; j < samples; ++j) {
        const int c = j % classes;
        set.labels[j] = uint8_t(c);
        ++counts[c];
        for (int b = 0; b < bands; ++b)
            set.data[size_t(j) * bands + b] = centres[size_t(c) * bands + b] + 0.05f * g(rng);
    }
    for (int c = 0; c < classes; ++c) {
        set.classNames << QStringLiteral("class %1").arg(c);
        set.classForeground << (c != 0);
    }
    set.classes = classes;
    set.setSamplesPerClass(counts);
    auto c = benchUntrainedClassifier(bands);
    const int trained =
        projectedDimensions > 0 ? c->trainProjected(&set, projectedDimensions, false) : c->trainDirect(&set);
    if (trained != 0)
        qFatal("training failed");
    c->classNames = set.classNames;
    c->cloneToBackend();
    return c;
}

// A trained classifier with its segmenter, and the live images a camera draws on: attach() hands them to the
// camera, the models only when asked, with 12-bit raw display and corrected values up to 1.
struct BenchModels {
    std::unique_ptr<VexaClassifier> classifier;
    VexaSegmenter segmenter;
    QImage band, decisions, objects;

    BenchModels(int bands, int classes, int samples, int projectedDimensions)
        : BenchModels(benchTrainedClassifier(bands, classes, samples, projectedDimensions))
    {
    }
    // Any classifier whose classes are named, class 0 the background.
    explicit BenchModels(std::unique_ptr<VexaClassifier> model) : classifier(std::move(model))
    {
        segmenter.setDecisionList(classifier->classNames, false);
        for (int c = 1; c < classifier->classNames.size(); ++c)
            segmenter.setForeground(classifier->classNames[c], true);
        segmenter.backgroundDecName = classifier->classNames[0];
        segmenter.compileDecisions();
    }
    void attach(VexaAcquisition &camera, int width, int height, bool models)
    {
        band = QImage(width, height, QImage::Format_Indexed8);
        decisions = band.copy();
        objects = band.copy();
        camera.rawImage = &band;
        camera.decisionImage = &decisions;
        camera.objectImage = &objects;
        camera.maxRawDisplayValue = 4095.0f;
        camera.maxDisplayValue = 1.0f;
        camera.applyCorrection = true;
        if (models) {
            camera.classifier = classifier.get();
            camera.classifierReady = camera.applyClassifier = true;
            camera.segmenter = &segmenter;
            camera.objectSegmentationAvailable = camera.objectSegmentationOn = true;
        }
    }
};
