/*
 * Trains the radial-basis layer and assigns classes with it. Training lets the prototype stage
 * place the centres, turns the mean distance of each centre's assigned samples into a width, drops
 * centres without a usable width, and solves the output weights by least squares against 0/1 class
 * targets. The surviving centres keep one common order across prototypes, classes, sample counts,
 * widths and activation columns, and the output weight rows follow it after the bias row.
 */
#include "compute/VexaArmaView.h"
#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "models/VexaAFDataSet.h"
#include "models/VexaAFPipelineM4.h"
#include "models/VexaAFPipelineM5.h"
#include "models/VexaScatterMatrix.h"

#include <armadillo>

#include <cmath>

int VexaAFPipelineM5::train(const VexaAFDataSet &set, const std::vector<int32_t> &counts)
{
    const vx::Array Xa = set.data.type() == vx::DType::f32 ? set.data : set.data.as(vx::DType::f32);
    const arma::fmat X = vx::armaMat<float>(Xa);
    const arma::uword n = X.n_cols, d = X.n_rows;
    const int C = set.classCount;
    inputCount = int32_t(d);
    classCount = outputCount = C;
    classNames = set.classNames;
    delete prototypeStage;
    prototypeStage = new VexaAFPipelineM4();
    // Connected before the stage trains, so that its progress is passed on while the placement
    // runs.
    connect(prototypeStage, &VexaAFPipelineM4::progressChanged, this, &VexaAFPipelineM5::setProgress);
    const int placedCode = prototypeStage->train(set, counts);
    if (placedCode != 0) {
        lastError = placedCode;
        lastMessage = QStringLiteral("%1: %2").arg(placedCode).arg(prototypeStage->lastMessage);
        return lastError;
    }
    const arma::fmat P = vx::armaMat<float>(prototypeStage->prototypes);
    const std::vector<uint8_t> placedClasses = prototypeStage->prototypeClasses.host<uint8_t>();
    // One prototype index per sample, delivered as float and cast back to an index below.
    const std::vector<float> nearest = prototypeStage->assign(Xa).host<float>();

    std::vector<double> sigma(P.n_cols, 0.0);
    std::vector<int32_t> members(P.n_cols, 0);
    // Samples that all coincide have no spread, whatever rounding left between them and their float mean: such a
    // prototype would get a width of a few units of rounding and answer to nothing but its own samples.
    std::vector<arma::uword> first(P.n_cols, 0);
    std::vector<char> coincide(P.n_cols, 1);
    for (arma::uword s = 0; s < n; ++s) {
        const arma::uword k = arma::uword(nearest[s]);
        sigma[k] += double(arma::norm(X.col(s) - P.col(k)));
        // The first sample of a prototype becomes the reference; one later sample that differs
        // from it in any value clears the flag for good.
        if (members[k] == 0)
            first[k] = s;
        else if (coincide[k] && arma::any(X.col(s) != X.col(first[k])))
            coincide[k] = 0;
        ++members[k];
    }
    std::vector<arma::uword> kept;
    for (arma::uword k = 0; k < P.n_cols; ++k) {
        if (members[k] > 0)
            sigma[k] /= double(members[k]);
        // The flag starts set, so a prototype without samples also ends at zero here and is
        // dropped below.
        if (coincide[k])
            sigma[k] = 0.0;
        const float sk = float(sigma[k]);
        // A sigma of 0.5 gives -1 / (2 * 0.25) = -2. A sigma of 1e-30 squares to zero in float,
        // which makes the width infinite and drops the prototype.
        const float width = -1.0f / (2.0f * sk * sk);
        if (sk > 0 && members[k] > 0 && std::isfinite(sk) && std::isfinite(width))
            kept.push_back(k);
    }
    const arma::uword K = kept.size();
    // This return comes before prototypes, widths and output weights are assigned, so they keep
    // their earlier contents.
    if (K == 0) {
        lastError = -2501;
        lastMessage = QStringLiteral("%1: %2").arg(-2501).arg(QStringLiteral("Optimization did not find solution."));
        return lastError;
    }
    const arma::fmat keptP = P.cols(arma::uvec(kept));
    std::vector<uint8_t> keptClasses(K);
    std::vector<float> w(K);
    samplesPerPrototype.assign(K, 0);
    for (arma::uword i = 0; i < K; ++i) {
        keptClasses[i] = placedClasses[kept[i]];
        samplesPerPrototype[i] = members[kept[i]];
        const float sk = float(sigma[kept[i]]);
        w[i] = -1.0f / (2.0f * sk * sk);
    }
    prototypes = vx::fromArma<float>(keptP);
    prototypeClasses = vx::Array(vx::Dims(int64_t(K)), keptClasses.data());
    prototypeCount = int32_t(K);
    widths = vx::Array(vx::Dims(int64_t(K), 1), w.data());

    // Design matrix [1, activations]; the system is solved on its (K + 1)-square normal matrix.
    arma::fmat Phi(n, K + 1);
    // The ones column comes first because row 0 of outputWeights is the bias.
    Phi.col(0).ones();
    if (n > 0)
        activations(X.memptr(), int64_t(n), int64_t(d), keptP.memptr(), w.data(), int64_t(K), Phi.colptr(1));
    const arma::fmat A = Phi.t() * Phi;
    const int64_t r = vx::rank(vx::fromArma<float>(A), 1e-5);
    arma::fmat Ainv;
    // The plain inverse is used only at full rank K + 1; a lower rank or a failed inversion goes
    // to the least-squares solver.
    if (r != int64_t(K + 1) || !arma::inv(Ainv, A)) {
        const vx::Array pinv = solveLeastSquares(vx::fromArma<float>(A), r);
        const arma::fmat view = vx::armaMat<float>(pinv);
        Ainv = view;
    }
    std::vector<uint8_t> labels = set.labels.as(vx::DType::u8).host<uint8_t>();
    // Samples without a label get 255. With three classes, label 1 gives the target row 0 1 0,
    // while 255 leaves the row all zero, yet the sample still counts in the fit.
    labels.resize(n, 255);
    arma::fmat T(n, arma::uword(std::max(C, 0)), arma::fill::zeros);
    for (arma::uword s = 0; s < n; ++s)
        if (labels[s] < C)
            T(s, labels[s]) = 1.0f;
    const arma::fmat G = Ainv * Phi.t();
    outputWeights = vx::fromArma<float>(arma::fmat(G * T));
    lastError = 0;
    lastMessage.clear();
    vx::deviceGC();
    return 0;
}

void VexaAFPipelineM5::classify(const VexaAFDataSet &set, std::vector<uint8_t> &decisions) const
{
    const vx::Array S = transform(set.data); // C x m
    const arma::fmat M = vx::armaMat<float>(S);
    decisions.assign(M.n_cols, 0);
    // The row of the largest output is the class number, in the same numbering as the label
    // columns of the targets.
    for (arma::uword s = 0; s < M.n_cols; ++s)
        decisions[s] = uint8_t(M.col(s).index_max());
}
