/*
 * Builds the bytes of a MAT file in memory and writes them out on request. A data set is a tree of
 * nested elements: each opener returns the offset of its tag, child elements are appended behind
 * it, and finishElement fills in the length once the last child is there. The two public set
 * writers check the size first, then open the object, add samples and label lists, and let
 * endDataSet close the frame from the inside out. Both append to the same buffer, so writeHeader
 * must run before them and save after them. Label lists and property lists are tied together by
 * negative codes derived from 0-based indices.
 */
#include "export/VexaMat.h"

#include "platform/VexaSaveFile.h"

#include <QDate>
#include <QTime>
#include <QVector>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

// Data matrices are copied into the buffer as they lie in memory; the format says little-endian.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the MAT writer copies host samples as little-endian");

namespace {

// Default markers by property index, used by writePropertyList where the caller supplies none.
const char *const kMarkers[] = {"b+", "r*", "go", "ms", "c^", "ks", "b.", "r+", "m*", "gx", "bo", "r.",
                                "m+", "g*", "bx", "ro", "m.", "g+", "b*", "rx", "mo", "g.", "k."};
// Taken from the table itself, so adding or removing an entry also moves the limit that
// writePropertyList clamps to.
constexpr int kMarkerCount = int(sizeof(kMarkers) / sizeof(kMarkers[0]));

// The toolkit's process-wide pseudo-random generator: a seeded run gives the same colours as the colour tables
// of the project do. It is deprecated in Qt 5.15 but kept for that behaviour.
int toolkitRandom()
{
    // qrand is marked deprecated in Qt 5.15; the warning is silenced around this one call so that
    // it stays visible everywhere else.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return qrand();
    QT_WARNING_POP
}

void appendUInt32(QByteArray &out, quint32 value)
{
    const quint32 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&le), 4);
}

// The byte count is that of the content alone. Padding that follows an element is left out of its
// own tag but does count towards the length of the matrix around it.
void appendTag(QByteArray &out, quint32 type, quint32 bytes)
{
    appendUInt32(out, type);
    appendUInt32(out, bytes);
}

// A small element: 16-bit type, 16-bit length and up to 4 bytes of content in one 8-byte word.
void appendSmall(QByteArray &out, quint16 type, const char *bytes, int length)
{
    // Type and length share the first 4 bytes, and the length must be 0 to 4. An empty name gives
    // type 1, length 0 and four zero bytes, the same 8 bytes as an ordinary tag with no content.
    const quint16 t = qToLittleEndian(type), l = qToLittleEndian(quint16(length));
    out.append(reinterpret_cast<const char *>(&t), 2);
    out.append(reinterpret_cast<const char *>(&l), 2);
    // Bytes beyond the given length stay zero, so the element fills its 8-byte word and needs no
    // call to pad.
    char content[4] = {0, 0, 0, 0};
    std::memcpy(content, bytes, size_t(length));
    out.append(content, 4);
}

// Turns 0-based indices into the codes that writePropertyList assigns to its names: index 0
// becomes -101, index 2 becomes -103. Both places must use the same formula, or entries would
// point at other names.
QVector<qint32> codesFor(const qint32 *indices, int count)
{
    QVector<qint32> codes(count);
    for (int i = 0; i < count; ++i)
        codes[i] = -101 - indices[i];
    return codes;
}

} // namespace

VexaMat::VexaMat(QObject *parent) : QObject(parent) {}

// ---- file

QByteArray VexaMat::headerBytes(const QString &text)
{
    // Latin-1 gives one byte per character, so cutting and padding by bytes keeps exactly 116 text bytes.
    QByteArray h = text.toLatin1().left(116);
    // A text of 100 characters gets 16 blanks; one already cut to 116 gets none.
    h.append(116 - h.size(), ' ');
    h.append(8, '\0');
    // The version 0x0100 is stored low byte first, so the zero byte precedes the 1. With the two
    // indicator bytes the total is 116 + 8 + 2 + 2 = 128, a multiple of 8, which keeps later
    // padding aligned to the start of the file.
    h.append('\x00');
    h.append('\x01');
    h.append("IM", 2);
    return h;
}

