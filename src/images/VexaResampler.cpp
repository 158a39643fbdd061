/*
 * Prepares, for one block size, tables that name the two source samples and the blend weight
 * behind each resampled value, then applies them to blocks with array operations. initialize
 * checks both wavelength lists, fills host vectors and moves them into the four arrays. resample
 * only reads those arrays and the stored sizes, so it has to follow an initialize that returned 0
 * for the same block size.
 */
#include "images/VexaResampler.h"

#include "compute/VexaArray.h"
#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "images/VexaBandSet.h"
#include "platform/VexaError.h"

#include <algorithm>
#include <vector>

VexaResampler::VexaResampler()
    : m_lowerIndex(new vx::Array), m_upperIndex(new vx::Array), m_weight(new vx::Array), m_weightMinusOne(new vx::Array)
{
}

// Defaulted here and not in the header, where vx::Array is only declared: destroying the
// unique_ptr members needs the complete type.
VexaResampler::~VexaResampler() = default;

int VexaResampler::fail(int code, const QString &text)
{
    lastErrorCode = code;
    lastErrorMessage = vexaErrorMessage(code, text);
    return code;
}

int VexaResampler::initialize(int n, const VexaBandSet &source, const VexaBandSet &target)
{
    vx::DeviceScope scope(backendDevice);
    initialized = false;
    if (source.count() < 2)
        return fail(-6001, QStringLiteral("Source band count must be >=2"));
    if (target.count() < 1)
        return fail(-6001, QStringLiteral("Destination band count must be >=1"));
    const int t = target.count();
    const int s = source.count();
    targetCount = t;
    sourceCount = s;
    blockSize = n;

    // Both lists are compared as floats, on both sides of every test, so that a wavelength such as 423.8 that
    // a float cannot hold exactly still counts as sorted and as lying on a band.
    std::vector<float> src(source.wavelengths->begin(), source.wavelengths->end());
    std::vector<float> dst(target.wavelengths->begin(), target.wavelengths->end());
    std::vector<float> sortedSrc = src;
    std::sort(sortedSrc.begin(), sortedSrc.end());
    std::vector<float> sortedDst = dst;
    std::sort(sortedDst.begin(), sortedDst.end());
    for (int i = 0; i < t; ++i)
        if (dst[size_t(i)] != sortedDst[size_t(i)])
            return fail(-6002, QStringLiteral("Destination wavelengths are not sorted in increasing order."));
    const float lo = sortedSrc.front();
    const float hi = sortedSrc.back();

    const size_t cells = size_t(std::max(n, 0)) * size_t(t);
    std::vector<int32_t> lower(cells), upper(cells);
    std::vector<float> weights(cells);
    int segment = 0;
    for (int b = 0; b < t; ++b) {
        const float w = dst[size_t(b)];
        if (w < lo || w > hi)
            return fail(-6003, QStringLiteral("Destination wavelength %1 out of source wavelength range (%2,%3)")
                                   .arg(double(w))
                                   .arg(double(lo))
                                   .arg(double(hi)));
        int l, u;
        // A target on an end of the range takes the first or last pair directly. The top
        // wavelength needs this, because the half-open test below never holds for it; its weight
        // comes out as 1.
        if (w == lo) {
            l = 0;
            u = 1;
        } else if (w == hi) {
            l = s - 2;
            u = s - 1;
        } else {
            // The targets ascend, so segment is never set back and the source list is walked once
            // for all of them. With sources 400, 410, 420 and targets 405 and 415 it stays at 0
            // for the first and moves to 1 for the second.
            while (segment < s - 1 && !(sortedSrc[size_t(segment)] <= w && w < sortedSrc[size_t(segment) + 1]))
                ++segment;
            if (segment >= s - 1)
                return fail(-1, QString());
            l = segment;
            u = segment + 1;
        }
        // The share of the upper band: 412.5 between 410 and 420 gives 0.25, leaving 0.75 for the
        // lower one.
        const float weight = (w - sortedSrc[size_t(l)]) / (sortedSrc[size_t(u)] - sortedSrc[size_t(l)]);
        for (int j = 0; j < n; ++j) {
            // The tables run band by band, like the column-major result. With n = 2 and l = 1 the
            // two lower indices are 2 and 3.
            const size_t k = size_t(b) * size_t(n) + size_t(j);
            lower[k] = l * n + j;
            upper[k] = u * n + j;
            weights[k] = weight;
        }
    }
    const int64_t len = int64_t(cells);
    *m_lowerIndex = vx::Array(vx::Dims(len), lower.data());
    *m_upperIndex = vx::Array(vx::Dims(len), upper.data());
    *m_weight = vx::Array(vx::Dims(n, t), weights.data());
    *m_weightMinusOne = *m_weight - 1.0;
    initialized = true;
    lastErrorCode = 0;
    return 0;
}

vx::Array VexaResampler::resample(const vx::Array &block) const
{
    const vx::Array values = vx::flat(block.as(vx::DType::f32));
    const vx::Dims out(blockSize, targetCount);
    const vx::Array lower = vx::moddims(vx::lookup(values, *m_lowerIndex), out);
    const vx::Array upper = vx::moddims(vx::lookup(values, *m_upperIndex), out);
    // upper * t - lower * (t - 1) is lower * (1 - t) + upper * t with one table less to hold.
    return vx::round(upper * *m_weight - lower * *m_weightMinusOne).as(vx::DType::u16);
}
