#include "models/VexaAFPipelineM12.h"

#include "compute/VexaArmaView.h"
#include "compute/VexaBackend.h"
#include "models/VexaAFDataSet.h"
#include "models/VexaAFPipelineM2.h"

#include <armadillo>

#include <cmath>
#include <memory>

namespace {

// [1; Z] with the constant row on top, as the latent model was trained.
arma::fmat augmented(const vx::Array &Zin)
{
    const vx::Array Z = Zin.type() == vx::DType::f32 ? Zin : Zin.as(vx::DType::f32);
    const arma::fmat M = vx::armaMat<float>(Z);
    arma::fmat A(M.n_rows + 1, M.n_cols);
    A.row(0).ones();
    if (M.n_rows > 0)
        A.rows(1, M.n_rows) = M;
    return A;
}

// (s[ceil(0.25 n)] + s[ceil(0.5 n)]) / 2 of the ascending values, positions from 0, as a reciprocal.
float reciprocalLimit(arma::frowvec values)
{
    const arma::frowvec s = arma::sort(values);
    const size_t n = s.n_elem;
    const size_t a = std::min(size_t(std::ceil(float(n) * 0.25f)), n - 1);
    const size_t b = std::min(size_t(std::ceil(float(n) * 0.5f)), n - 1);
    const double limit = (double(s(a)) + double(s(b))) / 2.0;
    return float(1.0 / limit);
}

} // namespace

VexaAFPipelineM12::VexaAFPipelineM12(QObject *parent) : QObject(parent) {}

VexaAFPipelineM12::~VexaAFPipelineM12()
{
    delete projection;
}

void VexaAFPipelineM12::trainVariances(const VexaAFDataSet &set)
{
    // Scores as k x n, sample by sample as the set holds them: a transposed copy of the samples costs more than
    // the product.
    const arma::fmat T = vx::armaMat<float>(scoreWeights).t() * augmented(set.data);
    const arma::frowvec s = arma::stddev(T, 1, 1).t();
    inverseVariances = vx::fromArma<float>(arma::fmat(1.0f / (s % s)));
}

vx::Array VexaAFPipelineM12::statistics(const vx::Array &X) const
{
    const arma::fmat A = augmented(projection ? projection->transform(X) : X);
    const arma::fmat W = vx::armaMat<float>(scoreWeights), L = vx::armaMat<float>(loadings);
    // Scores and reconstructions sample by sample (k x n and p x n), like A, so no pass reads A across.
    const arma::fmat T = W.t() * A;
    arma::fmat R = L * T;
    // A latent model of centred data reconstructs the sample around its training mean.
    if (!centre.isEmpty())
        R.each_col() += vx::armaMat<float>(centre);
    arma::fmat S(2, A.n_cols);
    S.row(0) = arma::sum(arma::square(A - R), 0);
    arma::fmat T2 = arma::square(T);
    T2.each_col() %= vx::armaMat<float>(inverseVariances).t();
    S.row(1) = arma::sum(T2, 0);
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
