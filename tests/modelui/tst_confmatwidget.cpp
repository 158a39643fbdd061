/*
 * Drives a confusion-matrix panel with synthetic mouse and wheel events and checks its pixels, its
 * text export and the operating points it edits. Most tests take the small set of points from
 * twoClassRoc(), connect it to a panel with bind(), and address cells through cellAt() and
 * centre(), which repeat the panel's layout in numbers. A gesture acts on the cell last hovered,
 * so the event helpers send a mouse move first. Cost edits only reach the panel's own numbers and
 * a signal, while constraint edits change the VexaROC itself. The text export is also compared
 * with a Python script.
 */
#include "models/VexaROC.h"
#include "models/VexaROCConstrain.h"
#include "modelui/VexaConfmatWidget.h"
#include "vexa_paths.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// Counts in data order, true class r and decision c at c * n + r.
std::vector<float> columnMajor(const std::vector<std::vector<float>> &rows)
{
    // Expects a square matrix. With three classes, the count of true class 0 decided as class 1
    // lands at 1 * 3 + 0 = 3.
    const size_t n = rows.size();
    std::vector<float> out(n * n);
    for (size_t r = 0; r < n; ++r)
        for (size_t c = 0; c < n; ++c)
            out[c * n + r] = rows[r][c];
    return out;
}

// Two classes and three operating points with known rates; with unit costs point 1 is the best.
std::unique_ptr<VexaROC> twoClassRoc()
{
    auto roc = std::make_unique<VexaROC>();
    roc->classNames = QStringList{QStringLiteral("A"), QStringLiteral("B")};
    roc->classCount = 2;
    roc->operatingPointCount = 3;
    roc->admissibleCount = 3;
    // Each row is one point in data order: A as A, B as A, A as B, B as B. The two error rates add
    // up to 0.4, 0.3 and 0.42, which is why point 1 wins.
    const float rates[3][4] = {{0.9f, 0.3f, 0.1f, 0.7f}, {0.8f, 0.1f, 0.2f, 0.9f}, {0.6f, 0.02f, 0.4f, 0.98f}};
    for (const auto &point : rates)
        for (float v : point) {
            // Counts and rates are filled side by side, as if each class had 100 samples, so
            // normalizeConfusions() is not needed.
            roc->normalizedConfusions.push_back(v);
            roc->confusions.push_back(v * 100.0f);
        }
    roc->weights = {1, 1, 1, 2, 1, 3};
    // The choice of the best point weighs errors by cost, so the costs have to be set before it.
    roc->resetCosts();
    roc->chooseBestOperatingPoint();
    return roc;
}

