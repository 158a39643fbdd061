#include <QtTest>

#include "tst_cube_fixture.h"

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using CubePtr = std::unique_ptr<VexaSpectralCube>;

class TstCubeRender : public QObject {
    Q_OBJECT
private slots:
    void displayRange_data();
    void displayRange();
    void displayRangeIsCached();
    void fullRangeEndsAreTheBandsOwn_data();
    void fullRangeEndsAreTheBandsOwn();
    void histogramNonFinite();
    void bandImageIndices_data();
    void bandImageIndices();
    void bandImageLayoutsAgree();
    void bandImageRefusals();
    void maskedImages();
    void rgbImage();
    void sampleMeanLevel();
    void sumBandRange_data();
    void sumBandRange();
};

static void layoutRows()
{
    QTest::addColumn<int>("layout");
    QTest::newRow("BIP") << 1;
    QTest::newRow("BIL") << 2;
    QTest::newRow("BSQ") << 3;
}

void TstCubeRender::displayRange_data()
{
    layoutRows();
}

void TstCubeRender::displayRange()
{
    QFETCH(int, layout);
    // 0, 50 and 100 in equal numbers: only 50 is inside, so bins 0..49 hold 0 and 50..99 hold 1.
    CubePtr c(makeCube(VexaTypeUInt8, layout, 6, 4, 2, [](int x, int, int b) { return b == 0 ? (x % 3) * 50 : 7; }));
    float lo = 0, hi = 0;
    c->bandDisplayRange(0, 0.01f, 0.99f, &lo, &hi);
    QCOMPARE(lo, 50.0f);
    QCOMPARE(hi, 51.0f);
    const VexaBandHistogram &rec = c->bandHistograms[0];
    QCOMPARE(rec.minimum, 0.0f);
    QCOMPARE(rec.maximum, 100.0f);
    QCOMPARE(rec.bins[49], 0.0f);
    QCOMPARE(rec.bins[50], 1.0f);
    QCOMPARE(rec.bins[99], 1.0f);
    // A constant band: no interior sample, so the range collapses onto the value.
    c->bandDisplayRange(1, 0.01f, 0.99f, &lo, &hi);
    QCOMPARE(lo, 7.0f);
    QCOMPARE(hi, 7.0f);
    QCOMPARE(c->bandHistograms[1].minimum, 7.0f); // untouched band records stay unbuilt until asked
}

void TstCubeRender::displayRangeIsCached()
{
    CubePtr c(
        makeCube(VexaTypeFloat32, VexaLayoutBIL, 10, 10, 2, [](int x, int y, int b) { return b ? -1.0 : x * 10 + y; }));
    float lo, hi, lo2, hi2;
    c->bandDisplayRange(0, 0.05f, 0.95f, &lo, &hi);
    QVERIFY(lo > 0.0f && hi < 99.5f && lo < hi);
    static_cast<float *>(c->data)[0] = -1000.0f; // a second query must not scan again
    c->bandDisplayRange(0, 0.05f, 0.95f, &lo2, &hi2);
    QCOMPARE(lo2, lo);
    QCOMPARE(hi2, hi);

    // A band whose true minimum and maximum are -1 looks unbuilt and is scanned on every query.
    c->bandDisplayRange(1, 0.01f, 0.99f, &lo, &hi);
    QCOMPARE(lo, -1.0f);
    for (int x = 0; x < 10; ++x)
        static_cast<float *>(c->data)[10 + x] = -3.0f; // line 0 of band 1
    c->bandDisplayRange(1, 0.01f, 0.99f, &lo, &hi);
    QCOMPARE(lo, -3.0f);
}

void TstCubeRender::fullRangeEndsAreTheBandsOwn_data()
{
    layoutRows();
}

