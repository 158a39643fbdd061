#include "models/VexaAFPipelineM5.h"

#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "compute/VexaSimd.h"
#include "models/VexaAFDataSet.h"
#include "models/VexaAFPipelineM4.h"

#include <armadillo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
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

namespace {

// exp of G vectors in place (Cody-Waite reduction and a degree-6 polynomial, about 1 ulp), so that the
// activations cost a few instructions each instead of a library call; inputs below -87 give 0, as the
// activations of far samples underflow anyway. Every lane is computed alone, so all vector widths agree. Each
// step runs over all G vectors before the next: the steps of one vector form a long chain, and G independent
// chains side by side keep the processor busy instead of waiting on each step.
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
    I tooSmall[G], n[G];
    F fx[G], nf[G], y[G], z[G];
    VEXA_EACH(tooSmall[g] = x[g] < zero - 87.0f)
    VEXA_EACH(x[g] = x[g] > zero + 88.0f ? zero + 88.0f : x[g])
    VEXA_EACH(x[g] = tooSmall[g] ? zero - 87.0f : x[g])
    VEXA_EACH(fx[g] = x[g] * 1.44269504088896341f + 0.5f)
    VEXA_EACH(n[g] = __builtin_convertvector(fx[g], I)) // truncation, then down to the floor for negative values
    VEXA_EACH(nf[g] = __builtin_convertvector(n[g], F))
    VEXA_EACH(n[g] = nf[g] > fx[g] ? n[g] - 1 : n[g])
    VEXA_EACH(nf[g] = __builtin_convertvector(n[g], F))
    VEXA_EACH(x[g] = x[g] - nf[g] * 0.693359375f - nf[g] * -2.12194440e-4f)
    VEXA_EACH(z[g] = x[g] * x[g])
    VEXA_EACH(y[g] = zero + 1.9875691500e-4f)
    VEXA_EACH(y[g] = y[g] * x[g] + 1.3981999507e-3f)
    VEXA_EACH(y[g] = y[g] * x[g] + 8.3334519073e-3f)
    VEXA_EACH(y[g] = y[g] * x[g] + 4.1665795894e-2f)
    VEXA_EACH(y[g] = y[g] * x[g] + 1.6666665459e-1f)
    VEXA_EACH(y[g] = y[g] * x[g] + 5.0000001201e-1f)
    VEXA_EACH(y[g] = y[g] * z[g] + x[g] + 1.0f)
    VEXA_EACH({
        const I bits = (n[g] + 127) << 23;
        F scale;
        std::memcpy(&scale, &bits, sizeof scale);
        y[g] = y[g] * scale;
    })
    VEXA_EACH(x[g] = tooSmall[g] ? zero : y[g])
}
#undef VEXA_EACH

constexpr int64_t kBlock = 256; // samples per block, a multiple of every path's samples per pass

