// Workbooks against the reference tools: files written by openpyxl and xlwt are read cell by cell, files we
// write are read back by openpyxl, and broken packages are refused with a reason.

#include "platform/spreadsheet/VexaSheet.h"
#include "platform/spreadsheet/VexaWorkbook.h"
#include "vexa_paths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {
// VEXA_TEST_DIR has to be defined by the build as a string literal, because it is joined to the
// script's name at compile time.
const QString oracle = QStringLiteral(VEXA_TEST_DIR "/workbook_oracle.py");

// Runs the Python script with args, the first of which names its command, and returns what it
// printed. An empty result means failure and nothing else, so callers need only test isEmpty().
QByteArray runOracle(const QStringList &args)
{
    QProcess p;
    p.start(qEnvironmentVariable("VEXA_PYTHON", QStringLiteral("/usr/bin/python3")), QStringList{oracle} + args);
    // waitForFinished() is also false when the interpreter could not be started or is still
    // running after 60 seconds; the exit code is read only once the process has ended. The
    // script's own error text goes to the test log, since the caller sees just an empty array.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning().noquote() << p.readAllStandardError();
        return QByteArray();
    }
    const QByteArray out = p.readAllStandardOutput();
    // Commands that only write files may print nothing, so a silent success becomes "ok" to keep
    // it apart from the empty array of a failure.
    return out.isEmpty() ? QByteArray("ok") : out;
}
} // namespace

// Qt Test runs initTestCase() first, then the other slots, feeding each one the rows of its _data
// slot if it has one. The tests share only the folder: initTestCase() fills it with the script's
// files, and each test that saves uses file names of its own, so no test depends on another having
// run.
class TstWorkbook : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void kindFromFileName_data();
    void kindFromFileName();
    void addresses_data();
    void addresses();
    void readsOpenpyxlWorkbook();
    void writtenWorkbookReadByOpenpyxl();
    void readsBinaryWorkbook();
    void refusesBrokenPackages_data();
    void refusesBrokenPackages();
    void savingLeavesNoHalfFile();
    void numbersAndTextsReadBackExactly();

private:
    // Removed with its contents when the test object is destroyed.
    QTemporaryDir dir;
};

// Makes the input files the later tests load. When a check fails here, Qt Test runs none of the
// test functions, so a missing Python or library shows up once, here, and not as a row of load
// errors.
void TstWorkbook::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(!runOracle({QStringLiteral("write-xlsx"), dir.filePath(QStringLiteral("openpyxl.xlsx"))}).isEmpty());
    QVERIFY(!runOracle({QStringLiteral("write-xls"), dir.filePath(QStringLiteral("xlwt.xls"))}).isEmpty());
    QVERIFY(!runOracle({QStringLiteral("write-bad"), dir.path()}).isEmpty());
}

// The match is case-sensitive: "b.xlsx" would give a workbook, "b.XLSX" gives none.
void TstWorkbook::kindFromFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind"); // -1 none
    QTest::newRow("xlsx") << "a/b.xlsx" << int(VexaWorkbook::Xml);
    QTest::newRow("xlsm") << "b.xlsm" << int(VexaWorkbook::Xml);
    QTest::newRow("xls") << "b.xls" << int(VexaWorkbook::Binary);
    QTest::newRow("upper case") << "b.XLSX" << -1;
    QTest::newRow("csv") << "b.csv" << -1;
}

void TstWorkbook::kindFromFileName()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    const auto book = VexaWorkbook::forFileName(name);
    // forFileName() gives a null result for a name it does not take, so the kind is asked only of
    // a real book and -1 stands for none.
    QCOMPARE(book ? int(book->kind()) : -1, kind);
}

// Addresses count rows from 1 and columns in letters, while the results count both from 0. A
// refused address gives -1 for both, even when one half is good, as the column of "A0" is.
void TstWorkbook::addresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::newRow("B3") << "B3" << 2 << 1;
    QTest::newRow("absolute") << "$B$3" << 2 << 1;
    // X, F and D are 24, 6 and 4, so the column is 24*676 + 6*26 + 4 = 16384, index 16383. Row
    // 1048576 is index 1048575. The two rows "past the sheet" below go one beyond each of these
    // limits.
    QTest::newRow("last cell") << "XFD1048576" << 1048575 << 16383;
    // The letters have no zero digit: AA is 1*26 + 1 = 27, index 26, directly after Z at 25.
    QTest::newRow("AA10") << "AA10" << 9 << 26;
    QTest::newRow("column past the sheet") << "XFE1" << -1 << -1;
    QTest::newRow("row past the sheet") << "A1048577" << -1 << -1;
    QTest::newRow("row 0") << "A0" << -1 << -1;
    QTest::newRow("leading zero") << "A01" << -1 << -1;
    QTest::newRow("lower case") << "b3" << -1 << -1;
    QTest::newRow("no row") << "B" << -1 << -1;
    QTest::newRow("reversed") << "3B" << -1 << -1;
    // The whole text has to be an address; a good start followed by a blank is refused.
    QTest::newRow("trailing text") << "B3 " << -1 << -1;
    QTest::newRow("empty") << "" << -1 << -1;
}

