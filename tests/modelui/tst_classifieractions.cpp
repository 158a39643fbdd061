// The classifier and confusion-matrix actions without a window: the panels, the image list and the actions they
// reach are found by name below a plain widget, and every question is scripted.

#include "compute/VexaBackend.h"
#include "images/VexaImage.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"
#include "modelui/VexaConfmatWidget.h"
#include "modelui/VexaCostWidgetAction.h"
#include "modelui/VexaModelActions.h"
#include "modelui/VexaObjConfmatWidget.h"
#include "objects/VexaSegmenter.h"
#include "objects/ui/VexaObjectWidget.h"
#include "project/VexaCacheItem.h"
#include "project/VexaProject.h"
#include "vexa_paths.h"
#include "views/ui/VexaImageListWidget.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Records where the choice lists open.
class ItemPrompts : public VexaScriptedPrompts {
public:
    // Keeps the preselected row and the offered rows, then lets the base class play the next
    // scripted answer, so a test can check how a list opened as well as what was chosen from it.
    QString getItem(const QString &title, const QString &label, const QStringList &items, int current, bool editable,
                    bool *ok) override
    {
        openedAt = current;
        offered = items;
        return VexaScriptedPrompts::getItem(title, label, items, current, editable, ok);
    }
    // -2 is neither a row nor the usual -1 for no selection, so a comparison fails if no list was
    // ever opened.
    int openedAt = -2;
    QStringList offered;
};

} // namespace

// Each test gets its own widgets, workbench and project from init(), while the scene files in
// m_dir are written once by initTestCase() and shared. Tests reach the panels through the
// workbench by object name, trigger an action slot directly, and then check the project, the
// scripted questions and the message log.
class TestClassifierActions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void operatingPointLine_data();
    void operatingPointLine();
    void displayNamesFollowTheProject();
    void matrixSizeLimits();
    void costSliders_data();
    void costSliders();
    void preprocessingChoice_data();
    void preprocessingChoice();
    void manualModel();
    void importDecisions();
    void reRunDropsOnlyTheCurrentDecisions();
    void imageStatusAndHelp();
    void objectPanelFollowsTrainingAndClassEdits();
    void computeFailureKeepsTheClassifier();

private:
    VexaClassifier *giveClassifier(const QStringList &names);
    VexaProject *labelledScenes(const QTemporaryDir &scenes, QListWidget *classes);
    // Lives as long as the test object, so files a test adds here stay visible to the tests after
    // it.
    QTemporaryDir m_dir;
    std::unique_ptr<QWidget> m_root;
    // The workbench gets only a plain pointer to it, so it has to outlive the workbench; cleanup()
    // keeps that order.
    std::unique_ptr<ItemPrompts> m_prompts;
    std::unique_ptr<VexaWorkbench> m_workbench;
    std::unique_ptr<VexaModelActions> m_models;
    // Not owned here: its parent is the workbench. labelledScenes() installs another project
    // without updating this pointer, so tests that call it must work with the project it returns.
    VexaProject *m_project = nullptr;
    VexaImageListWidget *m_list = nullptr;
    // Messages of the workbench in the order they were displayed; init() empties it once the
    // fixture stands.
    QStringList m_log;
};

void TestClassifierActions::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VEXA_SOURCE_DIR "/tests/views/ui/view_oracle.py"),
                                                  QStringLiteral("scenes"), m_dir.path()});
    // This is also false when the interpreter cannot be started, so a missing python3 fails the
    // run, while a missing module takes the skip below.
    QVERIFY(py.waitForFinished(60000));
    // The script reports a missing Python module with exit code 77. Skipping inside initTestCase()
    // skips all tests of the class, which could not run without the scenes.
    if (py.exitCode() == 77)
        QSKIP("python3-spectral is missing");
    QCOMPARE(py.exitCode(), 0);
}

