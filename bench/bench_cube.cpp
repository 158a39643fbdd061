// Cube loading, interleave conversion, band selection and band rendering against the plain operations that bound
// them (reading the file, copying the bytes). Run by hand: build-*/bench/bench_cube; the ratios follow the table.
// The first load in a fresh process is paired with numpy.fromfile (BM_LoadEnviFirstLoadPairs, counter ratio), the
// TIFF cube reader with tifffile (BM_LoadTiffPairs).

#include "BenchPeer.h"
#include "images/VexaImageCubertTiff.h"
#include "images/VexaSpectralCube.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int W = 640, L = 512, B = 224;
constexpr qint64 cubeBytes = qint64(W) * L * B * 2;

QTemporaryDir *tempDir()
{
    static QTemporaryDir dir;
    return &dir;
}

QString basePath()
{
    return tempDir()->filePath(QStringLiteral("bench"));
}

void writeBenchCube()
{
    QFile hdr(basePath() + ".hdr");
    hdr.open(QIODevice::WriteOnly);
    hdr.write(QStringLiteral("ENVI\nsamples = %1\nlines = %2\nbands = %3\nheader offset = 0\nfile type = ENVI "
                             "Standard\ndata type = 12\ninterleave = bil\nbyte order = 0\n")
                  .arg(W)
                  .arg(L)
                  .arg(B)
                  .toLatin1());
    std::vector<uint16_t> samples(size_t(W) * L * B);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t((i * 2654435761u) >> 20);
    QFile raw(basePath() + ".raw");
    raw.open(QIODevice::WriteOnly);
    raw.write(reinterpret_cast<const char *>(samples.data()), qint64(samples.size() * 2));
}

std::unique_ptr<VexaSpectralCube> makeCube(int type, int layout)
{
    auto c = std::make_unique<VexaSpectralCube>(type, layout);
    c->width = W;
    c->lines = L;
    c->bands = B;
    c->setData(VexaSpectralCube::allocateSamples(c->sampleCount(), type));
    std::memset(c->data, 0x11, size_t(c->sizeBytes()));
    return c;
}

void BM_LoadEnviBil(benchmark::State &state)
{
    for (auto _ : state) {
        VexaSpectralCube cube;
        if (cube.loadEnvi(basePath(), ".hdr", ".raw", false) != 0)
            state.SkipWithError(qPrintable(cube.loadLog));
        benchmark::DoNotOptimize(cube.data);
    }
    state.SetBytesProcessed(state.iterations() * cubeBytes);
}

// The same file read with one read() into a freshly allocated buffer, as any reader must.
void BM_PlainRead(benchmark::State &state)
{
    const QByteArray path = QFile::encodeName(basePath() + ".raw");
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_RDONLY);
        void *buf = std::malloc(size_t(cubeBytes));
        qint64 done = 0;
        while (done < cubeBytes) {
            const ssize_t n = ::read(fd, static_cast<char *>(buf) + done, size_t(cubeBytes - done));
            if (n <= 0)
                break;
            done += n;
        }
        ::close(fd);
        benchmark::DoNotOptimize(buf);
        std::free(buf);
    }
    state.SetBytesProcessed(state.iterations() * cubeBytes);
}

// The same read into a cube buffer (huge pages where the system offers them), so only the reader's own work differs.
void BM_PlainReadCubeBuffer(benchmark::State &state)
{
    const QByteArray path = QFile::encodeName(basePath() + ".raw");
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_RDONLY);
        void *buf = VexaSpectralCube::allocateSamples(cubeBytes / 2, VexaTypeUInt16);
        qint64 done = 0;
        while (done < cubeBytes) {
            const ssize_t n = ::read(fd, static_cast<char *>(buf) + done, size_t(cubeBytes - done));
            if (n <= 0)
                break;
            done += n;
        }
        ::close(fd);
        benchmark::DoNotOptimize(buf);
        VexaSpectralCube::freeSamples(buf);
    }
    state.SetBytesProcessed(state.iterations() * cubeBytes);
}

void BM_MemcpyNewBuffer(benchmark::State &state)
{
    std::vector<char> src(size_t(cubeBytes), 1);
    for (auto _ : state) {
        void *dst = VexaSpectralCube::allocateSamples(cubeBytes, VexaTypeUInt8);
        std::memcpy(dst, src.data(), src.size());
        benchmark::DoNotOptimize(dst);
        VexaSpectralCube::freeSamples(dst);
    }
    state.SetBytesProcessed(state.iterations() * cubeBytes);
}

void BM_Memcpy(benchmark::State &state)
{
    std::vector<char> src(size_t(cubeBytes), 1), dst(size_t(cubeBytes), 0);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * cubeBytes);
}

