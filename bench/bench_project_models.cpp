// The project's model road on camera-sized data, each against its peer in the same run:
// - the current image's decision picture of a 640 x 512 x 224 uint16 cube (upload of the pixel matrix, execute,
//   decide, cache insertion) against execute + decide of the same classifier on a ready float32 pixel matrix
//   (counter overhead: ours over the peer's mean time, minus one) and on the cube's uint16 samples as they lie
//   (overhead_u16), for each interleave;
// - the training set gathered from 10 labelled 640 x 512 images (10% labelled, 224 bands) against memcpy of the
//   gathered bytes into a fresh buffer (the set is a new object every time, so both pay for new memory) and into
//   a buffer used before;
// - the per-image set of one label stroke (640 x 512 labels, 10% labelled, BIL uint16 cube) against memcpy of
//   its bytes.
// Without OPENBLAS_NUM_THREADS the program sets it to 1 and starts itself again, so both sides run on one thread.

#include "BenchClassifier.h"
#include "BenchPeer.h"
#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "data/VexaDataSet.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaImage.h"
#include "images/VexaSpectralCube.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM5.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"
#include "project/VexaCacheItem.h"
#include "project/VexaProject.h"

#include <benchmark/benchmark.h>

#include <QImage>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 640, kLines = 512, kBands = 224, kClasses = 5, kPrototypesPerClass = 10, kD = 30;
constexpr int kImages = 10;

std::unique_ptr<VexaClassifier> classifier()
{
    auto c = benchClassifier(kBands, kD, kClasses, kPrototypesPerClass);
    c->trainingRound = 1;
    return c;
}

VexaSpectralCube *cube(int layout)
{
    auto *c = new VexaSpectralCube(VexaTypeUInt16, layout);
    c->width = kWidth;
    c->lines = kLines;
    c->bands = kBands;
    c->setData(VexaSpectralCube::allocateSamples(c->sampleCount(), VexaTypeUInt16));
    auto *v = static_cast<uint16_t *>(c->data);
    std::mt19937 rng(3);
    for (qint64 i = 0; i < c->sampleCount(); ++i)
        v[i] = uint16_t(rng() % 2);
    return c;
}

double mean(const std::vector<double> &v)
{
    return v.empty() ? 0.0 : std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
}

// The peers' mean seconds for execute + decide, measured once per process and shared by the layouts: on the
// float32 pixel matrix of the cube, made before timing, and on the cube's own uint16 samples as they lie.
double &peerSeconds(bool samples)
{
    static double s[2] = {0, 0};
    return s[samples ? 1 : 0];
}

void BM_ExecuteDecidePeer(benchmark::State &state)
{
    const bool samples = state.range(0) == int(vx::DType::u16);
    auto c = classifier();
    std::unique_ptr<VexaSpectralCube> bip(cube(VexaLayoutBIP));
    const vx::Array raw = vx::Array::borrowed(vx::Dims(kBands, int64_t(kWidth) * kLines), vx::DType::u16, bip->data);
    const vx::Array pixels = samples ? raw : raw.as(vx::DType::f32);
    {
        const vx::Array S = c->executeMatrix(pixels, kWidth, kLines);
        std::unique_ptr<QImage> image(c->decideMatrix(nullptr, QStringLiteral("bench"), kWidth, kLines, S));
    }
    std::vector<double> seconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const vx::Array S = c->executeMatrix(pixels, kWidth, kLines);
        std::unique_ptr<QImage> image(c->decideMatrix(nullptr, QStringLiteral("bench"), kWidth, kLines, S));
        benchmark::DoNotOptimize(image->constBits());
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    vx::setBackendDevice(0x10000);
    peerSeconds(samples) = mean(seconds);
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kLines);
}
BENCHMARK(BM_ExecuteDecidePeer)
    ->Arg(int(vx::DType::f32))
    ->Arg(int(vx::DType::u16))
    ->ArgName("type")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_ProjectDecisionImage(benchmark::State &state)
{
    const int layout = int(state.range(0));
    VexaProject p(14);
    p.classifier = classifier().release();
    p.classifier->setParent(&p);
    auto *img = new VexaImage(QStringLiteral("scan"));
    img->width = kWidth;
    img->height = kLines;
    img->bandCount = kBands;
    p.images.append(img);
    p.imageTest.append(false);
    p.imageInvalid.append(false);
    p.currentImage = 0;
    p.setMaxCacheSize(100000);
    // The cube stays in the cache as a loaded image's would; BIL is converted again for every round, since the
    // out-of-memory fallback is the only thing that turns a cached cube into BIP.
    VexaSpectralCube *c = cube(layout);
    p.imageCache.insert(QStringLiteral("scan"), new VexaCacheItem(c), c->sizeInMegabytes());
    const QString key = QStringLiteral("scan/clf1/dec");
    p.currentDecisionImage();
    std::vector<double> seconds;
    for (auto _ : state) {
        p.imageCache.remove(key);
        p.decisionsValid = false;
        const auto start = std::chrono::steady_clock::now();
        QImage *decisions = p.currentDecisionImage();
        benchmark::DoNotOptimize(decisions);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!decisions)
            state.SkipWithError("no decision picture");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kLines);
    if (peerSeconds(false) > 0)
        state.counters["overhead"] = mean(seconds) / peerSeconds(false) - 1.0;
    if (peerSeconds(true) > 0)
        state.counters["overhead_u16"] = mean(seconds) / peerSeconds(true) - 1.0;
}
BENCHMARK(BM_ProjectDecisionImage)
    ->Arg(VexaLayoutBIP)
    ->Arg(VexaLayoutBIL)
    ->Arg(VexaLayoutBSQ)
    ->ArgName("layout")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Ten per-image sets of 10% of 640 x 512 pixels each, all bands.
