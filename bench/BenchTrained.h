#pragma once
// A classifier trained on Gaussian classes around random spectra of corrected values, for the benchmarks that
// run the acquisition loops: class 0 is background, the rest foreground. With projectedDimensions > 0 it is
// trained through the projection to that many dimensions, otherwise directly.

#include "BenchClassifier.h"
#include "acquisition/VexaAcquisition.h"
#include "data/VexaDataSet.h"
#include "models/VexaAFDataSet.h"
#include "models/VexaAFPipelineM5.h"
#include "models/VexaClassifier.h"
#include "objects/VexaSegmenter.h"

#include <QImage>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

// The classes' mean spectra (class c's bands at c * bands), drawn first from the generator the training goes on with.
inline std::vector<float> benchClassCentres(int bands, int classes, std::mt19937 &rng,
                                            std::normal_distribution<float> &g)
{
    std::vector<float> centres(size_t(classes) * bands);
    for (float &v : centres)
        v = 0.5f + 0.1f * g(rng);
    return centres;
}
constexpr uint32_t kBenchClassSeed = 3;
constexpr float kBenchClassSpread = 0.05f;

inline std::unique_ptr<VexaClassifier> benchTrainedClassifier(int bands, int classes, int samples,
                                                              int projectedDimensions)
{
    std::mt19937 rng(kBenchClassSeed);
    std::normal_distribution<float> g(0.0f, 1.0f);
    const std::vector<float> centres = benchClassCentres(bands, classes, rng, g);
    VexaDataSet set(true, samples, bands, 0);
    auto *counts = new int[classes]();
    for (int j = 0; j < samples; ++j) {
        const int c = j % classes;
        set.labels[j] = uint8_t(c);
        ++counts[c];
        for (int b = 0; b < bands; ++b)
            set.data[size_t(j) * bands + b] = centres[size_t(c) * bands + b] + kBenchClassSpread * g(rng);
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

// The image benchmarks' classifier as training leaves it, for the pixels of benchClassPixels: at up to C - 1
// dimensions the trained classifier above (its discriminant projects C classes to C - 1 at most), beyond that the
// random affine map of benchClassifier with an RBF layer trained on the mapped samples, as the classifier's
// training trains it: ten prototypes per class placed by its clustering, widths fitted to their samples' spread and
// output weights solved. Rejection thresholds and operating point are benchClassifier's.
inline std::unique_ptr<VexaClassifier> benchTrainedImageClassifier(int bands, int D, int classes, int samples = 10000)
{
    if (D < classes)
        return benchTrainedClassifier(bands, classes, samples, D);
    std::mt19937 rng(kBenchClassSeed);
    std::normal_distribution<float> g(0.0f, 1.0f);
    const std::vector<float> centres = benchClassCentres(bands, classes, rng, g);
    std::vector<float> x(static_cast<size_t>(samples) * size_t(bands));
    std::vector<uint8_t> labels(static_cast<size_t>(samples));
    QStringList names;
    for (int c = 0; c < classes; ++c)
        names << QStringLiteral("class %1").arg(c);
    for (int j = 0; j < samples; ++j) {
        labels[size_t(j)] = uint8_t(j % classes);
        for (int b = 0; b < bands; ++b)
            x[size_t(j) * bands + b] = centres[size_t(j % classes) * bands + b] + kBenchClassSpread * g(rng);
    }
    auto c = benchClassifier(bands, D, classes);
    VexaAFDataSet mapped(samples, D);
    mapped.data = c->affine->transform(vx::Array(vx::Dims(bands, samples), x.data()));
    mapped.setLabels(labels.data(), samples, names);
    auto *rbf = new VexaAFPipelineM5();
    if (rbf->train(mapped, std::vector<int32_t>(size_t(classes), 10)) != 0)
        qFatal("training the RBF layer failed");
    delete c->rbf;
    c->rbf = rbf;
    c->cloneToBackend();
    return c;
}

// The pixel matrix (bands x width * lines, each pixel's bands together) of a scene of the trained classes as
// benchTrainedImageClassifier's training saw them: tiles of 64 x 64 pixels, one class after another along a row
// and shifted by one from row to row of tiles, each pixel a new draw of its class.
inline vx::Array benchClassPixels(int width, int lines, int bands, int classes)
{
    std::mt19937 rng(kBenchClassSeed);
    std::normal_distribution<float> g(0.0f, 1.0f);
    const std::vector<float> centres = benchClassCentres(bands, classes, rng, g);
    std::mt19937 noise(13);
    vx::Array pixels(vx::Dims(bands, int64_t(width) * lines), vx::DType::f32);
    float *p = pixels.data<float>();
    for (int y = 0; y < lines; ++y)
        for (int x = 0; x < width; ++x, p += bands) {
            const float *centre = centres.data() + size_t((x / 64 + y / 64) % classes) * bands;
            for (int b = 0; b < bands; ++b)
                p[b] = centre[b] + kBenchClassSpread * g(noise);
        }
    return pixels;
}

// Raw 16-bit BIL lines (width x bands each) of a scene of the trained classes as a camera with these dark and white
// levels sees it: class 0 as background, and discs of the other classes, each pixel a new draw of its class, so
// that the classifier decides every pixel (no activation falls below the exponent's range as on the ramps).
inline std::vector<uint16_t> benchClassScene(int width, int lines, int bands, int classes, float dark, float white,
                                             float whiteLevel)
{
    std::mt19937 rng(kBenchClassSeed);
    std::normal_distribution<float> g(0.0f, 1.0f);
    const std::vector<float> centres = benchClassCentres(bands, classes, rng, g);
    std::mt19937 noise(11);
    std::vector<uint16_t> scene(size_t(width) * size_t(lines) * size_t(bands));
    const int radius = std::max(2, std::min(width / 16, lines / 2 - 1)), spacing = std::max(64, 4 * radius);
    for (int y = 0; y < lines; ++y)
        for (int x = 0; x < width; ++x) {
            // Discs in a row, one class after another, centred on the scene's middle line.
            const int disc = x / spacing, dx = x % spacing - spacing / 2, dy = y - lines / 2;
            const int c = dx * dx + dy * dy <= radius * radius ? 1 + disc % std::max(classes - 1, 1) : 0;
            for (int b = 0; b < bands; ++b) {
                const float v = centres[size_t(c) * bands + b] + kBenchClassSpread * g(noise);
                const float counts = dark + v * (white - dark) / whiteLevel;
                scene[(size_t(y) * bands + b) * width + x] = uint16_t(std::clamp(std::lround(counts), 0l, 65535l));
            }
        }
    return scene;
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
