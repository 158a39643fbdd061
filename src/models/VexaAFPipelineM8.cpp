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
    if (!pseudo) {
        // Latent variables that only rounding told apart (a set of nearly equal values) make the matrix
        // singular: it then takes the pseudo-inverse the outlier form always uses, instead of ending the training.
        arma::mat inverse;
        if (arma::inv(inverse, M))
            return inverse;
    }
    const vx::Array a = vx::fromArma<double>(M);
    const vx::Array inverse = vx::pinverse(a, 1e-6);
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
    // otherwise cancel away the small directions that the later variables need. The inputs stay sample by
    // sample (p x n), as the set holds them, so the copy needs no transpose.
    arma::mat X = n > 0 ? arma::conv_to<arma::mat>::from(vx::armaMat<float>(data)) : arma::mat(p, 0);
    const arma::mat T0 =
        n > 0 ? arma::mat(arma::conv_to<arma::mat>::from(vx::armaMat<float>(targets)).t()) : arma::mat(0, m);
    const arma::rowvec xMean = n > 0 ? arma::rowvec(arma::mean(X, 1).t()) : arma::rowvec(p, arma::fill::zeros);
    const arma::rowvec yMean = n > 0 ? arma::rowvec(arma::mean(T0, 0)) : arma::rowvec(m, arma::fill::zeros);
    X.each_col() -= xMean.t();
    arma::mat Y = T0.each_row() - yMean;

    // Centred data of n samples span at most n - 1 directions.
    arma::uword most = std::min(p, n > 0 ? n - 1 : 0);
    if (latentVariableCount > 0)
        most = std::min(most, arma::uword(latentVariableCount));
    // The norms of the uncentred data from the centred ones and the means.
    const double xx0 = arma::dot(X, X);
    const double dNorm = std::sqrt(xx0 + double(n) * arma::dot(xMean, xMean));
    const double tNorm = std::sqrt(arma::dot(Y, Y) + double(n) * arma::dot(yMean, yMean));
    const double xFloor = kRelativeFloor * dNorm, yFloor = kRelativeFloor * tNorm;

    // The inputs are never deflated: each latent variable passes over them twice, for its scores and its
    // loadings. X'Y and the deflations are carried in their small forms instead (the kernel algorithm): the
    // scores of the deflated inputs are those of the original ones under the weights made orthogonal to the
    // earlier loadings, and X'Y deflates by the loading times t'Y. The deflated targets are small and kept.
    arma::mat S = X * Y; // p x m
    arma::mat P(p, most, arma::fill::zeros), W(p, most, arma::fill::zeros), Q(m, most, arma::fill::zeros);
    arma::mat rawLoadings(p, most), rotations(p, most), scores(n, most);
    arma::vec B(most, arma::fill::zeros);
    double xx = xx0; // the squared norm of the deflated inputs, as long as its subtractions leave it accurate
    auto deflatedInputNorm = [&](arma::uword k) {
        // Within rounding of zero the running difference says nothing: X - T P' summed block by block.
        if (k == 0 || xx > 1e-12 * xx0)
            return std::sqrt(std::max(xx, 0.0));
        double sum = 0;
        const arma::mat Pk = rawLoadings.head_cols(k);
        for (arma::uword j = 0; j < n; j += 256) {
            const arma::uword e = std::min(n, j + 256) - 1;
            const arma::mat left = X.cols(j, e) - Pk * scores.submat(j, 0, e, k - 1).t();
            sum += arma::dot(left, left);
        }
        return std::sqrt(sum);
    };
    arma::uword a = 0;
    while (a < most && arma::norm(Y, "fro") > yFloor && deflatedInputNorm(a) > xFloor) {
        // The weight vector is where NIPALS' inner iteration converges: X'y itself for one target, the leading
        // left singular vector of X'Y for several, taken directly instead of by repeated passes.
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
        arma::vec r = w;
        for (arma::uword b = 0; b < a; ++b)
            r -= arma::dot(rawLoadings.col(b), w) * rotations.col(b);
        arma::vec t = X.t() * r;
        const double tt = arma::dot(t, t);
        if (!(tt > 0.0))
            break;
        arma::vec pa = X * t / tt;
        const arma::rowvec ty = t.t() * Y;
        S -= pa * ty;
        xx -= tt * arma::dot(pa, pa);
        rawLoadings.col(a) = pa;
        rotations.col(a) = r;
        scores.col(a) = t;
        arma::vec q = ty.t() / arma::norm(ty);
        const arma::vec u = Y * q;
        const double s = arma::norm(pa);
        pa /= s;
        t *= s;
        w *= s;
        const double b = arma::dot(u, t) / arma::dot(t, t);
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
        arma::vec c(p + 1);
        c(0) = 1.0;
        if (p > 0)
            c.subvec(1, p) = xMean.t();
        // Without latent variables the score matrices have no columns, and a view of their rows would refer to
        // an element that does not exist.
        if (a > 0) {
            SW.row(0) = -xMean * R;
            if (p > 0) {
                SW.rows(1, p) = R;
                L.submat(1, 0, p, a - 1) = P.cols(0, a - 1);
            }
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
