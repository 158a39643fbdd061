// Visualisation algorithms: wavelength-to-band mapping, the eleven formulas and their rendering, compared with
// numpy on the same synthetic cubes (visalg_oracle.py), and the display range over classes.

#include "images/VexaImage.h"
#include "images/VexaSpectralCube.h"
#include "vexa_paths.h"
#include "views/VexaVisAlg.h"
#include "views/VexaVisImage.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <random>

namespace {

// A small cube whose bands hold positive, zero and (for float) negative values, so that the formulas reach
// their IEEE special cases: 0/0, x/0, square roots and logarithms of negative sums.
struct Cube {
    // Layout 1 interleaves by pixel, 2 by line and 3 by band; type 1 is uint16 and 2 is float.
    // Three different sizes make a mix-up of axes show in the results.
    int w = 9, h = 7, b = 6, layout = 1, type = 1;
    // Both vectors are filled whatever the type, and data() picks the one that matches it.
    std::vector<uint16_t> u16;
    std::vector<float> f32;
    const void *data() const { return type == 1 ? static_cast<const void *>(u16.data()) : f32.data(); }
    // For x 2, y 1, band 3 in the 9 x 7 x 6 cube: layout 1 gives (9 + 2) * 6 + 3 = 69, layout 2
    // gives (6 + 3) * 9 + 2 = 83, layout 3 gives (21 + 1) * 9 + 2 = 200.
    size_t index(int x, int y, int band) const
    {
        if (layout == 1)
            return (size_t(y) * w + x) * b + band;
        if (layout == 2)
            return (size_t(y) * b + band) * w + x;
        return (size_t(band) * h + y) * w + x;
    }
};

// The seed is fixed and the loops run in the same order for every layout, so the three layouts
// hold the same pixels, only stored differently.
Cube makeCube(int layout, int type)
{
    Cube c;
    c.layout = layout;
    c.type = type;
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> v(0, 40);
    c.u16.assign(size_t(c.w * c.h * c.b), 0);
    c.f32.assign(size_t(c.w * c.h * c.b), 0.0f);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            for (int band = 0; band < c.b; ++band) {
                // Drawn before the zeroing below, so that forcing a value to 0 does not shift the
                // random sequence for later samples.
                int value = v(rng);
                if (x == 0)
                    value = 0; // zero sums in column 0
                // Parameters A (bands 0-1) and D (bands 1-2) sum to zero here in the uint16 cube,
                // while B still has band 3: a zero numerator over a divisor that is usually not
                // zero.
                if (x == 1 && band < 3)
                    value = 0;
                const size_t i = c.index(x, y, band);
                c.u16[i] = uint16_t(value);
                // Column 2 turns negative or zero, and row 3 is shifted down by 7, which mixes
                // signs there. All results are multiples of 0.25, so float holds them exactly.
                c.f32[i] = (x == 2 ? -1.5f : 0.25f) * float(value) + (y == 3 ? -7.0f : 0.0f);
            }
    return c;
}

// Two-band parameters over the six bands (A 0-1, B 2-3, C 4-5, D 1-2) at wavelengths 500, 510, ... 550.
const int paramRange[4][2] = {{0, 1}, {2, 3}, {4, 5}, {1, 2}};

// Takes an algorithm through its required order: kind, parameters, end of definition, mapping.
// setKind decides parameterCount, so it must come before the loop. The caller owns the result and
// should check that its state is Ready, as return codes are not looked at here.
VexaVisAlg *readyAlg(int kind)
{
    auto *alg = new VexaVisAlg;
    alg->setKind(kind);
    for (int p = 0; p < alg->parameterCount; ++p)
        alg->setParameter(p, 500 + 10 * paramRange[p][0], 500 + 10 * paramRange[p][1]);
    alg->finishDefinition();
    // Wavelengths are rounded down before matching, so 500.2 answers to 500 and 550.7 to 550. The
    // request 500 + 10 * k therefore finds band k.
    const QVector<double> wl{500.2, 510.0, 520.9, 530.5, 540.0, 550.7};
    alg->mapParametersToWavelengths(6, &wl);
    return alg;
}

// NaN matches NaN, and an infinity matches only one of the same sign. Otherwise b is the
// reference: the tolerance is relative above 1 and absolute below it, so with 1e-6 and b = 50 a
// difference of 0.00005 passes. A tolerance of 0 demands equality.
bool sameFloat(float a, float b, float relTol)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    if (std::isinf(a) || std::isinf(b))
        return a == b;
    return std::fabs(a - b) <= relTol * std::max(1.0f, std::fabs(b));
}

} // namespace

