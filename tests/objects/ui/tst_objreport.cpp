// The object report exports of the window: the workbook read back with openpyxl and the XML document checked
// with xmllint and lxml, both against numpy on the same cubes (report_oracle.py); the refusals of the checks and
// the failures of a run, which leave the target file as it was.

#include "images/VexaSpectralCube.h"
#include "models/VexaClassifier.h"
#include "objects/VexaObjRepItem.h"
#include "objects/VexaSegmenter.h"
#include "objects/ui/VexaObjRepWidget.h"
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
#include "workbench/testkit/VexaSpiedMessages.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Size of the fixture's images; the raw decision files are read with it.
const int W = 19;
const int H = 13;

// The markup the window puts around an error. Building the expected text here lets the tests
// compare whole messages, tags included.
QString red(const QString &text)
{
    return QStringLiteral("<font color=\"red\"><b>%1</b></font>").arg(text);
}

} // namespace

class TestObjReport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void workbookMatchesNumpy();
    void xmlMatchesNumpy();
    void oneAndNoImages();
    void refusedBeforeTheFile_data();
    void refusedBeforeTheFile();
    void regionChecks();
    void failedRunKeepsTheTarget_data();
    void failedRunKeepsTheTarget();

private:
    VexaProject *project() const { return m_bench->project(); }
    QStringList messages() const;
    void select(const QList<int> &rows);
    void representations(const QList<int> &kinds);
    QString oracle(const QString &mode, const QString &file);

    // One folder serves the whole run, so a test that moves a fixture file must put it back for
    // the tests and rows that follow.
    QTemporaryDir m_dir;
    FakeWindow m_sink;
    std::unique_ptr<VexaScriptedPrompts> m_promptsOwned;
    // Plain pointer to the object in m_promptsOwned, set in init and valid until cleanup.
    VexaScriptedPrompts *m_prompts = nullptr;
    std::unique_ptr<QWidget> m_root;
    VexaImageListWidget *m_list = nullptr;
    VexaObjRepWidget *m_panel = nullptr;
    std::unique_ptr<VexaWorkbench> m_bench;
    std::unique_ptr<VexaObjectActions> m_actions;
    std::unique_ptr<QSignalSpy> m_log;
    // The image indexes the actions asked to show, in order.
    QList<int> m_shown;
};

void TestObjReport::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QCOMPARE(oracle(QStringLiteral("make"), m_dir.path()), QStringLiteral("ok"));
}

QString TestObjReport::oracle(const QString &mode, const QString &file)
{
    QProcess py;
    QStringList args{QStringLiteral(VEXA_TEST_DIR "/report_oracle.py"), mode, file};
    // For "make" the file argument is the fixture folder itself. The other modes get the exported
    // file first and then the folder, where the cubes to compare with are.
    if (mode != QLatin1String("make"))
        args << m_dir.path();
    py.start(QStringLiteral("/usr/bin/python3"), args);
    if (!py.waitForFinished(60000))
        return QStringLiteral("timeout");
    // Error output is part of the answer, so a failing script shows its reason in the comparison
    // with "ok".
    return QString::fromUtf8(py.readAllStandardOutput() + py.readAllStandardError()).trimmed();
}

void TestObjReport::init()
{
    m_root = std::make_unique<QWidget>();
    m_list = new VexaImageListWidget(m_root.get());
    m_list->setObjectName(QStringLiteral("imageListWidget"));
    // The panel becomes a child of the root before the workbench is built on it, and it is handed
    // the project when replaceProject runs at the end of init.
    m_panel = new VexaObjRepWidget(m_root.get());
    m_panel->setObjectName(QStringLiteral("objRepWidget"));
    m_promptsOwned = std::make_unique<VexaScriptedPrompts>();
    m_prompts = m_promptsOwned.get();
    m_bench = std::make_unique<VexaWorkbench>(m_root.get(), m_prompts);
    m_actions = std::make_unique<VexaObjectActions>(*m_bench);
    // The test object lives through all the tests, so the indexes recorded by the one before must
    // go.
    m_shown.clear();
    // Recording takes the place of showing, so the tests can check which images a run switched to
    // and which it went back to.
    m_actions->showImage = [this](int i) { m_shown << i; };
    m_log = std::make_unique<QSignalSpy>(m_bench.get(), &VexaWorkbench::messageDisplayed);

    VexaProject *p = vexaSegmentedProject(&m_sink, m_dir.path(), {"bg", "fruit", "leaf"});
    vexaGiveTrainedClassifier(p, {qRgb(0, 0, 0), qRgb(200, 0, 0), qRgb(0, 200, 0)});
    // The project has two foreground classes, fruit and leaf, and the each-foreground mode would
    // refuse the export for that; refusedBeforeTheFile sets mask 1 to get this refusal.
    p->segmenter->objMask = 2;
    p->segmenter->setMinObjectSize(1);
    for (const char *name : {"scene", "second"}) {
        const int index = p->addImage(QLatin1String(name));
        QVERIFY(index >= 0);
        const QString raw = m_dir.filePath(QStringLiteral("decisions_%1.raw").arg(QLatin1String(name)));
        const QImage decisions = vexaReadDecisions(raw, W, H);
        QVERIFY2(!decisions.isNull(), qPrintable(raw));
        // The decisions are taken from the fixture under the image's own key, so the measured
        // objects do not depend on a classifier run.
        p->imageCache.insert(p->decisionKey(index, false), new VexaCacheItem(new QImage(decisions)), 1);
        new QListWidgetItem(QLatin1String(name), m_list->imageList());
    }
    // Not the first image, so that going back to it after a run shows in m_shown: a run over both
    // gives 0, 1 and then 1 again.
    p->currentImage = 1;
    m_bench->replaceProject(p);
}

