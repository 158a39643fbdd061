/*
 * Hands out raw, uninitialised blocks from std::aligned_alloc: on Linux, requests of 2 MiB or more
 * are aligned and rounded to huge pages, all others to 64 bytes.
 */
#include "objects/VexaPlaneAllocator.h"

#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

constexpr size_t hugePageBytes = size_t(2) << 20;
// Below one huge page a block lives in the heap's pages, which are shared and mostly touched already.
constexpr size_t hugeBlockBytes = hugePageBytes;
constexpr size_t alignment = 64;

} // namespace

void *vexaPlaneAllocate(size_t bytes)
{
    if (bytes == 0)
        bytes = 1;
    void *p = nullptr;
#ifdef __linux__
    if (bytes >= hugeBlockBytes) {
        const size_t rounded = (bytes + hugePageBytes - 1) / hugePageBytes * hugePageBytes;
        // Rounding turns 3 MiB into 4 MiB, but near the top of size_t it wraps to a smaller
        // number.
        if (rounded < bytes)
            throw std::bad_alloc();
        p = std::aligned_alloc(hugePageBytes, rounded);
        if (!p)
            throw std::bad_alloc();
        // Only a hint, so its result is ignored.
        madvise(p, rounded, MADV_HUGEPAGE);
        return p;
    }
#endif
    const size_t rounded = (bytes + alignment - 1) / alignment * alignment;
    if (rounded < bytes)
        throw std::bad_alloc();
    p = std::aligned_alloc(alignment, rounded);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void vexaPlaneFree(void *p) noexcept
{
    std::free(p);
}
