// The window's model runs that fail or cannot give a model, offscreen. Compute failures on project images: every
// allocation of an action's run fails in turn, and each time the action ends with the failure in red, in the same
// project with its models, the batch bar gone, no exception leaving the slot, and no image it failed on counted
// as done. Regression models that the data cannot give end in a red refusal that keeps the installed model.

#include "app/VexaStartup.h"
#include "app/VexaWindow.h"

#include "support/ProgramMain.h"
#include "support/SceneWindow.h"
#include "support/SettingsHome.h"

#include "acqcontrol/support/GaussianClassifier.h"
#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "data/VexaDataSet.h"
#include "images/VexaImage.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaClassifier.h"
#include "models/VexaRegressor.h"
#include "objects/VexaSegmenter.h"
#include "platform/spreadsheet/VexaSheet.h"
#include "platform/spreadsheet/VexaWorkbook.h"
#include "project/VexaProject.h"
#include "project/support/EnviScene.h"
#include "project/testkit/VexaLinearRegressor.h"
#include "project/testkit/VexaSegmentedProject.h"
#include "projectui/VexaProjectActions.h"
#include "views/ui/VexaViewActions.h"
#include "views/ui/testkit/VexaSelectImages.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"
#include "workbench/testkit/VexaSpiedMessages.h"

#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <set>

namespace {

// What a results workbook's closing line claims against what the workbook holds: empty when the count of
// "%1 image results exported to '%2'" is the number of images with rows (column 0 from firstRow on), rows whose
// pixel totals (two columns from pixelColumn) are 0 not counted where pixelColumn is given: every pixel of these
// scenes has a class, so such a row is made of no decisions.
QString claimedAgainstWritten(const QStringList &lines, int firstRow, int pixelColumn)
{
    static const QRegularExpression closing(QStringLiteral("^(\\d+) image results exported to '(.*)'$"));
    for (int k = lines.size() - 1; k >= 0; --k) {
        const QRegularExpressionMatch m = closing.match(lines.at(k));
        if (!m.hasMatch())
            continue;
        std::unique_ptr<VexaWorkbook> book = VexaWorkbook::forFileName(m.captured(2));
        if (!book || !book->load(m.captured(2)) || !book->getSheet(0))
            return QStringLiteral("the workbook '%1' does not open").arg(m.captured(2));
        const VexaSheet &sheet = *book->getSheet(0);
        std::set<double> images;
        for (int r = firstRow; r <= sheet.lastRow(); ++r)
            if (sheet.cellType(r, 0) == VexaCellType::Number &&
                (pixelColumn < 0 || sheet.readNum(r, pixelColumn) + sheet.readNum(r, pixelColumn + 1) > 0))
                images.insert(sheet.readNum(r, 0));
        if (m.captured(1).toInt() != int(images.size()))
            return QStringLiteral("\"%1\" with rows of %2").arg(lines.at(k)).arg(images.size());
        return QString();
    }
    return QStringLiteral("no closing line");
}

// The images an object confusion run logged, "image %1 ('%2'):": empty when they are 1, 2, ... without a gap,
// that is when no image was passed over.
QString imagesWithoutGap(const QStringList &lines)
{
    static const QRegularExpression logged(QStringLiteral("^image (\\d+) \\('"));
    int next = 1;
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = logged.match(line);
        if (m.hasMatch() && m.captured(1).toInt() != next++)
            return QStringLiteral("\"%1\" after %2 image(s)").arg(line).arg(next - 2);
    }
    return QString();
}

} // namespace

class TestComputeWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyAllocationFailureEndsTheAction();
    void refusalsSayWhyAndKeepTheModel();

private:
    QTemporaryDir m_dir;
};

void TestComputeWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    vexaUseSettingsHome(m_dir);
    QDir().mkpath(m_dir.filePath(QStringLiteral("VantelorBV")));
    applyDarkStyle();
}