void TestObjReport::cleanup()
{
    // The actions and the spy refer to the workbench, and the workbench to the root widget and the
    // prompts, so they are taken down in this order.
    m_actions.reset();
    m_log.reset();
    m_bench.reset();
    m_root.reset();
    m_promptsOwned.reset();
}

QStringList TestObjReport::messages() const
{
    return vexaSpiedMessages(*m_log);
}

void TestObjReport::select(const QList<int> &rows)
{
    vexaSelectImages(m_list, rows);
}

void TestObjReport::representations(const QList<int> &kinds)
{
    for (int kind : kinds) {
        VexaObjRepItem *item = project()->addObjRep(kind, QStringLiteral("rep%1").arg(kind));
        // Kind 5 measures a named class, and without the name the export is refused with "class
        // name not defined".
        if (kind == 5)
            item->setParameter(QStringLiteral("className"), QStringLiteral("fruit"));
    }
}

void TestObjReport::workbookMatchesNumpy()
{
    // The panel was handed the project when it was replaced.
    representations({1, 33, 5, 6, 32, 31, 4});
    // The representations were added straight to the project, so the panel has to be refilled
    // before its list can show them.
    m_panel->updateFromProject();
    QCOMPARE(m_panel->representationList()->count(), 7);
    select({0, 1});
    const QString path = m_dir.filePath(QStringLiteral("report.xlsx"));
    m_prompts->answer(path);
    m_actions->on_actionExportObjRep_triggered();
    // Exactly one question, which the queued path answers; its title tells the workbook export
    // from the XML one.
    QCOMPARE(m_prompts->questions().size(), 1);
    QCOMPARE(m_prompts->questions().at(0).title, QStringLiteral("Save Excel file"));
    QCOMPARE(messages().last(), QStringLiteral("Object representation extracted from 2 images"));
    QCOMPARE(oracle(QStringLiteral("xlsx"), path), QStringLiteral("ok"));
    // Both images were shown, then the one current before the run again; their cubes left the cache.
    QCOMPARE(m_shown, (QList<int>{0, 1, 1}));
    QVERIFY(!m_bench->batchRunning());
}

void TestObjReport::xmlMatchesNumpy()
{
    representations({1, 33, 6, 4, 32, 31});
    select({0, 1});
    const QString path = m_dir.filePath(QStringLiteral("report.xml"));
    m_prompts->answer(path);
    m_actions->on_actionExportObjRepXML_triggered();
    QCOMPARE(m_prompts->questions().at(0).title, QStringLiteral("XML file"));
    QCOMPARE(messages().last(), QStringLiteral("Object representation extracted from 2 images"));
    QCOMPARE(oracle(QStringLiteral("xml"), path), QStringLiteral("ok"));
}

void TestObjReport::oneAndNoImages()
{
    representations({1, 4});
    // Row 1 is also the current image.
    select({1});
    const QString one = m_dir.filePath(QStringLiteral("one.xml"));
    m_prompts->answer(one);
    m_actions->on_actionExportObjRepXML_triggered();
    QCOMPARE(messages().last(), QStringLiteral("Object representation extracted from 1 image"));
    // One image is not switched to; the current one is shown again at the end.
    QCOMPARE(m_shown, QList<int>{1});

    // No selection is not an error: both exports write a file without images and report 0.
    select({});
    // Typed without a suffix, the name is saved as a workbook of the XML kind.
    const QString none = m_dir.filePath(QStringLiteral("none"));
    m_prompts->answer(none);
    m_actions->on_actionExportObjRep_triggered();
    QCOMPARE(messages().last(), QStringLiteral("Object representation extracted from 0 images"));
    QVERIFY(QFile::exists(none + QStringLiteral(".xlsx")));
    const QString noneXml = m_dir.filePath(QStringLiteral("none.xml"));
    m_prompts->answer(noneXml);
    m_actions->on_actionExportObjRepXML_triggered();
    QFile f(noneXml);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray xml = f.readAll();
    QVERIFY(xml.contains("<images count=\"0\"/>"));
    // The blank after the name matters: "<image" alone would also match the "<images" element
    // found above.
    QVERIFY(!xml.contains("<image "));
}

