#include "compute/VexaArmaView.h"
#include "compute/VexaArrayOps.h"
#include "compute/VexaComputeException.h"
#include "compute/VexaFusedOps.h"
#include "compute/VexaProjection.h"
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

const float *VexaClassifier::frameAffine(const vx::Array &frameIn, bool bandsFirst, bool tiled, int P, int64_t *rows)
{
    const VexaAFPipelineM1 *stage = deviceAffine ? deviceAffine : affine;
    // The caller's float32 frame is read where it lies and not held: the loop writes its next line there.
    const bool converted = frameIn.type() != vx::DType::f32;
    if (converted)
        frameInput = frameIn.as(vx::DType::f32);
    const vx::Array &frame = converted ? frameInput : frameIn;
    const int64_t pixels = bandsFirst ? frame.dims(1) : frame.dims(0);
    if (pixels != P)
        throw std::invalid_argument("frame " + frame.dims().toString() + " for " + std::to_string(P) + " pixels");
    if (!stage) {
        *rows = bandsFirst ? frame.dims(0) : frame.dims(1);
        if (bandsFirst)
            return frame.constData<float>();
        frameInput = vx::transpose(frame);
        return frameInput.constData<float>();
    }
    if (tiled)
        requireFrameTiles(P, stage->outputCount);
    const arma::fmat F = vx::armaMat<float>(frame);
    const arma::fmat W = vx::armaMat<float>(stage->weights);
    const int64_t D = int64_t(W.n_cols);
    *rows = D;
    // The products go straight into buffers kept from line to line; the offsets are added as the product's
    // result is laid out pixel after pixel, the same sums as adding the tiled offsets to the whole matrix.
    frameProjected.resize(size_t(D) * size_t(P));
    float *z = frameProjected.data();
    const float *offsets = tiled ? frameOffsets.constData<float>() : nullptr;
    const float *b = tiled ? nullptr : stage->offsets.constData<float>();
    // The image path's kernels where they give its sums, so that a frame is decided as the same pixels in an
    // image would be: the fused paths' runs for more outputs than the skinny kernel takes, and the skinny kernel
    // itself on the other paths. Those project pixels-first frames of few outputs with the band kernel's runs (the
    // general product's copy of the frame into its packed layout costs more than the product itself), and keep the
    // general product of the image path for more.
    const bool fused = vx::projectionKernels(), many = D > VexaAFPipelineM1::skinnyOutputs;
    if (bandsFirst) {
        if (!fused && !many) {
            // The tiles hold the stage's offsets pixel after pixel: they add as the stage's own.
            VexaAFPipelineM1::affineColumns(W.memptr(), stage->offsets.constData<float>(), int64_t(W.n_rows), D,
                                            F.memptr(), P, z);
            return z;
        }
        if (fused && many) {
            vx::projectPixels(W.memptr(), nullptr, int64_t(W.n_rows), D, F.memptr(), P, z);
        } else {
            // The small weights are transposed first so that both layouts run a plain product.
            const arma::fmat Wt = W.t();
            arma::fmat Z(z, arma::uword(D), arma::uword(P), false, true);
            Z = Wt * F;
        }
        for (int64_t i = 0; i < P; ++i)
            for (int64_t d = 0; d < D; ++d)
                z[i * D + d] += tiled ? offsets[i * D + d] : b[d];
    } else {
        frameProducts.resize(size_t(D) * size_t(P));
        if (fused == many) {
            vx::projectBands(W.memptr(), int64_t(W.n_rows), D, F.memptr(), P, frameProducts.data());
        } else {
            arma::fmat Y(frameProducts.data(), arma::uword(P), arma::uword(D), false, true);
            Y = F * W;
        }
        interleaveOffsets(frameProducts.data(), D, P, offsets, b, z);
    }
    return z;
}

void VexaClassifier::requireFrameTiles(int64_t P, int64_t D) const
{
    if (frameOffsets.dims(1) != P || frameOffsets.dims(0) != D)
        throw vx::Exception("frame of " + std::to_string(P) + " pixels for tiles of " + frameOffsets.dims().toString());
}

void VexaClassifier::interleaveOffsets(const float *y, int64_t D, int64_t P, const float *offsets, const float *b,
                                       float *z)
{
    for (int64_t i = 0; i < P; ++i)
        for (int64_t d = 0; d < D; ++d)
            z[i * D + d] = y[d * P + i] + (offsets ? offsets[i * D + d] : b[d]);
}

bool VexaClassifier::correctsFrameCounts() const
{
    const VexaAFPipelineM1 *stage = deviceAffine ? deviceAffine : affine;
    // Where the float frame's product is the band kernel's (frameAffine), whose sums the corrected one gives.
    return stage && (vx::projectionKernels() || stage->weights.dims(1) <= VexaAFPipelineM1::skinnyOutputs);
}

