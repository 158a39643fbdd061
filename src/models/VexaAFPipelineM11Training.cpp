/*
 * Trains one linear direction per pair of classes and returns them together as a single affine
 * stage. Each pair is reduced to its own principal components, a discriminant direction is found
 * there, and that direction is mapped back to the input space as one column of weights and one
 * offset.
 */
#include "compute/VexaArmaView.h"
#include "compute/VexaBackend.h"
#include "models/VexaAFDataSet.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM11.h"
#include "models/VexaScatterMatrix.h"

#include <armadillo>

#include <exception>
#include <memory>

namespace {

arma::fmat covariance(const arma::fmat &X)
{
    // A copy: the view would outlive the array it looks at.
    const vx::Array S = scatterMatrix(vx::fromArma<float>(X), 20000);
    const arma::fmat view = vx::armaMat<float>(S);
    return arma::fmat(view);
}

} // namespace

VexaAFPipelineM1 *VexaAFPipelineM11::train(const VexaAFDataSet &set, float k)
{
    const vx::Array Xa = set.data.type() == vx::DType::f32 ? set.data : set.data.as(vx::DType::f32);
    const arma::fmat X = vx::armaMat<float>(Xa);
    const int d = int(X.n_rows), C = set.classCount;
    inputCount = d;
    const int Q = C * (C - 1) / 2;
    std::vector<uint8_t> labels = set.labels.as(vx::DType::u8).host<uint8_t>();
    // Samples without a label get 255, which matches no class index below that.
    labels.resize(X.n_cols, 255);
    int kept = int(k);
    // A k that is not below the input count falls back to three quarters of it: 10 inputs and k =
    // 20 keep 7.
    if (kept >= d)
        kept = int(0.75f * float(d));
    arma::fmat W(d, std::max(Q, 0), arma::fill::zeros);
    arma::frowvec b(std::max(Q, 0), arma::fill::zeros);
    auto fail = [this](const QString &text) -> VexaAFPipelineM1 * {
        lastError = -2601;
        lastMessage = text;
        return nullptr;
    };
    if (Q > 0 && (kept < 1 || kept > d))
        return fail(QStringLiteral("Incorrect dimensionality"));
    // q numbers the pairs in loop order; four classes give (0,1) = 0, (0,2) = 1, (0,3) = 2, (1,2)
    // = 3, up to 5.
    int q = 0;
    for (int i = 0; i + 1 < C; ++i) {
        for (int j = i + 1; j < C; ++j, ++q) {
            std::vector<arma::uword> pair, own[2];
            for (size_t s = 0; s < labels.size(); ++s)
                if (labels[s] == i || labels[s] == j) {
                    // Positions within the pair, not within X, because the columns of Z follow the
                    // pair's order. It must run before the sample is appended.
                    own[labels[s] == i ? 0 : 1].push_back(arma::uword(pair.size()));
                    pair.push_back(arma::uword(s));
                }
            const arma::fmat Xp = X.cols(arma::uvec(pair));
            const double Np = double(pair.size());
            arma::fmat P;
            arma::frowvec o;
            arma::fmat Z;
            arma::fmat Sb(kept, kept, arma::fill::zeros), Sw(kept, kept, arma::fill::zeros);
            try {
                const arma::fvec m = arma::mean(Xp, 1);
                arma::fmat U, V;
                arma::fvec s;
                if (!arma::svd(U, s, V, covariance(Xp)))
                    throw vx::Exception("pairwise discriminant: singular value decomposition failed");
                P = U.cols(0, arma::uword(kept - 1));
                // Centres the projected pair, so z below is zero up to rounding.
                o = -(m.t() * P);
                Z = P.t() * Xp;
                Z.each_col() += o.t();
                const arma::fvec z = arma::mean(Z, 1);
                for (int side = 0; side < 2; ++side) {
                    if (own[side].empty())
                        continue;
                    const arma::fmat Zc = Z.cols(arma::uvec(own[side]));
                    // Class share of the pair: 30 and 10 samples weigh 0.75 and 0.25.
                    const float p = float(double(own[side].size()) / Np);
                    const arma::fvec mu = arma::fvec(arma::mean(Zc, 1)) - z;
                    Sb += p * (mu * mu.t());
                    Sw += p * covariance(Zc);
                }
                arma::fmat SwInv;
                if (!arma::inv(SwInv, Sw) || !SwInv.is_finite())
                    return fail(
                        QStringLiteral("Within-class scatter matrix of classes %1 and %2 is singular").arg(i).arg(j));
                arma::fmat U2, V2;
                arma::fvec s2;
                if (!arma::svd(U2, s2, V2, arma::fmat(SwInv * Sb)))
                    throw vx::Exception("pairwise discriminant: singular value decomposition failed");
                // Both class means lie on one line through the pair's mean, so Sb has rank one and
                // only the first left singular vector carries a direction. It has unit length and
                // its sign is arbitrary.
                const arma::fvec w = U2.col(0);
                W.col(arma::uword(q)) = P * w;
                // The output is w' (P' x + o' - z), which is 0 at the mean of the pair's samples.
                b(arma::uword(q)) = arma::as_scalar(o * w) - arma::dot(z, w);
            } catch (const std::exception &e) {
                return fail(QString::fromStdString(e.what()));
            }
            vx::deviceGC();
        }
    }
    // Created only after every pair has succeeded, so a failing pair leaves no stage behind.
    auto *result = new VexaAFPipelineM1();
    result->inputCount = d;
    result->outputCount = std::max(Q, 0);
    result->weights = vx::fromArma<float>(W);
    result->offsets = vx::fromArma<float>(arma::fmat(b));
    lastError = 0;
    lastMessage.clear();
    return result;
}
