/*
 * Drives the regression panel through its real widgets and checks what reaches the project, the
 * signals, the clipboard and the plots. Before a test function runs, init() builds a project with
 * one variable and a panel attached to it; a test that needs results calls train(), and one that
 * needs the window's actions calls bindToWindow() afterwards. Dialogs are answered from m_prompts,
 * which must hold its answers before the click that asks. Binding hands the project to the
 * workbench, so cleanup() tears things down differently after it. Expected values are mostly
 * recomputed from the panel's own vectors, because the data are random.
 */
#include "data/VexaDataSet.h"
#include "images/VexaFormatRegistry.h"
#include "images/VexaImage.h"
#include "models/VexaRegressor.h"
#include "modelui/VexaModelActions.h"
#include "modelui/VexaRegressionWidget.h"
#include "project/VexaProject.h"
#include "project/testkit/FakeWindow.h"
#include "vexa_paths.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaImageWidget.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <qcustomplot.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

// Used for the project and for the images added to it, so that both are created with the same
// value.
const int kEnvi = 14;

// Length of one sample's row in the data array, and the number of bands train() selects.
const int kBands = 30;

// n samples of kBands bands, one object per sample; target linear in the bands plus noise.
VexaDataSet *randomSet(int n, unsigned seed, const QString &prefix)
{
    auto *set = new VexaDataSet(false, n, kBands, 1);
    // The seed fixes the engine's sequence, but the standard leaves the algorithm of
    // normal_distribution to the library. Figures can therefore differ between toolchains, so
    // tests should derive expected values rather than hard-code them.
    std::mt19937 gen(seed);
    std::normal_distribution<float> normal;
    for (int j = 0; j < n; ++j) {
        float y = 5.0f;
        for (int b = 0; b < kBands; ++b) {
            const float x = normal(gen);
            // Samples lie one after another with their bands together: band 3 of sample 2 is at 2
            // * 30 + 3 = 63.
            set->data[j * kBands + b] = x;
            // The weights repeat as 0, 0.3, 0.6 over the bands, so ten of the thirty bands carry
            // no information about the target.
            y += float(b % 3) * 0.3f * x;
        }
        set->targets[j] = y + 0.8f * normal(gen);
        set->objectLabels[j] = j;
        // The name ends in the sample's index, which lets the hover tests predict "tr3" from point
        // 3.
        set->objectNames << QStringLiteral("%1%2").arg(prefix).arg(j);
    }
    return set;
}

// Gives NaN for text that is no number, such as "-" or "---". Comparisons with NaN are false, so
// such a cell fails a tolerance check instead of passing as 0. The cell must have an item, as it
// is dereferenced unchecked.
double cellNumber(QTableWidget *t, int row, int col)
{
    bool ok = false;
    const double v = t->item(row, col)->text().toDouble(&ok);
    return ok ? v : qQNaN();
}

} // namespace

class TestRegressionWidget : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void variables();
    void preprocessing();
    void rangeRules();
    void statisticsEqualNumpy();
    void copyingTheTable();
    void nearestPointRule_data();
    void nearestPointRule();
    void hoverSelectsNearestPoint();
    void wheelAndAutoScale();
    void colourMapOfTheBoundProject();
    void windowPlotActions();
    void contextMenu_data();
    void contextMenu();
    void screenshots();

private:
    // A trained regressor with an outlier model on the project's sets; test set optional.
    void train(bool withTest);
    // Looks a child widget up by object name and type. The result is null when either does not
    // match, and callers use it unchecked, so renaming a widget shows up when the tests run and
    // not when they compile.
    template <class T> T *control(const char *name) const { return m_panel->findChild<T *>(QLatin1String(name)); }
    void moveOn(QCustomPlot *plot, QPointF pixel);
    // The window's side of the panel: its actions by name, the view and the image list, with the project handed
    // to a workbench for the model actions.
    void bindToWindow();

    std::unique_ptr<QWidget> m_root;
    // A child of m_root, so it is valid only between bindToWindow() and cleanup().
    VexaImageListWidget *m_list = nullptr;
    // Set only by bindToWindow(). cleanup() takes a non-null value as the sign that the project
    // has changed owner.
    std::unique_ptr<VexaWorkbench> m_bench;
    std::unique_ptr<VexaModelActions> m_actions;

    // Projects are given its address, so it is declared before m_project and outlives it.
    FakeWindow m_sink;
    VexaScriptedPrompts m_prompts;
    std::unique_ptr<VexaProject> m_project;
    std::unique_ptr<VexaRegressionWidget> m_panel;
};

// Qt Test calls this before each test function, and before each data row of the tests that have a
// _data function.
void TestRegressionWidget::init()
{
    // Assigning a fresh object drops answers and recorded questions of the previous test, while
    // the address handed to the panel below stays the same.
    m_prompts = VexaScriptedPrompts();
    m_project.reset(new VexaProject(kEnvi, &m_sink));
    m_project->regVarNames = QStringList{QStringLiteral("moisture")};
    m_project->regMin = 0;
    m_project->regMax = 1;
    m_panel = std::make_unique<VexaRegressionWidget>();
    m_panel->setPromptService(&m_prompts);
    m_panel->setProject(m_project.get());
}

// Runs after each test function or data row, also after a failed one, so it has to cope with a
// window side that was never built.
void TestRegressionWidget::cleanup()
{
    // The actions were built on a reference to the workbench and therefore go before it.
    m_actions.reset();
    if (m_bench) {
        // The workbench owns the project once bound; the panel lets go of it first.
        m_panel->clear(false);
        m_bench.reset();
        // Gives the pointer up without deleting, because the workbench has just destroyed the
        // project. A plain reset would delete it a second time.
        m_project.release();
    }
    // Takes the image widget, the image list and the named actions with it, as they are its
    // children. The panel has no parent and is destroyed separately.
    m_root.reset();
    // Without a workbench the project is still alive here, and the panel, which was given a
    // pointer to it, goes first.
    m_panel.reset();
    m_project.reset();
}

