#include "models/VexaAFPipelineM5.h"

#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "compute/VexaProjection.h"
#include "compute/VexaSimd.h"
#include "models/VexaAFDataSet.h"
#include "models/VexaAFPipelineM4.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

VexaAFPipelineM5::VexaAFPipelineM5() : QObject(nullptr) {}

VexaAFPipelineM5::~VexaAFPipelineM5()
{
    prototypes = vx::Array();
    prototypeClasses = vx::Array();
    widths = vx::Array();
    outputWeights = vx::Array();
    delete prototypeStage;
}

void VexaAFPipelineM5::setProgress(QString text, int value)
{
    emit progressChanged(text, value);
}

// The kernels' helpers take and return 256- and 512-bit vectors; they are always inlined into a kernel of the
// vector's own target, so the calling convention the warning is about never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// The 4-lane shape of the AVX2 path on processors that split wider operations (see narrowAvx2).
struct Narrow : vx::simd::Lanes4 {};
// The 8-lane shape of the AVX2 path on processors with fused multiply-adds (see plus).
struct Fused8 : vx::simd::Lanes8 {};

// Whether a shape's instructions round to an integer: the AVX2 ones do. The AVX-512 path keeps the conversions,
// which no processor here can check. The kernels' other own instructions (see MultipliesAdds and pinned) follow
// the same setting.
#ifdef __clang__
// clang checks an instruction's vector operands against the template's own target instead of the kernel's; there
// the conversions, comparisons and plain additions run instead, with the same values.
constexpr bool kRoundingInstructions = false;
#else
constexpr bool kRoundingInstructions = true;
#endif
template <typename S> struct RoundsDown : std::false_type {
};
template <> struct RoundsDown<Narrow> : std::integral_constant<bool, kRoundingInstructions> {
};
template <> struct RoundsDown<vx::simd::Lanes8> : std::integral_constant<bool, kRoundingInstructions> {
};
template <> struct RoundsDown<Fused8> : RoundsDown<vx::simd::Lanes8> {
};

// Whether a shape may add on the multiply-add pipes (see plus): the fused AVX2 one and AVX-512, written as
// instructions as roundedDown.
template <typename S> struct MultipliesAdds : std::false_type {
};
template <> struct MultipliesAdds<Fused8> : std::integral_constant<bool, kRoundingInstructions> {
};
template <> struct MultipliesAdds<vx::simd::Lanes16> : std::integral_constant<bool, kRoundingInstructions> {
};

// floor(x) of every lane, for the shapes of RoundsDown (written as an instruction: the intrinsics need the target
// on the template itself).
template <typename F> inline __attribute__((always_inline)) F roundedDown(F x)
{
    F r;
    asm("vroundps $9, %1, %0" : "=x"(r) : "x"(x));
    return r;
}

// min(88, x) of every lane, x where it is not a number: one minimum instead of a comparison and a blend (the
// AVX2 one written as an instruction, as roundedDown).
template <typename S> inline __attribute__((always_inline)) typename S::F atMost88(typename S::F x)
{
    typedef typename S::F F;
    const F limit = F{} + 88.0f;
    if constexpr (S::lanes == 4) {
        return __builtin_ia32_minps(limit, x);
    } else if constexpr (RoundsDown<S>::value) {
        F r;
        asm("vminps %1, %2, %0" : "=x"(r) : "x"(x), "x"(limit));
        return r;
    } else {
        return x > limit ? limit : x;
    }
}

// Keeps the G vectors v in registers at this point of the steps, for the shapes of at least 8 lanes. GCC otherwise
// folds each vector's steps into one expression and emits the vectors one after the other, a chain longer than the
// processor looks ahead; pinned after each step, the G vectors' steps stay side by side.
template <typename S, int G> inline __attribute__((always_inline)) void pinned(typename S::F *v)
{
    if constexpr (S::lanes >= 8 && kRoundingInstructions) {
#pragma GCC unroll 16
        for (int g = 0; g < G; ++g)
            asm volatile("" : "+v"(v[g]));
    }
}

