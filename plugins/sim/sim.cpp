// A simulated camera, scripted by vexaacq_sim.json in the folder it is initialised with, that writes every call
// it receives to vexaacq_sim.log in the same folder. One source serves every family: each built variant exports
// only its family's entries (a version script hides the rest), so the binding sees exactly what a maker's
// library of that family would offer.
#define VEXAACQ_DECLARE_EXPORTS
#include "acquisition/vexaacq_plugin.h"
#include "vexaacq_error_state.h"
#include "vexaacq_json.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using vexaacq_json::Value;

namespace {

struct Failure {
    int code = 0;
    std::string message;
};

// Reasons of the last failed Init, where GetErrorCode and GetErrorMsg find them with a null handle.
int initErrorCode = 0;
std::string initErrorMessage;

struct Sim : vexaacq_common::ErrorState {
    std::string folder;
    Value script;
    std::string versionText = "vexaacq sim 1.13.0";
    bool nullVersionText = false;
    int major = 1, minor = 13, patch = 0;
    std::vector<std::string> devices{"Simulated camera"};
    int width = 8, height = 1, bands = 4, dataType = VEXAACQ_TYPE_UINT16, layout = VEXAACQ_LAYOUT_BIL;
    std::string pixelFormat = "Mono16";
    std::string pattern = "ramp";
    double constant = 0;
    std::vector<double> wavelengths;
    double exposure = 4.0, frameRate = 100.0;
    double exposureTaken = -1.0; // when set, the exposure the camera reports whatever it was asked for
    bool open = false, initialized = false, streaming = false;
    uint64_t calls = 0, delivered = 0, lastIndex = 0;
    std::vector<double> indices, failAt, timeoutAt;
    long frameLimit = -1;
    long waitFirst = 0; // pulls answered -1 (no cube ready yet) before the first frame
    // With a period, frame n of a stream is not delivered before start + (n + 1) periods, as a camera running at
    // a fixed line rate would deliver it; benchmarks time against this known rate.
    double framePeriodMs = 0;
    std::chrono::steady_clock::time_point streamStart;
    uint64_t streamDelivered = 0;
    // A camera that needs this long after the start for its first cube, on the camera's own clock, which runs
    // clockRate times as fast as real time so that slow starts take a fraction of a second in tests.
    double firstAfterMs = 0, clockRate = 1.0;
    int resampleCount = 0;
    std::vector<double> resampleTargets;
    // With "roi": true the frame is a window onto a sensor of the scripted width and bands: x and width along the
    // line, y and height along the spectrum. Samples keep their sensor coordinates.
    bool roi = false;
    int sensorWidth = 0, sensorBands = 0, roiX = 0, roiY = 0;
    std::vector<double> sensorWavelengths;
    // Synthetic scenes with a known answer, chosen by "scene": {"kind": ...}:
    //  "focus": bars of sceneLow and sceneHigh, period barPeriod pixels, whose edges ramp over
    //    1 + blurPerUnit x |focus - bestFocus| pixels, so any sharpness measure peaks at bestFocus; a snapshot
    //    cube carries the bars at full contrast only on targetRow, fading towards the other rows;
    //  "white": a white tile of sceneLow + countsPerMs x exposure, clipped at saturation;
    //  "circle": a dark disc (sceneLow on sceneHigh) circleWidth pixels wide and circleHeight frames tall that
    //    begins circleStart frames after the stream started, as a line-scan camera sees it pass.
    std::string scene;
    double focus = 0, bestFocus = 0, blurPerUnit = 1, barPeriod = 16, sceneLow = 0, sceneHigh = 1000;
    double countsPerMs = 100, saturation = 4095;
    int targetRow = 0;
    double circleStart = 0, circleWidth = 0, circleHeight = 0;
    uint64_t streamFrames = 0; // frames delivered since the stream started
    // A closed shutter shows the dark level, whatever the scene.
    bool shutterOpen = true;
    double darkLevel = 0;
    std::string text; // returned texts stay valid until the next call
    std::FILE *log = nullptr;