// One block of at most kBlock samples, transposed to dimension-major in zt (padded with zeros to kBlock): column k
// of a (p rows apart) gets the squared distances to prototype k, or their activations exp(w[k] * distance).
// Each pass keeps half the vector registers as accumulators, so the sums over the dimensions never leave them;
// a pass meets every prototype before the next, so its samples stay in the first cache level whatever the
// dimension.
template <bool activate, typename S>
inline __attribute__((always_inline)) void distanceBlock(const float *zt, int64_t n, int64_t dimension,
                                                         const float *protos, const float *w, int64_t K, int64_t p,
                                                         float *a)
{
    typedef typename S::F F;
    constexpr int accs = S::registers / 2, pass = accs * S::lanes;
    static_assert(kBlock % pass == 0, "block not a whole number of passes");
    for (int64_t j0 = 0; j0 < n; j0 += pass) {
        const int64_t valid = std::min<int64_t>(pass, n - j0);
        for (int64_t k = 0; k < K; ++k) {
            const float *pk = protos + k * dimension;
            F acc[accs];
#pragma GCC unroll 16
            for (int v = 0; v < accs; ++v)
                acc[v] = F{};
            for (int64_t d = 0; d < dimension; ++d) {
                const F c = F{} + pk[d];
                const float *zd = zt + d * kBlock + j0;
#pragma GCC unroll 16
                for (int v = 0; v < accs; ++v) {
                    F t;
                    std::memcpy(&t, zd + S::lanes * v, sizeof t);
                    t -= c;
                    acc[v] += t * t;
                }
            }
            float part[pass];
            float *out = valid == pass ? a + k * p + j0 : part;
            if (activate) {
                // Through memory: the distances leave their registers to the exponent's chains, which need them
                // all for their own steps.
                const float wk = w[k];
#pragma GCC unroll 16
                for (int v = 0; v < accs; ++v)
                    acc[v] *= wk;
                std::memcpy(out, acc, sizeof acc);
                constexpr int G = 4; // chains side by side
                for (int v0 = 0; v0 < accs; v0 += G) {
                    F e[G];
                    std::memcpy(e, out + S::lanes * v0, sizeof e);
                    expLanes<S, G>(e);
                    std::memcpy(out + S::lanes * v0, e, sizeof e);
                }
            } else {
                std::memcpy(out, acc, sizeof acc);
            }
            if (out == part)
                std::memcpy(a + k * p + j0, part, size_t(valid) * sizeof(float));
        }
    }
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

// Samples are transposed block by block so that the inner loops run over contiguous samples of one dimension;
// the block stays in the first cache level for all K prototypes.
template <typename Block> void forEachBlock(const float *z, int64_t p, int64_t dimension, Block block)
{
    std::vector<float> zt(static_cast<size_t>(kBlock * std::max<int64_t>(dimension, 1)), 0.0f);
    for (int64_t j0 = 0; j0 < p; j0 += kBlock) {
        const int64_t n = std::min(kBlock, p - j0);
        if (n < kBlock)
            std::fill(zt.begin(), zt.end(), 0.0f);
        for (int64_t j = 0; j < n; ++j)
            for (int64_t d = 0; d < dimension; ++d)
                zt[size_t(d * kBlock + j)] = z[(j0 + j) * dimension + d];
        block(zt.data(), j0, n);
    }
}

} // namespace

void VexaAFPipelineM5::activations(const float *z, int64_t p, int64_t dimension, const float *protos, const float *w,
                                   int64_t K, float *a)
{
    forEachBlock(z, p, dimension, [&](const float *zt, int64_t j0, int64_t n) {
        VEXA_SIMD_CALL(activationBlock)(zt, n, dimension, protos, w, K, p, a + j0);
    });
}

void VexaAFPipelineM5::squaredDistances(const float *z, int64_t p, int64_t dimension, const float *protos, int64_t K,
                                        float *d)
{
    forEachBlock(z, p, dimension, [&](const float *zt, int64_t j0, int64_t n) {
        VEXA_SIMD_CALL(squaredDistanceBlock)(zt, n, dimension, protos, K, p, d + j0);
    });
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
    // going through memory twice as a p x K matrix; each block's product sums every output in the order of a
    // single product over all samples.
    const arma::fmat OW(const_cast<float *>(outputWeights.constData<float>()), K + 1, C, false, true);
    const arma::fmat weightsK = OW.rows(1, K);
    const arma::frowvec bias = OW.row(0);
    float *const a = work;
    const float *protos = prototypes.constData<float>(), *w = widths.constData<float>();
    arma::fmat S(s, rows, C, false, true);
    forEachBlock(z, p, D, [&](const float *zt, int64_t j0, int64_t n) {
        VEXA_SIMD_CALL(activationBlock)(zt, n, D, protos, w, K, n, a);
        const arma::fmat A(a, n, K, false, true);
        auto block = S.rows(first + j0, first + j0 + n - 1);
        block = A * weightsK;
        block.each_row() += bias;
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
