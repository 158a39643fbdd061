/*
 * Tests how images are grouped into samples, how samples are split into folds, and how a session
 * steps through the folds while exchanging signals with the code that trains. The free functions
 * that compute folds are checked first, against a second implementation written here, and the
 * session tests then reuse that implementation to predict which images a seed must put in each
 * fold. The panel is driven through its child widgets, found by object name, and observed through
 * signal spies and the contents of its table. Each test gets a new panel and its own settings
 * file, so nothing carries over between them. The later tests also cover settings read by another
 * program, the marks set in the window's image list, and a picture of the panel.
 */
#include "modelui/VexaCrossValidationFolds.h"
#include "modelui/VexaCrossValidationWidget.h"
#include "modelui/VexaModelActions.h"
#include "project/VexaProject.h"
#include "projectui/VexaProjectActions.h"
#include "vexa_paths.h"
#include "views/ui/VexaImageListWidget.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <random>

namespace {

// The generator the folds must follow, written against the standard library alone: a Mersenne twister seeded
// through a one-element seed sequence, and the bounded draw floor(n * u / 2^32).
struct Oracle {
    // The members are initialised in declaration order, so seq must stay declared above engine,
    // which reads it while being constructed.
    explicit Oracle(quint32 seed) : seq{seed}, engine(seq) {}
    // The product is formed in 64 bits because n times a 32-bit draw overflows 32 bits. For
    // positive n the result lies in 0 to n - 1: with n = 10, a draw of 2^31 gives 5.
    int bounded(int n) { return int((quint64(engine()) * quint64(n)) >> 32); }
    std::seed_seq seq;
    std::mt19937 engine;
};

// Draws without replacement: the bound shrinks with the list, and takeAt keeps the rest in
// ascending order, so each draw indexes what is still left. With n = 3, draws of 1, 1 and 0 give
// the order 1, 2, 0. The last element also costs a draw, although its index can only be 0.
QVector<int> oracleShuffle(int n, quint32 seed)
{
    Oracle oracle(seed);
    QVector<int> remaining;
    for (int i = 0; i < n; ++i)
        remaining << i;
    QVector<int> order;
    while (!remaining.isEmpty())
        order << remaining.takeAt(oracle.bounded(remaining.size()));
    return order;
}

// Draws with rejection: a repeated index is thrown away but still uses up a draw, so the sequence
// differs from the start of oracleShuffle. The result keeps draw order and is not sorted. For
// positive n, t must not exceed n, or the loop never ends.
QVector<int> oracleRandomFold(int n, int t, quint32 seed)
{
    Oracle oracle(seed);
    QVector<int> drawn;
    while (drawn.size() < t) {
        const int pick = oracle.bounded(n);
        if (!drawn.contains(pick))
            drawn << pick;
    }
    return drawn;
}

// Numbers the names from 0, so the name at index i holds i itself and expected lists can be built
// from sample indices.
QStringList names(int count, const QString &pattern = QStringLiteral("img%1"))
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << pattern.arg(i);
    return list;
}

} // namespace

// QtTest runs the private slots in declaration order and calls init and cleanup around each of
// them, and around each data row of grouping, so every row starts with a new panel.
class TestCrossValidationWidget : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void generatorMatchesStandardLibrary();
    void rotationFoldSizes();
    void grouping_data();
    void grouping();
    void leaveOneOutSession();
    void rotationSessionShufflesAndRestores();
    void randomizationSession();
    void refusedAndFailedActions();
    void settingsReadBackByConfigparser();
    void windowMarksSessionImages();
    void screenshot();

private:
    // Looks the widget up by object name and type. A name or type that does not match gives a null
    // pointer, which the callers dereference without a check, so renaming a widget in the panel
    // means changing the string here too.
    template <class T> T *child(const char *name) { return m_panel->findChild<T *>(QLatin1String(name)); }
    // Replaces all images of the panel. Sampling is blocked during the bulk change and then
    // requested once by hand, so samples() describes the complete list when this returns.
    void feed(const QStringList &images)
    {
        m_panel->setBlockSampling(true);
        m_panel->clearImages();
        for (const QString &image : images)
            m_panel->addImage(image);
        m_panel->setBlockSampling(false);
        m_panel->findSamples();
    }

    // Declared before the panel so that, even without cleanup, the panel is destroyed first and
    // the directory with its settings file outlives it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<VexaCrossValidationWidget> m_panel;
};

