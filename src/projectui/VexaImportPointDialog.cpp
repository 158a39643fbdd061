/*
 * Reads keys and numbers from the first sheet of a workbook into a meta-data table, then copies
 * the numbers to the image rows whose names match a key. The steps build on each other: load a
 * workbook, refresh, match, and then fetch the results with getValues. A refresh fills the
 * meta-data table together with sheetKeys and, in object mode, sheetObjects, and an index into
 * these lists is also the row in that table. objectMode decides the column layout of the image
 * table and which of the two matching routines runs. Failures end the running step and are mostly
 * reported in one of two status labels.
 */
#include "projectui/VexaImportPointDialog.h"

#include "platform/spreadsheet/VexaSheet.h"
#include "platform/spreadsheet/VexaWorkbook.h"
#include "workbench/VexaPromptService.h"

#include "ui_VexaImportPointDialog.h"

#include <QRegularExpression>
#include <QSignalBlocker>

#include <limits>

namespace {
// The text put in here is shown as markup, so callers escape file names and error messages first.
const QString red = QStringLiteral("<font color=\"red\"><b>%1</b></font>");

// Numeric keys and values become text with six significant digits: 12.0 gives "12" and 1234567
// gives "1.23457e+06". A numeric scan name is compared with image names in this form.
QString cellNumber(double value)
{
    return QString::number(value, 'g', 6);
}
} // namespace

VexaImportPointDialog::VexaImportPointDialog(VexaPromptService &prompts, QWidget *parent)
    : QDialog(parent), m_prompts(prompts), ui(new Ui::VexaImportPointDialog)
{
    ui->setupUi(this);
    // A file name is shown as it is, never as markup.
    ui->lbExcelFile->setTextFormat(Qt::PlainText);
}

VexaImportPointDialog::~VexaImportPointDialog()
{
    delete ui;
}

void VexaImportPointDialog::setExcelStatus(const QString &html)
{
    ui->lbStatusExcel->setText(html);
}

void VexaImportPointDialog::setImageStatus(const QString &html)
{
    ui->lbStatusImages->setText(html);
}

// objectImages and objects run in parallel: entry n of both describes one object label. The table
// keeps its old rows until fillImageTable is called.
void VexaImportPointDialog::setImages(QStringList images, QStringList objectImages, QStringList objects)
{
    imageNames = images;
    objectImageNames = objectImages;
    objectNames = objects;
}

// Addresses belong to positions, not to variable names: after a reordering, row i still shows the
// address typed for row i. A shorter list leaves the surplus addresses in firstCells, so they come
// back when the list grows again.
void VexaImportPointDialog::setVariables(QStringList newVariables)
{
    // Addresses already typed keep their rows; a longer list gets empty addresses for the new rows.
    if (!newVariables.isEmpty() && firstCells.size() != newVariables.size())
        while (firstCells.size() < newVariables.size())
            firstCells.append(QString());
    variables = newVariables;
    // Without the blocker, each address item set below would run the itemChanged slot, which
    // writes to firstCells while the table is being built from it.
    const QSignalBlocker block(ui->tableVarStartPoints);
    QTableWidget *table = ui->tableVarStartPoints;
    table->clear();
    table->setColumnCount(2);
    table->setRowCount(variables.size());
    table->setHorizontalHeaderLabels({QStringLiteral("variable"), QStringLiteral("first cell")});
    for (int i = 0; i < variables.size(); ++i) {
        auto *name = new QTableWidgetItem(variables[i]);
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        table->setItem(i, 0, name);
        table->setItem(i, 1, new QTableWidgetItem(firstCells.value(i)));
        table->resizeRowToContents(i);
    }
}

// Only the shown cells go. sheetKeys stays, so a later match still finds keys but has no values to
// copy until the next refresh.
void VexaImportPointDialog::clearMetaData()
{
    ui->tableMetaData->clearContents();
}

void VexaImportPointDialog::fillImageTable()
{
    QTableWidget *table = ui->tableImages;
    table->clearContents();
    QStringList headers{QStringLiteral("image")};
    int rows = 0;
    if (objectMode) {
        rows = objectImageNames.size();
        headers << QStringLiteral("object");
    } else {
        rows = imageNames.size();
    }
    // The columns are image, match, variables in scan mode and image, object, match, variables in
    // object mode. The first variable is therefore in column 2 or 3, which getValues, startMatch
    // and both matching routines rely on.
    headers << QStringLiteral("match") << variables;
    table->setRowCount(rows);
    table->setColumnCount(headers.size());
    table->setHorizontalHeaderLabels(headers);
    for (int n = 0; n < rows; ++n) {
        if (objectMode) {
            table->setItem(n, 0, new QTableWidgetItem(objectImageNames[n]));
            table->setItem(n, 1, new QTableWidgetItem(objectNames.value(n)));
        } else {
            table->setItem(n, 0, new QTableWidgetItem(imageNames[n]));
        }
        table->resizeRowToContents(n);
    }
    imageRowCount = rows;
}

