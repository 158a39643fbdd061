#pragma once
// Checked reads for data streams that carry outside input (project files, records of images and settings):
// every count read from the stream is compared with the bytes that are left before anything is allocated, and
// a count that cannot be right puts the stream into QDataStream::ReadCorruptData instead.

#include <QtGlobal>

class QByteArray;
class QDataStream;
class QStringList;

// True when count elements of elementBytes bytes each can still be read from the stream; otherwise (also for a
// negative count) sets ReadCorruptData. A stream that has already failed gives false.
bool vexaStreamHasRoom(QDataStream &s, qint64 count, qint64 elementBytes);

// Checked forms of Qt's reads of a string list and a byte array (uint32 count, then the data; a byte array of
// count 0xFFFFFFFF is null). False with the stream failed when the count is beyond the bytes left or the data is
// short; the output is then empty.
bool vexaReadStringList(QDataStream &s, QStringList &out);
bool vexaReadBytes(QDataStream &s, QByteArray &out);
