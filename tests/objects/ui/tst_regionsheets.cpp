// Region sheets: the export read back with openpyxl, imports of sheets made with openpyxl (numbers, texts, a
// number as name, rounding, the 300 limit) and each parse error with its one-based row and column.

#include "images/VexaImage.h"
#include "objects/ui/VexaObjectActions.h"
#include "project/VexaProject.h"
#include "project/testkit/FakeWindow.h"
#include "vexa_paths.h"
#include "views/ui/VexaImageListWidget.h"
#include "views/ui/testkit/VexaSelectImages.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"
#include "workbench/testkit/VexaSpiedMessages.h"

#include "project/support/EnviScene.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Runs the Python helper script with a mode and a path and returns its standard output followed by
// its standard error, trimmed. A Python traceback therefore ends up in the compared value and
// shows in the failure text, which is why the exit code is not looked at. "timeout" comes back
// after 60 seconds, but also when the interpreter cannot be started, since waitForFinished() is
// false then too.
QByteArray oracle(const QString &mode, const QString &path)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VEXA_TEST_DIR "/region_oracle.py"), mode, path});
    if (!py.waitForFinished(60000))
        return "timeout";
    return (py.readAllStandardOutput() + py.readAllStandardError()).trimmed();
}

// Builds the markup the error messages are expected in. The text goes in as it is, so a caller
// whose text may hold HTML characters has to escape it first.
QString red(const QString &text)
{
    return QStringLiteral("<font color=\"red\"><b>%1</b></font>").arg(text);
}

// A region in the project's own terms, with x and y counted from zero while the sheets count from
// one. Brace lists in the tests rely on this member order. In the export, cls 1 reads "fruit", 2
// reads "leaf" and -1 reads "Unknown".
struct Region {
    QString name;
    int x, y, w, h, cls;
    QString note;
};

} // namespace

// Each test gets a fresh window, project and log from init(). The directory of sheets is filled
// once and shared, so tests that write to it use file names of their own.
class TestRegionSheets : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void exportReadByOpenpyxl();
    void exportThenImportRestores();
    void importCases();
    void importErrors_data();
    void importErrors();
    void importRefusals();
    void importListsWorkbooks();

private:
    void select(const QList<int> &rows);
    void setRegions(int image, const QList<Region> &regions);
    QList<Region> regions(int image) const;
    void importFile(const QString &path);
    QStringList messages() const;
    VexaProject *project() const { return m_bench->project(); }

    // Holds the sheets made by the script and the files the tests export, for the whole run.
    QTemporaryDir m_dir;
    FakeWindow m_sink;
    QTemporaryDir m_data;
    // Parent of the list widget and root of the workbench. It is declared before the workbench, so
    // it also outlives it when members are destroyed in reverse order.
    std::unique_ptr<QWidget> m_root;
    VexaImageListWidget *m_list = nullptr;
    VexaScriptedPrompts m_prompts;
    std::unique_ptr<VexaWorkbench> m_bench;
    std::unique_ptr<VexaObjectActions> m_actions;
    // Records each message the workbench displays; messages() reads its text from here.
    std::unique_ptr<QSignalSpy> m_log;
};

// The sheets for the import tests are all written here by one run of the script. If it prints
// anything but "ok", Qt Test skips the test functions instead of failing each one on a lacking
// file.
void TestRegionSheets::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QCOMPARE(oracle(QStringLiteral("make"), m_dir.path()), QByteArray("ok"));
}

