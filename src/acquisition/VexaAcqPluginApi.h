/*
 * Holds the function pointers of one camera plug-in in a flat array and hands them out with their
 * real signatures. The enumerators serve as array indices, as bit numbers in the family masks and
 * as the names from which the accessors are generated. Once entries is filled by index, a caller
 * fetches a typed pointer through an accessor such as GetFrameFn() and calls it with the plug-in
 * handle. An accessor returns null for an entry that was not resolved, so a caller that cannot
 * rely on the binding has to test the result first.
 */
#pragma once
// The table of a bound camera plug-in's entry points, owned by its camera object. The order is the interface's
// own (index 1 is reserved and never filled), so a family's entry set can be written as index ranges.

#include "acquisition/vexaacq_plugin.h"

#include <QtGlobal>

struct VexaAcqPluginApi {
    // The family masks write these numbers as plain ranges, such as range(5, 18) for Release to
    // GetFrameDataLayout. Inserting or renumbering an entry would make those masks select other
    // functions, so a new one belongs at the end, just before EntryCount.
    enum Entry : int {
        GetAPIVersion = 0,
        Reserved = 1,
        GetErrorCode = 2,
        GetErrorMsg = 3,
        Init = 4,
        Release = 5,
        ScanDevices = 6,
        GetDeviceCount = 7,
        GetDeviceName = 8,
        OpenDevice = 9,
        CloseDevice = 10,
        DeviceIsSnapshot = 11,
        InitializeAcquisition = 12,
        GetFrameSize = 13,
        GetFrameWidth = 14,
        GetFrameHeight = 15,
        GetFrameBands = 16,
        GetFrameDataType = 17,
        GetFrameDataLayout = 18,
        CanReturnWavelengths = 19,
        GetFrameWavelength = 20,
        StartAcquisition = 21,
        StopAcquisition = 22,
        GetFrame = 23,
        SetExposure = 24,
        GetExposure = 25,
        SetFrameRate = 26,
        GetFrameRate = 27,
        GetFeatureInt = 28,
        SetFeatureInt = 29,
        GetFeatureBool = 30,
        SetFeatureBool = 31,
        GetFeatureDouble = 32,
        SetFeatureDouble = 33,
        GetFeatureString = 34,
        SetFeatureString = 35,
        GetFeatureEnum = 36,
        SetFeatureEnum = 37,
        ExecuteCommand = 38,
        SetResampling = 39,
        SetResamplingWavelengthCount = 40,
        SetResamplingWavelength = 41,
        EntryCount = 42
    };

    // Zero-initialised, so an unresolved entry reads as null. The stored type is generic: a
    // pointer has to be cast back to its own signature before the call, which the accessors below
    // do.
    QFunctionPointer entries[EntryCount] = {};

    // The exported name of an entry ("vexaacq_GetFrame"); null for the reserved index and out of range.
    static const char *exportName(int index);

// For GetFrame this produces GetFrameFn(), which reads entries[GetFrame] and casts it to
// vexaacq_GetFrame_t. The name must therefore match both an enumerator and a function type, or the
// build fails.
#define VEXAACQ_ENTRY(name)                                                                                            \
    vexaacq_##name##_t name##Fn() const                                                                                \
    {                                                                                                                  \
        return reinterpret_cast<vexaacq_##name##_t>(entries[name]);                                                    \
    }
    VEXAACQ_ENTRY(GetAPIVersion)
    VEXAACQ_ENTRY(GetErrorCode)
    VEXAACQ_ENTRY(GetErrorMsg)
    VEXAACQ_ENTRY(Init)
    VEXAACQ_ENTRY(Release)
    VEXAACQ_ENTRY(ScanDevices)
    VEXAACQ_ENTRY(GetDeviceCount)
    VEXAACQ_ENTRY(GetDeviceName)
    VEXAACQ_ENTRY(OpenDevice)
    VEXAACQ_ENTRY(CloseDevice)
    VEXAACQ_ENTRY(DeviceIsSnapshot)
    VEXAACQ_ENTRY(InitializeAcquisition)
    VEXAACQ_ENTRY(GetFrameSize)
    VEXAACQ_ENTRY(GetFrameWidth)
    VEXAACQ_ENTRY(GetFrameHeight)
    VEXAACQ_ENTRY(GetFrameBands)
    VEXAACQ_ENTRY(GetFrameDataType)
    VEXAACQ_ENTRY(GetFrameDataLayout)
    VEXAACQ_ENTRY(CanReturnWavelengths)
    VEXAACQ_ENTRY(GetFrameWavelength)
    VEXAACQ_ENTRY(StartAcquisition)
    VEXAACQ_ENTRY(StopAcquisition)
    VEXAACQ_ENTRY(GetFrame)
    VEXAACQ_ENTRY(SetExposure)
    VEXAACQ_ENTRY(GetExposure)
    VEXAACQ_ENTRY(SetFrameRate)
    VEXAACQ_ENTRY(GetFrameRate)
    VEXAACQ_ENTRY(GetFeatureInt)
    VEXAACQ_ENTRY(SetFeatureInt)
    VEXAACQ_ENTRY(GetFeatureBool)
    VEXAACQ_ENTRY(SetFeatureBool)
    VEXAACQ_ENTRY(GetFeatureDouble)
    VEXAACQ_ENTRY(SetFeatureDouble)
    VEXAACQ_ENTRY(GetFeatureString)
    VEXAACQ_ENTRY(SetFeatureString)
    VEXAACQ_ENTRY(GetFeatureEnum)
    VEXAACQ_ENTRY(SetFeatureEnum)
    VEXAACQ_ENTRY(ExecuteCommand)
    VEXAACQ_ENTRY(SetResampling)
    VEXAACQ_ENTRY(SetResamplingWavelengthCount)
    VEXAACQ_ENTRY(SetResamplingWavelength)
#undef VEXAACQ_ENTRY
};
