/*
 * Checks the actions that change label pictures and rectangular regions: filling a connected area
 * with another class, copying regions from a template image, removing and renaming them, and
 * deriving them from classified objects. Each test gets a new workbench over a root widget with
 * named children and a project of three small stub images. A test sets the selection, cursor and
 * prompt answers first, since the actions read them when triggered, then looks at the project, the
 * view and the spied log. The last test feeds its regions on into the object confusion matrix.
 */
#include "images/VexaImage.h"
#include "models/VexaClassifier.h"
#include "objects/VexaObjectMatching.h"
#include "objects/VexaSegmenter.h"
#include "objects/ui/VexaObjectActions.h"
#include "project/VexaCacheItem.h"
#include "project/VexaProject.h"
#include "project/support/EnviScene.h"
#include "project/testkit/FakeWindow.h"
#include "project/testkit/VexaSegmentedProject.h"
#include "vexa_paths.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"
#include "workbench/testkit/VexaSpiedMessages.h"

#include <QDialog>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <random>

namespace {

// The sides differ so that swapped axes show up. A row of 24 one-byte pixels is also a multiple of
// four bytes, the alignment QImage gives its lines.
const int W = 24;
const int H = 16;

} // namespace

class TestRegionActions : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void relabelFillsTheConnectedArea();
    void relabelRefusals();
    void templateRegions();
    void removingRegions();
    void regionsFromObjectsMatchThemExactly();

private:
    QStringList messages() const { return vexaSpiedMessages(*m_log); }
    // Replaces the selection; rows chosen by an earlier step do not stay selected.
    void select(const QList<int> &rows)
    {
        QListWidget *list = m_images->imageList();
        list->clearSelection();
        for (int row : rows)
            list->item(row)->setSelected(true);
    }
    // Appends one region. setObjLab() takes the complete set, so the existing records, names and
    // notes are copied, extended by one and handed over together; the three must stay equally
    // long.
    void addRegion(int image, const QString &name, int x, int y, int w, int h, int cls)
    {
        VexaImage *img = m_bench->project()->image(image);
        QVector<qint32> rows = img->objLabRecords ? *img->objLabRecords : QVector<qint32>();
        // Six numbers make one region, with x, y, width and height at places 1 to 4 and the class
        // at place 5. The class of region 2 is therefore at 2 * 6 + 5 = 17.
        rows << 0 << x << y << w << h << cls;
        auto *names = new QStringList(img->objLabNames ? *img->objLabNames : QStringList());
        auto *notes = new QStringList(img->objLabNotes ? *img->objLabNotes : QStringList());
        *names << name;
        *notes << QString();
        // The count is derived from the flat array: 12 numbers are 2 regions.
        img->setObjLab(rows.size() / 6, rows.constData(), names, notes);
    }

    QTemporaryDir m_dir;
    FakeWindow m_sink;
    VexaScriptedPrompts m_prompts;
    std::unique_ptr<QWidget> m_root;
    QListWidget *m_classes = nullptr;
    VexaImageListWidget *m_images = nullptr;
    VexaImageWidget *m_view = nullptr;
    std::unique_ptr<VexaWorkbench> m_bench;
    std::unique_ptr<VexaViewActions> m_views;
    std::unique_ptr<VexaObjectActions> m_actions;
    std::unique_ptr<QSignalSpy> m_log;
    QImage m_decisions;
};

void TestRegionActions::init()
{
    // The prompts are a member that lives through all tests, so answers and questions left over
    // from the test before are dropped here.
    m_prompts = VexaScriptedPrompts();
    m_root = std::make_unique<QWidget>();
    m_classes = new QListWidget(m_root.get());
    m_classes->setObjectName(QStringLiteral("classList"));
    m_images = new VexaImageListWidget(m_root.get());
    m_images->setObjectName(QStringLiteral("imageListWidget"));
    m_view = new VexaImageWidget(m_root.get());
    m_view->setObjectName(QStringLiteral("imageWidget"));
    m_bench = std::make_unique<VexaWorkbench>(m_root.get(), &m_prompts);
    m_views = std::make_unique<VexaViewActions>(*m_bench);
    m_actions = std::make_unique<VexaObjectActions>(*m_bench);
    // The object actions work with the shown label layer and the undo list, which are kept by the
    // view actions, so the two have to be connected before any test runs.
    m_actions->views = m_views.get();
    m_log = std::make_unique<QSignalSpy>(m_bench.get(), &VexaWorkbench::messageDisplayed);

    VexaProject *p = vexaSegmentedProject(&m_sink, m_dir.path(), {"bg", "fruit", "leaf"});
    for (const QString &name : {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}) {
        QVERIFY(writeEnviStub(m_dir.path(), name, W, H, 2, true, '\1'));
        // Read before the call, because adding the image changes the size it is compared with.
        const int next = p->imageNames().size();
        QCOMPARE(p->addImage(name), next);
        m_images->imageList()->addItem(name);
    }
    // The rows come from the project's own class names, so that a row number equals the label
    // value of its class. The tests rely on this when they choose a class by row.
    for (const QString &c : p->classNames)
        m_classes->addItem(c);
    m_bench->replaceProject(p);
}

