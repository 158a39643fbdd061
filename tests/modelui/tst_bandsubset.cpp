/*
 * Checks how typed band lists, wavelength ranges and whole selections are converted, on an
 * invented grid of 224 evenly spaced bands. The small helpers build that grid and the expected
 * one-flag-per-band vectors; the table-driven tests feed them straight to free functions, while
 * the actions test takes the same conversions through a scripted dialog, a workbench and a
 * project. Typed text counts bands from 1, but vectors and stored indexes count from 0, so numbers
 * shift by one between the two. Steps of the actions test share one project, and several build on
 * the selection left by the step before.
 */
#include "models/VexaClassifier.h"
#include "modelui/VexaBandSubset.h"
#include "modelui/VexaBandSubsetDialog.h"
#include "modelui/VexaModelActions.h"
#include "project/VexaProject.h"
#include "project/testkit/FakeWindow.h"
#include "vexa_paths.h"
#include "views/ui/VexaSpectralPlot.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// The last band lies at 400 + 2.5 * 223 = 957.5 nm. The literals 224 and 957.50 in the expected
// error texts depend on this count, so they must change with it.
const int N = 224;

// Band i at 400 + 2.5 i nm: band 41 (counted from 1) lies at exactly 500 nm.
QVector<double> wavelengths()
{
    QVector<double> w(N);
    for (int i = 0; i < N; ++i)
        w[i] = 400.0 + 2.5 * i;
    return w;
}

// Scans the whole grid, so values outside it land on an end band: 5000 gives index 223. The strict
// comparison keeps the lower band on a tie: 501.25 is 1.25 from both 500 and 502.5 and gives index
// 40.
int nearest(const QVector<double> &w, double x)
{
    int best = 0;
    for (int i = 1; i < w.size(); ++i)
        if (std::abs(w[i] - x) < std::abs(w[best] - x))
            best = i;
    return best;
}

// Bands counted from 1, as the user types them.
QVector<bool> bands(std::initializer_list<std::pair<int, int>> ranges, bool base = false)
{
    // Both ends of a range are included, and listed bands get the opposite of base: {41, 45} sets
    // indexes 40 to 44 when base is false. Ranges must stay within 1..N, as nothing here checks
    // them.
    QVector<bool> s(N, base);
    for (auto [a, b] : ranges)
        for (int i = a; i <= b; ++i)
            s[i - 1] = !base;
    return s;
}

} // namespace

class TestBandSubset : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void everyStepInWavelengths();
    void wavelengthRange();
    void mroi_data();
    void mroi();
    void actions();
    void screenshot();
};

void TestBandSubset::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("wavelengthUnit");
    // Rows that expect an error leave this empty, because the selection is compared only after a
    // successful parse.
    QTest::addColumn<QVector<bool>>("expected");
    QTest::addColumn<QString>("error");

    // The current selection every row starts from: bands 100 to 130.
    QTest::newRow("list") << "100 120-140 204" << false << bands({{100, 100}, {120, 140}, {204, 204}}) << "";
    // The leading plus keeps the current bands 100 to 130 and adds every second one from the
    // first: indexes 0, 2, 4, which are bands 1, 3, 5.
    QTest::newRow("every 2 added") << "+each 2" << false << [] {
        QVector<bool> s = bands({{100, 130}});
        for (int i = 0; i < N; i += 2)
            s[i] = true;
        return s;
    }() << "";
    // A leading minus takes bands away from the current selection: removing 120 to 130 from 100 to
    // 130 leaves 100 to 119.
    QTest::newRow("range inside part") << "-120:130" << false << bands({{100, 119}}) << "";
    // The space matters: "-100" succeeds and changes nothing, while "- 100" in the next row
    // removes band 100.
    QTest::newRow("dash without range") << "-100" << false << bands({{100, 130}}) << "";
    QTest::newRow("lone minus") << "- 100" << false << bands({{101, 130}}) << "";
    QTest::newRow("lone plus") << "+ 100" << false << QVector<bool>() << "Wrong band index format.";
    QTest::newRow("commas and semicolons") << "1,3;5" << false << bands({{1, 1}, {3, 3}, {5, 5}}) << "";
    // Single-band errors report the index counted from 0, so 225 shows as 224 and 0 shows as -1.
    // Text such as 3.5 gives the same -1 as zero does.
    QTest::newRow("one above the count") << "225" << false << QVector<bool>() << "Wrong band index (224)";
    QTest::newRow("zero") << "0" << false << QVector<bool>() << "Wrong band index (-1)";
    QTest::newRow("not an integer") << "3.5" << false << QVector<bool>() << "Wrong band index (-1)";
    QTest::newRow("letters") << "abc" << false << QVector<bool>() << "Wrong band index format.";
    // A range must run strictly upwards, so equal ends are refused even though band 5 exists.
    // Unlike single-band errors, range errors repeat the numbers as typed.
    QTest::newRow("equal ends") << "5-5" << false << QVector<bool>() << "Wrong band range 5-5 (expected 1..224)";
    QTest::newRow("range past the end") << "200-230" << false << QVector<bool>()
                                        << "Wrong band range 200-230 (expected 1..224)";
    // An end that is not an integer gives the shorter message, without the permitted bounds.
    QTest::newRow("range not integer") << "1.5-3" << false << QVector<bool>() << "Wrong band range 1.5-3";
    QTest::newRow("every 0") << "each 0" << false << QVector<bool>() << "Wrong band index format.";
    QTest::newRow("wavelength") << "500" << true << bands({{41, 41}}) << "";
    // The upper limit is exclusive for typed wavelengths: 957.5 is the last band's own wavelength
    // and is still refused, both alone and as the end of a range.
    QTest::newRow("wavelength at wMax") << "957.5" << true << QVector<bool>() << "Wrong wavelength (957.50)";
    QTest::newRow("wavelength below wMin") << "399" << true << QVector<bool>() << "Wrong wavelength (399.00)";
    // 501 is nearest band 41 (500 nm), whose whole part lies below 501: one band up; 510 is band 45 exactly.
    QTest::newRow("wavelength range") << "501-510" << true << bands({{42, 45}}) << "";
    QTest::newRow("wavelength range reversed")
        << "510-501" << true << QVector<bool>() << "Wrong wavelength range 510-501 (expected 400.00..957.50)";
    QTest::newRow("wavelength range to wMax")
        << "900-957.5" << true << QVector<bool>() << "Wrong wavelength range 900-957.5 (expected 400.00..957.50)";
    QTest::newRow("wavelength range not a number")
        << "1.2.3-500" << true << QVector<bool>() << "Wrong wavelength range 1.2.3-500";
}