// exp of G vectors in place (Cody-Waite reduction and a degree-6 polynomial, about 1 ulp), so that the
// activations cost a few instructions each instead of a library call; inputs below -87 give 0, as the
// activations of far samples underflow anyway (what the steps make of them is replaced by that 0). Every lane is
// computed alone, so all vector widths agree. Each step runs over all G vectors before the next: the steps of one
// vector form a long chain, and G independent chains side by side keep the processor busy instead of waiting on
// each step.
#define VEXA_EACH(body)                                                                                                \
    _Pragma("GCC unroll 16") for (int g = 0; g < G; ++g)                                                               \
    {                                                                                                                  \
        body;                                                                                                          \
    }
template <typename S, int G> inline __attribute__((always_inline)) void expLanes(typename S::F *x)
{
    typedef typename S::F F;
    typedef typename S::I I;
    const F zero = {};
    I n[G];
    F original[G], fx[G], nf[G], y[G], z[G];
    VEXA_EACH(original[g] = x[g])
    VEXA_EACH(x[g] = atMost88<S>(x[g]))
    VEXA_EACH(fx[g] = x[g] * 1.44269504088896341f + 0.5f)
    if constexpr (RoundsDown<S>::value) {
        VEXA_EACH(nf[g] = roundedDown(fx[g]))
        VEXA_EACH(n[g] = __builtin_convertvector(nf[g], I))
    } else {
        VEXA_EACH(n[g] = __builtin_convertvector(fx[g], I)) // truncation, then down to the floor for negative values
        VEXA_EACH(nf[g] = __builtin_convertvector(n[g], F))
        VEXA_EACH(n[g] += nf[g] > fx[g]) // -1 where true
        VEXA_EACH(nf[g] = __builtin_convertvector(n[g], F))
    }
    if constexpr (MultipliesAdds<S>::value) {
        // From -87 on, the high part's product is exact (nf an integer of at most 8 bits, the constant of 9), so
        // one fused step rounds as the product and the subtraction do; lanes below get their 0 at the end.
        const F high = zero + 0.693359375f;
        VEXA_EACH(asm("vfnmadd231ps %2, %1, %0" : "+v"(x[g]) : "v"(nf[g]), "vm"(high)))
        VEXA_EACH(x[g] = x[g] - nf[g] * -2.12194440e-4f)
    } else {
        VEXA_EACH(x[g] = x[g] - nf[g] * 0.693359375f - nf[g] * -2.12194440e-4f)
    }
    pinned<S, G>(x);
    VEXA_EACH(z[g] = x[g] * x[g])
    VEXA_EACH(y[g] = zero + 1.9875691500e-4f)
    VEXA_EACH(y[g] = y[g] * x[g] + 1.3981999507e-3f)
    pinned<S, G>(y);
    VEXA_EACH(y[g] = y[g] * x[g] + 8.3334519073e-3f)
    pinned<S, G>(y);
    VEXA_EACH(y[g] = y[g] * x[g] + 4.1665795894e-2f)
    pinned<S, G>(y);
    VEXA_EACH(y[g] = y[g] * x[g] + 1.6666665459e-1f)
    pinned<S, G>(y);
    VEXA_EACH(y[g] = y[g] * x[g] + 5.0000001201e-1f)
    pinned<S, G>(y);
    VEXA_EACH(y[g] = y[g] * z[g] + x[g] + 1.0f)
    pinned<S, G>(y);
    // y * 2^n as n added to y's exponent field instead of a product: from -87 on the product is a normal number, so
    // the sum gives its exact bits (which holds for every float from -87 to 89); where y is not a number, n << 23
    // is 0.
    VEXA_EACH(y[g] = (F)((I)y[g] + (n[g] << 23)))
    // Compared again at the end rather than kept as an integer mask through the steps, which GCC carries lane by
    // lane in general registers on 16-lane vectors (the same zeros and values).
    VEXA_EACH(x[g] = original[g] < zero - 87.0f ? zero : y[g])
}
#undef VEXA_EACH

constexpr int64_t kBlock = 256; // samples per block, a multiple of every path's samples per pass
// Values from one dimension's row of a transposed block to the next. Rows a multiple of 1 KiB apart fall into the
// same few sets of the first cache level, where an 8-lane pass's rows at 30 dimensions and the prototypes evict
// each other on every prototype; a row apart by one more line spreads them over all sets.
constexpr int64_t kRow = kBlock + 16;

