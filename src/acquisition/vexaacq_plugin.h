/*
 * The camera plug-in interface: what a camera plug-in library exports so that the workbench can drive a camera
 * (or anything that behaves like one) without knowing its SDK. Plain C, no other header of the workbench needed:
 * copy this file next to the plug-in's sources.
 *
 * File and folder
 *   On Linux the library is named vexaacq_<type>_<name>.so: <type> is a word of letters only that names the camera
 *   family (avaldata, cubert, ebus, filereader, haip, hyperspec, imec, photonfocus, pylon, resonon, silios,
 *   snapscan, specsensor, unispectral, vimba, ximea), <name> is free. The workbench loads plug-ins only by
 *   absolute path from its plug-in folder (setting pluginPath); it never asks the loader's search path.
 *
 * Exports
 *   Plain C linkage, names exactly as below, default calling convention. The workbench looks each one up by name;
 *   every plug-in exports the binding entries (GetAPIVersion, GetErrorCode, GetErrorMsg, Init) and the core ones
 *   (Release to GetFrameDataLayout, StartAcquisition to GetFrameRate, ExecuteCommand); beyond them by family:
 *     avaldata, vimba, pylon        wavelength, all typed features
 *     ebus, hyperspec, photonfocus  wavelength, all typed features, resampling
 *     filereader, ximea             wavelength, resampling
 *     snapscan                      wavelength, GetFeatureString, SetFeatureString
 *     imec                          GetFeatureString, SetFeatureString
 *     resonon                       all typed features
 *     specsensor                    typed features but the enum pair
 *     cubert, unispectral, haip, silios   nothing
 *   A name the family does not need is never looked up, so a plug-in may leave it out.
 *
 * Handle and errors
 *   vexaacq_Init creates one instance and returns its handle (null: no instance). Every other entry but
 *   vexaacq_GetAPIVersion takes that handle first. Keep all state per instance: one library may be bound by several
 *   camera objects at once, each with its own handle. Entries returning int return 0 for success; after a failure
 *   the workbench reads vexaacq_GetErrorCode and vexaacq_GetErrorMsg (possibly several times), so both must keep
 *   describing the last failure until another entry is called, and the code must then be non-zero. Both are also
 *   called with a null handle after a failed vexaacq_Init: keep the reason of that failure where they find it.
 *
 * Version rule
 *   vexaacq_GetAPIVersion writes major, minor and patch. The workbench accepts major 1 only, and (minor, patch) not
 *   below (the family's minimum minor, 0): a larger minor passes whatever the patch, an equal minor needs a patch of
 *   0 or more. Minimum minors: unispectral, haip, silios, imec, resonon, specsensor 0; avaldata, vimba, pylon,
 *   snapscan 1; cubert, photonfocus 4; hyperspec 5; filereader 7; ximea 12; ebus 13.
 *
 * Calling order, per instance (all calls come from one thread, one at a time)
 *   1. vexaacq_Init(settings folder); vexaacq_GetErrorCode(handle) must then be 0; vexaacq_GetAPIVersion.
 *      imec and snapscan next receive "Imec:commonInitializeLogger" (log folder, log level); cubert is asked
 *      vexaacq_GetErrorCode once more.
 *   2. vexaacq_ScanDevices; vexaacq_GetDeviceCount; vexaacq_GetDeviceName for 0 .. count-1; vexaacq_OpenDevice.
 *   3. set-up commands; vexaacq_InitializeAcquisition; then the geometry: width, height (snapshot), bands, frame
 *      size, data type and layout, and the wavelengths.
 *   4. exposure and frame rate: each set is followed by its get.
 *   5. resampling on: SetResamplingWavelengthCount(n), SetResamplingWavelength(0 .. n-1), SetResampling(1); off:
 *      SetResampling(0); the geometry is read again afterwards.
 *   6. vexaacq_StartAcquisition; vexaacq_GetFrame again and again; vexaacq_StopAcquisition. Steps 4 to 6 repeat,
 *      and exposure, frame rate, feature and command calls may come between two frames.
 *   7. vexaacq_CloseDevice(handle, 0).
 *   8. vexaacq_Release(handle); the library is unloaded right after.
 *
 * Texts
 *   Texts passed in are NUL-terminated, in the local 8-bit encoding. Returned texts are read as Latin-1 and copied
 *   before the next call into the plug-in; null reads as empty. Feature and command text buffers are 1024 bytes,
 *   NUL included.
 *
 * Frames
 *   vexaacq_GetFrame writes exactly vexaacq_GetFrameSize bytes into the caller's buffer and the running frame index
 *   (one more per frame the camera produced, so gaps mean lost frames); it never waits longer than the time-out and
 *   returns non-zero when no new frame was written.
 */
