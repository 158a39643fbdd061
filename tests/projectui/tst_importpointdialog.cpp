// The point import dialog over workbooks written by openpyxl: the rows a refresh reads (counted again in
// Python), the cell that stops it, and matching images and objects to the rows by name or regular expression.

#include "platform/spreadsheet/VexaWorkbook.h"
#include "projectui/VexaImportPointDialog.h"
#include "vexa_paths.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QCheckBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {
// points.xlsx: keys from A2 with an empty key row, a number key and a key holding "(" and ")"; texts.xlsx: the
// same with a text in the value column at B5. Prints the key rows as Python counts them.
const char *kMake = R"py(
import json, sys
import openpyxl
d = sys.argv[1]
rows = [("scan", "moisture", "fat", "object"),
        ("scanA", 1.5, 2, "obj1"),
        ("scanB", 3.25, None, "obj1"),
        (None, 9, 9, None),
        ("ScanC", 4, 5, "obj2"),
        (12345, 6, 7, 3),
        ("scanA", 8, 9, "obj2"),
        ("Scan(D)", 10, 11, "obj1")]
for name, change in (("points", None), ("texts", (5, 2, "n/a"))):
    wb = openpyxl.Workbook()
    ws = wb.active
    for row in rows:
        ws.append(row)
    if change:
        ws.cell(row=change[0], column=change[1], value=change[2])
    wb.save("%s/%s.xlsx" % (d, name))
wb = openpyxl.load_workbook(d + "/points.xlsx")
keys = [c.value for c in wb.active["A"][1:] if isinstance(c.value, (str, int, float))]
print(json.dumps([str(k) for k in keys]))
)py";

// Searches the dialog's whole widget tree by object name and type, and gives null when nothing
// fits. Callers dereference the result directly, so the names passed here must stay equal to the
// dialog's object names.
template <class T> T *child(QObject &dialog, const char *name)
{
    return dialog.findChild<T *>(QLatin1String(name));
}
} // namespace

// Drives the dialog through its widgets and checks its public state afterwards. The workbooks are
// made once in initTestCase and shared by the tests, while a Fixture gives a test its own dialog,
// so addresses and matches do not carry over.
class TstImportPointDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void refreshReadsEveryKeyRow();
    void textInValueColumnStops();
    void badAddresses_data();
    void badAddresses();
    void matching_data();
    void matching();
    void scanAndObject();
    void loading();
    void variablesKeepTheirAddresses();

private:
    // A dialog with points.xlsx loaded, variables moisture (typed "b2") and fat ("C2") and keys from A2.
    struct Fixture {
        // Declared before the dialog because the dialog is constructed with a reference to it and
        // has to be destroyed first.
        VexaScriptedPrompts prompts;
        VexaImportPointDialog dialog{prompts};
        // The order matters: the file answer is queued before the click that asks for it, and
        // setVariables runs before the addresses are typed because it makes the table rows whose
        // items are written here.
        explicit Fixture(const QString &file)
        {
            prompts.answer(file);
            child<QPushButton>(dialog, "btLoadExcel")->click();
            dialog.setVariables({QStringLiteral("moisture"), QStringLiteral("fat")});
            auto *addresses = child<QTableWidget>(dialog, "tableVarStartPoints");
            addresses->item(0, 1)->setText(QStringLiteral("b2"));
            addresses->item(1, 1)->setText(QStringLiteral("C2"));
            child<QLineEdit>(dialog, "ledKeyRange")->setText(QStringLiteral("A2"));
        }
        QString excelStatus() { return child<QLabel>(dialog, "lbStatusExcel")->text(); }
        QString imageStatus() { return child<QLabel>(dialog, "lbStatusImages")->text(); }
        QTableWidget *meta() { return child<QTableWidget>(dialog, "tableMetaData"); }
        void refresh() { child<QPushButton>(dialog, "btRefresh")->click(); }
        void match() { child<QPushButton>(dialog, "btMatch")->click(); }
    };
    QTemporaryDir dir;
    // The keys as openpyxl reads them, so the dialog's reader is compared with an independent one.
    QStringList pythonKeys;
    QString points;
};

