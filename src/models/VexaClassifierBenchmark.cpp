/*
 * Trains one classifier for a benchmark project and measures its error on a separate test set. The
 * settings choose the preprocessing, the seed and the training algorithm; the trained object then
 * classifies the test samples, and its decisions are tallied against the true classes. The caller
 * owns the returned classifier; on failure the pointer stays null, the error stays 1 and the
 * project holds the code and text.
 */
#include "models/VexaClassifier.h"

#include "data/VexaDataSet.h"

#include <memory>
#include <numeric>

int VexaClassifier::trainForBenchmark(BenchmarkSettings &project, const VexaDataSet *trainingSet,
                                      const VexaDataSet *testSet, int bandCount, VexaClassifier **classifier,
                                      float *error)
{
    *classifier = nullptr;
    *error = 1.0f;
    auto c = std::make_unique<VexaClassifier>();
    c->sourceBandCount = c->inputBandCount = bandCount;
    std::vector<int32_t> bands(size_t(std::max(bandCount, 0)));
    std::iota(bands.begin(), bands.end(), 0);
    c->setBandSelection(bandCount, bands.data());
    c->backendDevice = project.backendDevice;
    const auto fail = [&](int code, const QString &reason) {
        project.errorCode = code;
        project.errorMessage = QStringLiteral("%1: %2").arg(code).arg(reason);
        return code;
    };
    if (project.preprocessingEnabled && c->setPreprocessing(true, project.derivative, project.windowSize) != 0)
        return fail(-42000, QStringLiteral("cannot create preprocessing (input bands=%1, window=%2)")
                                .arg(bandCount)
                                .arg(project.windowSize));
    // Must be set before training, which seeds its steps with this value, this value plus 1 and
    // this value plus 2.
    c->randomSeed = project.randomSeed;
    // The direct algorithm has no benchmark form; such a project reports a training error without training.
    const int code = project.trainingAlgorithm == 0   ? c->trainProjected(trainingSet, 30, true)
                     : project.trainingAlgorithm == 1 ? c->trainProjectedExtra(trainingSet, 30, true)
                                                      : (c->lastError = 0, c->lastMessage.clear(), -1);
    if (code != 0) {
        if (project.displayMessage)
            project.displayMessage(
                QStringLiteral("<font color=\"red\"><b>Error %1: %2</b></font>").arg(c->lastError).arg(c->lastMessage));
        return fail(-42001, QStringLiteral("Classifier training error"));
    }

    const int C = int(c->classNames.size());
    // Test classes are matched to trained ones by name, since the two sets may order them
    // differently. With trained names A, B and test names B, X this becomes 1, 255, and samples
    // marked 255 are not counted.
    std::vector<uint8_t> known(size_t(testSet->classes), 255);
    for (int t = 0; t < testSet->classes && t < testSet->classNames.size(); ++t) {
        const int index = c->classNames.indexOf(testSet->classNames[t]);
        if (index >= 0)
            known[size_t(t)] = uint8_t(index);
    }
    const int n = testSet->sampleCount;
    std::vector<uint8_t> decisions(static_cast<size_t>(n));
    const std::vector<float> weights(size_t(C), 1.0f / float(C));
    if (n > 0)
        c->classifyDataSet(testSet, weights.data(), decisions.data(), n);
    // Rows are decisions and columns true classes, both in the trained order.
    std::vector<int64_t> M(size_t(C) * size_t(C), 0);
    for (int j = 0; j < n; ++j) {
        const int label = testSet->labels[j];
        const int t = label < int(known.size()) ? known[size_t(label)] : 255;
        if (t != 255 && decisions[size_t(j)] < C)
            ++M[size_t(decisions[size_t(j)]) * size_t(C) + size_t(t)];
    }
    // The error is the mean over decided classes of the wrong share in each row. Rows of 8 right
    // and 2 wrong, and 5 right and 5 wrong, give (0.2 + 0.5) / 2 = 0.35. A class that was never
    // decided adds 0 but still counts in the divisor.
    float sum = 0.0f;
    for (int d = 0; d < C; ++d) {
        int64_t total = 0;
        for (int t = 0; t < C; ++t)
            total += M[size_t(d * C + t)];
        if (total > 0)
            sum += float(total - M[size_t(d * C + d)]) / float(total);
    }
    *error = C > 0 ? sum / float(C) : 1.0f;
    c->trainingRound = project.classifierNumber + 1;
    *classifier = c.release();
    return 0;
}
