// Every measure of an object report for 1,000 computed objects of one 640 x 512 x 224 uint16 cube, as the
// spreadsheet run does them per object: the object's own pixels in its box, the perimeter plane brought up to date,
// then mean spectrum, standard deviation and SNR per band, a 20-bin feature histogram and the feature mean, pixel
// count, class fraction, object count, Feret diameters over the perimeter, shape moments and circularity. One
// thread; one row per interleave. The regression output is left out: it is one model execution per image (see
// bench_execute), not a measure per object.
//
// The peer in the same run is bench/peers/objreport_numpy.py: numpy, scipy and OpenCV's Python binding doing the
// same measures on the same objects, as a numpy user would (one vectorised expression per measure per object). It
// is shown as its own row (ObjectReportNumpy, timed by the script, one repetition per iteration) and as the counter
// vs_numpy of the BIL row: the peer's mean time over ours, so above 1 is faster than the peer. VEXA_PYTHON names
// another interpreter (default /usr/bin/python3), VEXA_BENCH_PEERS another folder of peer scripts.

#include "BenchPeer.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaSpectralCube.h"
#include "objects/VexaObjMeasures.h"
#include "objects/VexaObjectRecord.h"
#include "objects/VexaSegmenter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640, kLines = 512, kBands = 224, kBins = 20, kPeerRepetitions = 3;
// 40 x 25 cells of 16 x 20 pixels, one ellipse in each: 1,000 objects.
constexpr int kCellW = 16, kCellH = 20, kCols = 40, kRows = 25;

QImage decisionImage()
{
    QImage d(kWidth, kLines, QImage::Format_Indexed8);
    d.fill(0);
    for (int y = 0; y < kRows * kCellH; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double dx = (x % kCellW - 7.5) / 6.5, dy = (y % kCellH - 9.5) / 8.5;
            if (dx * dx + dy * dy <= 1.0)
                d.scanLine(y)[x] = uchar(1 + (x / kCellW + y / kCellH) % 2);
        }
    return d;
}

std::unique_ptr<VexaSpectralCube> cube(int layout)
{
    auto c = std::make_unique<VexaSpectralCube>(VexaTypeUInt16, layout);
    c->width = kWidth;
    c->lines = kLines;
    c->bands = kBands;
    c->setData(VexaSpectralCube::allocateSamples(c->sampleCount(), VexaTypeUInt16));
    std::mt19937 rng(3);
    auto *s = static_cast<uint16_t *>(c->data);
    for (qint64 i = 0; i < c->sampleCount(); ++i)
        s[i] = uint16_t(1000 + (rng() & 1023));
    return c;
}

struct Scene {
    QImage decisions = decisionImage();
    VexaSegmenter segmenter;
    std::vector<float> feature;
    Scene()
    {
        segmenter.setDecisionList({"bg", "a", "b"}, false);
        segmenter.setForeground("a", true);
        segmenter.setForeground("b", true);
        segmenter.backgroundDecName = "bg";
        segmenter.objMask = 2;
        segmenter.minObjSize = 1;
        segmenter.compileDecisions();
        segmenter.labelImageAllForeground(decisions);
        std::mt19937 rng(5);
        feature.resize(size_t(kWidth) * kLines);
        for (float &v : feature)
            v = float(rng() % 10000) / 10000.0f;
    }
};

Scene &scene()
{
    static Scene s;
    return s;
}