// Builds the fixture from the outside in: widgets, workbench, actions and message spy, and then
// the project. The list widget has its object name before the workbench is given the root.
void TestRegionSheets::init()
{
    m_root = std::make_unique<QWidget>();
    m_list = new VexaImageListWidget(m_root.get());
    m_list->setObjectName(QStringLiteral("imageListWidget"));
    m_bench = std::make_unique<VexaWorkbench>(m_root.get(), &m_prompts);
    m_actions = std::make_unique<VexaObjectActions>(*m_bench);
    m_log = std::make_unique<QSignalSpy>(m_bench.get(), &VexaWorkbench::messageDisplayed);
    // Filled completely before it is handed to the workbench at the end; the test does not delete
    // it.
    auto *p = new VexaProject(14, &m_sink);
    // The colour is chosen from the number of classes before the new one is added, so each class
    // gets the colour of the position it is about to take.
    for (const char *c : {"fruit", "leaf"})
        p->addClass(QLatin1String(c), VexaProject::defaultClassColor(p->classNames.size(), 255));
    p->dataDir = m_data.path();
    // The data file has to exist before its image is added. Each image also gets a list item in
    // the same turn, which keeps list row n and image n the same thing; select() and the index
    // arguments depend on that.
    for (const char *name : {"a", "b", "c"}) {
        QVERIFY(writeEnviStub(m_data.path(), QLatin1String(name), 40, 30, 1));
        QVERIFY(p->addImage(QLatin1String(name)) >= 0);
        new QListWidgetItem(QLatin1String(name), m_list->imageList());
    }
    m_bench->replaceProject(p);
}

// Takes things down against the order of their use: the actions hold a reference to the workbench
// and the spy watches it, so both go first, and the root widget goes after the workbench built on
// it.
void TestRegionSheets::cleanup()
{
    m_actions.reset();
    m_log.reset();
    m_bench.reset();
    m_root.reset();
}

// Rows are image indices as well, because init() adds images and list items in step.
void TestRegionSheets::select(const QList<int> &rows)
{
    vexaSelectImages(m_list, rows);
}

// Replaces the regions of an image. Each region becomes six integers in a row: id, x, y, width,
// height and class, with the list position as id. A second region at column 9, row 0, size 1 x 2
// and without a class gives 1, 9, 0, 1, 2, -1. An empty list clears the image, which the tests do
// before an import.
void TestRegionSheets::setRegions(int image, const QList<Region> &list)
{
    std::vector<qint32> records;
    auto *names = new QStringList;
    auto *notes = new QStringList;
    for (int i = 0; i < list.size(); ++i) {
        const Region &r = list[i];
        records.insert(records.end(), {i, r.x, r.y, r.w, r.h, r.cls});
        *names << r.name;
        *notes << r.note;
    }
    // The two string lists are handed over and not deleted here, while the record buffer is a
    // local that is gone once this function returns.
    project()->image(image)->setObjLab(list.size(), records.data(), names, notes);
}

// Reads the regions back through the accessors of the image, so a test compares what other code
// would see. The id is not part of Region and has to be checked in the raw records.
QList<Region> TestRegionSheets::regions(int index) const
{
    QList<Region> out;
    VexaImage *image = project()->image(index);
    for (int k = 0; k < image->objLabCount; ++k) {
        Region r;
        image->objLabRect(k, &r.x, &r.y, &r.w, &r.h);
        r.cls = image->objLabClass(k);
        r.name = image->objLabName(k);
        r.note = image->objLabNote(k);
        out << r;
    }
    return out;
}

QStringList TestRegionSheets::messages() const
{
    return vexaSpiedMessages(*m_log);
}

// Runs one import from a clean log, so that messages() afterwards holds only what this import
// said. The path must be queued before the slot runs, because the slot asks for the file while it
// is running.
void TestRegionSheets::importFile(const QString &path)
{
    m_log->clear();
    m_prompts.answer(path);
    m_actions->on_actionImportObjectLabels_triggered();
}