void TestCrossValidationWidget::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // Must be set before the panel is constructed, because the constructor already restores values
    // from this file, as settingsReadBackByConfigparser relies on.
    qApp->setProperty("iniPath", m_dir->filePath(QStringLiteral("vexa.ini")));
    m_panel = std::make_unique<VexaCrossValidationWidget>();
}

void TestCrossValidationWidget::cleanup()
{
    m_panel.reset();
    m_dir.reset();
}

void TestCrossValidationWidget::generatorMatchesStandardLibrary()
{
    for (quint32 seed : {0u, 1u, 42u, 43u, 1234567u, 0xffffffffu}) {
        // The values of t stay between 1 and n - 1, for example 1, 3 and 6 for n = 7, which keeps
        // the rejection loop of oracleRandomFold finite.
        for (int n : {2, 7, 31}) {
            QCOMPARE(vexaRotationShuffle(n, seed), oracleShuffle(n, seed));
            for (int t : {1, n / 2, n - 1})
                QCOMPARE(vexaRandomizationFold(n, t, seed), oracleRandomFold(n, t, seed));
        }
    }
    // Asking for more samples than exist must end rather than draw for ever.
    QCOMPARE(vexaRandomizationFold(3, 5, 42).size(), 3);
    // An empty set gives an empty fold. The expectation is written out because the oracle would
    // return index 0 here.
    QVERIFY(vexaRandomizationFold(0, 1, 42).isEmpty());
}

void TestCrossValidationWidget::rotationFoldSizes()
{
    // Ranges are half open and the remainder goes to the front: 10 samples in 3 folds leave one
    // over, so the sizes are 4, 3 and 3.
    QCOMPARE(vexaRotationFoldRange(10, 3, 1), qMakePair(0, 4));
    QCOMPARE(vexaRotationFoldRange(10, 3, 2), qMakePair(4, 7));
    QCOMPARE(vexaRotationFoldRange(10, 3, 3), qMakePair(7, 10));
    // Every sample lies in exactly one fold, whatever n and k.
    for (int n = 2; n < 40; ++n) {
        for (int k = 2; k <= n; ++k) {
            // Each range must begin where the previous one ended and the last must end at n, which
            // rules out both gaps and overlaps. The lower bound n / k is at least 1 because k
            // never exceeds n, so no fold is empty.
            int next = 0;
            for (int f = 1; f <= k; ++f) {
                const QPair<int, int> range = vexaRotationFoldRange(n, k, f);
                QCOMPARE(range.first, next);
                QVERIFY(range.second - range.first >= n / k);
                next = range.second;
            }
            QCOMPARE(next, n);
        }
    }
    QCOMPARE(vexaRandomizationTestCount(10, 0.2), 2);
    // Both sides keep at least one sample: 3 * 0.2 = 0.6 still gives one test sample, and 10 *
    // 0.99 = 9.9 gives 9 rather than 10, leaving one for training.
    QCOMPARE(vexaRandomizationTestCount(3, 0.2), 1);
    QCOMPARE(vexaRandomizationTestCount(10, 0.99), 9);
}