void TstWorkbook::addresses()
{
    QFETCH(QString, address);
    QFETCH(int, row);
    QFETCH(int, col);
    // Neither 7 is an expected result, so an output that the call leaves untouched fails the
    // comparison, also for refused addresses.
    int r = 7;
    int c = 7;
    VexaSheet::addrToRowCol(address, &r, &c);
    QCOMPARE(r, row);
    QCOMPARE(c, col);
    // Only a good address has a way back. rowColToAddr() gives the relative form, so "$B$3" goes
    // to (2, 1) and returns as "B3"; the dollar signs are taken out before comparing.
    if (row >= 0)
        QCOMPARE(VexaSheet::rowColToAddr(r, c), QString(address).remove(QLatin1Char('$')));
}

void TstWorkbook::readsOpenpyxlWorkbook()
{
    VexaWorkbook book(VexaWorkbook::Xml);
    QVERIFY2(book.load(dir.filePath(QStringLiteral("openpyxl.xlsx"))), qPrintable(book.errorMessage()));
    // The count is checked before the sheets are fetched: a failed QCOMPARE leaves the function,
    // so the pointers below are not used when a sheet is missing.
    QCOMPARE(book.sheetCount(), 2);
    const VexaSheet *points = book.getSheet(0);
    QCOMPARE(points->name(), QStringLiteral("Points"));
    // lastRow() is one more than the highest row index in use: the last text here is at index 7,
    // so the result is 8. On the second sheet the cell (9, 2) gives 10 rows and, by the same rule,
    // 3 columns.
    QCOMPARE(points->lastRow(), 8);
    QCOMPARE(points->cellType(1, 0), VexaCellType::String); // inline string
    QCOMPARE(points->readStr(1, 0), QStringLiteral("scanA"));
    QCOMPARE(points->cellType(1, 1), VexaCellType::Number);
    QCOMPARE(points->readNum(1, 1), 1.5);
    QCOMPARE(points->readNum(2, 1), -2.25e-3);
    QCOMPARE(points->cellType(2, 2), VexaCellType::Blank); // styled, no value
    QCOMPARE(points->cellType(3, 0), VexaCellType::Empty); // row absent
    QCOMPARE(points->cellType(1, 2), VexaCellType::Empty); // cell absent
    // Reading a number as text gives a null string, not the number's digits; the cell type has to
    // be asked first.
    QVERIFY(points->readStr(1, 1).isNull());
    // The formula's stored result is the cell's value.
    QCOMPARE(points->cellType(4, 1), VexaCellType::Number);
    // The stored result equals the two numbers above it added up: 1.5 - 0.00225 = 1.49775.
    // QCOMPARE allows doubles a tiny relative difference, which is enough here;
    // numbersAndTextsReadBackExactly() compares with == instead.
    QCOMPARE(points->readNum(4, 1), 1.49775);
    QCOMPARE(points->cellType(5, 0), VexaCellType::Boolean);
    QVERIFY(points->readBool(5, 0));
    QCOMPARE(points->cellType(6, 0), VexaCellType::Number); // a date is its day number
    QCOMPARE(points->readNum(6, 0), 45405.0);
    QCOMPARE(points->readStr(7, 0), QStringLiteral("Grüße, ñ"));

    const VexaSheet *second = book.getSheet(1);
    QCOMPARE(second->name(), QStringLiteral("Second"));
    QCOMPARE(second->readStr(0, 0), QStringLiteral("shared one")); // shared strings
    QCOMPARE(second->readStr(0, 1), QStringLiteral("shared two"));
    // The same text as in the first row, so a reader that handed out shared strings by order of
    // appearance and not by index would fail here.
    QCOMPARE(second->readStr(1, 0), QStringLiteral("shared one"));
    QCOMPARE(second->readNum(9, 2), 7.0);
    QCOMPARE(second->lastRow(), 10);
    QCOMPARE(second->lastCol(), 3);
    // With two sheets the valid indexes are 0 and 1; the next one gives a null pointer.
    QVERIFY(!book.getSheet(2));
}

