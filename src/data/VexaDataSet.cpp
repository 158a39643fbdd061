#include "data/VexaDataSet.h"

#include "data/VexaTaggedStream.h"

#include <QDataStream>

#include <cstring>
#include <type_traits>
#include <vector>

namespace {

const QString kName = QStringLiteral("VexaDataSet");

// The record carries each vector's own count; a count that differs from what the sizes read before require
// means a damaged record, which is refused rather than copied short or long.
template <typename U = void, typename T,
          typename R = typename std::conditional<std::is_void<U>::value, T, U>::type>
R *takeExact(QDataStream &s, const std::vector<T> &v, qint64 expected)
{
    static_assert(sizeof(R) == sizeof(T), "element sizes must match");
    if (qint64(v.size()) != expected) {
        s.setStatus(QDataStream::ReadCorruptData);
        return nullptr;
    }
    R *out = new R[v.empty() ? 1 : v.size()];
    if (!v.empty())
        std::memcpy(out, v.data(), v.size() * sizeof(T));
    return out;
}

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

VexaDataSet::VexaDataSet(bool isClassification, int samples, int bands, int targetsPerSample, QObject *parent)
    : QObject(parent), classification(isClassification), sampleCount(qMax(0, samples)), bandCount(qMax(0, bands))
{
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
    const qint64 samples = qMax(0, sampleCount);
    s << qint32(-1) << vexaTag(kName, 2) << qint32(sampleCount) << qint32(bandCount);
    if (data) {
        s << QStringLiteral("data");
        vexaWriteFloatVector(s, data, samples * qMax(0, bandCount));
    } else {
        s << vexaNullTag(QStringLiteral("data"));
    }
    s << classification;
    s << QStringLiteral("classes") << qint32(classes);
    if (samplesPerClass) {
        s << QStringLiteral("samplesPerClass");
        vexaWriteIntVector(s, samplesPerClass, qMax(0, classes));
    } else {
        s << vexaNullTag(QStringLiteral("samplesPerClass"));
    }
    s << QStringLiteral("classNames") << classNames;
    if (labels) {
        s << QStringLiteral("labels");
        vexaWriteInt8Vector(s, reinterpret_cast<const qint8 *>(labels), samples);
    } else {
        s << vexaNullTag(QStringLiteral("labels"));
    }
    if (targets) {
        s << QStringLiteral("targets") << qint32(targetCount) << targetNames;
        vexaWriteFloatVector(s, targets, samples * qMax(0, targetCount));
    } else {
        s << vexaNullTag(QStringLiteral("targets"));
    }
    s << QStringLiteral("objectNames") << objectNames;
    if (objectLabels) {
        s << QStringLiteral("objectLabels");
        vexaWriteIntVector(s, objectLabels, samples);
    } else {
        s << vexaNullTag(QStringLiteral("objectLabels"));
    }
}

int VexaDataSet::load(QDataStream &s)
{
    qint32 first = 0;
    s >> first;
    if (s.status() != QDataStream::Ok)
        return -1;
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

int VexaDataSet::loadVersion0(QDataStream &s, int firstValue)
{
    qint32 bands = 0;
    s >> bands;
    if (!sizesValid(s, firstValue, bands) || s.status() != QDataStream::Ok)
        return -1;
    sampleCount = firstValue;
    bandCount = bands;
    std::vector<float> values;
    if (!vexaReadFloatVector(s, values))
        return -1;
    float *d = takeExact(s, values, qint64(sampleCount) * bandCount);
    if (!d)
        return -1;
    setData(d);
    qint32 nClasses = 0;
    s >> nClasses;
    if (!sizesValid(s, nClasses, 0) || s.status() != QDataStream::Ok)
        return -1;
    classes = nClasses;
    std::vector<qint32> perClass;
    if (!vexaReadIntVector(s, perClass))
        return -1;
    int *spc = takeExact(s, perClass, classes);
    if (!spc)
        return -1;
    setSamplesPerClass(spc);
    if (!vexaReadStringList(s, classNames))
        return -1;
    std::vector<qint8> lab;
    if (!vexaReadInt8Vector(s, lab))
        return -1;
    unsigned char *l = takeExact<unsigned char>(s, lab, sampleCount);
    if (!l)
        return -1;
    setLabels(l);
    return 0;
}

int VexaDataSet::loadTagged(QDataStream &s, int version)
{
    QString tag;
    qint32 samples = 0, bands = 0;
    s >> samples >> bands;
    if (s.status() != QDataStream::Ok || !sizesValid(s, samples, bands))
        return -1;
    sampleCount = samples;
    bandCount = bands;

    s >> tag;
    if (tag == vexaNullTag(QStringLiteral("data"))) {
        setData(nullptr);
    } else if (tag == QLatin1String("data")) {
        std::vector<float> values;
        if (!vexaReadFloatVector(s, values))
            return -1;
        float *d = takeExact(s, values, qint64(sampleCount) * bandCount);
        if (!d)
            return -1;
        setData(d);
    } else {
        return -1;
    }

    s >> classification;
    s >> tag;
    if (tag != QLatin1String("classes"))
        return -1;
    qint32 nClasses = 0;
    s >> nClasses;
    if (s.status() != QDataStream::Ok || !sizesValid(s, nClasses, 0))
        return -1;
    classes = nClasses;

    s >> tag;
    if (tag == vexaNullTag(QStringLiteral("samplesPerClass"))) {
        setSamplesPerClass(nullptr);
    } else if (tag == QLatin1String("samplesPerClass")) {
        std::vector<qint32> perClass;
        if (!vexaReadIntVector(s, perClass))
            return -1;
        int *spc = takeExact(s, perClass, classes);
        if (!spc)
            return -1;
        setSamplesPerClass(spc);
    } else {
        return -1;
    }

    s >> tag;
    if (tag != QLatin1String("classNames"))
        return -1;
    if (!vexaReadStringList(s, classNames))
        return -1;

    s >> tag;
    if (tag == vexaNullTag(QStringLiteral("labels"))) {
        setLabels(nullptr);
    } else if (tag == QLatin1String("labels")) {
        std::vector<qint8> lab;
        if (!vexaReadInt8Vector(s, lab))
            return -1;
        unsigned char *l = takeExact<unsigned char>(s, lab, sampleCount);
        if (!l)
            return -1;
        setLabels(l);
    } else {
        return -1;
    }

    s >> tag;
    if (tag == vexaNullTag(QStringLiteral("targets"))) {
        setTargets(nullptr);
        targetCount = 0;
        targetNames.clear();
    } else if (tag == QLatin1String("targets")) {
        if (version == 1) {
            std::vector<float> values;
            if (!vexaReadFloatVector(s, values))
                return -1;
            float *t = takeExact(s, values, sampleCount);
            if (!t)
                return -1;
            setTargets(t);
            targetCount = 1;
        } else {
            qint32 nTargets = 0;
            s >> nTargets;
            if (s.status() != QDataStream::Ok || !sizesValid(s, nTargets, 0))
                return -1;
            QStringList names;
            if (!vexaReadStringList(s, names))
                return -1;
            std::vector<float> values;
            if (!vexaReadFloatVector(s, values))
                return -1;
            float *t = takeExact(s, values, qint64(sampleCount) * nTargets);
            if (!t)
                return -1;
            targetCount = nTargets;
            targetNames = names;
            setTargets(t);
        }
    } else {
        return -1;
    }

    s >> tag;
    if (tag != QLatin1String("objectNames"))
        return -1;
    if (!vexaReadStringList(s, objectNames))
        return -1;

    s >> tag;
    if (tag == vexaNullTag(QStringLiteral("objectLabels"))) {
        setObjectLabels(nullptr);
    } else if (tag == QLatin1String("objectLabels")) {
        std::vector<qint32> obj;
        if (!vexaReadIntVector(s, obj))
            return -1;
        int *o = takeExact(s, obj, sampleCount);
        if (!o)
            return -1;
        setObjectLabels(o);
    } else {
        return -1;
    }
    return s.status() == QDataStream::Ok ? 0 : -1;
}