// Checks the visualisation algorithms in two ways: a numpy process recomputes every formula on the
// same cube, and small cases with hand-worked values cover states, mapping, ranges and label
// masks. An algorithm moves from Defining to Defined to Ready, and only then computes samples,
// takes a display range from them and renders indexed pixels. The numpy process is shared by all
// rows of formulasMatchNumpy and answers one request at a time, so a row must read its reply
// before the next one writes.
class TestVisAlg : public QObject {
    Q_OBJECT
private slots:
    // numpy starts once for every row: its start-up would otherwise cost more than the rows themselves.
    void initTestCase()
    {
        m_oracle.start("/usr/bin/python3", {VEXA_TEST_DIR "/visalg_oracle.py"});
        QVERIFY(m_oracle.waitForStarted(60000));
    }
    void cleanupTestCase()
    {
        // Closing the input tells the script that no more requests follow, so that it can end by
        // itself; it is killed only if it has not done so within a minute.
        m_oracle.closeWriteChannel();
        if (!m_oracle.waitForFinished(60000))
            m_oracle.kill();
    }
    void formulasMatchNumpy_data();
    void formulasMatchNumpy();
    void definitionAndMapping();
    void unmappedParameters();
    void imageAndCube();
    void rangeAndMaskedRendering();
    void formulaText_data();
    void formulaText();

private:
    QProcess m_oracle;
};

// Eleven kinds, three layouts and two sample types make 66 rows.
void TestVisAlg::formulasMatchNumpy_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("type");
    for (int kind = 1; kind <= 11; ++kind)
        for (int layout = 1; layout <= 3; ++layout)
            for (int type : {1, 2})
                QTest::addRow("%s, layout %d, %s", qPrintable(VexaVisAlg::kindText(kind)), layout,
                              type == 1 ? "uint16" : "float32")
                    << kind << layout << type;
}

