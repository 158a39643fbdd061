// Live classification of one camera line and classifier training at the sizes of a real line-scan set-up. Run by
// hand; OPENBLAS_NUM_THREADS=1 gives the one-thread figures. A 670 lines/s camera leaves 1.49 ms per line; the
// line benchmarks report their share of it ("budget").

#include "BenchClassifier.h"
#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "data/VexaDataSet.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM5.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <numeric>
#include <random>

namespace {

constexpr int kBands = 224, kClasses = 5, kLinePixels = 640;
constexpr double kLinePeriodSeconds = 1.0 / 670.0;

VexaClassifier &lineClassifier(int algorithm)
{
    static std::unique_ptr<VexaClassifier> trained[2];
    auto &c = trained[algorithm];
    if (!c) {
        const auto set = benchTrainingSet(20000, 3);
        c = benchUntrainedClassifier();
        // Without the search every class keeps 10 prototypes, the size of a typical trained layer.
        const int code =
            algorithm == 0 ? c->trainProjected(set.get(), 30, false) : c->trainProjectedExtra(set.get(), 30, false);
        if (code != 0)
            qFatal("training failed: %d", code);
        c->setRejectUnseen(true);
        c->cloneToBackend();
        c->framePixelCount = kLinePixels;
        c->prepareFrameTiles();
    }
    return *c;
}

// One camera line of uint16 values in the given layout.
vx::Array cameraLine(bool bandsFirst)
{
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> u(1500, 2500);
    std::vector<uint16_t> raw(size_t(kLinePixels) * kBands);
    for (uint16_t &v : raw)
        v = uint16_t(u(rng));
    return bandsFirst ? vx::Array(vx::Dims(kBands, kLinePixels), raw.data())
                      : vx::Array(vx::Dims(kLinePixels, kBands), raw.data());
}

enum Member { PixelsFirst, BandsFirst, Untiled };

void BM_ClassifyLine(benchmark::State &state)
{
    const Member member = Member(state.range(0));
    VexaClassifier &c = lineClassifier(int(state.range(1)));
    const vx::Array raw = cameraLine(member != PixelsFirst);
    const vx::Array weights(vx::Dims(1, kClasses), c.roc->currentWeights());
    std::vector<uint8_t> codes(kLinePixels);
    for (auto _ : state) {
        const vx::Array frame = raw.as(vx::DType::f32);
        if (member == PixelsFirst)
            c.classifyFrame(frame, weights, codes.data(), kLinePixels);
        else if (member == BandsFirst)
            c.classifyFrameBandsFirst(frame, weights, codes.data(), kLinePixels);
        else
            c.classifyFrameUntiled(frame, weights, codes.data(), kLinePixels);
        benchmark::DoNotOptimize(codes.data());
    }
    // Percent of the line period taken by one call.
    state.counters["budget_pct"] = benchmark::Counter(double(state.iterations()) * kLinePeriodSeconds / 100.0,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["prototypes"] = c.rbf->prototypeCount;
    state.counters["dims"] = c.affine->outputCount;
}
BENCHMARK(BM_ClassifyLine)
    ->ArgsProduct({{PixelsFirst, BandsFirst, Untiled}, {0, 1}})
    ->ArgNames({"member", "algorithm"})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_Train(benchmark::State &state)
{
    const auto set = benchTrainingSet(100000, 7);
    const int algorithm = int(state.range(0));
    const bool search = state.range(1) != 0;
    for (auto _ : state) {
        auto c = benchUntrainedClassifier();
        const int code = algorithm == 0   ? c->trainProjected(set.get(), 30, search)
                         : algorithm == 1 ? c->trainProjectedExtra(set.get(), 30, search)
                                          : c->trainDirect(set.get());
        if (code != 0)
            state.SkipWithError("training failed");
        benchmark::DoNotOptimize(c.get());
    }
}
BENCHMARK(BM_Train)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"algorithm", "search"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
