/*
 * Reads binary workbooks with FreeXL in a forked child process and takes the cells back over a
 * pipe. The parent checks the container and forks; the child checks the sheet dimensions, fills a
 * workbook of its own and writes it out as one report. The parent gathers the bytes until the pipe
 * closes, reaps the child and rebuilds the sheets from the report. Report and ReportReader have to
 * agree on the layout byte for byte, so they change together. A failed read leaves the caller's
 * workbook without sheets and with an error text.
 */
#include "platform/spreadsheet/VexaXlsReader.h"

#include "platform/spreadsheet/VexaCompoundFile.h"
#include "platform/spreadsheet/VexaSheet.h"
#include "platform/spreadsheet/VexaWorkbook.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QTemporaryFile>

#include <freexl.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang announces AddressSanitizer through __has_feature, GCC through __SANITIZE_ADDRESS__. Either
// one turns on the death callback that the child installs in VexaXlsReader::read.
#define VEXA_SANITIZED 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define VEXA_SANITIZED 1
#endif
#ifdef VEXA_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// The binary format's largest sheet.
constexpr unsigned maxRows = 65536;
constexpr unsigned maxColumns = 256;
// FreeXL keeps a cell record for every cell inside a sheet's dimensions, used or not, so a small file that
// claims large sheets would make it allocate far beyond what the file holds. The dimensions are read first and
// their sum is held to what the bytes of the file can plausibly describe.
constexpr qint64 cellsAlwaysAllowed = qint64(1) << 20;
constexpr qint64 cellsPerFileByte = 64;
// How long the reading child may stay silent before it counts as hung.
constexpr int readerTimeoutMs = 60000;

// Groups FreeXL's codes into reasons a user can act on; a code not listed keeps its number in the
// text. VexaXlsReader::read also uses the "not found" text for its own file checks, so both report
// alike.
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

// Closes a FreeXL handle at the end of the scope, which lets the functions below return early from
// any point. A copy would close the same handle twice, so it stays a local variable.
class Handle {
public:
    ~Handle()
    {
        if (h)
            freexl_close(h);
    }
    const void *h = nullptr;
};

// Turns FreeXL's date text into a serial number: days since 1899-12-30, with the time of day as a
// fraction. "2000-01-01 12:00:00" gives 36526.5 and the time "06:00:00" gives 0.25. On false the
// caller keeps the text instead.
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
    // The text parsed with a time comes out as local time. Relabelling it as UTC keeps the clock
    // reading and matches the origin; otherwise the machine's time zone would shift the serial.
    when.setTimeSpec(Qt::UTC);
    *serial = origin.msecsTo(when) / 86400000.0;
    return true;
}