void TestComputeWindow::everyAllocationFailureEndsTheAction()
{
    VexaWindow window(QStringList{QStringLiteral("/opt/vexa/Vantelor_Vexa")});
    QVERIFY(vexaShowSceneWindow(window));
    VexaScriptedPrompts prompts;
    window.workbench()->setPrompts(&prompts);
    const QString data = m_dir.filePath(QStringLiteral("data")), out = m_dir.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(data) && QDir().mkpath(out));

    // Two scenes of four bands along t = y * width + x, a classifier of three classes along that line (the last
    // two foreground, so objects are found) and a regressor that any linear model gives back.
    VexaProject *project = vexaSegmentedProject(window.workbench(), data, {"bg", "fruit", "leaf"});
    window.projectActions()->replaceProject(project);
    for (int i = 0; i < 2; ++i) {
        const QString name = QStringLiteral("scene%1").arg(i);
        QVERIFY(writeEnviScene(data, name, 6, 5 - 2 * i, 4));
        QCOMPARE(project->addImage(name), i);
    }
    project->classifier =
        gaussianClassifier(
            4, 1.0f, [](int c, int b) { return float(b * 1000 + 4 + 11 * c); }, QStringList{"bg", "fruit", "leaf"})
            .release();
    project->segmenter->backgroundDecName = QStringLiteral("bg");
    project->segmenter->setMinObjectSize(1);
    const QString trained = vexaGiveLinearRegressor(project);
    QVERIFY2(trained.isEmpty(), qPrintable(trained));
    window.projectActions()->fillFromProject();
    VexaClassifier *classifier = project->classifier;
    VexaRegressor *regressor = project->regressor;
    VexaViewActions *views = window.viewActions();

    struct Action {
        const char *name;
        std::function<void()> run;
        // What the run's lines must hold whether it failed or not: empty, or what is wrong.
        std::function<QString(const QStringList &lines)> check;
    };
    window.on_actionObjConfmatShowLog_toggled(true);
    const auto resultsFrom = [](int firstRow, int pixelColumn = -1) {
        return [=](const QStringList &lines) { return claimedAgainstWritten(lines, firstRow, pixelColumn); };
    };
    const Action actions[] = {
        {"Export decision images",
         [&] {
             prompts.answer(out);
             prompts.answer(QStringLiteral("_dec"));
             window.on_actionExportDecisionImages_triggered();
         },
         {}},
        {"Export regression images",
         [&] {
             prompts.answer(out);
             prompts.answer(QStringLiteral("_reg"));
             window.on_actionExportRegImages_triggered();
         },
         {}},
        {"Export regression results",
         [&] {
             prompts.answer(QDir(out).filePath(QStringLiteral("regression.xlsx")));
             window.on_actionExportRegResults_triggered();
         },
         resultsFrom(6)},
        {"Apply to image", [&] { window.on_actionRegApplyToImage_triggered(); }, {}},
        {"Export object results",
         [&] {
             prompts.answer(QDir(out).filePath(QStringLiteral("objects.xlsx")));
             window.on_actionExportObjectResults_triggered();
         },
         resultsFrom(6)},
        {"Export per-image results",
         [&] {
             prompts.answer(QDir(out).filePath(QStringLiteral("images.xlsx")));
             window.on_actionExportResults_triggered();
         },
         resultsFrom(10, 3 + 3 + 2)}, // background and foreground pixels after the counts of the three classes
        // With the trained regressor it runs the regression on each image's cube too.
        {"Object confusion matrix", [&] { window.on_actionObjectConfmat_triggered(); }, imagesWithoutGap},
        {"Regression view",
         [&] {
             views->setLabelLayerShown(0);
             window.on_actionViewRegression_triggered();
             window.updateRegColorMapBounds(0.0, 20.0);
         },
         {}},
    };
    QSignalSpy log(window.workbench(), &VexaWorkbench::messageDisplayed);
    const QString outOfMemory = QStringLiteral("<font color=\"red\">Compute exception: out of memory</font>");
    for (const Action &action : actions) {
        long failing = 0;
        for (;; ++failing) {
            // Nothing computed before: every run computes its decisions and regression output anew.
            project->invalidateDecisionCache();
            project->regOutputImage = project->regOutputKey = -1;
            vexaSelectImages(window.imageListWidget, {0, 1});
            prompts = VexaScriptedPrompts();
            log.clear();
            vx::failAllocationAfter(failing);
            try {
                action.run();
            } catch (const std::exception &e) {
                vx::failAllocationAfter(-1);
                QFAIL(qPrintable(QStringLiteral("%1, allocation %2: %3").arg(action.name).arg(failing).arg(e.what())));
            }
            const bool failed = vx::failAllocationAfter(-1) < 0;
            const QString what = QStringLiteral("%1, allocation %2").arg(action.name).arg(failing);
            QCOMPARE(window.workbench()->project(), project);
            QCOMPARE(project->classifier, classifier);
            QCOMPARE(project->regressor, regressor);
            QVERIFY2(!window.workbench()->batchRunning(), qPrintable(what));
            const QStringList lines = vexaSpiedMessages(log);
            if (action.check) {
                const QString wrong = action.check(lines);
                QVERIFY2(wrong.isEmpty(), qPrintable(what + QStringLiteral(": ") + wrong + QStringLiteral(":\n") +
                                                     lines.join(QLatin1Char('\n'))));
            }
            if (!failed)
                break;
            // A failed upload of the cube has its own red line.
            QVERIFY2(lines.contains(outOfMemory) ||
                         lines.contains(QStringLiteral(
                             "<font color=\"red\">Out of device memory when re-arranging the cube.</font>")),
                     qPrintable(what + QStringLiteral(":\n") + lines.join(QLatin1Char('\n'))));
        }
        QVERIFY2(failing > 0, action.name);
    }
    project->modified = false;
    window.close();
}