// Sends the cube, the bands and the computed display range to numpy through a file, then compares
// both the values and the rendered indices that come back.
void TestVisAlg::formulasMatchNumpy()
{
    QFETCH(int, kind);
    QFETCH(int, layout);
    QFETCH(int, type);
    const Cube cube = makeCube(layout, type);
    std::unique_ptr<VexaVisAlg> alg(readyAlg(kind));
    QCOMPARE(alg->state, int(VexaVisAlg::Ready));
    QCOMPARE(alg->computeSamples(cube.data(), type, layout, cube.w, cube.h, cube.b), 0);
    // Must run before rendering, since the range decides which index a value gets.
    alg->computeRange();
    QImage *img = alg->renderImage();
    QVERIFY(img);
    QCOMPARE(img->format(), QImage::Format_Indexed8);

    QTemporaryDir dir;
    QFile in(dir.filePath("cube.bin"));
    QVERIFY(in.open(QIODevice::WriteOnly));
    // Six fields and four band pairs fill the 14 integers. All four pairs are sent even for kinds
    // with fewer parameters.
    int32_t head[14] = {cube.w, cube.h, cube.b, layout, type, kind};
    for (int p = 0; p < 4; ++p) {
        head[6 + 2 * p] = paramRange[p][0];
        head[7 + 2 * p] = paramRange[p][1];
    }
    in.write(reinterpret_cast<const char *>(head), sizeof(head));
    in.write(static_cast<const char *>(cube.data()), qint64(cube.w * cube.h * cube.b) * (type == 1 ? 2 : 4));
    // Numpy renders with this same range, so its indices test the mapping alone; the range itself
    // is checked in rangeAndMaskedRendering.
    const float range[2] = {alg->minValue, alg->maxValue};
    in.write(reinterpret_cast<const char *>(range), sizeof(range));
    // Closing flushes the file, which has to be complete before its path is sent.
    in.close();
    QVERIFY2(m_oracle.state() == QProcess::Running, m_oracle.readAllStandardError().constData());
    m_oracle.write((in.fileName() + '\t' + dir.filePath("out.bin") + '\n').toUtf8());
    // One wait may deliver only part of a line, so it repeats until a whole one is there.
    while (!m_oracle.canReadLine())
        QVERIFY2(m_oracle.waitForReadyRead(60000), m_oracle.readAllStandardError().constData());
    QCOMPARE(m_oracle.readLine(), QByteArray("done\n"));
    QFile out(dir.filePath("out.bin"));
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QByteArray bytes = out.readAll();
    const int n = cube.w * cube.h;
    // Each pixel has a 4-byte value and a 1-byte index: 63 pixels give 315 bytes, the values first
    // and the indices from byte 252.
    QCOMPARE(bytes.size(), n * 5);
    const float *expected = reinterpret_cast<const float *>(bytes.constData());
    const uint8_t *indices = reinterpret_cast<const uint8_t *>(bytes.constData()) + 4 * n;
    // log10 may differ from numpy's in the last bit; everything else is exact IEEE single precision.
    const float tol = kind == 10 ? 1e-6f : 0.0f;
    int special = 0;
    for (int y = 0; y < cube.h; ++y)
        for (int x = 0; x < cube.w; ++x) {
            const int p = y * cube.w + x;
            const float got = alg->valueAt(y, x);
            QVERIFY2(sameFloat(got, expected[p], tol),
                     qPrintable(QString("pixel %1,%2: %3 vs %4").arg(x).arg(y).arg(got).arg(expected[p])));
            // With the logarithm a last-bit difference can carry a value over an index boundary,
            // so the index is compared only where the values agree exactly.
            if (tol == 0.0f || std::fabs(got - expected[p]) == 0.0f)
                QCOMPARE(int(img->constScanLine(y)[x]), int(indices[p]));
            special += !std::isfinite(got);
        }
    if (kind == 2 || kind == 4 || kind == 10)
        QVERIFY(special > 0); // the cube does reach the special cases
}

// Walks one algorithm through its states; each refused call must leave the kind or state as it
// was.
void TestVisAlg::definitionAndMapping()
{
    VexaVisAlg alg;
    QCOMPARE(alg.colorTable.size(), 256);
    QCOMPARE(alg.colorTable[17], qRgb(17, 17, 17));
    QCOMPARE(alg.setParameter(0, 600, 600), -1); // no kind yet
    QCOMPARE(alg.setKind(4), 0);
    QCOMPARE(alg.setKind(2), -1);
    QCOMPARE(alg.kind, 4);
    QCOMPARE(alg.parameterCount, 2);
    QCOMPARE(alg.setParameter(2, 1, 2), -1);
    QCOMPARE(alg.setParameter(0, 600, 600), 0);
    // A start of 0 is accepted here and refused only by finishDefinition, which leaves the state
    // at Defining so that the parameter can be set again.
    QCOMPARE(alg.setParameter(1, 0, 650), 0);
    QCOMPARE(alg.finishDefinition(), -1);
    QCOMPARE(alg.state, int(VexaVisAlg::Defining));
    QCOMPARE(alg.formulaText(-1), QStringLiteral("Invalid"));
    QCOMPARE(alg.setParameter(1, 600, 650), 0);
    QCOMPARE(alg.finishDefinition(), 0);

    // A mapping needs as many wavelengths as bands.
    const QVector<double> wl{598.7, 600.9, 601.2, 649.9, 650.0, 650.4, 651.0};
    // Seven wavelengths for six bands are refused before any mapping, so the state stays Defined
    // and does not become Unmapped.
    QCOMPARE(alg.mapParametersToWavelengths(6, &wl), -1);
    QCOMPARE(alg.state, int(VexaVisAlg::Defined));
    QCOMPARE(alg.mapParametersToWavelengths(7, &wl), 0);
    QCOMPARE(alg.state, int(VexaVisAlg::Ready));
    QCOMPARE(alg.parameter(0)->bandStart, 1); // 600.9 rounds down to 600
    QCOMPARE(alg.parameter(0)->bandEnd, 1);
    QCOMPARE(alg.parameter(1)->bandStart, 1);
    // 650.0 and 650.4 both round down to 650; the end of a range takes the last matching band, 5
    // and not 4.
    QCOMPARE(alg.parameter(1)->bandEnd, 5); // 650.4 rounds down to 650
    QVERIFY(!alg.parameter(2));
    // The 9s are markers: a failed lookup must not write to its outputs.
    int first = 9, last = 9;
    QCOMPARE(alg.bandRangeForWavelengths(700, 800, &first, &last), -1);
    QCOMPARE(first, 9);
    QCOMPARE(alg.bandForWavelength(651), 6);

    // Moving a parameter maps it against the wavelengths held.
    QCOMPARE(alg.updateParameter(0, 640, 641), 0);
    QCOMPARE(alg.state, int(VexaVisAlg::Unmapped));
    QCOMPARE(alg.parameter(0)->bandStart, -1);
    QCOMPARE(alg.updateParameter(0, 649, 649), 0);
    QCOMPARE(alg.state, int(VexaVisAlg::Ready));
    QCOMPARE(alg.parameter(0)->bandStart, 3);
    QCOMPARE(alg.updateParameter(5, 649, 649), -1);
}

