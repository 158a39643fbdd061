/*
 * Exercises VexaImage in memory: cropping and uncropping with everything attached to the image,
 * names and rotation, wavelength lookup, and loading of records built byte by byte. Each test
 * makes its own image, so the tests share no state and can run in any order. Label pictures are
 * handled as a loan: takeLabelImage hands the picture out and sets labelsTakenOut, setLabelImage
 * puts it back and clears the flag, and an image destroyed in between logs a message.
 */
#include "data/support/BigEndianBytes.h"
#include "images/VexaImage.h"
#include "images/VexaLabelStorage.h"
#include "images/VexaPointAnnotation.h"
#include "images/VexaSpectralCube.h"

#include <QDataStream>
#include <QtTest>

#include <climits>

namespace {

// Sizes to be written into a record. The defaults describe a valid uncropped image; w and h are
// the current size, which for a cropped image is that of the crop. The full and crop fields reach
// the record only when cropped is set.
struct Geometry {
    int w = 10, h = 6, bands = 4;
    bool cropped = false;
    int fullW = 0, fullH = 0, cropX = 0, cropY = 0, cropW = 0, cropH = 0;
};

// A per-image record of the newest version without labels or annotations.
QByteArray record(const Geometry &g)
{
    // The reader takes the fields one after another without names, so a field added, dropped or
    // resized here shifts all that follow. The numbers are big-endian, as QDataStream reads them
    // by default.
    BigEndianBytes e;
    e.u32(0xAABBCC08u).i32(14).str("a").i32(g.w).i32(g.h).i32(g.w).i32(g.h).i32(g.bands).u32(0).u32(0xFFFFFFFFu);
    // The six crop numbers follow only when this byte is 1.
    e.u8(g.cropped ? 1 : 0);
    if (g.cropped)
        e.i32(g.fullW).i32(g.fullH).i32(g.cropX).i32(g.cropY).i32(g.cropW).i32(g.cropH);
    e.i32(0).str("VexaPointAnnotation=NULL").str("VexaObjectLabels=NULL").str("annState").i32(3);
    e.str("VexaObjLabNames=NULL").u32(0xFFFFFFFFu);
    return e.bytes();
}

} // namespace

// Lets Geometry travel through addColumn and QFETCH. The macro specialises a Qt template and has
// to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Geometry)

class TstImage : public QObject {
    Q_OBJECT
private slots:
    void cropAndUncrop()
    {
        VexaImage image("scan1");
        image.width = 100;
        image.height = 80;
        image.previewWidth = 100;
        image.previewHeight = 80;
        QImage labels(100, 80, QImage::Format_Indexed8);
        labels.fill(0);
        labels.scanLine(25)[15] = 3; // inside the crop
        labels.scanLine(70)[90] = 4; // outside: lost by the crop
        image.setLabelImage(labels);
        // Six numbers per label: an id, then x, y, width, height and class. The first label covers
        // columns 12 to 16 and rows 22 to 26, inside the crop; the second starts at 0, 0 and is
        // dropped.
        const qint32 rec[12] = {1, 12, 22, 5, 5, 1, 2, 0, 0, 5, 5, 2};
        image.setObjLab(2, rec, new QStringList{"in", "out"}, new QStringList{"n-in", "n-out"});
        image.addPointAnnotation("P1", 11, 21);
        image.addPointAnnotation("P2", 1, 1);

        image.crop(10, 20, 30, 40);
        QCOMPARE(image.name(), QStringLiteral("scan1_cropped_c10_r20_w30_h40"));
        QCOMPARE(image.cropRect(), QRect(10, 20, 30, 40));
        QCOMPARE(image.width, 30);
        QCOMPARE(image.height, 40);
        QCOMPARE(image.fullWidth, 100);
        QCOMPARE(image.fullHeight, 80);
        // The count is taken anew for the crop: of the two labelled pixels only the one at column
        // 15, row 25 is left.
        QCOMPARE(image.labelledPixelCount, 1);
        QCOMPARE(image.objLabCount, 1);
        QCOMPARE(image.objLabName(0), QStringLiteral("in"));
        QCOMPARE(image.objLabNote(0), QStringLiteral("n-in"));
        QCOMPARE(image.pointAnnotationCount(), 1);
        // Positions become relative to the crop: 11 - 10 = 1.
        QCOMPARE(image.pointAnnotation(0)->x, 1);

        const QImage part = image.takeLabelImage();
        QVERIFY(image.labelsTakenOut);
        QCOMPARE(part.size(), QSize(30, 40));
        // The pixel from column 15, row 25 now sits at 15 - 10 = 5 and 25 - 20 = 5.
        QCOMPARE(int(part.constScanLine(5)[5]), 3);
        image.setLabelImage(part);
        QVERIFY(!image.labelsTakenOut);

        // Unlike crop, uncrop must leave the revision as it is, although the coordinates are
        // shifted back.
        const int rev = image.annotationRevision;
        image.uncrop();
        QCOMPARE(image.name(), QStringLiteral("scan1"));
        QCOMPARE(image.cropRect(), QRect(0, 0, 0, 0));
        QCOMPARE(image.width, 100);
        QCOMPARE(image.previewHeight, 80);
        QCOMPARE(image.annotationRevision, rev);
        const QImage full = image.takeLabelImage();
        image.setLabelImage(full);
        QCOMPARE(full.size(), QSize(100, 80));
        QCOMPARE(int(full.constScanLine(25)[15]), 3);
        // What lay outside the crop is gone for good; uncrop fills that area with 0 instead of
        // restoring it.
        QCOMPARE(int(full.constScanLine(70)[90]), 0);
        int x, y, w, h;
        image.objLabRect(0, &x, &y, &w, &h);
        QCOMPARE(QRect(x, y, w, h), QRect(12, 22, 5, 5));
        QCOMPARE(QPoint(image.pointAnnotation(0)->x, image.pointAnnotation(0)->y), QPoint(11, 21));
    }

