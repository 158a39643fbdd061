// Object labelling: whole 4096 x 4096 decision images against OpenCV's 4-connected labelling of the same
// image, and the live case of one 640-pixel camera line per call.

#include "objects/VexaSegmenter.h"

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <QImage>
#include <random>

namespace {

const int side = 4096;

// Ellipses of decision 1 in a grid of cells; with noise, holes in the ellipses, ragged borders and isolated
// foreground pixels in the background, which make many labels that merge.
QImage decisionImage(bool noise)
{
    QImage img(side, side, QImage::Format_Grayscale8);
    img.fill(0);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const int cell = noise ? 64 : 32;
    for (int cy = 0; cy < side / cell; ++cy)
        for (int cx = 0; cx < side / cell; ++cx) {
            const float rx = cell * (0.15f + 0.3f * u(rng)), ry = cell * (0.15f + 0.3f * u(rng));
            const float mx = cx * cell + cell / 2.0f, my = cy * cell + cell / 2.0f;
            for (int y = int(my - ry); y <= int(my + ry); ++y) {
                uint8_t *row = img.scanLine(y);
                for (int x = int(mx - rx); x <= int(mx + rx); ++x) {
                    const float dx = (x - mx) / rx, dy = (y - my) / ry;
                    if (dx * dx + dy * dy <= 1.0f && (!noise || u(rng) > 0.04f))
                        row[x] = 1;
                }
            }
        }
    if (noise)
        for (int y = 0; y < side; ++y) {
            uint8_t *row = img.scanLine(y);
            for (int x = 0; x < side; ++x)
                if (row[x] == 0 && u(rng) < 0.001f)
                    row[x] = 1;
        }
    return img;
}

const QImage &image(bool noise)
{
    static const QImage clean = decisionImage(false);
    static const QImage noisy = decisionImage(true);
    return noise ? noisy : clean;
}

void compile(VexaSegmenter &s)
{
    s.setDecisionList({"background", "object", "other"}, false);
    s.setForeground("object", true);
    s.backgroundDecName = "background";
    s.setMinObjectSize(1);
    s.compileDecisions();
}

void BM_SegmenterWholeImage(benchmark::State &state)
{
    const QImage &img = image(state.range(0) != 0);
    VexaSegmenter s;
    compile(s);
    for (auto _ : state) {
        if (s.labelImageEachForeground(img) != 0) {
            state.SkipWithError("labelling failed");
            break;
        }
        benchmark::DoNotOptimize(s.labelPlane.data());
    }
    state.counters["objects"] = s.objectCount();
    state.SetItemsProcessed(int64_t(state.iterations()) * side * side);
}
BENCHMARK(BM_SegmenterWholeImage)->Arg(0)->Arg(1)->ArgName("noise")->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_OpenCvConnectedComponents(benchmark::State &state)
{
    const QImage &img = image(state.range(0) != 0);
    const cv::Mat mat(side, side, CV_8U, const_cast<uchar *>(img.constBits()), size_t(img.bytesPerLine()));
    cv::Mat labels, stats, centroids;
    int n = 0;
    // One thread, as the segmenter uses, or OpenCV's default.
    const int threads = cv::getNumThreads();
    if (state.range(1) == 1)
        cv::setNumThreads(1);
    for (auto _ : state) {
        n = cv::connectedComponentsWithStats(mat, labels, stats, centroids, 4, CV_32S);
        benchmark::DoNotOptimize(labels.data);
    }
    cv::setNumThreads(threads);
    state.counters["objects"] = n - 1;
    state.SetItemsProcessed(int64_t(state.iterations()) * side * side);
}
BENCHMARK(BM_OpenCvConnectedComponents)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"noise", "oneThread"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The live loop: one 640-pixel line per call, objects finished every 20 lines, rows taken from the image.
void BM_SegmenterStreamLine640(benchmark::State &state)
{
    const QImage &img = image(state.range(0) != 0);
    VexaSegmenter s;
    compile(s);
    s.initSession(true, 640, 0);
    int y = 0;
    int64_t objects = 0;
    for (auto _ : state) {
        if (s.labelLineEachForeground(img.constScanLine(y)) != 0) {
            state.SkipWithError("labelling failed");
            break;
        }
        objects += s.objectCount();
        y = (y + 1) % side;
    }
    s.endSession();
    state.counters["objects"] = double(objects);
    state.SetItemsProcessed(int64_t(state.iterations()) * 640);
}
BENCHMARK(BM_SegmenterStreamLine640)->Arg(0)->Arg(1)->ArgName("noise");

// The worst case of a stream: new teeth in every other column, joined by a full row every 20 lines, so that each
// joining row merges 320 labels and every merge redirects the root table; a blank row separates the combs.
void BM_SegmenterStreamComb640(benchmark::State &state)
{
    std::vector<uint8_t> teeth(640), bridge(640, 1), blank(640, 0);
    for (int x = 0; x < 640; ++x)
        teeth[size_t(x)] = uint8_t(x % 2 == 0);
    VexaSegmenter s;
    compile(s);
    s.initSession(true, 640, 0);
    int y = 0;
    for (auto _ : state) {
        const int phase = y % 20;
        const uint8_t *row = phase == 19 ? bridge.data() : phase == 0 ? blank.data() : teeth.data();
        if (s.labelLineEachForeground(row) != 0) {
            state.SkipWithError("labelling failed");
            break;
        }
        ++y;
    }
    s.endSession();
    state.SetItemsProcessed(int64_t(state.iterations()) * 640);
}
BENCHMARK(BM_SegmenterStreamComb640);

} // namespace

BENCHMARK_MAIN();
