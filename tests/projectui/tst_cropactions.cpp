// Cutting, turning and cleaning images in the window, and labels imported from a picture.

#include "images/VexaCubeTypes.h"
#include "images/VexaImage.h"
#include "images/VexaSpectralCube.h"
#include "project/VexaCacheItem.h"
#include "project/testkit/VexaSegmentedProject.h"
#include "support/ProjectFixture.h"
#include "vexa_paths.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <cstring>

// Triggers the crop, rotate, clean and label import actions on a window fixture, then compares the
// project, the image list, the view and the log with the expected result. The settings folder is
// shared by the whole run, while init() gives each test its own window and scenes.
class TestCropActions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanEqualsScipyMedian();
    void cropModeStartsInsideTheVisibleImage();
    void cropAndUncrop();
    void cropStopsAtACubeThatCannotBeLoaded();
    void fourRightTurnsRestoreOrientationAndLabels();
    void cachedDecisionsTurnWithTheImage();
    void labelImageImport();

private:
    QTemporaryDir settingsDir;
    std::unique_ptr<ProjectFixture> f;
};

void TestCropActions::initTestCase()
{
    QVERIFY(settingsDir.isValid());
    // Set before the first fixture is built, so that settings go to the temporary folder.
    qApp->setProperty("iniPath", settingsDir.filePath(QStringLiteral("vexa.ini")));
}

void TestCropActions::init()
{
    // The new fixture is built before the assignment destroys the old one, so both exist for a
    // moment.
    f = std::make_unique<ProjectFixture>();
}

void TestCropActions::cleanEqualsScipyMedian()
{
    VEXA_REQUIRE_SCENES(f, 2);
    VexaProject *project = f->makeProject(14, ProjectFixture::sceneNames(2));
    const QString expectedFile = f->dir.filePath(QStringLiteral("median.raw"));
    // The oracle writes the reference result for scene1 as raw bytes, which the cleaned cube must
    // match exactly, layout included.
    QCOMPARE(f->runOracle({QStringLiteral("median"), f->hdr(1), expectedFile}), 0);
    QFile expectedIn(expectedFile);
    QVERIFY(expectedIn.open(QIODevice::ReadOnly));
    const QByteArray expected = expectedIn.readAll();

    f->select({1});
    f->actions->on_actionCleanImage_triggered();
    VexaSpectralCube *cube = project->loadImageCube(project->image(1));
    QVERIFY(cube);
    QCOMPARE(cube->layout, int(VexaLayoutBSQ));
    // The size comes first because memcmp reads as many bytes as the file has and would run past a
    // smaller cube.
    QCOMPARE(cube->sizeBytes(), qint64(expected.size()));
    QVERIFY(std::memcmp(cube->data, expected.constData(), size_t(expected.size())) == 0);
    QCOMPARE(f->views->currentImageIndex, 1);
}

void TestCropActions::cropModeStartsInsideTheVisibleImage()
{
    VEXA_REQUIRE_SCENES(f, 1);
    VexaProject *project = f->makeProject(14, ProjectFixture::sceneNames(1));
    f->view->setImage(QImage(1200, 1000, QImage::Format_RGB32));
    f->view->setScale(1.0);
    f->area->resize(1000, 800);
    QAction *cropMode = f->bench->action(QStringLiteral("actionCropMode"));
    cropMode->setChecked(true);
    // At scale 1 the 1000 by 800 area shows only part of the image. A tenth is left free on each
    // side: x = 100, y = 80, width 1000 - 200 = 800, height 800 - 160 = 640.
    QCOMPARE(f->view->selectionRect, QRect(100, 80, 800, 640));
    QCOMPARE(f->view->tool, RectHover);
    QCOMPARE(int(f->view->selectionKind), int(SelectionRectangle));
    cropMode->setChecked(false);
    // Leaving the mode gives the label brush back and disables the crop action.
    QCOMPARE(f->view->tool, LabelBrush);
    QVERIFY(!f->bench->action(QStringLiteral("actionCropCube"))->isEnabled());

    // A cropped image cannot be cropped again.
    project->image(0)->cropped = true;
    cropMode->setChecked(true);
    // The refusal comes as a prompt, and the action must then uncheck itself so the button does
    // not show a mode that is not running.
    QCOMPARE(f->prompts.questions().last().title, QStringLiteral("Image already cropped"));
    QVERIFY(!cropMode->isChecked());
}

