// The primitive records every stored object is built from: the flat arrays, the stored device array and the
// checked container reads. Each reader gets the whole input; whatever it accepts must come back unchanged when
// written and read again.

#include "FuzzSupport.h"

#include "compute/VexaArray.h"
#include "data/VexaTaggedStream.h"
#include "platform/VexaStreamChecks.h"

#include <QDataStream>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// NaN never compares equal to itself, so two NaNs count as the same value here; without that, a
// record that holds one would seem changed. Zeros of either sign also compare equal.
template <typename T> bool sameValue(T a, T b)
{
    if constexpr (std::is_floating_point<T>::value)
        return a == b || (std::isnan(a) && std::isnan(b));
    else
        return a == b;
}

// A count of zero gives true without touching the pointers, so null pointers are fine for empty
// arrays.
template <typename T> bool sameValues(const T *a, const T *b, qint64 n)
{
    for (qint64 i = 0; i < n; ++i)
        if (!sameValue(a[i], b[i]))
            return false;
    return true;
}

const char kChanged[] = "a record read from the input reads back different, or not at all, after writing it";

// The reader returns 0 on success and then hands over an array that this function frees. T is
// given by the caller, and the same reader runs twice: on the raw input and on what the writer
// made of the accepted values.
template <typename T>
void flatArray(const QByteArray &input, int (*read)(QDataStream &, T **, int *),
               void (*write)(QDataStream &, const T *, int))
{
    QDataStream s(input);
    T *raw = nullptr;
    int count = 0;
    if (read(s, &raw, &count) != 0) {
        // raw and count were preset to null and 0, so a reader that fails halfway must not have
        // published its partial array or its count.
        if (raw || count != 0)
            fuzz::fail("a refused flat array touched its outputs");
        return;
    }
    std::unique_ptr<T[]> values(raw);
    fuzz::readsBack([&](QDataStream &out) { write(out, values.get(), count); },
                    [&](QDataStream &in) {
                        T *back = nullptr;
                        int n = 0;
                        if (read(in, &back, &n) != 0)
                            return false;
                        std::unique_ptr<T[]> owned(back);
                        // The writer keeps the "=NULL" form apart from an empty array.
                        return (back == nullptr) == (values == nullptr) && n == count &&
                               (!back || sameValues(back, values.get(), n));
                    },
                    kChanged);
}

// Takes the element count from a alone and reads both arrays as T, so the caller must have
// compared types and counts first.
template <typename T> bool sameArray(const vx::Array &a, const vx::Array &b)
{
    return sameValues(a.constData<T>(), b.constData<T>(), qint64(a.elements()));
}

void deviceArray(const QByteArray &input)
{
    QDataStream s(input);
    bool ok = false;
    const vx::Array a = readAFArray(s, &ok);
    if (!ok)
        return;
    fuzz::readsBack([&](QDataStream &out) { writeAFArray(out, a); },
                    [&](QDataStream &in) {
                        bool back = false;
                        const vx::Array b = readAFArray(in, &back);
                        if (!back || b.type() != a.type() || b.elements() != a.elements())
                            return false;
                        // Four dimensions are compared, since 3 x 2 and 2 x 3 have the same
                        // element count. Empty arrays are exempt, and for them the function
                        // returns before asking for data pointers.
                        for (int i = 0; i < 4; ++i)
                            if (a.elements() > 0 && b.dims()[i] != a.dims()[i])
                                return false;
                        if (a.elements() == 0)
                            return true;
                        switch (a.type()) {
                        case vx::DType::f32:
                            return sameArray<float>(a, b);
                        case vx::DType::s32:
                            return sameArray<int32_t>(a, b);
                        case vx::DType::u8:
                            return sameArray<uint8_t>(a, b);
                        // Other element types, such as the f64 array of the corpus, are compared
                        // by type and shape alone.
                        default:
                            return true;
                        }
                    },
                    kChanged);
}

// C is deduced from the reader and T from the writer, so one body serves all the vector kinds.
// Unlike the flat arrays, these readers return true on success, and a refusal must leave the
// container empty.
template <typename C, typename T>
void checkedVector(const QByteArray &input, bool (*read)(QDataStream &, C &),
                   void (*write)(QDataStream &, const T *, qint64))
{
    QDataStream s(input);
    C values;
    if (!read(s, values)) {
        if (!values.empty())
            fuzz::fail("a refused vector left values behind");
        return;
    }
    fuzz::readsBack([&](QDataStream &out) { write(out, values.data(), qint64(values.size())); },
                    [&](QDataStream &in) {
                        C back;
                        return read(in, back) && back.size() == values.size() &&
                               sameValues(back.data(), values.data(), qint64(values.size()));
                    },
                    kChanged);
}

// Writes with the toolkit's own stream operator, so the checked reader must accept exactly the
// layout that operator produces.
void boolVector(const QByteArray &input)
{
    QDataStream s(input);
    QVector<bool> values;
    if (!vexaReadBoolVector(s, values))
        return;
    fuzz::readsBack([&](QDataStream &out) { out << values; },
                    [&](QDataStream &in) {
                        QVector<bool> back;
                        return vexaReadBoolVector(in, back) && back == values;
                    },
                    kChanged);
}

void texts(const QByteArray &input)
{
    {
        QDataStream s(input);
        QStringList list;
        if (vexaReadStringList(s, list))
            fuzz::readsBack([&](QDataStream &out) { out << list; },
                            [&](QDataStream &in) {
                                QStringList back;
                                return vexaReadStringList(in, back) && back == list;
                            },
                            kChanged);
    }
    {
        QDataStream s(input);
        QByteArray array;
        if (vexaReadBytes(s, array))
            fuzz::readsBack([&](QDataStream &out) { out << array; },
                            [&](QDataStream &in) {
                                QByteArray back;
                                // A null and an empty QByteArray compare equal in Qt, so the null
                                // state needs its own comparison.
                                return vexaReadBytes(in, back) && back == array && back.isNull() == array.isNull();
                            },
                            kChanged);
    }
    {
        QDataStream s(input);
        // Nothing is compared here: the tag is read and classified with and without a second
        // accepted spelling, and the input passes if both calls return.
        const QString tag = vexaReadTag(s);
        vexaOptionalTagKind(tag, QStringLiteral("VexaROC"));
        vexaOptionalTagKind(tag, QStringLiteral("params"), QStringLiteral("params:1"));
    }
}

} // namespace

// Each reader opens its own stream at the first byte, so the order of the calls does not matter,
// and a seed made for one record also tries the refusals of the other readers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    const QByteArray input = fuzz::bytes(data, size);
    flatArray<float>(input, readFloatArray, writeFloatArray);
    flatArray<int>(input, readIntArray, writeIntArray);
    flatArray<char>(input, readCharArray, writeCharArray);
    flatArray<unsigned char>(input, readUcharArray, writeUcharArray);
    deviceArray(input);
    checkedVector(input, vexaReadFloatVector, vexaWriteFloatVector);
    checkedVector(input, vexaReadDoubleVector, vexaWriteDoubleVector);
    checkedVector(input, vexaReadIntVector, vexaWriteIntVector);
    checkedVector(input, vexaReadInt8Vector, vexaWriteInt8Vector);
    boolVector(input);
    texts(input);
    return 0;
}
