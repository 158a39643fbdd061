// Object labelling: whole 4096 x 4096 decision images against OpenCV's 4-connected labelling of the same
// image (cv::connectedComponentsWithStats, called here in the same run), and the live case of one 640-pixel camera
// line per call.
//
// A whole image is timed three ways, for the segmenter and for OpenCV alike:
//   *FreshProcess: the first call in a new process (this program started again with --first-call, once per
//                  repetition), which pays for every page its buffers touch for the first time; the child makes and
//                  touches its input before the clock starts, as the later calls have it, and its counter vs_later
//                  compares the first call with later ones of the same child;
//   *FreshState:   a new segmenter (new OpenCV output matrices) per iteration in this process;
//   the plain ones: one segmenter (one set of output matrices) reused by every iteration.
// Two more fresh-process rows split the segmenter's first call: BM_LabelPlaneFreshProcess times the label plane
// alone (the 64 MiB of object IDs the caller receives), BM_SegmenterWholeImageFreshProcessPlaneReady the
// labelling with that plane already in place.
// The reused segmenter is checked once against OpenCV's labels and statistics before it is timed.
// BM_WholeImagePairs times both engines reused, one thread, alternately in the same loop: the figure to quote.

#include "objects/VexaSegmenter.h"

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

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

// Built on first use only, so that a fresh-process child makes just the image it labels.
const QImage &image(bool noise)
{
    if (noise) {
        static const QImage noisy = decisionImage(true);
        return noisy;
    }
    static const QImage clean = decisionImage(false);
    return clean;
}

void compile(VexaSegmenter &s)
{
    s.setDecisionList({"background", "object", "other"}, false);
    s.setForeground("object", true);
    s.backgroundDecName = "background";
    s.setMinObjectSize(1);
    s.compileDecisions();
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Both images, timed in milliseconds.
void noiseArgs(benchmark::internal::Benchmark *b)
{
    b->Arg(0)->Arg(1)->ArgName("noise")->Unit(benchmark::kMillisecond);
}

// Each engine labels the image once: the segmenter says whether it succeeded, OpenCV returns its label count.
bool segmenterOnce(VexaSegmenter &s, const QImage &img)
{
    return s.labelImageEachForeground(img) == 0;
}

int openCvOnce(const QImage &img, cv::Mat &labels, cv::Mat &stats, cv::Mat &centroids)
{
    const cv::Mat mat(side, side, CV_8U, const_cast<uchar *>(img.constBits()), size_t(img.bytesPerLine()));
    return cv::connectedComponentsWithStats(mat, labels, stats, centroids, 4, CV_32S);
}

// Both number objects in the raster order of their first pixels, so the label planes must be equal and object i
// must be OpenCV's component i + 1.
bool sameAsOpenCv(const VexaSegmenter &s, const QImage &img)
{
    cv::Mat labels, stats, centroids;
    const int n = openCvOnce(img, labels, stats, centroids);
    if (n - 1 != s.objectCount())
        return false;
    for (int y = 0; y < side; ++y)
        if (std::memcmp(labels.ptr<int32_t>(y), s.labelPlane.data() + size_t(y) * side, side * sizeof(int32_t)) != 0)
            return false;
    for (int i = 0; i < s.objectCount(); ++i) {
        const VexaObjectRecord &o = *s.object(i);
        const int *st = stats.ptr<int>(i + 1);
        const bool same = o[VexaObjectRecord::Area] == st[cv::CC_STAT_AREA] &&
                          o[VexaObjectRecord::Left] == st[cv::CC_STAT_LEFT] &&
                          o[VexaObjectRecord::Top] == st[cv::CC_STAT_TOP] &&
                          o[VexaObjectRecord::Right] == st[cv::CC_STAT_LEFT] + st[cv::CC_STAT_WIDTH] - 1 &&
                          o[VexaObjectRecord::Bottom] == st[cv::CC_STAT_TOP] + st[cv::CC_STAT_HEIGHT] - 1 &&
                          o[VexaObjectRecord::CentroidRow] == int(std::lround(centroids.at<double>(i + 1, 1))) &&
                          o[VexaObjectRecord::CentroidColumn] == int(std::lround(centroids.at<double>(i + 1, 0)));
        if (!same)
            return false;
    }
    return true;
}

// How many later calls each fresh-process child times after its first one.
const int laterCalls = 3;

// The child of the fresh-process benchmarks: `--first-call segmenter0` (what and noise) times the first
// labelling of this process, everything it allocates included, then the same call laterCalls times more, and
// prints the first time and the median of the later ones in seconds. `planeready` labels with the label plane
// allocated beforehand, `plane` times that allocation alone. A first and a later call of the same process run at
// the same load, which a shared machine does not keep from one benchmark row to the next.
int firstCall(const std::string &what)
{
    const bool noise = what.back() == '1';
    const QImage &img = image(noise);
    std::function<bool()> call;
    auto s = std::make_unique<VexaSegmenter>();
    cv::Mat labels, stats, centroids;
    if (what.rfind("segmenter", 0) == 0) {
        s.reset();
        call = [&] {
            if (!s) {
                s = std::make_unique<VexaSegmenter>();
                compile(*s);
            }
            return segmenterOnce(*s, img);
        };
    } else if (what.rfind("planeready", 0) == 0) {
        compile(*s);
        s->allocateLabelPlane(side, side, false);
        call = [&] { return segmenterOnce(*s, img); };
    } else if (what.rfind("plane", 0) == 0) {
        call = [&] {
            s->allocateLabelPlane(side, side, false);
            benchmark::DoNotOptimize(s->labelPlane.data());
            return true;
        };
    } else {
        cv::setNumThreads(1);
        call = [&] { return openCvOnce(img, labels, stats, centroids) > 0; };
    }
    std::vector<double> seconds;
    for (int i = 0; i <= laterCalls; ++i) {
        const Clock::time_point start = Clock::now();
        if (!call())
            return 1;
        seconds.push_back(secondsSince(start));
    }
    std::sort(seconds.begin() + 1, seconds.end());
    std::printf("%.9f %.9f\n", seconds[0], seconds[1 + laterCalls / 2]);
    return 0;
}

// Starts this program again for one first call; the child's first and later times, or false when it failed.
bool timeFreshProcess(const std::string &what, double *first, double *later)
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return false;
    self[n] = 0;
    // BLAS threads spin for a while after they start; the labelling never uses them, and in the later calls they
    // sleep. A thread count the caller chose is passed on.
    const std::string threads = std::getenv("OPENBLAS_NUM_THREADS") ? "" : "OPENBLAS_NUM_THREADS=1 ";
    const std::string command = threads + "'" + std::string(self) + "' --first-call " + what;
    FILE *child = popen(command.c_str(), "r");
    if (!child)
        return false;
    const bool read = std::fscanf(child, "%lf %lf", first, later) == 2;
    return pclose(child) == 0 && read;
}

