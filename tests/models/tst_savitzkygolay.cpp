// Savitzky-Golay preprocessing stage: coefficients against scipy, the banded matrix, filtering against numpy,
// chunked filtering, and the preprocessing set-up of both models.

#include "compute/VexaArrayOps.h"
#include "data/VexaDataSet.h"
#include "models/VexaAFDataSet.h"
#include "models/VexaAFPipelineM7.h"
#include "models/VexaClassifier.h"
#include "models/VexaRegressor.h"
#include "support/VexaPyOracle.h"

#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {
// At namespace scope because a Qt message handler is a plain function pointer and can capture
// nothing; chunkedTransform resets it to zero before it counts.
int g_chunkLines = 0;
// While this handler is installed, nothing reaches the normal output: a message that equals "s8 e"
// exactly is counted, and any other is dropped.
void countChunkLines(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    if (msg == QLatin1String("s8 e"))
        ++g_chunkLines;
}

// Pairs of derivative and window length. Both Python scripts below repeat these 17 pairs by hand,
// so a pair added here must be added there too: initTestCase compares the counts, and
// transformMatchesNumpy reads one result file per pair.
const QList<QPair<int, int>> kSupported = {{0, 5},  {0, 7},  {0, 9}, {0, 11}, {0, 13}, {0, 15},
                                           {1, 5},  {1, 7},  {1, 9}, {1, 11}, {1, 13}, {1, 15},
                                           {1, 19}, {1, 27}, {2, 9}, {2, 15}, {2, 19}};
} // namespace

// Qt Test runs initTestCase before the other slots and skips them if it fails, so the coefficient
// test can rely on a filled table. The remaining slots do not read that table and build their own
// stages.
class TestSavitzkyGolay : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void coefficientsMatchScipy_data();
    void coefficientsMatchScipy();
    void setup_data();
    void setup();
    void transformMatchesNumpy();
    void polynomials_data();
    void polynomials();
    void chunkedTransform();
    void modelPreprocessing();

private:
    // The scripts name their files relative to this directory, which is deleted with the test
    // object.
    QTemporaryDir m_dir;
    // Keyed by (derivative, window), each entry holding the coefficients in the order in which
    // they multiply ascending bands. Looking up an absent pair yields an empty vector, which the
    // size comparison in coefficientsMatchScipy then rejects.
    QMap<QPair<int, int>, std::vector<double>> m_scipy;
};

void TestSavitzkyGolay::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Orders chosen independently of the stage: the fits of order 2k and 2k+1 share their even-term
    // coefficients, those of 2k-1 and 2k their odd ones, so any of each pair gives the same filter.
    const QString script = QStringLiteral(
        "from scipy.signal import savgol_coeffs\n"
        "pairs = [(0,5),(0,7),(0,9),(0,11),(0,13),(0,15),(1,5),(1,7),(1,9),(1,11),(1,13),(1,15),(1,19),(1,27),"
        "(2,9),(2,15),(2,19)]\n"
        "order = {0: lambda w: 3, 1: lambda w: 2, 2: lambda w: 3 if w == 9 else 5}\n"
        "for d, w in pairs:\n"
        "    c = savgol_coeffs(w, order[d](w), deriv=d, use='dot')\n"
        "    if d == 2: c = c / 2.0\n"
        "    print(d, w, ' '.join(repr(float(x)) for x in c))\n");
    // The script prints with repr, whose digits read back to the same double, so the text detour
    // costs no precision. With use='dot' the coefficients are not reversed for convolution;
    // reversed ones would flip the sign of the first derivative. The second derivative is halved
    // because a fitted a*t*t has the derivative 2a, and the stage delivers a.
    QByteArray out;
    QString err;
    QVERIFY2(oracle::run(m_dir.path(), script, &out, &err), qPrintable(err));
    for (const QByteArray &line : out.split('\n')) {
        // A line reads "derivative window c0 c1 ...". The empty piece after the last newline
        // splits into a single field and is skipped.
        const QList<QByteArray> f = line.split(' ');
        if (f.size() < 3)
            continue;
        std::vector<double> c;
        for (int i = 2; i < f.size(); ++i)
            c.push_back(f[i].toDouble());
        m_scipy[{f[0].toInt(), f[1].toInt()}] = c;
    }
    // The map keeps one entry per distinct pair, so a missing or repeated pair in the script shows
    // up here as a smaller count.
    QCOMPARE(m_scipy.size(), kSupported.size());
}

void TestSavitzkyGolay::coefficientsMatchScipy_data()
{
    QTest::addColumn<int>("derivative");
    QTest::addColumn<int>("window");
    for (const auto &p : kSupported)
        QTest::addRow("d%d-w%d", p.first, p.second) << p.first << p.second;
}

