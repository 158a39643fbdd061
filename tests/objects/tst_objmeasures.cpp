// The object measures against numpy, scipy and OpenCV (measure_oracle.py) on cubes that gdal_translate wrote in
// every interleave and sample type, and the mask builders on segmentations with many objects.

#include "images/VexaSpectralCube.h"
#include "objects/VexaObjMeasures.h"
#include "objects/VexaObjRepItem.h"
#include "objects/VexaSegmenter.h"
#include "vexa_paths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <vector>

namespace {

// JSON has no NaN, so null in the expected values stands for it.
double num(const QJsonValue &v)
{
    return v.isNull() ? std::nan("") : v.toDouble();
}

// The tolerance is relative above 1 and absolute below: with rel 1e-5 a wanted 2000 allows 0.02, a
// wanted 0.1 allows 1e-5. A wanted NaN accepts only NaN, and a NaN result fails against any number
// because the comparison is false.
bool close(double got, double want, double rel)
{
    if (std::isnan(want))
        return std::isnan(got);
    return std::fabs(got - want) <= rel * std::max(1.0, std::fabs(want));
}

// Reads one mask of width x height bytes, starting at offset, so that several masks can sit one
// after the other in one array. The array must reach to offset + width * height.
QImage maskFrom(const QByteArray &bytes, int width, int height, int offset = 0)
{
    QImage m = VexaObjMeasures::newMask(width, height);
    // QImage pads its scan lines to 4 bytes while the file's rows are packed, so the rows are
    // copied one by one.
    for (int y = 0; y < height; ++y)
        memcpy(m.scanLine(y), bytes.constData() + offset + y * width, size_t(width));
    return m;
}

// A file that can't be opened gives an empty array; for the expected values this leads to an empty
// JSON object, which initTestCase rejects.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The JSON array holds x0, y0, width and height in this order.
VexaObjBox boxOf(const QJsonValue &v)
{
    const QJsonArray a = v.toArray();
    VexaObjBox b;
    b.x0 = a[0].toInt();
    b.y0 = a[1].toInt();
    b.w = a[2].toInt();
    b.h = a[3].toInt();
    return b;
}

} // namespace

// Compares object measures with values computed outside this program, and checks the masks and
// counts they build on. Qt Test runs initTestCase first; it has a script write the test files to
// m_dir and loads the expected values into the members, from which the tests that read files take
// their sizes and results. If it fails, the tests are not run. The tests of value counts, object
// masks and object counts make their own input.
class TestObjMeasures : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cubeMeasuresMatchNumpy_data();
    void cubeMeasuresMatchNumpy();
    void unsupportedCubesFail();
    void featureAndDecisionMeasuresMatchNumpy();
    void shapeMeasuresMatchOpenCvAndScipy();
    void valueCounts();
    void masksKeepObjectsApart();
    void objectCountIsStrict();

private:
    // Deleted with its content when the test object goes, so the script's files last for all
    // tests.
    QTemporaryDir m_dir;
    QJsonObject m_expected;
    int m_width = 0, m_lines = 0, m_bands = 0;
};

void TestObjMeasures::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VEXA_TEST_DIR "/measure_oracle.py"), m_dir.path()});
    // Also false when Python can't be started, not just after 60 seconds.
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    m_expected = QJsonDocument::fromJson(readAll(m_dir.filePath("expected.json"))).object();
    QVERIFY(!m_expected.isEmpty());
    m_width = m_expected["width"].toInt();
    m_lines = m_expected["lines"].toInt();
    m_bands = m_expected["bands"].toInt();
}

void TestObjMeasures::cubeMeasuresMatchNumpy_data()
{
    QTest::addColumn<QString>("file");
    // Base names only; loadEnvi gets the extensions of header and data separately.
    for (const char *f : {"cube_bip_uint16", "cube_bil_uint16", "cube_bsq_uint16", "cube_bip_float32",
                          "cube_bil_float32", "cube_bsq_float32"})
        QTest::newRow(f) << QString::fromLatin1(f);
}

