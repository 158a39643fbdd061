/*
 * Stores variants, colours, segmenter settings, visualisation algorithms and object-report items
 * in a QDataStream and reads them back. Records open with a version tag, and each loader expects
 * the fields in the order its saver writes them, so the two must change together. Variants nest
 * through a pair of recursive functions, one reading and one writing, which share a depth limit
 * and a table of fixed-size types. Errors travel in the stream's status as well as in the return
 * values, and a loader that fails may leave its target partly filled.
 */
#include "project/VexaSettingRecords.h"

#include "data/VexaTaggedStream.h"
#include "objects/VexaObjRepItem.h"
#include "objects/VexaSegmenter.h"
#include "views/VexaVisAlg.h"

#include <QColor>
#include <QDataStream>
#include <QDate>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTime>

#include <memory>

namespace {

// Bounds the recursion in both directions. The outermost value is at depth 0 and each container
// adds one, so the reader takes values down to depth 8.
const int kMaxVariantDepth = 8;

// Keeps an error the stream already has, such as ReadPastEnd. The -1 lets loaders return the call
// directly, while bool readers discard it with a comma and false.
int corrupt(QDataStream &s)
{
    if (s.status() == QDataStream::Ok)
        s.setStatus(QDataStream::ReadCorruptData);
    return -1;
}

bool readVariantAt(QDataStream &s, QVariant &out, int depth);

// Decodes from a private stream over the bytes already read, so a decoder wanting more runs out
// there and not in the file. The version is passed on because the toolkit's encodings depend on
// it. The output is set only on success.
template <typename T> bool decodeFixed(const QByteArray &raw, int version, QVariant &out)
{
    QDataStream in(raw);
    in.setVersion(version);
    T value;
    in >> value;
    if (in.status() != QDataStream::Ok)
        return false;
    out = QVariant::fromValue(value);
    return true;
}

// Goes through readColor and not decodeFixed, so that the colour's spec byte is checked here too.
bool decodeColor(const QByteArray &raw, int version, QVariant &out)
{
    QDataStream in(raw);
    in.setVersion(version);
    QColor c;
    if (!VexaSettingRecords::readColor(in, c))
        return false;
    out = c;
    return true;
}

// The plain value types whose stored form has a fixed size: their bytes are read first and only then handed to
// the toolkit's decoder, so a damaged value cannot make it read further.
struct FixedType {
    int type;
    int bytes;
    bool (*decode)(const QByteArray &raw, int version, QVariant &out);
};

// The byte counts must match the toolkit's encoding: a QRectF is four doubles of 8 bytes, hence
// 32. Too small a count makes the decoder fail, and too large a one swallows the start of the next
// value. The writer consults this table too, so a new row opens the type for both directions.
const FixedType kFixedTypes[] = {
    {QMetaType::QChar, 2, decodeFixed<QChar>},      {QMetaType::QTime, 4, decodeFixed<QTime>},
    {QMetaType::QDate, 8, decodeFixed<QDate>},      {QMetaType::QPoint, 8, decodeFixed<QPoint>},
    {QMetaType::QSize, 8, decodeFixed<QSize>},      {QMetaType::QColor, 11, decodeColor},
    {QMetaType::QPointF, 16, decodeFixed<QPointF>}, {QMetaType::QSizeF, 16, decodeFixed<QSizeF>},
    {QMetaType::QRect, 16, decodeFixed<QRect>},     {QMetaType::QRectF, 32, decodeFixed<QRectF>},
};

const FixedType *fixedType(int type)
{
    for (const FixedType &t : kFixedTypes)
        if (t.type == type)
            return &t;
    return nullptr;
}

// Once the raw bytes are in, the main stream stands behind the value whatever the decoder makes of
// them; a decoding failure is then carried over to it as corrupt data.
bool readFixedValue(QDataStream &s, const FixedType &t, QVariant &out)
{
    QByteArray raw(t.bytes, 0);
    if (s.readRawData(raw.data(), raw.size()) != raw.size()) {
        s.setStatus(QDataStream::ReadPastEnd);
        return false;
    }
    if (!t.decode(raw, s.version(), out))
        return corrupt(s), false;
    return true;
}

// The count comes from the file and is checked against the room left before the loop. With 1000
// items announced, at least 5000 bytes must follow.
bool readVariantListAt(QDataStream &s, QVariantList &out, int depth)
{
    quint32 n = 0;
    s >> n;
    // A variant takes at least its type and its null flag.
    if (!vexaStreamHasRoom(s, qint64(n), 5))
        return false;
    for (quint32 i = 0; i < n; ++i) {
        QVariant v;
        if (!readVariantAt(s, v, depth + 1))
            return false;
        out.append(v);
    }
    return true;
}

bool readVariantMapAt(QDataStream &s, QMap<QString, QVariant> &out, int depth)
{
    quint32 n = 0;
    s >> n;
    // An entry takes at least the four-byte length of its key and the five bytes of the smallest
    // variant.
    if (!vexaStreamHasRoom(s, qint64(n), 9))
        return false;
    for (quint32 i = 0; i < n; ++i) {
        QString key;
        s >> key;
        QVariant v;
        // The key's read is checked first, so no value is decoded after a broken key.
        if (s.status() != QDataStream::Ok || !readVariantAt(s, v, depth + 1))
            return false;
        // A key that occurs twice keeps its later value.
        out.insert(key, v);
    }
    return true;
}

// Reads the type and null flag, then the payload for that type. Lists and maps call back into this
// function one level deeper. The output starts as an invalid variant, so nothing of the caller's
// old value survives a failure.
bool readVariantAt(QDataStream &s, QVariant &out, int depth)
{
    out = QVariant();
    if (depth > kMaxVariantDepth)
        return corrupt(s), false;
    quint32 type = 0;
    qint8 isNull = 0;
    s >> type >> isNull;
    if (s.status() != QDataStream::Ok)
        return false;
    switch (type) {
    case QMetaType::UnknownType:
        // An invalid variant has no payload after its five header bytes.
        return true;
    case QMetaType::Bool: {
        bool v = false;
        s >> v;
        out = v;
        break;
    }
    case QMetaType::Int: {
        qint32 v = 0;
        s >> v;
        out = v;
        break;
    }
    case QMetaType::UInt: {
        quint32 v = 0;
        s >> v;
        out = v;
        break;
    }
    case QMetaType::LongLong: {
        qint64 v = 0;
        s >> v;
        out = v;
        break;
    }
    case QMetaType::ULongLong: {
        quint64 v = 0;
        s >> v;
        out = v;
        break;
    }
    case QMetaType::Float: {
        float v = 0;
        s >> v;
        out = v;
        break;
    }
    case QMetaType::Double: {
        double v = 0;
        s >> v;
        out = v;
        break;
    }
    case QMetaType::QString: {
        QString v;
        s >> v;
        out = v;
        break;
    }
    case QMetaType::QStringList: {
        QStringList v;
        if (!vexaReadStringList(s, v))
            return false;
        out = v;
        break;
    }
    case QMetaType::QByteArray: {
        QByteArray v;
        if (!vexaReadBytes(s, v))
            return corrupt(s), false;
        out = v;
        break;
    }
    case QMetaType::QVariantList: {
        QVariantList v;
        // The depth is passed unchanged, because the list reader adds one for its items.
        if (!readVariantListAt(s, v, depth))
            return false;
        out = v;
        break;
    }
    case QMetaType::QVariantMap: {
        QMap<QString, QVariant> v;
        if (!readVariantMapAt(s, v, depth))
            return false;
        out = v;
        break;
    }
    default:
        if (const FixedType *fixed = fixedType(int(type))) {
            if (!readFixedValue(s, *fixed, out))
                return false;
            break;
        }
        // Reading any other type would let the file instantiate whatever the toolkit can decode.
        return corrupt(s), false;
    }
    // The scalar cases do not check their own reads; a value cut short is caught here.
    return s.status() == QDataStream::Ok;
}

// ---- writing: exactly the types the reader above accepts

bool storedAsItIs(int type)
{
    // These types go out through the toolkit's own operator, so each needs a matching case in
    // readVariantAt or a row in kFixedTypes.
    switch (type) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QStringList:
    case QMetaType::QByteArray:
        return true;
    default:
        return fixedType(type) != nullptr;
    }
}

