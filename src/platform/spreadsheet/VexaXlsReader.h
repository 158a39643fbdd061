#pragma once
// Reads the cells of every sheet of a binary .xls workbook into a workbook through FreeXL, once the file has
// passed the compound file check. FreeXL runs in a child process that hands back only the cells, so that what it
// reads or leaks on a damaged workbook cannot reach the program. It opens files by name only, so bytes from
// memory go through a temporary file.

class QByteArray;
class QString;
class VexaWorkbook;

namespace VexaXlsReader {
// False with the workbook's error message set when FreeXL cannot read the file.
bool read(const QString &path, VexaWorkbook &book);
bool readBytes(const QByteArray &bytes, VexaWorkbook &book);
} // namespace VexaXlsReader