void TestBandSubset::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, wavelengthUnit);
    QFETCH(QVector<bool>, expected);
    QFETCH(QString, error);
    const QVector<double> w = wavelengths();
    QVector<bool> result;
    QString message;
    const bool ok = vexaParseBandSubset(
        text, wavelengthUnit, bands({{100, 130}}), w, [&](double x) { return nearest(w, x); }, &result, &message);
    // The message is compared first so that a failing row shows which text came back. Success and
    // an empty message must always go together.
    QCOMPARE(message, error);
    QCOMPARE(ok, error.isEmpty());
    if (ok)
        QCOMPARE(result, expected);
}

void TestBandSubset::everyStepInWavelengths()
{
    // Every 100 nm: 1000 lies more than a band step past wMax and names no band.
    const QVector<double> w = wavelengths();
    QVector<bool> result;
    QString message;
    QVERIFY(vexaParseBandSubset(
        QStringLiteral("each 100"), true, QVector<bool>(N, false), w, [&](double x) { return nearest(w, x); }, &result,
        &message));
    // A step of 100 nm spans 100 / 2.5 = 40 bands, so the hits are indexes 0 to 200 in steps of
    // 40, from 400 to 900 nm. The next one would be index 240, beyond the 224 bands.
    QVector<bool> expected(N, false);
    for (int b : {0, 40, 80, 120, 160, 200})
        expected[b] = true;
    QCOMPARE(result.count(true), 6);
    QCOMPARE(result, expected);
}

void TestBandSubset::wavelengthRange()
{
    const QVector<double> w = wavelengths();
    auto near = [&](double x) { return nearest(w, x); };
    // 500.5 is nearest to 500 whose whole part is below it: one up; 507.9 is nearest 507.5: kept.
    QCOMPARE(vexaBandsInWavelengthRange(500.5, 507.9, w, near), bands({{42, 44}}));
    // Called directly, the function has no error to return: reversed limits select nothing, and
    // limits beyond the grid are cut to it. The same ranges typed as text would be refused.
    QCOMPARE(vexaBandsInWavelengthRange(510, 500, w, near), QVector<bool>(N, false));
    QCOMPARE(vexaBandsInWavelengthRange(0, 5000, w, near), QVector<bool>(N, true));
}

void TestBandSubset::mroi_data()
{
    QTest::addColumn<QVector<bool>>("selection");
    QTest::addColumn<QString>("message");
    // Each group is written as its first index counted from 0 and its length, so bands 11 to 20
    // become "10 10".
    QTest::newRow("two groups") << bands({{11, 20}, {31, 40}})
                                << "MROI definition (20 features in 2 groups): \"10 10; 30 10\"";
    // This run has no unselected band after it to end it, so the group must be closed at the end
    // of the vector: bands 195 to 224 give start 194 and length 30.
    QTest::newRow("run to the last band")
        << bands({{N - 29, N}}) << "MROI definition (30 features in 1 groups): \"194 30\"";
    QTest::newRow("single bands") << bands({{1, 1}, {3, 3}})
                                  << "MROI definition (2 features in 2 groups): \"0 1; 2 1\"";
    QTest::newRow("none") << QVector<bool>(N, false) << "No MROI defined.";
    QTest::newRow("all") << QVector<bool>(N, true) << "MROI: All 224 bands used, no MROI needed.";
}

