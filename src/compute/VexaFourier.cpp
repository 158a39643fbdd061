/*
 * Runs Fourier transforms and complex arithmetic on Arrays by wrapping their memory in OpenCV
 * matrix headers, so results land directly in the returned Array. Functions taking complex input
 * check its layout first, and the ones that call OpenCV return early on empty arrays.
 */
#include "compute/VexaFourier.h"

#include "compute/VexaComputeException.h"
#include "compute/VexaCvView.h"

#include <opencv2/core.hpp>

#include <cstring>

namespace vx {

namespace {

void checkComplex(const Array &c, const char *op)
{
    if (c.type() != DType::f32 || c.dims(0) != 2 || c.dims(3) != 1)
        throw Exception(std::string(op) + ": expected a complex 2 x W x H f32 array, got " + c.dims().toString() + " " +
                        dtypeName(c.type()));
}

// The complex array's bytes are exactly a two-channel float image of H rows and W columns.
cv::Mat complexView(const Array &c)
{
    // The cast is needed because cv::Mat takes a mutable pointer; these views serve only as
    // sources.
    return cv::Mat(int(c.dims(2)), int(c.dims(1)), CV_32FC2, const_cast<void *>(c.raw()));
}

cv::Mat complexViewMut(Array &c)
{
    return cv::Mat(int(c.dims(2)), int(c.dims(1)), CV_32FC2, c.rawMutable());
}

} // namespace

Array fft2(const Array &real)
{
    if (real.dims(2) * real.dims(3) != 1)
        throw Exception("fft2: expected a 2-D array, got " + real.dims().toString());
    Array out(Dims(2, real.dims(0), real.dims(1)), DType::f32);
    if (real.isEmpty())
        return out;
    const Array f = real.as(DType::f32);
    // OpenCV keeps a destination whose size and type already match, so the result fills out: a 640
    // x 480 input gives 480 rows of 640 two-channel elements.
    cv::Mat dst = complexViewMut(out);
    // Without the complex flag, a real input yields a packed one-channel result, which would
    // reallocate dst and leave out unwritten.
    cv::dft(cvMat(f), dst, cv::DFT_COMPLEX_OUTPUT);
    return out;
}

Array ifft2(const Array &complex)
{
    checkComplex(complex, "ifft2");
    Array out(complex.dims(), DType::f32);
    if (complex.isEmpty())
        return out;
    cv::Mat dst = complexViewMut(out);
    cv::dft(complexView(complex), dst, cv::DFT_INVERSE | cv::DFT_SCALE | cv::DFT_COMPLEX_OUTPUT);
    return out;
}

Array conjugate(const Array &complex)
{
    checkComplex(complex, "conjugate");
    Array out = complex.copy();
    float *p = out.data<float>();
    const int64_t n = out.elements();
    // Imaginary parts sit at the odd indices: 1, 3, 5 and so on.
    for (int64_t i = 1; i < n; i += 2)
        p[i] = -p[i];
    return out;
}

Array complexMultiply(const Array &a, const Array &b)
{
    checkComplex(a, "complexMultiply");
    checkComplex(b, "complexMultiply");
    if (a.dims() != b.dims())
        throw Exception("complexMultiply: " + a.dims().toString() + " and " + b.dims().toString() + " differ");
    Array out(a.dims(), DType::f32);
    if (a.isEmpty())
        return out;
    cv::Mat dst = complexViewMut(out);
    cv::mulSpectrums(complexView(a), complexView(b), dst, 0);
    return out;
}

Array complexAbs(const Array &complex)
{
    checkComplex(complex, "complexAbs");
    Array out(Dims(complex.dims(1), complex.dims(2)), DType::f32);
    if (complex.isEmpty())
        return out;
    cv::Mat parts[2];
    cv::split(complexView(complex), parts);
    cv::Mat dst = cvMatMut(out);
    cv::magnitude(parts[0], parts[1], dst);
    return out;
}

} // namespace vx
