// Median cleaning of a 640 x 512 x 224 uint16 band-sequential cube with a 5 x 5 window (zero padded, in place)
// against OpenCV's medianBlur band by band on the same cube in the same run (which pads by replication, so it
// is the bound for the filter itself; ours adds the zero frame and the copy back).

#include "project/VexaProject.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 640, kLines = 512, kBands = 224, kWindow = 5;

const std::vector<uint16_t> &scene()
{
    static const std::vector<uint16_t> samples = [] {
        std::vector<uint16_t> s(size_t(kWidth) * kLines * kBands);
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> level(0, 4095);
        for (uint16_t &v : s)
            v = uint16_t(level(rng));
        return s;
    }();
    return samples;
}

void BM_CleanCube(benchmark::State &state)
{
    std::vector<uint16_t> cube = scene();
    VexaProject::medianCleanBands(cube.data(), kWidth, kLines, kBands, kWindow); // first touch
    for (auto _ : state) {
        state.PauseTiming();
        cube = scene();
        state.ResumeTiming();
        VexaProject::medianCleanBands(cube.data(), kWidth, kLines, kBands, kWindow);
        benchmark::DoNotOptimize(cube.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(cube.size() * sizeof(uint16_t)));
}
BENCHMARK(BM_CleanCube)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OpenCVMedianBlurPerBand(benchmark::State &state)
{
    std::vector<uint16_t> cube = scene();
    std::vector<uint16_t> out(cube.size());
    const size_t plane = size_t(kWidth) * kLines;
    for (auto _ : state) {
        for (int b = 0; b < kBands; ++b) {
            const cv::Mat in(kLines, kWidth, CV_16UC1, cube.data() + size_t(b) * plane);
            cv::Mat dst(kLines, kWidth, CV_16UC1, out.data() + size_t(b) * plane);
            cv::medianBlur(in, dst, kWindow);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(cube.size() * sizeof(uint16_t)));
}
BENCHMARK(BM_OpenCVMedianBlurPerBand)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
