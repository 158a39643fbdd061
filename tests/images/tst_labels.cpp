/*
 * Tests label pictures and their run encoding, the turning of points, rectangles and pictures by
 * quarter turns, and the annotations and object labels an image carries. Small cases state their
 * expected bytes directly through the helpers at the top; larger ones are compared with files from
 * a Python script that computes the same results separately. Rotation is checked in both
 * directions, from image to view and back, because positions are set in the turned view but stored
 * unrotated.
 */
#include "images/VexaImage.h"
#include "images/VexaImageRotation.h"
#include "images/VexaLabelStorage.h"
#include "images/VexaPointAnnotation.h"
#include "vexa_paths.h"

#include "support/ImagesOracle.h"

#include <QDataStream>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

using imagesOracle::readFile;

// Takes the values row by row, w * h of them, each from 0 to 255. Writing goes through scanLine
// because QImage pads its lines to multiples of four bytes.
QImage indexed(int w, int h, const QVector<int> &values)
{
    QImage img(w, h, QImage::Format_Indexed8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.scanLine(y)[x] = uchar(values[y * w + x]);
    return img;
}

// Builds the stored form of a label picture: a tag, width and height, then one byte of label and a
// 32-bit count per run. The tag takes 14 bytes as a QString, so the header has 22 bytes and each
// run 5. Nothing checks that the counts add up to w * h, which lets the tests build faulty data as
// well.
QByteArray runsOf(int w, int h, const QVector<QPair<int, int>> &runs)
{
    QByteArray b;
    QDataStream s(&b, QIODevice::WriteOnly);
    s << QStringLiteral("MBA01") << qint32(w) << qint32(h);
    for (const auto &r : runs)
        s << quint8(r.first) << qint32(r.second);
    return b;
}

QByteArray rawPixels(const QImage &img)
{
    QByteArray out;
    for (int y = 0; y < img.height(); ++y)
        out.append(reinterpret_cast<const char *>(img.constScanLine(y)), img.width());
    return out;
}

} // namespace