// Image "b" is selected but has no regions. It still counts in the message, which says 3 images,
// yet it gets no row in the sheet.
void TestRegionSheets::exportReadByOpenpyxl()
{
    setRegions(0, {{QStringLiteral("r1"), 0, 4, 5, 6, 1, QStringLiteral("a note")},
                   {QStringLiteral("r2"), 9, 0, 1, 2, -1, QString()}});
    setRegions(2, {{QStringLiteral("c1"), 3, 3, 3, 3, 2, QString()}});
    select({0, 1, 2});
    const QString path = m_dir.filePath(QStringLiteral("out.xlsx"));
    m_prompts.answer(path);
    m_actions->on_actionExportObjectLabels_triggered();
    QCOMPARE(messages().last(), QStringLiteral("Regions for 3 images exported to '%1'").arg(path));
    // Output that is not JSON, such as a traceback or "timeout", parses to an empty object and
    // fails at the next comparison.
    const QJsonObject sheet = QJsonDocument::fromJson(oracle(QStringLiteral("read"), path)).object();
    QCOMPARE(sheet.value(QStringLiteral("sheets")).toVariant().toStringList(), QStringList{QStringLiteral("Objects")});
    // The writer adds the padding of the default font to the width in characters.
    QVERIFY(qAbs(sheet.value(QStringLiteral("widthA")).toDouble() - 40.0) < 1.0);
    // Cells are keyed "row,column" counted from zero, so "6,0" is the first cell of the seventh
    // row. Both maps sort by key, which makes their key lists comparable.
    const QVariantMap cells = sheet.value(QStringLiteral("cells")).toObject().toVariantMap();
    // The second region shows the shift of positions: x 9 and y 0 are written as column 10 and row
    // 1, while its width 1 and height 2 stay as they are.
    const QVariantMap expected{{"1,0", "version"},
                               {"1,1", "Vantelor Vexa 5.1 (23-apr-2024)"},
                               {"2,0", "format"},
                               {"2,1", "regions"},
                               {"4,1", "object"},
                               {"5,0", "image name"},
                               {"5,1", "name"},
                               {"5,2", "column"},
                               {"5,3", "row"},
                               {"5,4", "width"},
                               {"5,5", "height"},
                               {"5,6", "class"},
                               {"5,7", "notes"},
                               // One-based positions, classes by name, the note only where there is one.
                               {"6,0", "a"},
                               {"6,1", "r1"},
                               {"6,2", 1},
                               {"6,3", 5},
                               {"6,4", 5},
                               {"6,5", 6},
                               {"6,6", "fruit"},
                               {"6,7", "a note"},
                               {"7,0", "a"},
                               {"7,1", "r2"},
                               {"7,2", 10},
                               {"7,3", 1},
                               {"7,4", 1},
                               {"7,5", 2},
                               {"7,6", "Unknown"},
                               {"8,0", "c"},
                               {"8,1", "c1"},
                               {"8,2", 4},
                               {"8,3", 4},
                               {"8,4", 3},
                               {"8,5", 3},
                               {"8,6", "leaf"}};
    // Comparing the complete key lists also catches cells that should be empty, such as "7,7" for
    // the region without a note. The values are compared as text because JSON numbers arrive as
    // doubles and the expected ones are integers.
    QCOMPARE(cells.keys(), expected.keys());
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QVERIFY2(cells.value(it.key()).toString() == it.value().toString(), qPrintable(it.key()));
    QVERIFY(!m_bench->batchRunning());
}