void TestClassifierActions::init()
{
    // The widgets hang below m_root under the object names the actions search for; a name that
    // differs here would leave an action without its panel. As children they are deleted with
    // m_root.
    m_root = std::make_unique<QWidget>();
    for (const char *name : {"confmatTraining", "confmatTest", "confmatImage"})
        (new VexaConfmatWidget(m_root.get()))->setObjectName(QLatin1String(name));
    (new VexaObjConfmatWidget(m_root.get()))->setObjectName(QStringLiteral("objConfmat"));
    (new QLineEdit(m_root.get()))->setObjectName(QStringLiteral("confmatCaption"));
    m_list = new VexaImageListWidget(m_root.get());
    m_list->setObjectName(QStringLiteral("imageListWidget"));
    // importDecisions() selects two images at once; in a single-selection list the second
    // selection would drop the first.
    m_list->imageList()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    (new QAction(m_root.get()))->setObjectName(QStringLiteral("actionRejectUnseen"));
    m_prompts = std::make_unique<ItemPrompts>();
    m_workbench = std::make_unique<VexaWorkbench>(m_root.get(), m_prompts.get());
    m_models = std::make_unique<VexaModelActions>(*m_workbench);
    connect(m_workbench.get(), &VexaWorkbench::messageDisplayed, this, [this](const QString &m) { m_log << m; });
    // The project is a child of the workbench, and replaceProject() makes it the current one that
    // the actions work on.
    m_project = new VexaProject(14, m_workbench.get());
    m_project->dataDir = m_dir.path();
    m_workbench->replaceProject(m_project);
    // addImage() returns the index of the new image. The tests rely on scene0 being 0 and scene1
    // being 1.
    QCOMPARE(m_project->addImage(QStringLiteral("scene0")), 0);
    QCOMPARE(m_project->addImage(QStringLiteral("scene1")), 1);
    // Rows are added in project order, so a row in the list is also the image index in the
    // project.
    for (int i = 0; i < 2; ++i)
        m_list->imageList()->addItem(m_project->imageName(i));
    // Installing the project and its images may already have displayed messages; a test must see
    // only its own.
    m_log.clear();
}

// Takes things down in reverse order of dependence: the actions were built on the workbench, and
// the workbench was given m_root and m_prompts. m_project and m_list must not be used afterwards
// until the next init() sets them again.
void TestClassifierActions::cleanup()
{
    m_models.reset();
    m_workbench.reset();
    m_root.reset();
    m_prompts.reset();
}

// Installs a classifier in m_project without training one. It has a single operating point with
// all confusion counts at 1, enough for the actions that only need names, colours and a current
// point. Training round 1 and point 0 match the "clf1" and "op0" in the cache keys that
// importDecisions() looks up.
VexaClassifier *TestClassifierActions::giveClassifier(const QStringList &names)
{
    auto *classifier = new VexaClassifier(m_project);
    classifier->classNames = names;
    classifier->trainingRound = 1;
    // All 256 entries share one unusual colour, so a test can tell that an image took its colour
    // table from the classifier, whichever index it checks.
    classifier->decisionColors = QVector<QRgb>(256, qRgb(9, 9, 9));
    auto *roc = new VexaROC(classifier);
    roc->classNames = names;
    roc->classCount = names.size();
    roc->operatingPointCount = roc->admissibleCount = 1;
    roc->current = 0;
    // Each operating point has one weight per class and a square block of confusions: two names
    // give 2 weights and 4 counts.
    roc->weights.assign(size_t(names.size()), 1.0f);
    roc->confusions.assign(size_t(names.size() * names.size()), 1.0f);
    // The sizes and the confusions have to be in place first, since the costs are laid out per
    // class pair and the rates are computed from the counts.
    roc->resetCosts();
    roc->normalizeConfusions();
    classifier->roc = roc;
    m_project->classifier = classifier;
    return classifier;
}

// When all 6000 points are admissible the caption leaves the valid count out; with 4000 of them it
// names both numbers.
void TestClassifierActions::operatingPointLine_data()
{
    QTest::addColumn<int>("admissible");
    QTest::addColumn<QString>("line");
    QTest::newRow("all valid") << 6000 << "Operating point 12 (from 6000)";
    QTest::newRow("some valid") << 4000 << "Operating point 12 (4000 valid from 6000)";
}

void TestClassifierActions::operatingPointLine()
{
    QFETCH(int, admissible);
    QFETCH(QString, line);
    // The operating points are passed in directly and belong to no classifier; the caption needs
    // only these three numbers, so no confusions are filled in.
    VexaROC roc;
    roc.operatingPointCount = 6000;
    roc.admissibleCount = admissible;
    // The caption shows the index as it is, without adding one: 12 stays 12.
    roc.current = 12;
    m_models->refreshConfmatCurop(&roc);
    QCOMPARE(m_workbench->find<QLineEdit>("confmatCaption")->text(), line);
}

