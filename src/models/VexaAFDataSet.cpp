/*
 * Builds sets of labelled samples and divides a host data set into two of them. Both splits work
 * alike: they group sample indices on the host, shuffle by sorting random keys, deal the groups
 * out into index lists, and gather the listed columns from one uploaded copy of the data. One
 * split divides every class by itself, the other moves objects whole. Setting labels also
 * recomputes the class priors, and the sample count has to be in place before that.
 */
#include "models/VexaAFDataSet.h"

#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "data/VexaDataSet.h"

#include <algorithm>
#include <cmath>

#include <limits>

namespace {

// Divides by all n labels, including those outside the class list, so the priors may sum to less
// than 1: labels 0, 0, 1, 7 with two classes give 0.5 and 0.25. With n = 0 all priors are 0.
std::vector<float> priorsOf(const uint8_t *labels, int64_t n, int classCount)
{
    std::vector<float> priors(size_t(classCount), 0.0f);
    for (int64_t i = 0; i < n; ++i)
        if (labels[i] < classCount) // labels outside the class list count for no class
            priors[labels[i]] += 1.0f;
    const float scale = n > 0 ? 1.0f / float(n) : 0.0f;
    for (float &p : priors)
        p *= scale;
    return priors;
}

} // namespace

VexaAFDataSet::VexaAFDataSet(int samples, int features, QObject *parent)
    : QObject(parent), sampleCount(samples), featureCount(features)
{
}

VexaAFDataSet::VexaAFDataSet(QObject *parent) : QObject(parent) {}

VexaAFDataSet::~VexaAFDataSet()
{
    data = vx::Array();
    labels = vx::Array();
    targets = vx::Array();
}

void VexaAFDataSet::setLabelArray(const vx::Array &labelArray, const QStringList &names)
{
    labels = labelArray;
    classNames = names;
    classCount = int(names.size());
    // Only the priors need bytes; the labels member keeps the type it came with. The named array
    // also keeps the buffer alive while its raw pointer is read.
    const vx::Array bytes = labels.type() == vx::DType::u8 ? labels : labels.as(vx::DType::u8);
    // Bounded by both counts, so a label array shorter than sampleCount is not read past its end.
    const int64_t n = std::min<int64_t>(sampleCount, bytes.elements());
    classPriors = priorsOf(bytes.constData<uint8_t>(), n, classCount);
}

void VexaAFDataSet::setLabels(const uint8_t *bytes, int byteCount, const QStringList &names)
{
    // Takes sampleCount values from bytes, while the priors read byteCount, so the buffer has to
    // hold the larger of the two.
    labels = vx::Array(vx::Dims(sampleCount), bytes);
    classNames = names;
    classCount = int(names.size());
    classPriors = priorsOf(bytes, byteCount, classCount);
}

// Column j of data has to belong to label j of labelsFrom, as the counts are not compared here.
// Targets are not carried over.
VexaAFDataSet *VexaAFDataSet::withLabelsOf(const vx::Array &data, const VexaAFDataSet &labelsFrom)
{
    auto *result = new VexaAFDataSet();
    result->data = data;
    result->sampleCount = int(data.dims(1));
    result->featureCount = int(data.dims(0));
    result->copyLabelsFrom(labelsFrom);
    vx::deviceGC();
    return result;
}

void VexaAFDataSet::copyLabelsFrom(const VexaAFDataSet &other)
{
    labels = other.labels;
    classNames = other.classNames;
    classCount = int(classNames.size());
    classPriors = other.classPriors;
    // Priors that were never computed become zeros, so there is one entry for each class name.
    classPriors.resize(size_t(classCount), 0.0f);
}

bool VexaAFDataSet::hasNaN() const
{
    return !data.isEmpty() && vx::anyTrue(vx::isNaN(data));
}

vx::Array copyArrayToBackend(const vx::Array &source, int64_t rows, int64_t columns, uint32_t backendDevice)
{
    // Checked before the product is formed, since signed overflow is undefined; the limit leaves
    // room for four bytes per value. Testing columns > 0 first avoids a division by zero.
    if (rows < 0 || columns < 0 || (columns > 0 && rows > std::numeric_limits<int64_t>::max() / 4 / columns))
        throw vx::Exception("copy to backend: impossible size " + std::to_string(rows) + " x " +
                            std::to_string(columns));
    if (source.elements() != rows * columns)
        throw vx::Exception("copy to backend: " + source.dims().toString() + " is not " + std::to_string(rows) + " x " +
                            std::to_string(columns));
    const vx::Array f = source.type() == vx::DType::f32 ? source : source.as(vx::DType::f32);
    std::vector<float> host = f.host<float>();
    vx::DeviceScope scope(static_cast<int>(backendDevice));
    return vx::Array(vx::Dims(rows, columns), host.data());
}

// Only the array's size is read. Each position draws a random key, and the sort's index is the
// order: keys 0.7, 0.1, 0.4 sorted ascending give 1, 2, 0.
vx::Array randomPermutation(const vx::Array &array, int dimension)
{
    const int64_t n = array.dims(dimension);
    const vx::Array keys = vx::randu(vx::Dims(n), vx::DType::f32);
    vx::Array sorted, index;
    vx::sort(sorted, index, keys, 0, true);
    return index;
}

