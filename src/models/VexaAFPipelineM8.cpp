#include "models/VexaAFPipelineM8.h"

#include "compute/VexaArmaView.h"
#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "models/VexaAFDataSet.h"
#include "models/VexaAFPipelineM1.h"

#include <armadillo>

#include <algorithm>
#include <cmath>

namespace {

// Extraction ends when what is left of the centred inputs or targets is this share of their original size: below
// it a further latent variable would fit rounding noise, and a centred matrix of full rank leaves about 1e-15.
constexpr double kRelativeFloor = 1e-10;

arma::fmat toFloat(const arma::mat &M)
{
    return arma::conv_to<arma::fmat>::from(M);
}

arma::mat inverted(const arma::mat &M, bool pseudo)
{
    const vx::Array a = vx::fromArma<double>(M);
    const vx::Array inverse = pseudo ? vx::pinverse(a, 1e-6) : vx::inverse(a);
    // A copy: the view would point into the array released on return.
    const arma::mat view = vx::armaMat<double>(inverse);
    return arma::mat(view.memptr(), view.n_rows, view.n_cols);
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

    // Inputs and targets are centred, and the intercept comes from their means afterwards. Carrying the
    // intercept as a column of ones instead would spend the first latent variables on it whenever the targets
    // are not centred, and it never deflates. Double precision: the deflations of many latent variables would
    // otherwise cancel away the small directions that the later variables need.
    const arma::mat D =
        n > 0 ? arma::mat(arma::conv_to<arma::mat>::from(vx::armaMat<float>(data)).t()) : arma::mat(0, p);
    const arma::mat T0 =
        n > 0 ? arma::mat(arma::conv_to<arma::mat>::from(vx::armaMat<float>(targets)).t()) : arma::mat(0, m);
    const arma::rowvec xMean = n > 0 ? arma::rowvec(arma::mean(D, 0)) : arma::rowvec(p, arma::fill::zeros);
    const arma::rowvec yMean = n > 0 ? arma::rowvec(arma::mean(T0, 0)) : arma::rowvec(m, arma::fill::zeros);
    arma::mat X = D.each_row() - xMean;
    arma::mat Y = T0.each_row() - yMean;

    // Centred data of n samples span at most n - 1 directions.
    arma::uword most = std::min(p, n > 0 ? n - 1 : 0);
    if (latentVariableCount > 0)
        most = std::min(most, arma::uword(latentVariableCount));
    const double dNorm = arma::norm(D, "fro"), tNorm = arma::norm(T0, "fro");
    const double xFloor = kRelativeFloor * dNorm, yFloor = kRelativeFloor * tNorm;

    arma::mat P(p, most, arma::fill::zeros), W(p, most, arma::fill::zeros), Q(m, most, arma::fill::zeros);
    arma::vec B(most, arma::fill::zeros);
    arma::uword a = 0;
    while (a < most && arma::norm(Y, "fro") > yFloor && arma::norm(X, "fro") > xFloor) {
        // The weight vector is where NIPALS' inner iteration converges: X'y itself for one target, the leading
        // left singular vector of X'Y for several, taken directly instead of by repeated passes.
        const arma::mat S = X.t() * Y;
        arma::vec w;
        if (!multiTarget || m == 1) {
            w = S.col(0);
        } else {
            arma::mat U, V;
            arma::vec sv;
            if (!arma::svd_econ(U, sv, V, S, "left") || U.n_cols == 0)
                break;
            w = U.col(0);
        }
        const double wNorm = arma::norm(w);
        if (!(wNorm > kRelativeFloor * dNorm * tNorm) || !std::isfinite(wNorm))
            break; // the targets left have no covariance with the inputs left
        w /= wNorm;
        arma::vec t = X * w;
        const double tt = arma::dot(t, t);
        if (!(tt > 0.0))
            break;
        arma::vec pa = X.t() * t / tt;
        arma::vec q = Y.t() * t;
        q /= arma::norm(q);
        const arma::vec u = Y * q;
        const double s = arma::norm(pa);
        pa /= s;
        t *= s;
        w *= s;
        const double b = arma::dot(u, t) / arma::dot(t, t);
        X -= t * pa.t();
        Y -= b * (t * q.t());
        P.col(a) = pa;
        W.col(a) = w;
        Q.col(a) = q;
        B(a) = b;
        ++a;
    }

    arma::mat C(p, m, arma::fill::zeros), R(p, a, arma::fill::zeros);
    // Targets without spread extract nothing: the coefficients stay zero and the intercept is their mean.
    if (a > 0) {
        const arma::mat Pk = P.cols(0, a - 1), Wk = W.cols(0, a - 1), Qk = Q.cols(0, a - 1);
        R = Wk * inverted(Pk.t() * Wk, forOutliers);
        C = R * arma::diagmat(B.head(a)) * Qk.t();
    }
    if (forOutliers) {
        // The outlier model sees the augmented sample [1; x]: the constant row carries the centring of the
        // scores and the whole mean of the reconstruction, so its own residual is zero.
        arma::mat SW(p + 1, a), L(p + 1, a, arma::fill::zeros);
        SW.row(0) = -xMean * R;
        arma::vec c(p + 1);
        c(0) = 1.0;
        if (p > 0) {
            SW.rows(1, p) = R;
            if (a > 0)
                L.submat(1, 0, p, a - 1) = P.cols(0, a - 1);
            c.subvec(1, p) = xMean.t();
        }
        scoreWeights = vx::fromArma<float>(toFloat(SW));
        loadings = vx::fromArma<float>(toFloat(L));
        centre = vx::fromArma<float>(toFloat(c));
    }
    weights = vx::fromArma<float>(toFloat(C));
    offsets = vx::fromArma<float>(toFloat(yMean - xMean * C));
    inputCount = int32_t(p);
    outputCount = int32_t(m);
    return true;
}
