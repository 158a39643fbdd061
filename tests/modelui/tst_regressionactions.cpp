#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "data/VexaDataSet.h"
#include "images/VexaImage.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaClassifier.h"
#include "models/VexaRegressor.h"
#include "modelui/VexaModelActions.h"
#include "modelui/VexaRegressionWidget.h"
#include "objects/VexaObjectRecord.h"
#include "objects/VexaSegmenter.h"
#include "project/VexaProject.h"
#include "project/support/EnviScene.h"
#include "project/testkit/FakeWindow.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"
#include "workbench/testkit/VexaSpiedMessages.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <limits>
#include <memory>
#include <random>

namespace {

const int kEnvi = 14;

// A real regressor that notes how each model search was asked for before running it.
class RecordingRegressor : public VexaRegressor {
public:
    struct Search {
        std::vector<int> components, latent;
        int repetitions;
        float fraction;
        unsigned seed;
    };
    int selectModel(const std::vector<int> &components, const std::vector<int> &latentVariables, int repetitions,
                    float fraction, unsigned seedBase) override
    {
        searches.push_back({components, latentVariables, repetitions, fraction, seedBase});
        return VexaRegressor::selectModel(components, latentVariables, repetitions, fraction, seedBase);
    }
    std::vector<Search> searches;
};

} // namespace

class TestRegressionActions : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void objectLinesEqualPythonPrintf();
    void searchRunsTheFixedGridOnRealData();
    void withoutTrainingSet();
    void preprocessingAndCache();
    void manualModelDialogs();
    void failuresSayWhyAndRunNothing();
    void degenerateSetsAreRefusedInThePanel();
    void computeFailureKeepsTheModel();
    void computeFailuresOfSearchAndPanelAreShown();

private:
    VexaProject *annotatedProject(const QTemporaryDir &dir, int perImage, RecordingRegressor *regressor, int bands = 48,
                                  int variables = 1);
    // The real regression panel in the window, showing the project.
    VexaRegressionWidget *regressionPanel();
    QStringList messages() const { return vexaSpiedMessages(*m_log); }

    FakeWindow m_sink;
    VexaScriptedPrompts m_prompts;
    std::unique_ptr<QWidget> m_root;
    std::unique_ptr<VexaWorkbench> m_bench;
    std::unique_ptr<VexaModelActions> m_actions;
    std::unique_ptr<QSignalSpy> m_log;
};

void TestRegressionActions::init()
{
    m_prompts = VexaScriptedPrompts();
    m_root = std::make_unique<QWidget>();
    m_bench = std::make_unique<VexaWorkbench>(m_root.get(), &m_prompts);
    m_actions = std::make_unique<VexaModelActions>(*m_bench);
    m_log = std::make_unique<QSignalSpy>(m_bench.get(), &VexaWorkbench::messageDisplayed);
    m_bench->replaceProject(new VexaProject(kEnvi, &m_sink));
}

void TestRegressionActions::cleanup()
{
    m_actions.reset();
    m_log.reset();
    m_bench.reset();
    m_root.reset();
}

