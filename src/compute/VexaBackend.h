#pragma once
// Process-wide backend and device selection. Every operation that computes selects the backend and device of
// its object and selects the CPU again on every exit; the CPU (1) is always present, CUDA (2) and OpenCL (4)
// only when the GPU deliverable finds one at run time. A backend and device travel packed as
// backend << 16 | device.
//
// In this build nothing probes a GPU runtime: availableBackends() is BackendCPU alone even when gpuBuild() is
// true, the CPU has exactly one device (0), and setBackend(BackendCUDA / BackendOpenCL) throws vx::Exception
// ("CUDA backend not available", "OpenCL backend not available") leaving the active backend unchanged.

#include <cstddef>
#include <string>

namespace vx {

enum Backend : int { BackendDefault = 0, BackendCPU = 1, BackendCUDA = 2, BackendOpenCL = 4 };

inline int packBackendDevice(int backend, int device)
{
    return (backend << 16) | (device & 0xFFFF);
}
inline int unpackBackend(int packed)
{
    return packed >> 16;
}
inline int unpackDevice(int packed)
{
    return packed & 0xFFFF;
}

// Bit mask of the backends usable in this process (always includes BackendCPU).
int availableBackends();
// Throws vx::Exception with a clear text when the backend is not available.
void setBackend(int backend);
int activeBackend();
void setDevice(int device); // throws when the device does not exist on the active backend
int getDevice();
int deviceCount();
// Selects a packed backend and device; a zero value selects the CPU. BackendDefault (0) means the CPU.
void setBackendDevice(int packed);
int activeBackendDevice();
std::string backendName(int backend); // "CPU", "CUDA", "OpenCL"
std::string deviceInfo();             // one line naming the backend, device and memory
// The active device's name (processor model), platform ("CPU"), toolkit (library versions) and compute
// capability (the number of hardware threads as text).
void deviceInfo(std::string &name, std::string &platform, std::string &toolkit, std::string &compute);
// A header line naming the layer and backend, then one line per device of the active backend, each starting with
// "[n] " (n = device number), e.g. "[0] <processor model>, 32000 MB, 8 threads". Every line ends in '\n'.
std::string infoString();
std::string memoryInfo(); // bytes and buffers held by arrays, and those kept for reuse
// The layer's own counters: allocated bytes and buffers; nothing is ever locked on the CPU (0, 0).
void deviceMemInfo(size_t *allocBytes, size_t *allocBuffers, size_t *lockBytes, size_t *lockBuffers);
// Frees cached device memory. On the CPU the layer keeps a few large buffers (1 MiB and more, at most 512 MiB in
// all) after their arrays are gone, because reusing them saves the page faults of fresh memory; this returns them.
void deviceGC();
// Waits for queued work (nothing is queued on the CPU). Call it qualified, vx::sync(): POSIX has a ::sync too.
void sync();
bool isDoubleAvailable();
bool isDoubleAvailable(int device); // false for a device that does not exist

// Bytes currently allocated by arrays, and the number of live buffers (buffers kept for reuse do not count).
size_t allocatedBytes();
size_t allocatedBuffers();

// Test hook: the next n buffer allocations succeed, the one after throws vx::Exception("out of memory"), as a
// device running out of memory would; the hook then switches itself off. A negative n switches it off at once.
// Empty arrays allocate nothing and do not count; every operation's result (and a copy-on-write detach) does.
// Returns how many allocations the earlier setting had left to let through: -1 once it failed one (or was off).
long failAllocationAfter(long n);

// True when this program was built as the GPU deliverable (decided by which probe library is linked).
bool gpuBuild();

// Selects a packed backend and device for the lifetime of an operation and the CPU again however it ends, also
// when the operation throws: the CPU is the resting state that every other caller expects. A selection that
// fails leaves the CPU selected and rethrows.
class DeviceScope {
public:
    explicit DeviceScope(int packed);
    ~DeviceScope();
    DeviceScope(const DeviceScope &) = delete;
    DeviceScope &operator=(const DeviceScope &) = delete;
};

} // namespace vx
