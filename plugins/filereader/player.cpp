// Plays recorded ENVI cubes back as camera frames: one line per frame for line-scan projects, the whole cube per
// frame for snapshot projects, at the set frame rate or as fast as frames are asked for. Files are named with
// "filereader:Set Files" (";"-joined) and played in turn, starting over after the last. A header is paired with its
// data file as the workbench's image readers pair them; a compressed scan is expanded into memory once.
#define VEXAACQ_DECLARE_EXPORTS
#include "acquisition/vexaacq_plugin.h"
#include "images/vexa_scan_data.h"
#include "vexaacq_error_state.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// Turns ENVI files into frames in two stages. Setting the files runs openCube on each, which
// parses the header, finds the data file, checks its size and leaves a Cube that says where the
// samples lie. Once the device is open and files are set, the caller initializes, starts and
// fetches frames; Player keeps these stages and a cursor of cube and line. vexaacq_GetFrame turns
// the cursor into a byte offset, takes the samples from the expanded copy or through readAt, swaps
// their bytes if needed and moves the cursor on.
struct Cube {
    std::string dataPath;
    int samples = 0, lines = 0, bands = 0;
    int type = 0;   // interface type code
    int layout = 0; // interface layout code
    bool swap = false;
    int64_t offset = 0;
    std::vector<double> wavelengths;
    // A compressed scan, expanded into memory (BIL uint16, 0 outside its mask); empty for a cube read from its file.
    std::vector<uint16_t> expanded;
};

// What a compressed scan may expand to in memory.
const int64_t kMaxExpandedBytes = int64_t(4) << 30;

// Anything but float32 counts as two bytes, which holds because openCube admits only uint16 and
// float32.
int sampleBytes(int type)
{
    return type == VEXAACQ_TYPE_FLOAT32 ? 4 : 2;
}

// Gives -1 for a missing path and for anything that is no regular file, such as a directory, so
// callers test for existence by the sign.
int64_t fileSize(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return int64_t(st.st_size);
}

std::string lower(std::string s)
{
    // tolower is undefined for negative values other than EOF, which a plain char above 127 may
    // have, hence the cast.
    for (char &c : s)
        c = char(std::tolower((unsigned char)c));
    return s;
}