class TstLabels : public QObject {
    Q_OBJECT
private slots:
    void encodeExamples_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<QVector<int>>("pixels");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<int>("count");
        // Runs go on across line ends: the two ones closing the first row and the two opening the
        // second form one run of 4. The last column is the number of pixels that are not 0.
        QTest::newRow("4x2") << 4 << 2 << QVector<int>{0, 0, 1, 1, 1, 1, 0, 0} << runsOf(4, 2, {{0, 2}, {1, 4}, {0, 2}})
                             << 4;
        // With a width of 1, every line has three padding bytes that must not get into the runs.
        QTest::newRow("1x3") << 1 << 3 << QVector<int>{5, 5, 0} << runsOf(1, 3, {{5, 2}, {0, 1}}) << 2;
        // 5000 pixels fit one run because the count has 32 bits.
        QTest::newRow("all zero") << 100 << 50 << QVector<int>(5000, 0) << runsOf(100, 50, {{0, 5000}}) << 0;
    }

    void encodeExamples()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(QVector<int>, pixels);
        QFETCH(QByteArray, expected);
        QFETCH(int, count);
        VexaImage image("a");
        // No picture has -5 labelled pixels, so the comparison further down passes only if
        // encoding has set the count. The same is done again before decoding.
        image.labelledPixelCount = -5;
        const QImage src = indexed(w, h, pixels);
        const QByteArray runs = encodeImageLabelRuns(&image, src);
        QCOMPARE(runs.toHex(), expected.toHex());
        QCOMPARE(image.labelledPixelCount, count);
        image.labelledPixelCount = -5;
        const QImage back = decodeLabelRuns(&image, runs);
        QCOMPARE(rawPixels(back), rawPixels(src));
        QCOMPARE(image.labelledPixelCount, count);
        // Checks the tag as literal bytes, a length of 10 and then MBA01 in big-endian UTF-16,
        // without relying on QDataStream as runsOf does.
        QVERIFY(runs.startsWith(QByteArray::fromHex("0000000a004d0042004100300031")));
    }

    void notIndexedGivesNoLabels()
    {
        VexaImage image("a");
        image.labelledPixelCount = 9;
        QImage rgb(4, 4, QImage::Format_RGB32);
        rgb.fill(Qt::red);
        // A refused picture gives null runs and leaves the previous pixel count standing.
        QVERIFY(encodeImageLabelRuns(&image, rgb).isNull());
        QCOMPARE(image.labelledPixelCount, 9);
        image.setLabelImage(rgb);
        QVERIFY(image.labelRuns.isNull());
    }

    void decodeOverrunAndShortfall()
    {
        int n = 0;
        // Three pixels get a 3, which leaves room for only one of the ten 4s. The count covers the
        // pixels stored, 4, and not the 13 the runs claim.
        const QImage over = vexaDecodeLabelRuns(runsOf(2, 2, {{3, 3}, {4, 10}}), &n);
        QCOMPARE(rawPixels(over), QByteArray::fromHex("03030304"));
        QCOMPARE(n, 4);
        // The runs cover 2 of 6 pixels; the others read as 0.
        const QImage shortRuns = vexaDecodeLabelRuns(runsOf(3, 2, {{1, 2}}), &n);
        QCOMPARE(rawPixels(shortRuns), QByteArray::fromHex("010100000000"));
        QCOMPARE(n, 2);
    }

    void decodeHostile_data()
    {
        QTest::addColumn<QByteArray>("runs");
        QTest::newRow("empty") << QByteArray();
        // The header alone is 22 bytes, so 20 end in the middle of the height.
        QTest::newRow("header cut") << runsOf(2, 2, {}).left(20);
        QTest::newRow("negative width") << runsOf(-4, 2, {{1, 8}});
        // The product is 2^32, which would wrap to 0 in 32-bit arithmetic and look like a tiny
        // picture.
        QTest::newRow("oversized") << runsOf(0x10000, 0x10000, {{1, 2}});
        // 268451840 pixels fit an int, so here the limit itself has to refuse, not an overflow
        // check.
        QTest::newRow("beyond the largest plane") << runsOf(0x4000, 0x4001, {{1, 2}});
        // The tag claims 0x7fffffff bytes while only two follow.
        QTest::newRow("tag length beyond array") << QByteArray::fromHex("7fffffff0001");
    }

    void decodeHostile()
    {
        QFETCH(QByteArray, runs);
        int n = -1;
        QVERIFY(vexaDecodeLabelRuns(runs, &n).isNull());
        // Negative and zero counts are skipped rather than moving the position backwards.
        const QImage img = vexaDecodeLabelRuns(runsOf(2, 1, {{9, -5}, {2, 0}, {6, 1}}), &n);
        // Only the last run counts: it sets the first pixel to 6, and the second stays 0.
        QCOMPARE(rawPixels(img), QByteArray::fromHex("0600"));
    }

    void oracleRoundTripCropAndRotation_data()
    {
        QTest::addColumn<int>("seed");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<QRect>("crop");
        QTest::newRow("wide") << 1 << 37 << 23 << QRect(5, 3, 20, 11);
        QTest::newRow("one column") << 2 << 1 << 19 << QRect(0, 4, 1, 9);
        QTest::newRow("one row") << 3 << 41 << 1 << QRect(7, 0, 30, 1);
        // Only columns 10 to 15 and rows 0 to 4 lie in the 16 x 12 picture, 30 of the 96 pixels
        // asked for.
        QTest::newRow("crop over the edge") << 4 << 16 << 12 << QRect(10, -3, 12, 8);
        QTest::newRow("tall") << 5 << 9 << 64 << QRect(0, 0, 9, 64);
    }

    void oracleRoundTripCropAndRotation()
    {
        QFETCH(int, seed);
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(QRect, crop);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Waits for the script to end. It gets the output directory, the seed, the picture size
        // and the crop in this order and leaves its results as files in that directory.
        const int rc = QProcess::execute("/usr/bin/python3",
                                         {QStringLiteral(VEXA_TEST_DIR "/formats/labels_oracle.py"), dir.path(),
                                          QString::number(seed), QString::number(w), QString::number(h),
                                          QString::number(crop.x()), QString::number(crop.y()),
                                          QString::number(crop.width()), QString::number(crop.height())});
        QCOMPARE(rc, 0);
        const QByteArray raw = readFile(dir.filePath("image.raw"));
        QCOMPARE(raw.size(), w * h);
        QImage img(w, h, QImage::Format_Indexed8);
        // The raw file has no padding, so the lines are copied one at a time.
        for (int y = 0; y < h; ++y)
            memcpy(img.scanLine(y), raw.constData() + y * w, size_t(w));

        VexaImage image("scan");
        image.width = w;
        image.height = h;
        image.setLabelImage(img);
        QCOMPARE(image.labelRuns.toHex(), readFile(dir.filePath("runs.bin")).toHex());
        QCOMPARE(rawPixels(image.takeLabelImage()), raw);
        // Puts back the picture taken out for the comparison before labelRuns is used again.
        image.setLabelImage(img);

        const QByteArray cropped =
            image.cropLabelRuns(image.labelRuns, crop.x(), crop.y(), crop.width(), crop.height());
        const QByteArray expectedCrop = readFile(dir.filePath("crop.raw"));
        // cropLabelRuns also updates the image's count, which must equal the number of bytes in
        // the expected crop that are not 0.
        QCOMPARE(image.labelledPixelCount, int(expectedCrop.size() - expectedCrop.count('\0')));
        int n = 0;
        QCOMPARE(rawPixels(vexaDecodeLabelRuns(cropped, &n)).toHex(), expectedCrop.toHex());
        // A cropped picture stored back as runs is the same as encoding the cropped picture.
        QCOMPARE(cropped.toHex(), vexaEncodeLabelRuns(vexaDecodeLabelRuns(cropped, &n), &n).toHex());

        for (int angle : {90, 180, 270}) {
            const QByteArray turned = readFile(dir.filePath(QStringLiteral("rot%1.raw").arg(angle)));
            QCOMPARE(rawPixels(rotateIndexed8(img, angle)).toHex(), turned.toHex());
            // A turn by 90 or 270 degrees swaps width and height in the view.
            const int wv = angle == 180 ? w : h;
            const int hv = angle == 180 ? h : w;
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    // Starting from -1 makes an output that was never written fail the checks
                    // below.
                    int xv = -1, yv = -1, bx = -1, by = -1, ix = -1, iy = -1;
                    rotatePoint(x, y, w, h, angle, &xv, &yv);
                    QVERIFY(xv >= 0 && xv < wv && yv >= 0 && yv < hv);
                    if (turned.at(yv * wv + xv) != raw.at(y * w + x))
                        QFAIL(qPrintable(QStringLiteral("angle %1 pixel %2,%3").arg(angle).arg(x).arg(y)));
                    // The two functions undo the same turn but take different sizes: unrotatePoint
                    // wants those of the view, unrotatePointInImage those of the image. At 180
                    // degrees they are equal, so only quarter turns of a picture that is not
                    // square show a mix-up.
                    unrotatePoint(xv, yv, wv, hv, angle, &bx, &by);
                    unrotatePointInImage(xv, yv, w, h, angle, &ix, &iy);
                    QCOMPARE(QPoint(bx, by), QPoint(x, y));
                    QCOMPARE(QPoint(ix, iy), QPoint(x, y));
                }
            }
        }
    }

    void mappingTable_data()
    {
        QTest::addColumn<int>("angle");
        QTest::addColumn<QPoint>("view");
        QTest::addColumn<QRect>("viewRect");
        // 100 x 50 image, point (10, 20), rectangle (10, 20, 30, 5).
        QTest::newRow("0") << 0 << QPoint(10, 20) << QRect(10, 20, 30, 5);
        // The turn is clockwise: x becomes 50 - 1 - 20 = 29 and y becomes the old x, 10. The
        // rectangle's left edge comes from its far corner in the same way, 50 - 1 - (20 + 5) = 24,
        // and width and height change places.
        QTest::newRow("90") << 90 << QPoint(29, 10) << QRect(24, 10, 5, 30);
        // Here both axes are mirrored: 100 - 1 - 10 = 89 and 50 - 1 - 20 = 29.
        QTest::newRow("180") << 180 << QPoint(89, 29) << QRect(59, 24, 30, 5);
        QTest::newRow("270") << 270 << QPoint(20, 89) << QRect(20, 59, 5, 30);
    }

    void mappingTable()
    {
        QFETCH(int, angle);
        QFETCH(QPoint, view);
        QFETCH(QRect, viewRect);
        const int W = 100, H = 50;
        const int wv = angle % 180 ? H : W, hv = angle % 180 ? W : H;
        int xv = 0, yv = 0;
        rotatePoint(10, 20, W, H, angle, &xv, &yv);
        QCOMPARE(QPoint(xv, yv), view);
        int x = 0, y = 0;
        unrotatePointInImage(xv, yv, W, H, angle, &x, &y);
        QCOMPARE(QPoint(x, y), QPoint(10, 20));
        int rx, ry, rw, rh;
        rotateRect(10, 20, 30, 5, W, H, angle, &rx, &ry, &rw, &rh);
        QCOMPARE(QRect(rx, ry, rw, rh), viewRect);
        int bx, by, bw, bh;
        unrotateRect(rx, ry, rw, rh, wv, hv, angle, &bx, &by, &bw, &bh);
        QCOMPARE(QRect(bx, by, bw, bh), QRect(10, 20, 30, 5));
        // Turning any rectangle of the image to the view and back gives it unchanged.
        for (int rx0 = 0; rx0 < W; rx0 += 13)
            for (int ry0 = 0; ry0 < H; ry0 += 7)
                for (int rw0 : {1, 4, 17})
                    for (int rh0 : {1, 9}) {
                        int a, b, c, d, e, f, g, k;
                        rotateRect(rx0, ry0, rw0, rh0, W, H, angle, &a, &b, &c, &d);
                        unrotateRect(a, b, c, d, wv, hv, angle, &e, &f, &g, &k);
                        QCOMPARE(QRect(e, f, g, k), QRect(rx0, ry0, rw0, rh0));
                    }
        // An angle that never occurs leaves the outputs alone.
        int ux = 7, uy = 8;
        rotatePoint(1, 1, W, H, 45, &ux, &uy);
        QCOMPARE(QPoint(ux, uy), QPoint(7, 8));
    }

    void pointAnnotations()
    {
        VexaImage image("a");
        image.width = 40;
        image.height = 30;
        QCOMPARE(image.pointAnnotationCount(), 0);
        QVERIFY(!image.pointAnnotation(0));
        // p is used until the end of the test, so an annotation has to keep its address while
        // others are added and removed.
        VexaPointAnnotation *p = image.addPointAnnotation("P1", 10, 5);
        QCOMPARE(p->valueCount, 10);
        QVERIFY(!p->hasValue(0));
        // NaN marks a value that has not been set; all slots of a new annotation start that way.
        QVERIFY(std::isnan(p->values[9]));
        // Index 10 is one past the last slot and reads as 0, not as NaN.
        QCOMPARE(p->value(10), 0.0f);
        p->setValue(3, 2.5f);
        p->setValue(10, 1.0f);
        QVERIFY(p->hasValue(3));
        p->clearValue(3);
        QVERIFY(!p->hasValue(3));
        image.addPointAnnotation("dup", 1, 1);
        image.addPointAnnotation("dup", 2, 2);
        const int rev = image.annotationRevision;
        // Removes both annotations called dup in one call and raises the revision once. An unknown
        // name gives -1 and leaves the revision alone.
        QCOMPARE(image.removePointAnnotation("dup"), 0);
        QCOMPARE(image.pointAnnotationCount(), 1);
        QCOMPARE(image.annotationRevision, rev + 1);
        QCOMPARE(image.removePointAnnotation("none"), -1);
        QCOMPARE(image.annotationRevision, rev + 1);

        image.rotation = 90;
        image.setPointAnnotationPosition(0, 29, 10); // view (29, 10) is image (10, H - 29 - 1)
        QCOMPARE(QPoint(p->x, p->y), QPoint(10, 0));
        // There is no annotation 5, so nothing changes. The revision has gone up by two in all,
        // for one removal and one move.
        image.setPointAnnotationPosition(5, 1, 1);
        QCOMPARE(image.annotationRevision, rev + 2);
    }

    void pointCrop_data()
    {
        QTest::addColumn<QRect>("crop");
        QTest::addColumn<bool>("kept");
        // The point is at column 10. The first column of a crop belongs to it, the one after its
        // last does not: 0 + 10 ends at column 9.
        QTest::newRow("starts at the point") << QRect(10, 0, 5, 5) << true;
        QTest::newRow("starts after it") << QRect(11, 0, 5, 5) << false;
        QTest::newRow("ends before it") << QRect(0, 0, 10, 5) << false;
    }

    void pointCrop()
    {
        QFETCH(QRect, crop);
        QFETCH(bool, kept);
        VexaImage image("a");
        image.width = 40;
        image.height = 30;
        image.addPointAnnotation("p", 10, 2);
        const int rev = image.annotationRevision;
        image.crop(crop.x(), crop.y(), crop.width(), crop.height());
        // The crop counts as one change of the annotations, whether or not the point survives.
        QCOMPARE(image.annotationRevision, rev + 1);
        QCOMPARE(image.pointAnnotationCount(), kept ? 1 : 0);
        // When the last point goes, the list itself goes too and the pointer becomes null.
        QCOMPARE(image.pointAnnotations != nullptr, kept);
        if (kept)
            QCOMPARE(image.pointAnnotation(0)->x, 0);
    }

    void objectLabels()
    {
        VexaImage image("a");
        // An index without a label answers with the text Error and class -1 instead of failing.
        QCOMPARE(image.objLabName(0), QStringLiteral("Error"));
        QCOMPARE(image.objLabClass(0), -1);
        // Four labels of the classes 1, 2, 3 and 5; the last number of each group of six is the
        // class.
        const qint32 rec[4 * 6] = {1, 0, 0, 2, 2, 1, 2, 0, 0, 2, 2, 2, 3, 0, 0, 2, 2, 3, 4, 0, 0, 2, 2, 5};
        image.setObjLab(4, rec, new QStringList{"c1", "c2", "c3", "c5"}, new QStringList{"n1", "n2", "n3", "n5"});
        // The list reserves room for at least 300 labels of six numbers.
        QVERIFY(image.objLabRecords->capacity() >= 1800);
        QCOMPARE(image.objLabName(image.objLabCount), QStringLiteral("Error"));
        // Class 2 is merged into 5 and then disappears, so higher classes move down by one: 2
        // becomes 5 and then 4, 3 becomes 2, 5 becomes 4, and 1 stays.
        image.remapObjLabClasses(2, 5);
        QCOMPARE(image.objLabClass(0), 1);
        QCOMPARE(image.objLabClass(1), 4);
        QCOMPARE(image.objLabClass(2), 2);
        QCOMPARE(image.objLabClass(3), 4);

        // The classes were changed in place, so the labels are set afresh before the second case.
        image.setObjLab(4, rec, new QStringList{"c1", "c2", "c3", "c5"}, new QStringList{"n1", "n2", "n3", "n5"});
        // With 0 as the target, the labels of class 2 are removed along with their names and
        // notes. The higher classes still move down, so c3 is now at index 1 with class 2.
        image.remapObjLabClasses(2, 0);
        QCOMPARE(image.objLabCount, 3);
        QCOMPARE(*image.objLabNames, (QStringList{"c1", "c3", "c5"}));
        QCOMPARE(*image.objLabNotes, (QStringList{"n1", "n3", "n5"}));
        QCOMPARE(image.objLabClass(1), 2);
        QCOMPARE(image.objLabIndex("c5"), 2);

        image.clearObjectLabels();
        QCOMPARE(image.objLabCount, 0);
        // Clearing drops the records altogether but leaves an empty list of names.
        QVERIFY(!image.objLabRecords);
        QVERIFY(image.objLabNames && image.objLabNames->isEmpty());

        // Records without names (old files) answer with empty texts.
        image.setObjLab(1, rec, nullptr, nullptr);
        // The index is valid, so the answer is an empty text and not Error.
        QCOMPARE(image.objLabName(0), QString());
        QVERIFY(!image.hasObjLabName(0));
    }

    void objectLabelsFromView_data()
    {
        QTest::addColumn<int>("angle");
        QTest::newRow("0") << 0;
        QTest::newRow("90") << 90;
        QTest::newRow("180") << 180;
        QTest::newRow("270") << 270;
    }

    void objectLabelsFromView()
    {
        QFETCH(int, angle);
        VexaImage image("a");
        image.width = 100;
        image.height = 50;
        // The rotation has to be set before setObjLabFromView, which uses it to turn the rectangle
        // back.
        image.rotation = angle;
        int xv, yv, wv, hv;
        // Produces the rectangle as seen in the view; at 90 degrees this is (24, 10, 5, 30).
        rotateRect(10, 20, 30, 5, 100, 50, angle, &xv, &yv, &wv, &hv);
        const qint32 rec[6] = {7, xv, yv, wv, hv, 3};
        image.setObjLabFromView(1, rec, new QStringList{"o"}, new QStringList{""});
        int x = 0, y = 0, w = 0, h = 0;
        image.objLabRect(0, &x, &y, &w, &h);
        QCOMPARE(QRect(x, y, w, h), QRect(10, 20, 30, 5));
        QCOMPARE(image.objLabClass(0), 3);
    }

    void separationPicture()
    {
        VexaImage image("a");
        image.width = 3;
        image.height = 2;
        // No separation picture has been set, so a blank one of the image's size is expected.
        QImage sep = image.separationImage();
        QCOMPARE(sep.size(), QSize(3, 2));
        QCOMPARE(rawPixels(sep), QByteArray(6, '\0'));
        QCOMPARE(sep.colorTable().size(), 256);
        // Index 0 is fully transparent, while an index such as 200 is opaque yellow.
        QCOMPARE(sep.color(0), qRgba(0, 0, 0, 0));
        QCOMPARE(sep.color(200), qRgba(255, 255, 0, 255));

        // Set in a view turned by 90 degrees, the picture is stored unrotated.
        image.rotation = 90;
        QImage unrot = indexed(3, 2, {1, 0, 0, 0, 0, 0});
        // The picture is handed over as the view shows it, 2 wide and 3 high, with the marked
        // pixel in the top right corner.
        image.setSeparationImage(rotateIndexed8(unrot, 90));
        QCOMPARE(image.separationPixelCount, 1);
        QCOMPARE(rawPixels(image.separationImage()), rawPixels(unrot));
        // rotatedSeparationImage gives the view's orientation again, the counterpart of the stored
        // form compared above.
        QCOMPARE(rawPixels(image.rotatedSeparationImage()), rawPixels(rotateIndexed8(unrot, 90)));
    }
};

// QImage needs no GUI application for work on pixels, so a core application is enough.
QTEST_GUILESS_MAIN(TstLabels)
#include "tst_labels.moc"