void TestVisAlg::unmappedParameters()
{
    VexaVisAlg alg;
    alg.setKind(2);
    alg.setParameter(0, 600, 600);
    alg.setParameter(1, 700, 700);
    alg.finishDefinition();
    const QVector<double> wl{600.0, 650.0};
    // 600 maps to band 0, but nothing matches 700, so the call fails at the second parameter.
    QCOMPARE(alg.mapParametersToWavelengths(2, &wl), -1);
    QCOMPARE(alg.state, int(VexaVisAlg::Unmapped));
    QCOMPARE(alg.parameter(0)->bandStart, 0); // parameters before the failing one keep their new bands
    QCOMPARE(alg.formulaText(0), QStringLiteral("Invalid"));
    const std::vector<uint16_t> data(4 * 2, 1);
    QCOMPARE(alg.computeSamples(data.data(), 1, 1, 2, 2, 2), -1);
    // No samples were computed, so there is nothing to render and the result is null.
    QVERIFY(!alg.renderImage());

    // Bands mapped against an image are refused on a cube with fewer bands.
    const QVector<double> wl3{600.0, 650.0, 700.0};
    // The same definition can be mapped again once the wavelengths include 700. B now points at
    // band 2, which the two-band data below does not have.
    QCOMPARE(alg.mapParametersToWavelengths(3, &wl3), 0);
    QCOMPARE(alg.computeSamples(data.data(), 1, 1, 2, 2, 2), -1);
    QCOMPARE(alg.valueAt(0, 0), 0.0f);
}

void TestVisAlg::imageAndCube()
{
    // The image gives bands and wavelengths, the cube its samples per line (width) and lines (height).
    VexaImage image(QStringLiteral("scan"));
    image.bandCount = 3;
    image.setWavelengths(new QVector<double>{600.0, 610.0, 620.0});
    VexaVisAlg alg;
    alg.setKind(4);
    alg.setParameter(0, 600, 600);
    alg.setParameter(1, 610, 620);
    alg.finishDefinition();
    QCOMPARE(alg.mapParametersToBands(&image), 0);
    QCOMPARE(alg.parameter(1)->bandEnd, 2);

    VexaSpectralCube cube(1, 2); // uint16, band-interleaved by line
    cube.width = 5;
    cube.lines = 2;
    cube.bands = 3;
    cube.setData(VexaSpectralCube::allocateSamples(cube.sampleCount(), 1));
    auto *s = static_cast<uint16_t *>(cube.data);
    // Band 0 holds 10 * (x + 1) + y, and bands 1 and 2 hold 2 and 3 throughout.
    for (int y = 0; y < 2; ++y)
        for (int b = 0; b < 3; ++b)
            for (int x = 0; x < 5; ++x)
                s[(y * 3 + b) * 5 + x] = uint16_t(b == 0 ? 10 * (x + 1) + y : 1 + b);
    QCOMPARE(alg.compute(&cube), 0);
    QCOMPARE(alg.result->width, 5);
    QCOMPARE(alg.result->height, 2);
    QCOMPARE(alg.valueAt(1, 4), 51.0f / 5.0f);
    QCOMPARE(alg.compute(nullptr), -1);
    QCOMPARE(alg.mapParametersToBands(nullptr), -1);
}

