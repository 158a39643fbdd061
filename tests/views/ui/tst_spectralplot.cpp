/*
 * Drives a spectral plot the way a user and its host window would, and checks the signals, axis
 * ranges, items and band selection that result. Simple cases call the plot directly, while mouse
 * and wheel cases use a shown plot whose data coordinates are turned into pixels and sent as
 * synthetic events to the inner QCustomPlot. Pixel positions are valid only after a replot has
 * laid out the axes, so the tests replot between changing the plot and aiming at it. Band range
 * selection is compared with the same computation done by numpy in a separate process.
 */
#include "vexa_paths.h"
#include "views/ui/VexaSpectralPlot.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <qcustomplot.h>

#include <memory>

namespace {

// Both ends are included, so n must be at least 2 because of the division by n - 1. For example,
// 400 to 900 with 11 values has a step of 50, which puts 550 at index 3.
QVector<double> linspace(double a, double b, int n)
{
    QVector<double> v;
    for (int i = 0; i < n; ++i)
        v.append(a + (b - a) * i / (n - 1));
    return v;
}

// A shown plot with laid-out axes, so that pixel positions of items are known.
struct ShownPlot {
    // The prompt service is set before bands are given, because setBandInfo may ask a question
    // about the wavelengths. The wait for exposure makes sure the window has its real size before
    // positions are computed.
    explicit ShownPlot(VexaPromptService *prompts = nullptr)
    {
        plot = std::make_unique<VexaSpectralPlot>();
        if (prompts)
            plot->setPromptService(prompts);
        plot->resize(600, 320);
        plot->show();
        QVERIFY(QTest::qWaitForWindowExposed(plot.get()));
    }
    // Takes the list by value so that tests can pass a const one, while setBandInfo gets a pointer
    // to a modifiable list. The replot then updates the layout that at() and inStrip() rely on.
    void bands(QVector<double> w)
    {
        plot->setBandInfo(w.size(), &w);
        plot->customPlot->replot();
    }
    QPointF at(double key, double value) const
    {
        return QPointF(plot->customPlot->xAxis->coordToPixel(key), plot->customPlot->yAxis->coordToPixel(value));
    }
    // The strip lies under the same horizontal scale as the main plot, so the key is converted
    // with the main x axis; just the vertical position comes from the strip itself.
    QPointF inStrip(double key) const
    {
        QCPAxisRect *strip = plot->bandStrip();
        return QPointF(plot->customPlot->xAxis->coordToPixel(key), strip->rect().center().y());
    }
    void send(QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // sendEvent delivers synchronously, so handlers have run and signals have been recorded
        // when this returns. The button argument is the one that caused the event and buttons is
        // the state after it: a drag has no causing button but the left one held, and a release
        // has none held.
        QMouseEvent event(type, pos, plot->customPlot->mapToGlobal(pos.toPoint()), button, buttons, mods);
        QApplication::sendEvent(plot->customPlot, &event);
    }
    void press(QPointF pos, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        send(QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton, mods);
    }
    void drag(QPointF pos) { send(QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton); }
    void release(QPointF pos) { send(QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton); }
    // The delta is an angle in eighths of a degree, 120 for one notch of a common wheel, so -360
    // stands for three notches towards the user. The pixel delta stays empty, as with a plain
    // mouse.
    void wheel(int delta, Qt::KeyboardModifiers mods)
    {
        const QPointF pos = at(500, 0.5);
        QWheelEvent event(pos, plot->customPlot->mapToGlobal(pos.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton,
                          mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot->customPlot, &event);
    }
    // The cast is unchecked, so the name must belong to an existing line item. Reading the start
    // point is enough for a vertical line.
    double lineX(const QString &name) const { return static_cast<QCPItemLine *>(plot->item(name))->start->key(); }
    std::unique_ptr<VexaSpectralPlot> plot;
};

// The plot keeps its selection as doubles, where exactly 1.0 means selected; any other value
// counts as unselected here.
QVector<bool> selectionOf(const VexaSpectralPlot &plot)
{
    QVector<bool> s;
    for (double v : *plot.selectedValues)
        s.append(v == 1.0);
    return s;
}

} // namespace

class TestSpectralPlot : public QObject {
    Q_OBJECT

private slots:
    void wavelengthChecks_data();
    void wavelengthChecks();
    void noBandsIsNoBandInformation();
    void nearestBand_data();
    void nearestBand();
    void bandSteppingWraps();
    void displayRange();
    void previewLineDrag();
    void parameterRanges();
    void validLine();
    void classCurves();
    void styleAndEmptyRange();
    void stripPainting();
    void roiSelectionMatchesNumpy_data();
    void roiSelectionMatchesNumpy();
    void screenshot();
};

void TestSpectralPlot::wavelengthChecks_data()
{
    QTest::addColumn<QVector<double>>("wavelengths");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QVector<double>>("result");
    // Two zeros are enough for the warning, and they are reported although the rest of the list
    // rises.
    const QVector<double> zeros{0, 0, 500, 600};
    const QVector<double> zigzag{400, 500, 450, 600};
    QTest::newRow("two zeros, kept") << zeros << "Use existing wavelength values anyway"
                                     << "multiple zeros" << zeros;
    QTest::newRow("rise and fall, filled") << zigzag << "Fill increasing values"
                                           << "not in increasing (or decresing) order" << QVector<double>{0, 1, 2, 3};
    // An empty answer means that no dialog may appear. A list that falls throughout is as valid as
    // a rising one, and a single zero can be a real first value.
    QTest::newRow("falling is accepted") << QVector<double>{900, 800, 700} << ""
                                         << "" << QVector<double>{900, 800, 700};
    QTest::newRow("one zero is fine") << QVector<double>{0, 10, 20} << ""
                                      << "" << QVector<double>{0, 10, 20};
    QTest::newRow("single band") << QVector<double>{0} << ""
                                 << "" << QVector<double>{0};
}

void TestSpectralPlot::wavelengthChecks()
{
    QFETCH(QVector<double>, wavelengths);
    QFETCH(QString, answer);
    QFETCH(QString, warning);
    QFETCH(QVector<double>, result);
    VexaScriptedPrompts prompts;
    QString shown;
    // The handler is scripted just for rows that expect a question. It finds the button by its
    // exact text and clicks it, which closes the box as a user would; the text is copied out first
    // because the box does not outlive the call.
    if (!answer.isEmpty())
        prompts.answerDialog([&](QDialog &dialog) {
            auto &box = static_cast<QMessageBox &>(dialog);
            shown = box.text();
            for (QAbstractButton *button : box.buttons())
                if (button->text() == answer)
                    button->click();
            return 0;
        });
    VexaSpectralPlot plot;
    plot.setPromptService(&prompts);
    // The spy has to exist before setBandInfo, since the signal it checks is emitted during that
    // call.
    QSignalSpy band(&plot, &VexaSpectralPlot::currentBandChanged);
    plot.setBandInfo(wavelengths.size(), &wavelengths);
    QCOMPARE(prompts.questions().size(), warning.isEmpty() ? 0 : 1);
    if (!warning.isEmpty()) {
        QCOMPARE(prompts.questions().at(0).title, QStringLiteral("Inconsistent wavelength list"));
        QVERIFY(shown.contains(warning));
        QVERIFY(shown.endsWith(QStringLiteral("<br/><font color=\"yellow\">You may use the existing values or "
                                              "replace wavelength values by increasing sequence.</font>")));
    }
    QCOMPARE(*plot.wavelengths, result);
    QVERIFY(plot.hasBandInfo);
    QCOMPARE(band.count(), 1);
    // The initial band is the middle one by integer division: 4 bands give index 2, 3 give 1 and a
    // single band gives 0.
    QCOMPARE(band.at(0).at(0).toInt(), result.size() / 2);
    if (answer == QLatin1String("Fill increasing values")) {
        const QCPRange x = plot.customPlot->xAxis->range();
        // The filled list runs from 0 to 3, and the axis adds one percent of that on each side:
        // -0.03 to 3.03.
        QVERIFY(std::abs(x.lower + 0.01 * 3) < 1e-12);
        QVERIFY(std::abs(x.upper - 1.01 * 3) < 1e-12);
    }
    // Falling wavelengths must not turn the axis around.
    if (result.first() > result.last())
        QVERIFY(plot.customPlot->xAxis->range().lower < plot.customPlot->xAxis->range().upper);
}

void TestSpectralPlot::noBandsIsNoBandInformation()
{
    VexaSpectralPlot plot;
    QVector<double> w{400, 500};
    plot.setBandInfo(2, &w);
    QVERIFY(plot.hasBandInfo);
    QVector<double> none;
    plot.setBandInfo(0, &none);
    QVERIFY(!plot.hasBandInfo);
    // A count beyond the list takes the list.
    plot.setBandInfo(5, &w);
    QCOMPARE(plot.bandCount(), 2);
    // Calling it twice leaves one band line and one spectrum curve.
    QVector<double> more = linspace(400, 700, 7);
    plot.setBandInfo(7, &more);
    int lines = 0;
    // Items are counted by object name because the plot holds other lines besides the band line,
    // and a name lookup would not reveal a duplicate.
    for (int i = 0; i < plot.customPlot->itemCount(); ++i)
        lines += plot.customPlot->item(i)->objectName() == QLatin1String("bandline");
    QCOMPARE(lines, 1);
    QCOMPARE(plot.customPlot->graphCount(), 1);
}

void TestSpectralPlot::nearestBand_data()
{
    QTest::addColumn<QVector<double>>("wavelengths");
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("band");
    const QVector<double> rising{400, 410, 420, 430};
    QTest::newRow("tie takes the lower") << rising << 405.0 << 0;
    QTest::newRow("tie in the middle") << rising << 415.0 << 1;
    QTest::newRow("below the list") << rising << 10.0 << 0;
    QTest::newRow("above the list") << rising << 1000.0 << 3;
    // In a tie the lower index wins, not the lower wavelength: 425 is 5 away from both 430 and
    // 420, and the answer is index 0, which holds 430.
    QTest::newRow("falling, tie") << QVector<double>{430, 420, 410} << 425.0 << 0;
    QTest::newRow("single band") << QVector<double>{500} << 900.0 << 0;
}

void TestSpectralPlot::nearestBand()
{
    QFETCH(QVector<double>, wavelengths);
    QFETCH(double, x);
    QFETCH(int, band);
    VexaSpectralPlot plot;
    plot.setBandInfo(wavelengths.size(), &wavelengths);
    QCOMPARE(plot.findNearestBand(x), band);
}

void TestSpectralPlot::bandSteppingWraps()
{
    VexaSpectralPlot plot;
    QVector<double> w = linspace(400, 800, 5);
    plot.setBandInfo(5, &w);
    QSignalSpy band(&plot, &VexaSpectralPlot::currentBandChanged);
    // The spy is cleared after the start band is set, so that whatever was recorded earlier is not
    // counted. Anything but exactly one signal returns -100, which can never equal a band index.
    const auto step = [&](int start, Qt::Key key) {
        plot.setCurrentBand(start);
        band.clear();
        QTest::keyClick(&plot, key);
        return band.count() == 1 ? band.at(0).at(0).toInt() : -100;
    };
    QCOMPARE(step(0, Qt::Key_Left), 4);
    QCOMPARE(step(4, Qt::Key_Right), 0);
    QCOMPARE(step(2, Qt::Key_Right), 3);

    ShownPlot shown;
    shown.bands(w);
    QSignalSpy wheelBand(shown.plot.get(), &VexaSpectralPlot::currentBandChanged);
    shown.plot->setCurrentBand(1);
    // Unlike the keys, the wheel must not wrap. Three notches down from band 1 end at 0 and two up
    // from band 3 end at 4; wrapping with one band per notch would give 3 and 0.
    shown.wheel(-360, Qt::ShiftModifier);
    shown.plot->setCurrentBand(3);
    shown.wheel(240, Qt::ShiftModifier);
    // The spy was not cleared between the two turns, so a count of 2 also shows that
    // setCurrentBand itself emits nothing.
    QCOMPARE(wheelBand.count(), 2);
    QCOMPARE(wheelBand.at(0).at(0).toInt(), 0);
    QCOMPARE(wheelBand.at(1).at(0).toInt(), 4);

    // A left press in the plot asks for the nearest band while the band line is active.
    wheelBand.clear();
    // The bands lie 100 apart, so the press at 720 is nearest to band 3 at 700.
    shown.press(shown.at(w[3] + 20, 0.5));
    shown.release(shown.at(w[3] + 20, 0.5));
    QCOMPARE(wheelBand.count(), 1);
    QCOMPARE(wheelBand.at(0).at(0).toInt(), 3);
}

void TestSpectralPlot::displayRange()
{
    VexaSpectralPlot plot;
    QVector<double> w = linspace(400, 800, 5);
    plot.setBandInfo(5, &w);
    QSignalSpy range(&plot, &VexaSpectralPlot::minMaxDisplayValueChanged);
    plot.setMaxDisplayValue(4.0);
    QCOMPARE(plot.maxDisplayValue(), 4.0);
    QVERIFY(!range.isEmpty());
    // The last signal is the one that counts, since a setter may report more than once on the way
    // to the final range. Its arguments are the minimum and the maximum.
    QCOMPARE(range.last().at(1).toFloat(), 4.0f);
    // The band line reaches up to the display maximum, so it has to be stretched with the range.
    QCOMPARE(static_cast<QCPItemLine *>(plot.item("bandline"))->end->value(), 4.0);

    // A maximum below the minimum is shown in ascending order and the stored pair follows the axis.
    plot.setMinDisplayValue(2.0);
    range.clear();
    plot.setMaxDisplayValue(1.0);
    QCOMPARE(plot.customPlot->yAxis->range().lower, 1.0);
    QCOMPARE(plot.customPlot->yAxis->range().upper, 2.0);
    QCOMPARE(plot.minDisplayValue(), 1.0);
    QCOMPARE(plot.maxDisplayValue(), 2.0);
    QCOMPARE(range.last().at(0).toFloat(), 1.0f);
    QCOMPARE(range.last().at(1).toFloat(), 2.0f);

    // While the window pushes a range, nothing comes back.
    plot.echoDisplayRange = false;
    range.clear();
    plot.setMaxDisplayValue(10.0);
    QCOMPARE(range.count(), 0);
    QCOMPARE(plot.customPlot->yAxis->range().upper, 10.0);
    plot.echoDisplayRange = true;
    QTest::keyClick(&plot, Qt::Key_Up);
    // One press of Up raises the maximum from 10 to 10.5, and now that echoing is on again the
    // change is reported.
    QCOMPARE(range.first().at(1).toFloat(), 10.5f);
    QCOMPARE(plot.maxDisplayValue(), 10.5);
}

void TestSpectralPlot::previewLineDrag()
{
    ShownPlot shown;
    const QVector<double> w = linspace(400, 900, 11);
    shown.bands(w);
    VexaSpectralPlot *plot = shown.plot.get();
    // With a step of 50, bands 1, 5 and 9 put the three preview lines at 450, 650 and 850. Line
    // set 1 then shows their layer and hides that of the band line.
    plot->setPreviewBands(1, 5, 9);
    plot->setActiveLineSet(1);
    QVERIFY(plot->customPlot->layer("preview")->visible());
    QVERIFY(!plot->customPlot->layer("cubelines")->visible());
    QSignalSpy preview(plot, &VexaSpectralPlot::previewBandsChanged);
    QSignalSpy band(plot, &VexaSpectralPlot::currentBandChanged);
    shown.press(shown.at(w[1], 0.5));
    // The line snaps to bands while it moves: 555 is nearest to band 3 at 550, and 597 to band 4
    // at 600. The release at the last position must not add a third signal.
    shown.drag(shown.at(w[3] + 5, 0.5));
    shown.drag(shown.at(w[4] - 3, 0.6));
    shown.release(shown.at(w[4] - 3, 0.6));
    QCOMPARE(preview.count(), 2);
    QCOMPARE(preview.at(0), (QList<QVariant>{3, 5, 9}));
    QCOMPARE(preview.at(1), (QList<QVariant>{4, 5, 9}));
    QCOMPARE(shown.lineX("Rline"), w[4]);
    // Dragging a preview line must not also move the current band, although both react to a left
    // press in the same area.
    QCOMPARE(band.count(), 0);
    // After the release the plot drags its range again and moves are reports.
    QCOMPARE(plot->customPlot->interactions(), QCP::Interactions(QCP::iRangeDrag));
    QSignalSpy text(plot, &VexaSpectralPlot::bandUnderCursorChanged);
    shown.send(QEvent::MouseMove, shown.at(w[7], 0.2), Qt::NoButton, Qt::NoButton);
    QCOMPARE(text.count(), 1);
    // The text counts bands from 1, so index 7 is shown as band 8; its wavelength is 400 + 7 * 50
    // = 750.
    QCOMPARE(text.at(0).at(0).toString(), QStringLiteral("band:8 wavelength:750[nm]"));

    // Hidden with set 0, the preview lines are no longer grabbed.
    plot->setActiveLineSet(0);
    preview.clear();
    // Band 5 is where the second preview line still stands, so this press would grab it if hidden
    // lines could be hit.
    shown.press(shown.at(w[5], 0.5));
    shown.drag(shown.at(w[7], 0.5));
    shown.release(shown.at(w[7], 0.5));
    QCOMPARE(preview.count(), 0);
}

void TestSpectralPlot::parameterRanges()
{
    ShownPlot shown;
    const QVector<double> w = linspace(400, 900, 11);
    shown.bands(w);
    VexaSpectralPlot *plot = shown.plot.get();
    plot->setVisPar0Range(500, 600);
    plot->visParCount = 1;
    plot->setActiveLineSet(2);
    // The line can be grabbed only while it is selectable, which depends on the parameter count
    // and the active line set given just before.
    QVERIFY(plot->item("P0MinLine")->selectable());
    QSignalSpy par(plot, &VexaSpectralPlot::visPar0Changed);

    // The minimum line stops at the maximum line.
    shown.press(shown.at(500, 0.5));
    shown.drag(shown.at(550.7, 0.5));
    // 650 lies past the maximum at 600, so this move is refused and the line stays near 550.7.
    // That leaves one signal from the two moves.
    shown.drag(shown.at(650, 0.5));
    shown.release(shown.at(650, 0.5));
    QCOMPARE(par.count(), 1);
    // The signal carries whole numbers cut off from the line position, so the expected value is
    // taken from the line. The tolerance of 2 below covers the rounding to pixels.
    QCOMPARE(par.at(0).at(0).toInt(), int(shown.lineX("P0MinLine")));
    QVERIFY(std::abs(shown.lineX("P0MinLine") - 550.7) < 2);
    QCOMPARE(par.at(0).at(1).toInt(), 600);

    // With Ctrl a line drags the whole range, which may leave the wavelength list.
    par.clear();
    const double minX = shown.lineX("P0MinLine");
    // The press takes the maximum line at 600 and moves it by 350, and the minimum line has to
    // follow by the same amount. The width is compared much more tightly than the position because
    // it does not depend on pixel rounding.
    shown.press(shown.at(600, 0.5), Qt::ControlModifier);
    shown.drag(shown.at(950, 0.5));
    shown.release(shown.at(950, 0.5));
    QCOMPARE(par.count(), 1);
    QVERIFY(std::abs(shown.lineX("P0MaxLine") - shown.lineX("P0MinLine") - (600 - minX)) < 1e-9);
    QVERIFY(shown.lineX("P0MaxLine") > 900);
    QVERIFY(std::abs(shown.lineX("P0MaxLine") - 950) < 2);
}

void TestSpectralPlot::validLine()
{
    ShownPlot shown;
    const QVector<double> w = linspace(400, 900, 11);
    shown.bands(w);
    VexaSpectralPlot *plot = shown.plot.get();
    plot->setMaxValidValue(true, 0.5f);
    // The line must be drawn at its new height before a press can be aimed at it.
    plot->customPlot->replot();
    QSignalSpy valid(plot, &VexaSpectralPlot::maxValidValueChanged);
    QSignalSpy range(plot, &VexaSpectralPlot::minMaxDisplayValueChanged);
    shown.press(shown.at(480, 0.5));
    shown.drag(shown.at(480, 0.8));
    QCOMPARE(valid.count(), 1);
    QVERIFY(valid.at(0).at(0).toBool());
    QVERIFY(std::abs(valid.at(0).at(1).toFloat() - 0.8f) < 0.01f);
    // 0.8 is still below the display maximum, so the range must stay untouched.
    QCOMPARE(range.count(), 0);
    // Above the display maximum the maximum follows the line.
    const QPointF high(shown.at(480, 0.8).x(), 2.0);
    shown.drag(high);
    shown.release(high);
    QVERIFY(plot->maxDisplayValue() > 1.0);
    QCOMPARE(range.first().at(1).toFloat(), float(plot->maxDisplayValue()));
    // The drag has rescaled the y axis, so the layout is refreshed before values are converted to
    // pixels again.
    plot->customPlot->replot();

    valid.clear();
    plot->setMaxValidValue(true, 0.5f);
    plot->customPlot->replot();
    const double v = 0.5;
    shown.send(QEvent::MouseButtonPress, shown.at(480, v), Qt::LeftButton, Qt::LeftButton);
    shown.release(shown.at(480, v));
    // A real double click arrives as press, release, double click, release, and the first press
    // already grabs the line. The sequence checks that the grab does not survive the removal.
    shown.send(QEvent::MouseButtonDblClick, shown.at(480, v), Qt::LeftButton, Qt::LeftButton);
    shown.release(shown.at(480, v));
    QCOMPARE(plot->item("validline"), nullptr);
    // The spy was cleared before setMaxValidValue, so the single signal comes from the removal;
    // setting the value from code reports nothing.
    QCOMPARE(valid.count(), 1);
    QCOMPARE(valid.at(0), (QList<QVariant>{false, 0.0f}));
    QCOMPARE(plot->customPlot->interactions(), QCP::Interactions(QCP::iRangeDrag));
}

void TestSpectralPlot::classCurves()
{
    VexaSpectralPlot plot;
    QVector<double> w = linspace(400, 800, 5);
    plot.setBandInfo(5, &w);
    QVector<double> mean{1, 2, 3, 4, 5}, low{0, 1, 2, 3, 4}, high{2, 3, 4, 5, 6};
    plot.updateClassStats("leaf", Qt::green, &mean, &low, &high);
    // The current spectrum plus the mean, minimum and maximum curves of the class make four
    // graphs.
    QCOMPARE(plot.customPlot->graphCount(), 4);
    QCPGraph *min = plot.classCurve("leaf__Min__");
    // The band between the extremes is the fill of the minimum curve up to the maximum curve, so
    // the two must stay linked.
    QCOMPARE(min->channelFillGraph(), plot.classCurve("leaf__Max__"));
    QColor fill = QColor(Qt::green).darker(150);
    fill.setAlpha(80);
    QCOMPARE(min->brush().color(), fill);
    // A factor below 100 makes lighter() darken, so the outline is darker than the fill.
    QCOMPARE(min->pen().color(), fill.lighter(80));
    QCOMPARE(plot.classCurve("leaf__Mean__")->pen().color(), QColor(Qt::green));

    plot.showMinMax(false);
    QVERIFY(!min->visible());
    QVERIFY(plot.classCurve("leaf__Mean__")->visible());
    plot.changeClassName("leaf", "stem");
    // Renaming keeps the same graph objects; comparing pointers shows that they were not deleted
    // and created anew.
    QCOMPARE(plot.classCurve("stem__Min__"), min);
    QCOMPARE(plot.classCurve("leaf__Min__"), nullptr);
    // Null statistics remove the curves of the class and leave just the current spectrum. The
    // pointer held in min must not be used after this.
    plot.updateClassStats("stem", Qt::red, nullptr, nullptr, nullptr);
    QCOMPARE(plot.customPlot->graphCount(), 1);
    plot.updateClassStats("stem", Qt::red, &mean, &low, &high);
    // The hidden state belongs to the plot and not to the curves, so curves created later start
    // hidden too.
    QVERIFY(!plot.classCurve("stem__Max__")->visible());
}

void TestSpectralPlot::styleAndEmptyRange()
{
    VexaSpectralPlot plot;
    QVector<double> w = linspace(400, 800, 5);
    plot.setBandInfo(5, &w);
    plot.setStyle(false);
    QCOMPARE(plot.customPlot->graph(0)->pen().color(), QColor(Qt::gray));
    // A new cube brings the white pen back until the style is set again.
    plot.setBandInfo(5, &w);
    QCOMPARE(plot.customPlot->graph(0)->pen().color(), QColor(Qt::white));

    // Band range mode with no band selected puts both lines at -1 and selects nothing.
    QVector<bool> none(5, false);
    plot.setBandSelection(&none);
    // The call is a toggle: the first one enters band range mode and the next one leaves it.
    plot.switchToROIMode();
    QVERIFY(plot.roiMode());
    QCOMPARE(static_cast<QCPItemLine *>(plot.item("roiMinLine"))->start->key(), -1.0);
    QCOMPARE(static_cast<QCPItemLine *>(plot.item("roiMaxLine"))->start->key(), -1.0);
    QCOMPARE(plot.selectedCount(), 0);
    plot.switchToROIMode();
    QVERIFY(!plot.roiMode());
    QVERIFY(!plot.item("roiRect")->visible());
    // Hiding is not enough: a rectangle that could still be selected might catch presses meant for
    // the strip.
    QVERIFY(!plot.item("roiRect")->selectable());

    // Band range mode needs two wavelengths.
    QVector<double> one{500};
    plot.setBandInfo(1, &one);
    plot.switchToROIMode();
    QVERIFY(!plot.roiMode());
}

void TestSpectralPlot::stripPainting()
{
    ShownPlot shown;
    const QVector<double> w = linspace(400, 900, 11);
    shown.bands(w);
    VexaSpectralPlot *plot = shown.plot.get();
    QVector<bool> flags(11, true);
    flags[6] = false;
    plot->setBandSelection(&flags);
    plot->customPlot->replot();
    QCOMPARE(plot->selectedCount(), 10);
    QSignalSpy changed(plot, &VexaSpectralPlot::bandSelectionChanged);

    // Starting on a selected band unselects every band passed; passing one again changes nothing.
    shown.press(shown.inStrip(w[3]));
    // The path crosses band 6, which is unselected from the start, and returns over 6 and 5.
    // Neither may produce a signal, so the bands reported are 3, 4, 5 and 7, and the count drops
    // from 10 to 6.
    for (int b : {4, 5, 6, 7, 6, 5})
        shown.drag(shown.inStrip(w[b]));
    shown.release(shown.inStrip(w[5]));
    QVector<int> bands;
    for (const QList<QVariant> &args : changed) {
        bands.append(args.at(0).toInt());
        QCOMPARE(args.at(1).toBool(), false);
    }
    QCOMPARE(bands, (QVector<int>{3, 4, 5, 7}));
    QCOMPARE(plot->selectedCount(), 6);
    QVector<bool> expected(11, true);
    for (int b : {3, 4, 5, 6, 7})
        expected[b] = false;
    QCOMPARE(selectionOf(*plot), expected);

    // In band range mode a press in the strip changes nothing.
    plot->switchToROIMode();
    QVERIFY(plot->roiMode());
    changed.clear();
    shown.press(shown.inStrip(w[9]));
    shown.release(shown.inStrip(w[9]));
    QCOMPARE(changed.count(), 0);

    // Band range mode is toggled off first. The reset then selects all eleven bands and reports
    // them with eleven signals, not one for the whole strip.
    plot->switchToROIMode();
    plot->resetBandsSelection();
    QCOMPARE(plot->selectedCount(), 11);
    QCOMPARE(changed.count(), 11);

    // A cube with more bands before the strip is rebuilt: its extra bands cannot be painted.
    QVector<double> more = linspace(400, 1000, 13);
    plot->setBandInfo(13, &more);
    plot->customPlot->replot();
    changed.clear();
    // With 13 bands from 400 to 1000, the keys 1000 and 950 are indexes 12 and 11, past the 11
    // flags that the strip still holds.
    shown.press(shown.inStrip(1000));
    shown.drag(shown.inStrip(950));
    shown.release(shown.inStrip(950));
    QCOMPARE(changed.count(), 0);
    // Entering band range mode while the two lengths differ must leave the selection as it is.
    plot->switchToROIMode();
    QCOMPARE(plot->selectedCount(), 11);
}

void TestSpectralPlot::roiSelectionMatchesNumpy_data()
{
    QTest::addColumn<bool>("falling");
    QTest::newRow("rising") << false;
    QTest::newRow("falling") << true;
}

// The wavelengths lie 20 apart. The range lines follow band order, not size: for bands 8 to 20 the
// minimum line is at 560 and the maximum at 800 when rising, but at 840 and 600 when falling.
void TestSpectralPlot::roiSelectionMatchesNumpy()
{
    QFETCH(bool, falling);
    ShownPlot shown;
    QVector<double> w = linspace(400, 1000, 31);
    if (falling)
        std::reverse(w.begin(), w.end());
    shown.bands(w);
    VexaSpectralPlot *plot = shown.plot.get();
    QVector<bool> flags(31, false);
    for (int b = 8; b <= 20; ++b)
        flags[b] = true;
    plot->setBandSelection(&flags);
    plot->customPlot->replot();
    plot->switchToROIMode();
    QCOMPARE(shown.lineX("roiMinLine"), w[8]);
    QCOMPARE(shown.lineX("roiMaxLine"), w[20]);
    QCOMPARE(selectionOf(*plot), flags);

    // Drag the maximum line past the end of the list (clamped), then the rectangle against the other end.
    plot->customPlot->replot();
    shown.press(shown.inStrip(w[20]));
    // The offset points away from the list in either direction, 80 beyond its last wavelength, so
    // the line has to be held at w[30].
    shown.drag(shown.inStrip(w[30] + (falling ? -80 : 80)));
    shown.release(shown.inStrip(w[30]));
    QCOMPARE(shown.lineX("roiMaxLine"), w[30]);
    // The width is signed: 1000 - 560 = 440 for rising wavelengths and 400 - 840 = -440 for
    // falling ones.
    const double width = shown.lineX("roiMaxLine") - shown.lineX("roiMinLine");
    plot->customPlot->replot();
    // The middle of the rectangle is far from both lines, so the press moves the whole range. For
    // rising wavelengths a shift of -300 would put the minimum line at 260; it must stop at 400,
    // and the maximum line may then move by no more than 160 to keep the width.
    const double grab = (shown.lineX("roiMinLine") + shown.lineX("roiMaxLine")) / 2;
    shown.press(shown.inStrip(grab));
    shown.drag(shown.inStrip(grab + (falling ? 300 : -300)));
    shown.release(shown.inStrip(grab + (falling ? 300 : -300)));
    QCOMPARE(shown.lineX("roiMinLine"), w[0]);
    QVERIFY(std::abs(shown.lineX("roiMaxLine") - shown.lineX("roiMinLine") - width) < 1e-9);

    const double a = shown.lineX("roiMinLine");
    const double b = shown.lineX("roiMaxLine");
    // The script gets the two line positions and the wavelengths as arguments and prints one digit
    // per band. It reads the direction from the first two wavelengths and includes both ends of
    // the range.
    QStringList args{"-c", R"(
import sys, numpy as np
a, b = float(sys.argv[1]), float(sys.argv[2])
w = np.array([float(v) for v in sys.argv[3].split(',')])
sel = ((w >= a) & (w <= b)) if w[1] > w[0] else ((w <= a) & (w >= b))
print(''.join('1' if s else '0' for s in sel))
)",
                     QString::number(a, 'g', 17), QString::number(b, 'g', 17)};
    QStringList ws;
    for (double v : w)
        ws << QString::number(v, 'g', 17);
    args << ws.join(',');
    QProcess python;
    // The environment variable selects the interpreter, which must have numpy installed. A process
    // that fails to start also makes the wait below return false.
    python.start(qEnvironmentVariable("VEXA_PYTHON", "/usr/bin/python3"), args);
    QVERIFY(python.waitForFinished(60000));
    const QString want = QString::fromLatin1(python.readAllStandardOutput()).trimmed();
    QString got;
    for (bool s : selectionOf(*plot))
        got += s ? '1' : '0';
    QCOMPARE(got, want);
    QCOMPARE(plot->selectedCount(), int(want.count('1')));

