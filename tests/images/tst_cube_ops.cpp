/*
 * Checks the operations that compute something from a whole cube: mean spectra, layout and type
 * conversion, band binning, mixing and selection, and averaging the lines into one. Each test
 * builds its input with makeCube and compares the result with values worked out from the position
 * function. Refusals are checked through the return value and the code or message kept on the
 * source cube. The compute backend is selected outside the cube, so several tests also check that
 * the CPU is still active afterwards.
 */
#include <QtTest>

#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "tst_cube_fixture.h"

#include <cmath>
#include <memory>

using CubePtr = std::unique_ptr<VexaSpectralCube>;

class TstCubeOps : public QObject {
    Q_OBJECT
private slots:
    void meanSpectrum_data();
    void meanSpectrum();
    void meanSpectrumRefusals();
    void convertToBIP_data();
    void convertToBIP();
    void convertToBIPOnDevice_data();
    void convertToBIPOnDevice();
    void unavailableDeviceLeavesCpuSelected();
    void binBands();
    void withNewBands();
    void toBILUint16();
    void selectBands_data();
    void selectBands();
    void selectBandsRefusals();
    void reduceLines();
};

void TstCubeOps::meanSpectrum_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("layout");
    QTest::newRow("BIP uint16") << 1 << 1;
    QTest::newRow("BIP float32") << 2 << 1;
    QTest::newRow("BIL uint16") << 1 << 2;
    QTest::newRow("BIL float32") << 2 << 2;
    QTest::newRow("BSQ uint16") << 1 << 3;
}

void TstCubeOps::meanSpectrum()
{
    QFETCH(int, type);
    QFETCH(int, layout);
    CubePtr c(makeCube(type, layout, 6, 5, 3));
    std::vector<float> out(3, 99.0f);
    QCOMPARE(c->meanSpectrum(2, 3, 1, 1, out.data()), 0);
    for (int b = 0; b < 3; ++b)
        QCOMPARE(out[size_t(b)], float(defaultValue(2, 3, b)));
    // Mean over columns 1..4 and lines 1..2: the position terms average to x 2.5 and y 1.5.
    std::fill(out.begin(), out.end(), 99.0f);
    QCOMPARE(c->meanSpectrum(1, 1, 4, 2, out.data()), 0);
    // Band 0 averages to 1 + 2.5 + 15 = 18.5, and each further band adds 40.
    for (int b = 0; b < 3; ++b)
        QCOMPARE(out[size_t(b)], float(1 + 2.5 + 15 + 40 * b));
}

void TstCubeOps::meanSpectrumRefusals()
{
    // The four samples 1 to 4 average to 2.5, which integer division would turn into 2.
    CubePtr c(makeCube(VexaTypeUInt16, VexaLayoutBIL, 2, 2, 1, [](int x, int y, int) { return 1 + x + 2 * y; }));
    std::vector<float> out(1, 7.0f);
    QCOMPARE(c->meanSpectrum(0, 0, 2, 2, out.data()), 0);
    QCOMPARE(out[0], 2.5f);
    QCOMPARE(c->meanSpectrum(1, 1, 2, 1, out.data()), -1); // outside the cube
    QCOMPARE(c->meanSpectrum(0, 0, 0, 1, out.data()), -1);
    c->layout = 0;
    QCOMPARE(c->meanSpectrum(0, 0, 1, 1, out.data()), -1);
    QCOMPARE(c->lastErrorCode(), -1);
    QCOMPARE(c->lastErrorMessage(), QStringLiteral("-1: Unsupported layout/data type"));
}

// BIP has no rows: a cube already in that layout is left alone, which convertToBIP checks by
// converting twice.
void TstCubeOps::convertToBIP_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("layout");
    for (int layout : {2, 3})
        for (int type : {1, 2, 3})
            QTest::newRow(qPrintable(QStringLiteral("layout %1 type %2").arg(layout).arg(type))) << type << layout;
}

void TstCubeOps::convertToBIP()
{
    QFETCH(int, type);
    QFETCH(int, layout);
    // Sizes beyond one transpose tile, with lines different from bands.
    auto f = [](int x, int y, int b) { return double((x * 3 + y * 5 + b * 7) % 250); };
    // All values are whole and below 250, so they fit uint8 input and pass into float exactly.
    CubePtr c(makeCube(type, layout, 45, 7, 37, f));
    float lo, hi;
    c->bandDisplayRange(0, 0.01f, 0.99f, &lo, &hi);
    QVERIFY(c->convertToBIP());
    QCOMPARE(c->layout, int(VexaLayoutBIP));
    // Every input type of this test ends as float32, unlike convertToBIPOnDevice, which keeps the
    // type.
    QCOMPARE(c->dataType, int(VexaTypeFloat32));
    QVERIFY(!c->bandHistograms); // statistics of the old buffer are gone
    QString where;
    QVERIFY2(cubeEquals(*c, f, &where), qPrintable(where));
    // False here means that nothing was done, not that something failed.
    QVERIFY(!c->convertToBIP()); // already BIP: nothing to do
    QVERIFY(cubeEquals(*c, f));
}