void TestCrossValidationWidget::grouping_data()
{
    QTest::addColumn<QStringList>("images");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("nameTemplate");
    QTest::addColumn<QStringList>("sampleNames");
    QTest::addColumn<QStringList>("skipped");

    const QStringList scans{"apple_1_a.cube", "apple_1_b.cube", "pear_2_a.cube", "noise.cube"};
    // Both apple images yield the same text, apple_1, and so share one sample. The name noise.cube
    // has no underscore and digit and is skipped.
    QTest::newRow("matched part") << scans << "[a-z]+_\\d"
                                  << "$0" << QStringList{"apple_1", "pear_2"} << QStringList{"noise.cube"};
    QTest::newRow("two captures") << scans << "([a-z]+)_(\\d)_"
                                  << "$1-$2" << QStringList{"apple-1", "pear-2"} << QStringList{"noise.cube"};
    // Only one group exists, so $12 is read as group 1 followed by a literal 2, not as group 12.
    QTest::newRow("digit after capture") << scans << "([a-z]+)_"
                                         << "$12" << QStringList{"apple2", "pear2"} << QStringList{"noise.cube"};
    // $+ stands for the whole match, and the blanks around the template are trimmed from the
    // sample name. The lazy quantifier stops at the first underscore; a greedy one would give
    // pear_2_ instead.
    QTest::newRow("plus is whole match") << scans << "^p\\w+?_"
                                         << " $+ " << QStringList{"pear_"}
                                         << QStringList{"apple_1_a.cube", "apple_1_b.cube", "noise.cube"};
    // A reference to a group that does not exist becomes empty text, so all three matching images
    // get the name s and fall into one sample.
    QTest::newRow("group beyond expression") << scans << "_(\\d)"
                                             << "s$9" << QStringList{"s"} << QStringList{"noise.cube"};
    // The image name itself contains $1, which the escaped expression matches literally. $0
    // inserts that text, and it must not be expanded a second time as a reference.
    QTest::newRow("inserted text is not searched") << QStringList{"a$1b"} << "\\$1"
                                                   << "$0x" << QStringList{"$1x"} << QStringList{};
    QTest::newRow("invalid pattern") << scans << "([a-z"
                                     << "$0" << QStringList{} << scans;
    // An empty expression would match every name as a regular expression, but here it counts as no
    // expression, so all images are skipped just as with an invalid one.
    QTest::newRow("empty pattern") << scans << ""
                                   << "$0" << QStringList{} << scans;
}

void TestCrossValidationWidget::grouping()
{
    QFETCH(QStringList, images);
    QFETCH(QString, expression);
    QFETCH(QString, nameTemplate);
    QFETCH(QStringList, sampleNames);
    QFETCH(QStringList, skipped);

    feed(images);
    // Before grouping by expression is chosen, each image forms a sample of its own.
    QCOMPARE(m_panel->samples().size(), images.size());
    // Created after feed so that it records only what the mode and text changes below emit. Each
    // edit may emit, so only the last list is compared.
    QSignalSpy invalid(m_panel.get(), &VexaCrossValidationWidget::flagAsInvalid);
    child<QRadioButton>("samplesRadioButton")->setChecked(true);
    QVERIFY(child<QLineEdit>("sampleNameEdit")->isEnabled());
    child<QLineEdit>("samplesExpressionEdit")->setText(expression);
    child<QLineEdit>("sampleNameEdit")->setText(nameTemplate);

    QStringList found;
    int grouped = 0;
    for (const auto &sample : m_panel->samples()) {
        found << sample.first;
        grouped += sample.second.size();
    }
    QCOMPARE(found, sampleNames);
    QCOMPARE(m_panel->skippedImages(), skipped);
    // No image may get lost: each one is either in a sample or skipped.
    QCOMPARE(grouped + skipped.size(), images.size());
    QVERIFY(!invalid.isEmpty());
    QCOMPARE(invalid.last().at(0).toStringList(), skipped);

    // Skipped images are listed last, in red, marked and without a sample.
    QTableWidget *table = child<QTableWidget>("samplesTable");
    QCOMPARE(table->rowCount(), images.size());
    for (int i = 0; i < skipped.size(); ++i) {
        // Grouped images fill the first rows, so their number is also the row of the first skipped
        // image.
        const int row = grouped + i;
        QCOMPARE(table->item(row, 0)->text(), skipped[i]);
        QCOMPARE(table->item(row, 0)->data(Qt::UserRole).toBool(), true);
        QCOMPARE(table->item(row, 0)->foreground().color(), QColor(Qt::red));
        QCOMPARE(table->item(row, 1)->text(), QString());
    }
}