void TstImportPointDialog::initTestCase()
{
    QVERIFY(dir.isValid());
    QProcess p;
    // VEXA_PYTHON overrides the interpreter. With -c the script sees the first extra argument as
    // sys.argv[1], which here is the temporary directory.
    p.start(qEnvironmentVariable("VEXA_PYTHON", QStringLiteral("/usr/bin/python3")),
            {QStringLiteral("-c"), QString::fromLatin1(kMake), dir.path()});
    QVERIFY(p.waitForFinished(60000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    for (const QJsonValue &v : QJsonDocument::fromJson(p.readAllStandardOutput()).array())
        pythonKeys << v.toString();
    // Eight rows are written; without the header and the row whose key is empty, six keys remain.
    // A wrong count fails here, and Qt Test then skips the test functions instead of running them
    // on bad workbooks.
    QCOMPARE(pythonKeys.size(), 6);
    points = dir.filePath(QStringLiteral("points.xlsx"));
}

void TstImportPointDialog::refreshReadsEveryKeyRow()
{
    Fixture f(points);
    // The first cells are kept as typed, so the lower-case "b2" is still lower case before a
    // refresh.
    QCOMPARE(f.dialog.firstCells, (QStringList{QStringLiteral("b2"), QStringLiteral("C2")}));
    f.refresh();
    QCOMPARE(f.excelStatus(), QStringLiteral("<b>%1 rows imported</b>").arg(pythonKeys.size()));
    // The comparison covers order, the repeated scanA and the numeric key, which must come out as
    // the text "12345".
    QCOMPARE(f.dialog.sheetKeys, pythonKeys);
    QVERIFY(!f.dialog.objectMode);
    QCOMPARE(f.meta()->rowCount(), 6);
    // One column for the key and one for each of the two variables.
    QCOMPARE(f.meta()->columnCount(), 3);
    QCOMPARE(f.meta()->horizontalHeaderItem(0)->text(), QStringLiteral("scan"));
    QCOMPARE(f.meta()->item(1, 1)->text(), QStringLiteral("3.25"));
    QVERIFY(!f.meta()->item(1, 2)); // empty cell, empty table cell
    // The empty key row is skipped without ending the read or leaving a gap: scanA, scanB and
    // ScanC take rows 0 to 2, so 12345 lands in row 3.
    QCOMPARE(f.meta()->item(3, 0)->text(), QStringLiteral("12345"));
}

void TstImportPointDialog::textInValueColumnStops()
{
    Fixture f(dir.filePath(QStringLiteral("texts.xlsx")));
    f.refresh();
    // B5 is the moisture cell of ScanC, counting the header as row 1 and the empty key row as row
    // 4. The message gives the column in upper case although the address was typed as "b2".
    QCOMPARE(f.excelStatus(), QStringLiteral("<font color=\"red\"><b>Expects a number at B5</b></font>"));
    // The row's key reached the table, not the keys.
    QCOMPARE(f.dialog.sheetKeys, (QStringList{QStringLiteral("scanA"), QStringLiteral("scanB")}));
    QCOMPARE(f.meta()->rowCount(), 3);
    QCOMPARE(f.meta()->item(2, 0)->text(), QStringLiteral("ScanC"));
}

// Each row spoils one address and leaves the other usable, so the status shows which check refused
// it. The key address has to be upper case, unlike the value address, which the fixture types as
// "b2" and other tests read successfully.
void TstImportPointDialog::badAddresses_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("status");
    QTest::newRow("key address as typed") << "a2"
                                          << "B2"
                                          << "Incorrect key address. Fill in address of the first cell containing "
                                             "string keys (image names)";
    QTest::newRow("no value address") << "A2"
                                      << ""
                                      << "Incorrect value address. Fill in address of the first cell containing "
                                         "numerical values (regression targets)";
}

void TstImportPointDialog::badAddresses()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, status);
    Fixture f(points);
    child<QLineEdit>(f.dialog, "ledKeyRange")->setText(key);
    // Row 0 is moisture; fat keeps its valid address, so one empty value address is enough to
    // refuse the refresh.
    child<QTableWidget>(f.dialog, "tableVarStartPoints")->item(0, 1)->setText(value);
    f.refresh();
    QCOMPARE(f.excelStatus(), QStringLiteral("<font color=\"red\"><b>%1</b></font>").arg(status));
    QVERIFY(f.dialog.sheetKeys.isEmpty());
}

