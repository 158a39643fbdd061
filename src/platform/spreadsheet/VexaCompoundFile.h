#pragma once
// The container of a binary workbook, a compound file (sectors, their allocation table and a directory of
// streams), checked before the workbook library opens it: that library trusts the sizes and sector numbers it
// finds and reads past its buffers when they point outside the file. The check holds every structure the library
// walks to the file: the header's sector sizes, the allocation table's sectors and entries, the directory's chain
// and every stream's chain, long enough for the size the stream states.

#include <QByteArray>
#include <QString>

namespace VexaCompoundFile {
// An empty text when the bytes are a sound compound file, else the reason they are not.
QString check(const QByteArray &bytes);
} // namespace VexaCompoundFile
