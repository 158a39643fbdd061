/*
 * Checks the basic handling of VexaSpectralCube: allocation, size figures, cloning, cropping,
 * reading one pixel's spectrum and finding columns whose value never changes along the lines.
 * Apart from the allocation and size tests, cubes come from makeCube, which fills them from a
 * function of the position, and results are compared with that function, shifted where a crop
 * moves the origin. A test with a _data slot runs once per row added there, and QFETCH picks up
 * the row's values by column name.
 */
#include <QtTest>

#include "tst_cube_fixture.h"

#include <memory>

using CubePtr = std::unique_ptr<VexaSpectralCube>;

class TstCube : public QObject {
    Q_OBJECT
private slots:
    void allocate();
    void sizes_data();
    void sizes();
    void clone_data();
    void clone();
    void crop_data();
    void crop();
    void cropInPlaceAndRefusal();
    void spectrum_data();
    void spectrum();
    void spectrumRefusals();
    void deadPixels();
};

void TstCube::allocate()
{
    VexaSpectralCube c(VexaTypeUInt16, VexaLayoutBIL);
    // An empty request is an error, not an empty buffer: the code is the return value, the message
    // repeats it before the text, and data stays null.
    QCOMPARE(c.allocate(0), -32022);
    QCOMPARE(c.lastErrorMessage(), QStringLiteral("-32022: Zero units requested"));
    QVERIFY(!c.data);
    QCOMPARE(c.allocate(12), 0);
    QVERIFY(c.data);

    // Large buffers come from a different allocation path (huge pages); they must be whole and freeable.
    VexaSpectralCube big(VexaTypeFloat32, VexaLayoutBSQ);
    big.width = 1000;
    big.lines = 1000;
    big.bands = 5;
    QCOMPARE(big.allocate(5000000), 0);
    static_cast<float *>(big.data)[0] = 1.0f;
    static_cast<float *>(big.data)[4999999] = 2.0f;
    std::unique_ptr<VexaSpectralCube> copy(big.clone());
    QCOMPARE(static_cast<float *>(copy->data)[4999999], 2.0f);
    // 5,000,000 floats of 4 bytes are 20,000,000 bytes; a megabyte here is 1,000,000 bytes, not
    // 1,048,576.
    QCOMPARE(copy->sizeInMegabytes(), 20);

    VexaSpectralCube bytes(VexaTypeUInt8, VexaLayoutBIL);
    // allocate refuses uint8, so byte cubes get their buffer from the static allocateSamples, as
    // makeCube does.
    QCOMPARE(bytes.allocate(12), -32024);
    QCOMPARE(bytes.lastErrorMessage(), QStringLiteral("-32024: Type unsupported by allocate"));
    QVERIFY(!bytes.data);
}

void TstCube::sizes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("bands");
    QTest::addColumn<bool>("withData");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<int>("megabytes");
    // 640 * 512 * 224 samples of 2 bytes make 146,800,640 bytes; 146.8 megabytes is reported as
    // 147.
    QTest::newRow("normal uint16 cube") << 1 << 640 << 512 << 224 << true << qint64(146800640) << 147;
    QTest::newRow("no data") << 1 << 640 << 512 << 224 << false << qint64(0) << 0;
    // 8,000 bytes still count as 1 megabyte, so a partial megabyte is rounded up.
    QTest::newRow("float64 counts 8 bytes") << 4 << 10 << 10 << 10 << true << qint64(8000) << 1;
    QTest::newRow("unknown type") << 7 << 10 << 10 << 10 << true << qint64(0) << 0;
    QTest::newRow("exactly one megabyte") << 3 << 1000 << 1000 << 1 << true << qint64(1000000) << 1;
    // The 600,000,000 samples fit an int, but their 2,400,000,000 bytes exceed 2,147,483,647, so
    // the product has to be formed in 64 bits.
    QTest::newRow("beyond 32 bits") << 2 << 1000 << 1000 << 600 << true << qint64(2400000000) << 2400;
}

void TstCube::sizes()
{
    QFETCH(int, type);
    QFETCH(int, width);
    QFETCH(int, lines);
    QFETCH(int, bands);
    QFETCH(bool, withData);
    QFETCH(qint64, bytes);
    QFETCH(int, megabytes);
    VexaSpectralCube c(type, VexaLayoutBIL);
    c.width = width;
    c.lines = lines;
    c.bands = bands;
    if (withData)
        c.data = VexaSpectralCube::allocateSamples(1, VexaTypeUInt8); // only its presence counts
    QCOMPARE(c.sizeBytes(), bytes);
    QCOMPARE(c.sizeInMegabytes(), megabytes);
}

