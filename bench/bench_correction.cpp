// Reference correction and the compressed cube block against their peers in the same run:
//  - a 640 x 512 x 224 uint16 BIL cube corrected with line references into float32 BIP, against numpy's
//    ((raw - dark) * scale) in float32 on the same sizes (peers/correction_numpy.py), in five alternating pairs
//    (ours once, the peer once: the median of its three timed runs); counters ours_ms and peer_ms (medians) and ratio,
//    the median of ours over the peer per pair (below 1: faster than numpy). Each of our runs corrects a fresh clone of
//    the raw cube, and the corrected cube of the run before has been released, as when one image after another is
//    opened;
//  - one 640 x 224 line-scan frame corrected into a kept buffer, as the live loop does for every line, against a
//    memcpy of its floats (counter vs_memcpy of the frame row: ours over the copy, timed alternately);
//  - compressing and expanding a 640 x 100 x 224 cube under a mask of about half the pixels, against zlib level 1
//    compressing and expanding the same cube bytes.
// Everything runs on one thread, the peer with the kernels of the vector path (BenchPeer.h). VEXA_SIMD picks the
// vector path; VEXA_PYTHON names another interpreter (default
// /usr/bin/python3).

#include <benchmark/benchmark.h>

#include "BenchPeer.h"
#include "compute/VexaSimd.h"

#include "images/VexaCompressor.h"
#include "images/VexaCorrection.h"
#include "images/VexaDecompressor.h"
#include "images/VexaImageVantelor.h"
#include "images/VexaSpectralCube.h"

#include <QImage>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640, kLines = 512, kBands = 224, kCodecLines = 100, kPairs = 5;

VexaSpectralCube *randomCube(int width, int lines, int bands, unsigned seed)
{
    auto *c = new VexaSpectralCube(VexaTypeUInt16, VexaLayoutBIL);
    c->width = width;
    c->lines = lines;
    c->bands = bands;
    c->setData(VexaSpectralCube::allocateSamples(c->sampleCount(), VexaTypeUInt16));
    std::mt19937 rng(seed);
    auto *s = static_cast<uint16_t *>(c->data);
    for (qint64 i = 0; i < c->sampleCount(); ++i)
        s[i] = uint16_t(rng() & 4095);
    return c;
}

VexaSpectralCube *lineReference(float base, unsigned seed)
{
    auto *c = new VexaSpectralCube(VexaTypeFloat32, VexaLayoutBIL);
    c->width = kWidth;
    c->lines = 1;
    c->bands = kBands;
    c->setData(VexaSpectralCube::allocateSamples(c->sampleCount(), VexaTypeFloat32));
    std::mt19937 rng(seed);
    auto *s = static_cast<float *>(c->data);
    for (qint64 i = 0; i < c->sampleCount(); ++i)
        s[i] = base + float(rng() % 1000);
    return c;
}

void lineReferences(VexaCorrection *c)
{
    c->kind = VexaCorrectionLine;
    c->setWhiteReference(lineReference(3000.0f, 1));
    c->setDarkReference(lineReference(10.0f, 2));
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_CorrectCube(benchmark::State &state)
{
    std::unique_ptr<VexaSpectralCube> raw(randomCube(kWidth, kLines, kBands, 7));
    VexaImageVantelor image(QStringLiteral("bench"));
    lineReferences(image.correction);
    std::vector<double> ours, peer, ratios;
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            std::unique_ptr<VexaSpectralCube> cube(raw->clone());
            const auto start = std::chrono::steady_clock::now();
            if (image.correctCube(cube.get(), 1) != 0) {
                state.SkipWithError(qPrintable(image.lastErrorMessage()));
                return;
            }
            benchmark::DoNotOptimize(cube->data);
            ours.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            cube.reset();
            std::string error;
            // The peer's median of three: its first timed run after the untimed one is often slower than the
            // rest, as the system hands it fresh pages again.
            const std::vector<double> times = benchPeerTimes("correction_numpy.py", "3", 3, &error);
            if (times.empty()) {
                state.SkipWithError(error.c_str());
                return;
            }
            peer.push_back(median(times));
            ratios.push_back(ours.back() / peer.back());
        }
    }
    state.SetItemsProcessed(int64_t(ours.size()) * raw->sampleCount());
    state.counters["ours_ms"] = 1e3 * median(ours);
    state.counters["peer_ms"] = 1e3 * median(peer);
    state.counters["ratio"] = median(ratios);
    state.SetLabel(benchPathLabel());
}
BENCHMARK(BM_CorrectCube)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_CorrectFrame(benchmark::State &state)
{
    VexaCorrection c;
    lineReferences(&c);
    if (c.prepareFrames(kWidth, 1, kBands, VexaLayoutBIL) != 0) {
        state.SkipWithError(qPrintable(c.lastErrorMessage()));
        return;
    }
    std::unique_ptr<VexaSpectralCube> frame(randomCube(kWidth, 1, kBands, 9));
    std::vector<float> out(size_t(kWidth) * kBands);
    const auto *raw = static_cast<const uint16_t *>(frame->data);
    for (auto _ : state) {
        c.correctFrame(raw, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kBands);
    // Blocks of frames against blocks of copies of the frame's floats, alternately, so that a loaded machine moves
    // both alike.
    std::vector<float> floats(out.size(), 1.0f), copy(out.size());
    const auto blockSeconds = [](const std::function<void()> &f) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 200; ++i) {
            f();
            benchmark::ClobberMemory();
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<double> ratios;
    for (int i = 0; i < 21; ++i) {
        const double ours = blockSeconds([&] { c.correctFrame(raw, out.data()); });
        const double copied =
            blockSeconds([&] { std::memcpy(copy.data(), floats.data(), floats.size() * sizeof(float)); });
        ratios.push_back(ours / copied);
    }
    state.counters["vs_memcpy"] = median(ratios);
    state.SetLabel(benchPathLabel());
}
BENCHMARK(BM_CorrectFrame)->Unit(benchmark::kMicrosecond);

// The frame's bytes copied once, the floor of any pass that reads the frame and writes floats.
void BM_FrameMemcpy(benchmark::State &state)
{
    std::vector<float> in(size_t(kWidth) * kBands, 1.0f), out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size() * sizeof(float));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FrameMemcpy)->Unit(benchmark::kMicrosecond);