void TestRegionActions::cleanup()
{
    // The object actions go first because they hold a pointer to the view actions; the bench goes
    // after its users and before the root it was built on.
    m_actions.reset();
    m_views.reset();
    m_log.reset();
    m_bench.reset();
    m_root.reset();
}

// The expected picture is computed by a separate Python script from the same labels, starting
// pixel and new class, so the fill is checked against a second implementation and not against
// itself.
void TestRegionActions::relabelFillsTheConnectedArea()
{
    // Blobs of labels 1 to 3; two separate blobs of label 2 share no pixel with each other.
    QImage labels(W, H, QImage::Format_Indexed8);
    labels.setColorCount(256);
    labels.fill(0);
    // The fixed seed gives the same picture on each run, since the standard prescribes the numbers
    // this generator yields.
    std::mt19937 gen(5);
    for (int k = 0; k < 18; ++k) {
        // x lies in 0 to 23, y in 0 to 15, the width in 1 to 6 and the height in 1 to 4. A blob
        // may reach over the edge, so the loops below clip it.
        const int x = int(gen() % W), y = int(gen() % H), w = 1 + int(gen() % 6), h = 1 + int(gen() % 4);
        const int label = 1 + int(gen() % 3);
        for (int yy = y; yy < std::min(H, y + h); ++yy)
            for (int xx = x; xx < std::min(W, x + w); ++xx)
                labels.setPixel(xx, yy, uint(label));
    }
    int col = -1, row = -1;
    // Finds the first pixel of label 2 in raster order as the place to start the fill; the check
    // after the loop fails the test if the picture has none.
    for (int y = 0; y < H && col < 0; ++y)
        for (int x = 0; x < W; ++x)
            if (labels.pixelIndex(x, y) == 2) {
                col = x;
                row = y;
                break;
            }
    QVERIFY(col >= 0);
    QFile raw(m_dir.filePath(QStringLiteral("labels.raw")));
    QVERIFY(raw.open(QIODevice::WriteOnly));
    // Written line by line with exactly W bytes each, since QImage may pad its lines. The file has
    // 24 * 16 = 384 bytes.
    for (int y = 0; y < H; ++y)
        raw.write(reinterpret_cast<const char *>(labels.constScanLine(y)), W);
    raw.close();
    QProcess py;
    // VEXA_PYTHON can name another interpreter. The script is given no output path; its result is
    // read from expected.raw in the directory of the input file. The last argument is the new
    // label, 3.
    py.start(qEnvironmentVariable("VEXA_PYTHON", QStringLiteral("/usr/bin/python3")),
             {QStringLiteral(VEXA_TEST_DIR "/relabel_oracle.py"), raw.fileName(), QString::number(W),
              QString::number(H), QString::number(col), QString::number(row), QStringLiteral("3")});
    // Also false when the interpreter could not be started, so the exit code is looked at only
    // after a real run.
    QVERIFY(py.waitForFinished(60000));
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
    QFile expectedFile(m_dir.filePath(QStringLiteral("expected.raw")));
    QVERIFY(expectedFile.open(QIODevice::ReadOnly));
    const QByteArray expected = expectedFile.readAll();

    // The fill works on layer 1, the labels; relabelRefusals() shows that it does nothing on layer
    // 2.
    m_views->setLabelLayerShown(1);
    m_view->setLabelImage(labels);
    m_view->lastCol = col;
    m_view->lastRow = row;
    // The label under the cursor is set by hand because no mouse moves here. It has to fit the
    // pixel at the cursor, and the action is expected to bring it up to date afterwards.
    m_view->labelAtCursor = 2;
    // Row 3 stands for label 3, the same value the script was given.
    m_classes->setCurrentRow(3);
    m_actions->on_actionLabelRegionToCurrentClass_triggered();
    const QImage result = m_view->labelImage();
    QByteArray got;
    for (int y = 0; y < H; ++y)
        got.append(reinterpret_cast<const char *>(result.constScanLine(y)), W);
    QCOMPARE(got, expected);
    QVERIFY(got != QByteArray(reinterpret_cast<const char *>(labels.constBits()), 0));
    QCOMPARE(m_view->labelAtCursor, 3);
    // The whole fill is a single undo step, however many pixels it changed.
    QCOMPARE(m_views->labelUndoList.size(), 1);
}

