/*
 * Turns the bytes of a zipped spreadsheet package into sheets of cells by following names from
 * part to part: the root relationships give the workbook part, whose own relationships give the
 * shared strings and the part of each sheet. Package hands out whole parts after checking their
 * claimed size, and SheetParser streams one sheet's XML into a VexaSheet. The shared strings have
 * to be loaded before a sheet is parsed, because cells refer to them by index. Errors travel up as
 * false plus a message in one string, and the entry point then clears the workbook and sets that
 * message on it.
 */
#include "platform/spreadsheet/VexaXlsxReader.h"

#include "platform/spreadsheet/VexaSheet.h"
#include "platform/spreadsheet/VexaWorkbook.h"
#include "platform/spreadsheet/VexaXlsxText.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QXmlStreamReader>

#include <zip.h>

#include <memory>
#include <vector>

namespace {
// Deflate packs at most about 1032 bytes into one, so a part claiming more than that of its packed size is no
// part of this package.
constexpr qint64 maxDeflateRatio = 1100;
// No single part is read beyond this, whatever the package claims.
constexpr qint64 maxPartBytes = qint64(1) << 30;

// The archive is only read, so its handle is discarded: zip_discard frees it without writing
// anything back and, unlike zip_close, cannot fail and leave it open.
struct ZipCloser {
    void operator()(zip_t *z) const { zip_discard(z); }
};

// Owns the open archive but not the bytes beneath it: they must stay alive and unchanged as long
// as the Package does. The other methods need an open that returned true.
class Package {
public:
    bool open(const QByteArray &bytes, QString *error)
    {
        zip_error_t ze;
        zip_error_init(&ze);
        // The 0 tells libzip not to free the buffer; it reads straight from the caller's bytes
        // instead of a copy.
        zip_source_t *src = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &ze);
        if (!src) {
            *error = QStringLiteral("Not a workbook package: %1").arg(QString::fromUtf8(zip_error_strerror(&ze)));
            zip_error_fini(&ze);
            return false;
        }
        // ZIP_CHECKCONS makes libzip compare the directory with the entries' own headers and
        // refuse an archive where they disagree.
        zip_t *z = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &ze);
        if (!z) {
            // Only a successful open takes over the source; after a failed one it still belongs to
            // this method.
            zip_source_free(src);
            *error = QStringLiteral("Not a workbook package: %1").arg(QString::fromUtf8(zip_error_strerror(&ze)));
            zip_error_fini(&ze);
            return false;
        }
        zip_error_fini(&ze);
        m_zip.reset(z);
        return true;
    }

    bool has(const QString &name) const { return zip_name_locate(m_zip.get(), name.toUtf8().constData(), 0) >= 0; }

    // The bytes of a part; false with *error set when it is missing, too large for the package or damaged.
    bool read(const QString &name, QByteArray *out, QString *error) const
    {
        const QByteArray utf8 = name.toUtf8();
        const zip_int64_t index = zip_name_locate(m_zip.get(), utf8.constData(), 0);
        if (index < 0) {
            *error = QStringLiteral("The package holds no part '%1'").arg(name);
            return false;
        }
        zip_stat_t st;
        zip_stat_init(&st);
        // libzip marks in st.valid which fields it has filled in. Both sizes are needed, since the
        // limit below is worked out from the packed one.
        if (zip_stat_index(m_zip.get(), zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
            !(st.valid & ZIP_STAT_COMP_SIZE)) {
            *error = QStringLiteral("The part '%1' cannot be read").arg(name);
            return false;
        }
        // A part of 100 packed bytes may claim up to 100 * 1100 + 4096 = 114096 bytes. The 4096
        // leaves room for tiny parts, whose ratio means little.
        const qint64 limit = std::min<qint64>(maxPartBytes, qint64(st.comp_size) * maxDeflateRatio + 4096);
        if (st.size > zip_uint64_t(limit)) {
            *error = QStringLiteral("The part '%1' claims %2 bytes, more than its %3 packed bytes can hold")
                         .arg(name)
                         .arg(st.size)
                         .arg(st.comp_size);
            return false;
        }
        zip_file_t *f = zip_fopen_index(m_zip.get(), zip_uint64_t(index), 0);
        if (!f) {
            *error = QStringLiteral("The part '%1' cannot be read: %2")
                         .arg(name, QString::fromUtf8(zip_strerror(m_zip.get())));
            return false;
        }
        // The cap of 1 << 30 is below the largest int, so the size survives the cast.
        out->resize(int(st.size));
        qint64 got = 0;
        // zip_fread may deliver less than was asked for, so it is called until the part is full; 0
        // (end) and -1 (error) both stop the loop.
        while (got < qint64(st.size)) {
            const zip_int64_t n = zip_fread(f, out->data() + got, zip_uint64_t(qint64(st.size) - got));
            if (n <= 0)
                break;
            got += n;
        }
        // One byte more must not come: the part is exactly as long as the directory says, and the checksum at
        // its end is verified only when the reader reaches it.
        char extra;
        // A short read sets -1 here without reading again. An empty part skips the loop and still
        // gets this one read, which must return 0.
        const zip_int64_t more = got == qint64(st.size) ? zip_fread(f, &extra, 1) : -1;
        // The text belongs to the open file and has to be copied before zip_fclose frees it.
        const QString reason = QString::fromUtf8(zip_file_strerror(f));
        zip_fclose(f);
        if (got != qint64(st.size) || more != 0) {
            *error = QStringLiteral("The part '%1' is damaged: %2").arg(name, reason);
            // No partly filled buffer is handed back with a failure.
            out->clear();
            return false;
        }
        return true;
    }

private:
    std::unique_ptr<zip_t, ZipCloser> m_zip;
};