    void cropWithoutLabels()
    {
        VexaImage image("a");
        image.width = 50;
        image.height = 60;
        image.crop(0, 0, 30, 40);
        // An image that never had labels still gets runs from the crop, describing a blank picture
        // of the cropped size.
        QVERIFY(!image.labelRuns.isNull());
        const QImage l = image.takeLabelImage();
        image.setLabelImage(l);
        QCOMPARE(l.size(), QSize(30, 40));
        QCOMPARE(image.labelledPixelCount, 0);
    }

    void cropBoundaryOfObjectLabel_data()
    {
        QTest::addColumn<int>("cropWidth");
        QTest::addColumn<int>("kept");
        QTest::newRow("ends at the right edge") << 10 << 1;
        QTest::newRow("one column short") << 9 << 0;
    }

    void cropBoundaryOfObjectLabel()
    {
        QFETCH(int, cropWidth);
        QFETCH(int, kept);
        VexaImage image("a");
        image.width = 40;
        image.height = 40;
        // The label covers columns 5 to 14. A crop from column 5 holds it whole at width 10, while
        // at width 9 it ends at column 13 and the label is dropped, not trimmed.
        const qint32 rec[6] = {1, 5, 0, 10, 3, 1};
        image.setObjLab(1, rec, new QStringList{"n"}, new QStringList{"t"});
        image.crop(5, 0, cropWidth, 10);
        QCOMPARE(image.objLabCount, kept);
        // Names and notes run parallel to the records, so all three have to shrink together.
        QCOMPARE(image.objLabNames->size(), kept);
        QCOMPARE(image.objLabNotes->size(), kept);
    }

    void previewScaleTruncates()
    {
        VexaImage image("a");
        image.width = 50;
        image.height = 50;
        image.previewScale = 20;
        // Each image pixel takes 20 preview pixels in both directions, so 3 x 2 becomes 60 x 40.
        image.crop(0, 0, 3, 2);
        QCOMPARE(image.previewWidth, 60);
        QCOMPARE(image.previewHeight, 40);
    }

    void nameAndRotation()
    {
        VexaImage image("a");
        // An empty name is refused with -1 and the old one stays.
        QCOMPARE(image.setName(QString()), -1);
        QCOMPARE(image.name(), QStringLiteral("a"));
        QCOMPARE(image.setName("b"), 0);
        QCOMPARE(image.baseName, QStringLiteral("b"));
        // false turns back by 90 degrees and wraps from 0 to 270. The next call brings it to 0,
        // and the four after that make a full turn.
        image.rotate(false);
        QCOMPARE(image.rotation, 270);
        image.rotate(true);
        for (int i = 0; i < 4; ++i)
            image.rotate(true);
        QCOMPARE(image.rotation, 0);
        // The base class knows no file format, so it has no path, no cube and no metadata.
        QCOMPARE(image.dataFileName("/data"), QString());
        QVERIFY(!image.loadCube("/data"));
        QCOMPARE(image.loadMetaData("/data"), -1);
    }

    void croppedFrom()
    {
        VexaImage image("a");
        image.width = 20;
        image.height = 10;
        VexaSpectralCube cube;
        cube.width = 20;
        cube.lines = 10;
        QVERIFY(!image.isCroppedFrom(&cube));
        image.crop(0, 0, 5, 5);
        // A cube counts as the source of a crop when it has the full size of 20 x 10. One of the
        // crop's own size does not, and without a crop the answer is no.
        QVERIFY(image.isCroppedFrom(&cube));
        cube.width = 5;
        cube.lines = 5;
        QVERIFY(!image.isCroppedFrom(&cube));
    }

    void bandOfWavelength_data()
    {
        QTest::addColumn<double>("wavelength");
        QTest::addColumn<int>("band");
        QTest::addColumn<QString>("message");
        // 405 is equally far from 400 and 410, and the lower band wins. 416 is 4 away from 420 but
        // 6 from 410, so it gives band 2. The ends belong to the range, and beyond them nothing is
        // clamped.
        QTest::newRow("tie") << 405.0 << 0 << QString();
        QTest::newRow("nearest") << 416.0 << 2 << QString();
        QTest::newRow("last") << 420.0 << 2 << QString();
        QTest::newRow("above") << 421.0 << -1 << QStringLiteral("-1: Wavelength 421 out of bounds <400,420>");
        QTest::newRow("below") << 399.5 << -1 << QStringLiteral("-1: Wavelength 399.5 out of bounds <400,420>");
    }