void TestObjReport::refusedBeforeTheFile_data()
{
    // The number selects a case of the switch in refusedBeforeTheFile; 0 has no case and leaves
    // the project without representations.
    QTest::addColumn<int>("setup");
    QTest::addColumn<QString>("message");
    QTest::newRow("no representations") << 0 << red("No object representations defined");
    QTest::newRow("no classifier") << 1 << red("Classifier must be defined for export");
    QTest::newRow("each foreground with two classes")
        << 2
        << red("Only a single class is supported for each-foreground mode. You may set the all-foreground "
               "segmentation mode to allow multiple classes per object");
    QTest::newRow("unknown feature") << 3 << red("Cannot locate spectral feature 'ndvi'");
    QTest::newRow("class without name") << 4 << red("class name not defined");
    QTest::newRow("background class") << 5 << red("class 'bg' not flagged as foreground");
    QTest::newRow("class unknown to the classifier") << 6 << red("class 'stone' not defined in the classifier");
    QTest::newRow("no regressor") << 7 << red("Regression model not availabled");
    QTest::newRow("no regression variable") << 8 << red("Regression variable not defined");
}

void TestObjReport::refusedBeforeTheFile()
{
    QFETCH(int, setup);
    QFETCH(QString, message);
    VexaProject *p = project();
    // The other setups start with a valid representation, so that they are refused for their own
    // reason and not for an empty list.
    if (setup != 0)
        representations({1});
    VexaObjRepItem *item = nullptr;
    switch (setup) {
    case 1:
        delete p->classifier;
        // Set to null so that the export's check sees a missing classifier and not a dangling
        // pointer.
        p->classifier = nullptr;
        break;
    case 2:
        // Fruit and leaf are both foreground, one class more than this mode takes.
        p->segmenter->objMask = 1;
        break;
    case 3:
        item = p->addObjRep(3, QStringLiteral("f"));
        item->setParameter(QStringLiteral("specFeatName"), QStringLiteral("ndvi"));
        break;
    case 4:
        p->addObjRep(5, QStringLiteral("c"));
        break;
    case 5:
    case 6:
        // The classifier was set up in init, before this class was added, so "stone" is a
        // foreground class of the project that the classifier does not have. Setup 5 names "bg"
        // instead, which the classifier knows but which is not flagged.
        p->addClass(QStringLiteral("stone"), Qt::gray);
        p->setClassForeground(QStringLiteral("stone"), true);
        item = p->addObjRep(5, QStringLiteral("c"));
        item->setParameter(QStringLiteral("className"), setup == 5 ? QStringLiteral("bg") : QStringLiteral("stone"));
        break;
    case 7:
        item = p->addObjRep(20, QStringLiteral("r"));
        // With the variable named, only the regression model is missing.
        item->setParameter(QStringLiteral("regVarName"), QStringLiteral("moisture"));
        break;
    case 8:
        // Here both the variable and the model are missing, and the expected message names the
        // variable, so that check has to come first.
        p->addObjRep(20, QStringLiteral("r"));
        break;
    default:
        break;
    }
    select({0});
    m_actions->on_actionExportObjRep_triggered();
    m_actions->on_actionExportObjRepXML_triggered();
    // No answer was queued, and none may be needed: both exports have to stop before they ask for
    // a file, each with the same message.
    QCOMPARE(m_prompts->questions().size(), 0);
    QCOMPARE(messages(), (QStringList{message, message}));
}