bool VexaClassifier::classifyFrameCorrected(const uint16_t *raw, const float *packedCorrection, int64_t bands,
                                            const vx::Array &weightsRow, uint8_t *codes, int P, int decision,
                                            int *count)
{
    const VexaAFPipelineM1 *stage = deviceAffine ? deviceAffine : affine;
    if (!correctsFrameCounts())
        return false;
    const arma::fmat W = vx::armaMat<float>(stage->weights);
    const int64_t D = int64_t(W.n_cols);
    if (bands != int64_t(W.n_rows))
        throw std::invalid_argument("frame of " + std::to_string(bands) + " bands for a stage of " +
                                    std::to_string(W.n_rows));
    requireFrameTiles(P, D);
    // The correction is done as the products read the counts, and the offsets are added as they are stored pixel
    // after pixel: neither the corrected frame nor the products are written out.
    frameProjected.resize(size_t(D) * size_t(P));
    vx::projectRowsCorrected(W.memptr(), stage->offsets.constData<float>(), bands, D, raw, packedCorrection, P,
                             frameProjected.data());
    const int n = decideFrame(frameProjected.data(), D, weightsRow, codes, P, decision);
    if (count)
        *count = decision >= 0 ? n : 0;
    return true;
}

int VexaClassifier::decideFrame(const float *Z, int64_t rows, const vx::Array &weightsRowIn, uint8_t *codes, int P,
                                int decision)
{
    const VexaAFPipelineM5 *layer = deviceRbf ? deviceRbf : rbf;
    if (!layer)
        throw std::logic_error("frame: the classifier has no RBF layer");
    const int64_t C = layer->outputWeights.dims(1);
    if (rows != layer->prototypes.dims(0))
        throw vx::Exception("frame: " + std::to_string(rows) + " stage outputs for prototypes of " +
                            layer->prototypes.dims().toString());
    frameSoft.resize(size_t(P) * size_t(C));
    float *const S = frameSoft.data();
    frameActivations.resize(size_t(VexaAFPipelineM5::workSamples(P) * std::max(layer->prototypeCount, 1)));
    if (P > 0)
        layer->softOutputsInto(Z, P, S, P, 0, frameActivations.data());

    const vx::Array weightsRow = weightsRowIn.type() == vx::DType::f32 ? weightsRowIn : weightsRowIn.as(vx::DType::f32);
    const float *w = nullptr; // unweighted
    if (weightsRow.elements() == C) {
        w = weightsRow.constData<float>();
    } else {
        // The live loop must not stop for a weights row that does not fit: the frame is decided unweighted.
        qDebug().noquote() << "COUGHT ERROR: " << weightsRow.dims(0) << weightsRow.dims(1) << P << C;
        if (!frameWeightsWarned) {
            frameWeightsWarned = true;
            emit displayMessage(QStringLiteral("<font color=\"yellow\">The operating point does not fit the "
                                               "classifier: live frames are classified without its weights</font>"));
        }
    }
    frameBest.resize(size_t(P));
    float *const best = frameBest.data();
    // Ties go to the lower class and NaN never wins, as on the image path and in the operating-point counts.
    vx::weightedArgmax(S, P, C, w, best, codes);
    if (rejectUnseen && !deviceRejectionThresholds.isEmpty()) {
        const vx::Array t = deviceRejectionThresholds.type() == vx::DType::f32
                                ? deviceRejectionThresholds
                                : deviceRejectionThresholds.as(vx::DType::f32);
        const float *thr = t.constData<float>();
        const int64_t known = t.elements();
        for (int64_t j = 0; j < P; ++j)
            if (codes[j] < known && best[j] < thr[codes[j]])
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
    int64_t rows = 0;
    const float *Z = frameAffine(frame, false, true, P, &rows);
    decideFrame(Z, rows, weightsRow, codes, P, -1);
}

void VexaClassifier::classifyFrameCountDecision(const vx::Array &frame, const vx::Array &weightsRow, uint8_t *codes,
                                                int P, int decision, int *count)
{
    int64_t rows = 0;
    const float *Z = frameAffine(frame, false, true, P, &rows);
    const int n = decideFrame(Z, rows, weightsRow, codes, P, std::max(decision, 0));
    if (count)
        *count = decision >= 0 ? n : 0;
}

void VexaClassifier::classifyFrameBandsFirst(const vx::Array &frame, const vx::Array &weightsRow, uint8_t *codes, int P)
{
    int64_t rows = 0;
    const float *Z = frameAffine(frame, true, true, P, &rows);
    decideFrame(Z, rows, weightsRow, codes, P, -1);
}

void VexaClassifier::classifyFrameUntiled(const vx::Array &frame, const vx::Array &weightsRow, uint8_t *codes, int P)
{
    int64_t rows = 0;
    const float *Z = frameAffine(frame, true, false, P, &rows);
    decideFrame(Z, rows, weightsRow, codes, P, -1);
}