// Writes one workbook, then checks the file twice: through openpyxl, where every cell found must
// be expected and every expected cell found, and through our own reader. The writing book lives in
// an inner block and is gone before either check starts.
void TstWorkbook::writtenWorkbookReadByOpenpyxl()
{
    const QString path = dir.filePath(QStringLiteral("ours.xlsx"));
    {
        VexaWorkbook book(VexaWorkbook::Xml);
        VexaSheet *sheet = book.addSheet(QStringLiteral("Images"));
        QVERIFY(sheet);
        QVERIFY(!book.addSheet(QStringLiteral("images"))); // names are unique regardless of case
        // A slash is not allowed in a sheet name, so addSheet() returns null and adds nothing. The
        // count of 2 sheets further down would show either refused name that slipped in.
        QVERIFY(!book.addSheet(QStringLiteral("a/b")));
        sheet->writeStr(0, 0, QStringLiteral("Vantelor Vexa 5.1"));
        sheet->writeStr(5, 2, QStringLiteral("Grüße \"quoted\" <tag> & more"));
        sheet->writeNum(6, 0, 3.0);
        sheet->writeNum(7, 0, -1.25e-7);
        sheet->writeNum(6, 1, 12345678.5);
        sheet->writeBool(6, 2, true);
        sheet->writeBool(7, 2, false);
        sheet->writeFormula(8, 0, QStringLiteral("=SUM(A7:A8)"));
        sheet->writeStr(6, 4, QString());
        sheet->writeStr(0, 4, QStringLiteral("line\nnext"));
        // A character XML cannot carry: stored as its escape.
        sheet->writeStr(1, 4, QStringLiteral("bell\x07"));
        // Written out of order: rows still reach the file in order.
        sheet->writeNum(2, 3, 9.0);
        // Column index 100 is the 101st column, 3*26 + 23, which is CW; together with row index
        // 1000 this is the key CW1001 below.
        sheet->writeNum(1000, 100, 1.0);
        // Row indexes end at maxRows - 1, so maxRows is the first one refused, and the call says
        // so by returning false.
        QVERIFY(!sheet->writeNum(VexaSheet::maxRows, 0, 1.0));
        // First and last column, both included, then the width: A to C.
        QVERIFY(sheet->setCol(0, 2, 20.5));
        VexaSheet *other = book.addSheet(QStringLiteral("Objects"));
        other->writeStr(0, 0, QStringLiteral("x"));
        QVERIFY2(book.save(path), qPrintable(book.errorMessage()));
        QCOMPARE(book.savedPath(), path);
    }
    // Each cell in the dump is an array of sheet name, row, column, kind and value, with row and
    // column counted from 0 as rowColToAddr() takes them.
    const QByteArray json = runOracle({QStringLiteral("dump"), path});
    QVERIFY(!json.isEmpty());
    const QJsonObject dump = QJsonDocument::fromJson(json).object();
    QHash<QString, QJsonArray> got;
    for (const QJsonValue &v : dump.value(QStringLiteral("cells")).toArray()) {
        const QJsonArray cell = v.toArray();
        got.insert(
            QStringLiteral("%1!%2").arg(cell[0].toString(), VexaSheet::rowColToAddr(cell[1].toInt(), cell[2].toInt())),
            cell);
    }
    struct Expected {
        const char *key;
        const char *kind;
        QJsonValue value;
    };
    const Expected expected[] = {
        {"Images!A1", "string", QStringLiteral("Vantelor Vexa 5.1")},
        {"Images!C6", "string", QStringLiteral("Grüße \"quoted\" <tag> & more")},
        {"Images!A7", "number", 3.0},
        {"Images!A8", "number", -1.25e-7},
        {"Images!B7", "number", 12345678.5},
        {"Images!C7", "bool", true},
        {"Images!C8", "bool", false},
        {"Images!A9", "formula", QStringLiteral("=SUM(A7:A8)")},
        {"Images!D3", "number", 9.0},
        {"Images!E1", "string", QStringLiteral("line\nnext")},
        {"Images!E2", "string", QStringLiteral("bell\x07")},
        {"Images!CW1001", "number", 1.0},
        {"Objects!A1", "string", QStringLiteral("x")},
    };
    for (const Expected &e : expected) {
        // take() removes each cell it finds, so whatever is left after the loop was never asked
        // for. A key that is absent gives an empty array and fails with its address.
        const QJsonArray cell = got.take(QString::fromLatin1(e.key));
        QVERIFY2(!cell.isEmpty(), e.key);
        QCOMPARE(cell[3].toString(), QString::fromLatin1(e.kind));
        // QJsonValue compares type as well as value, so a boolean that was stored as the number 1
        // does not pass for true.
        QVERIFY2(cell[4] == e.value,
                 qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(e.key), QJsonDocument(cell).toJson())));
    }
    // Nothing else is in the file.
    QVERIFY2(got.isEmpty(), qPrintable(QStringList(got.keys()).join(QLatin1Char(' '))));
    // One column range, 1-based in openpyxl; the width as stored may carry the format's padding.
    const QJsonArray widths = dump.value(QStringLiteral("widths")).toObject().value(QStringLiteral("Images")).toArray();
    // One setCol() call over three columns has to arrive as a single range, 1 to 3, and not as
    // three entries.
    QCOMPARE(widths.size(), 1);
    QCOMPARE(widths[0].toArray()[0].toInt(), 1);
    QCOMPARE(widths[0].toArray()[1].toInt(), 3);
    // 21.2 would still pass for the 20.5 asked for, 21.4 would not.
    QVERIFY(std::abs(widths[0].toArray()[2].toDouble() - 20.5) < 0.8);
    QCOMPARE(widths[0].toArray()[3].toBool(), false);

    // And our own reader sees what was written.
    VexaWorkbook back(VexaWorkbook::Xml);
    QVERIFY2(back.load(path), qPrintable(back.errorMessage()));
    QCOMPARE(back.sheetCount(), 2);
    const VexaSheet *sheet = back.getSheet(0);
    QCOMPARE(sheet->readStr(5, 2), QStringLiteral("Grüße \"quoted\" <tag> & more"));
    QCOMPARE(sheet->readNum(7, 0), -1.25e-7);
    // The escape in the file is turned back into the single character on reading, so the caller
    // never sees it.
    QCOMPARE(sheet->readStr(1, 4), QStringLiteral("bell\x07"));
    QCOMPARE(sheet->cellType(6, 2), VexaCellType::Boolean);
    QCOMPARE(sheet->cellType(6, 4), VexaCellType::Empty); // the writing library leaves empty texts out
    // The far cell at row index 1000 sets this; the refused write at maxRows left no trace.
    QCOMPARE(sheet->lastRow(), 1001);
}