// The slash stays on, so that a name can be appended directly: "xl/workbook.xml" gives "xl/", and
// a part at the root gives an empty folder.
QString partFolder(const QString &part)
{
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash + 1);
}

// A relationship's target, relative to the folder of the part that names it, as a part name of the package.
QString resolveTarget(const QString &folder, const QString &target)
{
    // A leading slash means the package root, so the folder is ignored. With folder "xl/",
    // "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml", while "/xl/a.xml" stays
    // "xl/a.xml" and "../a.xml" becomes "a.xml".
    QStringList parts =
        target.startsWith(QLatin1Char('/')) ? QStringList() : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &piece : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // The first else belongs to the inner test: a target that climbs above the root gives an
        // empty name, which the workbook reader treats as no target at all.
        if (piece == QLatin1String(".."))
            if (!parts.isEmpty())
                parts.removeLast();
            else
                return QString();
        else if (piece != QLatin1String("."))
            parts.append(piece);
    }
    return parts.join(QLatin1Char('/'));
}

QString xmlError(const QString &part, const QXmlStreamReader &xml)
{
    return QStringLiteral("The part '%1' is no well-formed XML (line %2): %3")
        .arg(part)
        .arg(xml.lineNumber())
        .arg(xml.errorString());
}

// The type is a URI of which only the last segment is compared (endsWithType); the target is
// already resolved to a part name and is empty if it led out of the package.
struct Relationship {
    QString type;
    QString target;
};

// Id -> relationship of a relationships part; a missing part has none.
bool readRelationships(const Package &pkg, const QString &relsPart, const QString &ownerFolder,
                       QHash<QString, Relationship> *out, QString *error)
{
    if (!pkg.has(relsPart))
        return true;
    QByteArray bytes;
    if (!pkg.read(relsPart, &bytes, error))
        return false;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("Relationship")) {
            const QXmlStreamAttributes a = xml.attributes();
            // An external target is no part of the package. Leaving it out means that a sheet
            // naming its id fails like one with an unknown id.
            if (a.value(QLatin1String("TargetMode")) != QLatin1String("External"))
                out->insert(a.value(QLatin1String("Id")).toString(),
                            {a.value(QLatin1String("Type")).toString(),
                             resolveTarget(ownerFolder, a.value(QLatin1String("Target")).toString())});
        }
    }
    // atEnd() is also true after a parse error, so the end of the loop alone does not mean that
    // the part was read to its end.
    if (xml.hasError()) {
        *error = xmlError(relsPart, xml);
        return false;
    }
    return true;
}

// The text of a string item (<si> or <is>): its <t>, or the <t> of each run, without phonetic runs.
QString readStringItem(QXmlStreamReader &xml)
{
    // The reader must stand on the item's start tag, which is why depth begins at 1, and it is
    // left on the matching end tag. "<si><r><t>ab</t></r><r><t>c</t></r></si>" gives "abc". On
    // broken XML the loop stops early and the caller finds the error in the reader.
    QString text;
    int depth = 1;
    bool phonetic = false;
    while (depth > 0 && !xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            // A phonetic run has a <t> of its own, a reading aid that would otherwise end up in
            // the middle of the cell's text.
            if (xml.name() == QLatin1String("rPh"))
                phonetic = true;
            else if (xml.name() == QLatin1String("t") && !phonetic) {
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
                // readElementText has consumed the </t> as well, so the end branch below never
                // sees it and the count is taken back here.
                --depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            if (xml.name() == QLatin1String("rPh"))
                phonetic = false;
        }
    }
    return VexaXlsxText::unescape(text);
}