void VexaMat::writeHeader()
{
    const QString text = QStringLiteral("MATLAB 5.0 MAT-file, Platform: PCWIN64, Created on: ") +
                         QDate::currentDate().toString() + QLatin1Char(' ') + QTime::currentTime().toString();
    m_buffer.append(headerBytes(text));
}

// Can be called again after a failure or after more sets have been appended, since the buffer is
// only read here.
int VexaMat::save(const QString &path)
{
    VexaSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        m_lastErrorMessage = QStringLiteral("Cannot open file '%1' for writing: %2").arg(path, file.errorString());
        return -1;
    }
    // A short write stops the condition before commit is called, so an incomplete file is not put
    // in place of the target.
    if (file.write(m_buffer) != m_buffer.size() || !file.commit()) {
        m_lastErrorMessage = QStringLiteral("Cannot write file '%1': %2").arg(path, file.errorString());
        return -1;
    }
    m_lastErrorMessage.clear();
    return 0;
}

// ---- element builders

int VexaMat::dataTypeForClass(int classCode)
{
    switch (classCode) {
    case ClassDouble:
        return miDOUBLE;
    case ClassSingle:
        return miSINGLE;
    case ClassInt8:
        return miINT8;
    case ClassUInt8:
        return miUINT8;
    case ClassInt16:
        return miINT16;
    case ClassUInt16:
        return miUINT16;
    case ClassInt32:
        return miINT32;
    case ClassUInt32:
        return miUINT32;
    case ClassInt64:
        return miINT64;
    case ClassUInt64:
        return miUINT64;
    // Cell, struct, object and char arrays have no numeric data type. Callers of numericElement
    // must pass a class from 6 to 15, because the result goes into the data tag unchecked.
    default:
        return 0;
    }
}

void VexaMat::appendInt32(QByteArray &out, qint32 value)
{
    appendUInt32(out, quint32(value));
}

// Pads by the total size of the buffer, not by the size of the last element. That works because
// elements start on an 8-byte boundary: a size of 141 leaves a rest of 5 and gets 3 zero bytes.
void VexaMat::pad(QByteArray &out)
{
    const int rest = out.size() % 8;
    if (rest)
        out.append(8 - rest, '\0');
}

void VexaMat::arrayFlagsElement(QByteArray &out, int classCode)
{
    appendTag(out, miUINT32, 8);
    // Only the class code is set. The flag bits above it stay zero, which marks the array as real,
    // not global and not logical.
    appendUInt32(out, quint32(classCode));
    // The second word matters for sparse arrays only, which this writer does not produce.
    appendUInt32(out, 0);
}

void VexaMat::dimensionsElement(QByteArray &out, qint32 rows, qint32 columns)
{
    // Two 4-byte integers fill the 8 bytes exactly, so no padding follows. Arrays written here
    // have two dimensions.
    appendTag(out, miINT32, 8);
    appendInt32(out, rows);
    appendInt32(out, columns);
}

// Also used for the class name of an object. Names of up to 4 bytes take the small form: "data"
// needs 8 bytes in all, while "marker" needs an 8-byte tag, 6 bytes of text and 2 of padding.
void VexaMat::nameElement(QByteArray &out, const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    if (bytes.size() > 4) {
        appendTag(out, miINT8, quint32(bytes.size()));
        out.append(bytes);
        pad(out);
    } else {
        appendSmall(out, miINT8, bytes.constData(), bytes.size());
    }
}

// byteCount must fit an int, as the append casts it; the set writers make sure of that through
// fits. With a count of zero the pointer is not touched and may be null, leaving just the tag.
void VexaMat::dataElement(QByteArray &out, int dataType, const void *bytes, qint64 byteCount)
{
    appendTag(out, quint32(dataType), quint32(byteCount));
    if (byteCount > 0)
        out.append(static_cast<const char *>(bytes), int(byteCount));
    pad(out);
}