// Unaligned vector loads and stores that stay in vector registers (a memcpy of several vectors goes through
// general registers, and a reload wider than the stores that wrote it waits for them).
template <typename S> inline __attribute__((always_inline)) typename S::F loadLanes(const float *p)
{
    typedef typename S::F U __attribute__((aligned(4)));
    return *reinterpret_cast<const U *>(p);
}
template <typename S> inline __attribute__((always_inline)) void storeLanes(float *p, typename S::F x)
{
    typedef typename S::F U __attribute__((aligned(4)));
    *reinterpret_cast<U *>(p) = x;
}

// acc + x. The distance sums are bound by the adding pipes, which take both the subtraction and the sum, while the
// multiply pipes beside them take only the square; where the shape has fused multiply-adds, odd vectors add as
// 1 * acc + x there instead. That rounds once, to the same sum, signed zeros and infinities alike, and keeps acc as
// the multiplication's operand so that where both are not numbers acc's comes through, as from the addition.
template <typename S>
inline __attribute__((always_inline)) typename S::F plus(typename S::F acc, typename S::F x, typename S::F one, int v)
{
    if constexpr (MultipliesAdds<S>::value) {
        if (v % 2 == 1) {
            asm("vfmadd213ps %2, %1, %0" : "+v"(acc) : "v"(one), "vm"(x));
            return acc;
        }
    }
    return acc + x;
}

// How a pass tiles the accumulators: P prototypes against A vectors of samples. With 4 lanes, three prototypes
// share each load of four sample vectors; wider vectors keep one prototype against half the registers.
template <typename S> struct Tile {
    static constexpr int P = 1, A = S::registers / 2;
};
template <> struct Tile<vx::simd::Lanes4> {
    static constexpr int P = 3, A = 4;
};
template <> struct Tile<Narrow> : Tile<vx::simd::Lanes4> {
};

// Q prototypes (from pk on, dimension values apart) against the pass of samples at zj (dimension-major, kRow
// apart): the squared distances, times the prototypes' widths when w is given, into out (Q columns p apart),
// valid samples each. The first dimension's square starts each sum: adding it to zero would give the same value.
template <typename S, int Q, int A>
inline __attribute__((always_inline)) void distanceTile(const float *zj, int64_t dimension, const float *pk,
                                                        const float *w, int64_t p, int64_t valid, float *out)
{
    typedef typename S::F F;
    constexpr int pass = A * S::lanes;
    F acc[Q][A] = {};
    if (dimension > 0) {
        F z[A];
#pragma GCC unroll 16
        for (int v = 0; v < A; ++v)
            z[v] = loadLanes<S>(zj + S::lanes * v);
#pragma GCC unroll 4
        for (int q = 0; q < Q; ++q) {
            // A scalar operand: GCC builds a vector of lanes written one by one with a shuffle each, where the
            // scalar becomes one broadcast kept in a register (or the operation's own broadcast from memory).
            // The prototype's value minus the sample's, which rounds to the same magnitude, so that the sample
            // can be the subtraction's memory operand.
            const float c = pk[q * dimension];
#pragma GCC unroll 16
            for (int v = 0; v < A; ++v) {
                const F t = c - z[v];
                acc[q][v] = t * t;
            }
        }
    }
    const F one = F{} + 1.0f;
    for (int64_t d = 1; d < dimension; ++d) {
        F z[A];
#pragma GCC unroll 16
        for (int v = 0; v < A; ++v)
            z[v] = loadLanes<S>(zj + d * kRow + S::lanes * v);
#pragma GCC unroll 4
        for (int q = 0; q < Q; ++q) {
            const float c = pk[q * dimension + d];
#pragma GCC unroll 16
            for (int v = 0; v < A; ++v) {
                const F t = c - z[v];
                acc[q][v] = plus<S>(acc[q][v], t * t, one, v);
            }
        }
    }
#pragma GCC unroll 4
    for (int q = 0; q < Q; ++q) {
        if (w) {
            const float wq = w[q];
#pragma GCC unroll 16
            for (int v = 0; v < A; ++v)
                acc[q][v] *= wq;
        }
        float part[pass];
        float *const column = out + q * p;
        float *const to = valid == pass ? column : part;
#pragma GCC unroll 16
        for (int v = 0; v < A; ++v)
            storeLanes<S>(to + S::lanes * v, acc[q][v]);
        if (to == part)
            std::memcpy(column, part, size_t(valid) * sizeof(float));
    }
}

// Exponent chains side by side: eight, on the wider vectors too, which keep some of their values in memory between
// the pinned steps rather than wait on fewer chains.
constexpr int kExpChains = 8;

