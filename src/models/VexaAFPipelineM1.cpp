#include "models/VexaAFPipelineM1.h"

#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "compute/VexaProjection.h"
#include "compute/VexaSimd.h"
#include "models/VexaAFDataSet.h"

#include <armadillo>

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

constexpr int64_t kSkinnyOutputs = VexaAFPipelineM1::skinnyOutputs;
constexpr int64_t kAheadColumns = 6;

// The partial sums of one output added in the order every path uses: sixteen fold onto eight first, then
// ((a0 + a4) + (a1 + a5)) + ((a2 + a6) + (a3 + a7)). Four lanes at a time, which every path has, so the fold
// costs a few vector additions instead of fifteen scalar ones after their extractions.
template <typename T, int partials> inline __attribute__((always_inline)) T partialsSum(const T *s)
{
    typedef T H __attribute__((vector_size(4 * sizeof(T))));
    H q[partials / 4];
    std::memcpy(q, s, sizeof q);
    H low = q[0], high = q[1];
    if constexpr (partials == 16) {
        low += q[2];
        high += q[3];
    }
    const H h = low + high;
    return (h[0] + h[1]) + (h[2] + h[3]);
}

// G outputs (weight columns W, W + in, ...; offsets b) of the column x into y: each output sums bands i,
// i + partials, ... apart in its own lanes whatever the vector width, so every path gives the same bits. G is a
// constant, so the partial sums stay in registers.
template <typename S, typename T, int partials, typename TX, int G>
inline __attribute__((always_inline)) void outputsOf(const T *W, const T *b, const TX *x, int64_t in, float *y)
{
    constexpr int L = S::lanes * 4 / int(sizeof(T)), perOutput = partials / L;
    typedef T V __attribute__((vector_size(S::lanes * 4)));
    typedef TX VX __attribute__((vector_size(L * sizeof(TX)))); // L inputs, widened in registers when TX is float
    const int64_t vectorBands = in - in % partials;
    V acc[G][perOutput];
#pragma GCC unroll 16
    for (int d = 0; d < G; ++d)
#pragma GCC unroll 16
        for (int v = 0; v < perOutput; ++v)
            acc[d][v] = V{};
    for (int64_t i = 0; i < vectorBands; i += partials) {
        V xv[perOutput];
#pragma GCC unroll 16
        for (int v = 0; v < perOutput; ++v) {
            VX raw;
            std::memcpy(&raw, x + i + v * L, sizeof raw);
            xv[v] = __builtin_convertvector(raw, V);
        }
#pragma GCC unroll 16
        for (int d = 0; d < G; ++d)
#pragma GCC unroll 16
            for (int v = 0; v < perOutput; ++v) {
                V wv;
                std::memcpy(&wv, W + d * in + i + v * L, sizeof wv);
                acc[d][v] += xv[v] * wv;
            }
    }
#pragma GCC unroll 16
    for (int d = 0; d < G; ++d) {
        T p[partials];
        std::memcpy(p, acc[d], sizeof p);
        T tail = 0;
        for (int64_t i = vectorBands; i < in; ++i)
            tail += W[d * in + i] * T(x[i]);
        y[d] = float(partialsSum<T, partials>(p) + tail + b[d]);
    }
}

// The last g < G outputs, with the group size a constant again.
template <typename S, typename T, int partials, typename TX, int G>
inline __attribute__((always_inline)) void lastOutputsOf(int64_t g, const T *W, const T *b, const TX *x, int64_t in,
                                                         float *y)
{
    if constexpr (G > 0) {
        if (g == G)
            outputsOf<S, T, partials, TX, G>(W, b, x, in, y);
        else
            lastOutputsOf<S, T, partials, TX, G - 1>(g, W, b, x, in, y);
    }
}

// Columns a few ahead are asked for while column j is summed: the kernels stream the whole matrix once, and one
// column at a time leaves the memory idle between the misses.
template <typename TX>
inline __attribute__((always_inline)) void prefetchAhead(const TX *x, int64_t in, int64_t j, int64_t count)
{
    const char *ahead = reinterpret_cast<const char *>(x + std::min(j + kAheadColumns, count - 1) * in);
    for (int64_t at = 0; at < in * int64_t(sizeof(TX)); at += 64)
        __builtin_prefetch(ahead + at);
}

