#include "compute/VexaProjection.h"

#include "compute/VexaFusedOps.h"
#include "compute/VexaSimd.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

// Under the address sanitizer clang instruments every tile size and every unrolled copy of the kernels apart inside
// the flattened entries, and then takes many minutes and gigabytes over this file. There the loops are left as
// they are and the outputs beyond whole groups go in tiles of one output; a tile's outputs never meet (each is
// summed alone, in the same order), so the values are the same. Other builds get the unrolled kernels and the
// tiles of the outputs' own number.
#if defined(__SANITIZE_ADDRESS__)
#define VEXA_PROJECTION_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXA_PROJECTION_SANITIZED 1
#endif
#endif
#define VEXA_PROJECTION_PRAGMA(text) _Pragma(#text)
#ifdef VEXA_PROJECTION_SANITIZED
#define VEXA_UNROLL(n)
#else
#define VEXA_UNROLL(n) VEXA_PROJECTION_PRAGMA(GCC unroll n)
#endif

// GCC 12 takes the deliberately undefined source vectors inside the AVX-512 conversion intrinsics for
// uninitialised values once they are inlined into the flattened kernels.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

// The vector instructions of one path. Target functions that are not forced inline: they are inlined into the
// flattened entry of their own path, and nowhere else can they be. rows x 2 vectors (pixel kernel) and group x 2
// vectors (band kernel) are the accumulators a path keeps in its registers beside the operands.
struct FusedAvx2 {
    typedef __m256 V;
    static constexpr int lanes = 8, rows = 6, group = 6, panelVectors = 2;
    __attribute__((target("avx2,fma"))) static void zero(V &v) { v = _mm256_setzero_ps(); }
    __attribute__((target("avx2,fma"))) static void load(V &v, const float *p) { v = _mm256_loadu_ps(p); }
    __attribute__((target("avx2,fma"))) static void broadcast(V &v, const float *p) { v = _mm256_broadcast_ss(p); }
    __attribute__((target("avx2,fma"))) static void multiplyAdd(V &acc, const V &a, const V &b)
    {
        acc = _mm256_fmadd_ps(a, b, acc);
    }
    __attribute__((target("avx2,fma"))) static void add(V &acc, const float *p)
    {
        acc = _mm256_add_ps(acc, _mm256_loadu_ps(p));
    }
    __attribute__((target("avx2,fma"))) static void add(V &acc, const V &v) { acc = _mm256_add_ps(acc, v); }
    __attribute__((target("avx2,fma"))) static void store(float *p, const V &v) { _mm256_storeu_ps(p, v); }
    // Four outputs of 8 pixels as the 8 pixels' rows of 4 (p[4 * j + g] = a[g] lane j).
    static constexpr bool rowsOfFour = true;
    __attribute__((target("avx2,fma"))) static void storeRowsOfFour(float *p, const V *a)
    {
        const __m256 t0 = _mm256_unpacklo_ps(a[0], a[1]), t1 = _mm256_unpackhi_ps(a[0], a[1]);
        const __m256 t2 = _mm256_unpacklo_ps(a[2], a[3]), t3 = _mm256_unpackhi_ps(a[2], a[3]);
        // Rows j and j + 4 in the halves of u[j]; stored in halves, which processors that split 256-bit
        // operations take as cheaply as whole vectors, where lane-crossing permutes are dear.
        const __m256 u[4] = {_mm256_shuffle_ps(t0, t2, 0x44), _mm256_shuffle_ps(t0, t2, 0xee),
                             _mm256_shuffle_ps(t1, t3, 0x44), _mm256_shuffle_ps(t1, t3, 0xee)};
        VEXA_UNROLL(4)
        for (int j = 0; j < 4; ++j) {
            _mm_storeu_ps(p + 4 * j, _mm256_castps256_ps128(u[j]));
            _mm_storeu_ps(p + 16 + 4 * j, _mm256_extractf128_ps(u[j], 1));
        }
    }
    __attribute__((target("avx2,fma"))) static void loadCorrected(V &v, const uint16_t *raw, const float *dark,
                                                                  const float *gain)
    {
        const __m256 counts =
            _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(raw))));
        v = _mm256_mul_ps(_mm256_sub_ps(counts, _mm256_loadu_ps(dark)), _mm256_loadu_ps(gain));
    }
    // The first n lanes (0 <= n <= lanes); the others read nothing and are zero.
    __attribute__((target("avx2,fma"))) static void loadPart(V &v, const float *p, int n)
    {
        v = _mm256_maskload_ps(p, _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    }
    // In pieces of 4, 2 and 1 lanes: a masked store takes dozens of cycles on processors that split 256-bit
    // operations, which the last panel of every tile would pay.
    __attribute__((target("avx2,fma"))) static void storePart(float *p, int n, const V &v)
    {
        __m128 part = _mm256_castps256_ps128(v);
        if (n >= 4) {
            _mm_storeu_ps(p, part);
            part = _mm256_extractf128_ps(v, 1);
            p += 4;
            n -= 4;
        }
        if (n >= 4)
            _mm_storeu_ps(p, part);
        else if (n >= 2) {
            _mm_storel_pi(reinterpret_cast<__m64 *>(p), part);
            if (n == 3)
                _mm_store_ss(p + 2, _mm_movehl_ps(part, part));
        } else if (n == 1) {
            _mm_store_ss(p, part);
        }
    }
};
struct FusedAvx512 {
    typedef __m512 V;
    static constexpr int lanes = 16, rows = 12, group = 12, panelVectors = 2;
    __attribute__((target("avx512f"))) static void zero(V &v) { v = _mm512_setzero_ps(); }
    __attribute__((target("avx512f"))) static void load(V &v, const float *p) { v = _mm512_loadu_ps(p); }
    __attribute__((target("avx512f"))) static void broadcast(V &v, const float *p) { v = _mm512_set1_ps(*p); }
    __attribute__((target("avx512f"))) static void multiplyAdd(V &acc, const V &a, const V &b)
    {
        acc = _mm512_fmadd_ps(a, b, acc);
    }
    __attribute__((target("avx512f"))) static void add(V &acc, const float *p)
    {
        acc = _mm512_add_ps(acc, _mm512_loadu_ps(p));
    }
    __attribute__((target("avx512f"))) static void add(V &acc, const V &v) { acc = _mm512_add_ps(acc, v); }
    __attribute__((target("avx512f"))) static void store(float *p, const V &v) { _mm512_storeu_ps(p, v); }
    static constexpr bool rowsOfFour = false;
    static void storeRowsOfFour(float *, const V *) {}
    __attribute__((target("avx512f"))) static void loadCorrected(V &v, const uint16_t *raw, const float *dark,
                                                                 const float *gain)
    {
        const __m512 counts =
            _mm512_cvtepi32_ps(_mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(raw))));
        v = _mm512_mul_ps(_mm512_sub_ps(counts, _mm512_loadu_ps(dark)), _mm512_loadu_ps(gain));
    }
    __attribute__((target("avx512f"))) static void loadPart(V &v, const float *p, int n)
    {
        v = _mm512_maskz_loadu_ps(__mmask16((1u << n) - 1u), p);
    }
    __attribute__((target("avx512f"))) static void storePart(float *p, int n, const V &v)
    {
        _mm512_mask_storeu_ps(p, __mmask16((1u << n) - 1u), v);
    }
};