void TestRegressionWidget::bindToWindow()
{
    m_root = std::make_unique<QWidget>();
    new VexaImageWidget(m_root.get());
    // The lookup by type is unambiguous because this is the only image widget under the root.
    m_root->findChild<VexaImageWidget *>()->setObjectName(QStringLiteral("imageWidget"));
    m_list = new VexaImageListWidget(m_root.get());
    m_list->setObjectName(QStringLiteral("imageListWidget"));
    // Together these names cover the entries that contextMenu() expects over the four result tabs.
    // An entry added to a menu needs its action here as well.
    for (const char *name :
         {"actionregPlotGoToPointScan", "actionAutoScaleCurrentRegPlot", "actionregWidgetCopyStatsAsText",
          "actioncopyRegPlotAsImage", "actionRegPlotDark", "actionOutPlotDark", "actionErrPlotDark"}) {
        auto *a = new QAction(QLatin1String(name), m_root.get());
        a->setObjectName(QLatin1String(name));
    }
    m_panel->setObjectName(QStringLiteral("regressionWidget"));
    m_bench = std::make_unique<VexaWorkbench>(m_root.get(), &m_prompts);
    // The panel is not a child of m_root, so it is added as a further place to search for widgets.
    m_bench->addSearchRoot(m_panel.get());
    // From here on m_project and the workbench hold the same pointer, and the workbench is the one
    // that deletes it.
    m_bench->replaceProject(m_project.get());
    m_actions = std::make_unique<VexaModelActions>(*m_bench);
}

// Builds the sets, trains on them and shows the results, leaving the sets and the regressor with
// the project. The project's pointers are overwritten without deleting what they held, so a second
// call within one test must be preceded by deletes, as in statisticsEqualNumpy().
void TestRegressionWidget::train(bool withTest)
{
    m_project->regData = randomSet(40, 7, QStringLiteral("tr"));
    if (withTest)
        m_project->regTestData = randomSet(15, 8, QStringLiteral("ts"));
    auto *r = new VexaRegressor();
    r->setTrainingSet(m_project->regData);
    // Null when no test set was asked for, which the regressor has to accept.
    r->setTestSet(m_project->regTestData);
    r->setRegVarList(m_project->regVarNames);
    // Selects every band by listing the indices 0 to 29.
    std::vector<int32_t> all(kBands);
    for (int b = 0; b < kBands; ++b)
        all[size_t(b)] = b;
    r->setBandSelection(kBands, all.data());
    QCOMPARE(r->train(0, 3), 0);
    QVERIFY(r->hasOutlierModel());
    // The regressor joins the project only after the checks on it, and before updateResults(),
    // which shows the results found there.
    m_project->regressor = r;
    m_panel->setSelectedVariable(0);
    m_panel->updateResults();
}

// Sends a hand-made move straight to the plot. Delivery is synchronous, so the plot has reacted by
// the time this returns, and the real cursor is not involved. No button is set, which makes it a
// hover and not a drag.
void TestRegressionWidget::moveOn(QCustomPlot *plot, QPointF pixel)
{
    QMouseEvent move(QEvent::MouseMove, pixel, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(plot, &move);
}

// One long sequence on a single panel: each block starts from the variables and the model the
// previous one left, so the order of the blocks matters.
void TestRegressionWidget::variables()
{
    auto *list = control<QListWidget>("lstVars");
    QSignalSpy messages(m_panel.get(), &VexaRegressionWidget::displayMessage);
    QSignalSpy selected(m_panel.get(), &VexaRegressionWidget::selectedRegVarUpdated);
    m_panel->updateVariableList();
    QCOMPARE(list->count(), 1);
    QCOMPARE(m_panel->selectedVariable(), 0);

    // Cancelled and empty names change nothing; a duplicate is refused.
    m_prompts.answer(QVariant());
    // An invalid QVariant stands for a cancelled dialog and an empty string for one confirmed
    // without text. Answers are taken in the order queued, one per click, and of the three clicks
    // only the duplicate produces a message.
    m_prompts.answer(QString());
    m_prompts.answer(QStringLiteral("moisture"));
    for (int i = 0; i < 3; ++i)
        control<QPushButton>("btAddVar")->click();
    QCOMPARE(m_project->regVarNames.size(), 1);
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.last().at(0).toString(),
             QStringLiteral("<font color=\"red\"><b>Cannot add a variable</b></font>"));

    // An addition deletes the model and makes the new variable current.
    train(false);
    m_prompts.answer(QStringLiteral("fat"));
    control<QPushButton>("btAddVar")->click();
    QCOMPARE(m_project->regVarNames, (QStringList{QStringLiteral("moisture"), QStringLiteral("fat")}));
    QVERIFY(!m_project->regressor);
    QCOMPARE(list->currentRow(), 1);
    // The list row and selectedVarIndex are separate things: the new variable is current in row 1,
    // while the index is back at -1 because the model is gone.
    QCOMPARE(m_panel->selectedVarIndex, -1);
    QVERIFY(!control<QPushButton>("btRegPrep")->isEnabled());
    QCOMPARE(m_prompts.questions().last().title, QStringLiteral("Add variable"));

    // Renaming to an existing name is refused with both names.
    m_prompts.answer(QStringLiteral("moisture"));
    control<QPushButton>("btEditVar")->click();
    QCOMPARE(messages.last().at(0).toString(),
             QStringLiteral("<font color=\"red\"><b>Cannot change variable fat name to moisture</b></font>"));
    m_prompts.answer(QStringLiteral("protein"));
    control<QPushButton>("btEditVar")->click();
    QCOMPARE(m_project->regVarNames.at(1), QStringLiteral("protein"));
    QCOMPARE(list->currentRow(), 1);

    // Earlier steps may already have sent this signal, so only the increase is checked.
    const int before = selected.count();
    control<QPushButton>("btDeleteVar")->click();
    QCOMPARE(m_project->regVarNames, QStringList{QStringLiteral("moisture")});
    QCOMPARE(selected.count(), before + 1);
    // No current row: nothing to delete.
    list->setCurrentRow(-1);
    control<QPushButton>("btDeleteVar")->click();
    QCOMPARE(m_project->regVarNames.size(), 1);
    // One variable is left, so index 0 is reported even after the current row was taken away. Only
    // when the names are cleared below does it become -1.
    QCOMPARE(m_panel->selectedVariable(), 0);
    m_project->regVarNames.clear();
    m_panel->updateVariableList();
    QCOMPARE(m_panel->selectedVariable(), -1);
    QVERIFY(!control<QPushButton>("btCreateRegData")->isEnabled());
    // The 40 objects are the set train() made: adding a variable removed the regressor but kept
    // the data.
    QCOMPARE(control<QLabel>("lbDataDesc")->text(),
             QStringLiteral("Annotations: 0 training/0 test | Objects: 40 training/0 test"));
    // A dialog that did not open would leave its answer in the queue and fail here.
    QVERIFY(m_prompts.allAnswersUsed());
}

