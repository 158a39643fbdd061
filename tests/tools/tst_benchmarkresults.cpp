// Result files of benchmark sweeps: written atomically, read back, read by an independent Python reader, older
// versions read; and the tab-separated texts the panel copies.
#include "tools/VexaBenchmarkResults.h"
#include "vexa_paths.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// Runs a separate Python script against the C++ result class: its read command prints a result
// file as JSON, and its write command makes a file in an older version. A layout mistake that save
// and read share would cancel out in a pure C++ round trip, but shows up here.
const QString readerScript = QStringLiteral(VEXA_TEST_DIR "/benchmark_reader.py");

// Returns what the script printed, or nothing when it could not start, failed or ran over 60
// seconds; its error output then goes to the test log. Callers notice a failure only indirectly,
// through an empty JSON object or a file that does not open.
QByteArray python(const QStringList &args)
{
    QProcess p;
    p.start(qEnvironmentVariable("VEXA_PYTHON", QStringLiteral("/usr/bin/python3")), QStringList{readerScript} + args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return {};
    }
    return p.readAllStandardOutput();
}

// A sweep of four raw steps stopped after two resampled steps, with two model steps of which the second failed.
VexaBenchmarkResults sweep()
{
    VexaBenchmarkResults r;
    r.title = QStringLiteral("Sim camera, CPU");
    r.subtitle = QStringLiteral("100 frames, no updates, 640 samples");
    r.tolerated = 3;
    r.supportsRoi = r.supportsResampling = true;
    // Differs from supportsResampling on purpose: a flag merely derived from resampling support
    // would come back true, so reading false proves that the file stores it.
    r.modelUsesResampled = false;
    r.exposure = 2.5;
    r.xValues = {20, 100, 200, 224};
    // The braces replace the whole series, so the name it was constructed with has to be passed
    // back in. After it come band counts, frame times and dropped frames.
    r.series[VexaBenchmarkResults::Raw] = {r.series[0].name, {20, 100, 200, 224}, {2.0, 2.5, 4.0, 8.0}, {0, 1, 0, 5}};
    // Four band counts but only two times, as the sweep was stopped. NaN marks a step without a
    // measured time, here one that dropped all 100 frames.
    r.series[VexaBenchmarkResults::Resampled] = {r.series[1].name, {20, 100, 200, 224}, {1.25, std::nan("")}, {0, 100}};
    r.series[VexaBenchmarkResults::Model] = {r.series[2].name, {20, 100, 200, 224}, {3.0, std::nan("")}, {0, 100}};
    BenchmarkModelRecord m;
    m.roiStart = 4;
    m.rawBandCount = 20;
    m.rawStart = 401.5;
    m.rawStop = 450.25;
    // An exact binary fraction, like the other record values, so it survives float, double and
    // JSON unchanged and can be compared without a tolerance.
    m.error = 0.125f;
    // The failed step keeps a default record, whose error reads back as -1, while the errors list
    // below marks the same step with NaN.
    r.models = {m, BenchmarkModelRecord()};
    r.errors = {0.125, std::nan("")};
    return r;
}

// NaN never equals itself, so a plain comparison would reject equal sweeps with failed steps. Two
// NaNs at the same index match here; other values must be exactly equal.
bool sameTimes(const QVector<double> &a, const QVector<double> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))))
            return false;
    return true;
}

// JSON has no NaN, so null stands for it and is turned back here. A missing key gives an empty
// vector, which then fails the comparison by its size.
QVector<double> numbers(const QJsonValue &v)
{
    QVector<double> out;
    for (const auto &x : v.toArray())
        out << (x.isNull() ? std::nan("") : x.toDouble());
    return out;
}

} // namespace

class TestBenchmarkResults : public QObject {
    Q_OBJECT
private slots:
    void roundTripAndPythonReader();
    // Qt Test calls a slot ending in _data first, then runs the test of the same name once for
    // each row it added.
    void olderVersions_data();
    void olderVersions();
    void refusedHeaders_data();
    void refusedHeaders();
    void version1XValuesThatAreNoBandCounts_data();
    void version1XValuesThatAreNoBandCounts();
    void texts();
};

