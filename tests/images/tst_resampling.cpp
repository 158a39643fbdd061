/*
 * Checks the resampler against hand-worked numbers, its error texts and numpy.interp, and the
 * running statistics against Python's statistics module. The fixed and random grids go through
 * resampleBlock(), which sets up a fresh resampler on the CPU, runs one block and hands back plain
 * integers. The reference values come from short scripts that print JSON, so /usr/bin/python3 must
 * exist and have numpy for the random grids. The test class holds no data of its own, so its tests
 * can run in any order.
 */
#include "compute/VexaArray.h"
#include "compute/VexaBackend.h"
#include "images/VexaBandSet.h"
#include "images/VexaResampler.h"
#include "images/VexaStreamStat.h"

#include "support/FormatCases.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {

using formatCases::doubles;

// A failed run is only logged, and whatever the script printed is still parsed. Output that is not
// JSON gives a null document, so callers check isArray() before they read any case.
QJsonDocument python(const QString &script, const QByteArray &input = QByteArray())
{
    QProcess p;
    p.start("/usr/bin/python3", {"-c", script});
    p.write(input);
    // Gives the script its end of file: sys.stdin.read() in the statistics script would wait until
    // the timeout without it.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        qWarning() << p.readAllStandardError();
    return QJsonDocument::fromJson(p.readAllStandardOutput());
}

// One block of N spectra resampled from source onto target, as uint16 values.
QVector<int> resampleBlock(const QVector<double> &source, const QVector<double> &target, int n,
                           const QVector<float> &block)
{
    VexaResampler r;
    r.backendDevice = vx::packBackendDevice(vx::BackendCPU, 0);
    VexaBandSet s(source), t(target);
    // A refused grid comes back as an empty list, which fails the callers' comparison since they
    // all expect at least one value.
    if (r.initialize(n, s, t) != 0)
        return {};
    // The first dimension runs fastest, so the block holds band 0 of all n spectra, then band 1 of
    // all n, and so on.
    const vx::Array out = r.resample(vx::Array(vx::Dims(n, source.size()), block.constData()));
    QVector<int> values;
    for (quint16 v : out.host<quint16>())
        values.append(v);
    return values;
}

} // namespace

class TstResampling : public QObject {
    Q_OBJECT
private slots:
    void examples_data()
    {
        QTest::addColumn<QVector<double>>("target");
        QTest::addColumn<QVector<int>>("expected");
        // Source 400, 500, 600 nm holding 100, 201, 300: 150.5 rounds away from zero.
        QTest::newRow("half way") << QVector<double>{450} << QVector<int>{151};
        QTest::newRow("ends and middle") << QVector<double>{400, 500, 600} << QVector<int>{100, 201, 300};
        // 423.8 has weight 0.238 between 400 and 500: 100 + 101 * 0.238 = 124.04, so 124.
        QTest::newRow("not a float") << QVector<double>{423.8} << QVector<int>{124};
    }

    void examples()
    {
        QFETCH(QVector<double>, target);
        QFETCH(QVector<int>, expected);
        QCOMPARE(resampleBlock({400, 500, 600}, target, 1, {100, 201, 300}), expected);
    }

    // Looks at the lookup tables themselves, for two spectra, three source bands and two target
    // bands. Each table has one entry per target band and spectrum, four in all.
    void tables()
    {
        VexaResampler r;
        VexaBandSet s({400, 500, 600}), t({450, 600});
        QCOMPARE(r.initialize(2, s, t), 0);
        QVERIFY(r.initialized);
        // An index is band * 2 + spectrum. 450 nm lies between bands 0 and 1: lower 0, 1 and upper
        // 2, 3. 600 nm is the last band and uses the segment of bands 1 and 2: lower 2, 3 and
        // upper 4, 5, so the upper index stays inside the six samples.
        QCOMPARE(r.lowerIndex().host<int32_t>(), (std::vector<int32_t>{0, 1, 2, 3}));
        QCOMPARE(r.upperIndex().host<int32_t>(), (std::vector<int32_t>{2, 3, 4, 5}));
        // The weight belongs to the upper band: 0.5 half way at 450, and 1 at 600, where the lower
        // band drops out.
        QCOMPARE(r.weight().host<float>(), (std::vector<float>{0.5f, 0.5f, 1.0f, 1.0f}));
        QCOMPARE(vx::activeBackendDevice(), vx::packBackendDevice(vx::BackendCPU, 0));
    }

    void errors_data()
    {
        QTest::addColumn<QVector<double>>("source");
        QTest::addColumn<QVector<double>>("target");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("one source band") << QVector<double>{400} << QVector<double>{400} << -6001
                                         << "-6001: Source band count must be >=2";
        QTest::newRow("no target") << QVector<double>{400, 500} << QVector<double>{} << -6001
                                   << "-6001: Destination band count must be >=1";
        // Both targets lie inside the source range, so only their order can cause the refusal.
        QTest::newRow("unsorted") << QVector<double>{400, 500, 600} << QVector<double>{500, 450} << -6002
                                  << "-6002: Destination wavelengths are not sorted in increasing order.";
        QTest::newRow("above") << QVector<double>{400, 500, 600} << QVector<double>{650} << -6003
                               << "-6003: Destination wavelength 650 out of source wavelength range (400,600)";
        // Fractions on both sides check that the message prints the wavelengths unrounded.
        QTest::newRow("below") << QVector<double>{400.5, 600} << QVector<double>{399.25} << -6003
                               << "-6003: Destination wavelength 399.25 out of source wavelength range (400.5,600)";
    }