void TestCropActions::cropAndUncrop()
{
    VEXA_REQUIRE_SCENES(f, 3);
    VexaProject *project = f->makeProject(14, ProjectFixture::sceneNames(3));
    QAction *cropMode = f->bench->action(QStringLiteral("actionCropMode"));
    f->root.resize(900, 900);
    f->root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f->root));
    f->view->setScale(24.0);
    // Sized before the mode is switched on, because the start rectangle depends on what the area
    // shows at that moment. At scale 24 the 16 by 12 scene takes 384 by 288 pixels and fits, so
    // the whole image counts as visible.
    f->area->setMinimumSize(420, 320);
    cropMode->setChecked(true);
    // A tenth of 16 and of 12 is cut to 1, which leaves 16 - 2 = 14 columns and 12 - 2 = 10 lines.
    QCOMPARE(f->view->selectionRect, QRect(1, 1, 14, 10));
    f->view->selectionRect = QRect(2, 3, 9, 6);
    f->view->repaint();
    QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
    QVERIFY(f->area->grab().save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/crop_mode.png")));

    f->select({0, 1});
    // Row 0 becomes the current image while both rows stay selected, so the crop covers two images
    // but only scene0 is shown.
    f->images->setCurrentRow(0, QItemSelectionModel::Current);
    f->actions->on_actionCropCube_triggered();
    // The new name carries the rectangle set above: column 2, row 3, width 9, height 6.
    const QString suffix = QStringLiteral("_cropped_c2_r3_w9_h6");
    QCOMPARE(f->images->item(0)->text(), QStringLiteral("scene0") + suffix);
    QCOMPARE(f->images->item(1)->text(), QStringLiteral("scene1") + suffix);
    QCOMPARE(f->images->item(2)->text(), QStringLiteral("scene2"));
    QCOMPARE(f->countLines(QStringLiteral("Cropping image 'scene1%1'").arg(suffix)), 1);
    QVERIFY(!cropMode->isChecked());
    QVERIFY(project->currentCube);
    QCOMPARE(project->currentCube->width, 9);
    QCOMPARE(project->currentCube->lines, 6);
    // Only the current image's cut cube stays in memory.
    QVERIFY(!project->imageCache.contains(QStringLiteral("scene1") + suffix));

    // Undoing the crop brings back the old name and the full cube, and also reopens crop mode with
    // the rectangle that was used.
    f->actions->on_actionUncropCube_triggered();
    QCOMPARE(f->images->item(0)->text(), QStringLiteral("scene0"));
    QVERIFY(cropMode->isChecked());
    QCOMPARE(f->view->selectionRect, QRect(2, 3, 9, 6));
    QCOMPARE(project->currentCube->width, 16);
    cropMode->setChecked(false);
    f->select({2});
    // scene2 was never cropped, so the action only logs a message.
    f->actions->on_actionUncropCube_triggered();
    QCOMPARE(f->countLines(QStringLiteral("Image is not cropped")), 1);
}

