/*
 * Keeps a sheet as rows of cells sorted by column, and converts between cell addresses and
 * zero-based indexes. Writers get their cell from place, which creates it if needed, and replace
 * it whole; readers go through find and fall back to a neutral value when the cell is absent or of
 * another type. Strings, formulas and error texts live in m_texts, and a cell holds only an index
 * into it, or -1.
 */
#include "platform/spreadsheet/VexaSheet.h"

#include <algorithm>

// One past the highest row in use: 5 when that is row 4, and 0 for an empty sheet.
int VexaSheet::lastRow() const
{
    return m_rows.empty() ? 0 : m_rows.rbegin()->first + 1;
}

// The cells of a row are sorted, so its last one has the highest column and the others need no
// look.
int VexaSheet::lastCol() const
{
    int last = 0;
    for (const auto &row : m_rows)
        if (!row.second.empty())
            last = std::max(last, row.second.back().col + 1);
    return last;
}

const VexaSheet::Cell *VexaSheet::find(int row, int col) const
{
    const auto r = m_rows.find(row);
    if (r == m_rows.end())
        return nullptr;
    const std::vector<Cell> &cells = r->second;
    const auto c = std::lower_bound(cells.begin(), cells.end(), col,
                                    [](const Cell &cell, int wanted) { return cell.col < wanted; });
    // lower_bound stops at the first cell not left of col, which may be a later column, hence the
    // comparison.
    return c != cells.end() && c->col == col ? &*c : nullptr;
}

VexaSheet::Cell *VexaSheet::place(int row, int col)
{
    // Tested before m_rows[row], which would otherwise create an entry for a row out of range.
    if (row < 0 || row >= maxRows || col < 0 || col >= maxColumns)
        return nullptr;
    std::vector<Cell> &cells = m_rows[row];
    // Writers and readers go left to right, so the common case is an append.
    if (cells.empty() || cells.back().col < col) {
        cells.push_back(Cell{col, VexaCellType::Blank, false, 0.0, -1});
        return &cells.back();
    }
    auto c = std::lower_bound(cells.begin(), cells.end(), col,
                              [](const Cell &cell, int wanted) { return cell.col < wanted; });
    // Inserting at the found position keeps the order find depends on: with columns 1 and 4
    // present, 3 goes before 4. An insertion can move the row's cells, so a returned pointer holds
    // only until the next one.
    if (c == cells.end() || c->col != col)
        c = cells.insert(c, Cell{col, VexaCellType::Blank, false, 0.0, -1});
    return &*c;
}

// Texts are only appended, so indexes held by other cells stay valid when a cell is overwritten. A
// null text is stored as an empty one, which lets readStr return null for "no string here" alone.
int VexaSheet::addText(const QString &text)
{
    m_texts.push_back(text.isNull() ? QString(QLatin1String("")) : text);
    return int(m_texts.size() - 1);
}

VexaCellType VexaSheet::cellType(int row, int col) const
{
    const Cell *cell = find(row, col);
    return cell ? cell->type : VexaCellType::Empty;
}

QString VexaSheet::readStr(int row, int col) const
{
    const Cell *cell = find(row, col);
    if (!cell || cell->type != VexaCellType::String)
        return QString();
    return m_texts[size_t(cell->text)];
}

// 0.0 also stands for a missing cell or another type; cellType tells these apart. A formula stored
// by writeFormula reads as 0.0 too.
double VexaSheet::readNum(int row, int col) const
{
    const Cell *cell = find(row, col);
    return cell && cell->type == VexaCellType::Number ? cell->number : 0.0;
}

bool VexaSheet::readBool(int row, int col) const
{
    const Cell *cell = find(row, col);
    return cell && cell->type == VexaCellType::Boolean && cell->number != 0.0;
}

QString VexaSheet::readFormula(int row, int col) const
{
    const Cell *cell = find(row, col);
    return cell && cell->formula ? m_texts[size_t(cell->text)] : QString();
}

QString VexaSheet::readError(int row, int col) const
{
    const Cell *cell = find(row, col);
    return cell && cell->type == VexaCellType::Error ? m_texts[size_t(cell->text)] : QString();
}

bool VexaSheet::writeStr(int row, int col, const QString &text)
{
    Cell *cell = place(row, col);
    if (!cell)
        return false;
    *cell = Cell{col, VexaCellType::String, false, 0.0, addText(text)};
    return true;
}

bool VexaSheet::writeNum(int row, int col, double value)
{
    Cell *cell = place(row, col);
    if (!cell)
        return false;
    *cell = Cell{col, VexaCellType::Number, false, value, -1};
    return true;
}