QString VexaImportPointDialog::imageNameAt(int row) const
{
    return objectMode ? objectImageNames.value(row) : imageNames.value(row);
}

QString VexaImportPointDialog::objectNameAt(int row) const
{
    return objectMode ? objectNames.value(row) : QString();
}

bool VexaImportPointDialog::getValues(int row, float *values) const
{
    // values must have room for variables.size() floats; it is left untouched when the row is
    // refused.
    if (row < 0 || row >= imageRowCount)
        return false;
    const int first = objectMode ? 3 : 2;
    for (int j = 0; j < variables.size(); ++j) {
        const QTableWidgetItem *item = ui->tableImages->item(row, j + first);
        // ok stays false for a missing item and turns false for text that is no number, so both
        // give NaN and a real 0 remains distinguishable.
        bool ok = false;
        const float value = item ? item->text().toFloat(&ok) : 0.0f;
        values[j] = ok ? value : std::numeric_limits<float>::quiet_NaN();
    }
    return true;
}

bool VexaImportPointDialog::addToLargestObject() const
{
    return ui->rbLargestObj->isChecked();
}

void VexaImportPointDialog::on_btLoadExcel_clicked()
{
    const QString name = m_prompts.getOpenFileName(QStringLiteral("Load Excel file"), QString(),
                                                   QStringLiteral("Excel files (*.xlsx *.xls *.xlsm)"));
    if (name.isEmpty())
        return;
    std::unique_ptr<VexaWorkbook> loaded = VexaWorkbook::forFileName(name);
    if (!loaded)
        return;
    if (!loaded->load(name)) {
        // The failed workbook goes; the one read before stays.
        setExcelStatus(red.arg(QStringLiteral("Cannot open Excel file '%1'").arg(name.toHtmlEscaped())));
        return;
    }
    // A long path keeps its end, where the file name is: 50 characters are shown as "..." and the
    // last 40.
    ui->lbExcelFile->setText(name.size() > 40 ? QStringLiteral("...") + name.right(40) : name);
    setExcelStatus(QStringLiteral("<b>Excel file opened</b>"));
    // The workbook is replaced only after a successful load. Keys and table rows read from the
    // previous one remain until the next refresh.
    book = std::move(loaded);
}

void VexaImportPointDialog::on_tableVarStartPoints_itemChanged(QTableWidgetItem *item)
{
    if (!item || item->column() != 1 || item->row() < 0)
        return;
    // The list may be shorter than the edited row; editing row 2 of an empty list first makes
    // three empty entries.
    while (firstCells.size() <= item->row())
        firstCells.append(QString());
    firstCells[item->row()] = item->text();
}

void VexaImportPointDialog::on_btRefresh_clicked()
{
    // Any text in the object address chooses the object mode. The flag is cleared before a
    // scan-only refresh, but set only at the end of a complete object refresh, so one that stops
    // early leaves the previous mode in force.
    if (!ui->lbObjectRange->text().toUpper().isEmpty()) {
        refreshForScanAndObject();
    } else {
        objectMode = false;
        refreshForScanOnly();
    }
    // This runs after a failed refresh too, and drops earlier match results, because the layout or
    // the variables may have changed.
    fillImageTable();
}

// Callers pass only string or number cells. A null string means a failed read; an empty one that
// is not null is accepted as a key.
bool VexaImportPointDialog::readKey(int row, int col, QString *key)
{
    const VexaSheet *sheet = book->getSheet(0);
    if (sheet->cellType(row, col) == VexaCellType::Number) {
        *key = cellNumber(sheet->readNum(row, col));
        return true;
    }
    *key = sheet->readStr(row, col);
    if (key->isNull()) {
        setExcelStatus(red.arg(QStringLiteral("Error reading string scan name (%1) at row %2, column %3")
                                   .arg(book->errorMessage().toHtmlEscaped())
                                   .arg(row)
                                   .arg(col)));
        return false;
    }
    return true;
}

