// Decision and label pictures as indexed PNG files: PIL must read the class text entries and the palette indices
// that were written (pngcheck must accept the files), for turned images too, under the file name the batch
// exports promise; failures write nothing.

#include <QtTest>

#include "export/VexaProjectExport.h"
#include "images/VexaImage.h"
#include "models/VexaClassifier.h"
#include "project/VexaProject.h"
#include "support/exportoracle.h"

#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace {

// The pixels follow (x + 2 * y) % 4, with 254 in place of 3. For width 5 the first rows are 0 1 2
// 254 0 and 2 254 0 1 2, so turns and mirrored rows show, and so does a palette cut down to the
// classes. The table must reach index 254.
QImage indexed(int w, int h, const QVector<QRgb> &table)
{
    QImage image(w, h, QImage::Format_Indexed8);
    image.setColorTable(table);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.scanLine(y)[x] = uchar((x + 2 * y) % 4 == 3 ? 254 : (x + 2 * y) % 4);
    return image;
}

// Reads through scanLine because Qt pads each row to a multiple of four bytes: a row of 5 pixels
// takes 8. One byte is read per pixel, so only 8-bit images may be passed.
QVector<int> pixelsOf(const QImage &image)
{
    QVector<int> v;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            v << image.constScanLine(y)[x];
    return v;
}

QVector<int> ints(const QJsonValue &v)
{
    QVector<int> out;
    for (const QJsonValue &x : v.toArray())
        out << x.toInt();
    return out;
}

// Entry i of the filling is (i, 255 - i, 7), for example (254, 1, 7). The blue of 7 keeps the
// filling apart from the colours the decision test puts first, so no two of its 256 entries are
// alike.
QVector<QRgb> colourTable(std::initializer_list<QRgb> first)
{
    QVector<QRgb> table(first);
    while (table.size() < 256)
        table << qRgb(table.size(), 255 - table.size(), 7);
    return table;
}

// pngcheck's verdict, or an empty text when it is not installed.
QString pngcheck(const QString &path)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pngcheck"));
    if (tool.isEmpty())
        return QString();
    QProcess p;
    p.start(tool, {QStringLiteral("-t"), path});
    p.waitForFinished(30000);
    // On failure the tool's own output is returned, which the caller then shows as the reason for
    // the failed check.
    return p.exitCode() == 0 ? QStringLiteral("OK") : QString::fromLocal8Bit(p.readAll());
}

// Holds a project of two images, the first 5 x 3 so that a quarter turn changes its size. The
// image pointer is a shortcut to the first entry of project.images; the fixture deletes nothing
// itself.
struct Fixture {
    VexaProject project{14};
    VexaImage *image = nullptr;
    Fixture()
    {
        // The name has a folder in front, which must not appear in the exported file name.
        image = new VexaImage(QStringLiteral("scans/scanA"));
        image->width = 5;
        image->height = 3;
        project.images.append(image);
        project.images.append(new VexaImage(QStringLiteral("scanB")));
        project.classifier = new VexaClassifier();
        // These names belong to the classifier and differ from the project's own class names, so
        // the decision test shows which of the two lists was written.
        project.classifier->classNames = QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    }
};

} // namespace

class TstImageExport : public QObject {
    Q_OBJECT
private slots:
    void decisionPng_data();
    void decisionPng();
    void labelPng();
    void outputPaths_data();
    void outputPaths();
    void failuresWriteNothing();
};

void TstImageExport::decisionPng_data()
{
    QTest::addColumn<int>("rotation");
    QTest::addColumn<bool>("greyTable");
    QTest::newRow("upright") << 0 << false;
    // Both quarter turns give a 3 x 5 picture, so only the pixel order tells 90 from 270.
    QTest::newRow("turned 90") << 90 << false;
    QTest::newRow("turned 270") << 270 << false;
    // A table of greys that are not the indices must still give the indices back.
    QTest::newRow("grey table") << 0 << true;
}

