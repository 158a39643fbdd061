// The export of detected objects: the workbook read back with openpyxl against the objects scipy finds in the
// object report fixture (results_oracle.py), and the refusals before anything is written.

#include "models/VexaClassifier.h"
#include "objects/VexaSegmenter.h"
#include "objects/ui/VexaObjectActions.h"
#include "project/VexaCacheItem.h"
#include "project/VexaProject.h"
#include "project/testkit/FakeWindow.h"
#include "project/testkit/VexaSegmentedProject.h"
#include "vexa_paths.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/testkit/VexaSelectImages.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include "project/support/EnviScene.h"

#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The raw decision files of the fixture are read with these dimensions, and the stub header is
// written with them, so the three images agree in size.
const int W = 19;
const int H = 13;

QString run(const QString &script, const QStringList &args)
{
    // Both output streams are returned together, so a Python traceback shows up in the failed
    // comparison with "ok". A script that cannot be started also ends as "timeout", because
    // waitForFinished returns false for it too.
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(VEXA_TEST_DIR "/") + script} + args);
    if (!py.waitForFinished(60000))
        return QStringLiteral("timeout");
    return QString::fromUtf8(py.readAllStandardOutput() + py.readAllStandardError()).trimmed();
}

} // namespace

class TestObjectResults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void workbookMatchesScipy_data();
    void workbookMatchesScipy();
    void headerOnlyWithoutSelection();
    void refusals();

private:
    // The check for an empty log comes first because QList::last must not be called on an empty
    // list.
    QString lastMessage() const { return m_log->isEmpty() ? QString() : m_log->last().at(0).toString(); }
    void select(const QList<int> &rows);
    VexaProject *project() const { return m_bench->project(); }

    QTemporaryDir m_dir;
    FakeWindow m_sink;
    std::unique_ptr<QWidget> m_root;
    // Owned by m_root as a child widget, so it is valid only between init and cleanup.
    VexaImageListWidget *m_list = nullptr;
    std::unique_ptr<VexaScriptedPrompts> m_prompts;
    std::unique_ptr<VexaWorkbench> m_bench;
    std::unique_ptr<VexaObjectActions> m_actions;
    std::unique_ptr<QSignalSpy> m_log;
};

void TestObjectResults::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Runs once for the whole class: the script fills the folder from which init reads the
    // decisions for each test and data row.
    QCOMPARE(run(QStringLiteral("report_oracle.py"), {QStringLiteral("make"), m_dir.path()}), QStringLiteral("ok"));
}

void TestObjectResults::init()
{
    m_root = std::make_unique<QWidget>();
    m_list = new VexaImageListWidget(m_root.get());
    m_list->setObjectName(QStringLiteral("imageListWidget"));
    m_prompts = std::make_unique<VexaScriptedPrompts>();
    m_bench = std::make_unique<VexaWorkbench>(m_root.get(), m_prompts.get());
    m_actions = std::make_unique<VexaObjectActions>(*m_bench);
    // The spy is attached before the project is replaced. refusals counts on the log still being
    // empty after that and after a selection.
    m_log = std::make_unique<QSignalSpy>(m_bench.get(), &VexaWorkbench::messageDisplayed);

    VexaProject *p = vexaSegmentedProject(&m_sink, m_dir.path(), {"bg", "fruit", "leaf"});
    vexaGiveTrainedClassifier(p, {qRgb(0, 0, 0), qRgb(200, 0, 0), qRgb(0, 200, 0)});
    // The minimum of one pixel keeps small objects in the export, so that they take part in the
    // comparison with scipy.
    p->segmenter->setMinObjectSize(1);
    // The middle image has neither a cube nor decisions.
    QVERIFY(writeEnviStub(m_dir.path(), QStringLiteral("nocube"), W, H, 4, false));
    // Images and list items are added in step, so list row and image index are the same number:
    // scene 0, nocube 1, second 2.
    for (const char *name : {"scene", "nocube", "second"}) {
        const int index = p->addImage(QLatin1String(name));
        new QListWidgetItem(QLatin1String(name), m_list->imageList());
        const QString raw = m_dir.filePath(QStringLiteral("decisions_%1.raw").arg(QLatin1String(name)));
        // Leaves the loop body only after the list item exists, otherwise the rows behind this
        // image would no longer match the image indexes.
        if (!QFile::exists(raw))
            continue;
        const QImage decisions = vexaReadDecisions(raw, W, H);
        QVERIFY2(!decisions.isNull(), qPrintable(raw));
        // The decisions come from the fixture's raw file and are stored under the image's own
        // decision key, so the expected objects do not depend on what the classifier would
        // compute.
        p->imageCache.insert(p->decisionKey(index, false), new VexaCacheItem(new QImage(decisions)), 1);
    }
    QCOMPARE(p->images.size(), 3);
    // One image of the other set, so that the workbook has to tell training from test; the oracle
    // is given "second:test:2" for it.
    p->setImageTest(2, true);
    p->currentImage = 0;
    m_bench->replaceProject(p);
}

