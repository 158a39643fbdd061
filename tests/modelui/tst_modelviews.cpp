// The model side of the image view's layers, headless: the cost slider of a decision and the offset it writes
// into the operating points, the errors and regression views' layer switches, and the regression panel's
// variable and range as the view actions read them.

#include "models/VexaClassifier.h"
#include "models/VexaROC.h"
#include "modelui/VexaCostWidgetAction.h"
#include "modelui/VexaModelActions.h"
#include "modelui/VexaRegressionWidget.h"
#include "project/VexaProject.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

class TestModelViews : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void sliderPositionAndValue_data();
    void sliderPositionAndValue();
    void offsetSliderChangesTheOperatingPoint();
    void errorsAndRegressionViewsSwitchTheLayer();
    void regressionPanelReachesTheViews();

private:
    std::unique_ptr<QWidget> m_root;
    std::unique_ptr<VexaScriptedPrompts> m_prompts;
    std::unique_ptr<VexaWorkbench> m_bench;
    VexaViewActions *m_views = nullptr;
    VexaModelActions *m_models = nullptr;
    VexaProject *m_project = nullptr;
};

void TestModelViews::init()
{
    m_root = std::make_unique<QWidget>();
    m_prompts = std::make_unique<VexaScriptedPrompts>();
    m_bench = std::make_unique<VexaWorkbench>(m_root.get(), m_prompts.get());
    m_views = new VexaViewActions(*m_bench, m_bench.get());
    m_models = new VexaModelActions(*m_bench, m_bench.get());
    m_models->bindViews(m_views);
    m_project = new VexaProject(14);
    m_project->addClass(QStringLiteral("A"), Qt::red);
    m_project->addClass(QStringLiteral("B"), Qt::blue);
    m_bench->replaceProject(m_project);
}

void TestModelViews::cleanup()
{
    m_bench.reset();
    m_root.reset();
    m_prompts.reset();
}

void TestModelViews::sliderPositionAndValue_data()
{
    QTest::addColumn<int>("decision");
    QTest::addColumn<float>("value");
    QTest::addColumn<float>("minimum");
    QTest::addColumn<float>("maximum");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("moveTo");
    QTest::addColumn<float>("emitted");
    QTest::newRow("offset over 0..100") << -1 << 25.0f << 0.0f << 100.0f << 25 << 40 << 40.0f;
    QTest::newRow("entry over 5..15") << 2 << 7.0f << 5.0f << 15.0f << 20 << 50 << 10.0f;
    QTest::newRow("empty range") << -1 << 3.0f << 3.0f << 3.0f << 0 << 100 << 3.0f;
}

void TestModelViews::sliderPositionAndValue()
{
    QFETCH(int, decision);
    QFETCH(float, value);
    QFETCH(float, minimum);
    QFETCH(float, maximum);
    QFETCH(int, position);
    QFETCH(int, moveTo);
    QFETCH(float, emitted);
    QMenu menu;
    auto *action = new VexaCostWidgetAction(1, decision, value, minimum, maximum, &menu);
    menu.addAction(action);
    QSignalSpy offsets(action, &VexaCostWidgetAction::classCostOffsetChanged);
    QSignalSpy entries(action, &VexaCostWidgetAction::classDecEntryCostChanged);
    auto *slider = qobject_cast<VexaCostWidget *>(action->requestWidget(&menu));
    QVERIFY(slider);
    QCOMPARE(slider->minimum(), 0);
    QCOMPARE(slider->maximum(), 100);
    QCOMPARE(slider->value(), position);
    slider->setValue(moveTo);
    QSignalSpy &fired = decision == -1 ? offsets : entries;
    QCOMPARE((decision == -1 ? entries : offsets).count(), 0);
    QCOMPARE(fired.count(), 1);
    QCOMPARE(fired.first().first().toInt(), 1);
    if (decision != -1)
        QCOMPARE(fired.first().at(1).toInt(), decision);
    QCOMPARE(fired.first().last().toFloat(), emitted);
}

