// Pixel columns of cubes in every interleave, against numpy's own reshaping and transposing of the same bytes.
// The sizes leave partial tiles in both directions, and the samples reach the top of their type's range.

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "compute/VexaComputeException.h"
#include "compute/VexaGather.h"

#include <cstring>
#include <random>
#include <vector>

namespace {

// Three different sizes, so a mix-up of axes shows in the values. They make 37 * 5 = 185 pixels
// and 3515 samples.
constexpr int64_t kWidth = 37, kLines = 5, kBands = 19;

vx::PixelBlock blockOf(const void *data, vx::DType type, const QString &layout)
{
    vx::PixelBlock b;
    b.data = data;
    b.type = type;
    b.width = kWidth;
    b.lines = kLines;
    b.bands = kBands;
    if (layout == "bip") {
        b.xStride = kBands;
        b.yStride = kWidth * kBands;
        b.bandStride = 1;
    } else if (layout == "bil") {
        b.xStride = 1;
        b.yStride = kWidth * kBands;
        b.bandStride = kWidth;
    } else {
        // Any name other than bip and bil is taken as bsq.
        b.xStride = 1;
        b.yStride = kWidth;
        b.bandStride = kWidth * kLines;
    }
    return b;
}

// Random samples of the type filling its range, as raw bytes.
QByteArray samples(vx::DType type)
{
    // A fixed seed gives the same bytes for a type on each call.
    std::mt19937 rng(7);
    const int64_t n = kWidth * kLines * kBands;
    QByteArray bytes(int(n * int64_t(vx::dtypeSize(type))), '\0');
    for (int64_t i = 0; i < n; ++i) {
        if (type == vx::DType::u16) {
            // Keeps the low 16 of 32 random bits, so values above 32767 occur, which a signed read
            // would turn negative.
            const uint16_t v = uint16_t(rng());
            // Stores the value in the machine's byte order, while numpy is told "<u2" and "<f4";
            // the comparison therefore presumes a little-endian machine.
            std::memcpy(bytes.data() + 2 * i, &v, 2);
        } else if (type == vx::DType::u8) {
            bytes[int(i)] = char(rng());
        } else {
            // Spreads the samples over about -500000 to 500000, with both signs. This branch
            // writes four bytes per sample, which suits f32, the remaining type in use.
            const float v = (float(rng()) / 4294967296.0f - 0.5f) * 1e6f;
            std::memcpy(bytes.data() + 4 * i, &v, 4);
        }
    }
    return bytes;
}

// One request to pixelColumns. first and count are in pixels, counted line after line; dtype is
// numpy's name for type; pick asks for the bands in kPicked instead of the full set.
struct Case {
    const char *layout;
    vx::DType type;
    const char *dtype;
    int64_t first, count;
    bool pick;
};

// Mixes jumps, the consecutive run 1 to 8, a descending pair and band 0 twice. Entries must stay
// below kBands; 18 is the last band.
const std::vector<int64_t> kPicked = {18, 0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 17, 16, 0};

std::vector<Case> cases()
{
    std::vector<Case> all;
    const struct {
        vx::DType type;
        const char *dtype;
    } types[] = {{vx::DType::u16, "<u2"}, {vx::DType::f32, "<f4"}, {vx::DType::u8, "u1"}};
    for (const char *layout : {"bip", "bil", "bsq"})
        for (const auto &t : types) {
            all.push_back({layout, t.type, t.dtype, 0, kWidth * kLines, false});
            // Starts and ends within lines, crosses three line ends, bands picked out of order and twice.
            all.push_back({layout, t.type, t.dtype, 20, 3 * kWidth + 5, true});
        }
    return all;
}

// Names the test rows, and wholeMatrixInTheSamplesTypeOrFloat searches for "bil u16 all", so the
// format and that text must change together.
QString caseName(const Case &c)
{
    return QStringLiteral("%1 %2 %3").arg(c.layout, vx::dtypeName(c.type), c.pick ? "part, picked" : "all");
}

} // namespace

class TstGather : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void pixelColumnsEqualNumpy_data();
    void pixelColumnsEqualNumpy();
    void wholeMatrixInTheSamplesTypeOrFloat();

private:
    // Filled once by initTestCase and then read by the tests; the directory goes away with the
    // object.
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