void TstImportPointDialog::matching_data()
{
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<QString>("pattern"); // empty: exact names
    QTest::addColumn<QStringList>("images");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("matched"); // match column per row, then the first value ("" none)
    // The image number counts from 1, and the second placeholder takes the name that was looked
    // up. The closing tags are compared literally, in the order the dialog writes them.
    const QString failed =
        QStringLiteral("<font color=\"red\"><b>Image #%1 does not match with Excel meta-data (%2)</font></b>");
    // The match column shows the sheet's spelling, so "scanc" gives "ScanC". Of the two scanA rows
    // the first one supplies the value, 1.5 and not 8.
    QTest::newRow("exact, any case") << false << "" << QStringList{"SCANA", "scanc", "12345"}
                                     << "<b>3 images matched.</b>"
                                     << QStringList{"scanA", "1.5", "ScanC", "4", "12345", "6"};
    // The first image matches and keeps its values although the second one fails and turns the
    // status into an error.
    QTest::newRow("exact, case sensitive")
        << true << "" << QStringList{"scanA", "scanc"} << failed.arg(2).arg("scanc") << QStringList{"scanA", "1.5"};
    // The captured text is what gets looked up: "img_scan(d)_2" yields "scan(d)", which finds
    // Scan(D) and its 10 with the parentheses taken literally. Here the match column shows the
    // captured text, not the sheet's spelling.
    QTest::newRow("captured part") << false << "^img_(.+)_\\d+$" << QStringList{"img_scanB_01", "img_scan(d)_2"}
                                   << "<b>2 images matched.</b>" << QStringList{"scanB", "3.25", "scan(d)", "10"};
    // The pattern is found but captures nothing, so the lookup name in the message is empty. In
    // the next row the pattern is not found at all, and the message carries the image name
    // instead.
    QTest::newRow("no capture group") << false << "scan" << QStringList{"scanA"} << failed.arg(1).arg("")
                                      << QStringList{"", ""};
    QTest::newRow("pattern not found") << false << "^zzz(.)" << QStringList{"scanA"} << failed.arg(1).arg("scanA")
                                       << QStringList{};
    QTest::newRow("invalid pattern") << false << "(" << QStringList{"scanA"}
                                     << "<font color=\"red\"><b>Invalid regular expression</font></b>" << QStringList{};
}

