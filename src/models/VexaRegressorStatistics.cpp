/*
 * Reduces the stored pairs of targets and predictions to figures of merit. computeStatistics runs
 * figuresOf on the training pairs and, when test pairs exist, on those too, then forms the
 * R-squared values that cross the two sets. Without test pairs it returns 0 early, and
 * r2TrainOnAllTss also stays as it was.
 */
#include "models/VexaRegressor.h"

#include <algorithm>
#include <cmath>

namespace {

struct SetFigures {
    double rmse, r, rpd, bias, std, sep, rer, sse, tss;
};

SetFigures figuresOf(const std::vector<double> &t, const std::vector<double> &p)
{
    // Surplus entries of the longer vector are ignored.
    const size_t n = std::min(t.size(), p.size());
    const double count = double(n);
    double sumT = 0, sumP = 0, sumDiff = 0, sse = 0;
    double lowest = n ? t[0] : 0.0, highest = n ? t[0] : 0.0;
    for (size_t i = 0; i < n; ++i) {
        sumT += t[i];
        sumP += p[i];
        sumDiff += p[i] - t[i];
        sse += (t[i] - p[i]) * (t[i] - p[i]);
        lowest = std::min(lowest, t[i]);
        highest = std::max(highest, t[i]);
    }
    SetFigures f{};
    const double meanT = sumT / count, meanP = sumP / count;
    f.bias = sumDiff / count;
    f.rmse = std::sqrt(sse / count);
    double tss = 0, pss = 0, sepSum = 0, cross = 0;
    // Needs the finished means and bias. Targets 1, 2, 3 predicted as 2, 3, 4 give rmse 1 but sep
    // 0, because sep leaves out the constant offset.
    for (size_t i = 0; i < n; ++i) {
        tss += (t[i] - meanT) * (t[i] - meanT);
        pss += (p[i] - meanP) * (p[i] - meanP);
        const double e = p[i] - t[i] - f.bias;
        sepSum += e * e;
        cross += (t[i] - meanT) * (p[i] - meanP);
    }
    f.r = cross / (std::sqrt(pss) * std::sqrt(tss));
    // A single pair makes this 0 / 0, so std and rpd become NaN.
    f.std = std::sqrt(tss / (count - 1.0));
    f.sep = std::sqrt(sepSum / (count - 1.0));
    f.rpd = f.std / f.sep;
    f.rer = (highest - lowest) / f.sep;
    f.sse = sse;
    f.tss = tss;
    return f;
}

} // namespace

int VexaRegressor::computeStatistics()
{
    if (trainTargets.empty() || trainPredictions.empty())
        return -1;
    const SetFigures train = figuresOf(trainTargets, trainPredictions);
    rmseTrain = train.rmse;
    biasTrain = train.bias;
    rTrain = train.r;
    stdTrain = train.std;
    sepTrain = train.sep;
    rpdTrain = train.rpd;
    r2Train = 1.0 - train.sse / train.tss;
    rerTrain = train.rer;
    if (testTargets.empty() || testPredictions.empty())
        return 0;
    const SetFigures test = figuresOf(testTargets, testPredictions);
    rmseTest = test.rmse;
    biasTest = test.bias;
    rTest = test.r;
    stdTest = test.std;
    sepTest = test.sep;
    rpdTest = test.rpd;
    rerTest = test.rer;
    r2TestOnTrainTss = 1.0 - test.sse / train.tss;
    r2TestOnTestTss = 1.0 - test.sse / test.tss;
    // The pooled total adds each set's spread about its own mean: with totals 8 and 2, a test sse
    // of 1 gives 0.9.
    r2TestOnAllTss = 1.0 - test.sse / (train.tss + test.tss);
    r2TrainOnAllTss = 1.0 - train.sse / (train.tss + test.tss);
    return 0;
}