void TestClassifierActions::displayNamesFollowTheProject()
{
    // The project knows X, which the classifier does not; the classifier holds its classes in another order.
    for (const char *name : {"A", "X", "B"})
        QCOMPARE(m_project->addClass(QLatin1String(name), Qt::red), 0);
    VexaClassifier *classifier = giveClassifier({"B", "A"});
    m_models->refreshConfmat(classifier->roc);
    auto *panel = m_workbench->find<VexaConfmatWidget>("confmatTraining");
    QCOMPARE(panel->roc(), classifier->roc);
    // The project's order A, X, B decides the display. X is skipped because the classifier does
    // not know it, and the numbering closes the gap, so B becomes 2.
    QCOMPARE(panel->confmatText().section('\n', 1, 1), QStringLiteral("\t1:A\t2:B\tClass error"));
    // Display position 0 is A, which the classifier holds second, so its data index is 1.
    QCOMPARE(panel->dataIndex(0), 1);
    // A new project empties the panels, which pointed into the old one's operating points.
    m_workbench->replaceProject(new VexaProject(14, m_workbench.get()));
    // The pointer from init() refers to the replaced project, so the current one is fetched from
    // the workbench.
    m_project = m_workbench->project();
    QVERIFY(!panel->hasData());
    QCOMPARE(panel->roc(), nullptr);
}

void TestClassifierActions::matrixSizeLimits()
{
    auto *panel = m_workbench->find<VexaConfmatWidget>("confmatTest");
    auto *objects = m_workbench->find<VexaObjConfmatWidget>("objConfmat");
    // The size is set straight to the upper limit of 15, so that one more step up has to leave it
    // alone; 5 is the lower limit in the same way.
    m_models->confmatFontSize = 15;
    m_models->on_actionConfmatIncreaseSize_triggered();
    QCOMPARE(m_models->confmatFontSize, 15);
    m_models->confmatFontSize = 5;
    m_models->on_actionConfmatDecreaseSize_triggered();
    QCOMPARE(m_models->confmatFontSize, 5);
    // The one step that is allowed, 5 to 6, must also reach both kinds of panel, not just the
    // stored number.
    m_models->on_actionConfmatIncreaseSize_triggered();
    QCOMPARE(m_models->confmatFontSize, 6);
    QCOMPARE(panel->fontSize(), 6);
    QCOMPARE(objects->fontSize(), 6);
}

// The slider covers 0 to 100 in whole steps: 250 is clamped to 100 and 3.4 is rounded to 3.
void TestClassifierActions::costSliders_data()
{
    QTest::addColumn<float>("cost");
    QTest::addColumn<int>("position");
    QTest::newRow("above the range") << 250.0f << 100;
    QTest::newRow("rounded") << 3.4f << 3;
    QTest::newRow("zero") << 0.0f << 0;
}

void TestClassifierActions::costSliders()
{
    QFETCH(float, cost);
    QFETCH(int, position);
    // Decision 1 stands for the cost of one class and decision pair, while -1 stands for an offset
    // of the whole class, and each has its own signal.
    for (int decision : {1, -1}) {
        VexaCostWidgetAction action(0, decision, cost, 0.0f, 100.0f, nullptr);
        // Declared after the action, so the parent and the slider made below it are destroyed
        // before the action is.
        QWidget parent;
        auto *slider = qobject_cast<VexaCostWidget *>(action.requestWidget(&parent));
        QVERIFY(slider);
        QCOMPARE(slider->value(), position);
        QSignalSpy entry(&action, &VexaCostWidgetAction::classDecEntryCostChanged);
        QSignalSpy offset(&action, &VexaCostWidgetAction::classCostOffsetChanged);
        // A slider reports only a changed value. The rows start at 100, 3 and 0, so all of them
        // really move to 50.
        slider->setValue(position == 50 ? 51 : 50);
        QCOMPARE(entry.count(), decision == -1 ? 0 : 1);
        QCOMPARE(offset.count(), decision == -1 ? 1 : 0);
        // The cost is the second argument of the offset signal but the third of the entry signal,
        // which also carries the decision.
        QCOMPARE((decision == -1 ? offset.at(0).at(1) : entry.at(0).at(2)).toFloat(), 50.0f);
    }
}