#ifndef VEXAACQ_PLUGIN_H
#define VEXAACQ_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define VEXAACQ_EXPORT __declspec(dllexport)
#else
#define VEXAACQ_EXPORT __attribute__((visibility("default")))
#endif

/* Sample type codes of vexaacq_GetFrameDataType and layout codes of vexaacq_GetFrameDataLayout. */
enum {
    VEXAACQ_TYPE_UINT16 = 1,
    VEXAACQ_TYPE_FLOAT32 = 2,
    VEXAACQ_TYPE_UINT8 = 3,
    VEXAACQ_TYPE_FLOAT64 = 4,
    VEXAACQ_TYPE_UINT32 = 5
};
enum { VEXAACQ_LAYOUT_BIP = 1, VEXAACQ_LAYOUT_BIL = 2, VEXAACQ_LAYOUT_BSQ = 3 };

/* Size of the text buffers the workbench hands to feature and command calls. */
enum { VEXAACQ_TEXT_BUFFER_SIZE = 1024 };

/* binding */
typedef const char *(*vexaacq_GetAPIVersion_t)(int *major, int *minor, int *patch);
typedef int (*vexaacq_GetErrorCode_t)(void *handle);
typedef const char *(*vexaacq_GetErrorMsg_t)(void *handle);
typedef void *(*vexaacq_Init_t)(const char *initText);
/* core */
typedef int (*vexaacq_Release_t)(void *handle);
typedef int (*vexaacq_ScanDevices_t)(void *handle);
typedef int (*vexaacq_GetDeviceCount_t)(void *handle);
typedef const char *(*vexaacq_GetDeviceName_t)(void *handle, int index);
typedef int (*vexaacq_OpenDevice_t)(void *handle, int index);
typedef int (*vexaacq_CloseDevice_t)(void *handle, int reserved);
typedef int (*vexaacq_DeviceIsSnapshot_t)(void *handle); /* looked up, never called */
typedef int (*vexaacq_InitializeAcquisition_t)(void *handle);
typedef int (*vexaacq_GetFrameSize_t)(void *handle);
typedef int (*vexaacq_GetFrameWidth_t)(void *handle);
typedef int (*vexaacq_GetFrameHeight_t)(void *handle);
typedef int (*vexaacq_GetFrameBands_t)(void *handle);
typedef int (*vexaacq_GetFrameDataType_t)(void *handle, int reserved);
typedef int (*vexaacq_GetFrameDataLayout_t)(void *handle, int reserved);
/* wavelength */
typedef int (*vexaacq_CanReturnWavelengths_t)(void *handle);
typedef int (*vexaacq_GetFrameWavelength_t)(void *handle, int band, double *nanometres);
/* streaming, exposure, frame rate */
typedef int (*vexaacq_StartAcquisition_t)(void *handle);
typedef int (*vexaacq_StopAcquisition_t)(void *handle);
typedef int (*vexaacq_GetFrame_t)(void *handle, void *buffer, uint64_t *frameIndex, int timeoutMs);
typedef int (*vexaacq_SetExposure_t)(void *handle, double ms);
typedef int (*vexaacq_GetExposure_t)(void *handle, double *ms);
typedef int (*vexaacq_SetFrameRate_t)(void *handle, double fps);
typedef int (*vexaacq_GetFrameRate_t)(void *handle, double *fps);
/* typed features; the Set Int/Bool/Double/Enum and Get Int entries are looked up, never called */
typedef int (*vexaacq_GetFeatureInt_t)(void *handle, const char *name, int *value);
typedef int (*vexaacq_SetFeatureInt_t)(void *handle, const char *name, int value);
typedef int (*vexaacq_GetFeatureBool_t)(void *handle, const char *name, int *value);
typedef int (*vexaacq_SetFeatureBool_t)(void *handle, const char *name, int value);
typedef int (*vexaacq_GetFeatureDouble_t)(void *handle, const char *name, double *value);
typedef int (*vexaacq_SetFeatureDouble_t)(void *handle, const char *name, double value);
typedef int (*vexaacq_GetFeatureString_t)(void *handle, const char *name, char *buffer, int bufferSize);
typedef int (*vexaacq_SetFeatureString_t)(void *handle, const char *name, const char *value);
typedef int (*vexaacq_GetFeatureEnum_t)(void *handle, const char *name, char *buffer, int bufferSize);
typedef int (*vexaacq_SetFeatureEnum_t)(void *handle, const char *name, const char *value);
/* commands: "<prefix>:Get <feature>", "<prefix>:Set <feature>" or "<prefix>:<Action>"; unused pointers are null */
typedef int (*vexaacq_ExecuteCommand_t)(void *handle, const char *command, void *first, void *second, void *third);
/* resampling */
typedef int (*vexaacq_SetResampling_t)(void *handle, int enable);
typedef int (*vexaacq_SetResamplingWavelengthCount_t)(void *handle, int count);
typedef int (*vexaacq_SetResamplingWavelength_t)(void *handle, int index, double nanometres);

