// The window driven as a user drives it, offscreen: a project of two ENVI scenes written by python3-spectral,
// labels painted with the mouse in two classes, the spectrum and status under the pointer, a classifier trained
// through the project and its decisions shown in the view, whose grabbed colours must sit where numpy's nearest
// class mean puts each class. Screenshots of the window are kept.

#include "app/VexaStartup.h"
#include "app/VexaWindow.h"
#include "ui_VexaWindow.h"
#include "vexa_paths.h"

#include "support/ProgramMain.h"
#include "support/SceneWindow.h"
#include "support/SettingsHome.h"

#include "models/VexaClassifier.h"
#include "objects/ui/VexaObjectWidget.h"
#include "project/VexaProject.h"
#include "projectui/VexaProjectActions.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaSpectralPlot.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaWorkbench.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMouseEvent>
#include <QProcess>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

const QString oracle = QStringLiteral(VEXA_SOURCE_DIR "/tests/views/ui/view_oracle.py");
constexpr int zoom = 8;

int runOracle(const QStringList &args)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), QStringList{oracle} + args);
    py.waitForFinished(60000);
    return py.exitCode();
}

void mouse(QWidget *w, QEvent::Type type, QPoint imagePixel, Qt::MouseButtons buttons)
{
    const QPoint pos = imagePixel * zoom + QPoint(zoom / 2, zoom / 2);
    QMouseEvent event(type, pos, w->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

void stroke(QWidget *w, QPoint from, QPoint to)
{
    mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int i = 1; i <= 4; ++i)
        mouse(w, QEvent::MouseMove, from + (to - from) * i / 4, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

void save(QWidget *window, const char *name)
{
    const QString folder = QStringLiteral(VEXA_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    window->grab().save(folder + QLatin1Char('/') + QLatin1String(name));
}

} // namespace

class TestWorkflow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void paintTrainAndShowDecisions();

private:
    QTemporaryDir m_dir;
};

void TestWorkflow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    vexaUseSettingsHome(m_dir);
    QDir().mkpath(m_dir.filePath(QStringLiteral("VantelorBV")));
}

void TestWorkflow::paintTrainAndShowDecisions()
{
    const int written = vexaWriteViewScenes(m_dir.path());
    if (written == 77)
        QSKIP("python3-spectral is missing");
    QCOMPARE(written, 0);

    applyDarkStyle();
    VexaWindow window(QStringList{QStringLiteral("/opt/vexa/Vantelor_Vexa")});
    QVERIFY(vexaShowSceneWindow(window));
    // A new ENVI project with two images, through the project until the new-project dialog exists.
    VexaProject *project = vexaSceneProject(window, m_dir.path());
    QVERIFY(project);
    window.projectActions()->fillFromProject();

    VexaViewActions *views = window.viewActions();
    VexaImageWidget *view = window.imageWidget;
    QCOMPARE(window.imageListWidget->imageList()->count(), 2);
    QCOMPARE(views->currentImageIndex, 0);
    QCOMPARE(views->imageViewKind, 2);
    QCOMPARE(view->imageLayer.size(), QSize(40, 30));
    QVERIFY(project->currentCube);
    view->setScale(zoom);
    view->brushSize = 2;

    // Class A on the left half, class B on the right half, each in two strokes.
    window.classList->setCurrentRow(1);
    stroke(view, QPoint(3, 6), QPoint(15, 6));
    stroke(view, QPoint(3, 22), QPoint(15, 24));
    window.classList->setCurrentRow(2);
    stroke(view, QPoint(24, 8), QPoint(36, 8));
    stroke(view, QPoint(24, 20), QPoint(36, 18));
    QCOMPARE(views->labelUndoList.size(), 5);
    QCOMPARE(project->labelImage(0).pixelIndex(9, 6), 1);
    QCOMPARE(project->labelImage(0).pixelIndex(30, 8), 2);
    QVERIFY(project->sampleCount > 40);

    // The spectrum and the status under the pointer.
    window.on_actionFocusSpectralPlot_triggered();
    mouse(view, QEvent::MouseMove, QPoint(30, 12), Qt::NoButton);
    QVERIFY(window.spectralPlot->currentSpectrum);
    QCOMPARE(window.spectralPlot->currentSpectrum->size(), 6);
    const QString status = window.statusBar()->currentMessage();
    const int band = views->currentBand;
    QVERIFY2(status.startsWith(QStringLiteral("col:31 row:13 band:%1 wavelength:%2[nm] val:%3 ")
                                   .arg(band + 1)
                                   .arg(400.5 + 50 * band)
                                   .arg(window.spectralPlot->currentSpectrum->at(band))),
             qPrintable(status));
    QVERIFY2(status.endsWith(QStringLiteral(" label:0 'Unknown'")), qPrintable(status));
    QTest::qWait(50);
    save(&window, "window_labels_spectrum.png");

    // Trained through the project; the decisions layer then shows the classifier's colours.
    QVERIFY(project->trainClassifier(false));
    QCOMPARE(project->classifier->classNames, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    window.ui->actionViewLabelsDecisions->trigger();
    QCOMPARE(views->labelLayerShown, 2);
    QVERIFY(!view->labelsEditable);
    mouse(view, QEvent::MouseMove, QPoint(8, 14), Qt::NoButton);
    QVERIFY2(window.statusBar()->currentMessage().contains(QStringLiteral(" decision:")),
             qPrintable(window.statusBar()->currentMessage()));
    QTest::qWait(50);
    save(&window, "window_decisions.png");

    const QString expected = m_dir.filePath(QStringLiteral("nearest"));
    QCOMPARE(runOracle({QStringLiteral("nearest"), m_dir.filePath(QStringLiteral("scene0.hdr")), expected,
                        QStringLiteral("A"), QStringLiteral("3,5,15,25"), QStringLiteral("B"),
                        QStringLiteral("24,7,36,21")}),
             0);
    QFile raw(expected + QStringLiteral(".raw"));
    QVERIFY(raw.open(QIODevice::ReadOnly));
    const QByteArray classes = raw.readAll();
    QCOMPARE(classes.size(), 40 * 30);
    const QImage shot = view->grab().toImage();
    const QColor colours[2] = {project->classColors.at(1), project->classColors.at(2)};
    auto near = [](const QColor &a, const QColor &b) {
        return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2;
    };
    const QImage labels = project->labelImage(0);
    int wrong = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const QColor got = shot.pixelColor(x * zoom + zoom / 2, y * zoom + zoom / 2);
            // Every pixel shows one of the two decision colours, opaque over the band.
            QVERIFY2(near(got, colours[0]) || near(got, colours[1]), qPrintable(got.name()));
            const int want = classes.at(y * 40 + x) - 1;
            if (!near(got, colours[want])) {
                // The network may place a rare outlier otherwise than the nearest mean, never a labelled pixel.
                QVERIFY2(labels.pixelIndex(x, y) == 0, qPrintable(QStringLiteral("labelled %1,%2").arg(x).arg(y)));
                ++wrong;
            }
        }
    QVERIFY2(wrong <= 40 * 30 / 200, qPrintable(QString::number(wrong)));

    // The errors view over every sample: green where a labelled pixel was decided as its class, red where not,
    // nothing where unlabelled.
    const QImage decided = view->labelLayer.copy();
    window.ui->actionViewErrors->trigger();
    QCOMPARE(views->labelLayerShown, 4);
    const QImage errors = view->labelLayer;
    QCOMPARE(errors.size(), labels.size());
    int correct = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const int label = labels.pixelIndex(x, y);
            const int want = label == 0 ? 0 : decided.pixelIndex(x, y) + 1 == label ? 2 : 1;
            QCOMPARE(errors.pixelIndex(x, y), want);
            correct += want == 2;
        }
    QVERIFY(correct > 40);
    QCOMPARE(QColor(errors.color(2)).green(), 255);
    QTest::qWait(50);
    save(&window, "window_errors.png");

    // Back to the labels of the image: the strokes are still there.
    window.ui->actionViewLabels->trigger();
    QCOMPARE(view->labelLayer.pixelIndex(9, 6), 1);

    // Objects of the foreground class B, found by the Objects action over the picture shown.
    // As training and class edits leave it: the segmenter's decisions set up and the object panel refilled,
    // which chooses the background decision.
    project->setClassForeground(QStringLiteral("B"), true);
    project->segmenter->setDecisions(project->classifier->classNames, project->classifier->rejectUnseen,
                                     project->classNames, project->classForeground);
    window.objectWidget->updateFromSegmenter();
    QSignalSpy log(window.workbench(), &VexaWorkbench::messageDisplayed);
    window.ui->actionObjects->trigger();
    QCOMPARE(views->labelLayerShown, 3);
    QCOMPARE(views->previousLabelLayer, 1);
    QVERIFY(std::any_of(log.cbegin(), log.cend(), [](const QList<QVariant> &m) {
        return m.first().toString().contains(QRegularExpression(QStringLiteral("^<b>\\d+ objects? found</b>$")));
    }));
    QCOMPARE(view->labelLayer.colorCount(), 256);
    QCOMPARE(view->objectIdsWidth, 40);
    QTest::qWait(50);
    save(&window, "window_objects.png");
    window.ui->actionViewLabels->trigger();
    // Closing would ask whether to save the project.
    project->modified = false;
    window.close();
}

VEXA_PROGRAM_TEST_MAIN(TestWorkflow)

#include "tst_workflow.moc"