void TstWorkbook::readsBinaryWorkbook()
{
    VexaWorkbook book(VexaWorkbook::Binary);
    QVERIFY2(book.load(dir.filePath(QStringLiteral("xlwt.xls"))), qPrintable(book.errorMessage()));
    QCOMPARE(book.sheetCount(), 2);
    const VexaSheet *points = book.getSheet(0);
    QCOMPARE(points->name(), QStringLiteral("Points"));
    QCOMPARE(points->readStr(0, 1), QStringLiteral("value"));
    QCOMPARE(points->readStr(1, 0), QStringLiteral("scanA"));
    QCOMPARE(points->readNum(1, 1), 1.5);
    QCOMPARE(points->cellType(2, 1), VexaCellType::Number);
    QCOMPARE(points->readNum(2, 1), 42.0);
    QCOMPARE(points->readStr(3, 0), QStringLiteral("Grüße"));
    QCOMPARE(points->cellType(3, 1), VexaCellType::Empty);
    QCOMPARE(points->readNum(4, 1), 45405.0); // a date is its day number
    QCOMPARE(points->lastRow(), 5);
    QCOMPARE(book.getSheet(1)->readNum(9, 2), -7.25);

    // Saving a binary workbook writes the XML form beside the name asked for.
    QVERIFY2(book.save(dir.filePath(QStringLiteral("copy.xls"))), qPrintable(book.errorMessage()));
    // The name asked for and the name written differ here, so a caller has to take the path from
    // savedPath() to find the file.
    QCOMPARE(book.savedPath(), dir.filePath(QStringLiteral("copy.xlsx")));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("copy.xls"))));
    VexaWorkbook copy(VexaWorkbook::Xml);
    QVERIFY2(copy.load(book.savedPath()), qPrintable(copy.errorMessage()));
    // Text read from the binary file survives the change of format, umlaut and sharp s included.
    QCOMPARE(copy.getSheet(0)->readStr(3, 0), QStringLiteral("Grüße"));
}