// The vector instructions of the paths without fused multiply-adds (the generic path, whose processors lack them):
// SSE2, which every x86-64 processor has, each product rounded before it is added. The runs are the fused paths',
// so a sum differs from theirs by its products' roundings alone.
struct SplitSse2 {
    typedef __m128 V;
    static constexpr int lanes = 4, group = 6;
    static void zero(V &v) { v = _mm_setzero_ps(); }
    static void load(V &v, const float *p) { v = _mm_loadu_ps(p); }
    static void broadcast(V &v, const float *p) { v = _mm_load1_ps(p); }
    static void multiplyAdd(V &acc, const V &a, const V &b) { acc = _mm_add_ps(acc, _mm_mul_ps(a, b)); }
    static void add(V &acc, const V &v) { acc = _mm_add_ps(acc, v); }
    static void add(V &acc, const float *p) { acc = _mm_add_ps(acc, _mm_loadu_ps(p)); }
    static void store(float *p, const V &v) { _mm_storeu_ps(p, v); }
    // SSE2 has no masked loads and stores: the part goes through a vector in memory.
    static void loadPart(V &v, const float *p, int n)
    {
        alignas(16) float t[4] = {};
        std::memcpy(t, p, size_t(n) * sizeof(float));
        v = _mm_load_ps(t);
    }
    static void storePart(float *p, int n, const V &v)
    {
        alignas(16) float t[4];
        _mm_store_ps(t, v);
        std::memcpy(p, t, size_t(n) * sizeof(float));
    }
    static constexpr bool rowsOfFour = true;
    static void storeRowsOfFour(float *p, const V *a)
    {
        V r0 = a[0], r1 = a[1], r2 = a[2], r3 = a[3];
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(p, r0);
        _mm_storeu_ps(p + 4, r1);
        _mm_storeu_ps(p + 8, r2);
        _mm_storeu_ps(p + 12, r3);
    }
    // The frame correction's value, (float(raw) - dark) * gain, with its two roundings.
    static void loadCorrected(V &v, const uint16_t *raw, const float *dark, const float *gain)
    {
        const __m128i counts =
            _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(raw)), _mm_setzero_si128());
        v = _mm_mul_ps(_mm_sub_ps(_mm_cvtepi32_ps(counts), _mm_loadu_ps(dark)), _mm_loadu_ps(gain));
    }
};
// SplitSse2 on weights stored as whole vectors, each weight repeated over the lanes (splatWeights): SSE2 builds a
// broadcast from a scalar with a load and a shuffle, which on the corrected projection's few outputs cost about as
// many instructions as the products themselves; a stored vector is one load, or the product's own operand.
struct SplatSse2 : SplitSse2 {
    static constexpr int64_t weightLanes = lanes;
    static void loadSplat(V &v, const float *p) { v = _mm_load_ps(p); }
};
// The floats per weight the band kernel's weights hold on a shape: its own lanes where it keeps them splatted.
template <typename S, typename = void> struct WeightLanes : std::integral_constant<int64_t, 1> {
};
template <typename S>
struct WeightLanes<S, std::void_t<decltype(S::weightLanes)>> : std::integral_constant<int64_t, S::weightLanes> {
};
// Output g's weight of band k (W holding in weights per output) as a vector of the lanes.
template <typename S>
inline __attribute__((always_inline)) void loadWeight(typename S::V &w, const float *W, int64_t in, int g, int64_t k)
{
    if constexpr (WeightLanes<S>::value > 1)
        S::loadSplat(w, W + (g * in + k) * WeightLanes<S>::value);
    else
        S::broadcast(w, W + g * in + k);
}
// The weights of output d on (W holding in weights per output).
template <typename S>
inline __attribute__((always_inline)) const float *outputWeights(const float *W, int64_t d, int64_t in)
{
    if constexpr (WeightLanes<S>::value > 1)
        return W + d * in * WeightLanes<S>::value;
    else
        return W + d * in;
}