    ~Sim()
    {
        if (log)
            std::fclose(log);
    }
    void note(const char *format, ...)
    {
        if (!log)
            return;
        va_list args;
        va_start(args, format);
        std::vfprintf(log, format, args);
        va_end(args);
        std::fputc('\n', log);
        std::fflush(log);
    }
    // A failure the script asks for on this entry, or 0.
    int scripted(const char *entry)
    {
        const Value *fails = script.get("fail");
        const Value *f = fails ? fails->get(entry) : nullptr;
        if (!f)
            return ok();
        return fail(f->integer("code", -1), f->str("message", std::string(entry) + " failed"));
    }
    int sampleBytes() const
    {
        switch (dataType) {
        case VEXAACQ_TYPE_FLOAT32:
            return 4;
        case VEXAACQ_TYPE_UINT8:
            return 1;
        case VEXAACQ_TYPE_FLOAT64:
            return 8;
        case VEXAACQ_TYPE_UINT32:
            return 4;
        default:
            return 2;
        }
    }
    bool packed() const { return pixelFormat == "Mono12Packed"; }
    int64_t frameBytes() const
    {
        if (packed())
            return int64_t(height) * bands * (width / 2) * 3;
        return int64_t(width) * height * bands * sampleBytes();
    }
};

bool contains(const std::vector<double> &list, uint64_t n)
{
    for (double v : list)
        if (v == double(n))
            return true;
    return false;
}

std::vector<double> numbers(const Value *v)
{
    std::vector<double> out;
    if (v && v->kind == Value::Array)
        for (const Value &item : v->items)
            if (item.kind == Value::Number)
                out.push_back(item.number);
    return out;
}

bool load(Sim &sim, std::string &error)
{
    const std::string path = sim.folder + "/vexaacq_sim.json";
    std::FILE *probe = std::fopen(path.c_str(), "rb");
    if (!probe)
        return true; // no script: the defaults
    std::fclose(probe);
    if (!vexaacq_json::readFile(path, sim.script, error))
        return false;
    const Value &s = sim.script;
    if (s.kind != Value::Object) {
        error = "the script is not a JSON object";
        return false;
    }
    const std::vector<double> version = numbers(s.get("version"));
    if (version.size() == 3) {
        sim.major = vexaacq_json::clamped<int>(version[0]);
        sim.minor = vexaacq_json::clamped<int>(version[1]);
        sim.patch = vexaacq_json::clamped<int>(version[2]);
    }
    if (const Value *t = s.get("versionText"))
        sim.nullVersionText = t->kind == Value::Null;
    sim.versionText = s.str("versionText", "vexaacq sim " + std::to_string(sim.major) + "." +
                                               std::to_string(sim.minor) + "." + std::to_string(sim.patch));
    if (const Value *d = s.get("devices"); d && d->kind == Value::Array) {
        sim.devices.clear();
        for (const Value &name : d->items)
            sim.devices.push_back(name.text);
    }
    sim.width = s.integer("width", sim.width);
    sim.height = s.integer("height", sim.height);
    sim.bands = s.integer("bands", sim.bands);
    sim.dataType = s.integer("dataType", sim.dataType);
    sim.layout = s.integer("layout", sim.layout);
    sim.pixelFormat = s.str("pixelFormat", sim.pixelFormat);
    sim.exposure = s.num("exposure", sim.exposure);
    sim.exposureTaken = s.num("exposureTaken", sim.exposureTaken);
    sim.frameRate = s.num("frameRate", sim.frameRate);
    sim.clockRate = s.num("clockRate", sim.clockRate);
    if (!(sim.clockRate > 0.0 && sim.clockRate <= 1e6)) {
        error = "the script's clock rate is out of range";
        return false;
    }
    // Geometry from the script sizes every frame the caller allocates: refuse what no camera would deliver.
    if (sim.width < 1 || sim.height < 1 || sim.bands < 1 || sim.width > 65536 || sim.height > 65536 ||
        sim.bands > 4096 || sim.frameBytes() > (int64_t(1) << 30) || (sim.packed() && sim.width % 2 != 0)) {
        error = "the script's frame geometry is out of range";
        return false;
    }
    if (const Value *frames = s.get("frames")) {
        sim.pattern = frames->str("pattern", sim.pattern);
        sim.constant = frames->num("value", 0);
        sim.indices = numbers(frames->get("indices"));
        sim.failAt = numbers(frames->get("failAt"));
        sim.timeoutAt = numbers(frames->get("timeoutAt"));
        sim.frameLimit = vexaacq_json::clamped<long>(frames->num("limit", -1));
        sim.waitFirst = vexaacq_json::clamped<long>(frames->num("waitFirst", 0));
        sim.framePeriodMs = std::max(0.0, frames->num("periodMs", 0));
        sim.firstAfterMs = frames->num("firstAfterMs", 0);
    }
    if (const Value *scene = s.get("scene")) {
        sim.scene = scene->str("kind", "");
        sim.focus = scene->num("focus", 0);
        sim.bestFocus = scene->num("bestFocus", 0);
        sim.blurPerUnit = std::max(0.0, scene->num("blurPerUnit", 1));
        sim.barPeriod = std::max(2.0, scene->num("barPeriod", 16));
        sim.sceneLow = scene->num("low", 0);
        sim.sceneHigh = scene->num("high", 1000);
        sim.countsPerMs = scene->num("countsPerMs", 100);
        sim.saturation = scene->num("saturation", 4095);
        sim.targetRow = scene->integer("targetRow", 0);
        sim.circleStart = scene->num("circleStart", 0);
        sim.circleWidth = scene->num("circleWidth", 0);
        sim.circleHeight = scene->num("circleHeight", 0);
        sim.pattern = "scene";
    }
    sim.darkLevel = s.num("darkLevel", 0);
    sim.wavelengths = numbers(s.get("wavelengths"));
    if (sim.wavelengths.empty())
        for (int b = 0; b < sim.bands; ++b)
            sim.wavelengths.push_back(400.0 + 10.0 * b);
    sim.roi = s.flag("roi", false);
    sim.sensorWidth = sim.width;
    sim.sensorBands = sim.bands;
    sim.sensorWavelengths = sim.wavelengths;
    return true;
}

// The sensor window x, y, width x height, refused when it leaves the sensor; the wavelengths follow the bands.
int setWindow(Sim &s, int x, int y, int width, int height)
{
    if (x < 0 || y < 0 || width < 1 || height < 1 || x + int64_t(width) > s.sensorWidth ||
        y + int64_t(height) > s.sensorBands || (s.packed() && width % 2 != 0))
        return s.fail(-15, "ROI outside the sensor");
    s.roiX = x;
    s.roiY = y;
    s.width = width;
    s.bands = height;
    s.wavelengths.clear();
    for (int b = y; b < y + height; ++b)
        s.wavelengths.push_back(size_t(b) < s.sensorWavelengths.size() ? s.sensorWavelengths[size_t(b)] : 0.0);
    return s.ok();
}

// The region-of-interest commands of a sensor window; false when text is none of them.
bool roiCommand(Sim &s, const std::string &verb, void *const pointers[3], int *result)
{
    auto *a = static_cast<int32_t *>(pointers[0]);
    auto *b = static_cast<int32_t *>(pointers[1]);
    auto *c = static_cast<int32_t *>(pointers[2]);
    if (verb == "Get ROI.Size" && a && b) {
        *a = s.width;
        *b = s.bands;
    } else if (verb == "Get ROI.Origin" && a && b) {
        *a = s.roiX;
        *b = s.roiY;
    } else if ((verb == "Get ROI.SpatialRequirements" || verb == "Get ROI.SpectralRequirements") && a && b && c) {
        *a = 1;
        *b = 1;
        *c = verb == "Get ROI.SpatialRequirements" ? s.sensorWidth : s.sensorBands;
    } else if (verb == "Set ROI.Origin" && a && b) {
        // (-1, -1) lifts the origin so that any size of the sensor can be set next.
        if (*a == -1 && *b == -1) {
            s.roiX = s.roiY = 0;
        } else {
            *result = setWindow(s, *a, *b, s.width, s.bands);
            return true;
        }
    } else if (verb == "Set ROI.Size" && a && b) {
        *result = setWindow(s, s.roiX, s.roiY, *a, *b);
        return true;
    } else if (verb == "Set ROI.Spatial" && a && b) {
        *result = setWindow(s, *a, s.roiY, *b, s.bands);
        return true;
    } else if (verb == "Set ROI.Spectral" && a && b) {
        *result = setWindow(s, s.roiX, *a, s.width, *b);
        return true;
    } else {
        return false;
    }
    *result = s.ok();
    return true;
}

Sim *sim(void *handle)
{
    return static_cast<Sim *>(handle);
}

double sceneValue(const Sim &s, int y, int x)
{
    if (s.scene == "white")
        return std::min(s.saturation, s.sceneLow + s.countsPerMs * s.exposure);
    if (s.scene == "circle") {
        const double row = double(s.streamFrames) - 1 - s.circleStart;
        if (row < 0 || row >= s.circleHeight || s.circleWidth <= 0)
            return s.sceneHigh;
        const double dx = (x + 0.5 - s.width / 2.0) / (s.circleWidth / 2.0);
        const double dy = (row + 0.5 - s.circleHeight / 2.0) / (s.circleHeight / 2.0);
        return dx * dx + dy * dy <= 1.0 ? s.sceneLow : s.sceneHigh;
    }
    // Focus bars: the signed distance to the nearest edge, ramped over the blur width.
    const double ramp = 1.0 + s.blurPerUnit * std::fabs(s.focus - s.bestFocus);
    const double half = s.barPeriod / 2.0;
    const double phase = std::fmod(x + 0.5, s.barPeriod);
    const double distance = phase < half ? std::min(phase, half - phase) : -std::min(phase - half, s.barPeriod - phase);
    const double level = std::max(-1.0, std::min(1.0, distance / ramp));
    double contrast = 1.0;
    if (s.height > 1)
        contrast = 1.0 - std::min(1.0, std::fabs(double(y - s.targetRow)) / s.height);
    const double mid = (s.sceneLow + s.sceneHigh) / 2.0, amplitude = (s.sceneHigh - s.sceneLow) / 2.0;
    return mid + amplitude * contrast * level;
}

double sampleValue(const Sim &s, uint64_t frame, int b, int y, int x)
{
    if (!s.shutterOpen)
        return s.darkLevel;
    if (s.pattern == "scene")
        return sceneValue(s, y, x);
    if (s.pattern == "constant")
        return s.constant;
    if (s.pattern == "index")
        return double(frame);
    const uint64_t modulo = (s.packed() || s.pixelFormat == "Mono12") ? 4096
                            : s.dataType == VEXAACQ_TYPE_UINT8        ? 256
                                                                      : 65536;
    return double((frame + uint64_t(b) * 31 + uint64_t(y) * 7 + uint64_t(x)) % modulo);
}

// The ramp's 16-bit sample at (b, y, x): sampleValue's sum modulo 65536 is its low 16 bits.
uint16_t rampStart(uint64_t frame, int b, int y, int x)
{
    return uint16_t(frame + uint64_t(b) * 31 + uint64_t(y) * 7 + uint64_t(x));
}

// n samples start, start + step, ... in 16-bit arithmetic, which wraps as the ramp's modulo does, a vector of
// lanes samples at a time: the pull is part of every line the loop benchmarks time. The frame the loop hands over
// has left the core's caches by the next pull, and a store that misses holds its place in the store queue until
// its line comes: 16-byte stores fill that queue with half as many lines as 32-byte ones, so the narrow vectors
// ask for each line aheadLines lines before they write it.
template <typename Lanes, int lanes, int aheadLines = 0>
inline __attribute__((always_inline)) void fillRampOf(uint16_t *p, int n, uint16_t start, uint16_t step)
{
    int i = 0;
    Lanes v, stride;
    for (int k = 0; k < lanes; ++k) {
        v[k] = uint16_t(start + k * step);
        stride[k] = uint16_t(lanes * step);
    }
    if constexpr (aheadLines > 0) {
        constexpr int line = 64 / sizeof(uint16_t);
        for (; i + line <= n; i += line) {
            __builtin_prefetch(p + i + aheadLines * line, 1);
            for (int u = 0; u < line / lanes; ++u) {
                std::memcpy(p + i + u * lanes, &v, sizeof v);
                v += stride;
            }
        }
    }
    for (; i + lanes <= n; i += lanes) {
        std::memcpy(p + i, &v, sizeof v);
        v += stride;
    }
    for (; i < n; ++i)
        p[i] = uint16_t(start + i * step);
}

#if defined(__x86_64__) && defined(__GNUC__)
typedef uint16_t Lanes8 __attribute__((vector_size(16)));
typedef uint16_t Lanes16 __attribute__((vector_size(32)));
[[gnu::noinline]] __attribute__((target("avx2"))) void fillRampAvx2(uint16_t *p, int n, uint16_t start, uint16_t step)
{
    fillRampOf<Lanes16, 16>(p, n, start, step);
}
#endif

// Whether the ramps are written with AVX2: where the processor has it and VEXA_SIMD does not ask for the generic
// path, as for the workbench's own kernels. Asked once per frame, so a test can switch between frames.
bool wideRamps()
{
#if defined(__x86_64__) && defined(__GNUC__)
    const char *forced = std::getenv("VEXA_SIMD");
    return __builtin_cpu_supports("avx2") && !(forced && std::strcmp(forced, "generic") == 0);
#else
    return false;
#endif
}

void fillRamp(uint16_t *p, int n, uint16_t start, uint16_t step, bool wide)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (wide)
        return fillRampAvx2(p, n, start, step);
    fillRampOf<Lanes8, 8, 8>(p, n, start, step);
#else
    (void)wide;
    for (int i = 0; i < n; ++i)
        p[i] = uint16_t(start + i * step);
#endif
}