bool VexaImportPointDialog::readValues(int r, int tableRow, int firstColumn)
{
    const VexaSheet *sheet = book->getSheet(0);
    for (int j = 0; j < variables.size(); ++j) {
        // Both stay negative unless the address sets them, which is how a bad address is noticed.
        // The check is repeated for each sheet row, so a sheet without any key row reports no bad
        // value address.
        int valueRow = -1;
        int valueCol = -1;
        VexaSheet::addrToRowCol(firstCells.value(j).toUpper(), &valueRow, &valueCol);
        if (valueRow < 0 || valueCol < 0) {
            setExcelStatus(red.arg(QStringLiteral("Incorrect value address. Fill in address of the first cell "
                                                  "containing numerical values (regression targets)")));
            return false;
        }
        // Only the column of the address counts: values come from the row of the scan name.
        const VexaCellType type = sheet->cellType(r, valueCol);
        // An empty or blank cell is no error: it leaves no item, copyValues then skips it, and
        // getValues returns NaN for it. Any other non-number stops the refresh.
        if (type == VexaCellType::Number) {
            ui->tableMetaData->setItem(tableRow, j + firstColumn,
                                       new QTableWidgetItem(cellNumber(sheet->readNum(r, valueCol))));
            ui->tableMetaData->resizeRowToContents(tableRow);
        } else if (type != VexaCellType::Empty && type != VexaCellType::Blank) {
            setExcelStatus(red.arg(
                QStringLiteral("Expects a number at %1").arg(VexaSheet::rowColToAddr(r, valueCol, true, true))));
            return false;
        }
    }
    return true;
}

void VexaImportPointDialog::resetMetaTable(const QStringList &headers)
{
    QTableWidget *table = ui->tableMetaData;
    table->clearContents();
    table->setRowCount(0);
    table->setColumnCount(headers.size());
    table->setHorizontalHeaderLabels(headers);
}

// Callers set row and col to -1 beforehand, so that an address that sets neither is refused.
bool VexaImportPointDialog::address(const QString &text, int *row, int *col, const QString &error)
{
    VexaSheet::addrToRowCol(text, row, col);
    if (*row >= 0 && *col >= 0)
        return true;
    setExcelStatus(red.arg(error));
    return false;
}

// A row whose key cell is neither text nor number is skipped without using up a table row: with
// keys in sheet rows 5 and 7 only, they land in table rows 0 and 1.
int VexaImportPointDialog::addKeyRow(int r, int col, int tableRow, QString *key)
{
    const VexaCellType type = book->getSheet(0)->cellType(r, col);
    if (type != VexaCellType::String && type != VexaCellType::Number)
        return 0;
    if (!readKey(r, col, key))
        return -1;
    ui->tableMetaData->setRowCount(tableRow + 1);
    ui->tableMetaData->setItem(tableRow, 0, new QTableWidgetItem(*key));
    return 1;
}

void VexaImportPointDialog::refreshForScanOnly()
{
    if (!book || !book->getSheet(0))
        return;
    // The keys are emptied together with the table, since a key's index must equal its meta-data
    // row.
    sheetKeys.clear();
    resetMetaTable(QStringList{QStringLiteral("scan")} + variables);
    int keyRow = -1;
    int keyCol = -1;
    if (!address(ui->ledKeyRange->text(), &keyRow, &keyCol,
                 QStringLiteral("Incorrect key address. Fill in address of the first cell containing string keys "
                                "(image names)")))
        return;
    int count = 0;
    for (int r = keyRow; r < book->getSheet(0)->lastRow(); ++r) {
        QString key;
        const int added = addKeyRow(r, keyCol, count, &key);
        // When a value stops the refresh, the row is already in the table but its key is not yet
        // in sheetKeys, so only complete rows can be matched in this mode.
        if (added < 0 || (added > 0 && !readValues(r, count, 1)))
            return;
        if (added == 0)
            continue;
        sheetKeys.append(key);
        ++count;
    }
    // QString::arg fills the lowest-numbered marker present, so a lone %2 takes the count.
    setExcelStatus(QStringLiteral("<b>%2 rows imported</b>").arg(count));
}

