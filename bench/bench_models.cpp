// Model execution and operating-point counting at the sizes of a real cube and a real training set. Run by
// hand; OPENBLAS_NUM_THREADS=1 gives the one-thread figures. The memcpy case is the bound the image path is
// measured against: reading the pixel matrix once.

#include "compute/VexaArrayOps.h"
#include "models/VexaAFDataSet.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM5.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <cstring>
#include <memory>

namespace {

constexpr int kWidth = 640, kLines = 512, kBands = 224, kClasses = 5, kPrototypesPerClass = 10;

const vx::Array &pixelMatrix()
{
    static const vx::Array pixels = [] {
        vx::setSeed(1);
        return vx::randu(vx::Dims(kBands, int64_t(kWidth) * kLines));
    }();
    return pixels;
}

// A classifier shaped as training makes it: 224 bands, an affine map to D dimensions (C - 1 after the
// discriminant projection, 30 without it), 10 prototypes per class.
std::unique_ptr<VexaClassifier> classifier(int D)
{
    vx::setSeed(2);
    const int K = kClasses * kPrototypesPerClass;
    auto c = std::make_unique<VexaClassifier>();
    c->inputBandCount = c->sourceBandCount = kBands;
    c->affine = new VexaAFPipelineM1(c.get());
    c->affine->inputCount = kBands;
    c->affine->outputCount = D;
    c->affine->weights = (vx::randu(vx::Dims(kBands, D)) - 0.5) * 0.1;
    c->affine->offsets = vx::zeros(vx::Dims(1, D));
    c->rbf = new VexaAFPipelineM5();
    c->rbf->inputCount = D;
    c->rbf->prototypeCount = K;
    c->rbf->classCount = c->rbf->outputCount = kClasses;
    c->rbf->prototypes = c->affine->transform(vx::randu(vx::Dims(kBands, K)));
    c->rbf->widths = vx::constant(-20.0, vx::Dims(K));
    c->rbf->outputWeights = vx::randu(vx::Dims(K + 1, kClasses));
    for (int i = 0; i < kClasses; ++i)
        c->classNames << QStringLiteral("class %1").arg(i);
    c->roc = new VexaROC();
    c->roc->classCount = kClasses;
    c->roc->operatingPointCount = 1;
    c->roc->current = 0;
    c->roc->weights.assign(kClasses, 1.0f);
    c->rejectUnseen = true;
    c->rejectionThresholds.assign(kClasses, 0.5f);
    c->cloneToBackend();
    return c;
}

void BM_MemcpyPixelMatrix(benchmark::State &state)
{
    const vx::Array &pixels = pixelMatrix();
    std::vector<float> target(size_t(pixels.elements()));
    for (auto _ : state) {
        std::memcpy(target.data(), pixels.data<float>(), pixels.bytes());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.bytes()));
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kLines);
}
BENCHMARK(BM_MemcpyPixelMatrix)->Unit(benchmark::kMillisecond);

void BM_ExecuteDecide(benchmark::State &state)
{
    const vx::Array &pixels = pixelMatrix();
    auto c = classifier(int(state.range(0)));
    for (auto _ : state) {
        const vx::Array S = c->executeMatrix(pixels, kWidth, kLines);
        std::unique_ptr<QImage> image(c->decideMatrix(nullptr, QStringLiteral("bench"), kWidth, kLines, S));
        benchmark::DoNotOptimize(image->constBits());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kLines);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.bytes()));
}
BENCHMARK(BM_ExecuteDecide)->Arg(kClasses - 1)->Arg(30)->Unit(benchmark::kMillisecond);

void BM_CountConfusions(benchmark::State &state)
{
    const int C = 10, n = 100000;
    vx::setSeed(3);
    VexaAFDataSet outputs(n, C);
    outputs.data = vx::randu(vx::Dims(C, n));
    std::vector<uint8_t> labels(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j)
        labels[size_t(j)] = uint8_t(j % C);
    QStringList names;
    for (int i = 0; i < C; ++i)
        names << QString::number(i);
    outputs.setLabels(labels.data(), n, names);
    VexaROC roc;
    roc.initOperatingPoints(outputs, 6000);
    for (auto _ : state) {
        roc.countConfusions(outputs);
        benchmark::DoNotOptimize(roc.confusions.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n * 6000);
}
BENCHMARK(BM_CountConfusions)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