// The returned value is an offset, not a pointer, because later appends may move the buffer's
// memory.
int VexaMat::beginMatrix(QByteArray &out)
{
    const int start = out.size();
    appendTag(out, miMATRIX, 0);
    return start;
}

// Must be called right after the last child, before a sibling is appended, since everything from
// start to the current end is counted. An element that starts at 128 and ends at 200 gets length
// 64: 72 bytes less its own 8-byte tag. The length field lies 4 bytes into the tag, after the
// type.
void VexaMat::finishElement(QByteArray &out, int start)
{
    const quint32 length = qToLittleEndian(quint32(out.size() - start - 8));
    std::memcpy(out.data() + start + 4, &length, 4);
}

void VexaMat::numericElement(QByteArray &out, int classCode, const QString &name, qint32 rows, qint32 columns,
                             const void *data, qint64 byteCount)
{
    // Flags, dimensions, name and data have to follow in this order, as the format identifies
    // these parts by position.
    const int start = beginMatrix(out);
    arrayFlagsElement(out, classCode);
    dimensionsElement(out, rows, columns);
    nameElement(out, name);
    dataElement(out, dataTypeForClass(classCode), data, byteCount);
    finishElement(out, start);
}

void VexaMat::numericElementOrEmpty(QByteArray &out, int classCode, const QString &name, qint32 rows, qint32 columns,
                                    const void *data, qint64 byteCount)
{
    // Only 0 x 0 takes the special path below; a matrix with one zero dimension, such as 0 x 1,
    // still goes through numericElement.
    if (rows != 0 || columns != 0) {
        numericElement(out, classCode, name, rows, columns, data, byteCount);
        return;
    }
    const int start = beginMatrix(out);
    arrayFlagsElement(out, classCode);
    dimensionsElement(out, 0, 0);
    nameElement(out, name);
    appendTag(out, miUINT8, 0);
    finishElement(out, start);
}

void VexaMat::charElement(QByteArray &out, const QString &name, const QString &text)
{
    const int start = beginMatrix(out);
    arrayFlagsElement(out, ClassChar);
    // The column count is in UTF-16 units, matching the data below, so a character outside the
    // basic plane counts as two columns. An empty text gives 1 x 0 and a data tag of length zero.
    dimensionsElement(out, 1, text.size());
    nameElement(out, name);
    std::vector<quint16> units(size_t(text.size()));
    for (int i = 0; i < text.size(); ++i)
        units[size_t(i)] = qToLittleEndian(text.at(i).unicode());
    dataElement(out, miUINT16, units.data(), qint64(units.size()) * 2);
    finishElement(out, start);
}

void VexaMat::charMatrixElement(QByteArray &out, const QString &name, const QStringList &texts)
{
    const int k = texts.size();
    // The longest text sets the column count for all rows, because a char matrix has rows of equal
    // length.
    int m = 0;
    for (const QString &t : texts)
        m = std::max(m, int(t.size()));
    const int start = beginMatrix(out);
    arrayFlagsElement(out, ClassChar);
    if (k == 0)
        dimensionsElement(out, 0, 0);
    else
        dimensionsElement(out, k, m);
    nameElement(out, name);
    // Filling with blanks first means that the loop below only writes the characters that exist,
    // and shorter texts end up padded on the right.
    std::vector<quint16> units(size_t(k) * size_t(m), quint16(' '));
    // Character c of text r goes to c * k + r. For "ab" and "c", k and m are 2 and the units
    // become a, c, b, blank: the first column, then the second.
    for (int r = 0; r < k; ++r) {
        const QString &t = texts.at(r);
        for (int c = 0; c < t.size(); ++c)
            units[size_t(c) * size_t(k) + size_t(r)] = qToLittleEndian(t.at(c).unicode());
    }
    dataElement(out, miUINT16, units.data(), qint64(units.size()) * 2);
    finishElement(out, start);
}

int VexaMat::cellHeader(QByteArray &out, const QString &name, qint32 rows, qint32 columns)
{
    const int start = beginMatrix(out);
    arrayFlagsElement(out, ClassCell);
    dimensionsElement(out, rows, columns);
    nameElement(out, name);
    return start;
}