// n accumulators summed over bands [0, in) in runs: run(k0, k1) adds the products of bands k0 .. k1 - 1 to acc,
// which starts every run at zero; the running sums wait in memory during a run and get the run's sums added.
// The runs are forced-inline lambdas: clang's flatten leaves a plain lambda, and with it every vector call, out.
template <typename S, int n, typename Run>
inline __attribute__((always_inline)) void inRuns(int64_t in, typename S::V *acc, const Run &run)
{
    alignas(64) float spill[n * S::lanes];
    VEXA_UNROLL(32)
    for (int i = 0; i < n; ++i)
        S::zero(acc[i]);
    run(0, std::min(in, vx::projectionRunBands));
    for (int64_t k0 = vx::projectionRunBands; k0 < in; k0 += vx::projectionRunBands) {
        VEXA_UNROLL(32)
        for (int i = 0; i < n; ++i) {
            S::store(spill + i * S::lanes, acc[i]);
            S::zero(acc[i]);
        }
        run(k0, std::min(in, k0 + vx::projectionRunBands));
        VEXA_UNROLL(32)
        for (int i = 0; i < n; ++i)
            S::add(acc[i], spill + i * S::lanes);
    }
}

// rows pixels (x, in bands each; R of them computed, the last one repeated) against one panel of packed weights
// (band k's outputs at panel + k * width of panel), into y (out values per pixel, the panel's first width of them).
template <typename S, int R>
inline __attribute__((always_inline)) void pixelTile(const float *panel, const float *b, int64_t in, const float *x,
                                                     int rows, float *y, int64_t out, int width, const float *ahead)
{
    constexpr int L = S::lanes, NV = S::panelVectors, PW = NV * L;
    typedef typename S::V V;
    const float *xr[R];
    VEXA_UNROLL(16)
    for (int r = 0; r < R; ++r)
        xr[r] = x + std::min(r, rows - 1) * in;
    V acc[R][NV];
    inRuns<S, R * NV>(
        in, &acc[0][0], [&](int64_t k0, int64_t k1) __attribute__((always_inline)) {
            for (int64_t k = k0; k < k1; ++k) {
                __builtin_prefetch(ahead + k * R);
                V w[NV];
                VEXA_UNROLL(4)
                for (int v = 0; v < NV; ++v)
                    S::load(w[v], panel + k * PW + v * L);
                VEXA_UNROLL(16)
                for (int r = 0; r < R; ++r) {
                    V p;
                    S::broadcast(p, xr[r] + k);
                    VEXA_UNROLL(4)
                    for (int v = 0; v < NV; ++v)
                        S::multiplyAdd(acc[r][v], p, w[v]);
                }
            }
        });
    if (b) {
        VEXA_UNROLL(16)
        for (int r = 0; r < R; ++r) {
            VEXA_UNROLL(4)
            for (int v = 0; v < NV; ++v)
                S::add(acc[r][v], b + v * L);
        }
    }
    VEXA_UNROLL(16)
    for (int r = 0; r < R; ++r) {
        if (r >= rows)
            break;
        float *yr = y + r * out;
        if (width == PW) {
            VEXA_UNROLL(4)
            for (int v = 0; v < NV; ++v)
                S::store(yr + v * L, acc[r][v]);
        } else {
            VEXA_UNROLL(4)
            for (int v = 0; v < NV; ++v)
                S::storePart(yr + v * L, std::clamp(width - v * L, 0, L), acc[r][v]);
        }
    }
}

// packed: the weights in panels of S::panelVectors vectors of outputs, band after band, then the offsets padded the
// same way (when b is given).
template <typename S>
inline __attribute__((always_inline)) void projectPixelsOf(const float *packed, bool offsets, int64_t in, int64_t out,
                                                           const float *x, int64_t count, float *y)
{
    constexpr int PW = S::panelVectors * S::lanes, R = S::rows;
    const int64_t panels = (out + PW - 1) / PW;
    const float *b = offsets ? packed + panels * in * PW : nullptr;
    for (int64_t j = 0; j < count; j += R) {
        const int rows = int(std::min<int64_t>(R, count - j));
        const float *ahead = x + std::min(j + R, std::max<int64_t>(count - R, 0)) * in;
        for (int64_t p = 0; p < panels; ++p)
            pixelTile<S, R>(packed + p * in * PW, b ? b + p * PW : nullptr, in, x + j * in, rows, y + j * out + p * PW,
                            out, int(std::min<int64_t>(PW, out - p * PW)), ahead);
    }
}

