// Compute failures in the window's model runs on project images, offscreen: every allocation of an action's run
// fails in turn, and each time the action ends with the failure in red, in the same project with its models, the
// batch bar gone, and no exception leaving the slot.

#include "app/VexaStartup.h"
#include "app/VexaWindow.h"

#include "support/ProgramMain.h"
#include "support/SceneWindow.h"
#include "support/SettingsHome.h"

#include "acqcontrol/support/GaussianClassifier.h"
#include "compute/VexaBackend.h"
#include "models/VexaClassifier.h"
#include "models/VexaRegressor.h"
#include "objects/VexaSegmenter.h"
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
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

class TestComputeWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyAllocationFailureEndsTheAction();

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
    };
    const Action actions[] = {
        {"Export decision images",
         [&] {
             prompts.answer(out);
             prompts.answer(QStringLiteral("_dec"));
             window.on_actionExportDecisionImages_triggered();
         }},
        {"Export regression images",
         [&] {
             prompts.answer(out);
             prompts.answer(QStringLiteral("_reg"));
             window.on_actionExportRegImages_triggered();
         }},
        {"Export regression results",
         [&] {
             prompts.answer(QDir(out).filePath(QStringLiteral("regression.xlsx")));
             window.on_actionExportRegResults_triggered();
         }},
        {"Apply to image", [&] { window.on_actionRegApplyToImage_triggered(); }},
        {"Export object results",
         [&] {
             prompts.answer(QDir(out).filePath(QStringLiteral("objects.xlsx")));
             window.on_actionExportObjectResults_triggered();
         }},
        {"Regression view",
         [&] {
             views->setLabelLayerShown(0);
             window.on_actionViewRegression_triggered();
             window.updateRegColorMapBounds(0.0, 20.0);
         }},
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
            if (!failed)
                break;
            // A failed upload of the cube has its own red line.
            const QStringList lines = vexaSpiedMessages(log);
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

VEXA_PROGRAM_TEST_MAIN(TestComputeWindow)
#include "tst_computewindow.moc"