// The button offers fixed entries, and the panel translates between an entry's text and the
// regressor's settings in both directions: text to signal arguments first, settings to label
// afterwards.
void TestRegressionWidget::preprocessing()
{
    train(false);
    QSignalSpy prep(m_panel.get(), &VexaRegressionWidget::useRegPrep);
    QSignalSpy messages(m_panel.get(), &VexaRegressionWidget::displayMessage);
    m_prompts.answer(QStringLiteral("1st der., 19 pixels"));
    control<QPushButton>("btRegPrep")->click();
    QCOMPARE(prep.count(), 1);
    // "1st der., 19 pixels" becomes derivative switched on, order 1, width 19.
    QCOMPARE(prep.last(), (QList<QVariant>{true, 1, 19}));
    QCOMPARE(control<QLabel>("lbPrep")->text(), QStringLiteral("1st der., 19 pixels"));
    QCOMPARE(m_prompts.questions().last().title, QStringLiteral("Select preprocessing"));

    // Cancelled: nothing sent, but the current entry is shown and reported.
    QCOMPARE(m_project->regressor->setPreprocessing(true, 2, 15), 0);
    m_prompts.answer(QVariant());
    control<QPushButton>("btRegPrep")->click();
    QCOMPARE(prep.count(), 1);
    QCOMPARE(control<QLabel>("lbPrep")->text(), QStringLiteral("2nd der., 15 pixels"));
    QCOMPARE(messages.last().at(0).toString(), QStringLiteral("<b>Preprocessing:</b> 2nd der., 15 pixels"));

    // A setting of no entry: the internal error and no dialog.
    QCOMPARE(m_project->regressor->setPreprocessing(true, 1, 7), 0);
    // No answer is queued for this click. An unchanged number of recorded questions proves that no
    // dialog was opened.
    const int asked = m_prompts.questions().size();
    control<QPushButton>("btRegPrep")->click();
    QCOMPARE(m_prompts.questions().size(), asked);
    QVERIFY(messages.last().at(0).toString().startsWith(
        QStringLiteral("<font color=\"red\"><b>Internal error setting preprocessing options (1,1,7). Contact ")));
}

void TestRegressionWidget::rangeRules()
{
    auto *lo = control<QDoubleSpinBox>("spinVarMin");
    auto *hi = control<QDoubleSpinBox>("spinVarMax");
    auto *autoBox = control<QCheckBox>("cbAutoScale");
    QSignalSpy ranges(m_panel.get(), &VexaRegressionWidget::minMaxChanged);

    // Equal bounds span no range: auto scale is switched on instead, and the minimum stays at the
    // 0 from init() rather than becoming 5.
    m_panel->setMinMax(5, 5);
    QVERIFY(autoBox->isChecked());
    QCOMPARE(lo->value(), 0.0);
    m_panel->setMinMax(0, 2);
    QVERIFY(!autoBox->isChecked());
    QCOMPARE(hi->value(), 2.0);
    // The step follows the range: 0.04 is one fiftieth of the span from 0 to 2.
    QCOMPARE(lo->singleStep(), 0.04);
    QCOMPARE(hi->singleStep(), 0.04);
    QCOMPARE(m_project->regMax, 2.0);
    QCOMPARE(lo->minimum(), -1000.0);
    QCOMPARE(hi->maximum(), 1000000.0);

    // Single precision reaches the window.
    lo->setValue(0.1);
    // The nearest float to 0.1 is about 0.1000000015. That is too far from the double 0.1 for
    // QCOMPARE, so the expected value has to take the same cast.
    QCOMPARE(ranges.last().at(0).toDouble(), double(0.1f));

    // A maximum at or below the plot's lower bound leaves the axes, but is stored and announced.
    train(false);
    QCustomPlot *plot = m_panel->regPlot();
    // Taken after training, since the refused maximum below is chosen relative to the bounds the
    // axis has now.
    const QCPRange before = plot->xAxis->range();
    const int sent = ranges.count();
    hi->setValue(before.lower - 0.5);
    QCOMPARE(plot->xAxis->range(), before);
    QCOMPARE(m_project->regMax, before.lower - 0.5);
    QCOMPARE(ranges.count(), sent + 1);

    // Auto scale: the data range widened by 60 % below and 15 % above, and the box shows unchecked.
    autoBox->setChecked(true);
    double mn = qInf(), mx = -qInf();
    // The &* turns each of the panel's holders into a plain vector pointer, so the values are read
    // without a copy. The holders must be filled, which train() has done. Only the training
    // vectors count here, as there is no test set.
    for (const auto *v : {&*m_panel->trainTrue, &*m_panel->trainEstimate})
        for (double x : *v) {
            mn = std::min(mn, x);
            mx = std::max(mx, x);
        }
    const double d = (mx - mn) * 0.05;
    QVERIFY(!autoBox->isChecked());
    // With data from 0 to 10, d is 0.5 and the bounds become 0 - 12 * 0.5 = -6 and 10 + 3 * 0.5 =
    // 11.5. The rounding matches the three decimals kept by the spin boxes.
    QCOMPARE(lo->value(), std::round((mn - 12 * d) * 1000) / 1000);
    QCOMPARE(hi->value(), std::round((mx + 3 * d) * 1000) / 1000);
    QCOMPARE(plot->xAxis->range().upper, hi->value());
}