// A pixel-contiguous source of band rows: float values, band k at x + k * stride.
struct BandRows {
    const float *x;
    int64_t stride;
    BandRows at(int64_t j) const { return {x + j, stride}; }
    template <typename S, bool Partial>
    inline __attribute__((always_inline)) void load(int64_t k, typename S::V &f0, typename S::V &f1, int n0,
                                                    int n1) const
    {
        const float *xk = x + k * stride;
        if (Partial) {
            S::loadPart(f0, xk, n0);
            S::loadPart(f1, xk + S::lanes, n1);
        } else {
            S::load(f0, xk);
            S::load(f1, xk + S::lanes);
        }
    }
};

constexpr int64_t packedBlock = vx::correctionBlock;

// Where band k's dark value of pixel p lies in the packed references (its gain value a block on).
inline int64_t packedAt(int64_t in, int64_t p, int64_t k)
{
    return ((p / packedBlock) * in + k) * 2 * packedBlock + p % packedBlock;
}

// Raw counts corrected as they are read, (float(raw) - dark) * gain, the values the frame correction writes: raw
// band k at + k * stride, the references packed (vx::packCorrection), ref0 and ref1 where band 0 of the tile's two
// vectors of pixels lies. Whole vectors only.
struct CorrectedRows {
    const uint16_t *raw;
    const float *ref0, *ref1;
    int64_t stride;
    // The tile of 2 vectors of lanes pixels at pixel j, a whole number of blocks in.
    static CorrectedRows at(const uint16_t *raw, const float *packed, int64_t in, int64_t count, int64_t j, int lanes)
    {
        return {raw + j, packed + packedAt(in, j, 0), packed + packedAt(in, j + lanes, 0), count};
    }
    template <typename S, bool Partial>
    inline __attribute__((always_inline)) void load(int64_t k, typename S::V &f0, typename S::V &f1, int, int) const
    {
        static_assert(!Partial, "corrected rows are read in whole vectors");
        const int64_t o = k * stride, r = k * 2 * packedBlock;
        S::loadCorrected(f0, raw + o, ref0 + r, ref0 + r + packedBlock);
        S::loadCorrected(f1, raw + o + S::lanes, ref1 + r, ref1 + r + packedBlock);
    }
};

// Pixels [j, count) of every band corrected by the frame correction itself from the packed references, into dst
// (band k at dst + k * stride): the tail that fills no whole tile, where no stream may be read beyond its end.
[[gnu::noinline]] void correctPixels(const uint16_t *raw, const float *packed, int64_t in, int64_t count, int64_t j,
                                     float *dst, int64_t stride)
{
    for (int64_t k = 0; k < in; ++k)
        for (int64_t p = j; p < count;) {
            const int64_t end = std::min(count, (p / packedBlock + 1) * packedBlock);
            const float *d = packed + packedAt(in, p, k);
            vx::subtractScale(raw + k * count + p, d, d + packedBlock, end - p, dst + k * stride + p - j);
            p = end;
        }
}

// Outputs one after another, pixels contiguous: output d at y + d * count.
struct BandsOut {
    float *y;
    int64_t count;
    BandsOut pixel(int64_t j) const { return {y + j, count}; }
    BandsOut output(int64_t d) const { return {y + d * count, count}; }
    template <typename S, int G, bool Partial>
    inline __attribute__((always_inline)) void store(typename S::V (&acc)[G][2], int n0, int n1) const
    {
        VEXA_UNROLL(16)
        for (int g = 0; g < G; ++g) {
            if (Partial) {
                S::storePart(y + g * count, n0, acc[g][0]);
                S::storePart(y + g * count + S::lanes, n1, acc[g][1]);
            } else {
                S::store(y + g * count, acc[g][0]);
                S::store(y + g * count + S::lanes, acc[g][1]);
            }
        }
    }
};