void TestVisAlg::rangeAndMaskedRendering()
{
    std::unique_ptr<VexaVisAlg> alg(readyAlg(4)); // A / B
    const int w = 4, h = 2, b = 6;
    // BSQ float cube: A = 2 * (band 0 + band 1), B = band 2 + band 3.
    std::vector<float> cube(size_t(w * h * b), 0.0f);
    // Bands 0 and 1 both hold a[p], so A is 2 * a[p]. Band 3 stays zero, so B is bb[p]. Pixel 4
    // becomes 0 / 0 and pixel 7 becomes 14 / 0.
    const float a[8] = {1, 2, 3, 4, 0, 5, 6, 7};
    const float bb[8] = {1, 1, 1, 1, 0, 1, 1, 0};
    for (int p = 0; p < w * h; ++p) {
        cube[size_t(0 * w * h + p)] = a[p];
        cube[size_t(1 * w * h + p)] = a[p];
        cube[size_t(2 * w * h + p)] = bb[p];
    }
    QCOMPARE(alg->computeSamples(cube.data(), 2, 3, w, h, b), 0);
    // Values: 2 4 6 8 / NaN 10 12 +inf.
    QCOMPARE(alg->valueAt(1, 1), 10.0f);
    QVERIFY(std::isnan(alg->valueAt(1, 0)));
    // A line past the end reads as 0.
    QCOMPARE(alg->valueAt(h, 0), 0.0f);
    alg->computeRange();
    QCOMPARE(alg->minValue, 2.0f);
    // The infinite pixel is left out of the range, otherwise no finite value could be scaled.
    QCOMPARE(alg->maxValue, 12.0f);
    QImage *img = alg->renderImage();
    QCOMPARE(int(img->pixelIndex(0, 0)), 3);
    QCOMPARE(int(img->pixelIndex(2, 1)), 254);
    QCOMPARE(int(img->pixelIndex(3, 1)), 255);
    QCOMPARE(int(img->pixelIndex(0, 1)), 1);
    // 4 * 25.1 + 3 - 50.2 = 53.2, so index 53.
    QCOMPARE(int(img->pixelIndex(1, 0)), int(std::floor(4.0f * (251.0f / 10.0f) + (3.0f - 2.0f * 251.0f / 10.0f))));

    // Labels: 0 skipped, 1 included, 2 not included, 9 beyond the class vector (not included).
    QImage labels(w, h, QImage::Format_Indexed8);
    // Class 0 is marked as included below, yet label 0 is still skipped because it is passed as
    // the label to skip.
    const uint8_t lab[8] = {1, 2, 1, 9, 1, 1, 0, 1};
    for (int p = 0; p < w * h; ++p)
        labels.scanLine(p / w)[p % w] = lab[p];
    const QVector<bool> included{true, true, false};
    // The first counted pixel is NaN: it must not decide the range.
    alg->computeRangeOverClasses(&labels, &included, 0);
    QCOMPARE(alg->minValue, 2.0f);
    // The 12 lies under label 0 and does not count, so the maximum drops to 10.
    QCOMPARE(alg->maxValue, 10.0f);
    img = alg->renderImageMasked(&labels, &included, 0);
    QVERIFY(img);
    // Classes not included give 0, while the skipped label gives 1, the same index as NaN. Pixel 2
    // has the value 6: 188.25 + 3 - 62.75 = 128.5, so 128.
    const int expect[8] = {3, 0,  int(std::floor(6.0f * (251.0f / 8.0f) + (3.0f - 2.0f * 251.0f / 8.0f))), 0, 1, 254,
                           1, 255};
    for (int p = 0; p < w * h; ++p)
        QCOMPARE(int(img->pixelIndex(p % w, p / w)), expect[p]);
    QCOMPARE(img->colorTable(), alg->colorTable);
    QImage small(2, 2, QImage::Format_Indexed8);
    // The labels must match the result's size: 2 x 2 against 4 x 2 yields no image.
    QVERIFY(!alg->renderImageMasked(&small, &included, 0));

    // No finite value: the whole-image range becomes 0..1; nothing counted leaves the range alone.
    std::fill(cube.begin(), cube.end(), 0.0f);
    QCOMPARE(alg->computeSamples(cube.data(), 2, 3, w, h, b), 0);
    alg->computeRange();
    QCOMPARE(alg->minValue, 0.0f);
    QCOMPARE(alg->maxValue, 1.0f);
    // This overload takes one byte per class. The length is given because the first byte is zero
    // and would otherwise end the string.
    alg->computeRangeOverClasses(&labels, QByteArray("\x00\x01", 2), 0);
    QCOMPARE(alg->maxValue, 1.0f);
}

