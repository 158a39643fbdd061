// The classifier's image path, execute and then decide, on a 640 x 512 x 224 pixel matrix at 4 and at 30 projected
// dimensions (50 prototypes, 5 classes, rejection on), on one thread, against its numpy peer in the same run:
// bench/peers/execute_numpy.py does the same computation on the same sizes. The program runs the peer once per
// dimension and shows it as its own row (ExecuteDecideNumpy, measured by the script itself, one repetition per
// iteration) and as the counter vs_numpy of our row: the peer's mean time over ours, so above 1 is faster than numpy.
//
// Without OPENBLAS_NUM_THREADS the program sets it to 1 and starts itself again, so that both sides run on one
// thread; set it to run both on more. VEXA_PYTHON names another interpreter (default /usr/bin/python3), and
// VEXA_BENCH_PEERS another folder of peer scripts (default: peers/ beside this source file).
// The memcpy row is the bound: reading the pixel matrix once.
// ExecuteDecidePairs runs ours and the peer in five alternating pairs instead (ours once, then the peer script once
// with one timed repetition), so that a load that comes and goes meets both alike: counters ours_ms, peer_ms and
// ratio, the median of the per-pair ratios ours / peer (at most 0.5: twice numpy's throughput); the label names the
// vector path (VEXA_SIMD).
// Each row runs one of two models (second argument): 0, the model of the earlier rows, whose RBF widths of -20 put
// nearly every activation on its random pixels below the exponent's range, so that the vector paths skip those
// exponents; 1, a trained model on a scene of its classes (BenchTrained.h: widths fitted to the samples' spread,
// output weights solved, tiles of every class, counter decisions: the classes the image shows), which the peer reads
// from files the program writes (model.f32 and pixels.f32 in a temporary folder) and whose decision counts it
// prints back (counter peer_gap: the share of pixels whose counts differ).
// The peers run with the kernels of the vector path being measured (BenchPeer.h's benchOneBlasThread).
// RbfActivations and RbfSoftOutputs time the RBF layer alone on as many pixels as the image has, 1024 at a time as
// the image path hands them over and from the second cache level as there: the image's first 1024 projected pixels
// again and again. The activations (distances and exponents) go into one kept buffer, the soft outputs come with
// the output product and the bias; for measuring the layer's kernels in alternating runs.

#include "BenchClassifier.h"
#include "BenchPeer.h"
#include "BenchTrained.h"
#include "compute/VexaArrayOps.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM5.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr int kWidth = 640, kLines = 512, kBands = 224, kClasses = 5, kPrototypesPerClass = 10;
constexpr int kPeerRepetitions = 10;

// The pixels of a model (0: random in [0, 1), 1: the trained classes' scene), made once.
const vx::Array &pixelMatrix(int model = 0)
{
    static std::map<int, vx::Array> pixels;
    if (!pixels.count(model)) {
        vx::setSeed(1);
        pixels[model] = model == 0 ? vx::randu(vx::Dims(kBands, int64_t(kWidth) * kLines))
                                   : benchClassPixels(kWidth, kLines, kBands, kClasses);
    }
    return pixels[model];
}

std::unique_ptr<VexaClassifier> classifier(int D, int model = 0)
{
    return model == 0 ? benchClassifier(kBands, D, kClasses, kPrototypesPerClass)
                      : benchTrainedImageClassifier(kBands, D, kClasses);
}