void TestRegressionActions::objectLinesEqualPythonPrintf()
{
    struct Object {
        int id, crow, ccol, area, left, right, top, bottom;
        QVector<float> values;
        bool withScore;
        float score;
    };
    const QList<Object> objects{
        {1, 10, 20, 35, 15, 25, 5, 14, {1.5f}, false, 0.0f},
        {7, 0, 0, 1, 0, 0, 0, 0, {-0.0001f, 123456.789f, 3.0f}, true, 0.25f},
        {123, 999, 4, 77, 1, 9, 990, 1010, {-42.125f, 1e-7f}, true, 17.5f},
        {1000, 5, 5, 2, 4, 6, 5, 5, {}, false, 0.0f},
    };
    QStringList got;
    QString script = QStringLiteral("rows = [\n");
    for (const Object &o : objects) {
        VexaObjectRecord rec{};
        rec[VexaObjectRecord::Id] = o.id;
        rec[VexaObjectRecord::CentroidRow] = o.crow;
        rec[VexaObjectRecord::CentroidColumn] = o.ccol;
        rec[VexaObjectRecord::Area] = o.area;
        rec[VexaObjectRecord::Left] = o.left;
        rec[VexaObjectRecord::Right] = o.right;
        rec[VexaObjectRecord::Top] = o.top;
        rec[VexaObjectRecord::Bottom] = o.bottom;
        got << VexaModelActions::regressionObjectLine(rec, o.values.constData(), o.values.size(),
                                                      o.withScore ? &o.score : nullptr);
        QStringList values;
        for (float v : o.values)
            values << QString::number(double(v), 'g', 17);
        script += QStringLiteral("  (%1, %2, %3, %4, %5, %6, %7, %8, [%9], %10),\n")
                      .arg(o.id)
                      .arg(o.crow)
                      .arg(o.ccol)
                      .arg(o.area)
                      .arg(o.left)
                      .arg(o.right)
                      .arg(o.top)
                      .arg(o.bottom)
                      .arg(values.join(QLatin1Char(',')))
                      .arg(o.withScore ? QString::number(double(o.score), 'g', 17) : QStringLiteral("None"));
    }
    script +=
        QStringLiteral("]\n"
                       "import numpy as np\n"
                       "for (i, cr, cc, a, l, r, t, b, vals, conf) in rows:\n"
                       "    s = 'obj%03d: %d,%d size=%d bbox=[%d:%d %d:%d] regoutput=%s' % (i, cr, cc, a, l, r, t, b,\n"
                       "        ','.join('%f' % float(np.float32(v)) for v in vals))\n"
                       "    if conf is not None:\n"
                       "        s += ' (conf %f)' % float(np.float32(conf))\n"
                       "    print(s)\n");
    QProcess py;
    py.start(qEnvironmentVariable("VEXA_PYTHON", QStringLiteral("/usr/bin/python3")), {QStringLiteral("-c"), script});
    QVERIFY(py.waitForFinished(30000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
    QCOMPARE(got, QString::fromUtf8(py.readAllStandardOutput()).trimmed().split(QLatin1Char('\n')));
}

// Two annotated scenes whose regression samples are already gathered: perImage spectra of 48 bands each, the
// target a linear function of the spectrum plus noise.
VexaProject *TestRegressionActions::annotatedProject(const QTemporaryDir &dir, int perImage,
                                                     RecordingRegressor *regressor, int bands, int variables)
{
    auto *p = new VexaProject(kEnvi, &m_sink);
    p->dataDir = dir.path();
    p->addClass(QStringLiteral("bg"), QColor(0, 0, 0));
    p->addClass(QStringLiteral("A"), QColor(200, 0, 0));
    p->setClassForeground(QStringLiteral("A"), true);
    p->regVarNames = QStringList{QStringLiteral("sugar")};
    for (int v = 1; v < variables; ++v)
        p->regVarNames << QStringLiteral("var%1").arg(v);
    for (int i = 0; i < 2; ++i) {
        if (!writeEnviScene(dir.path(), QStringLiteral("scan%1").arg(i), 2, 2, bands))
            return nullptr;
        if (p->addImage(QStringLiteral("scan%1").arg(i)) != i)
            return nullptr;
        p->images.at(i)->addPointAnnotation(QStringLiteral("p0"), 0, 0);
    }
    auto *classifier = new VexaClassifier();
    classifier->classNames = QStringList{QStringLiteral("bg"), QStringLiteral("A")};
    classifier->trainingRound = 1;
    p->classifier = classifier;
    p->segmenter->backgroundDecName = QStringLiteral("bg");
    p->regressor = regressor;
    m_bench->replaceProject(p);
    if (p->segmenter->setDecisions(classifier->classNames, false, p->classNames, p->classForeground) != 0)
        return nullptr;
    p->segmenterRefreshed();
    std::mt19937 engine(5);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<float> weights(bands);
    for (float &w : weights)
        w = noise(engine);
    for (int i = 0; i < 2; ++i) {
        auto *set = new VexaDataSet(false, perImage, bands, variables);
        for (int j = 0; j < perImage; ++j) {
            float target = 0.0f;
            for (int b = 0; b < bands; ++b) {
                const float x = noise(engine);
                set->data[j * bands + b] = x;
                target += weights[size_t(b)] * x;
            }
            for (int v = 0; v < variables; ++v)
                set->targets[j * variables + v] = target * float(v + 1) + 0.1f * noise(engine);
            set->objectNames << QStringLiteral("s%1-%2").arg(i).arg(j);
        }
        p->regCache.insert(p->regionName(p->images.at(i), p->regionKey()), set, 1);
    }
    return p;
}

void TestRegressionActions::searchRunsTheFixedGridOnRealData()
{
    const int perImage = 40;
    QTemporaryDir dir;
    auto *regressor = new RecordingRegressor();
    VexaProject *p = annotatedProject(dir, perImage, regressor);
    QVERIFY(p);

    QSignalSpy finished(m_actions.get(), &VexaModelActions::actionFinished);
    m_actions->on_actionRegSelectModel_triggered();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(int(regressor->searches.size()), 1);
    const RecordingRegressor::Search asked = regressor->searches.front();
    QCOMPARE(asked.components, (std::vector<int>{5, 10, 12, 20, 25, 30, 30, 35, 38, 42}));
    QCOMPARE(asked.latent, (std::vector<int>{3, 4, 6, 3, 5, 6, 8, 4, 20, 6}));
    QCOMPARE(asked.repetitions, 10);
    QCOMPARE(asked.fraction, 0.7f);
    QCOMPARE(asked.seed, 42u);
    QVERIFY(p->regData);
    QCOMPARE(p->regData->sampleCount, 2 * perImage);

    // The winner equals that of a search run by hand on the same set, and it became the model's settings.
    VexaRegressor reference;
    reference.setTrainingSet(p->regData);
    reference.setBandSelection(p->selectedBandCount, p->selectedBands);
    QCOMPARE(reference.selectModel(asked.components, asked.latent, 10, 0.7f, 42), 0);
    QCOMPARE(regressor->bestCandidate, reference.bestCandidate);
    QCOMPARE(regressor->bestRmse, reference.bestRmse);
    const int best = reference.bestCandidate;
    QCOMPARE(regressor->modelComponents, asked.components[size_t(best)]);
    QCOMPARE(regressor->modelLatentVariables, asked.latent[size_t(best)]);
    QVERIFY(regressor->isTrained());
    QVERIFY(messages().contains(QStringLiteral("Best solution (%2 features): RMSECV=%1")
                                    .arg(QString::number(reference.bestRmse, 'g', QLocale::FloatingPointShortest))
                                    .arg(regressor->bandSelectionCount)));
    // Another seed splits otherwise: the figure above is the search's own, not one any search would give.
    QCOMPARE(reference.selectModel(asked.components, asked.latent, 10, 0.7f, 43), 0);
    QVERIFY(reference.bestRmse != regressor->bestRmse);

    // Retraining without settings searches first, then reports that it did not retrain.
    regressor->modelComponents = regressor->modelLatentVariables = -1;
    finished.clear();
    m_actions->on_actionRegRetrainModel_triggered();
    QCOMPARE(int(regressor->searches.size()), 2);
    QCOMPARE(regressor->searches.back().seed, 42u);
    QCOMPARE(finished.count(), 2);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(finished.at(1).at(0).toBool(), false);
    QCOMPARE(regressor->modelComponents, asked.components[size_t(best)]);

    // With settings it retrains them without a search.
    finished.clear();
    m_actions->on_actionRegRetrainModel_triggered();
    QCOMPARE(int(regressor->searches.size()), 2);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(messages().last(), QStringLiteral("Regression model retrained."));
}

void TestRegressionActions::withoutTrainingSet()
{
    QSignalSpy finished(m_actions.get(), &VexaModelActions::actionFinished);
    // No annotated image: no training set, and both training actions report failure once.
    m_actions->on_actionRegSelectModel_triggered();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.last().at(0).toBool(), false);
    // Without a classifier and segmenter the project cannot gather the annotated objects.
    QCOMPARE(messages().last(), QStringLiteral("<font color=\"red\"><b>Error when creating data set: -43100:Classifier "
                                               "or Segmenter NULL</b></font>"));
    m_actions->on_actionRegRetrainModel_triggered();
    QCOMPARE(finished.count(), 2);
    QCOMPARE(finished.last().at(0).toBool(), false);
    QVERIFY(!m_bench->project()->regressor);
    // Without a regressor the other actions stay quiet.
    const int logged = m_log->count();
    m_actions->on_actionRegApplyToImage_triggered();
    m_actions->regApplyModelToData();
    m_actions->on_actionUseRegPrep(true, 1, 9);
    m_actions->on_actionRegManualModel_triggered();
    QCOMPARE(m_log->count(), logged);
}

void TestRegressionActions::preprocessingAndCache()
{
    VexaProject *p = m_bench->project();
    p->regressor = new VexaRegressor();
    m_actions->on_actionUseRegPrep(true, 1, 9); // nothing to filter yet
    QCOMPARE(messages().last(), QStringLiteral("Preprocessing error"));
    VexaDataSet set(false, 4, 30, 1);
    p->regressor->setTrainingSet(&set);
    m_actions->on_actionUseRegPrep(true, 1, 9);
    QCOMPARE(messages().last(), QStringLiteral("Preprocessing enabled derivative=1 window size=9"));
    m_actions->on_actionUseRegPrep(false, 0, 0);
    QCOMPARE(messages().last(), QStringLiteral("Preprocessing disabled."));
    p->regressor->setTrainingSet(nullptr);

    p->regCache.insert(QStringLiteral("a::b"), new VexaDataSet());
    m_actions->on_actionRegClearCache_triggered();
    QCOMPARE(messages().last(), QStringLiteral("Regression cache cleared"));
    QCOMPARE(p->regCache.size(), 0);
}

void TestRegressionActions::manualModelDialogs()
{
    VexaProject *p = m_bench->project();
    p->regressor = new VexaRegressor();
    m_prompts.answer(3);
    m_prompts.answer(QVariant()); // the second dialog is cancelled: nothing is trained
    m_actions->on_actionRegManualModel_triggered();
    QCOMPARE(m_prompts.questions().size(), 2);
    QCOMPARE(m_prompts.questions().at(0).title, QStringLiteral("Get par1"));
    QCOMPARE(m_prompts.questions().at(0).text, QStringLiteral("Set par1"));
    QCOMPARE(m_prompts.questions().at(1).title, QStringLiteral("Get par2"));
    QCOMPARE(m_prompts.questions().at(1).text, QStringLiteral("Set par2"));
    QCOMPARE(p->regressor->modelComponents, -1);
    QVERIFY(!p->regressor->isTrained());
}

void TestRegressionActions::failuresSayWhyAndRunNothing()
{
    // Two objects, one per scene: the data set is made, but no split of it can train and test a model.
    QTemporaryDir dir;
    auto *regressor = new RecordingRegressor();
    VexaProject *p = annotatedProject(dir, 1, regressor);
    QVERIFY(p);
    QSignalSpy finished(m_actions.get(), &VexaModelActions::actionFinished);
    m_actions->on_actionRegSelectModel_triggered();
    QCOMPARE(int(regressor->searches.size()), 1);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.last().at(0).toBool(), false);
    QCOMPARE(messages().last(), QStringLiteral("<font color=\"red\"><b>Model cannot be built: -7002: Error creating a "
                                               "random subset</b></font>"));

    // A data set that cannot be made again leaves the one of the run before, which nothing may then use.
    QVERIFY(p->regData);
    delete p->classifier;
    p->classifier = nullptr;
    m_log->clear();
    finished.clear();
    for (auto action : {&VexaModelActions::on_actionRegSelectModel_triggered,
                        &VexaModelActions::on_actionRegRetrainModel_triggered}) {
        (m_actions.get()->*action)();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.takeFirst().at(0).toBool(), false);
    }
    QCOMPARE(int(regressor->searches.size()), 1);
    const QString refused = QStringLiteral(
        "<font color=\"red\"><b>Error when creating data set: -43100:Classifier or Segmenter NULL</b></font>");
    QCOMPARE(messages(), (QStringList{refused, refused}));
}

