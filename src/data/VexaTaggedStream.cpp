/*
 * Turns host arrays into big-endian stream records and back. The public functions are thin
 * wrappers that choose a tag and an element type; the templates behind them handle the count and
 * the tag, and putElements() and getElements() move the values in chunks through a Codec. Flat
 * records carry a tag and an int32 count, while vectors carry only a uint32 count and leave the
 * tag to the caller. A stored device array is a header of type and dimensions followed by one flat
 * record. Readers check a count before they allocate for it.
 */
#include "data/VexaTaggedStream.h"

#include "compute/VexaArray.h"
#include "compute/VexaComputeException.h"
#include "data/VexaByteCounter.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace {

// Counted in elements, not bytes. The widest element takes 8 bytes, so a chunk is at most 524288
// bytes and its size fits the int that the raw stream calls take.
const int kChunk = 65536;

// Size, put and get of the float codec all depend on this one answer. The precision must be the
// same when a record is read as when it was written, because the record does not say which width
// was used.
qint64 floatBytes(const QDataStream &s)
{
    return s.floatingPointPrecision() == QDataStream::DoublePrecision ? 8 : 4;
}

// Element codecs between host values and their big-endian stream form. Floats follow the stream's precision,
// which the project stream leaves at double, so a float travels as an 8-byte double.
template <typename T> struct Codec {
    static qint64 size(const QDataStream &) { return sizeof(T); }
    static void put(const QDataStream &, T v, char *out) { qToBigEndian(v, out); }
    static T get(const QDataStream &, const char *in) { return qFromBigEndian<T>(in); }
};