void TstImageExport::decisionPng()
{
    QFETCH(int, rotation);
    QFETCH(bool, greyTable);
    QTemporaryDir dir;
    Fixture f;
    f.image->rotation = rotation;
    // With 256 equal greys no index can be found again from its colour, so an export that went
    // through RGB would merge all classes into one.
    const QVector<QRgb> table = greyTable ? QVector<QRgb>(256, qRgb(90, 90, 90))
                                          : colourTable({qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0)});
    const QImage decisions = indexed(5, 3, table);
    // A deep copy to compare with afterwards: the export must leave the caller's picture and its
    // colour table unchanged.
    const QImage before = decisions.copy();
    // The spy has to exist before the export, since it records only signals sent after it is
    // connected.
    QSignalSpy announced(&f.project, &VexaProject::displayMessage);
    VexaProjectExport exporter(&f.project);
    // Image index 0 is followed by the position 1 of 2, which counts from zero and is announced as
    // "image 2 from 2". The position is for the message only; the file is named after the image.
    QVERIFY2(exporter.exportDecisionImage(dir.path(), QStringLiteral("_dec"), 0, 1, 2, decisions),
             qPrintable(exporter.lastErrorMessage()));
    const QString path = dir.filePath(QStringLiteral("scanA_dec.png"));
    QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("scanA_dec.png")});
    QCOMPARE(announced.size(), 1);
    QCOMPARE(announced.first().first().toString(),
             QStringLiteral("Exporting decisions to '%1' (image 2 from 2)").arg(path));
    QCOMPARE(decisions, before);

    // The expected picture comes from the project's own rotation, so this test shows that the
    // export applies it, not that it turns the right way. The result is a new image that the
    // caller must delete.
    std::unique_ptr<QImage> expected(VexaProject::rotatedImage(decisions, rotation));
    EXPORT_ORACLE(png, QStringLiteral("png_check.py"), {path});
    // P is PIL's mode for palette pictures; a file written as RGB would be reported differently.
    QCOMPARE(png.value(QStringLiteral("mode")).toString(), QStringLiteral("P"));
    QCOMPARE(ints(png.value(QStringLiteral("size"))), QVector<int>({expected->width(), expected->height()}));
    QCOMPARE(ints(png.value(QStringLiteral("pixels"))), pixelsOf(*expected));
    const QJsonObject text = png.value(QStringLiteral("text")).toObject();
    QCOMPARE(text.value(QStringLiteral("ClassFormat")).toString(), QStringLiteral("Vantelor Vexa 1"));
    QCOMPARE(text.value(QStringLiteral("ClassCount")).toString(), QStringLiteral("3"));
    QCOMPARE(text.value(QStringLiteral("ClassNames")).toString(), QStringLiteral("A,B,C"));
    const QString check = pngcheck(path);
    // An empty text means the tool is not installed, and the check then passes without it.
    QVERIFY2(check.isEmpty() || check == QLatin1String("OK"), qPrintable(check));
}

void TstImageExport::labelPng()
{
    QTemporaryDir dir;
    Fixture f;
    f.project.classNames = QStringList{QStringLiteral("Unknown"), QStringLiteral("leaf"), QStringLiteral("stone")};
    f.project.classColors = QVector<QColor>{QColor(0, 0, 0), QColor(10, 200, 30), QColor(250, 5, 90)};
    f.image->rotation = 90; // labels are exported unturned
    QImage labels(5, 3, QImage::Format_Indexed8);
    // A new QImage holds undefined pixels, so it is cleared before three labels are set. They lie
    // unevenly, at (1,0), (4,2) and (0,1), so that turning the picture would move them.
    labels.fill(0);
    labels.scanLine(0)[1] = 1;
    labels.scanLine(2)[4] = 2;
    labels.scanLine(1)[0] = 2;
    f.image->setLabelImage(labels);
    VexaProjectExport exporter(&f.project);
    QVERIFY(exporter.exportLabelImage(dir.path(), QStringLiteral("_lab"), 0, 0, 1));
    // Exporting must not leave the image marked as having its labels taken out.
    QVERIFY(!f.image->labelsTakenOut);
    EXPORT_ORACLE(png, QStringLiteral("png_check.py"), {dir.filePath(QStringLiteral("scanA_lab.png"))});
    QCOMPARE(png.value(QStringLiteral("mode")).toString(), QStringLiteral("P"));
    QCOMPARE(ints(png.value(QStringLiteral("size"))), QVector<int>({5, 3}));
    QCOMPARE(ints(png.value(QStringLiteral("pixels"))), pixelsOf(labels));
    const QJsonArray palette = png.value(QStringLiteral("palette")).toArray();
    // The label image was given no colour table, so these colours can only come from the project's
    // classColors, with the class index as the palette index.
    QCOMPARE(ints(palette.at(1)), QVector<int>({10, 200, 30}));
    QCOMPARE(ints(palette.at(2)), QVector<int>({250, 5, 90}));
    const QJsonObject text = png.value(QStringLiteral("text")).toObject();
    QCOMPARE(text.value(QStringLiteral("ClassCount")).toString(), QStringLiteral("3"));
    QCOMPARE(text.value(QStringLiteral("ClassNames")).toString(), QStringLiteral("Unknown,leaf,stone"));
    // The picture itself: class colours first, then grey levels to 256 entries.
    const QImage picture = VexaProjectExport::labelPicture(f.project, f.image);
    QCOMPARE(picture.colorCount(), 256);
    // The three classes fill entries 0 to 2, and each later entry i is the grey (i, i, i), ending
    // in white at 255.
    QCOMPARE(picture.color(3), qRgb(3, 3, 3));
    QCOMPARE(picture.color(255), qRgb(255, 255, 255));
}