    // Red marks a range as invalid; taking the selection from the range again clears the mark and
    // brings the yellow pen back.
    plot->setROIInvalid(true);
    QCOMPARE(static_cast<QCPItemLine *>(plot->item("roiMinLine"))->pen().color(), QColor(255, 0, 0));
    plot->updateBandSelectionFromROI();
    QVERIFY(!plot->roiInvalid());
    QCOMPARE(static_cast<QCPItemLine *>(plot->item("roiMinLine"))->pen().color(), QColor(255, 255, 0));
}

void TestSpectralPlot::screenshot()
{
    ShownPlot shown;
    QVector<double> w = linspace(400, 1000, 61);
    shown.bands(w);
    VexaSpectralPlot *plot = shown.plot.get();
    // The light look: the current spectrum is white in the dark one.
    plot->setStyle(false);
    // Leaves room above the curves so that the valid line, set to 1.0 further down, lies inside
    // the plot.
    plot->setMaxDisplayValue(1.2);
    const QColor colors[2] = {QColor(60, 200, 80), QColor(230, 120, 40)};
    for (int c = 0; c < 2; ++c) {
        QVector<double> mean, low, high;
        for (int i = 0; i < w.size(); ++i) {
            // Made-up spectra: the first is a smooth step from 0.2 to 0.7 centred on 700, the
            // second a wave between 0.1 and 0.5. The extremes lie 0.08 on either side of the mean.
            const double m = c == 0 ? 0.2 + 0.5 / (1 + std::exp(-(w[i] - 700) / 20)) : 0.3 + 0.2 * std::sin(i / 8.0);
            mean << m;
            low << m - 0.08;
            high << m + 0.08;
        }
        plot->updateClassStats(c == 0 ? "leaf" : "soil", colors[c], &mean, &low, &high);
    }
    // The values are written straight into the plot's own list, which setBandInfo must have sized
    // for the 61 bands. The curve is refreshed by the separate update call that follows.
    for (int i = 0; i < w.size(); ++i)
        (*plot->currentSpectrum)[i] = 0.5 + 0.3 * std::cos(i / 6.0);
    plot->updateCurrentSpectrum();
    plot->setMaxValidValue(true, 1.0f);
    QVector<bool> flags(61, false);
    for (int b = 10; b < 45; ++b)
        flags[b] = b % 4 != 0;
    plot->setBandSelection(&flags);
    plot->setCurrentBand(30);
    plot->customPlot->replot();
    QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
    QVERIFY(plot->grab().save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/spectralplot_classes_strip.png")));
    // The strip picture is saved before this call, because band range mode changes how the same
    // selection is shown.
    plot->switchToROIMode();
    plot->customPlot->replot();
    QVERIFY(plot->grab().save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/spectralplot_roi.png")));
}

QTEST_MAIN(TestSpectralPlot)
#include "tst_spectralplot.moc"
