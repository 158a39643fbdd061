/*
 * Converts to f64 first because host refuses a mismatched element type.
 */
#include "ArrayTestUtil.h"

std::vector<double> valuesOf(const vx::Array &a)
{
    const vx::Array d = a.as(vx::DType::f64);
    return d.host<double>();
}