void TestRegionActions::relabelRefusals()
{
    QImage labels(W, H, QImage::Format_Indexed8);
    labels.setColorCount(256);
    // One big area of label 2 with an unlabelled corner. Together with class row 2 this gives the
    // cases below: (0, 0) has no label, and (5, 5) already has the chosen class.
    labels.fill(2);
    labels.setPixel(0, 0, 0);
    m_view->setLabelImage(labels);
    m_classes->setCurrentRow(2);
    struct Case {
        int layer, col, row;
    };
    // Not the labels layer; an unlabelled pixel; a pixel of the current class already.
    for (const Case &c : {Case{2, 5, 5}, Case{1, 0, 0}, Case{1, 5, 5}}) {
        m_views->setLabelLayerShown(c.layer);
        m_view->lastCol = c.col;
        m_view->lastRow = c.row;
        m_actions->on_actionLabelRegionToCurrentClass_triggered();
        QCOMPARE(m_view->labelImage(), labels);
    }
    // A refused fill must not leave an undo step either, or the next undo would appear to do
    // nothing.
    QVERIFY(m_views->labelUndoList.isEmpty());
}

void TestRegionActions::templateRegions()
{
    VexaProject *p = m_bench->project();
    QListWidget *list = m_images->imageList();
    // No template has been set yet, so the action reports this and stops.
    m_actions->on_actionAddRegionsFromTemplate_triggered();
    QCOMPARE(messages().last(), QStringLiteral("<font color=\"red\"><b>No template available</b></font>"));

    list->setCurrentRow(1);
    m_actions->on_actionObjLabSetImageAsTemplate_triggered();
    QCOMPARE(p->objRepTemplateImage, 1);
    // The list row carries a flag for the template, which has to change together with the index in
    // the project.
    QCOMPARE(list->item(1)->data(Qt::UserRole + 2).toBool(), true);
    // The regions are added after the image became the template, so the copying has to read them
    // at the time of the action.
    addRegion(1, QStringLiteral("r1"), 2, 3, 4, 5, 1);
    addRegion(1, QStringLiteral("r2"), 10, 1, 2, 2, 2);

    // The template among the selection keeps its own regions; the others get copies.
    select({0, 1, 2});
    m_actions->on_actionAddRegionsFromTemplate_triggered();
    // Three images are selected but 2 are counted, as the template does not receive its own
    // regions.
    QCOMPARE(messages().last(), QStringLiteral("Added regions from template to 2 images"));
    for (int i : {0, 2}) {
        QCOMPARE(p->image(i)->objLabCount, 2);
        // The records agree in full, class and position included, without any adjustment to the
        // receiving image.
        QCOMPARE(*p->image(i)->objLabRecords, *p->image(1)->objLabRecords);
        QCOMPARE(*p->image(i)->objLabNames, (QStringList{"r1", "r2"}));
    }
    // After the copying the view shows layer 7, though the test asked for no layer.
    QCOMPARE(m_views->labelLayerShown, 7);
    // Now they have regions: nothing changes.
    m_actions->on_actionAddRegionsFromTemplate_triggered();
    // Each refused image has its own message ahead of the closing count, so this one is searched
    // for anywhere in the log.
    QVERIFY(messages().contains(
        QStringLiteral("<font color=\"yellow\"><b>Image first already contains regions</b></font>")));
    QCOMPARE(messages().last(), QStringLiteral("Added regions from template to 0 images"));

    // Toggling the template image removes the template.
    list->setCurrentRow(1);
    // The same action both sets and clears the template: triggered on the image that already is
    // the template, it puts the index back to -1.
    m_actions->on_actionObjLabSetImageAsTemplate_triggered();
    QCOMPARE(p->objRepTemplateImage, -1);
    QCOMPARE(list->item(1)->data(Qt::UserRole + 2).toBool(), false);
}

