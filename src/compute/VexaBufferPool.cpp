#include "compute/VexaBufferPool.h"

#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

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

struct Cached {
    void *ptr;
    size_t capacity;
};

std::mutex g_cacheMutex;
std::vector<Cached> g_cache;
size_t g_cacheBytes = 0;

// A kept buffer with capacity in [want, want + want / 4], so reuse never wastes much; *capacity gets its size.
void *takeCached(size_t want, size_t *capacity)
{
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    size_t best = g_cache.size();
    for (size_t i = 0; i < g_cache.size(); ++i)
        if (g_cache[i].capacity >= want && g_cache[i].capacity <= want + want / 4 &&
            (best == g_cache.size() || g_cache[i].capacity < g_cache[best].capacity))
            best = i;
    if (best == g_cache.size())
        return nullptr;
    void *p = g_cache[best].ptr;
    *capacity = g_cache[best].capacity;
    g_cacheBytes -= g_cache[best].capacity;
    g_cache.erase(g_cache.begin() + long(best));
    return p;
}

void giveBack(void *p, size_t capacity)
{
    if (capacity >= kCacheFrom) {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        if (capacity <= kCacheMaxBytes) {
            // Oldest first out, until the new one fits.
            while (!g_cache.empty() &&
                   (g_cache.size() >= kCacheMaxBuffers || g_cacheBytes + capacity > kCacheMaxBytes)) {
                std::free(g_cache.front().ptr);
                g_cacheBytes -= g_cache.front().capacity;
                g_cache.erase(g_cache.begin());
            }
            g_cache.push_back({p, capacity});
            g_cacheBytes += capacity;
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
    size_t capacity = (bytes + kAlign - 1) / kAlign * kAlign;
    void *p = capacity >= kCacheFrom ? takeCached(capacity, &capacity) : nullptr;
    if (!p) {
        p = std::aligned_alloc(kAlign, capacity);
        if (!p) {
            releaseCachedBuffers();
            p = std::aligned_alloc(kAlign, capacity);
        }
        if (!p)
            throw Exception("out of memory: cannot allocate " + std::to_string(bytes) + " bytes");
    }
    g_bytes += bytes;
    ++g_buffers;
    return std::shared_ptr<void>(p, [bytes, capacity](void *q) {
        g_bytes -= bytes;
        --g_buffers;
        giveBack(q, capacity);
    });
}

size_t cachedBytes()
{
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    return g_cacheBytes;
}

size_t cachedBuffers()
{
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    return g_cache.size();
}

void releaseCachedBuffers()
{
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    for (const Cached &c : g_cache)
        std::free(c.ptr);
    g_cache.clear();
    g_cacheBytes = 0;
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
void failAllocationAfter(long n)
{
    g_failAfter.store(n < 0 ? -1 : n);
}

} // namespace vx
