// A Cubert-family plug-in that answers the two .cu3 file commands from our own stand-in for the maker's file
// format, so that .cu3 images can be read and tested without the maker's library. It drives no camera: the device
// list is empty. The stand-in file, all numbers little-endian:
//   8 bytes  "VXCU3\0\0\1"
//   uint32   width, height, band count B
//   uint32   B wavelengths in nanometres
//   uint16   width x height x B samples, band-interleaved by pixel
#define VEXAACQ_DECLARE_EXPORTS
#include "acquisition/vexaacq_plugin.h"
#include "vexaacq_error_state.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Answers two file commands on top of one shared header check. vexaacq_ExecuteCommand picks the
// handler by the command's text; each handler opens the file, lets readHeader compare its counts
// with its size, and closes it, so no file data is kept between calls. A caller asks for the
// metadata first, sizes its sample buffer from the counts and then loads the cube. The calls that
// would need a camera share one refusal, while scanning, closing and stopping succeed without
// effect. The instance holds only the last error.
const char magic[8] = {'V', 'X', 'C', 'U', '3', 0, 0, 1};

struct Instance : vexaacq_common::ErrorState {};

Instance *instance(void *h)
{
    return static_cast<Instance *>(h);
}

struct Header {
    uint32_t width = 0, height = 0, bands = 0;
    std::vector<uint32_t> wavelengths;
    // Byte position of the first sample, directly after the wavelengths.
    long dataOffset = 0;
};

// Builds the number from single bytes, so neither the host's byte order nor the alignment of p
// matters. The bytes 2C 01 00 00 give 44 + 256 = 300.
uint32_t le32(const unsigned char *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads and checks the header of path; the file must hold exactly the samples it announces.
bool readHeader(Instance &in, std::FILE *f, const std::string &path, Header &h)
{
    struct stat st;
    // fail returns its code; the comma operator drops it, so the function returns false with the
    // error already recorded.
    if (fstat(fileno(f), &st) != 0)
        return in.fail(-2, "Cannot read " + path), false;
    const uint64_t size = uint64_t(st.st_size);
    unsigned char head[20];
    if (size < sizeof head || std::fread(head, 1, sizeof head, f) != sizeof head || std::memcmp(head, magic, 8) != 0)
        return in.fail(-3, path + " is not a CU3 file"), false;
    h.width = le32(head + 8);
    h.height = le32(head + 12);
    h.bands = le32(head + 16);
    // Every count is checked against the bytes the file holds before anything is allocated for it.
    const uint64_t wavelengthBytes = uint64_t(h.bands) * 4;
    // Unsigned, so an absurd product wraps without undefined behaviour. The range tests in the
    // next condition come before its use: with each count at most 65536 the product is at most
    // 2^48.
    const uint64_t samples = uint64_t(h.width) * h.height * h.bands;
    // Example: 2 x 2 pixels with 3 bands need 20 + 12 + 24 = 56 bytes, and a file one byte longer
    // or shorter is refused.
    if (h.width > 65536 || h.height > 65536 || h.bands > 65536 || 20 + wavelengthBytes + samples * 2 != size)
        return in.fail(-4, path + ": the size does not match the geometry it announces"), false;
    std::vector<unsigned char> raw(static_cast<size_t>(wavelengthBytes));
    if (!raw.empty() && std::fread(raw.data(), 1, raw.size(), f) != raw.size())
        return in.fail(-2, "Cannot read " + path), false;
    h.wavelengths.resize(h.bands);
    for (uint32_t b = 0; b < h.bands; ++b)
        h.wavelengths[b] = le32(raw.data() + 4 * b);
    h.dataOffset = long(20 + wavelengthBytes);
    return true;
}

// buffer[0] is input: the number of uint32 entries in buffer, itself included, and it is left
// unchanged. With a capacity of 6 and 10 bands, buffer[3] becomes 10 and only two wavelengths are
// stored, in buffer[4] and buffer[5]. On failure nothing is written.
int fillMetaData(Instance &in, const char *path, uint32_t *buffer)
{
    if (!path || !buffer)
        return in.fail(-5, "Cubert:FillMetaData needs a path and a buffer");
    const uint32_t capacity = buffer[0];
    if (capacity < 4)
        return in.fail(-6, "Cubert:FillMetaData buffer too small");
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        return in.fail(-2, std::string("Cannot open ") + path);
    Header h;
    const bool ok = readHeader(in, f, path, h);
    // Closed before the result is looked at, so both outcomes release the file.
    std::fclose(f);
    if (!ok)
        return in.errorCode;
    buffer[1] = h.width;
    buffer[2] = h.height;
    buffer[3] = h.bands;
    // The wavelengths that fit into the caller's buffer; the band count stays the true one.
    for (uint32_t b = 0; b < h.bands && 4 + b < capacity; ++b)
        buffer[4 + b] = h.wavelengths[b];
    return in.ok();
}

// The call carries no buffer size, so samples must have room for width x height x bands values,
// the counts that fillMetaData reports. The header is checked anew, as the file may have changed
// since. A failed read can leave the buffer partly filled.
int loadCube(Instance &in, const char *path, uint16_t *samples)
{
    if (!path || !samples)
        return in.fail(-5, "Cubert:loadSpectralCube needs a path and a sample buffer");
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        return in.fail(-2, std::string("Cannot open ") + path);
    Header h;
    if (!readHeader(in, f, path, h)) {
        std::fclose(f);
        return in.errorCode;
    }
    const size_t count = size_t(h.width) * h.height * h.bands;
    const bool ok = std::fseek(f, h.dataOffset, SEEK_SET) == 0 && std::fread(samples, 2, count, f) == count;
    std::fclose(f);
    if (!ok)
        return in.fail(-2, std::string("Cannot read ") + path);
    return in.ok();
}

int initErrorCode = 0;

} // namespace