// exp in place of the kExpChains vectors at x.
template <typename S> inline __attribute__((always_inline)) void expInPlace(float *x)
{
    constexpr int G = kExpChains;
    typedef typename S::F F;
    F e[G];
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g)
        e[g] = loadLanes<S>(x + S::lanes * g);
    // Far samples: where every lane is below the exponent's range, the steps would give zeros. On 8 lanes the
    // comparisons' masks go into one test of their signs; elsewhere they are marked in a float vector, not in an
    // integer mask: GCC takes the integer masks of 16-lane comparisons apart lane by lane.
    const F zero = {};
    bool far;
    if constexpr (S::lanes == 8 && kRoundingInstructions) {
        typename S::I all = e[0] < zero - 87.0f;
#pragma GCC unroll 16
        for (int g = 1; g < G; ++g)
            all &= e[g] < zero - 87.0f;
        int signs;
        asm("vmovmskps %1, %0" : "=r"(signs) : "x"(all));
        far = signs == 0xff;
    } else {
        F near = zero;
#pragma GCC unroll 16
        for (int g = 0; g < G; ++g)
            near += e[g] < zero - 87.0f ? zero : zero + 1.0f;
        uint64_t words[sizeof(F) / 8];
        std::memcpy(words, &near, sizeof words);
        uint64_t any = 0;
        for (uint64_t word : words)
            any |= word;
        far = any == 0;
    }
    if (far) {
        if constexpr (std::is_same_v<S, vx::simd::Lanes4>) {
            // SSE2 alone: GCC writes the memset as a string store, whose start costs more than these vectors.
#pragma GCC unroll 16
            for (int g = 0; g < G; ++g)
                storeLanes<S>(x + S::lanes * g, zero);
        } else {
            std::memset(x, 0, sizeof e);
        }
        return;
    }
    expLanes<S, G>(e);
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g)
        storeLanes<S>(x + S::lanes * g, e[g]);
}

// exp in place of n values, kExpChains vectors at a time; the last part goes through a zero-padded copy.
template <typename S> inline __attribute__((always_inline)) void expRun(float *x, int64_t n)
{
    constexpr int step = kExpChains * S::lanes;
    int64_t i = 0;
    for (; i + step <= n; i += step)
        expInPlace<S>(x + i);
    if (i < n) {
        float part[step] = {};
        std::memcpy(part, x + i, size_t(n - i) * sizeof(float));
        expInPlace<S>(part);
        std::memcpy(x + i, part, size_t(n - i) * sizeof(float));
    }
}

// One block of at most kBlock samples, transposed to dimension-major in zt (padded with zeros to kBlock): column k
// of a (p rows apart) gets the squared distances to prototype k, or their activations exp(w[k] * distance).
// A pass keeps its accumulators in registers, so the sums over the dimensions never leave them, and meets every
// prototype before the next, so its samples stay in the first cache level whatever the dimension. The exponents
// run over the whole block afterwards: apart from the sums, their independent steps overlap each other.
template <bool activate, typename S>
inline __attribute__((always_inline)) void distanceBlock(const float *zt, int64_t n, int64_t dimension,
                                                         const float *protos, const float *w, int64_t K, int64_t p,
                                                         float *a)
{
    constexpr int P = Tile<S>::P, A = Tile<S>::A, pass = A * S::lanes;
    static_assert(kBlock % pass == 0, "block not a whole number of passes");
    for (int64_t j0 = 0; j0 < n; j0 += pass) {
        const int64_t valid = std::min<int64_t>(pass, n - j0);
        int64_t k = 0;
        for (; k + P <= K; k += P)
            distanceTile<S, P, A>(zt + j0, dimension, protos + k * dimension, activate ? w + k : nullptr, p, valid,
                                  a + k * p + j0);
        for (; k < K; ++k)
            distanceTile<S, 1, A>(zt + j0, dimension, protos + k * dimension, activate ? w + k : nullptr, p, valid,
                                  a + k * p + j0);
    }
    if (activate)
        for (int64_t k = 0; k < K; ++k)
            expRun<S>(a + k * p, n);
}

template <typename S>
inline __attribute__((always_inline)) void activationBlockOf(const float *zt, int64_t n, int64_t dimension,
                                                             const float *protos, const float *w, int64_t K, int64_t p,
                                                             float *a)
{
    distanceBlock<true, S>(zt, n, dimension, protos, w, K, p, a);
}