namespace {

vx::Array indexArray(const std::vector<uint32_t> &indices)
{
    return vx::Array(vx::Dims(int64_t(indices.size())), indices.data());
}

// The host samples as band count x sample count: the host layout already is that, so no reordering.
vx::Array hostData(const VexaDataSet &host)
{
    return vx::Array(vx::Dims(host.bandCount, host.sampleCount), host.data);
}

VexaAFDataSet *gatherClassification(const VexaDataSet &host, const vx::Array &data, const vx::Array &labels,
                                    const std::vector<uint32_t> &picked)
{
    auto *set = new VexaAFDataSet(int(picked.size()), host.bandCount);
    const vx::Array idx = indexArray(picked);
    set->data = vx::lookup(data, idx, 1);
    set->setLabelArray(vx::lookup(labels, idx, 0), QStringList(host.classNames));
    return set;
}

VexaAFDataSet *gatherRegression(const VexaDataSet &host, const vx::Array &data, const vx::Array &targets,
                                const std::vector<uint32_t> &picked)
{
    auto *set = new VexaAFDataSet(int(picked.size()), host.bandCount);
    const vx::Array idx = indexArray(picked);
    set->data = vx::lookup(data, idx, 1);
    if (host.targetCount > 0) {
        set->targets = vx::lookup(targets, idx, 1);
        set->targetCount = host.targetCount;
    }
    return set;
}

} // namespace

bool VexaAFDataSet::stratifiedSplit(const VexaDataSet &host, float fraction, int maxTraining, VexaAFDataSet **training,
                                    int maxValidation, VexaAFDataSet **validation)
{
    if (!training || !host.data || !host.labels || host.sampleCount < 0 || host.bandCount < 0 || host.classes < 0)
        return false;
    // Each class's members come from the labels themselves, so a per-class count that disagrees with them can
    // never pick a sample that is not there.
    std::vector<std::vector<uint32_t>> members(static_cast<size_t>(host.classes));
    // A sample whose label lies outside the classes joins no group and so ends up in neither part.
    for (int i = 0; i < host.sampleCount; ++i)
        if (host.labels[i] < host.classes)
            members[host.labels[i]].push_back(uint32_t(i));

    std::vector<uint32_t> trainList, validList;
    for (int c = 0; c < host.classes; ++c) {
        const std::vector<uint32_t> &own = members[size_t(c)];
        const int n = int(own.size());
        // Clamped to the class, so that a fraction outside 0 .. 1 cannot pick positions beyond it.
        const int trainCount = std::clamp(std::min(int(std::ceil(float(n) * fraction)), maxTraining), 0, n);
        // Both caps hold per class. With n = 10, fraction 0.25 and caps of 100 and 5, ceil(2.5) =
        // 3 samples train, 7 remain, 5 validate and 2 are left out.
        int validCount = n - trainCount;
        if (maxValidation > 0 && validCount > maxValidation)
            validCount = maxValidation;
        if (n == 0)
            continue;
        // The array passed in only lends its length. The result orders positions within own, which
        // in turn holds the sample indices.
        const std::vector<uint32_t> order =
            randomPermutation(vx::Array(vx::Dims(n), vx::DType::u8), 0).as(vx::DType::u32).host<uint32_t>();
        for (int i = 0; i < trainCount; ++i)
            trainList.push_back(own[order[size_t(i)]]);
        // Continues where the training samples ended in the same order, so no sample lands in both
        // lists.
        if (validation)
            for (int i = trainCount; i < trainCount + validCount; ++i)
                validList.push_back(own[order[size_t(i)]]);
    }
    const vx::Array data = hostData(host);
    const vx::Array labels(vx::Dims(host.sampleCount), host.labels);
    *training = gatherClassification(host, data, labels, trainList);
    if (validation)
        *validation = gatherClassification(host, data, labels, validList);
    vx::deviceGC();
    return true;
}

bool VexaAFDataSet::randomSplit(const VexaDataSet &host, float fraction, VexaAFDataSet **first, VexaAFDataSet **second)
{
    if (!first || !host.data || !host.objectLabels || host.sampleCount < 0 || host.bandCount < 0)
        return false;
    if (host.targetCount > 0 && !host.targets)
        return false;
    const int objectCount = int(host.objectNames.size());
    // Counted in objects, not samples. Five objects at 0.5 give 3 and 2; at 0.9 the first part
    // would take all five, and the split is refused before any set is made.
    const int firstCount = int(std::ceil(float(objectCount) * fraction));
    if (firstCount <= 0 || firstCount >= objectCount)
        return false;

    std::vector<std::vector<uint32_t>> members(static_cast<size_t>(objectCount));
    // A sample whose object label has no entry in the name list is left out of both parts.
    for (int i = 0; i < host.sampleCount; ++i)
        if (host.objectLabels[i] >= 0 && host.objectLabels[i] < objectCount)
            members[size_t(host.objectLabels[i])].push_back(uint32_t(i));
    vx::Array keys = vx::randu(vx::Dims(objectCount), vx::DType::f32);
    vx::Array sortedKeys, orderArray;
    vx::sort(sortedKeys, orderArray, keys, 0, true);
    const std::vector<uint32_t> order = orderArray.as(vx::DType::u32).host<uint32_t>();

    // Integer index lists: float indices would gather wrong columns from 2^24 samples on.
    std::vector<uint32_t> firstList, secondList;
    // Whole objects are dealt out in random order; the samples of one object stay together and in
    // host order.
    for (int i = 0; i < objectCount; ++i) {
        const std::vector<uint32_t> &own = members[order[size_t(i)]];
        std::vector<uint32_t> &list = i < firstCount ? firstList : secondList;
        list.insert(list.end(), own.begin(), own.end());
    }
    const vx::Array data = hostData(host);
    const vx::Array targets =
        host.targetCount > 0 ? vx::Array(vx::Dims(host.targetCount, host.sampleCount), host.targets) : vx::Array();
    *first = gatherRegression(host, data, targets, firstList);
    if (second)
        *second = gatherRegression(host, data, targets, secondList);
    vx::deviceGC();
    return true;
}
