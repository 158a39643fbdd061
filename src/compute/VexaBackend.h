#pragma once
// Process-wide backend and device selection. Every operation that computes selects the backend and device of
// its object and selects the CPU again on every exit; the CPU (1) is always present, CUDA (2) and OpenCL (4)
// only when the GPU deliverable finds one at run time. A backend and device travel packed as
// backend << 16 | device.

#include <string>

namespace vx {

enum Backend : int { BackendDefault = 0, BackendCPU = 1, BackendCUDA = 2, BackendOpenCL = 4 };

inline int packBackendDevice(int backend, int device) { return (backend << 16) | (device & 0xFFFF); }
inline int unpackBackend(int packed) { return packed >> 16; }
inline int unpackDevice(int packed) { return packed & 0xFFFF; }

// Bit mask of the backends usable in this process (always includes BackendCPU).
int availableBackends();
// Throws vx::Exception with a clear text when the backend is not available.
void setBackend(int backend);
int activeBackend();
void setDevice(int device); // throws when the device does not exist on the active backend
int getDevice();
int deviceCount();
// Selects a packed backend and device; a zero value selects the CPU.
void setBackendDevice(int packed);
int activeBackendDevice();
// Counts of every setBackend call that switched to a non-CPU backend; tests check the CPU is active again.
std::string backendName(int backend); // "CPU", "CUDA", "OpenCL"
std::string deviceInfo();             // one line naming the backend, device and memory
std::string memoryInfo();             // bytes and buffers held by the compute layer
void deviceGC();                      // frees cached device memory (nothing to do on the CPU)
void sync();
bool isDoubleAvailable();

// Bytes currently allocated by arrays, and the number of live buffers.
size_t allocatedBytes();
size_t allocatedBuffers();

// Test hook: the next n allocations succeed, the one after throws vx::Exception("out of memory"), as a device
// running out of memory would. A negative n switches the hook off.
void failAllocationAfter(long n);

// True when this program was built as the GPU deliverable (decided by which probe library is linked).
bool gpuBuild();

} // namespace vx
