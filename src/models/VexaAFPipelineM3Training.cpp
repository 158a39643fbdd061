/*
 * Finds projection directions that separate labelled classes: it sums prior-weighted between-class
 * and within-class scatter, inverts the latter and keeps the leading left singular vectors of the
 * product. Weights and offsets are assigned only after every failure exit has been passed.
 */
#include "compute/VexaArmaView.h"
#include "compute/VexaBackend.h"
#include "models/VexaAFDataSet.h"
#include "models/VexaAFPipelineM3.h"
#include "models/VexaScatterMatrix.h"

#include <armadillo>

#include <exception>

namespace {

arma::uvec columnsOfClass(const std::vector<uint8_t> &labels, int c)
{
    std::vector<arma::uword> idx;
    for (size_t j = 0; j < labels.size(); ++j)
        if (labels[j] == c)
            idx.push_back(arma::uword(j));
    return arma::uvec(idx);
}

} // namespace

int VexaAFPipelineM3::train(const VexaAFDataSet &set)
{
    const vx::Array Xa = set.data.type() == vx::DType::f32 ? set.data : set.data.as(vx::DType::f32);
    const arma::fmat X = vx::armaMat<float>(Xa);
    const int d = int(X.n_rows), C = set.classCount;
    inputCount = d;
    outputCount = std::max(C - 1, 0);
    std::vector<uint8_t> labels = set.labels.as(vx::DType::u8).host<uint8_t>();
    // Columns without a label get 255, which matches no class while C is at most 255; they still
    // count in the overall mean m.
    labels.resize(X.n_cols, 255);
    const arma::fvec m = arma::mean(X, 1);
    arma::fmat Sb(d, d, arma::fill::zeros), Sw(d, d, arma::fill::zeros);
    for (int c = 0; c < C; ++c) {
        const arma::uvec idx = columnsOfClass(labels, c);
        const float p = size_t(c) < set.classPriors.size() ? set.classPriors[size_t(c)] : 0.0f;
        // A class without samples has prior 0 and no mean; it adds nothing.
        if (idx.n_elem == 0)
            continue;
        const arma::fmat Xc = X.cols(idx);
        const arma::fvec mu = arma::fvec(arma::mean(Xc, 1)) - m;
        Sb += p * (mu * mu.t());
        // A scatter failure becomes the -2301 result, whereas a failed decomposition further down
        // leaves as an exception.
        try {
            Sw += p * vx::armaMat<float>(scatterMatrix(vx::fromArma<float>(Xc), 20000));
        } catch (const std::exception &e) {
            lastError = -2301;
            lastMessage = QString::fromStdString(e.what());
            return lastError;
        }
    }
    arma::fmat SwInv;
    if (!arma::inv(SwInv, Sw) || !SwInv.is_finite()) {
        lastError = -2301;
        lastMessage = QStringLiteral("Within-class scatter matrix is singular");
        return lastError;
    }
    arma::fmat U, V;
    arma::fvec s;
    if (!arma::svd(U, s, V, arma::fmat(SwInv * Sb)))
        throw vx::Exception("discriminant: singular value decomposition failed");
    // Singular values come in descending order, so the first columns are the strongest directions:
    // 3 classes take U.cols(0, 1). U has d columns, so C - 1 must not exceed d.
    const arma::fmat W =
        outputCount > 0 ? arma::fmat(U.cols(0, arma::uword(outputCount - 1))) : arma::fmat(arma::uword(d), 0);
    weights = vx::fromArma<float>(W);
    // Moves the overall mean to the origin: m'W + offsets is zero.
    offsets = vx::fromArma<float>(arma::fmat(-(m.t() * W)));
    lastError = 0;
    lastMessage.clear();
    vx::deviceGC();
    return 0;
}