VexaRegressionWidget *TestRegressionActions::regressionPanel()
{
    auto *panel = new VexaRegressionWidget(m_root.get());
    panel->setObjectName(QStringLiteral("regressionWidget"));
    panel->setPromptService(&m_prompts);
    panel->setProject(m_bench->project());
    connect(panel, &VexaRegressionWidget::displayMessage, m_bench.get(), &VexaWorkbench::displayMessage);
    return panel;
}

void TestRegressionActions::degenerateSetsAreRefusedInThePanel()
{
    // A model is installed from a healthy set; then the scenes' spectra become all 1 but for five values, and
    // their two targets all 1 but for one: every latent variable past the first few differs by rounding alone,
    // so the kernels' rounding decides between a finite model and a refusal. Either way no exception leaves the
    // action; a new model predicts finite values, a refusal says why and leaves the installed model as it was.
    // A spectrum value of no number is refused whatever the rounding.
    QTemporaryDir dir;
    auto *regressor = new RecordingRegressor();
    VexaProject *p = annotatedProject(dir, 18, regressor, 12, 2);
    QVERIFY(p);
    regressionPanel();
    QSignalSpy finished(m_actions.get(), &VexaModelActions::actionFinished);
    regressor->useOutlierModel = false; // "Show confidence" unticked
    regressor->modelComponents = 0;
    regressor->modelLatentVariables = 0;
    m_actions->on_actionRegRetrainModel_triggered();
    QCOMPARE(finished.takeFirst().at(0).toBool(), true);
    QVERIFY(regressor->isTrained());
    const vx::Array probe = vx::randn(vx::Dims(12, 5));

    // Spectra 36 x 12 as the two scenes' sets hold them in turn, 18 each.
    auto setSpectra = [&](const QList<int> &at, const QList<float> &value) {
        for (int i = 0; i < 2; ++i) {
            VexaDataSet *set = p->regCache.object(p->regionName(p->images.at(i), p->regionKey()));
            QVERIFY(set);
            std::fill(set->data, set->data + 18 * 12, 1.0f);
            std::fill(set->targets, set->targets + 18 * 2, 1.0f);
            for (int k = 0; k < at.size(); ++k)
                if (at[k] / (18 * 12) == i)
                    set->data[at[k] % (18 * 12)] = value[k];
            if (i == 0)
                set->targets[31] = 2.0f;
        }
    };
    struct Way {
        const char *name;
        std::function<void()> run;
        bool finishes;
    };
    const Way ways[] = {
        {"retrain", [&] { m_actions->on_actionRegRetrainModel_triggered(); }, true},
        {"manual model",
         [&] {
             m_prompts.answer(0);
             m_prompts.answer(1000); // as many latent variables as the data allow
             m_actions->on_actionRegManualModel_triggered();
         },
         false},
        // The search never takes the outlier model's route; it ends in a choice or says why it cannot.
        {"search", [&] { m_actions->on_actionRegSelectModel_triggered(); }, true},
    };
    const QString cannot = QStringLiteral("<font color=\"red\"><b>Model cannot be built");
    const QString refused =
        QStringLiteral("<font color=\"red\"><b>Model cannot be built: -7011: Model not finite</b></font>");
    struct Case {
        const char *name;
        QList<int> at;
        QList<float> value;
        bool alwaysRefused;
    };
    const Case cases[] = {
        {"nearly equal values", {46, 207, 408, 130, 388}, {3, 2, 3, 2, 2}, false},
        {"a value of no number", {46, 207}, {3, std::numeric_limits<float>::quiet_NaN()}, true},
    };
    for (const Case &c : cases) {
        setSpectra(c.at, c.value);
        // Retrain with all latent variables, whatever an earlier search chose.
        regressor->modelComponents = regressor->modelLatentVariables = 0;
        for (const Way &way : ways) {
            const QString what = QStringLiteral("%1, %2").arg(c.name, way.name);
            const VexaAFPipelineM1 *model = regressor->model;
            const std::vector<float> weights = model->weights.host<float>();
            const std::vector<float> installed = regressor->predict(probe, true).host<float>();
            m_log->clear();
            finished.clear();
            way.run();
            for (const QString &m : messages())
                QVERIFY2(!m.contains(QStringLiteral("exception")), qPrintable(what + QStringLiteral(": ") + m));
            const bool trained = regressor->model != model;
            qInfo("%s: %s", qPrintable(what), trained ? "a finite model" : "refused");
            QVERIFY2(!(trained && c.alwaysRefused), qPrintable(what));
            if (way.finishes) {
                QCOMPARE(finished.count(), 1);
                QCOMPARE(finished.takeFirst().at(0).toBool(), trained);
            }
            if (trained) {
                for (const bool onDevice : {false, true})
                    for (float v : regressor->predict(probe, onDevice).host<float>())
                        QVERIFY2(std::isfinite(v), qPrintable(what));
                QVERIFY2(messages().filter(cannot).isEmpty(), qPrintable(what));
            } else {
                // The search says that no candidate gave a finite error, the trainings that the model is not finite.
                const bool searched = QByteArray(way.name) == "search";
                QVERIFY2(c.alwaysRefused && !searched ? messages().contains(refused)
                                                      : !messages().filter(cannot).isEmpty(),
                         qPrintable(what));
                QCOMPARE(regressor->model->weights.host<float>(), weights);
                QCOMPARE(regressor->predict(probe, true).host<float>(), installed);
            }
            QCOMPARE(messages().contains(QStringLiteral("Regression model retrained.")),
                     trained && QByteArray(way.name) == "retrain");
        }
    }
}