void TestCrossValidationWidget::leaveOneOutSession()
{
    QTableWidget *table = child<QTableWidget>("samplesTable");
    QVERIFY(!m_panel->isEnabled());
    feed(names(5));
    QVERIFY(m_panel->isEnabled());
    QVERIFY(m_panel->containsImage(QStringLiteral("img3")));
    QCOMPARE(child<QSpinBox>("rotationSpinBox")->maximum(), 5);
    // With untouched settings the fold count follows the number of samples, which makes a rotation
    // leave one out.
    QCOMPARE(child<QSpinBox>("rotationSpinBox")->value(), 5);

    QSignalSpy started(m_panel.get(), &VexaCrossValidationWidget::sessionStarted);
    QSignalSpy test(m_panel.get(), &VexaCrossValidationWidget::flagAsTest);
    QSignalSpy search(m_panel.get(), &VexaCrossValidationWidget::searchClassifier);
    QSignalSpy retrain(m_panel.get(), &VexaCrossValidationWidget::retrainRegression);
    QSignalSpy messages(m_panel.get(), &VexaCrossValidationWidget::displayMessage);
    // Each request is answered at once, as the window's training slots do.
    connect(m_panel.get(), &VexaCrossValidationWidget::searchClassifier, m_panel.get(),
            [this]() { m_panel->actionFinished(true); });
    connect(m_panel.get(), &VexaCrossValidationWidget::retrainRegression, m_panel.get(),
            [this]() { m_panel->actionFinished(true); });
    child<QComboBox>("actionComboBox")->setCurrentIndex(1); // not in a session: nothing runs
    QCOMPARE(search.count(), 0);

    child<QPushButton>("startButton")->click();
    QVERIFY(m_panel->isSessionActive());
    QCOMPARE(child<QPushButton>("startButton")->text(), QStringLiteral("End session"));
    QCOMPARE(started.count(), 1);
    QCOMPARE(child<QSlider>("foldSlider")->maximum(), 5);
    QCOMPARE(test.last().at(0).toStringList(), QStringList{"img0"});
    QCOMPARE(search.count(), 1);
    QCOMPARE(messages.at(0).at(0).toString(),
             QStringLiteral("<font color=\"lime\"><b>Cross validation</b></font>, running <b>Classifier - Model "
                            "search</b>, fold <b>1</b>: <b>4</b> training, <b>1</b> testing"));
    QCOMPARE(messages.at(1).at(0).toString(), QStringLiteral("<font color=\"lime\"><b>Cross validation</b></font>, "
                                                             "finished running <b>Classifier - Model search</b>"));
    QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);
    // One row is selected, with its image cell and its sample cell.
    QCOMPARE(table->selectedItems().size(), 2);

    // Images cannot join or leave a running session.
    m_panel->addImage(QStringLiteral("late"));
    QVERIFY(!m_panel->containsImage(QStringLiteral("late")));

    auto *next = child<QPushButton>("nextButton");
    // Leave one out does not shuffle, so fold f tests the image with index f - 1. Every step sends
    // one more search, which makes five with the one from the start.
    for (int fold = 2; fold <= 5; ++fold) {
        QVERIFY(next->isEnabled());
        next->click();
        QCOMPARE(child<QSpinBox>("foldSpinBox")->value(), fold);
        QCOMPARE(test.last().at(0).toStringList(), QStringList{QStringLiteral("img%1").arg(fold - 1)});
    }
    QVERIFY(!next->isEnabled());
    QCOMPARE(search.count(), 5);

    // The same fold again with as many test images: no action.
    child<QSpinBox>("foldSpinBox")->setValue(5);
    QCOMPARE(search.count(), 5);
    // Picking a sample in the table chooses its fold.
    table->setCurrentCell(1, 1);
    QCOMPARE(child<QSlider>("foldSlider")->value(), 2);
    QCOMPARE(search.count(), 6);

    // A new action runs on the current fold at once.
    child<QComboBox>("actionComboBox")->setCurrentIndex(4);
    QCOMPARE(retrain.count(), 1);
    QCOMPARE(test.last().at(0).toStringList(), QStringList{"img1"});

    QSignalSpy ended(m_panel.get(), &VexaCrossValidationWidget::sessionEnded);
    child<QPushButton>("startButton")->click();
    QVERIFY(!m_panel->isSessionActive());
    QCOMPARE(ended.count(), 1);
    QCOMPARE(table->selectedItems().size(), 0);
    QCOMPARE(child<QPushButton>("startButton")->text(), QStringLiteral("Start session"));
}