// Writes the targets and predictions to files, lets a Python script compute the statistics
// independently and compares them with the table cell by cell. The colours, the editable
// thresholds and the table without a test set follow on the same panel.
void TestRegressionWidget::statisticsEqualNumpy()
{
    train(true);
    // Refers into the project's regressor, so it must not be used after the delete further down.
    const VexaRegressor &r = *m_project->regressor;
    QTemporaryDir dir;
    for (const auto &set :
         {std::make_pair(QStringLiteral("train.txt"), std::make_pair(&r.trainTargets, &r.trainPredictions)),
          std::make_pair(QStringLiteral("test.txt"), std::make_pair(&r.testTargets, &r.testPredictions))}) {
        QFile f(dir.filePath(set.first));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QTextStream s(&f);
        // Seventeen significant digits carry a double through text unchanged, so both sides
        // compute from identical input.
        s.setRealNumberPrecision(17);
        for (size_t i = 0; i < set.second.first->size(); ++i)
            s << set.second.first->at(i) << ' ' << set.second.second->at(i) << '\n';
    }
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VEXA_TEST_DIR "/regstats_oracle.py"), dir.path()});
    QVERIFY(py.waitForFinished(60000));
    QCOMPARE(py.exitCode(), 0);
    // A line holds a name, the training value and the test value, separated by single spaces.
    // Fields 1 and 2 thus match table columns 1 and 2.
    const QStringList lines = QString::fromUtf8(py.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 10);
    // Table row for each output line, currently in the same order. Row 10, the sample count, does
    // not come from the script and is checked separately.
    const int rowOf[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    QTableWidget *t = m_panel->getStatsTable();
    QCOMPARE(t->rowCount(), 11);
    QCOMPARE(t->horizontalHeaderItem(3)->text(), QStringLiteral("acceptance"));
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList f = lines[i].split(' ');
        for (int col : {1, 2}) {
            const double expected = f[col].toDouble();
            // A statistic that is not a number has no digits to compare; the table must show
            // dashes for it.
            if (std::isnan(expected)) {
                QCOMPARE(t->item(rowOf[i], col)->text(), QStringLiteral("---"));
                continue;
            }
            // Six significant digits are shown.
            const double shown = cellNumber(t, rowOf[i], col);
            // Rounding to six significant digits changes a value by at most 5e-6 of itself. An
            // expected 123.4567 shown as 123.457 is off by 0.0003, with about 0.0006 allowed. The
            // small constant covers an expected value of 0.
            QVERIFY2(std::fabs(shown - expected) <= 5e-6 * std::fabs(expected) + 1e-12,
                     qPrintable(QStringLiteral("%1 col %2: %3 vs %4").arg(f[0]).arg(col).arg(shown).arg(expected)));
            QCOMPARE(t->item(rowOf[i], col)->text(), QString::number(shown, 'g', 6));
        }
    }
    QCOMPARE(t->item(10, 1)->text(), QStringLiteral("40"));
    QCOMPARE(t->item(10, 2)->text(), QStringLiteral("15"));
    QCOMPARE(t->item(3, 0)->toolTip(), QStringLiteral("Range Error Ratio = true ground truth range divided by Sep"));

    // Colours follow the thresholds: green when passing, red otherwise; the RMSE threshold is the training Std.
    auto colourOf = [t](int row, int col) { return t->item(row, col)->foreground().color(); };
    // Checks the text colour of a cell. The callers work out pass or fail from the numbers shown
    // in the table, so the colour is tested against what the user can read.
    auto expect = [&](int row, int col, bool pass) {
        QCOMPARE(colourOf(row, col), pass ? QColor(Qt::green) : QColor(Qt::red));
    };
    QCOMPARE(cellNumber(t, 0, 3), 0.75);
    QCOMPARE(cellNumber(t, 1, 3), cellNumber(t, 5, 1));
    for (int col : {1, 2}) {
        expect(0, col, cellNumber(t, 0, col) >= 0.75);
        // For the RMSE lower is better, so the comparison runs the other way round than in the
        // other rows. Both columns are held against the training Std in row 5.
        expect(1, col, cellNumber(t, 5, 1) >= cellNumber(t, 1, col));
        expect(2, col, cellNumber(t, 2, col) >= 2.0);
        expect(7, col, cellNumber(t, 7, col) >= 0.75);
    }
    // The sample count has no threshold, so it is neither green nor red.
    QCOMPARE(colourOf(10, 1), QColor(Qt::white));

    // Edited thresholds: a valid number takes effect at once; invalid text in the correlation cell keeps the
    // threshold, in the RMSE cell unsets it.
    const double rTrain = cellNumber(t, 0, 1);
    // Puts the limit just above the training correlation, so that cell has to be red.
    t->item(0, 3)->setText(QString::number(rTrain + 0.01));
    QCOMPARE(r.rAcceptance, rTrain + 0.01);
    expect(0, 1, false);
    t->item(0, 3)->setText(QStringLiteral("abc"));
    QCOMPARE(cellNumber(t, 0, 3), rTrain + 0.01);
    t->item(0, 3)->setText(QStringLiteral("0"));
    expect(0, 1, true);
    // A typed number replaces the limit derived from the Std and clears the flag; the invalid text
    // below sets the flag again and brings the Std back.
    t->item(1, 3)->setText(QStringLiteral("0.001"));
    QVERIFY(!r.rmseAcceptanceFromStd);
    expect(1, 1, false);
    t->item(1, 3)->setText(QStringLiteral("x"));
    QVERIFY(r.rmseAcceptanceFromStd);
    QCOMPARE(cellNumber(t, 1, 3), cellNumber(t, 5, 1));
    t->item(2, 3)->setText(QStringLiteral("1e9"));
    expect(2, 2, false);
    // The name cells are read-only, while the threshold column can be edited.
    QCOMPARE(t->item(1, 0)->flags() & Qt::ItemIsEditable, Qt::ItemFlags());
    QVERIFY(t->item(2, 3)->flags() & Qt::ItemIsEditable);

    // Without a test set the TS cells read "-".
    delete m_project->regressor;
    m_project->regressor = nullptr;
    delete m_project->regTestData;
    m_project->regTestData = nullptr;
    delete m_project->regData;
    m_project->regData = nullptr;
    train(false);
    for (int row = 0; row < 11; ++row)
        QCOMPARE(t->item(row, 2)->text(), QStringLiteral("-"));
    QCOMPARE(t->item(8, 1)->text(), QStringLiteral("---"));
    // The test graph still exists at index 1 but is hidden, so graph indices do not depend on
    // whether there is a test set.
    QVERIFY(!m_panel->regPlot()->graph(1)->visible());
    QCOMPARE(m_panel->regPlot()->graph(1)->name(), QStringLiteral("Test set not available"));
    // Samples are plotted at positions 1 to 40, which leaves one unit of room on the right.
    QCOMPARE(m_panel->errorPlot()->xAxis->range().upper, 41.0);
    QVERIFY(m_panel->regPlot()->graph(0)->name().startsWith(QStringLiteral("Training set (R^2=")));
}

