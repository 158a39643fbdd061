#include "platform/spreadsheet/VexaXlsxWriter.h"

#include "platform/spreadsheet/VexaSheet.h"
#include "platform/spreadsheet/VexaWorkbook.h"

#include <QFile>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>

namespace {
QString libraryError(const QString &what, lxw_error code)
{
    return QStringLiteral("%1: %2").arg(what, QString::fromUtf8(lxw_strerror(code)));
}

lxw_error writeCell(lxw_worksheet *ws, int row, const VexaSheet::Cell &cell, const VexaSheet &sheet)
{
    const auto r = lxw_row_t(row);
    const auto c = lxw_col_t(cell.col);
    if (cell.formula)
        return worksheet_write_formula(ws, r, c, sheet.text(cell.text).toUtf8().constData(), nullptr);
    switch (cell.type) {
    case VexaCellType::Number:
        // The format has no not-a-number or infinity: such a value is left out, as an empty cell.
        if (!std::isfinite(cell.number))
            return LXW_NO_ERROR;
        return worksheet_write_number(ws, r, c, cell.number, nullptr);
    case VexaCellType::String:
        return worksheet_write_string(ws, r, c, sheet.text(cell.text).toUtf8().constData(), nullptr);
    case VexaCellType::Boolean:
        return worksheet_write_boolean(ws, r, c, cell.number != 0.0, nullptr);
    case VexaCellType::Error:
        // An error value can only be written as the formula that gives it.
        return worksheet_write_formula(ws, r, c, sheet.text(cell.text).toUtf8().constData(), nullptr);
    case VexaCellType::Blank:
    case VexaCellType::Empty:
        break;
    }
    return LXW_NO_ERROR;
}
} // namespace

bool VexaXlsxWriter::write(const VexaWorkbook &book, const QString &path, const QString &tempFolder, QString *error)
{
    const QByteArray file = QFile::encodeName(path);
    QByteArray temp = QFile::encodeName(tempFolder);
    lxw_workbook_options options = {};
    // Rows go out in order as they are written, so a large sheet is not held twice.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = temp.data();
    lxw_workbook *wb = workbook_new_opt(file.constData(), &options);
    if (!wb) {
        *error = QStringLiteral("Cannot create the workbook '%1'").arg(path);
        return false;
    }
    // A workbook without sheets is no valid package.
    const int sheets = book.sheetCount();
    for (int s = 0; s < std::max(sheets, 1); ++s) {
        const VexaSheet *sheet = book.getSheet(s);
        const QByteArray name = sheet ? sheet->name().toUtf8() : QByteArray("Sheet1");
        lxw_worksheet *ws = workbook_add_worksheet(wb, name.constData());
        if (!ws) {
            *error = QStringLiteral("Cannot add the sheet '%1'").arg(QString::fromUtf8(name));
            workbook_close(wb);
            return false;
        }
        if (!sheet)
            continue;
        for (const VexaSheet::ColumnWidth &w : sheet->columnWidths()) {
            lxw_row_col_options colOptions = {};
            colOptions.hidden = w.hidden ? 1 : 0;
            worksheet_set_column_opt(ws, lxw_col_t(w.first), lxw_col_t(w.last), w.width, nullptr, &colOptions);
        }
        for (const auto &row : sheet->rows()) {
            for (const VexaSheet::Cell &cell : row.second) {
                const lxw_error code = writeCell(ws, row.first, cell, *sheet);
                if (code != LXW_NO_ERROR) {
                    *error = libraryError(QStringLiteral("Cannot write cell %1 of sheet '%2'")
                                              .arg(VexaSheet::rowColToAddr(row.first, cell.col), sheet->name()),
                                          code);
                    workbook_close(wb);
                    return false;
                }
            }
        }
    }
    const lxw_error code = workbook_close(wb);
    if (code != LXW_NO_ERROR) {
        *error = libraryError(QStringLiteral("Cannot write '%1'").arg(path), code);
        return false;
    }
    return true;
}