// The first three columns are the settings before the question, openedAt is the row the list must
// preselect, and the last three are the settings expected after the answer.
void TestClassifierActions::preprocessingChoice_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("order");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("openedAt");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("onAfter");
    QTest::addColumn<int>("orderAfter");
    QTest::addColumn<int>("widthAfter");
    QTest::newRow("off") << false << 0 << 0 << 0 << "1st derivative, window 9 pixels" << true << 1 << 9;
    // The current settings pick the opening row: order 0 with width 15 is row 3, and order 1 with
    // width 5, used further down, is row 4. The answer then replaces both numbers.
    QTest::newRow("matching row") << true << 0 << 15 << 3 << "2nd derivative, window 15 pixels" << true << 2 << 15;
    // Order 2 with width 5 is no row: the list opens at "none", and OK then switches preprocessing off.
    QTest::newRow("no such row") << true << 2 << 5 << 0 << "none" << false << 0 << 0;
    // The empty answer marks a cancelled question, which must leave order 1 and width 5 as they
    // were.
    QTest::newRow("cancelled") << true << 1 << 5 << 4 << "" << true << 1 << 5;
}

void TestClassifierActions::preprocessingChoice()
{
    QFETCH(bool, on);
    QFETCH(int, order);
    QFETCH(int, width);
    QFETCH(int, openedAt);
    QFETCH(QString, answer);
    QFETCH(bool, onAfter);
    QFETCH(int, orderAfter);
    QFETCH(int, widthAfter);
    m_project->setClassifierPreprocessing(on, order, width);
    // An invalid QVariant is how the scripted prompts are told to cancel; a text is played as the
    // chosen row.
    m_prompts->answer(answer.isEmpty() ? QVariant() : QVariant(answer));
    m_models->on_actionClassifierPreprocessing_triggered();
    QCOMPARE(m_prompts->questions().last().title, QStringLiteral("Select classifier preprocessing"));
    QCOMPARE(m_prompts->offered.size(), 9);
    QCOMPARE(m_prompts->openedAt, openedAt);
    QCOMPARE(m_project->preprocessingEnabled, onAfter);
    // With preprocessing off, order and width carry no meaning here, so they are compared only
    // when it is on.
    if (onAfter) {
        QCOMPARE(m_project->preprocessingParam1, orderAfter);
        QCOMPARE(m_project->preprocessingParam2, widthAfter);
    }
    // Cancelling must stay silent, while a choice is reported with the very text of the chosen
    // row, "none" included.
    if (answer.isEmpty())
        QVERIFY(m_log.isEmpty());
    else
        QCOMPARE(m_log.last(),
                 QStringLiteral("<font color=\"orange\"><b>Classifier preprocessing:</b> %1</font>").arg(answer));
}

void TestClassifierActions::manualModel()
{
    VexaClassifier *classifier = giveClassifier({"A", "B", "C"});
    // One number per class. The starting values all differ from the answers, so a kept value can
    // be told from a written one.
    classifier->prototypeCounts = {10, 20, 30};
    m_prompts->answer(5);
    m_prompts->answer(QVariant()); // Cancel goes on with the next class
    m_prompts->answer(7);
    m_models->on_actionClfManualModel_triggered();
    // The answers 5, cancel and 7 turn 10, 20, 30 into 5, 20, 7: a cancelled class keeps its
    // number and does not stop the questions.
    QCOMPARE(classifier->prototypeCounts, (QVector<int32_t>{5, 20, 7}));
    QCOMPARE(m_prompts->questions().size(), 3);
    // The title counts the classes from 0 while the text counts them from 1, so class C is number
    // 2 in the title and "par 3" in the text.
    QCOMPARE(m_prompts->questions().at(0).title, QStringLiteral("Get par 0"));
    QCOMPARE(m_prompts->questions().at(2).text, QStringLiteral("Set par 3 C"));
    // Cancel everywhere leaves them.
    for (int i = 0; i < 3; ++i)
        m_prompts->answer(QVariant());
    m_models->on_actionClfManualModel_triggered();
    QCOMPARE(classifier->prototypeCounts, (QVector<int32_t>{5, 20, 7}));
}

