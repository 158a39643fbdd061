#include "compute/VexaArmaView.h"
#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "data/VexaDataSet.h"
#include "models/VexaAFDataSet.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM10.h"
#include "models/VexaAFPipelineM12.h"
#include "models/VexaAFPipelineM2.h"
#include "models/VexaAFPipelineM7.h"
#include "models/VexaAFPipelineM8.h"
#include "models/VexaAFPipelineM9.h"
#include "models/VexaRegressor.h"

#include <armadillo>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>

namespace {

// Sets handed on from stage to stage; the last one may be mutated (targets attached) by the caller.
class SetChain {
public:
    explicit SetChain(VexaAFDataSet *first) : current(first) {}
    VexaAFDataSet *operator->() const { return current; }
    const VexaAFDataSet &operator*() const { return *current; }
    VexaAFDataSet *get() const { return current; }
    void advance(VexaAFDataSet *next)
    {
        owned.emplace_back(next);
        current = next;
    }

private:
    VexaAFDataSet *current;
    std::vector<std::unique_ptr<VexaAFDataSet>> owned;
};

bool solveInto(VexaAFPipelineM8 &solver, const VexaAFDataSet &set, int latentVariables, bool withOutliers)
{
    const bool single = set.targetCount < 2;
    if (withOutliers)
        return single ? solver.trainWithOutliers(set, latentVariables)
                      : solver.trainMultiTargetWithOutliers(set, latentVariables);
    return single ? solver.train(set, latentVariables) : solver.trainMultiTarget(set, latentVariables);
}

bool allFinite(const vx::Array &a)
{
    const vx::Array f = a.type() == vx::DType::f32 ? a : a.as(vx::DType::f32);
    const float *v = f.constData<float>();
    return std::all_of(v, v + f.elements(), [](float x) { return std::isfinite(x); });
}

// Scaled spectra or targets of no number, or infinite ones, give no model; the projection's decomposition would
// not even converge on them.
bool trainable(const VexaAFDataSet &scaled, const vx::Array &targets)
{
    return allFinite(scaled.data) && allFinite(targets);
}

} // namespace

int VexaRegressor::ensureBandSelection(int bandCount)
{
    // A selection as long as the spectrum is taken as all bands, whatever its indices.
    if (bandSelectionCount == bandCount) {
        delete fsel;
        fsel = nullptr;
        return 0;
    }
    if (fsel)
        return 0;
    auto stage = std::make_unique<VexaAFPipelineM10>();
    if (prep) {
        if (stage->setup(bandCount, prep->outputCount, bandSelectionCount, bandSelection.data(), prep->windowSize) !=
            0) {
            lastError = stage->lastError;
            lastMessage = stage->lastMessage;
            return lastError;
        }
    } else {
        // An empty selection would train a model of no inputs at all.
        if (bandSelectionCount <= 0)
            return fail(-1, QStringLiteral("No bands available after preprocessing."));
        stage->inputCount = bandCount;
        stage->outputCount = bandSelectionCount;
        stage->bandIndices = vx::Array(vx::Dims(int64_t(bandSelectionCount)), bandSelection.data());
    }
    fsel = stage.release();
    return 0;
}

void VexaRegressor::reinstallHostStages()
{
    // The device copies are made only by a training that succeeded (or by the project's reader), so they hold
    // the band selection and scaling that belong to the installed linear model.
    if (!modelOnDevice)
        return;
    const uint32_t cpu = vx::packBackendDevice(vx::BackendCPU, 0);
    std::unique_ptr<VexaAFPipelineM10> installedFsel(fselOnDevice ? fselOnDevice->cloneToBackend(cpu) : nullptr);
    std::unique_ptr<VexaAFPipelineM9> installedScaling(scalingOnDevice ? scalingOnDevice->cloneToBackend(cpu)
                                                                       : nullptr);
    delete fsel;
    fsel = installedFsel.release();
    delete scaling;
    scaling = installedScaling.release();
}

int VexaRegressor::keepingInstalledModel(const std::function<int()> &work)
{
    try {
        const int code = work();
        if (code != 0)
            reinstallHostStages();
        return code;
    } catch (...) {
        reinstallHostStages();
        throw;
    }
}

int VexaRegressor::train(int components, int latentVariableCount)
{
    // A training that fails or throws half way must not leave the installed model beside the host stages of
    // another set: a later copy to the device would pair them.
    return keepingInstalledModel([&] { return trainStages(components, latentVariableCount); });
}

