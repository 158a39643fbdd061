// The snapshot loop end to end with the simulated camera: pull one 640 x 512 x 20 uint16 cube, correct it with
// point references, classify its pixels into 5 classes and segment the decisions, against the 10 ms frame period
// the simulated camera offers ("budget_pct"); the same loop pulling and drawing only is the peer. Run by hand;
// OPENBLAS_NUM_THREADS=1 gives one core.

#include "BenchTrained.h"
#include "acquisition/VexaAcqCubert.h"
#include "acquisition/VexaAcqPluginApi.h"
#include "data/VexaDataSet.h"
#include "images/VexaCorrection.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaSpectralCube.h"
#include "models/VexaClassifier.h"
#include "objects/VexaSegmenter.h"
#include "vexa_paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <chrono>

#include <benchmark/benchmark.h>

#include <memory>
#include <numeric>
#include <random>

namespace {

constexpr int kWidth = 640, kHeight = 512, kBands = 20, kClasses = 5, kCubesPerRun = 5;
constexpr double kFramePeriodSeconds = 1.0 / 100.0; // the simulated camera's default frame rate

VexaSpectralCube *spectrum(float value)
{
    auto *cube = new VexaSpectralCube(VexaTypeFloat32, VexaLayoutBIP);
    cube->width = cube->lines = 1;
    cube->bands = kBands;
    cube->allocate(kBands);
    std::fill_n(static_cast<float *>(cube->data), kBands, value);
    return cube;
}

void runLoop(benchmark::State &state, bool models)
{
    QTemporaryDir dir;
    QFile script(dir.filePath(QStringLiteral("vexaacq_sim.json")));
    script.open(QIODevice::WriteOnly);
    script.write(QStringLiteral(R"({"width": %1, "height": %2, "bands": %3, "layout": 1, "log": false,
                                    "acceptCommands": true})")
                     .arg(kWidth)
                     .arg(kHeight)
                     .arg(kBands)
                     .toUtf8());
    script.close();
    VexaAcqCubert camera;
    if (camera.loadPlugin(QStringLiteral(VEXAACQ_PLUGIN_DIR "/vexaacq_cubert_sim.so"), dir.path()) != 0 ||
        camera.openDevice() != 0 || camera.initializeAcquisition() != 0) {
        state.SkipWithError("the simulated camera did not start");
        return;
    }
    camera.correction->kind = VexaCorrectionPoint;
    camera.correction->setWhiteReference(spectrum(4000.0f));
    camera.correction->setDarkReference(spectrum(10.0f));
    camera.prepareCorrection();
    BenchModels run(kBands, kClasses, 5000, 0);
    run.attach(camera, kWidth, kHeight, models);
    camera.displayInterval = kCubesPerRun;
    QObject::connect(&camera, &VexaAcquisition::framesCaptured, &camera, &VexaAcquisition::stopAcquisition);
    double seconds = 0.0;
    for (auto _ : state) {
        camera.captureTarget = kCubesPerRun;
        const auto begun = std::chrono::steady_clock::now();
        camera.startAcquisition();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    }
    // Both counters are the run's time divided by the cubes it pulled: milliseconds, and percent of the period.
    const double perCube = seconds / double(std::max<int64_t>(1, state.iterations()) * kCubesPerRun);
    state.counters["cube_ms"] = perCube * 1000.0;
    state.counters["budget_pct"] = perCube / kFramePeriodSeconds * 100.0;
    camera.releasePlugin();
}

void BM_SnapshotCubeCorrectClassifySegment(benchmark::State &state)
{
    runLoop(state, true);
}

void BM_SnapshotCubePullAndDrawOnly(benchmark::State &state)
{
    runLoop(state, false);
}

} // namespace

BENCHMARK(BM_SnapshotCubeCorrectClassifySegment)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SnapshotCubePullAndDrawOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