// Also takes off the carriage return of Windows line ends. Text of nothing but white space becomes
// empty.
std::string trim(const std::string &s)
{
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return std::string();
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Only s is converted, so tail must be given in lower case. Scan.HDR then matches .hdr.
bool endsWith(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && lower(s.substr(s.size() - tail.size())) == tail;
}

// Reads the compressed block of a scan whose header gave the cube's geometry, and expands it into the cube's
// memory. False with a reason.
bool expandCompressed(const std::string &data, Cube &cube, std::string &error)
{
    if (cube.type != VEXAACQ_TYPE_UINT16 || cube.layout != VEXAACQ_LAYOUT_BIL) {
        error = data + ": a compressed scan holds uint16 samples in BIL";
        return false;
    }
    // openCube has limited both factors to 2^24 and made sure that they and the band count are
    // positive, so this cannot overflow and the division below is defined.
    const int64_t plane = int64_t(cube.samples) * cube.lines;
    const int64_t bytes = fileSize(data);
    if (bytes < 0) {
        error = "No compressed cube file " + data;
        return false;
    }
    // Both checked before anything is allocated: the expanded cube by division, the block by its file's size.
    if (plane > kMaxExpandedBytes / 2 / cube.bands || bytes > kMaxExpandedBytes) {
        // The limit amounts to 2^31 samples of two bytes; with 200 bands, up to 10,737,418 pixels
        // pass.
        error = data + " is too large to expand in memory";
        return false;
    }
    std::vector<char> block;
    // Both large buffers are allocated inside this block, so running out of memory becomes an
    // ordinary error instead of an exception leaving through the C interface.
    try {
        // Sized before the file is opened, so a failed allocation cannot leave the file open.
        block.resize(size_t(bytes));
        std::FILE *f = std::fopen(data.c_str(), "rb");
        const bool read = f && std::fread(block.data(), 1, block.size(), f) == block.size();
        if (f)
            std::fclose(f);
        if (!read) {
            error = "Cannot read " + data;
            return false;
        }
        // The block brings its own geometry, which must equal the header's, since the buffer is
        // sized and the frames are cut by the header's numbers. view is looked at only after the
        // open has succeeded.
        vexa_vnz_block view;
        if (vexa_vnz_open(block.data(), bytes, &view) != VEXA_VNZ_OK || view.width != cube.samples ||
            view.lines != cube.lines || view.bands != cube.bands || !vexa_vnz_pixels_fit(&view)) {
            error = data + " is no compressed block of the header's cube";
            return false;
        }
        if (!vexa_vnz_mask_known(view.mask, view.mask_bytes)) {
            error = data + ": " VEXA_VNZ_UNKNOWN_MASK_TEXT;
            return false;
        }
        cube.expanded.assign(size_t(plane * cube.bands), 0);
        vexa_vnz_expand_bil(&view, cube.expanded.data());
    } catch (const std::bad_alloc &) {
        error = data + " is too large to expand in memory";
        return false;
    }
    // Frames are now cut from the expanded copy, which begins with its first sample and holds
    // native numbers, so the header's offset and byte order must no longer be applied.
    cube.offset = 0;
    cube.swap = false;
    cube.dataPath = data;
    return true;
}

// Reads the header and finds the data file of path (a header or a data file). False with a reason.
bool openCube(const std::string &path, Cube &cube, std::string &error)
{
    std::string header, data;
    const bool picked = endsWith(path, ".hdr");
    if (picked) {
        header = path;
    } else {
        data = path;
        // A header named after the full file name comes first, then one with the suffix replaced:
        // scan.raw tries scan.raw.hdr and falls back to scan.hdr.
        header = fileSize(path + ".hdr") >= 0 ? path + ".hdr" : path.substr(0, path.rfind('.')) + ".hdr";
    }
    const int64_t headerBytes = fileSize(header);
    if (headerBytes < 0) {
        error = "No ENVI header and data file for " + path;
        return false;
    }
    // Bounds the allocation below, since the whole header is read into memory.
    if (headerBytes > (1 << 20)) {
        error = header + " is too large for an ENVI header";
        return false;
    }
    std::FILE *f = std::fopen(header.c_str(), "rb");
    if (!f) {
        error = "Cannot open " + header;
        return false;
    }
    std::string text(size_t(headerBytes), '\0');
    const size_t got = std::fread(&text[0], 1, text.size(), f);
    std::fclose(f);
    // Cuts the buffer to the bytes that were read, so none of its filler zeros are parsed.
    text.resize(got);
    if (text.compare(0, 4, "ENVI") != 0) {
        error = header + " is not an ENVI header";
        return false;
    }
    int enviType = 0, byteOrder = 0;
    bool compressed = false;
    std::string interleave;
    size_t pos = 0;
    // pos stands at the start of a line on each round. A line without an equals sign, such as the
    // opening ENVI, is skipped, and the loop ends when no equals sign is left.
    while (pos < text.size()) {
        size_t eq = text.find('=', pos);
        size_t nl = text.find('\n', pos);
        if (eq == std::string::npos)
            break;
        if (nl != std::string::npos && nl < eq) {
            pos = nl + 1;
            continue;
        }
        const std::string key = lower(trim(text.substr(pos, eq - pos)));
        std::string value;
        size_t next;
        const size_t start = text.find_first_not_of(" \t", eq + 1);
        // A value in braces may span lines and contain equals signs, so it is taken whole up to
        // the closing brace. Read line by line, its contents could be mistaken for keys.
        if (start != std::string::npos && text[start] == '{') {
            const size_t close = text.find('}', start);
            if (close == std::string::npos) {
                error = header + ": unclosed {";
                return false;
            }
            value = text.substr(start + 1, close - start - 1);
            next = text.find('\n', close);
        } else {
            next = nl;
            value = trim(text.substr(eq + 1, (nl == std::string::npos ? text.size() : nl) - eq - 1));
        }
        // Converted for every entry, whatever its key. Text that starts with no number gives 0,
        // which matters only to the keys that use it.
        const long number = std::strtol(value.c_str(), nullptr, 10);
        // The upper limits are applied while the number is still a long, so a huge one fits into
        // an int, and they keep samples x lines within 2^48.
        if (key == "samples")
            cube.samples = int(std::min<long>(number, 1 << 24));
        else if (key == "lines")
            cube.lines = int(std::min<long>(number, 1 << 24));
        else if (key == "bands")
            cube.bands = int(std::min<long>(number, 1 << 16));
        else if (key == "data type")
            enviType = int(number);
        else if (key == "interleave")
            interleave = lower(trim(value));
        else if (key == "header offset")
            cube.offset = number;
        else if (key == "byte order")
            byteOrder = int(number);
        else if (key == ";vexacompressedimage")
            compressed = number != 0;
        else if (key == "wavelength") {
            // Collects numbers until strtod finds none. Beyond 65536, the same limit as for bands,
            // they are still read but no longer stored.
            const char *p = value.c_str();
            char *end = nullptr;
            for (;;) {
                const double w = std::strtod(p, &end);
                if (end == p)
                    break;
                if (cube.wavelengths.size() < 65536)
                    cube.wavelengths.push_back(w);
                p = end;
                while (*p == ',' || *p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')
                    ++p;
            }
        }
        pos = next == std::string::npos ? text.size() : next + 1;
    }
    // ENVI codes uint16 as 12 and float32 as 4. A 0 marks what cannot be played and is refused
    // below.
    cube.type = enviType == 12 ? VEXAACQ_TYPE_UINT16 : enviType == 4 ? VEXAACQ_TYPE_FLOAT32 : 0;
    // BSQ is refused with the rest: a line frame is read as one run of bytes, and in BSQ the bands
    // of a line lie apart.
    cube.layout = interleave == "bil" ? VEXAACQ_LAYOUT_BIL : interleave == "bip" ? VEXAACQ_LAYOUT_BIP : 0;
    if (!cube.type || !cube.layout) {
        error = header + ": only uint16 and float32 cubes in BIL or BIP are played back";
        return false;
    }
    // From here on the sizes are positive, which the divisions by plane and by the band count rely
    // on.
    if (cube.samples <= 0 || cube.lines <= 0 || cube.bands <= 0 || cube.offset < 0) {
        error = header + ": no valid geometry";
        return false;
    }
    // In ENVI headers, byte order 1 means big-endian.
    cube.swap = byteOrder == 1;
    // A list of another length cannot be matched to the bands, so it is dropped and the cube plays
    // without wavelengths.
    if (cube.wavelengths.size() != size_t(cube.bands))
        cube.wavelengths.clear();
    const int64_t plane = int64_t(cube.samples) * cube.lines;
    // A picked header leads to the .vnz file of the same name, a picked data file is used as it
    // is. expandCompressed makes its own size checks, so those for plain files below do not apply.
    if (compressed)
        return expandCompressed(picked ? header.substr(0, header.size() - 4) + ".vnz" : data, cube, error);
    if (picked) {
        // As the workbench's readers find it: the generic suffix, else the one file named like the header whose
        // size is the header's (the recorders' ".vnf" among them).
        const std::string base = header.substr(0, header.size() - 4);
        char found[4096];
        // The most samples that could follow the offset within 64 bits. Comparing by division
        // before multiplying keeps the expected size given to the search from overflowing.
        const int64_t room = (INT64_MAX - cube.offset) / sampleBytes(cube.type);
        if (fileSize(base + ".raw") >= 0)
            data = base + ".raw";
        else if (room / plane >= cube.bands &&
                 vexa_find_envi_data_file(base.c_str(), cube.offset + plane * cube.bands * sampleBytes(cube.type),
                                          found, sizeof found) == 1)
            data = found;
        else {
            error = "No ENVI header and data file for " + path;
            return false;
        }
    }
    // The data file must hold every sample the header promises; checked before anything is allocated, by
    // division, since the header's product of sizes can pass the 64-bit range.
    const int64_t bytes = fileSize(data);
    // A missing file has -1 bytes, which is below any accepted offset, so it becomes -1 here and
    // fails the next test.
    const int64_t room = bytes < cube.offset ? -1 : (bytes - cube.offset) / sampleBytes(cube.type);
    // Example: 100 samples, 50 lines and 20 bands of uint16 at offset 0 make a plane of 5000. A
    // file of 199,999 bytes has room for 99,999 samples, the division gives 19 and it is refused;
    // 200,000 bytes give 20 and pass. Extra bytes at the end are accepted.
    if (room < plane || room / plane < cube.bands) {
        error = data + " holds fewer samples than its header says";
        return false;
    }
    cube.dataPath = data;
    return true;
}

// One playback session. open, initialized and streaming mark how far the caller has come, cube and
// line point at the next frame, and index is the number it will get. The session owns file and
// closes it when destroyed, so it must not be copied.
struct Player : vexaacq_common::ErrorState {
    std::string text;
    std::vector<Cube> cubes;
    bool snapshot = false, timed = true, resetOnStart = true, open = false, initialized = false, streaming = false;
    double exposure = 4.0, frameRate = 100.0;
    size_t cube = 0;
    int line = 0;
    uint64_t index = 0;
    std::FILE *file = nullptr;
    // The entry of cubes that file was opened for. size_t(-1) matches none and so forces an open.
    size_t fileCube = size_t(-1);
    // The moment the next frame is due in timed playback.
    std::chrono::steady_clock::time_point next;

    ~Player()
    {
        if (file)
            std::fclose(file);
    }
    // Stands for all cubes in questions of geometry; the list must not be empty.
    const Cube &first() const { return cubes.front(); }
    // One line, or the whole cube in snapshot mode: 640 samples with 200 bands of uint16 make
    // 256,000 bytes per line. The product cannot overflow, because openCube has checked it against
    // a real file size or the memory limit.
    int64_t frameBytes() const
    {
        if (cubes.empty())
            return 0;
        const Cube &c = first();
        return int64_t(c.samples) * (snapshot ? c.lines : 1) * c.bands * sampleBytes(c.type);
    }
};

int initErrorCode = 0;
std::string initErrorMessage;

Player *player(void *h)
{
    return static_cast<Player *>(h);
}

// Keeps the current cube's file open from frame to frame and opens another only when the cursor
// has moved to a different cube. fseeko is used because its offset type can be wider than fseek's
// long. A short read counts as a failure.
bool readAt(Player &p, int64_t offset, void *buffer, int64_t bytes)
{
    if (p.fileCube != p.cube) {
        if (p.file)
            std::fclose(p.file);
        p.file = std::fopen(p.cubes[p.cube].dataPath.c_str(), "rb");
        p.fileCube = p.cube;
    }
    return p.file && fseeko(p.file, offset, SEEK_SET) == 0 &&
           std::fread(buffer, 1, size_t(bytes), p.file) == size_t(bytes);
}

// Reverses the bytes of each sample in place, so with size 2 the bytes 01 02 become 02 01.
void swapSamples(void *buffer, int64_t bytes, int size)
{
    unsigned char *b = static_cast<unsigned char *>(buffer);
    for (int64_t i = 0; i + size <= bytes; i += size)
        std::reverse(b + i, b + i + size);
}

} // namespace

extern "C" {

void *vexaacq_Init(const char *)
{
    initErrorCode = 0;
    return new Player;
}
int vexaacq_GetErrorCode(void *h)
{
    return h ? player(h)->errorCode : initErrorCode;
}
const char *vexaacq_GetErrorMsg(void *h)
{
    return h ? player(h)->errorMessage.c_str() : initErrorMessage.c_str();
}
const char *vexaacq_GetAPIVersion(int *major, int *minor, int *patch)
{
    *major = 1;
    *minor = 7;
    *patch = 0;
    return "vexaacq file reader 1.7.0";
}
int vexaacq_Release(void *h)
{
    delete player(h);
    return 0;
}
int vexaacq_ScanDevices(void *h)
{
    return player(h)->ok();
}
int vexaacq_GetDeviceCount(void *)
{
    return 1;
}
const char *vexaacq_GetDeviceName(void *h, int index)
{
    return index == 0 ? "File reader" : (player(h)->fail(-2, "No such device"), nullptr);
}
int vexaacq_OpenDevice(void *h, int index)
{
    if (index != 0)
        return player(h)->fail(-2, "No such device");
    player(h)->open = true;
    return player(h)->ok();
}
int vexaacq_CloseDevice(void *h, int)
{
    Player *p = player(h);
    // Closing takes back the later stages as well, so a reopened device has to be initialized and
    // started again. The list of files stays.
    p->open = p->initialized = p->streaming = false;
    return p->ok();
}
int vexaacq_DeviceIsSnapshot(void *h)
{
    return player(h)->snapshot ? 1 : 0;
}
int vexaacq_InitializeAcquisition(void *h)
{
    Player *p = player(h);
    if (!p->open)
        return p->fail(-3, "Device not open");
    if (p->cubes.empty())
        return p->fail(-4, "No files to play back");
    // vexaacq_GetFrame sizes the frames of every file by the first one, so a file that differs
    // would be cut in the wrong places. In line mode the number of lines may differ, since it only
    // decides when the next file begins.
    for (const Cube &c : p->cubes)
        if (c.samples != p->first().samples || c.bands != p->first().bands || c.type != p->first().type ||
            c.layout != p->first().layout || (p->snapshot && c.lines != p->first().lines))
            return p->fail(-5, "The files differ in geometry, type or interleave");
    // vexaacq_GetFrameSize returns the size as an int, which could not hold more.
    if (p->frameBytes() > INT32_MAX)
        return p->fail(-6, "A frame would be larger than the interface can describe");
    p->initialized = true;
    return p->ok();
}
int vexaacq_GetFrameSize(void *h)
{
    return int(player(h)->frameBytes());
}
int vexaacq_GetFrameWidth(void *h)
{
    return player(h)->cubes.empty() ? 0 : player(h)->first().samples;
}
// The height follows the mode: a line-scan frame is one line high, whatever the file holds.
int vexaacq_GetFrameHeight(void *h)
{
    Player *p = player(h);
    return p->cubes.empty() ? 0 : p->snapshot ? p->first().lines : 1;
}
int vexaacq_GetFrameBands(void *h)
{
    return player(h)->cubes.empty() ? 0 : player(h)->first().bands;
}
int vexaacq_GetFrameDataType(void *h, int)
{
    return player(h)->cubes.empty() ? 0 : player(h)->first().type;
}
int vexaacq_GetFrameDataLayout(void *h, int)
{
    return player(h)->cubes.empty() ? 0 : player(h)->first().layout;
}
int vexaacq_CanReturnWavelengths(void *h)
{
    return !player(h)->cubes.empty() && !player(h)->first().wavelengths.empty();
}
// Answers from the first file's list, and writes nm only on success.
int vexaacq_GetFrameWavelength(void *h, int band, double *nm)
{
    Player *p = player(h);
    if (p->cubes.empty() || band < 0 || size_t(band) >= p->first().wavelengths.size())
        return p->fail(-7, "No wavelength for band " + std::to_string(band));
    *nm = p->first().wavelengths[size_t(band)];
    return p->ok();
}
int vexaacq_StartAcquisition(void *h)
{
    Player *p = player(h);
    if (!p->initialized)
        return p->fail(-8, "Acquisition not initialized");
    // With resetOnStart off, playback goes on with the cube, line and frame number at which it
    // stopped.
    if (p->resetOnStart) {
        p->cube = 0;
        p->line = 0;
        p->index = 0;
    }
    // Makes the first frame due at once, so time spent stopped does not count towards the pace.
    p->next = std::chrono::steady_clock::now();
    p->streaming = true;
    return p->ok();
}
int vexaacq_StopAcquisition(void *h)
{
    player(h)->streaming = false;
    return player(h)->ok();
}
// buffer must have room for the bytes that vexaacq_GetFrameSize reports. A failed read returns
// before cube, line and index move, so the following call asks for the same frame.
int vexaacq_GetFrame(void *h, void *buffer, uint64_t *frameIndex, int timeoutMs)
{
    Player *p = player(h);
    if (!p->streaming)
        return p->fail(-9, "Not streaming");
    if (p->timed && p->frameRate > 0) {
        const auto now = std::chrono::steady_clock::now();
        // A frame due later than the caller will wait is not consumed. With 10 ms to go and a
        // timeout of 4, the call sleeps 4 ms and fails, but next stays, so a later call can still
        // get the frame.
        if (p->next - now > std::chrono::milliseconds(timeoutMs)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
            return p->fail(-10, "Timeout waiting for the next frame");
        }
        std::this_thread::sleep_until(p->next);
        // Counts from the due time when the caller is early and from now when it is late. At 100
        // frames per second, a frame due at 100 ms and asked for at 95 puts the next at 110. Asked
        // for at 130, it puts the next at 140, so missed frames are not made up in a burst.
        p->next = std::max(p->next, now) + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(1.0 / p->frameRate));
    }
    const Cube &c = p->cubes[p->cube];
    const int64_t bytes = p->frameBytes();
    const int64_t offset = c.offset + (p->snapshot ? 0 : int64_t(p->line) * bytes);
    if (!c.expanded.empty())
        std::memcpy(buffer, reinterpret_cast<const char *>(c.expanded.data()) + offset, size_t(bytes));
    else if (!readAt(*p, offset, buffer, bytes))
        return p->fail(-11, "Cannot read " + c.dataPath);
    // Done in the caller's buffer after the copy, so the source is left as it was.
    if (c.swap)
        swapSamples(buffer, bytes, sampleBytes(c.type));
    *frameIndex = p->index++;
    // In snapshot mode the first test already holds, so line is not counted and each frame moves
    // on to the next cube. Otherwise that happens after the cube's last line. The remainder leads
    // from the last cube back to 0, while index keeps counting.
    if (p->snapshot || ++p->line >= c.lines) {
        p->line = 0;
        p->cube = (p->cube + 1) % p->cubes.size();
    }
    return p->ok();
}
// The value is kept for vexaacq_GetExposure only; the recorded samples are not scaled by it.
int vexaacq_SetExposure(void *h, double ms)
{
    player(h)->exposure = ms;
    return player(h)->ok();
}
int vexaacq_GetExposure(void *h, double *ms)
{
    *ms = player(h)->exposure;
    return player(h)->ok();
}
int vexaacq_SetFrameRate(void *h, double fps)
{
    // Written as a negation so that NaN is refused too. vexaacq_GetFrame divides by this rate.
    if (!(fps > 0))
        return player(h)->fail(-12, "The frame rate must be positive");
    player(h)->frameRate = fps;
    return player(h)->ok();
}
int vexaacq_GetFrameRate(void *h, double *fps)
{
    *fps = player(h)->frameRate;
    return player(h)->ok();
}
// The three pointers are untyped, so the caller must pass what the command's text implies: a bool,
// a zero-terminated list of files, or ints.
int vexaacq_ExecuteCommand(void *h, const char *command, void *first, void *second, void *third)
{
    Player *p = player(h);
    const std::string text = command ? command : "";
    // Shared by the switches: copies the caller's bool into the given field and refuses a null
    // pointer.
    auto flag = [&](bool &target) {
        if (!first)
            return p->fail(-13, text + ": no value");
        target = *static_cast<bool *>(first);
        return p->ok();
    };
    if (text == "filereader:Set Files") {
        if (!first)
            return p->fail(-13, text + ": no value");
        // Collected aside and moved into the player only after every file has opened, so a failed
        // call leaves the previous list in place.
        std::vector<Cube> cubes;
        std::string list = static_cast<const char *>(first);
        size_t pos = 0;
        while (pos <= list.size()) {
            // With no further semicolon, find gives npos, which min turns into the end of the
            // list. For a.hdr;b.hdr, 11 characters long, pos goes from 0 to 6 to 12, which ends
            // the loop.
            const size_t semi = std::min(list.find(';', pos), list.size());
            const std::string name = list.substr(pos, semi - pos);
            pos = semi + 1;
            // Doubled or trailing semicolons are passed over; a list of nothing else ends in the
            // error below.
            if (name.empty())
                continue;
            Cube cube;
            std::string error;
            if (!openCube(name, cube, error))
                return p->fail(-14, error);
            cubes.push_back(std::move(cube));
        }
        if (cubes.empty())
            return p->fail(-14, "No files given");
        p->cubes = std::move(cubes);
        p->cube = 0;
        p->line = 0;
        // Cube 0 may now be another file. Without this, readAt would take the file still open for
        // the right one and go on reading the old recording.
        p->fileCube = size_t(-1);
        return p->ok();
    }
    if (text == "filereader:Set Camera.Snapshot")
        return flag(p->snapshot);
    // Without a place for the answer the test fails, and the call ends as an unknown command.
    if (text == "filereader:Get Camera.Snapshot" && first) {
        *static_cast<bool *>(first) = p->snapshot;
        return p->ok();
    }
    if (text == "filereader:Set Timed")
        return flag(p->timed);
    if (text == "filereader:Set ResetOnStart")
        return flag(p->resetOnStart);
    if (text == "filereader:Set PreloadCubes") {
        (void)second; // frames are read from the file as they are asked for; preloading is not needed
        return p->ok();
    }
    if (text == "filereader:Set Resampling.BackendDevice")
        return p->ok();
    // No sensor window: the recorded frame is the only one offered and accepted, so that tools which set a region
    // of interest (the benchmark) run on the recording at its full size.
    if (text.rfind("filereader:", 0) == 0 && text.find(" ROI.") != std::string::npos) {
        if (p->cubes.empty())
            return p->fail(-17, "No files given");
        const Cube &c = p->cubes[p->cube];
        int *a = static_cast<int *>(first), *b = static_cast<int *>(second), *n = static_cast<int *>(third);
        // A command that lacks one of its pointers matches none of the cases and falls through to
        // the unknown-command error.
        const bool two = a && b, three = two && n;
        // All three answers are the sample count, so the full width is the only one on offer; the
        // spectral case below does the same with the bands.
        if (text == "filereader:Get ROI.SpatialRequirements" && three) {
            *a = *b = *n = c.samples;
            return p->ok();
        }
        if (text == "filereader:Get ROI.SpectralRequirements" && three) {
            *a = *b = *n = c.bands;
            return p->ok();
        }
        if (text == "filereader:Get ROI.Size" && two) {
            *a = c.samples;
            *b = c.bands;
            return p->ok();
        }
        if (text == "filereader:Get ROI.Origin" && two) {
            *a = *b = 0;
            return p->ok();
        }
        // Two pairs are accepted, 0 with 0 and -1 with -1, and neither is stored, since the origin
        // stays at 0.
        if (text == "filereader:Set ROI.Origin" && two)
            return (*a == 0 && *b == 0) || (*a == -1 && *b == -1) ? p->ok()
                                                                  : p->fail(-17, "The recording has no other ROI");
        if (text == "filereader:Set ROI.Size" && two)
            return *a == c.samples && *b == c.bands ? p->ok() : p->fail(-17, "The recording has no other ROI");
    }
    return p->fail(-15, "Unknown command: " + text);
}
int vexaacq_SetResampling(void *h, int enable)
{
    // Switching resampling off succeeds because it is never on; the wavelength settings below are
    // accepted and ignored.
    if (enable)
        return player(h)->fail(-16, "The file reader plays the recorded bands only");
    return player(h)->ok();
}
int vexaacq_SetResamplingWavelengthCount(void *h, int)
{
    return player(h)->ok();
}
int vexaacq_SetResamplingWavelength(void *h, int, double)
{
    return player(h)->ok();
}
}