void TestRegionSheets::exportThenImportRestores()
{
    const QList<Region> a{{QStringLiteral("r1"), 0, 4, 5, 6, 1, QStringLiteral("a note")},
                          {QStringLiteral("r2"), 9, 0, 1, 2, 2, QString()}};
    setRegions(0, a);
    // Gets id 0 here, but it is the third row of the sheet, so it must come back with id 2.
    setRegions(1, {{QStringLiteral("b1"), 1, 1, 1, 1, 0, QString()}});
    select({0, 1});
    // Typed without a suffix, the name is saved as a workbook of the XML kind.
    const QString path = m_dir.filePath(QStringLiteral("round.xlsx"));
    m_prompts.answer(m_dir.filePath(QStringLiteral("round")));
    m_actions->on_actionExportObjectLabels_triggered();
    // Import refuses images that still have regions, so both are emptied before the file is read
    // back.
    setRegions(0, {});
    setRegions(1, {});
    importFile(path);
    QCOMPARE(messages().last(), QStringLiteral("Imported 3 regions"));
    QCOMPARE(regions(0).size(), 2);
    for (int k = 0; k < 2; ++k) {
        const Region r = regions(0)[k];
        QCOMPARE(r.name, a[k].name);
        QCOMPARE(QRect(r.x, r.y, r.w, r.h), QRect(a[k].x, a[k].y, a[k].w, a[k].h));
        QCOMPARE(r.cls, a[k].cls);
        QCOMPARE(r.note, a[k].note);
    }
    // Ids are the rows' running numbers in the sheet.
    QCOMPARE(project()->image(1)->objLabRecords->at(0), 2);
    // Index 0 is a real class and must survive the way through its name, as distinct from -1 for
    // no class.
    QCOMPARE(regions(1).first().cls, 0);
}

// Covers a sheet with mixed content, one over the limit and one without regions, all read into the
// same project. The regions are cleared in between, as import would otherwise refuse.
void TestRegionSheets::importCases()
{
    select({0, 2});
    importFile(m_dir.filePath(QStringLiteral("good.xlsx")));
    // Row "b" is for an image not selected, "zzz" for none; the row with a number in column 0 ends the data.
    QCOMPARE(messages(),
             (QStringList{QStringLiteral("2 regions imported for image 'a'"), QStringLiteral("Imported 2 regions")}));
    const QList<Region> got = regions(0);
    QCOMPARE(got[0].name, QStringLiteral("r1"));
    QCOMPARE(QRect(got[0].x, got[0].y, got[0].w, got[0].h), QRect(2, 3, 5, 6));
    QCOMPARE(got[0].note, QStringLiteral("note 1"));
    // A number as name; 0.5 rounds up to column 1; the text "0" gives row -1.
    QCOMPARE(got[1].name, QStringLiteral("12"));
    QCOMPARE(QPoint(got[1].x, got[1].y), QPoint(0, -1));
    QCOMPARE(got[1].cls, project()->classNames.indexOf(QStringLiteral("leaf")));
    QCOMPARE(regions(2).size(), 0);

    setRegions(0, {});
    select({0});
    importFile(m_dir.filePath(QStringLiteral("many.xlsx")));
    // Going over the limit is a message and not an error: the first 300 of the 305 rows are kept,
    // which is why the last name is "o299".
    QCOMPARE(messages().first(), QStringLiteral("More objects in image (305) than allocated (300)"));
    QCOMPARE(regions(0).size(), 300);
    QCOMPARE(regions(0).last().name, QStringLiteral("o299"));

    setRegions(0, {});
    importFile(m_dir.filePath(QStringLiteral("empty.xlsx")));
    QCOMPARE(messages().last(), QStringLiteral("<font color=\"yellow\">No regions imported</font>"));
    QVERIFY(!m_bench->batchRunning());
}

void TestRegionSheets::importErrors_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    // The test name also selects the file, so each name must match a sheet the script writes. The
    // row is 8 throughout: data begins in the seventh row and the faulty row comes after a good
    // one.
    auto row = [](const char *name, const QString &text, int column) {
        QTest::newRow(name) << QStringLiteral("err_%1.xlsx").arg(QLatin1String(name))
                            << red(QStringLiteral("Error importing regions: %1 (row: 8, column: %2)")
                                       .arg(text.toHtmlEscaped())
                                       .arg(column));
    };
    // Columns in the messages count from one, so the name, which the export test finds under
    // column 1, is column 2 here.
    row("name_bool", QStringLiteral("Error reading object name string (not a text)"), 2);
    // The value is judged after rounding: 0.4 becomes 0, which is below the first column 1, and
    // the message gives both numbers.
    row("column_rounded", QStringLiteral("Error reading column index (original value: 0.4, rounded as integer: 0)"), 3);
    row("column_text", QStringLiteral("Error reading column index as integer value (x1)"), 3);
    row("row_missing", QStringLiteral("Missing row index"), 4);
    row("width_bool", QStringLiteral("Cannot read width"), 5);
    row("height_negative", QStringLiteral("Error reading height (original value: -2, rounded as integer: -2)"), 6);
    // The blank at the end belongs to the message.
    row("class_number", QStringLiteral("Class name must be a string "), 7);
    row("class_unknown", QStringLiteral("Class 'sky' does not exist."), 7);
}