void VexaImportPointDialog::refreshForScanAndObject()
{
    if (!book || !book->getSheet(0))
        return;
    sheetKeys.clear();
    sheetObjects.clear();
    resetMetaTable(QStringList{QStringLiteral("image"), QStringLiteral("object")} + variables);
    int scanRow = -1;
    int scanCol = -1;
    int objectRow = -1;
    int objectCol = -1;
    // The second address is looked at only when the first is good, so the status names the first
    // one that fails.
    if (!address(ui->ledKeyRange->text(), &scanRow, &scanCol,
                 QStringLiteral("Incorrect scan address. Fill in address of the first cell containing string image "
                                "names")) ||
        !address(ui->lbObjectRange->text().toUpper(), &objectRow, &objectCol,
                 QStringLiteral("Incorrect object address. Fill in address of the first cell containing object "
                                "names")))
        return;
    const VexaSheet *sheet = book->getSheet(0);
    int count = 0;
    // Rows start at the scan address, and only the column of the object address is used: with
    // scans from A2 and objects from B5, the objects are read from B2 on.
    for (int r = scanRow; r < sheet->lastRow(); ++r) {
        QString key;
        const int added = addKeyRow(r, scanCol, count, &key);
        if (added < 0)
            return;
        if (added == 0)
            continue;
        sheetKeys.append(key);

        QString object;
        // Unlike a blank key, which skips the row, or a blank value, which is left out, a blank
        // object cell beside a key stops the refresh.
        const VexaCellType objectType = sheet->cellType(r, objectCol);
        if (objectType == VexaCellType::String) {
            object = sheet->readStr(r, objectCol);
            if (object.isNull()) {
                setExcelStatus(red.arg(QStringLiteral("Error reading string object name (%1) at row %2, column %3")
                                           .arg(book->errorMessage().toHtmlEscaped())
                                           .arg(r)
                                           .arg(objectCol)));
                return;
            }
        } else if (objectType == VexaCellType::Number) {
            object = cellNumber(sheet->readNum(r, objectCol));
        } else {
            setExcelStatus(
                red.arg(QStringLiteral("Error reading object name at row %1, column %2").arg(r).arg(objectCol)));
            return;
        }
        ui->tableMetaData->setItem(count, 1, new QTableWidgetItem(object));
        sheetObjects.append(object);
        if (!readValues(r, count, 2))
            return;
        ui->tableMetaData->resizeRowToContents(count);
        ++count;
    }
    setExcelStatus(QStringLiteral("<b>%2 rows imported</b>").arg(count));
    // Set before on_btRefresh_clicked calls fillImageTable, which needs it to add the object
    // column.
    objectMode = true;
}

void VexaImportPointDialog::on_btMatch_clicked()
{
    if (objectMode)
        matchForScanAndObject();
    else
        matchForScanOnly();
}

bool VexaImportPointDialog::startMatch(const QRegularExpression &pattern)
{
    QTableWidget *table = ui->tableImages;
    // The layout is told from the column count: with two variables, five columns mean the object
    // layout and match column 2, four mean match column 1. This holds only while variables is the
    // list that fillImageTable used.
    const int matchColumn = table->columnCount() == variables.size() + 3 ? 2 : 1;
    for (int n = 0; n < table->rowCount(); ++n)
        for (int c = matchColumn; c < table->columnCount(); ++c)
            delete table->takeItem(n, c);
    if (!ui->rbImageNameExact->isChecked() && !pattern.isValid()) {
        setImageStatus(QStringLiteral("<font color=\"red\"><b>Invalid regular expression</font></b>"));
        return false;
    }
    return true;
}

// n counts from 0 and is shown from 1.
void VexaImportPointDialog::reportMismatch(int n, const QString &what)
{
    setImageStatus(
        QStringLiteral("<font color=\"red\"><b>Image #%1 does not match with Excel meta-data (%2)</font></b>")
            .arg(n + 1)
            .arg(what.toHtmlEscaped()));
}

int VexaImportPointDialog::matchByPattern(const QRegularExpression &pattern, int n, const QString &name,
                                          int matchColumn, int keyCount)
{
    // The pattern may match anywhere in the name, and its first group is the key: "scan_(\d+)"
    // takes "12" from "scan_12.svs", which finds a numeric cell holding 12. "scan_012.svs" gives
    // "012" and does not. A pattern without a group captures nothing and can match only an empty
    // key.
    const QRegularExpressionMatch m = pattern.match(name);
    if (!m.hasMatch()) {
        reportMismatch(n, name);
        return -1;
    }
    const QString c = m.captured(1);
    // The capture is shown before the lookup, so the user can see what the pattern cut out even
    // when no key fits.
    ui->tableImages->setItem(n, matchColumn, new QTableWidgetItem(c));
    const int key = keyMatching(c, keyCount);
    if (key < 0)
        reportMismatch(n, c);
    return key;
}

