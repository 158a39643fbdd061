/*
 * Learns a principal-component projection from a data set. The covariance gives the directions,
 * and the training mean is folded into the offsets.
 */
#include "compute/VexaArmaView.h"
#include "compute/VexaBackend.h"
#include "models/VexaAFDataSet.h"
#include "models/VexaAFPipelineM2.h"
#include "models/VexaScatterMatrix.h"

#include <armadillo>

#include <exception>

int VexaAFPipelineM2::train(const VexaAFDataSet &set, float k)
{
    const vx::Array X = set.data.type() == vx::DType::f32 ? set.data : set.data.as(vx::DType::f32);
    const int d = int(X.dims(0));
    inputCount = d;
    vx::Array cov;
    try {
        cov = scatterMatrix(X, 20000);
    } catch (const std::exception &e) {
        lastError = -2201;
        lastMessage = QString::fromStdString(e.what());
        return lastError;
    }
    // With 100 inputs, k = 200 keeps 75 components; with 2 inputs, k = 2 becomes 1 and is refused
    // below.
    int kept = int(k);
    if (kept >= d)
        kept = int(0.75f * float(d));
    if (kept < 2 || kept > d) {
        lastError = -2202;
        lastMessage = QStringLiteral("Incorrect dimensionality");
        return lastError;
    }
    arma::fmat U, V;
    arma::fvec s;
    // A failed decomposition throws instead of returning a code; weights, offsets and outputCount
    // are still unchanged here.
    if (!arma::svd(U, s, V, vx::armaMat<float>(cov)))
        throw vx::Exception("principal components: singular value decomposition failed");
    const arma::fmat W = U.cols(0, arma::uword(kept - 1));
    const arma::fvec mean = arma::mean(vx::armaMat<float>(X), 1);
    weights = vx::fromArma<float>(W);
    // Makes the stage compute W' (x - mean), so the training scores average to zero.
    offsets = vx::fromArma<float>(arma::fmat(-(mean.t() * W)));
    outputCount = kept;
    lastError = 0;
    lastMessage.clear();
    vx::deviceGC();
    return 0;
}