void TestObjMeasures::cubeMeasuresMatchNumpy()
{
    QFETCH(QString, file);
    VexaSpectralCube cube;
    QCOMPARE(cube.loadEnvi(m_dir.filePath(file), QStringLiteral(".hdr"), QStringLiteral(".img"), false), 0);
    QCOMPARE(cube.bands, m_bands);
    const QImage mask = maskFrom(readAll(m_dir.filePath("mask.u8")), m_width, m_lines);
    VexaObjMeasures measures;
    const int B = m_bands;
    for (const QJsonValue &entry : m_expected["boxes"].toArray()) {
        const QJsonObject e = entry.toObject();
        const VexaObjBox box = boxOf(e["box"]);
        const int n = e["n"].toInt();
        // Standard deviation and signal-to-noise write two values per band: the measure itself in
        // the first B fields, the mean in the next B. A buffer of B would be overrun.
        std::vector<float> mean(size_t(B), 0.0f), stdv(size_t(2 * B), 0.0f), snr(size_t(2 * B), 0.0f);
        VexaObjMeasureResult rm, rs, rn;
        QCOMPARE(measures.meanSpectrum(cube, mask, box, mean.data(), &rm), 0);
        QCOMPARE(measures.stdPerBand(cube, mask, box, stdv.data(), &rs), 0);
        QCOMPARE(measures.snrPerBand(cube, mask, box, snr.data(), &rn), 0);
        for (const VexaObjMeasureResult &r : {rm, rs, rn}) {
            // A box without mask pixels is no error: the call still returns 0, but the result is
            // not valid.
            QCOMPARE(r.valid, n >= 1 ? 1 : 0);
            QCOMPARE(r.pixels, n);
        }
        // Without pixels there are no band values to compare.
        if (n < 1)
            continue;
        for (int b = 0; b < B; ++b) {
            const double m = num(e["mean"].toArray()[b]);
            QVERIFY2(close(mean[size_t(b)], m, 1e-5), qPrintable(QStringLiteral("mean band %1").arg(b)));
            // The mean that comes with the other measures must agree with the one meanSpectrum
            // gives.
            QVERIFY(close(stdv[size_t(B + b)], m, 1e-5));
            QVERIFY(close(snr[size_t(B + b)], m, 1e-5));
            // The deviations get ten times the tolerance of the means. Where the expected value is
            // null, the result has to be NaN.
            QVERIFY2(close(stdv[size_t(b)], num(e["std"].toArray()[b]), 1e-4),
                     qPrintable(QStringLiteral("std band %1: %2").arg(b).arg(stdv[size_t(b)])));
            QVERIFY(close(snr[size_t(b)], num(e["snr"].toArray()[b]), 1e-4));
        }
    }
}