// Pixels one after another, output d of pixel j at z[j * out + d] = its sum + b[d]: the one addition after the
// sums that interleaving the outputs with the offsets makes, in the same order.
struct RowsOut {
    float *z;
    const float *b;
    int64_t out;
    RowsOut pixel(int64_t j) const { return {z + j * out, b, out}; }
    RowsOut output(int64_t d) const { return {z + d, b + d, out}; }
    template <typename S, int G, bool Partial>
    inline __attribute__((always_inline)) void store(typename S::V (&acc)[G][2], int n0, int n1) const
    {
        constexpr int L = S::lanes;
        typedef typename S::V V;
        VEXA_UNROLL(16)
        for (int g = 0; g < G; ++g) {
            V o;
            S::broadcast(o, b + g);
            S::add(acc[g][0], o);
            S::add(acc[g][1], o);
        }
        if constexpr (G == 4 && S::rowsOfFour && !Partial) {
            if (out == 4) {
                VEXA_UNROLL(2)
                for (int v = 0; v < 2; ++v) {
                    const V a[4] = {acc[0][v], acc[1][v], acc[2][v], acc[3][v]};
                    S::storeRowsOfFour(z + v * 4 * L, a);
                }
                return;
            }
        }
        alignas(64) float t[G][2 * L];
        VEXA_UNROLL(16)
        for (int g = 0; g < G; ++g) {
            S::store(t[g], acc[g][0]);
            S::store(t[g] + L, acc[g][1]);
        }
        const int n = n0 + n1;
        for (int j = 0; j < n; ++j) {
            VEXA_UNROLL(16)
            for (int g = 0; g < G; ++g)
                z[j * out + g] = t[g][j];
        }
    }
};

// Band k of the 2 vectors of pixels of src times G outputs' weights (W + g * in, in WeightLanes floats each),
// added to acc.
template <typename S, int G, bool Partial, typename Src>
inline __attribute__((always_inline)) void bandProducts(const float *W, int64_t in, int64_t k, const Src &src, int n0,
                                                        int n1, typename S::V (&acc)[G][2])
{
    typename S::V f0, f1;
    src.template load<S, Partial>(k, f0, f1, n0, n1);
    VEXA_UNROLL(16)
    for (int g = 0; g < G; ++g) {
        typename S::V w;
        loadWeight<S>(w, W, in, g, k);
        S::multiplyAdd(acc[g][0], f0, w);
        S::multiplyAdd(acc[g][1], f1, w);
    }
}

// G outputs (weights W + d * in for d < G) of 2 vectors of pixels of src into dst; the last `valid` < 2 vectors of
// pixels when Partial.
template <typename S, int G, bool Partial, typename Src, typename Dst>
inline __attribute__((always_inline)) void bandTile(const float *W, int64_t in, const Src &src, int valid,
                                                    const Dst &dst)
{
    constexpr int L = S::lanes;
    typedef typename S::V V;
    const int n0 = std::min(valid, L), n1 = std::max(valid - L, 0);
    V acc[G][2];
    inRuns<S, G * 2>(
        in, &acc[0][0], [&](int64_t k0, int64_t k1) __attribute__((always_inline)) {
            for (int64_t k = k0; k < k1; ++k)
                bandProducts<S, G, Partial>(W, in, k, src, n0, n1, acc);
        });
    dst.template store<S, G, Partial>(acc, n0, n1);
}

// The last g < G outputs, with the group size a constant again.
template <typename S, int G, bool Partial, typename Src, typename Dst>
inline __attribute__((always_inline)) void lastBandTile(int g, const float *W, int64_t in, const Src &src, int valid,
                                                        const Dst &dst)
{
    if constexpr (G > 0) {
        if (g == G)
            bandTile<S, G, Partial>(W, in, src, valid, dst);
        else
            lastBandTile<S, G - 1, Partial>(g, W, in, src, valid, dst);
    }
}

// Every output of the pixels src[0 .. valid), written to dst.
template <typename S, bool Partial, typename Src, typename Dst>
inline __attribute__((always_inline)) void bandColumns(const float *W, int64_t in, int64_t out, const Src &src,
                                                       int valid, const Dst &dst)
{
    constexpr int G = S::group;
    int64_t d = 0;
    for (; d + G <= out; d += G)
        bandTile<S, G, Partial>(outputWeights<S>(W, d, in), in, src, valid, dst.output(d));
#ifdef VEXA_PROJECTION_SANITIZED
    for (; d < out; ++d)
        bandTile<S, 1, Partial>(outputWeights<S>(W, d, in), in, src, valid, dst.output(d));
#else
    lastBandTile<S, G - 1, Partial>(int(out - d), outputWeights<S>(W, d, in), in, src, valid, dst.output(d));
#endif
}

// Every pixel of the band rows x (count pixels each) into dst.
template <typename S, typename Dst>
inline __attribute__((always_inline)) void projectBandRows(const float *W, int64_t in, int64_t out, const float *x,
                                                           int64_t count, const Dst &dst)
{
    constexpr int block = 2 * S::lanes;
    const BandRows rows{x, count};
    int64_t j = 0;
    for (; j + block <= count; j += block)
        bandColumns<S, false>(W, in, out, rows.at(j), block, dst.pixel(j));
    if (j < count)
        bandColumns<S, true>(W, in, out, rows.at(j), int(count - j), dst.pixel(j));
}

template <typename S>
inline __attribute__((always_inline)) void projectBandsOf(const float *W, int64_t in, int64_t out, const float *x,
                                                          int64_t count, float *y)
{
    projectBandRows<S>(W, in, out, x, count, BandsOut{y, count});
}

