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
// RbfActivations and RbfSoftOutputs time the RBF layer alone on as many pixels as the image has, 1024 at a time as
// the image path hands them over and from the second cache level as there: the image's first 1024 projected pixels
// again and again. The activations (distances and exponents) go into one kept buffer, the soft outputs come with
// the output product and the bias; for measuring the layer's kernels in alternating runs.

#include "BenchClassifier.h"
#include "BenchPeer.h"
#include "compute/VexaArrayOps.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM5.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 640, kLines = 512, kBands = 224, kClasses = 5, kPrototypesPerClass = 10;
constexpr int kPeerRepetitions = 10;

const vx::Array &pixelMatrix()
{
    static const vx::Array pixels = [] {
        vx::setSeed(1);
        return vx::randu(vx::Dims(kBands, int64_t(kWidth) * kLines));
    }();
    return pixels;
}

std::unique_ptr<VexaClassifier> classifier(int D)
{
    return benchClassifier(kBands, D, kClasses, kPrototypesPerClass);
}

std::string peerScript()
{
    const char *folder = std::getenv("VEXA_BENCH_PEERS");
    if (folder && *folder)
        return std::string(folder) + "/execute_numpy.py";
    std::string here = __FILE__;
    const size_t slash = here.find_last_of('/');
    return (slash == std::string::npos ? std::string(".") : here.substr(0, slash)) + "/peers/execute_numpy.py";
}

// Seconds of each timed repetition of the peer at D dimensions, run once per D and kept; empty when it failed
// (*error says why).
const std::vector<double> &peerTimes(int D, std::string *error)
{
    static std::map<int, std::vector<double>> times;
    static std::map<int, std::string> errors;
    if (!times.count(D)) {
        const char *python = std::getenv("VEXA_PYTHON");
        const std::string command = std::string(python && *python ? python : "/usr/bin/python3") + " '" + peerScript() +
                                    "' " + std::to_string(D) + " " + std::to_string(kPeerRepetitions);
        std::vector<double> &t = times[D];
        if (FILE *p = popen(command.c_str(), "r")) {
            double s = 0;
            while (std::fscanf(p, "%lf", &s) == 1)
                t.push_back(s);
            if (pclose(p) != 0 || t.size() != size_t(kPeerRepetitions)) {
                t.clear();
                errors[D] = "the numpy peer failed: " + command;
            }
        } else {
            errors[D] = "cannot start " + command;
        }
    }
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

// The image's pixels mapped to D dimensions (D values per pixel, pixel after pixel), made once per D.
const vx::Array &projectedPixels(const VexaClassifier &c, int D)
{
    static std::map<int, vx::Array> projected;
    if (!projected.count(D))
        projected[D] = c.affine->transform(pixelMatrix());
    return projected[D];
}

// Runs layer(z, count, first) over the image's pixel count, 1024 at a time on its first 1024 projected pixels.
void rbfChunks(benchmark::State &state,
               const std::function<void(const VexaAFPipelineM5 &, const float *, int64_t, int64_t)> &layer)
{
    const int D = int(state.range(0));
    auto c = classifier(D);
    const vx::Array &Z = projectedPixels(*c, D);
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
BENCHMARK(BM_RbfActivations)->Arg(4)->Arg(30)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_RbfSoftOutputs)->Arg(4)->Arg(30)->Unit(benchmark::kMillisecond);

void BM_ExecuteDecidePairs(benchmark::State &state)
{
    const int D = int(state.range(0));
    const vx::Array &pixels = pixelMatrix();
    auto c = classifier(D);
    const auto once = [&] {
        const vx::Array S = c->executeMatrix(pixels, kWidth, kLines);
        std::unique_ptr<QImage> image(c->decideMatrix(nullptr, QStringLiteral("bench"), kWidth, kLines, S));
        benchmark::DoNotOptimize(image->constBits());
    };
    once(); // the working buffers, as for BM_ExecuteDecide
    benchPairs(state, 5, once, "execute_numpy.py", std::to_string(D) + " 1", 1);
}
BENCHMARK(BM_ExecuteDecidePairs)->Arg(4)->Arg(30)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("OPENBLAS_NUM_THREADS")) {
        setenv("OPENBLAS_NUM_THREADS", "1", 1);
        execv("/proc/self/exe", argv);
        std::perror("bench_execute: cannot start itself again with OPENBLAS_NUM_THREADS=1");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
