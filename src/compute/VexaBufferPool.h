#pragma once
// Where array buffers come from. Large buffers are kept for reuse after their last array lets go, because a fresh
// large allocation costs more in first-touch page faults than a whole element-wise pass over it; deviceGC() hands
// the kept buffers back to the system. Owners of plain blocks outside arrays (the cubes' sample buffers) share the
// same store through takeKeptBlock and keepBlock.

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

// A kept block of [bytes, bytes + bytes / 4] bytes, now the caller's, with its size in *capacity; null when none is
// kept. Its contents are those its last owner left, so it is for callers that write all of it.
void *takeKeptBlock(size_t bytes, size_t *capacity);
// Gives a block from std::aligned_alloc of capacity bytes to the store (or back to the system when it is small,
// too large, or there is no room); the caller must not touch it again.
void keepBlock(void *block, size_t capacity);

} // namespace vx::detail
