// Points placed from imported meta-data: one per object or on the largest, one per region in the region mode,
// the values of the dialog's rows (also with more variables than an annotation keeps), and the stops that leave
// what was placed and never the batch running.

#include "images/VexaImage.h"
#include "images/VexaPointAnnotation.h"
#include "models/VexaClassifier.h"
#include "modelui/VexaModelActions.h"
#include "objects/VexaSegmenter.h"
#include "project/VexaCacheItem.h"
#include "project/VexaProject.h"
#include "project/testkit/FakeWindow.h"
#include "project/testkit/VexaSegmentedProject.h"
#include "projectui/VexaImportPointDialog.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/testkit/VexaSelectImages.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"
#include "workbench/testkit/VexaSpiedMessages.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Runs the point import of VexaModelActions on a real workbench and project, with the dialog's
// answer scripted, and checks the points the images hold afterwards. init() builds a project of
// three images whose raw data are all zeros; the objects exist only in decision images that it
// puts into the project's cache. A test selects images, queues the dialog's table with answer()
// and then triggers the action. That order matters, because the queued answer is played while the
// action runs. The tests then read the point annotations and the messages that m_log has
// collected.
const int W = 20;
const int H = 10;

// Three fruit blocks on rows 2..5: columns 1..3, 6..9 and 13..18 (12, 16 and 24 pixels); none for an empty image.
QImage decisions(bool empty)
{
    QImage d(W, H, QImage::Format_Indexed8);
    d.fill(0);
    // Fruit pixels get index 1, the place of "fruit" in the class list init() passes; the fill
    // above leaves the rest at 0, "bg".
    if (!empty)
        for (int y = 2; y <= 5; ++y)
            for (auto [a, b] : {std::pair{1, 3}, {6, 9}, {13, 18}})
                for (int x = a; x <= b; ++x)
                    d.scanLine(y)[x] = 1;
    return d;
}

// A band-sequential uint16 ENVI image of zeros the project can add.
bool writeImage(const QString &dir, const QString &name)
{
    QFile header(QDir(dir).filePath(name + QStringLiteral(".hdr")));
    QFile data(QDir(dir).filePath(name + QStringLiteral(".raw")));
    // The chain stops at the first failure, so true means that both files were opened and written.
    // The data are 20 * 10 * 2 = 400 bytes, which must agree with the header's sizes and its
    // two-byte data type. Opening for writing truncates, so the same names can be written again
    // for the next test.
    return header.open(QIODevice::WriteOnly) &&
           header.write(QStringLiteral("ENVI\nsamples = %1\nlines = %2\nbands = 1\nheader offset = 0\nfile type = "
                                       "ENVI Standard\ndata type = 12\ninterleave = bsq\nbyte order = 0\n")
                            .arg(W)
                            .arg(H)
                            .toLatin1()) > 0 &&
           data.open(QIODevice::WriteOnly) && data.write(QByteArray(W * H * 2, 0)) > 0;
}

// One row of the dialog's table. The region stays empty when the points go by image alone, and
// values may be shorter than the project's list of variables.
struct Row {
    QString image;
    QString region;
    QList<double> values;
};

} // namespace

class TestPointImport : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs init() before and cleanup() after each test function, and for scanMode() around
    // each of its data rows, so the project is new every time. m_data and m_prompts last for the
    // whole run: an answer that a test leaves unused is not cleared here.
    void init();
    void cleanup();
    void scanMode_data();
    void scanMode();
    void noObjectKeepsPoints();
    void regionMode();
    void regionMissingStops();
    void rejected();

private:
    // The dialog's answer: its table in the given mode, accepted.
    void answer(bool regionMode, bool largest, const QList<Row> &rows);
    void select(const QList<int> &rows);
    QStringList messages() const;
    VexaProject *project() const { return m_bench->project(); }

    // The project gets a pointer to this window and the workbench one to m_prompts, so both are
    // declared before m_bench and outlive it.
    FakeWindow m_sink;
    QTemporaryDir m_data;
    std::unique_ptr<QWidget> m_root;
    // Owned by m_root, and dangling from cleanup() until the next init().
    VexaImageListWidget *m_list = nullptr;
    VexaScriptedPrompts m_prompts;
    std::unique_ptr<VexaWorkbench> m_bench;
    std::unique_ptr<VexaModelActions> m_actions;
    std::unique_ptr<QSignalSpy> m_log;
};