void TestBenchmarkResults::roundTripAndPythonReader()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("2021-03-04T10-20-30.dat"));
    QFile::remove(path);
    {
        // The block closes the file, so the old bytes are written out before save replaces them.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(5000, 'x')); // an earlier sweep of the same second is replaced, not extended
    }
    const VexaBenchmarkResults r = sweep();
    QString error;
    QVERIFY2(r.save(path, &error), qPrintable(error));
    // The parent directory does not exist, so save must report failure and explain it.
    QVERIFY(!r.save(dir.filePath(QStringLiteral("missing/x.dat")), &error));
    QVERIFY(!error.isEmpty());

    VexaBenchmarkResults back;
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(back.read(&f), 0);
    QCOMPARE(back.title, r.title);
    QCOMPARE(back.subtitle, r.subtitle);
    QCOMPARE(back.tolerated, 3);
    QCOMPARE(back.xValues, r.xValues);
    for (int k = 0; k < 3; ++k) {
        QCOMPARE(back.series[k].bandCounts, r.series[k].bandCounts);
        QVERIFY(sameTimes(back.series[k].frameTimes, r.series[k].frameTimes));
        QCOMPARE(back.series[k].droppedFrames, r.series[k].droppedFrames);
    }
    QCOMPARE(back.models.size(), 2);
    QCOMPARE(back.models[0].rawStop, 450.25);
    QCOMPARE(back.models[1].error, -1.0f);
    QVERIFY(sameTimes(back.errors, r.errors));
    // Also covers the exposure, which is not compared on its own above but opens this text.
    QCOMPARE(back.dataText(), r.dataText());

    const QJsonObject o = QJsonDocument::fromJson(python({QStringLiteral("read"), path})).object();
    // Catches a failed script run before the missing keys below read as zeros and empty strings.
    QVERIFY(!o.isEmpty());
    QCOMPARE(o[QStringLiteral("magic")].toInt(), 0x0BB1BB41);
    QCOMPARE(o[QStringLiteral("version")].toInt(), 4);
    QCOMPARE(o[QStringLiteral("title")].toString(), r.title);
    QCOMPARE(o[QStringLiteral("tolerated")].toInt(), 3);
    QCOMPARE(o[QStringLiteral("roi")].toBool(), true);
    QCOMPARE(o[QStringLiteral("modelResampled")].toBool(), false);
    QCOMPARE(o[QStringLiteral("exposure")].toDouble(), 2.5);
    QCOMPARE(numbers(o[QStringLiteral("x")]), r.xValues);
    QVERIFY(
        sameTimes(numbers(o[QStringLiteral("resampled")].toObject()[QStringLiteral("times")]), r.series[1].frameTimes));
    QCOMPARE(numbers(o[QStringLiteral("raw")].toObject()[QStringLiteral("dropped")]), QVector<double>({0, 1, 0, 5}));
    const QJsonArray records = o[QStringLiteral("records")].toArray();
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0].toObject()[QStringLiteral("roiStart")].toInt(), 4);
    QCOMPARE(records[0].toObject()[QStringLiteral("error")].toDouble(), 0.125);
    QCOMPARE(records[1].toObject()[QStringLiteral("error")].toDouble(), -1.0);
    QVERIFY(sameTimes(numbers(o[QStringLiteral("errors")]), r.errors));
}

void TestBenchmarkResults::olderVersions_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("3: flag from resampling support") << 3;
    QTest::newRow("1: raw bands from the x values") << 1;
}

void TestBenchmarkResults::olderVersions()
{
    QFETCH(int, version);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.dat"));
    python({QStringLiteral("write"), QString::number(version), path});
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    VexaBenchmarkResults r;
    // Set before reading because a version 1 file has no model band counts: read must leave these
    // in place, which the version 1 branch checks.
    r.series[VexaBenchmarkResults::Model].bandCounts = {7, 8};
    QCOMPARE(r.read(&f), 0);
    QCOMPARE(r.title, QStringLiteral("Old title"));
    QCOMPARE(r.tolerated, 5);
    QVERIFY(r.modelUsesResampled);
    QCOMPARE(r.models.size(), 1);
    QCOMPARE(r.models[0].resamplingStop, 499.0);
    QCOMPARE(r.errors.size(), 2);
    if (version == 3) {
        // These counts come from the series itself; in version 1 the x values 20 and 100 have to
        // stand in.
        QCOMPARE(r.series[0].bandCounts, QVector<int32_t>({21, 101}));
        QVERIFY(std::isnan(r.series[2].frameTimes[1]));
    } else {
        QCOMPARE(r.series[VexaBenchmarkResults::Raw].bandCounts, QVector<int32_t>({20, 100}));
        QCOMPARE(r.series[VexaBenchmarkResults::Resampled].bandCounts, QVector<int32_t>({20, 100}));
        QCOMPARE(r.series[VexaBenchmarkResults::Model].bandCounts, QVector<int32_t>({7, 8}));
        QCOMPARE(r.series[VexaBenchmarkResults::Model].frameTimes, QVector<double>({5, 6}));
        QCOMPARE(r.series[VexaBenchmarkResults::Raw].droppedFrames, QVector<int32_t>({1, 2}));
    }
}

void TestBenchmarkResults::refusedHeaders_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("code");
    // Only the last magic byte is off (42 for 41) and the version after it is a valid 4, so the
    // refusal must come from the magic.
    QTest::newRow("magic") << QByteArray::fromHex("0BB1BB4200040000") << -1;
    // Versions 5 and 0 lie just outside the accepted range. The bytes end right after the version,
    // so it must be refused before anything further is read.
    QTest::newRow("version 5") << QByteArray::fromHex("0BB1BB410005") << -2;
    QTest::newRow("version 0") << QByteArray::fromHex("0BB1BB410000") << -2;
}