void TestClassifierActions::importDecisions()
{
    VexaClassifier *classifier = giveClassifier({"A", "B"});
    classifier->roc->current = 0;
    // scene0's decisions as scipy writes them: the list names B then A, value 5 is past the list.
    const QString folder = m_dir.filePath(QStringLiteral("decisions"));
    QDir().mkpath(folder);
    QProcess py;
    // The array has 40 rows and 30 columns. Rows below 20 hold 0 and the rest hold 1, except for
    // the single 5 in the corner, which has no name in the list.
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import numpy as np, scipy.io as sio, sys\n"
                             "d = np.zeros((40, 30), np.uint8)\n"
                             "d[20:, :] = 1\n"
                             "d[0, 0] = 5\n"
                             "sio.savemat(sys.argv[1], {'decision_list': np.array(['B', 'A'], "
                             "dtype=object), 'decisions': d})\n"),
              folder + QStringLiteral("/scene0.mat")});
    QVERIFY(py.waitForFinished(60000));
    QCOMPARE(py.exitCode(), 0);
    // Both images, the second one first: the visit follows the selection.
    m_list->imageList()->item(1)->setSelected(true);
    // Selected second, so scene0 is visited second although its row comes first.
    m_list->imageList()->item(0)->setSelected(true);
    QSignalSpy bar(m_workbench.get(), &VexaWorkbench::batchProgressChanged);
    QSignalSpy ended(m_workbench.get(), &VexaWorkbench::batchProgressEnded);
    m_prompts->answer(folder);
    m_models->on_actionImportDecisions_triggered();
    QCOMPARE(m_prompts->questions().last().title, QStringLiteral("Directory with decisions in .mat files"));
    // A missing file is reported and skipped, and the run goes on; otherwise scene0 would never be
    // imported.
    QVERIFY(m_log.contains(QStringLiteral("[1 of 2: <font color=\"red\"><b>Decision file 'scene1.mat' not found, "
                                          "skipping</b></font>]")));
    QCOMPARE(
        m_log.last(),
        QStringLiteral("[2 of 2: Decisions for file 'scene0.mat' <font color=\"green\"><b>imported OK</b></font>]"));
    QCOMPARE(bar.first().at(0).toString(), QStringLiteral("Image 1 of 2"));
    QCOMPARE(bar.last().at(1).toInt(), 2);
    // The end is signalled once for the whole batch, not once per image.
    QCOMPARE(ended.count(), 1);
    QVERIFY(!m_workbench->batchRunning());
    // The decisions must be found under the plain key and also under the one for the current
    // operating point.
    for (const QString &key : {QStringLiteral("scene0/clf1/dec"), QStringLiteral("scene0/clf1-op0/not-rot-dec")}) {
        VexaCacheItem *item = m_project->imageCache.object(key);
        QVERIFY2(item && item->image(), qPrintable(key));
        const QImage &image = *item->image();
        // The first array axis becomes x: 40 rows by 30 columns give an image 40 wide and 30 high.
        QCOMPARE(image.size(), QSize(40, 30));
        // The file lists B, A while the classifier holds A, B, so values are translated by name
        // and the indices swap. Pixel (5, 5) comes from array row 5 with value 0, hence B, which
        // is index 1.
        QCOMPARE(image.pixelIndex(5, 5), 1);   // 0 names B
        QCOMPARE(image.pixelIndex(25, 29), 0); // 1 names A
        QCOMPARE(image.pixelIndex(0, 0), 0);   // past the list
        QCOMPARE(image.color(0), qRgb(9, 9, 9));
    }
    // Cancelled: nothing.
    m_log.clear();
    m_models->on_actionImportDecisions_triggered();
    QVERIFY(m_log.isEmpty());
}

void TestClassifierActions::reRunDropsOnlyTheCurrentDecisions()
{
    giveClassifier({"A", "B"});
    // Only scene0 is current. Both cache entries belong to the same classifier round, so scene1's
    // entry shows that the action does not clear the whole round.
    m_project->currentImage = 0;
    m_project->decisionsValid = true;
    m_project->imageCache.insert("scene0/clf1/dec", new VexaCacheItem(new QImage(4, 4, QImage::Format_Indexed8)));
    m_project->imageCache.insert("scene1/clf1/dec", new VexaCacheItem(new QImage(4, 4, QImage::Format_Indexed8)));
    QSignalSpy progress(m_workbench.get(), &VexaWorkbench::progressChanged);
    m_models->on_actionReRunExecution_triggered();
    QVERIFY(!m_project->imageCache.contains("scene0/clf1/dec"));
    QVERIFY(m_project->imageCache.contains("scene1/clf1/dec"));
    QVERIFY(!m_project->decisionsValid);
    QCOMPARE(progress.last().at(0).toString(), QStringLiteral("Re-run execution."));
    QCOMPARE(progress.last().at(1).toInt(), 100);
}