// One report over every object; returns the sum of the values so that nothing is optimised away.
double report(VexaObjMeasures &m, const VexaSpectralCube &c, QImage &mask, std::vector<uint8_t> &perimeter,
              std::vector<float> &values)
{
    Scene &s = scene();
    const int32_t *labels = s.segmenter.labelPlane.data();
    VexaObjMeasures::objectMask(mask, labels);
    m.perimeterMask(mask, perimeter);
    double total = 0;
    VexaObjMeasureResult r;
    for (int i = 0; i < s.segmenter.objectCount(); ++i) {
        const VexaObjectRecord &o = *s.segmenter.object(i);
        const VexaObjBox box{o[VexaObjectRecord::Left], o[VexaObjectRecord::Top],
                             o[VexaObjectRecord::Right] - o[VexaObjectRecord::Left] + 1,
                             o[VexaObjectRecord::Bottom] - o[VexaObjectRecord::Top] + 1};
        VexaObjMeasures::objectPixelsInBox(mask, labels, i + 1, box);
        m.updatePerimeterMask(mask, perimeter, box);
        float *V = values.data();
        auto next = [&](int n) {
            total += std::accumulate(V, V + n, 0.0) + r.pixels;
            std::fill(V, V + n, 0.0f);
        };
        m.meanSpectrum(c, mask, box, V, &r);
        next(kBands);
        m.stdPerBand(c, mask, box, V, &r);
        next(2 * kBands);
        m.snrPerBand(c, mask, box, V, &r);
        next(2 * kBands);
        VexaObjMeasures::featureHistogram(s.feature.data(), kWidth, kLines, 0.0f, 1.0f, kBins, mask, box, V, &r);
        next(kBins);
        VexaObjMeasures::planeMean(s.feature.data(), kWidth, kLines, mask, box, V, &r);
        next(1);
        VexaObjMeasures::foregroundPixelCount(mask, box, V, &r);
        next(1);
        VexaObjMeasures::classFraction(s.decisions, 1, mask, box, V, &r);
        next(1);
        VexaObjMeasures::objectCountInRegion(s.segmenter, box, V, &r);
        next(2);
        m.feretDiameterMasked(mask, perimeter, box, V, &r);
        next(2);
        m.shapeMoments(mask, box, V, &r);
        next(8);
        VexaObjMeasures::circularity(mask, perimeter, box, V, &r);
        next(3);
    }
    return total;
}

const std::vector<double> &peerTimes(std::string *error)
{
    static std::string failure;
    static const std::vector<double> times =
        benchPeerTimes("objreport_numpy.py", std::to_string(kPeerRepetitions), kPeerRepetitions, &failure);
    if (error)
        *error = failure;
    return times;
}

void BM_ObjectReport(benchmark::State &state)
{
    const auto c = cube(int(state.range(0)));
    Scene &s = scene();
    VexaObjMeasures m;
    QImage mask = VexaObjMeasures::newMask(kWidth, kLines);
    std::vector<uint8_t> perimeter;
    std::vector<float> values(size_t(5 * kBands + kBins + 20), 0.0f);
    // Working buffers are touched once, as in a running program.
    benchmark::DoNotOptimize(report(m, *c, mask, perimeter, values));
    std::vector<double> seconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(report(m, *c, mask, perimeter, values));
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["objects"] = s.segmenter.objectCount();
    state.SetItemsProcessed(int64_t(state.iterations()) * s.segmenter.objectCount());
    if (state.range(0) == VexaLayoutBIL) {
        const std::vector<double> &peer = peerTimes(nullptr);
        if (!peer.empty() && !seconds.empty())
            state.counters["vs_numpy"] =
                (std::accumulate(peer.begin(), peer.end(), 0.0) / double(peer.size())) /
                (std::accumulate(seconds.begin(), seconds.end(), 0.0) / double(seconds.size()));
    }
}
BENCHMARK(BM_ObjectReport)
    ->ArgName("layout")
    ->Arg(VexaLayoutBIP)
    ->Arg(VexaLayoutBIL)
    ->Arg(VexaLayoutBSQ)
    ->Unit(benchmark::kMillisecond);

void BM_ObjectReportNumpy(benchmark::State &state)
{
    std::string error;
    const std::vector<double> &peer = peerTimes(&error);
    if (peer.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    size_t i = 0;
    for (auto _ : state)
        state.SetIterationTime(peer[i++ % peer.size()]);
    state.SetItemsProcessed(int64_t(state.iterations()) * kCols * kRows);
}
BENCHMARK(BM_ObjectReportNumpy)->UseManualTime()->Iterations(kPeerRepetitions)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