bool readSharedStrings(const Package &pkg, const QString &part, QStringList *out, QString *error)
{
    QByteArray bytes;
    if (!pkg.read(part, &bytes, error))
        return false;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        xml.readNext();
        // A cell names its string by position in this list, so an item without text is still
        // appended, as an empty string; skipping it would shift all later ones.
        if (xml.isStartElement() && xml.name() == QLatin1String("si"))
            out->append(readStringItem(xml));
    }
    if (xml.hasError()) {
        *error = xmlError(part, xml);
        return false;
    }
    return true;
}

// Days since 1899-12-30, the day count the format's numeric dates use.
bool isoDateToSerial(const QString &text, double *serial)
{
    // Midnight of day 0. 2000-01-01 is serial 36526, and noon of that day 36526.5.
    static const QDateTime origin(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!when.isValid()) {
        // A time without a date is a fraction of a day: "06:00:00" is 21600000 ms of 86400000, so
        // 0.25.
        const QTime time = QTime::fromString(text, Qt::ISODateWithMs);
        if (!time.isValid())
            return false;
        *serial = time.msecsSinceStartOfDay() / 86400000.0;
        return true;
    }
    // Keeps the clock time as written and only relabels it as UTC like the origin. In local time,
    // a daylight saving shift between the two would add or drop an hour.
    when.setTimeSpec(Qt::UTC);
    *serial = origin.msecsTo(when) / 86400000.0;
    return true;
}

// Parses one sheet part. It keeps references to the string list and the target sheet, so both must
// outlive it.
class SheetParser {
public:
    SheetParser(const QString &part, const QStringList &shared, VexaSheet &sheet)
        : m_part(part), m_shared(shared), m_sheet(sheet)
    {
    }

    bool parse(const QByteArray &bytes, QString *error)
    {
        QXmlStreamReader xml(bytes);
        // Both are zero-based, and -1 stands for none yet; row survives from one <row> to the
        // next, col from one cell to the next.
        int row = -1;
        int col = -1;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            const auto name = xml.name();
            if (name == QLatin1String("dimension")) {
                if (!checkDimension(xml.attributes().value(QLatin1String("ref")).toString(), error))
                    return false;
            } else if (name == QLatin1String("row")) {
                const auto r = xml.attributes().value(QLatin1String("r"));
                bool ok = true;
                // A row without a number follows the previous one. As row is zero-based, the next
                // one-based number is row + 2: 1 at the start, 6 after row number 5.
                const int number = r.isEmpty() ? row + 2 : r.toInt(&ok);
                if (!ok || number < 1 || number > VexaSheet::maxRows) {
                    *error = QStringLiteral("%1: row number '%2' is outside the sheet").arg(m_part, r.toString());
                    return false;
                }
                row = number - 1;
                // Each row starts counting anew, so a first cell without a reference lands in
                // column 0.
                col = -1;
            } else if (name == QLatin1String("c")) {
                if (row < 0) {
                    *error = QStringLiteral("%1: a cell outside any row").arg(m_part);
                    return false;
                }
                if (!readCell(xml, row, &col, error))
                    return false;
            }
        }
        if (xml.hasError()) {
            *error = xmlError(m_part, xml);
            return false;
        }
        return true;
    }