void writeVariantAt(QDataStream &s, const QVariant &v, const QString &where, QStringList *notes, int depth);

void note(QStringList *notes, const QString &where, const QVariant &v, const QString &what)
{
    // Callers that pass no list get the same bytes written, just without the messages.
    if (notes)
        notes->append(QStringLiteral("%1 holds a value of type %2, which a project file does not store: %3")
                          .arg(where, QString::fromLatin1(v.typeName()), what));
}

// Also stands in for values that cannot be stored, so that the count written ahead of a list or
// map still matches its entries.
void writeInvalid(QDataStream &s)
{
    s << quint32(QMetaType::UnknownType) << qint8(1);
}

void writeVariantMapAt(QDataStream &s, const QMap<QString, QVariant> &map, const QString &where, QStringList *notes,
                       int depth)
{
    // Greatest key first, as the toolkit writes a map.
    s << quint32(map.size());
    // The iterator starts past the last entry and steps back before each use: keys a and b are
    // written as b, then a. An empty map writes only its count.
    for (auto it = map.constEnd(); it != map.constBegin();) {
        --it;
        s << it.key();
        // The path grows with the nesting. Under the name Settings, key k gives "Settings 'k'",
        // and key j of a map stored there gives "Settings 'k', entry 'j'".
        writeVariantAt(s, it.value(), QStringLiteral("%1 '%2'").arg(where, it.key()), notes, depth + 1);
    }
}