extern "C" {

void *vexaacq_Init(const char *)
{
    return new Instance;
}
int vexaacq_GetErrorCode(void *h)
{
    return h ? instance(h)->errorCode : initErrorCode;
}
// The pointer leads into the instance's own string, so the text must be copied before a later call
// changes the error or releases the instance.
const char *vexaacq_GetErrorMsg(void *h)
{
    return h ? instance(h)->errorMessage.c_str() : "";
}
const char *vexaacq_GetAPIVersion(int *major, int *minor, int *patch)
{
    *major = 1;
    *minor = 4;
    *patch = 0;
    return "vexaacq CU3 reader 1.4.0";
}
int vexaacq_Release(void *h)
{
    delete instance(h);
    return 0;
}
int vexaacq_ScanDevices(void *h)
{
    return instance(h)->ok();
}
int vexaacq_GetDeviceCount(void *)
{
    return 0;
}
const char *vexaacq_GetDeviceName(void *, int)
{
    return nullptr;
}
// The common refusal: initialization, start, frame, exposure and frame rate calls all come through
// here and so report the same code and text.
int vexaacq_OpenDevice(void *h, int)
{
    return instance(h)->fail(-7, "No Cubert camera here: this plug-in reads .cu3 files only");
}
int vexaacq_CloseDevice(void *h, int)
{
    return instance(h)->ok();
}
int vexaacq_DeviceIsSnapshot(void *)
{
    return 1;
}
int vexaacq_InitializeAcquisition(void *h)
{
    return vexaacq_OpenDevice(h, 0);
}
int vexaacq_GetFrameSize(void *)
{
    return 0;
}
int vexaacq_GetFrameWidth(void *)
{
    return 0;
}
int vexaacq_GetFrameHeight(void *)
{
    return 0;
}
int vexaacq_GetFrameBands(void *)
{
    return 0;
}
int vexaacq_GetFrameDataType(void *, int)
{
    return VEXAACQ_TYPE_UINT16;
}
int vexaacq_GetFrameDataLayout(void *, int)
{
    return VEXAACQ_LAYOUT_BIP;
}
int vexaacq_StartAcquisition(void *h)
{
    return vexaacq_OpenDevice(h, 0);
}
int vexaacq_StopAcquisition(void *h)
{
    return instance(h)->ok();
}
int vexaacq_GetFrame(void *h, void *, uint64_t *, int)
{
    return vexaacq_OpenDevice(h, 0);
}
int vexaacq_SetExposure(void *h, double)
{
    return vexaacq_OpenDevice(h, 0);
}
int vexaacq_GetExposure(void *h, double *)
{
    return vexaacq_OpenDevice(h, 0);
}
int vexaacq_SetFrameRate(void *h, double)
{
    return vexaacq_OpenDevice(h, 0);
}
int vexaacq_GetFrameRate(void *h, double *)
{
    return vexaacq_OpenDevice(h, 0);
}
// A null command is treated as an empty text and ends as unknown. The pointers are untyped: both
// file commands take a path first and their output buffer second.
int vexaacq_ExecuteCommand(void *h, const char *command, void *first, void *second, void *)
{
    Instance &in = *instance(h);
    const std::string text = command ? command : "";
    if (text == "Cubert:FillMetaData")
        return fillMetaData(in, static_cast<const char *>(first), static_cast<uint32_t *>(second));
    if (text == "Cubert:loadSpectralCube")
        return loadCube(in, static_cast<const char *>(first), static_cast<uint16_t *>(second));
    // Accepted without effect, so a caller that sets a distance is not stopped by an error.
    if (text == "Cubert:Set Camera.Distance")
        return in.ok();
    return in.fail(-8, "Unknown command: " + text);
}
}