void VexaMat::cellOfTextsElement(QByteArray &out, const QString &name, const QStringList &texts)
{
    // A row of cells, one per text. An empty list gives a 1 x 0 cell without children.
    const int start = cellHeader(out, name, 1, texts.size());
    for (const QString &t : texts)
        charElement(out, QStringLiteral("a"), t);
    finishElement(out, start);
}

void VexaMat::fieldNames(QByteArray &out, const QStringList &names)
{
    int longest = 0;
    for (const QString &n : names)
        longest = std::max(longest, int(n.toLatin1().size()));
    // One byte more than the longest name, so that each name ends in at least one zero byte. Every
    // name takes L bytes, which lets a reader find name i at i * L.
    const int L = longest + 1;
    const qint32 le = qToLittleEndian(qint32(L));
    appendSmall(out, miINT32, reinterpret_cast<const char *>(&le), 4);
    // For "marker" and "color" L is 7, so the tag says 14 bytes and pad adds 2 more at the end.
    appendTag(out, miINT8, quint32(L * names.size()));
    for (const QString &n : names) {
        QByteArray field = n.toLatin1().left(31);
        field.append(L - field.size(), '\0');
        out.append(field);
    }
    pad(out);
}

// The order of names fixes the order in which the caller must append the field values. The names
// given to those child elements play no part in the matching.
int VexaMat::structHeader(QByteArray &out, const QString &name, qint32 rows, qint32 columns, const QStringList &names)
{
    const int start = beginMatrix(out);
    arrayFlagsElement(out, ClassStruct);
    dimensionsElement(out, rows, columns);
    nameElement(out, name);
    fieldNames(out, names);
    return start;
}

int VexaMat::objectHeader(QByteArray &out, const QString &name, qint32 rows, qint32 columns, const QStringList &names,
                          const QString &className)
{
    const int start = beginMatrix(out);
    arrayFlagsElement(out, ClassObject);
    dimensionsElement(out, rows, columns);
    nameElement(out, name);
    // The class name sits between the variable name and the field names; apart from the class code
    // this is the one difference from structHeader.
    nameElement(out, className);
    fieldNames(out, names);
    return start;
}

// ---- toolbox objects

void VexaMat::writePropertyList(QByteArray &out, const QString &name, const QStringList &names,
                                const QStringList &markers)
{
    const int k = names.size();
    // The code of name i is -101 - i, the same mapping as in codesFor, so a label entry finds its
    // name through its code.
    QVector<qint32> codes(k), zeros(k, 0);
    for (int i = 0; i < k; ++i)
        codes[i] = -101 - i;
    const int start = objectHeader(out, name, 1, 1,
                                   {QStringLiteral("format"), QStringLiteral("codes"), QStringLiteral("autocodes"),
                                    QStringLiteral("names"), QStringLiteral("manual"), QStringLiteral("prop")},
                                   QStringLiteral("pavrin"));
    charElement(out, QStringLiteral("a"), QStringLiteral("1"));
    // The same codes serve both the "codes" and the "autocodes" field, and the zeros below fill
    // "manual". All three are columns of k values, one per name.
    numericElement(out, ClassInt32, QStringLiteral("a1"), k, 1, codes.constData(), qint64(k) * 4);
    numericElement(out, ClassInt32, QStringLiteral("a2"), k, 1, codes.constData(), qint64(k) * 4);
    charMatrixElement(out, QStringLiteral("a3"), names);
    numericElement(out, ClassInt32, QStringLiteral("a4"), k, 1, zeros.constData(), qint64(k) * 4);

    // The last field, "prop", is a struct of two cells with one marker and one colour per name.
    // Each cell must be finished before the next element is appended.
    const int prop = structHeader(out, QStringLiteral("b1"), 1, 1, {QStringLiteral("marker"), QStringLiteral("color")});
    const int markerCell = cellHeader(out, QStringLiteral("m"), 1, k);
    // Given markers are used as far as they reach, then the table entry with the same index.
    // Indices past the end of the table repeat its last entry: with 23 entries, index 30 uses
    // entry 22.
    for (int i = 0; i < k; ++i) {
        const QString marker =
            i < markers.size() ? markers.at(i) : QString::fromLatin1(kMarkers[std::min(i, kMarkerCount - 1)]);
        charElement(out, QStringLiteral("b2"), marker);
    }
    finishElement(out, markerCell);
    const int colorCell = cellHeader(out, QStringLiteral("c"), 1, k);
    for (int i = 0; i < k; ++i) {
        float rgb[3];
        // The remainder is 0 to 100000, so a component lies between 0 and 1, both included. Each
        // name consumes three random numbers, so the order and length of the property lists decide
        // which colours a seeded run gives.
        for (float &component : rgb)
            component = float(toolkitRandom() % 100001) / 100000.0f;
        numericElement(out, ClassSingle, QStringLiteral("c2"), 1, 3, rgb, sizeof(rgb));
    }
    finishElement(out, colorCell);
    finishElement(out, prop);
    finishElement(out, start);
}