void TestPointImport::init()
{
    m_root = std::make_unique<QWidget>();
    m_list = new VexaImageListWidget(m_root.get());
    m_list->setObjectName(QStringLiteral("imageListWidget"));
    m_bench = std::make_unique<VexaWorkbench>(m_root.get(), &m_prompts);
    m_actions = std::make_unique<VexaModelActions>(*m_bench);
    m_log = std::make_unique<QSignalSpy>(m_bench.get(), &VexaWorkbench::messageDisplayed);
    VexaProject *p = vexaSegmentedProject(&m_sink, m_data.path(), {"bg", "fruit"});
    vexaGiveTrainedClassifier(p, {qRgb(0, 0, 0), qRgb(200, 0, 0)});
    // The smallest block has 12 pixels, far above this minimum.
    p->segmenter->setMinObjectSize(1);
    // More variables than an annotation has slots.
    for (int i = 1; i <= 12; ++i)
        p->regVarNames << QStringLiteral("v%1").arg(i);
    for (const char *name : {"a", "b", "empty"}) {
        QVERIFY(writeImage(m_data.path(), QLatin1String(name)));
        const int index = p->addImage(QLatin1String(name));
        QVERIFY(index >= 0);
        // The item appends itself to the list. Rows and project images are thus added in the same
        // order, and the tests use one number for both: 0 is "a", 1 is "b", 2 is "empty".
        new QListWidgetItem(QLatin1String(name), m_list->imageList());
        p->imageCache.insert(p->decisionKey(index, false),
                             new VexaCacheItem(new QImage(decisions(QLatin1String(name) == QLatin1String("empty")))),
                             1);
    }
    p->currentImage = 0;
    m_bench->replaceProject(p);
}

void TestPointImport::cleanup()
{
    // Reverse order of use: the actions were built on a reference to the workbench, and the
    // workbench on the root widget, which goes last and takes the list with it.
    m_actions.reset();
    m_log.reset();
    m_bench.reset();
    m_root.reset();
}

void TestPointImport::select(const QList<int> &rows)
{
    vexaSelectImages(m_list, rows);
}

QStringList TestPointImport::messages() const
{
    return vexaSpiedMessages(*m_log);
}

void TestPointImport::answer(bool regionMode, bool largest, const QList<Row> &rows)
{
    // Captured by copy, since the lambda runs after answer() has returned and the caller's
    // temporary rows are gone. The cast throws if some other dialog is opened.
    m_prompts.answerDialog([=](QDialog &d) {
        auto &dialog = dynamic_cast<VexaImportPointDialog &>(d);
        dialog.objectMode = regionMode;
        dialog.imageNames.clear();
        dialog.objectImageNames.clear();
        dialog.objectNames.clear();
        for (const Row &r : rows) {
            (regionMode ? dialog.objectImageNames : dialog.imageNames) << r.image;
            dialog.objectNames << r.region;
        }
        // The table is built from the name lists and the mode, so these are set first and the
        // value cells written afterwards.
        dialog.fillImageTable();
        auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("tableImages"));
        // Values start one column further right in the region mode: the second value of a row goes
        // to column 4 there, to column 3 otherwise.
        const int first = regionMode ? 3 : 2;
        for (int i = 0; i < rows.size(); ++i)
            for (int j = 0; j < rows[i].values.size(); ++j)
                table->setItem(i, first + j, new QTableWidgetItem(QString::number(rows[i].values[j])));
        dialog.findChild<QRadioButton *>(largest ? QStringLiteral("rbLargestObj") : QStringLiteral("rbAllObjects"))
            ->setChecked(true);
        return int(QDialog::Accepted);
    });
}

void TestPointImport::scanMode_data()
{
    QTest::addColumn<bool>("largest");
    QTest::newRow("all objects") << false;
    QTest::newRow("largest object") << true;
}

void TestPointImport::scanMode()
{
    QFETCH(bool, largest);
    QList<double> twelve;
    for (int i = 1; i <= 12; ++i)
        twelve << i * 1.5;
    select({0, 1});
    // Old points of a handled image go.
    project()->image(0)->addPointAnnotation(QStringLiteral("old"), 0, 0);
    // Image "a" gets twelve values, 1.5 to 18, of which the first ten, up to 15, must be kept; "b"
    // gets two, so its third slot must stay without a value.
    answer(false, largest, {{QStringLiteral("a"), QString(), twelve}, {QStringLiteral("b"), QString(), {7, 8}}});
    m_actions->on_actionRegImportPointMetaData_triggered();
    QVERIFY(m_prompts.allAnswersUsed());
    // Counts on across the images: with all objects "a" holds P1 to P3 and "b" P4 to P6, with the
    // largest only they hold P1 and P2.
    int name = 1;
    for (int i : {0, 1}) {
        VexaImage *image = project()->image(i);
        QCOMPARE(image->pointAnnotationCount(), largest ? 1 : 3);
        for (int k = 0; k < image->pointAnnotationCount(); ++k) {
            const VexaPointAnnotation *p = image->pointAnnotation(k);
            QCOMPARE(p->name, QStringLiteral("P%1").arg(name++));
            QVERIFY(p->y >= 2 && p->y <= 5);
            if (i == 0) {
                QCOMPARE(p->valueCount, 10);
                for (int v = 0; v < 10; ++v)
                    QCOMPARE(p->value(v), float(twelve[v]));
            } else {
                QCOMPARE(p->value(0), 7.0f);
                QCOMPARE(p->value(1), 8.0f);
                QVERIFY(!p->hasValue(2));
            }
        }
        // On the largest block, or one point on each block.
        if (largest)
            QVERIFY(image->pointAnnotation(0)->x >= 13);
        else
            QVERIFY(image->pointAnnotation(0)->x <= 3 && image->pointAnnotation(2)->x >= 13);
    }
    QVERIFY(!m_bench->batchRunning());
}