void TestSavitzkyGolay::coefficientsMatchScipy()
{
    QFETCH(int, derivative);
    QFETCH(int, window);
    const std::vector<float> c = VexaAFPipelineM7::coefficients(derivative, window);
    const std::vector<double> ref = m_scipy.value({derivative, window});
    QCOMPARE(c.size(), ref.size());
    // The absolute part carries the comparison where the reference is zero or nearly so, as at the
    // centre of a first derivative; the relative part follows larger values. For 17/35 = 0.4857
    // the allowance is about 5.9e-7.
    for (size_t i = 0; i < c.size(); ++i)
        QVERIFY2(std::fabs(double(c[i]) - ref[i]) <= 1e-7 + 1e-6 * std::fabs(ref[i]),
                 qPrintable(QStringLiteral("coefficient %1: %2 vs %3").arg(i).arg(c[i]).arg(ref[i])));
    // The 15-band second derivative is the squared term of an order-4 fit, not the derivative itself.
    if (derivative == 2 && window == 15) {
        // The filter is symmetric, so eight values describe all fifteen: index 0 mirrors 14, 6
        // mirrors 8, and 7 is the centre. The list is rounded to six decimals, hence the bound of
        // 1e-6.
        const double listed[] = {-0.013996, 0.013351, 0.020069, 0.014369, 0.002967, -0.008909, -0.017527, -0.020649};
        for (int i = 0; i < 8; ++i) {
            QVERIFY(std::fabs(c[size_t(i)] - listed[i]) < 1e-6);
            QCOMPARE(c[size_t(14 - i)], c[size_t(i)]);
        }
    }
}

void TestSavitzkyGolay::setup_data()
{
    QTest::addColumn<int>("inputs");
    QTest::addColumn<int>("derivative");
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("outputs");
    // A window fits at inputs - window + 1 positions, here 10 - 5 + 1 = 6. Rows that expect -1
    // carry 0 outputs only as a filler, since setup() returns before reading it.
    QTest::newRow("10 bands smoothing 5") << 10 << 0 << 5 << 0 << 6;
    QTest::newRow("window equals bands") << 5 << 0 << 5 << 0 << 1;
    QTest::newRow("fewer bands than window") << 4 << 0 << 5 << -1 << 0;
    QTest::newRow("even window") << 100 << 1 << 6 << -1 << 0;
    // Windows are checked per derivative, not against one common list: 5 is valid for derivatives
    // 0 and 1 but not for 2, and 19, refused for smoothing in the last row, is valid for 1 and 2.
    QTest::newRow("second derivative window 5") << 100 << 2 << 5 << -1 << 0;
    QTest::newRow("derivative 3") << 100 << 3 << 5 << -1 << 0;
    QTest::newRow("negative derivative") << 100 << -1 << 5 << -1 << 0;
    QTest::newRow("first derivative 27") << 30 << 1 << 27 << 0 << 4;
    QTest::newRow("smoothing 19 unsupported") << 100 << 0 << 19 << -1 << 0;
}

void TestSavitzkyGolay::setup()
{
    QFETCH(int, inputs);
    QFETCH(int, derivative);
    QFETCH(int, window);
    QFETCH(int, result);
    QFETCH(int, outputs);
    VexaAFPipelineM7 stage;
    QCOMPARE(stage.setup(inputs, derivative, window), result);
    if (result != 0)
        return;
    QCOMPARE(stage.outputCount, outputs);
    QCOMPARE(stage.weights.dims(), vx::Dims(inputs, outputs));
    QCOMPARE(stage.offsets.dims(), vx::Dims(1, outputs));
    // QCOMPARE on floating-point values is relative, so against an expected zero it accepts
    // nothing but zero. The same holds for the entries outside the window below.
    QCOMPARE(vx::maxAll(vx::abs(stage.offsets)), 0.0);
    // Column j holds the window in rows j .. j + w - 1 and nothing else.
    const std::vector<float> c = VexaAFPipelineM7::coefficients(derivative, window);
    const std::vector<float> w = stage.weights.host<float>();
    for (int j = 0; j < outputs; ++j)
        for (int r = 0; r < inputs; ++r) {
            // The matrix is stored column by column, so row r of column j is at j * inputs + r.
            // With 10 inputs and a window of 5, column 2 holds c[0] to c[4] in rows 2 to 6 and
            // zeros elsewhere.
            const float expected = (r >= j && r < j + window) ? c[size_t(r - j)] : 0.0f;
            QCOMPARE(w[size_t(j * inputs + r)], expected);
        }
    if (inputs == 10 && derivative == 0) {
        // The classic five-point smoothing weights over 35. They sum to 35, so a constant spectrum
        // keeps its level; only column 0 is looked at, where the window starts in row 0.
        const float five[] = {-3, 12, 17, 12, -3};
        for (int r = 0; r < 5; ++r)
            QVERIFY(std::fabs(w[size_t(r)] - five[r] / 35.0f) < 1e-7f);
    }
}

