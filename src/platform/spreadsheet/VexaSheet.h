#pragma once
// One sheet of a workbook held in memory: what a reader found in a file, or what a writer has put in so far.
// Cells are kept sparse, per used row and per used column, so that a file naming a far cell costs no more than
// the cells it holds. Rows and columns are 0-based, as everywhere in the system.

#include <QString>

#include <map>
#include <vector>

enum class VexaCellType { Empty = 0, Number = 1, String = 2, Boolean = 3, Blank = 4, Error = 5 };

class VexaSheet {
public:
    // The largest sheet of the XML format; the binary format's limits are smaller.
    static constexpr int maxRows = 1048576;
    static constexpr int maxColumns = 16384;

    struct ColumnWidth {
        int first;
        int last;
        double width;
        bool hidden;
    };

    explicit VexaSheet(const QString &name) : m_name(name) {}

    QString name() const { return m_name; }

    // One past the last row (column) holding a cell; 0 for an empty sheet.
    int lastRow() const;
    int lastCol() const;

    VexaCellType cellType(int row, int col) const;
    // The text of a string cell; a null QString when the cell holds no string.
    QString readStr(int row, int col) const;
    // The number of a number cell (dates are numbers); 0 for any other cell.
    double readNum(int row, int col) const;
    // The value of a boolean cell; false for any other cell.
    bool readBool(int row, int col) const;
    // The formula of a cell written by writeFormula (without the leading "="), else an empty text.
    QString readFormula(int row, int col) const;
    // The text of an error cell ("#DIV/0!"), else an empty text.
    QString readError(int row, int col) const;

    // False (nothing written) for a cell outside the sheet.
    bool writeStr(int row, int col, const QString &text);
    bool writeNum(int row, int col, double value);
    bool writeBool(int row, int col, bool value);
    bool writeFormula(int row, int col, const QString &formula);
    bool writeBlank(int row, int col);
    bool writeError(int row, int col, const QString &text);
    // Width in characters of the columns first..last; false for a range outside the sheet.
    bool setCol(int first, int last, double width, bool hidden = false);
    const std::vector<ColumnWidth> &columnWidths() const { return m_widths; }

    // "B3" -> row 2, column 1; "$B$3" alike. Row and column -1 when the text is no address of the sheet.
    static void addrToRowCol(const QString &address, int *row, int *col);
    // The A1-style address of a cell; a relative row (column) has no dollar sign before it.
    static QString rowColToAddr(int row, int col, bool relativeRow = true, bool relativeCol = true);
    // "A" -> 0 .. "XFD" -> 16383; -1 for anything else.
    static int columnIndex(const QString &letters);
    static QString columnName(int col);

    struct Cell {
        int col;
        VexaCellType type;
        bool formula;
        double number;
        int text; // index into the sheet's texts, -1 for none
    };
    // Every used row in order, each with its cells in column order: what writers walk.
    const std::map<int, std::vector<Cell>> &rows() const { return m_rows; }
    const QString &text(int index) const { return m_texts[size_t(index)]; }

private:
    const Cell *find(int row, int col) const;
    Cell *place(int row, int col);
    int addText(const QString &text);

    QString m_name;
    std::map<int, std::vector<Cell>> m_rows;
    std::vector<QString> m_texts;
    std::vector<ColumnWidth> m_widths;
};
