// Project work through the real window, offscreen: a saved project opened again shows spectra and offers the band
// actions as the project it was saved from did, a new project chooses the preview of a visible/near-infrared scan
// from the wavelengths of the settings, the crop rectangle reaches the action rule, and the regression panel's
// split switch is kept; the frame view follows the current image, the row under the pointer and the removal of
// the last image.

#include "app/VexaStartup.h"
#include "app/VexaWindow.h"
#include "ui_VexaWindow.h"

#include "support/ProgramMain.h"
#include "support/SceneWindow.h"
#include "support/SettingsHome.h"

#include "app/VexaShellActions.h"
#include "images/VexaImage.h"
#include "images/VexaSpectralCube.h"
#include "live/VexaLineScanFrameWidget.h"
#include "modelui/VexaModelActions.h"
#include "modelui/VexaRegressionWidget.h"
#include "objects/ui/VexaObjectActions.h"
#include "project/VexaProject.h"
#include "project/support/EnviScene.h"
#include "projectui/VexaProjectActions.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaSpectralPlot.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <qtadvanceddocking/DockWidget.h>

#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

namespace {

void hover(QWidget *view, QPoint pos)
{
    QMouseEvent event(QEvent::MouseMove, pos, view->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &event);
}

// What the window offers for the current image's bands: the spectrum under the pointer and the band actions.
struct BandState {
    int spectrumSize = 0;
    QString status;
    bool resetSelection = false;
    bool clearSelection = false;
    bool nextBand = false;
};

BandState bandState(VexaWindow &window)
{
    window.statusBar()->clearMessage();
    hover(window.imageWidget, QPoint(5, 5));
    BandState state;
    state.spectrumSize = window.spectralPlot->currentSpectrum ? window.spectralPlot->currentSpectrum->size() : 0;
    // The status line names the pixel and the value of its spectrum in the band shown.
    state.status = window.statusBar()->currentMessage().section(QStringLiteral(" val:"), 0, 0);
    state.resetSelection = window.ui->actionResetBandSelection->isEnabled();
    state.clearSelection = window.ui->actionClearBandSelection->isEnabled();
    state.nextBand = window.ui->actionViewNextBand->isEnabled();
    return state;
}

} // namespace

class TestProjectWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void reopenedProjectShowsSpectra();
    void newProjectPreviewFromSettings();
    void cropCubeFollowsTheRectangle();
    void regressionSplitSwitchIsKept();
    void frameViewFollowsTheCurrentImage();
    void objectReportShowsItsImages();
    void imagesPickedOutsideTheDataFolder();

private:
    QTemporaryDir m_dir;
};

void TestProjectWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    vexaUseSettingsHome(m_dir);
    QDir().mkpath(m_dir.filePath(QStringLiteral("VantelorBV")));
    const int written = vexaWriteViewScenes(m_dir.path());
    if (written == 77)
        QSKIP("python3-spectral is missing");
    QCOMPARE(written, 0);
    applyDarkStyle();
}

void TestProjectWindow::reopenedProjectShowsSpectra()
{
    VexaWindow window(QStringList{QStringLiteral("/opt/vexa/Vantelor_Vexa")});
    QVERIFY(vexaShowSceneWindow(window));
    VexaProject *made = vexaSceneProject(window, m_dir.path());
    QVERIFY(made);
    VexaProjectActions *projects = window.projectActions();
    projects->fillFromProject();
    window.imageWidget->setScale(4);
    const BandState before = bandState(window);
    QCOMPARE(before.spectrumSize, 6);
    QVERIFY2(before.status.startsWith(QStringLiteral("col:2 row:2 band:")), qPrintable(before.status));
    QVERIFY(before.resetSelection && before.clearSelection && before.nextBand);

    projects->projectPath = m_dir.filePath(QStringLiteral("scenes.vexa"));
    QVERIFY(projects->writeProject(false));
    projects->loadProjectFromFile(projects->projectPath);
    VexaProject *opened = window.workbench()->project();
    QVERIFY(opened != made);
    QCOMPARE(opened->images.size(), 2);
    QCOMPARE(window.viewActions()->currentImageIndex, 0);
    QVERIFY(window.spectralPlot->hasBandInfo);
    window.imageWidget->setScale(4);
    const BandState after = bandState(window);
    QCOMPARE(after.spectrumSize, before.spectrumSize);
    QCOMPARE(after.status, before.status);
    QCOMPARE(after.resetSelection, before.resetSelection);
    QCOMPARE(after.clearSelection, before.clearSelection);
    QCOMPARE(after.nextBand, before.nextBand);
    opened->modified = false;
    window.close();
}

