/*
 * Writes trained models to a QDataStream as tagged records and rebuilds them from it. The savers
 * write the newest layout, while the classifier and regressor loaders also take older versions, so
 * a changed field needs the same change on both sides and a new version number. The classifier and
 * regressor records are the outer ones: they nest stage and operating-point records as optional
 * sections, each announced by a tag that says whether the record follows. Loaders return 0 on
 * success and a negative number on failure, and rely on the stream keeping its first error, so
 * that one status check covers a run of reads.
 */
#include "project/VexaModelRecords.h"

#include "data/VexaTaggedStream.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM10.h"
#include "models/VexaAFPipelineM2.h"
#include "models/VexaAFPipelineM3.h"
#include "models/VexaAFPipelineM5.h"
#include "models/VexaAFPipelineM7.h"
#include "models/VexaAFPipelineM9.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"
#include "models/VexaROCConstrain.h"
#include "models/VexaRegressor.h"

#include <QDataStream>

#include <memory>

namespace {

// A band selection of "all bands" is rebuilt from the count alone, so the count is bounded before it is.
const qint32 kMaxBands = 1 << 20;
// Bounds the level count from the file before a table of that many floats is allocated; at the
// limit of 1048576 levels it takes 4 MiB.
const qint32 kMaxRejectionLevels = 1 << 20;

// The stream holds its error status until it is reset, so a single call after several reads tells
// whether one of them failed.
bool failed(QDataStream &s)
{
    return s.status() != QDataStream::Ok;
}

// Marks the stream as damaged, which makes the enclosing record's status checks fail too. An error
// that is already set, such as reading past the end, is kept. The return value is -1 so that
// loaders can write "return corrupt(s)".
int corrupt(QDataStream &s)
{
    if (s.status() == QDataStream::Ok)
        s.setStatus(QDataStream::ReadCorruptData);
    return -1;
}

// Reads a float array into a vector, converting to T where the element type differs. On failure
// out keeps its old content.
template <typename T> bool readFloatsInto(QDataStream &s, std::vector<T> &out)
{
    float *data = nullptr;
    int count = 0;
    if (readFloatArray(s, &data, &count) != 0)
        return false;
    // The reader hands over a heap buffer; holding it here frees it even if the assignment below
    // throws.
    std::unique_ptr<float[]> owned(data);
    // A null buffer gives an empty vector whatever the count says, so no range is formed from a
    // null pointer.
    out.assign(data, data + (data ? count : 0));
    return true;
}

// The integer counterpart of readFloatsInto, with the same handling of the buffer, of null and of
// failure.
bool readIntsInto(QDataStream &s, std::vector<int32_t> &out)
{
    int *data = nullptr;
    int count = 0;
    if (readIntArray(s, &data, &count) != 0)
        return false;
    std::unique_ptr<int[]> owned(data);
    out.assign(data, data + (data ? count : 0));
    return true;
}

void writeFloats(QDataStream &s, const std::vector<float> &v)
{
    writeFloatArray(s, v.empty() ? nullptr : v.data(), int(v.size()));
}

// Writes the first count values. The count is capped at the vector's size, so a count field that
// runs ahead of its vector cannot read past the end: count 8 with 5 values writes 5.
void writeInts(QDataStream &s, const std::vector<int32_t> &v, int count)
{
    writeIntArray(s, v.empty() ? nullptr : v.data(), qMin(count, int(v.size())));
}

// Shared by M1, M2 and M3, whose records differ in the tag alone: tag, input count, output count,
// weights, offsets.
template <typename Stage> void saveAffineLike(QDataStream &s, const QString &tag, const Stage &m)
{
    s << tag << qint32(m.inputCount) << qint32(m.outputCount);
    writeAFArray(s, m.weights);
    writeAFArray(s, m.offsets);
}

// Reads into locals and assigns at the end, so m is unchanged when it fails. A wrong tag returns
// -1 without marking the stream; damage after the tag marks it.
template <typename Stage> int loadAffineLike(QDataStream &s, const QString &tag, Stage &m)
{
    if (vexaReadTag(s) != tag)
        return -1;
    qint32 in = 0, out = 0;
    s >> in >> out;
    bool ok1 = false, ok2 = false;
    vx::Array w = readAFArray(s, &ok1);
    // The second array is read only when the first came through, since after a failed read the
    // stream position means nothing.
    vx::Array b = ok1 ? readAFArray(s, &ok2) : vx::Array();
    if (!ok1 || !ok2 || failed(s))
        return corrupt(s);
    m.inputCount = in;
    m.outputCount = out;
    m.weights = w;
    m.offsets = b;
    return 0;
}

} // namespace