void TstCubeOps::convertToBIPOnDevice_data()
{
    convertToBIP_data();
}

void TstCubeOps::convertToBIPOnDevice()
{
    QFETCH(int, type);
    QFETCH(int, layout);
    auto f = [](int x, int y, int b) { return double((x * 3 + y * 5 + b * 7) % 250); };
    CubePtr c(makeCube(type, layout, 45, 7, 37, f));
    const int cpu = vx::packBackendDevice(vx::BackendCPU, 0);
    // The device path refuses uint8, which convertToBIP accepts, and must leave the layout as it
    // was.
    if (type == VexaTypeUInt8) {
        QCOMPARE(c->convertToBIPOnDevice(cpu), -1);
        QCOMPARE(c->lastErrorMessage(), QStringLiteral("-1: Unsupported layout or data type"));
        QCOMPARE(c->layout, layout);
        return;
    }
    QCOMPARE(c->convertToBIPOnDevice(cpu), 0);
    QCOMPARE(c->layout, int(VexaLayoutBIP));
    QCOMPARE(c->dataType, type);
    QString where;
    QVERIFY2(cubeEquals(*c, f, &where), qPrintable(where));
    // On a cube that is already BIP this returns 0, where convertToBIP returns false.
    QCOMPARE(c->convertToBIPOnDevice(cpu), 0);
    QCOMPARE(vx::activeBackend(), int(vx::BackendCPU));
}

void TstCubeOps::unavailableDeviceLeavesCpuSelected()
{
    // The test needs the CUDA selection to fail, so it is skipped where that device exists.
    if (vx::availableBackends() & vx::BackendCUDA)
        QSKIP("a CUDA device is present");
    CubePtr c(makeCube(VexaTypeFloat32, VexaLayoutBIL, 4, 3, 2));
    // A missing backend is reported by an exception instead of a return code, and both the active
    // backend and the cube must then be as before.
    QVERIFY_EXCEPTION_THROWN(c->convertToBIPOnDevice(vx::packBackendDevice(vx::BackendCUDA, 0)), vx::Exception);
    QCOMPARE(vx::activeBackend(), int(vx::BackendCPU));
    QCOMPARE(c->layout, int(VexaLayoutBIL));
    QVERIFY(cubeEquals(*c, defaultValue));
}

void TstCubeOps::binBands()
{
    // The band term is quadratic, so a bin's mean cannot be mistaken for the curve at its centre:
    // bands 0 and 1 average to 0.25, while the curve at 0.5 gives 0.125.
    auto f = [](int x, int y, int b) { return x + 10.0 * y + 0.5 * b * b; };
    CubePtr c(makeCube(VexaTypeFloat32, VexaLayoutBIP, 3, 2, 5, f));
    const QVector<double> wl{400, 410, 420, 430, 440};
    QVector<double> binned{1, 2, 3};
    // Bins of 2 bands every 2 bands cover 0-1 and 2-3; band 4 cannot fill a bin and is dropped.
    // binned is replaced, not appended to, and holds the mean wavelength of each bin.
    CubePtr r(c->binBands(2, 2, 0, wl, &binned));
    QVERIFY(r);
    QCOMPARE(r->bands, 2);
    QCOMPARE(binned, (QVector<double>{405, 425}));
    QCOMPARE(c->lastErrorMessage(), QStringLiteral("OK"));
    QVERIFY(cubeEquals(*r, [&](int x, int y, int g) { return float((f(x, y, 2 * g) + f(x, y, 2 * g + 1)) / 2); }));

    // Width 3 and step 1 let bins share bands: 0-2, 1-3 and 2-4.
    CubePtr overlapping(c->binBands(3, 1, 0, wl, &binned));
    QCOMPARE(overlapping->bands, 3);
    QCOMPARE(binned, (QVector<double>{410, 420, 430}));

    // A bin wider than the 5 bands is no error: the result is a cube with 0 bands and an empty
    // wavelength list.
    CubePtr empty(c->binBands(6, 1, 0, wl, &binned));
    QVERIFY(empty);
    QCOMPARE(empty->bands, 0);
    QVERIFY(binned.isEmpty());

    QVERIFY(!c->binBands(2, 2, 0, wl, nullptr));
    QVERIFY(!c->binBands(2, 0, 0, wl, &binned)); // a step of 0 would never end
    CubePtr bil(makeCube(VexaTypeFloat32, VexaLayoutBIL, 3, 2, 5));
    QVERIFY(!bil->binBands(2, 2, 0, wl, &binned));
    QCOMPARE(bil->lastErrorMessage(), QStringLiteral("-32021: Data layout (2) not supported."));
    CubePtr ints(makeCube(VexaTypeUInt16, VexaLayoutBIP, 3, 2, 5));
    QVERIFY(!ints->binBands(2, 2, 0, wl, &binned));
    QCOMPARE(ints->lastErrorCode(), -32020);
    QCOMPARE(vx::activeBackend(), int(vx::BackendCPU));
}