// Each reason is a part of the expected message. It pins down which check refused the file, so a
// package turned away for some other cause does not count as a pass.
void TstWorkbook::refusesBrokenPackages_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("truncated") << "truncated.xlsx" << int(VexaWorkbook::Xml) << "Not a workbook package";
    QTest::newRow("no workbook part") << "noworkbook.xlsx" << int(VexaWorkbook::Xml) << "no workbook part";
    QTest::newRow("billion-row dimension")
        << "billionrows.xlsx" << int(VexaWorkbook::Xml) << "exceeds the largest sheet";
    // Shared strings are numbered from 0: a table of 2 holds 0 and 1, so index 2 is the first one
    // past it.
    QTest::newRow("shared string past the table")
        << "sharedpast.xlsx" << int(VexaWorkbook::Xml) << "cell B1 names shared string 2, past the table of 2";
    QTest::newRow("binary sheets claiming every cell")
        << "farcells.xls" << int(VexaWorkbook::Binary) << "more than the file's bytes can describe";
    QTest::newRow("stream longer than its sectors")
        << "longstream.xls" << int(VexaWorkbook::Binary) << "states 1048576 bytes its sectors do not hold";
    // In a file of 10 sectors the last valid number is 9.
    QTest::newRow("allocation table pointing outside")
        << "fatoutside.xls" << int(VexaWorkbook::Binary) << "allocation table names sector 1000 of 10";
    // Following such a chain without a bound would not end, so this row also checks that load()
    // returns at all.
    QTest::newRow("directory chain in a circle")
        << "dirloop.xls" << int(VexaWorkbook::Binary) << "directory leaves the file";
    QTest::newRow("sector size") << "sectorshift.xls" << int(VexaWorkbook::Binary) << "sectors of 2^7 bytes";
    // These two files load without error under their own kind in the tests above. The kind given
    // to the constructor decides how a file is read; neither its name nor its content changes it.
    QTest::newRow("binary read as XML") << "xlwt.xls" << int(VexaWorkbook::Xml) << "Not a workbook package";
    QTest::newRow("XML read as binary") << "openpyxl.xlsx" << int(VexaWorkbook::Binary) << "not a binary workbook";
    QTest::newRow("missing file") << "nothing.xlsx" << int(VexaWorkbook::Xml) << "Cannot open";
    QTest::newRow("missing binary file") << "nothing.xls" << int(VexaWorkbook::Binary) << "does not exist";
}

void TstWorkbook::refusesBrokenPackages()
{
    QFETCH(QString, file);
    QFETCH(int, kind);
    QFETCH(QString, reason);
    VexaWorkbook book{VexaWorkbook::Kind(kind)};
    QVERIFY(!book.load(dir.filePath(file)));
    QVERIFY2(book.errorMessage().contains(reason), qPrintable(book.errorMessage()));
    // A failed load leaves no sheets behind, not even those read before the error was met.
    QCOMPARE(book.sheetCount(), 0);
}

// Checks that only a save that succeeds touches the target: a book dropped unsaved creates no
// file, and a failed save keeps the bytes already there.
void TstWorkbook::savingLeavesNoHalfFile()
{
    const QString path = dir.filePath(QStringLiteral("never.xlsx"));
    {
        VexaWorkbook book(VexaWorkbook::Xml);
        book.addSheet(QStringLiteral("S"))->writeNum(0, 0, 1.0);
    }
    QVERIFY(!QFile::exists(path)); // dropped unsaved

    // A text longer than a cell may hold fails the save and leaves the old file as it was.
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    VexaWorkbook book(VexaWorkbook::Xml);
    // A cell holds at most 32767 characters. writeStr() is not where this test expects the
    // refusal: it has to come from save(), which names the cell so that the user can find it.
    book.addSheet(QStringLiteral("S"))->writeStr(0, 0, QString(40000, QLatin1Char('x')));
    QVERIFY(!book.save(path));
    QVERIFY2(book.errorMessage().contains(QLatin1String("A1")), qPrintable(book.errorMessage()));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old"));
    QVERIFY(!book.save(dir.filePath(QStringLiteral("no/such/folder/b.xlsx"))));
    QVERIFY(!book.errorMessage().isEmpty());
}