// DrawChildren without the window background leaves pixels the panel does not paint in the colour
// given as under, which makes an unpainted panel detectable.
QImage render(VexaConfmatWidget &w, QColor under = Qt::magenta)
{
    QImage image(w.imageSize(), QImage::Format_ARGB32);
    image.fill(under);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Sends the event straight to the widget, so the tests need neither a shown window nor a real
// cursor.
void move(QWidget &w, QPoint at)
{
    QMouseEvent e(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

// The move comes first because the panel applies the wheel to the hovered cell. A delta of 120 is
// one notch, the usual unit of Qt's angle delta.
void wheel(QWidget &w, QPoint at, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    move(w, at);
    QWheelEvent e(at, w.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&w, &e);
}

void doubleClick(QWidget &w, QPoint at)
{
    move(w, at);
    QMouseEvent e(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

// Sends only the release, without a press before it. The button is named as the cause but is no
// longer among those held down.
void release(QWidget &w, QPoint at)
{
    move(w, at);
    QMouseEvent e(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

} // namespace

class TestConfmatWidget : public QObject {
    Q_OBJECT

private:
    // Top-left corner of a matrix cell at display row r and column c.
    static QPoint cellAt(const VexaConfmatWidget &w, int r, int c)
    {
        // The matrix starts 100 pixels from the left and 50 from the top, leaving room for the
        // labels. The error column and the bottom row follow after a further gap of 5 pixels.
        return QPoint(100 + c * w.cellSize(), 50 + r * w.cellSize());
    }
    static QPoint centre(const VexaConfmatWidget &w, int r, int c)
    {
        return cellAt(w, r, c) + QPoint(w.cellSize() / 2, w.cellSize() / 2);
    }
    // A bound panel over the ROC's current point, with the classes shown in data order.
    static void bind(VexaConfmatWidget &w, VexaROC &roc)
    {
        // setROC() is what makes the panel editable; with a matrix and costs alone it stays
        // read-only. The ROC has to outlive the panel's use of it.
        w.setConfmat(2, 2, roc.currentConfmat(), roc.classNames, roc.classNames);
        w.setCosts(roc.costs.data());
        w.setROC(&roc);
    }

private slots:
    // The signal spies store the VexaROC pointers as QVariant, which needs the type to be
    // registered before the first spy is made.
    void initTestCase() { qRegisterMetaType<VexaROC *>(); }
    void textExportEqualsNumpy_data();
    void textExportEqualsNumpy();
    void emptyRowsAndColumns();
    void cellColours();
    void emptyPanelPaintsNothing();
    void fontSizeSetsCells();
    void hoverRegions();
    void wheelChangesCosts();
    void thresholdSteps();
    void refusedChangeIsUndone();
    void doubleClickTogglesConstraint();
    void markerClickSwitchesConstraint();
    void readOnlyAndClearedPanelsIgnoreGestures();
    void fewerDisplayNamesThanClasses();
    void screenshots();
};

void TestConfmatWidget::textExportEqualsNumpy_data()
{
    QTest::addColumn<bool>("rates");
    QTest::newRow("rates") << true;
    QTest::newRow("counts") << false;
}

void TestConfmatWidget::textExportEqualsNumpy()
{
    QFETCH(bool, rates);
    // The rows sum to 60, 38 and 102, which makes the 200 expected at the end of the counts
    // export.
    const std::vector<std::vector<float>> rows = {{50, 3, 7}, {4, 33, 1}, {10, 0, 92}};
    const QStringList classes = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    // Shown in another order than the data, so that the export must follow the display.
    const QStringList display = {QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("B")};
    VexaConfmatWidget w;
    const std::vector<float> values = columnMajor(rows);
    w.setConfmat(3, 3, values.data(), classes, display);
    w.setShowNormalized(rates);
    const QString text = w.confmatText();
    QVERIFY(text.endsWith(rates ? QStringLiteral("\tMean error") : QStringLiteral("\t200\tTotal sample count")));

    QTemporaryDir dir;
    QJsonArray counts;
    for (const auto &row : rows) {
        QJsonArray line;
        for (float v : row)
            line.append(double(v));
        counts.append(line);
    }
    QJsonObject spec{{"counts", counts},
                     {"classes", QJsonArray::fromStringList(classes)},
                     {"display", QJsonArray::fromStringList(display)},
                     {"rates", rates}};
    QFile specFile(dir.filePath("spec.json")), textFile(dir.filePath("export.txt"));
    QVERIFY(specFile.open(QIODevice::WriteOnly) && textFile.open(QIODevice::WriteOnly));
    specFile.write(QJsonDocument(spec).toJson());
    textFile.write(text.toUtf8());
    // Closing flushes both files; the script would otherwise read them incomplete.
    specFile.close();
    textFile.close();
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral(VEXA_TEST_DIR "/confmat_oracle.py"), specFile.fileName(), textFile.fileName()});
    QVERIFY(py.waitForFinished(60000));
    // The script's output becomes the failure message, so a mismatch can be read in the test log.
    QVERIFY2(py.exitCode() == 0, py.readAllStandardOutput().constData());
}

void TestConfmatWidget::emptyRowsAndColumns()
{
    // Class B has no samples and nothing is decided as C: 0 / 0 shows as nan, rates of B as -1.
    const std::vector<float> values = columnMajor({{4, 1, 0}, {0, 0, 0}, {2, 3, 0}});
    VexaConfmatWidget w;
    w.setConfmat(3, 3, values.data(), {"A", "B", "C"}, {"A", "B", "C"});
    const QStringList lines = w.confmatText().split('\n');
    // The class error of B divides by its zero samples and is nan, while its three rates show the
    // marker -1.
    QCOMPARE(lines.at(3), QStringLiteral("2:B\t-1\t-1\t-1\tnan"));
    // The bottom row gives the share of correct decisions per column: 4 / (4 + 0 + 2) = 0.666667
    // for A, 0 / 4 for B and 0 / 0 for C.
    QVERIFY(lines.at(5).startsWith(QStringLiteral("\t0.666667\t0\tnan\tnan\tMean error")));
    // The nan of the class without samples is not left out of the mean but carries through.
    QVERIFY(std::isnan(w.meanClassError()));
    QCOMPARE(w.totalSampleCount(), 10);
}

void TestConfmatWidget::cellColours()
{
    // Rates: A 0.8 / 0.2, B 0.5 / 0.5, C without samples.
    const std::vector<float> values = columnMajor({{8, 2, 0}, {5, 5, 0}, {0, 0, 0}});
    VexaConfmatWidget w;
    w.setConfmat(3, 3, values.data(), {"A", "B", "C"}, {"A", "B", "C"});
    const QImage image = render(w);
    // Three pixels in from the corner lies inside the cell's fill, past the frame and clear of the
    // centred number.
    auto at = [&](int r, int c) { return QColor(image.pixel(cellAt(w, r, c) + QPoint(3, 3))); };
    // The expected values use float arithmetic and truncation, because rounding would give other
    // integers: 0.5 * 255 is 127.5 and becomes 127. The higher the rate, the more a cell leaves
    // white, towards green on the diagonal and red elsewhere.
    const int g08 = int((1.0f - 0.8f) * 255.0f), g02 = int((1.0f - 0.2f) * 255.0f), g05 = int(0.5f * 255.0f);
    QCOMPARE(at(0, 0), QColor(g08, 255, g08));
    QCOMPARE(at(0, 1), QColor(255, g02, g02));
    QCOMPARE(at(1, 1), QColor(g05, 255, g05));
    QCOMPARE(at(1, 0), QColor(255, g05, g05));
    QCOMPARE(at(0, 2), QColor(255, 255, 255));                         // rate 0 off the diagonal
    QCOMPARE(at(2, 2), QColor(128, 128, 128));                         // no samples
    QCOMPARE(QColor(image.pixel(cellAt(w, 0, 0))), QColor(Qt::black)); // the frame
    // Class errors 0.2 and 0.5 are tinted like errors; the corner and the precisions are white.
    const int s = w.cellSize();
    // The error column starts at 100 + 3 cells + the 5-pixel gap. Class A's error of 0.2 leaves
    // green and blue at 0.8 of 255.
    QCOMPARE(QColor(image.pixel(105 + 3 * s + 3, 50 + 3)), QColor(255, int(0.8f * 255.0f), int(0.8f * 255.0f)));
    QCOMPARE(QColor(image.pixel(105 + 3 * s + 3, 55 + 3 * s + 3)), QColor(Qt::white));
    QCOMPARE(QColor(image.pixel(100 + 3, 55 + 3 * s + 3)), QColor(Qt::white));
    // The background is the palette's Base colour (dark) or white.
    QCOMPARE(QColor(image.pixel(2, 2)), w.palette().color(QPalette::Base));
    w.setDark(false);
    QCOMPARE(QColor(render(w).pixel(2, 2)), QColor(Qt::white));
}

void TestConfmatWidget::emptyPanelPaintsNothing()
{
    VexaConfmatWidget w;
    QCOMPARE(w.minimumSize(), QSize(400, 400));
    const QImage image = render(w);
    QCOMPARE(image.size(), QSize(400, 400));
    // The same magenta that render() starts from, so equality means that not a single pixel was
    // painted.
    QImage untouched(image.size(), image.format());
    untouched.fill(Qt::magenta);
    QCOMPARE(image, untouched);
    // Cleared after data: the same again.
    const std::vector<float> values = columnMajor({{1, 0}, {0, 1}});
    w.setConfmat(2, 2, values.data(), {"A", "B"}, {"A", "B"});
    // Makes sure that the data really changed the size, without which the return to 400 by 400
    // would prove nothing.
    QVERIFY(w.minimumSize() != QSize(400, 400));
    w.clear();
    QCOMPARE(w.minimumSize(), QSize(400, 400));
    QCOMPARE(render(w), untouched);
    QVERIFY(w.confmatText().isEmpty());
}

void TestConfmatWidget::fontSizeSetsCells()
{
    VexaConfmatWidget w;
    const std::vector<float> values = columnMajor({{1, 0}, {0, 1}});
    w.setConfmat(2, 2, values.data(), {"A", "B"}, {"A", "B"});
    QFont nine = w.font();
    nine.setPointSize(9);
    // A cell is 1.2 times as wide as the text "100.000" in the 9-point font, cut to whole pixels.
    const int cell = int(1.2 * QFontMetrics(nine).horizontalAdvance(QStringLiteral("100.000")));
    QCOMPARE(w.cellSize(), cell);
    // Three cells for two classes, as the error column and the bottom row take one more. The 190
    // covers the 100 before the matrix, the 5-pixel gap and 85 after it; the 75 covers 50, 5 and
    // 20.
    QCOMPARE(w.minimumSize(), QSize(3 * cell + 190, 3 * cell + 75));
    w.setFontSize(14);
    QVERIFY(w.cellSize() > cell);
    QCOMPARE(w.minimumSize(), QSize(3 * w.cellSize() + 190, 3 * w.cellSize() + 75));
    QCOMPARE(w.imageSize(), w.minimumSize());
}

void TestConfmatWidget::hoverRegions()
{
    const std::vector<float> values = columnMajor({{1, 0}, {0, 1}});
    VexaConfmatWidget w;
    w.highlightEnabled = true;
    // The display order is the reverse of the data, so display row 1 is class A and column 0 is
    // decision B.
    w.setConfmat(2, 2, values.data(), {"A", "B"}, {"B", "A"});
    QSignalSpy highlights(&w, &VexaConfmatWidget::highlightSamples);
    const int s = w.cellSize(), N = 2 * s;
    move(w, centre(w, 1, 0));
    QVERIFY(w.cellHovered() && !w.classErrorHovered() && !w.decisionTotalHovered());
    QCOMPARE(w.hoveredRow(), 1);
    QCOMPARE(w.hoveredColumn(), 0);
    QCOMPARE(w.currentClassName(), QStringLiteral("A"));
    QCOMPARE(w.currentDecisionName(), QStringLiteral("B"));
    move(w, QPoint(100 + N + 5, 50 + s + 1)); // the class-error column of row 1
    QVERIFY(!w.cellHovered() && w.classErrorHovered() && !w.decisionTotalHovered());
    QCOMPARE(w.hoveredRow(), 1);
    move(w, QPoint(100 + s, 50 + N + 5)); // the bottom row, column 1
    QVERIFY(w.decisionTotalHovered() && !w.classErrorHovered());
    QCOMPARE(w.hoveredColumn(), 1);
    // The last pixel that still belongs to the corner, which counts as part of both the error
    // column and the bottom row.
    move(w, QPoint(100 + N + 5 + s - 1, 50 + N + 5 + s - 1)); // the corner
    QVERIFY(w.decisionTotalHovered() && w.classErrorHovered() && !w.cellHovered());
    QCOMPARE(w.hoveredRow(), 0);
    // One signal for each of the four places visited so far; the move into the gap below must not
    // add another.
    QCOMPARE(highlights.count(), 4);
    // The 5-pixel gap belongs to nothing; the last row and column stay.
    move(w, QPoint(100 + N + 2, 60));
    QVERIFY(!w.cellHovered() && !w.classErrorHovered() && !w.decisionTotalHovered());
    QCOMPARE(highlights.count(), 4);
}

void TestConfmatWidget::wheelChangesCosts()
{
    auto roc = twoClassRoc();
    // Zero and two are chosen because a zero cost cannot be changed by a percentage and needs a
    // fixed step instead.
    roc->setClassDecEntryCost(0, 1, 0.0f); // A decided as B
    roc->setClassDecEntryCost(1, 1, 2.0f); // B decided as B
    VexaConfmatWidget w;
    // B shown first: display (0, 0) is data (1, 1).
    w.setConfmat(2, 2, roc->currentConfmat(), roc->classNames, {"B", "A"});
    w.setCosts(roc->costs.data());
    w.setROC(roc.get());
    QSignalSpy costs(&w, &VexaConfmatWidget::costUpdated);
    wheel(w, centre(w, 1, 0), 120); // A decided as B, off the diagonal
    wheel(w, centre(w, 0, 0), 120); // B decided as B
    wheel(w, centre(w, 0, 0), -240);
    wheel(w, centre(w, 0, 0), 100); // less than one notch: 0 steps, the cost stays
    QCOMPARE(costs.count(), 4);
    QCOMPARE(costs.at(0).at(0).toInt(), 0);
    QCOMPARE(costs.at(0).at(1).toInt(), 1);
    // From zero, one notch up in this cell off the diagonal moves the cost by a fixed 0.05,
    // downwards.
    QCOMPARE(costs.at(0).at(2).toFloat(), -0.05f);
    QCOMPARE(costs.at(1).at(0).toInt(), 1);
    QCOMPARE(costs.at(1).at(2).toFloat(), 2.0f * 1.05f);
    // Two notches down are applied as one factor, 1 - 2 * 0.05 = 0.9, and not as 0.95 twice, which
    // would be 0.9025.
    QCOMPARE(costs.at(2).at(2).toFloat(), 2.0f * 1.05f * 0.9f);
    QCOMPARE(costs.at(3).at(2).toFloat(), 2.0f * 1.05f * 0.9f);
    // The panel accumulates the cost in its own copy, which is why the ROC checked below still has
    // 2.
    QCOMPARE(w.cost(1, 1), 2.0f * 1.05f * 0.9f);
    // The wheel only reports: the window writes the cost into the operating points.
    QCOMPARE(roc->cost(1, 1), 2.0f);
}

void TestConfmatWidget::thresholdSteps()
{
    auto roc = twoClassRoc();
    // One threshold at the upper end, one closer to zero than a step, and one in the middle. A
    // step is 0.01, so 1 must stay 1 and 0.005 must stop at 0 rather than go negative.
    roc->setConstraint("A", "A", 1.0f);
    roc->setConstraint("B", "A", 0.005f);
    roc->setConstraint("B", "B", 0.5f);
    roc->constraintFor("A", "A")->enabled = false;
    roc->constraintFor("B", "A")->enabled = false;
    VexaConfmatWidget w;
    bind(w, *roc);
    QSignalSpy curop(&w, &VexaConfmatWidget::curopUpdated), op(&w, &VexaConfmatWidget::opPointUpdated);
    wheel(w, centre(w, 0, 0), 120, Qt::ControlModifier);
    QCOMPARE(roc->constraintValue("A", "A"), 1.0f);
    wheel(w, centre(w, 1, 0), -120, Qt::ControlModifier);
    QCOMPARE(roc->constraintValue("B", "A"), 0.0f);
    QCOMPARE(curop.count(), 0); // disabled constraints are only repainted
    wheel(w, centre(w, 1, 1), 120, Qt::ControlModifier);
    QCOMPARE(roc->constraintValue("B", "B"), 0.51f);
    QCOMPARE(curop.count(), 1);
    QCOMPARE(op.count(), 1);
    QCOMPARE(curop.at(0).at(0).value<VexaROC *>(), roc.get());
    // Point 1 has a rate of 0.9 for B as B, so raising the threshold to 0.51 does not push it out.
    QCOMPARE(roc->current, 1);
    // Less than a notch counts as up; a cell without a constraint changes nothing.
    wheel(w, centre(w, 1, 1), 60, Qt::ControlModifier);
    QCOMPARE(roc->constraintValue("B", "B"), 0.52f);
    wheel(w, centre(w, 0, 1), 120, Qt::ControlModifier);
    QVERIFY(!roc->hasConstraint("A", "B"));
    // Still the two steps on B as B, the only enabled constraint; the cell without one adds
    // nothing.
    QCOMPARE(curop.count(), 2);
}

void TestConfmatWidget::refusedChangeIsUndone()
{
    auto roc = twoClassRoc();
    QCOMPARE(roc->current, 1);
    roc->setConstraint("A", "A", 0.9f); // only point 0 reaches 0.9
    VexaConfmatWidget w;
    bind(w, *roc);
    int beeps = 0;
    // Replaces the audible beep with a counter, so each refusal can be checked.
    w.beep = [&] { ++beeps; };
    QSignalSpy op(&w, &VexaConfmatWidget::opPointUpdated);
    // The step would ask for 0.91, which none of the rates 0.9, 0.8 and 0.6 reaches, so the
    // threshold goes back to 0.9.
    wheel(w, centre(w, 0, 0), 120, Qt::ControlModifier);
    QCOMPARE(beeps, 1);
    QCOMPARE(roc->constraintValue("A", "A"), 0.9f);
    // The current point was 1 when the panel was bound, but its rate of 0.8 misses the restored
    // threshold. Applying the constraint again leaves point 0 as the one admissible point.
    QCOMPARE(roc->current, 0);
    QCOMPARE(roc->admissibleCount, 1);
    QCOMPARE(op.count(), 1);
    // Switching on a disabled constraint that nothing satisfies is refused too.
    roc->setConstraint("B", "B", 0.99f);
    // The three points reach 0.7, 0.9 and 0.98 here, so 0.99 can exist only as long as it is
    // disabled.
    roc->constraintFor("B", "B")->enabled = false;
    release(w, cellAt(w, 1, 1) + QPoint(8, 8));
    QCOMPARE(beeps, 2);
    QVERIFY(!roc->constraintFor("B", "B")->enabled);
    QCOMPARE(roc->current, 0);
}

void TestConfmatWidget::doubleClickTogglesConstraint()
{
    auto roc = twoClassRoc();
    VexaConfmatWidget w;
    bind(w, *roc);
    QSignalSpy op(&w, &VexaConfmatWidget::opPointUpdated);
    doubleClick(w, centre(w, 0, 1)); // A decided as B at point 1: 0.2
    VexaROCConstrain *c = roc->constraintFor("A", "B");
    QVERIFY(c);
    QVERIFY(c->enabled);
    // A new constraint starts at the rate shown in the cell, so the current point still satisfies
    // it. Only point 2, with 0.4, drops out.
    QCOMPARE(c->threshold, 0.2f);
    QCOMPARE(roc->current, 1);
    doubleClick(w, centre(w, 0, 1));
    QVERIFY(!roc->hasConstraint("A", "B"));
    QCOMPARE(op.count(), 2);
    // Created again at the rate of that moment.
    roc->current = 2;
    // Changing current does not update the panel by itself; it needs the matrix of point 2 before
    // the double click reads the rate 0.4.
    w.setConfmat(2, 2, roc->currentConfmat(), roc->classNames, roc->classNames);
    doubleClick(w, centre(w, 0, 1));
    QCOMPARE(roc->constraintValue("A", "B"), 0.4f);
}

void TestConfmatWidget::markerClickSwitchesConstraint()
{
    auto roc = twoClassRoc();
    roc->setConstraint("B", "B", 0.5f);
    VexaConfmatWidget w;
    bind(w, *roc);
    const QPoint corner = cellAt(w, 1, 1);
    // The marker covers offsets 0 to 8 in both directions: 9 in either one misses it, while (8, 8)
    // and the corner itself hit it.
    release(w, corner + QPoint(9, 0));
    release(w, corner + QPoint(0, 9));
    QVERIFY(roc->constraintFor("B", "B")->enabled);
    release(w, corner + QPoint(8, 8));
    QVERIFY(!roc->constraintFor("B", "B")->enabled);
    release(w, corner);
    QVERIFY(roc->constraintFor("B", "B")->enabled);
    // The marker is drawn green while enabled, red while disabled.
    QCOMPARE(QColor(render(w).pixel(corner + QPoint(4, 4))), QColor(Qt::green));
    release(w, corner);
    QCOMPARE(QColor(render(w).pixel(corner + QPoint(4, 4))), QColor(Qt::red));
}

void TestConfmatWidget::readOnlyAndClearedPanelsIgnoreGestures()
{
    auto roc = twoClassRoc();
    VexaConfmatWidget w;
    // No setROC() yet, so the panel shows the matrix but must ignore the wheel and the double
    // click.
    w.setConfmat(2, 2, roc->currentConfmat(), roc->classNames, roc->classNames);
    w.setCosts(roc->costs.data());
    QSignalSpy costs(&w, &VexaConfmatWidget::costUpdated);
    wheel(w, centre(w, 0, 0), 120);
    doubleClick(w, centre(w, 0, 0));
    QCOMPARE(costs.count(), 0);
    QVERIFY(roc->constraints.isEmpty());
    w.setROC(roc.get());
    QVERIFY(!w.isReadOnly());
    // Hovers a cell first, so that clear() has a hover state to drop.
    move(w, centre(w, 0, 0));
    w.clear();
    QVERIFY(!w.cellHovered());
    QCOMPARE(w.roc(), nullptr);
    // Built by hand because wheel() would send a mouse move first; this one must find nothing
    // hovered from before the clear.
    QWheelEvent e(centre(w, 0, 0), centre(w, 0, 0), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(&w, &e);
    doubleClick(w, centre(w, 0, 0));
    QCOMPARE(costs.count(), 0);
    QVERIFY(roc->constraints.isEmpty());
}

void TestConfmatWidget::fewerDisplayNamesThanClasses()
{
    // The operating points know A, B and C; the project lost B, and the display has only C and A.
    const std::vector<float> values = columnMajor({{5, 1, 0}, {2, 6, 1}, {0, 1, 9}});
    // One operating point, so that every constraint at a cell's own rate stays admissible.
    auto roc = std::make_unique<VexaROC>();
    roc->classNames = QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    roc->classCount = 3;
    roc->operatingPointCount = roc->admissibleCount = 1;
    roc->current = 0;
    roc->confusions = values;
    roc->weights = {1, 1, 1};
    roc->resetCosts();
    roc->normalizeConfusions();
    VexaConfmatWidget w;
    w.highlightEnabled = true;
    w.setConfmat(3, 3, values.data(), {"A", "B", "C"}, {"C", "A"});
    const std::vector<float> costs(9, 1.0f);
    w.setCosts(costs.data());
    w.setROC(roc.get());
    QCOMPARE(w.dataIndex(0), 2);
    QCOMPARE(w.dataIndex(1), 0);
    // Display position 2 has no name and maps to -1. Each gesture has to check for that before it
    // uses the value as an index.
    QCOMPARE(w.dataIndex(2), -1);
    QSignalSpy costSpy(&w, &VexaConfmatWidget::costUpdated);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // In a shown cell the plain wheel changes the cost, the Ctrl wheel finds no constraint
            // yet, the double click creates one, and the release on the marker switches it off
            // without removing it.
            wheel(w, centre(w, r, c), 120);
            wheel(w, centre(w, r, c), 120, Qt::ControlModifier);
            doubleClick(w, centre(w, r, c));
            release(w, cellAt(w, r, c));
        }
    // Only the four shown cells were edited.
    QCOMPARE(costSpy.count(), 4);
    QCOMPARE(roc->constraints.size(), 4);
    move(w, centre(w, 2, 2));
    QVERIFY(w.currentClassName().isEmpty());
    const QStringList lines = w.confmatText().split('\n');
    // A title, the header, three class rows and the bottom row: the unnamed third class keeps its
    // line, with empty fields.
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines.at(1), QStringLiteral("\t1:C\t2:A\t3:\tClass error"));
    QCOMPARE(lines.at(4), QStringLiteral("3:\t\t\t\t"));
    QVERIFY(!render(w).isNull());
    w.setShowNormalized(false);
    QVERIFY(!render(w).isNull());
    // The total counts the hidden class B as well: 6 + 9 + 10 = 25.
    QVERIFY(w.confmatText().endsWith(QStringLiteral("\t25\tTotal sample count")));
}

void TestConfmatWidget::screenshots()
{
    auto roc = twoClassRoc();
    // Constraints are found by class name, so the renaming has to come before they are set.
    roc->classNames = QStringList{QStringLiteral("Almond"), QStringLiteral("Shell")};
    roc->setConstraint("Almond", "Almond", 0.75f);
    roc->setConstraint("Shell", "Almond", 0.15f);
    roc->constraintFor("Shell", "Almond")->enabled = false;
    // Applying the constraints decides which points are admissible, and the choice then picks
    // among those. The threshold 0.75 drops point 2 with its 0.6, while the disabled constraint
    // drops none.
    roc->applyConstraints();
    roc->chooseBestOperatingPoint();
    VexaConfmatWidget w;
    // The window's dark style.
    QPalette dark = w.palette();
    dark.setColor(QPalette::Base, QColor(25, 25, 25));
    w.setPalette(dark);
    w.setDark(true);
    w.highlightEnabled = true;
    bind(w, *roc);
    // Leaves one cell hovered, so the pictures show the highlight as well.
    move(w, centre(w, 0, 1));
    QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
    // Only the saving is checked; the pictures are there to be looked at and are not compared with
    // anything.
    QVERIFY(render(w).save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/confmat_panel_rates.png")));
    w.setShowNormalized(false);
    QVERIFY(render(w).save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/confmat_panel_counts.png")));
}

QTEST_MAIN(TestConfmatWidget)
#include "tst_confmatwidget.moc"
