#include "platform/spreadsheet/VexaXlsReader.h"

#include "platform/spreadsheet/VexaCompoundFile.h"
#include "platform/spreadsheet/VexaSheet.h"
#include "platform/spreadsheet/VexaWorkbook.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QTemporaryFile>

#include <freexl.h>

#include <climits>

namespace {
// The binary format's largest sheet.
constexpr unsigned maxRows = 65536;
constexpr unsigned maxColumns = 256;
// FreeXL keeps a cell record for every cell inside a sheet's dimensions, used or not, so a small file that
// claims large sheets would make it allocate far beyond what the file holds. The dimensions are read first and
// their sum is held to what the bytes of the file can plausibly describe.
constexpr qint64 cellsAlwaysAllowed = qint64(1) << 20;
constexpr qint64 cellsPerFileByte = 64;

QString freexlText(int code)
{
    switch (code) {
    case FREEXL_FILE_NOT_FOUND:
        return QStringLiteral("the file does not exist or cannot be read");
    case FREEXL_INSUFFICIENT_MEMORY:
        return QStringLiteral("not enough memory");
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
    case FREEXL_CFBF_INVALID_SECTOR_SIZE:
        return QStringLiteral("not a binary workbook (no valid compound file header)");
    case FREEXL_CFBF_READ_ERROR:
    case FREEXL_CFBF_SEEK_ERROR:
    case FREEXL_CFBF_EMPTY_FAT_CHAIN:
    case FREEXL_CFBF_ILLEGAL_FAT_ENTRY:
    case FREEXL_INVALID_MINI_STREAM:
    case FREEXL_CFBF_ILLEGAL_MINI_FAT_ENTRY:
        return QStringLiteral("the compound file is damaged");
    case FREEXL_BIFF_INVALID_BOF:
    case FREEXL_BIFF_INVALID_SST:
    case FREEXL_BIFF_ILLEGAL_SST_INDEX:
    case FREEXL_ILLEGAL_RK_VALUE:
        return QStringLiteral("the workbook stream is damaged");
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
        return QStringLiteral("the file holds no workbook");
    case FREEXL_INVALID_CHARACTER:
    case FREEXL_UNSUPPORTED_CHARSET:
        return QStringLiteral("the text of the workbook cannot be converted");
    case FREEXL_CRAFTED_FILE:
        return QStringLiteral("the file is severely damaged");
    default:
        return QStringLiteral("error %1").arg(code);
    }
}

class Handle {
public:
    ~Handle()
    {
        if (h)
            freexl_close(h);
    }
    const void *h = nullptr;
};

bool dateToSerial(const char *text, int type, double *serial)
{
    static const QDateTime origin(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    const QString s = QString::fromLatin1(text);
    if (type == FREEXL_CELL_TIME) {
        const QTime t = QTime::fromString(s, QStringLiteral("HH:mm:ss"));
        *serial = t.msecsSinceStartOfDay() / 86400000.0;
        return t.isValid();
    }
    QDateTime when = type == FREEXL_CELL_DATE
                         ? QDateTime(QDate::fromString(s, QStringLiteral("yyyy-MM-dd")), QTime(0, 0), Qt::UTC)
                         : QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!when.isValid())
        return false;
    when.setTimeSpec(Qt::UTC);
    *serial = origin.msecsTo(when) / 86400000.0;
    return true;
}

bool fail(VexaWorkbook &book, const QString &path, const QString &why)
{
    book.clear();
    book.setError(QStringLiteral("Cannot read '%1': %2").arg(path, why));
    return false;
}

// The dimensions of every sheet, from FreeXL's metadata pass, which allocates no cells.
bool checkDimensions(const QString &path, const QByteArray &name, VexaWorkbook &book)
{
    Handle info;
    const int code = freexl_open_info(name.constData(), &info.h);
    if (code != FREEXL_OK)
        return fail(book, path, freexlText(code));
    unsigned sheets = 0;
    if (freexl_get_info(info.h, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK)
        return fail(book, path, QStringLiteral("the workbook stream is damaged"));
    qint64 cells = 0;
    for (unsigned s = 0; s < sheets; ++s) {
        unsigned rows = 0;
        unsigned short cols = 0;
        if (freexl_select_active_worksheet(info.h, (unsigned short)s) != FREEXL_OK ||
            freexl_worksheet_dimensions(info.h, &rows, &cols) != FREEXL_OK)
            continue;
        if (rows > maxRows || cols > maxColumns)
            return fail(book, path,
                        QStringLiteral("sheet %1 claims %2 rows and %3 columns, more than a sheet can hold")
                            .arg(s + 1)
                            .arg(rows)
                            .arg(cols));
        cells += qint64(rows) * cols;
    }
    const qint64 allowed = cellsAlwaysAllowed + QFile(path).size() * cellsPerFileByte;
    if (cells > allowed)
        return fail(book, path,
                    QStringLiteral("its sheets claim %1 cells, more than the file's bytes can describe").arg(cells));
    return true;
}
} // namespace

bool VexaXlsReader::read(const QString &path, VexaWorkbook &book)
{
    book.clear();
    const QByteArray name = QFile::encodeName(path);
    if (!QFile::exists(path))
        return fail(book, path, freexlText(FREEXL_FILE_NOT_FOUND));
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return fail(book, path, freexlText(FREEXL_FILE_NOT_FOUND));
        // Mapped, not read: the check only looks at the structures, which a large workbook holds few of.
        const uchar *mapped = file.size() > 0 ? file.map(0, file.size()) : nullptr;
        const QByteArray bytes = mapped ? QByteArray::fromRawData(reinterpret_cast<const char *>(mapped),
                                                                  int(qMin<qint64>(file.size(), INT_MAX)))
                                        : file.readAll();
        const QString why = VexaCompoundFile::check(bytes);
        if (!why.isEmpty())
            return fail(book, path, QStringLiteral("not a binary workbook (%1)").arg(why));
    }
    if (!checkDimensions(path, name, book))
        return false;
    Handle xls;
    int code = freexl_open(name.constData(), &xls.h);
    if (code != FREEXL_OK)
        return fail(book, path, freexlText(code));
    unsigned password = 0;
    if (freexl_get_info(xls.h, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK && password == FREEXL_BIFF_OBFUSCATED)
        return fail(book, path, QStringLiteral("the workbook is protected by a password"));
    unsigned sheets = 0;
    if (freexl_get_info(xls.h, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK)
        return fail(book, path, QStringLiteral("the workbook stream is damaged"));
    for (unsigned s = 0; s < sheets; ++s) {
        const char *sheetName = nullptr;
        if ((code = freexl_get_worksheet_name(xls.h, (unsigned short)s, &sheetName)) != FREEXL_OK ||
            (code = freexl_select_active_worksheet(xls.h, (unsigned short)s)) != FREEXL_OK)
            return fail(book, path, freexlText(code));
        unsigned rows = 0;
        unsigned short cols = 0;
        if ((code = freexl_worksheet_dimensions(xls.h, &rows, &cols)) != FREEXL_OK)
            return fail(book, path, freexlText(code));
        VexaSheet *sheet = book.appendSheet(sheetName ? QString::fromUtf8(sheetName) : QString());
        for (unsigned r = 0; r < rows; ++r) {
            for (unsigned c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                if ((code = freexl_get_cell_value(xls.h, r, (unsigned short)c, &v)) != FREEXL_OK)
                    return fail(book, path, freexlText(code));
                switch (v.type) {
                case FREEXL_CELL_INT:
                    sheet->writeNum(int(r), int(c), v.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    sheet->writeNum(int(r), int(c), v.value.double_value);
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                    sheet->writeStr(int(r), int(c), QString::fromUtf8(v.value.text_value));
                    break;
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME: {
                    // Dates are numbers in every workbook the system reads.
                    double serial = 0;
                    if (dateToSerial(v.value.text_value, v.type, &serial))
                        sheet->writeNum(int(r), int(c), serial);
                    else
                        sheet->writeStr(int(r), int(c), QString::fromLatin1(v.value.text_value));
                    break;
                }
                default:
                    break;
                }
            }
        }
    }
    return true;
}

bool VexaXlsReader::readBytes(const QByteArray &bytes, VexaWorkbook &book)
{
    QTemporaryFile file;
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) {
        book.clear();
        book.setError(QStringLiteral("Cannot hold the workbook in a temporary file: %1").arg(file.errorString()));
        return false;
    }
    return read(file.fileName(), book);
}
