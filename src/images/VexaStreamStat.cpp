#include "images/VexaStreamStat.h"

#include <cmath>

VexaStreamStat::VexaStreamStat() = default;

VexaStreamStat::~VexaStreamStat() = default;

void VexaStreamStat::add(float value)
{
    const double v = value;
    ++valueCount;
    const double d = v - m_mean;
    m_mean += d / valueCount;
    // The product of the deviations from the old and the new mean keeps m2 free of the cancellation that a
    // sum of squares would suffer on long streams.
    m_m2 += (v - m_mean) * d;
}

float VexaStreamStat::mean() const
{
    return float(m_mean);
}

float VexaStreamStat::standardDeviation() const
{
    if (valueCount < 2)
        return 0.0f;
    return float(std::sqrt(m_m2 / (valueCount - 1)));
}

void VexaStreamStat::reset()
{
    valueCount = 0;
    m_mean = 0.0;
    m_m2 = 0.0;
}
