#pragma once
// Reads the cells of every sheet of an .xlsx/.xlsm package into a workbook: the package is opened from memory
// with libzip and its parts are read with the XML stream reader (the workbook's sheet list and relationships,
// the shared strings, each sheet's cells). Formula cells give their stored result. Every size is checked
// against the format's limits and the bytes of the package before anything is allocated.

class QByteArray;
class VexaWorkbook;

namespace VexaXlsxReader {
// False with the workbook's error message set when the package is not a readable workbook.
bool read(const QByteArray &bytes, VexaWorkbook &book);
} // namespace VexaXlsxReader