// Tries the forms from exact to lossy: invalid, stored as it is, container, widened integer, text,
// and at last an invalid placeholder. Each case writes exactly one variant, which keeps the reader
// in step.
void writeVariantAt(QDataStream &s, const QVariant &v, const QString &where, QStringList *notes, int depth)
{
    const int type = v.userType();
    if (type == QMetaType::UnknownType) {
        writeInvalid(s);
        return;
    }
    if (storedAsItIs(type)) {
        s << v;
        return;
    }
    const bool container =
        type == QMetaType::QVariantList || type == QMetaType::QVariantMap || type == QMetaType::QVariantHash;
    // Containers are refused at depth 8 already, since their items would land at depth 9, where
    // the reader reports corruption. Plain values at depth 8 are still written.
    if (container && depth >= kMaxVariantDepth) {
        note(notes, where, v, QStringLiteral("nested too deeply, not saved"));
        writeInvalid(s);
        return;
    }
    if (type == QMetaType::QVariantList) {
        const QVariantList list = v.toList();
        // The header is written by hand to match readVariantAt, and the items go through
        // writeVariantAt. Streaming the whole list would let the toolkit write nested values
        // without the type and depth checks.
        s << quint32(QMetaType::QVariantList) << qint8(0) << quint32(list.size());
        for (int i = 0; i < list.size(); ++i)
            writeVariantAt(s, list.at(i), QStringLiteral("%1, item %2").arg(where).arg(i + 1), notes, depth + 1);
        return;
    }
    if (container) {
        // The reader has no case for a hash, so it takes the map's type number and comes back as a
        // map.
        if (type == QMetaType::QVariantHash)
            note(notes, where, v, QStringLiteral("saved as a map"));
        s << quint32(QMetaType::QVariantMap) << qint8(0);
        writeVariantMapAt(s, v.toMap(), where + QStringLiteral(", entry"), notes, depth);
        return;
    }
    // Other integer widths keep their value in the 64-bit forms.
    switch (type) {
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::SChar:
    case QMetaType::Char:
        // A Short of -5 is read back as a LongLong of -5. The value is kept, so no note is made of
        // the changed type.
        s << QVariant(v.toLongLong());
        return;
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::UChar:
        s << QVariant(v.toULongLong());
        return;
    default:
        break;
    }
    // A conversion that yields an empty text counts as no conversion, and the value ends up as the
    // placeholder below.
    const QString text = v.canConvert<QString>() ? v.toString() : QString();
    if (!text.isEmpty()) {
        note(notes, where, v, QStringLiteral("saved as text"));
        s << QVariant(text);
    } else {
        note(notes, where, v, QStringLiteral("not saved"));
        writeInvalid(s);
    }
}

} // namespace