// In place, keeping uint16; the layout is set back between runs (the samples' values do not matter here).
void BM_BilToBipUint16(benchmark::State &state)
{
    auto c = makeCube(VexaTypeUInt16, VexaLayoutBIL);
    for (auto _ : state) {
        c->layout = VexaLayoutBIL;
        c->convertToBIPOnDevice(0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * cubeBytes);
}

void BM_BsqToBipUint16(benchmark::State &state)
{
    auto c = makeCube(VexaTypeUInt16, VexaLayoutBSQ);
    for (auto _ : state) {
        c->layout = VexaLayoutBSQ;
        c->convertToBIPOnDevice(0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * cubeBytes);
}

// uint16 BIL to float32 BIP: the reader-side conversion for the model execution (writes twice the bytes).
void BM_BilToBipFloat(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto c = makeCube(VexaTypeUInt16, VexaLayoutBIL);
        state.ResumeTiming();
        c->convertToBIP();
        benchmark::ClobberMemory();
        state.PauseTiming();
        c.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * cubeBytes);
}

// Every other band; the rate counts the bytes of the result, which memcpy is measured on too.
void selectBands(benchmark::State &state, int layout)
{
    auto c = makeCube(VexaTypeUInt16, layout);
    std::vector<int> idx;
    for (int b = 0; b < B; b += 2)
        idx.push_back(b);
    for (auto _ : state) {
        std::unique_ptr<VexaSpectralCube> r(c->selectBands(idx.data(), int(idx.size()), 0));
        benchmark::DoNotOptimize(r->data);
    }
    state.SetBytesProcessed(state.iterations() * cubeBytes / 2);
}
void BM_SelectBandsBip(benchmark::State &state)
{
    selectBands(state, VexaLayoutBIP);
}
void BM_SelectBandsBil(benchmark::State &state)
{
    selectBands(state, VexaLayoutBIL);
}

void BM_MemcpyHalf(benchmark::State &state)
{
    std::vector<char> src(size_t(cubeBytes / 2), 1), dst(size_t(cubeBytes / 2), 0);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * cubeBytes / 2);
}

// memcpy into a freshly allocated cube buffer: the bound for operations that must return a new cube.
void BM_MemcpyHalfNewBuffer(benchmark::State &state)
{
    std::vector<char> src(size_t(cubeBytes / 2), 1);
    for (auto _ : state) {
        void *dst = VexaSpectralCube::allocateSamples(cubeBytes / 2, VexaTypeUInt8);
        std::memcpy(dst, src.data(), src.size());
        benchmark::DoNotOptimize(dst);
        VexaSpectralCube::freeSamples(dst);
    }
    state.SetBytesProcessed(state.iterations() * cubeBytes / 2);
}

void displayRange(benchmark::State &state, int layout)
{
    auto c = makeCube(VexaTypeUInt16, layout);
    uint16_t *d = static_cast<uint16_t *>(c->data);
    for (qint64 i = 0; i < c->sampleCount(); ++i)
        d[i] = uint16_t((i * 40503u) & 0x0FFF);
    float lo, hi;
    for (auto _ : state) {
        c->bandHistograms.reset(); // measure the scan, not the cache
        c->bandDisplayRange(B / 2, 0.01f, 0.99f, &lo, &hi);
        benchmark::DoNotOptimize(hi);
    }
}
void BM_DisplayRangeBil(benchmark::State &state)
{
    displayRange(state, VexaLayoutBIL);
}
void BM_DisplayRangeBip(benchmark::State &state)
{
    displayRange(state, VexaLayoutBIP);
}

void bandImage(benchmark::State &state, int layout)
{
    auto c = makeCube(VexaTypeUInt16, layout);
    for (auto _ : state) {
        QImage image = c->bandImage(B / 2, 100.0f, 3000.0f);
        benchmark::DoNotOptimize(image.bits());
    }
}
void BM_BandImageBil(benchmark::State &state)
{
    bandImage(state, VexaLayoutBIL);
}
void BM_BandImageBip(benchmark::State &state)
{
    bandImage(state, VexaLayoutBIP);
}
void BM_BandImageBsq(benchmark::State &state)
{
    bandImage(state, VexaLayoutBSQ);
}

// A first load in a fresh process, alternately with numpy.fromfile in a fresh python3 (peers/envi_fromfile_numpy.py),
// nine pairs after one untimed pair that leaves the file in the page cache for both. Each process times only its
// read: the cube reader's loadEnvi here, everything it allocates included, and fromfile there. Counters as
// BenchPeer.h's benchPairs gives them: ratio below 1 is faster than numpy.
bool childFirstLoad(double *seconds)
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0)
        return false;
    self[n] = 0;
    const std::string command =
        "'" + std::string(self) + "' --first-load '" + QFile::encodeName(basePath()).toStdString() + "'";
    FILE *child = popen(command.c_str(), "r");
    if (!child)
        return false;
    const bool read = std::fscanf(child, "%lf", seconds) == 1;
    return pclose(child) == 0 && read;
}

void BM_LoadEnviFirstLoadPairs(benchmark::State &state)
{
    const std::string arguments =
        "'" + QFile::encodeName(basePath() + ".raw").toStdString() + "' " + std::to_string(cubeBytes / 2);
    double warm = 0;
    std::string error;
    if (!childFirstLoad(&warm) || benchPeerTimes("envi_fromfile_numpy.py", arguments, 1, &error).empty()) {
        state.SkipWithError(error.empty() ? "the first-load child failed" : error.c_str());
        return;
    }
    benchTimedPairs(
        state, 9,
        [&] {
            double seconds = 0;
            if (!childFirstLoad(&seconds))
                state.SkipWithError("the first-load child failed");
            return seconds;
        },
        "envi_fromfile_numpy.py", arguments, 1);
}

