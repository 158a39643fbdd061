#include "models/VexaAFPipelineM12.h"

#include "compute/VexaArmaView.h"
#include "compute/VexaBackend.h"
#include "models/VexaAFDataSet.h"
#include "models/VexaAFPipelineM2.h"

#include <armadillo>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The stage's input as float32 samples, p x n.
vx::Array floatSamples(const vx::Array &Z)
{
    return Z.type() == vx::DType::f32 ? Z : Z.as(vx::DType::f32);
}

// The k x n scores of the augmented samples [1; x], as the latent model was trained: the constant row's weights
// are added to the product of the others, so no copy of the samples with a row of ones is made.
arma::fmat scoresOf(const arma::fmat &W, const arma::fmat &M)
{
    // No latent variable (targets without spread): no scores, and no column of them to add a weight to.
    if (W.n_cols == 0)
        return arma::fmat(0, M.n_cols);
    arma::fmat T =
        M.n_rows > 0 ? arma::fmat(W.tail_rows(M.n_rows).t() * M) : arma::fmat(W.n_cols, M.n_cols, arma::fill::zeros);
    T.each_col() += W.row(0).t();
    return T;
}

// (s[ceil(0.25 n)] + s[ceil(0.5 n)]) / 2 of the ascending values, positions from 0, as a reciprocal. A limit of 0
// (training samples that the latent model fits exactly, or scores without spread) scales nothing: its reciprocal
// is 0, which leaves that statistic out of the score, as is one too small for its reciprocal to be a number.
float reciprocalLimit(arma::frowvec values)
{
    const arma::frowvec s = arma::sort(values);
    const size_t n = s.n_elem;
    const size_t a = std::min(size_t(std::ceil(float(n) * 0.25f)), n - 1);
    const size_t b = std::min(size_t(std::ceil(float(n) * 0.5f)), n - 1);
    const double limit = (double(s(a)) + double(s(b))) / 2.0;
    const float reciprocal = float(1.0 / limit);
    return std::isfinite(reciprocal) ? reciprocal : 0.0f;
}

} // namespace

VexaAFPipelineM12::VexaAFPipelineM12(QObject *parent) : QObject(parent) {}

VexaAFPipelineM12::~VexaAFPipelineM12()
{
    delete projection;
}

void VexaAFPipelineM12::trainVariances(const VexaAFDataSet &set)
{
    const vx::Array Z = floatSamples(set.data);
    const arma::frowvec s = arma::stddev(scoresOf(vx::armaMat<float>(scoreWeights), vx::armaMat<float>(Z)), 1, 1).t();
    inverseVariances = vx::fromArma<float>(arma::fmat(1.0f / (s % s)));
}

vx::Array VexaAFPipelineM12::statistics(const vx::Array &X) const
{
    const vx::Array Z = floatSamples(projection ? projection->transform(X) : X);
    const arma::fmat M = vx::armaMat<float>(Z);
    const arma::fmat W = vx::armaMat<float>(scoreWeights), L = vx::armaMat<float>(loadings);
    const arma::uword p = M.n_rows, n = M.n_cols;
    const arma::fmat T = scoresOf(W, M);
    // A latent model of centred data reconstructs the sample around its training mean.
    const arma::fvec c =
        centre.isEmpty() ? arma::fvec(p + 1, arma::fill::zeros) : arma::fvec(vx::armaMat<float>(centre));
    // The constant row's residual, then the samples' block by block: the reconstructions of a block stay in cache
    // instead of filling a matrix the size of the samples.
    // Without latent variables (targets without spread) the reconstruction is the mean alone, and the score and
    // loading matrices have no column to take a row or a view of.
    const bool latent = T.n_rows > 0;
    const arma::frowvec r0 = latent ? arma::frowvec(1.0f - (L.row(0) * T + c(0))) : arma::frowvec(n).fill(1.0f - c(0));
    arma::fmat S(2, n);
    S.row(0) = arma::square(r0);
    constexpr arma::uword block = 512;
    for (arma::uword j = 0; p > 0 && j < n; j += block) {
        const arma::uword e = std::min(n, j + block) - 1;
        arma::fmat R = latent ? arma::fmat(L.tail_rows(p) * T.cols(j, e)) : arma::fmat(p, e - j + 1, arma::fill::zeros);
        R.each_col() += c.tail(p);
        S.row(0).cols(j, e) += arma::sum(arma::square(M.cols(j, e) - R), 0);
    }
    if (latent) {
        arma::fmat T2 = arma::square(T);
        T2.each_col() %= vx::armaMat<float>(inverseVariances).t();
        S.row(1) = arma::sum(T2, 0);
    } else {
        S.row(1).zeros();
    }
    return vx::fromArma<float>(S);
}

int VexaAFPipelineM12::trainLimits(const vx::Array &X)
{
    const vx::Array S = statistics(X);
    if (S.dims(1) < 2) {
        lastError = -44002;
        lastMessage = QStringLiteral("%1: %2").arg(-44002).arg(QStringLiteral("Too few training samples"));
        return lastError;
    }
    const arma::fmat M = vx::armaMat<float>(S);
    qLimitInverse = reciprocalLimit(M.row(0));
    t2LimitInverse = reciprocalLimit(M.row(1));
    trained = true;
    vx::deviceGC();
    return 0;
}

vx::Array VexaAFPipelineM12::outlierScore(const vx::Array &X) const
{
    const vx::Array S = statistics(X);
    const arma::fmat M = vx::armaMat<float>(S);
    const arma::frowvec score = arma::max(M.row(0) * qLimitInverse, M.row(1) * t2LimitInverse);
    return vx::fromArma<float>(arma::fmat(score));
}

VexaAFPipelineM12 *VexaAFPipelineM12::cloneToBackend(uint32_t backendDevice)
{
    if (!trained) {
        lastError = -44001;
        lastMessage = QStringLiteral("%1: %2").arg(-44001).arg(QStringLiteral("Model not trained"));
        return nullptr;
    }
    // Owned here until it is complete: a copy that fails half way must not leak the arrays made so far.
    auto copy = std::make_unique<VexaAFPipelineM12>();
    copy->inputCount = inputCount;
    copy->outputCount = outputCount;
    copy->trained = true;
    if (projection)
        copy->projection = projection->cloneToBackend(backendDevice);
    copy->scoreWeights = copyArrayToBackend(scoreWeights, scoreWeights.dims(0), scoreWeights.dims(1), backendDevice);
    copy->loadings = copyArrayToBackend(loadings, loadings.dims(0), loadings.dims(1), backendDevice);
    copy->inverseVariances =
        copyArrayToBackend(inverseVariances, inverseVariances.dims(0), inverseVariances.dims(1), backendDevice);
    if (!centre.isEmpty())
        copy->centre = copyArrayToBackend(centre, centre.dims(0), centre.dims(1), backendDevice);
    copy->qLimitInverse = qLimitInverse;
    copy->t2LimitInverse = t2LimitInverse;
    return copy.release();
}