// 0.1 + 0.2 is 0.30000000000000004 and needs 17 digits; with 16 it would come back as 0.3. The
// literal 9007199254740993 is 2^53 + 1, which no double holds, so the array already has the
// rounded neighbour, and that is the value to be given back.
void TstWorkbook::numbersAndTextsReadBackExactly()
{
    // Doubles that 16 significant digits do not give back, the edges of the double range, and texts that look
    // like the format's escapes or nearly so.
    const double numbers[] = {DBL_MAX,
                              -DBL_MAX,
                              DBL_MIN,
                              std::numeric_limits<double>::denorm_min(),
                              0.1 + 0.2,
                              1.0 / 3.0,
                              2.0 / 3.0 * 1e-300,
                              9007199254740993.0,
                              1e22,
                              123456789.12345678};
    // Written as it stands, "_x0041_" would be read back as "A", so its first underscore has to be
    // escaped as "_x005F_". In "a_x0041_x0042_b" two escapes share an underscore. The last three
    // are no escapes: three digits, a capital X, and a g among the hex digits.
    const QString texts[] = {QStringLiteral("_x0041_"),       QStringLiteral("_x005F_"),
                             QStringLiteral("_x005F_x0041_"), QStringLiteral("a_x0041_x0042_b"),
                             QStringLiteral("__x0041__"),     QStringLiteral("_x00A_"),
                             QStringLiteral("_X0041_"),       QStringLiteral("_x0g41_")};
    const int nNumbers = int(sizeof numbers / sizeof numbers[0]), nTexts = int(sizeof texts / sizeof texts[0]);
    const QString path = dir.filePath(QStringLiteral("exact.xlsx"));
    {
        VexaWorkbook book(VexaWorkbook::Xml);
        VexaSheet *sheet = book.addSheet(QStringLiteral("Exact"));
        // Numbers fill column A and texts column B, each at the row of its array index; the checks
        // below rebuild the addresses from the same index.
        for (int i = 0; i < nNumbers; ++i)
            sheet->writeNum(i, 0, numbers[i]);
        for (int i = 0; i < nTexts; ++i)
            sheet->writeStr(i, 1, texts[i]);
        // Not in the format: left out.
        sheet->writeNum(0, 2, std::numeric_limits<double>::quiet_NaN());
        sheet->writeNum(1, 2, std::numeric_limits<double>::infinity());
        QVERIFY2(book.save(path), qPrintable(book.errorMessage()));
    }
    VexaWorkbook back(VexaWorkbook::Xml);
    QVERIFY2(back.load(path), qPrintable(back.errorMessage()));
    const VexaSheet *sheet = back.getSheet(0);
    // Compared with == because QCOMPARE on doubles would let 0.3 pass for 0.30000000000000004. The
    // message prints 17 digits, enough to tell any two doubles apart.
    for (int i = 0; i < nNumbers; ++i)
        QVERIFY2(sheet->readNum(i, 0) == numbers[i], qPrintable(QString::number(numbers[i], 'g', 17)));
    for (int i = 0; i < nTexts; ++i)
        QCOMPARE(sheet->readStr(i, 1), texts[i]);
    QCOMPARE(sheet->cellType(0, 2), VexaCellType::Empty);
    QCOMPARE(sheet->cellType(1, 2), VexaCellType::Empty);

    // The second reading goes through openpyxl, so a mistake that our writer and reader share, and
    // that cancels out between them, still shows.
    const QJsonObject dump = QJsonDocument::fromJson(runOracle({QStringLiteral("dump"), path})).object();
    QHash<QString, QJsonValue> got;
    for (const QJsonValue &v : dump.value(QStringLiteral("cells")).toArray()) {
        const QJsonArray cell = v.toArray();
        got.insert(VexaSheet::rowColToAddr(cell[1].toInt(), cell[2].toInt()), cell[4]);
    }
    for (int i = 0; i < nNumbers; ++i)
        QVERIFY2(got.value(VexaSheet::rowColToAddr(i, 0)).toDouble() == numbers[i],
                 qPrintable(QString::number(numbers[i], 'g', 17)));
    for (int i = 0; i < nTexts; ++i)
        QCOMPARE(got.value(VexaSheet::rowColToAddr(i, 1)).toString(), texts[i]);
    // contains() is asked because value() gives a null JSON value for an absent key, which would
    // look the same as a cell stored without a value.
    QVERIFY(!got.contains(QStringLiteral("C1")) && !got.contains(QStringLiteral("C2")));
}

// Starts a QCoreApplication only, so the test runs without a display.
QTEST_GUILESS_MAIN(TstWorkbook)
#include "tst_workbook.moc"
