/*
 * Checks the object confusion panel on its own: its text export, the field and text reported under
 * the mouse, its painted colours and its empty state. The tests share one flat array of counts for
 * two classes, and a hovered field is an index into that array, so its layout ties the cases
 * together. Rendering and mouse moves go straight to the widget, which is never shown in a window.
 */
#include "modelui/VexaObjConfmatWidget.h"
#include "vexa_paths.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Two classes: A has 5 regions, 4 found (3 by objects decided A, 1 by B); B has 2 regions, none found.
const std::vector<int> kCounts = {3, 1, 4, 1, 5, //
                                  0, 0, 0, 2, 2, //
                                  3, 1, 4, 4,    // matched objects per decision, all, found regions
                                  2, 0, 2, 3,    // unmatched objects per decision, all, regions not found
                                  5, 1, 6, 7};   // objects per decision, all objects, all regions

// Magenta marks whatever the widget leaves unpainted. Passing DrawChildren alone leaves out the
// window background, so the colours found come from the panel's own painting.
QImage render(VexaObjConfmatWidget &w)
{
    QImage image(w.imageSize(), QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// sendEvent delivers the move before it returns, so hover text and signal can be checked on the
// next line.
void move(QWidget &w, QPoint at)
{
    QMouseEvent e(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

} // namespace

class TestObjConfmatWidget : public QObject {
    Q_OBJECT

private slots:
    void textExport();
    void hoverFields_data();
    void hoverFields();
    void painting();
    void emptyPanel();
};

void TestObjConfmatWidget::textExport()
{
    VexaObjConfmatWidget w;
    // For N classes there are N rows of N + 3 counts, then three summary rows of N + 2: 2 * 5 + 3
    // * 4 = 22.
    QCOMPARE(int(kCounts.size()), VexaObjConfmatWidget::countSize(2));
    w.setObjConfmat(2, kCounts.data(), {"A", "B"}, 1);
    // Class numbers start at 1 in the text. The last two counts of a summary row are joined as
    // objects/regions and moved one column right per row, so 4/4 stands under Found, 2/3 under
    // Not-found and 6/7 under Total.
    QCOMPARE(w.confmatText(), QStringLiteral("\tDecisions\t\tLabeled regions\n"
                                             "\t1:A\t2:B\tFound\tNot-found\tTotal\n"
                                             "1:A\t3\t1\t4\t1\t5\n"
                                             "2:B\t0\t0\t0\t2\t2\n"
                                             "Decisions matched\t3\t1\t4/4\n"
                                             "Decisions not-matched\t2\t0\t\t2/3\n"
                                             "Total decisions\t5\t1\t\t\t6/7\n"));
}

void TestObjConfmatWidget::hoverFields_data()
{
    // Positions as offsets in cells (and pixels) from the matrix origin (100, 50); N = 2 cells, gap 5.
    QTest::addColumn<double>("cellsX");
    QTest::addColumn<int>("pixelsX");
    QTest::addColumn<double>("cellsY");
    QTest::addColumn<int>("pixelsY");
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::newRow("matrix cell") << 1.5 << 0 << 0.5 << 0 << 1 << 0 << 1 << "Ground-truth A regions classified as B";
    // The field is row * 5 + column, here 5 + 2 = 7. Its count is 0, yet the signal is still
    // expected.
    QTest::newRow("regions found") << 2.5 << 5 << 1.5 << 0 << 2 + 5 << 1 << -1
                                   << "Ground-truth B regions found by the classifier.";
    QTest::newRow("regions total") << 4.5 << 5 << 0.5 << 0 << 4 << 0 << -1 << "All ground-truth A regions ";
    QTest::newRow("not matched") << 0.5 << 0 << 3.5 << 5 << 14 << -1 << 0
                                 << "Classifier A decisions not matched to ground-truth regions.";
    QTest::newRow("all decisions of B") << 1.5 << 0 << 4.5 << 5 << 19 << -1 << 1 << "All classifier B decisions";
    // A diagonal corner cell holds two fields. This point is 2 pixels from its left edge and 2
    // above its bottom, in the lower left half, which belongs to the objects; the next case
    // mirrors it into the regions' half.
    QTest::newRow("corner 0 objects") << 2.0 << 7 << 3.0 << 3 << 12 << -1 << -1
                                      << "All decisions matched to ground-truth regions.";
    QTest::newRow("corner 0 regions") << 3.0 << 3 << 2.0 << 7 << 13 << -1 << -1 << "All ground-truth regions found.";
    QTest::newRow("corner 2 objects") << 4.0 << 7 << 5.0 << 3 << 20 << -1 << -1 << "All classifier decisions.";
    QTest::newRow("corner 2 regions") << 5.0 << 3 << 4.0 << 7 << 21 << -1 << -1 << "All ground-truth regions.";
    QTest::newRow("corner off the diagonal") << 3.5 << 5 << 2.5 << 5 << -1 << -1 << -1 << "";
    QTest::newRow("gap") << 2.0 << 2 << 0.5 << 0 << -1 << -1 << -1 << "";
}

void TestObjConfmatWidget::hoverFields()
{
    QFETCH(double, cellsX);
    QFETCH(int, pixelsX);
    QFETCH(double, cellsY);
    QFETCH(int, pixelsY);
    QFETCH(int, field);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, text);
    VexaObjConfmatWidget w;
    w.setObjConfmat(2, kCounts.data(), {"A", "B"}, 1);
    QSignalSpy spy(&w, &VexaObjConfmatWidget::objConfmatHoverOverField);
    const int s = w.cellSize();
    // Positions are scaled by the panel's own cell size, so the cases hold for whatever size it
    // picks.
    move(w, QPoint(100 + int(cellsX * s) + pixelsX, 50 + int(cellsY * s) + pixelsY));
    QCOMPARE(w.hoverText(), text);
    // A field of -1 means no signal, and returning here also keeps -1 from being used as an index
    // into the counts.
    if (field < 0) {
        QCOMPARE(spy.count(), 0);
        return;
    }
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), field);
    QCOMPARE(spy.at(0).at(1).toInt(), kCounts[size_t(field)]);
    QCOMPARE(spy.at(0).at(2).toInt(), row);
    // Region summaries carry column -1, decision summaries row -1, and the corner fields -1 for
    // both.
    QCOMPARE(spy.at(0).at(3).toInt(), column);
}