// Without a selection the whole table is copied; a rectangular selection gives just its cells, and
// one with gaps gives an empty string and a message.
void TestRegressionWidget::copyingTheTable()
{
    train(true);
    QTableWidget *t = m_panel->getStatsTable();
    QSignalSpy messages(m_panel.get(), &VexaRegressionWidget::displayMessage);
    const QString whole = m_panel->copyStatsAsText();
    // In the full copy all eleven rows end with a line break, the last one included. The block
    // copied below has breaks between its rows only.
    QCOMPARE(whole.count('\n'), 11);
    QVERIFY(whole.startsWith(
        QStringLiteral("r correlation\t%1\t%2\t0.75\n").arg(t->item(0, 1)->text(), t->item(0, 2)->text())));
    QVERIFY(whole.contains(QStringLiteral("\nSample count\t40\t15\n")));

    auto select = [t](std::initializer_list<std::pair<int, int>> cells) {
        t->clearSelection();
        for (const auto &c : cells)
            t->item(c.first, c.second)->setSelected(true);
    };
    select({{0, 1}, {0, 2}, {1, 1}, {1, 2}});
    QCOMPARE(m_panel->copyStatsAsText(),
             QStringLiteral("%1\t%2\n%3\t%4")
                 .arg(t->item(0, 1)->text(), t->item(0, 2)->text(), t->item(1, 1)->text(), t->item(1, 2)->text()));
    // Two diagonal cells do not fill the rectangle they span.
    select({{0, 1}, {1, 2}});
    QCOMPARE(m_panel->copyStatsAsText(), QString());
    QCOMPARE(messages.last().at(0).toString(),
             QStringLiteral("<font color=\"yellow\">Only continuous selections are supported for copying to clipboard "
                            "as text</font>"));
}

void TestRegressionWidget::nearestPointRule_data()
{
    QTest::addColumn<QVector<double>>("keys");
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<int>("index");
    // Without points there is no nearest one, and the index is -1.
    QTest::newRow("empty") << QVector<double>{} << QVector<double>{} << QPointF(0, 0) << -1;
    // The keys are deliberately unsorted, so a search that relied on their order would fail. The
    // point (3, 4) is about 0.14 away.
    QTest::newRow("nearest") << QVector<double>{0, 3, 1} << QVector<double>{0, 4, 1} << QPointF(2.9, 3.9) << 1;
    // All three points are at distance 1, so a later point must be strictly nearer to replace an
    // earlier one.
    QTest::newRow("tie keeps the first") << QVector<double>{-1, 1, 1} << QVector<double>{0, 0, 0} << QPointF(0, 0) << 0;
    // Point 0 is nearer by key, 0.4 against 1.6, but its distance is about 2.04 while that of
    // point 1 is about 1.68.
    QTest::newRow("euclidean, not per axis")
        << QVector<double>{0, 2} << QVector<double>{2, 0.5} << QPointF(0.4, 0) << 1;
}

void TestRegressionWidget::nearestPointRule()
{
    QFETCH(QVector<double>, keys);
    QFETCH(QVector<double>, values);
    QFETCH(QPointF, at);
    QFETCH(int, index);
    // The distance is compared only if a point was found, so the row without points makes no
    // demand on it.
    double d = -1;
    QCOMPARE(VexaRegressionWidget::findNearestPoint(keys, values, at.x(), at.y(), &d), index);
    if (index >= 0)
        QCOMPARE(d, std::hypot(keys[index] - at.x(), values[index] - at.y()));
}