// The cubes' bytes, and every case's columns as numpy makes them from those bytes, in one run.
void TstGather::initTestCase()
{
    QVERIFY(m_dir.isValid());
    for (vx::DType type : {vx::DType::u16, vx::DType::f32, vx::DType::u8}) {
        // One file per type is enough, because the three layouts read the same bytes differently.
        // Each file closes at the end of its iteration, so its data is written out before Python
        // reads it.
        QFile f(path(QStringLiteral("%1.raw").arg(vx::dtypeName(type))));
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray raw = samples(type);
        QCOMPARE(f.write(raw), qint64(raw.size()));
    }
    QStringList picked;
    for (int64_t b : kPicked)
        picked << QString::number(b);
    // Each reshape lists the axes from slowest to fastest, and the transpose brings them to line,
    // x, band. Flattening the first two then gives one row per pixel, from which rows and bands
    // are cut before widening to f32.
    QString script = QStringLiteral("import numpy as np\n"
                                    "W, L, B = %1, %2, %3\n"
                                    "picked = [%4]\n"
                                    "def columns(name, dtype, layout, first, count, pick, out):\n"
                                    "    c = np.fromfile(name, dtype=dtype)\n"
                                    "    c = {'bip': lambda: c.reshape(L, W, B),\n"
                                    "         'bil': lambda: c.reshape(L, B, W).transpose(0, 2, 1),\n"
                                    "         'bsq': lambda: c.reshape(B, L, W).transpose(1, 2, 0)}[layout]()\n"
                                    "    m = c.reshape(L * W, B)[first:first + count]\n"
                                    "    if pick: m = m[:, picked]\n"
                                    "    np.ascontiguousarray(m, dtype='<f4').tofile(out)\n")
                         .arg(kWidth)
                         .arg(kLines)
                         .arg(kBands)
                         .arg(picked.join(','));
    // Counts in the order of cases(), so that case7.f32 belongs to the test row with index 7.
    int i = 0;
    for (const Case &c : cases())
        script += QStringLiteral("columns('%1.raw', '%2', '%3', %4, %5, %6, 'case%7.f32')\n")
                      .arg(vx::dtypeName(c.type), c.dtype, c.layout)
                      .arg(c.first)
                      .arg(c.count)
                      .arg(c.pick ? "True" : "False")
                      .arg(i++);
    QProcess py;
    // The script uses bare file names, which resolve against this directory.
    py.setWorkingDirectory(m_dir.path());
    // The interpreter needs numpy; VEXA_PYTHON can name one that has it.
    py.start(qEnvironmentVariable("VEXA_PYTHON", "/usr/bin/python3"), {"-c", script});
    QVERIFY(py.waitForFinished(60000));
    // Shows Python's error output in the failure message.
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
}

void TstGather::pixelColumnsEqualNumpy_data()
{
    QTest::addColumn<int>("index");
    int i = 0;
    for (const Case &c : cases())
        QTest::newRow(qPrintable(caseName(c))) << i++;
}

void TstGather::pixelColumnsEqualNumpy()
{
    QFETCH(int, index);
    const Case c = cases().at(size_t(index));
    QFile raw(path(QStringLiteral("%1.raw").arg(vx::dtypeName(c.type))));
    QFile oracle(path(QStringLiteral("case%1.f32").arg(index)));
    QVERIFY(raw.open(QIODevice::ReadOnly) && oracle.open(QIODevice::ReadOnly));
    const QByteArray cube = raw.readAll(), expected = oracle.readAll();
    const int64_t nb = c.pick ? int64_t(kPicked.size()) : kBands;
    // Four bytes per float. The size has to be settled first, because memcmp below reads that many
    // bytes from both buffers.
    QCOMPARE(expected.size(), int(c.count * nb * 4));

    // One float more on either side: nothing is written outside the columns asked for.
    std::vector<float> out(size_t(c.count * nb) + 2, -7.0f);
    // A null band list stands for bands 0 to nb - 1 in order. Output starts at the second float,
    // which leaves a -7 on either side.
    vx::pixelColumns(blockOf(cube.constData(), c.type, c.layout), c.first, c.count, c.pick ? kPicked.data() : nullptr,
                     nb, out.data() + 1);
    QCOMPARE(out.front(), -7.0f);
    QCOMPARE(out.back(), -7.0f);
    // Bitwise equality is fair: u8 and u16 values fit f32 exactly, and f32 samples need no
    // conversion.
    QVERIFY(std::memcmp(out.data() + 1, expected.constData(), size_t(expected.size())) == 0);
}

void TstGather::wholeMatrixInTheSamplesTypeOrFloat()
{
    int index = 0;
    // at() throws if no case has this name, so the search cannot run past the list.
    while (caseName(cases().at(size_t(index))) != QStringLiteral("bil u16 all"))
        ++index;
    QFile raw(path("u16.raw")), oracle(path(QStringLiteral("case%1.f32").arg(index)));
    QVERIFY(raw.open(QIODevice::ReadOnly) && oracle.open(QIODevice::ReadOnly));
    const QByteArray cube = raw.readAll(), expected = oracle.readAll();
    const vx::PixelBlock block = blockOf(cube.constData(), vx::DType::u16, "bil");

    const vx::Array own = vx::bandsByPixels(block, vx::DType::u16);
    // Bands are the rows of a column-major array, so the bands of one pixel lie together, just as
    // in numpy's row per pixel, and the buffers compare directly.
    QCOMPARE(own.dims(), vx::Dims(kBands, kWidth * kLines));
    const std::vector<uint16_t> values = own.host<uint16_t>();
    // The oracle holds f32, so the u16 values are widened first, without loss.
    std::vector<float> widened(values.begin(), values.end());
    QVERIFY(std::memcmp(widened.data(), expected.constData(), size_t(expected.size())) == 0);

    // Asked for f32, the call converts the samples itself and must reach the same bytes.
    const vx::Array floats = vx::bandsByPixels(block, vx::DType::f32);
    QVERIFY(std::memcmp(floats.constData<float>(), expected.constData(), size_t(expected.size())) == 0);
    // Another type would need a conversion nobody asks for.
    QVERIFY_EXCEPTION_THROWN(vx::bandsByPixels(block, vx::DType::u8), vx::Exception);
}

QTEST_GUILESS_MAIN(TstGather)
#include "tst_gather.moc"