// The whole log must equal the one error, so no count of imported regions may follow it.
void TestRegionSheets::importErrors()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    select({0});
    importFile(m_dir.filePath(file));
    QCOMPARE(messages(), QStringList{message});
    // Nothing is imported, not even the good row before.
    QCOMPARE(project()->image(0)->objLabCount, 0);
}

// Goes through the refusals in turn: regions already present, a file name of the wrong kind and a
// file that does not exist.
void TestRegionSheets::importRefusals()
{
    select({0, 1});
    // One selected image with a region is enough to refuse the import, although image "a" is
    // empty.
    setRegions(1, {{QStringLiteral("old"), 1, 1, 1, 1, 1, QString()}});
    m_actions->on_actionImportObjectLabels_triggered();
    QCOMPARE(messages(), QStringList{QStringLiteral("<font color=\"yellow\"><b>Remove regions in all images where you "
                                                    "wish to import new region definition.</b></font>")});
    setRegions(1, {});
    importFile(m_dir.filePath(QStringLiteral("good.csv")));
    QVERIFY(messages().last().startsWith(red(QStringLiteral("Error -1:")) + QStringLiteral("\n the file name")));
    importFile(m_dir.filePath(QStringLiteral("missing.xlsx")));
    QCOMPARE(messages().last(),
             QStringLiteral("<font color=\"red\"><b>Error opening Excel file '%1' with region definition")
                 .arg(m_dir.filePath(QStringLiteral("missing.xlsx"))));
    // Both queued paths were taken, so the two later refusals came after the file had been asked
    // for.
    QVERIFY(m_prompts.allAnswersUsed());
}

// Takes the filter from the recorded question and gives it to a real file dialog, so the test
// checks which files a user would see and not how the filter is spelled.
void TestRegionSheets::importListsWorkbooks()
{
    // The filter the import asks with, as the toolkit's own file dialog reads it on this platform.
    select({0});
    // No path is queued here, as only the question itself is of interest.
    m_actions->on_actionImportObjectLabels_triggered();
    QCOMPARE(m_prompts.questions().last().kind, QStringLiteral("open"));
    const QString filter = m_prompts.questions().last().filter;
    QTemporaryDir folder;
    for (const char *name : {"regions.xlsx", "old.xls", "notes.txt"}) {
        QFile file(folder.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QFileDialog dialog(nullptr, QString(), folder.path(), filter);
    // The toolkit's own dialog is needed because its file system model is searched for below; a
    // native dialog would not go through it.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto *model = dialog.findChild<QFileSystemModel *>();
    QVERIFY(model);
    const QModelIndex root = model->index(folder.path());
    // The model reads the folder in the background, so the count is polled. Two of the three files
    // must remain, with notes.txt filtered out.
    QTRY_COMPARE(model->rowCount(root), 2);
    QStringList listed;
    for (int i = 0; i < model->rowCount(root); ++i)
        listed << model->fileName(model->index(i, 0, root));
    listed.sort();
    QCOMPARE(listed, (QStringList{QStringLiteral("old.xls"), QStringLiteral("regions.xlsx")}));
}

QTEST_MAIN(TestRegionSheets)
#include "tst_regionsheets.moc"
