#pragma once
// A classifier trained on Gaussian classes, foreground and background in turn, whose class centres the test
// gives per band: the classifier the live loop tests decide frames with. Four classes c0 .. c3 unless names are
// given, one class per name; trained through a projection to that many dimensions when projected > 0.

#include "data/VexaDataSet.h"
#include "models/VexaClassifier.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <numeric>
#include <random>

inline std::unique_ptr<VexaClassifier> gaussianClassifier(int bands, float sigma,
                                                          const std::function<float(int c, int b)> &centre,
                                                          const QStringList &names = QStringList(), int projected = 0)
{
    std::mt19937 rng(5);
    std::normal_distribution<float> g(0.0f, sigma);
    const int perClass = 60, classes = names.isEmpty() ? 4 : int(names.size());
    VexaDataSet set(true, perClass * classes, bands, 0);
    auto *counts = new int[classes];
    for (int c = 0; c < classes; ++c) {
        counts[c] = perClass;
        set.classNames << (names.isEmpty() ? QStringLiteral("c%1").arg(c) : names.at(c));
        set.classForeground << (c % 2 == 0);
        for (int i = 0; i < perClass; ++i) {
            const int j = c * perClass + i;
            set.labels[j] = uint8_t(c);
            for (int b = 0; b < bands; ++b)
                set.data[j * bands + b] = centre(c, b) + g(rng);
        }
    }
    set.classes = classes;
    set.setSamplesPerClass(counts);
    auto c = std::make_unique<VexaClassifier>();
    c->inputBandCount = c->sourceBandCount = bands;
    std::vector<int32_t> all(static_cast<size_t>(bands));
    std::iota(all.begin(), all.end(), 0);
    c->setBandSelection(bands, all.data());
    c->randomSeed = 3;
    if ((projected > 0 ? c->trainProjected(&set, projected, false) : c->trainDirect(&set)) != 0)
        qFatal("training failed: %s", qPrintable(c->lastMessage));
    c->classNames = set.classNames;
    c->cloneToBackend();
    return c;
}