void TestCrossValidationWidget::rotationSessionShufflesAndRestores()
{
    const QStringList images = names(10);
    feed(images);
    child<QRadioButton>("rotationRadioButton")->setChecked(true);
    child<QSpinBox>("rotationSpinBox")->setValue(3);
    // Set before the start because the session's order is drawn from it. The same 7 goes to
    // oracleShuffle below.
    m_panel->setRandomSeed(7);
    QSignalSpy test(m_panel.get(), &VexaCrossValidationWidget::flagAsTest);
    m_panel->startSession();

    const QVector<int> order = oracleShuffle(10, 7);
    QTableWidget *table = child<QTableWidget>("samplesTable");
    for (int row = 0; row < 10; ++row)
        QCOMPARE(table->item(row, 0)->text(), images[order[row]]);
    QCOMPARE(child<QSlider>("foldSlider")->maximum(), 3);
    // Sizes of the three folds of 10 samples, matching the ranges checked in rotationFoldSizes.
    // Each fold takes the next consecutive stretch of the shuffled order.
    const int sizes[] = {4, 3, 3};
    int first = 0;
    for (int fold = 1; fold <= 3; ++fold) {
        child<QSlider>("foldSlider")->setValue(fold);
        QStringList expected;
        for (int s = first; s < first + sizes[fold - 1]; ++s)
            expected << images[order[s]];
        QCOMPARE(test.last().at(0).toStringList(), expected);
        first += sizes[fold - 1];
    }
    // A sample picked in the table leads to the fold holding it.
    table->setCurrentCell(5, 0);
    QCOMPARE(child<QSlider>("foldSlider")->value(), 2);

    m_panel->endSession();
    // Ending the session puts the rows back in the order in which the images were added.
    for (int row = 0; row < 10; ++row)
        QCOMPARE(table->item(row, 0)->text(), images[row]);

    // With fewer than three samples the rotation allows exactly two folds.
    feed(names(2));
    QCOMPARE(child<QSpinBox>("rotationSpinBox")->maximum(), 2);
}

void TestCrossValidationWidget::randomizationSession()
{
    // A fifth of 3 samples is 0.6, which gives one test sample; of 10 samples it gives two.
    feed(names(3));
    child<QRadioButton>("randomizationRadioButton")->setChecked(true);
    QCOMPARE(child<QLabel>("randomizationLabel")->text(), QStringLiteral("1 test sample"));
    feed(names(10));
    QCOMPARE(child<QLabel>("randomizationLabel")->text(), QStringLiteral("2 test samples"));
    child<QSpinBox>("randomizationFoldsSpinBox")->setValue(4);

    QSignalSpy test(m_panel.get(), &VexaCrossValidationWidget::flagAsTest);
    m_panel->startSession();
    QCOMPARE(child<QSlider>("foldSlider")->maximum(), 4);
    // Folds are drawn independently here, so a sample may be tested in several folds or in none,
    // and a picked row could not name one fold.
    QCOMPARE(child<QTableWidget>("samplesTable")->selectionMode(), QAbstractItemView::NoSelection);
    for (int fold = 1; fold <= 4; ++fold) {
        child<QSlider>("foldSlider")->setValue(fold);
        QStringList expected;
        // Each fold has its own generator, seeded with the fold number plus the panel's seed, 42
        // when none was set. Fold 1 therefore uses 43 and fold 4 uses 46, and a fold comes out the
        // same whatever order the folds are visited in.
        for (int s : oracleRandomFold(10, 2, quint32(fold) + 42u))
            expected << QStringLiteral("img%1").arg(s);
        QCOMPARE(test.last().at(0).toStringList(), expected);
    }
    // The fraction stays usable in a session and redraws the current fold.
    child<QDoubleSpinBox>("randomizationSpinBox")->setValue(0.5);
    QCOMPARE(test.last().at(0).toStringList().size(), 5);
}