// Drops the sheets appended so far, so that a file failing halfway does not leave part of its
// content behind. It returns false so that callers can report and leave in one statement.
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
        // A sheet that cannot be selected or measured adds nothing to the sum. It does not slip
        // through: readHere makes the same calls and refuses the file when they fail.
        if (freexl_select_active_worksheet(info.h, (unsigned short)s) != FREEXL_OK ||
            freexl_worksheet_dimensions(info.h, &rows, &cols) != FREEXL_OK)
            continue;
        if (rows > maxRows || cols > maxColumns)
            return fail(book, path,
                        QStringLiteral("sheet %1 claims %2 rows and %3 columns, more than a sheet can hold")
                            .arg(s + 1)
                            .arg(rows)
                            .arg(cols));
        // Summed over the sheets, so many middling sheets are held to the same limit as one huge
        // sheet.
        cells += qint64(rows) * cols;
    }
    // A 10,000-byte file may claim 1,048,576 + 640,000 = 1,688,576 cells. One sheet of the full
    // 65536 x 256 cells needs a file of at least 245,760 bytes.
    const qint64 allowed = cellsAlwaysAllowed + QFile(path).size() * cellsPerFileByte;
    if (cells > allowed)
        return fail(book, path,
                    QStringLiteral("its sheets claim %1 cells, more than the file's bytes can describe").arg(cells));
    return true;
}
// FreeXL's part: the sheets' dimensions, then every cell. Runs in the child process.
bool readHere(const QString &path, const QByteArray &name, VexaWorkbook &book)
{
    // Has to come before freexl_open, which is the call that allocates the cells.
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
        // Selecting comes before the calls below, because dimensions and cell values are taken
        // from the active sheet.
        if ((code = freexl_get_worksheet_name(xls.h, (unsigned short)s, &sheetName)) != FREEXL_OK ||
            (code = freexl_select_active_worksheet(xls.h, (unsigned short)s)) != FREEXL_OK)
            return fail(book, path, freexlText(code));
        unsigned rows = 0;
        unsigned short cols = 0;
        if ((code = freexl_worksheet_dimensions(xls.h, &rows, &cols)) != FREEXL_OK)
            return fail(book, path, freexlText(code));
        // Uses appendSheet, not addSheet, so a name from the file is kept even if it breaks the
        // rules for new sheets.
        VexaSheet *sheet = book.appendSheet(sheetName ? QString::fromUtf8(sheetName) : QString());
        for (unsigned r = 0; r < rows; ++r) {
            for (unsigned c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                // One unreadable cell refuses the whole workbook rather than leaving a silent gap
                // in the data.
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
                    // A date that does not parse is kept as its text, so the cell's content is not
                    // lost.
                    if (dateToSerial(v.value.text_value, v.type, &serial))
                        sheet->writeNum(int(r), int(c), serial);
                    else
                        sheet->writeStr(int(r), int(c), QString::fromLatin1(v.value.text_value));
                    break;
                }
                // Empty cells and other types store nothing, which keeps the sheet sparse although
                // the loops visit every position within the dimensions.
                default:
                    break;
                }
            }
        }
    }
    return true;
}

