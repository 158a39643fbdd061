#pragma once
// The rule by which a float value becomes an index of the visualisation colour-table layout (0 background,
// 1 invalid, 2 below range, 3..254 the map, 255 above range). Everything that draws such values shares it, so the
// coefficients are computed once per image, in single precision, and the per-pixel step is a few compares.

#include <cmath>
#include <cstdint>

class VexaValueIndexRule {
public:
    VexaValueIndexRule(float minValue, float maxValue) : m_min(minValue), m_max(maxValue)
    {
        const float span = maxValue - minValue;
        m_k = 251.0f / span;
        m_c = 3.0f - (minValue * 251.0f) / span;
    }

    uint8_t index(float v) const
    {
        if (std::isnan(v))
            return 1;
        if (v < m_min)
            return 2;
        if (v > m_max)
            return 255;
        if (v == m_min)
            return 3;
        if (v == m_max)
            return 254;
        const float f = std::floor(v * m_k + m_c);
        // Rounding can put a value next to an end one step outside the interior entries.
        if (!(f >= 3.0f))
            return 3;
        if (f > 253.0f)
            return 253;
        return uint8_t(f);
    }

    float k() const { return m_k; }
    float c() const { return m_c; }

private:
    float m_min;
    float m_max;
    float m_k;
    float m_c;
};
