#include "data/VexaDataSet.h"
#include "models/VexaRegressor.h"
#include "modelui/VexaModelActions.h"
#include "objects/VexaObjectRecord.h"
#include "project/VexaProject.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const int kEnvi = 14;

class Sink : public QObject {
    Q_OBJECT
public slots:
    void displayMessage(QString) {}
    void setBatchProgress(QString, int) {}
};

} // namespace

class TestRegressionActions : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void objectLinesEqualPythonPrintf();
    void searchGrid();
    void withoutTrainingSet();
    void preprocessingAndCache();
    void manualModelDialogs();

private:
    QStringList messages() const
    {
        QStringList out;
        for (const QList<QVariant> &m : *m_log)
            out << m.first().toString();
        return out;
    }

    Sink m_sink;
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

void TestRegressionActions::searchGrid()
{
    const std::vector<std::pair<int, int>> expected{{5, 3},  {10, 4}, {12, 6}, {20, 3},  {25, 5},
                                                    {30, 6}, {30, 8}, {35, 4}, {38, 20}, {42, 6}};
    QCOMPARE(VexaModelActions::regressionSearchGrid(), expected);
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

QTEST_MAIN(TestRegressionActions)
#include "tst_regressionactions.moc"
