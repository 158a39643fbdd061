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
