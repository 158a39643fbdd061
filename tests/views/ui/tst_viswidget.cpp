/*
 * Drives the visualisation panel through its child widgets, its setters and the signals of the
 * spectral plot, and checks what arrives in the algorithm, the plot and the project. A Python
 * script first writes an image into a temporary directory that all tests share; around each test
 * init() and cleanup() build and drop a fresh project, plot and panel. addAlg() puts an algorithm
 * into the project, and setVisAlg() then makes the panel show it. Rendered pictures are compared
 * pixel by pixel with values the same script computes, and a last test saves pictures of the
 * panel.
 */
#include "images/VexaImage.h"
#include "project/VexaProject.h"
#include "project/testkit/FakeWindow.h"
#include "vexa_paths.h"
#include "views/VexaColorMap.h"
#include "views/VexaVisAlg.h"
#include "views/ui/VexaColorWell.h"
#include "views/ui/VexaMathText.h"
#include "views/ui/VexaSpectralPlot.h"
#include "views/ui/VexaVisWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

const int kEnvi = 14;

} // namespace

class TestVisWidget : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void rowsAndStatus();
    void rangeBoxes();
    void plotAndBoxesFollowEachOther();
    void missingColorMapFallsBackToPlasma();
    void wellsStoreColoursAndReportAlpha();
    void renderedIndexMatchesNumpy_data();
    void renderedIndexMatchesNumpy();
    void screenshots();

private:
    // Adds an algorithm of kind over the ranges and returns its index.
    int addAlg(int kind, const QVector<QPair<int, int>> &ranges, const QString &colorMap = QStringLiteral("plasma"));
    // Finds a wavelength box by object name, such as Param2WStart for the start of parameter 2.
    // The result is null when the panel has no such row, which rowsAndStatus() uses to show that
    // old rows are gone.
    QDoubleSpinBox *box(int param, bool start) const
    {
        return m_panel->findChild<QDoubleSpinBox *>(
            (start ? QStringLiteral("Param%1WStart") : QStringLiteral("Param%1WEnd")).arg(param));
    }
    // An absent label gives an empty string, so a comparison fails with a readable text instead of
    // dereferencing null.
    QString bandCount(int param) const
    {
        QLabel *label = m_panel->findChild<QLabel *>(QStringLiteral("LabelBandCount%1").arg(param));
        return label ? label->text() : QString();
    }
    QString algName() const { return m_panel->findChild<QLabel *>(QStringLiteral("lbAlgName"))->text(); }

    // Filled once by initTestCase() and kept for the whole run; expected.bin in it is written anew
    // by each row of renderedIndexMatchesNumpy().
    QTemporaryDir m_dir;
    FakeWindow m_sink;
    // The panel holds raw pointers to the plot and the project, and the project one to the sink.
    // Members are destroyed in reverse order of declaration, so this order lets the users go
    // before what they use.
    std::unique_ptr<VexaProject> m_project;
    std::unique_ptr<VexaSpectralPlot> m_plot;
    std::unique_ptr<VexaVisWidget> m_panel;
};