void TestRegionActions::removingRegions()
{
    VexaProject *p = m_bench->project();
    for (int i = 0; i < 3; ++i)
        addRegion(i, QStringLiteral("r"), 1, 1, 3, 3, 1);
    // Set directly in the project, as the removal is expected to go by this index.
    p->objRepTemplateImage = 1;
    select({0, 1});
    m_actions->on_actionRemoveObjectLabels_triggered();
    // The warning about the template comes before the closing count, hence the last message but
    // one.
    QCOMPARE(messages().at(messages().size() - 2),
             QStringLiteral("<font color=\"yellow\">Template regions are not removed automatically, remove them "
                            "explicitly if required</font>"));
    QCOMPARE(messages().last(), QStringLiteral("Regions removed from 1 image."));
    QCOMPARE(p->image(0)->objLabCount, 0);
    // In a mixed selection the template is skipped without a question; image 0 loses its region
    // and image 1 keeps it.
    QCOMPARE(p->image(1)->objLabCount, 1);

    // Alone, the template loses its regions only after Yes.
    select({1});
    m_prompts.answer(int(QMessageBox::No));
    m_actions->on_actionRemoveObjectLabels_triggered();
    QCOMPARE(m_prompts.questions().last().title, QStringLiteral("Removing template regions"));
    QCOMPARE(p->image(1)->objLabCount, 1);
    // The selection is still the template alone, so the same action asks again and this time goes
    // through.
    m_prompts.answer(int(QMessageBox::Yes));
    m_actions->on_actionRemoveObjectLabels_triggered();
    QCOMPARE(p->image(1)->objLabCount, 0);

    // Renaming a region in the view to its own name is refused.
    m_actions->setObjLabToImageWidget(p->image(2));
    // The rename works on the regions handed to the view and on the one under the pointer, so both
    // have to be set first. Image 2 was not part of the removals and still has its region.
    m_view->hoveredObjLab = 0;
    m_prompts.answer(QStringLiteral("r"));
    m_actions->on_actionObjLabSetName_triggered();
    QCOMPARE(messages().last(), QStringLiteral("<font color=\"red\"><b>Cannot change object 'r' name to 'r'"));
    m_prompts.answer(QStringLiteral("s"));
    m_actions->on_actionObjLabSetName_triggered();
    QCOMPARE(p->image(2)->objLabName(0), QStringLiteral("s"));
}