void TestObjMeasures::unsupportedCubesFail()
{
    const QImage mask = maskFrom(readAll(m_dir.filePath("mask.u8")), m_width, m_lines);
    const VexaObjBox box{0, 0, m_width, m_lines};
    VexaObjMeasures measures;
    // The reader turns float64 files into float32 cubes, so that cube and the one of no interleave are made here.
    const struct {
        // A null name means that the cube is built in memory instead of read.
        const char *file;
        int type;
        int layout;
    } cases[] = {{"cube_bip_byte", 3, 1}, {"cube_bip_uint32", 5, 1}, {nullptr, 4, 1}, {nullptr, 1, 0}};
    for (const auto &c : cases) {
        VexaSpectralCube cube;
        if (c.file) {
            QCOMPARE(cube.loadEnvi(m_dir.filePath(c.file), ".hdr", ".img", false), 0);
        } else {
            cube.dataType = c.type;
            cube.layout = c.layout;
            cube.width = m_width;
            cube.lines = m_lines;
            cube.bands = m_bands;
            // The samples are allocated last, after the dimensions are set, since sampleCount()
            // takes no arguments and depends on the cube itself.
            cube.setData(VexaSpectralCube::allocateSamples(cube.sampleCount(), c.type));
        }
        // Makes sure that reading or building gave the intended type, so that the failures below
        // come from the combination under test.
        QCOMPARE(cube.dataType, c.type);
        QCOMPARE(cube.layout, c.layout);
        // The fill value 7 and the 5 and 9 below are markers: a call that writes anything before
        // it refuses the cube is found out.
        std::vector<float> v(size_t(2 * m_bands), 7.0f);
        VexaObjMeasureResult r{5, 9};
        QCOMPARE(measures.meanSpectrum(cube, mask, box, v.data(), &r), -42001);
        QCOMPARE(measures.lastErrorMessage(),
                 QStringLiteral("-42001: Unsupported data type (%1)/data layout (%2) for mean spectra export.")
                     .arg(c.type)
                     .arg(c.layout));
        QCOMPARE(measures.stdPerBand(cube, mask, box, v.data(), &r), -42001);
        QCOMPARE(measures.lastErrorMessage(),
                 QStringLiteral("-42001: Unsupported data type (%1)/data layout (%2) for std per band export.")
                     .arg(c.type)
                     .arg(c.layout));
        // The expected text is the same as for stdPerBand, including the words "std per band".
        QCOMPARE(measures.snrPerBand(cube, mask, box, v.data(), &r), -42001);
        QCOMPARE(measures.lastErrorMessage(),
                 QStringLiteral("-42001: Unsupported data type (%1)/data layout (%2) for std per band export.")
                     .arg(c.type)
                     .arg(c.layout));
        // Nothing else is written.
        QCOMPARE(r.valid, 5);
        QCOMPARE(r.pixels, 9);
        QVERIFY(std::all_of(v.begin(), v.end(), [](float x) { return x == 7.0f; }));
    }
}

void TestObjMeasures::featureAndDecisionMeasuresMatchNumpy()
{
    const QImage mask = maskFrom(readAll(m_dir.filePath("mask.u8")), m_width, m_lines);
    const QByteArray featureBytes = readAll(m_dir.filePath("feature.f32"));
    // Points into featureBytes, which must therefore stay alive and unchanged while the plane is
    // in use.
    const auto *feature = reinterpret_cast<const float *>(featureBytes.constData());
    QImage decisions(m_width, m_lines, QImage::Format_Indexed8);
    const QByteArray dec = readAll(m_dir.filePath("decisions.u8"));
    for (int y = 0; y < m_lines; ++y)
        memcpy(decisions.scanLine(y), dec.constData() + y * m_width, size_t(m_width));
    const float low = float(m_expected["low"].toDouble()), high = float(m_expected["high"].toDouble());
    const int bins = m_expected["bins"].toInt();
    for (const QJsonValue &entry : m_expected["boxes"].toArray()) {
        const QJsonObject e = entry.toObject();
        const VexaObjBox box = boxOf(e["box"]);
        const int n = e["n"].toInt();
        std::vector<float> h(size_t(bins), 0.0f);
        VexaObjMeasureResult r;
        QCOMPARE(VexaObjMeasures::featureHistogram(feature, m_width, m_lines, low, high, bins, mask, box, h.data(), &r),
                 0);
        // The histogram has a count of its own in the expected values, so its validity follows
        // histCount and not n.
        const int counted = e["histCount"].toInt();
        QCOMPARE(r.valid, counted >= 1 ? 1 : 0);
        QCOMPARE(r.pixels, counted);
        // With nothing counted the bins are not compared.
        for (int k = 0; counted && k < bins; ++k)
            QVERIFY(close(h[size_t(k)], e["hist"].toArray()[k].toDouble(), 1e-6));

        float v = 0;
        VexaObjMeasures::planeMean(feature, m_width, m_lines, mask, box, &v, &r);
        QCOMPARE(r.pixels, n);
        if (n)
            QVERIFY(close(v, num(e["featureMean"]), 1e-6));
        v = 0;
        // The share of the box's mask pixels whose decision is 2.
        VexaObjMeasures::classFraction(decisions, 2, mask, box, &v, &r);
        QCOMPARE(r.valid, n >= 1 ? 1 : 0);
        if (n)
            QVERIFY(close(v, e["classFraction"].toDouble(), 1e-6));
        v = 0;
        VexaObjMeasures::foregroundPixelCount(mask, box, &v, &r);
        QCOMPARE(r.pixels, n);
        // The pixel count is given twice, as the value and in the result; both must equal n.
        QCOMPARE(v, float(n));
    }
    // A histogram without a usable bin count touches nothing.
    float untouched = 3.0f;
    // Markers again: with 0 bins the call must return -1 and leave both the value and the result
    // as they were.
    VexaObjMeasureResult r{4, 4};
    QCOMPARE(VexaObjMeasures::featureHistogram(feature, m_width, m_lines, low, high, 0, mask,
                                               VexaObjBox{0, 0, m_width, m_lines}, &untouched, &r),
             -1);
    QCOMPARE(untouched, 3.0f);
    QCOMPARE(r.valid, 4);
}

