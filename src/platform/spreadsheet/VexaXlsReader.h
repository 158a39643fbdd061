#pragma once
// Reads the cells of every sheet of a binary .xls workbook into a workbook through FreeXL. FreeXL opens files
// by name only, so bytes from memory go through a temporary file.

class QByteArray;
class QString;
class VexaWorkbook;

namespace VexaXlsReader {
// False with the workbook's error message set when FreeXL cannot read the file.
bool read(const QString &path, VexaWorkbook &book);
bool readBytes(const QByteArray &bytes, VexaWorkbook &book);
} // namespace VexaXlsReader
