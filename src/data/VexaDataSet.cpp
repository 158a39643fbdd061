/*
 * Builds, edits, writes and reads a set of labelled samples whose arrays are plain new[] blocks
 * replaced through the setters. save() writes a fixed sequence of tags and payloads, and load()
 * picks a reader by the first number and the tag after it. The readers must take the fields in
 * exactly the order save() writes them, since nothing in the record allows skipping ahead. Sizes
 * are read first, and each vector's own count is then checked against them. A tag or payload that
 * is refused ends the load at once.
 */
#include "data/VexaDataSet.h"

#include "data/VexaTaggedStream.h"

#include <QDataStream>

#include <cstring>
#include <vector>

namespace {

const QString kName = QStringLiteral("VexaDataSet");

// Reads one vector record into a new array owned by the caller; null, with the stream failed, for a damaged
// record. The record carries the vector's own count; a count that differs from what the sizes read before require
// means a damaged record, which is refused rather than copied short or long.
template <typename R, typename T>
R *readExact(QDataStream &s, bool (*read)(QDataStream &, std::vector<T> &), qint64 expected)
{
    // The elements are copied as raw bytes, so R and T may differ in signedness (unsigned labels
    // are read as qint8) but not in width.
    static_assert(sizeof(R) == sizeof(T), "element sizes must match");
    std::vector<T> values;
    if (!read(s, values))
        return nullptr;
    // For 10 samples of 4 bands the record must hold exactly 40 values; 39 or 41 are both refused.
    if (qint64(values.size()) != expected) {
        s.setStatus(QDataStream::ReadCorruptData);
        return nullptr;
    }
    // An empty vector still gets a one-element array, so that a null result means failure and
    // nothing else.
    R *out = new R[values.empty() ? 1 : values.size()];
    if (!values.empty())
        std::memcpy(out, values.data(), values.size() * sizeof(T));
    return out;
}

// Checks two sizes at once; a caller with a single size passes 0 for the other. It looks at the
// sign only, so the callers test the stream status themselves.
bool sizesValid(QDataStream &s, int a, int b)
{
    if (a < 0 || b < 0) {
        s.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    return true;
}

} // namespace

VexaDataSet::VexaDataSet(QObject *parent) : QObject(parent) {}

// Negative sizes become 0 in the initializers, and the body multiplies the clamped members as
// size_t. The regression form allocates targets and object labels and leaves labels null, the
// classification form the reverse.
VexaDataSet::VexaDataSet(bool isClassification, int samples, int bands, int targetsPerSample, QObject *parent)
    : QObject(parent), classification(isClassification), sampleCount(qMax(0, samples)), bandCount(qMax(0, bands))
{
    // The extra element keeps the array non-null and non-empty for a set of 0 samples. save()
    // tells present from absent by the pointer, so such a set is stored as a vector of count 0 and
    // not as "data=NULL".
    data = new float[size_t(sampleCount) * size_t(bandCount) + 1]();
    if (classification) {
        labels = new unsigned char[size_t(sampleCount) + 1]();
    } else {
        targetCount = qMax(0, targetsPerSample);
        targets = new float[size_t(sampleCount) * size_t(targetCount) + 1]();
        objectLabels = new int[size_t(sampleCount) + 1]();
    }
}

VexaDataSet::~VexaDataSet()
{
    delete[] data;
    delete[] samplesPerClass;
    delete[] labels;
    delete[] targets;
    delete[] objectLabels;
}

// Works in three steps: relabel or drop the samples, remove the class from the name list, then
// recount the samples per class. Labels are indexes into classNames, so the first two steps must
// agree on how the indexes move.
int VexaDataSet::mergeClass(const QString &from, const QString &to)
{
    const int a = classNames.indexOf(from);
    if (a < 0)
        return -1;
    if (from == to)
        return -2;
    const size_t B = size_t(bandCount);
    // Taken before any name is added or removed. The foreground flags are edited along with the
    // names only if there was one per class to begin with; otherwise they are left alone.
    const bool flagsInStep = classForeground.size() == classNames.size();
    if (to.isNull()) {
        int kept = 0;
        for (int i = 0; i < sampleCount; ++i)
            kept += (labels && labels[i] == a) ? 0 : 1;
        // The kept rows are counted first, so the new arrays get their final size in one
        // allocation. The old arrays must live until the copy loop is done, because it reads from
        // them.
        auto *newData = new float[size_t(kept) * B + 1]();
        auto *newLabels = new unsigned char[size_t(kept) + 1]();
        int k = 0;
        for (int i = 0; i < sampleCount; ++i) {
            const int v = labels ? labels[i] : 0;
            if (v == a)
                continue;
            std::memcpy(newData + size_t(k) * B, data + size_t(i) * B, B * sizeof(float));
            // Removing class a closes the gap in the indexes: with a = 1, label 0 stays 0 and
            // label 3 becomes 2.
            newLabels[k++] = (unsigned char)(v > a ? v - 1 : v);
        }
        setData(newData);
        setLabels(newLabels);
        sampleCount = kept;
    } else {
        int c = classNames.indexOf(to);
        if (c < 0) {
            classNames.append(to);
            if (flagsInStep)
                classForeground.append(false);
            c = classNames.size() - 1;
        }
        // The labels are rewritten to the indexes that hold after removeAt(a) below. With classes
        // A, B, C and A merged into C, a is 0 and c is 2: samples of A get 1, those of B go from 1
        // to 0 and those of C from 2 to 1, which matches the remaining list B, C.
        for (int i = 0; labels && i < sampleCount; ++i) {
            const int v = labels[i];
            if (v == a)
                labels[i] = (unsigned char)(a < c ? c - 1 : c);
            else if (v > a)
                labels[i] = (unsigned char)(v - 1);
        }
    }
    classNames.removeAt(a);
    if (flagsInStep)
        classForeground.remove(a);
    classes = classNames.size();
    auto *counts = new int[size_t(classes) + 1]();
    // Counts from the final labels instead of adjusting the old counts, so the result does not
    // depend on samplesPerClass having been filled. A label outside the class list is not counted.
    for (int i = 0; labels && i < sampleCount; ++i)
        if (labels[i] < classes)
            ++counts[labels[i]];
    setSamplesPerClass(counts);
    return 0;
}

// The old block is freed with delete[], so a new one must come from new[]. Passing the pointer the
// set already holds changes nothing, and null just drops the array. The size fields are not
// touched; the caller keeps them in step. The four setters below work the same way.
void VexaDataSet::setData(float *values)
{
    if (values != data)
        delete[] data;
    data = values;
}

void VexaDataSet::setSamplesPerClass(int *counts)
{
    if (counts != samplesPerClass)
        delete[] samplesPerClass;
    samplesPerClass = counts;
}

void VexaDataSet::setLabels(unsigned char *values)
{
    if (values != labels)
        delete[] labels;
    labels = values;
}

void VexaDataSet::setTargets(float *values)
{
    if (values != targets)
        delete[] targets;
    targets = values;
}

void VexaDataSet::setObjectLabels(int *values)
{
    if (values != objectLabels)
        delete[] objectLabels;
    objectLabels = values;
}

void VexaDataSet::save(QDataStream &s) const
{
    // Held in 64 bits so that samples times bands or targets is not multiplied as int.
    const qint64 samples = qMax(0, sampleCount);
    // The -1 stands where a version 0 record has its sample count. A count cannot be negative, so
    // load() can tell the two layouts apart by this number.
    s << qint32(-1) << vexaTag(kName, 2) << qint32(sampleCount) << qint32(bandCount);
    if (vexaWriteOptionalTag(s, QStringLiteral("data"), data != nullptr))
        vexaWriteFloatVector(s, data, samples * qMax(0, bandCount));
    s << classification;
    s << QStringLiteral("classes") << qint32(classes);
    if (vexaWriteOptionalTag(s, QStringLiteral("samplesPerClass"), samplesPerClass != nullptr))
        vexaWriteIntVector(s, samplesPerClass, qMax(0, classes));
    s << QStringLiteral("classNames") << classNames;
    if (vexaWriteOptionalTag(s, QStringLiteral("labels"), labels != nullptr))
        vexaWriteInt8Vector(s, reinterpret_cast<const qint8 *>(labels), samples);
    if (vexaWriteOptionalTag(s, QStringLiteral("targets"), targets != nullptr)) {
        // The target count and names belong to the optional block: they are left out when there
        // are no targets, and the reader expects them only after the "targets" tag.
        s << qint32(targetCount) << targetNames;
        vexaWriteFloatVector(s, targets, samples * qMax(0, targetCount));
    }
    s << QStringLiteral("objectNames") << objectNames;
    if (vexaWriteOptionalTag(s, QStringLiteral("objectLabels"), objectLabels != nullptr))
        vexaWriteIntVector(s, objectLabels, samples);
}

int VexaDataSet::load(QDataStream &s)
{
    qint32 first = 0;
    s >> first;
    if (s.status() != QDataStream::Ok)
        return -1;
    // Any other number is taken as a version 0 sample count; one below -1 is then refused by the
    // size check.
    if (first != -1)
        return loadVersion0(s, first);
    QString tag;
    s >> tag;
    if (tag == vexaTag(kName, 1))
        return loadTagged(s, 1);
    if (tag == vexaTag(kName, 2))
        return loadTagged(s, 2);
    return -1;
}

// The oldest layout has no tags or optional blocks, only sizes and vectors in a fixed order. The
// fields it does not carry, such as classification and the targets, keep the values they had
// before the call.
int VexaDataSet::loadVersion0(QDataStream &s, int firstValue)
{
    qint32 bands = 0;
    s >> bands;
    if (!sizesValid(s, firstValue, bands) || s.status() != QDataStream::Ok)
        return -1;
    sampleCount = firstValue;
    bandCount = bands;
    // The product is formed as qint64, since two valid int32 sizes can exceed the int range when
    // multiplied.
    float *d = readExact<float>(s, vexaReadFloatVector, qint64(sampleCount) * bandCount);
    if (!d)
        return -1;
    setData(d);
    qint32 nClasses = 0;
    s >> nClasses;
    if (!sizesValid(s, nClasses, 0) || s.status() != QDataStream::Ok)
        return -1;
    classes = nClasses;
    int *spc = readExact<int>(s, vexaReadIntVector, classes);
    if (!spc)
        return -1;
    setSamplesPerClass(spc);
    if (!vexaReadStringList(s, classNames))
        return -1;
    unsigned char *l = readExact<unsigned char>(s, vexaReadInt8Vector, sampleCount);
    if (!l)
        return -1;
    setLabels(l);
    return 0;
}

int VexaDataSet::loadTagged(QDataStream &s, int version)
{
    qint32 samples = 0, bands = 0;
    s >> samples >> bands;
    if (s.status() != QDataStream::Ok || !sizesValid(s, samples, bands))
        return -1;
    sampleCount = samples;
    bandCount = bands;

    // The pointer stays null when the block is stored as "data=NULL"; the setter then releases the
    // old array and leaves the set without one. The other optional arrays below follow the same
    // pattern.
    float *d = nullptr;
    if (!vexaReadOptional(s, QStringLiteral("data"), [&] {
            d = readExact<float>(s, vexaReadFloatVector, qint64(sampleCount) * bandCount);
            return d != nullptr;
        }))
        return -1;
    setData(d);

    // The flag has no check of its own; a failed read shows in the status test after the class
    // count.
    s >> classification;
    if (vexaReadTag(s) != QLatin1String("classes"))
        return -1;
    qint32 nClasses = 0;
    s >> nClasses;
    if (s.status() != QDataStream::Ok || !sizesValid(s, nClasses, 0))
        return -1;
    classes = nClasses;

    int *spc = nullptr;
    if (!vexaReadOptional(s, QStringLiteral("samplesPerClass"), [&] {
            spc = readExact<int>(s, vexaReadIntVector, classes);
            return spc != nullptr;
        }))
        return -1;
    setSamplesPerClass(spc);

    if (vexaReadTag(s) != QLatin1String("classNames"))
        return -1;
    if (!vexaReadStringList(s, classNames))
        return -1;

    unsigned char *l = nullptr;
    if (!vexaReadOptional(s, QStringLiteral("labels"), [&] {
            l = readExact<unsigned char>(s, vexaReadInt8Vector, sampleCount);
            return l != nullptr;
        }))
        return -1;
    setLabels(l);

    // Version 1 stored one target per sample without names.
    qint32 nTargets = version == 1 ? 1 : 0;
    // Count, names and values are collected in locals and reach the set only once the whole block
    // has been read.
    QStringList names;
    float *t = nullptr;
    if (!vexaReadOptional(s, QStringLiteral("targets"), [&] {
            if (version != 1) {
                // The count must be read inside the block, as it sizes the vector behind it: 10
                // samples with 3 targets need 30 values.
                s >> nTargets;
                if (s.status() != QDataStream::Ok || !sizesValid(s, nTargets, 0) || !vexaReadStringList(s, names))
                    return false;
            }
            t = readExact<float>(s, vexaReadFloatVector, qint64(sampleCount) * nTargets);
            return t != nullptr;
        }))
        return -1;
    if (t) {
        targetCount = nTargets;
        if (version != 1)
            targetNames = names;
    } else {
        // Without targets the count and names are reset too, so that nothing from an earlier
        // content of the set describes an array that is gone.
        targetCount = 0;
        targetNames.clear();
    }
    setTargets(t);

    if (vexaReadTag(s) != QLatin1String("objectNames"))
        return -1;
    if (!vexaReadStringList(s, objectNames))
        return -1;

    int *o = nullptr;
    if (!vexaReadOptional(s, QStringLiteral("objectLabels"), [&] {
            o = readExact<int>(s, vexaReadIntVector, sampleCount);
            return o != nullptr;
        }))
        return -1;
    setObjectLabels(o);
    return s.status() == QDataStream::Ok ? 0 : -1;
}
