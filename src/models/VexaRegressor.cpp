/*
 * Runs spectra through a chain of trained stages to predict regression targets and outlier scores,
 * and measures the fit on a training and a test set. Each stage exists as a host object and, after
 * cloneToBackend, as a copy on the chosen device; predict and outlierScores pick one side and
 * share runStages. The fit tests use the device copies, so cloneToBackend must run after the host
 * stages change, while computeOutlierScores uses the host ones. Expected failures come back as
 * negative codes recorded by fail, and broken internal conditions are thrown.
 */
#include "models/VexaRegressor.h"

#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "data/VexaDataSet.h"
#include "models/VexaAFDataSet.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM10.h"
#include "models/VexaAFPipelineM12.h"
#include "models/VexaAFPipelineM7.h"
#include "models/VexaAFPipelineM9.h"

#include <QDebug>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

VexaRegressor::VexaRegressor(QObject *parent) : QObject(parent) {}

VexaRegressor::~VexaRegressor()
{
    // The stages, their device copies and the two subsets are owned here. trainingSet and testSet
    // are not deleted.
    delete fsel;
    delete scaling;
    delete prep;
    delete model;
    delete outlierModel;
    delete outlierModelOnDevice;
    delete fselOnDevice;
    delete scalingOnDevice;
    delete prepOnDevice;
    delete modelOnDevice;
    delete trainSubset;
    delete testSubset;
}

void VexaRegressor::setTrainingSet(VexaDataSet *set)
{
    trainingSet = set;
    // Without a set the results of the previous one stay for the views.
    if (!set)
        return;
    // The result vectors have one entry per object name and start at zero, so old results do not
    // show for the new set.
    const size_t n = size_t(set->objectNames.size());
    trainTargets.assign(n, 0.0);
    trainPredictions.assign(n, 0.0);
    trainOutlierScores.assign(n, 0.0);
}

void VexaRegressor::setTestSet(VexaDataSet *set)
{
    testSet = set;
    // Unlike the training side, a null set empties the test results.
    const size_t n = set ? size_t(set->objectNames.size()) : 0;
    testTargets.assign(n, 0.0);
    testPredictions.assign(n, 0.0);
    testOutlierScores.assign(n, 0.0);
}

QString VexaRegressor::regVarName(int index) const
{
    return index >= 0 && index < regVarList.size() ? regVarList.at(index) : QString();
}

int VexaRegressor::regVarIndex(const QString &name) const
{
    // Gives -1 for an unknown name, which regVarName in turn maps to an empty string.
    return int(regVarList.indexOf(name));
}

void VexaRegressor::preprocessingSettings(bool *used, int *filterType, int *window) const
{
    *used = prep != nullptr;
    if (!prep)
        return;
    *filterType = prep->derivative;
    *window = prep->windowSize;
}

int VexaRegressor::fail(int code, const QString &text)
{
    // Records the error and hands the code back, so that callers can report and return in one
    // statement. The message reads, for example, "-7003: No design set".
    lastError = code;
    lastMessage = QStringLiteral("%1: %2").arg(code).arg(text);
    return code;
}

namespace {

vx::Array spectraOf(const VexaDataSet &set)
{
    // One column per sample and one row per band, the layout the stages work on.
    return vx::Array(vx::Dims(set.bandCount, set.sampleCount), set.data);
}

} // namespace

