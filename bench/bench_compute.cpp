// Whole-buffer throughput of the compute layer on cube-sized arrays (run by hand).
#include <benchmark/benchmark.h>

#include "compute/VexaArrayOps.h"
#include "compute/VexaFusedOps.h"
#include "compute/VexaProjection.h"

#include <armadillo>

#include <algorithm>
#include <vector>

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

// The classifier's projection of a 640 x 512 x 224 pixel matrix (pixels one after another) to 30 dimensions, in the
// blocks of 1024 pixels its image path maps at a time, one thread: ProjectPixels/30/0 streams the whole matrix from
// memory as an image does, ProjectPixels/30/1 maps one block again and again (the kernel with its input in cache).
// Beside it the general product OpenBLAS gives on the same blocks (OPENBLAS_NUM_THREADS=1 for one thread), the
// computation a user would write. Counter fma_pct: the vector fused multiply-adds of the padded outputs per second
// over 2 per cycle at the core's clock (VEXA_BENCH_GHZ, default 3.55).
constexpr int64_t kProjectionPixels = 640 * 512, kProjectionBands = 224, kProjectionBlock = 1024;

// Made as the classifier's pixel matrices are, on huge pages where the system gives them: on 4 KiB pages every
// pixel tile crosses a page, where the hardware's prefetchers stop.
const float *projectionPixels()
{
    static const Array a = vx::randu(Dims(kProjectionBands, kProjectionPixels));
    return a.constData<float>();
}

template <typename Project> void projectBlocks(benchmark::State &st, const Project &project)
{
    const int64_t out = st.range(0), pixels = st.range(1) ? kProjectionBlock : kProjectionPixels;
    const float *x = projectionPixels();
    const Array w = (vx::randu(Dims(kProjectionBands, out)) - 0.5) * 0.1, b = vx::randu(Dims(out));
    std::vector<float> y(size_t(out * kProjectionBlock));
    const int64_t blocks = st.range(1) ? kProjectionPixels / kProjectionBlock : 1;
    for (auto _ : st) {
        for (int64_t i = 0; i < blocks; ++i)
            for (int64_t j = 0; j < pixels; j += kProjectionBlock)
                project(w.constData<float>(), b.constData<float>(), out, x + j * kProjectionBands,
                        std::min(kProjectionBlock, pixels - j), y.data());
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    const char *ghz = std::getenv("VEXA_BENCH_GHZ");
    const double padded = double((out + 7) / 8), fmas = double(kProjectionPixels) * kProjectionBands * padded;
    st.counters["fma_pct"] = benchmark::Counter(100.0 * fmas / (2e9 * (ghz ? std::atof(ghz) : 3.55)),
                                                benchmark::Counter::kIsIterationInvariantRate);
    st.SetItemsProcessed(int64_t(st.iterations()) * kProjectionPixels);
}

void BM_ProjectPixels(benchmark::State &st)
{
    if (!vx::projectionKernels()) {
        st.SkipWithError("the vector path has no projection kernels (VEXA_SIMD=generic)");
        return;
    }
    projectBlocks(st, [](const float *W, const float *b, int64_t out, const float *x, int64_t count, float *y) {
        vx::projectPixels(W, b, kProjectionBands, out, x, count, y);
    });
}
BENCHMARK(BM_ProjectPixels)->Args({30, 0})->Args({30, 1})->Unit(benchmark::kMillisecond);

void BM_ProjectPixelsBlas(benchmark::State &st)
{
    projectBlocks(st, [](const float *W, const float *b, int64_t out, const float *x, int64_t count, float *y) {
        const arma::fmat Wm(const_cast<float *>(W), arma::uword(kProjectionBands), arma::uword(out), false, true);
        const arma::fmat Xc(const_cast<float *>(x), arma::uword(kProjectionBands), arma::uword(count), false, true);
        arma::fmat Yc(y, arma::uword(out), arma::uword(count), false, true);
        Yc = Wm.t() * Xc;
        Yc.each_col() += arma::fvec(const_cast<float *>(b), arma::uword(out), false, true);
    });
}
BENCHMARK(BM_ProjectPixelsBlas)->Args({30, 0})->Args({30, 1})->Unit(benchmark::kMillisecond);

// One live line of 640 x 224 uint16 counts, pixels first, corrected and projected to 4 dimensions with the offsets
// added pixel after pixel, as the line-scan loop's classifier does: /0 the projection that corrects the counts as
// it reads them from the packed references, /1 the frame correction from whole dark counts into a float frame,
// then the band kernel and the interleaving with the offsets (the same bits).
void BM_ProjectLineCounts(benchmark::State &st)
{
    constexpr int64_t P = 640, B = 224, D = 4;
    const Array w = (vx::randu(Dims(B, D)) - 0.5) * 0.1, b = vx::randu(Dims(D));
    const Array counts = vx::randu(Dims(P, B)) * 3000.0 + 200.0, gain = vx::randu(Dims(P, B)) * 1e-3 + 1e-4;
    std::vector<uint16_t> raw(size_t(P * B)), darkCounts(raw.size(), 100);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = uint16_t(counts.constData<float>()[i]);
    const std::vector<float> dark(raw.size(), 100.0f);
    std::vector<float> packed(size_t(vx::packedCorrectionSize(B, P))), x(raw.size()), y(size_t(P * D)), z(y.size());
    vx::packCorrection(dark.data(), gain.constData<float>(), B, P, packed.data());
    const float *W = w.constData<float>(), *o = b.constData<float>();
    for (auto _ : st) {
        if (st.range(0) == 0) {
            vx::projectRowsCorrected(W, o, B, D, raw.data(), packed.data(), P, z.data());
        } else {
            vx::subtractScale(raw.data(), darkCounts.data(), gain.constData<float>(), P * B, x.data());
            vx::projectBands(W, B, D, x.data(), P, y.data());
            for (int64_t j = 0; j < P; ++j)
                for (int64_t d = 0; d < D; ++d)
                    z[size_t(j * D + d)] = y[size_t(d * P + j)] + o[d];
        }
        benchmark::DoNotOptimize(z.data());
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(int64_t(st.iterations()));
}
BENCHMARK(BM_ProjectLineCounts)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