void TestObjMeasures::shapeMeasuresMatchOpenCvAndScipy()
{
    const int w = m_expected["shapeWidth"].toInt(), h = m_expected["shapeHeight"].toInt();
    const QByteArray bytes = readAll(m_dir.filePath("shapes.u8"));
    const QJsonArray shapes = m_expected["shapes"].toArray();
    VexaObjMeasures measures;
    std::vector<uint8_t> perimeter;
    const VexaObjBox box{0, 0, w, h};
    for (int s = 0; s < shapes.size(); ++s) {
        const QJsonObject e = shapes[s].toObject();
        // The shapes lie one after the other, each w * h bytes long.
        const QImage mask = maskFrom(bytes, w, h, s * w * h);
        // Must come before feretDiameterMasked and circularity, which take this plane as input.
        measures.perimeterMask(mask, perimeter);
        const QJsonArray wantPerimeter = e["perimeterMask"].toArray();
        for (int i = 0; i < w * h; ++i)
            QVERIFY2(perimeter[size_t(i)] == wantPerimeter[i].toInt(),
                     qPrintable(QStringLiteral("shape %1 pixel %2").arg(s).arg(i)));

        // Seven Hu moments, followed by the ratio in the last field.
        float m[8] = {};
        VexaObjMeasureResult r;
        measures.shapeMoments(mask, box, m, &r);
        QCOMPARE(r.pixels, e["area"].toInt());
        for (int k = 0; k < 7; ++k) {
            const double want = e["hu"].toArray()[k].toDouble();
            // Not close(), whose tolerance never falls below rel: a Hu moment of 1e-8 would pass
            // there even if the result were 0. Here the tolerance shrinks with the value, down to
            // 1e-12.
            QVERIFY2(std::fabs(m[k] - want) <= 1e-6 * std::fabs(want) + 1e-12,
                     qPrintable(QStringLiteral("shape %1 h%2: %3 vs %4").arg(s).arg(k + 1).arg(m[k]).arg(want)));
        }
        QVERIFY(close(m[7], num(e["ratio"]), 1e-5));

        float f[2] = {};
        measures.feretDiameter(mask, box, f, &r);
        QCOMPARE(r.pixels, e["area"].toInt());
        QVERIFY(close(f[0], e["feret"].toArray()[0].toDouble(), 1e-6));
        QVERIFY(close(f[1], e["feret"].toArray()[1].toDouble(), 1e-6));
        measures.feretDiameterMasked(mask, perimeter, box, f, &r);
        // Here the pixels are those of the perimeter, not the area as in the call before.
        QCOMPARE(r.pixels, e["perimeter"].toInt());
        QVERIFY(close(f[0], e["feretMasked"].toArray()[0].toDouble(), 1e-6));
        QVERIFY(close(f[1], e["feretMasked"].toArray()[1].toDouble(), 1e-6));

        float c[3] = {};
        VexaObjMeasures::circularity(mask, perimeter, box, c, &r);
        // Held as double, so that A / P is not an integer division.
        const double A = e["area"].toInt(), P = e["perimeter"].toInt();
        QVERIFY(close(c[0], A * 12.566371 / (P * P), 1e-6));
        QVERIFY(close(c[1], A / P, 1e-6));
        QCOMPARE(c[2], float(P));
    }
    // A change inside a box, the plane updated there only, equals the plane built anew (also at the border).
    for (const VexaObjBox change : {VexaObjBox{5, 3, 5, 6}, VexaObjBox{0, 0, 4, 13}, VexaObjBox{20, 15, 4, 5}}) {
        // Each change starts again from the first shape, so the cases don't build on each other.
        QImage mask = maskFrom(bytes, w, h, 0);
        std::vector<uint8_t> updated, fresh;
        measures.perimeterMask(mask, updated);
        // The pattern both sets and clears pixels: those with x + y divisible by 3 become 0, the
        // others 1.
        for (int y = change.y0; y < change.y0 + change.h; ++y)
            for (int x = change.x0; x < change.x0 + change.w; ++x)
                mask.scanLine(y)[x] = (x + y) % 3 != 0;
        // Called with the mask already changed and the plane still old. As the whole planes are
        // compared below, perimeter pixels just outside the box that change with it are covered
        // too.
        measures.updatePerimeterMask(mask, updated, change);
        measures.perimeterMask(mask, fresh);
        QVERIFY(updated == fresh);
    }

    // The single pixel and the line of ten, as the numbers must read.
    const QImage one = maskFrom(bytes, w, h, 1 * w * h);
    float c[3] = {}, f[2] = {}, m[8] = {};
    VexaObjMeasureResult r;
    measures.perimeterMask(one, perimeter);
    VexaObjMeasures::circularity(one, perimeter, box, c, &r);
    // Area and perimeter are both 1 pixel, so the formula leaves its factor and A / P gives 1.
    QCOMPARE(c[0], 12.566371f);
    QCOMPARE(c[1], 1.0f);
    QCOMPARE(c[2], 1.0f);
    measures.feretDiameter(one, box, f, &r);
    QCOMPARE(f[0], 1.0f);
    QCOMPARE(f[1], 1.0f);
    measures.shapeMoments(one, box, m, &r);
    // The moments of a single pixel are exactly 0, which leaves the ratio undefined: NaN, not 0.
    QVERIFY(std::all_of(m, m + 7, [](float x) { return x == 0.0f; }));
    QVERIFY(std::isnan(m[7]));
    const QImage line = maskFrom(bytes, w, h, 2 * w * h);
    measures.feretDiameter(line, box, f, &r);
    // Extents count whole pixels: the line is 1 wide and 10 long, not 0 and 9 as the distance
    // between pixel centres would give.
    QCOMPARE(f[0], 1.0f);
    QCOMPARE(f[1], 10.0f);

    // Nothing represented: no measure is valid.
    const QImage empty = VexaObjMeasures::newMask(w, h);
    for (auto run : {0, 1, 2, 3}) {
        // Set to 1 before each call, so the zeros checked below must have been written by it. The
        // perimeter plane is still that of the single pixel, and circularity must report nothing
        // all the same.
        r = VexaObjMeasureResult{1, 1};
        if (run == 0)
            measures.shapeMoments(empty, box, m, &r);
        else if (run == 1)
            measures.feretDiameter(empty, box, f, &r);
        else if (run == 2)
            VexaObjMeasures::circularity(empty, perimeter, box, c, &r);
        else
            VexaObjMeasures::foregroundPixelCount(empty, box, c, &r);
        QCOMPARE(r.valid, 0);
        QCOMPARE(r.pixels, 0);
    }
}