// Compares predictions with targets for one variable. The two sums are written only on success, so
// a caller must check the code before using them.
int VexaRegressor::testOn(VexaDataSet *set, unsigned variable, std::vector<double> &targets,
                          std::vector<double> &predictions, double *residualSum, double *totalSum)
{
    const int n = set->sampleCount;
    // One entry per sample goes into vectors sized by object names; a set that breaks this is refused.
    if (set->objectNames.size() != n)
        return fail(-7005, QStringLiteral("Expecting single sample per object"));
    // The variable is widened to a signed type first, so that the comparison with the count does
    // not mix signed and unsigned.
    if (!set->data || !set->targets || int64_t(variable) >= set->targetCount)
        return fail(-7008, QStringLiteral("No targets for variable %1").arg(variable));
    // The device path of predict leaves the device selected; the scope returns to the CPU on every exit.
    vx::DeviceScope scope(static_cast<int>(backendDevice));
    const vx::Array Y = predict(spectraOf(*set), true).as(vx::DType::f64);
    if (Y.dims(1) != n)
        throw vx::Exception("regression test: predictions " + Y.dims().toString() + " for " + std::to_string(n) +
                            " samples");
    // The model can have fewer outputs than the set has targets, so the variable is checked
    // against the predictions as well.
    if (int64_t(variable) >= Y.dims(0))
        return fail(-7009, QStringLiteral("No predictions for variable %1").arg(variable));
    const double *y = Y.constData<double>();
    targets.assign(size_t(n), 0.0);
    predictions.assign(size_t(n), 0.0);
    double mean = 0;
    for (int j = 0; j < n; ++j) {
        // Both arrays keep all variables of a sample together, but the step between samples
        // differs: targetCount for the targets, the row count of Y for the predictions.
        targets[size_t(j)] = double(set->targets[size_t(j) * size_t(set->targetCount) + variable]);
        predictions[size_t(j)] = y[size_t(j) * size_t(Y.dims(0)) + variable];
        mean += targets[size_t(j)];
    }
    mean = n > 0 ? mean / n : 0.0;
    // A second pass is needed because the total sum is taken about the mean, known only after the
    // first.
    double residual = 0, total = 0;
    for (int j = 0; j < n; ++j) {
        residual += std::pow(targets[size_t(j)] - predictions[size_t(j)], 2);
        total += std::pow(targets[size_t(j)] - mean, 2);
    }
    *residualSum = residual;
    *totalSum = total;
    return 0;
}

// Targets 1, 2, 3 with predictions 1, 2, 4 give a residual sum of 1 and a total of 2, so R squared
// is 0.5. The total is handed out because testExternalSet needs it as its denominator.
int VexaRegressor::testDesignSet(double *rSquared, double *totalSumOfSquares, unsigned variable)
{
    if (!trainingSet)
        return fail(-7003, QStringLiteral("No design set"));
    double residual = 0, total = 0;
    const int code = testOn(trainingSet, variable, trainTargets, trainPredictions, &residual, &total);
    if (code != 0)
        return code;
    *totalSumOfSquares = total;
    *rSquared = 1.0 - residual / total;
    trainObjectNames = trainingSet->objectNames;
    return 0;
}

// Measures the test residuals against the spread of the training targets, so testDesignSet has to
// supply the total first. A residual sum of 3 against a training total of 12 gives 0.75.
int VexaRegressor::testExternalSet(double *qSquared, double trainingTotalSumOfSquares, unsigned variable)
{
    if (!testSet)
        return fail(-7006, QStringLiteral("No external test set"));
    // Computed aside so that a failure leaves the previous test results in place.
    std::vector<double> targets, predictions;
    double residual = 0, total = 0;
    const int code = testOn(testSet, variable, targets, predictions, &residual, &total);
    if (code != 0)
        return code;
    testTargets = targets;
    testPredictions = predictions;
    *qSquared = 1.0 - residual / trainingTotalSumOfSquares;
    testObjectNames = testSet->objectNames;
    return 0;
}

int VexaRegressor::computeOutlierScores()
{
    if (!trainingSet)
        return fail(-7003, QStringLiteral("No design set"));
    // The host stages live on the CPU.
    vx::DeviceScope scope(vx::packBackendDevice(vx::BackendCPU, 0));
    // The scores are stored before they are checked, so they can still be looked at after a
    // failure. Without an outlier model every score is NaN and the check fails.
    const auto scoresInto = [this](VexaDataSet *set, std::vector<double> &out) {
        const std::vector<double> s = outlierScores(spectraOf(*set), false).as(vx::DType::f64).host<double>();
        out = s;
        for (double v : s)
            if (!std::isfinite(v))
                return false;
        return true;
    };
    // The training set goes first, and if its scores are not finite the test scores are left as
    // they were.
    if (!scoresInto(trainingSet, trainOutlierScores) || (testSet && !scoresInto(testSet, testOutlierScores)))
        return fail(-7007, QStringLiteral("Outlier score not finite"));
    return 0;
}

int VexaRegressor::setBandSelection(int count, const int32_t *indices)
{
    // The indices are copied, and a negative count is treated as an empty selection.
    bandSelection.assign(indices, indices + std::max(count, 0));
    bandSelectionCount = std::max(count, 0);
    return 0;
}

