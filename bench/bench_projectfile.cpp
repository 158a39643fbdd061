// Saving and opening a project whose body is about 200 MB (run by hand), against the work the container cannot
// avoid: zlib at the container's level plus SHA-1 of the same bytes, in this process (BM_BaselineZlib3Sha1) and
// in Python (BM_PeerPythonZlib3Sha1, bench/peers/projectfile_zlib_sha1.py on the same body). The save target:
// the counter vs_zlib3_sha1 of BM_SaveProject (save time over baseline time, measured in pairs) at most 1.1.
#include <benchmark/benchmark.h>

#include "data/VexaDataSet.h"
#include "project/VexaContainer.h"
#include "project/VexaProject.h"
#include "vexa_paths.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <zlib.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace {

const quint64 kKey = Q_UINT64_C(0x0F1E2D3C4B5A6978);

// Ten per-image sample sets of 10,000 spectra of 250 bands: 25 million floats, 8 bytes each on the stream.
// The spectra are smooth curves with a little noise, as labelled pixels of a scan are.
std::unique_ptr<VexaProject> bigProject()
{
    auto p = std::make_unique<VexaProject>(14);
    p->classNames = QStringList{"Unknown", "leaf"};
    p->classColors = QVector<QColor>{QColor(0, 0, 0, 0), QColor(0, 255, 0)};
    *p->classForeground = QVector<bool>{false, true};
    p->classIncluded = QVector<bool>{false, true};
    quint32 x = 1;
    for (int img = 0; img < 10; ++img) {
        auto *set = new VexaDataSet(true, 10000, 250, 0);
        for (int s = 0; s < 10000; ++s) {
            for (int b = 0; b < 250; ++b) {
                x = x * 1664525u + 1013904223u;
                const float noise = float(x >> 20) / 4096.0f;
                set->data[size_t(s) * 250 + size_t(b)] =
                    std::round((1000.0f + 400.0f * std::sin(float(b) * 0.03f + float(s % 50) * 0.1f) + noise) * 4) / 4;
            }
            set->labels[s] = 1;
        }
        set->classes = 2;
        set->classNames = p->classNames;
        p->imageDataSets.insert(QStringLiteral("scan_%1").arg(img), set);
        p->sampleCount += set->sampleCount;
    }
    return p;
}

QByteArray bodyOf(VexaProject &p)
{
    QByteArray b;
    QBuffer buf(&b);
    buf.open(QIODevice::WriteOnly);
    QDataStream s(&buf);
    s.setVersion(17);
    p.save(s, false);
    return b;
}

struct Shared {
    std::unique_ptr<VexaProject> project = bigProject();
    QByteArray body = bodyOf(*project);
    QByteArray file = [this] {
        VexaContainer c(kKey);
        c.setCompressionMode(VexaCompressionAlways);
        c.setProtectionMode(VexaProtectionDigest);
        return c.encode(body);
    }();
};

Shared &shared()
{
    static Shared s;
    return s;
}

void BM_ContainerEncode(benchmark::State &st)
{
    const QByteArray &body = shared().body;
    VexaContainer c(kKey);
    c.setCompressionMode(VexaCompressionAlways);
    c.setProtectionMode(VexaProtectionDigest);
    for (auto _ : st)
        benchmark::DoNotOptimize(c.encode(body));
    st.SetBytesProcessed(int64_t(st.iterations()) * body.size());
    st.counters["bodyMB"] = double(body.size()) / 1e6;
    st.counters["fileMB"] = double(shared().file.size()) / 1e6;
}
BENCHMARK(BM_ContainerEncode)->Unit(benchmark::kMillisecond)->MinTime(5);