void TestClassifierActions::imageStatusAndHelp()
{
    QListWidgetItem *item = m_list->imageList()->item(0);
    // A leftover tool tip must be removed by the refresh when the image has nothing to report.
    item->setToolTip(QStringLiteral("old"));
    m_models->refreshImageListItemStatus(0);
    QCOMPARE(item->toolTip(), QString());
    QCOMPARE(item->data(Qt::UserRole + 3).toBool(), false);
    QCOMPARE(m_project->setImageTest(1, true), 0);
    m_models->refreshImageListStatusAllItems();
    // Role UserRole + 1 carries the test flag per row: image 1 was marked, and image 0 must stay
    // unmarked.
    QCOMPARE(m_list->imageList()->item(1)->data(Qt::UserRole + 1).toBool(), true);
    QCOMPARE(item->data(Qt::UserRole + 1).toBool(), false);

    // The last anchor is one without a help text; it still opens a question, with an empty text.
    for (const char *anchor : {"#fewsamples", "#invalid5", "#nothing"})
        m_models->linkActivated(QLatin1String(anchor));
    const QList<VexaScriptedPrompts::Question> &asked = m_prompts->questions();
    QCOMPARE(asked.size(), 3);
    QCOMPARE(asked.at(0).title, QStringLiteral("Vantelor Vexa"));
    QVERIFY(
        asked.at(0).text.endsWith(QStringLiteral("cannot be optimized.Label additional examples to build a model.")));
    QVERIFY(asked.at(1).text.startsWith(QStringLiteral("The red \"invalid\" note means that more than 5% of your")));
    QCOMPARE(asked.at(2).text, QString());
}

// Two scenes of the training oracle with classes A, B and C labelled in columns of ten, four rows of each per
// scene, in a project trained directly; the classes listed in classes as well when it is given.
VexaProject *TestClassifierActions::labelledScenes(const QTemporaryDir &scenes, QListWidget *classes)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral(VEXA_SOURCE_DIR "/tests/project/training_scenes.py"), scenes.path()});
    // QVERIFY returns without a value and so cannot be used in a function with a result. Failures
    // come back as null instead, and the callers check for it.
    if (!py.waitForFinished(60000) || py.exitCode() != 0) {
        qWarning() << py.readAllStandardError();
        return nullptr;
    }
    auto *p = new VexaProject(14, m_workbench.get());
    p->dataDir = scenes.path();
    p->trainingAlgorithm = 2;
    m_workbench->replaceProject(p);
    // Unknown takes row 0, so a list row equals the index in classNames: A is 1, B is 2 and C is
    // 3.
    if (classes)
        m_models->addClassItem(classes, QStringLiteral("Unknown"), QColor(0, 0, 0, 0));
    for (const char *c : {"A", "B", "C"}) {
        if (p->addClass(c, VexaProject::defaultClassColor(p->classNames.size(), 255)) != 0)
            return nullptr;
        if (classes)
            m_models->addClassItem(classes, QLatin1String(c), p->classColors.last());
    }
    // Columns 0-9 are A, 10-19 B, 20-29 C: four rows of each in two scenes.
    for (int i = 0; i < 2; ++i) {
        if (p->addImage(QStringLiteral("scene%1").arg(i)) != i)
            return nullptr;
        // Indexed8 has one byte per pixel, so a scan line can be written directly with class
        // indices, 0 being unlabelled. Scene 0 uses rows 0 to 3 and scene 1 rows 4 to 7, which
        // gives 40 pixels per class and scene; class 2, for instance, fills columns 10 to 19.
        QImage labels(30, 20, QImage::Format_Indexed8);
        labels.fill(0);
        for (int c = 1; c <= 3; ++c)
            for (int y = i * 4; y < i * 4 + 4; ++y)
                for (int x = (c - 1) * 10; x < c * 10; ++x)
                    labels.scanLine(y)[x] = uchar(c);
        p->setImageLabelImage(i, labels);
        // Done image by image: the cube of image i is loaded before the data set is updated for
        // that same image.
        if (!p->loadCurrentCube(i))
            return nullptr;
        p->updateImageDataSet(i, labels);
    }
    return p;
}

