#include "compute/VexaBufferPool.h"

#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace vx {

namespace {

std::atomic<size_t> g_bytes{0};
std::atomic<size_t> g_buffers{0};
std::atomic<long> g_failAfter{-1};

// Buffers are 64-byte aligned so that whole-buffer loops and BLAS see aligned columns.
constexpr size_t kAlign = 64;
// Only buffers from this size on are kept; smaller ones are cheap to get from malloc again.
constexpr size_t kCacheFrom = size_t(1) << 20;
// The cache never keeps more than this, so an idle process holds little memory nobody uses.
constexpr size_t kCacheMaxBytes = size_t(512) << 20;
constexpr size_t kCacheMaxBuffers = 16;
// Buffers from this size on are placed on transparent huge pages: a kernel streaming a pixel matrix of hundreds of
// megabytes through 4 KiB pages misses the address translation cache at every page, which cost more than its
// arithmetic (numpy asks the same for its large arrays).
constexpr size_t kHugeFrom = size_t(8) << 20, kHugePage = size_t(2) << 20;

struct Cached {
    void *ptr;
    size_t capacity;
};

// The kept buffers belong to the cache for the whole life of the process, including static destruction: arrays
// held by other statics give their buffers back after this file's statics would be gone, and a cache destroyed at
// exit would drop the buffers it holds unreleased. So it is made once and never destroyed.
struct Cache {
    std::mutex mutex;
    std::vector<Cached> buffers;
    size_t bytes = 0;
};

Cache &cache()
{
    static Cache *const c = new Cache;
    return *c;
}

// A kept buffer with capacity in [want, want + want / 4], so reuse never wastes much; *capacity gets its size.
void *takeCached(size_t want, size_t *capacity)
{
    Cache &c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    size_t best = c.buffers.size();
    for (size_t i = 0; i < c.buffers.size(); ++i)
        if (c.buffers[i].capacity >= want && c.buffers[i].capacity <= want + want / 4 &&
            (best == c.buffers.size() || c.buffers[i].capacity < c.buffers[best].capacity))
            best = i;
    if (best == c.buffers.size())
        return nullptr;
    void *p = c.buffers[best].ptr;
    *capacity = c.buffers[best].capacity;
    c.bytes -= c.buffers[best].capacity;
    c.buffers.erase(c.buffers.begin() + long(best));
    return p;
}

void giveBack(void *p, size_t capacity)
{
    if (capacity >= kCacheFrom) {
        Cache &c = cache();
        std::lock_guard<std::mutex> lock(c.mutex);
        if (capacity <= kCacheMaxBytes) {
            // Oldest first out, until the new one fits.
            while (!c.buffers.empty() &&
                   (c.buffers.size() >= kCacheMaxBuffers || c.bytes + capacity > kCacheMaxBytes)) {
                std::free(c.buffers.front().ptr);
                c.bytes -= c.buffers.front().capacity;
                c.buffers.erase(c.buffers.begin());
            }
            c.buffers.push_back({p, capacity});
            c.bytes += capacity;
            return;
        }
    }
    std::free(p);
}

void consumeFailureHook()
{
    long left = g_failAfter.load();
    while (left >= 0) {
        if (left == 0) {
            if (g_failAfter.compare_exchange_weak(left, -1))
                throw Exception("out of memory");
            continue;
        }
        if (g_failAfter.compare_exchange_weak(left, left - 1))
            return;
    }
}

} // namespace

namespace detail {

std::shared_ptr<void> allocateBuffer(size_t bytes)
{
    consumeFailureHook();
    const size_t align = bytes >= kHugeFrom ? kHugePage : kAlign;
    size_t capacity = (bytes + align - 1) / align * align;
    if (capacity < bytes)
        throw Exception("out of memory: cannot allocate " + std::to_string(bytes) + " bytes");
    void *p = capacity >= kCacheFrom ? takeCached(capacity, &capacity) : nullptr;
    if (!p) {
        p = std::aligned_alloc(align, capacity);
        if (!p) {
            releaseCachedBuffers();
            p = std::aligned_alloc(align, capacity);
        }
        if (!p)
            throw Exception("out of memory: cannot allocate " + std::to_string(bytes) + " bytes");
#ifdef __linux__
        if (align == kHugePage)
            madvise(p, capacity, MADV_HUGEPAGE);
#endif
    }
    g_bytes += bytes;
    ++g_buffers;
    return std::shared_ptr<void>(p, [bytes, capacity](void *q) {
        g_bytes -= bytes;
        --g_buffers;
        giveBack(q, capacity);
    });
}

void *takeKeptBlock(size_t bytes, size_t *capacity)
{
    return bytes >= kCacheFrom ? takeCached(bytes, capacity) : nullptr;
}

void keepBlock(void *block, size_t capacity)
{
    giveBack(block, capacity);
}

size_t cachedBytes()
{
    Cache &c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.bytes;
}

size_t cachedBuffers()
{
    Cache &c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.buffers.size();
}

void releaseCachedBuffers()
{
    Cache &c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    for (const Cached &b : c.buffers)
        std::free(b.ptr);
    c.buffers.clear();
    c.bytes = 0;
}

} // namespace detail

size_t allocatedBytes()
{
    return g_bytes.load();
}
size_t allocatedBuffers()
{
    return g_buffers.load();
}
long failAllocationAfter(long n)
{
    return g_failAfter.exchange(n < 0 ? -1 : n);
}

} // namespace vx