// zlib at level 3 into a kept buffer and SHA-1 of its output, the baseline of a save.
double zlib3Sha1Seconds(const QByteArray &body, std::vector<Bytef> &out)
{
    const auto t0 = std::chrono::steady_clock::now();
    uLongf n = uLongf(out.size());
    compress2(out.data(), &n, reinterpret_cast<const Bytef *>(body.constData()), uLong(body.size()), 3);
    benchmark::DoNotOptimize(QCryptographicHash::hash(
        QByteArray::fromRawData(reinterpret_cast<const char *>(out.data()), int(n)), QCryptographicHash::Sha1));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The floor of encoding: qCompress's format at level 3 and the SHA-1 of its output.
void BM_BaselineZlib3Sha1(benchmark::State &st)
{
    const QByteArray &body = shared().body;
    std::vector<Bytef> out(compressBound(uLong(body.size())));
    for (auto _ : st)
        zlib3Sha1Seconds(body, out);
    st.SetBytesProcessed(int64_t(st.iterations()) * body.size());
}
BENCHMARK(BM_BaselineZlib3Sha1)->Unit(benchmark::kMillisecond)->MinTime(5);

void BM_ContainerDecode(benchmark::State &st)
{
    const QByteArray &file = shared().file;
    VexaContainer c(kKey);
    for (auto _ : st)
        benchmark::DoNotOptimize(c.decode(file));
    st.SetBytesProcessed(int64_t(st.iterations()) * shared().body.size());
}
BENCHMARK(BM_ContainerDecode)->Unit(benchmark::kMillisecond)->MinTime(5);

// The floor of decoding: SHA-1 of the stored payload and zlib's uncompress of it.
void BM_BaselineSha1Unzlib(benchmark::State &st)
{
    const QByteArray &body = shared().body;
    std::vector<Bytef> packed(compressBound(uLong(body.size())));
    uLongf n = uLongf(packed.size());
    compress2(packed.data(), &n, reinterpret_cast<const Bytef *>(body.constData()), uLong(body.size()), 3);
    std::vector<Bytef> out(size_t(body.size()));
    for (auto _ : st) {
        benchmark::DoNotOptimize(QCryptographicHash::hash(
            QByteArray::fromRawData(reinterpret_cast<const char *>(packed.data()), int(n)), QCryptographicHash::Sha1));
        uLongf m = uLongf(out.size());
        uncompress(out.data(), &m, packed.data(), n);
        benchmark::DoNotOptimize(out.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * body.size());
}
BENCHMARK(BM_BaselineSha1Unzlib)->Unit(benchmark::kMillisecond)->MinTime(5);

// The body stream alone, without the container.
void BM_BodyWrite(benchmark::State &st)
{
    VexaProject &p = *shared().project;
    for (auto _ : st)
        benchmark::DoNotOptimize(bodyOf(p));
    st.SetBytesProcessed(int64_t(st.iterations()) * shared().body.size());
}
BENCHMARK(BM_BodyWrite)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_BodyRead(benchmark::State &st)
{
    QByteArray body = shared().body;
    for (auto _ : st) {
        QBuffer buf(&body);
        buf.open(QIODevice::ReadOnly);
        QDataStream s(&buf);
        VexaProject p(1);
        if (p.load(s) != 0 || p.sampleCount != 100000)
            st.SkipWithError("load failed");
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * body.size());
}
BENCHMARK(BM_BodyRead)->Unit(benchmark::kMillisecond)->MinTime(3);

// The peer in Python on the same body bytes; each repetition is timed by the script itself.
void BM_PeerPythonZlib3Sha1(benchmark::State &st)
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vexa-bench-XXXXXX"));
    const QString bodyPath = dir.filePath(QStringLiteral("body.bin"));
    QFile f(bodyPath);
    if (!f.open(QIODevice::WriteOnly) || f.write(shared().body) != shared().body.size()) {
        st.SkipWithError("cannot write the body for the peer");
        return;
    }
    f.close();
    for (auto _ : st) {
        QProcess py;
        py.start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(VEXA_SOURCE_DIR "/bench/peers/projectfile_zlib_sha1.py"), bodyPath, QStringLiteral("1")});
        if (!py.waitForFinished(600000) || py.exitCode() != 0) {
            st.SkipWithError("the peer script failed");
            return;
        }
        st.SetIterationTime(QString::fromUtf8(py.readAllStandardOutput()).trimmed().toDouble());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * shared().body.size());
}
BENCHMARK(BM_PeerPythonZlib3Sha1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Runs save once per iteration and the baseline once after it on the same body; the counter vs_zlib3_sha1 is
// the save time over the baseline time, taken in pairs so that a machine busy with other work weighs on both
// alike.
template <typename Save> void pairedWithBaseline(benchmark::State &st, Save save)
{
    const QByteArray &body = shared().body;
    std::vector<Bytef> out(compressBound(uLong(body.size())));
    zlib3Sha1Seconds(body, out);
    double saves = 0, baselines = 0;
    for (auto _ : st) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!save()) {
            st.SkipWithError("save failed");
            return;
        }
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        st.SetIterationTime(t);
        saves += t;
        baselines += zlib3Sha1Seconds(body, out);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * body.size());
    st.counters["vs_zlib3_sha1"] = saves / baselines;
}

// The whole save as the program does it: body, container and file, into a memory file system so that the disk
// does not enter the figure. The target is vs_zlib3_sha1 at most 1.1.
void BM_SaveProject(benchmark::State &st)
{
    VexaProject &p = *shared().project;
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    QTemporaryDir dir(base + QStringLiteral("/vexa-bench-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("big.vexa"));
    pairedWithBaseline(st, [&] { return p.writeFile(path, kKey) == 0; });
    st.counters["fileMB"] = double(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The save as it was before the body was streamed: the body grows in a QByteArray and the container is built in
// a second one (no file written), for comparison in the same run.
void BM_SaveInMemory(benchmark::State &st)
{
    VexaProject &p = *shared().project;
    pairedWithBaseline(st, [&] {
        const QByteArray body = bodyOf(p);
        VexaContainer c(kKey);
        c.setCompressionMode(VexaCompressionAlways);
        c.setProtectionMode(VexaProtectionDigest);
        return !c.encode(body).isEmpty();
    });
}
BENCHMARK(BM_SaveInMemory)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_OpenProject(benchmark::State &st)
{
    const QByteArray &file = shared().file;
    for (auto _ : st) {
        VexaContainer c(kKey);
        QByteArray body = c.decode(file);
        QBuffer buf(&body);
        buf.open(QIODevice::ReadOnly);
        QDataStream s(&buf);
        VexaProject p(1);
        if (p.load(s) != 0 || p.sampleCount != 100000)
            st.SkipWithError("load failed");
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * shared().body.size());
}
BENCHMARK(BM_OpenProject)->Unit(benchmark::kMillisecond)->MinTime(5);

} // namespace

BENCHMARK_MAIN();
