// Cube and data-set exports against the plain operations that bound them, in the same run: an ENVI cube against
// cp of the same bytes (cp does not sync; our files are synced before they are renamed into place, so cp
// followed by fdatasync and one unsynced write(2) of the buffer are shown too), the MAT cube against the same, and a
// MAT data set against converting its samples to double and writing them. Run by hand: build-*/bench/bench_export; the
// ratios follow the table.

#include "data/VexaDataSet.h"
#include "export/VexaEnviWriter.h"
#include "export/VexaMat.h"
#include "export/VexaProjectExport.h"
#include "images/VexaImage.h"
#include "images/VexaSpectralCube.h"
#include "project/VexaProject.h"

#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr int W = 640, L = 512, B = 224;
constexpr qint64 cubeBytes = qint64(W) * L * B * 2;
constexpr int setSamples = 100000;

QTemporaryDir *tempDir()
{
    static QTemporaryDir dir;
    return &dir;
}

QString pathOf(const char *name)
{
    return tempDir()->filePath(QString::fromLatin1(name));
}

std::unique_ptr<VexaSpectralCube> &benchCube()
{
    static std::unique_ptr<VexaSpectralCube> cube;
    return cube;
}

std::unique_ptr<VexaImage> &benchImage()
{
    static std::unique_ptr<VexaImage> image;
    return image;
}

// The cube in memory and the same bytes in a file for cp, synced so that no write-back of the set-up lands in
// the timed runs.
void prepare()
{
    auto cube = std::make_unique<VexaSpectralCube>(VexaTypeUInt16, VexaLayoutBIL);
    cube->width = W, cube->lines = L, cube->bands = B;
    cube->setData(VexaSpectralCube::allocateSamples(cube->sampleCount(), VexaTypeUInt16));
    auto *s = static_cast<uint16_t *>(cube->data);
    for (qint64 i = 0; i < cube->sampleCount(); ++i)
        s[i] = uint16_t((uint64_t(i) * 2654435761u) >> 20);
    QFile raw(pathOf("source.raw"));
    raw.open(QIODevice::WriteOnly);
    raw.write(static_cast<const char *>(cube->data), cubeBytes);
    raw.flush();
    ::fdatasync(raw.handle());
    benchCube() = std::move(cube);
    auto image = std::make_unique<VexaImage>(QStringLiteral("bench"));
    auto *wl = new QVector<double>();
    for (int b = 0; b < B; ++b)
        wl->append(400.0 + 2.7 * b);
    image->setWavelengths(wl);
    benchImage() = std::move(image);
}

// The previous run's output goes outside the timing, so every run writes a fresh file.
void removeOutside(benchmark::State &state, std::initializer_list<const char *> names)
{
    state.PauseTiming();
    for (const char *n : names)
        QFile::remove(pathOf(n));
    state.ResumeTiming();
}