void TestProjectWindow::newProjectPreviewFromSettings()
{
    // The window's first action is a new project; its dialog is accepted as it comes up.
    VexaWindow window(QStringList{QStringLiteral("/opt/vexa/Vantelor_Vexa")});
    QVERIFY(vexaShowSceneWindow(window));
    VexaProject *project = window.workbench()->project();
    QCOMPARE(project->vnirRedWavelength, 600.0);
    QCOMPARE(project->vnirGreenWavelength, 530.0);
    QCOMPARE(project->vnirBlueWavelength, 420.0);

    // 40 bands from 400 to 790 nm: the preview takes the bands nearest to those wavelengths, not quarter bands.
    QTemporaryDir data;
    QVERIFY(writeEnviScene(data.path(), QStringLiteral("vnir"), 8, 6, 40));
    project->dataDir = data.path();
    QCOMPARE(project->addImage(QStringLiteral("vnir")), 0);
    QCOMPARE(project->previewRed, 20);
    QCOMPARE(project->previewGreen, 13);
    QCOMPARE(project->previewBlue, 2);
    project->modified = false;
    window.close();
}

void TestProjectWindow::cropCubeFollowsTheRectangle()
{
    VexaWindow window(QStringList{QStringLiteral("/opt/vexa/Vantelor_Vexa")});
    QVERIFY(vexaShowSceneWindow(window));
    VexaProject *project = vexaSceneProject(window, m_dir.path());
    QVERIFY(project);
    window.projectActions()->fillFromProject();
    window.imageWidget->setScale(4);
    QAction *cropMode = window.ui->actionCropMode;
    QAction *cropCube = window.ui->actionCropCube;
    QVERIFY(cropMode->isEnabled());
    QVERIFY(!cropCube->isEnabled());

    // Crop mode lays a rectangle inside the image, which the cube can be cut to.
    cropMode->trigger();
    QVERIFY(cropMode->isChecked());
    QVERIFY(window.imageWidget->selectionRect.isValid());
    QVERIFY(cropCube->isEnabled());
    // Other work on the window keeps it offered while the rectangle is there.
    window.shellActions()->updateActions();
    QVERIFY(cropCube->isEnabled());
    cropCube->trigger();
    QVERIFY(project->image(project->currentImage)->cropped);

    // Leaving crop mode takes the rectangle away, and the action with it.
    if (cropMode->isChecked())
        cropMode->trigger();
    window.shellActions()->updateActions();
    QVERIFY(!cropCube->isEnabled());
    project->modified = false;
    window.close();
}

void TestProjectWindow::regressionSplitSwitchIsKept()
{
    VexaWindow window(QStringList{QStringLiteral("/opt/vexa/Vantelor_Vexa")});
    QVERIFY(vexaShowSceneWindow(window));
    QAction *split = window.ui->actionRegAutoRandomSplit;
    QVERIFY(split->isChecked());
    QVERIFY(window.modelActions()->autoRandomSplit);
    split->trigger();
    QVERIFY(!window.modelActions()->autoRandomSplit);
    // The regression panel's switch reaches the same slot.
    emit window.regressionWidget->autoSplitChanged(true);
    QVERIFY(window.modelActions()->autoRandomSplit);
    window.workbench()->project()->modified = false;
    window.close();
}

VEXA_PROGRAM_TEST_MAIN(TestProjectWindow)

#include "tst_projectwindow.moc"