// The check box governs the comparison of exact image names and of objects; keyMatching ignores
// case whatever it says.
bool VexaImportPointDialog::sameName(const QString &a, const QString &b) const
{
    return a.compare(b, ui->cbCaseSensitive->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0;
}

int VexaImportPointDialog::keyMatching(const QString &c, int count) const
{
    // The captured text is data, not a pattern: it is matched literally and in full, so that names holding
    // "(" or "[" neither fail as patterns nor match other keys.
    const QRegularExpression exact(QRegularExpression::anchoredPattern(QRegularExpression::escape(c)),
                                   QRegularExpression::CaseInsensitiveOption);
    // With duplicate keys the first one wins.
    for (int i = 0; i < count; ++i)
        if (exact.match(sheetKeys[i]).hasMatch())
            return i;
    return -1;
}

// metaFirst and imageFirst are the first variable columns of the two tables: 1 and 2 in scan mode,
// 2 and 3 in object mode.
void VexaImportPointDialog::copyValues(int imageRow, int metaRow, int metaFirst, int imageFirst)
{
    for (int j = 0; j < variables.size(); ++j)
        if (const QTableWidgetItem *value = ui->tableMetaData->item(metaRow, j + metaFirst))
            ui->tableImages->setItem(imageRow, j + imageFirst, new QTableWidgetItem(value->text()));
}

void VexaImportPointDialog::matchForScanOnly()
{
    const QRegularExpression pattern(ui->ledRegExp->text());
    if (!startMatch(pattern))
        return;
    QTableWidget *table = ui->tableImages;
    for (int n = 0; n < table->rowCount(); ++n) {
        const QTableWidgetItem *nameItem = table->item(n, 0);
        const QString name = nameItem ? nameItem->text() : QString();
        int key = -1;
        if (ui->rbImageNameExact->isChecked()) {
            // The search ends at the first equal key, so a later duplicate row in the sheet is not
            // used.
            for (int i = 0; i < sheetKeys.size() && key < 0; ++i)
                if (sameName(sheetKeys[i], name))
                    key = i;
            // The first image without a key ends the whole match; rows before it keep their copied
            // values, rows after it stay empty.
            if (key < 0) {
                reportMismatch(n, name);
                return;
            }
            table->setItem(n, 1, new QTableWidgetItem(sheetKeys[key]));
        } else if ((key = matchByPattern(pattern, n, name, 1, sheetKeys.size())) < 0) {
            return;
        }
        copyValues(n, key, 1, 2);
    }
    setImageStatus(QStringLiteral("<b>%1 images matched.</b>").arg(table->rowCount()));
}

void VexaImportPointDialog::matchForScanAndObject()
{
    const QRegularExpression pattern(ui->ledRegExp->text());
    if (!startMatch(pattern))
        return;
    QTableWidget *table = ui->tableImages;
    // After a refresh that stopped at an object cell, the last key has no object: only rows with both count.
    const int rowsWithBoth = std::min(sheetKeys.size(), sheetObjects.size());
    // setImages can change the names without refilling the table, so the smaller count keeps both
    // within range.
    const int rows = std::min(table->rowCount(), objectImageNames.size());
    for (int n = 0; n < rows; ++n) {
        const QString name = objectImageNames[n];
        const QString object = objectNames.value(n);
        if (ui->rbImageNameExact->isChecked()) {
            int key = -1;
            // Scan and object must agree in the same sheet row, so a scan may take up several
            // rows, one for each object.
            for (int i = 0; i < rowsWithBoth && key < 0; ++i)
                if (sameName(sheetKeys[i], name) && sameName(sheetObjects[i], object))
                    key = i;
            if (key < 0) {
                reportMismatch(n, name);
                return;
            }
            table->setItem(n, 2, new QTableWidgetItem(sheetKeys[key]));
            copyValues(n, key, 2, 3);
        } else {
            const int key = matchByPattern(pattern, n, name, 2, rowsWithBoth);
            if (key < 0)
                return;
            // Only the first sheet row of the scan is looked at; another object there is no failure.
            if (sameName(sheetObjects[key], object))
                copyValues(n, key, 2, 3);
        }
    }
    setImageStatus(QStringLiteral("<b>%1 images matched.</b>").arg(table->rowCount()));
}