template <typename S>
inline __attribute__((always_inline)) void squaredDistanceBlockOf(const float *zt, int64_t n, int64_t dimension,
                                                                  const float *protos, int64_t K, int64_t p, float *a)
{
    distanceBlock<false, S>(zt, n, dimension, protos, nullptr, K, p, a);
}

VEXA_SIMD_KERNEL(activationBlock, activationBlockOf,
                 (const float *zt, int64_t n, int64_t dimension, const float *protos, const float *w, int64_t K,
                  int64_t p, float *a),
                 (zt, n, dimension, protos, w, K, p, a))

VEXA_SIMD_KERNEL(squaredDistanceBlock, squaredDistanceBlockOf,
                 (const float *zt, int64_t n, int64_t dimension, const float *protos, int64_t K, int64_t p, float *a),
                 (zt, n, dimension, protos, K, p, a))

// The AVX2 path's kernels of another shape S, activationBlockAvx2##suffix and squaredDistanceBlockAvx2##suffix, built
// for the given target.
#define VEXA_RBF_AVX2_SHAPE(suffix, targets, S)                                                                        \
    [[gnu::noinline]] __attribute__((target(targets))) void activationBlockAvx2##suffix(                               \
        const float *zt, int64_t n, int64_t dimension, const float *protos, const float *w, int64_t K, int64_t p,      \
        float *a)                                                                                                      \
    {                                                                                                                  \
        activationBlockOf<S>(zt, n, dimension, protos, w, K, p, a);                                                    \
    }                                                                                                                  \
    [[gnu::noinline]] __attribute__((target(targets))) void squaredDistanceBlockAvx2##suffix(                          \
        const float *zt, int64_t n, int64_t dimension, const float *protos, int64_t K, int64_t p, float *a)            \
    {                                                                                                                  \
        squaredDistanceBlockOf<S>(zt, n, dimension, protos, K, p, a);                                                  \
    }

// Processors that carry out each 256-bit operation as two 128-bit halves (family 17h before model 30h) run these
// sums faster on 4-lane vectors, whose three-prototype tiles need fewer loads and broadcasts per operation; the AVX2
// path takes them there (the same operations on every lane, so the same values).
VEXA_RBF_AVX2_SHAPE(Narrow, "avx2", Narrow)
// Where the processor has fused multiply-adds, the 8-lane AVX2 sums add on both kinds of pipes (see plus).
VEXA_RBF_AVX2_SHAPE(Fused, "avx2,fma", Fused8)

std::atomic<bool> &narrowAvx2()
{
    static std::atomic<bool> narrow{[] {
        __builtin_cpu_init();
        return bool(__builtin_cpu_is("znver1"));
    }()};
    return narrow;
}

#define VEXA_RBF_CALL(name)                                                                                            \
    (vx::simdPath() != vx::SimdPath::avx2           ? VEXA_SIMD_CALL(name)                                             \
     : narrowAvx2().load(std::memory_order_relaxed) ? &name##Avx2Narrow                                                \
     : vx::projectionKernels()                      ? &name##Avx2Fused                                                 \
                                                    : &name##Avx2)

// Samples 0 .. n - 1 of z (dimension values each, one sample after the other) into zt, dimension-major kRow
// apart: four samples by four dimensions at a time through registers, the remaining dimensions and samples one by
// one. Each row's rest up to kBlock gets zeros, so the padded lanes of the last pass hold numbers.
void transposeBlock(const float *z, int64_t n, int64_t dimension, float *zt)
{
    int64_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const float *r = z + j * dimension;
        int64_t d = 0;
        for (; d + 4 <= dimension; d += 4) {
            __m128 s0 = _mm_loadu_ps(r + d), s1 = _mm_loadu_ps(r + dimension + d);
            __m128 s2 = _mm_loadu_ps(r + 2 * dimension + d), s3 = _mm_loadu_ps(r + 3 * dimension + d);
            _MM_TRANSPOSE4_PS(s0, s1, s2, s3);
            float *const to = zt + d * kRow + j;
            _mm_storeu_ps(to, s0);
            _mm_storeu_ps(to + kRow, s1);
            _mm_storeu_ps(to + 2 * kRow, s2);
            _mm_storeu_ps(to + 3 * kRow, s3);
        }
        for (; d < dimension; ++d)
            for (int i = 0; i < 4; ++i)
                zt[d * kRow + j + i] = r[i * dimension + d];
    }
    for (; j < n; ++j)
        for (int64_t d = 0; d < dimension; ++d)
            zt[d * kRow + j] = z[j * dimension + d];
    if (n < kBlock)
        for (int64_t d = 0; d < dimension; ++d)
            std::fill(zt + d * kRow + n, zt + d * kRow + kBlock, 0.0f);
}

