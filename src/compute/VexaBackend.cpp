// Backend and device state of the process. Only the CPU exists in this build: nothing probes a GPU runtime, so
// the GPU deliverable offers the CPU alone as well and requests for CUDA or OpenCL are refused.

#include "compute/VexaBackend.h"
#include "compute/VexaBufferPool.h"
#include "compute/VexaComputeException.h"

#include <armadillo>
#include <opencv2/core/version.hpp>

#include <atomic>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace vx {

namespace {

// Backend and device are process-wide, not per thread: a switch made on one thread is seen by the
// others.
std::atomic<int> g_backend{BackendCPU};
std::atomic<int> g_device{0};

std::string cpuModel()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        // The first matching line is used, with the text after its colon stripped of leading
        // blanks. An unreadable file, or one without such a line, falls through to the plain
        // "CPU".
        if (line.rfind("model name", 0) == 0) {
            const size_t colon = line.find(':');
            if (colon != std::string::npos) {
                size_t b = line.find_first_not_of(" \t", colon + 1);
                return b == std::string::npos ? std::string("CPU") : line.substr(b);
            }
        }
    }
    return "CPU";
}

uint64_t physicalMemoryMB()
{
    // sysconf returns -1 on failure, which is reported as 0 MB. The product is formed in 64 bits
    // before dividing: 4194304 pages of 4096 bytes give 16384 MB.
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && page > 0 ? uint64_t(pages) * uint64_t(page) / (1024 * 1024) : 0;
}

std::string toolkit()
{
    return "Armadillo " + std::to_string(ARMA_VERSION_MAJOR) + "." + std::to_string(ARMA_VERSION_MINOR) + "." +
           std::to_string(ARMA_VERSION_PATCH) + ", OpenCV " CV_VERSION;
}

} // namespace

int availableBackends()
{
    return BackendCPU;
}

void setBackend(int backend)
{
    switch (backend) {
    case BackendDefault:
    case BackendCPU:
        g_backend = BackendCPU;
        // A device number belongs to its backend, so selecting a backend always returns to device
        // 0. Refused backends throw before either value is touched.
        g_device = 0;
        return;
    case BackendCUDA:
        throw Exception("CUDA backend not available");
    case BackendOpenCL:
        throw Exception("OpenCL backend not available");
    default:
        throw Exception("unknown backend " + std::to_string(backend) + " (1 CPU, 2 CUDA, 4 OpenCL)");
    }
}

int activeBackend()
{
    return g_backend.load();
}

void setDevice(int device)
{
    // With a single device only 0 passes; a refused number leaves the current device in place.
    if (device < 0 || device >= deviceCount())
        throw Exception("device " + std::to_string(device) + " does not exist on the " + backendName(activeBackend()) +
                        " backend (" + std::to_string(deviceCount()) + " device)");
    g_device = device;
}

int getDevice()
{
    return g_device.load();
}

int deviceCount()
{
    return 1;
}

void setBackendDevice(int packed)
{
    // A packed value of 0 means the CPU on device 0 and is not unpacked.
    if (packed == 0) {
        setBackend(BackendCPU);
        return;
    }
    // The backend must come first because setBackend resets the device. If setDevice then throws,
    // the backend has already been switched and the device is 0.
    setBackend(unpackBackend(packed));
    setDevice(unpackDevice(packed));
}

int activeBackendDevice()
{
    return packBackendDevice(activeBackend(), getDevice());
}

std::string backendName(int backend)
{
    switch (backend) {
    case BackendDefault:
        return "Default";
    case BackendCPU:
        return "CPU";
    case BackendCUDA:
        return "CUDA";
    case BackendOpenCL:
        return "OpenCL";
    default:
        return "Unknown";
    }
}

std::string deviceInfo()
{
    // hardware_concurrency may return 0 when the count is unknown, and the text then says 0
    // threads.
    return backendName(activeBackend()) + " backend, device " + std::to_string(getDevice()) + ": " + cpuModel() + ", " +
           std::to_string(physicalMemoryMB()) + " MB, " + std::to_string(std::thread::hardware_concurrency()) +
           " threads";
}

std::string memoryInfo()
{
    return "Compute layer memory: " + std::to_string(allocatedBytes()) + " bytes in " +
           std::to_string(allocatedBuffers()) + " buffers, " + std::to_string(detail::cachedBytes()) + " bytes in " +
           std::to_string(detail::cachedBuffers()) + " buffers kept for reuse";
}

void deviceInfo(std::string &name, std::string &platform, std::string &tk, std::string &compute)
{
    name = cpuModel();
    platform = backendName(activeBackend());
    tk = toolkit();
    compute = std::to_string(std::thread::hardware_concurrency());
}

std::string infoString()
{
    std::string s = "Vexa compute layer (" + backendName(activeBackend()) + ", " + toolkit() + ")\n";
    for (int d = 0; d < deviceCount(); ++d)
        s += "[" + std::to_string(d) + "] " + cpuModel() + ", " + std::to_string(physicalMemoryMB()) + " MB, " +
             std::to_string(std::thread::hardware_concurrency()) + " threads\n";
    return s;
}

// Each pointer may be null to skip that figure. The lock figures are constant zeros, not
// measurements.
void deviceMemInfo(size_t *allocBytes, size_t *allocBuffers, size_t *lockBytes, size_t *lockBuffers)
{
    if (allocBytes)
        *allocBytes = allocatedBytes();
    if (allocBuffers)
        *allocBuffers = allocatedBuffers();
    if (lockBytes)
        *lockBytes = 0;
    if (lockBuffers)
        *lockBuffers = 0;
}

void deviceGC()
{
    // Frees buffers kept for reuse; those still held by arrays are not its concern.
    detail::releaseCachedBuffers();
}

void sync() {}

bool isDoubleAvailable()
{
    return true;
}

bool isDoubleAvailable(int device)
{
    return device >= 0 && device < deviceCount();
}

namespace {
// Must not throw, as the DeviceScope destructor calls it and an exception leaving a destructor
// would end the process.
void selectRestingCpu() noexcept
{
    try {
        setBackendDevice(packBackendDevice(BackendCPU, 0));
    } catch (...) {
        // The CPU is always present; nothing is left to fall back to.
    }
}
} // namespace

DeviceScope::DeviceScope(int packed)
{
    try {
        setBackendDevice(packed);
    } catch (...) {
        // A destructor does not run for an object whose constructor threw, so the CPU is restored
        // here before the caller sees the original exception.
        selectRestingCpu();
        throw;
    }
}

// Returns to CPU device 0, not to whatever was selected before the scope. With nested scopes, the
// rest of the outer one therefore runs on the CPU once the inner one ends.
DeviceScope::~DeviceScope()
{
    selectRestingCpu();
}

} // namespace vx