// y = W' x + b for count columns x, W in x out, b out values, in T (float, or double rounded once to float at the
// end). Every column of X is read once per group of outputs and meets the group's weight columns while it is in
// cache; a group's partial sums fill half the vector registers. A general matrix product would first copy X into
// its packed layout, which for so few outputs costs more than the product itself.
template <typename S, typename T, int partials, typename TX = T>
inline __attribute__((always_inline)) void affineOf(const T *W, const T *b, const TX *x, int64_t in, int64_t out,
                                                    int64_t count, float *y)
{
    constexpr int L = S::lanes * 4 / int(sizeof(T)), perOutput = partials / L;
    constexpr int group = std::min<int>(int(kSkinnyOutputs), S::registers / 2 / perOutput);
    for (int64_t j = 0; j < count; ++j) {
        const TX *xj = x + j * in;
        prefetchAhead(x, in, j, count);
        int64_t d0 = 0;
        for (; d0 + group <= out; d0 += group)
            outputsOf<S, T, partials, TX, group>(W + d0 * in, b + d0, xj, in, y + j * out + d0);
        lastOutputsOf<S, T, partials, TX, group - 1>(out - d0, W + d0 * in, b + d0, xj, in, y + j * out + d0);
    }
}

template <typename S>
inline __attribute__((always_inline)) void skinnyAffineOf(const float *W, const float *b, const float *x, int64_t in,
                                                          int64_t out, int64_t m, float *y)
{
    affineOf<S, float, 16>(W, b, x, in, out, m, y);
}

VEXA_SIMD_KERNEL(skinnyAffine, skinnyAffineOf,
                 (const float *W, const float *b, const float *x, int64_t in, int64_t out, int64_t m, float *y),
                 (W, b, x, in, out, m, y))
// The float64 vectors of one path for the regressor's kernel, in the path's own instructions: a float pixel vector
// is widened by one conversion (GCC's generic vector conversion splits float to double into halves and shuffles
// them together, which cost a third of the kernel's time). Target functions that are not forced inline: they are
// inlined into the flattened entry of their own path, and nowhere else can they be.
struct WideGeneric {
    typedef __m128d V;
    static constexpr int lanes = 2, registers = 16;
    static void widen(V &v, const float *p)
    {
        v = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p))));
    }
    static void widen(V &v, const double *p) { v = _mm_loadu_pd(p); }
    static void zero(V &v) { v = _mm_setzero_pd(); }
    static void multiplyAdd(V &acc, const V &x, const double *w)
    {
        acc = _mm_add_pd(acc, _mm_mul_pd(x, _mm_loadu_pd(w)));
    }
    static void store(double *p, const V &v) { _mm_storeu_pd(p, v); }
};
struct WideAvx2 {
    typedef __m256d V;
    static constexpr int lanes = 4, registers = 16;
    __attribute__((target("avx2"))) static void widen(V &v, const float *p) { v = _mm256_cvtps_pd(_mm_loadu_ps(p)); }
    __attribute__((target("avx2"))) static void widen(V &v, const double *p) { v = _mm256_loadu_pd(p); }
    __attribute__((target("avx2"))) static void zero(V &v) { v = _mm256_setzero_pd(); }
    __attribute__((target("avx2"))) static void multiplyAdd(V &acc, const V &x, const double *w)
    {
        acc = _mm256_add_pd(acc, _mm256_mul_pd(x, _mm256_loadu_pd(w)));
    }
    __attribute__((target("avx2"))) static void store(double *p, const V &v) { _mm256_storeu_pd(p, v); }
};
struct WideAvx512 {
    typedef __m512d V;
    static constexpr int lanes = 8, registers = 32;
    // The zero-masked form: the plain one starts from an undefined vector, which GCC 12 reports as uninitialised.
    __attribute__((target("avx512f"))) static void widen(V &v, const float *p)
    {
        v = _mm512_maskz_cvtps_pd(__mmask8(0xff), _mm256_loadu_ps(p));
    }
    __attribute__((target("avx512f"))) static void widen(V &v, const double *p) { v = _mm512_loadu_pd(p); }
    __attribute__((target("avx512f"))) static void zero(V &v) { v = _mm512_setzero_pd(); }
    __attribute__((target("avx512f"))) static void multiplyAdd(V &acc, const V &x, const double *w)
    {
        acc = _mm512_add_pd(acc, _mm512_mul_pd(x, _mm512_loadu_pd(w)));
    }
    __attribute__((target("avx512f"))) static void store(double *p, const V &v) { _mm512_storeu_pd(p, v); }
};