void writeFrame(const Sim &s, unsigned char *out, uint64_t frame)
{
    if (s.packed()) {
        // Two 12-bit pixels in three bytes, band after band, in the order the workbench unpacks them.
        for (int y = 0; y < s.height; ++y)
            for (int b = 0; b < s.bands; ++b)
                for (int x = 0; x + 1 < s.width; x += 2) {
                    const unsigned p0 =
                        vexaacq_json::clamped<unsigned>(sampleValue(s, frame, b + s.roiY, y, x + s.roiX)) & 0xFFF;
                    const unsigned p1 =
                        vexaacq_json::clamped<unsigned>(sampleValue(s, frame, b + s.roiY, y, x + s.roiX + 1)) & 0xFFF;
                    *out++ = (unsigned char)(p0 >> 4);
                    *out++ = (unsigned char)((p0 & 0xF) | ((p1 & 0xF) << 4));
                    *out++ = (unsigned char)(p1 >> 4);
                }
        return;
    }
    if (s.pattern == "ramp" && s.dataType == VEXAACQ_TYPE_UINT16 && s.layout == VEXAACQ_LAYOUT_BIP &&
        s.pixelFormat != "Mono12") {
        // Whole cubes of snapshot cameras, pixel after pixel: the same values as sampleValue.
        auto *p = reinterpret_cast<uint16_t *>(out);
        const bool wide = wideRamps();
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x, p += s.bands)
                fillRamp(p, s.bands, rampStart(frame, s.roiY, y, x + s.roiX), 31, wide);
        return;
    }
    if (s.pattern == "ramp" && s.dataType == VEXAACQ_TYPE_UINT16 && s.layout == VEXAACQ_LAYOUT_BIL &&
        s.pixelFormat != "Mono12") {
        // The common case in one pass without a pattern test per sample: the same values as sampleValue.
        auto *p = reinterpret_cast<uint16_t *>(out);
        const bool wide = wideRamps();
        for (int y = 0; y < s.height; ++y)
            for (int b = 0; b < s.bands; ++b, p += s.width)
                fillRamp(p, s.width, rampStart(frame, b + s.roiY, y, s.roiX), 1, wide);
        return;
    }
    const int size = s.sampleBytes();
    for (int y = 0; y < s.height; ++y)
        for (int b = 0; b < s.bands; ++b)
            for (int x = 0; x < s.width; ++x) {
                int64_t i;
                if (s.layout == VEXAACQ_LAYOUT_BIP)
                    i = (int64_t(y) * s.width + x) * s.bands + b;
                else if (s.layout == VEXAACQ_LAYOUT_BSQ)
                    i = (int64_t(b) * s.height + y) * s.width + x;
                else
                    i = (int64_t(y) * s.bands + b) * s.width + x;
                const double v = sampleValue(s, frame, b + s.roiY, y, x + s.roiX);
                unsigned char *p = out + i * size;
                switch (s.dataType) {
                case VEXAACQ_TYPE_FLOAT32: {
                    const float f = float(v);
                    std::memcpy(p, &f, 4);
                    break;
                }
                case VEXAACQ_TYPE_FLOAT64:
                    std::memcpy(p, &v, 8);
                    break;
                case VEXAACQ_TYPE_UINT8:
                    *p = vexaacq_json::clamped<unsigned char>(v);
                    break;
                case VEXAACQ_TYPE_UINT32: {
                    const uint32_t u = vexaacq_json::clamped<uint32_t>(v);
                    std::memcpy(p, &u, 4);
                    break;
                }
                default: {
                    const uint16_t u = vexaacq_json::clamped<uint16_t>(v);
                    std::memcpy(p, &u, 2);
                }
                }
            }
}