// to[j] = (from[j] + other[j]) + bias (from[j] + bias without other) for j < n, four values at a time: the build's
// vectoriser takes no loop that needs a check of its pointers at run time, and left this one to single values.
void withBias(const float *from, const float *other, float bias, int64_t n, float *to)
{
    typedef vx::simd::Lanes4 S;
    int64_t j = 0;
    for (; j + S::lanes <= n; j += S::lanes) {
        S::F v = loadLanes<S>(from + j);
        if (other)
            v = v + loadLanes<S>(other + j);
        storeLanes<S>(to + j, v + bias);
    }
    for (; j < n; ++j)
        to[j] = (other ? from[j] + other[j] : from[j]) + bias;
}

// Samples are transposed block by block so that the inner loops run over contiguous samples of one dimension;
// the block stays in the first cache level for all K prototypes. The transposed block lives with the thread, so
// that a live frame's call allocates nothing.
template <typename Block> void forEachBlock(const float *z, int64_t p, int64_t dimension, Block block)
{
    thread_local std::vector<float> zt;
    const size_t size = size_t(kRow * std::max<int64_t>(dimension, 1));
    if (zt.size() < size)
        zt.resize(size);
    for (int64_t j0 = 0; j0 < p; j0 += kBlock) {
        const int64_t n = std::min(kBlock, p - j0);
        transposeBlock(z + j0 * dimension, n, dimension, zt.data());
        block(zt.data(), j0, n);
    }
}

} // namespace

void VexaAFPipelineM5::activations(const float *z, int64_t p, int64_t dimension, const float *protos, const float *w,
                                   int64_t K, float *a)
{
    forEachBlock(z, p, dimension, [&](const float *zt, int64_t j0, int64_t n) {
        VEXA_RBF_CALL(activationBlock)(zt, n, dimension, protos, w, K, p, a + j0);
    });
}

void VexaAFPipelineM5::squaredDistances(const float *z, int64_t p, int64_t dimension, const float *protos, int64_t K,
                                        float *d)
{
    forEachBlock(z, p, dimension, [&](const float *zt, int64_t j0, int64_t n) {
        VEXA_RBF_CALL(squaredDistanceBlock)(zt, n, dimension, protos, K, p, d + j0);
    });
}

bool VexaAFPipelineM5::setNarrowAvx2(bool narrow)
{
    return narrowAvx2().exchange(narrow);
}

int64_t VexaAFPipelineM5::workSamples(int64_t p)
{
    return std::clamp<int64_t>(p, 1, kBlock);
}

void VexaAFPipelineM5::softOutputsInto(const float *z, int64_t p, float *s, int64_t rows, int64_t first) const
{
    // Uninitialised: every value is written before it is read, and clearing a line's worth costs more than the
    // line's products.
    const std::unique_ptr<float[]> a(new float[size_t(workSamples(p) * std::max(prototypeCount, 1))]);
    softOutputsInto(z, p, s, rows, first, a.get());
}