bool VexaSheet::writeBool(int row, int col, bool value)
{
    Cell *cell = place(row, col);
    if (!cell)
        return false;
    *cell = Cell{col, VexaCellType::Boolean, false, value ? 1.0 : 0.0, -1};
    return true;
}

bool VexaSheet::writeFormula(int row, int col, const QString &formula)
{
    Cell *cell = place(row, col);
    if (!cell)
        return false;
    // Drops one leading equals sign, so "=A1" and "A1" are stored alike.
    const QString text = formula.startsWith(QLatin1Char('=')) ? formula.mid(1) : formula;
    // Written formulas carry no result; readers of the file see them after recalculation.
    *cell = Cell{col, VexaCellType::Number, true, 0.0, addText(text)};
    return true;
}

bool VexaSheet::writeBlank(int row, int col)
{
    Cell *cell = place(row, col);
    if (!cell)
        return false;
    *cell = Cell{col, VexaCellType::Blank, false, 0.0, -1};
    return true;
}

bool VexaSheet::writeError(int row, int col, const QString &text)
{
    Cell *cell = place(row, col);
    if (!cell)
        return false;
    *cell = Cell{col, VexaCellType::Error, false, 0.0, addText(text)};
    return true;
}

// Both ends are inclusive. Ranges are appended in call order and not merged, even where they
// overlap.
bool VexaSheet::setCol(int first, int last, double width, bool hidden)
{
    if (first < 0 || last < first || last >= maxColumns)
        return false;
    m_widths.push_back(ColumnWidth{first, last, width, hidden});
    return true;
}

int VexaSheet::columnIndex(const QString &letters)
{
    if (letters.isEmpty() || letters.size() > 3)
        return -1;
    int col = 0;
    for (const QChar ch : letters) {
        if (ch < QLatin1Char('A') || ch > QLatin1Char('Z'))
            return -1;
        // Letters are digits from 1 to 26: "AA" gives 1 * 26 + 1 = 27, hence index 26. The limit
        // of three letters keeps the sum far from overflow.
        col = col * 26 + (ch.unicode() - 'A' + 1);
    }
    return col - 1 < maxColumns ? col - 1 : -1;
}

QString VexaSheet::columnName(int col)
{
    QString name;
    // Subtracting 1 in each round makes up for the missing zero digit. Column 27 starts with n =
    // 28, which gives B, then n = 1, which gives A: "AB". Column -1 gives an empty name.
    for (int n = col + 1; n > 0; n = (n - 1) / 26)
        name.prepend(QLatin1Char(char('A' + (n - 1) % 26)));
    return name;
}

// Sets both results or neither: "$B$12" gives row 11 and column 1, and an address that does not
// parse gives -1 for both. Either pointer may be null.
void VexaSheet::addrToRowCol(const QString &address, int *row, int *col)
{
    int r = -1;
    int c = -1;
    int i = 0;
    const int n = address.size();
    if (i < n && address[i] == QLatin1Char('$'))
        ++i;
    const int letters = i;
    while (i < n && address[i] >= QLatin1Char('A') && address[i] <= QLatin1Char('Z'))
        ++i;
    const int column = columnIndex(address.mid(letters, i - letters));
    if (i < n && address[i] == QLatin1Char('$'))
        ++i;
    const int digits = i;
    // isDigit also accepts the digits of other scripts; the second test leaves only ASCII ones.
    while (i < n && address[i].isDigit() && address[i].unicode() < 128)
        ++i;
    // Row numbers are 1-based and written without leading zeros.
    if (column >= 0 && i == n && i > digits && i - digits <= 7 && address[digits] != QLatin1Char('0')) {
        // At most seven digits get here, so the number fits an int. Text left over, as in "A1:B2",
        // has already failed the i == n test.
        const int number = address.mid(digits).toInt();
        if (number >= 1 && number <= maxRows) {
            r = number - 1;
            c = column;
        }
    }
    if (row)
        *row = r;
    if (col)
        *col = c;
}

// A part that is not relative gets a dollar sign: row 0, column 2 with only the column relative
// gives "C$1". Upper limits are not tested.
QString VexaSheet::rowColToAddr(int row, int col, bool relativeRow, bool relativeCol)
{
    if (row < 0 || col < 0)
        return QString();
    return QStringLiteral("%1%2%3%4")
        .arg(relativeCol ? QString() : QStringLiteral("$"), columnName(col),
             relativeRow ? QString() : QStringLiteral("$"))
        .arg(row + 1);
}