void TestRegressionActions::computeFailureKeepsTheModel()
{
    // The compute layer runs out of memory in the middle of a training asked for by hand: the window shows it in
    // red and keeps the project and the model it had, on the host path with its own scaling too.
    QTemporaryDir dir;
    auto *regressor = new RecordingRegressor();
    VexaProject *p = annotatedProject(dir, 20, regressor);
    QVERIFY(p);
    regressionPanel()->setSelectedVariable(0);
    // Before any data set or model: the refusal is shown, and the panel has no model to evaluate.
    m_prompts.answer(6);
    m_prompts.answer(3);
    m_actions->on_actionRegManualModel_triggered();
    QCOMPARE(messages(), QStringList{QStringLiteral(
                             "<font color=\"red\"><b>Model cannot be built: -7003: No design set</b></font>")});
    QVERIFY(!regressor->isTrained());

    m_actions->on_actionRegSelectModel_triggered();
    QVERIFY(regressor->isTrained());
    const vx::Array probe = vx::randn(vx::Dims(48, 4));
    const std::vector<float> onHost = regressor->predict(probe, false).host<float>();
    const std::vector<float> onDevice = regressor->predict(probe, true).host<float>();
    VexaAFPipelineM1 *model = regressor->model;
    // Every allocation of the training in turn, until one is complete.
    const QString outOfMemory = QStringLiteral("<font color=\"red\">Compute exception: out of memory</font>");
    long after = 0;
    for (;; after += 3) {
        m_log->clear();
        m_prompts.answer(6);
        m_prompts.answer(3);
        vx::failAllocationAfter(after);
        m_actions->on_actionRegManualModel_triggered();
        vx::failAllocationAfter(-1);
        QCOMPARE(m_bench->project(), p);
        QCOMPARE(p->regressor, regressor);
        // Trained: whatever ran out of memory after that was the panel's evaluation of the new model.
        if (regressor->model != model)
            break;
        QVERIFY2(messages().contains(outOfMemory), qPrintable(QString::number(after)));
        QCOMPARE(regressor->predict(probe, false).host<float>(), onHost);
        QCOMPARE(regressor->predict(probe, true).host<float>(), onDevice);
    }
    QVERIFY(after > 30);
}