// A 640 x 512 x 224 uint16 Cubert TIFF (one row per strip, as the format has it; written by tifffile) loaded by
// its reader, everything it allocates included, alternately with tifffile.imread in a fresh python3
// (peers/tiff_tifffile.py), nine pairs after one untimed pair that leaves the file in the page cache for both.
// Each of our loads after the untimed one takes the buffer the cube before released, as when images are opened one
// after another; the untimed first one faults in fresh pages as the peer's does.
// Counters as BenchPeer.h's benchPairs gives them: ratio below 1 is faster than tifffile.
void BM_LoadTiffPairs(benchmark::State &state)
{
    const QString path = tempDir()->filePath(QStringLiteral("tiffcube.tiff"));
    const std::string file = "'" + QFile::encodeName(path).toStdString() + "'";
    std::string error;
    if (!QFile::exists(path))
        benchPeerTimes("tiff_tifffile.py", "write " + file, 0, &error);
    VexaImageCubertTiff image(QStringLiteral("tiffcube"));
    const auto load = [&] {
        std::unique_ptr<VexaSpectralCube> cube(image.loadCube(tempDir()->path()));
        if (!cube || cube->sampleCount() != qint64(W) * L * B)
            state.SkipWithError("the TIFF reader failed");
        benchmark::DoNotOptimize(cube ? cube->data : nullptr);
    };
    if (!error.empty() || image.loadMetaData(tempDir()->path()) != 0) {
        state.SkipWithError(error.empty() ? "the TIFF header was refused" : error.c_str());
        return;
    }
    load();
    if (benchPeerTimes("tiff_tifffile.py", "read " + file, 1, &error).empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    benchPairs(state, 9, load, "tiff_tifffile.py", "read " + file, 1);
}

// Remembers each benchmark's real time so the ratios against the baselines can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "mean")
                seconds[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainReadCubeBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadEnviBil)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadEnviFirstLoadPairs)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_LoadTiffPairs)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyNewBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BilToBipUint16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BsqToBipUint16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BilToBipFloat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyHalf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyHalfNewBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SelectBandsBip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SelectBandsBil)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DisplayRangeBil)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DisplayRangeBip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BandImageBil)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BandImageBip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BandImageBsq)->Unit(benchmark::kMillisecond)->UseRealTime();

// `--first-load BASE`: the child of the fresh-process pairs; loads BASE.hdr / BASE.raw once and prints the seconds.
int firstLoad(const char *base)
{
    VexaSpectralCube cube;
    const auto start = std::chrono::steady_clock::now();
    const int code = cube.loadEnvi(QString::fromLocal8Bit(base), ".hdr", ".raw", false);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (code != 0)
        return 1;
    benchmark::DoNotOptimize(cube.data);
    std::printf("%.9f\n", seconds);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--first-load") == 0)
        return firstLoad(argv[2]);
    benchOneBlasThread(argv);
    benchmark::Initialize(&argc, argv);
    writeBenchCube();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    auto ratio = [&](const char *what, const char *base, const char *target) {
        const auto a = reporter.seconds.find(what), b = reporter.seconds.find(base);
        if (a != reporter.seconds.end() && b != reporter.seconds.end() && b->second > 0)
            std::printf("%-18s / %-22s = %5.2fx   (%s)\n", what, base, a->second / b->second, target);
    };
    std::printf("\nTime ratios (640 x 512 x 224 uint16, %.1f MB):\n", cubeBytes / 1e6);
    ratio("BM_LoadEnviBil", "BM_PlainRead", "target at most 1.3x; read into a malloc buffer");
    ratio("BM_LoadEnviBil", "BM_PlainReadCubeBuffer", "target at most 1.3x; read into the same kind of buffer");
    ratio("BM_BilToBipUint16", "BM_Memcpy", "target at most 2x (half of memcpy's rate); in place");
    ratio("BM_BsqToBipUint16", "BM_Memcpy", "memcpy into a warm buffer");
    ratio("BM_BsqToBipUint16", "BM_MemcpyNewBuffer", "target at most 2x: both fill a new buffer");
    ratio("BM_BilToBipFloat", "BM_MemcpyNewBuffer", "writes float32: twice the bytes memcpy writes");
    ratio("BM_SelectBandsBip", "BM_MemcpyHalf", "memcpy into a warm buffer");
    ratio("BM_SelectBandsBil", "BM_MemcpyHalf", "memcpy into a warm buffer");
    ratio("BM_SelectBandsBip", "BM_MemcpyHalfNewBuffer", "target at most 2x: both fill a new buffer");
    ratio("BM_SelectBandsBil", "BM_MemcpyHalfNewBuffer", "target at most 2x: both fill a new buffer");
    benchmark::Shutdown();
    return 0;
}