// counts must hold one value per name and labelIndices one per entry. Indices are not checked
// against the names here; they are only turned into codes.
void VexaMat::writeLabelList(QByteArray &out, const QString &name, const QStringList &names, const qint32 *counts,
                             int entryCount, const qint32 *labelIndices)
{
    const int k = names.size();
    const QVector<qint32> codes = codesFor(labelIndices, entryCount);
    // Stays true while no count exceeds 1, so counts of zero and an empty name list also give 1.
    // Band lists, with count 1 each, are therefore singletons.
    bool singleton = true;
    for (int i = 0; i < k; ++i)
        if (counts[i] > 1)
            singleton = false;
    const qint32 singletonValue = singleton ? 1 : 0;

    const int start =
        objectHeader(out, name, 1, 1, {QStringLiteral("format"), QStringLiteral("data")}, QStringLiteral("quenta"));
    charElement(out, QStringLiteral("f"), QStringLiteral("quenta1"));
    const int data = structHeader(out, QStringLiteral("data"), 1, 1,
                                  {QStringLiteral("list"), QStringLiteral("code"), QStringLiteral("sizes"),
                                   QStringLiteral("singleton"), QStringLiteral("clflist")});
    // The five children up to the empty matrix fill list, code, sizes, singleton and clflist, in
    // that order.
    writePropertyList(out, QStringLiteral("L"), names, {});
    numericElement(out, ClassInt32, QStringLiteral("l"), entryCount, 1, codes.constData(), qint64(entryCount) * 4);
    numericElement(out, ClassInt32, QStringLiteral("s"), 1, k, counts, qint64(k) * 4);
    numericElement(out, ClassInt32, QStringLiteral("s2"), 1, 1, &singletonValue, 4);
    numericElementOrEmpty(out, ClassDouble, QStringLiteral("a"), 0, 0, nullptr, 0);
    finishElement(out, data);
    finishElement(out, start);
}

void VexaMat::bandLabelList(QByteArray &out, int b)
{
    QStringList names;
    names.reserve(b);
    // Every band is its own label with one entry, so names, counts and labels all have length b.
    QVector<qint32> counts(b, 1), labels(b);
    for (int i = 0; i < b; ++i) {
        names << QStringLiteral("Band %1").arg(i);
        labels[i] = i;
    }
    // Entry i gets code -101 - i: "Band 0" is -101 and "Band 1" is -102.
    writeLabelList(out, QStringLiteral("flab"), names, counts.constData(), b, labels.constData());
}

