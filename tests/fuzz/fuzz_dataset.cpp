// The data-set record (every version), as the project reads one per image, for the regression sets and in the
// regression cache. A set that reads must be written and read back with the same sizes and values.

#include "FuzzSupport.h"

#include "data/VexaDataSet.h"

#include <QDataStream>

#include <cmath>

namespace {

template <typename T> bool sameArray(const T *a, const T *b, qint64 n)
{
    if (!a || !b)
        return a == b;
    for (qint64 i = 0; i < n; ++i) {
        if constexpr (std::is_floating_point<T>::value) {
            if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))))
                return false;
        } else if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

bool sameSet(const VexaDataSet &a, const VexaDataSet &b)
{
    const qint64 samples = a.sampleCount;
    return a.sampleCount == b.sampleCount && a.bandCount == b.bandCount && a.classification == b.classification &&
           a.classes == b.classes && a.classNames == b.classNames && a.targetCount == b.targetCount &&
           a.targetNames == b.targetNames && a.objectNames == b.objectNames &&
           sameArray(a.data, b.data, samples * a.bandCount) &&
           sameArray(a.samplesPerClass, b.samplesPerClass, a.classes) && sameArray(a.labels, b.labels, samples) &&
           sameArray(a.targets, b.targets, samples * a.targetCount) &&
           sameArray(a.objectLabels, b.objectLabels, samples);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    QDataStream s(fuzz::bytes(data, size));
    VexaDataSet set;
    if (set.load(s) != 0 || s.status() != QDataStream::Ok)
        return 0;

    fuzz::readsBack([&](QDataStream &out) { set.save(out); },
                    [&](QDataStream &in) {
                        VexaDataSet back;
                        return back.load(in) == 0 && sameSet(set, back);
                    },
                    "a data set read from the input reads back different, or not at all, after saving it");
    return 0;
}