void TestCropActions::cropStopsAtACubeThatCannotBeLoaded()
{
    VEXA_REQUIRE_SCENES(f, 3);
    VexaProject *project = f->makeProject(14, ProjectFixture::sceneNames(3));
    QVERIFY(project->currentCube);
    // Removed only after the project is open, when scene0 is already loaded as the current cube.
    // The header of scene1 stays, so the failure appears when its data is read.
    QVERIFY(QFile::remove(f->dir.filePath(QStringLiteral("scene1.raw"))));
    f->view->selectionRect = QRect(1, 1, 4, 4);
    f->select({0, 1, 2});
    f->actions->on_actionCropCube_triggered();
    // Images are cropped in row order and the loop ends at the first failure: scene0 keeps its
    // crop, scene1 is unchanged, and scene2 is not tried although its files are intact.
    QVERIFY(project->image(0)->cropped);
    QVERIFY(!project->image(1)->cropped);
    QVERIFY(!project->image(2)->cropped);
    QCOMPARE(f->countLines(QStringLiteral("<font color=\"red\"><b>Cannot load the cube 'scene1'</b></font>")), 1);
    // Only scene0 is announced; the failed image gets the error line instead.
    QCOMPARE(f->countLines(QStringLiteral("Cropping image")), 1);
}

void TestCropActions::fourRightTurnsRestoreOrientationAndLabels()
{
    VEXA_REQUIRE_SCENES(f, 2);
    VexaProject *project = f->makeProject(14, ProjectFixture::sceneNames(2));
    QImage labels(16, 12, QImage::Format_Indexed8);
    // The colour table is set before the pixels, because setPixel() on an indexed image needs an
    // index that the table contains.
    labels.setColorTable(project->labelImage(0).colorTable());
    labels.fill(0);
    // The two marks lie opposite each other: a half turn takes (1, 2) to (14, 9) and back. Their
    // different values therefore tell a half turn from no turn.
    labels.setPixel(1, 2, 1);
    labels.setPixel(14, 9, 2);
    project->setImageLabelImage(0, labels);
    f->images->clearSelection();
    f->images->setCurrentRow(0, QItemSelectionModel::Current);
    f->views->imageChanged(0);
    // Nothing selected: the current image turns.
    f->actions->on_actionRotateRight_triggered();
    QCOMPARE(project->image(0)->rotation, 90);
    QCOMPARE(project->image(1)->rotation, 0);
    QCOMPARE(f->view->imageLayer.size(), QSize(12, 16));
    const QImage turned = project->labelImage(0);
    // A quarter turn clockwise takes (x, y) to (H - 1 - y, x).
    QCOMPARE(turned.pixelIndex(12 - 1 - 2, 1), 1);
    // Three more turns add up to 360 degrees, which must be stored as 0, with every label back in
    // its place.
    for (int i = 0; i < 3; ++i)
        f->actions->on_actionRotateRight_triggered();
    QCOMPARE(project->image(0)->rotation, 0);
    const QImage back = project->labelImage(0);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            QCOMPARE(back.pixelIndex(x, y), labels.pixelIndex(x, y));
    f->actions->on_actionRotateLeft_triggered();
    // A left turn from 0 wraps to 270 and does not become -90.
    QCOMPARE(project->image(0)->rotation, 270);
}

void TestCropActions::cachedDecisionsTurnWithTheImage()
{
    // A cached decision picture is turned with its image instead of computed again, the same way as the image.
    VEXA_REQUIRE_SCENES(f, 1);
    VexaProject *project = f->makeProject(14, ProjectFixture::sceneNames(1));
    vexaGiveTrainedClassifier(project, {qRgb(0, 0, 0), qRgb(200, 0, 0), qRgb(0, 0, 200)});
    f->views->imageChanged(0);
    constexpr int W = 16, H = 12;
    QImage decisions(W, H, QImage::Format_Indexed8);
    decisions.setColorTable(project->classifier->decisionColors);
    decisions.fill(0);
    decisions.setPixel(1, 2, 1);
    decisions.setPixel(14, 9, 2);
    // The key is computed once and used after each turn, so it must not depend on the rotation.
    const QString key = project->decisionKey(0, true);
    for (const bool clockwise : {true, false}) {
        // A fresh copy replaces the picture turned in the previous pass, so both directions start
        // from the same 16 by 12 picture.
        project->imageCache.insert(key, new VexaCacheItem(new QImage(decisions)), 1);
        if (clockwise)
            f->actions->on_actionRotateRight_triggered();
        else
            f->actions->on_actionRotateLeft_triggered();
        const VexaCacheItem *item = project->imageCache.object(key);
        QVERIFY(item && item->image());
        const QImage &turned = *item->image();
        // Width and height change places. The mark at (1, 2) must land on (9, 1) clockwise and on
        // (2, 14) counter-clockwise.
        QCOMPARE(turned.size(), QSize(H, W));
        // Clockwise (x, y) goes to (H - 1 - y, x), counter-clockwise to (y, W - 1 - x).
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                QCOMPARE(turned.pixelIndex(clockwise ? H - 1 - y : y, clockwise ? x : W - 1 - x),
                         decisions.pixelIndex(x, y));
    }
    // One turn each way cancels out.
    QCOMPARE(project->image(0)->rotation, 0);
}