// ---- stages

void VexaModelRecords::saveM1(QDataStream &s, const VexaAFPipelineM1 &m)
{
    saveAffineLike(s, QStringLiteral("VexaAFPipelineM1:1"), m);
}

int VexaModelRecords::loadM1(QDataStream &s, VexaAFPipelineM1 &m)
{
    return loadAffineLike(s, QStringLiteral("VexaAFPipelineM1:1"), m);
}

void VexaModelRecords::saveM2(QDataStream &s, const VexaAFPipelineM2 &m)
{
    saveAffineLike(s, QStringLiteral("VexaAFPipelineM2:1"), m);
}

int VexaModelRecords::loadM2(QDataStream &s, VexaAFPipelineM2 &m)
{
    return loadAffineLike(s, QStringLiteral("VexaAFPipelineM2:1"), m);
}

void VexaModelRecords::saveM3(QDataStream &s, const VexaAFPipelineM3 &m)
{
    saveAffineLike(s, QStringLiteral("VexaAFPipelineM3:1"), m);
}

int VexaModelRecords::loadM3(QDataStream &s, VexaAFPipelineM3 &m)
{
    return loadAffineLike(s, QStringLiteral("VexaAFPipelineM3:1"), m);
}

void VexaModelRecords::saveM5(QDataStream &s, const VexaAFPipelineM5 &m)
{
    // The class names stand between the counts and the arrays, and loadM5 reads the four arrays by
    // position, so their order here is part of the format.
    s << QStringLiteral("VexaAFPipelineM5:1") << qint32(m.inputCount) << qint32(m.classCount)
      << qint32(m.prototypeCount) << qint32(m.outputCount) << m.classNames;
    writeAFArray(s, m.prototypes);
    writeAFArray(s, m.prototypeClasses);
    writeAFArray(s, m.widths);
    writeAFArray(s, m.outputWeights);
    writeInts(s, m.samplesPerPrototype, int(m.samplesPerPrototype.size()));
}

// Everything is read into locals and checked against the stored counts before m is touched, so a
// refused record leaves the layer as it was.
int VexaModelRecords::loadM5(QDataStream &s, VexaAFPipelineM5 &m)
{
    if (vexaReadTag(s) != QLatin1String("VexaAFPipelineM5:1"))
        return -1;
    qint32 in = 0, classes = 0, k = 0, out = 0;
    s >> in >> classes >> k >> out;
    QStringList names;
    if (!vexaReadStringList(s, names))
        return corrupt(s);
    // Filled in the order saveM5 writes them: prototypes, prototype classes, widths, output
    // weights.
    vx::Array arrays[4];
    for (vx::Array &a : arrays) {
        bool ok = false;
        a = readAFArray(s, &ok);
        if (!ok)
            return corrupt(s);
    }
    std::vector<int32_t> counts;
    if (!readIntsInto(s, counts) || failed(s))
        return corrupt(s);
    // The layer sizes its working buffers from the prototype count: the count must be what the arrays hold.
    const bool floats = (arrays[0].isEmpty() || arrays[0].type() == vx::DType::f32) &&
                        (arrays[2].isEmpty() || arrays[2].type() == vx::DType::f32) &&
                        (arrays[3].isEmpty() || arrays[3].type() == vx::DType::f32);
    // The output weights hold one row more than there are prototypes. With in = 3, k = 4 and out =
    // 2, the record must hold 12 prototype values with 4 along dimension 1, 4 widths, and 10
    // output weights with 5 along dimension 0. Prototype classes and sample counts may be empty,
    // otherwise each needs 4 entries. The products are taken in 64 bits so that large counts do
    // not wrap into a match.
    if (in < 0 || k < 0 || out < 0 || !floats || arrays[0].elements() != qint64(in) * k ||
        (k > 0 && arrays[0].dims(1) != k) || arrays[2].elements() != k || arrays[3].elements() != qint64(k + 1) * out ||
        (out > 0 && arrays[3].dims(0) != k + 1) || (!arrays[1].isEmpty() && arrays[1].elements() != k) ||
        (!counts.empty() && qint64(counts.size()) != k))
        return corrupt(s);
    m.inputCount = in;
    m.classCount = classes;
    m.prototypeCount = k;
    m.outputCount = out;
    m.classNames = names;
    m.prototypes = arrays[0];
    m.prototypeClasses = arrays[1];
    m.widths = arrays[2];
    m.outputWeights = arrays[3];
    m.samplesPerPrototype = counts;
    return 0;
}

