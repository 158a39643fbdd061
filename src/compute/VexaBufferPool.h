#pragma once
// Internal to the compute layer: where array buffers come from. Large buffers are kept for reuse after their
// last array lets go, because a fresh large allocation costs more in first-touch page faults than a whole
// element-wise pass over it; deviceGC() hands the kept buffers back to the system.

#include <cstddef>
#include <memory>

namespace vx::detail {

// A buffer of at least `bytes` bytes, 64-byte aligned, counted in allocatedBytes()/allocatedBuffers() until the
// last owner releases it. Throws vx::Exception when memory runs out or the out-of-memory hook fires.
std::shared_ptr<void> allocateBuffer(size_t bytes);

// Bytes and buffers kept for reuse (not held by any array).
size_t cachedBytes();
size_t cachedBuffers();
void releaseCachedBuffers();

} // namespace vx::detail