VexaProject *labelledProject()
{
    auto *p = new VexaProject(14);
    p->addClass(QStringLiteral("a"), Qt::red);
    p->addClass(QStringLiteral("b"), Qt::green);
    p->bandCount = kBands;
    p->bandSelection = new QVector<bool>(kBands, true);
    const int samples = kWidth * kLines / 10;
    std::mt19937 rng(4);
    for (int i = 0; i < kImages; ++i) {
        const QString name = QStringLiteral("img%1").arg(i);
        auto *img = new VexaImage(name);
        p->images.append(img);
        p->imageTest.append(false);
        p->imageInvalid.append(false);
        auto *set = new VexaDataSet(true, samples, kBands, 0);
        set->classNames = QStringList{"a", "b"};
        set->classes = 2;
        set->setSamplesPerClass(new int[2]{samples / 2, samples - samples / 2});
        for (int s = 0; s < samples; ++s)
            set->labels[s] = uchar(s < samples / 2 ? 0 : 1);
        for (qint64 k = 0; k < qint64(samples) * kBands; ++k)
            set->data[k] = float(rng() % 1000);
        p->imageDataSets.insert(name, set);
        p->sampleCount += samples;
    }
    return p;
}

void BM_TrainingSet(benchmark::State &state)
{
    std::unique_ptr<VexaProject> p(labelledProject());
    const int step = int(state.range(0));
    for (int b = 0; b < kBands; ++b)
        (*p->bandSelection)[b] = b % step == 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        int n = 0;
        std::unique_ptr<VexaDataSet> set(p->trainingDataSet(&n));
        benchmark::DoNotOptimize(set->data);
        bytes = int64_t(n) * set->bandCount * int64_t(sizeof(float));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_TrainingSet)->Arg(1)->Arg(2)->ArgName("bandstep")->Unit(benchmark::kMillisecond);

void BM_TrainingSetMemcpyPeer(benchmark::State &state)
{
    std::unique_ptr<VexaProject> p(labelledProject());
    const bool fresh = state.range(0) != 0;
    size_t total = 0;
    for (const VexaDataSet *s : qAsConst(p->imageDataSets))
        total += size_t(s->sampleCount) * size_t(s->bandCount);
    std::unique_ptr<float[]> warm(fresh ? nullptr : new float[total]());
    for (auto _ : state) {
        std::unique_ptr<float[]> buffer(fresh ? new float[total] : nullptr);
        float *out = fresh ? buffer.get() : warm.get();
        for (const VexaDataSet *s : qAsConst(p->imageDataSets)) {
            const size_t n = size_t(s->sampleCount) * size_t(s->bandCount);
            std::memcpy(out, s->data, n * sizeof(float));
            out += n;
        }
        benchmark::DoNotOptimize(fresh ? buffer.get() : warm.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total * sizeof(float)));
}
BENCHMARK(BM_TrainingSetMemcpyPeer)->Arg(1)->Arg(0)->ArgName("fresh")->Unit(benchmark::kMillisecond);

QImage strokeLabels()
{
    QImage labels(kWidth, kLines, QImage::Format_Indexed8);
    labels.fill(0);
    std::mt19937 rng(5);
    for (int y = 0; y < kLines; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (rng() % 10 == 0)
                labels.scanLine(y)[x] = uchar(1 + rng() % 2);
    return labels;
}

void BM_LabelStrokeSet(benchmark::State &state)
{
    std::unique_ptr<VexaSpectralCube> c(cube(int(state.range(0))));
    const QImage labels = strokeLabels();
    int labelled = 0;
    for (int y = 0; y < kLines; ++y)
        for (int x = 0; x < kWidth; ++x)
            labelled += labels.constScanLine(y)[x] ? 1 : 0;
    for (auto _ : state) {
        VexaDataSet set(true, labelled, kBands, 0);
        VexaProject::extractLabelledSamples(&set, c.get(), labels, 0, {"a", "b"});
        benchmark::DoNotOptimize(set.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * labelled * kBands * int64_t(sizeof(float)));
}
BENCHMARK(BM_LabelStrokeSet)
    ->Arg(VexaLayoutBIP)
    ->Arg(VexaLayoutBIL)
    ->Arg(VexaLayoutBSQ)
    ->ArgName("layout")
    ->Unit(benchmark::kMillisecond);

void BM_LabelStrokeMemcpyPeer(benchmark::State &state)
{
    const size_t bytes = size_t(kWidth) * kLines / 10 * kBands * sizeof(float);
    std::vector<char> source(bytes, 1);
    for (auto _ : state) {
        std::unique_ptr<char[]> target(new char[bytes]);
        std::memcpy(target.get(), source.data(), bytes);
        benchmark::DoNotOptimize(target.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_LabelStrokeMemcpyPeer)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchOneBlasThread(argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