void TestSavitzkyGolay::transformMatchesNumpy()
{
    // 40 bands leave room for the widest window: 27 still gives 14 outputs.
    const int bands = 40, m = 300;
    vx::setSeed(7);
    const vx::Array X = vx::randu(vx::Dims(bands, m)) * 100.0;
    // The array lies in memory sample after sample, 40 bands each, which is what numpy's row-major
    // reshape(300, 40) expects; no transpose is needed on either side.
    oracle::writeFloats(m_dir.filePath("spectra.f32"), X.host<float>());
    // QString::arg replaces only a percent sign followed by a digit, so the Python %d placeholders
    // survive. np.correlate does not flip the coefficients, and 'valid' keeps only full overlaps,
    // giving the same bands - w + 1 values per spectrum as the stage.
    const QString script =
        QStringLiteral(
            "import numpy as np\nfrom scipy.signal import savgol_coeffs\n"
            "x = np.fromfile('spectra.f32', dtype=np.float32).reshape(%1, %2).astype(np.float64)\n"
            "for d, w in [(0,5),(0,7),(0,9),(0,11),(0,13),(0,15),(1,5),(1,7),(1,9),(1,11),(1,13),(1,15),(1,19),"
            "(1,27),(2,9),(2,15),(2,19)]:\n"
            "    order = {0: 3, 1: 2, 2: 3 if w == 9 else 5}[d]\n"
            "    c = savgol_coeffs(w, order, deriv=d, use='dot') / (2.0 if d == 2 else 1.0)\n"
            "    y = np.stack([np.correlate(col, c, 'valid') for col in x])\n"
            "    y.astype(np.float32).tofile('filtered_%d_%d.f32' % (d, w))\n")
            .arg(m)
            .arg(bands);
    QString err;
    QVERIFY2(oracle::run(m_dir.path(), script, nullptr, &err), qPrintable(err));
    for (const auto &p : kSupported) {
        VexaAFPipelineM7 stage;
        QCOMPARE(stage.setup(bands, p.first, p.second), 0);
        const std::vector<float> y = stage.transform(X).host<float>();
        const std::vector<float> ref =
            oracle::readFloats(m_dir.filePath(QStringLiteral("filtered_%1_%2.f32").arg(p.first).arg(p.second)));
        QCOMPARE(y.size(), ref.size());
        // Inputs reach 100 and the stage sums in single precision against a double reference. A
        // result of 50 may be off by 2e-4 + 5e-4 = 7e-4.
        for (size_t i = 0; i < y.size(); ++i)
            QVERIFY2(std::fabs(y[i] - ref[i]) <= 2e-4f + 1e-5f * std::fabs(ref[i]),
                     qPrintable(QStringLiteral("d%1 w%2 value %3: %4 vs %5")
                                    .arg(p.first)
                                    .arg(p.second)
                                    .arg(i)
                                    .arg(y[i])
                                    .arg(ref[i])));
    }
}

void TestSavitzkyGolay::polynomials_data()
{
    QTest::addColumn<int>("derivative");
    QTest::addColumn<int>("window");
    for (const auto &p : kSupported)
        QTest::addRow("d%d-w%d", p.first, p.second) << p.first << p.second;
}

void TestSavitzkyGolay::polynomials()
{
    QFETCH(int, derivative);
    QFETCH(int, window);
    const int bands = 40;
    // Three spectra of 40 bands one after another: a least-squares polynomial fit has a known
    // answer for each, so this test needs no Python reference.
    std::vector<float> host(size_t(bands) * 3);
    for (int b = 0; b < bands; ++b) {
        host[size_t(b)] = 7.5f;                            // constant
        host[size_t(bands + b)] = float(b);                // ramp
        host[size_t(2 * bands + b)] = float(b) * float(b); // square
    }
    VexaAFPipelineM7 stage;
    QCOMPARE(stage.setup(bands, derivative, window), 0);
    const std::vector<float> y = stage.transform(vx::Array(vx::Dims(bands, 3), host.data())).host<float>();
    // Integer division gives the distance from the window's first band to its centre. For a window
    // of 15, h is 7, so output 0 belongs to band 7 and the smoothed ramp starts at 7.
    const int out = stage.outputCount, h = window / 2;
    for (int j = 0; j < out; ++j) {
        const float constant = y[size_t(j)], ramp = y[size_t(out + j)], square = y[size_t(2 * out + j)];
        const float centre = float(j + h);
        if (derivative == 0) {
            QVERIFY(std::fabs(constant - 7.5f) < 1e-4f);
            QVERIFY(std::fabs(ramp - centre) < 1e-3f); // output j is the band j + h
        } else if (derivative == 1) {
            QVERIFY(std::fabs(constant) < 1e-4f);
            QVERIFY(std::fabs(ramp - 1.0f) < 1e-4f);
        } else {
            QVERIFY(std::fabs(constant) < 1e-4f);
            // The derivative of b * b taken twice is 2, but the stage returns the squared term, so
            // 1 is expected. The bound is wider than for the ramp because values up to 39 * 39 =
            // 1521 must cancel in the sum.
            QVERIFY2(std::fabs(square - 1.0f) < 2e-3f, qPrintable(QString::number(square)));
        }
    }
}