void TestCrossValidationWidget::refusedAndFailedActions()
{
    QStringList images = names(4, QStringLiteral("s%1_x"));
    images << QStringLiteral("other");
    feed(images);
    child<QRadioButton>("samplesRadioButton")->setChecked(true);
    // The four names s0_x to s3_x match and become four samples; other has no digit after an s and
    // is skipped. One of the four is tested, hence the counts 3, 1 and 1 in the message.
    child<QLineEdit>("samplesExpressionEdit")->setText(QStringLiteral("s\\d"));
    QCOMPARE(m_panel->skippedImages(), QStringList{"other"});
    child<QComboBox>("actionComboBox")->setCurrentIndex(2);

    QSignalSpy messages(m_panel.get(), &VexaCrossValidationWidget::displayMessage);
    QSignalSpy retrain(m_panel.get(), &VexaCrossValidationWidget::retrainClassifier);
    // Nothing is connected to answer the request, so the action stays pending until actionFinished
    // is called by hand below.
    m_panel->startSession();
    QCOMPARE(retrain.count(), 1);
    QCOMPARE(messages.last().at(0).toString(),
             QStringLiteral("<font color=\"lime\"><b>Cross validation</b></font>, running <b>Classifier - "
                            "Retrain</b>, fold <b>1</b>: <b>3</b> training, <b>1</b> testing, <b>1</b> skipped"));
    // The skipped image's row cannot be picked.
    QTableWidget *table = child<QTableWidget>("samplesTable");
    QVERIFY(!(table->item(4, 0)->flags() & Qt::ItemIsEnabled));
    // While the action runs nothing else can be started.
    QVERIFY(!child<QSlider>("foldSlider")->isEnabled());
    QVERIFY(!child<QComboBox>("actionComboBox")->isEnabled());
    // A disabled slider still accepts a value set from code, so the panel itself has to hold back
    // the request, not just the greyed-out control.
    child<QSlider>("foldSlider")->setValue(2);
    QCOMPARE(retrain.count(), 1);

    m_panel->actionFinished(false);
    QCOMPARE(messages.last().at(0).toString(),
             QStringLiteral("<font color=\"lime\"><b>Cross validation</b></font>, <font color=\"red\">failed running "
                            "<b>Classifier - Retrain</b></font>"));
    // A second answer to the same request (a retraining that fell back to a search) is not reported again.
    const int logged = messages.count();
    m_panel->actionFinished(false);
    QCOMPARE(messages.count(), logged);
    // The session goes on after a failure.
    QVERIFY(child<QPushButton>("nextButton")->isEnabled());
    child<QPushButton>("nextButton")->click();
    QCOMPARE(retrain.count(), 2);
}

void TestCrossValidationWidget::settingsReadBackByConfigparser()
{
    const QString ini = m_dir->filePath(QStringLiteral("vexa.ini"));
    m_panel->saveSettings();
    {
        QSettings settings(ini, QSettings::IniFormat);
        // Never touched by the user: the rotation count stays unwritten.
        QVERIFY(!settings.contains(QStringLiteral("crossValidation/rotationFolds")));
    }
    // No images are loaded, so the spin box must accept 7 without any samples to limit it.
    child<QSpinBox>("rotationSpinBox")->setValue(7);
    child<QSpinBox>("randomizationFoldsSpinBox")->setValue(13);
    child<QDoubleSpinBox>("randomizationSpinBox")->setValue(0.35);
    m_panel->saveSettings();

    QProcess py;
    // The interpreter can be chosen through VEXA_PYTHON. A missing section or key raises an error
    // in the script and shows up as a nonzero exit code.
    py.start(qEnvironmentVariable("VEXA_PYTHON", QStringLiteral("/usr/bin/python3")),
             {QStringLiteral("-c"),
              QStringLiteral("import configparser,sys\n"
                             "c=configparser.ConfigParser()\n"
                             "c.read(sys.argv[1])\n"
                             "s=c['crossValidation']\n"
                             "print(s['rotationFolds'],s['randomizationFolds'],"
                             "s['randomization'])\n"),
              ini});
    QVERIFY(py.waitForFinished(30000));
    QCOMPARE(py.exitCode(), 0);
    // Compared as text, so 0.35 must be stored in its short form and not with trailing digits of
    // the binary value.
    QCOMPARE(QString::fromUtf8(py.readAllStandardOutput()).trimmed(), QStringLiteral("7 13 0.35"));

    // A new panel restores them, and the restored rotation count counts as the user's.
    VexaCrossValidationWidget restored;
    QCOMPARE(restored.findChild<QSpinBox *>(QStringLiteral("rotationSpinBox"))->value(), 7);
    QCOMPARE(restored.findChild<QSpinBox *>(QStringLiteral("randomizationFoldsSpinBox"))->value(), 13);
    QCOMPARE(restored.findChild<QDoubleSpinBox *>(QStringLiteral("randomizationSpinBox"))->value(), 0.35);
}