void TestObjConfmatWidget::painting()
{
    VexaObjConfmatWidget w;
    QPalette dark = w.palette();
    dark.setColor(QPalette::Base, QColor(25, 25, 25));
    w.setPalette(dark);
    w.setDark(true);
    w.setObjConfmat(2, kCounts.data(), {"Almond", "Shell"}, 1);
    const int s = w.cellSize();
    // Five cells a side are N + 3 for two classes; the remainder is fixed room for labels and the
    // gap.
    QCOMPARE(w.minimumSize(), QSize(5 * s + 190, 5 * s + 75));
    const QImage image = render(w);
    auto at = [&](int x, int y) { return QColor(image.pixel(x, y)); };
    // Shares are taken of the 4 regions found, not of all 5: 3/4 gives 63 and 1/4 gives 191. The
    // larger the share, the stronger the green of a right decision or the red of a wrong one.
    const int g34 = int((1.0f - 0.75f) * 255.0f), g14 = int((1.0f - 0.25f) * 255.0f);
    QCOMPARE(at(100 + 3, 50 + 3), QColor(g34, 255, g34));
    QCOMPARE(at(100 + s + 3, 50 + 3), QColor(255, g14, g14));
    // B found no region: a black row framed in white.
    QCOMPARE(at(100 + 3, 50 + s + 3), QColor(Qt::black));
    QCOMPARE(at(100 + s, 50 + s + 3), QColor(Qt::white));
    // Summaries are white; of the corner block only the diagonal cells are drawn.
    QCOMPARE(at(105 + 2 * s + 3, 50 + 3), QColor(Qt::white));
    QCOMPARE(at(100 + 3, 55 + 2 * s + 3), QColor(Qt::white));
    QCOMPARE(at(105 + 2 * s + s / 2, 55 + 2 * s + 3), QColor(Qt::white));
    // Beside the diagonal the palette's Base colour set above must show; magenta would mean the
    // spot was never painted.
    QCOMPARE(at(105 + 3 * s + s / 2, 55 + 2 * s + s / 2), QColor(25, 25, 25));
    QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
    QVERIFY(image.save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/objconfmat_panel.png")));
}

void TestObjConfmatWidget::emptyPanel()
{
    VexaObjConfmatWidget w;
    QCOMPARE(w.minimumSize(), QSize(400, 400));
    QImage untouched(400, 400, QImage::Format_ARGB32);
    untouched.fill(Qt::magenta);
    // With no counts the panel paints nothing at all, not even its background.
    QCOMPARE(render(w), untouched);
    QVERIFY(w.confmatText().isEmpty());
    // Filling the panel first, with an image count other than 0, gives clear() something to reset.
    w.setObjConfmat(2, kCounts.data(), {"A", "B"}, 3);
    QCOMPARE(w.imageCount(), 3);
    w.clear();
    QCOMPARE(w.imageCount(), 0);
    QCOMPARE(w.minimumSize(), QSize(400, 400));
    QSignalSpy spy(&w, &VexaObjConfmatWidget::objConfmatHoverOverField);
    // This point is 10 pixels inside the matrix origin, where a filled panel has its first cell.
    move(w, QPoint(110, 60));
    QCOMPARE(spy.count(), 0);
}

QTEST_MAIN(TestObjConfmatWidget)
#include "tst_objconfmatwidget.moc"
