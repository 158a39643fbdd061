/*
 * Selects rows of a matrix by a list of indices. The setup step turns raw band numbers into row
 * positions of the preprocessed spectrum, and the transforms gather those rows in list order, so
 * duplicates and any ordering are kept.
 */
#include "models/VexaAFPipelineM10.h"

#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "models/VexaAFDataSet.h"

#include <algorithm>
#include <memory>

VexaAFPipelineM10::VexaAFPipelineM10() : QObject(nullptr) {}

VexaAFPipelineM10::~VexaAFPipelineM10()
{
    bandIndices = vx::Array();
}

vx::Array VexaAFPipelineM10::transform(const vx::Array &X) const
{
    const int64_t m = X.dims(1);
    if (m < chunkColumns)
        return vx::lookup(X, bandIndices, 0);
    vx::Array Y(vx::Dims(bandIndices.elements(), m), X.type());
    // The last column is inclusive: 45000 columns give 0 to 19999, 20000 to 39999 and 40000 to
    // 44999.
    for (int64_t first = 0; first < m; first += chunkColumns) {
        const int64_t last = std::min(first + chunkColumns, m) - 1;
        Y.setCols(first, last, vx::lookup(X.cols(first, last), bandIndices, 0));
        vx::deviceGC();
    }
    return Y;
}

VexaAFDataSet *VexaAFPipelineM10::transformDataSet(const VexaAFDataSet &set) const
{
    auto *result = new VexaAFDataSet();
    result->data = vx::lookup(set.data, bandIndices, 0);
    result->sampleCount = int(result->data.dims(1));
    result->featureCount = int(result->data.dims(0));
    return result;
}

VexaAFPipelineM10 *VexaAFPipelineM10::cloneToBackend(uint32_t backendDevice) const
{
    // The indices are integers; they travel through host memory like every stage array.
    auto copy = std::make_unique<VexaAFPipelineM10>();
    copy->inputCount = inputCount;
    copy->outputCount = outputCount;
    // Read to host memory before the scope selects the target device, so that only the new array
    // is created there.
    const std::vector<int32_t> host = bandIndices.as(vx::DType::s32).host<int32_t>();
    vx::DeviceScope scope(static_cast<int>(backendDevice));
    copy->bandIndices = vx::Array(vx::Dims(int64_t(host.size())), host.data());
    return copy.release();
}

int VexaAFPipelineM10::setup(int rawBandCount, int inputCount_, int indexCount, const int32_t *indices, int window)
{
    inputCount = inputCount_;
    // Half a window is lost at both ends. With 100 raw bands and a window of 11, h is 5: bands 5
    // to 94 stay and become rows 0 to 89.
    const int h = (window - 1) / 2;
    std::vector<int32_t> kept;
    for (int i = 0; i < indexCount; ++i)
        if (indices[i] >= h && indices[i] < rawBandCount - h)
            kept.push_back(indices[i] - h);
    outputCount = int32_t(kept.size());
    // bandIndices is not replaced when nothing is left.
    if (kept.empty()) {
        lastError = -1;
        lastMessage = QStringLiteral("%1: %2").arg(-1).arg(QStringLiteral("No bands available after preprocessing."));
        return -1;
    }
    bandIndices = vx::Array(vx::Dims(int64_t(kept.size())), kept.data());
    lastError = 0;
    lastMessage.clear();
    return 0;
}