// A band stretched over its whole range (a sample just inside each end, so that no bin is cut off) is shown from
// exactly its minimum to exactly its maximum, whatever the range: its darkest and brightest pixels take the ends of
// the grey scale, never a value past them. Float ranges of many magnitudes, one per band.
void TstCubeRender::fullRangeEndsAreTheBandsOwn()
{
    QFETCH(int, layout);
    std::mt19937 rng(2103);
    std::uniform_real_distribution<double> unit(0.01, 1.0);
    std::uniform_int_distribution<int> decade(-3, 3);
    const int bands = 600;
    std::vector<float> samples(size_t(bands) * 4); // per band: minimum, one in the first bin, one in the last, maximum
    for (int b = 0; b < bands; ++b) {
        float *v = samples.data() + 4 * b;
        for (;;) {
            v[0] = float((unit(rng) - 0.5) * 1e4 * std::pow(10.0, decade(rng)));
            v[3] = v[0] + float(unit(rng) * 1e3 * std::pow(10.0, decade(rng)));
            const double bin = (double(v[3]) - v[0]) / 100;
            v[1] = float(v[0] + bin / 8);
            v[2] = float(v[3] - bin / 8);
            // Ranges of a few float steps have no sample strictly inside either end bin.
            if (v[0] < v[1] && v[1] - v[0] < bin / 2 && v[2] < v[3] && v[3] - v[2] < bin / 2)
                break;
        }
    }
    CubePtr c(makeCube(VexaTypeFloat32, layout, 4, 1, bands,
                       [&](int x, int, int b) { return double(samples[size_t(4 * b + x)]); }));
    int off = 0;
    for (int b = 0; b < bands; ++b) {
        float lo = 0, hi = 0;
        c->bandDisplayRange(b, 0.01f, 0.99f, &lo, &hi);
        if (lo != samples[size_t(4 * b)] || hi != samples[size_t(4 * b + 3)])
            ++off;
    }
    QCOMPARE(off, 0);
}

void TstCubeRender::histogramNonFinite()
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    auto f = [&](int x, int y, int) { return x == 0 && y == 0 ? nan : x == 1 && y == 0 ? inf : double(x + y); };
    CubePtr bip(makeCube(VexaTypeFloat32, VexaLayoutBIP, 5, 5, 1, f));
    VexaBandHistogram rec;
    bip->buildBandHistogramBIP(0, rec);
    QCOMPARE(rec.minimum, 1.0f); // the BIP kernel leaves NaN and infinity out
    QCOMPARE(rec.maximum, 8.0f);
    CubePtr bsq(makeCube(VexaTypeFloat32, VexaLayoutBSQ, 5, 5, 1, f));
    bsq->buildBandHistogramBSQ(0, rec);
    QCOMPARE(rec.minimum, 1.0f); // the others take every sample, but a NaN never wins, even as the first one
    QCOMPARE(rec.maximum, inf);
    float lo, hi;
    bsq->bandDisplayRange(0, 0.01f, 0.99f, &lo, &hi); // an infinite range gives no usable bounds...
    QVERIFY(!bsq->bandImage(0, lo, hi).isNull());     // ...but still a picture, not undefined indices
}

void TstCubeRender::bandImageIndices_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<float>("low");
    QTest::addColumn<float>("high");
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<QVector<int>>("indices");
    QTest::newRow("uint16 identity scale")
        << 1 << 0.0f << 253.0f << QVector<double>{0, 100, 253, 254, 60000} << QVector<int>{0, 100, 253, 255, 255};
    QTest::newRow("below low") << 1 << 10.0f << 263.0f << QVector<double>{0, 9, 10, 11, 263}
                               << QVector<int>{0, 0, 0, 1, 253};
    QTest::newRow("uint32 like the others")
        << 5 << 0.0f << 253.0f << QVector<double>{0, 100, 253, 254, 4e9} << QVector<int>{0, 100, 253, 255, 255};
    QTest::newRow("float between") << 2 << 0.0f << 1.0f << QVector<double>{-0.5, 0.5, 0.999, 1.0, 1.5}
                                   << QVector<int>{0, 127, 253, 253, 255};
    QTest::newRow("empty range of a constant band")
        << 2 << 7.0f << 7.0f << QVector<double>{6, 7, 7, 8, 7} << QVector<int>{0, 0, 0, 255, 0};
}

void TstCubeRender::bandImageIndices()
{
    QFETCH(int, type);
    QFETCH(float, low);
    QFETCH(float, high);
    QFETCH(QVector<double>, values);
    QFETCH(QVector<int>, indices);
    CubePtr c(makeCube(type, VexaLayoutBIL, values.size(), 1, 2, [&](int x, int, int b) { return b ? 0 : values[x]; }));
    const QImage image = c->bandImage(0, low, high);
    QCOMPARE(image.format(), QImage::Format_Indexed8);
    QCOMPARE(image.size(), QSize(values.size(), 1));
    for (int x = 0; x < values.size(); ++x)
        QCOMPARE(int(image.constScanLine(0)[x]), indices[x]);
}