void TstImportPointDialog::matching()
{
    QFETCH(bool, caseSensitive);
    QFETCH(QString, pattern);
    QFETCH(QStringList, images);
    QFETCH(QString, status);
    QFETCH(QStringList, matched);
    Fixture f(points);
    // Without an object address the rows come from the first list, so the two object lists can
    // stay empty.
    f.dialog.setImages(images, {}, {});
    f.refresh();
    child<QCheckBox>(f.dialog, "cbCaseSensitive")->setChecked(caseSensitive);
    child<QRadioButton>(f.dialog, pattern.isEmpty() ? "rbImageNameExact" : "rbReExp")->setChecked(true);
    child<QLineEdit>(f.dialog, "ledRegExp")->setText(pattern);
    // Matching twice: the second run starts from an empty match column.
    f.match();
    f.match();
    QCOMPARE(f.imageStatus(), status);
    QCOMPARE(f.dialog.imageRowCount, images.size());
    auto *table = child<QTableWidget>(f.dialog, "tableImages");
    // Image name, match and two variables; a second match run must not add columns.
    QCOMPARE(table->columnCount(), 4);
    for (int n = 0; n < images.size(); ++n) {
        QCOMPARE(f.dialog.imageNameAt(n), images[n]);
        const QTableWidgetItem *match = table->item(n, 1);
        // QStringList::value gives an empty string past the end, so rows may list fewer
        // expectations than images. A missing table item counts as empty as well.
        QCOMPARE(match ? match->text() : QString(), matched.value(2 * n));
        // getValues fills one float per variable, so the array must hold as many as the dialog has
        // variables, here two.
        float values[2];
        QVERIFY(f.dialog.getValues(n, values));
        // An unmatched row is still a valid row: getValues succeeds and reports the missing value
        // as NaN. It returns false just for an index outside the table, as checked after the loop.
        if (matched.value(2 * n + 1).isEmpty())
            QVERIFY(std::isnan(values[0]));
        else
            QCOMPARE(values[0], matched[2 * n + 1].toFloat());
    }
    float values[2];
    QVERIFY(!f.dialog.getValues(images.size(), values));
    QVERIFY(!f.dialog.getValues(-1, values));
}

void TstImportPointDialog::scanAndObject()
{
    Fixture f(points);
    // The second and third lists run in parallel, scan name beside object name. With an object
    // address set, the table is built from these three pairs and not from the single image.
    f.dialog.setImages({QStringLiteral("scanA")}, {"scanA", "scanA", "12345"}, {"obj1", "OBJ2", "3"});
    // Filling in an object address is what switches the dialog to object mode; lower case is
    // accepted here too.
    child<QLineEdit>(f.dialog, "lbObjectRange")->setText(QStringLiteral("d2"));
    f.refresh();
    QVERIFY(f.dialog.objectMode);
    QCOMPARE(f.excelStatus(), QStringLiteral("<b>6 rows imported</b>"));
    // Objects stay aligned with the six keys: the empty key row contributes none, and the number 3
    // becomes the text "3".
    QCOMPARE(f.dialog.sheetObjects, (QStringList{"obj1", "obj1", "obj2", "3", "obj2", "obj1"}));
    QCOMPARE(f.dialog.imageRowCount, 3);
    f.match();
    QCOMPARE(f.imageStatus(), QStringLiteral("<b>3 images matched.</b>"));
    float values[2];
    // Row 1 asks for scanA with OBJ2. Both names must fit, so the first scanA row, which has obj1,
    // is passed over for the later one with obj2.
    QVERIFY(f.dialog.getValues(1, values));
    QCOMPARE(values[0], 8.0f); // scanA's second object
    QCOMPARE(values[1], 9.0f);
    QCOMPARE(f.dialog.objectNameAt(1), QStringLiteral("OBJ2"));
    QCOMPARE(f.dialog.imageNameAt(2), QStringLiteral("12345"));

    // By pattern only the scan's first sheet row counts: its object differs, so the row stays without values.
    child<QRadioButton>(f.dialog, "rbReExp")->setChecked(true);
    // The group captures the whole scan name, so the difference from the exact run comes from how
    // the sheet row is chosen.
    child<QLineEdit>(f.dialog, "ledRegExp")->setText(QStringLiteral("(.*)"));
    f.match();
    // The count is of scan names found, so it stays at three even though row 1 ends up without
    // values.
    QCOMPARE(f.imageStatus(), QStringLiteral("<b>3 images matched.</b>"));
    QVERIFY(f.dialog.getValues(0, values));
    QCOMPARE(values[0], 1.5f);
    QVERIFY(f.dialog.getValues(1, values));
    QVERIFY(std::isnan(values[0]));

    f.dialog.resize(792, 443);
    f.dialog.show();
    // The window has to be on screen before it is grabbed, so that the picture shows a laid-out
    // dialog.
    QVERIFY(QTest::qWaitForWindowExposed(&f.dialog));
    const QString folder = QStringLiteral(VEXA_BINARY_DIR "/screenshots");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(f.dialog.grab().save(folder + QStringLiteral("/import_point_dialog.png")));
}