// The arguments that give the peer the model: none for model 0 (the peer draws it as benchClassifier does), else
// the files of its numbers and pixels, written once per D into a folder that lives as long as the program.
std::string peerModelArguments(const VexaClassifier &c, int D, int model)
{
    if (model == 0)
        return std::string();
    static QTemporaryDir folder;
    const QString modelPath = folder.filePath(QStringLiteral("model%1.f32").arg(D));
    const QString pixelPath = folder.filePath(QStringLiteral("pixels.f32"));
    const auto write = [](const QString &path, const void *data, qint64 bytes) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(static_cast<const char *>(data), bytes) != bytes)
            qFatal("cannot write %s", qPrintable(path));
    };
    if (!QFile::exists(pixelPath)) {
        const vx::Array &pixels = pixelMatrix(model);
        write(pixelPath, pixels.constData<float>(), qint64(pixels.bytes()));
    }
    // bands, D, prototypes, classes; then the weights (bands x D, bands fastest), offsets, prototypes (D x K, D
    // fastest), widths, output weights (K + 1 x C, K + 1 fastest, the bias first), the operating point's weights
    // and the rejection thresholds.
    const int K = c.rbf->prototypeCount, C = c.rbf->outputCount;
    std::vector<float> numbers = {float(kBands), float(D), float(K), float(C)};
    const auto append = [&numbers](const vx::Array &a) {
        const std::vector<float> v = a.as(vx::DType::f32).host<float>();
        numbers.insert(numbers.end(), v.begin(), v.end());
    };
    append(c.affine->weights);
    append(c.affine->offsets);
    append(c.rbf->prototypes);
    append(c.rbf->widths);
    append(c.rbf->outputWeights);
    const float *w = c.roc ? c.roc->currentWeights() : nullptr;
    for (int i = 0; i < C; ++i)
        numbers.push_back(w ? w[i] : 1.0f / float(C));
    for (int i = 0; i < C; ++i)
        numbers.push_back(c.rejectUnseen && size_t(i) < c.rejectionThresholds.size()
                              ? c.rejectionThresholds[size_t(i)]
                              : -std::numeric_limits<float>::infinity());
    write(modelPath, numbers.data(), qint64(numbers.size() * sizeof(float)));
    return " '" + modelPath.toStdString() + "' '" + pixelPath.toStdString() + "'";
}

// Seconds of each timed repetition of the peer at D dimensions, run once per D and kept; empty when it failed
// (*error says why).
const std::vector<double> &peerTimes(int D, std::string *error)
{
    static std::map<int, std::vector<double>> times;
    static std::map<int, std::string> errors;
    if (!times.count(D))
        times[D] = benchPeerTimes("execute_numpy.py", std::to_string(D) + " " + std::to_string(kPeerRepetitions),
                                  size_t(kPeerRepetitions), &errors[D]);
    if (error)
        *error = errors[D];
    return times[D];
}

void BM_MemcpyPixelMatrix(benchmark::State &state)
{
    const vx::Array &pixels = pixelMatrix();
    std::vector<float> target(size_t(pixels.elements()));
    for (auto _ : state) {
        std::memcpy(target.data(), pixels.constData<float>(), pixels.bytes());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.bytes()));
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kLines);
}
BENCHMARK(BM_MemcpyPixelMatrix)->Unit(benchmark::kMillisecond);

void BM_ExecuteDecide(benchmark::State &state)
{
    const int D = int(state.range(0));
    const vx::Array &pixels = pixelMatrix();
    auto c = classifier(D);
    // The first call of a process touches its working buffers; a running program has done that long before.
    {
        const vx::Array S = c->executeMatrix(pixels, kWidth, kLines);
        std::unique_ptr<QImage> image(c->decideMatrix(nullptr, QStringLiteral("bench"), kWidth, kLines, S));
    }
    std::vector<double> seconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const vx::Array S = c->executeMatrix(pixels, kWidth, kLines);
        std::unique_ptr<QImage> image(c->decideMatrix(nullptr, QStringLiteral("bench"), kWidth, kLines, S));
        benchmark::DoNotOptimize(image->constBits());
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kLines);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.bytes()));
    const std::vector<double> &peer = peerTimes(D, nullptr);
    if (!peer.empty() && !seconds.empty())
        state.counters["vs_numpy"] = (std::accumulate(peer.begin(), peer.end(), 0.0) / double(peer.size())) /
                                     (std::accumulate(seconds.begin(), seconds.end(), 0.0) / double(seconds.size()));
}
BENCHMARK(BM_ExecuteDecide)->Arg(4)->Arg(30)->Unit(benchmark::kMillisecond);

void BM_ExecuteDecideNumpy(benchmark::State &state)
{
    std::string error;
    const std::vector<double> &peer = peerTimes(int(state.range(0)), &error);
    if (peer.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    size_t i = 0;
    for (auto _ : state)
        state.SetIterationTime(peer[i++ % peer.size()]);
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kLines);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBands) * kWidth * kLines * int64_t(sizeof(float)));
}
BENCHMARK(BM_ExecuteDecideNumpy)
    ->Arg(4)
    ->Arg(30)
    ->UseManualTime()
    ->Iterations(kPeerRepetitions)
    ->Unit(benchmark::kMillisecond);