void TestSavitzkyGolay::chunkedTransform()
{
    // Eight outputs keep the product in the stage's own kernel, whose sums per column do not depend on the other
    // columns: a threaded BLAS product may round the columns at its partition edges differently with the core
    // count, and the chunked and whole results must agree to the bit.
    VexaAFPipelineM7 stage;
    QCOMPARE(stage.setup(12, 1, 5), 0);
    vx::setSeed(3);
    const vx::Array X = vx::randu(vx::Dims(12, 12001));
    VexaAFDataSet set(12001, 12);
    set.data = X;

    g_chunkLines = 0;
    // The previous handler goes back before the first check, because a failing QCOMPARE returns at
    // once and would leave the counting handler swallowing the messages of later tests.
    QtMessageHandler previous = qInstallMessageHandler(countChunkLines);
    const vx::Array chunked = stage.transform(X);
    const int afterChunked = g_chunkLines;
    // The column range includes both ends, so this passes 4999 columns, one short of the chunk
    // size.
    stage.transform(X.cols(0, 4998));
    const int afterSmall = g_chunkLines;
    // Must add no chunk line although it has 12001 samples: it computes the product in one piece
    // and so provides the whole result to compare the chunked one with.
    std::unique_ptr<VexaAFDataSet> whole(stage.transformDataSet(set));
    qInstallMessageHandler(previous);

    QCOMPARE(afterChunked, 3);          // 5000 + 5000 + 2001
    QCOMPARE(afterSmall, afterChunked); // below 5000 columns: one product, no line
    QCOMPARE(g_chunkLines, afterChunked);
    QCOMPARE(whole->featureCount, 8);
    QCOMPARE(whole->sampleCount, 12001);
    QCOMPARE(vx::maxAll(vx::abs(chunked - whole->data)), 0.0);
}

void TestSavitzkyGolay::modelPreprocessing()
{
    VexaClassifier classifier;
    // The stage takes its input size from this count, so it has to be set first: 20 bands and a
    // window of 5 give 16 outputs.
    classifier.inputBandCount = 20;
    QCOMPARE(classifier.setPreprocessing(true, 0, 5), 0);
    QVERIFY(classifier.preprocessing);
    QCOMPARE(classifier.preprocessing->inputCount, 20);
    QCOMPARE(classifier.preprocessing->outputCount, 16);
    QCOMPARE(classifier.setPreprocessing(true, 0, 6), -1);
    QVERIFY(!classifier.preprocessing); // the old stage is gone even though the new one failed
    QCOMPARE(classifier.setPreprocessing(true, 2, 9), 0);
    QCOMPARE(classifier.setPreprocessing(false, 2, 9), 0);
    QVERIFY(!classifier.preprocessing);

    VexaRegressor regressor;
    // Unlike the classifier, the regressor takes its band count from the training set and refuses
    // any change without one, even switching the stage off, as the end of this test shows: the old
    // stage then stays.
    QCOMPARE(regressor.setPreprocessing(true, 1, 5), -1); // no training set: nothing changes
    QVERIFY(!regressor.prep);
    // The 30 is the band count: a window of 27 leaves 30 - 27 + 1 = 4 outputs.
    VexaDataSet training(false, 4, 30, 1);
    regressor.setTrainingSet(&training);
    QCOMPARE(regressor.setPreprocessing(true, 1, 27), 0);
    QVERIFY(regressor.prep);
    QCOMPARE(regressor.prep->outputCount, 4);
    regressor.setTrainingSet(nullptr);
    QCOMPARE(regressor.setPreprocessing(false, 0, 0), -1);
    QVERIFY(regressor.prep);
}

QTEST_GUILESS_MAIN(TestSavitzkyGolay)
#include "tst_savitzkygolay.moc"