void TestObjectResults::cleanup()
{
    // Users go before what they use: the actions hold a reference to the workbench, the spy
    // watches it, and the workbench was built on the root widget and the prompts.
    m_actions.reset();
    m_log.reset();
    m_bench.reset();
    m_root.reset();
    m_prompts.reset();
}

void TestObjectResults::select(const QList<int> &rows)
{
    vexaSelectImages(m_list, rows);
}

void TestObjectResults::workbookMatchesScipy_data()
{
    QTest::addColumn<int>("mask");
    QTest::newRow("all foreground") << 2;
    QTest::newRow("each foreground") << 1;
}

void TestObjectResults::workbookMatchesScipy()
{
    QFETCH(int, mask);
    // Mask 2 takes the foreground classes together and mask 1 takes each class by itself, so the
    // two rows expect different objects from the same decisions.
    project()->segmenter->objMask = mask;
    select({0, 1, 2});
    const QString path = m_dir.filePath(QStringLiteral("results%1.xlsx").arg(mask));
    // The file name has to be queued before the action is triggered, as the export asks for it
    // while it runs.
    m_prompts->answer(path);
    m_actions->on_actionExportObjectResults_triggered();
    // The image without decisions has no rows and no number, and is not counted as exported: the last image is
    // the second one exported.
    QCOMPARE(lastMessage(), QStringLiteral("2 image results exported to '%1'").arg(path));
    // An image argument reads name, set and number among the exported images. The image at index 2
    // therefore carries the number 2 and not 3, since nocube in between was skipped.
    QCOMPARE(run(QStringLiteral("results_oracle.py"),
                 {path, QString::number(mask), QStringLiteral("scene:training:1"), QStringLiteral("second:test:2")}),
             QStringLiteral("ok"));
    QVERIFY(!m_bench->batchRunning());
}

void TestObjectResults::headerOnlyWithoutSelection()
{
    // init selects no row, and none is selected here. An empty selection is not refused: a
    // workbook is still written, and the oracle checks it without image arguments.
    project()->segmenter->objMask = 2;
    // Typed without a suffix, the name is saved as a workbook of the XML kind.
    const QString path = m_dir.filePath(QStringLiteral("empty.xlsx"));
    m_prompts->answer(m_dir.filePath(QStringLiteral("empty")));
    m_actions->on_actionExportObjectResults_triggered();
    QCOMPARE(lastMessage(), QStringLiteral("0 image results exported to '%1'").arg(path));
    QCOMPARE(run(QStringLiteral("results_oracle.py"), {path, QStringLiteral("2")}), QStringLiteral("ok"));
}

void TestObjectResults::refusals()
{
    select({0});
    // Cancelled: nothing written, nothing said.
    m_prompts->answer(QString());
    m_actions->on_actionExportObjectResults_triggered();
    QVERIFY(m_log->isEmpty());

    const QString csv = m_dir.filePath(QStringLiteral("results.csv"));
    m_prompts->answer(csv);
    m_actions->on_actionExportObjectResults_triggered();
    // The message is rich text, so the quotes around the endings arrive as HTML entities.
    QVERIFY2(lastMessage().startsWith(QStringLiteral("<font color=\"red\"><b>Error -1:</b></font>\n the file name "
                                                     "ends neither in &quot;.xlsx&quot; nor in &quot;.xls&quot;: ")),
             qPrintable(lastMessage()));
    // The ending is compared case-sensitively.
    m_prompts->answer(m_dir.filePath(QStringLiteral("results.XLSX")));
    m_actions->on_actionExportObjectResults_triggered();
    // The file name tells this refusal from the one for results.csv, which lastMessage would still
    // return if nothing new had been logged.
    QVERIFY(lastMessage().contains(QStringLiteral("results.XLSX")));

    // A folder that does not exist: the failure is reported, not an export.
    const QString lost = m_dir.filePath(QStringLiteral("no/such/dir/r.xlsx"));
    m_prompts->answer(lost);
    m_actions->on_actionExportObjectResults_triggered();
    QVERIFY2(lastMessage().startsWith(QStringLiteral("<font color=\"red\"><b>Cannot write the Excel file")),
             qPrintable(lastMessage()));
    QVERIFY(!QFile::exists(lost));
    QVERIFY(!m_bench->batchRunning());

    // A background class that the classifier does not know stops before the question.
    project()->segmenter->backgroundDecName = QStringLiteral("sky");
    // Without clearing, lastMessage could return the message about the missing folder. No answer
    // is queued for this run because it has to stop before it asks.
    m_log->clear();
    m_actions->on_actionExportObjectResults_triggered();
    QVERIFY2(lastMessage().startsWith(QStringLiteral("<font color=\"red\"><b>Segmentation error: ")),
             qPrintable(lastMessage()));
    // Four answers were queued above, the empty one included. Each must have been taken by its own
    // run, which shows that those refusals came after the question.
    QVERIFY(m_prompts->allAnswersUsed());
}

QTEST_MAIN(TestObjectResults)
#include "tst_objectresults.moc"
