#include "compute/VexaArmaView.h"
#include "compute/VexaArrayOps.h"
#include "compute/VexaComputeException.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM5.h"
#include "models/VexaClassifier.h"

#include <QDebug>

#include <armadillo>

#include <limits>
#include <stdexcept>

void VexaClassifier::prepareFrameTiles()
{
    const VexaAFPipelineM5 *layer = deviceRbf ? deviceRbf : rbf;
    if (!layer)
        throw std::logic_error("frame tiles: the classifier has no RBF layer");
    const VexaAFPipelineM1 *stage = deviceAffine ? deviceAffine : affine;
    const int64_t P = std::max(framePixelCount, 0);
    frameOffsets = stage ? vx::transpose(vx::tile(stage->offsets, vx::Dims(P, 1))) : vx::Array();
    framePrototypes = layer->prototypes.copy();
    frameWidths = layer->widths.copy();
    frameWork = vx::Array();
    frameWeightsWarned = false;
}

vx::Array VexaClassifier::frameAffine(const vx::Array &frameIn, bool bandsFirst, bool tiled, int P) const
{
    const VexaAFPipelineM1 *stage = deviceAffine ? deviceAffine : affine;
    const vx::Array frame = frameIn.type() == vx::DType::f32 ? frameIn : frameIn.as(vx::DType::f32);
    const int64_t pixels = bandsFirst ? frame.dims(1) : frame.dims(0);
    if (pixels != P)
        throw std::invalid_argument("frame " + frame.dims().toString() + " for " + std::to_string(P) + " pixels");
    if (!stage)
        return bandsFirst ? frame : vx::transpose(frame);
    if (tiled && (frameOffsets.dims(1) != P || frameOffsets.dims(0) != stage->outputCount))
        throw vx::Exception("frame of " + std::to_string(P) + " pixels for tiles of " + frameOffsets.dims().toString());
    const arma::fmat F = vx::armaMat<float>(frame);
    const arma::fmat W = vx::armaMat<float>(stage->weights);
    // The small weights are transposed first so that both layouts run a plain product.
    const arma::fmat Wt = W.t();
    arma::fmat Z = bandsFirst ? arma::fmat(Wt * F) : arma::fmat((F * W).t());
    if (tiled)
        Z += vx::armaMat<float>(frameOffsets);
    else
        Z.each_col() += vx::armaMat<float>(stage->offsets).t();
    return vx::fromArma<float>(Z);
}

int VexaClassifier::decideFrame(const vx::Array &Z, const vx::Array &weightsRowIn, uint8_t *codes, int P, int decision)
{
    const VexaAFPipelineM5 *layer = deviceRbf ? deviceRbf : rbf;
    if (!layer)
        throw std::logic_error("frame: the classifier has no RBF layer");
    const int64_t C = layer->outputWeights.dims(1);
    if (Z.dims(0) != layer->prototypes.dims(0))
        throw vx::Exception("frame: " + Z.dims().toString() + " stage outputs for prototypes of " +
                            layer->prototypes.dims().toString());
    std::vector<float> S(size_t(P) * size_t(C));
    if (P > 0)
        layer->softOutputsInto(Z.constData<float>(), P, S.data(), P, 0);

    std::vector<float> w(size_t(C), 1.0f);
    const vx::Array weightsRow = weightsRowIn.type() == vx::DType::f32 ? weightsRowIn : weightsRowIn.as(vx::DType::f32);
    if (weightsRow.elements() == C) {
        const float *src = weightsRow.constData<float>();
        std::copy(src, src + C, w.begin());
    } else {
        // The live loop must not stop for a weights row that does not fit: the frame is decided unweighted.
        qDebug().noquote() << "COUGHT ERROR: " << weightsRow.dims(0) << weightsRow.dims(1) << P << C;
        if (!frameWeightsWarned) {
            frameWeightsWarned = true;
            emit displayMessage(QStringLiteral("<font color=\"yellow\">The operating point does not fit the "
                                               "classifier: live frames are classified without its weights</font>"));
        }
    }
    std::vector<float> best(static_cast<size_t>(P));
    // Ties go to the lower class and NaN never wins, as on the image path and in the operating-point counts.
    for (int64_t j = 0; j < P; ++j) {
        best[size_t(j)] = S[size_t(j)] * w[0];
        codes[j] = 0;
    }
    for (int64_t c = 1; c < C; ++c) {
        const float *col = S.data() + c * P;
        const float wc = w[size_t(c)];
        for (int64_t j = 0; j < P; ++j) {
            const float v = col[j] * wc;
            if (v > best[size_t(j)]) {
                best[size_t(j)] = v;
                codes[j] = uint8_t(c);
            }
        }
    }
    if (rejectUnseen && !deviceRejectionThresholds.isEmpty()) {
        const vx::Array t = deviceRejectionThresholds.type() == vx::DType::f32
                                ? deviceRejectionThresholds
                                : deviceRejectionThresholds.as(vx::DType::f32);
        const float *thr = t.constData<float>();
        const int64_t known = t.elements();
        for (int64_t j = 0; j < P; ++j)
            if (codes[j] < known && best[size_t(j)] < thr[codes[j]])
                codes[j] = uint8_t(C);
    }
    int count = 0;
    if (decision >= 0)
        for (int64_t j = 0; j < P; ++j)
            count += codes[j] == decision;
    return count;
}

void VexaClassifier::classifyFrame(const vx::Array &frame, const vx::Array &weightsRow, uint8_t *codes, int P)
{
    decideFrame(frameAffine(frame, false, true, P), weightsRow, codes, P, -1);
}

void VexaClassifier::classifyFrameCountDecision(const vx::Array &frame, const vx::Array &weightsRow, uint8_t *codes,
                                                int P, int decision, int *count)
{
    const int n = decideFrame(frameAffine(frame, false, true, P), weightsRow, codes, P, std::max(decision, 0));
    if (count)
        *count = decision >= 0 ? n : 0;
}

void VexaClassifier::classifyFrameBandsFirst(const vx::Array &frame, const vx::Array &weightsRow, uint8_t *codes, int P)
{
    decideFrame(frameAffine(frame, true, true, P), weightsRow, codes, P, -1);
}

void VexaClassifier::classifyFrameUntiled(const vx::Array &frame, const vx::Array &weightsRow, uint8_t *codes, int P)
{
    decideFrame(frameAffine(frame, true, false, P), weightsRow, codes, P, -1);
}