void TestBenchmarkResults::refusedHeaders()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, code);
    // Starts from filled results to show that a refused header leaves the existing title alone.
    VexaBenchmarkResults r = sweep();
    QBuffer b(&bytes);
    b.open(QIODevice::ReadOnly);
    QCOMPARE(r.read(&b), code);
    QCOMPARE(r.title, sweep().title);
}

// The limits apply to the truncated value: 2147483647.75 becomes 2147483647 and passes, while
// 2147483648 is refused. The check must precede the conversion, since casting an out-of-range
// double to an integer is undefined in C++. The count is unused in refused rows.
void TestBenchmarkResults::version1XValuesThatAreNoBandCounts_data()
{
    QTest::addColumn<QString>("x");
    QTest::addColumn<bool>("read");
    QTest::addColumn<int>("count");
    QTest::newRow("largest int") << QStringLiteral("2147483647") << true << 2147483647;
    QTest::newRow("fraction truncated") << QStringLiteral("20.5") << true << 20;
    QTest::newRow("zero") << QStringLiteral("0") << true << 0;
    QTest::newRow("negative fraction truncated towards zero") << QStringLiteral("-7.9") << true << -7;
    QTest::newRow("just below 2^31") << QStringLiteral("2147483647.75") << true << 2147483647;
    QTest::newRow("just above -2^31 - 1") << QStringLiteral("-2147483648.75") << true << int(INT32_MIN);
    QTest::newRow("2^31") << QStringLiteral("2147483648") << false << 0;
    QTest::newRow("-2^31 - 1") << QStringLiteral("-2147483649") << false << 0;
    QTest::newRow("3e9") << QStringLiteral("3e9") << false << 0;
    QTest::newRow("1e175") << QStringLiteral("1e175") << false << 0;
    QTest::newRow("NaN") << QStringLiteral("nan") << false << 0;
    QTest::newRow("infinite") << QStringLiteral("-inf") << false << 0;
}

// Version 1 files hold the raw band counts only as their x values, which become the counts truncated; one no int32
// holds is damage.
void TestBenchmarkResults::version1XValuesThatAreNoBandCounts()
{
    QFETCH(QString, x);
    QFETCH(bool, read);
    QFETCH(int, count);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.dat"));
    // The first x value is always a valid 20, so the second alone decides the outcome.
    python({QStringLiteral("write"), QStringLiteral("1"), path, QStringLiteral("20"), x});
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    VexaBenchmarkResults r;
    if (read) {
        QCOMPARE(r.read(&f), 0);
        QCOMPARE(r.series[VexaBenchmarkResults::Raw].bandCounts, QVector<int32_t>({20, count}));
        return;
    }
    QCOMPARE(r.read(&f), -3);
    // The expected number goes through the same default formatting, which keeps six significant
    // digits: 2147483648 appears as 2.14748e+09.
    QCOMPARE(r.damageText(), QStringLiteral("x value %1 is no band count").arg(x.toDouble()));
}

void TestBenchmarkResults::texts()
{
    VexaBenchmarkResults r = sweep();
    // Frame times are in milliseconds and the rate is 1000 divided by them, so 1.25 gives 800. A
    // NaN time leaves its cell empty in both rows but keeps the tab, so later columns stay
    // aligned.
    QCOMPARE(r.dataText(),
             QStringLiteral("Exposure\t2.5"
                            "\n\nRaw calibrated\n  Bands\t20\t100\t200\t224"
                            "\n  Frame times\t2.000000\t2.500000\t4.000000\t8.000000"
                            "\n  Framerate\t500.000000\t400.000000\t250.000000\t125.000000"
                            "\n  Dropped frames\t0\t1\t0\t5"
                            "\n\nResampled\n  Bands\t20\t100\t200\t224"
                            "\n  Frame times\t1.250000\t\n  Framerate\t800.000000\t\n  Dropped frames\t0\t100"
                            "\n\nModel\n  Bands\t20\t100\t200\t224"
                            "\n  Frame times\t3.000000\t\n  Framerate\t333.333333\t\n  Dropped frames\t0\t100"));
    QCOMPARE(
        r.headerText(400, 1000, 2.5),
        QStringLiteral("Sim camera, CPU\n100 frames, no updates, 640 samples\nResampling from 400 to 1000, step 2.5"));
    // Only the times are cleared; band counts and dropped frames stay. Without times the
    // resampling line leaves the header and both blocks leave the data text.
    r.series[VexaBenchmarkResults::Resampled].frameTimes.clear();
    r.series[VexaBenchmarkResults::Model].frameTimes.clear();
    QCOMPARE(r.headerText(400, 1000, 2.5), QStringLiteral("Sim camera, CPU\n100 frames, no updates, 640 samples"));
    // Six line breaks are the raw block alone: two before its heading and one before each of its
    // four rows.
    QCOMPARE(r.dataText().count(QLatin1Char('\n')), 6);
}

QTEST_GUILESS_MAIN(TestBenchmarkResults)
#include "tst_benchmarkresults.moc"