// G outputs (weights W + g * in) of one run, bands k0 .. k1 - 1, of the 2 vectors of pixels at x (band k at
// x + k * count; the first `valid` of them when Partial) into y (output g at y + g * count): the run's sums from
// zero, stored alone after the first run and added to the sums of the runs before after the others.
template <typename S, int G, bool Partial>
inline __attribute__((always_inline)) void runTile(const float *W, int64_t in, int64_t k0, int64_t k1, const float *x,
                                                   int64_t count, int valid, float *y, bool first)
{
    constexpr int L = S::lanes;
    typedef typename S::V V;
    const int n0 = std::min(valid, L), n1 = std::max(valid - L, 0);
    const BandRows rows{x, count};
    V acc[G][2];
    VEXA_UNROLL(16)
    for (int g = 0; g < G; ++g) {
        S::zero(acc[g][0]);
        S::zero(acc[g][1]);
    }
    for (int64_t k = k0; k < k1; ++k) {
        // The rows' streams are too many for the prefetchers to follow: each is asked for a few tiles ahead.
        __builtin_prefetch(x + k * count + 8 * L);
        bandProducts<S, G, Partial>(W, in, k, rows, n0, n1, acc);
    }
    VEXA_UNROLL(16)
    for (int g = 0; g < G; ++g) {
        float *yg = y + g * count;
        if (!first) {
            V t0, t1;
            BandRows{yg, 0}.template load<S, Partial>(0, t0, t1, n0, n1);
            S::add(acc[g][0], t0);
            S::add(acc[g][1], t1);
        }
        if (Partial) {
            S::storePart(yg, n0, acc[g][0]);
            S::storePart(yg + L, n1, acc[g][1]);
        } else {
            S::store(yg, acc[g][0]);
            S::store(yg + L, acc[g][1]);
        }
    }
}

template <typename S, int G, bool Partial>
inline __attribute__((always_inline)) void lastRunTile(int g, const float *W, int64_t in, int64_t k0, int64_t k1,
                                                       const float *x, int64_t count, int valid, float *y, bool first)
{
    if constexpr (G > 0) {
        if (g == G)
            runTile<S, G, Partial>(W, in, k0, k1, x, count, valid, y, first);
        else
            lastRunTile<S, G - 1, Partial>(g, W, in, k0, k1, x, count, valid, y, first);
    }
}

// Every output of one run of the pixels at x (valid of them) into y.
template <typename S, bool Partial>
inline __attribute__((always_inline)) void runColumns(const float *W, int64_t in, int64_t out, int64_t k0, int64_t k1,
                                                      const float *x, int64_t count, int valid, float *y, bool first)
{
    constexpr int G = S::group;
    int64_t d = 0;
    for (; d + G <= out; d += G)
        runTile<S, G, Partial>(outputWeights<S>(W, d, in), in, k0, k1, x, count, valid, y + d * count, first);
#ifdef VEXA_PROJECTION_SANITIZED
    for (; d < out; ++d)
        runTile<S, 1, Partial>(outputWeights<S>(W, d, in), in, k0, k1, x, count, valid, y + d * count, first);
#else
    lastRunTile<S, G - 1, Partial>(int(out - d), outputWeights<S>(W, d, in), in, k0, k1, x, count, valid, y + d * count,
                                   first);
#endif
}

// projectBands run after run over all the pixels: a run's few band rows are read as sequential streams and stay
// in the first-level cache while every tile of pixels meets them, where a tile that walks all the bands at once
// reads rows a whole frame apart, which evict each other there. The running sums of the runs wait in y; each
// output gets the same sums in the same order as from bandTile.
template <typename S>
inline __attribute__((always_inline)) void projectBandsByRunsOf(const float *W, int64_t in, int64_t out, const float *x,
                                                                int64_t count, float *y)
{
    constexpr int block = 2 * S::lanes;
    if (in <= 0) {
        std::fill(y, y + out * count, 0.0f);
        return;
    }
    for (int64_t k0 = 0; k0 < in; k0 += vx::projectionRunBands) {
        const int64_t k1 = std::min(in, k0 + vx::projectionRunBands);
        const bool first = k0 == 0;
        int64_t j = 0;
        for (; j + block <= count; j += block)
            runColumns<S, false>(W, in, out, k0, k1, x + j, count, block, y + j, first);
        if (j < count)
            runColumns<S, true>(W, in, out, k0, k1, x + j, count, int(count - j), y + j, first);
    }
}

// Where the outputs fit one group of tiles, the counts are corrected as the tiles read them. More outputs would
// correct every value once per group: each tile's pixels are then corrected once into scratch (in x 2 vectors of
// floats, which stays in the first-level cache) and every group projected from there. The last pixels that fill
// no whole tile go through scratch too, corrected by the frame correction itself.
template <typename S>
inline __attribute__((always_inline)) void projectRowsCorrectedOf(const float *W, const float *b, int64_t in,
                                                                  int64_t out, const uint16_t *raw, const float *packed,
                                                                  int64_t count, float *z, float *scratch)
{
    constexpr int L = S::lanes, block = 2 * L;
    static_assert(block % packedBlock == 0 || packedBlock % block == 0,
                  "a tile covers whole blocks of the packed references or lies within one");
    const RowsOut rows{z, b, out};
    const BandRows corrected{scratch, block};
    int64_t j = 0;
    for (; j + block <= count; j += block) {
        const CorrectedRows src = CorrectedRows::at(raw, packed, in, count, j, L);
        if (out <= S::group) {
            bandColumns<S, false>(W, in, out, src, block, rows.pixel(j));
            continue;
        }
        for (int64_t k = 0; k < in; ++k) {
            typename S::V f0, f1;
            src.load<S, false>(k, f0, f1, L, L);
            S::store(scratch + k * block, f0);
            S::store(scratch + k * block + L, f1);
        }
        bandColumns<S, false>(W, in, out, corrected, block, rows.pixel(j));
    }
    if (j < count) {
        correctPixels(raw, packed, in, count, j, scratch, block);
        bandColumns<S, true>(W, in, out, corrected, int(count - j), rows.pixel(j));
    }
}

