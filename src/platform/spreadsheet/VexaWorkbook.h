#pragma once
// A workbook of sheets held in memory, read from and written to files through the system's spreadsheet layer.
// Its kind comes from the file name: the XML kind (.xlsx, .xlsm) is read and written, the binary kind (.xls) is
// read only, and saving it writes the XML form instead (no library here writes the binary format). Nothing
// reaches a file before save, so a workbook dropped unsaved leaves no file behind.

#include <QString>

#include <memory>
#include <vector>

class QByteArray;
class VexaSheet;

class VexaWorkbook {
public:
    enum Kind { Xml, Binary };

    explicit VexaWorkbook(Kind kind);
    ~VexaWorkbook();
    VexaWorkbook(const VexaWorkbook &) = delete;
    VexaWorkbook &operator=(const VexaWorkbook &) = delete;

    // The workbook kind for a file name, by its ending compared case-sensitively; null for any other ending.
    static std::unique_ptr<VexaWorkbook> forFileName(const QString &path);
    // As forFileName, with the reason in *error when the ending names no workbook kind.
    static std::unique_ptr<VexaWorkbook> forFileName(const QString &path, QString *error);

    Kind kind() const { return m_kind; }

    // Replaces the sheets by those of the file. False with errorMessage() set when the file cannot be read; the
    // workbook then holds no sheets.
    bool load(const QString &path);
    // As load, from the bytes of a file.
    bool loadBytes(const QByteArray &bytes);
    // Writes the workbook through a temporary file that replaces path only when complete. A binary workbook is
    // written in the XML form under path with the ending ".xlsx"; savedPath() names the file written.
    bool save(const QString &path);
    QString savedPath() const { return m_savedPath; }

    QString errorMessage() const { return m_error; }

    int sheetCount() const { return int(m_sheets.size()); }
    // Null for an index outside the sheets.
    VexaSheet *getSheet(int index) const;
    // A new sheet after the others; null when the name is not one a sheet may carry.
    VexaSheet *addSheet(const QString &name);

    // For the readers: sheets found and the reason a file was refused.
    void clear();
    VexaSheet *appendSheet(const QString &name);
    void setError(const QString &text) { m_error = text; }

private:
    Kind m_kind;
    std::vector<std::unique_ptr<VexaSheet>> m_sheets;
    QString m_error;
    QString m_savedPath;
};