void TestObjMeasures::valueCounts()
{
    // The count follows the bands for kind 1 and twice the bands for 33 and 34, the "binCount"
    // parameter for kind 2, and is fixed or 0 for the others listed. A negative band or bin count
    // gives 0, never a negative size.
    const struct {
        int kind;
        int bins; // -2: no "binCount" parameter
        int bands;
        int count;
    } cases[] = {{1, -2, 224, 224}, {33, -2, 224, 448}, {34, -2, 10, 20}, {1, -2, -1, 0},  {33, -2, 0, 0},
                 {2, 20, 224, 20},  {2, -2, 224, 0},    {2, 0, 224, 0},   {2, -5, 224, 0}, {3, -2, 5, 1},
                 {4, -2, 5, 1},     {5, -2, 5, 1},      {20, -2, 5, 1},   {6, -2, 5, 2},   {30, -2, 5, 2},
                 {31, -2, 5, 8},    {32, -2, 5, 3},     {7, -2, 5, 0}};
    for (const auto &c : cases) {
        VexaObjRepItem item(c.kind);
        // Leaving the parameter out differs from setting it to 0, so both are tested.
        if (c.bins != -2)
            item.setParameter(QStringLiteral("binCount"), c.bins);
        QVERIFY2(item.valueCount(c.bands) == c.count, qPrintable(QStringLiteral("kind %1").arg(c.kind)));
    }
    VexaObjRepItem item(2);
    // Starts as true so that the lookup of a missing parameter has to clear it.
    bool found = true;
    QCOMPARE(item.intParameter("binCount", &found), -1);
    QVERIFY(!found);
    QCOMPARE(item.stringParameter("specFeatName", &found), QString());
    item.setParameter("specFeatName", "ndvi");
    QCOMPARE(item.stringParameter("specFeatName", &found), QStringLiteral("ndvi"));
    QVERIFY(found);
}

