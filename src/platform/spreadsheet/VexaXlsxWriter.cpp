#include "platform/spreadsheet/VexaXlsxWriter.h"

#include "platform/spreadsheet/VexaSheet.h"
#include "platform/spreadsheet/VexaWorkbook.h"
#include "platform/spreadsheet/VexaXlsxText.h"

#include <QFile>

#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>
#include <memory>
#include <vector>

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
        // The digits the library writes are replaced afterwards (exactNumbers).
        return worksheet_write_number(ws, r, c, cell.number, nullptr);
    case VexaCellType::String:
        return worksheet_write_string(ws, r, c, VexaXlsxText::escape(sheet.text(cell.text)).toUtf8().constData(),
                                      nullptr);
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
struct ZipDiscard {
    void operator()(zip_t *z) const { zip_discard(z); }
};

bool readEntry(zip_t *z, zip_uint64_t index, QByteArray *out)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || st.size > zip_uint64_t(INT_MAX))
        return false;
    out->resize(int(st.size));
    zip_file_t *f = zip_fopen_index(z, index, 0);
    if (!f)
        return false;
    qint64 got = 0;
    while (got < out->size()) {
        const zip_int64_t n = zip_fread(f, out->data() + got, zip_uint64_t(out->size() - got));
        if (n <= 0)
            break;
        got += n;
    }
    zip_fclose(f);
    return got == out->size();
}

// The sheet's XML with the value of each listed number cell replaced. The library writes a number cell as
// <c r="A1"><v>digits</v></c>, in the order of the cells; texts cannot hold "<c r=", so a plain search finds them.
bool replaceNumbers(const QByteArray &xml, const std::vector<std::pair<QByteArray, QByteArray>> &cells, QByteArray *out)
{
    out->clear();
    out->reserve(xml.size() + int(cells.size()) * 2);
    int pos = 0;
    for (const auto &cell : cells) {
        const int at = xml.indexOf(QByteArray("<c r=\"") + cell.first + '"', pos);
        const int open = at < 0 ? -1 : xml.indexOf('>', at);
        if (open < 0 || xml.mid(open + 1, 3) != "<v>")
            return false;
        const int close = xml.indexOf("</v>", open + 4);
        if (close < 0)
            return false;
        out->append(xml.constData() + pos, open + 4 - pos);
        out->append(cell.second);
        pos = close;
    }
    out->append(xml.constData() + pos, xml.size() - pos);
    return true;
}

// The library writes numbers with 16 significant digits in the process's numeric locale: most doubles then read
// back as a neighbour, the largest one as past the largest double, and a decimal comma as no number at all. Each
// number cell gets the shortest text that reads back exactly, in the format's own notation.
bool exactNumbers(const VexaWorkbook &book, const QString &path, QString *error)
{
    int code = 0;
    std::unique_ptr<zip_t, ZipDiscard> z(zip_open(QFile::encodeName(path).constData(), 0, &code));
    if (!z) {
        *error = QStringLiteral("Cannot reopen '%1' (libzip error %2)").arg(path).arg(code);
        return false;
    }
    std::deque<QByteArray> parts; // libzip reads the new parts when the archive is closed
    for (int s = 0; s < book.sheetCount(); ++s) {
        const VexaSheet &sheet = *book.getSheet(s);
        std::vector<std::pair<QByteArray, QByteArray>> cells;
        for (const auto &row : sheet.rows())
            for (const VexaSheet::Cell &cell : row.second)
                if (cell.type == VexaCellType::Number && !cell.formula && std::isfinite(cell.number))
                    cells.emplace_back(VexaSheet::rowColToAddr(row.first, cell.col).toLatin1(),
                                       VexaXlsxText::exactNumber(cell.number));
        if (cells.empty())
            continue;
        const QByteArray name = QStringLiteral("xl/worksheets/sheet%1.xml").arg(s + 1).toLatin1();
        const zip_int64_t index = zip_name_locate(z.get(), name.constData(), 0);
        QByteArray xml, fixed;
        if (index < 0 || !readEntry(z.get(), zip_uint64_t(index), &xml) || !replaceNumbers(xml, cells, &fixed)) {
            *error = QStringLiteral("Cannot write the numbers of sheet '%1'").arg(sheet.name());
            return false;
        }
        parts.push_back(fixed);
        zip_source_t *src = zip_source_buffer(z.get(), parts.back().constData(), zip_uint64_t(parts.back().size()), 0);
        if (!src || zip_file_replace(z.get(), zip_uint64_t(index), src, 0) != 0) {
            if (src)
                zip_source_free(src);
            *error = QStringLiteral("Cannot write the numbers of sheet '%1': %2")
                         .arg(sheet.name(), QString::fromUtf8(zip_strerror(z.get())));
            return false;
        }
        zip_set_file_compression(z.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, 0);
    }
    if (zip_close(z.get()) != 0) {
        *error = QStringLiteral("Cannot write '%1': %2").arg(path, QString::fromUtf8(zip_strerror(z.get())));
        return false;
    }
    z.release();
    return true;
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
    return exactNumbers(book, path, error);
}
