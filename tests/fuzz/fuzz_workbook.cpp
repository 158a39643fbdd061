// Workbooks: the input is an .xlsx package, or a binary .xls workbook when it starts as a compound file does.
// Whatever it holds, the workbook is refused with a reason or read into sheets whose cells lie inside the sheet;
// a small workbook that was read is written again and must read back with the same texts, numbers and booleans.

#include "FuzzSupport.h"

#include "platform/spreadsheet/VexaSheet.h"
#include "platform/spreadsheet/VexaWorkbook.h"

#include <cmath>

namespace {
int cellCount(const VexaWorkbook &book)
{
    int n = 0;
    for (int s = 0; s < book.sheetCount(); ++s)
        for (const auto &row : book.getSheet(s)->rows())
            n += int(row.second.size());
    return n;
}

void checkSheets(const VexaWorkbook &book)
{
    for (int s = 0; s < book.sheetCount(); ++s) {
        const VexaSheet *sheet = book.getSheet(s);
        if (sheet->lastRow() > VexaSheet::maxRows || sheet->lastCol() > VexaSheet::maxColumns)
            fuzz::fail("a cell outside the sheet");
        for (const auto &row : sheet->rows())
            for (const VexaSheet::Cell &cell : row.second)
                if (cell.type == VexaCellType::String && sheet->readStr(row.first, cell.col).isNull())
                    fuzz::fail("a text cell without its text");
    }
}

void checkReadsBack(const VexaWorkbook &book)
{
    const QString path = fuzz::scratchDir() + QStringLiteral("/again.xlsx");
    VexaWorkbook copy(VexaWorkbook::Xml);
    for (int s = 0; s < book.sheetCount(); ++s) {
        const VexaSheet *sheet = book.getSheet(s);
        VexaSheet *out = copy.addSheet(sheet->name());
        if (!out)
            return; // a name read from a file that a new sheet may not carry
        for (const auto &row : sheet->rows())
            for (const VexaSheet::Cell &cell : row.second) {
                if (cell.type == VexaCellType::String)
                    out->writeStr(row.first, cell.col, sheet->readStr(row.first, cell.col));
                else if (cell.type == VexaCellType::Number)
                    out->writeNum(row.first, cell.col, cell.number);
                else if (cell.type == VexaCellType::Boolean)
                    out->writeBool(row.first, cell.col, cell.number != 0.0);
            }
    }
    if (!copy.save(path))
        return; // texts longer than a cell may hold
    VexaWorkbook back(VexaWorkbook::Xml);
    if (!back.load(path))
        fuzz::fail("a written workbook that does not read back");
    for (int s = 0; s < copy.sheetCount(); ++s) {
        const VexaSheet *a = copy.getSheet(s);
        const VexaSheet *b = back.getSheet(s);
        if (!b)
            fuzz::fail("a written sheet that does not read back");
        for (const auto &row : a->rows())
            for (const VexaSheet::Cell &cell : row.second) {
                const int r = row.first;
                if (cell.type == VexaCellType::String && !a->readStr(r, cell.col).isEmpty() &&
                    b->readStr(r, cell.col) != a->readStr(r, cell.col))
                    fuzz::fail("a text that reads back otherwise");
                if (cell.type == VexaCellType::Number && std::isfinite(cell.number) &&
                    std::abs(b->readNum(r, cell.col) - cell.number) > 1e-14 * std::abs(cell.number))
                    fuzz::fail("a number that reads back otherwise");
                if (cell.type == VexaCellType::Boolean && b->readBool(r, cell.col) != a->readBool(r, cell.col))
                    fuzz::fail("a boolean that reads back otherwise");
            }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    const QByteArray input = fuzz::bytes(data, size);
    const bool binary = input.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1"));
    VexaWorkbook book(binary ? VexaWorkbook::Binary : VexaWorkbook::Xml);
    const bool read = book.loadBytes(input);
    if (read != book.errorMessage().isEmpty())
        fuzz::fail("a result that does not match the error message");
    if (!read) {
        if (book.sheetCount() != 0)
            fuzz::fail("sheets kept from a refused workbook");
        return 0;
    }
    checkSheets(book);
    if (cellCount(book) <= 200)
        checkReadsBack(book);
    return 0;
}