void VexaAFPipelineM5::softOutputsInto(const float *z, int64_t p, float *s, int64_t rows, int64_t first,
                                       float *work) const
{
    const int64_t K = prototypeCount, D = prototypes.dims(0), C = outputWeights.dims(1);
    if (prototypes.dims(1) != K || widths.elements() != K || outputWeights.dims(0) != K + 1)
        throw vx::Exception("RBF layer: inconsistent prototypes " + prototypes.dims().toString() + ", widths " +
                            widths.dims().toString() + ", output weights " + outputWeights.dims().toString());
    if (p <= 0)
        return;
    // Block by block, so that a block's activations meet the output weights while they are in cache instead of
    // going through memory twice as a p x K matrix. The skinny product runs on the projection's band kernel, whose
    // sums of a sample depend on that sample's activations alone: a block, a line or a whole image give each sample
    // the same bits. The kernel sums the even and the odd prototypes apart, the two sums added before the bias: the
    // prototypes of a class lie next to each other and carry most of a sample's activation, so the split halves
    // the chain of large terms, which keeps the outputs closer to exact sums than one chain or the general product.
    // The output weights without their bias row (even prototypes', then odd ones'), the reordered prototypes and
    // widths and each block's products live in a buffer kept per thread, so that a live frame's call allocates
    // nothing.
    const int64_t even = (K + 1) / 2, odd = K - even;
    const auto prototypeAt = [&](int64_t i) { return i < even ? 2 * i : 2 * (i - even) + 1; };
    thread_local std::vector<float> scratch;
    const size_t productsSize = size_t(2 * kBlock * C);
    const size_t scratchSize = productsSize + size_t(K * C) + size_t(K * (D + 1));
    if (scratch.size() < scratchSize)
        scratch.resize(scratchSize);
    float *const products = scratch.data(), *const weightsK = products + productsSize;
    const float *OW = outputWeights.constData<float>();
    const float *protos = prototypes.constData<float>(), *w = widths.constData<float>();
    for (int64_t c = 0; c < C; ++c)
        for (int64_t i = 0; i < K; ++i) {
            const float weight = OW[c * (K + 1) + 1 + prototypeAt(i)];
            if (i < even)
                weightsK[i + c * even] = weight;
            else
                weightsK[even * C + (i - even) + c * odd] = weight;
        }
    float *const ordered = weightsK + K * C, *const orderedWidths = ordered + K * D;
    for (int64_t i = 0; i < K; ++i) {
        std::copy(protos + prototypeAt(i) * D, protos + (prototypeAt(i) + 1) * D, ordered + i * D);
        orderedWidths[i] = w[prototypeAt(i)];
    }
    protos = ordered;
    w = orderedWidths;
    float *const a = work;
    forEachBlock(z, p, D, [&](const float *zt, int64_t j0, int64_t n) {
        VEXA_RBF_CALL(activationBlock)(zt, n, D, protos, w, K, n, a);
        float *const oddProducts = products + n * C;
        vx::projectBands(weightsK, even, C, a, n, products);
        if (odd > 0)
            vx::projectBands(weightsK + even * C, odd, C, a + even * n, n, oddProducts);
        for (int64_t c = 0; c < C; ++c) {
            const float bias = OW[c * (K + 1)], *from = products + c * n, *other = oddProducts + c * n;
            float *to = s + c * rows + first + j0;
            withBias(from, odd > 0 ? other : nullptr, bias, n, to);
        }
    });
}

vx::Array VexaAFPipelineM5::transform(const vx::Array &Xin) const
{
    const vx::Array X = Xin.type() == vx::DType::f32 ? Xin : Xin.as(vx::DType::f32);
    const int64_t m = X.dims(1), C = outputWeights.dims(1);
    if (X.dims(0) != prototypes.dims(0))
        throw vx::Exception("RBF layer: input of " + X.dims().toString() + " for prototypes " +
                            prototypes.dims().toString());
    vx::Array S(vx::Dims(m, C), vx::DType::f32);
    if (m > 0)
        softOutputsInto(X.constData<float>(), m, S.data<float>(), m, 0);
    return vx::transpose(S);
}

VexaAFDataSet *VexaAFPipelineM5::transformDataSet(const VexaAFDataSet &set) const
{
    return VexaAFDataSet::withLabelsOf(transform(set.data), set);
}

VexaAFPipelineM5 *VexaAFPipelineM5::cloneToBackend(uint32_t backendDevice) const
{
    // Owned here until it is complete: a copy that fails half way must not leak the arrays made so far.
    auto copy = std::make_unique<VexaAFPipelineM5>();
    copy->inputCount = inputCount;
    copy->classCount = classCount;
    copy->prototypes = copyArrayToBackend(prototypes, prototypes.dims(0), prototypes.dims(1), backendDevice);
    copy->prototypeCount = prototypeCount;
    copy->widths = copyArrayToBackend(widths, widths.elements(), 1, backendDevice);
    copy->outputWeights =
        copyArrayToBackend(outputWeights, outputWeights.dims(0), outputWeights.dims(1), backendDevice);
    copy->samplesPerPrototype = samplesPerPrototype;
    copy->outputCount = outputCount;
    copy->classNames = classNames;
    return copy.release();
}