// Widening a float to double is exact, so narrowing it again on reading gives back the same value.
// The bits go through memcpy into an unsigned integer, as the byte swap works on integers and a
// pointer cast would break the aliasing rules.
template <> struct Codec<float> {
    static qint64 size(const QDataStream &s) { return floatBytes(s); }
    static void put(const QDataStream &s, float v, char *out)
    {
        if (floatBytes(s) == 8) {
            double d = v;
            quint64 bits;
            std::memcpy(&bits, &d, 8);
            qToBigEndian(bits, out);
        } else {
            quint32 bits;
            std::memcpy(&bits, &v, 4);
            qToBigEndian(bits, out);
        }
    }
    static float get(const QDataStream &s, const char *in)
    {
        if (floatBytes(s) == 8) {
            quint64 bits = qFromBigEndian<quint64>(in);
            double d;
            std::memcpy(&d, &bits, 8);
            return float(d);
        }
        quint32 bits = qFromBigEndian<quint32>(in);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
};

// Takes 8 bytes whatever precision the stream is set to, unlike the float codec.
template <> struct Codec<double> {
    static qint64 size(const QDataStream &) { return 8; }
    static void put(const QDataStream &, double v, char *out)
    {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        qToBigEndian(bits, out);
    }
    static double get(const QDataStream &, const char *in)
    {
        quint64 bits = qFromBigEndian<quint64>(in);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
};

// Written as 0 or 1, but any byte other than 0 reads as true.
template <> struct Codec<bool> {
    static qint64 size(const QDataStream &) { return 1; }
    static void put(const QDataStream &, bool v, char *out) { *out = v ? 1 : 0; }
    static bool get(const QDataStream &, const char *in) { return *in != 0; }
};

template <> struct Codec<qint8> {
    static qint64 size(const QDataStream &) { return 1; }
    static void put(const QDataStream &, qint8 v, char *out) { *out = char(v); }
    static qint8 get(const QDataStream &, const char *in) { return qint8(*in); }
};

template <> struct Codec<quint8> {
    static qint64 size(const QDataStream &) { return 1; }
    static void put(const QDataStream &, quint8 v, char *out) { *out = char(v); }
    static quint8 get(const QDataStream &, const char *in) { return quint8(*in); }
};

// Bulk element writes and reads in chunks, so large data sets do not go through one stream call per value.
template <typename T> void putElements(QDataStream &s, const T *data, qint64 count)
{
    const qint64 es = Codec<T>::size(s);
    // On a counting device only the length matters, so neither the buffer nor the conversion is
    // needed. The sum uses the same element size as the real write: 1000 floats at double
    // precision add 8000. If the two differed, the length stored in front of the body would not
    // match it.
    if (auto *counter = dynamic_cast<VexaByteCounter *>(s.device())) {
        counter->skip(count * es);
        return;
    }
    // Small arrays get a buffer of their own size, larger ones reuse one chunk. 150000 elements go
    // out as 65536, 65536 and 18928.
    std::vector<char> buf(size_t(std::min<qint64>(count, kChunk) * es));
    for (qint64 done = 0; done < count;) {
        const qint64 n = std::min<qint64>(count - done, kChunk);
        for (qint64 i = 0; i < n; ++i)
            Codec<T>::put(s, data[done + i], buf.data() + i * es);
        s.writeRawData(buf.data(), int(n * es));
        done += n;
    }
}

template <typename T> bool getElements(QDataStream &s, T *out, qint64 count)
{
    // The caller provides room for count elements and must have checked count against the stream.
    // After a failure, out may already hold the chunks read before it, so the callers discard it.
    const qint64 es = Codec<T>::size(s);
    std::vector<char> buf(size_t(std::min<qint64>(count, kChunk) * es));
    for (qint64 done = 0; done < count;) {
        const qint64 n = std::min<qint64>(count - done, kChunk);
        if (s.readRawData(buf.data(), int(n * es)) != int(n * es)) {
            // An error already recorded is kept; only a stream that still counts as good is marked
            // here.
            if (s.status() == QDataStream::Ok)
                s.setStatus(QDataStream::ReadPastEnd);
            return false;
        }
        for (qint64 i = 0; i < n; ++i)
            out[done + i] = Codec<T>::get(s, buf.data() + i * es);
        done += n;
    }
    return true;
}

template <typename T> void writeFlat(QDataStream &s, const QString &name, const T *data, int count)
{
    // The present form has a version ("FloatArray:1") while the absent form has none
    // ("FloatArray=NULL"), hence the explicit tag. After the absent form neither count nor
    // elements follow.
    if (!vexaWriteOptionalTag(s, name, data != nullptr, vexaTag(name, 1)))
        return;
    const qint32 n = count < 1 ? 0 : count;
    s << n;
    putElements(s, data, n);
}

template <typename T> int readFlat(QDataStream &s, const QString &name, T **data, int *count)
{
    switch (vexaReadOptionalTag(s, name, vexaTag(name, 1))) {
    case VexaOptionalTag::Absent:
        *data = nullptr;
        *count = 0;
        return 0;
    case VexaOptionalTag::Foreign:
        // The tag text has been consumed by now, but the stream status is left as it was.
        return -1;
    case VexaOptionalTag::Present:
        break;
    }
    qint32 n = 0;
    s >> n;
    // Must come before the allocation, since n is whatever the stream contained.
    if (!vexaStreamHasRoom(s, n, Codec<T>::size(s)))
        return -1;
    // The smart pointer frees the array when the elements fall short; the outputs are set only
    // after a full read. A count of 0 still gives a non-null array, which lets the caller tell an
    // empty record from the "=NULL" form.
    std::unique_ptr<T[]> tmp(new T[size_t(n)]);
    if (!getElements(s, tmp.get(), n))
        return -1;
    *data = tmp.release();
    *count = n;
    return 0;
}

template <typename T, typename C> bool readVector(QDataStream &s, C &out)
{
    // Cleared first, so that a refused count leaves the output empty and not with its former
    // content.
    out.clear();
    quint32 n = 0;
    s >> n;
    if (!vexaStreamHasRoom(s, n, Codec<T>::size(s)))
        return false;
    out.resize(int(n));
    // The resized container would hold partly read values after a short read, so it is emptied
    // again.
    if (!getElements(s, out.data(), n)) {
        out.clear();
        return false;
    }
    return true;
}

template <typename T> void writeVector(QDataStream &s, const T *data, qint64 count)
{
    // No tag is written here: callers such as VexaDataSet::save() put their own in front.
    s << quint32(count);
    putElements(s, data, count);
}

} // namespace

QString vexaTag(const QString &name, int version)
{
    return name + QLatin1Char(':') + QString::number(version);
}

QString vexaNullTag(const QString &name)
{
    return name + QStringLiteral("=NULL");
}

// A text that cannot be read comes back empty and so equals no "Name:version" tag; callers that
// compare tags need no separate status check for it.
QString vexaReadTag(QDataStream &s)
{
    QString tag;
    s >> tag;
    return tag;
}

bool vexaWriteOptionalTag(QDataStream &s, const QString &name, bool present, const QString &tag)
{
    if (present)
        s << (tag.isEmpty() ? name : tag);
    else
        s << vexaNullTag(name);
    return present;
}

// The version is part of the comparison: "FloatArray:2" is Foreign to a reader that expects
// "FloatArray:1".
VexaOptionalTag vexaOptionalTagKind(const QString &text, const QString &name, const QString &tag)
{
    if (text == (tag.isEmpty() ? name : tag))
        return VexaOptionalTag::Present;
    if (text == vexaNullTag(name))
        return VexaOptionalTag::Absent;
    return VexaOptionalTag::Foreign;
}

VexaOptionalTag vexaReadOptionalTag(QDataStream &s, const QString &name, const QString &tag)
{
    return vexaOptionalTagKind(vexaReadTag(s), name, tag);
}

void writeFloatArray(QDataStream &s, const float *data, int count)
{
    writeFlat(s, QStringLiteral("FloatArray"), data, count);
}

void writeIntArray(QDataStream &s, const int *data, int count)
{
    writeFlat(s, QStringLiteral("IntArray"), reinterpret_cast<const qint32 *>(data), count);
}

// Signed and unsigned bytes look alike in the stream, but the records have different tags, so a
// reader of one refuses the other.
void writeCharArray(QDataStream &s, const char *data, int count)
{
    writeFlat(s, QStringLiteral("CharArray"), reinterpret_cast<const qint8 *>(data), count);
}

void writeUcharArray(QDataStream &s, const unsigned char *data, int count)
{
    writeFlat(s, QStringLiteral("UcharArray"), reinterpret_cast<const quint8 *>(data), count);
}

int readFloatArray(QDataStream &s, float **data, int *count)
{
    return readFlat(s, QStringLiteral("FloatArray"), data, count);
}

int readIntArray(QDataStream &s, int **data, int *count)
{
    return readFlat(s, QStringLiteral("IntArray"), reinterpret_cast<qint32 **>(data), count);
}

int readCharArray(QDataStream &s, char **data, int *count)
{
    return readFlat(s, QStringLiteral("CharArray"), reinterpret_cast<qint8 **>(data), count);
}

int readUcharArray(QDataStream &s, unsigned char **data, int *count)
{
    return readFlat(s, QStringLiteral("UcharArray"), reinterpret_cast<quint8 **>(data), count);
}

void writeAFArray(QDataStream &s, const vx::Array &array)
{
    // All limits are checked before the first write, so an exception leaves no partial record in
    // the stream.
    const vx::Dims &d = array.dims();
    for (int i = 0; i < 4; ++i)
        if (d[i] > INT_MAX)
            throw vx::Exception("array dimension " + std::to_string(d[i]) + " does not fit the stored record");
    // Dimensions that fit one by one can still be too many elements together: 50000 x 50000 gives
    // 2500000000, above the int32 limit of 2147483647.
    if (array.elements() > INT_MAX)
        throw vx::Exception("array of " + std::to_string(array.elements()) +
                            " elements does not fit the stored record");
    // The numeric value of the type goes into the file, so the numbers of vx::DType are part of
    // the format and must not change.
    s << vexaTag(QStringLiteral("AFArray"), 1) << qint32(array.type());
    for (int i = 0; i < 4; ++i)
        s << qint32(d[i]);
    const int n = int(array.elements());
    // An empty array is still present: it is written as a record of 0 elements, never as the "=NULL" form.
    static const float noFloat = 0;
    // These constants only supply a non-null address; with a count of 0 they are never read.
    static const int noInt = 0;
    static const unsigned char noByte = 0;
    switch (array.type()) {
    case vx::DType::f32: {
        std::vector<float> h = array.host<float>();
        writeFloatArray(s, h.empty() ? &noFloat : h.data(), n);
        break;
    }
    case vx::DType::s32: {
        std::vector<int32_t> h = array.host<int32_t>();
        writeIntArray(s, h.empty() ? &noInt : h.data(), n);
        break;
    }
    case vx::DType::u8: {
        std::vector<uint8_t> h = array.host<uint8_t>();
        writeUcharArray(s, h.empty() ? &noByte : h.data(), n);
        break;
    }
    // Such a record ends after the dimensions. readAFArray() relies on this and reads nothing
    // further for these types.
    default:
        break;
    }
}

namespace {

// Reads the flat record behind the header and moves it into a new array of the given dimensions.
// The reader passed in decides which tag is accepted, so a type code followed by the wrong kind of
// record fails.
template <typename T>
vx::Array readAFData(QDataStream &s, const vx::Dims &dims, int (*reader)(QDataStream &, T **, int *), bool *ok)
{
    T *data = nullptr;
    int count = 0;
    if (reader(s, &data, &count) != 0) {
        *ok = false;
        return vx::Array();
    }
    // Ownership is taken before the checks, so the host copy is freed on each way out, including
    // an exception.
    std::unique_ptr<T[]> owned(data);
    // The dimensions and the flat record each state a size, and the two must agree: 4 x 3 x 1 x 1
    // needs a count of 12. The "=NULL" form is refused too, because the writer stores an empty
    // array as a record of 0 elements.
    if (!data || qint64(count) != dims.elements()) {
        s.setStatus(QDataStream::ReadCorruptData);
        *ok = false;
        return vx::Array();
    }
    // A vx::Exception from creating or filling the array becomes an ordinary failure through ok;
    // the stream status is not changed by it.
    try {
        vx::Array a(dims, vx::DTypeOf<T>::value);
        if (count > 0)
            std::memcpy(a.rawMutable(), data, size_t(count) * sizeof(T));
        *ok = true;
        return a;
    } catch (const vx::Exception &) {
        *ok = false;
        return vx::Array();
    }
}

// Gives the int reader the exact signature that readAFData() expects for int32_t; the next
// function does the same for uint8_t.
int readIntArrayS32(QDataStream &s, int32_t **data, int *count)
{
    return readIntArray(s, reinterpret_cast<int **>(data), count);
}

int readUcharArrayU8(QDataStream &s, uint8_t **data, int *count)
{
    return readUcharArray(s, reinterpret_cast<unsigned char **>(data), count);
}

} // namespace

vx::Array readAFArray(QDataStream &s, bool *ok)
{
    // Lets a caller pass null for ok without a test at every return. The result starts as false,
    // so the early returns below report failure without setting it.
    bool dummy = false;
    if (!ok)
        ok = &dummy;
    *ok = false;
    if (vexaReadTag(s) != vexaTag(QStringLiteral("AFArray"), 1))
        return vx::Array();
    qint32 type = 0;
    qint32 d[4] = {0, 0, 0, 0};
    // One status check is enough for all five numbers, as a QDataStream keeps its first error.
    s >> type >> d[0] >> d[1] >> d[2] >> d[3];
    if (s.status() != QDataStream::Ok)
        return vx::Array();
    // The element count must fit the flat record's int32 count; a product of stored dimensions that does not
    // (or overflows on the way) cannot describe data that follows.
    qint64 elements = 1;
    for (qint32 dim : d) {
        // Dividing before multiplying keeps the product within the limit at every step. For 65536
        // x 65536 the second round compares 65536 with 2147483647 / 65536 = 32767 and refuses. A
        // dimension of 0 is valid, makes the product 0 and is kept out of the division.
        if (dim < 0 || (dim > 0 && elements > qint64(INT_MAX) / dim)) {
            s.setStatus(QDataStream::ReadCorruptData);
            return vx::Array();
        }
        elements *= dim;
    }
    const vx::Dims dims(d[0], d[1], d[2], d[3]);
    switch (type) {
    case int(vx::DType::f32):
        return readAFData<float>(s, dims, readFloatArray, ok);
    case int(vx::DType::s32):
        return readAFData<int32_t>(s, dims, readIntArrayS32, ok);
    case int(vx::DType::u8):
        return readAFData<uint8_t>(s, dims, readUcharArrayU8, ok);
    // The result is a default array; the dimensions read above are not carried over to it.
    default:
        // The writer stores no data for these codes, so there is nothing more to read.
        *ok = true;
        return vx::Array();
    }
}

// Each element takes 8 bytes at double precision and 4 at single, so the room check depends on the
// stream's setting as well as on the count.
bool vexaReadFloatVector(QDataStream &s, std::vector<float> &out)
{
    return readVector<float>(s, out);
}

bool vexaReadDoubleVector(QDataStream &s, QVector<double> &out)
{
    return readVector<double>(s, out);
}

bool vexaReadIntVector(QDataStream &s, std::vector<qint32> &out)
{
    return readVector<qint32>(s, out);
}

bool vexaReadInt8Vector(QDataStream &s, std::vector<qint8> &out)
{
    return readVector<qint8>(s, out);
}

// The output is a QVector because std::vector<bool> packs its values into bits and has no data()
// pointer to fill.
bool vexaReadBoolVector(QDataStream &s, QVector<bool> &out)
{
    return readVector<bool>(s, out);
}

void vexaWriteFloatVector(QDataStream &s, const float *data, qint64 count)
{
    writeVector(s, data, count);
}

void vexaWriteDoubleVector(QDataStream &s, const double *data, qint64 count)
{
    writeVector(s, data, count);
}

void vexaWriteIntVector(QDataStream &s, const qint32 *data, qint64 count)
{
    writeVector(s, data, count);
}

// Also carries unsigned bytes: VexaDataSet passes its labels through a cast, and the bit patterns
// survive unchanged.
void vexaWriteInt8Vector(QDataStream &s, const qint8 *data, qint64 count)
{
    writeVector(s, data, count);
}