// The iteration time is the first call; the counter vs_later is that time over the median of the later calls in
// the same child, the figure the one-and-a-fifth target is about.
void freshProcess(benchmark::State &state, const char *engine)
{
    const std::string what = engine + std::to_string(state.range(0));
    double ratio = 0.0;
    for (auto _ : state) {
        double first = 0.0, later = 0.0;
        if (!timeFreshProcess(what, &first, &later) || later <= 0.0) {
            state.SkipWithError("the child process failed");
            break;
        }
        state.SetIterationTime(first);
        ratio = first / later;
    }
    state.counters["vs_later"] = ratio;
    state.SetItemsProcessed(int64_t(state.iterations()) * side * side);
}

double smallest(const std::vector<double> &v)
{
    return *std::min_element(v.begin(), v.end());
}

double largest(const std::vector<double> &v)
{
    return *std::max_element(v.begin(), v.end());
}

// One child per repetition. Fresh pages cost what the machine's memory gives at that moment (a few in ten cost
// several times the rest on a shared machine), so the median is the figure and the spread is shown beside it.
void firstCalls(benchmark::internal::Benchmark *b)
{
    b->Iterations(1)
        ->Repetitions(9)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", smallest)
        ->ComputeStatistics("max", largest)
        ->UseManualTime();
}

void BM_SegmenterWholeImageFreshProcess(benchmark::State &state)
{
    freshProcess(state, "segmenter");
}
BENCHMARK(BM_SegmenterWholeImageFreshProcess)->Apply(noiseArgs)->Apply(firstCalls);

void BM_SegmenterWholeImageFreshProcessPlaneReady(benchmark::State &state)
{
    freshProcess(state, "planeready");
}
BENCHMARK(BM_SegmenterWholeImageFreshProcessPlaneReady)->Apply(noiseArgs)->Apply(firstCalls);

void BM_LabelPlaneFreshProcess(benchmark::State &state)
{
    freshProcess(state, "plane");
}
BENCHMARK(BM_LabelPlaneFreshProcess)->Arg(0)->ArgName("noise")->Unit(benchmark::kMillisecond)->Apply(firstCalls);

void BM_OpenCvConnectedComponentsFreshProcess(benchmark::State &state)
{
    freshProcess(state, "opencv");
}
BENCHMARK(BM_OpenCvConnectedComponentsFreshProcess)->Apply(noiseArgs)->Apply(firstCalls);