    void errors()
    {
        QFETCH(QVector<double>, source);
        QFETCH(QVector<double>, target);
        QFETCH(int, code);
        QFETCH(QString, message);
        VexaResampler r;
        VexaBandSet s(source), t(target);
        // A failure after a success must not leave the old tables looking usable.
        VexaBandSet good({1, 2}), one({1.5});
        // Fills the tables first, so that the check of initialized at the end can tell a reset
        // flag from one that was never set.
        QCOMPARE(r.initialize(1, good, one), 0);
        QCOMPARE(r.initialize(3, s, t), code);
        QCOMPARE(r.lastErrorMessage, message);
        QVERIFY(!r.initialized);
    }

    // Random grids against numpy.interp with rounding half away from zero. The resampler works in float32,
    // numpy in double: values within a hair of a half may round either way, and only those may differ by one.
    void randomGrids()
    {
        // The fixed seed gives the same six cases on every run. Grids are rounded to float32
        // before numpy uses them, so both sides interpolate on equal wavelengths. Targets are
        // drawn between the rounded ends, and rounding cannot carry them past those, so none is
        // refused as out of range. The (s, n) block is flattened band by band, the order
        // resampleBlock() expects.
        const QJsonDocument doc = python(R"(
import json, numpy as np
rng = np.random.default_rng(5)
cases = []
for _ in range(6):
    s = int(rng.integers(2, 40)); n = int(rng.integers(1, 9)); t = int(rng.integers(1, 30))
    src = np.sort(rng.uniform(350, 1000, s)).astype(np.float32).astype(float)
    dst = np.sort(rng.uniform(src[0], src[-1], t)).astype(np.float32).astype(float)
    block = rng.uniform(0, 60000, (s, n)).astype(np.float32)
    exact = np.stack([np.interp(dst, src, block[:, j].astype(float)) for j in range(n)], axis=1)
    rounded = np.sign(exact) * np.floor(np.abs(exact) + 0.5)
    cases.append(dict(src=src.tolist(), dst=dst.tolist(), n=n, block=block.ravel().tolist(),
                      expected=rounded.ravel().tolist(), exact=exact.ravel().tolist()))
print(json.dumps(cases))
)");
        QVERIFY(doc.isArray());
        for (const QJsonValue &v : doc.array()) {
            const QJsonObject c = v.toObject();
            QVector<float> block;
            for (double x : doubles(c["block"]))
                block.append(float(x));
            const QVector<int> got = resampleBlock(doubles(c["src"]), doubles(c["dst"]), c["n"].toInt(), block);
            const QVector<double> expected = doubles(c["expected"]), exact = doubles(c["exact"]);
            QCOMPARE(got.size(), expected.size());
            for (int i = 0; i < got.size(); ++i) {
                // An exact 150.497 has a fraction 0.003 from a half, so 150 and 151 both pass;
                // 150.3 must match. Near 60000 neighbouring float32 values are about 0.004 apart,
                // which the margin of 0.01 covers.
                const double frac = exact[i] - std::floor(exact[i]);
                if (std::abs(frac - 0.5) > 1e-2)
                    QCOMPARE(double(got[i]), expected[i]);
                else
                    QVERIFY(std::abs(got[i] - expected[i]) <= 1);
            }
        }
    }

    void streamStatistics()
    {
        const QVector<float> values{2, 4, 4, 4, 5, 5, 7, 9, 1.25f, -3.5f, 1e4f};
        QByteArray input;
        // number() writes six significant digits by default. These values all fit; one with more
        // digits would reach Python shortened and shift the reference.
        for (float v : values)
            input += QByteArray::number(double(v)) + '\n';
        const QJsonDocument doc = python(R"(
import json, statistics, sys
v = [float(x) for x in sys.stdin.read().split()]
print(json.dumps([[statistics.mean(v[:k]), statistics.stdev(v[:k])] for k in range(2, len(v) + 1)]))
)",
                                         input);
        QVERIFY(doc.isArray());
        VexaStreamStat stat;
        stat.add(values[0]);
        QCOMPARE(stat.mean(), 2.0f);
        // One value has a deviation of 0 here, while Python's stdev() needs two, so the reference
        // list starts at k = 2 and entry k - 2 belongs to the first k values.
        QCOMPARE(stat.standardDeviation(), 0.0f);
        for (int k = 2; k <= values.size(); ++k) {
            stat.add(values[k - 1]);
            const QJsonArray ref = doc.array().at(k - 2).toArray();
            QCOMPARE(stat.mean(), float(ref.at(0).toDouble()));
            QCOMPARE(stat.standardDeviation(), float(ref.at(1).toDouble()));
            // The first eight values sum to 40, mean 5. Their squared deviations sum to 32, and
            // sqrt(32 / 7) = 2.13809; dividing by 8 would give 2, so this pins the n - 1 divisor.
            if (k == 8) {
                QCOMPARE(stat.mean(), 5.0f);
                QCOMPARE(stat.standardDeviation(), 2.1380899f);
            }
        }
        stat.reset();
        QCOMPARE(stat.mean(), 0.0f);
        QCOMPARE(stat.standardDeviation(), 0.0f);
        QCOMPARE(stat.valueCount, 0);
    }
};

QTEST_MAIN(TstResampling)
#include "tst_resampling.moc"
