// Judging a classifier in the window, offscreen: a labelled project of two ENVI scenes (one a test image, both
// with a few deliberately wrong labels), trained from the window's action; the training, test and image
// matrices must equal sklearn's confusion_matrix on the same labels and decisions, retraining must keep the
// operating points, and costs and constraints are edited from the context menu and the menus against the
// classifier's real operating points. Screenshots of the confusion-matrix dock are kept.

#include "app/VexaStartup.h"
#include "app/VexaWindow.h"
#include "ui_VexaWindow.h"
#include "vexa_paths.h"

#include "support/ProgramMain.h"
#include "support/SceneWindow.h"
#include "support/SettingsHome.h"

#include "data/VexaDataSet.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"
#include "models/VexaROCConstrain.h"
#include "modelui/VexaConfmatWidget.h"
#include "modelui/VexaCostWidgetAction.h"
#include "modelui/VexaModelActions.h"
#include "modelui/VexaObjConfmatWidget.h"
#include "project/VexaProject.h"
#include "projectui/VexaProjectActions.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaWorkbench.h"

#include <qtadvanceddocking/DockWidget.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

int runPython(const QString &script, const QStringList &args, QByteArray *output = nullptr)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), QStringList{script} + args);
    py.waitForFinished(60000);
    if (output)
        *output = py.readAllStandardOutput();
    return py.exitCode();
}

// A on the left, B on the right, and a patch of A pixels labelled B, which the classifier decides as A.
QImage labels(int width, int height)
{
    QImage image(width, height, QImage::Format_Indexed8);
    QVector<QRgb> table(256, qRgb(128, 128, 128));
    image.setColorTable(table);
    image.fill(0);
    auto fill = [&](int x0, int y0, int x1, int y1, int value) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                image.setPixel(x, y, uint(value));
    };
    fill(3, 5, 15, 25, 1);
    fill(24, 7, 36, 21, 2);
    fill(5, 10, 7, 12, 2);
    return image;
}

void move(QWidget *w, QPoint at)
{
    QMouseEvent e(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

QPoint cellCentre(const VexaConfmatWidget *w, int r, int c)
{
    const int s = w->cellSize();
    return QPoint(100 + c * s + s / 2, 50 + r * s + s / 2);
}

void save(QWidget *w, const char *name)
{
    const QString folder = QStringLiteral(VEXA_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    QVERIFY(w->grab().save(folder + QLatin1Char('/') + QLatin1String(name)));
}

} // namespace

class TestClassifierWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void trainJudgeAndTune();

private:
    // Checks a panel's count export against sklearn on the given (truth, decision) name pairs.
    void compareWithSklearn(VexaConfmatWidget *panel, const QStringList &pairs, const char *tag);
    QTemporaryDir m_dir;
};

void TestClassifierWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qRegisterMetaType<VexaROC *>();
    vexaUseSettingsHome(m_dir);
    QDir().mkpath(m_dir.filePath(QStringLiteral("VantelorBV")));
}

void TestClassifierWindow::compareWithSklearn(VexaConfmatWidget *panel, const QStringList &pairs, const char *tag)
{
    const bool rates = panel->showNormalized();
    panel->setShowNormalized(false);
    QFile pairFile(m_dir.filePath(QStringLiteral("%1_pairs.txt").arg(tag)));
    QFile exportFile(m_dir.filePath(QStringLiteral("%1_export.txt").arg(tag)));
    QVERIFY(pairFile.open(QIODevice::WriteOnly) && exportFile.open(QIODevice::WriteOnly));
    pairFile.write(pairs.join('\n').toUtf8());
    exportFile.write(panel->confmatText().toUtf8());
    pairFile.close();
    exportFile.close();
    panel->setShowNormalized(rates);
    QByteArray out;
    const int code = runPython(QStringLiteral(VEXA_SOURCE_DIR "/tests/modelui/confmat_sklearn.py"),
                               {pairFile.fileName(), exportFile.fileName()}, &out);
    QVERIFY2(code == 0, (QByteArray(tag) + ": " + out).constData());
}