// ---- operating points

void VexaModelRecords::saveROC(QDataStream &s, const VexaROC &roc)
{
    // The constraint count is written ahead of the entries, and each entry carries its map key and
    // a tag of its own, which loadROC checks one by one.
    s << QStringLiteral("VexaROC:1") << qint32(roc.operatingPointCount) << qint32(roc.classCount)
      << qint32(roc.admissibleCount) << qint32(roc.current) << roc.classNames;
    s << qint32(roc.constraints.size());
    for (auto it = roc.constraints.constBegin(); it != roc.constraints.constEnd(); ++it) {
        // A null entry still counts in the size written above, so it gets placeholder fields in
        // the same order; leaving them out would shift everything the reader takes after it. It
        // loads back as a real constraint of kind 0, enabled, with threshold 0.
        const VexaROCConstrain *c = it.value();
        s << it.key() << QStringLiteral("VexaROCConstrain:1");
        if (c)
            s << qint32(c->kind) << c->className << c->decisionName << c->threshold << c->enabled;
        else
            s << qint32(0) << QString() << QString() << 0.0f << true;
    }
    writeFloats(s, roc.costs);
    writeFloats(s, roc.weights);
    writeFloats(s, roc.confusions);
    writeFloats(s, roc.normalizedConfusions);
    writeCharArray(s, roc.excluded.empty() ? nullptr : reinterpret_cast<const char *>(roc.excluded.data()),
                   int(roc.excluded.size()));
}

// The header is read into locals, but from the first assignment on roc is changed in place, so a
// later failure leaves it partly loaded. loadClassifier avoids that by loading into a new object
// that it discards on failure.
int VexaModelRecords::loadROC(QDataStream &s, VexaROC &roc)
{
    if (vexaReadTag(s) != QLatin1String("VexaROC:1"))
        return -1;
    qint32 n = 0, c = 0, admissible = 0, current = -1, m = 0;
    QStringList names;
    s >> n >> c >> admissible >> current;
    if (!vexaReadStringList(s, names))
        return corrupt(s);
    s >> m;
    // Every entry holds at least its key's and its tag's lengths.
    if (!vexaStreamHasRoom(s, m, 8))
        return -1;
    roc.operatingPointCount = n;
    roc.classCount = c;
    roc.admissibleCount = admissible;
    roc.current = current;
    roc.classNames = names;
    // The map holds plain pointers that are deleted by hand here; clearing it alone would leak the
    // old constraints.
    qDeleteAll(roc.constraints);
    roc.constraints.clear();
    for (qint32 i = 0; i < m; ++i) {
        QString key;
        s >> key;
        if (vexaReadTag(s) != QLatin1String("VexaROCConstrain:1") || failed(s))
            return corrupt(s);
        auto *k = new VexaROCConstrain(&roc);
        qint32 kind = 0;
        s >> kind >> k->className >> k->decisionName >> k->threshold >> k->enabled;
        k->kind = kind;
        // A key that occurs twice in the file replaces the earlier entry. Insert overwrites only
        // the pointer, so the earlier object is deleted first; for a new key this deletes null,
        // which does nothing.
        delete roc.constraints.value(key, nullptr);
        roc.constraints.insert(key, k);
    }
    if (!readFloatsInto(s, roc.costs) || !readFloatsInto(s, roc.weights) || !readFloatsInto(s, roc.confusions) ||
        !readFloatsInto(s, roc.normalizedConfusions))
        return corrupt(s);
    char *flags = nullptr;
    int flagCount = 0;
    if (readCharArray(s, &flags, &flagCount) != 0)
        return corrupt(s);
    std::unique_ptr<char[]> owned(flags);
    // As in readFloatsInto, a null buffer gives an empty list regardless of the count.
    roc.excluded.assign(reinterpret_cast<uint8_t *>(flags),
                        reinterpret_cast<uint8_t *>(flags) + (flags ? flagCount : 0));
    return failed(s) ? -1 : 0;
}

// ---- classifier

