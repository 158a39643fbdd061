// Whole-buffer throughput of the compute layer on cube-sized arrays (run by hand).
#include <benchmark/benchmark.h>

#include "compute/VexaArrayOps.h"

using vx::Array;
using vx::Dims;
using vx::DType;

namespace {

// 224 bands x 100,000 pixels: one chunk of a hyperspectral cube as the models see it.
const Dims kSamples(224, 100000);

void BM_AddF32(benchmark::State &st)
{
    const Dims d(224, st.range(0));
    const Array a = vx::randu(d), b = vx::randu(d);
    for (auto _ : st)
        benchmark::DoNotOptimize(a + b);
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(a.bytes()) * 3);
}
// 300 pixels stay in cache (compute bound), 100,000 do not (memory bound).
BENCHMARK(BM_AddF32)->Arg(300)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_ScaleF32(benchmark::State &st)
{
    const Array a = vx::randu(kSamples);
    for (auto _ : st)
        benchmark::DoNotOptimize(a * 1.5);
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(a.bytes()) * 2);
}
BENCHMARK(BM_ScaleF32)->Unit(benchmark::kMillisecond);

// A per-band spectrum subtracted from every pixel (column broadcast).
void BM_BroadcastColumnF32(benchmark::State &st)
{
    const Array a = vx::randu(kSamples), m = vx::randu(Dims(kSamples[0]));
    for (auto _ : st)
        benchmark::DoNotOptimize(a - m);
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(a.bytes()) * 2);
}
BENCHMARK(BM_BroadcastColumnF32)->Unit(benchmark::kMillisecond);

void BM_SumAlong(benchmark::State &st)
{
    const Array a = vx::randu(kSamples);
    const int dim = int(st.range(0));
    for (auto _ : st)
        benchmark::DoNotOptimize(vx::sum(a, dim));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(a.bytes()));
}
BENCHMARK(BM_SumAlong)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ArgmaxAlong(benchmark::State &st)
{
    const Array a = vx::randu(Dims(8, 1000000));
    const int dim = int(st.range(0));
    Array v, i;
    for (auto _ : st) {
        vx::max(v, i, a, dim);
        benchmark::DoNotOptimize(i);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(a.bytes()));
}
BENCHMARK(BM_ArgmaxAlong)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MatmulTN(benchmark::State &st)
{
    const Array w = vx::randu(Dims(224, 16)), x = vx::randu(kSamples);
    for (auto _ : st)
        benchmark::DoNotOptimize(vx::matmulTN(w, x));
}
BENCHMARK(BM_MatmulTN)->Unit(benchmark::kMillisecond);

// A line-interleaved u16 cube (W x B x L) to bands first (B x W x L).
void BM_ReorderBilToBip(benchmark::State &st)
{
    const Array c = (vx::randu(Dims(640, 224, 100)) * 4095.0).as(DType::u16);
    for (auto _ : st)
        benchmark::DoNotOptimize(vx::reorder(c, 1, 0, 2));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(c.bytes()) * 2);
}
BENCHMARK(BM_ReorderBilToBip)->Unit(benchmark::kMillisecond);

void BM_CastU16ToF32(benchmark::State &st)
{
    const Array c = (vx::randu(Dims(640, 224, 100)) * 4095.0).as(DType::u16);
    for (auto _ : st)
        benchmark::DoNotOptimize(c.as(DType::f32));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(c.bytes()) * 3);
}
BENCHMARK(BM_CastU16ToF32)->Unit(benchmark::kMillisecond);

// Selecting 50 of 224 bands of every pixel.
void BM_LookupBands(benchmark::State &st)
{
    const Array a = vx::randu(kSamples);
    const Array idx = (vx::range(Dims(50)) * 4.0).as(DType::u32);
    for (auto _ : st)
        benchmark::DoNotOptimize(vx::lookup(a, idx, 0));
}
BENCHMARK(BM_LookupBands)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