// The highlight is the index of the parameter to colour: orange, yellow, cyan and magenta for 0 to
// 3, and -1 for none. The kinds with a single parameter wrap a plain label in a second \sf.
void TestVisAlg::formulaText_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("highlight");
    QTest::addColumn<QString>("text");
    QTest::newRow("A plain") << 1 << -1 << "$I=R_{\\sf{\\sf{500:510}}}$";
    QTest::newRow("A highlighted") << 1 << 0 << "$I=R_{\\textcolor{orange}{\\sf{500:510}}}$";
    QTest::newRow("normalised difference, B") << 2 << 1
                                              << "$I=\\frac{R_{\\sf{500:510}}-R_{\\textcolor{yellow}{\\sf{520:530}}}}"
                                                 "{R_{\\sf{500:510}}+R_{\\textcolor{yellow}{\\sf{520:530}}}}$";
    QTest::newRow("square root")
        << 7 << -1 << "$I=\\frac{R_{\\sf{500:510}}-R_{\\sf{520:530}}}{\\sqrt{R_{\\sf{500:510}}+R_{\\sf{520:530}}}}$";
    QTest::newRow("four parameters, D")
        << 5 << 3
        << "$I=\\frac{R_{\\sf{500:510}}-R_{\\sf{520:530}}}{R_{\\sf{540:550}}+R_{\\textcolor{magenta}{\\sf{510:520}}}}$";
    QTest::newRow("log") << 10 << -1 << "$I=log_{10}(\\frac{1.0}{R_{\\sf{\\sf{500:510}}}})$";
    QTest::newRow("brackets, C")
        << 11 << 2
        << "$I=R_{\\sf{500:510}}\\left(\\frac{1}{R_{\\sf{520:530}}}-\\frac{1}{R_{\\textcolor{cyan}{\\sf{540:550}}}}"
           "\\right)$";
    // Kind 4 has two parameters, so index 2 gives an empty text, unlike the "Invalid" of an
    // algorithm that is not ready.
    QTest::newRow("highlight beyond the parameters") << 4 << 2 << "";
}

void TestVisAlg::formulaText()
{
    QFETCH(int, kind);
    QFETCH(int, highlight);
    QFETCH(QString, text);
    std::unique_ptr<VexaVisAlg> alg(readyAlg(kind));
    QCOMPARE(alg->formulaText(highlight), text);
    VexaVisAlgParameter single;
    single.wavelengthStart = single.wavelengthEnd = 600;
    // The label alone carries a bar where the finished formula has a backslash. Equal ends shrink
    // to one number, and 255 selects no colour.
    QCOMPARE(VexaVisAlg::parameterLabel(single, 255), QStringLiteral("|sf{600}"));
    QCOMPARE(VexaVisAlg::parameterLabel(single, 2), QStringLiteral("|textcolor{cyan}{|sf{600}}"));
}

QTEST_GUILESS_MAIN(TestVisAlg)
#include "tst_visalg.moc"
