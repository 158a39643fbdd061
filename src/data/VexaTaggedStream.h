#pragma once
// Primitive records of the tagged project stream: the four flat array records, the stored device array record,
// and checked readers for the containers that carry a count. Every persisted object of the project file is built
// from these. The checked readers exist because a project file is outside input: a count read from it is
// compared with the bytes that are left before anything is allocated, and a count that cannot be right puts the
// stream into QDataStream::ReadCorruptData instead of allocating without bound.

#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include "platform/VexaStreamChecks.h"

#include <vector>

class QDataStream;

namespace vx {
class Array;
}

// Writers. A null data pointer writes the "=NULL" form of the tag; a count below 1 writes count 0.
void writeFloatArray(QDataStream &s, const float *data, int count);
void writeIntArray(QDataStream &s, const int *data, int count);
void writeCharArray(QDataStream &s, const char *data, int count);
void writeUcharArray(QDataStream &s, const unsigned char *data, int count);
// Writes "AFArray:1", the type code, four dimensions and, for f32/s32/u8, the elements as a flat record.
// Throws vx::Exception when a dimension does not fit the record's int32 fields.
void writeAFArray(QDataStream &s, const vx::Array &array);

// Readers: 0 on success with a new array owned by the caller (null for the "=NULL" form); -1 for an unexpected
// tag (outputs untouched) or for a damaged count or short data (outputs untouched, stream status failed).
int readFloatArray(QDataStream &s, float **data, int *count);
int readIntArray(QDataStream &s, int **data, int *count);
int readCharArray(QDataStream &s, char **data, int *count);
int readUcharArray(QDataStream &s, unsigned char **data, int *count);
// An empty array with *ok false for a wrong tag or damaged data; an empty array with *ok true for a type code
// that carries no data.
vx::Array readAFArray(QDataStream &s, bool *ok);

// Tag texts of the scheme "Name:version" and "Name=NULL".
QString vexaTag(const QString &name, int version);
QString vexaNullTag(const QString &name);
// The next tag text of the stream.
QString vexaReadTag(QDataStream &s);

// Optional blocks: an object that may be absent is stored as its tag and its payload, or as "name=NULL" alone.
// The tag is the name itself unless a record gives it a tag of its own ("params:1" beside "params=NULL"); an
// empty tag below stands for the name.
//
// Writes the tag when present, else "name=NULL", and returns present, so that the caller writes the payload
// under "if (vexaWriteOptionalTag(...))".
bool vexaWriteOptionalTag(QDataStream &s, const QString &name, bool present, const QString &tag = QString());

enum class VexaOptionalTag { Absent, Present, Foreign };
// What a tag text says of an optional block: Absent for "name=NULL", Present for the tag (the payload follows),
// Foreign for anything else. Most records refuse a foreign tag as damage; a few older ones read on, so the
// stream is left as it is and the caller decides.
VexaOptionalTag vexaOptionalTagKind(const QString &text, const QString &name, const QString &tag = QString());
// Reads the next tag and classifies it as vexaOptionalTagKind does.
VexaOptionalTag vexaReadOptionalTag(QDataStream &s, const QString &name, const QString &tag = QString());

// The strict reader of an optional block: true for "name=NULL" (readPayload is not called), readPayload()'s
// result after the tag, false for any other tag. The stream status is readPayload's business.
template <typename ReadPayload>
bool vexaReadOptional(QDataStream &s, const QString &name, const QString &tag, ReadPayload &&readPayload)
{
    switch (vexaReadOptionalTag(s, name, tag)) {
    case VexaOptionalTag::Absent:
        return true;
    case VexaOptionalTag::Present:
        return readPayload();
    default:
        return false;
    }
}

template <typename ReadPayload> bool vexaReadOptional(QDataStream &s, const QString &name, ReadPayload &&readPayload)
{
    return vexaReadOptional(s, name, QString(), readPayload);
}

// Checked forms of Qt's container reads (uint32 count, then the elements; string lists and byte arrays are in
// VexaStreamChecks.h). Each gives false with the stream failed when the count is beyond the bytes left or the
// data is short; the output is then empty.
bool vexaReadFloatVector(QDataStream &s, std::vector<float> &out);
bool vexaReadDoubleVector(QDataStream &s, QVector<double> &out);
bool vexaReadIntVector(QDataStream &s, std::vector<qint32> &out);
bool vexaReadInt8Vector(QDataStream &s, std::vector<qint8> &out);
bool vexaReadBoolVector(QDataStream &s, QVector<bool> &out);

// Writers matching the readers above (Qt's own encodings).
void vexaWriteFloatVector(QDataStream &s, const float *data, qint64 count);
void vexaWriteDoubleVector(QDataStream &s, const double *data, qint64 count);
void vexaWriteIntVector(QDataStream &s, const qint32 *data, qint64 count);
void vexaWriteInt8Vector(QDataStream &s, const qint8 *data, qint64 count);