// Takes a classified picture through objects to regions and back: regions made from the objects
// must match those same objects perfectly, which makes all counts of the confusion matrix
// predictable.
void TestRegionActions::regionsFromObjectsMatchThemExactly()
{
    VexaProject *p = m_bench->project();
    VexaClassifier *classifier = vexaGiveTrainedClassifier(p, {qRgb(0, 0, 0), qRgb(200, 0, 0), qRgb(0, 200, 0)});
    // With a minimum size of 1 even the single-pixel object counts; the other two have 24 and 15
    // pixels.
    p->segmenter->setMinObjectSize(1);
    p->segmenter->setDecisions(classifier->classNames, false, p->classNames, p->classForeground);
    // Three objects: two fruits and a leaf, one of them a single pixel.
    m_decisions = QImage(W, H, QImage::Format_Indexed8);
    // The picture holds values from 0 to 2, one below the rows of the class list: fruit is 1 here
    // and row 2 there, leaf is 2 here and class 3 in the region records.
    m_decisions.setColorCount(3);
    m_decisions.fill(0);
    for (int y = 2; y < 6; ++y)
        for (int x = 3; x < 9; ++x)
            m_decisions.setPixel(x, y, 1);
    for (int y = 9; y < 14; ++y)
        for (int x = 12; x < 15; ++x)
            m_decisions.setPixel(x, y, 2);
    m_decisions.setPixel(20, 1, 1);
    // The image is not turned, so the view's and the cube's decision pictures are the same.
    p->imageCache.insert(p->decisionKey(0, false), new VexaCacheItem(new QImage(m_decisions)), 1);
    p->imageCache.insert(p->decisionKey(0, true), new VexaCacheItem(new QImage(m_decisions)), 1);
    p->currentImage = 0;
    m_images->imageList()->setCurrentRow(0);
    select({0});
    m_classes->setCurrentRow(2); // fruit
    // The dialog is answered by clicking its button for the current class. All three regions thus
    // become fruit, the one around the leaf object too, which is why its class is corrected
    // further down.
    m_prompts.answerDialog([](QDialog &dialog) {
        dialog.findChild<QPushButton *>(QStringLiteral("currentClass"))->click();
        return dialog.result();
    });
    m_actions->on_actionAddRegionsFromCurrentObjects_triggered();
    QCOMPARE(messages().last(), QStringLiteral("Added 3 regions from objects to 1 image"));
    VexaImage *image = p->image(0);
    QCOMPARE(image->objLabCount, 3);
    QCOMPARE(*image->objLabNames, (QStringList{"obj1", "obj2", "obj3"}));
    int x = 0, y = 0, w = 0, h = 0;
    // Objects come in raster order of their first pixel: the single pixel first.
    image->objLabRect(0, &x, &y, &w, &h);
    // Width and height count pixels, so a single pixel gives 1 by 1. The fruit object starting in
    // row 2 comes second and the leaf object starting in row 9 third, at index 2.
    QCOMPARE(QRect(x, y, w, h), QRect(20, 1, 1, 1));

    // Give the leaf region its own class: every region finds its object with an IoU of exactly 1.
    (*image->objLabRecords)[2 * 6 + 5] = 3;
    int shownImages = -1;
    QVector<int> shownCounts;
    QStringList shownNames;
    m_actions->showObjConfmat = [&](int n, const int *counts, const QStringList &names, int images) {
        // Copies the numbers out of the callback's plain pointer. For n classes there are n * (n +
        // 3) numbers followed by 3 * (n + 2), together n * (n + 6) + 6; for 2 classes that is 10 +
        // 12 = 22.
        shownCounts = QVector<int>(counts, counts + n * (n + 6) + 6);
        shownNames = names;
        shownImages = images;
    };
    // Gives the actions the image count of the last matrix shown, or -1 before there was one.
    m_actions->objConfmatImageCount = [&]() { return shownImages; };
    // Emptied so that the first message below belongs to the matrix and not to the region
    // creation.
    m_log->clear();
    m_actions->on_actionObjectConfmat_triggered();
    const QStringList log = messages();
    QCOMPARE(log.value(0), QStringLiteral("Creating object confusion matrix (minIoU=0.5)"));
    // The background class has no row in the matrix, so there are 2 classes although the project
    // was set up with three names.
    QCOMPARE(shownNames, (QStringList{"fruit", "leaf"}));
    QCOMPARE(shownImages, 1);
    // The heading contains minIoU=0.5, which this filter does not catch, so exactly the three
    // region matches are counted.
    QVERIFY2(log.filter(QStringLiteral("IoU=1")).size() == 3, qPrintable(log.join(QLatin1Char('\n'))));
    // Region and object are the same pixel: the log counts the region's column and row from 0 and
    // the object's from 1.
    QVERIFY(log.contains(QStringLiteral("  * region 'obj1' (c:20,r:1,w:1,h1): matching object 1 (c:21,r:2,w:1,h:1) "
                                        "IoU=1")));
    // B is where the second block starts, 2 * 5 = 10. Rows are n + 3 = 5 wide before it and n + 2
    // = 4 wide after it.
    const int n = 2, B = n * (n + 3);
    QCOMPARE(shownCounts[0 * (n + 3) + 0], 2); // fruit regions matched by fruit objects
    QCOMPARE(shownCounts[1 * (n + 3) + 1], 1);
    // Row 2, column 2 of the second block, index 10 + 2 * 4 + 2 = 20. It holds 3, as many as there
    // are regions.
    QCOMPARE(shownCounts[B + 2 * (n + 2) + n], 3);

    // Hovering the fruit-fruit cell outlines both fruit regions and their objects.
    m_actions->showRegionsForObjConfmatHover(0, 2, 0, 0);
    // Two regions and two objects give 4 outlines; the leaf pair is not among them.
    QCOMPARE(m_view->regionCount, 4);
    // With the threshold at 1 nothing matches.
    m_actions->minimumIoU = 1.0;
    // The overlap must be greater than the threshold and not just equal to it: all regions have an
    // IoU of exactly 1, yet none matches at 1.0.
    m_actions->on_actionObjectConfmat_triggered();
    QCOMPARE(shownCounts[0], 0);
    // Row 1, column 3 of the second block, index 10 + 4 + 3 = 17. All three regions have moved
    // here from the matched cells.
    QCOMPARE(shownCounts[B + (n + 2) + n + 1], 3); // regions not found
}

QTEST_MAIN(TestRegionActions)
#include "tst_regionactions.moc"