void VexaModelRecords::saveClassifier(QDataStream &s, const VexaClassifier &c)
{
    // Writes version 4 of the layout. The parts that older versions lack are the band selection
    // (from 2), the rejection table (from 3) and the training round (from 4); loadClassifier skips
    // them by version.
    s << QStringLiteral("VexaClassifier:4") << qint32(c.reserved) << qint32(c.inputBandCount)
      << qint32(c.sourceBandCount);
    // When as many bands are selected as the source has, no indices are stored; the loader
    // rebuilds them as 0, 1, 2 and so on up to the count.
    if (c.sourceBandCount == c.selectedBandCount) {
        s << QStringLiteral("BandSelection=ALL");
    } else {
        s << QStringLiteral("BandSelection");
        writeInts(s, c.selectedBands, c.selectedBandCount);
    }
    s << c.classNames;
    s << c.prototypeCounts;
    // The unsigned seed goes through a signed field and is cast back on loading, which keeps its
    // bits: 4294967295 is stored as -1 and returns as 4294967295.
    s << qint32(c.randomSeed);
    if (vexaWriteOptionalTag(s, QStringLiteral("VexaROC"), c.roc != nullptr))
        saveROC(s, *c.roc);
    s << c.rejectUnseen;
    writeFloats(s, c.rejectionThresholds);
    // The rejection levels themselves are not written, just their count, because loadClassifier
    // recomputes them as even steps from 0 to 1.
    s << QStringLiteral("RejectionThresholds:1") << qint32(c.rejectionLevelCount);
    writeInts(s, c.rejectionLevelIndex, int(c.rejectionLevelIndex.size()));
    writeFloats(s, c.rejectionTable);
    if (vexaWriteOptionalTag(s, QStringLiteral("VexaAFPipelineM1"), c.affine != nullptr))
        saveM1(s, *c.affine);
    if (vexaWriteOptionalTag(s, QStringLiteral("VexaAFPipelineM2"), c.projection != nullptr))
        saveM2(s, *c.projection);
    if (vexaWriteOptionalTag(s, QStringLiteral("VexaAFPipelineM3"), c.discriminant != nullptr))
        saveM3(s, *c.discriminant);
    if (vexaWriteOptionalTag(s, QStringLiteral("VexaAFPipelineM5"), c.rbf != nullptr))
        saveM5(s, *c.rbf);
    // Each colour takes 4 bytes, the size loadClassifier uses to test whether the count can be
    // true. The cast keeps the bits: opaque red, 0xFFFF0000, is stored as -65536.
    s << qint32(c.decisionColors.size());
    for (QRgb rgb : c.decisionColors)
        s << qint32(rgb);
    // The stored list has exactly one flag per class name: missing flags become false and surplus
    // ones are dropped. Three classes with the flags 1, 0 give true, false, false. A flag value
    // other than 1 also counts as false.
    QVector<bool> fg(c.classNames.size(), false);
    for (int i = 0; i < fg.size() && i < c.foregroundFlags.size(); ++i)
        fg[i] = c.foregroundFlags.at(i) == char(1);
    s << fg << c.useForeground;
    s << QStringLiteral("trainingRound") << qint32(c.trainingRound);
}

namespace {

// Reads one optional record: the section name and the record, or the "=NULL" form, which leaves the slot as it
// is. Any other tag is damage.
template <typename Stage, typename Make, typename Load>
bool readOptionalRecord(QDataStream &s, const QString &section, Stage *&slot, Make make, Load load)
{
    // The record is loaded into a new object and replaces the slot only once it is complete. On
    // failure the new object is freed and the slot keeps its old one; on success the old one is
    // deleted and the slot owns the new one.
    return vexaReadOptional(s, section, [&] {
        std::unique_ptr<Stage> stage(make());
        if (load(s, *stage) != 0)
            return false;
        delete slot;
        slot = stage.release();
        return true;
    });
}

} // namespace

