#include "VexaRegressor.h"

#include "VexaAFDataSet.h"
#include "VexaAFPipelineM1.h"
#include "VexaAFPipelineM10.h"
#include "VexaAFPipelineM7.h"
#include "VexaAFPipelineM9.h"
#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "project/VexaDataSet.h"

#include <limits>

VexaRegressor::VexaRegressor(QObject *parent) : QObject(parent) {}

VexaRegressor::~VexaRegressor()
{
    delete fsel;
    delete scaling;
    delete prep;
    delete model;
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
    const size_t n = set ? size_t(std::max(set->sampleCount, 0)) : 0;
    trainTargets.assign(n, 0.0);
    trainPredictions.assign(n, 0.0);
    trainOutlierScores.assign(n, 0.0);
}

void VexaRegressor::setTestSet(VexaDataSet *set)
{
    testSet = set;
    const size_t n = set ? size_t(std::max(set->sampleCount, 0)) : 0;
    testTargets.assign(n, 0.0);
    testPredictions.assign(n, 0.0);
    testOutlierScores.assign(n, 0.0);
}

int VexaRegressor::setBandSelection(int count, const int32_t *indices)
{
    bandSelection.assign(indices, indices + std::max(count, 0));
    bandSelectionCount = std::max(count, 0);
    return 0;
}

int VexaRegressor::setPreprocessing(bool enabled, int derivative, int windowSize)
{
    if (!trainingSet)
        return -1;
    delete prep;
    prep = nullptr;
    if (!enabled)
        return 0;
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
    if (onOwnDevice)
        vx::setBackendDevice(int(backendDevice));
    const VexaAFPipelineM7 *p = onOwnDevice ? prepOnDevice : prep;
    const VexaAFPipelineM10 *f = onOwnDevice ? fselOnDevice : fsel;
    const VexaAFPipelineM9 *s = onOwnDevice ? scalingOnDevice : scaling;
    const VexaAFPipelineM1 *m = onOwnDevice ? modelOnDevice : model;
    if (!s || !m)
        throw vx::Exception("the regression model is not trained");
    vx::Array Y = p ? p->transform(X) : X;
    if (f)
        Y = f->transform(Y);
    Y = s->transform(Y);
    return toModel ? m->transform(Y) : Y;
}

vx::Array VexaRegressor::predict(const vx::Array &X, bool onOwnDevice)
{
    return runStages(X, onOwnDevice, true);
}

vx::Array VexaRegressor::outlierScores(const vx::Array &X, bool)
{
    return vx::constant(std::numeric_limits<double>::quiet_NaN(), vx::Dims(1, X.dims(1)));
}

void VexaRegressor::cloneToBackend()
{
    delete fselOnDevice;
    delete scalingOnDevice;
    delete prepOnDevice;
    delete modelOnDevice;
    fselOnDevice = fsel ? fsel->cloneToBackend(backendDevice) : nullptr;
    scalingOnDevice = scaling ? scaling->cloneToBackend(backendDevice) : nullptr;
    prepOnDevice = prep ? prep->cloneToBackend(backendDevice) : nullptr;
    modelOnDevice = model ? model->cloneToBackend(backendDevice) : nullptr;
    vx::setBackend(vx::BackendCPU);
}