void TestBandSubset::mroi()
{
    QFETCH(QVector<bool>, selection);
    QFETCH(QString, message);
    QCOMPARE(vexaMroiMessage(selection), message);
}

void TestBandSubset::actions()
{
    FakeWindow sink;
    VexaScriptedPrompts prompts;
    QWidget root;
    auto *plot = new VexaSpectralPlot(&root);
    plot->setObjectName(QStringLiteral("spectralPlot"));
    QVector<double> w = wavelengths();
    plot->setBandInfo(N, &w);
    VexaWorkbench bench(&root, &prompts);
    VexaModelActions actions(bench);
    QSignalSpy log(&bench, &VexaWorkbench::messageDisplayed);
    auto *p = new VexaProject(14, &sink);
    p->bandCount = N;
    p->bandSelection = new QVector<bool>(N, true);
    p->updateSelectedBands();
    bench.replaceProject(p);
    // As the window does.
    connect(plot, &VexaSpectralPlot::bandSelectionChanged, p, &VexaProject::setBandAsSelected);
    // The answer has to be queued before the action is triggered, because the dialog is answered
    // while the action runs. The cast to a reference throws if a different dialog opens, so a
    // wrong dialog cannot pass unnoticed.
    auto typed = [&](const QString &text, bool wavelengthUnit) {
        prompts.answerDialog([=](QDialog &d) {
            auto &dialog = dynamic_cast<VexaBandSubsetDialog &>(d);
            dialog.setText(text);
            dialog.setWavelengthUnit(wavelengthUnit);
            return int(QDialog::Accepted);
        });
        actions.on_actionSetBandSubset_triggered();
    };
    // Gives an empty string when nothing was logged yet, since taking the last entry of an empty
    // spy is not allowed.
    auto lastLine = [&] { return log.isEmpty() ? QString() : log.last().at(0).toString(); };

    typed(QStringLiteral("11-20 31:40"), false);
    QCOMPARE(*p->bandSelection, bands({{11, 20}, {31, 40}}));
    QCOMPARE(p->selectedBandCount, 20);
    // The stored indexes count from 0, so typed band 11 comes first as 10.
    QCOMPARE(p->selectedBands[0], 10);
    actions.on_actionDisplayMROIString_triggered();
    // The workbench message carries the quotes as HTML entities, unlike the plain text that the
    // MROI function returns.
    QCOMPARE(lastLine(), QStringLiteral("MROI definition (20 features in 2 groups): &quot;10 10; 30 10&quot;"));

    // An error leaves the selection as it was; cancel changes nothing either.
    typed(QStringLiteral("12 300"), false);
    // Band 12 is valid by itself, but the entry is applied as a whole or not at all, so the
    // earlier 20 bands stay.
    QCOMPARE(lastLine(), QStringLiteral("Wrong band index (299)"));
    QCOMPARE(p->selectedBandCount, 20);
    // No answer is queued for this dialog, which stands for the user cancelling it.
    actions.on_actionSetBandSubset_triggered();
    QCOMPARE(p->selectedBandCount, 20);

    typed(QStringLiteral("500-510"), true);
    QCOMPARE(*p->bandSelection, bands({{41, 45}}));

    actions.on_actionClearBandSelection_triggered();
    QCOMPARE(p->bandSelection->count(true), 0);
    actions.on_actionDisplayMROIString_triggered();
    QCOMPARE(lastLine(), QStringLiteral("No MROI defined."));
    actions.on_actionResetBandSelection_triggered();
    QCOMPARE(p->bandSelection->count(true), N);

    auto *classifier = new VexaClassifier();
    // Classifier bands count from 0: 2, 5 and 6 are bands 3, 6 and 7 in the expected selection
    // below.
    classifier->selectedBands = {2, 5, 6};
    classifier->selectedBandCount = 3;
    p->classifier = classifier;
    actions.on_actionSetBandSubsetFromClassifier_triggered();
    QCOMPARE(*p->bandSelection, bands({{3, 3}, {6, 7}}));
    QCOMPARE(p->selectedBandCount, 3);

    // Takes the limits without a dialog and must reach the same bands as the typed "500-510"
    // above.
    actions.selectBandSubsetFromWavelengths(500, 510);
    QCOMPARE(*p->bandSelection, bands({{41, 45}}));
    // An unused answer would mean that an expected dialog never opened.
    QVERIFY(prompts.allAnswersUsed());
}

void TestBandSubset::screenshot()
{
    VexaBandSubsetDialog dialog;
    dialog.setText(QStringLiteral("100 120-140 204"));
    dialog.show();
    // Waits until the window is on screen, so that the picture is taken of a laid-out dialog. The
    // folder is created first because saving an image does not create missing directories.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
    QVERIFY(dialog.grab().save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/band_subset_dialog.png")));
}

QTEST_MAIN(TestBandSubset)
#include "tst_bandsubset.moc"
