#pragma once
// Writes a workbook as an .xlsx package with libxlsxwriter, row by row in constant memory, into a temporary
// folder, then gives its number cells their exact digits; the caller moves the finished file to its place.
// Numbers read back exactly and texts as they were; not-a-number and infinities, which the format cannot hold,
// are left out as empty cells.

class QString;
class VexaWorkbook;

namespace VexaXlsxWriter {
// False with *error set when the package cannot be written.
bool write(const VexaWorkbook &book, const QString &path, const QString &tempFolder, QString *error);
} // namespace VexaXlsxWriter