void TstCube::clone_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("cloned");
    QTest::newRow("uint16") << 1 << true;
    QTest::newRow("float32") << 2 << true;
    QTest::newRow("uint8") << 3 << false;
    QTest::newRow("float64") << 4 << false;
    QTest::newRow("uint32") << 5 << false;
}

void TstCube::clone()
{
    QFETCH(int, type);
    QFETCH(bool, cloned);
    const QVector<QRgb> table(256, 0xFF102030);
    CubePtr c(makeCube(type, VexaLayoutBSQ, 5, 4, 3));
    c->colorTable = &table;
    float lo, hi;
    // Asking for a display range builds the band histograms of the source; without this, the check
    // below that the copy has none would prove nothing.
    c->bandDisplayRange(0, 0.01f, 0.99f, &lo, &hi);
    CubePtr copy(c->clone());
    QCOMPARE(bool(copy), cloned);
    if (!copy)
        return;
    // Cloning runs per reference and per frame; it must not fill the log.
    static QStringList logged;
    // The handler must be a plain function pointer, so its lambda captures nothing and writes to a
    // static list, which can still hold entries from an earlier data row.
    logged.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) { logged << text; });
    CubePtr again(c->clone());
    // Restored before any check, because a failing QVERIFY returns at once and would leave the
    // handler installed.
    qInstallMessageHandler(previous);
    QVERIFY(again);
    QCOMPARE(logged, QStringList());
    QVERIFY(copy->data != c->data);
    QCOMPARE(copy->colorTable, &table);
    QVERIFY(!copy->bandHistograms);
    QCOMPARE(copy->layout, int(VexaLayoutBSQ));
    QVERIFY(cubeEquals(*copy, defaultValue));
}

// Float64 (type 4) has no row, because cropping it yields a cube without data;
// cropInPlaceAndRefusal covers that.
void TstCube::crop_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("layout");
    for (int layout : {1, 2, 3})
        for (int type : {1, 2, 3, 5}) {
            QTest::newRow(qPrintable(QStringLiteral("layout %1 type %2").arg(layout).arg(type))) << type << layout;
        }
}

void TstCube::crop()
{
    QFETCH(int, type);
    QFETCH(int, layout);
    CubePtr c(makeCube(type, layout, 7, 6, 5));
    const QVector<QRgb> table(256, 0);
    c->colorTable = &table;

    CubePtr same(c->crop(0, 0, 7, 6, false));
    QVERIFY(same);
    QCOMPARE(QByteArray(static_cast<char *>(same->data), int(same->sizeBytes())),
             QByteArray(static_cast<char *>(c->data), int(c->sizeBytes())));

    CubePtr part(c->crop(2, 1, 4, 3, false));
    QVERIFY(part);
    QCOMPARE(part->width, 4);
    QCOMPARE(part->lines, 3);
    QCOMPARE(part->bands, 5);
    QCOMPARE(part->layout, layout);
    QCOMPARE(part->colorTable, &table);
    QString where;
    QVERIFY2(cubeEquals(
                 *part, [](int x, int y, int b) { return defaultValue(x + 2, y + 1, b); }, &where),
             qPrintable(where));
    QVERIFY(cubeEquals(*c, defaultValue)); // the source is unchanged
}

void TstCube::cropInPlaceAndRefusal()
{
    CubePtr c(makeCube(VexaTypeUInt16, VexaLayoutBIL, 7, 6, 5));
    // In place, crop returns null even when it succeeds and changes the cube itself, so success
    // shows only in the new size and samples.
    QVERIFY(!c->crop(1, 2, 5, 4, true));
    QCOMPARE(c->width, 5);
    QCOMPARE(c->lines, 4);
    QCOMPARE(c->bands, 5);
    QVERIFY(cubeEquals(*c, [](int x, int y, int b) { return defaultValue(x + 1, y + 2, b); }));

    // Since null is also the answer to a refusal, the unchanged buffer pointer and width are what
    // show that nothing was cropped.
    void *before = c->data;
    QVERIFY(!c->crop(1, 0, 5, 4, true)); // one column beyond the right edge
    QVERIFY(!c->crop(-1, 0, 2, 2, false));
    QVERIFY(!c->crop(0, 3, 2, 2, false));
    QCOMPARE(c->data, before);
    QCOMPARE(c->width, 5);

    // An unsupported type gives a cube object with no buffer rather than null, so callers have to
    // look at data as well.
    CubePtr wide(makeCube(VexaTypeFloat64, VexaLayoutBIP, 4, 4, 2));
    CubePtr none(wide->crop(0, 0, 2, 2, false));
    QVERIFY(none);
    QVERIFY(!none->data);
    QCOMPARE(none->sizeBytes(), qint64(0));
}