void TestObjReport::regionChecks()
{
    VexaProject *p = project();
    representations({4});
    // Location 1: every selected image needs regions; each one without is named.
    p->objRepLocation = 1;
    p->objRepWhat = 3;
    select({0, 1});
    m_actions->on_actionExportObjRep_triggered();
    // The heading is followed by one line for each image, with its index and name.
    QCOMPARE(messages(), (QStringList{red("Some images do not have object labels defined:"), "0: scene", "1: second"}));
    // Cleared so that first() below is the heading of the XML export, which is worded differently.
    m_log->clear();
    m_actions->on_actionExportObjRepXML_triggered();
    QCOMPARE(messages().first(), red("Some images do not contain any region:"));
    QCOMPARE(m_prompts->questions().size(), 0);

    // Location 2 without a template: after the file is chosen, nothing written.
    p->objRepLocation = 2;
    // The index -1 stands for no template image.
    p->objRepTemplateImage = -1;
    m_log->clear();
    const QString path = m_dir.filePath(QStringLiteral("template.xlsx"));
    m_prompts->answer(path);
    m_actions->on_actionExportObjRep_triggered();
    QCOMPARE(messages(), QStringList{red("Template image is not defined. Select an image as a template for object "
                                         "label regions.")});
    // A template without regions.
    p->objRepTemplateImage = 1;
    m_log->clear();
    m_prompts->answer(path);
    m_actions->on_actionExportObjRep_triggered();
    // Two messages are expected now: the reason first, and the general export error last.
    QCOMPARE(messages().first(), red("No object labels defined in the template image"));
    // red() closes its tags, so the text is cut to a prefix: 21 characters of opening tags and 19
    // of text, "Error exporting dat". The error code behind it is not compared.
    QVERIFY(messages().last().startsWith(red("Error exporting data: -1: No object labels").left(40)));
    // Both runs were given this path, and neither may leave a file there.
    QVERIFY(!QFile::exists(path));
}

void TestObjReport::failedRunKeepsTheTarget_data()
{
    QTest::addColumn<bool>("xml");
    // 0 gives a file name with a refused ending, 1 takes the second cube's data away, and 2 gives
    // that cube an unsupported data type.
    QTest::addColumn<int>("failure");
    QTest::newRow("workbook, capital ending") << false << 0;
    QTest::newRow("workbook, cube missing") << false << 1;
    QTest::newRow("xml, cube missing") << true << 1;
    QTest::newRow("workbook, unsupported cube") << false << 2;
    QTest::newRow("xml, unsupported cube") << true << 2;
}

void TestObjReport::failedRunKeepsTheTarget()
{
    QFETCH(bool, xml);
    QFETCH(int, failure);
    representations({4, 1});
    select({0, 1});
    const QString path = m_dir.filePath(failure == 0 ? QStringLiteral("old.XLSX")
                                        : xml        ? QStringLiteral("old.xml")
                                                     : "old.xlsx");
    {
        // The block closes the file, so its content is on disk before the export starts.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("as it was");
    }
    // The reader looks for a data file under other endings too: the cube leaves the folder.
    const QString second = m_dir.filePath(QStringLiteral("second.raw"));
    const QString away = m_dir.filePath(QStringLiteral("away/second.raw"));
    // The rename below needs an existing target folder.
    QDir(m_dir.path()).mkpath(QStringLiteral("away"));
    if (failure == 1)
        QVERIFY(QFile::rename(second, away));
    // Only the second cube is made unusable. The first image is in order, so the failure comes
    // from within the run and not from the checks before it.
    if (failure == 2) {
        // The second image's cube, already loaded, of a sample type the measures do not take.
        VexaSpectralCube *cube = project()->loadImageCube(project()->image(1));
        QVERIFY(cube);
        cube->dataType = 3;
    }
    m_prompts->answer(path);
    if (xml)
        m_actions->on_actionExportObjRepXML_triggered();
    else
        m_actions->on_actionExportObjRep_triggered();
    // Moved back before the first comparison: a failing QCOMPARE returns from the method at once,
    // and later rows would then miss the cube.
    if (failure == 1)
        QVERIFY(QFile::rename(away, second));
    const QStringList log = messages();
    if (failure == 0) {
        QCOMPARE(log.size(), 1);
        QVERIFY(log.at(0).startsWith(red("Error -1:") + "\n the file name ends neither"));
        QVERIFY(log.at(0).contains("old.XLSX"));
    } else if (failure == 2 && !xml) {
        // The first 3 is the data type set above. Only the workbook export gives the code and the
        // reason; the XML export ends with the bare error text.
        QCOMPARE(log.last(), red("Error exporting data: -42001: Unsupported data type (3)/data layout (3) for mean "
                                 "spectra export."));
    } else {
        // The 30 characters are 21 of opening tags and "Error exp", enough to recognise the
        // message whatever follows. The joined log is printed if the check fails.
        QVERIFY2(log.last().startsWith(red("Error exporting data").left(30)), qPrintable(log.join('\n')));
        if (xml)
            QCOMPARE(log.last(), red("Error exporting data"));
    }
    // The success message contains "extracted", so a failed run must not log it even in passing.
    QVERIFY(!log.join('\n').contains("extracted"));
    QVERIFY(!m_bench->batchRunning());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The old content must survive whole, so a failed run may neither truncate nor replace the
    // file.
    QCOMPARE(f.readAll(), QByteArray("as it was"));
}

QTEST_MAIN(TestObjReport)
#include "tst_objreport.moc"
