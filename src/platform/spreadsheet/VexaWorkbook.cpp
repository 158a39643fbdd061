/*
 * Chooses a workbook's format by file name, holds its sheets and moves them between memory and
 * disk. Both load functions drop the old error and sheets before handing the workbook to the
 * reader for its kind, which fills it in place. Saving has a single path for both kinds: the XML
 * writer builds a package in a temporary folder, and the finished bytes are then copied to the
 * target. Failures come back as false or null, with the reason kept in m_error.
 */
#include "platform/spreadsheet/VexaWorkbook.h"

#include "platform/VexaSaveFile.h"
#include "platform/spreadsheet/VexaSheet.h"
#include "platform/spreadsheet/VexaXlsReader.h"
#include "platform/spreadsheet/VexaXlsxReader.h"
#include "platform/spreadsheet/VexaXlsxWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

VexaWorkbook::VexaWorkbook(Kind kind) : m_kind(kind) {}

// Defined here because the header only forward-declares VexaSheet, and deleting the sheets needs
// the complete type.
VexaWorkbook::~VexaWorkbook() = default;

std::unique_ptr<VexaWorkbook> VexaWorkbook::forFileName(const QString &path)
{
    if (path.endsWith(QLatin1String(".xlsx")) || path.endsWith(QLatin1String(".xlsm")))
        return std::make_unique<VexaWorkbook>(Xml);
    // The order of the two tests does not matter, as "a.xlsx" does not end in ".xls".
    if (path.endsWith(QLatin1String(".xls")))
        return std::make_unique<VexaWorkbook>(Binary);
    return nullptr;
}

std::unique_ptr<VexaWorkbook> VexaWorkbook::forFileName(const QString &path, QString *error)
{
    std::unique_ptr<VexaWorkbook> book = forFileName(path);
    if (!book && error)
        *error = QStringLiteral("the file name ends neither in \".xlsx\" nor in \".xls\": %1").arg(path);
    return book;
}

void VexaWorkbook::clear()
{
    m_sheets.clear();
}

VexaSheet *VexaWorkbook::appendSheet(const QString &name)
{
    // The vector holds pointers, so a returned sheet stays where it is while more are added; it
    // dies with clear() or the next load. The name is not checked here, unlike in addSheet.
    m_sheets.push_back(std::make_unique<VexaSheet>(name));
    return m_sheets.back().get();
}

VexaSheet *VexaWorkbook::getSheet(int index) const
{
    return index >= 0 && index < sheetCount() ? m_sheets[size_t(index)].get() : nullptr;
}

VexaSheet *VexaWorkbook::addSheet(const QString &name)
{
    // The rules the XML format sets for sheet names; a file breaking them does not open elsewhere.
    static const QString forbidden = QStringLiteral("[]:*?/\\");
    // The length counts UTF-16 units: 31 pass, 32 do not. An apostrophe is refused only at either
    // end, so "Bob's" is accepted.
    if (name.isEmpty() || name.size() > 31 || name.startsWith(QLatin1Char('\'')) || name.endsWith(QLatin1Char('\''))) {
        m_error = QStringLiteral("Invalid sheet name '%1'").arg(name);
        return nullptr;
    }
    for (const QChar ch : name) {
        if (forbidden.contains(ch)) {
            m_error = QStringLiteral("Invalid sheet name '%1'").arg(name);
            return nullptr;
        }
    }
    for (const auto &sheet : m_sheets) {
        // With a sheet "Data" present, "DATA" is refused too.
        if (sheet->name().compare(name, Qt::CaseInsensitive) == 0) {
            m_error = QStringLiteral("A sheet named '%1' exists already").arg(name);
            return nullptr;
        }
    }
    return appendSheet(name);
}

bool VexaWorkbook::load(const QString &path)
{
    m_error.clear();
    clear();
    // The binary reader takes the path rather than the bytes, since FreeXL opens files by name.
    if (m_kind == Binary)
        return VexaXlsReader::read(path, *this);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("Cannot open '%1': %2").arg(path, file.errorString());
        return false;
    }
    return VexaXlsxReader::read(file.readAll(), *this);
}

bool VexaWorkbook::loadBytes(const QByteArray &bytes)
{
    m_error.clear();
    clear();
    return m_kind == Binary ? VexaXlsReader::readBytes(bytes, *this) : VexaXlsxReader::read(bytes, *this);
}

bool VexaWorkbook::save(const QString &path)
{
    m_error.clear();
    // Emptied first, so after a failed save savedPath() does not name an earlier file.
    m_savedPath.clear();
    // A binary workbook saved as "book.xls" goes to "book.xlsx"; any other path is used as given.
    const QString target = m_kind == Binary && path.endsWith(QLatin1String(".xls")) ? path + QLatin1Char('x') : path;
    // libxlsxwriter writes by file name only: the package is built in a private folder and then copied through a
    // save file, so the target changes only when the whole package is there.
    QTemporaryDir work;
    if (!work.isValid()) {
        m_error = QStringLiteral("Cannot create a temporary folder: %1").arg(work.errorString());
        return false;
    }
    const QString built = work.filePath(QStringLiteral("book.xlsx"));
    if (!VexaXlsxWriter::write(*this, built, work.path(), &m_error))
        return false;
    QFile in(built);
    VexaSaveFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("Cannot write '%1': %2").arg(target, out.errorString());
        return false;
    }
    while (!in.atEnd()) {
        // Copies up to 1 MiB at a time. An empty block before the end of the file means that
        // reading failed, and is handled like a short write.
        const QByteArray block = in.read(1 << 20);
        if (block.isEmpty() || out.write(block) != block.size()) {
            m_error = QStringLiteral("Cannot write '%1': %2").arg(target, out.errorString());
            out.cancelWriting();
            return false;
        }
    }
    if (!out.commit()) {
        m_error = QStringLiteral("Cannot write '%1': %2").arg(target, out.errorString());
        return false;
    }
    m_savedPath = target;
    return true;
}