void TstCube::spectrum_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("layout");
    for (int layout : {1, 2, 3})
        for (int type : {1, 2, 3, 5})
            QTest::newRow(qPrintable(QStringLiteral("layout %1 type %2").arg(layout).arg(type))) << type << layout;
}

void TstCube::spectrum()
{
    QFETCH(int, type);
    QFETCH(int, layout);
    // Every position has its own value, as x stays below 7 and x + 7 * y below 41; the largest, 5
    // + 28 + 123 = 156, fits uint8.
    CubePtr c(makeCube(type, layout, 6, 5, 4, [](int x, int y, int b) { return x + 7 * y + 41 * b; }));
    QVector<double> out(4, -1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            QVERIFY(c->spectrum(x, y, out));
            for (int b = 0; b < 4; ++b)
                QCOMPARE(out[b], double(x + 7 * y + 41 * b));
        }
}

void TstCube::spectrumRefusals()
{
    CubePtr c(makeCube(VexaTypeUInt16, VexaLayoutBIL, 6, 5, 4));
    // The fill value shows whether a refused call wrote anything to the vector.
    QVector<double> out(4, -7);
    QVERIFY(!c->spectrum(6, 0, out));
    QVERIFY(!c->spectrum(0, -1, out));
    QVERIFY(!c->spectrum(0, 5, out));
    QCOMPARE(out, QVector<double>(4, -7));
    QVector<double> shortOut(3, -7);
    QVERIFY(!c->spectrum(0, 0, shortOut));
    c->layout = 0;
    QVERIFY(!c->spectrum(0, 0, out));

    CubePtr f64(makeCube(VexaTypeFloat64, VexaLayoutBIP, 3, 3, 4));
    QVERIFY(!f64->spectrum(1, 1, out)); // nothing written, so not reported as read
    QCOMPARE(out, QVector<double>(4, -7));
}

void TstCube::deadPixels()
{
    // Column 2 is stuck in bands 0 and 2, column 4 in band 1; every other sample changes along the lines.
    auto f = [](int x, int y, int b) {
        if ((x == 2 && b != 1) || (x == 4 && b == 1))
            return 500.0;
        return double(x + 10 * y + 100 * b);
    };
    CubePtr c(makeCube(VexaTypeUInt16, VexaLayoutBIL, 6, 5, 3, f));
    QImage image(6, 5, QImage::Format_Grayscale8);
    image.fill(0);
    // The result counts pairs of column and band, 2 in column 2 and 1 in column 4, while the image
    // only marks the columns.
    QCOMPARE(c->findDeadPixels(image, 9), 3);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            QCOMPARE(int(image.constScanLine(y)[x]), (x == 2 || x == 4) ? 9 : 0);

    // With one line no sample can differ from another in its column, so all 6 columns count in all
    // 3 bands.
    CubePtr oneLine(makeCube(VexaTypeUInt16, VexaLayoutBIL, 6, 1, 3));
    image.fill(0);
    QCOMPARE(oneLine->findDeadPixels(image, 1), 6 * 3);

    CubePtr floats(makeCube(VexaTypeFloat32, VexaLayoutBIL, 6, 5, 3, f));
    image.fill(0);
    QCOMPARE(floats->findDeadPixels(image, 9), 0);
    CubePtr bip(makeCube(VexaTypeUInt16, VexaLayoutBIP, 6, 5, 3, f));
    bip->markDeadPixels(image, 9);
    QCOMPARE(image.constScanLine(0)[2], uchar(0));
    c->markDeadPixels(image, 9);
    QCOMPARE(image.constScanLine(0)[2], uchar(9));
}

QTEST_GUILESS_MAIN(TstCube)
#include "tst_cube.moc"