int VexaRegressor::trainStages(int components, int latentVariableCount)
{
    if (!trainingSet)
        return fail(-7003, QStringLiteral("No design set"));
    vx::DeviceScope cpu(vx::packBackendDevice(vx::BackendCPU, 0));
    delete fsel;
    fsel = nullptr;
    delete scaling;
    scaling = nullptr;

    const VexaDataSet &host = *trainingSet;
    auto *d0 = new VexaAFDataSet(host.sampleCount, host.bandCount);
    SetChain chain(nullptr);
    chain.advance(d0);
    d0->data = vx::Array(vx::Dims(host.bandCount, host.sampleCount), host.data);
    if (host.targetCount > 0 && host.targets)
        d0->targets = vx::Array(vx::Dims(host.targetCount, host.sampleCount), host.targets);
    d0->targetCount = host.targetCount;
    if (prep)
        chain.advance(prep->transformDataSet(*chain));
    if (const int code = ensureBandSelection(host.bandCount); code != 0)
        return code;
    if (fsel)
        chain.advance(fsel->transformDataSet(*chain));
    scaling = new VexaAFPipelineM9();
    scaling->train(*chain);
    chain.advance(scaling->transformDataSet(*chain));
    VexaAFDataSet *d3 = chain.get();
    if (!trainable(*d3, d0->targets))
        return fail(-7011, QStringLiteral("Model not finite"));

    std::unique_ptr<VexaAFPipelineM2> projection;
    if (components >= 1) {
        projection = std::make_unique<VexaAFPipelineM2>();
        // The projection's refusal is reported by the code alone; the regressor's last message stays.
        if (projection->train(*d3, float(components)) != 0)
            return -1;
        chain.advance(projection->transformDataSet(*d3));
    }
    chain->targets = d0->targets;
    chain->targetCount = d0->targetCount;

    auto solver = std::make_unique<VexaAFPipelineM8>();
    if (!solveInto(*solver, *chain, latentVariableCount, useOutlierModel))
        return fail(-7004, QStringLiteral("Error training a model"));

    auto folded = std::make_unique<VexaAFPipelineM1>();
    if (projection) {
        folded->weights = vx::matmul(projection->weights, solver->weights);
        folded->offsets = vx::matmul(projection->offsets, solver->weights) + solver->offsets;
        folded->inputCount = projection->inputCount;
    } else {
        folded->weights = solver->weights.copy();
        folded->offsets = solver->offsets.copy();
        folded->inputCount = solver->inputCount;
    }
    folded->outputCount = solver->outputCount;
    // A degenerate set can leave coefficients of no number, or ones that overflow on the training spectra; such
    // a model would predict nothing for its own data, on images and live alike.
    if (!allFinite(folded->weights) || !allFinite(folded->offsets) || !allFinite(folded->transform(d3->data)))
        return fail(-7011, QStringLiteral("Model not finite"));

    std::unique_ptr<VexaAFPipelineM12> outliers;
    if (useOutlierModel) {
        outliers = std::make_unique<VexaAFPipelineM12>();
        outliers->inputCount = projection ? projection->outputCount : solver->inputCount;
        outliers->projection = projection.release();
        outliers->outputCount = 1;
        outliers->scoreWeights = solver->scoreWeights;
        outliers->loadings = solver->loadings;
        outliers->centre = solver->centre;
        outliers->trainVariances(*chain);
        // Too few samples for the limits' quartiles: the model goes without outlier scores. A statistic whose
        // limit is 0 (no latent variable to spread the scores, or a set the model fits exactly) is left out of the
        // scores; statistics that are no numbers would still score the model's own spectra so.
        if (outliers->trainLimits(d3->data) != 0)
            outliers.reset();
        else if (!allFinite(outliers->outlierScore(d3->data)))
            return fail(-7011, QStringLiteral("Model not finite"));
    }
    solver.reset();
    projection.reset();
    // The new stages replace the installed ones only together with their device copies: a copy that fails
    // leaves the installed model on both sides.
    std::unique_ptr<VexaAFPipelineM1> installedModel(model);
    model = folded.release();
    std::unique_ptr<VexaAFPipelineM12> installedOutliers;
    if (useOutlierModel) {
        installedOutliers.reset(outlierModel);
        outlierModel = outliers.release();
    }
    try {
        cloneToBackend();
    } catch (...) {
        delete model;
        model = installedModel.release();
        if (useOutlierModel) {
            delete outlierModel;
            outlierModel = installedOutliers.release();
        }
        throw;
    }
    return 0;
}

int VexaRegressor::makeRandomSubsets(float fraction, int seed)
{
    if (!trainingSet)
        return -1;
    delete trainSubset;
    trainSubset = nullptr;
    delete testSubset;
    testSubset = nullptr;
    if (seed < 0)
        seed = std::rand();
    vx::setSeed(uint64_t(seed));
    VexaAFDataSet *first = nullptr, *second = nullptr;
    if (!VexaAFDataSet::randomSplit(*trainingSet, fraction, &first, &second))
        return -1;
    trainSubset = first;
    testSubset = second;
    return 0;
}

