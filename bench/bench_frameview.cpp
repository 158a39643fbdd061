// The frame view's conversion of one raw frame into its 8-bit indexed picture (the index rule with a display range
// and a saturation level), for uint16 and float32 samples in each layout, at 640 x 224 and 1024 x 480 (pixels x
// bands; the source holds four lines and line 2 is shown). One thread, alternating with two peers of the same run
// on the same frame: a memcpy of the frame's bytes, and OpenCV's convertTo of the frame's samples to 8 bits with
// the same scale and offset (rounding and saturating instead of the rule's ceiling and marker entries). Each
// figure is the median of 15 rounds (ours, then each peer) of 20 conversions; counters ours_us, memcpy_us and
// convertTo_us are per conversion, vs_memcpy and vs_convertTo the medians of the per-pair ratios ours / peer (below 1:
// faster). VEXA_SIMD picks the vector path.

#include "compute/VexaSimd.h"
#include "images/VexaCubeTypes.h"
#include "live/VexaFrameImage.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr int kLines = 4, kLine = 2, kPairs = 15, kRepeats = 20;
constexpr double kMin = 100, kMax = 3900;
constexpr int kSaturation = 4000;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double secondsPer(const std::function<void()> &f)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRepeats; ++i)
        f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRepeats;
}

template <typename T> std::vector<T> randomSamples(size_t n)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> value(0, 4095);
    std::vector<T> out(n);
    for (T &v : out)
        v = T(value(rng));
    return out;
}

template <typename T> void convert(benchmark::State &state)
{
    const int width = int(state.range(0)), bands = int(state.range(1)), layout = int(state.range(2));
    const int type = sizeof(T) == 2 ? VexaTypeUInt16 : VexaTypeFloat32;
    const std::vector<T> samples = randomSamples<T>(size_t(width) * bands * kLines);
    VexaFrameSource source;
    source.data = samples.data();
    source.dataType = type;
    source.layout = layout;
    source.width = width;
    source.lines = kLines;
    source.bands = bands;
    source.line = kLine;
    // The picture's rows are 32-bit aligned, as a QImage's are.
    const int stride = (width + 3) & ~3;
    std::vector<uint8_t> picture(size_t(stride) * bands);

    // The peers work on the shown frame's samples as they lie in the source.
    const size_t frameSamples = size_t(width) * bands;
    const size_t frameOffset = layout == VexaLayoutBSQ ? 0 : size_t(kLine) * frameSamples;
    const cv::Mat frame(layout == VexaLayoutBIP ? width : bands, layout == VexaLayoutBIP ? bands : width,
                        type == VexaTypeUInt16 ? CV_16UC1 : CV_32FC1, const_cast<T *>(samples.data() + frameOffset));
    cv::Mat bytes(frame.rows, frame.cols, CV_8UC1);
    std::vector<T> copy(frameSamples);
    const double scale = 252.0 / (kMax - kMin);

    const std::function<void()> ours = [&] {
        vexaConvertFrame(source, kMin, kMax, kSaturation, picture.data(), stride);
        benchmark::DoNotOptimize(picture.data());
        benchmark::ClobberMemory();
    };
    const std::function<void()> memcpyPeer = [&] {
        std::memcpy(copy.data(), samples.data() + frameOffset, frameSamples * sizeof(T));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    };
    const std::function<void()> convertToPeer = [&] {
        frame.convertTo(bytes, CV_8U, scale, -kMin * scale);
        benchmark::DoNotOptimize(bytes.data);
        benchmark::ClobberMemory();
    };
    std::vector<double> mine, copies, converts, vsCopy, vsConvert;
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            mine.push_back(secondsPer(ours));
            copies.push_back(secondsPer(memcpyPeer));
            converts.push_back(secondsPer(convertToPeer));
            vsCopy.push_back(mine.back() / copies.back());
            vsConvert.push_back(mine.back() / converts.back());
        }
    }
    state.counters["ours_us"] = 1e6 * median(mine);
    state.counters["memcpy_us"] = 1e6 * median(copies);
    state.counters["convertTo_us"] = 1e6 * median(converts);
    state.counters["vs_memcpy"] = median(vsCopy);
    state.counters["vs_convertTo"] = median(vsConvert);
    state.SetLabel(vx::simdPathName(vx::simdPath()));
}

void frames(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"width", "bands", "layout"});
    for (const auto &size : {std::pair<int, int>{640, 224}, std::pair<int, int>{1024, 480}})
        for (int layout : {int(VexaLayoutBIP), int(VexaLayoutBIL), int(VexaLayoutBSQ)})
            b->Args({size.first, size.second, layout});
    b->Unit(benchmark::kMicrosecond)->Iterations(1)->UseRealTime();
}

void BM_FrameViewU16(benchmark::State &state)
{
    convert<uint16_t>(state);
}
BENCHMARK(BM_FrameViewU16)->Apply(frames);

void BM_FrameViewF32(benchmark::State &state)
{
    convert<float>(state);
}
BENCHMARK(BM_FrameViewF32)->Apply(frames);

} // namespace

BENCHMARK_MAIN();