// What the child process reports through its pipe: "F" and the error text, or for each sheet "S" and its name,
// then its cells, "N" row column number or "T" row column text; "Z" ends a report. Texts are a 32-bit length and
// UTF-8 bytes, numbers little-endian.
class Report {
public:
    void byte(char c) { m_bytes.append(c); }
    // Copies the bytes as they lie in memory. That is enough here because the reading side is the
    // same program on the same machine.
    void u32(quint32 v) { m_bytes.append(reinterpret_cast<const char *>(&v), 4); }
    void text(const QString &t)
    {
        const QByteArray utf8 = t.toUtf8();
        // The length counts UTF-8 bytes, not characters: "é" is written as length 2 followed by
        // two bytes.
        u32(quint32(utf8.size()));
        m_bytes.append(utf8);
    }
    void number(double v) { m_bytes.append(reinterpret_cast<const char *>(&v), 8); }
    const QByteArray &bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Serializes the child's result. A number cell takes 1 + 4 + 4 + 8 = 17 bytes, and a text cell
// holding "abc" takes 1 + 4 + 4 + 4 + 3 = 16. When reading failed, only the error text is sent.
QByteArray report(const VexaWorkbook &book, bool read)
{
    Report out;
    if (!read) {
        out.byte('F');
        out.text(book.errorMessage());
        out.byte('Z');
        return out.bytes();
    }
    for (int s = 0; s < book.sheetCount(); ++s) {
        const VexaSheet *sheet = book.getSheet(s);
        out.byte('S');
        out.text(sheet->name());
        for (const auto &row : sheet->rows())
            for (const VexaSheet::Cell &cell : row.second) {
                // Two kinds are enough because readHere stores nothing but numbers and strings. A
                // new cell type there needs a record kind here and in takeReport.
                out.byte(cell.type == VexaCellType::Number ? 'N' : 'T');
                out.u32(quint32(row.first));
                out.u32(quint32(cell.col));
                if (cell.type == VexaCellType::Number)
                    out.number(cell.number);
                else
                    out.text(sheet->readStr(row.first, cell.col));
            }
    }
    out.byte('Z');
    return out.bytes();
}

// Walks through a report from front to back. It holds a reference to the bytes, not a copy, so the
// array has to outlive the reader.
class ReportReader {
public:
    explicit ReportReader(const QByteArray &bytes) : m_bytes(bytes) {}
    bool byte(char *c) { return take(c, 1); }
    bool u32(quint32 *v) { return take(v, 4); }
    bool number(double *v) { return take(v, 8); }
    bool text(QString *t)
    {
        quint32 n = 0;
        // The announced length is compared with the bytes left before it is used. The difference
        // cannot be negative, since m_at moves only over bytes already found to be present.
        if (!u32(&n) || n > quint32(m_bytes.size() - m_at))
            return false;
        *t = QString::fromUtf8(m_bytes.constData() + m_at, int(n));
        m_at += int(n);
        return true;
    }

private:
    bool take(void *to, int n)
    {
        // With too few bytes left the position stays put and the target is not written.
        if (m_bytes.size() - m_at < n)
            return false;
        std::memcpy(to, m_bytes.constData() + m_at, size_t(n));
        m_at += n;
        return true;
    }
    const QByteArray &m_bytes;
    int m_at = 0;
};

// The child's report into the workbook; false with a reason when the report is cut short or not one.
bool takeReport(const QByteArray &bytes, const QString &path, VexaWorkbook &book)
{
    ReportReader in(bytes);
    VexaSheet *sheet = nullptr;
    for (;;) {
        char kind = 0;
        // Running out of bytes before a 'Z' or 'F' record means the child stopped midway, so the
        // sheets taken so far are discarded.
        if (!in.byte(&kind))
            return fail(book, path, QStringLiteral("the workbook reader ended without a result"));
        QString text;
        quint32 row = 0, col = 0;
        double number = 0;
        switch (kind) {
        case 'Z':
            return true;
        case 'F':
            if (!in.text(&text))
                return fail(book, path, QStringLiteral("the workbook reader ended without a result"));
            // The child's text already begins with "Cannot read" and the path, so it is set
            // directly; going through fail would add that beginning twice.
            book.clear();
            book.setError(text);
            return false;
        case 'S':
            if (!in.text(&text))
                return fail(book, path, QStringLiteral("the workbook reader ended without a result"));
            sheet = book.appendSheet(text);
            break;
        case 'N':
        case 'T':
            // The fields are read in the order report() wrote them, and the first one missing
            // stops the chain. A cell arriving before any 'S' record has no sheet to go to and is
            // refused as well.
            if (!sheet || !in.u32(&row) || !in.u32(&col) || (kind == 'N' ? !in.number(&number) : !in.text(&text)))
                return fail(book, path, QStringLiteral("the workbook reader ended without a result"));
            if (kind == 'N')
                sheet->writeNum(int(row), int(col), number);
            else
                sheet->writeStr(int(row), int(col), text);
            break;
        default:
            return fail(book, path, QStringLiteral("the workbook reader ended without a result"));
        }
    }
}

// A pipe may accept fewer bytes than offered, so the loop goes on from where the last write
// stopped. A call interrupted by a signal is repeated.
bool writeAll(int fd, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Everything the child writes until it closes its end; false when it stays silent past the time-out.
bool readAll(int fd, QByteArray *out, int timeoutMs)
{
    char buffer[1 << 16];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The time-out starts anew on every round, so it limits silence and not the total time.
        // Since the child sends nothing until its whole report is built, the first wait covers all
        // of FreeXL's work.
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the child's end is closed. A read error also ends the loop with true;
        // takeReport then finds out whether the report is complete.
        if (n <= 0)
            return true;
        out->append(buffer, int(n));
    }
}
} // namespace

