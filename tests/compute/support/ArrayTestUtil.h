#pragma once
// Small helpers for the compute tests: arrays from literal lists and element lists from arrays.

#include "compute/VexaArray.h"

#include <QMetaType>
#include <QString>
#include <vector>

template <typename T> inline vx::Array arrayOf(const vx::Dims &dims, const std::vector<T> &values)
{
    return vx::Array(dims, values.data());
}

inline vx::Array f32(const vx::Dims &dims, const std::vector<float> &values)
{
    return arrayOf(dims, values);
}

// Elements converted to double, whatever the array's type.
std::vector<double> valuesOf(const vx::Array &a);

inline QString dimsText(const vx::Array &a)
{
    return QString::fromStdString(a.dims().toString());
}

Q_DECLARE_METATYPE(std::vector<double>)
Q_DECLARE_METATYPE(vx::DType)
Q_DECLARE_METATYPE(vx::Dims)