// Moves the mouse over the three plots and checks the selected point, the hover flags and the
// status text. The expected point is recomputed with findNearestPoint(), which nearestPointRule()
// tests by itself.
void TestRegressionWidget::hoverSelectsNearestPoint()
{
    train(true);
    m_panel->resize(800, 600);
    // The pixel positions used below depend on the real layout, so the panel has to be on screen
    // first.
    m_panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
    QCustomPlot *plot = m_panel->regPlot();
    m_panel->autoScaleCurrentPlot(); // no plot selected yet: nothing scaled
    QVERIFY(!control<QCheckBox>("cbAutoScale")->isChecked());
    m_panel->setMinMax(-20, 30);
    // Drawn at once so that the conversions between pixels and coordinates use the new range.
    plot->replot();
    QSignalSpy status(m_panel.get(), &VexaRegressionWidget::updateStatusBar);

    // Exactly on a training point's pixel: a hit distance of 0 selects nothing; one pixel off selects it.
    // A point moved onto a whole pixel, which the plot maps back exactly.
    QVector<double> &tt = *m_panel->trainTrue;
    QVector<double> &te = *m_panel->trainEstimate;
    const int k = 5;
    QPointF onPoint;
    // Walks right from the pixel of point 5, pairing column px with row px / 2, until both
    // conversions come back without rounding error. The point is then moved there through the
    // references, so the panel's own vectors change too. A null onPoint means the search goes on.
    for (int px = int(plot->xAxis->coordToPixel(tt[k])); onPoint.isNull() && px < 2000; ++px) {
        const double key = plot->xAxis->pixelToCoord(px);
        const double value = plot->yAxis->pixelToCoord(px / 2);
        if (plot->xAxis->coordToPixel(key) == px && plot->yAxis->coordToPixel(value) == px / 2) {
            tt[k] = key;
            te[k] = value;
            onPoint = QPointF(px, px / 2);
        }
    }
    QVERIFY(!onPoint.isNull());
    // The graph holds its own data, so the moved point has to be handed over for the plot to agree
    // with the panel's vectors.
    plot->graph(0)->setData(tt, te);
    QVariant details;
    QCOMPARE(plot->graph(0)->selectTest(onPoint, false, &details), 0.0);
    moveOn(plot, onPoint);
    QCOMPARE(status.count(), 0);
    QCOMPARE(m_panel->selectedPointIndex, -1);
    moveOn(plot, onPoint + QPointF(1, 0));
    QCOMPARE(status.count(), 1);
    const QPointF pos = onPoint + QPointF(1, 0);
    // Not assumed to be point 5: the panel measures in axis units, and another sample may lie
    // closer to the shifted position.
    const int nearest = VexaRegressionWidget::findNearestPoint(tt, te, plot->xAxis->pixelToCoord(pos.x()),
                                                               plot->yAxis->pixelToCoord(pos.y()));
    QCOMPARE(m_panel->selectedPointIndex, nearest);
    QVERIFY(m_panel->selectedIsTraining);
    QCOMPARE(m_panel->selectedPointName(), QStringLiteral("tr%1").arg(nearest));
    QVERIFY(m_panel->hoverOnRegPlot);
    QCOMPARE(status.last().at(0).toString(),
             QStringLiteral("Training point tr%1: true: %2 estimated: %3")
                 .arg(nearest)
                 .arg(QString::number(tt[nearest], 'g', 6), QString::number(te[nearest], 'g', 6)));

    // Near a test point: the test point wins when strictly nearer.
    const QVector<double> &st = *m_panel->testTrue;
    const QVector<double> &se = *m_panel->testEstimate;
    // One pixel to the right of test point 2, since an exact hit would select nothing.
    const QPointF testPixel(plot->xAxis->coordToPixel(st[2]) + 1, plot->yAxis->coordToPixel(se[2]));
    moveOn(plot, testPixel);
    const double x = plot->xAxis->pixelToCoord(testPixel.x());
    const double y = plot->yAxis->pixelToCoord(testPixel.y());
    double dt = 0, du = 0;
    VexaRegressionWidget::findNearestPoint(tt, te, x, y, &dt);
    const int u = VexaRegressionWidget::findNearestPoint(st, se, x, y, &du);
    // Which set wins depends on the random data, so both distances are worked out and either
    // result is accepted if it fits them. A tie goes to the training set.
    QCOMPARE(m_panel->selectedIsTraining, !(dt > du));
    if (dt > du) {
        QCOMPARE(m_panel->selectedPointIndex, u);
        QVERIFY(status.last().at(0).toString().startsWith(QStringLiteral("Test point ts%1: true: ").arg(u)));
    }

    // Outside the axis rectangle nothing is selected.
    const int count = status.count();
    // This pixel lies in the margin near the plot's corner.
    moveOn(plot, QPointF(1, 1));
    QCOMPARE(status.count(), count);

    // The outlier and error plots give their own texts and take over the hover.
    m_panel->findChild<QTabWidget *>(QStringLiteral("tabWidget_2"))->setCurrentIndex(3);
    QCustomPlot *err = m_panel->errorPlot();
    err->replot();
    const QVector<double> &ae = *m_panel->trainAbsErrors;
    // Positions start at 1, so sample 3 is drawn at 4. The extra pixel again avoids the exact hit.
    moveOn(err, QPointF(err->xAxis->coordToPixel(4), err->yAxis->coordToPixel(ae[3]) + 1));
    QVERIFY(m_panel->hoverOnErrPlot && !m_panel->hoverOnRegPlot);
    QCOMPARE(status.last().at(0).toString(),
             QStringLiteral("Training point tr3:  error=%1 (true val=%2 , estimated value=%3)")
                 .arg(QString::number(ae[3], 'g', 6), QString::number(tt[3], 'g', 6), QString::number(te[3], 'g', 6)));
    m_panel->findChild<QTabWidget *>(QStringLiteral("tabWidget_2"))->setCurrentIndex(2);
    QCustomPlot *out = m_panel->outlierPlot();
    out->yAxis->setRange(0, 50);
    out->replot();
    const QVector<double> &sc = *m_panel->trainScores;
    // Sample 7 sits at position 8, one pixel off as before.
    moveOn(out, QPointF(out->xAxis->coordToPixel(8), out->yAxis->coordToPixel(sc[7]) + 1));
    QVERIFY(m_panel->hoverOnOutPlot && !m_panel->hoverOnErrPlot);
    QCOMPARE(status.last().at(0).toString(),
             QStringLiteral("Training point tr7:  outlier score=%1").arg(QString::number(sc[7], 'g', 6)));

    // After clear the selection is gone.
    m_panel->clear(true);
    QCOMPARE(m_panel->selectedPointName(), QStringLiteral("invalid"));
}

