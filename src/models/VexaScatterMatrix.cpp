/*
 * Computes covariances and truncated pseudo-inverses with Armadillo: the array becomes a matrix,
 * is worked on in float and is turned back. The covariance walks the columns chunk by chunk and
 * folds each chunk into a running weighted average, while the pseudo-inverse rests on a singular
 * value decomposition. Neither keeps state between calls.
 */
#include "models/VexaScatterMatrix.h"

#include "compute/VexaArmaView.h"
#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"

#include <armadillo>

#include <algorithm>

namespace {

arma::fmat blockCovariance(const arma::fmat &B)
{
    if (B.n_cols < 2)
        return arma::fmat(B.n_rows, B.n_rows, arma::fill::zeros);
    const arma::fvec mu = arma::mean(B, 1);
    const arma::fmat centred = B.each_col() - mu;
    return (centred * centred.t()) / float(B.n_cols - 1);
}

} // namespace

vx::Array scatterMatrix(const vx::Array &Xin, int64_t chunk)
{
    const vx::Array X = Xin.type() == vx::DType::f32 ? Xin : Xin.as(vx::DType::f32);
    // The max keeps an array without rows from dividing by zero.
    const arma::fmat M = vx::armaMat<float>(X, X.dims(0), X.elements() / std::max<int64_t>(X.dims(0), 1));
    const int64_t n = int64_t(M.n_cols);
    // A chunk below 2 would give single-column blocks, whose covariance is zeros.
    if (chunk < 2 || n < chunk)
        return vx::fromArma<float>(blockCovariance(M));
    arma::fmat S;
    double N = 0;
    for (int64_t first = 0; first < n;) {
        // With n = 2049 and chunk = 1024 the blocks are 1024 and 1025 columns.
        int64_t a = std::min(chunk, n - first);
        // A lone last sample has no covariance of its own; it joins this chunk instead.
        if (n - first - a == 1)
            a += 1;
        const arma::fmat Sk = blockCovariance(M.cols(arma::uword(first), arma::uword(first + a - 1)));
        if (N == 0)
            S = Sk;
        else
            S = (S * float(N) + Sk * float(a)) / float(N + double(a));
        N += double(a);
        first += a;
        vx::deviceGC();
    }
    vx::deviceGC();
    return vx::fromArma<float>(S);
}

vx::Array solveLeastSquares(const vx::Array &A, int64_t r)
{
    const arma::fmat M = vx::armaMat<float>(A);
    arma::fmat U, V;
    arma::fvec s;
    if (!arma::svd(U, s, V, M))
        throw vx::Exception("singular value decomposition failed");
    r = std::clamp<int64_t>(r, 0, int64_t(s.n_elem));
    // With r = 0 the unsigned r - 1 below would wrap around.
    if (r == 0)
        return vx::fromArma<float>(arma::fmat(M.n_cols, M.n_rows, arma::fill::zeros));
    const arma::uword last = arma::uword(r - 1);
    // Singular values come in descending order, so the first r are the largest.
    const arma::fmat result = V.cols(0, last) * arma::diagmat(1.0f / s.subvec(0, last)) * U.cols(0, last).t();
    return vx::fromArma<float>(result);
}