// Starts behind the "VexaClassifier:n" tag, which the caller has already read to obtain version;
// loadRegressor, by contrast, reads its own tag. Fields are assigned to c as they arrive, so a
// failure can leave it partly loaded.
int VexaModelRecords::loadClassifier(QDataStream &s, VexaClassifier &c, int version)
{
    if (version < 1 || version > 4)
        return -1;
    qint32 reserved = 0, inputs = 0, total = 0;
    s >> reserved >> inputs >> total;
    if (failed(s))
        return -1;
    c.reserved = reserved;
    c.inputBandCount = inputs;
    c.sourceBandCount = total;
    // A version 1 record holds no band selection, so the selection in c stays as it was.
    if (version >= 2) {
        const QString tag = vexaReadTag(s);
        if (tag == QLatin1String("BandSelection=ALL")) {
            // The count is checked before the resize, so a damaged value cannot ask for a huge
            // allocation. A total of 5 gives the selection 0, 1, 2, 3, 4.
            if (total < 0 || total > kMaxBands)
                return corrupt(s);
            c.selectedBands.resize(size_t(total));
            for (qint32 i = 0; i < total; ++i)
                c.selectedBands[size_t(i)] = i;
            c.selectedBandCount = total;
        } else if (tag == QLatin1String("BandSelection")) {
            if (!readIntsInto(s, c.selectedBands))
                return corrupt(s);
            c.selectedBandCount = int(c.selectedBands.size());
        } else {
            return corrupt(s);
        }
    }
    QStringList names;
    if (!vexaReadStringList(s, names))
        return corrupt(s);
    std::vector<qint32> counts;
    if (!vexaReadIntVector(s, counts))
        return corrupt(s);
    qint32 seed = 0;
    s >> seed;
    c.classNames = names;
    c.prototypeCounts = QVector<int32_t>(counts.begin(), counts.end());
    c.randomSeed = uint32_t(seed);

    // A nested loader may fail on a wrong tag without marking the stream; corrupt() makes sure the
    // status shows the failure as well.
    if (!readOptionalRecord(
            s, QStringLiteral("VexaROC"), c.roc, [] { return new VexaROC(nullptr); }, loadROC))
        return corrupt(s);

    s >> c.rejectUnseen;
    if (!readFloatsInto(s, c.rejectionThresholds))
        return corrupt(s);
    if (version >= 3) {
        if (vexaReadTag(s) != QLatin1String("RejectionThresholds:1"))
            return corrupt(s);
        qint32 levels = 0;
        s >> levels;
        // A stored count of 0 stands for 100 levels, and 100 is then also what the next save
        // writes.
        if (levels == 0)
            levels = 100;
        if (levels < 0 || levels > kMaxRejectionLevels)
            return corrupt(s);
        c.rejectionLevelCount = levels;
        c.rejectionLevels.assign(size_t(levels), 0.0f);
        // Dividing by levels - 1 puts the last level at 1: 5 levels give a step of 0.25 and the
        // values 0, 0.25, 0.5, 0.75, 1. A single level gets step 0, which avoids a division by
        // zero and leaves the one level 0.
        const float step = levels > 1 ? 1.0f / float(levels - 1) : 0.0f;
        for (qint32 i = 0; i < levels; ++i)
            c.rejectionLevels[size_t(i)] = step * float(i);
        if (!readIntsInto(s, c.rejectionLevelIndex) || !readFloatsInto(s, c.rejectionTable))
            return corrupt(s);
        c.rejectionLevelIndexCount = int(c.rejectionLevelIndex.size());
    }

    // The sections follow the order of saveClassifier. The chain stops at the first failure, so no
    // later stage is read from a stream that has lost its place.
    if (!readOptionalRecord(
            s, QStringLiteral("VexaAFPipelineM1"), c.affine, [&c] { return new VexaAFPipelineM1(&c); }, loadM1) ||
        !readOptionalRecord(
            s, QStringLiteral("VexaAFPipelineM2"), c.projection, [&c] { return new VexaAFPipelineM2(&c); }, loadM2) ||
        !readOptionalRecord(
            s, QStringLiteral("VexaAFPipelineM3"), c.discriminant, [&c] { return new VexaAFPipelineM3(&c); }, loadM3) ||
        !readOptionalRecord(
            s, QStringLiteral("VexaAFPipelineM5"), c.rbf, [] { return new VexaAFPipelineM5(); }, loadM5))
        return corrupt(s);

    qint32 colorCount = 0;
    s >> colorCount;
    // Tested before the resize, at 4 bytes a colour, so that the list is not sized by a count the
    // stream cannot back.
    if (!vexaStreamHasRoom(s, colorCount, 4))
        return -1;
    c.decisionColors.resize(colorCount);
    for (qint32 i = 0; i < colorCount; ++i) {
        qint32 rgb = 0;
        s >> rgb;
        c.decisionColors[i] = QRgb(rgb);
    }
    QVector<bool> fg;
    if (!vexaReadBoolVector(s, fg))
        return corrupt(s);
    // The flags are kept as bytes of 0 or 1 in memory but stored as a list of bools;
    // saveClassifier tests for exactly 1 when it converts them back.
    c.foregroundFlags = QByteArray(fg.size(), char(0));
    for (int i = 0; i < fg.size(); ++i)
        c.foregroundFlags[i] = fg.at(i) ? char(1) : char(0);
    s >> c.useForeground;
    if (version >= 4) {
        if (vexaReadTag(s) != QLatin1String("trainingRound"))
            return corrupt(s);
        qint32 round = 0;
        s >> round;
        c.trainingRound = round;
    }
    // Catches a failed read among the plain fields above that had no check of their own.
    return failed(s) ? -1 : 0;
}

