// The line-scan loop end to end with the simulated camera: pull, correct, classify, segment and report one
// 640 x 224 uint16 line with 5 classes, against the 1.49 ms line period of a 670 lines/s camera ("budget_pct"),
// on the camera's ramps and on a scene of the trained classes ("content"),
// with classifiers projecting to 4 and to 30 dimensions ("dims"): at 4 the trained classifier (its discriminant
// projects 5 classes to 4 dimensions), at 30 the image benchmarks' random map to 30 dimensions with an RBF layer
// trained on the mapped classes (BenchTrained.h's benchTrainedImageClassifier; training cannot give 30 dimensions
// for 5 classes). The classification of the same line alone is the peer. The file reader playing a recorded scan as
// fast as it can gives the loop's maximum line rate, beside its pull alone. Run by hand; without OPENBLAS_NUM_THREADS
// the program starts itself again with 1 (BenchPeer.h's benchOneBlasThread).

#include "BenchPeer.h"
#include "BenchReferences.h"
#include "BenchTrained.h"
#include "acqcontrol/VexaAcqFileReader.h"
#include "acqcontrol/VexaAcqLineScan.h"
#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/VexaAcqPluginFamily.h"
#include "acquisition/VexaAcqPrompts.h"
#include "compute/VexaArrayOps.h"
#include "data/VexaDataSet.h"
#include "images/VexaCorrection.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaSpectralCube.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"
#include "objects/VexaSegmenter.h"
#include "vexa_paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <set>

namespace {

constexpr int kBands = 224, kClasses = 5, kWidth = 640, kLinesPerRun = 200;
constexpr double kLinePeriodSeconds = 1.0 / 670.0;
constexpr uint16_t kWhiteCounts = 8000, kDarkCounts = 100; // the references' levels

class SimCamera : public VexaAcqLineScan {
public:
    int loadPlugin(const QString &path, const QString &init) override
    {
        return bindPlugin(VexaAcqPluginFamily::get(VexaAcqFamily::Ebus), path, init);
    }
    int releasePlugin() override { return releaseBoundPlugin(ReleaseForm::Common); }
    int prepareCorrection() override { return prepareLineReferences(PrepareForm()); }
};

// The simulated camera with frames of the benchmark's size, opened and initialised.
bool openSim(SimCamera &camera, const QTemporaryDir &dir)
{
    QFile script(dir.filePath(QStringLiteral("vexaacq_sim.json")));
    script.open(QIODevice::WriteOnly);
    script.write(QStringLiteral(R"({"width": %1, "bands": %2, "log": false})").arg(kWidth).arg(kBands).toUtf8());
    script.close();
    return camera.loadPlugin(QStringLiteral(VEXAACQ_PLUGIN_DIR "/vexaacq_ebus_sim.so"), dir.path()) == 0 &&
           camera.pluginApi->OpenDeviceFn()(camera.pluginHandle, 0) == 0 && camera.initializeAcquisition() == 0;
}

VexaSpectralCube *lineReference(uint16_t value)
{
    return benchLineReference(kWidth, kBands, value);
}

// References, live images, classifier and segmenter of a camera, and runs of kLinesPerRun lines through its loop.
// The classifier of a row projecting to `dimensions` (4 or 30, as the header says).
std::unique_ptr<VexaClassifier> lineClassifier(int dimensions)
{
    return benchTrainedImageClassifier(kBands, dimensions, kClasses);
}

struct LiveRun {
    explicit LiveRun(int dimensions = 4) : models(lineClassifier(dimensions)) {}
    BenchModels models;