// Sets the hover flags by hand instead of moving the mouse, because they decide which plot the
// wheel and the auto scale act on.
void TestRegressionWidget::wheelAndAutoScale()
{
    train(true);
    m_panel->resize(800, 600);
    m_panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
    // Sends a vertical wheel turn in Qt's angle units, where 120 is one notch. Like moveOn() it is
    // delivered synchronously.
    auto wheel = [](QCustomPlot *plot, QPointF at, int delta) {
        QWheelEvent e(at, plot->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot, &e);
    };
    QCustomPlot *out = m_panel->outlierPlot();
    m_panel->hoverOnOutPlot = true;
    const double u = out->yAxis->range().upper;
    QCOMPARE(u, 100.0);
    // One unit short of a full notch has no effect.
    wheel(out, QPointF(100, 100), 119);
    QCOMPARE(out->yAxis->range().upper, u);
    // The plot acted on follows the hover flag, not the widget under the wheel.
    wheel(m_panel->errorPlot(), QPointF(100, 100), 120);
    // One notch up widens the bound by 5 %, from 100 to 105.
    QCOMPARE(out->yAxis->range().upper, 105.0);
    QCOMPARE(m_panel->outPlotMax, 105.0);

    // Outlier auto scale: the largest score times 8.
    m_panel->trainScores = QVector<double>{1, 3, 2};
    m_panel->testScores = QVector<double>{5, 0};
    m_panel->autoScaleCurrentPlot();
    QCOMPARE(out->yAxis->range(), QCPRange(0, 40));
    QCOMPARE(m_panel->outPlotMax, 40.0);

    // Regression plot: right of or above the middle value moves the maximum, elsewhere the minimum, by 0.05 m.
    m_panel->hoverOnOutPlot = false;
    m_panel->hoverOnRegPlot = true;
    // The lower bound moves the axes only below the upper one, so the upper goes first.
    m_panel->setMinMax(0, 10);
    m_panel->setMinMax(2, 10);
    QCustomPlot *reg = m_panel->regPlot();
    reg->replot();
    // The middle of the range 2 to 10 is 6, and the step is taken from it: 0.05 * 6 = 0.3, which
    // moves the maximum to 10.3.
    const double m = (10 - 2) * 0.5 + 2;
    wheel(reg, QPointF(reg->xAxis->coordToPixel(9), reg->yAxis->coordToPixel(3)), 120);
    QCOMPARE(control<QDoubleSpinBox>("spinVarMax")->value(), 10 + 0.05 * m);
    // Key 3 and value 3 are both below the middle, so the minimum moves. Two notches down raise
    // it: the middle is now 6.15, and 2 + 0.1 * 6.15 gives 2.615.
    wheel(reg, QPointF(reg->xAxis->coordToPixel(3), reg->yAxis->coordToPixel(3)), -240);
    const double m2 = (10 + 0.05 * m - 2) * 0.5 + 2;
    QCOMPARE(control<QDoubleSpinBox>("spinVarMin")->value(), std::round((2 + 0.1 * m2) * 1000) / 1000);

    // Error plot.
    m_panel->hoverOnRegPlot = false;
    m_panel->hoverOnErrPlot = true;
    wheel(m_panel->errorPlot(), QPointF(50, 50), -120);
    // One notch down takes 5 % off the initial 10.
    QCOMPARE(m_panel->errPlotMax, 9.5);
    m_panel->autoScaleCurrentPlot();
    double top = 0;
    for (const auto *v : {&*m_panel->trainAbsErrors, &*m_panel->testAbsErrors})
        for (double x : *v)
            top = std::max(top, x);
    QCOMPARE(m_panel->errPlotMax, top * 8);

    // Outlier and error bounds survive a refresh and return only with clear.
    m_panel->updateResults();
    QCOMPARE(m_panel->errorPlot()->yAxis->range().upper, top * 8);
    m_panel->clear(true);
    QCOMPARE(m_panel->errPlotMax, 10.0);
    QCOMPARE(m_panel->outPlotMax, 100.0);
    QCOMPARE(m_panel->regPlot()->graphCount(), 0);
}

void TestRegressionWidget::colourMapOfTheBoundProject()
{
    // The panel shows the bound project's map and never one of a project that is gone.
    QVERIFY(m_project->colorMaps && m_project->colorMapNames.contains(QStringLiteral("plasma")));
    QCOMPARE(m_panel->shownColorMap(), m_project->colorMaps->at(m_project->colorMapNames.indexOf("plasma")));
    auto other = std::make_unique<VexaProject>(kEnvi, &m_sink);
    const int plasma = other->colorMapNames.indexOf(QStringLiteral("plasma"));
    other->colorMapNames.removeAt(plasma);
    // Names and maps are parallel lists, so both lose the same index. takeAt() hands the map over,
    // and it is deleted here.
    delete other->colorMaps->takeAt(plasma);
    // The panel lets go of the old project before that is destroyed, and only then gets the new
    // one.
    m_panel->clear(false);
    m_project.reset();
    m_panel->setProject(other.get());
    // Compares pointers: a map kept from the destroyed project would not be found in the new one's
    // list.
    QVERIFY(!m_panel->shownColorMap() || other->colorMaps->contains(m_panel->shownColorMap()));
    m_panel->updateColorTable();
    // The local project is destroyed when this function returns, before cleanup() gets to the
    // panel.
    m_panel->clear(false);
}

// Calls the slots of the window's actions directly and checks their effect on the image list, the
// clipboard, the panel and the regressor.
void TestRegressionWidget::windowPlotActions()
{
    train(true);
    bindToWindow();
    QSignalSpy log(m_bench.get(), &VexaWorkbench::messageDisplayed);

    // Go to scan: the image holding a point of the selected sample's name becomes current; unknown names do
    // nothing.
    for (const char *name : {"a", "b&c"}) {
        // Images and list rows are added in step, since the action finds an image by index and
        // makes the row of the same index current.
        m_project->images << VexaFormatRegistry::createImage(kEnvi, QLatin1String(name));
        m_list->imageList()->addItem(QLatin1String(name));
    }
    m_project->images.at(1)->addPointAnnotation(m_panel->trainNames.at(3), 2, 2);
    m_panel->selectedIsTraining = true;
    m_panel->selectedPointIndex = 3;
    m_actions->on_actionregPlotGoToPointScan_triggered();
    QCOMPARE(log.size(), 1);
    // The message counts images from 1, so index 1 is reported as 2, and the ampersand of the name
    // is escaped because the text is rich text.
    QCOMPARE(log.at(0).at(0).toString(),
             QStringLiteral("Switching to image 2 containing the point %1 (b&amp;c)").arg(m_panel->trainNames.at(3)));
    QCOMPARE(m_list->imageList()->currentRow(), 1);
    m_list->imageList()->setCurrentRow(0);
    // No image has a point named after sample 4, so there is neither a message nor a change of
    // row.
    m_panel->selectedPointIndex = 4;
    m_actions->on_actionregPlotGoToPointScan_triggered();
    QCOMPARE(log.size(), 1);
    QCOMPARE(m_list->imageList()->currentRow(), 0);

    // Copies: the table as text, and a refused selection leaves the clipboard alone.
    QClipboard *clipboard = QApplication::clipboard();
    m_actions->on_actionregWidgetCopyStatsAsText_triggered();
    QCOMPARE(clipboard->text(), m_panel->copyStatsAsText());
    QVERIFY(clipboard->text().startsWith(QStringLiteral("r correlation\t")));
    QTableWidget *table = m_panel->getStatsTable();
    table->item(0, 1)->setSelected(true);
    table->item(1, 2)->setSelected(true);
    // A marker text, so that an untouched clipboard can be told from one that was overwritten with
    // nothing.
    clipboard->setText(QStringLiteral("before"));
    m_actions->on_actionregWidgetCopyStatsAsText_triggered();
    QCOMPARE(clipboard->text(), QStringLiteral("before"));
    table->clearSelection();

    // The picture of the current result tab, the statistics table on tab 1.
    m_panel->resize(800, 600);
    m_panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
    auto *tabs = m_panel->findChild<QTabWidget *>(QStringLiteral("tabWidget_2"));
    // In the order of the result tabs; the position in this list is the tab index.
    const QList<QWidget *> shown{m_panel->regPlot(), table, m_panel->outlierPlot(), m_panel->errorPlot()};
    for (int tab = 0; tab < 4; ++tab) {
        tabs->setCurrentIndex(tab);
        // Emptied so that the picture of the previous tab cannot satisfy the check.
        clipboard->clear();
        m_actions->on_actioncopyRegPlotAsImage_triggered();
        QCOMPARE(clipboard->pixmap().size(), shown.at(tab)->size());
    }

    // Each dark toggle styles its own plot only.
    m_actions->on_actionOutPlotDark_toggled(false);
    // The plots start dark, so after one toggle the other two must still be.
    QVERIFY(m_panel->regPlotDark && !m_panel->outPlotDark && m_panel->errPlotDark);
    m_actions->on_actionErrPlotDark_toggled(false);
    m_actions->on_actionRegPlotDark_toggled(false);
    QVERIFY(!m_panel->regPlotDark && !m_panel->errPlotDark);
    QCOMPARE(m_panel->outlierPlot()->legend->brush().color(), QColor(Qt::white));
    m_actions->on_actionOutPlotDark_toggled(true);
    QVERIFY(m_panel->outPlotDark);

    // The per-pixel outlier score is the regressor's switch; the auto scale is the panel's.
    m_actions->on_actionRegShowConfidence_toggled(false);
    QVERIFY(!m_project->regressor->useOutlierModel);
    m_actions->on_actionRegShowConfidence_toggled(true);
    QVERIFY(m_project->regressor->useOutlierModel);
    m_panel->hoverOnRegPlot = false;
    m_panel->hoverOnOutPlot = true;
    m_actions->on_actionAutoScaleCurrentRegPlot_triggered();
    double top = 0;
    for (const auto *v : {&*m_panel->trainScores, &*m_panel->testScores})
        for (double x : *v)
            top = std::max(top, x);
    // The scores of both sets count, and the factor 8 is the one used in wheelAndAutoScale().
    QCOMPARE(m_panel->outPlotMax, top * 8);
}