[[gnu::noinline, gnu::flatten]] __attribute__((target("avx2,fma"))) void
projectPixelsAvx2(const float *packed, bool offsets, int64_t in, int64_t out, const float *x, int64_t count, float *y)
{
    projectPixelsOf<FusedAvx2>(packed, offsets, in, out, x, count, y);
}
[[gnu::noinline, gnu::flatten]] __attribute__((target("avx512f"))) void
projectPixelsAvx512(const float *packed, bool offsets, int64_t in, int64_t out, const float *x, int64_t count, float *y)
{
    projectPixelsOf<FusedAvx512>(packed, offsets, in, out, x, count, y);
}
[[gnu::noinline, gnu::flatten]] __attribute__((target("avx2,fma"))) void
projectBandsAvx2(const float *W, int64_t in, int64_t out, const float *x, int64_t count, float *y)
{
    projectBandsOf<FusedAvx2>(W, in, out, x, count, y);
}
[[gnu::noinline, gnu::flatten]] __attribute__((target("avx512f"))) void
projectBandsAvx512(const float *W, int64_t in, int64_t out, const float *x, int64_t count, float *y)
{
    projectBandsOf<FusedAvx512>(W, in, out, x, count, y);
}
[[gnu::noinline, gnu::flatten]] void projectBandsSse2(const float *W, int64_t in, int64_t out, const float *x,
                                                      int64_t count, float *y)
{
    projectBandsByRunsOf<SplitSse2>(W, in, out, x, count, y);
}
[[gnu::noinline, gnu::flatten]] void projectRowsCorrectedSse2(const float *W, const float *b, int64_t in, int64_t out,
                                                              const uint16_t *raw, const float *packed, int64_t count,
                                                              float *z, float *scratch)
{
    projectRowsCorrectedOf<SplatSse2>(W, b, in, out, raw, packed, count, z, scratch);
}
[[gnu::noinline, gnu::flatten]] __attribute__((target("avx2,fma"))) void
projectRowsCorrectedAvx2(const float *W, const float *b, int64_t in, int64_t out, const uint16_t *raw,
                         const float *packed, int64_t count, float *z, float *scratch)
{
    projectRowsCorrectedOf<FusedAvx2>(W, b, in, out, raw, packed, count, z, scratch);
}
[[gnu::noinline, gnu::flatten]] __attribute__((target("avx512f"))) void
projectRowsCorrectedAvx512(const float *W, const float *b, int64_t in, int64_t out, const uint16_t *raw,
                           const float *packed, int64_t count, float *z, float *scratch)
{
    projectRowsCorrectedOf<FusedAvx512>(W, b, in, out, raw, packed, count, z, scratch);
}

// The weights band after band in panels of width outputs, zero beyond out, then the offsets padded alike: the
// pixel kernel reads one band's outputs as whole vectors.
void packWeights(const float *W, const float *b, int64_t in, int64_t out, int64_t width, std::vector<float> &packed)
{
    const int64_t panels = (out + width - 1) / width;
    packed.assign(size_t(panels * width * (in + 1)), 0.0f);
    float *p = packed.data();
    for (int64_t panel = 0; panel < panels; ++panel)
        for (int64_t d = panel * width; d < std::min(out, (panel + 1) * width); ++d)
            for (int64_t k = 0; k < in; ++k)
                p[(panel * in + k) * width + d - panel * width] = W[k + d * in];
    if (b)
        std::copy(b, b + out, p + panels * in * width);
}

// Weights packed for a kernel, kept per thread beside the weights and offsets they were packed from: the
// classifier's live frames, and every caller that maps chunk after chunk, come with the same model, and a
// comparison of its bytes costs a fraction of packing them again. Other or changed weights are packed again; a
// call allocates nothing once the largest model has been seen.
struct PackingCache {
    std::vector<float> source, packed;
    int64_t in = -1, out = -1, width = 0;
    bool offsets = false;
    // The packing of W (in x out) and b (out offsets, or none) at width, which pack(packed) makes when they are
    // not the last ones.
    template <typename Pack>
    const float *get(const float *W, const float *b, int64_t in_, int64_t out_, int64_t width_, const Pack &pack)
    {
        const size_t weights = size_t(in_ * out_), bytes = weights * sizeof(float);
        if (in == in_ && out == out_ && width == width_ && offsets == (b != nullptr) &&
            (bytes == 0 || std::memcmp(source.data(), W, bytes) == 0) &&
            (!b || std::memcmp(source.data() + weights, b, size_t(out_) * sizeof(float)) == 0))
            return packed.data();
        in = -1; // a throwing allocation leaves no cache that looks valid
        source.assign(W, W + weights);
        if (b)
            source.insert(source.end(), b, b + out_);
        pack(packed);
        in = in_;
        out = out_;
        width = width_;
        offsets = b != nullptr;
        return packed.data();
    }
};