// Qt Test runs this once before the other tests, and skips them if it fails, so no test runs
// without the image files.
void TestVisWidget::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral(VEXA_TEST_DIR "/vispanel_oracle.py"), QStringLiteral("make"), m_dir.path()});
    // waitForFinished() also returns false when the interpreter could not be started, so the exit
    // code is looked at only after a real run.
    QVERIFY(py.waitForFinished(60000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
}

void TestVisWidget::init()
{
    m_project.reset(new VexaProject(kEnvi, &m_sink));
    // The directory is set before addImage(), which is given only the bare name.
    m_project->dataDir = m_dir.path();
    QCOMPARE(m_project->addImage(QStringLiteral("scene")), 0);
    m_project->currentImage = 0;
    m_plot.reset(new VexaSpectralPlot);
    m_panel.reset(new VexaVisWidget);
    m_panel->setProject(m_project.get());
    m_panel->setSpectralPlot(m_plot.get());
}

void TestVisWidget::cleanup()
{
    // Reverse order of init(): the panel was handed plain pointers to the other two, so it goes
    // first.
    m_panel.reset();
    m_plot.reset();
    m_project.reset();
}

// Builds the algorithm step by step: kind, ranges, end of the definition, colour map, then the
// mapping to bands, which needs image 0 from init(). The panel is not told; the caller passes the
// returned index to setVisAlg().
int TestVisWidget::addAlg(int kind, const QVector<QPair<int, int>> &ranges, const QString &colorMap)
{
    auto *alg = new VexaVisAlg;
    alg->setKind(kind);
    for (int p = 0; p < ranges.size(); ++p)
        alg->setParameter(p, ranges[p].first, ranges[p].second);
    alg->finishDefinition();
    alg->setColorMapName(colorMap);
    alg->mapParametersToBands(m_project->images.at(0));
    // Name and algorithm are appended as a pair, so one index fits both lists. The first algorithm
    // of kind 5 is called "F1:(A-B)/(C+D)".
    m_project->visAlgNames << m_project->newVisAlgName() + VexaVisAlg::kindText(kind);
    m_project->visAlgs->append(alg);
    return m_project->visAlgs->size() - 1;
}

void TestVisWidget::rowsAndStatus()
{
    // Bands lie every 30 nm from 400 to 970 nm.
    const int ratio = addAlg(5, {{520, 580}, {610, 610}, {700, 700}, {720, 725}});
    QSignalSpy updated(m_panel.get(), &VexaVisWidget::visAlgUpdated);
    m_panel->setVisAlg(ratio);
    QCOMPARE(updated.count(), 1);
    QCOMPARE(m_panel->currentVisAlgName(), QStringLiteral("F1:(A-B)/(C+D)"));
    QCOMPARE(m_plot->visParCount, 4);
    QCOMPARE(bandCount(0), QStringLiteral("3 bands"));
    QCOMPARE(bandCount(1), QStringLiteral("1 band"));
    QCOMPARE(box(2, true)->value(), 700.0);
    QCOMPARE(box(3, false)->value(), 725.0);
    QCOMPARE(m_panel->findChild<VexaMathTextLabel *>(QStringLiteral("widgetEq"))->math(),
             m_project->visAlg(ratio)->formulaText(-1));
    // No band lies between 720 and 725 nm: the index is unmapped and says so.
    QCOMPARE(m_project->visAlg(ratio)->state, int(VexaVisAlg::Unmapped));
    QCOMPARE(bandCount(3), QStringLiteral("0 bands"));
    QVERIFY(algName().contains(QStringLiteral("Status: <font color=\"red\"><b>Cube does not contain bands")));

    // A second algorithm replaces the rows; a wavelength beyond the boxes shows clamped.
    const int single = addAlg(1, {{12000, 12010}});
    m_panel->setVisAlg(single);
    // findChild() would still see a row that only waits for deleteLater(), so the old rows must
    // have left the panel's object tree when setVisAlg() returns.
    QVERIFY(!box(1, true));
    QCOMPARE(m_plot->visParCount, 1);
    QCOMPARE(box(0, true)->value(), 10000.0);

    // A missing index forgets the algorithm and leaves the texts.
    m_panel->setVisAlg(7);
    QCOMPARE(m_panel->visAlgIndex(), -1);
    QCOMPARE(m_panel->currentVisAlgName(), QString());
    QVERIFY(box(0, true));
}

void TestVisWidget::rangeBoxes()
{
    m_panel->setVisAlg(addAlg(4, {{520, 580}, {610, 670}}));
    VexaVisAlg *alg = m_panel->visAlg();
    // The fields are written directly, so updateRangeControls() has to carry them to the boxes.
    // 0.5 and 2.5 are exact in float and double, which keeps the comparisons below exact.
    alg->minValue = 0.5f;
    alg->maxValue = 2.5f;
    m_panel->updateRangeControls();
    auto *minBox = m_panel->findChild<QDoubleSpinBox *>(QStringLiteral("spinMinVal"));
    auto *maxBox = m_panel->findChild<QDoubleSpinBox *>(QStringLiteral("spinMaxVal"));
    auto *autoBox = m_panel->findChild<QCheckBox *>(QStringLiteral("cbAuto"));
    QVERIFY(autoBox->isChecked());
    QCOMPARE(minBox->singleStep(), 0.1);
    QSignalSpy updated(m_panel.get(), &VexaVisWidget::visAlgUpdated);

    // Reaching the other end is refused: the boxes go back to the algorithm's range.
    minBox->setValue(2.5);
    QCOMPARE(updated.count(), 0);
    QCOMPARE(minBox->value(), 0.5);
    QVERIFY(autoBox->isChecked());
    maxBox->setValue(0.2);
    QCOMPARE(maxBox->value(), 2.5);
    QCOMPARE(updated.count(), 0);

    // A fixed minimum ends the automatic range.
    minBox->setValue(1.0);
    QCOMPARE(updated.count(), 1);
    QCOMPARE(alg->minValue, 1.0f);
    QVERIFY(!alg->autoRange);
    // The algorithm changes at once; the check box is read after this call, which copies the
    // algorithm's state into the controls.
    m_panel->updateRangeControls();
    QVERIFY(!autoBox->isChecked());

    // Checking redraws, unchecking keeps the range and draws nothing.
    autoBox->setChecked(true);
    QCOMPARE(updated.count(), 2);
    QVERIFY(alg->autoRange);
    autoBox->setChecked(false);
    QCOMPARE(updated.count(), 2);
    QVERIFY(!alg->autoRange);
    // Both ends survive the round trip through the check box.
    QCOMPARE(minBox->value(), 1.0);
    QCOMPARE(maxBox->value(), 2.5);
}

void TestVisWidget::plotAndBoxesFollowEachOther()
{
    m_panel->setVisAlg(addAlg(2, {{520, 580}, {700, 760}}));
    VexaVisAlg *alg = m_panel->visAlg();
    QSignalSpy updated(m_panel.get(), &VexaVisWidget::visAlgUpdated);
    auto *eq = m_panel->findChild<VexaMathTextLabel *>(QStringLiteral("widgetEq"));

    // Editing the boxes moves the range and limits the other box.
    box(1, true)->setValue(600);
    box(1, false)->setValue(630);
    QCOMPARE(updated.count(), 2);
    QCOMPARE(alg->parameters[1].wavelengthStart, 600);
    QCOMPARE(alg->parameters[1].wavelengthEnd, 630);
    QCOMPARE(box(1, true)->maximum(), 630.0);
    QCOMPARE(box(1, false)->minimum(), 600.0);
    // The edited parameter's number goes into the formula text; right after setVisAlg() it is -1,
    // as rowsAndStatus() checks.
    QCOMPARE(eq->math(), alg->formulaText(1));
    QCOMPARE(bandCount(1), QStringLiteral("3 bands")); // not refreshed until the window asks
    // Of the bands only 610 nm lies between 600 and 630 nm; the old count of three came from 700,
    // 730 and 760 nm.
    m_panel->updateAlgStatus();
    QCOMPARE(bandCount(1), QStringLiteral("1 band"));

    // Dragging on the plot is not held back by the limits the boxes were left with.
    emit m_plot->visPar1Changed(640, 680);
    QCOMPARE(box(1, true)->value(), 640.0);
    QCOMPARE(box(1, false)->value(), 680.0);
    QCOMPARE(box(1, true)->maximum(), 680.0);
    QCOMPARE(box(1, false)->minimum(), 640.0);
    QCOMPARE(alg->parameters[1].wavelengthStart, 640);
    QCOMPARE(alg->parameters[1].wavelengthEnd, 680);
    // Bands are counted from 0 at 400 nm: 640 nm is (640 - 400) / 30 = 8, and the last band up to
    // 680 nm is 670 nm, number 9.
    QCOMPARE(alg->parameters[1].bandStart, 8);
    QCOMPARE(alg->parameters[1].bandEnd, 9);
    QCOMPARE(updated.count(), 3); // once, the boxes' own edits stayed quiet

    // Parameter 0 redraws only when the algorithm took the range.
    alg->state = VexaVisAlg::Defining;
    emit m_plot->visPar0Changed(500, 530);
    QCOMPARE(box(0, true)->value(), 500.0);
    QCOMPARE(updated.count(), 3);
    // A drag of parameter 1 does redraw, although the test has not touched the state since setting
    // it to Defining.
    emit m_plot->visPar1Changed(650, 690);
    QCOMPARE(updated.count(), 4);
}

void TestVisWidget::missingColorMapFallsBackToPlasma()
{
    const int viridis = addAlg(1, {{520, 580}}, QStringLiteral("viridis"));
    const int lost = addAlg(1, {{520, 580}}, QStringLiteral("sunset"));
    QSignalSpy messages(m_panel.get(), &VexaVisWidget::displayMessage);
    auto *combo = m_panel->findChild<QComboBox *>(QStringLiteral("comboColmap"));
    // Without an algorithm there is nothing to give a colour map to, so the combo box starts
    // disabled.
    QVERIFY(!combo->isEnabled());
    m_panel->setVisAlg(viridis);
    QVERIFY(combo->isEnabled());
    QCOMPARE(combo->currentText(), QStringLiteral("viridis"));
    QCOMPARE(messages.count(), 0);
    // In the second round the combo box already shows plasma, so its own change signal cannot be
    // what triggers the message; the warning must come again all the same.
    for (int round = 1; round <= 2; ++round) {
        m_panel->setVisAlg(lost);
        QCOMPARE(messages.count(), round);
        QCOMPARE(combo->currentText(), QStringLiteral("plasma"));
    }
    QCOMPARE(messages.first().first().toString(),
             QStringLiteral("Could not find color map \"sunset\", using \"plasma\" instead"));
    // The algorithm's table is drawn with the map shown, also when the combo did not move.
    QVector<QRgb> expected(256);
    m_project->fillVisColorTable(m_project->colorMaps->at(1), expected);
    QCOMPARE(m_project->visAlg(lost)->colorTable, expected);

    m_panel->clearColorMap();
    QCOMPARE(combo->count(), 0);
    QVERIFY(!combo->isEnabled());
    QVERIFY(!m_panel->currentColorMap());
}

void TestVisWidget::wellsStoreColoursAndReportAlpha()
{
    m_project->backgroundAlpha = 40;
    m_project->foregroundAlpha = 200;
    // init() has already handed over the project, so it is set again to make the panel read the
    // changed alphas.
    m_panel->setProject(m_project.get());
    QCOMPARE(m_panel->backgroundAlpha(), 40);
    QCOMPARE(m_panel->foregroundAlpha(), 200);
    m_panel->setVisAlg(addAlg(1, {{520, 580}}));
    QSignalSpy fg(m_panel.get(), &VexaVisWidget::foregroundAlphaChanged);
    QSignalSpy bg(m_panel.get(), &VexaVisWidget::backgroundAlphaChanged);
    QSignalSpy updated(m_panel.get(), &VexaVisWidget::visAlgUpdated);

    // One well, the project colour it writes, and which of the two alpha signals it must send.
    struct Case {
        const char *well;
        QColor VexaProject::*target;
        bool background;
    };
    const Case cases[] = {{"wellBackground", &VexaProject::backgroundColor, true},
                          {"wellBelow", &VexaProject::belowRangeColor, false},
                          {"wellAbove", &VexaProject::aboveRangeColor, false},
                          {"wellInvalid", &VexaProject::invalidColor, false}};
    int n = 0;
    for (const Case &c : cases) {
        auto *well = m_panel->findChild<VexaColorWell *>(QLatin1String(c.well));
        QVERIFY(well);
        well->setColor(QColor(10, 20, 30, 77 + n));
        // The signal is sent by hand, as a user's choice would send it. The single update counted
        // per well shows that setColor() alone does not reach the panel.
        emit well->colorChanged(well);
        ++n;
        // n has moved on, so 76 + n is the alpha set above: the second well gets 77 + 1 = 78 and
        // is checked against 76 + 2. A different alpha for each well tells a fresh signal from an
        // old one.
        QCOMPARE((*m_project).*(c.target), QColor(10, 20, 30, 76 + n));
        QSignalSpy &spy = c.background ? bg : fg;
        QCOMPARE(spy.last().first().toInt(), 76 + n);
        QCOMPARE(updated.count(), n);
    }
    QCOMPARE(bg.count(), 1);
    QCOMPARE(fg.count(), 3);
    // The algorithm's table was refilled by the edits: entry 1 has the red of a well colour and
    // the project's foreground alpha.
    QCOMPARE(qAlpha(m_panel->visAlg()->colorTable[1]), m_project->foregroundAlpha);
    QCOMPARE(qRed(m_panel->visAlg()->colorTable[1]), 10);

    // The alphas of the tool bar reach the wells and the project's colours, without a signal.
    m_panel->setForegroundAlpha(90);
    m_panel->setBackgroundAlpha(12);
    QCOMPARE(m_project->invalidColor, QColor(10, 20, 30, 90));
    QCOMPARE(m_project->backgroundColor.alpha(), 12);
    // Still the one and three signals from the wells; an echo here could send the tool bar's value
    // back to it.
    QCOMPARE(fg.count() + bg.count(), 4);
}

// Each row holds a kind and a flat list of start and end wavelengths, one pair for each letter of
// the formula. 550 to 550 and 640 to 640 cover ranges of a single band.
void TestVisWidget::renderedIndexMatchesNumpy_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QVector<int>>("ranges");
    QTest::newRow("(A-B)/(A+B)") << 2 << QVector<int>{520, 580, 790, 850};
    QTest::newRow("(A-B)/(C+D)") << 5 << QVector<int>{400, 430, 610, 640, 700, 760, 910, 970};
    QTest::newRow("(A-B)/sqrt(A+B)") << 7 << QVector<int>{550, 550, 820, 880};
    QTest::newRow("log(1/A)") << 10 << QVector<int>{700, 730};
    QTest::newRow("A(1/B-1/C)") << 11 << QVector<int>{400, 460, 640, 640, 850, 940};
}

