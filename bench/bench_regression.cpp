// Regressor training (scaling, 10 latent variables, outlier model, no projection) on 100,000 samples of 224
// bands, and the solver alone, against numpy's least squares on the same augmented matrix in the same run:
// bench/peers/regression_numpy.py. The peer's mean time is the row RegressionLstsqNumpy and the counter vs_numpy
// of ours (peer time over ours: above 1 is faster than numpy).
//
// PlsTrainPairs and PlsSolverPairs: the same training (and the solver alone, unscaled) on 1,000, 3,000 and 10,000
// smooth spectra of 224 bands against sklearn's PLSRegression with the same 10 latent variables (scaled, and
// unscaled for the solver) on the very samples, which the benchmark writes for it (bench/peers/pls_sklearn.py);
// five alternating pairs, counters as BenchPeer.h's benchPairs gives them (ratio below 1: faster than sklearn) and
// prediction_gap, the largest difference of the two models' predictions of 2,000 held-out spectra over the spread
// of the peer's.
//
// Without OPENBLAS_NUM_THREADS the program sets it to 1 and starts itself again, so that both sides run on one
// thread. VEXA_PYTHON names another interpreter (default /usr/bin/python3).

#include "BenchPeer.h"
#include "compute/VexaArrayOps.h"
#include "data/VexaDataSet.h"
#include "models/VexaAFDataSet.h"
#include "models/VexaAFPipelineM8.h"
#include "models/VexaRegressor.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <numeric>
#include <random>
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

constexpr int kPlsHeldOut = 2000, kPlsPairs = 5;

// Spectra as a NIR instrument gives them: a baseline of random offset and tilt under six overlapping absorption
// bands of random strengths, and a little noise; the target follows three of the strengths.
struct PlsSets {
    VexaDataSet train;
    std::vector<float> heldOut;
    QTemporaryDir dir;
    bool written = false;

    explicit PlsSets(int n) : train(false, n, kBands, 1), heldOut(size_t(kPlsHeldOut) * kBands)
    {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        std::normal_distribution<float> g(0.0f, 1.0f);
        const float centre[6] = {30, 70, 95, 130, 170, 200}, width[6] = {12, 20, 9, 25, 15, 30};
        auto spectrum = [&](float *x) {
            float c[6];
            for (float &v : c)
                v = u(rng);
            const float offset = 0.2f * u(rng), tilt = 0.1f * u(rng);
            for (int b = 0; b < kBands; ++b) {
                float a = offset + tilt * float(b) / kBands + 0.002f * g(rng);
                for (int k = 0; k < 6; ++k)
                    a += c[k] * std::exp(-std::pow((float(b) - centre[k]) / width[k], 2.0f));
                x[b] = a;
            }
            return 2.0f * c[0] + 0.5f * c[2] - c[3] + 0.02f * g(rng);
        };
        for (int j = 0; j < n; ++j) {
            train.targets[j] = spectrum(train.data + size_t(j) * kBands);
            train.objectLabels[j] = j;
        }
        for (int j = 0; j < kPlsHeldOut; ++j)
            spectrum(heldOut.data() + size_t(j) * kBands);
        auto write = [this](const char *name, const void *data, size_t bytes) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            return file.open(QIODevice::WriteOnly) &&
                   file.write(static_cast<const char *>(data), qint64(bytes)) == qint64(bytes) && file.flush();
        };
        written = write("train.f32", train.data, sizeof(float) * size_t(n) * kBands) &&
                  write("train_y.f32", train.targets, sizeof(float) * size_t(n)) &&
                  write("heldout.f32", heldOut.data(), sizeof(float) * heldOut.size());
    }
};

PlsSets &plsSets(int n)
{
    static std::map<int, std::unique_ptr<PlsSets>> sets;
    std::unique_ptr<PlsSets> &s = sets[n];
    if (!s)
        s = std::make_unique<PlsSets>(n);
    return *s;
}

// The largest difference of our held-out predictions from the peer's, over the spread of the peer's.
double predictionGap(const PlsSets &sets, const std::vector<float> &ours)
{
    QFile file(sets.dir.filePath(QStringLiteral("predicted.f32")));
    if (!file.open(QIODevice::ReadOnly) || file.size() != qint64(sizeof(float)) * kPlsHeldOut ||
        ours.size() != size_t(kPlsHeldOut))
        return -1.0;
    std::vector<float> peer(kPlsHeldOut);
    file.read(reinterpret_cast<char *>(peer.data()), file.size());
    double mean = 0, spread = 0, gap = 0;
    for (float v : peer)
        mean += v / double(kPlsHeldOut);
    for (size_t j = 0; j < peer.size(); ++j) {
        spread += (peer[j] - mean) * (peer[j] - mean) / kPlsHeldOut;
        gap = std::max(gap, std::fabs(double(ours[j]) - double(peer[j])));
    }
    return gap / std::sqrt(spread);
}

void plsPairs(benchmark::State &state, bool whole)
{
    const int n = int(state.range(0));
    PlsSets &sets = plsSets(n);
    if (!sets.written) {
        state.SkipWithError("cannot write the samples for the peer");
        return;
    }
    const vx::Array heldOut(vx::Dims(kBands, kPlsHeldOut), sets.heldOut.data());
    VexaRegressor r;
    r.setTrainingSet(&sets.train);
    std::vector<int32_t> all(kBands);
    std::iota(all.begin(), all.end(), 0);
    r.setBandSelection(kBands, all.data());
    VexaAFDataSet set(n, kBands);
    set.data = vx::Array(vx::Dims(kBands, n), sets.train.data);
    set.targets = vx::Array(vx::Dims(1, n), sets.train.targets);
    set.targetCount = 1;
    VexaAFPipelineM8 solver;
    const std::string arguments = "'" + sets.dir.path().toStdString() + "' " + std::to_string(n) + " " +
                                  std::to_string(kPlsHeldOut) + " " + std::to_string(kBands) + " " +
                                  std::to_string(kLatent) + (whole ? " 1" : " 0");
    benchPairs(
        state, kPlsPairs,
        [&] {
            const bool ok = whole ? r.train(0, kLatent) == 0 : solver.train(set, kLatent);
            if (!ok)
                state.SkipWithError("training failed");
        },
        "pls_sklearn.py", arguments, 1);
    const vx::Array predicted = whole ? r.predict(heldOut, false) : solver.transform(heldOut);
    state.counters["prediction_gap"] = predictionGap(sets, predicted.as(vx::DType::f32).host<float>());
}

// 1,000, 3,000 and 10,000 samples, each in one iteration of its pairs.
void plsSizes(benchmark::internal::Benchmark *b)
{
    b->Arg(1000)
        ->Arg(3000)
        ->Arg(10000)
        ->ArgName("samples")
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
}

void BM_PlsTrainPairs(benchmark::State &state)
{
    plsPairs(state, true);
}
BENCHMARK(BM_PlsTrainPairs)->Apply(plsSizes);

void BM_PlsSolverPairs(benchmark::State &state)
{
    plsPairs(state, false);
}
BENCHMARK(BM_PlsSolverPairs)->Apply(plsSizes);

} // namespace

int main(int argc, char **argv)
{
    benchOneBlasThread(argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