// ---- regression model

void VexaModelRecords::saveRegressor(QDataStream &s, const VexaRegressor &r)
{
    // Writes version 3. The section names keep the prefix "VexaRegModel1:" in all versions, and
    // loadRegressor compares them literally, so they must not follow the version number.
    s << QStringLiteral("VexaRegModel3");
    if (vexaWriteOptionalTag(s, QStringLiteral("VexaRegModel1:prep"), r.prep != nullptr)) {
        // For this stage just the settings are stored; the loader runs setup() on them to rebuild
        // the filter.
        s << QStringLiteral("VexaAFPipelineM7:1") << qint32(r.prep->inputCount) << qint32(r.prep->outputCount)
          << qint32(r.prep->derivative) << qint32(r.prep->windowSize);
    }
    if (vexaWriteOptionalTag(s, QStringLiteral("VexaRegModel1:fsel"), r.fsel != nullptr)) {
        s << QStringLiteral("VexaAFPipelineM10:1") << qint32(r.fsel->inputCount) << qint32(r.fsel->outputCount);
        writeAFArray(s, r.fsel->bandIndices);
    }
    if (vexaWriteOptionalTag(s, QStringLiteral("VexaRegModel1:scaling"), r.scaling != nullptr)) {
        s << QStringLiteral("VexaAFPipelineM9:1") << qint32(r.scaling->inputCount) << qint32(r.scaling->outputCount);
        writeAFArray(s, r.scaling->mean);
        writeAFArray(s, r.scaling->scale);
    }
    if (vexaWriteOptionalTag(s, QStringLiteral("VexaRegModel1:model"), r.model != nullptr))
        saveM1(s, *r.model);
    s << QStringLiteral("regVarList") << r.regVarList;
    s << QStringLiteral("BandSelection");
    writeInts(s, r.bandSelection, r.bandSelectionCount);
    s << QStringLiteral("ModelSettings") << qint32(r.modelComponents) << qint32(r.modelLatentVariables);
}