int copyText(const std::string &text, char *buffer, int size)
{
    if (!buffer || size <= 0)
        return -1;
    const size_t n = std::min(text.size(), size_t(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return 0;
}

// GetAPIVersion has no handle: it answers from the instance created last, which is the one being bound.
Sim *newest = nullptr;

} // namespace

extern "C" {

void *vexaacq_Init(const char *initText)
{
    auto s = new Sim;
    s->folder = initText ? initText : "";
    s->log = std::fopen((s->folder + "/vexaacq_sim.log").c_str(), "a");
    s->note("Init %s", s->folder.c_str());
    std::string error;
    if (!load(*s, error)) {
        initErrorCode = -100;
        initErrorMessage = error;
        delete s;
        return nullptr;
    }
    if (const Value *init = s->script.get("initFails")) {
        initErrorCode = init->integer("code", 0);
        initErrorMessage = init->str("message", "");
        delete s;
        return nullptr;
    }
    // "log": false keeps the call log closed, for runs that measure the caller rather than the file system.
    if (!s->script.flag("log", true) && s->log) {
        std::fclose(s->log);
        s->log = nullptr;
    }
    if (const Value *pending = s->script.get("pendingError"))
        s->fail(pending->integer("code", -1), pending->str("message", "pending"));
    newest = s;
    return s;
}

int vexaacq_GetErrorCode(void *h)
{
    if (!h)
        return initErrorCode;
    sim(h)->note("GetErrorCode");
    return sim(h)->errorCode;
}

const char *vexaacq_GetErrorMsg(void *h)
{
    if (!h)
        return initErrorMessage.c_str();
    sim(h)->note("GetErrorMsg");
    return sim(h)->errorMessage.c_str();
}

const char *vexaacq_GetAPIVersion(int *major, int *minor, int *patch)
{
    static const char fallback[] = "vexaacq sim";
    if (!newest) {
        *major = 1;
        *minor = 13;
        *patch = 0;
        return fallback;
    }
    newest->note("GetAPIVersion");
    *major = newest->major;
    *minor = newest->minor;
    *patch = newest->patch;
    return newest->nullVersionText ? nullptr : newest->versionText.c_str();
}

int vexaacq_Release(void *h)
{
    sim(h)->note("Release");
    if (newest == h)
        newest = nullptr;
    delete sim(h);
    return 0;
}

int vexaacq_ScanDevices(void *h)
{
    sim(h)->note("ScanDevices");
    return sim(h)->scripted("ScanDevices");
}

int vexaacq_GetDeviceCount(void *h)
{
    sim(h)->note("GetDeviceCount");
    return int(sim(h)->devices.size());
}

const char *vexaacq_GetDeviceName(void *h, int index)
{
    Sim *s = sim(h);
    s->note("GetDeviceName %d", index);
    if (index < 0 || size_t(index) >= s->devices.size())
        return nullptr;
    s->text = s->devices[size_t(index)];
    return s->text.c_str();
}

int vexaacq_OpenDevice(void *h, int index)
{
    Sim *s = sim(h);
    s->note("OpenDevice %d", index);
    if (index < 0 || size_t(index) >= s->devices.size())
        return s->fail(-2, "No device " + std::to_string(index));
    if (s->scripted("OpenDevice"))
        return s->errorCode;
    s->open = true;
    return 0;
}

int vexaacq_CloseDevice(void *h, int reserved)
{
    Sim *s = sim(h);
    s->note("CloseDevice %d", reserved);
    if (s->scripted("CloseDevice"))
        return s->errorCode;
    s->open = s->initialized = s->streaming = false;
    return 0;
}

int vexaacq_DeviceIsSnapshot(void *h)
{
    sim(h)->note("DeviceIsSnapshot");
    return sim(h)->script.flag("snapshot", false) ? 1 : 0;
}

int vexaacq_InitializeAcquisition(void *h)
{
    Sim *s = sim(h);
    s->note("InitializeAcquisition");
    if (!s->open)
        return s->fail(-3, "Device not open");
    if (s->scripted("InitializeAcquisition"))
        return s->errorCode;
    s->initialized = true;
    return 0;
}

int vexaacq_GetFrameSize(void *h)
{
    sim(h)->note("GetFrameSize");
    return int(sim(h)->frameBytes());
}

int vexaacq_GetFrameWidth(void *h)
{
    sim(h)->note("GetFrameWidth");
    return sim(h)->width;
}

int vexaacq_GetFrameHeight(void *h)
{
    sim(h)->note("GetFrameHeight");
    return sim(h)->height;
}

int vexaacq_GetFrameBands(void *h)
{
    sim(h)->note("GetFrameBands");
    return sim(h)->bands;
}

int vexaacq_GetFrameDataType(void *h, int reserved)
{
    sim(h)->note("GetFrameDataType %d", reserved);
    return sim(h)->dataType;
}

int vexaacq_GetFrameDataLayout(void *h, int reserved)
{
    sim(h)->note("GetFrameDataLayout %d", reserved);
    return sim(h)->layout;
}

int vexaacq_CanReturnWavelengths(void *h)
{
    sim(h)->note("CanReturnWavelengths");
    return sim(h)->script.flag("canReturnWavelengths", true) ? 1 : 0;
}

int vexaacq_GetFrameWavelength(void *h, int band, double *nm)
{
    Sim *s = sim(h);
    s->note("GetFrameWavelength %d", band);
    if (band < 0 || size_t(band) >= s->wavelengths.size())
        return s->fail(-4, "No wavelength for band " + std::to_string(band));
    *nm = s->wavelengths[size_t(band)];
    return s->ok();
}

int vexaacq_StartAcquisition(void *h)
{
    Sim *s = sim(h);
    s->note("StartAcquisition");
    if (!s->initialized)
        return s->fail(-5, "Acquisition not initialized");
    if (s->scripted("StartAcquisition"))
        return s->errorCode;
    s->streaming = true;
    s->streamStart = std::chrono::steady_clock::now();
    s->streamDelivered = 0;
    s->streamFrames = 0;
    return 0;
}

int vexaacq_StopAcquisition(void *h)
{
    Sim *s = sim(h);
    s->note("StopAcquisition");
    s->streaming = false;
    return s->scripted("StopAcquisition");
}

int vexaacq_GetFrame(void *h, void *buffer, uint64_t *frameIndex, int timeoutMs)
{
    Sim *s = sim(h);
    const uint64_t call = s->calls++;
    s->note("GetFrame %d", timeoutMs);
    if (!s->streaming)
        return s->fail(-6, "Not streaming");
    if (call < uint64_t(std::max(s->waitFirst, 0L)))
        return s->fail(-1, "No cube ready");
    if (s->delivered == 0 && s->firstAfterMs > 0) {
        const std::chrono::duration<double, std::milli> since = std::chrono::steady_clock::now() - s->streamStart;
        if (since.count() * s->clockRate < s->firstAfterMs) {
            // A starting camera answers within a real millisecond, so the caller polls without spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 1)));
            return s->fail(-1, "No cube ready");
        }
    }
    if (contains(s->failAt, call))
        return s->fail(-7, "Frame transfer failed");
    if (contains(s->timeoutAt, call) || (s->frameLimit >= 0 && s->delivered >= uint64_t(s->frameLimit))) {
        // A time-out never waits longer than asked; the script keeps it short.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeoutMs, 5)));
        return s->fail(-8, "Timeout waiting for a frame");
    }
    const uint64_t n = s->delivered++;
    if (s->framePeriodMs > 0)
        std::this_thread::sleep_until(s->streamStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                           std::chrono::duration<double, std::milli>(
                                                               s->framePeriodMs * double(++s->streamDelivered))));
    const uint64_t index =
        n < s->indices.size() ? vexaacq_json::clamped<uint64_t>(s->indices[n]) : (n == 0 ? 0 : s->lastIndex + 1);
    s->lastIndex = index;
    ++s->streamFrames;
    writeFrame(*s, static_cast<unsigned char *>(buffer), n);
    *frameIndex = index;
    return s->ok();
}

int vexaacq_SetExposure(void *h, double ms)
{
    Sim *s = sim(h);
    s->note("SetExposure %g", ms);
    if (s->scripted("SetExposure"))
        return s->errorCode;
    s->exposure = ms;
    return 0;
}

int vexaacq_GetExposure(void *h, double *ms)
{
    Sim *s = sim(h);
    s->note("GetExposure");
    if (s->scripted("GetExposure"))
        return s->errorCode;
    *ms = s->exposureTaken >= 0.0 ? s->exposureTaken : s->exposure;
    return 0;
}

int vexaacq_SetFrameRate(void *h, double fps)
{
    Sim *s = sim(h);
    s->note("SetFrameRate %g", fps);
    if (s->scripted("SetFrameRate"))
        return s->errorCode;
    s->frameRate = fps;
    return 0;
}

int vexaacq_GetFrameRate(void *h, double *fps)
{
    Sim *s = sim(h);
    s->note("GetFrameRate");
    if (s->scripted("GetFrameRate"))
        return s->errorCode;
    *fps = s->frameRate;
    return 0;
}

// The scripted value of a feature of the given kind, or null with the instance's error set.
static const Value *feature(Sim *s, const char *name, Value::Kind kind)
{
    const Value *features = s->script.get("features");
    const Value *v = features && name ? features->get(name) : nullptr;
    if (!v || v->kind != kind) {
        s->fail(-9, std::string("Unknown feature ") + (name ? name : ""));
        return nullptr;
    }
    s->ok();
    return v;
}

int vexaacq_GetFeatureInt(void *h, const char *name, int *value)
{
    Sim *s = sim(h);
    s->note("GetFeatureInt %s", name);
    const Value *v = feature(s, name, Value::Number);
    if (!v)
        return s->errorCode;
    *value = vexaacq_json::clamped<int>(v->number);
    return 0;
}

int vexaacq_SetFeatureInt(void *h, const char *name, int value)
{
    sim(h)->note("SetFeatureInt %s %d", name, value);
    return sim(h)->ok();
}

int vexaacq_GetFeatureBool(void *h, const char *name, int *value)
{
    Sim *s = sim(h);
    s->note("GetFeatureBool %s", name);
    const Value *v = feature(s, name, Value::Bool);
    if (!v)
        return s->errorCode;
    *value = v->boolean ? 1 : 0;
    return 0;
}

int vexaacq_SetFeatureBool(void *h, const char *name, int value)
{
    sim(h)->note("SetFeatureBool %s %d", name, value);
    return sim(h)->ok();
}

int vexaacq_GetFeatureDouble(void *h, const char *name, double *value)
{
    Sim *s = sim(h);
    s->note("GetFeatureDouble %s", name);
    const Value *v = feature(s, name, Value::Number);
    if (!v)
        return s->errorCode;
    *value = v->number;
    return 0;
}

int vexaacq_SetFeatureDouble(void *h, const char *name, double value)
{
    sim(h)->note("SetFeatureDouble %s %g", name, value);
    // The focus ring of the focus scene, turned by the operator.
    if (name && std::strcmp(name, "Focus") == 0)
        sim(h)->focus = value;
    return sim(h)->ok();
}

int vexaacq_GetFeatureString(void *h, const char *name, char *buffer, int size)
{
    Sim *s = sim(h);
    s->note("GetFeatureString %s %d", name, size);
    const Value *v = feature(s, name, Value::String);
    if (!v)
        return s->errorCode;
    return copyText(v->text, buffer, size) == 0 ? s->ok() : s->fail(-10, "No buffer");
}

int vexaacq_SetFeatureString(void *h, const char *name, const char *value)
{
    sim(h)->note("SetFeatureString %s %s", name, value ? value : "");
    return sim(h)->ok();
}

int vexaacq_GetFeatureEnum(void *h, const char *name, char *buffer, int size)
{
    Sim *s = sim(h);
    s->note("GetFeatureEnum %s %d", name, size);
    const Value *v = feature(s, name, Value::String);
    if (!v)
        return s->errorCode;
    return copyText(v->text, buffer, size) == 0 ? s->ok() : s->fail(-10, "No buffer");
}

int vexaacq_SetFeatureEnum(void *h, const char *name, const char *value)
{
    sim(h)->note("SetFeatureEnum %s %s", name, value ? value : "");
    return sim(h)->ok();
}

// The arguments of a command as the script says to read them, for the log: "int", "bool", "float", "double",
// "u64" or "text" per pointer; a missing kind or a null pointer logs "-".
std::string argumentText(const Value *kinds, void *const pointers[3])
{
    std::string out;
    for (int i = 0; i < 3; ++i) {
        const std::string kind =
            kinds && kinds->kind == Value::Array && size_t(i) < kinds->items.size() ? kinds->items[size_t(i)].text : "";
        const void *p = pointers[i];
        char piece[64] = "-";
        if (p && kind == "int")
            std::snprintf(piece, sizeof piece, "%d", *static_cast<const int32_t *>(p));
        else if (p && kind == "bool")
            std::snprintf(piece, sizeof piece, "%d", *static_cast<const bool *>(p) ? 1 : 0);
        else if (p && kind == "float")
            std::snprintf(piece, sizeof piece, "%g", double(*static_cast<const float *>(p)));
        else if (p && kind == "double")
            std::snprintf(piece, sizeof piece, "%g", *static_cast<const double *>(p));
        else if (p && kind == "u64")
            std::snprintf(piece, sizeof piece, "%llu", (unsigned long long)*static_cast<const uint64_t *>(p));
        out += ' ';
        out += p && kind == "text" ? std::string(static_cast<const char *>(p)) : std::string(piece);
    }
    return out;
}

// Writes a scripted answer's values through the caller's pointers. Each key names the type the caller passes.
void writeAnswer(const Value &answer, void *const pointers[3])
{
    void *first = pointers[0];
    if (const Value *v = answer.get("value"); v && v->kind == Value::Number && first)
        *static_cast<int32_t *>(first) = vexaacq_json::clamped<int32_t>(v->number);
    if (const Value *v = answer.get("ints"); v && v->kind == Value::Array)
        for (size_t i = 0; i < v->items.size() && i < 3; ++i)
            if (pointers[i])
                *static_cast<int32_t *>(pointers[i]) = vexaacq_json::clamped<int32_t>(v->items[i].number);
    if (const Value *v = answer.get("double"); v && v->kind == Value::Number && first)
        *static_cast<double *>(first) = v->number;
    if (const Value *v = answer.get("float"); v && v->kind == Value::Number && first)
        *static_cast<float *>(first) = float(v->number);
    if (const Value *v = answer.get("bool"); v && v->kind == Value::Bool && first)
        *static_cast<bool *>(first) = v->boolean;
    if (const Value *v = answer.get("doubles"); v && v->kind == Value::Array && first)
        for (size_t i = 0; i < v->items.size(); ++i)
            static_cast<double *>(first)[i] = v->items[i].number;
    // The calibration commands of the MV.C NIR write a 64-bit checksum through their second pointer.
    if (const Value *v = answer.get("checksum"); v && v->kind == Value::Number && pointers[1])
        *static_cast<uint64_t *>(pointers[1]) = vexaacq_json::clamped<uint64_t>(v->number);
    if (const Value *v = answer.get("text"); v && v->kind == Value::String && first && pointers[1])
        copyText(v->text, static_cast<char *>(first), *static_cast<int *>(pointers[1]));
}

int vexaacq_ExecuteCommand(void *h, const char *command, void *first, void *second, void *third)
{
    Sim *s = sim(h);
    const std::string text = command ? command : "";
    void *const pointers[3] = {first, second, third};
    s->note("ExecuteCommand %s", text.c_str());
    if (const Value *commands = s->script.get("commands")) {
        if (const Value *answer = commands->get(text)) {
            if (const Value *kinds = answer->get("args"))
                s->note("  args%s", argumentText(kinds, pointers).c_str());
            if (answer->kind == Value::Number && answer->number == 0)
                return s->ok();
            if (answer->kind == Value::Object && answer->num("code", 0) == 0) {
                writeAnswer(*answer, pointers);
                return s->ok();
            }
            return s->fail(
                vexaacq_json::clamped<int>(answer->num("code", answer->kind == Value::Number ? answer->number : -1)),
                answer->str("message", text + " failed"));
        }
    }
    const size_t colon = text.find(':');
    const std::string verb = colon == std::string::npos ? text : text.substr(colon + 1);
    if (int result = 0; s->roi && roiCommand(*s, verb, pointers, &result))
        return result;
    if (verb == "commonInitializeLogger") {
        s->note("  logger %s %s", first ? static_cast<const char *>(first) : "",
                second ? static_cast<const char *>(second) : "");
        return s->ok();
    }
    if (verb == "Get Camera.PixelFormat" && first && second)
        return copyText(s->pixelFormat, static_cast<char *>(first), *static_cast<int *>(second)) == 0
                   ? s->ok()
                   : s->fail(-10, "No buffer");
    if (verb == "Get Shutter.Available" && first) {
        *static_cast<bool *>(first) = s->script.flag("shutter", false);
        return s->ok();
    }
    if (verb == "Set Shutter.Open" && first && s->script.flag("shutter", false)) {
        s->shutterOpen = *static_cast<bool *>(first);
        return s->ok();
    }
    if (verb == "Get Camera.Saturation" && first) {
        *static_cast<int *>(first) = s->script.integer("saturation", 4095);
        return s->ok();
    }
    if (verb == "Get Camera.WavelengthTable Count" && first) {
        *static_cast<int32_t *>(first) = int32_t(s->wavelengths.size());
        return s->ok();
    }
    if (verb == "Get Camera.WavelengthTable" && first) {
        std::memcpy(first, s->wavelengths.data(), s->wavelengths.size() * sizeof(double));
        return s->ok();
    }
    // "acceptCommands": true lets every other command succeed without touching its arguments.
    if (s->script.flag("acceptCommands", false))
        return s->ok();
    return s->fail(-11, "Unknown command: " + text);
}

int vexaacq_SetResampling(void *h, int enable)
{
    Sim *s = sim(h);
    s->note("SetResampling %d", enable);
    if (const Value *fails = s->script.get("fail"); fails && fails->get("SetResampling"))
        return s->scripted("SetResampling");
    if (enable && s->resampleCount > 0) {
        s->bands = s->resampleCount;
        s->wavelengths = s->resampleTargets;
    }
    return s->ok();
}

int vexaacq_SetResamplingWavelengthCount(void *h, int count)
{
    Sim *s = sim(h);
    s->note("SetResamplingWavelengthCount %d", count);
    if (count < 0 || count > 4096)
        return s->fail(-12, "Resampling count out of range");
    s->resampleCount = count;
    s->resampleTargets.assign(size_t(count), 0.0);
    return s->ok();
}

int vexaacq_SetResamplingWavelength(void *h, int index, double nm)
{
    Sim *s = sim(h);
    s->note("SetResamplingWavelength %d %.17g", index, nm);
    if (index < 0 || index >= s->resampleCount)
        return s->fail(-13, "Resampling index out of range");
    // {"fail": {"SetResamplingWavelength": {"at": i}}} refuses the wavelength of index i.
    if (const Value *fails = s->script.get("fail"))
        if (const Value *f = fails->get("SetResamplingWavelength"); f && f->num("at", -1) == index)
            return s->fail(f->integer("code", -14), f->str("message", "Wavelength refused"));
    s->resampleTargets[size_t(index)] = nm;
    return s->ok();
}
}
