/*
 * Keeps a fixed number of float values for a named point, with NaN marking a slot that has no
 * value.
 */
#include "images/VexaPointAnnotation.h"

#include <cmath>
#include <limits>

// The array is sized from the clamped member valueCount, which must therefore be declared before
// values.
VexaPointAnnotation::VexaPointAnnotation(const QString &pointName, int px, int py, int count)
    : name(pointName), x(px), y(py), valueCount(count < 0 ? 0 : count), values(new float[size_t(valueCount) + 1])
{
    for (int i = 0; i < valueCount; ++i)
        values[i] = std::numeric_limits<float>::quiet_NaN();
}

float VexaPointAnnotation::value(int i) const
{
    // An unset slot yields NaN here, an index out of range 0.
    return (i >= 0 && i < valueCount) ? values[i] : 0.0f;
}

bool VexaPointAnnotation::hasValue(int i) const
{
    return i >= 0 && i < valueCount && !std::isnan(values[i]);
}

void VexaPointAnnotation::setValue(int i, float v)
{
    // Storing NaN has the same effect as clearValue.
    if (i >= 0 && i < valueCount)
        values[i] = v;
}

void VexaPointAnnotation::clearValue(int i)
{
    setValue(i, std::numeric_limits<float>::quiet_NaN());
}