// Regression models the data cannot give: the model search and the retraining on spectra of no number, and a
// manual model of one principal component. Each ends in a red line that says the model cannot be built, never in
// an exception, and the installed model stays.
void TestComputeWindow::refusalsSayWhyAndKeepTheModel()
{
    VexaWindow window(QStringList{QStringLiteral("/opt/vexa/Vantelor_Vexa")});
    QVERIFY(vexaShowSceneWindow(window));
    VexaScriptedPrompts prompts;
    window.workbench()->setPrompts(&prompts);

    // Two annotated scenes whose regression samples are gathered already: 20 spectra of 12 bands each, the target
    // a linear function of the spectrum plus noise.
    const int bands = 12, perImage = 20;
    auto *project = new VexaProject(14, window.workbench());
    project->dataDir = m_dir.path();
    window.projectActions()->replaceProject(project);
    QCOMPARE(project->addClass(QStringLiteral("bg"), QColor(0, 0, 0)), 0);
    QCOMPARE(project->addClass(QStringLiteral("A"), QColor(200, 0, 0)), 0);
    project->setClassForeground(QStringLiteral("A"), true);
    project->regVarNames = QStringList{QStringLiteral("sugar")};
    for (int i = 0; i < 2; ++i) {
        QVERIFY(writeEnviScene(m_dir.path(), QStringLiteral("scan%1").arg(i), 2, 2, bands));
        QCOMPARE(project->addImage(QStringLiteral("scan%1").arg(i)), i);
        project->images.at(i)->addPointAnnotation(QStringLiteral("p0"), 0, 0);
    }
    auto *classifier = new VexaClassifier();
    classifier->classNames = QStringList{QStringLiteral("bg"), QStringLiteral("A")};
    classifier->trainingRound = 1;
    project->classifier = classifier;
    project->segmenter->backgroundDecName = QStringLiteral("bg");
    QCOMPARE(
        project->segmenter->setDecisions(classifier->classNames, false, project->classNames, project->classForeground),
        0);
    project->segmenterRefreshed();
    auto *regressor = new VexaRegressor();
    project->regressor = regressor;
    QVERIFY(regressor->useOutlierModel); // "Show confidence" is on unless the user turns it off
    window.projectActions()->fillFromProject();
    std::mt19937 engine(5);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    std::vector<VexaDataSet *> sets;
    for (int i = 0; i < 2; ++i) {
        auto *set = new VexaDataSet(false, perImage, bands, 1);
        for (int j = 0; j < perImage; ++j) {
            float target = 0.0f;
            for (int b = 0; b < bands; ++b) {
                const float x = noise(engine);
                set->data[j * bands + b] = x;
                target += float(b % 3 - 1) * x;
            }
            set->targets[j] = target + 0.1f * noise(engine);
            set->objectNames << QStringLiteral("s%1-%2").arg(i).arg(j);
        }
        project->regCache.insert(project->regionName(project->images.at(i), project->regionKey()), set, 1);
        sets.push_back(set);
    }
    regressor->modelComponents = 0;
    regressor->modelLatentVariables = 4;
    QSignalSpy finished(&window, &VexaWindow::actionFinished);
    window.on_actionRegRetrainModel_triggered();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.takeFirst().at(0).toBool(), true);
    QVERIFY(regressor->hasOutlierModel());
    const vx::Array probe = vx::randn(vx::Dims(bands, 6));

    const QString notFinite =
        QStringLiteral("<font color=\"red\"><b>Model cannot be built: -7011: Model not finite</b></font>");
    const QString noCandidate = QStringLiteral(
        "<font color=\"red\"><b>Model cannot be built: -7010: No candidate gave a finite error</b></font>");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char *name;
        std::function<void()> change; // of the gathered sets
        int components, latent;       // the model settings the retraining uses
        std::function<void()> run;
        QString refusal;
    };
    const Case cases[] = {
        {"a spectrum of no number, searched", [&] { sets[1]->data[7] = nan; }, 0, 4,
         [&] { window.on_actionRegSelectModel_triggered(); }, noCandidate},
        {"a spectrum of no number, retrained through a projection", [&] { sets[0]->data[30] = nan; }, 5, 3,
         [&] { window.on_actionRegRetrainModel_triggered(); }, notFinite},
        // A projection needs two components at least: it refuses one without a text of its own.
        {"one principal component, by hand", [] {}, 0, 4,
         [&] {
             window.on_actionRegMakeDataSet_triggered(); // the manual model trains on the set made last
             prompts.answer(1);
             prompts.answer(3);
             window.on_actionRegManualModel_triggered();
         },
         QStringLiteral("<font color=\"red\"><b>Model cannot be built</b></font>")},
    };
    std::vector<std::vector<float>> data, targets;
    for (VexaDataSet *set : sets) {
        data.emplace_back(set->data, set->data + perImage * bands);
        targets.emplace_back(set->targets, set->targets + perImage);
    }
    QSignalSpy log(window.workbench(), &VexaWorkbench::messageDisplayed);
    for (const Case &c : cases) {
        // Each change on the sets as they were gathered.
        for (size_t i = 0; i < sets.size(); ++i) {
            std::copy(data[i].begin(), data[i].end(), sets[i]->data);
            std::copy(targets[i].begin(), targets[i].end(), sets[i]->targets);
        }
        c.change();
        regressor->modelComponents = c.components;
        regressor->modelLatentVariables = c.latent;
        const VexaAFPipelineM1 *model = regressor->model;
        const std::vector<float> installed = regressor->predict(probe, true).host<float>();
        log.clear();
        c.run();
        const QStringList lines = vexaSpiedMessages(log);
        QVERIFY2(lines.contains(c.refusal), qPrintable(QStringLiteral("%1:\n%2").arg(c.name, lines.join('\n'))));
        QVERIFY2(lines.filter(QStringLiteral("exception")).isEmpty(), qPrintable(c.name));
        QCOMPARE(regressor->model, model);
        QCOMPARE(regressor->predict(probe, true).host<float>(), installed);
        QCOMPARE(window.workbench()->project(), project);
    }
    project->modified = false;
    window.close();
}

VEXA_PROGRAM_TEST_MAIN(TestComputeWindow)
#include "tst_computewindow.moc"
