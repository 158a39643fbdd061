#include "models/VexaAFPipelineM8.h"

#include "compute/VexaArmaView.h"
#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "models/VexaAFDataSet.h"
#include "models/VexaAFPipelineM1.h"

#include <armadillo>

namespace {

constexpr float kTolerance = 1e-10f;
// Single-target passes repeat exactly from the second on; the cap only guards against a BLAS that does not
// reproduce its own results bit for bit, which would otherwise never end the loop.
constexpr int kSingleTargetPassGuard = 1000;
constexpr int kMultiTargetPasses = 100;

arma::uword largestColumn(const arma::fmat &M)
{
    return arma::index_max(arma::sum(arma::square(M), 0));
}

} // namespace

VexaAFPipelineM8::VexaAFPipelineM8() : QObject(nullptr) {}

VexaAFPipelineM8::~VexaAFPipelineM8() = default;

bool VexaAFPipelineM8::train(const VexaAFDataSet &set, int latentVariableCount)
{
    return solve(set, latentVariableCount, false, false);
}

bool VexaAFPipelineM8::trainMultiTarget(const VexaAFDataSet &set, int latentVariableCount)
{
    return solve(set, latentVariableCount, true, false);
}

bool VexaAFPipelineM8::trainWithOutliers(const VexaAFDataSet &set, int latentVariableCount)
{
    return solve(set, latentVariableCount, false, true);
}

bool VexaAFPipelineM8::trainMultiTargetWithOutliers(const VexaAFDataSet &set, int latentVariableCount)
{
    return solve(set, latentVariableCount, true, true);
}

vx::Array VexaAFPipelineM8::transform(const vx::Array &X) const
{
    return VexaAFPipelineM1::affine(weights, offsets, X, VexaAFPipelineM1::chunkColumns, nullptr);
}

bool VexaAFPipelineM8::solve(const VexaAFDataSet &set, int latentVariableCount, bool multiTarget, bool forOutliers)
{
    vx::DeviceScope scope(vx::packBackendDevice(vx::BackendCPU, 0));
    const vx::Array data = set.data.type() == vx::DType::f32 ? set.data : set.data.as(vx::DType::f32);
    const vx::Array targets = set.targets.type() == vx::DType::f32 ? set.targets : set.targets.as(vx::DType::f32);
    const arma::uword p = arma::uword(data.dims(0)), n = arma::uword(data.dims(1));
    const arma::uword m = arma::uword(targets.dims(0));
    const arma::uword full = p + 1;

    arma::fmat X(n, full);
    X.col(0).ones();
    if (p > 0)
        X.cols(1, p) = vx::armaMat<float>(data).t();
    arma::fmat Y = vx::armaMat<float>(targets).t();

    arma::fmat P(full, full, arma::fill::zeros), W(full, full, arma::fill::zeros), Q(m, full, arma::fill::zeros);
    arma::fmat B(full, full, arma::fill::zeros);
    arma::uword a = 0;
    if (arma::norm(Y, "fro") > kTolerance) {
        while (a < full) {
            arma::fvec t = X.col(largestColumn(X));
            arma::fvec u = multiTarget ? arma::fvec(Y.col(largestColumn(Y))) : arma::fvec(Y.col(0));
            arma::fvec w(full, arma::fill::zeros), q(m, arma::fill::zeros);
            const auto pass = [&]() {
                w = X.t() * u;
                w /= arma::norm(w);
                const arma::fvec previous = t;
                t = X * w;
                q = Y.t() * t;
                q /= arma::norm(q);
                u = Y * q;
                return arma::norm(t - previous);
            };
            if (!multiTarget) {
                if (arma::norm(t) <= kTolerance)
                    break; // nothing left in the inputs: a further component would be 0 / 0
                for (int k = 0; k < kSingleTargetPassGuard && pass() > kTolerance; ++k) {
                }
            } else {
                float previousD = 1.0000000001f;
                for (int k = 0; k < kMultiTargetPasses; ++k) {
                    const float d = pass();
                    if (d == previousD || d <= kTolerance)
                        break;
                    previousD = d;
                }
            }
            const float tt = arma::dot(t, t);
            arma::fvec pa = X.t() * t / tt;
            const float s = arma::norm(pa);
            pa /= s;
            t *= s;
            w *= s;
            const float b = arma::dot(u, t) / arma::dot(t, t);
            X -= t * pa.t();
            Y -= b * (t * q.t());
            P.col(a) = pa;
            W.col(a) = w;
            Q.col(a) = q;
            B(a, a) = b;
            ++a;
            if (latentVariableCount > 0 && a == arma::uword(latentVariableCount))
                break;
            if (arma::norm(Y, "fro") <= kTolerance)
                break;
        }
    }

    arma::fmat C(full, m, arma::fill::zeros);
    arma::fmat WM(full, a, arma::fill::zeros);
    // All-zero targets extract nothing: the coefficients stay zero, which predicts the targets exactly.
    if (a > 0) {
        const arma::fmat Pk = P.cols(0, a - 1), Wk = W.cols(0, a - 1), Qk = Q.cols(0, a - 1);
        const arma::fmat Bk = B.submat(0, 0, a - 1, a - 1);
        const vx::Array PW = vx::fromArma<float>(arma::fmat(Pk.t() * Wk));
        const vx::Array Minv = forOutliers ? vx::pinverse(PW, 1e-6) : vx::inverse(PW);
        WM = Wk * vx::armaMat<float>(Minv);
        C = WM * Bk * Qk.t();
        if (forOutliers) {
            loadings = vx::fromArma<float>(Pk);
        }
    } else if (forOutliers) {
        loadings = vx::fromArma<float>(arma::fmat(full, 0));
    }
    if (forOutliers)
        scoreWeights = vx::fromArma<float>(WM);
    weights = vx::fromArma<float>(p > 0 ? arma::fmat(C.rows(1, p)) : arma::fmat(0, m));
    offsets = vx::fromArma<float>(arma::fmat(C.row(0)));
    inputCount = int32_t(p);
    outputCount = int32_t(m);
    return true;
}
