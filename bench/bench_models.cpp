// Operating-point counting at the size of a real training set. Run by hand; OPENBLAS_NUM_THREADS=1 gives the
// one-thread figures. The image path (execute and decide) and its numpy peer are in bench_execute.

#include "compute/VexaArrayOps.h"
#include "models/VexaAFDataSet.h"
#include "models/VexaROC.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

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
