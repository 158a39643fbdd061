#pragma once
// OpenCV views of an Array's buffer, for the .cpp files that filter images (never include this in a header that
// others include). The orders differ: an array is column-major (dim0 fastest), a cv::Mat is row-major, so the
// same bytes of a W x H array are a cv::Mat of H rows and W columns (rows = dims(1), cols = dims(0)); pixel
// (x, y) of the array is mat.at<T>(y, x). No transpose is needed as long as the caller keeps that in mind.
//
// A view does not own the memory and is only valid while the array keeps that buffer. cvMat() of a const array
// must not be written through (OpenCV cannot express that); cvMatMut() detaches a shared buffer first (copy on
// write), so writes never reach other copies. Element types: f32, f64, s32, u8, u16 and b8 (as CV_8U 0/1);
// u32 has no OpenCV type.

#include <opencv2/core.hpp>

#include <cstring>

#include "compute/VexaArray.h"
#include "compute/VexaComputeException.h"

namespace vx {

inline int cvTypeOf(DType t)
{
    switch (t) {
    case DType::f32:
        return CV_32F;
    case DType::f64:
        return CV_64F;
    case DType::s32:
        return CV_32S;
    case DType::u8:
    case DType::b8:
        return CV_8U;
    case DType::u16:
        return CV_16U;
    default:
        throw Exception(std::string("an array of ") + dtypeName(t) + " has no OpenCV element type");
    }
}

// Plane k of the array (k over dims(2) * dims(3)): dims(1) rows, dims(0) columns.
inline cv::Mat cvPlane(const Array &a, int64_t k = 0)
{
    const int64_t planes = a.dims(2) * a.dims(3);
    if (k < 0 || k >= planes)
        throw Exception("plane " + std::to_string(k) + " outside an array of " + a.dims().toString());
    const size_t planeBytes = size_t(a.dims(0) * a.dims(1)) * dtypeSize(a.type());
    return cv::Mat(int(a.dims(1)), int(a.dims(0)), cvTypeOf(a.type()),
                   const_cast<char *>(static_cast<const char *>(a.raw())) + size_t(k) * planeBytes);
}
inline cv::Mat cvPlaneMut(Array &a, int64_t k = 0)
{
    const int64_t planes = a.dims(2) * a.dims(3);
    if (k < 0 || k >= planes)
        throw Exception("plane " + std::to_string(k) + " outside an array of " + a.dims().toString());
    const size_t planeBytes = size_t(a.dims(0) * a.dims(1)) * dtypeSize(a.type());
    return cv::Mat(int(a.dims(1)), int(a.dims(0)), cvTypeOf(a.type()),
                   static_cast<char *>(a.rawMutable()) + size_t(k) * planeBytes);
}

// The whole array as one image; it must be 2-D.
inline cv::Mat cvMat(const Array &a)
{
    if (a.dims(2) * a.dims(3) != 1)
        throw Exception("an image view needs a 2-D array, got " + a.dims().toString());
    return cvPlane(a, 0);
}
inline cv::Mat cvMatMut(Array &a)
{
    if (a.dims(2) * a.dims(3) != 1)
        throw Exception("an image view needs a 2-D array, got " + a.dims().toString());
    return cvPlaneMut(a, 0);
}

// A copy of an image into an array: one channel gives cols x rows, C channels give C x cols x rows (the
// channels of a pixel stay adjacent, as OpenCV stores them).
inline Array fromCv(const cv::Mat &m)
{
    DType t;
    switch (m.depth()) {
    case CV_32F:
        t = DType::f32;
        break;
    case CV_64F:
        t = DType::f64;
        break;
    case CV_32S:
        t = DType::s32;
        break;
    case CV_8U:
        t = DType::u8;
        break;
    case CV_16U:
        t = DType::u16;
        break;
    default:
        throw Exception("OpenCV element depth " + std::to_string(m.depth()) + " has no array type");
    }
    if (m.dims != 2)
        throw Exception("only 2-D images convert to arrays");
    const int ch = m.channels();
    Array out(ch == 1 ? Dims(m.cols, m.rows) : Dims(ch, m.cols, m.rows), t);
    const size_t rowBytes = size_t(m.cols) * m.elemSize();
    char *dst = static_cast<char *>(out.rawMutable());
    for (int r = 0; r < m.rows; ++r)
        std::memcpy(dst + size_t(r) * rowBytes, m.ptr(r), rowBytes);
    return out;
}

} // namespace vx