const float *packedWeights(const float *W, const float *b, int64_t in, int64_t out, int64_t width)
{
    thread_local PackingCache cache;
    return cache.get(W, b, in, out, width,
                     [&](std::vector<float> &packed) { packWeights(W, b, in, out, width, packed); });
}

// The weights W (in x out, output after output) with every weight repeated over SplatSse2's lanes, which it loads
// as aligned vectors: a live line's classifier comes with the same weights frame after frame.
const float *splatWeights(const float *W, int64_t in, int64_t out)
{
    static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= alignof(SplatSse2::V), "a vector's floats are aligned");
    constexpr int64_t lanes = SplatSse2::weightLanes;
    thread_local PackingCache cache;
    return cache.get(W, nullptr, in, out, lanes, [&](std::vector<float> &splat) {
        splat.resize(size_t(in * out * lanes));
        for (int64_t i = 0; i < in * out; ++i)
            std::fill_n(splat.begin() + i * lanes, lanes, W[i]);
    });
}

constexpr int64_t avx2Width = FusedAvx2::panelVectors * FusedAvx2::lanes,
                  avx512Width = FusedAvx512::panelVectors * FusedAvx512::lanes;

} // namespace

namespace vx {

bool projectionKernels()
{
    static const bool fused = __builtin_cpu_supports("fma");
    switch (simdPath()) {
    case SimdPath::avx512:
        return true;
    case SimdPath::avx2:
        return fused;
    case SimdPath::generic:
        break;
    }
    return false;
}

void projectPixels(const float *W, const float *b, int64_t in, int64_t out, const float *x, int64_t count, float *y)
{
    if (count <= 0 || out <= 0)
        return;
    if (simdPath() == SimdPath::avx512)
        projectPixelsAvx512(packedWeights(W, b, in, out, avx512Width), b != nullptr, in, out, x, count, y);
    else
        projectPixelsAvx2(packedWeights(W, b, in, out, avx2Width), b != nullptr, in, out, x, count, y);
}

void PackedProjection::pack(const float *W, const float *b, int64_t inputs, int64_t outputs)
{
    wide = simdPath() == SimdPath::avx512;
    in = inputs;
    out = outputs;
    offsets = b != nullptr;
    packWeights(W, b, in, out, wide ? avx512Width : avx2Width, packed);
}

void PackedProjection::project(const float *x, int64_t count, float *y) const
{
    if (count <= 0 || out <= 0)
        return;
    // The kernel the weights were packed for, which the processor has.
    if (wide)
        projectPixelsAvx512(packed.data(), offsets, in, out, x, count, y);
    else
        projectPixelsAvx2(packed.data(), offsets, in, out, x, count, y);
}

void projectBands(const float *W, int64_t in, int64_t out, const float *x, int64_t count, float *y)
{
    if (count <= 0 || out <= 0)
        return;
    if (simdPath() == SimdPath::avx512)
        projectBandsAvx512(W, in, out, x, count, y);
    else if (projectionKernels())
        projectBandsAvx2(W, in, out, x, count, y);
    else
        projectBandsSse2(W, in, out, x, count, y);
}

int64_t packedCorrectionSize(int64_t in, int64_t count)
{
    return (count + correctionBlock - 1) / correctionBlock * correctionBlock * 2 * std::max<int64_t>(in, 0);
}

void packCorrection(const float *dark, const float *gain, int64_t in, int64_t count, float *packed)
{
    std::fill(packed, packed + packedCorrectionSize(in, count), 0.0f);
    for (int64_t k = 0; k < in; ++k)
        for (int64_t j = 0; j < count; j += correctionBlock) {
            const int64_t n = std::min(correctionBlock, count - j);
            float *p = packed + packedAt(in, j, k);
            std::copy(dark + k * count + j, dark + k * count + j + n, p);
            std::copy(gain + k * count + j, gain + k * count + j + n, p + correctionBlock);
        }
}

void projectRowsCorrected(const float *W, const float *b, int64_t in, int64_t out, const uint16_t *raw,
                          const float *packed, int64_t count, float *z)
{
    if (count <= 0 || out <= 0)
        return;
    thread_local std::vector<float> scratch;
    scratch.resize(size_t(in * 2 * FusedAvx512::lanes));
    if (simdPath() == SimdPath::avx512)
        projectRowsCorrectedAvx512(W, b, in, out, raw, packed, count, z, scratch.data());
    else if (!projectionKernels())
        projectRowsCorrectedSse2(splatWeights(W, in, out), b, in, out, raw, packed, count, z, scratch.data());
    else
        projectRowsCorrectedAvx2(W, b, in, out, raw, packed, count, z, scratch.data());
}

} // namespace vx