// The input lies sample after sample, which is already the column order of a b x n matrix, so no
// transposition is needed. With n = 2 and b = 3, samples[4] is band 1 of sample 1 and lands in row
// 1 of column 1.
void VexaMat::sampleMatrix(QByteArray &out, int n, int b, const float *samples)
{
    // Converted straight into the buffer: a separate double copy of a large set would double its peak memory.
    const qint64 count = qint64(n) * b;
    const int start = beginMatrix(out);
    arrayFlagsElement(out, ClassDouble);
    dimensionsElement(out, b, n);
    nameElement(out, QStringLiteral("d"));
    // The tag is written by hand because the data does not exist as doubles yet. Its length is a
    // multiple of 8, so no padding is needed after it.
    appendTag(out, miDOUBLE, quint32(count * 8));
    const int at = out.size();
    // The cast to int relies on the size check in fits. The write pointer is taken after the
    // resize, since resizing may move the memory.
    out.resize(at + int(count * 8));
    char *dst = out.data() + at;
    for (qint64 i = 0; i < count; ++i) {
        const double v = samples[i];
        // Copied bytewise because the buffer is a char array and gives no promise of alignment for
        // a double.
        std::memcpy(dst + i * 8, &v, 8);
    }
    finishElement(out, start);
}

qint64 VexaMat::estimateSize(qint64 n, qint64 b, qint64 t, const QStringList &names)
{
    // For n = 1000, b = 200, t = 0 and two names of at most 5 characters this gives 1600000 + 8000
    // + 51200 + 532 + 65536 = 1725268 bytes.
    qint64 longest = 0;
    for (const QString &s : names)
        longest = std::max(longest, qint64(s.size()));
    // Data and targets; the per-sample codes of up to two label lists; per band and per name a marker, a colour,
    // three codes and a row of the name matrix (band names have at most 16 characters); tags and padding.
    return 8 * n * b + 4 * n * t + 8 * n + 256 * b + names.size() * (256 + 2 * longest) + 65536;
}

VexaMat::DataSetFrame VexaMat::beginDataSet(QByteArray &out, const QString &name, const QStringList &sampleProperties,
                                            const QStringList &propFields)
{
    // Two fields of the outer object and five of the data struct frame the set. On return the
    // first three property cells are written and the prop struct is open, so the next element
    // appended becomes its first field.
    DataSetFrame f;
    f.object =
        objectHeader(out, name, 1, 1, {QStringLiteral("format"), QStringLiteral("data")}, QStringLiteral("zorvel"));
    charElement(out, QStringLiteral("f"), QStringLiteral("zorvel2"));
    f.data = structHeader(out, QStringLiteral("d"), 1, 1,
                          {QStringLiteral("sample_prop"), QStringLiteral("feat_prop"), QStringLiteral("data_prop"),
                           QStringLiteral("prop"), QStringLiteral("name")});
    cellOfTextsElement(out, QStringLiteral("c"), sampleProperties);
    cellOfTextsElement(out, QStringLiteral("c"), {QStringLiteral("featname")});
    cellOfTextsElement(out, QStringLiteral("c"), {QStringLiteral("data")});
    f.prop = structHeader(out, QStringLiteral("d"), 1, 1, propFields);
    return f;
}

// Supplies the last three prop fields: the band list for "featname", then "lab" and "featlab",
// whose texts name the fields holding the current sample and band labels. The set's name follows
// outside prop, as the last field of the data struct.
void VexaMat::endDataSet(QByteArray &out, const DataSetFrame &frame, const QString &setName, int b)
{
    bandLabelList(out, b);
    charElement(out, QStringLiteral("l"), QStringLiteral("class"));
    charElement(out, QStringLiteral("f"), QStringLiteral("featname"));
    // Closed from the inside out, each as soon as its last field is in place; closing prop after
    // setName would count that text as part of prop.
    finishElement(out, frame.prop);
    charElement(out, QStringLiteral("c"), setName);
    finishElement(out, frame.data);
    finishElement(out, frame.object);
}

bool VexaMat::fits(qint64 n, qint64 b, qint64 t, const QStringList &names)
{
    const qint64 size = estimateSize(n, b, t, names);
    // The limit is INT_MAX because QByteArray sizes and the offsets used here are ints. Sets
    // already in the buffer reduce the room that is left.
    if (n < 0 || b < 0 || t < 0 || size > qint64(INT_MAX) - m_buffer.size()) {
        m_lastErrorMessage =
            QStringLiteral("Data set of %1 samples with %2 bands is too large for a MAT file").arg(n).arg(b);
        return false;
    }
    // Reserving once keeps the many small appends, and the large resize in sampleMatrix, from
    // reallocating the buffer repeatedly.
    m_buffer.reserve(m_buffer.size() + int(size));
    return true;
}

