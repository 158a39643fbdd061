// A regression data set as the project stores one, trained into a regressor: two bytes of settings (outlier
// model, a band left out, latent variables; projection components) and the data-set record. Whatever the set
// holds, training must end in a code, never an exception, and a model it accepts must hold finite coefficients
// and predict finite values for its own spectra; a search over two candidates must not throw either.

#include "FuzzSupport.h"

#include "compute/VexaArray.h"
#include "data/VexaDataSet.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaRegressor.h"

#include <QDataStream>

#include <cmath>
#include <exception>
#include <vector>

namespace {

bool finite(const vx::Array &a)
{
    const vx::Array f = a.type() == vx::DType::f32 ? a : a.as(vx::DType::f32);
    const float *v = f.constData<float>();
    for (int64_t i = 0; i < f.elements(); ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    if (size < 2)
        return 0;
    const uint8_t flags = data[0];
    const int components = data[1] % 8 == 1 ? 0 : data[1] % 8;
    QDataStream s(fuzz::bytes(data + 2, size - 2));
    VexaDataSet set;
    if (set.load(s) != 0 || s.status() != QDataStream::Ok)
        return 0;
    // Small sets only: the harness looks for degenerate values, not for sizes.
    if (set.classification || set.targetCount < 1 || set.targetCount > 4 || set.sampleCount < 2 ||
        set.sampleCount > 64 || set.bandCount < 2 || set.bandCount > 16 || !set.data || !set.targets ||
        !set.objectLabels || set.objectNames.size() != set.sampleCount)
        return 0;
    // The project gathers one object per sample; the splits of the search assume it.
    for (int j = 0; j < set.sampleCount; ++j)
        set.objectLabels[j] = j;
    std::vector<int32_t> bands;
    for (int b = 0; b < set.bandCount; ++b)
        if (!((flags & 2) && b == 1))
            bands.push_back(b);

    VexaRegressor r;
    r.useOutlierModel = flags & 1;
    r.setTrainingSet(&set);
    r.setBandSelection(int(bands.size()), bands.data());
    try {
        if (r.train(components, flags >> 2) == 0) {
            const vx::Array X(vx::Dims(set.bandCount, set.sampleCount), set.data);
            if (!finite(r.model->weights) || !finite(r.model->offsets) || !finite(r.predict(X, true)))
                fuzz::fail("training accepted a model of values that are not finite");
        }
        r.selectModel({2, 3}, {0, 2}, 2, 0.7f, 42);
    } catch (const std::exception &e) {
        fuzz::fail(e.what());
    }
    return 0;
}
