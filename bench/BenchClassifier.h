#pragma once
// The classifier the image benchmarks run: shaped as training makes it, with B bands, an affine map to D
// dimensions (C - 1 after the discriminant projection, 30 without it), ten prototypes per class, one current
// operating point and rejection on. The numpy peer of bench_execute builds the same shapes and ranges.

#include "compute/VexaArrayOps.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM5.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"

#include <memory>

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