    void bandOfWavelength()
    {
        QFETCH(double, wavelength);
        QFETCH(int, band);
        QFETCH(QString, message);
        VexaImage image("a");
        QCOMPARE(image.bandIndexOfWavelength(500), -1);
        QCOMPARE(image.lastErrorMessage(), QStringLiteral("-1: Wavelengths not defined"));
        // Clears the message of the failed lookup above, so that rows expecting an empty text do
        // not meet the old one.
        image.setLastError(0, QString());
        image.setWavelengths(new QVector<double>{400, 410, 420});
        QCOMPARE(image.bandIndexOfWavelength(wavelength), band);
        QCOMPARE(image.lastErrorMessage(), message);
    }

    // Sizes a record states are checked before the image allocates anything from them: the blank label picture
    // is width x height and uncrop builds one of the full size.
    void hostileRecordSizes_data()
    {
        QTest::addColumn<Geometry>("g");
        QTest::addColumn<int>("result");
        Geometry g;
        QTest::newRow("plain") << g << 0;
        // The row above holds its own copy of g, so changing g now does not touch it. The crop
        // fits the full size: 1 + 10 is within 20 and 2 + 6 within 12.
        g.cropped = true;
        g.fullW = 20;
        g.fullH = 12;
        g.cropX = 1;
        g.cropY = 2;
        g.cropW = 10;
        g.cropH = 6;
        QTest::newRow("cropped") << g << 0;
        // The bad rows below start from a valid geometry and spoil one aspect, so that a refusal
        // can be traced to it.
        Geometry negativeFull = g;
        negativeFull.fullW = -20;
        QTest::newRow("negative full width") << negativeFull << -1;
        Geometry negativeCrop = g;
        negativeCrop.cropH = -6;
        QTest::newRow("negative crop height") << negativeCrop << -1;
        Geometry hugeFull = g;
        // 0x8000 x 0x8000 is 2^30 pixels. That still fits an int, so the size limit has to refuse
        // it, not an overflow.
        hugeFull.fullW = 0x8000;
        hugeFull.fullH = 0x8000;
        QTest::newRow("full size beyond the largest plane") << hugeFull << -1;
        Geometry huge;
        huge.w = 0x8000;
        huge.h = 0x8000;
        huge.bands = 1;
        QTest::newRow("size beyond the largest plane") << huge << -1;
        Geometry bands;
        bands.bands = INT_MAX;
        QTest::newRow("bands beyond the band limit") << bands << -1;
    }

    void hostileRecordSizes()
    {
        QFETCH(Geometry, g);
        QFETCH(int, result);
        QByteArray bytes = record(g);
        QDataStream s(bytes);
        VexaImage image;
        QCOMPARE(image.load(s), result);
        if (result != 0)
            return;
        // The record holds no labels, yet a blank picture of the stated size must come out.
        QCOMPARE(image.takeLabelImage().size(), QSize(g.w, g.h));
        image.uncrop();
        // For a record without a crop, uncrop has to leave the size alone.
        QCOMPARE(image.width, g.cropped ? g.fullW : g.w);
        QCOMPARE(image.takeLabelImage().size(), QSize(image.width, image.height));
    }

    void fileValuesDoNotOverflow()
    {
        VexaImage image("a");
        image.width = 40;
        image.height = 40;
        // A label whose right edge lies beyond the int32 range is not inside any crop.
        const qint32 rec[6] = {1, INT_MAX - 5, 0, 100, 3, 1};
        image.setObjLab(1, rec, new QStringList{"far"}, new QStringList{""});
        image.addPointAnnotation("P1", INT_MAX - 1, 0);
        image.annotationRevision = INT_MAX;
        image.crop(0, 0, 10, 10);
        QCOMPARE(image.objLabCount, 0);
        QCOMPARE(image.pointAnnotationCount(), 0);
        // The revision only has to differ from the one before; at the top of the range it starts again at 0.
        QCOMPARE(image.annotationRevision, 0);
    }

    void labelsNotSetBackAreLogged()
    {
        {
            // Taken out and put back at once, so nothing is outstanding when this image is
            // destroyed.
            VexaImage image("kept");
            image.setLabelImage(image.takeLabelImage());
        }
        auto *image = new VexaImage("scan7");
        image->takeLabelImage();
        // The expected text has to be announced before the delete that triggers it. Qt Test fails
        // the test if the message does not come, so this line is the actual check.
        QTest::ignoreMessage(QtDebugMsg, "Labels of scan7 was not set back in.");
        delete image;
    }
};

QTEST_GUILESS_MAIN(TstImage)
#include "tst_image.moc"