#ifdef VEXAACQ_DECLARE_EXPORTS
/* A plug-in defines VEXAACQ_DECLARE_EXPORTS before including this header to have its definitions checked against
 * the interface. */
VEXAACQ_EXPORT const char *vexaacq_GetAPIVersion(int *major, int *minor, int *patch);
VEXAACQ_EXPORT int vexaacq_GetErrorCode(void *handle);
VEXAACQ_EXPORT const char *vexaacq_GetErrorMsg(void *handle);
VEXAACQ_EXPORT void *vexaacq_Init(const char *initText);
VEXAACQ_EXPORT int vexaacq_Release(void *handle);
VEXAACQ_EXPORT int vexaacq_ScanDevices(void *handle);
VEXAACQ_EXPORT int vexaacq_GetDeviceCount(void *handle);
VEXAACQ_EXPORT const char *vexaacq_GetDeviceName(void *handle, int index);
VEXAACQ_EXPORT int vexaacq_OpenDevice(void *handle, int index);
VEXAACQ_EXPORT int vexaacq_CloseDevice(void *handle, int reserved);
VEXAACQ_EXPORT int vexaacq_DeviceIsSnapshot(void *handle);
VEXAACQ_EXPORT int vexaacq_InitializeAcquisition(void *handle);
VEXAACQ_EXPORT int vexaacq_GetFrameSize(void *handle);
VEXAACQ_EXPORT int vexaacq_GetFrameWidth(void *handle);
VEXAACQ_EXPORT int vexaacq_GetFrameHeight(void *handle);
VEXAACQ_EXPORT int vexaacq_GetFrameBands(void *handle);
VEXAACQ_EXPORT int vexaacq_GetFrameDataType(void *handle, int reserved);
VEXAACQ_EXPORT int vexaacq_GetFrameDataLayout(void *handle, int reserved);
VEXAACQ_EXPORT int vexaacq_CanReturnWavelengths(void *handle);
VEXAACQ_EXPORT int vexaacq_GetFrameWavelength(void *handle, int band, double *nanometres);
VEXAACQ_EXPORT int vexaacq_StartAcquisition(void *handle);
VEXAACQ_EXPORT int vexaacq_StopAcquisition(void *handle);
VEXAACQ_EXPORT int vexaacq_GetFrame(void *handle, void *buffer, uint64_t *frameIndex, int timeoutMs);
VEXAACQ_EXPORT int vexaacq_SetExposure(void *handle, double ms);
VEXAACQ_EXPORT int vexaacq_GetExposure(void *handle, double *ms);
VEXAACQ_EXPORT int vexaacq_SetFrameRate(void *handle, double fps);
VEXAACQ_EXPORT int vexaacq_GetFrameRate(void *handle, double *fps);
VEXAACQ_EXPORT int vexaacq_GetFeatureInt(void *handle, const char *name, int *value);
VEXAACQ_EXPORT int vexaacq_SetFeatureInt(void *handle, const char *name, int value);
VEXAACQ_EXPORT int vexaacq_GetFeatureBool(void *handle, const char *name, int *value);
VEXAACQ_EXPORT int vexaacq_SetFeatureBool(void *handle, const char *name, int value);
VEXAACQ_EXPORT int vexaacq_GetFeatureDouble(void *handle, const char *name, double *value);
VEXAACQ_EXPORT int vexaacq_SetFeatureDouble(void *handle, const char *name, double value);
VEXAACQ_EXPORT int vexaacq_GetFeatureString(void *handle, const char *name, char *buffer, int bufferSize);
VEXAACQ_EXPORT int vexaacq_SetFeatureString(void *handle, const char *name, const char *value);
VEXAACQ_EXPORT int vexaacq_GetFeatureEnum(void *handle, const char *name, char *buffer, int bufferSize);
VEXAACQ_EXPORT int vexaacq_SetFeatureEnum(void *handle, const char *name, const char *value);
VEXAACQ_EXPORT int vexaacq_ExecuteCommand(void *handle, const char *command, void *first, void *second, void *third);
VEXAACQ_EXPORT int vexaacq_SetResampling(void *handle, int enable);
VEXAACQ_EXPORT int vexaacq_SetResamplingWavelengthCount(void *handle, int count);
VEXAACQ_EXPORT int vexaacq_SetResamplingWavelength(void *handle, int index, double nanometres);
#endif

#ifdef __cplusplus
}
#endif

#endif
