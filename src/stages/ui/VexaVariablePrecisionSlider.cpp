#include "stages/ui/VexaVariablePrecisionSlider.h"

#include <cmath>

VexaVariablePrecisionSlider::VexaVariablePrecisionSlider(QWidget *parent) : QSlider(parent)
{
    updateRange();
}

double VexaVariablePrecisionSlider::scale(int exponent) const
{
    return std::pow(10.0, exponent);
}

int VexaVariablePrecisionSlider::absoluteValue() const
{
    return static_cast<int>(std::trunc(value() * scale(m_maxPrecision - m_precisionLevel)));
}

void VexaVariablePrecisionSlider::updateRange()
{
    const double lower = std::ceil(m_minimum / scale(m_maxPrecision - m_precisionLevel));
    // The upper bound does not follow the level: the fine level spans only the low end of the range.
    const double upper = std::floor(m_maximum / scale(m_maxPrecision));
    setRange(static_cast<int>(lower), static_cast<int>(upper));
}

void VexaVariablePrecisionSlider::setValues(int min, int max, int maxPrecision)
{
    const int level = m_precisionLevel;
    m_minimum = min;
    m_maximum = max;
    m_maxPrecision = maxPrecision;
    setPrecisionLevel(qMin(level, maxPrecision));
}

void VexaVariablePrecisionSlider::setPrecisionLevel(int precisionLevel)
{
    if (precisionLevel < 0 || precisionLevel > m_maxPrecision)
        return;
    const int absolute = absoluteValue();
    m_precisionLevel = precisionLevel;
    emit precisionLevelChanged(precisionLevel);
    updateRange();
    const int position = static_cast<int>(std::trunc(absolute / scale(m_maxPrecision - precisionLevel)));
    setValue(position);
    // Listeners refresh their text even when the clamped position stayed where it was.
    emit valueChanged(position);
}