int VexaMat::writeClassificationSet(const QString &name, const QStringList &classNames, const int *samplesPerClass,
                                    int n, int b, const unsigned char *labels, const float *samples)
{
    // Checked before anything is appended, so a refused set leaves no half-written object behind.
    if (!fits(n, b, 0, classNames))
        return -1;
    // Widened from one byte to the 32-bit indices that writeLabelList takes.
    QVector<qint32> sampleLabels(n);
    for (int i = 0; i < n; ++i)
        sampleLabels[i] = labels[i];
    // Without samplesPerClass all counts are 0, and the list is then marked as a singleton.
    QVector<qint32> counts(classNames.size());
    for (int i = 0; i < classNames.size(); ++i)
        counts[i] = samplesPerClass ? samplesPerClass[i] : 0;

    QByteArray &out = m_buffer;
    const DataSetFrame frame =
        beginDataSet(out, name, {QStringLiteral("class")},
                     {QStringLiteral("data"), QStringLiteral("class"), QStringLiteral("featname"),
                      QStringLiteral("lab"), QStringLiteral("featlab")});
    // Fills the "data" field, and the label list after it fills "class"; endDataSet adds the other
    // three fields.
    sampleMatrix(out, n, b, samples);
    writeLabelList(out, QStringLiteral("lab"), classNames, counts.constData(), n, sampleLabels.constData());
    endDataSet(out, frame, QStringLiteral("Vexa set"), b);
    return 0;
}

int VexaMat::writeRegressionSet(const QString &name, const QStringList &objectNames, int n, int b, int t,
                                const qint32 *objectIndices, const float *samples, const float *targets)
{
    if (!fits(n, b, t, objectNames))
        return -1;
    // A regression set has no classes, so all n samples go into a single class "unknown" with
    // index 0, that is code -101.
    const qint32 unknownCount = n;
    const QVector<qint32> unknownLabels(n, 0);
    // Counted here because the caller passes no counts. The range check keeps an index outside the
    // name list from writing beyond the vector.
    QVector<qint32> objectCounts(objectNames.size(), 0);
    for (int i = 0; i < n; ++i)
        if (objectIndices[i] >= 0 && objectIndices[i] < objectNames.size())
            ++objectCounts[objectIndices[i]];
    // Sample i's targets form row i of the n x t matrix, which the format stores column by column.
    std::vector<float> targetColumns(size_t(n) * size_t(t));
    // With n = 3 and t = 2, target 0 of sample 1 moves from position 2 to 1, and target 1 of
    // sample 0 from position 1 to 3.
    for (qint64 i = 0; i < n; ++i)
        for (qint64 j = 0; j < t; ++j)
            targetColumns[size_t(j * n + i)] = targets[i * t + j];

    QByteArray &out = m_buffer;
    const DataSetFrame frame = beginDataSet(
        out, name, {QStringLiteral("class"), QStringLiteral("object"), QStringLiteral("target")},
        {QStringLiteral("data"), QStringLiteral("class"), QStringLiteral("object"), QStringLiteral("target"),
         QStringLiteral("featname"), QStringLiteral("lab"), QStringLiteral("featlab")});
    // The calls up to endDataSet fill data, class, object and target in the order of the field
    // list above; moving one would attach its content to another field.
    sampleMatrix(out, n, b, samples);
    writeLabelList(out, QStringLiteral("lab"), {QStringLiteral("unknown")}, &unknownCount, n,
                   unknownLabels.constData());
    writeLabelList(out, QStringLiteral("obj"), objectNames, objectCounts.constData(), n, objectIndices);
    numericElement(out, ClassSingle, QStringLiteral("t"), n, t, targetColumns.data(), qint64(targetColumns.size()) * 4);
    endDataSet(out, frame, QStringLiteral("Vexa reg set"), b);
    return 0;
}
