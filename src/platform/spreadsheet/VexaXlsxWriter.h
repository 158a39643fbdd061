#pragma once
// Writes a workbook as an .xlsx package with libxlsxwriter, row by row in constant memory, into a temporary
// folder; the caller moves the finished file to its place.

class QString;
class VexaWorkbook;

namespace VexaXlsxWriter {
// False with *error set when the package cannot be written.
bool write(const VexaWorkbook &book, const QString &path, const QString &tempFolder, QString *error);
} // namespace VexaXlsxWriter