// y = W' x + b in float64 for count columns x of float or double pixels, each output rounded once to float: the
// sums of affineOf<..., double, 8> (output d's partial l sums bands l, l + 8, ... in turn, then partialsSum), so
// every path gives the same bits (products and sums are never fused, see CMakeLists.txt).
template <typename P, typename TX>
void wideAffineOf(const double *W, const double *b, const TX *x, int64_t in, int64_t out, int64_t count, float *y)
{
    constexpr int perOutput = 8 / P::lanes;
    constexpr int group = std::min<int>(int(kSkinnyOutputs), P::registers / 2 / perOutput);
    const int64_t vectorBands = in - in % 8;
    for (int64_t j = 0; j < count; ++j) {
        const TX *xj = x + j * in;
        prefetchAhead(x, in, j, count);
        for (int64_t d0 = 0; d0 < out; d0 += group) {
            const int64_t g = std::min<int64_t>(group, out - d0);
            typename P::V acc[group][perOutput];
#pragma GCC unroll 16
            for (int d = 0; d < group; ++d)
#pragma GCC unroll 16
                for (int v = 0; v < perOutput; ++v)
                    P::zero(acc[d][v]);
            for (int64_t i = 0; i < vectorBands; i += 8) {
                typename P::V xv[perOutput];
#pragma GCC unroll 16
                for (int v = 0; v < perOutput; ++v)
                    P::widen(xv[v], xj + i + v * P::lanes);
#pragma GCC unroll 16
                for (int d = 0; d < group; ++d) {
                    if (d >= g)
                        break;
#pragma GCC unroll 16
                    for (int v = 0; v < perOutput; ++v)
                        P::multiplyAdd(acc[d][v], xv[v], W + (d0 + d) * in + i + v * P::lanes);
                }
            }
            for (int64_t d = 0; d < g; ++d) {
                double p[8];
                for (int v = 0; v < perOutput; ++v)
                    P::store(p + v * P::lanes, acc[d][v]);
                double tail = 0;
                for (int64_t i = vectorBands; i < in; ++i)
                    tail += W[(d0 + d) * in + i] * double(xj[i]);
                y[j * out + d0 + d] = float(partialsSum<double, 8>(p) + tail + b[d0 + d]);
            }
        }
    }
}

// The entries of each path: flattened, so that the path's vector functions are inlined into them.
#define VEXA_WIDE_AFFINE(name, TX)                                                                                     \
    [[gnu::noinline, gnu::flatten]] void name##Generic(const double *W, const double *b, const TX *x, int64_t in,      \
                                                       int64_t out, int64_t count, float *y)                           \
    {                                                                                                                  \
        wideAffineOf<WideGeneric>(W, b, x, in, out, count, y);                                                         \
    }                                                                                                                  \
    [[gnu::noinline, gnu::flatten]] __attribute__((target("avx2"))) void name##Avx2(                                   \
        const double *W, const double *b, const TX *x, int64_t in, int64_t out, int64_t count, float *y)               \
    {                                                                                                                  \
        wideAffineOf<WideAvx2>(W, b, x, in, out, count, y);                                                            \
    }                                                                                                                  \
    [[gnu::noinline, gnu::flatten]] __attribute__((target("avx512f"))) void name##Avx512(                              \
        const double *W, const double *b, const TX *x, int64_t in, int64_t out, int64_t count, float *y)               \
    {                                                                                                                  \
        wideAffineOf<WideAvx512>(W, b, x, in, out, count, y);                                                          \
    }

VEXA_WIDE_AFFINE(wideAffine, double)
VEXA_WIDE_AFFINE(wideAffineFloat, float)
} // namespace

void VexaAFPipelineM1::affineColumns(const float *W, const float *b, int64_t in, int64_t out, const float *x,
                                     int64_t count, float *y)
{
    if (count <= 0 || out <= 0)
        return;
    if (out <= kSkinnyOutputs) {
        VEXA_SIMD_CALL(skinnyAffine)(W, b, x, in, out, count, y);
        return;
    }
    if (vx::projectionKernels()) {
        vx::projectPixels(W, b, in, out, x, count, y);
        return;
    }
    const arma::fmat Wm(const_cast<float *>(W), arma::uword(in), arma::uword(out), false, true);
    const arma::fvec bv(const_cast<float *>(b), arma::uword(out), false, true);
    const arma::fmat Xc(const_cast<float *>(x), arma::uword(in), arma::uword(count), false, true);
    arma::fmat Yc(y, arma::uword(out), arma::uword(count), false, true);
    Yc = Wm.t() * Xc;
    Yc.each_col() += bv;
}