void TestModelViews::offsetSliderChangesTheOperatingPoint()
{
    // Two operating points of two classes; at unit costs the second wins, and a cost of 10 on A's errors makes
    // the first (which errs on A least) win. Entries (t, d) at t + d * 2.
    auto *classifier = new VexaClassifier(m_project);
    classifier->classNames = QStringList{"A", "B"};
    auto *roc = new VexaROC;
    classifier->roc = roc;
    roc->classCount = 2;
    roc->operatingPointCount = roc->admissibleCount = 2;
    roc->classNames = QStringList{"B", "A"};
    roc->costs.assign(4, 1.0f);
    // In the points' own order B comes first: point 0 errs on A by 0.1, point 1 by 0.3.
    roc->normalizedConfusions = {0.6f, 0.1f, 0.4f, 0.9f, 0.9f, 0.3f, 0.1f, 0.7f};
    roc->confusions = roc->normalizedConfusions;
    roc->weights.assign(4, 1.0f);
    roc->chooseBestOperatingPoint();
    QCOMPARE(roc->current, 1);
    m_project->classifier = classifier;

    QMenu menu;
    QVERIFY(!m_views->costSlider(2, &menu)); // not a decision of the classifier
    // Decision 0 is A, column 1 of the points.
    QAction *action = m_views->costSlider(0, &menu);
    QVERIFY(action);
    QCOMPARE(action->parent(), &menu);
    auto *slider = qobject_cast<VexaCostWidget *>(static_cast<QWidgetAction *>(action)->requestWidget(&menu));
    QVERIFY(slider);
    QCOMPARE(slider->value(), 1);
    slider->setValue(10);
    QCOMPARE(roc->classCostOffset(1), 10.0f);
    QCOMPARE(roc->cost(1, 0), 10.0f);
    QCOMPARE(roc->cost(0, 1), 1.0f);
    QCOMPARE(roc->current, 0);

    // Without operating points there is no slider.
    roc->operatingPointCount = 0;
    QVERIFY(!m_views->costSlider(0, &menu));
    // and a cost written all the same (a slider left open from before) is not taken.
    m_models->setClassCostAddOffset(1, 50.0f);
    m_models->setClassDecEntryCost(1, 0, 50.0f);
    QCOMPARE(roc->classCostOffset(1), 10.0f);
    QCOMPARE(roc->cost(1, 0), 10.0f);
}

void TestModelViews::errorsAndRegressionViewsSwitchTheLayer()
{
    m_views->setLabelLayerShown(2);
    m_models->on_actionViewErrors_triggered();
    QCOMPARE(m_views->labelLayerShown, 4);
    QCOMPARE(m_views->previousLabelLayer, 2);
    m_models->on_actionViewErrors_triggered(); // already shown
    QCOMPARE(m_views->previousLabelLayer, 2);
    // Without the image's matrix the errors layer shows the labels.
    QImage labels(4, 2, QImage::Format_Indexed8);
    labels.fill(0);
    QCOMPARE(m_views->classifierErrors(0, labels), m_project->labelImage(0));

    m_models->on_actionViewRegression_triggered();
    QCOMPARE(m_views->labelLayerShown, 5);
    QCOMPARE(m_views->previousLabelLayer, 4);
}

void TestModelViews::regressionPanelReachesTheViews()
{
    QCOMPARE(m_views->regressionVariable(), -1);
    QCOMPARE(m_views->regressionRange(), qMakePair(0.0f, 0.0f));
    auto *panel = new VexaRegressionWidget(m_root.get());
    panel->setObjectName(QStringLiteral("regressionWidget"));
    panel->setPromptService(m_prompts.get());
    panel->setProject(m_project);
    panel->updateVariableList();
    panel->setMinMax(2.5, 7.25);
    QCOMPARE(m_views->regressionVariable(), panel->selectedVariable());
    QCOMPARE(m_views->regressionRange(), qMakePair(panel->getMinValue(), panel->getMaxValue()));
    QCOMPARE(m_views->regressionRange(), qMakePair(2.5f, 7.25f));
}

QTEST_MAIN(TestModelViews)
#include "tst_modelviews.moc"