// The image's pixels mapped to D dimensions by a model (D values per pixel, pixel after pixel), made once per pair.
const vx::Array &projectedPixels(const VexaClassifier &c, int D, int model)
{
    static std::map<std::pair<int, int>, vx::Array> projected;
    const std::pair<int, int> key(D, model);
    if (!projected.count(key))
        projected[key] = c.affine->transform(pixelMatrix(model));
    return projected[key];
}

// Runs layer(z, count, first) over the image's pixel count, 1024 at a time on its first 1024 projected pixels.
void rbfChunks(benchmark::State &state,
               const std::function<void(const VexaAFPipelineM5 &, const float *, int64_t, int64_t)> &layer)
{
    const int D = int(state.range(0)), model = int(state.range(1));
    auto c = classifier(D, model);
    const vx::Array &Z = projectedPixels(*c, D, model);
    const int64_t m = Z.dims(1), chunk = 1024;
    for (auto _ : state) {
        for (int64_t first = 0; first < m; first += chunk)
            layer(*c->rbf, Z.constData<float>(), std::min(chunk, m - first), first);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * m);
    state.SetLabel(vx::simdPathName(vx::simdPath()));
}

void BM_RbfActivations(benchmark::State &state)
{
    std::vector<float> a;
    rbfChunks(state, [&](const VexaAFPipelineM5 &layer, const float *z, int64_t count, int64_t) {
        a.resize(size_t(1024 * layer.prototypeCount));
        VexaAFPipelineM5::activations(z, count, layer.inputCount, layer.prototypes.constData<float>(),
                                      layer.widths.constData<float>(), layer.prototypeCount, a.data());
        benchmark::DoNotOptimize(a.data());
    });
}
BENCHMARK(BM_RbfActivations)
    ->ArgsProduct({{4, 30}, {0, 1}})
    ->ArgNames({"dims", "model"})
    ->Unit(benchmark::kMillisecond);

void BM_RbfSoftOutputs(benchmark::State &state)
{
    std::vector<float> work, s;
    rbfChunks(state, [&](const VexaAFPipelineM5 &layer, const float *z, int64_t count, int64_t first) {
        const int64_t m = int64_t(kWidth) * kLines;
        work.resize(size_t(VexaAFPipelineM5::workSamples(1024) * layer.prototypeCount));
        s.resize(size_t(m * layer.outputCount));
        layer.softOutputsInto(z, count, s.data(), m, first, work.data());
        benchmark::DoNotOptimize(s.data());
    });
}
BENCHMARK(BM_RbfSoftOutputs)
    ->ArgsProduct({{4, 30}, {0, 1}})
    ->ArgNames({"dims", "model"})
    ->Unit(benchmark::kMillisecond);

void BM_ExecuteDecidePairs(benchmark::State &state)
{
    const int D = int(state.range(0)), model = int(state.range(1));
    const vx::Array &pixels = pixelMatrix(model);
    auto c = classifier(D, model);
    const int C = c->rbf->outputCount;
    std::vector<int64_t> counts(size_t(C) + 1, 0);
    const auto once = [&] {
        const vx::Array S = c->executeMatrix(pixels, kWidth, kLines);
        std::unique_ptr<QImage> image(c->decideMatrix(nullptr, QStringLiteral("bench"), kWidth, kLines, S));
        benchmark::DoNotOptimize(image->constBits());
        std::fill(counts.begin(), counts.end(), 0);
        for (int64_t i = 0; i < int64_t(kWidth) * kLines; ++i)
            ++counts[std::min<size_t>(image->constBits()[i], size_t(C))];
    };
    once(); // the working buffers, as for BM_ExecuteDecide
    std::vector<double> peerCounts;
    benchPairs(state, 5, once, "execute_numpy.py", std::to_string(D) + " 1" + peerModelArguments(*c, D, model),
               model == 0 ? 1 : size_t(C) + 2, &peerCounts);
    state.counters["decisions"] =
        double(std::count_if(counts.begin(), counts.end() - 1, [](int64_t k) { return k > 0; }));
    if (model != 0 && peerCounts.size() == counts.size()) {
        double gap = 0;
        for (size_t i = 0; i < counts.size(); ++i)
            gap += std::abs(double(counts[i]) - peerCounts[i]);
        state.counters["peer_gap"] = gap / 2.0 / double(int64_t(kWidth) * kLines);
    }
}
BENCHMARK(BM_ExecuteDecidePairs)
    ->ArgsProduct({{4, 30}, {0, 1}})
    ->ArgNames({"dims", "model"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return benchMainWithPeers(argc, argv);
}
