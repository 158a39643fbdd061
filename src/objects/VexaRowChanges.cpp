#include "objects/VexaRowChanges.h"

#include "compute/VexaSimd.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// The columns of the set bits of mask, counted from column `base`. The first four are written whatever the mask
// holds, without a branch on it: most masks of a decision row are empty or hold one or two changes, and a branch
// on their count would be mispredicted at nearly every change. The caller leaves room for four more entries.
inline __attribute__((always_inline)) int emit(uint32_t mask, int base, int32_t *out)
{
    const int n = __builtin_popcount(mask);
    for (int t = 0; t < 4; ++t) {
        out[t] = base + (mask ? __builtin_ctz(mask) : 0);
        mask &= mask - 1;
    }
    for (int t = 4; mask; ++t) {
        out[t] = base + __builtin_ctz(mask);
        mask &= mask - 1;
    }
    return n;
}

// The changes of columns from..width-1, byte by byte.
inline __attribute__((always_inline)) int tailChanges(const uint8_t *row, int from, int width, int32_t *out)
{
    int n = 0;
    for (int i = from; i < width; ++i)
        if (row[i] != row[i - 1])
            out[n++] = i;
    return n;
}

#if defined(__x86_64__) || defined(__i386__)
// Bit k of a mask: p[k] != p[k - 1]. The loops are written out per path, as an always-inline template shared by a
// plain and an AVX2 function cannot hold the intrinsics of one of them.
inline __attribute__((always_inline)) uint32_t changes16(const uint8_t *p)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p - 1));
    return ~uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))) & 0xFFFFu;
}

// SSE2 is part of every x86-64 processor.
[[gnu::noinline]] int rowChangesGeneric(const uint8_t *row, int width, int32_t *out)
{
    int n = 0, i = 1;
    for (; i + 16 <= width; i += 16)
        n += emit(changes16(row + i), i, out + n);
    return n + tailChanges(row, i, width, out + n);
}

[[gnu::noinline]] __attribute__((target("avx2"))) int rowChangesAvx2(const uint8_t *row, int width, int32_t *out)
{
    int n = 0, i = 1;
    for (; i + 32 <= width; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + i - 1));
        n += emit(~uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b))), i, out + n);
    }
    return n + tailChanges(row, i, width, out + n);
}
#else
int rowChangesGeneric(const uint8_t *row, int width, int32_t *out)
{
    return tailChanges(row, 1, width, out);
}
#define rowChangesAvx2 rowChangesGeneric
#endif

} // namespace

int vexaRowChanges(const uint8_t *row, int width, int32_t *changes)
{
    // The AVX-512 path scans 32 bytes at a time as well: the scan is bound by reading the row and by writing its
    // changes, not by the compare, and byte compares on 64 lanes would need AVX-512BW besides.
    return vx::simd::choose(&rowChangesGeneric, &rowChangesAvx2, &rowChangesAvx2)(row, width, changes);
}

void vexaStreamRow(int32_t *dst, const int32_t *src, int n)
{
    int i = 0;
#if defined(__SSE2__)
    for (; i < n && (reinterpret_cast<uintptr_t>(dst + i) & 15) != 0; ++i)
        dst[i] = src[i];
    for (; i + 4 <= n; i += 4)
        _mm_stream_si128(reinterpret_cast<__m128i *>(dst + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i)));
#endif
    for (; i < n; ++i)
        dst[i] = src[i];
}

void vexaStreamDone()
{
#if defined(__SSE2__)
    _mm_sfence();
#endif
}