private:
    bool checkDimension(const QString &ref, QString *error)
    {
        // Only a hint of the writer, never used to size anything; one beyond the sheet's limits tells of a
        // broken or hostile file.
        const QString last = ref.section(QLatin1Char(':'), -1);
        // Of "A1:C10" only "C10" is looked at; a lone "A1" has no colon and is taken whole.
        int r = -1;
        int c = -1;
        VexaSheet::addrToRowCol(last, &r, &c);
        if (r < 0 || c < 0) {
            *error = QStringLiteral("%1: the sheet's dimension '%2' exceeds the largest sheet (%3 rows, %4 columns)")
                         .arg(m_part, ref)
                         .arg(VexaSheet::maxRows)
                         .arg(VexaSheet::maxColumns);
            return false;
        }
        return true;
    }

    // Called on a <c> start tag and, if the XML holds, leaves the reader on its end tag. It takes
    // the previous cell's column in col and leaves this cell's column there for the next call.
    bool readCell(QXmlStreamReader &xml, int row, int *col, QString *error)
    {
        const QXmlStreamAttributes a = xml.attributes();
        const QString ref = a.value(QLatin1String("r")).toString();
        if (ref.isEmpty()) {
            // Without a reference the cell sits right after the previous one. The test comes
            // before the step, so col never reaches maxColumns.
            if (*col + 1 >= VexaSheet::maxColumns) {
                *error =
                    QStringLiteral("%1: row %2 has more cells than the sheet has columns").arg(m_part).arg(row + 1);
                return false;
            }
            ++*col;
        } else {
            int r = -1;
            VexaSheet::addrToRowCol(ref, &r, col);
            // The reference must agree with the enclosing row. It also sets the column from which
            // later cells without a reference go on counting.
            if (r != row || *col < 0) {
                *error = QStringLiteral("%1: cell '%2' is not in row %3 of the sheet").arg(m_part, ref).arg(row + 1);
                return false;
            }
        }
        const QString type = a.value(QLatin1String("t")).toString();
        QString value;
        QString inlineText;
        bool hasValue = false;
        bool hasInline = false;
        // Visits the direct children of the cell and ends at </c>; that works only because each
        // branch consumes its element completely.
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("v")) {
                value = xml.readElementText();
                hasValue = true;
            } else if (xml.name() == QLatin1String("is")) {
                inlineText = readStringItem(xml);
                hasInline = true;
            } else {
                // A formula's <f> is passed over here, so just its stored result in <v> counts.
                xml.skipCurrentElement();
            }
        }
        // Nothing is written for a cell that breaks off. The error ends the loop in parse, which
        // then builds the message.
        if (xml.hasError())
            return true; // reported by the caller
        // Worked out from the position, so that messages can also name a cell that carried no
        // reference.
        const QString address = VexaSheet::rowColToAddr(row, *col);
        if (type == QLatin1String("inlineStr")) {
            if (hasInline)
                m_sheet.writeStr(row, *col, inlineText);
            else
                m_sheet.writeBlank(row, *col);
            return true;
        }
        // A styled cell without a value, or a formula whose result was never stored.
        if (!hasValue || (value.isEmpty() && type != QLatin1String("str"))) {
            m_sheet.writeBlank(row, *col);
            return true;
        }
        if (type == QLatin1String("s")) {
            bool ok = false;
            const qint64 index = value.trimmed().toLongLong(&ok);
            // With a table of 3 strings, 0 to 2 are valid. A workbook without shared strings has
            // an empty table, so every index fails.
            if (!ok || index < 0 || index >= m_shared.size()) {
                *error = QStringLiteral("%1: cell %2 names shared string %3, past the table of %4")
                             .arg(m_part, address, value.trimmed())
                             .arg(m_shared.size());
                return false;
            }
            // Already unescaped by readStringItem. A second pass would damage a text that really
            // contains "_x0041_", turning it into "A".
            m_sheet.writeStr(row, *col, m_shared.at(int(index)));
        } else if (type == QLatin1String("str")) {
            // This text comes straight from <v>, so its escapes are still in place.
            m_sheet.writeStr(row, *col, VexaXlsxText::unescape(value));
        } else if (type == QLatin1String("b")) {
            m_sheet.writeBool(row, *col,
                              value.trimmed() == QLatin1String("1") ||
                                  value.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
        } else if (type == QLatin1String("e")) {
            m_sheet.writeError(row, *col, value);
        } else if (type == QLatin1String("d")) {
            double serial = 0;
            if (!isoDateToSerial(value.trimmed(), &serial)) {
                *error = QStringLiteral("%1: cell %2 holds no date ('%3')").arg(m_part, address, value.left(40));
                return false;
            }
            // A date is stored as a plain day count, just like one the file gives as a number.
            m_sheet.writeNum(row, *col, serial);
        } else if (type.isEmpty() || type == QLatin1String("n")) {
            bool ok = false;
            const double number = value.trimmed().toDouble(&ok);
            if (!ok) {
                *error = QStringLiteral("%1: cell %2 holds no number ('%3')").arg(m_part, address, value.left(40));
                return false;
            }
            m_sheet.writeNum(row, *col, number);
        } else {
            *error = QStringLiteral("%1: cell %2 has the unknown type '%3'").arg(m_part, address, type.left(20));
            return false;
        }
        return true;
    }

    QString m_part;
    const QStringList &m_shared;
    VexaSheet &m_sheet;
};