bool runCp(const QByteArray &from, const QByteArray &to)
{
    const char *argv[] = {"cp", from.constData(), to.constData(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_CpSameBytes(benchmark::State &state)
{
    const QByteArray from = QFile::encodeName(pathOf("source.raw")), to = QFile::encodeName(pathOf("copy.raw"));
    for (auto _ : state) {
        removeOutside(state, {"copy.raw"});
        if (!runCp(from, to))
            state.SkipWithError("cp failed");
    }
    state.SetBytesProcessed(state.iterations() * cubeBytes);
}

void BM_CpThenSync(benchmark::State &state)
{
    const QByteArray from = QFile::encodeName(pathOf("source.raw")), to = QFile::encodeName(pathOf("copy.raw"));
    for (auto _ : state) {
        removeOutside(state, {"copy.raw"});
        if (!runCp(from, to))
            state.SkipWithError("cp failed");
        const int fd = ::open(to.constData(), O_RDONLY);
        ::fdatasync(fd);
        ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * cubeBytes);
}

// One write(2) of the buffer into a new file, neither synced nor renamed: what the writers cost without the
// durability of a file that replaces its target only when complete.
void BM_PlainWrite(benchmark::State &state)
{
    const QByteArray path = QFile::encodeName(pathOf("plain.raw"));
    for (auto _ : state) {
        removeOutside(state, {"plain.raw"});
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, benchCube()->data, size_t(cubeBytes)) != cubeBytes)
            state.SkipWithError("write failed");
        ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * cubeBytes);
}

void BM_WriteEnviBil(benchmark::State &state)
{
    const QString base = pathOf("envi");
    VexaEnviWriter writer;
    for (auto _ : state) {
        removeOutside(state, {"envi.bin", "envi.hdr"});
        if (writer.writeENVI(*benchCube(), benchImage().get(), base, QStringLiteral(".hdr"), QStringLiteral(".bin")))
            state.SkipWithError(qPrintable(writer.lastErrorMessage()));
    }
    state.SetBytesProcessed(state.iterations() * cubeBytes);
}

void BM_WriteMatCube(benchmark::State &state)
{
    VexaProject project(14);
    project.images.append(new VexaImage(QStringLiteral("bench")));
    project.images.first()->setWavelengths(new QVector<double>(*benchImage()->wavelengths));
    project.currentImage = 0;
    project.currentCube = benchCube().get();
    VexaProjectExport exporter(&project);
    const QString path = pathOf("cube.mat");
    for (auto _ : state) {
        removeOutside(state, {"cube.mat"});
        if (exporter.exportCubeMat(path) != 0)
            state.SkipWithError(qPrintable(exporter.lastErrorMessage()));
    }
    project.currentCube = nullptr;
    state.SetBytesProcessed(state.iterations() * cubeBytes);
}

std::unique_ptr<VexaDataSet> benchSet()
{
    auto set = std::make_unique<VexaDataSet>(true, setSamples, B, 0);
    for (qint64 i = 0; i < qint64(setSamples) * B; ++i)
        set->data[i] = float(i % 4093) * 0.5f;
    for (int i = 0; i < setSamples; ++i)
        set->labels[i] = uint8_t(1 + i % 3);
    set->classes = 4;
    set->classNames =
        QStringList{QStringLiteral("Unknown"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    set->setSamplesPerClass(new int[4]{0, 33334, 33333, 33333});
    return set;
}

void BM_MatClassificationSet(benchmark::State &state)
{
    const auto set = benchSet();
    const QString path = pathOf("set.mat");
    for (auto _ : state) {
        removeOutside(state, {"set.mat"});
        VexaMat mat;
        mat.writeHeader();
        mat.writeClassificationSet(QStringLiteral("data"), set->classNames, set->samplesPerClass, set->sampleCount,
                                   set->bandCount, set->labels, set->data);
        if (mat.save(path) != 0)
            state.SkipWithError(qPrintable(mat.lastErrorMessage()));
    }
    state.SetBytesProcessed(state.iterations() * qint64(setSamples) * B * 8);
}

// The least any writer of that file does: convert the samples to double in a new buffer and write it through a
// file that is synced and renamed into place.
void BM_ConvertAndWritePeer(benchmark::State &state)
{
    const auto set = benchSet();
    const QString path = pathOf("peer.bin");
    const size_t n = size_t(setSamples) * B;
    for (auto _ : state) {
        removeOutside(state, {"peer.bin"});
        std::unique_ptr<double[]> out(new double[n]);
        for (size_t i = 0; i < n; ++i)
            out[i] = set->data[i];
        QSaveFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        file.write(reinterpret_cast<const char *>(out.get()), qint64(n * 8));
        if (!file.commit())
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * qint64(n) * 8);
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            // With repetitions the median (reported after the mean) is kept: a busy machine makes single slow runs.
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "mean" || r.aggregate_name == "median")
                seconds[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(BM_CpSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpThenSync)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteEnviBil)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteMatCube)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertAndWritePeer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MatClassificationSet)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    prepare();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Speed relative to the peer: peer time / our time, so 1.0 is as fast as the peer.
    auto speed = [&](const char *what, const char *peer, const char *target) {
        const auto a = reporter.seconds.find(what), b = reporter.seconds.find(peer);
        if (a != reporter.seconds.end() && b != reporter.seconds.end() && a->second > 0)
            std::printf("%-24s vs %-22s = %5.2fx the peer's speed   (%s)\n", what, peer, b->second / a->second, target);
    };
    std::printf("\nSpeeds (640 x 512 x 224 uint16, %.1f MB; data set %d x %d as double):\n", cubeBytes / 1e6,
                setSamples, B);
    speed("BM_WriteEnviBil", "BM_CpSameBytes", "target at least 0.8x");
    speed("BM_WriteEnviBil", "BM_CpThenSync", "same durability as our files");
    speed("BM_WriteEnviBil", "BM_PlainWrite", "the cost of syncing and renaming");
    speed("BM_WriteMatCube", "BM_CpSameBytes", "matio, one variable");
    speed("BM_WriteMatCube", "BM_CpThenSync", "same durability as our files");
    speed("BM_MatClassificationSet", "BM_ConvertAndWritePeer", "whole file built in memory");
    benchmark::Shutdown();
    return 0;
}
