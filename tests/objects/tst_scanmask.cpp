// The mask of a scan held in memory: its bit 2 replaced by the objects grown or shrunk by a square, against
// scipy.ndimage's binary erosion and dilation (scanmask_oracle.py, which states the border convention), with the
// painted bit left alone; and the counts and clearing that the window's mask update rests on.

#include "objects/VexaScanMask.h"
#include "vexa_paths.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <random>

namespace {

// Objects of a few shapes, two of them cut by the picture's edge, one thin line and one lone pixel.
QImage objectsPicture(int w, int h)
{
    QImage objects(w, h, QImage::Format_Indexed8);
    objects.setColorTable(QVector<QRgb>(256, qRgb(0, 0, 0)));
    objects.fill(0);
    auto box = [&](int x0, int y0, int x1, int y1, uchar id) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                objects.scanLine(y)[x] = id;
    };
    box(0, 0, 6, 4, 1);           // the top-left corner
    box(w - 5, 10, w - 1, 20, 7); // the right edge
    box(12, 8, 19, 15, 3);
    box(24, 2, 24, 12, 4); // one column wide
    box(30, 25, 30, 25, 5);
    std::mt19937 random(7);
    for (int i = 0; i < 40; ++i)
        objects.scanLine(int(random() % unsigned(h)))[random() % unsigned(w)] = uchar(9 + i % 3);
    return objects;
}

QByteArray oracle(const QImage &objects, int grow)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("case.bin"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    const qint32 head[3] = {objects.width(), objects.height(), grow};
    f.write(reinterpret_cast<const char *>(head), sizeof(head));
    for (int y = 0; y < objects.height(); ++y)
        f.write(reinterpret_cast<const char *>(objects.constScanLine(y)), objects.width());
    f.close();
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VEXA_TEST_DIR "/scanmask_oracle.py"), path});
    p.waitForFinished(60000);
    if (p.exitCode() != 0)
        qWarning().noquote() << p.readAllStandardError();
    return p.readAllStandardOutput();
}

} // namespace

class TestScanMask : public QObject {
    Q_OBJECT

private slots:
    void objectsGrownAndShrunkAsScipy_data();
    void objectsGrownAndShrunkAsScipy();
    void countsAndClearing();
    void refusesOtherSizes();
};

void TestScanMask::objectsGrownAndShrunkAsScipy_data()
{
    QTest::addColumn<int>("grow");
    for (int v : {-2, -1, 0, 1, 2})
        QTest::newRow(qPrintable(QStringLiteral("v=%1").arg(v))) << v;
}

void TestScanMask::objectsGrownAndShrunkAsScipy()
{
    QFETCH(int, grow);
    constexpr int W = 37, H = 29;
    const QImage objects = objectsPicture(W, H);
    // A mask already holding painted pixels and stale object bits from an earlier update, 3 among them.
    QImage mask = VexaScanMask::blank(W, H, 63, 255);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            mask.scanLine(y)[x] = uchar(((x + 2 * y) % 5 == 0 ? VexaScanMask::Painted : 0) |
                                        ((x * y) % 7 == 3 ? VexaScanMask::Object : 0));
    const QImage before = mask.copy();

    VexaScanMask kernel;
    QVERIFY(kernel.replaceObjects(&mask, objects, grow));
    const QByteArray expected = oracle(objects, grow);
    QCOMPARE(expected.size(), W * H);
    int objectPixels = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uchar v = mask.constScanLine(y)[x];
            const bool object = expected.at(y * W + x) != 0;
            objectPixels += object;
            QVERIFY2(bool(v & VexaScanMask::Object) == object, qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
            QCOMPARE(v & VexaScanMask::Painted, before.constScanLine(y)[x] & VexaScanMask::Painted);
            QCOMPARE(v & ~3, 0);
        }
    // Each case changes the objects: shrinking removes the thin ones, growing adds a rim.
    qint64 original = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            original += objects.constScanLine(y)[x] != 0;
    if (grow < 0)
        QVERIFY(objectPixels < original);
    else if (grow > 0)
        QVERIFY(objectPixels > original);
    else
        QCOMPARE(objectPixels, int(original));
    // The same kernel again on the same sizes reuses its planes and gives the same answer.
    QImage again = before.copy();
    QVERIFY(kernel.replaceObjects(&again, objects, grow));
    QCOMPARE(again, mask);
}

void TestScanMask::countsAndClearing()
{
    // A picture wider than its rows' bytes would need: only the first width bytes of a row are pixels.
    QImage mask = VexaScanMask::blank(5, 3, 10, 200);
    QCOMPARE(mask.colorTable().at(0), qRgba(0, 0, 0, 10));
    QCOMPARE(mask.colorTable().at(3), qRgba(255, 255, 0, 200));
    const uchar rows[3][5] = {{0, 1, 2, 3, 0}, {3, 3, 0, 0, 1}, {0, 0, 0, 2, 0}};
    for (int y = 0; y < 3; ++y)
        std::memcpy(mask.scanLine(y), rows[y], 5);
    qint64 painted = 0, objects = 0;
    VexaScanMask::count(mask, &painted, &objects);
    QCOMPARE(painted, qint64(5));
    QCOMPARE(objects, qint64(5));
    VexaScanMask::clearBits(&mask, VexaScanMask::Painted);
    QVERIFY(!VexaScanMask::any(mask, VexaScanMask::Painted));
    VexaScanMask::count(mask, &painted, &objects);
    QCOMPARE(objects, qint64(5));
    QCOMPARE(mask.constScanLine(1)[0], uchar(2)); // 3 keeps its object bit
    VexaScanMask::clearBits(&mask, VexaScanMask::Object);
    QVERIFY(!VexaScanMask::any(mask, VexaScanMask::Painted | VexaScanMask::Object));
}

void TestScanMask::refusesOtherSizes()
{
    QImage mask = VexaScanMask::blank(8, 8, 0, 255);
    VexaScanMask kernel;
    QVERIFY(!kernel.replaceObjects(&mask, VexaScanMask::blank(8, 9, 0, 255), 1));
    QVERIFY(!kernel.replaceObjects(&mask, QImage(8, 8, QImage::Format_RGB32), 1));
    QVERIFY(VexaScanMask::blank(0, 4, 0, 0).isNull());
}

QTEST_APPLESS_MAIN(TestScanMask)
#include "tst_scanmask.moc"
