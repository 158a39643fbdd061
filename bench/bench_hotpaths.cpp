// The hot paths against their peers in alternating pairs, one thread: ours once, then the peer script once (it
// times only its own operation), five pairs; the counters give our median time, the peer's, and the median of the
// per-pair ratios ours / peer (below 1: faster than the peer).
//   RegressorApply   VexaRegressor::predict on a 640 x 512 x 224 float32 pixel matrix, one output, scaling on;
//                    peer numpy X @ w + b (peers/regression_apply_numpy.py); the row RegressorApplyStaged runs
//                    the scaling and the model as separate passes for comparison (no peer).
//   MatCubeRead      VexaImageMatlab::loadCube of a 640 x 512 x 224 uint16 MAT v5 cube written by scipy;
//                    peer scipy.io.loadmat of the same file (peers/mat_loadmat.py).
//   ClassifierTrain  VexaClassifier::trainProjected (30 dimensions, no search) on 100,000 samples of 224 bands,
//                    5 classes; peer sklearn LinearDiscriminantAnalysis(solver="lsqr").fit on the same samples,
//                    which the benchmark writes once for it (peers/training_lda_sklearn.py); counters accuracy
//                    and peer_accuracy on the same 20,000 held-out samples.
// Without OPENBLAS_NUM_THREADS the program sets it to 1 and starts itself again. VEXA_SIMD picks the vector path.

#include "BenchClassifier.h"
#include "BenchPeer.h"
#include "compute/VexaArrayOps.h"
#include "compute/VexaSimd.h"
#include "images/VexaImageMatlab.h"
#include "images/VexaSpectralCube.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM9.h"
#include "models/VexaRegressor.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numeric>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 640, kLines = 512, kBands = 224, kPairs = 5;

const vx::Array &pixelMatrix()
{
    static const vx::Array X = vx::randu(vx::Dims(kBands, int64_t(kWidth) * kLines)) * 4000.0;
    return X;
}

// A trained-shaped regressor: scaling of every band and one output.
VexaRegressor &regressor()
{
    static std::unique_ptr<VexaRegressor> r = [] {
        auto reg = std::make_unique<VexaRegressor>();
        vx::setSeed(3);
        reg->scaling = new VexaAFPipelineM9();
        reg->scaling->inputCount = reg->scaling->outputCount = kBands;
        reg->scaling->mean = vx::randu(vx::Dims(kBands, 1)) * 4000.0;
        reg->scaling->scale = vx::randu(vx::Dims(kBands, 1)) + 0.5;
        reg->model = new VexaAFPipelineM1();
        reg->model->inputCount = kBands;
        reg->model->outputCount = 1;
        reg->model->weights = vx::randn(vx::Dims(kBands, 1));
        reg->model->offsets = vx::constant(0.5, vx::Dims(1, 1));
        return reg;
    }();
    return *r;
}

void BM_RegressorApply(benchmark::State &state)
{
    const vx::Array &X = pixelMatrix();
    VexaRegressor &r = regressor();
    benchPairs(
        state, kPairs, [&] { benchmark::DoNotOptimize(r.predict(X, false)); }, "regression_apply_numpy.py", "1", 1);
}
BENCHMARK(BM_RegressorApply)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_RegressorApplyStaged(benchmark::State &state)
{
    const vx::Array &X = pixelMatrix();
    VexaRegressor &r = regressor();
    for (auto _ : state)
        benchmark::DoNotOptimize(r.model->transform(r.scaling->transform(X)));
}
BENCHMARK(BM_RegressorApplyStaged)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_MatCubeRead(benchmark::State &state)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("bench.mat")).toStdString();
    std::string error;
    benchPeerTimes("mat_loadmat.py", "write '" + path + "'", 0, &error);
    VexaImageMatlab image(QStringLiteral("bench"));
    image.setVarName(QStringLiteral("cube"), QString());
    if (image.loadMetaData(dir.path()) != 0) {
        state.SkipWithError(("cannot read the cube written by the peer: " + error).c_str());
        return;
    }
    benchPairs(
        state, kPairs,
        [&] {
            std::unique_ptr<VexaSpectralCube> cube(image.loadCube(dir.path()));
            if (!cube)
                state.SkipWithError("the cube did not load");
        },
        "mat_loadmat.py", "read '" + path + "' 1", 1);
}
BENCHMARK(BM_MatCubeRead)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Writes bytes bytes of data to path; false when the file could not be written whole.
bool writeRaw(const QString &path, const void *data, size_t bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(static_cast<const char *>(data), qint64(bytes)) == qint64(bytes) && file.flush();
}

void BM_ClassifierTrain(benchmark::State &state)
{
    constexpr int kSamples = 100000, kHeldOut = 20000;
    std::vector<float> heldOut;
    std::vector<uint8_t> heldOutLabels;
    const auto set = benchTrainingSet(kSamples, 7, kBands, 5, kHeldOut, &heldOut, &heldOutLabels);
    // The peer fits and predicts on these very samples, so that both accuracies judge the same held-out set.
    QTemporaryDir dir;
    if (!writeRaw(dir.filePath(QStringLiteral("train.f32")), set->data, sizeof(float) * kSamples * kBands) ||
        !writeRaw(dir.filePath(QStringLiteral("train.u8")), set->labels, kSamples) ||
        !writeRaw(dir.filePath(QStringLiteral("heldout.f32")), heldOut.data(), sizeof(float) * heldOut.size()) ||
        !writeRaw(dir.filePath(QStringLiteral("heldout.u8")), heldOutLabels.data(), heldOutLabels.size())) {
        state.SkipWithError("cannot write the samples for the peer");
        return;
    }
    const std::string peerArguments = "'" + dir.path().toStdString() + "' " + std::to_string(kSamples) + " " +
                                      std::to_string(kHeldOut) + " " + std::to_string(kBands) + " 1";
    std::unique_ptr<VexaClassifier> trained;
    std::vector<double> peerAccuracy;
    benchPairs(
        state, kPairs,
        [&] {
            auto c = benchUntrainedClassifier(kBands);
            if (c->trainProjected(set.get(), 30, false) != 0)
                state.SkipWithError("training failed");
            trained = std::move(c);
        },
        "training_lda_sklearn.py", peerArguments, 2, &peerAccuracy);
    if (!trained)
        return;
    trained->cloneToBackend();
    trained->framePixelCount = kHeldOut;
    trained->prepareFrameTiles();
    const vx::Array frame(vx::Dims(kBands, kHeldOut), heldOut.data());
    const vx::Array weights(vx::Dims(1, 5), trained->roc->currentWeights());
    std::vector<uint8_t> codes(kHeldOut);
    trained->classifyFrameBandsFirst(frame, weights, codes.data(), kHeldOut);
    int right = 0;
    for (int j = 0; j < kHeldOut; ++j)
        right += codes[size_t(j)] == heldOutLabels[size_t(j)];
    state.counters["accuracy"] = double(right) / kHeldOut;
    if (!peerAccuracy.empty())
        state.counters["peer_accuracy"] = peerAccuracy[0];
}
BENCHMARK(BM_ClassifierTrain)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    benchOneBlasThread(argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