void TstCubeOps::withNewBands()
{
    for (int type : {VexaTypeUInt16, VexaTypeFloat32}) {
        CubePtr c(makeCube(type, VexaLayoutBIP, 4, 3, 3));
        // New band 0 = band 0 + 2 * band 2, new band 1 = 0.5 * band 1.
        const float weights[6] = {1, 0, 2, 0, 0.5f, 0};
        // The weights hold one run of 3 source bands per new band: {1, 0, 2} and then {0, 0.5, 0}.
        // At (0, 0) the source values 1, 41 and 81 give 163 and 20.5.
        CubePtr r(c->withNewBands(weights, 3, 2, 0));
        QVERIFY(r);
        QCOMPARE(r->dataType, int(VexaTypeFloat32));
        QCOMPARE(r->layout, int(VexaLayoutBIP));
        QCOMPARE(r->bands, 2);
        QVERIFY(cubeEquals(*r, [](int x, int y, int n) {
            return n == 0 ? defaultValue(x, y, 0) + 2 * defaultValue(x, y, 2) : 0.5 * defaultValue(x, y, 1);
        }));
        QVERIFY(!c->withNewBands(weights, 2, 2, 0)); // weights for another band count
    }
    CubePtr bsq(makeCube(VexaTypeFloat32, VexaLayoutBSQ, 4, 3, 3));
    const float w[3] = {1, 1, 1};
    QVERIFY(!bsq->withNewBands(w, 3, 1, 0));
    QCOMPARE(bsq->lastErrorMessage(), QStringLiteral("-32021: Data layout (3) not supported."));
}

void TstCubeOps::toBILUint16()
{
    // The largest value, 3425.5 + 14 + 32016 = 35455.5, lies beyond the 32767 of a signed 16-bit
    // type but within uint16.
    auto f = [](int x, int y, int b) { return x * 100.75 + y * 7 + b * 1000.5; };
    CubePtr c(makeCube(VexaTypeFloat32, VexaLayoutBIP, 35, 3, 33, f));
    bool ok = false;
    CubePtr r(c->toBILUint16(&ok));
    QVERIFY(ok && r);
    QCOMPARE(r->layout, int(VexaLayoutBIL));
    QCOMPARE(r->dataType, int(VexaTypeUInt16));
    // Fractions are cut, not rounded: 100.75 at (1, 0, 0) becomes 100.
    QVERIFY(cubeEquals(*r, [&](int x, int y, int b) { return std::trunc(float(f(x, y, b))); }));

    CubePtr u(makeCube(VexaTypeUInt16, VexaLayoutBIP, 3, 2, 4));
    CubePtr ru(u->toBILUint16(&ok));
    QVERIFY(ok);
    QVERIFY(cubeEquals(*ru, defaultValue));

    // A cube that is already BIL is refused rather than copied. ok reports the failure as well,
    // and the messages of this method carry no code in front.
    CubePtr bil(makeCube(VexaTypeUInt16, VexaLayoutBIL, 3, 2, 4));
    QVERIFY(!bil->toBILUint16(&ok));
    QVERIFY(!ok);
    QCOMPARE(bil->lastErrorCode(), -1);
    QCOMPARE(bil->lastErrorMessage(), QStringLiteral("Cube with BIP layout expected"));
    CubePtr bytes(makeCube(VexaTypeUInt8, VexaLayoutBIP, 3, 2, 4));
    QVERIFY(!bytes->toBILUint16(&ok));
    QCOMPARE(bytes->lastErrorMessage(), QStringLiteral("Unsupported layout or data type"));
}