void TestRegressionActions::computeFailuresOfSearchAndPanelAreShown()
{
    // The compute layer runs out of memory in the model search or in the panel's evaluation of the model: the
    // red compute-exception line says so, no exception leaves the action, and the model stays. The search makes
    // thousands of allocations, so a few of them spread over the search fail; the panel's fail one by one.
    QTemporaryDir dir;
    auto *regressor = new RecordingRegressor();
    VexaProject *p = annotatedProject(dir, 20, regressor);
    QVERIFY(p);
    regressionPanel()->setSelectedVariable(0);
    m_actions->on_actionRegSelectModel_triggered();
    QVERIFY(regressor->isTrained());
    const vx::Array probe = vx::randn(vx::Dims(48, 4));
    const std::vector<float> installed = regressor->predict(probe, true).host<float>();
    const QString outOfMemory = QStringLiteral("<font color=\"red\">Compute exception: out of memory</font>");
    // How many allocations a whole search makes.
    const long plenty = 1L << 40;
    vx::failAllocationAfter(plenty);
    m_actions->on_actionRegSelectModel_triggered();
    const long searchAllocations = plenty - vx::failAllocationAfter(-1);
    QVERIFY(searchAllocations > 1000);
    struct Run {
        const char *name;
        std::function<void()> run;
        std::vector<long> failing; // empty: every allocation in turn
    };
    const Run runs[] = {
        {"search",
         [&] { m_actions->on_actionRegSelectModel_triggered(); },
         {0, searchAllocations / 10, searchAllocations / 2, searchAllocations - 1}},
        {"panel", [&] { m_actions->regApplyModelToData(); }, {}},
    };
    for (const Run &r : runs) {
        long fired = 0;
        for (long k = 0;; ++k) {
            const long at = r.failing.empty() ? k : r.failing[size_t(k)];
            const VexaAFPipelineM1 *model = regressor->model;
            m_log->clear();
            vx::failAllocationAfter(at);
            r.run();
            const bool failed = vx::failAllocationAfter(-1) < 0;
            const QString what = QStringLiteral("%1, allocation %2").arg(r.name).arg(at);
            QCOMPARE(m_bench->project(), p);
            if (failed) {
                ++fired;
                QVERIFY2(messages().contains(outOfMemory), qPrintable(what + ": " + messages().join('\n')));
                // A search that failed only in the panel's evaluation has trained its choice.
                if (regressor->model == model)
                    QCOMPARE(regressor->predict(probe, true).host<float>(), installed);
            }
            if (r.failing.empty() ? !failed : size_t(k + 1) == r.failing.size())
                break;
        }
        QVERIFY2(fired >= (r.failing.empty() ? 5 : long(r.failing.size())), r.name);
    }
}

QTEST_MAIN(TestRegressionActions)
#include "tst_regressionactions.moc"