// Takes exactly 11 bytes from the stream, a spec byte and five 16-bit components, and checks the
// spec before the toolkit's decoder sees it.
bool VexaSettingRecords::readColor(QDataStream &s, QColor &out)
{
    QByteArray raw(11, 0);
    if (s.readRawData(raw.data(), raw.size()) != raw.size()) {
        s.setStatus(QDataStream::ReadPastEnd);
        return false;
    }
    // The cast gives the byte a sign on every platform: 0xFF becomes -1 and falls below
    // QColor::Invalid.
    const int spec = static_cast<signed char>(raw.at(0));
    if (spec < QColor::Invalid || spec > QColor::ExtendedRgb) {
        s.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    QDataStream in(raw);
    in.setVersion(s.version());
    in >> out;
    return in.status() == QDataStream::Ok;
}

void VexaSettingRecords::writeVariant(QDataStream &s, const QVariant &value, const QString &where, QStringList *notes)
{
    writeVariantAt(s, value, where, notes, 0);
}

void VexaSettingRecords::writeVariantMap(QDataStream &s, const QMap<QString, QVariant> &map, const QString &where,
                                         QStringList *notes)
{
    // The map itself counts as depth 0, so its entries are written at depth 1, just as
    // readVariantMap reads them.
    writeVariantMapAt(s, map, where, notes, 0);
}

bool VexaSettingRecords::readVariant(QDataStream &s, QVariant &out)
{
    return readVariantAt(s, out, 0);
}

// Hands over the whole map or an empty one; entries read before a failure are dropped.
bool VexaSettingRecords::readVariantMap(QDataStream &s, QMap<QString, QVariant> &out)
{
    out.clear();
    if (!readVariantMapAt(s, out, 0)) {
        out.clear();
        return false;
    }
    return true;
}

// ---- segmenter

void VexaSettingRecords::saveSegmenter(QDataStream &s, const VexaSegmenter &seg)
{
    s << QStringLiteral("VexaSegmenter:2");
    s << QStringLiteral("classNames") << seg.classNames;
    s << QStringLiteral("useUnknown") << seg.useUnknown;
    // The count goes ahead of the vector, and loadSegmenter compares it with the number of flags
    // it reads.
    if (vexaWriteOptionalTag(s, QStringLiteral("foregroundVec"), seg.foregroundVec != nullptr))
        s << qint32(seg.foregroundVec->size()) << *seg.foregroundVec;
    s << QStringLiteral("minObjSize") << qint32(seg.minObjSize);
    s << QStringLiteral("objMask") << qint32(seg.objMask);
    s << QStringLiteral("objDecOutput") << qint32(seg.objDecOutput);
    s << QStringLiteral("objDecType") << qint32(seg.objDecType);
    s << QStringLiteral("ruleDefDecName") << seg.ruleDefDecName;
    s << QStringLiteral("rule1") << seg.rule1.decisionName << qint32(seg.rule1.kind) << qint32(seg.rule1.intThreshold)
      << seg.rule1.realThreshold;
    // Unlike rule1, this record starts with the enabled flag.
    s << QStringLiteral("rule2") << seg.rule2.enabled << seg.rule2.decisionName << qint32(seg.rule2.kind)
      << qint32(seg.rule2.intThreshold) << seg.rule2.realThreshold;
    s << QStringLiteral("backgroundDecName") << seg.backgroundDecName;
    s << QStringLiteral("objSep") << qint32(seg.objSep);
}

// Returns 0 or -1 and writes straight into the segmenter, so after a failure it may hold a mix of
// old and new fields. The early fields are optional: one tag is read ahead, and a field that does
// not match leaves it for the next test.
int VexaSettingRecords::loadSegmenter(QDataStream &s, VexaSegmenter &seg)
{
    const QString version = vexaReadTag(s);
    // A version 1 record ends with backgroundDecName and has no objSep to read, so the value is
    // fixed here.
    if (version == QLatin1String("VexaSegmenter:1"))
        seg.objSep = 1;
    seg.invalidate();
    QString tag = vexaReadTag(s);
    if (tag == QLatin1String("classNames")) {
        QStringList names;
        if (!vexaReadStringList(s, names))
            return -1;
        seg.classNames = names;
        tag = vexaReadTag(s);
    }
    if (tag == QLatin1String("useUnknown")) {
        s >> seg.useUnknown;
        tag = vexaReadTag(s);
    }
    // Cleared before the tag is judged, so a record without flags does not keep the earlier ones.
    seg.foregroundVec.reset();
    // The fields before the flags are optional, so their tag has already been read.
    const VexaOptionalTag flagsTag = vexaOptionalTagKind(tag, QStringLiteral("foregroundVec"));
    if (flagsTag == VexaOptionalTag::Foreign)
        return corrupt(s);
    if (flagsTag == VexaOptionalTag::Present) {
        qint32 n = 0;
        s >> n;
        auto flags = std::make_unique<QVector<bool>>();
        // A count of 5 in front of a vector of 4 flags is taken as corruption.
        if (!vexaReadBoolVector(s, *flags) || flags->size() != n)
            return corrupt(s);
        seg.foregroundVec = std::move(flags);
    }
    tag = vexaReadTag(s);
    // The last optional field: when it is missing, minObjSize keeps its value and the tag in hand
    // must be objMask.
    if (tag == QLatin1String("minObjSize")) {
        qint32 size = 0;
        s >> size;
        seg.minObjSize = size;
        tag = vexaReadTag(s);
    }
    // From here on every tag is required, in this order.
    if (tag != QLatin1String("objMask"))
        return corrupt(s);
    qint32 v = 0;
    s >> v;
    seg.objMask = v;
    if (vexaReadTag(s) != QLatin1String("objDecOutput"))
        return corrupt(s);
    s >> v;
    seg.objDecOutput = v;
    if (vexaReadTag(s) != QLatin1String("objDecType"))
        return corrupt(s);
    s >> v;
    seg.objDecType = v;
    if (vexaReadTag(s) != QLatin1String("ruleDefDecName"))
        return corrupt(s);
    s >> seg.ruleDefDecName;
    // The record holds decisions by name only. An index left from the earlier settings would
    // belong to another name, so this one and the three below are reset to -1.
    seg.defaultDecision = -1;
    if (vexaReadTag(s) != QLatin1String("rule1"))
        return corrupt(s);
    qint32 kind = 0, operand = 0;
    s >> seg.rule1.decisionName >> kind >> operand >> seg.rule1.realThreshold;
    seg.rule1.kind = kind;
    seg.rule1.intThreshold = operand;
    seg.rule1Decision = -1;
    if (vexaReadTag(s) != QLatin1String("rule2"))
        return corrupt(s);
    s >> seg.rule2.enabled >> seg.rule2.decisionName >> kind >> operand >> seg.rule2.realThreshold;
    seg.rule2.kind = kind;
    seg.rule2.intThreshold = operand;
    seg.rule2Decision = -1;
    if (vexaReadTag(s) != QLatin1String("backgroundDecName"))
        return corrupt(s);
    s >> seg.backgroundDecName;
    seg.backgroundDecision = -1;
    if (version == QLatin1String("VexaSegmenter:2")) {
        if (vexaReadTag(s) != QLatin1String("objSep"))
            return corrupt(s);
        s >> v;
        seg.objSep = v;
    }
    // Catches a failed read of the last field, which no later tag check would reveal.
    return s.status() == QDataStream::Ok ? 0 : -1;
}

// ---- visualisation algorithm

void VexaSettingRecords::saveVisAlg(QDataStream &s, const VexaVisAlg &alg)
{
    s << QStringLiteral("VexaVisAlg:1") << qint32(alg.state) << qint32(alg.kind) << qint32(alg.parameterCount);
    if (vexaWriteOptionalTag(s, QStringLiteral("params"), !alg.parameters.empty(), QStringLiteral("params:1"))) {
        for (int i = 0; i < alg.parameterCount; ++i) {
            // Writes exactly parameterCount entries, because the loader reads that many. With a
            // count of 3 and two parameters, the third is a default one; parameters beyond the
            // count are left out.
            const VexaVisAlgParameter p =
                i < int(alg.parameters.size()) ? alg.parameters[size_t(i)] : VexaVisAlgParameter();
            s << qint32(p.wavelengthStart) << qint32(p.wavelengthEnd) << qint32(p.bandStart) << qint32(p.bandEnd);
        }
    }
    s << qint32(alg.bandCount);
    if (vexaWriteOptionalTag(s, QStringLiteral("wavelengths"), alg.wavelengths != nullptr))
        s << *alg.wavelengths;
    s << alg.autoRange << alg.minValue << alg.maxValue << alg.colorMapName;
}

// A wrong version tag returns -1 before the algorithm is touched; later failures can leave it
// partly loaded.
int VexaSettingRecords::loadVisAlg(QDataStream &s, VexaVisAlg &alg)
{
    if (vexaReadTag(s) != QLatin1String("VexaVisAlg:1"))
        return -1;
    qint32 state = 0, kind = 0, count = 0;
    s >> state >> kind >> count;
    alg.state = state;
    alg.kind = kind;
    alg.parameters.clear();
    alg.parameterCount = count;
    const bool paramsRead = vexaReadOptional(s, QStringLiteral("params"), QStringLiteral("params:1"), [&] {
        // Each parameter is four 32-bit integers, 16 bytes. The check comes before the resize, so
        // a damaged count does not lead to a huge allocation.
        if (!vexaStreamHasRoom(s, count, 16))
            return false;
        alg.parameters.resize(size_t(count));
        for (VexaVisAlgParameter &p : alg.parameters)
            s >> p.wavelengthStart >> p.wavelengthEnd >> p.bandStart >> p.bandEnd;
        return true;
    });
    if (!paramsRead)
        return corrupt(s);
    alg.wavelengths.reset();
    qint32 bands = 0;
    s >> bands;
    alg.bandCount = bands;
    // Any other tag than the list's own leaves the algorithm without wavelengths and reading goes on.
    if (vexaReadOptionalTag(s, QStringLiteral("wavelengths")) == VexaOptionalTag::Present) {
        // Read into a separate vector and handed over only when complete, so a failed read leaves
        // the algorithm without wavelengths.
        auto wl = std::make_unique<QVector<double>>();
        if (!vexaReadDoubleVector(s, *wl))
            return -1;
        alg.wavelengths = std::move(wl);
    }
    // The name passes through a local because it is applied by the setter and not stored directly.
    QString mapName;
    s >> alg.autoRange >> alg.minValue >> alg.maxValue >> mapName;
    alg.setColorMapName(mapName);
    return s.status() == QDataStream::Ok ? 0 : -1;
}

// ---- object-report item

void VexaSettingRecords::saveObjRepItem(QDataStream &s, const VexaObjRepItem &item)
{
    // Writes the same bytes as the noting variant, with the messages dropped.
    saveObjRepItemNoting(s, item, QString(), nullptr);
}

void VexaSettingRecords::saveObjRepItemNoting(QDataStream &s, const VexaObjRepItem &item, const QString &where,
                                              QStringList *notes)
{
    s << QStringLiteral("VexaObjRepItem:2") << qint32(item.kind) << item.paramNames;
    s << qint32(item.paramValues.size());
    // Names and values carry separate counts. A value without a name is still written, and its
    // note shows an empty name.
    for (int i = 0; i < item.paramValues.size(); ++i)
        writeVariantAt(s, item.paramValues.at(i),
                       QStringLiteral("%1, parameter '%2'").arg(where, item.paramNames.value(i)), notes, 0);
}

// Accepts two forms. Version 1 has one integer and one text between fixed tags, while version 2
// has a list of names and a list of variants.
int VexaSettingRecords::loadObjRepItem(QDataStream &s, VexaObjRepItem &item)
{
    const QString tag = vexaReadTag(s);
    if (tag == QLatin1String("VexaObjRepItem:1")) {
        qint32 kind = 0, intValue = 0;
        QString text;
        s >> kind;
        item.kind = kind;
        if (vexaReadTag(s) != QLatin1String("paramInt"))
            return corrupt(s);
        s >> intValue;
        if (vexaReadTag(s) != QLatin1String("paramStr"))
            return corrupt(s);
        s >> text;
        if (vexaReadTag(s) != QLatin1String("endParam"))
            return corrupt(s);
        // Only kind 2 turns the two old values into named parameters. For other kinds they are
        // read to get past them and then dropped.
        if (kind == 2) {
            item.setParameter(QStringLiteral("specFeatName"), text);
            item.setParameter(QStringLiteral("binCount"), intValue);
        }
        return s.status() == QDataStream::Ok ? 0 : -1;
    }
    if (tag != QLatin1String("VexaObjRepItem:2"))
        return -1;
    qint32 kind = 0, count = 0;
    s >> kind;
    item.kind = kind;
    QStringList names;
    if (!vexaReadStringList(s, names))
        return -1;
    // The names are set before any value is read, so an item whose values fail keeps its names
    // beside an empty value list.
    item.paramNames = names;
    item.paramValues.clear();
    s >> count;
    // Uses the five-byte minimum of a variant, as the list reader does.
    if (!vexaStreamHasRoom(s, count, 5))
        return -1;
    // A value that cannot be read empties the values and the item stands; whether the stream is still in step
    // is its status's business, which the body reader looks at.
    for (qint32 i = 0; i < count; ++i) {
        QVariant v;
        if (!readVariant(s, v)) {
            item.paramValues.clear();
            return 0;
        }
        item.paramValues.append(v);
    }
    return 0;
}