// Returns a code that tells where loading stopped: -1101 for an unknown version, -1102 and -1103
// for prep, -1104 for fsel, -1105 and -1106 for scaling, -1107 and -1108 for the model, -1109 and
// -1110 for the variable names, -1111 and -1112 for the band selection, and -1 for the rest. After
// a failure r holds the sections read so far.
int VexaModelRecords::loadRegressor(QDataStream &s, VexaRegressor &r)
{
    const QString version = vexaReadTag(s);
    int v = 0;
    if (version == QLatin1String("VexaRegModel1"))
        v = 1;
    else if (version == QLatin1String("VexaRegModel2"))
        v = 2;
    else if (version == QLatin1String("VexaRegModel3"))
        v = 3;
    else
        return -1101;

    // Each stage pointer is set to null before its section is read, so an absent section or an
    // early return leaves null there and not a pointer to a deleted object.
    delete r.prep;
    r.prep = nullptr;
    VexaOptionalTag kind = vexaReadOptionalTag(s, QStringLiteral("VexaRegModel1:prep"));
    if (kind == VexaOptionalTag::Foreign)
        return -1103;
    if (kind == VexaOptionalTag::Present) {
        auto stage = std::make_unique<VexaAFPipelineM7>();
        if (vexaReadTag(s) != QLatin1String("VexaAFPipelineM7:1"))
            return -1102;
        qint32 in = 0, out = 0, filter = 0, window = 0;
        s >> in >> out >> filter >> window;
        // The filter is rebuilt from its settings; they must give the stage that was stored.
        if (failed(s) || in < 0 || in > maxStoredBands || stage->setup(in, filter, window) != 0 ||
            out != stage->outputCount) {
            // Settings that read well but do not fit leave the stream status at Ok, so it is set
            // here.
            corrupt(s);
            return -1102;
        }
        stage->inputCount = in;
        stage->outputCount = out;
        stage->derivative = filter;
        stage->windowSize = window;
        r.prep = stage.release();
    }

    delete r.fsel;
    r.fsel = nullptr;
    kind = vexaReadOptionalTag(s, QStringLiteral("VexaRegModel1:fsel"));
    if (kind == VexaOptionalTag::Foreign)
        return -1104;
    if (kind == VexaOptionalTag::Present) {
        auto stage = std::make_unique<VexaAFPipelineM10>();
        if (vexaReadTag(s) != QLatin1String("VexaAFPipelineM10:1"))
            return -1104;
        qint32 in = 0, out = 0;
        s >> in >> out;
        bool ok = false;
        vx::Array indices = readAFArray(s, &ok);
        if (!ok || failed(s))
            return -1104;
        // The stage is filled only after the whole section has been read; until release() the
        // unique_ptr frees it on an early return.
        stage->inputCount = in;
        stage->outputCount = out;
        stage->bandIndices = indices;
        r.fsel = stage.release();
    }

    delete r.scaling;
    r.scaling = nullptr;
    kind = vexaReadOptionalTag(s, QStringLiteral("VexaRegModel1:scaling"));
    if (kind == VexaOptionalTag::Foreign)
        return -1106;
    if (kind == VexaOptionalTag::Present) {
        auto stage = std::make_unique<VexaAFPipelineM9>();
        if (vexaReadTag(s) != QLatin1String("VexaAFPipelineM9:1"))
            return -1105;
        qint32 in = 0, out = 0;
        s >> in >> out;
        bool ok1 = false, ok2 = false;
        vx::Array mean = readAFArray(s, &ok1);
        vx::Array scale = ok1 ? readAFArray(s, &ok2) : vx::Array();
        if (!ok1 || !ok2 || failed(s))
            return -1105;
        stage->inputCount = in;
        stage->outputCount = out;
        stage->mean = mean;
        stage->scale = scale;
        r.scaling = stage.release();
    }

    delete r.model;
    r.model = nullptr;
    kind = vexaReadOptionalTag(s, QStringLiteral("VexaRegModel1:model"));
    if (kind == VexaOptionalTag::Foreign)
        return -1108;
    if (kind == VexaOptionalTag::Present) {
        auto stage = std::make_unique<VexaAFPipelineM1>();
        if (loadM1(s, *stage) != 0)
            return -1107;
        r.model = stage.release();
    }

    if (v == 1) {
        // The record names no variables: "var1" and on, one per output of its model, so that the record the
        // project writes back has the list its reader demands. The count is one the file holds offsets for.
        const bool several = r.model && r.model->outputCount > 1 && r.model->offsets.elements() == r.model->outputCount;
        // A model with 3 outputs and 3 offsets gives var1, var2, var3. Without a model, or when
        // the two numbers differ, the list is var1 alone.
        const int outputs = several ? int(r.model->outputCount) : 1;
        r.regVarList.clear();
        for (int i = 1; i <= outputs; ++i)
            r.regVarList << QStringLiteral("var%1").arg(i);
        // A version 1 record ends after the model, so the band selection and model settings in r
        // are left as they were.
        return failed(s) ? -1 : 0;
    }
    if (vexaReadTag(s) != QLatin1String("regVarList"))
        return -1109;
    QStringList names;
    if (!vexaReadStringList(s, names))
        return -1109;
    r.regVarList = names;
    // With a model there must be one name per output; without one, any number of names is
    // accepted.
    if (r.model && names.size() != r.model->outputCount)
        return -1110;
    if (vexaReadTag(s) != QLatin1String("BandSelection"))
        return -1111;
    if (!readIntsInto(s, r.bandSelection))
        return -1112;
    r.bandSelectionCount = int(r.bandSelection.size());
    // Version 2 ends with the band selection, so the two model settings keep the values r already
    // had.
    if (v == 3) {
        if (vexaReadTag(s) != QLatin1String("ModelSettings"))
            return -1;
        qint32 components = -1, latent = -1;
        s >> components >> latent;
        r.modelComponents = components;
        r.modelLatentVariables = latent;
    }
    return failed(s) ? -1 : 0;
}
