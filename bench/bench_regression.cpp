// Regressor training (scaling, 10 latent variables, outlier model, no projection) on 100,000 samples of 224
// bands, and the solver alone, against numpy's least squares on the same augmented matrix in the same run:
// bench/peers/regression_numpy.py. The peer's mean time is the row RegressionLstsqNumpy and the counter vs_numpy
// of ours (peer time over ours: above 1 is faster than numpy).
//
// Without OPENBLAS_NUM_THREADS the program sets it to 1 and starts itself again, so that both sides run on one
// thread. VEXA_PYTHON names another interpreter (default /usr/bin/python3).

#include "BenchPeer.h"
#include "compute/VexaArrayOps.h"
#include "data/VexaDataSet.h"
#include "models/VexaAFDataSet.h"
#include "models/VexaAFPipelineM8.h"
#include "models/VexaRegressor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kSamples = 100000, kBands = 224, kLatent = 10, kPeerRepetitions = 3;

VexaDataSet &trainingSet()
{
    static std::unique_ptr<VexaDataSet> set = [] {
        auto s = std::make_unique<VexaDataSet>(false, kSamples, kBands, 1);
        vx::setSeed(1);
        const vx::Array X = vx::randn(vx::Dims(kBands, kSamples));
        const vx::Array y = vx::matmulTN(vx::randn(vx::Dims(kBands, 1)), X) + 0.1 * vx::randn(vx::Dims(1, kSamples));
        std::copy_n(X.constData<float>(), X.elements(), s->data);
        std::copy_n(y.constData<float>(), y.elements(), s->targets);
        for (int j = 0; j < kSamples; ++j)
            s->objectLabels[j] = j;
        return s;
    }();
    return *set;
}

const std::vector<double> &peerTimes(std::string *error)
{
    static std::vector<double> times;
    static std::string failure;
    static bool ran = false;
    if (!ran) {
        ran = true;
        std::string here = __FILE__;
        const std::string script = here.substr(0, here.find_last_of('/')) + "/peers/regression_numpy.py";
        const char *python = std::getenv("VEXA_PYTHON");
        const std::string command = std::string(python && *python ? python : "/usr/bin/python3") + " '" + script +
                                    "' " + std::to_string(kSamples) + " " + std::to_string(kPeerRepetitions);
        if (FILE *p = popen(command.c_str(), "r")) {
            double s = 0;
            while (std::fscanf(p, "%lf", &s) == 1)
                times.push_back(s);
            if (pclose(p) != 0 || times.size() != size_t(kPeerRepetitions)) {
                times.clear();
                failure = "the numpy peer failed: " + command;
            }
        } else {
            failure = "cannot start " + command;
        }
    }
    if (error)
        *error = failure;
    return times;
}

double peerMean()
{
    const std::vector<double> &t = peerTimes(nullptr);
    return t.empty() ? 0.0 : std::accumulate(t.begin(), t.end(), 0.0) / double(t.size());
}

void BM_RegressorTrain(benchmark::State &state)
{
    VexaRegressor r;
    r.setTrainingSet(&trainingSet());
    std::vector<int32_t> all(kBands);
    std::iota(all.begin(), all.end(), 0);
    r.setBandSelection(kBands, all.data());
    r.train(0, kLatent);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(r.train(0, kLatent));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double peer = peerMean();
    if (peer > 0)
        state.counters["vs_numpy"] = peer / (seconds / double(state.iterations()));
    state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
}
BENCHMARK(BM_RegressorTrain)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SolverOnly(benchmark::State &state)
{
    VexaAFDataSet set(kSamples, kBands);
    set.data = vx::Array(vx::Dims(kBands, kSamples), trainingSet().data);
    set.targets = vx::Array(vx::Dims(1, kSamples), trainingSet().targets);
    set.targetCount = 1;
    VexaAFPipelineM8 solver;
    for (auto _ : state)
        benchmark::DoNotOptimize(solver.train(set, kLatent));
    state.SetItemsProcessed(int64_t(state.iterations()) * kSamples);
}
BENCHMARK(BM_SolverOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RegressionLstsqNumpy(benchmark::State &state)
{
    std::string error;
    const std::vector<double> &t = peerTimes(&error);
    if (t.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    size_t i = 0;
    for (auto _ : state)
        state.SetIterationTime(t[i++ % t.size()]);
}
BENCHMARK(BM_RegressionLstsqNumpy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kPeerRepetitions);

} // namespace

int main(int argc, char **argv)
{
    benchOneBlasThread(argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