void TestClassifierWindow::trainJudgeAndTune()
{
    const int written = vexaWriteViewScenes(m_dir.path());
    if (written == 77)
        QSKIP("python3-spectral is missing");
    QCOMPARE(written, 0);

    applyDarkStyle();
    VexaWindow window(QStringList{QStringLiteral("/opt/vexa/Vantelor_Vexa")});
    QVERIFY(vexaShowSceneWindow(window));
    VexaProject *project = vexaSceneProject(window, m_dir.path());
    QVERIFY(project);
    const QImage labelled = labels(40, 30);
    for (int i : {1, 0}) {
        QVERIFY(project->loadCurrentCube(i));
        project->setImageLabelImage(i, labelled);
        project->updateImageDataSet(i, labelled);
    }
    QCOMPARE(project->setImageTest(1, true), 0);
    window.projectActions()->fillFromProject();
    VexaModelActions *models = window.modelActions();
    VexaViewActions *views = window.viewActions();
    QCOMPARE(views->currentImageIndex, 0);

    // Trained from the window: the finished signal exactly once, decisions shown.
    QSignalSpy finished(&window, &VexaWindow::actionFinished);
    window.ui->actionTrainClassifier->trigger();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    VexaClassifier *classifier = project->classifier;
    QVERIFY(classifier);
    VexaROC *roc = classifier->roc;
    QVERIFY(roc);
    QCOMPARE(views->labelLayerShown, 2);
    QCOMPARE(window.confmatCaption->text(), QStringLiteral("Operating point %1 (from 6000)").arg(roc->current));
    QCOMPARE(window.confmatTraining->roc(), roc);
    QVERIFY(window.confmatTraining->hasData());
    QVERIFY(window.confmatTest->hasData());
    QVERIFY(window.confmatImage->hasData());

    // The training matrix: the training samples, decided at the current operating point.
    {
        int count = 0;
        std::unique_ptr<VexaDataSet> set(project->trainingDataSet(&count));
        QVERIFY(set);
        std::vector<uint8_t> codes(size_t(set->sampleCount));
        classifier->classifyDataSet(set.get(), roc->currentWeights(), codes.data(), set->sampleCount);
        QStringList pairs;
        int wrong = 0;
        for (int s = 0; s < set->sampleCount; ++s) {
            const QString truth = set->classNames.at(set->labels[s]), decided = classifier->classNames.at(codes[s]);
            pairs << truth + QLatin1Char('\t') + decided;
            wrong += truth != decided;
        }
        QVERIFY(wrong > 0); // the wrong labels make the matrix more than a diagonal
        compareWithSklearn(window.confmatTraining, pairs, "training");
    }
    // The image and test matrices: labelled pixels against the decision images.
    for (int i : {0, 1}) {
        const QImage *decisions = project->decisionImage(i);
        QVERIFY(decisions);
        QStringList pairs;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                if (const int p = labelled.pixelIndex(x, y))
                    pairs << project->classNames.at(p) + QLatin1Char('\t') +
                                 classifier->classNames.at(decisions->pixelIndex(x, y));
        compareWithSklearn(i == 0 ? window.confmatImage : window.confmatTest, pairs, i == 0 ? "image" : "test");
    }

    // Screenshots of the dock in both modes.
    window.confmatDock->toggleView(true);
    window.confmatDock->setAsCurrentTab();
    window.on_actionFocusConfmatDock_triggered();
    window.confmatTabs->setCurrentIndex(1);
    QCOMPARE(models->confmatPage, 1);
    QTest::qWait(50);
    save(window.confmatTabs, "confmat_dock_rates.png");
    window.ui->actionShowNormalizedConfmat->setChecked(false);
    QVERIFY(!window.confmatTraining->showNormalized());
    QTest::qWait(20);
    save(window.confmatTabs, "confmat_dock_counts.png");
    window.ui->actionShowNormalizedConfmat->setChecked(true);

    // Retraining keeps the operating points and their constraints; the page follows the new ones.
    const std::vector<float> weights = roc->weights;
    roc->setConstraint(QStringLiteral("A"), QStringLiteral("A"), 0.5f);
    window.ui->actionRetrainClassifier->trigger();
    QCOMPARE(finished.count(), 2);
    QVERIFY(project->classifier != classifier || project->classifier->roc != roc);
    classifier = project->classifier;
    roc = classifier->roc;
    QVERIFY(roc->weights == weights);
    QVERIFY(roc->hasConstraint(QStringLiteral("A"), QStringLiteral("A")));
    QCOMPARE(window.confmatTraining->roc(), roc);

    // The context menu of a hovered cell: its cost slider writes the cost and re-chooses the operating point.
    VexaConfmatWidget *panel = window.confmatTraining;
    move(panel, cellCentre(panel, 0, 1));
    models->showConfmatContextMenu(QPoint(10, 10));
    QMenu *menu = models->confmatMenu;
    QVERIFY(menu);
    QList<VexaCostWidget *> sliders = menu->findChildren<VexaCostWidget *>();
    QCOMPARE(sliders.size(), 1);
    QCOMPARE(sliders.first()->value(), 1); // cost 1 of 0 .. 100
    QVERIFY(menu->isVisible());
    QVERIFY(menu->actions().contains(window.ui->actionConfmatClearAllConstraints));
    QVERIFY(!menu->actions().contains(window.ui->actionConfmatConstrainEnableFlip));
    sliders.first()->setValue(50);
    QCOMPARE(roc->cost(0, 1), 50.0f);
    QCOMPARE(panel->cost(0, 1), 50.0f);
    menu->hide();
    // The corner offers the first shown class's offset: every error of A.
    const int s = panel->cellSize();
    move(panel, QPoint(105 + 2 * s + s / 2, 55 + 2 * s + s / 2));
    models->showConfmatContextMenu(QPoint(10, 10));
    // The sliders of the earlier menu leave through the event loop.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    sliders = menu->findChildren<VexaCostWidget *>();
    QCOMPARE(sliders.size(), 1);
    QCOMPARE(sliders.first()->value(), 50);
    sliders.first()->setValue(20);
    QCOMPARE(roc->cost(0, 1), 20.0f);
    QCOMPARE(roc->cost(1, 0), 1.0f);
    menu->hide();
    window.ui->actionResetCostMatrix->trigger();
    QCOMPARE(roc->cost(0, 1), 1.0f);

    // Constraint commands: flip by the key the menu left, disable all, next and previous, clear all.
    move(panel, cellCentre(panel, 0, 0));
    models->showConfmatContextMenu(QPoint(10, 10));
    QVERIFY(menu->actions().contains(window.ui->actionConfmatConstrainEnableFlip));
    QCOMPARE(window.ui->actionConfmatConstrainEnableFlip->text(), QStringLiteral("Disable constrain"));
    QCOMPARE(window.ui->actionConfmatConstrainEnableFlip->data().toString(), QStringLiteral("CONFMAT::'A'-*-'A'"));
    menu->hide();
    window.ui->actionConfmatConstrainEnableFlip->trigger();
    QVERIFY(!roc->constraintFor(QStringLiteral("A"), QStringLiteral("A"))->enabled);
    window.ui->actionConfmatConstrainEnableFlip->trigger();
    QVERIFY(roc->constraintFor(QStringLiteral("A"), QStringLiteral("A"))->enabled);
    // A bound nothing reaches: A decided as B at most -1. Switching it on is refused and undone.
    roc->setConstraint(QStringLiteral("A"), QStringLiteral("B"), -1.0f);
    roc->constraintFor(QStringLiteral("A"), QStringLiteral("B"))->enabled = false;
    window.ui->actionConfmatConstrainEnableFlip->setData(VexaROC::constraintKey("A", "B"));
    const int before = roc->current;
    window.ui->actionConfmatConstrainEnableFlip->trigger();
    QVERIFY(!roc->constraintFor(QStringLiteral("A"), QStringLiteral("B"))->enabled);
    QCOMPARE(roc->current, before);
    window.ui->actionConfmatDisableAllConstraints->trigger();
    for (const VexaROCConstrain *c : qAsConst(roc->constraints))
        QVERIFY(!c->enabled);
    QCOMPARE(roc->admissibleCount, 6000);
    window.ui->actionConfmatNextSolution->trigger();
    QCOMPARE(roc->current, (before + 1) % 6000);
    QCOMPARE(window.confmatCaption->text(), QStringLiteral("Operating point %1 (from 6000)").arg(roc->current));
    window.ui->actionConfmatPrevSolution->trigger();
    window.ui->actionConfmatPrevSolution->trigger();
    QCOMPARE(roc->current, (before + 5999) % 6000);
    window.ui->actionConfmatClearAllConstraints->trigger();
    QVERIFY(roc->constraints.isEmpty());
    QCOMPARE(window.confmatCaption->text(), QStringLiteral("Operating point %1 (from 6000)").arg(roc->current));

    // The errors selection of the image page: the diagonal cell of A shows only A decided A, in green.
    window.confmatTabs->setCurrentIndex(3);
    move(window.confmatImage, cellCentre(window.confmatImage, 0, 0));
    const QImage labelsShown = project->labelImage(0);
    const QImage *decisions = project->currentDecisionImage();
    QVERIFY(decisions);
    const QImage copy = *decisions;
    bool ok = false;
    QImage errors = models->getClassifierErrors(labelsShown, &ok);
    QVERIFY(ok);
    int green = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool aa = labelsShown.pixelIndex(x, y) == 1 && copy.pixelIndex(x, y) == 0;
            QCOMPARE(errors.pixelIndex(x, y), aa ? 2 : 0);
            green += aa;
        }
    QVERIFY(green > 100);
    // The B row decided as A: the wrong labels, in red.
    move(window.confmatImage, cellCentre(window.confmatImage, 1, 0));
    errors = models->getClassifierErrors(labelsShown, &ok);
    int red = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            red += errors.pixelIndex(x, y) == 1;
    QCOMPARE(red, 9);
    QCOMPARE(QColor::fromRgba(errors.color(1)), QColor(255, 0, 0, views->foregroundAlpha));

    // The object page, with counts as an object confusion run leaves them.
    const std::vector<int> counts = {20, 2, 22, 3, 25, 1, 14, 15, 1, 16, 21, 16, 37, 37, 4, 1, 5, 4, 25, 17, 42, 41};
    window.objConfmat->setObjConfmat(2, counts.data(), {QStringLiteral("A"), QStringLiteral("B")}, 2);
    window.confmatTabs->setCurrentIndex(4);
    QTest::qWait(20);
    save(window.confmatTabs, "confmat_dock_objects.png");
    window.ui->actionCopyConfmatToClipboardAsText->trigger();
    QVERIFY(QApplication::clipboard()->text().startsWith(QStringLiteral("\tDecisions\t\tLabeled regions\n")));

    // Removing the classifier empties the panels, which pointed into it, and shows the labels again.
    window.ui->actionRemoveClassifier->trigger();
    QVERIFY(!project->classifier);
    QVERIFY(!window.confmatTraining->hasData());
    QCOMPARE(window.confmatTraining->roc(), nullptr);
    QCOMPARE(views->labelLayerShown, 1);
    models->showConfmatContextMenu(QPoint(10, 10));
    project->modified = false;
    window.close();
}

VEXA_PROGRAM_TEST_MAIN(TestClassifierWindow)

#include "tst_classifierwindow.moc"