void TestPointImport::noObjectKeepsPoints()
{
    select({2});
    project()->image(2)->addPointAnnotation(QStringLiteral("kept"), 1, 1);
    // No image "gone" was added to the project, so its row must give the load error. The row for
    // "empty" finds no block, and then the old point must stay, unlike in scanMode().
    answer(false, false, {{QStringLiteral("empty"), QString(), {1}}, {QStringLiteral("gone"), QString(), {1}}});
    m_actions->on_actionRegImportPointMetaData_triggered();
    QCOMPARE(project()->image(2)->pointAnnotationCount(), 1);
    QCOMPARE(project()->image(2)->pointAnnotation(0)->name, QStringLiteral("kept"));
    QVERIFY(messages().contains(QStringLiteral("<font color=\"red\">Failed to load image</font>")));
}

// Six numbers describe a region. The middle block spans columns 6 to 9 and rows 2 to 5, so its
// centroid is at column 7.5, row 3.5. A region without an object costs a warning and its own
// point, while the point of r1 stays.
void TestPointImport::regionMode()
{
    // Region r1 holds the middle block's centroid, r2 covers no centroid strictly inside.
    const qint32 records[] = {0, 5, 1, 6, 6, 1, 1, 0, 0, 20, 2, 1};
    // The image takes the lists.
    project()->image(0)->setObjLab(2, records, new QStringList{QStringLiteral("r1"), QStringLiteral("r2")},
                                   new QStringList{QString(), QString()});
    select({0});
    answer(true, false,
           {{QStringLiteral("a"), QStringLiteral("r1"), {4}}, {QStringLiteral("a"), QStringLiteral("r2"), {5}}});
    m_actions->on_actionRegImportPointMetaData_triggered();
    VexaImage *image = project()->image(0);
    QCOMPARE(image->pointAnnotationCount(), 1);
    QVERIFY(image->pointAnnotation(0)->x >= 6 && image->pointAnnotation(0)->x <= 9);
    QCOMPARE(image->pointAnnotation(0)->value(0), 4.0f);
    QVERIFY(messages().contains(QStringLiteral("<font color=\"yellow\"><b>In image 'a', no matching object found for "
                                               "object label region r2</b></font>")));
}

void TestPointImport::regionMissingStops()
{
    const qint32 records[] = {0, 5, 1, 6, 6, 1};
    for (int i : {0, 1})
        project()->image(i)->setObjLab(1, records, new QStringList{QStringLiteral("r1")}, new QStringList{QString()});
    select({0, 1});
    // The unknown region stands between two good rows: the point placed before it must remain, and
    // the row for "b" after it must not be reached.
    answer(true, false,
           {{QStringLiteral("a"), QStringLiteral("r1"), {1}},
            {QStringLiteral("a"), QStringLiteral("nope"), {2}},
            {QStringLiteral("b"), QStringLiteral("r1"), {3}}});
    QSignalSpy ended(m_bench.get(), &VexaWorkbench::batchProgressEnded);
    m_actions->on_actionRegImportPointMetaData_triggered();
    QCOMPARE(project()->image(0)->pointAnnotationCount(), 1);
    QCOMPARE(project()->image(1)->pointAnnotationCount(), 0);
    QCOMPARE(messages().last(),
             QStringLiteral("<font color=\"red\"><b>Import error: Did not find object nope in scan a</b></font>"));
    // The stop must still end the batch, and exactly once.
    QCOMPARE(ended.count(), 1);
    QVERIFY(!m_bench->batchRunning());
}

void TestPointImport::rejected()
{
    select({0});
    project()->image(0)->addPointAnnotation(QStringLiteral("kept"), 1, 1);
    m_prompts.answerDialog([](QDialog &) { return int(QDialog::Rejected); });
    m_actions->on_actionRegImportPointMetaData_triggered();
    QCOMPARE(project()->image(0)->pointAnnotationCount(), 1);
    // One dialog for the window's life.
    QPointer<VexaImportPointDialog> first = m_actions->importPointDialog;
    QVERIFY(first);
    m_prompts.answerDialog([](QDialog &) { return int(QDialog::Rejected); });
    m_actions->on_actionRegImportPointMetaData_triggered();
    QCOMPARE(m_actions->importPointDialog.data(), first.data());
}

// The Q_OBJECT class is defined in this source file, so its generated moc code has to be included
// after it.
QTEST_MAIN(TestPointImport)
#include "tst_pointimport.moc"