namespace {

// A segmenter over decisions bg/fg with single-pixel objects allowed.
void setUp(VexaSegmenter &s)
{
    // The list comes before setForeground, which refers to a decision by name, and
    // compileDecisions follows once all settings are made.
    s.setDecisionList({"bg", "fg"}, false);
    s.setForeground("fg", true);
    s.backgroundDecName = "bg";
    s.objMask = 1;
    s.minObjSize = 1;
    // On failure QCOMPARE only returns from this helper: the test is marked as failed, but the
    // caller runs on.
    QCOMPARE(s.compileDecisions(), 0);
}

} // namespace

void TestObjMeasures::masksKeepObjectsApart()
{
    // 30 x 15 isolated pixels: 450 objects numbered in raster order, so IDs pass 256.
    const int W = 60, H = 30;
    QImage dec(W, H, QImage::Format_Indexed8);
    dec.fill(0);
    // Every second row and column is left empty, so no two pixels touch, not even at a corner.
    for (int y = 0; y < H; y += 2)
        for (int x = 0; x < W; x += 2)
            dec.scanLine(y)[x] = 1;
    VexaSegmenter s;
    setUp(s);
    QCOMPARE(s.labelImageEachForeground(dec), 0);
    QCOMPARE(s.objectCount(), 450);
    const int32_t *labels = s.labelPlane.data();
    QCOMPARE(labels[2], 2);
    // This ID shares its low byte with object 2. Labels or comparisons cut to 8 bits would mix the
    // two up, which the checks for a single marked pixel below would reveal.
    QCOMPARE(labels[16 * W + 34], 2 + 256); // ninth row of objects, eighteenth: 8 * 30 + 17 + 1

    VexaObjMeasures measures;
    QImage mask = VexaObjMeasures::newMask(W, H);
    // The centroid of object 2 (column 2, row 0) lies strictly inside this box; no other object's does.
    measures.objectsWithCentroidInRegionMask(mask, s, labels, VexaObjBox{1, -1, 2, 2});
    int ones = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ones += mask.constScanLine(y)[x];
    // Summed over the whole image, so that a second marked object, such as 258, can't go
    // unnoticed.
    QCOMPARE(ones, 1);
    QCOMPARE(int(mask.constScanLine(0)[2]), 1);
    // On the border: not inside.
    measures.objectsWithCentroidInRegionMask(mask, s, labels, VexaObjBox{2, -1, 2, 2});
    // The box now starts at column 2, exactly where the centroid lies, and the mark of the
    // previous call must be gone as well.
    QCOMPARE(int(mask.constScanLine(0)[2]), 0);

    // Takes no ID: pixels of any object become 1, the background 0.
    VexaObjMeasures::objectMask(mask, labels);
    QCOMPARE(int(mask.constScanLine(0)[0]), 1);
    QCOMPARE(int(mask.constScanLine(0)[1]), 0);
    // Inside the box only, and only the one ID; a box past the image is cut to it.
    mask.fill(7);
    VexaObjMeasures::objectPixelsInBox(mask, labels, 2 + 256, VexaObjBox{-3, -3, W + 10, H + 10});
    // Counts only the ones, as the mask was filled with 7 before the call.
    ones = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ones += mask.constScanLine(y)[x] == 1;
    QCOMPARE(ones, 1);
    mask.fill(7);
    VexaObjMeasures::objectPixelsInBox(mask, labels, 1, VexaObjBox{0, 0, 1, 1});
    QCOMPARE(int(mask.constScanLine(0)[0]), 1);
    // The neighbour lies outside the 1 x 1 box and keeps its 7, so the call doesn't clear the rest
    // of the mask.
    QCOMPARE(int(mask.constScanLine(0)[1]), 7);

    // Foreground flags by decision; decisions past the list are not foreground.
    QImage d2(4, 1, QImage::Format_Indexed8);
    d2.scanLine(0)[0] = 0;
    d2.scanLine(0)[1] = 1;
    d2.scanLine(0)[2] = 2;
    // Far beyond the three flags passed below; it must give 0 instead of reading past them.
    d2.scanLine(0)[3] = 200;
    QImage fm = VexaObjMeasures::newMask(4, 1);
    VexaObjMeasures::foregroundMask(fm, d2, {0, 1, 1});
    // The length is given explicitly because the data starts with a zero byte, which would end a C
    // string.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(fm.constScanLine(0)), 4), QByteArray("\x00\x01\x01\x00", 4));
}