bool VexaXlsReader::read(const QString &path, VexaWorkbook &book)
{
    book.clear();
    const QByteArray name = QFile::encodeName(path);
    if (!QFile::exists(path))
        return fail(book, path, freexlText(FREEXL_FILE_NOT_FOUND));
    {
        // The block ends the mapping and closes the file before the fork. The byte array made from
        // the mapping does not own its memory, so it must not be used beyond this block.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return fail(book, path, freexlText(FREEXL_FILE_NOT_FOUND));
        // Mapped, not read: the check only looks at the structures, which a large workbook holds few of.
        const uchar *mapped = file.size() > 0 ? file.map(0, file.size()) : nullptr;
        // The length is capped because QByteArray is given an int here. An empty file, or one that
        // cannot be mapped, is read the ordinary way.
        const QByteArray bytes = mapped ? QByteArray::fromRawData(reinterpret_cast<const char *>(mapped),
                                                                  int(qMin<qint64>(file.size(), INT_MAX)))
                                        : file.readAll();
        const QString why = VexaCompoundFile::check(bytes);
        if (!why.isEmpty())
            return fail(book, path, QStringLiteral("not a binary workbook (%1)").arg(why));
    }
    // FreeXL reads past its buffers and leaks on damaged workbook records the container check cannot see, so it
    // runs in a child process: whatever it reads wrongly stays there, and only the cells come back.
    int fds[2];
    // O_CLOEXEC keeps the pipe out of programs started elsewhere in the process. One that
    // inherited the write end would hold it open, and readAll would not see the end of the data.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return fail(book, path, QStringLiteral("cannot start the workbook reader: %1").arg(qt_error_string(errno)));
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return fail(book, path, QStringLiteral("cannot start the workbook reader: %1").arg(qt_error_string(errno)));
    }
    if (child == 0) {
#ifdef VEXA_SANITIZED
        // Under the sanitizers a fault the library makes here ends the child like any crash would: it is contained
        // by design, so it is not reported as one of the program's.
        __sanitizer_set_death_callback([] { ::_exit(3); });
#endif
        ::close(fds[0]);
        // After the fork the child's memory is its own: filling the caller's book here would
        // change nothing in the parent, so the cells travel in the report.
        VexaWorkbook here(VexaWorkbook::Binary);
        // The child leaves by _exit right after writing, which skips the exit handlers and the
        // flushing of output buffers it inherited from the parent.
        const bool read = readHere(path, name, here);
        ::_exit(writeAll(fds[1], report(here, read)) ? 0 : 1);
    }
    ::close(fds[1]);
    QByteArray bytes;
    // The parent has closed its copy of the write end by now, without which the end of the data
    // would never come. Reading must also precede waitpid: a child blocked on a full pipe would
    // not exit.
    const bool answered = readAll(fds[0], &bytes, readerTimeoutMs);
    ::close(fds[0]);
    // A silent child has to be killed first, or the wait below could block for as long as it
    // hangs.
    if (!answered)
        ::kill(child, SIGKILL);
    int status = 0;
    // Reaps the child on every path, so that no zombie process remains; a wait interrupted by a
    // signal is repeated.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Tested before the signal, because the kill above would otherwise be reported as the reader
    // ending by signal 9.
    if (!answered)
        return fail(book, path,
                    QStringLiteral("the workbook reader gave no answer within %1 s").arg(readerTimeoutMs / 1000));
    if (WIFSIGNALED(status))
        return fail(book, path, QStringLiteral("the workbook reader ended by signal %1").arg(WTERMSIG(status)));
    // The exit code is not examined: a child that exited early has sent no complete report, and
    // takeReport refuses that.
    return takeReport(bytes, path, book);
}

// Goes through a temporary file because FreeXL opens by name. The file lives until read returns,
// and error messages from read name its path.
bool VexaXlsReader::readBytes(const QByteArray &bytes, VexaWorkbook &book)
{
    QTemporaryFile file;
    // The flush matters: read opens the file anew by name and would miss bytes still held in this
    // object's buffer.
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) {
        book.clear();
        book.setError(QStringLiteral("Cannot hold the workbook in a temporary file: %1").arg(file.errorString()));
        return false;
    }
    return read(file.fileName(), book);
}