    void attach(VexaAcqLineScan &camera, bool withModels)
    {
        camera.correction->setWhiteReference(lineReference(kWhiteCounts));
        camera.correction->setDarkReference(lineReference(kDarkCounts));
        camera.prepareCorrection();
        models.attach(camera, kWidth, 2 * camera.liveLines, withModels);
        QObject::connect(&camera, &VexaAcquisition::frameProcessed, &camera, [&camera] {
            if (camera.frameCounter == kLinesPerRun)
                camera.stopAcquisition();
        });
    }
    void run(VexaAcqLineScan &camera, benchmark::State &state)
    {
        models.decisions.fill(255);
        for (auto _ : state) {
            models.segmenter.initSession(true, kWidth, 0);
            camera.startAcquisition();
            if (camera.frameCounter != kLinesPerRun)
                state.SkipWithError("the loop ended early");
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * kLinesPerRun);
        state.counters["lines_per_s"] =
            benchmark::Counter(double(state.iterations()) * kLinesPerRun, benchmark::Counter::kIsRate);
        state.counters["budget_pct"] =
            benchmark::Counter(double(state.iterations()) * kLinesPerRun * kLinePeriodSeconds / 100.0,
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        // How many decisions the live lines show: 1 where every pixel gets the same class.
        if (camera.classifier) {
            std::set<uint8_t> codes;
            for (int y = 0; y < models.decisions.height(); ++y)
                codes.insert(models.decisions.constScanLine(y), models.decisions.constScanLine(y) + kWidth);
            codes.erase(255);
            state.counters["decisions"] = double(codes.size());
        }
    }
};

// Pulls of one frame after another, the loop's share of a line that the camera's plug-in takes.
void pullRun(VexaAcqLineScan &camera, benchmark::State &state)
{
    std::vector<unsigned char> buffer(size_t(kWidth) * kBands * 2);
    uint64_t index = 0;
    for (auto _ : state)
        camera.pluginApi->GetFrameFn()(camera.pluginHandle, buffer.data(), &index, 10000);
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["lines_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    camera.releasePlugin();
}

// A scene of the trained classes (BenchTrained.h), as the references above see it: the lines the scene camera
// delivers one after another, over again. Few enough (2.3 MB) to be copied from the processor's caches, as the
// simulated camera writes its ramps, rather than from memory.
constexpr int kSceneLines = 8;
const std::vector<uint16_t> &classScene()
{
    static const std::vector<uint16_t> scene =
        benchClassScene(kWidth, kSceneLines, kBands, kClasses, kDarkCounts, kWhiteCounts, VexaCorrection().whiteLevel);
    return scene;
}
uint64_t sceneFrames = 0;

// The simulated camera's pull with the scene's next line in place of its ramps: a copy of one line, as a frame
// grabber hands over a frame it has written to memory.
int pullSceneLine(void *, void *buffer, uint64_t *frameIndex, int)
{
    const size_t line = size_t(kWidth) * kBands;
    std::memcpy(buffer, classScene().data() + (sceneFrames % kSceneLines) * line, line * sizeof(uint16_t));
    *frameIndex = sceneFrames++;
    return 0;
}

// content 0: the simulated camera's ramps, which lie far from every class, so that the RBF layer skips its
// exponents and every pixel gets the class of the output bias; content 1: the scene of the trained classes.
void BM_LoopLine(benchmark::State &state)
{
    const bool models = state.range(0) != 0;
    QTemporaryDir dir;
    SimCamera camera;
    if (!openSim(camera, dir)) {
        state.SkipWithError("simulated camera");
        return;
    }
    if (state.range(2) != 0) {
        classScene();
        camera.pluginApi->entries[VexaAcqPluginApi::GetFrame] = reinterpret_cast<QFunctionPointer>(&pullSceneLine);
    }
    LiveRun live(int(state.range(1)));
    live.attach(camera, models);
    live.run(camera, state);
    camera.releasePlugin();
}
BENCHMARK(BM_LoopLine)
    ->Args({0, 4, 0})
    ->Args({1, 4, 0})
    ->Args({1, 4, 1})
    ->Args({1, 30, 0})
    ->Args({1, 30, 1})
    ->ArgNames({"models", "dims", "content"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// The pull alone: the simulated camera writing its frame (content 0) or the scene's line (1), which the loop's
// figures include.
void BM_SimPull(benchmark::State &state)
{
    QTemporaryDir dir;
    SimCamera camera;
    if (!openSim(camera, dir) || camera.pluginApi->StartAcquisitionFn()(camera.pluginHandle) != 0) {
        state.SkipWithError("simulated camera");
        return;
    }
    if (state.range(0) != 0) {
        classScene();
        camera.pluginApi->entries[VexaAcqPluginApi::GetFrame] = reinterpret_cast<QFunctionPointer>(&pullSceneLine);
    }
    pullRun(camera, state);
}
BENCHMARK(BM_SimPull)->Arg(0)->Arg(1)->ArgName("content")->Unit(benchmark::kMicrosecond);

// The peer: the classification of one corrected line of the same size, alone.
void BM_ClassifyLineAlone(benchmark::State &state)
{
    const auto classifier = lineClassifier(int(state.range(0)));
    classifier->framePixelCount = kWidth;
    classifier->prepareFrameTiles();
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.3f, 0.7f);
    std::vector<float> line(size_t(kWidth) * kBands);
    for (float &v : line)
        v = u(rng);
    const vx::Array frame(vx::Dims(kWidth, kBands), line.data());
    const vx::Array weights(vx::Dims(1, kClasses), classifier->roc->currentWeights());
    std::vector<uint8_t> codes(kWidth);
    for (auto _ : state) {
        classifier->classifyFrame(frame, weights, codes.data(), kWidth);
        benchmark::DoNotOptimize(codes.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["budget_pct"] = benchmark::Counter(double(state.iterations()) * kLinePeriodSeconds / 100.0,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ClassifyLineAlone)->Arg(4)->Arg(30)->ArgName("dims")->Unit(benchmark::kMicrosecond);

// A recorded 640 x 224 uint16 BIL scan played by the file reader as fast as lines are asked for.
class ScanFiles : public VexaAcqPrompts {
public:
    QString getItem(const QString &, const QString &, const QStringList &, int, bool, bool *ok) override
    {
        *ok = false;
        return QString();
    }
    QString getOpenFileName(const QString &, const QString &, const QString &) override { return QString(); }
    QStringList getOpenFileNames(const QString &, const QString &, const QString &) override { return {file}; }
    QString file;
};

constexpr int kScanLines = 100;

bool openFileReader(VexaAcqFileReader &camera, ScanFiles &files, const QTemporaryDir &dir)
{
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> u(200, 3800);
    std::vector<uint16_t> samples(size_t(kWidth) * kBands * kScanLines);
    for (uint16_t &v : samples)
        v = uint16_t(u(rng));
    QFile data(dir.filePath(QStringLiteral("scan.raw")));
    data.open(QIODevice::WriteOnly);
    data.write(reinterpret_cast<const char *>(samples.data()), qint64(samples.size() * 2));
    data.close();
    QFile header(dir.filePath(QStringLiteral("scan.hdr")));
    header.open(QIODevice::WriteOnly);
    header.write(QStringLiteral("ENVI\nsamples = %1\nlines = %2\nbands = %3\nheader offset = 0\ndata type = 12\n"
                                "interleave = bil\nbyte order = 0\n")
                     .arg(kWidth)
                     .arg(kScanLines)
                     .arg(kBands)
                     .toLatin1());
    header.close();
    qApp->setProperty("iniPath", dir.filePath(QStringLiteral("vexa.ini")));
    QSettings(dir.filePath(QStringLiteral("vexa.ini")), QSettings::IniFormat)
        .setValue(QStringLiteral("acq_FileReader/timed"), false);
    files.file = header.fileName();
    camera.prompts = &files;
    camera.wavelengths = new QVector<double>(kBands, 500.0);
    return camera.loadPlugin(QStringLiteral(VEXAACQ_PLUGIN_DIR "/vexaacq_filereader_player.so"), QString()) == 0 &&
           camera.openDevice() == 0 && camera.initializeAcquisition() == 0;
}

// The file reader's maximum line rate through the loop, without and with models ("lines_per_s").
void BM_FileReaderLoop(benchmark::State &state)
{
    const bool models = state.range(0) != 0;
    QTemporaryDir dir;
    ScanFiles files;
    VexaAcqFileReader camera;
    if (!openFileReader(camera, files, dir)) {
        state.SkipWithError(qPrintable(camera.lastErrorMessage));
        return;
    }
    LiveRun live;
    live.attach(camera, models);
    live.run(camera, state);
    camera.releasePlugin();
}
BENCHMARK(BM_FileReaderLoop)->Arg(0)->Arg(1)->ArgName("models")->Unit(benchmark::kMillisecond)->Iterations(10);

// The peer: the file reader's pull alone, a line read from the cached scan.
void BM_FileReaderPull(benchmark::State &state)
{
    QTemporaryDir dir;
    ScanFiles files;
    VexaAcqFileReader camera;
    if (!openFileReader(camera, files, dir) || camera.pluginApi->StartAcquisitionFn()(camera.pluginHandle) != 0) {
        state.SkipWithError("file reader");
        return;
    }
    std::vector<unsigned char> buffer(size_t(kWidth) * kBands * 2);
    uint64_t index = 0;
    for (auto _ : state)
        camera.pluginApi->GetFrameFn()(camera.pluginHandle, buffer.data(), &index, 10000);
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["lines_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    camera.releasePlugin();
}
BENCHMARK(BM_FileReaderPull)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    benchOneBlasThread(argv); // the generic path's OpenBLAS products get the kernels of a processor without AVX
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