void TestObjMeasures::objectCountIsStrict()
{
    QImage dec(20, 10, QImage::Format_Indexed8);
    dec.fill(0);
    // Five columns by three rows, all one object.
    for (int y = 2; y <= 4; ++y)
        for (int x = 2; x <= 6; ++x)
            dec.scanLine(y)[x] = 1; // centroid (4, 3), box 2..6 x 2..4
    VexaSegmenter s;
    setUp(s);
    QCOMPARE(s.labelImageEachForeground(dec), 0);
    QCOMPARE(s.objectCount(), 1);
    // Both counts need the centroid or the whole object box strictly between the region's edges.
    // {2, 1, 6, 5} starts at column 2 like the object, so the box doesn't count, while the
    // centroid at 4 does. {4, 0, 10, 10} and {0, 3, 10, 5} have the centroid on an edge, so both
    // counts are 0.
    const struct {
        VexaObjBox box;
        float centroids, boxes;
    } cases[] = {{{0, 0, 20, 10}, 1, 1}, {{1, 1, 7, 5}, 1, 1},  {{2, 1, 6, 5}, 1, 0},
                 {{4, 0, 10, 10}, 0, 0}, {{0, 3, 10, 5}, 0, 0}, {{3, 2, 2, 2}, 1, 0}};
    for (const auto &c : cases) {
        // Filled with 9 so that a count of 0 must really be written.
        float v[2] = {9, 9};
        VexaObjMeasureResult r;
        VexaObjMeasures::objectCountInRegion(s, c.box, v, &r);
        // A region without objects still gives a valid result, since 0 is a proper count here.
        QCOMPARE(r.valid, 1);
        QCOMPARE(v[0], c.centroids);
        QCOMPARE(v[1], c.boxes);
    }
}

// QImage needs no window system, so the test runs with a QCoreApplication and without a display.
QTEST_GUILESS_MAIN(TestObjMeasures)
#include "tst_objmeasures.moc"
