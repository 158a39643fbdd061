#pragma once
// Two-dimensional discrete Fourier transforms at any size (OpenCV's dft inside). Complex arrays are f32 arrays
// whose dim0 holds the real and the imaginary part of each element side by side: a W x H complex array is
// 2 x W x H. Transforms work on dims 0 and 1 of the real (or dims 1 and 2 of the complex) array; the inverse is
// scaled by 1 / (W x H), so ifft2(fft2(a)) gives a back.

#include "compute/VexaArray.h"

namespace vx {

// Forward transform of a real 2-D array (any type, taken as f32) into a complex array.
Array fft2(const Array &real);
// Inverse transform of a complex array into a complex array.
Array ifft2(const Array &complex);
Array conjugate(const Array &complex);
// Element-wise complex product; both operands of the same dimensions.
Array complexMultiply(const Array &a, const Array &b);
// Magnitude of every complex element: a W x H f32 array.
Array complexAbs(const Array &complex);

} // namespace vx