void BM_SegmenterWholeImageFreshState(benchmark::State &state)
{
    const QImage &img = image(state.range(0) != 0);
    int objects = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        auto s = std::make_unique<VexaSegmenter>();
        compile(*s);
        if (!segmenterOnce(*s, img)) {
            state.SkipWithError("labelling failed");
            break;
        }
        benchmark::DoNotOptimize(s->labelPlane.data());
        state.SetIterationTime(secondsSince(start));
        objects = s->objectCount();
        s.reset(); // freeing is not part of a first call
    }
    state.counters["objects"] = objects;
    state.SetItemsProcessed(int64_t(state.iterations()) * side * side);
}
BENCHMARK(BM_SegmenterWholeImageFreshState)->Apply(noiseArgs)->UseManualTime();

void BM_OpenCvConnectedComponentsFreshState(benchmark::State &state)
{
    const QImage &img = image(state.range(0) != 0);
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    int n = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        auto mats = std::make_unique<cv::Mat[]>(3);
        n = openCvOnce(img, mats[0], mats[1], mats[2]);
        benchmark::DoNotOptimize(mats[0].data);
        state.SetIterationTime(secondsSince(start));
        mats.reset();
    }
    cv::setNumThreads(threads);
    state.counters["objects"] = n - 1;
    state.SetItemsProcessed(int64_t(state.iterations()) * side * side);
}
BENCHMARK(BM_OpenCvConnectedComponentsFreshState)->Apply(noiseArgs)->UseManualTime();

void BM_SegmenterWholeImage(benchmark::State &state)
{
    const QImage &img = image(state.range(0) != 0);
    VexaSegmenter s;
    compile(s);
    if (!segmenterOnce(s, img) || !sameAsOpenCv(s, img)) {
        state.SkipWithError("the objects differ from OpenCV's");
        return;
    }
    for (auto _ : state) {
        if (!segmenterOnce(s, img)) {
            state.SkipWithError("labelling failed");
            break;
        }
        benchmark::DoNotOptimize(s.labelPlane.data());
    }
    state.counters["objects"] = s.objectCount();
    state.SetItemsProcessed(int64_t(state.iterations()) * side * side);
}
// The warm-up keeps the first call, with its fresh pages, out of these figures.
BENCHMARK(BM_SegmenterWholeImage)->Apply(noiseArgs)->MinWarmUpTime(1.0)->UseRealTime();

void BM_OpenCvConnectedComponents(benchmark::State &state)
{
    const QImage &img = image(state.range(0) != 0);
    cv::Mat labels, stats, centroids;
    int n = 0;
    // One thread, as the segmenter uses, or OpenCV's default.
    const int threads = cv::getNumThreads();
    if (state.range(1) == 1)
        cv::setNumThreads(1);
    for (auto _ : state) {
        n = openCvOnce(img, labels, stats, centroids);
        benchmark::DoNotOptimize(labels.data);
    }
    cv::setNumThreads(threads);
    state.counters["objects"] = n - 1;
    state.SetItemsProcessed(int64_t(state.iterations()) * side * side);
}
BENCHMARK(BM_OpenCvConnectedComponents)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"noise", "oneThread"})
    ->MinWarmUpTime(1.0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Both engines on one thread in alternating pairs (the segmenter reused, OpenCV's output matrices reused), so that a
// load that comes and goes meets both alike. Counters: the medians of each engine's times, and the median and the
// least of the per-pair speed-ups (OpenCV's time over the segmenter's), the figure that must hold in every pair.
void BM_WholeImagePairs(benchmark::State &state)
{
    const QImage &img = image(state.range(0) != 0);
    VexaSegmenter s;
    compile(s);
    cv::Mat labels, stats, centroids;
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    if (!segmenterOnce(s, img) || openCvOnce(img, labels, stats, centroids) <= 0) {
        state.SkipWithError("labelling failed");
        return;
    }
    constexpr int pairs = 15;
    std::vector<double> ours, theirs, speedups;
    for (auto _ : state) {
        for (int i = 0; i < pairs; ++i) {
            Clock::time_point start = Clock::now();
            segmenterOnce(s, img);
            ours.push_back(secondsSince(start));
            start = Clock::now();
            openCvOnce(img, labels, stats, centroids);
            theirs.push_back(secondsSince(start));
            speedups.push_back(theirs.back() / ours.back());
        }
    }
    cv::setNumThreads(threads);
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["ours_ms"] = 1e3 * median(ours);
    state.counters["opencv_ms"] = 1e3 * median(theirs);
    state.counters["speedup"] = median(speedups);
    state.counters["speedup_min"] = smallest(speedups);
}
BENCHMARK(BM_WholeImagePairs)->Apply(noiseArgs)->Iterations(1)->UseRealTime();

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

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--first-call") == 0)
        return firstCall(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