void TstImageExport::outputPaths_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("postfix");
    QTest::addColumn<QString>("expected"); // empty: refused
    QTest::newRow("plain") << QStringLiteral("scan") << QStringLiteral("_") << QStringLiteral("scan_.png");
    QTest::newRow("scan folder") << QStringLiteral("day1/scan7") << QStringLiteral("_x")
                                 << QStringLiteral("scan7_x.png");
    QTest::newRow("windows folder") << QStringLiteral("day1\\scan7") << QString() << QStringLiteral("scan7.png");
    // Appended as it is, this postfix would give /out/scan/../x.png, a path that leaves the scan's
    // name behind, so an empty path is expected.
    QTest::newRow("postfix with a folder") << QStringLiteral("scan") << QStringLiteral("/../x") << QString();
}

void TstImageExport::outputPaths()
{
    QFETCH(QString, name);
    QFETCH(QString, postfix);
    QFETCH(QString, expected);
    VexaImage image(name);
    const QString path = VexaProjectExport::outputPath(QStringLiteral("/out"), &image, postfix, QStringLiteral(".png"));
    // Only the text of the path is checked; this test creates nothing under /out. QString compares
    // null and empty as equal, so either form counts as a refusal.
    QCOMPARE(path, expected.isEmpty() ? QString() : QStringLiteral("/out/") + expected);
}

void TstImageExport::failuresWriteNothing()
{
    QTemporaryDir dir;
    Fixture f;
    const QString locked = unwritableFolder(dir.path());
    const QStringList before = filesIn(dir.path());
    VexaProjectExport exporter(&f.project);
    const QImage decisions = indexed(5, 3, colourTable({}));
    QVERIFY(!exporter.exportDecisionImage(locked, QStringLiteral("_"), 0, 0, 1, decisions));
    // Only the beginning is compared, because the system's reason follows and differs between
    // platforms.
    QVERIFY2(exporter.lastErrorMessage().startsWith(
                 QStringLiteral("Cannot open file '%1/scanA_.png' for writing").arg(locked)),
             qPrintable(exporter.lastErrorMessage()));
    QVERIFY(!exporter.exportLabelImage(locked, QStringLiteral("_"), 0, 0, 1));
    QCOMPARE(filesIn(dir.path()), before);
    // No decision picture, an index outside the project, a postfix that leaves the folder.
    QVERIFY(!exporter.exportDecisionImage(dir.path(), QStringLiteral("_"), 0, 0, 1, QImage()));
    // The fixture has two images, so 7 lies beyond the valid indices 0 and 1.
    QVERIFY(!exporter.exportDecisionImage(dir.path(), QStringLiteral("_"), 7, 0, 1, decisions));
    QVERIFY(!exporter.exportLabelImage(dir.path(), QStringLiteral("/../up"), 0, 0, 1));
    QCOMPARE(filesIn(dir.path()), before);
}

QTEST_GUILESS_MAIN(TstImageExport)
#include "tst_imageexport.moc"