void TstCubeOps::selectBands_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("layout");
    for (int layout : {1, 2, 3})
        for (int type : {1, 2, 3, 5}) {
            // BIL is run with uint16 and float32 only; selectBandsRefusals checks that uint8 is
            // refused there.
            if (layout == 2 && (type == 3 || type == 5))
                continue;
            QTest::newRow(qPrintable(QStringLiteral("layout %1 type %2").arg(layout).arg(type))) << type << layout;
        }
}

void TstCubeOps::selectBands()
{
    QFETCH(int, type);
    QFETCH(int, layout);
    CubePtr c(makeCube(type, layout, 9, 6, 5));
    // Out of order and with band 2 twice, as the result follows the list entry by entry: its band
    // 0 is source band 4.
    const int indices[] = {4, 0, 2, 2};
    CubePtr r(c->selectBands(indices, 4, 0));
    QVERIFY(r);
    QCOMPARE(r->bands, 4);
    QCOMPARE(r->layout, layout);
    QCOMPARE(r->dataType, type);
    QCOMPARE(c->lastErrorMessage(), QStringLiteral("OK"));
    QString where;
    QVERIFY2(cubeEquals(
                 *r, [&](int x, int y, int j) { return defaultValue(x, y, indices[j]); }, &where),
             qPrintable(where));
    QCOMPARE(vx::activeBackend(), int(vx::BackendCPU));
}

void TstCubeOps::selectBandsRefusals()
{
    const int indices[] = {1, 0};
    CubePtr bil(makeCube(VexaTypeUInt8, VexaLayoutBIL, 3, 2, 4));
    QVERIFY(!bil->selectBands(indices, 2, 0));
    QCOMPARE(bil->lastErrorMessage(), QStringLiteral("-32020: Data type (3) not supported for BIL layout"));
    CubePtr f64(makeCube(VexaTypeFloat64, VexaLayoutBIP, 3, 2, 4));
    QVERIFY(!f64->selectBands(indices, 2, 0));
    QCOMPARE(f64->lastErrorMessage(), QStringLiteral("-32020: Data type (4) not supported."));
    CubePtr c(makeCube(VexaTypeUInt16, VexaLayoutBIP, 3, 2, 4));
    // Index 4 is one past the last of 4 bands; one bad index rejects the whole list.
    const int outside[] = {0, 4};
    QVERIFY(!c->selectBands(outside, 2, 0));
    QCOMPARE(c->lastErrorCode(), -1);
    c->layout = 0;
    QVERIFY(!c->selectBands(indices, 2, 0));
    QCOMPARE(c->lastErrorMessage(), QStringLiteral("-32021: Data layout (0) not supported."));
}

void TstCubeOps::reduceLines()
{
    // Lines 3, 4, 6 give 13 / 3 = 4.33 -> 4; lines 1, 2, 2, 2 give 1.75 -> 2; a half rounds away from zero.
    const int lineValues[3][3] = {{3, 4, 6}, {1, 2, 3}, {0, 1, 0}};
    // The first index of lineValues is the column, the second the line. Column 0 averages 13 / 3
    // to 4, column 1 averages 6 / 3 to 2 and column 2 averages 1 / 3 to 0; band 1 adds 100 to
    // each.
    CubePtr c(makeCube(VexaTypeUInt16, VexaLayoutBIL, 3, 3, 2,
                       [&](int x, int y, int b) { return double(lineValues[x][y] + 100 * b); }));
    QCOMPARE(c->reduceLines(), 0);
    QCOMPARE(c->lines, 1);
    QVERIFY(cubeEquals(*c, [](int x, int, int b) { return double((x == 0 ? 4 : x == 1 ? 2 : 0) + 100 * b); }));

    CubePtr half(makeCube(VexaTypeUInt16, VexaLayoutBIL, 1, 2, 1, [](int, int y, int) { return 1.0 + y; }));
    QCOMPARE(half->reduceLines(), 0);
    QCOMPARE(cubeSample(*half, 0, 0, 0), 2.0);

    CubePtr bip(makeCube(VexaTypeUInt16, VexaLayoutBIP, 3, 3, 2));
    QCOMPARE(bip->reduceLines(), -32029);
    QCOMPARE(bip->lastErrorMessage(), QStringLiteral("-32029: Reduction supported only for BIL layout"));
    CubePtr floats(makeCube(VexaTypeFloat32, VexaLayoutBIL, 3, 3, 2));
    QCOMPARE(floats->reduceLines(), -32030);
    QCOMPARE(floats->lastErrorMessage(), QStringLiteral("-32030: Unsupported data type (2)"));
}

QTEST_GUILESS_MAIN(TstCubeOps)
#include "tst_cube_ops.moc"