void TestRegressionWidget::contextMenu_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("training");
    QTest::addColumn<QStringList>("entries");
    const QString goTo = QStringLiteral("actionregPlotGoToPointScan");
    const QString scale = QStringLiteral("actionAutoScaleCurrentRegPlot");
    const QString picture = QStringLiteral("actioncopyRegPlotAsImage");
    QTest::newRow("regression plot") << 0 << true
                                     << QStringList{goTo, scale, picture, QStringLiteral("actionRegPlotDark")};
    // The statistics tab has no points, so its menu has no entry to go to a scan and no scaling.
    QTest::newRow("statistics") << 1 << true << QStringList{QStringLiteral("actionregWidgetCopyStatsAsText"), picture};
    // The one row with a test point, which covers the other wording of the first entry.
    QTest::newRow("outliers") << 2 << false << QStringList{goTo, scale, picture, QStringLiteral("actionOutPlotDark")};
    QTest::newRow("errors") << 3 << true << QStringList{goTo, scale, picture, QStringLiteral("actionErrPlotDark")};
}

void TestRegressionWidget::contextMenu()
{
    QFETCH(int, tab);
    QFETCH(bool, training);
    QFETCH(QStringList, entries);
    train(true);
    bindToWindow();
    m_panel->findChild<QTabWidget *>(QStringLiteral("tabWidget_2"))->setCurrentIndex(tab);
    m_panel->selectedIsTraining = training;
    m_panel->selectedPointIndex = 2;
    QString title;
    QStringList seen;
    QString goToText;
    // Showing the menu blocks in an event loop of its own. The timer is therefore queued
    // beforehand, fires inside that loop, reads the menu and closes it, which lets the call below
    // return. The captured locals are still alive then. If no menu is open, they stay empty and
    // the comparisons fail.
    QTimer::singleShot(0, [&]() {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        title = menu->title();
        for (QAction *a : menu->actions())
            seen << a->objectName();
        if (!menu->actions().isEmpty())
            goToText = menu->actions().first()->text();
        menu->close();
    });
    m_actions->showRegContextMenu(QPoint(5, 5));
    QCOMPARE(title, QStringLiteral("Context menu"));
    QCOMPARE(seen, entries);
    // The first entry names the selected point, so its text has to be made when the menu opens;
    // tab 1 has no such entry.
    if (tab != 1)
        QCOMPARE(goToText, QStringLiteral("Go to scan of the %1 point %2")
                               .arg(training ? QStringLiteral("training") : QStringLiteral("test"),
                                    training ? m_panel->trainNames.at(2) : m_panel->testNames.at(2)));
}

// Saves a picture of each result tab and a light version of the regression plot. The pictures are
// for viewing: the checks cover the tab index and the saving, not the content.
void TestRegressionWidget::screenshots()
{
    train(true);
    m_panel->setMinMax(-12, 22);
    m_panel->resize(900, 560);
    m_panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
    QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
    auto *tabs = m_panel->findChild<QTabWidget *>(QStringLiteral("tabWidget_2"));
    const char *names[] = {"regression_plot", "regression_statistics", "regression_outliers", "regression_errors"};
    for (int tab = 0; tab < 4; ++tab) {
        tabs->setCurrentIndex(tab);
        QCOMPARE(m_panel->currentResultTab(), tab);
        QApplication::processEvents();
        // Redraws at once, so that the grab below shows the plots at their present size.
        for (QCustomPlot *p : {m_panel->regPlot(), m_panel->outlierPlot(), m_panel->errorPlot()})
            p->replot();
        const QString path = QStringLiteral(VEXA_BINARY_DIR "/screenshots/%1.png").arg(QLatin1String(names[tab]));
        QVERIFY(m_panel->grab().save(path));
    }
    m_panel->setStyleRegPlot(false);
    tabs->setCurrentIndex(0);
    QVERIFY(m_panel->grab().save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/regression_plot_light.png")));
}

// Supplies main() with a QApplication, which the widgets and the clipboard need. The generated moc
// code is included below because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestRegressionWidget)
#include "tst_regressionwidget.moc"
