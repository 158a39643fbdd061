/*
 * Checks the visualisation part of a project without a GUI: filling a colour table, rebuilding the
 * colour maps, numbering new algorithm names and turning wavelengths into integer bounds. Each
 * test builds its own project, so no state passes from one to the next. Alpha values, names and
 * images are set directly on the project before the method under test reads them.
 */
#include "images/VexaImage.h"
#include "project/VexaProject.h"
#include "views/VexaColorMap.h"

#include <QtTest>

class TestVisualisation : public QObject {
    Q_OBJECT

private slots:
    void colorTable();
    void specialColorsAreOpaqueAfterReinit();
    void names_data();
    void names();
    void wavelengthRange();
};

void TestVisualisation::colorTable()
{
    VexaProject p(14);
    p.foregroundAlpha = 200;
    p.backgroundAlpha = 40;
    VexaColorMap *plasma = p.colorMaps->at(1);
    QVector<QRgb> small(255, 7u);
    // One entry short of 256 is refused with -1, and the filler value 7 shows that nothing was
    // written.
    QCOMPARE(p.fillVisColorTable(plasma, small), -1);
    QCOMPARE(small, QVector<QRgb>(255, 7u));

    QVector<QRgb> table(256);
    QCOMPARE(p.fillVisColorTable(plasma, table), 0);
    QVector<QRgb> range;
    // The map itself covers only entries 3 to 254, since 0, 1, 2 and 255 hold the background,
    // invalid, below-range and above-range colours.
    plasma->colorTable(range, 3, 254);
    QCOMPARE(table[0], qRgba(0, 0, 0, 40));
    QCOMPARE(table[1], qRgba(255, 0, 0, 200));
    QCOMPARE(table[2], qRgba(0, 255, 0, 200));
    QCOMPARE(table[255], qRgba(0, 255, 255, 200));
    for (int i : {3, 128, 254})
        QCOMPARE(table[i], qRgba(qRed(range[i]), qGreen(range[i]), qBlue(range[i]), 200));
}

void TestVisualisation::specialColorsAreOpaqueAfterReinit()
{
    VexaProject p(14);
    QCOMPARE(p.backgroundColor, QColor(0, 0, 0));
    QCOMPARE(p.invalidColor, QColor(255, 0, 0));
    while (!p.colorMaps->isEmpty())
        delete p.colorMaps->takeFirst();
    // The names are emptied along with the maps, so those compared below come from initColorMaps()
    // alone.
    p.colorMapNames.clear();
    p.initColorMaps();
    QCOMPARE(p.colorMapNames, (QStringList{"gray", "plasma", "viridis"}));
    QCOMPARE(p.colorMaps->size(), 3);
    QCOMPARE(p.belowRangeColor, QColor(0, 255, 0));
    QCOMPARE(p.aboveRangeColor, QColor(0, 255, 255));
}

void TestVisualisation::names_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("none") << QStringList() << "F1:";
    // The numbers are compared as integers: 10 beats the later 3 and gives F11, where text order
    // would pick F3.
    QTest::newRow("largest wins") << QStringList{"F2:A", "F10:A/B", "F3:A"} << "F11:";
    QTest::newRow("other names ignored") << QStringList{"NDVI", "xF7:A", "F:A"} << "F1:";
    QTest::newRow("zero is not positive") << QStringList{"F0:A"} << "F1:";
    QTest::newRow("digits without a colon") << QStringList{"F4"} << "F5:";
}

void TestVisualisation::names()
{
    QFETCH(QStringList, names);
    QFETCH(QString, prefix);
    VexaProject p(14);
    p.visAlgNames = names;
    QCOMPARE(p.newVisAlgName(), prefix);
    // An index one past the end and a negative one both give an empty name.
    QCOMPARE(p.visAlgName(names.size()), QString());
    QCOMPARE(p.visAlgName(-1), QString());
    QVERIFY(!p.visAlg(0));
}

void TestVisualisation::wavelengthRange()
{
    VexaProject p(14);
    // The value -5 reveals any write while the image, and then its wavelengths, do not exist yet.
    int first = -5, last = -5;
    p.imageWavelengthRange(0, &first, &last);
    QCOMPARE(first, -5);
    auto *image = new VexaImage(QStringLiteral("img"));
    p.images.append(image);
    p.imageWavelengthRange(0, &first, &last);
    QCOMPARE(last, -5);
    // The bounds are cut, not rounded: 400.9 gives 400 and 999.7 gives 999, not 1000.
    image->wavelengths = new QVector<double>{400.9, 550.0, 999.7};
    p.imageWavelengthRange(0, &first, &last);
    QCOMPARE(first, 400);
    QCOMPARE(last, 999);
}

QTEST_GUILESS_MAIN(TestVisualisation)
#include "tst_visualisation.moc"