// Works on the raw buffers chunk by chunk, so a whole cube needs no column copies of its input.
vx::Array VexaAFPipelineM1::affine(const vx::Array &weights, const vx::Array &offsets, const vx::Array &Xin,
                                   int64_t chunk, void (*afterChunk)())
{
    const vx::Array X = Xin.type() == vx::DType::f32 ? Xin : Xin.as(vx::DType::f32);
    const int64_t in = weights.dims(0), out = weights.dims(1), m = X.dims(1);
    if (X.dims(0) != in || offsets.elements() != out)
        throw vx::Exception("affine stage: input of " + X.dims().toString() + " rows for weights " +
                            weights.dims().toString());
    vx::Array Y(vx::Dims(out, m), vx::DType::f32);
    if (m == 0 || out == 0)
        return Y;
    const float *W = weights.constData<float>(), *b = offsets.constData<float>();
    const float *x = X.constData<float>();
    float *y = Y.data<float>();
    const bool chunked = m >= chunk;
    for (int64_t first = 0; first < m; first += chunk) {
        const int64_t count = std::min(chunk, m - first);
        affineColumns(W, b, in, out, x + first * in, count, y + first * out);
        if (chunked) {
            vx::deviceGC();
            if (afterChunk)
                afterChunk();
        }
    }
    return Y;
}

VexaAFPipelineM1::VexaAFPipelineM1(QObject *parent) : QObject(parent) {}

VexaAFPipelineM1::~VexaAFPipelineM1()
{
    weights = vx::Array();
    offsets = vx::Array();
}

vx::Array VexaAFPipelineM1::transform(const vx::Array &X) const
{
    return affine(weights, offsets, X, chunkColumns, nullptr);
}

VexaAFPipelineM1 *VexaAFPipelineM1::cloneToBackend(uint32_t backendDevice) const
{
    // Owned here until it is complete: a copy that fails half way must not leak the arrays made so far.
    auto copy = std::make_unique<VexaAFPipelineM1>(parent());
    copy->inputCount = inputCount;
    copy->outputCount = outputCount;
    copy->weights = copyArrayToBackend(weights, weights.dims(0), weights.dims(1), backendDevice);
    copy->offsets = copyArrayToBackend(offsets, offsets.dims(0), offsets.dims(1), backendDevice);
    return copy.release();
}

vx::Array VexaAFPipelineM1::scaledAffine(const vx::Array &weights, const vx::Array &offsets, const vx::Array &mean,
                                         const vx::Array &scale, const vx::Array &Xin)
{
    const int64_t in = weights.dims(0), out = weights.dims(1), m = Xin.dims(1);
    if (Xin.dims(0) != in || offsets.elements() != out || mean.elements() != in || scale.elements() != in)
        throw vx::Exception("scaled affine stage: input of " + Xin.dims().toString() + " rows for weights " +
                            weights.dims().toString() + ", mean " + mean.dims().toString() + " and scale " +
                            scale.dims().toString());
    vx::Array Y(vx::Dims(out, m), vx::DType::f32);
    if (m == 0 || out == 0)
        return Y;
    // W' ((x - mean) * scale) + b = (W * scale)' x + (b - (W * scale)' mean), folded in float64: the pixels are
    // read once and no scaled copy of them is made.
    const std::vector<double> w = weights.as(vx::DType::f64).host<double>(),
                              bias = offsets.as(vx::DType::f64).host<double>();
    const std::vector<double> mu = mean.as(vx::DType::f64).host<double>(), sc = scale.as(vx::DType::f64).host<double>();
    std::vector<double> W(static_cast<size_t>(in * out)), b(static_cast<size_t>(out));
    for (int64_t d = 0; d < out; ++d) {
        double shift = 0.0;
        for (int64_t i = 0; i < in; ++i) {
            const double wi = w[size_t(d * in + i)] * sc[size_t(i)];
            W[size_t(d * in + i)] = wi;
            shift += wi * mu[size_t(i)];
        }
        b[size_t(d)] = bias[size_t(d)] - shift;
    }
    float *y = Y.data<float>();
    if (Xin.type() == vx::DType::f64) {
        VEXA_SIMD_CALL(wideAffine)(W.data(), b.data(), Xin.constData<double>(), in, out, m, y);
    } else {
        const vx::Array X = Xin.type() == vx::DType::f32 ? Xin : Xin.as(vx::DType::f32);
        VEXA_SIMD_CALL(wideAffineFloat)(W.data(), b.data(), X.constData<float>(), in, out, m, y);
    }
    return Y;
}