void TestCropActions::labelImageImport()
{
    VEXA_REQUIRE_SCENES(f, 1);
    VexaProject *project = f->makeProject(14, ProjectFixture::sceneNames(1));
    const int rc = f->runOracle({QStringLiteral("labels"), f->dir.path(), QStringLiteral("16"), QStringLiteral("12")});
    if (rc == 77)
        QSKIP("python3-pil is missing");
    QCOMPARE(rc, 0);
    const int undoBefore = f->views->labelUndoList.size();

    // An empty line stands for the project's own labelCheckMessage, and a %1 in the line is
    // replaced by the path of the picture.
    struct Refused {
        const char *file;
        QString line;
    };
    const Refused refused[] = {{"labels_rgb.png", QStringLiteral("Wrong image format. Expect 8bit indexed image.")},
                               {"labels_small.png", QString()},
                               {"missing.png", QStringLiteral("Cannot load image '%1'")}};
    for (const Refused &r : refused) {
        f->log.clear();
        const QString path = f->dir.filePath(QLatin1String(r.file));
        // The answer is queued first because the action asks for the file while it runs.
        f->prompts.answer(path);
        f->actions->on_actionImportLabelImage_triggered();
        QCOMPARE(f->log.size(), 1);
        if (r.line.isEmpty())
            QCOMPARE(f->log.first(), project->labelCheckMessage);
        else
            QCOMPARE(f->log.first(), r.line.contains(QLatin1String("%1")) ? r.line.arg(path) : r.line);
        // A refused picture must leave no undo step and no labels behind. Pixel (1, 0) is a good
        // probe, as the accepted picture below has (1 + 0) % 3 = 1 there.
        QCOMPARE(f->views->labelUndoList.size(), undoBefore);
        QCOMPARE(project->labelImage(0).pixelIndex(1, 0), 0);
    }

    const QString path = f->dir.filePath(QStringLiteral("labels_ok.png"));
    f->prompts.answer(path);
    f->actions->on_actionImportLabelImage_triggered();
    QCOMPARE(f->prompts.questions().last().title, QStringLiteral("Label image to import"));
    QCOMPARE(f->log.last(), QStringLiteral("Labels imported from '%1'").arg(path));
    const QImage picture(path);
    QVERIFY(!f->views->labelUndoList.isEmpty());
    // The newest undo entry is at the front and already holds the imported labels, not the state
    // before them.
    const QImage newest = f->views->labelUndoList.first();
    const QImage stored = project->labelImage(0);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            QCOMPARE(newest.pixelIndex(x, y), (x + y) % 3);
            QCOMPARE(stored.pixelIndex(x, y), (x + y) % 3);
        }
    QVERIFY(project->imageSampleCount(0) > 0);
    // The list item must learn about the new samples too, since it keeps its own copy of that
    // flag.
    QCOMPARE(f->images->item(0)->data(SamplesRole).toBool(), true);
}

QTEST_MAIN(TestCropActions)
#include "tst_cropactions.moc"
