#include "VexaAFDataSet.h"

#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"

#include <limits>

namespace {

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
    const vx::Array bytes = labels.type() == vx::DType::u8 ? labels : labels.as(vx::DType::u8);
    const int64_t n = std::min<int64_t>(sampleCount, bytes.elements());
    classPriors = priorsOf(bytes.data<uint8_t>(), n, classCount);
}

void VexaAFDataSet::setLabels(const uint8_t *bytes, int byteCount, const QStringList &names)
{
    labels = vx::Array(vx::Dims(sampleCount), bytes);
    classNames = names;
    classCount = int(names.size());
    classPriors = priorsOf(bytes, byteCount, classCount);
}

void VexaAFDataSet::copyLabelsFrom(const VexaAFDataSet &other)
{
    labels = other.labels;
    classNames = other.classNames;
    classCount = int(classNames.size());
    classPriors = other.classPriors;
    classPriors.resize(size_t(classCount), 0.0f);
}

bool VexaAFDataSet::hasNaN() const
{
    return !data.isEmpty() && vx::anyTrue(vx::isNaN(data));
}

vx::Array copyArrayToBackend(const vx::Array &source, int64_t rows, int64_t columns, uint32_t backendDevice)
{
    if (rows < 0 || columns < 0 || (columns > 0 && rows > std::numeric_limits<int64_t>::max() / 4 / columns))
        throw vx::Exception("copy to backend: impossible size " + std::to_string(rows) + " x " +
                            std::to_string(columns));
    if (source.elements() != rows * columns)
        throw vx::Exception("copy to backend: " + source.dims().toString() + " is not " + std::to_string(rows) +
                            " x " + std::to_string(columns));
    const vx::Array f = source.type() == vx::DType::f32 ? source : source.as(vx::DType::f32);
    std::vector<float> host = f.host<float>();
    vx::Array result;
    try {
        vx::setBackend(int(backendDevice >> 16));
        vx::setDevice(int(backendDevice & 0xFFFF));
        result = vx::Array(vx::Dims(rows, columns), host.data());
    } catch (...) {
        vx::setBackend(vx::BackendCPU);
        throw;
    }
    vx::setBackend(vx::BackendCPU);
    return result;
}

vx::Array randomPermutation(const vx::Array &array, int dimension)
{
    const int64_t n = array.dims(dimension);
    const vx::Array keys = vx::randu(vx::Dims(n), vx::DType::f32);
    vx::Array sorted, index;
    vx::sort(sorted, index, keys, 0, true);
    return index;
}

bool VexaAFDataSet::stratifiedSplit(const VexaDataSet &, float, int, VexaAFDataSet **, int, VexaAFDataSet **)
{
    return false;
}

bool VexaAFDataSet::randomSplit(const VexaDataSet &, float, VexaAFDataSet **, VexaAFDataSet **)
{
    return false;
}
