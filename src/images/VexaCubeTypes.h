#pragma once
// Sample-type and interleave codes shared by the cube, its readers and writers, the recorders, the exports, the
// compressed block and the camera plug-in interface. The numbers are stored in files and must not change.

#include <cstdint>

enum VexaDataType : int {
    VexaTypeNone = 0,
    VexaTypeUInt16 = 1,
    VexaTypeFloat32 = 2,
    VexaTypeUInt8 = 3,
    VexaTypeFloat64 = 4,
    VexaTypeUInt32 = 5
};

enum VexaCubeLayout : int {
    VexaLayoutNone = 0,
    VexaLayoutBIP = 1, // ((y * width) + x) * bands + b
    VexaLayoutBIL = 2, // ((y * bands) + b) * width + x
    VexaLayoutBSQ = 3  // ((b * lines) + y) * width + x
};

// Bytes per sample of a VexaDataType code; 0 for "none" and for codes the system does not know.
inline int vexaDataTypeSize(int dataType)
{
    switch (dataType) {
    case VexaTypeUInt16:
        return 2;
    case VexaTypeFloat32:
        return 4;
    case VexaTypeUInt8:
        return 1;
    case VexaTypeFloat64:
        return 8;
    case VexaTypeUInt32:
        return 4;
    default:
        return 0;
    }
}

// Limits of what the program holds, checked wherever a size comes from a file (headers, project records, label
// runs) before anything is allocated for it. A cube has at most vexaMaxCubeSamples samples, because kernels index
// with int32 in places; a picture plane of an image (labels, separation) at most vexaMaxPlanePixels pixels, the
// plane of such a cube at eight bands; and an image at most vexaMaxBands bands, the most the compressed cube
// form can describe.
constexpr int64_t vexaMaxCubeSamples = 2147483647;
constexpr int64_t vexaMaxPlanePixels = int64_t(1) << 28;
constexpr int vexaMaxBands = 65535;

// True when a width x height image of that many bands lies within the limits above (all values non-negative;
// zero sizes are allowed).
inline bool vexaGeometryFits(int64_t width, int64_t height, int64_t bands)
{
    if (width < 0 || height < 0 || bands < 0 || bands > vexaMaxBands)
        return false;
    if (width > vexaMaxPlanePixels || height > vexaMaxPlanePixels)
        return false;
    const int64_t plane = width * height;
    return plane <= vexaMaxPlanePixels && plane * bands <= vexaMaxCubeSamples;
}