// Strict and transitional files use different URI bases for the same type, so only the last
// segment is compared. The slash in front keeps a longer word with the same ending from matching.
bool endsWithType(const QString &type, const char *suffix)
{
    return type.endsWith(QLatin1Char('/') + QLatin1String(suffix));
}
} // namespace

bool VexaXlsxReader::read(const QByteArray &bytes, VexaWorkbook &book)
{
    QString error;
    // Captures the message by reference, so it reports whatever the failed step has just written
    // there.
    auto fail = [&book, &error]() {
        book.clear();
        book.setError(error);
        return false;
    };
    Package pkg;
    if (!pkg.open(bytes, &error))
        return fail();

    // The package's root relationships name the workbook part.
    QHash<QString, Relationship> root;
    // Root relationships belong to the package itself, so their targets are resolved against an
    // empty folder.
    if (!readRelationships(pkg, QStringLiteral("_rels/.rels"), QString(), &root, &error))
        return fail();
    QString workbookPart;
    for (const Relationship &rel : qAsConst(root))
        if (endsWithType(rel.type, "officeDocument"))
            workbookPart = rel.target;
    // Without a usable relationship the customary name is tried, and the check below decides
    // whether it exists.
    if (workbookPart.isEmpty())
        workbookPart = QStringLiteral("xl/workbook.xml");
    if (!pkg.has(workbookPart)) {
        error = QStringLiteral("The package holds no workbook part ('%1')").arg(workbookPart);
        return fail();
    }
    const QString folder = partFolder(workbookPart);
    QHash<QString, Relationship> rels;
    // The relationships of a part lie in a _rels folder beside it: "xl/workbook.xml" has
    // "xl/_rels/workbook.xml.rels".
    if (!readRelationships(
            pkg, folder + QStringLiteral("_rels/") + workbookPart.mid(folder.size()) + QStringLiteral(".rels"), folder,
            &rels, &error))
        return fail();

    QStringList shared;
    QString sharedPart;
    for (const Relationship &rel : qAsConst(rels))
        if (endsWithType(rel.type, "sharedStrings"))
            sharedPart = rel.target;
    // A table that no relationship names is still found under its usual name. Having none at all
    // is no error, as a workbook may hold only numbers.
    if (sharedPart.isEmpty() && pkg.has(folder + QStringLiteral("sharedStrings.xml")))
        sharedPart = folder + QStringLiteral("sharedStrings.xml");
    if (!sharedPart.isEmpty() && !readSharedStrings(pkg, sharedPart, &shared, &error))
        return fail();

    QByteArray workbookXml;
    if (!pkg.read(workbookPart, &workbookXml, &error))
        return fail();
    struct SheetEntry {
        QString name;
        QString part;
    };
    // Filled completely before a sheet is parsed, in the order of the workbook's list, which is
    // the order in which the sheets are appended.
    std::vector<SheetEntry> sheets;
    QXmlStreamReader xml(workbookXml);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("sheet"))
            continue;
        QString id;
        // The relationship id is the attribute "id" with a namespace, usually written r:id.
        // Testing for a namespace instead of the prefix accepts files that chose another prefix.
        for (const QXmlStreamAttribute &attr : xml.attributes())
            if (attr.name() == QLatin1String("id") && !attr.namespaceUri().isEmpty())
                id = attr.value().toString();
        const QString name = xml.attributes().value(QLatin1String("name")).toString();
        // An unknown id gives an empty Relationship, so the test below catches it together with
        // external targets and those leading out of the package.
        const Relationship rel = rels.value(id);
        if (rel.target.isEmpty()) {
            error = QStringLiteral("The sheet '%1' names no part of the package").arg(name);
            return fail();
        }
        // Chart sheets and dialog sheets hold no cells.
        if (endsWithType(rel.type, "worksheet"))
            sheets.push_back({name, rel.target});
    }
    if (xml.hasError()) {
        error = xmlError(workbookPart, xml);
        return fail();
    }
    // A workbook made up of chart sheets alone also ends here.
    if (sheets.empty()) {
        error = QStringLiteral("The workbook has no sheet");
        return fail();
    }
    for (const SheetEntry &entry : sheets) {
        // Declared inside the loop, so the XML of one sheet is released before the next is
        // unpacked.
        QByteArray sheetXml;
        if (!pkg.read(entry.part, &sheetXml, &error))
            return fail();
        VexaSheet *sheet = book.appendSheet(entry.name);
        SheetParser parser(entry.part, shared, *sheet);
        if (!parser.parse(sheetXml, &error))
            return fail();
    }
    return true;
}
