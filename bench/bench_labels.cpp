// Run-length label storage on every brush stroke and save: encode, decode and crop of a 4000 x 4000 label
// picture with painted blobs (target below 20 ms each).

#include "images/VexaLabelStorage.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <random>

namespace {

// The generator has a fixed seed, so encode, decode and crop all work on the same picture. Later
// rectangles overwrite earlier ones, which leaves some runs shorter than the 5 to 64 pixels drawn.
QImage paintedLabels(int w, int h)
{
    QImage img(w, h, QImage::Format_Indexed8);
    img.fill(0);
    std::mt19937 rng(7);
    for (int k = 0; k < 2000; ++k) {
        const int x0 = int(rng() % uint32_t(w)), y0 = int(rng() % uint32_t(h));
        const int bw = 5 + int(rng() % 60), bh = 5 + int(rng() % 60);
        const uchar v = uchar(1 + rng() % 8);
        // Both sizes are clipped at the picture's edge: with w = 4000, x0 = 3990 and bw = 64,
        // memset writes 10 bytes and stays inside the row.
        for (int y = y0; y < qMin(h, y0 + bh); ++y)
            memset(img.scanLine(y) + x0, v, size_t(qMin(w - x0, bw)));
    }
    return img;
}

void BM_encode(benchmark::State &state)
{
    const QImage img = paintedLabels(4000, 4000);
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(vexaEncodeLabelRuns(img, &n));
}

void BM_decode(benchmark::State &state)
{
    int n = 0;
    // The runs are encoded once before the loop, so only decoding is timed.
    const QByteArray runs = vexaEncodeLabelRuns(paintedLabels(4000, 4000), &n);
    for (auto _ : state)
        benchmark::DoNotOptimize(vexaDecodeLabelRuns(runs, &n));
}

void BM_crop(benchmark::State &state)
{
    int n = 0;
    // As in BM_decode, painting and encoding stay outside the timed loop.
    const QByteArray runs = vexaEncodeLabelRuns(paintedLabels(4000, 4000), &n);
    for (auto _ : state)
        benchmark::DoNotOptimize(vexaCropLabelRuns(runs, 4000, 4000, 500, 700, 3000, 2500, &n));
}

} // namespace

BENCHMARK(BM_encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_crop)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