void TestCrossValidationWidget::windowMarksSessionImages()
{
    QWidget root;
    auto *images = new VexaImageListWidget(&root);
    images->setObjectName(QStringLiteral("imageListWidget"));
    m_panel->setParent(&root);
    // The panel belongs to the test, not to the window stand-in.
    auto release = qScopeGuard([this]() { m_panel->setParent(nullptr); });
    m_panel->setObjectName(QStringLiteral("crossValidationWidget"));
    VexaScriptedPrompts prompts;
    // Widgets are looked up below root by object name, so the list must have its name before it is
    // searched for.
    VexaWorkbench bench(&root, &prompts);
    auto *project = new VexaProject(14);
    project->randomSeed = 1234;
    bench.replaceProject(project);
    VexaModelActions actions(bench);
    VexaProjectActions projects(bench);
    actions.projects = &projects;
    QListWidget *list = images->imageList();
    for (int i = 0; i < 4; ++i) {
        auto *item = new QListWidgetItem(QStringLiteral("img%1").arg(i), list);
        item->setData(Qt::UserRole + 1, true);
    }
    list->setSelectionMode(QAbstractItemView::MultiSelection);
    // The saved selection, rows 0 and 2, is deliberately the opposite of the current one, rows 1
    // and 3, so the checks at the end can tell which of them was restored.
    for (int row : {0, 2})
        projects.savedImageSelection << QPersistentModelIndex(list->model()->index(row, 0));
    list->item(1)->setSelected(true);
    list->item(3)->setSelected(true);
    QCOMPARE(list->selectedItems().size(), 2);
    QVERIFY(bench.find<VexaImageListWidget>(QStringLiteral("imageListWidget")));

    actions.crossValidationStarted();
    m_panel->setRandomSeed(0); // whatever the panel had, the project's seed decides the folds
    actions.crossValidationStarted();
    // Rows 1 and 3 lose the first flag and gain the other, and starting twice must leave the same
    // result. Row 0 keeps its flag.
    for (int row : {1, 3}) {
        QCOMPARE(list->item(row)->data(Qt::UserRole + 1).toBool(), false);
        QCOMPARE(list->item(row)->data(Qt::UserRole + 5).toBool(), true);
    }
    QCOMPARE(list->item(0)->data(Qt::UserRole + 1).toBool(), true);
    // The seed reached the panel: a rotation over 10 samples follows the project's seed.
    feed(names(10));
    child<QRadioButton>("rotationRadioButton")->setChecked(true);
    m_panel->startSession();
    QCOMPARE(child<QTableWidget>("samplesTable")->item(0, 0)->text(),
             QStringLiteral("img%1").arg(oracleShuffle(10, 1234).at(0)));
    m_panel->endSession();

    // Set by hand on a row the start did not mark, to show that ending clears both session flags
    // on all rows and not only on the marked ones.
    list->item(2)->setData(Qt::UserRole + 4, true);
    actions.crossValidationEnded();
    for (int row = 0; row < 4; ++row) {
        QCOMPARE(list->item(row)->data(Qt::UserRole + 4).toBool(), false);
        QCOMPARE(list->item(row)->data(Qt::UserRole + 5).toBool(), false);
        QCOMPARE(list->item(row)->isSelected(), row == 0 || row == 2);
    }
}

void TestCrossValidationWidget::screenshot()
{
    QStringList images;
    // Gives five samples, two of them with two images, while calibration matches nothing and shows
    // up as skipped, so the picture contains each kind of row.
    for (const char *name :
         {"apple_1_a", "apple_1_b", "apple_2_a", "pear_1_a", "pear_1_b", "pear_2_a", "plum_1_a", "calibration"})
        images << QString::fromLatin1(name);
    feed(images);
    child<QRadioButton>("samplesRadioButton")->setChecked(true);
    child<QLineEdit>("samplesExpressionEdit")->setText(QStringLiteral("([a-z]+)_(\\d)"));
    child<QLineEdit>("sampleNameEdit")->setText(QStringLiteral("$1-$2"));
    m_panel->resize(500, 490);
    m_panel->startSession();
    child<QSlider>("foldSlider")->setValue(2);
    m_panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
    // Saving an image does not create directories, so the path has to exist first.
    QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
    QVERIFY(m_panel->grab().save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/cross_validation_panel.png")));
}

// Supplies main with an application object, which the widgets and the iniPath property need. The
// moc file is included after it because the class with Q_OBJECT is defined in a source file, not
// in a header.
QTEST_MAIN(TestCrossValidationWidget)
#include "tst_crossvalidationwidget.moc"