int VexaRegressor::trainAndTest(int components, int latentVariables)
{
    if (!trainingSet)
        return fail(-7003, QStringLiteral("No design set"));
    if (!trainSubset || !testSubset)
        return fail(-7002, QStringLiteral("Error creating a random subset"));
    vx::DeviceScope cpu(vx::packBackendDevice(vx::BackendCPU, 0));
    SetChain a(trainSubset), t(testSubset);
    if (prep) {
        a.advance(prep->transformDataSet(*a));
        t.advance(prep->transformDataSet(*t));
    }
    if (const int code = ensureBandSelection(trainingSet->bandCount); code != 0)
        return code;
    if (fsel) {
        a.advance(fsel->transformDataSet(*a));
        t.advance(fsel->transformDataSet(*t));
    }
    if (!scaling)
        scaling = new VexaAFPipelineM9();
    scaling->train(*a);
    a.advance(scaling->transformDataSet(*a));
    t.advance(scaling->transformDataSet(*t));
    if (!trainable(*a, trainSubset->targets)) {
        // No model, so no error of its predictions: the candidate's error is undefined, and it cannot win.
        selectionSquaredErrorSum = std::numeric_limits<double>::quiet_NaN();
        selectionSampleCount += testSubset->sampleCount;
        return 0;
    }

    VexaAFPipelineM2 projection;
    if (projection.train(*a, float(components)) != 0)
        return -1;
    a.advance(projection.transformDataSet(*a));
    a->targets = trainSubset->targets;
    a->targetCount = trainSubset->targetCount;

    VexaAFPipelineM8 solver;
    if (!solveInto(solver, *a, latentVariables, false))
        return fail(-7004, QStringLiteral("Error training a model"));
    const vx::Array predicted = solver.transform(projection.transform(t->data));
    const arma::mat errors = arma::conv_to<arma::mat>::from(vx::armaMat<float>(testSubset->targets)) -
                             arma::conv_to<arma::mat>::from(vx::armaMat<float>(
                                 predicted.type() == vx::DType::f32 ? predicted : predicted.as(vx::DType::f32)));
    selectionSquaredErrorSum += arma::accu(arma::square(errors));
    selectionSampleCount += testSubset->sampleCount;
    vx::deviceGC();
    return 0;
}

int VexaRegressor::selectModel(const std::vector<int> &components, const std::vector<int> &latentVariables,
                               int repetitions, float fraction, unsigned seedBase)
{
    // The repetitions replace the host band selection and scaling; a search that ends early is followed by no
    // training, so the installed model gets its own back.
    return keepingInstalledModel(
        [&] { return searchModels(components, latentVariables, repetitions, fraction, seedBase); });
}

int VexaRegressor::searchModels(const std::vector<int> &components, const std::vector<int> &latentVariables,
                                int repetitions, float fraction, unsigned seedBase)
{
    bestCandidate = -1;
    bestRmse = -1.0;
    if (components.size() != latentVariables.size())
        return fail(-7001, QStringLiteral("Wrong dimensionality"));
    delete fsel;
    fsel = nullptr;
    delete scaling;
    scaling = nullptr;
    const int c = int(components.size());
    for (int i = 0; i < c; ++i) {
        const float e = float(i) * 90.0f / float(c);
        emit setBatchProgress(QStringLiteral("Training %1%").arg(QString::number(double(e), 'g', 6)), int(e));
        selectionSampleCount = 0;
        selectionSquaredErrorSum = 0.0;
        for (int j = 0; j < repetitions; ++j) {
            // Repetition j always splits with the same seed, so every candidate meets the same splits.
            if (makeRandomSubsets(fraction, int(seedBase + unsigned(j))) != 0)
                return fail(-7002, QStringLiteral("Error creating a random subset"));
            if (const int code = trainAndTest(components[size_t(i)], latentVariables[size_t(i)]); code != 0)
                return code;
        }
        const double rmse = std::sqrt(selectionSquaredErrorSum / double(selectionSampleCount));
        // An undefined error never wins: otherwise a NaN first candidate would block every finite one.
        if (std::isfinite(rmse) && (bestCandidate == -1 || rmse < bestRmse)) {
            bestCandidate = i;
            bestRmse = rmse;
        }
    }
    if (c > 0 && bestCandidate == -1)
        return fail(-7010, QStringLiteral("No candidate gave a finite error"));
    return 0;
}