void TestVisWidget::renderedIndexMatchesNumpy()
{
    QFETCH(int, kind);
    QFETCH(QVector<int>, ranges);
    QVector<QPair<int, int>> pairs;
    for (int i = 0; i < ranges.size(); i += 2)
        pairs.append({ranges[i], ranges[i + 1]});
    m_panel->setVisAlg(addAlg(kind, pairs));
    VexaVisAlg *alg = m_panel->visAlg();
    QVERIFY(alg);
    // init() runs for each row, so the algorithm just added has index 0. The caller owns the
    // returned image.
    const std::unique_ptr<QImage> image(m_project->visualizationImage(0));
    QVERIFY(image);
    QCOMPARE(image->size(), QSize(12, 8));
    // The colour table the panel filled is the one the picture carries.
    QCOMPARE(image->colorTable(), alg->colorTable);

    QStringList args{QStringLiteral(VEXA_TEST_DIR "/vispanel_oracle.py"), QStringLiteral("check"),
                     m_dir.filePath(QStringLiteral("scene.hdr")), QString::number(kind)};
    // The script always gets four band pairs; those the kind does not use are passed as 0 0.
    for (int p = 0; p < 4; ++p) {
        const bool used = p < alg->parameterCount;
        args << QString::number(used ? alg->parameters[size_t(p)].bandStart : 0)
             << QString::number(used ? alg->parameters[size_t(p)].bandEnd : 0);
    }
    // The limits are read after rendering, so the script scales with those the picture ended up
    // with. Nine significant digits bring a float back exactly.
    args << QString::number(double(alg->minValue), 'g', 9) << QString::number(double(alg->maxValue), 'g', 9)
         << m_dir.filePath(QStringLiteral("expected.bin"));
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), args);
    QVERIFY(py.waitForFinished(60000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
    QFile out(m_dir.filePath(QStringLiteral("expected.bin")));
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QByteArray bytes = out.readAll();
    const int n = 12 * 8;
    // For each of the 96 pixels there is a float value and a one-byte colour index: 384 + 96 = 480
    // bytes, all values first.
    QCOMPARE(bytes.size(), n * 5);
    const float *values = reinterpret_cast<const float *>(bytes.constData());
    const auto *indices = reinterpret_cast<const uchar *>(bytes.constData()) + 4 * n;
    // Kind 10 takes a logarithm, whose last digits may differ between maths libraries; the other
    // kinds must agree exactly.
    const float tol = kind == 10 ? 1e-6f : 0.0f;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x) {
            const float got = alg->valueAt(y, x), want = values[y * 12 + x];
            // NaN never equals itself, so a pair of them is accepted explicitly. The plain
            // comparison also accepts equal infinities, whose difference would be NaN.
            const bool same =
                (std::isnan(got) && std::isnan(want)) || got == want || std::fabs(got - want) <= tol * std::fabs(want);
            QVERIFY2(same, qPrintable(QStringLiteral("%1,%2: %3 vs %4").arg(x).arg(y).arg(got).arg(want)));
            // A value that is off within the tolerance can fall on the other side of a colour
            // step, so indices are compared only where the values agree exactly.
            if (got == want || (std::isnan(got) && std::isnan(want)))
                QCOMPARE(int(image->constScanLine(y)[x]), int(indices[y * 12 + x]));
        }
}

