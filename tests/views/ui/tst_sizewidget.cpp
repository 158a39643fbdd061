/*
 * Checks a widget that compares a compressed size with a total size: its header text, its
 * formatting of byte counts and the green bar it paints. The texts are table driven, and each row
 * is compared exactly. The bar is checked by sampling pixels of a grabbed image, which is also
 * saved for viewing.
 */
#include "vexa_paths.h"
#include "views/ui/VexaSizeWidget.h"

#include <QDir>
#include <QtTest>

class TestSizeWidget : public QObject {
    Q_OBJECT

private slots:
    void header_data();
    void header();
    void sizeTexts_data();
    void sizeTexts();
    void bars();
};

void TestSizeWidget::header_data()
{
    QTest::addColumn<qulonglong>("total");
    QTest::addColumn<qulonglong>("compressed");
    QTest::addColumn<QString>("text");
    // The percentage is compressed over total and the factor is the inverse: 250 / 1000 gives
    // 25.00% and 1000 / 250 gives 4.00.
    QTest::newRow("quarter") << 1000ull << 250ull << "25.00% (4.00x smaller)";
    QTest::newRow("third") << 3000ull << 1000ull << "33.33% (3.00x smaller)";
    QTest::newRow("equal") << 500ull << 500ull << "100.00% (no compression)";
    QTest::newRow("nothing compressed yet") << 1000ull << 0ull << "0.00% (no data)";
    // Equal sizes take precedence over the zero case of the row above, so the note differs
    // although both have nothing compressed.
    QTest::newRow("both empty") << 0ull << 0ull << "nan% (no compression)";
    QTest::newRow("grew") << 100ull << 400ull << "400.00% (0.25x smaller)";
}

void TestSizeWidget::header()
{
    QFETCH(qulonglong, total);
    QFETCH(qulonglong, compressed);
    QFETCH(QString, text);
    VexaSizeWidget widget;
    widget.setTotalSize(total);
    widget.setCompressedSize(compressed);
    QCOMPARE(widget.headerText(), text);
}

void TestSizeWidget::sizeTexts_data()
{
    QTest::addColumn<qulonglong>("bytes");
    QTest::addColumn<QString>("text");
    // Base 1000 with two decimals, as Python's arithmetic gives them.
    QTest::newRow("bytes") << 999ull << "999 bytes";
    QTest::newRow("kB") << 1500ull << "1.50 kB";
    // 123456789 / 1000000 is 123.456789, which rounds up to 123.46.
    QTest::newRow("MB") << 123456789ull << "123.46 MB";
    QTest::newRow("GB") << 4000000000ull << "4.00 GB";
}

void TestSizeWidget::sizeTexts()
{
    QFETCH(qulonglong, bytes);
    QFETCH(QString, text);
    QCOMPARE(VexaSizeWidget::sizeText(bytes), text);
}

void TestSizeWidget::bars()
{
    QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
    VexaSizeWidget widget;
    widget.resize(320, widget.minimumSizeHint().height());
    QCOMPARE(widget.minimumSizeHint().width(), 128);
    const auto greenAt = [&](const QImage &image, int x) {
        const QColor c = image.pixelColor(x, image.height() / 2);
        return c.green() > 150 && c.red() < 100;
    };
    widget.setTotalSize(400000000);
    widget.setCompressedSize(100000000);
    QImage image = widget.grab().toImage();
    // A quarter of the 320 pixel width is 80, so column 30 lies within the bar and column 250 well
    // past it.
    QVERIFY(greenAt(image, 30));
    QVERIFY(!greenAt(image, 250));
    QVERIFY(image.save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/sizewidget.png")));

    // A compressed size with no total draws no bar rather than dividing by zero.
    widget.setTotalSize(0);
    widget.setCompressedSize(1000);
    image = widget.grab().toImage();
    QVERIFY(!greenAt(image, 30));

    widget.setEnabled(false);
    QVERIFY(widget.grab().save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/sizewidget_disabled.png")));
}

QTEST_MAIN(TestSizeWidget)
#include "tst_sizewidget.moc"