int VexaRegressor::setPreprocessing(bool enabled, int derivative, int windowSize)
{
    if (!trainingSet)
        return -1;
    // The old stage goes first, so after a failed setup there is no preprocessing at all. The
    // device copy stays in use until cloneToBackend runs.
    delete prep;
    prep = nullptr;
    if (!enabled)
        return 0;
    // Kept in a local until setup succeeds, so prep never points to a stage that was not set up.
    auto *stage = new VexaAFPipelineM7();
    if (stage->setup(trainingSet->bandCount, derivative, windowSize) != 0) {
        delete stage;
        return -1;
    }
    prep = stage;
    return 0;
}

vx::Array VexaRegressor::runStages(const vx::Array &X, bool onOwnDevice, bool toModel)
{
    // Not a scope: the result lives on this device and the caller goes on working with it there.
    if (onOwnDevice)
        vx::setBackendDevice(int(backendDevice));
    // All stages come from the same side, so that the arrays of one run live on one device.
    const VexaAFPipelineM7 *p = onOwnDevice ? prepOnDevice : prep;
    const VexaAFPipelineM10 *f = onOwnDevice ? fselOnDevice : fsel;
    const VexaAFPipelineM9 *s = onOwnDevice ? scalingOnDevice : scaling;
    const VexaAFPipelineM1 *m = onOwnDevice ? modelOnDevice : model;
    // Scaling and model are required even when only the scaled spectra are wanted; preprocessing
    // and band selection may be absent.
    if (!s || !m)
        throw std::logic_error("the regression model is not trained");
    vx::Array Y = p ? p->transform(X) : X;
    if (f)
        Y = f->transform(Y);
    // Scaling and regression are done in one call here, so Y must be passed unscaled; calling
    // transform first would scale it twice.
    if (toModel)
        return VexaAFPipelineM1::scaledAffine(m->weights, m->offsets, s->mean, s->scale, Y);
    return s->transform(Y);
}

vx::Array VexaRegressor::predict(const vx::Array &X, bool onOwnDevice)
{
    return runStages(X, onOwnDevice, true);
}

vx::Array VexaRegressor::outlierScores(const vx::Array &X, bool onOwnDevice)
{
    const VexaAFPipelineM12 *o = onOwnDevice ? outlierModelOnDevice : outlierModel;
    // Without an outlier model the result still has one column per sample, filled with NaN, and
    // the stages are not run.
    if (!o)
        return vx::constant(std::numeric_limits<double>::quiet_NaN(), vx::Dims(1, X.dims(1)));
    // The outlier model works on the scaled spectra, the same input the regression sees.
    return o->outlierScore(runStages(X, onOwnDevice, false));
}

void VexaRegressor::cloneToBackend()
{
    // Every copy is made before anything is replaced: a copy that fails (out of device memory) leaves the old
    // device copies in place and whole, instead of pointers to deleted stages. Each stage selects the device
    // for its own copies and the CPU again.
    std::unique_ptr<VexaAFPipelineM10> newFsel(fsel ? fsel->cloneToBackend(backendDevice) : nullptr);
    // A stage missing on the host gives a null copy, so a stage removed there disappears from the
    // device side too.
    std::unique_ptr<VexaAFPipelineM9> newScaling(scaling ? scaling->cloneToBackend(backendDevice) : nullptr);
    std::unique_ptr<VexaAFPipelineM7> newPrep(prep ? prep->cloneToBackend(backendDevice) : nullptr);
    std::unique_ptr<VexaAFPipelineM1> newModel(model ? model->cloneToBackend(backendDevice) : nullptr);
    std::unique_ptr<VexaAFPipelineM12> newOutliers(outlierModel ? outlierModel->cloneToBackend(backendDevice)
                                                                : nullptr);
    delete fselOnDevice;
    delete scalingOnDevice;
    delete prepOnDevice;
    delete modelOnDevice;
    delete outlierModelOnDevice;
    // release passes ownership to the members, which the destructor deletes.
    fselOnDevice = newFsel.release();
    scalingOnDevice = newScaling.release();
    prepOnDevice = newPrep.release();
    modelOnDevice = newModel.release();
    outlierModelOnDevice = newOutliers.release();
}