void TestProjectWindow::frameViewFollowsTheCurrentImage()
{
    VexaWindow window(QStringList{QStringLiteral("/opt/vexa/Vantelor_Vexa")});
    QVERIFY(vexaShowSceneWindow(window));
    VexaProject *project = vexaSceneProject(window, m_dir.path());
    QVERIFY(project);
    window.frameDock->toggleView(true);
    QVERIFY(window.frameWidget->isVisible());
    VexaLineScanFrameWidget *frame = window.frameWidget;
    QListWidget *images = window.imageListWidget->imageList();
    window.projectActions()->fillFromProject();

    // Each image made current is the frame view's cube; the first comes with the project's display range, the
    // next of the same geometry keeps the view's.
    QTRY_COMPARE(images->count(), 2);
    QImage shown[2];
    double range[2] = {};
    for (int row : {0, 1}) {
        images->setCurrentRow(row);
        QCOMPARE(project->currentImage, row);
        QVERIFY(project->currentCube);
        QCOMPARE(frame->cube(), project->currentCube);
        QCOMPARE(frame->frameImage().size(), QSize(40, 6));
        shown[row] = frame->frameImage().copy();
        range[row] = frame->displayMax();
        if (row == 0)
            QCOMPARE(range[0], double(project->displayMax));
    }
    QVERIFY(shown[0] != shown[1]);
    QCOMPARE(range[1], range[0]);

    // The pointer over the image view picks the frame view's line.
    window.imageWidget->setScale(4);
    QCoreApplication::processEvents();
    const QImage before = frame->frameImage().copy();
    hover(window.imageWidget, QPoint(5, 4 * 20 + 2));
    QCOMPARE(frame->findChild<QSpinBox *>(QStringLiteral("lineSpinBox"))->value(), 21);
    QVERIFY(frame->frameImage() != before);

    // Removing every image leaves the view without a cube.
    images->selectAll();
    window.projectActions()->on_actionFileRemoveImages_triggered();
    QCOMPARE(project->images.size(), 0);
    QVERIFY(!frame->cube());
    QVERIFY(frame->frameImage().isNull());
    project->modified = false;
    window.close();
}

void TestProjectWindow::objectReportShowsItsImages()
{
    // The object report shows each image it reads, and the current one again at the end, through the hook the
    // window gives it.
    VexaWindow window(QStringList{QStringLiteral("/opt/vexa/Vantelor_Vexa")});
    QVERIFY(vexaShowSceneWindow(window));
    VexaProject *project = vexaSceneProject(window, m_dir.path());
    QVERIFY(project);
    window.projectActions()->fillFromProject();
    window.viewActions()->imageChanged(0);
    for (const int index : {1, 0}) {
        window.objectActions()->showImage(index);
        QCOMPARE(window.viewActions()->currentImageIndex, index);
        QCOMPARE(project->currentImage, index);
    }
    project->modified = false;
    window.close();
}

void TestProjectWindow::imagesPickedOutsideTheDataFolder()
{
    // Files the dialog let the user pick outside the data folder join the project by the way there from the data
    // folder, and come back by it when the saved project is opened again.
    VexaWindow window(QStringList{QStringLiteral("/opt/vexa/Vantelor_Vexa")});
    QVERIFY(vexaShowSceneWindow(window));
    VexaScriptedPrompts prompts;
    window.workbench()->setPrompts(&prompts);
    const QString data = m_dir.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(data));
    auto *project = new VexaProject(14, window.workbench());
    project->dataDir = data;
    VexaProjectActions *projects = window.projectActions();
    projects->replaceProject(project);
    projects->fillFromProject();
    QFile broken(m_dir.filePath(QStringLiteral("broken.hdr")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("no header\n");
    broken.close();

    QSignalSpy messages(window.workbench(), &VexaWorkbench::messageDisplayed);
    prompts.answer(QStringList{m_dir.filePath(QStringLiteral("scene0.hdr")), broken.fileName()});
    QVERIFY(window.ui->actionFileAddImages->isEnabled());
    window.ui->actionFileAddImages->trigger();
    QCOMPARE(project->imageNames(), QStringList{QStringLiteral("../scene0")});
    QListWidget *list = window.imageListWidget->imageList();
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), QStringLiteral("../scene0"));
    // The file that holds no scan is reported once, in the add action's own words.
    QStringList failures;
    for (const QList<QVariant> &m : qAsConst(messages))
        if (m.at(0).toString().contains(QLatin1String("</b></font>\n -4001: Cannot add image")))
            failures << m.at(0).toString();
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures.first().startsWith(QLatin1String("<font color=\"red\"><b>Error loading image</b></font>")),
             qPrintable(failures.first()));

    projects->projectPath = data + QStringLiteral("/picked.vexa");
    QVERIFY(projects->writeProject(false));
    projects->loadProjectFromFile(projects->projectPath);
    VexaProject *opened = window.workbench()->project();
    QVERIFY(opened != project);
    QCOMPARE(opened->imageNames(), QStringList{QStringLiteral("../scene0")});
    QVERIFY(opened->loadImageCube(opened->images.first()));
    QCOMPARE(window.viewActions()->currentImageIndex, 0);
    opened->modified = false;
    window.close();
}