// The pictures are saved for viewing and not compared; the test fails only if a rendering, the
// display or the saving fails.
void TestVisWidget::screenshots()
{
    QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
    struct Shot {
        const char *file;
        int kind;
        QVector<QPair<int, int>> ranges;
        // The parameter whose end is moved by 30 nm, which leaves it as the last one edited, or -1
        // for none. In the first shot the end of parameter 1 goes from 850 to 880 nm.
        int highlight;
    };
    const Shot shots[] = {{"vispanel_normalised_difference.png", 2, {{610, 640}, {790, 850}}, 1},
                          {"vispanel_four_ranges.png", 5, {{400, 430}, {610, 640}, {700, 760}, {910, 970}}, 2},
                          {"vispanel_square_root.png", 7, {{550, 550}, {820, 880}}, -1},
                          {"vispanel_three_ranges.png", 11, {{400, 460}, {640, 640}, {850, 940}}, 0}};
    for (const Shot &s : shots) {
        const int index = addAlg(s.kind, s.ranges);
        m_panel->setVisAlg(index);
        if (s.highlight >= 0)
            box(s.highlight, false)->setValue(box(s.highlight, false)->value() + 30);
        // Rendered only for its effect on the algorithm; this comes before the two updates so that
        // status and range boxes show the state after it. The indices grow from shot to shot, as
        // the project is kept.
        QVERIFY(std::unique_ptr<QImage>(m_project->visualizationImage(index)));
        m_panel->updateAlgStatus();
        m_panel->updateRangeControls();
        QCoreApplication::processEvents();
        m_panel->resize(608, 321);
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
        QVERIFY(m_panel->grab().save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/") + QLatin1String(s.file)));
    }
}

QTEST_MAIN(TestVisWidget)
#include "tst_viswidget.moc"