struct CodecInput {
    std::unique_ptr<VexaSpectralCube> cube{randomCube(kWidth, kCodecLines, kBands, 11)};
    QImage mask{kWidth, kCodecLines, QImage::Format_Indexed8};
    CodecInput()
    {
        mask.setColorCount(256);
        // A blob per line: the middle half of the line is foreground, as an object on a belt would be.
        for (int y = 0; y < kCodecLines; ++y) {
            uchar *row = mask.scanLine(y);
            for (int x = 0; x < kWidth; ++x)
                row[x] = (x > kWidth / 4 + y % 17 && x < 3 * kWidth / 4 - y % 13) ? 1 : 0;
        }
    }
};

CodecInput &codecInput()
{
    static CodecInput input;
    return input;
}

void BM_Compress(benchmark::State &state)
{
    CodecInput &in = codecInput();
    VexaCompressor c;
    c.setCube(in.cube.get());
    c.setMask(&in.mask);
    qint64 size = 0;
    c.compressedSizeBytes(&size);
    std::vector<char> block(static_cast<size_t>(size));
    for (auto _ : state) {
        c.compress(block.data(), size);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * in.cube->sizeBytes());
    state.counters["ratio"] = double(in.cube->sizeBytes()) / double(size);
}
BENCHMARK(BM_Compress)->Unit(benchmark::kMillisecond);

void BM_Expand(benchmark::State &state)
{
    CodecInput &in = codecInput();
    VexaCompressor c;
    c.setCube(in.cube.get());
    c.setMask(&in.mask);
    qint64 size = 0;
    c.compressedSizeBytes(&size);
    std::vector<char> block(static_cast<size_t>(size));
    c.compress(block.data(), size);
    for (auto _ : state) {
        VexaDecompressor d;
        d.decompress(block.data(), size);
        benchmark::DoNotOptimize(d.cube->data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * in.cube->sizeBytes());
}
BENCHMARK(BM_Expand)->Unit(benchmark::kMillisecond);

void BM_ZlibLevel1Compress(benchmark::State &state)
{
    CodecInput &in = codecInput();
    const uLong n = uLong(in.cube->sizeBytes());
    std::vector<Bytef> out(compressBound(n));
    uLongf length = 0;
    for (auto _ : state) {
        length = uLongf(out.size());
        compress2(out.data(), &length, static_cast<const Bytef *>(in.cube->data), n, 1);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
    state.counters["ratio"] = double(n) / double(length);
}
BENCHMARK(BM_ZlibLevel1Compress)->Unit(benchmark::kMillisecond);

void BM_ZlibLevel1Expand(benchmark::State &state)
{
    CodecInput &in = codecInput();
    const uLong n = uLong(in.cube->sizeBytes());
    std::vector<Bytef> packed(compressBound(n)), out(n);
    uLongf length = uLongf(packed.size());
    compress2(packed.data(), &length, static_cast<const Bytef *>(in.cube->data), n, 1);
    for (auto _ : state) {
        uLongf outLength = n;
        uncompress(out.data(), &outLength, packed.data(), length);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_ZlibLevel1Expand)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return benchMainWithPeers(argc, argv);
}