void TstCubeRender::bandImageLayoutsAgree()
{
    auto f = [](int x, int y, int b) { return double((x * 37 + y * 11 + b * 5) % 200); };
    const QVector<QRgb> table(256, 0xFF123456);
    QImage first;
    for (int layout : {1, 2, 3}) {
        CubePtr c(makeCube(VexaTypeUInt16, layout, 13, 9, 4, f));
        c->colorTable = &table;
        const QImage image = c->bandImage(2, 20.0f, 180.0f);
        QCOMPARE(image.colorTable(), table);
        if (first.isNull())
            first = image;
        else
            QCOMPARE(image, first);
    }
    // Pixel (x, y) of the picture is pixel (x, y) of the cube.
    QCOMPARE(int(first.constScanLine(3)[5]), int(std::ceil(((5 * 37 + 3 * 11 + 10) % 200 - 20) * (253.0f / 160))));
}

void TstCubeRender::bandImageRefusals()
{
    CubePtr c(makeCube(VexaTypeUInt16, VexaLayoutBSQ, 4, 3, 2));
    QVERIFY(c->bandImage(2, 0, 10).isNull());
    QVERIFY(c->bandImage(-1, 0, 10).isNull());
    QVERIFY(c->rgbImage(0, 1, 2, 0, 10).isNull());
    CubePtr f64(makeCube(VexaTypeFloat64, VexaLayoutBSQ, 4, 3, 2));
    QVERIFY(f64->bandImage(0, 0, 10).isNull());
    c->layout = 0;
    QVERIFY(c->bandImage(0, 0, 10).isNull());
}

void TstCubeRender::maskedImages()
{
    CubePtr c(makeCube(VexaTypeUInt8, VexaLayoutBIP, 4, 2, 3, [](int x, int, int b) { return x * 10 + b; }));
    QImage mask(4, 2, QImage::Format_Grayscale8);
    mask.fill(1);
    mask.scanLine(1)[2] = 0;
    const QImage grey = c->maskedBandImage(0, 0.0f, 253.0f, mask);
    QCOMPARE(grey.format(), QImage::Format_ARGB32);
    QCOMPARE(grey.pixel(3, 0), 0xFF000000u + 30u * 0x010101u);
    QCOMPARE(grey.pixel(2, 1), 0xFF00C8C8u);
    const QImage rgb = c->maskedRgbImage(2, 1, 0, 0.0f, 253.0f, mask);
    QCOMPARE(rgb.pixel(3, 1), 0xFF000000u | 32u << 16 | 31u << 8 | 30u);
    QCOMPARE(rgb.pixel(2, 1), 0xFF00C8C8u);
    QVERIFY(c->maskedBandImage(0, 0.0f, 253.0f, QImage(2, 2, QImage::Format_Grayscale8)).isNull());
}

void TstCubeRender::rgbImage()
{
    CubePtr c(makeCube(VexaTypeFloat32, VexaLayoutBSQ, 5, 4, 3, [](int x, int y, int b) { return x + y + 150 * b; }));
    const QImage rgb = c->rgbImage(0, 1, 2, 0.0f, 253.0f);
    QCOMPARE(rgb.format(), QImage::Format_ARGB32);
    QCOMPARE(rgb.pixel(4, 3), 0xFF000000u | 7u << 16 | 157u << 8 | 255u); // blue is above the range
    QVERIFY(c->rgbImage(0, 1, 3, 0.0f, 253.0f).isNull());
}

void TstCubeRender::sampleMeanLevel()
{
    CubePtr c(makeCube(VexaTypeUInt16, VexaLayoutBIL, 8, 8, 4, [](int, int, int) { return 10.0; }));
    QCOMPARE(c->sampleMeanLevel(), 30.0f);
    CubePtr one(makeCube(VexaTypeFloat32, VexaLayoutBIP, 1, 1, 2, [](int, int, int b) { return b ? 3.0 : 1.0; }));
    QCOMPARE(one->sampleMeanLevel(), 6.0f); // all three probes land on the single pixel
}

void TstCubeRender::sumBandRange_data()
{
    layoutRows();
}

void TstCubeRender::sumBandRange()
{
    QFETCH(int, layout);
    CubePtr c(makeCube(VexaTypeUInt16, layout, 6, 4, 6));
    auto run = [&](int first, int last) {
        std::vector<float> out(24, -5.0f);
        if (layout == 1)
            sumBandRangeBIP(*c, first, last, out.data());
        else if (layout == 2)
            sumBandRangeBIL(*c, first, last, out.data());
        else
            sumBandRangeBSQ(*c, first, last, out.data());
        return out;
    };
    const std::vector<float> three = run(2, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            QCOMPARE(three[size_t(y * 6 + x)],
                     float(defaultValue(x, y, 2) + defaultValue(x, y, 3) + defaultValue(x, y, 4)));
    QCOMPARE(run(5, 4), std::vector<float>(24, 0.0f));
}

QTEST_GUILESS_MAIN(TstCubeRender)
#include "tst_cube_render.moc"