void TestClassifierActions::objectPanelFollowsTrainingAndClassEdits()
{
    QTemporaryDir scenes;
    auto *classes = new QListWidget(m_root.get());
    classes->setObjectName(QStringLiteral("classList"));
    VexaProject *p = labelledScenes(scenes, classes);
    QVERIFY(p);
    // Created after the project was installed, so the panel starts without knowing its segmenter;
    // the first training has to bind it.
    auto *panel = new VexaObjectWidget(m_root.get());
    panel->setObjectName(QStringLiteral("objectWidget"));
    auto *minSize = panel->findChild<QSpinBox *>(QStringLiteral("spinMinSize"));
    auto *background = panel->findChild<QComboBox *>(QStringLiteral("comboBackground"));
    auto *foreground = panel->findChild<QComboBox *>(QStringLiteral("comboDefault"));
    auto items = [](QComboBox *box) {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    };
    // Each path must show a value the segmenter took behind the panel's back.
    auto shows = [&](int size) { return minSize->value() == size; };

    // Training binds the panel to the project's segmenter, which it had not seen.
    p->segmenter->minObjSize = 7;
    m_models->on_actionTrainClassifier_triggered();
    QVERIFY(p->classifier);
    QVERIFY(shows(7));
    QCOMPARE(items(background), (QStringList{"A", "B", "C"}));

    p->segmenter->minObjSize = 9;
    m_models->on_actionRetrainClassifier_triggered();
    QVERIFY(shows(9));

    p->segmenter->minObjSize = 11;
    // Row 2 is B, because Unknown holds row 0.
    classes->setCurrentRow(2);
    m_prompts->answer(QStringLiteral("Bee"));
    m_models->on_actionClassEditName_triggered();
    QCOMPARE(p->classNames.at(2), QStringLiteral("Bee"));
    QVERIFY(shows(11));
    QCOMPARE(items(background), (QStringList{"A", "Bee", "C"}));

    p->segmenter->minObjSize = 13;
    // Row 1 is A. Flipping it to foreground moves it out of the background list and into the
    // foreground one.
    classes->setCurrentRow(1);
    m_models->on_actionClassForegroundFlip_triggered();
    QVERIFY(shows(13));
    QCOMPARE(items(background), (QStringList{"Bee", "C"}));
    QCOMPARE(items(foreground), QStringList{"A"});
}

void TestClassifierActions::computeFailureKeepsTheClassifier()
{
    // The compute layer runs out of memory at each point of a retraining in turn: the window shows it in red,
    // finishes the action as failed and keeps the project and the classifier it had.
    QTemporaryDir scenes;
    VexaProject *p = labelledScenes(scenes, nullptr);
    QVERIFY(p);
    m_models->on_actionTrainClassifier_triggered();
    VexaClassifier *installed = p->classifier;
    QVERIFY(installed);
    QSignalSpy finished(m_models.get(), &VexaModelActions::actionFinished);
    const QString outOfMemory = QStringLiteral("<font color=\"red\">Compute exception: out of memory</font>");
    // How far into the retraining the allocation failure is placed; it grows by 5 until the
    // failure lies beyond the last allocation and the retraining succeeds.
    long after = 0;
    for (;; after += 5) {
        m_log.clear();
        finished.clear();
        // Armed only around the action; -1 switches it off again, so that the checks below do not
        // run into the failure themselves.
        vx::failAllocationAfter(after);
        m_models->on_actionRetrainClassifier_triggered();
        vx::failAllocationAfter(-1);
        QCOMPARE(m_workbench->project(), p);
        // A different classifier means that this round got through, which ends the loop. Until
        // then the installed one must still be there.
        if (p->classifier != installed)
            break;
        QVERIFY2(m_log.contains(outOfMemory), qPrintable(QString::number(after)));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
    }
    // Guards against a loop that ends at once: a value above 20 means that failures at 0, 5, 10,
    // 15 and 20 were all survived.
    QVERIFY(after > 20);
}

// The test class has Q_OBJECT in a source file rather than a header, so its moc output has to be
// included after it.
QTEST_MAIN(TestClassifierActions)
#include "tst_classifieractions.moc"