void TstImportPointDialog::loading()
{
    Fixture f(points);
    QCOMPARE(f.excelStatus(), QStringLiteral("<b>Excel file opened</b>"));
    QCOMPARE(f.prompts.questions().first().title, QStringLiteral("Load Excel file"));
    // Kept to compare identity: an unchanged pointer after a later load attempt shows that the
    // open workbook was not replaced.
    VexaWorkbook *book = f.dialog.book.get();
    QVERIFY(book);
    auto *fileLabel = child<QLabel>(f.dialog, "lbExcelFile");
    // A path longer than 40 characters is cut to its last 40 behind three dots, so 50 characters
    // become 43.
    QCOMPARE(fileLabel->text(), points.size() > 40 ? QStringLiteral("...") + points.right(40) : points);

    // An upper-case ending opens nothing and says nothing.
    const QString upper = dir.filePath(QStringLiteral("points.XLSX"));
    QFile::copy(points, upper);
    f.prompts.answer(upper);
    child<QPushButton>(f.dialog, "btLoadExcel")->click();
    QCOMPARE(f.excelStatus(), QStringLiteral("<b>Excel file opened</b>"));
    QCOMPARE(f.dialog.book.get(), book);

    // A damaged file: the message, and the workbook read before stays.
    const QString broken = dir.filePath(QStringLiteral("broken <1>.xlsx"));
    QFile out(broken);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // The bytes start with the ZIP signature of an xlsx package and go wrong after it, so looking
    // at the signature alone would not reject the file.
    out.write("PK\x03\x04 not a package");
    out.close();
    f.prompts.answer(broken);
    child<QPushButton>(f.dialog, "btLoadExcel")->click();
    QCOMPARE(
        f.excelStatus(),
        QStringLiteral("<font color=\"red\"><b>Cannot open Excel file '%1'</b></font>").arg(broken.toHtmlEscaped()));
    QCOMPARE(f.dialog.book.get(), book);
    // The earlier workbook must be usable and not merely still referenced, so it is read once
    // more.
    f.refresh();
    QCOMPARE(f.excelStatus(), QStringLiteral("<b>6 rows imported</b>"));

    // Cancelling the file question changes nothing.
    child<QPushButton>(f.dialog, "btLoadExcel")->click();
    QCOMPARE(f.dialog.book.get(), book);
}

void TstImportPointDialog::variablesKeepTheirAddresses()
{
    Fixture f(points);
    // The variable list is set a second time with one more name; addresses already typed must
    // survive the rebuilt table.
    f.dialog.setVariables({QStringLiteral("moisture"), QStringLiteral("fat"), QStringLiteral("protein")});
    auto *addresses = child<QTableWidget>(f.dialog, "tableVarStartPoints");
    QCOMPARE(addresses->rowCount(), 3);
    QCOMPARE(addresses->item(0, 1)->text(), QStringLiteral("b2"));
    QCOMPARE(addresses->item(1, 1)->text(), QStringLiteral("C2"));
    // A new variable gets an item with empty text, not a missing item, so its address can be read
    // and set like the others.
    QCOMPARE(addresses->item(2, 1)->text(), QString());
    QCOMPARE(addresses->item(2, 0)->text(), QStringLiteral("protein"));
    QVERIFY(!(addresses->item(2, 0)->flags() & Qt::ItemIsEditable));
    QCOMPARE(addresses->horizontalHeaderItem(1)->text(), QStringLiteral("first cell"));
}

// Supplies main with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TstImportPointDialog)
#include "tst_importpointdialog.moc"
