// Sustained file recording of 640 x 224 uint16 line frames to a temporary folder ("MB_per_s"), against dd writing
// the same bytes in frame-sized blocks to the same folder in the same run (target: at least 0.8 x dd's rate).
// Both write through the page cache without syncing. Run by hand.

#include "acqcontrol/VexaRecorderVantelor.h"
#include "images/VexaCorrection.h"
#include "images/VexaCubeTypes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Times two ways of putting the same number of bytes into a temporary folder, one benchmark each.
// The first drives a recorder in this process through open, a frame loop and finish; the second
// starts an external process per iteration. Both use the constants below, 286,720 bytes a frame
// and 143.36 MB an iteration, and delete their output outside the measured time, so their rates
// compare directly.
constexpr int kWidth = 640, kBands = 224, kFrames = 500;
constexpr qint64 kFrameBytes = qint64(kWidth) * kBands * 2;

void BM_FileRecorder(benchmark::State &state)
{
    QTemporaryDir dir(QStringLiteral("/var/tmp/bench_recorder_XXXXXX"));
    QVector<double> wavelengths(kBands, 500.0);
    // Correction and wavelengths are handed over by address, so they are declared outside the loop
    // and outlive each recorder.
    VexaCorrection correction;
    correction.kind = VexaCorrectionNone;
    std::vector<uint16_t> frame(size_t(kWidth) * kBands);
    // The values wrap at 16 bits: sample 9362 holds 65534 and sample 9363 holds 5.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint16_t(i * 7);
    int run = 0;
    for (auto _ : state) {
        VexaRecorderVantelor recorder;
        recorder.setCorrection(&correction);
        recorder.setBandCount(kBands);
        recorder.setWidth(kWidth);
        recorder.setHeight(1);
        recorder.layout = VexaLayoutBIL;
        recorder.wavelengths = &wavelengths;
        // The run number is incremented here, so the removal below has to use run - 1.
        if (recorder.open(dir.path(), QStringLiteral("scan%1").arg(run++)) != 0) {
            state.SkipWithError("open");
            // SkipWithError does not leave the loop body, so without the break frames would go to
            // a recorder that failed to open.
            break;
        }
        for (int n = 0; n < kFrames; ++n)
            recorder.writeFrame(frame.data());
        // Replaces the height of 1 set before opening with the number of frames counted, and has
        // to come before finish.
        recorder.height = recorder.framesWritten;
        if (recorder.finish() != 0)
            state.SkipWithError("finish");
        state.PauseTiming();
        QFile::remove(dir.filePath(QStringLiteral("scan%1.vnf").arg(run - 1)));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * kFrameBytes);
    state.counters["MB_per_s"] =
        benchmark::Counter(double(state.iterations()) * kFrames * kFrameBytes / 1e6, benchmark::Counter::kIsRate);
}
// Wall time makes kIsRate divide by elapsed time, waits on the file included, as in the peer.
BENCHMARK(BM_FileRecorder)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

// The peer: dd of the same bytes, timed around the process by the wall clock.
void BM_DdSameBytes(benchmark::State &state)
{
    QTemporaryDir dir(QStringLiteral("/var/tmp/bench_recorder_XXXXXX"));
    const QString out = dir.filePath(QStringLiteral("dd.raw"));
    for (auto _ : state) {
        // Started before the process is created, so launching dd counts towards its time.
        QElapsedTimer t;
        t.start();
        QProcess dd;
        dd.start(QStringLiteral("dd"),
                 {QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + out, QStringLiteral("bs=%1").arg(kFrameBytes),
                  QStringLiteral("count=%1").arg(kFrames), QStringLiteral("status=none")});
        if (!dd.waitForFinished(120000) || dd.exitCode() != 0)
            state.SkipWithError("dd");
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        QFile::remove(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * kFrameBytes);
    state.counters["MB_per_s"] =
        benchmark::Counter(double(state.iterations()) * kFrames * kFrameBytes / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DdSameBytes)->Unit(benchmark::kMillisecond)->Iterations(8)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
