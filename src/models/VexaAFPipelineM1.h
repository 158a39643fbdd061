#pragma once
// Affine stage Y = weights' X + offsets': the classifier's combined projection (preprocessing and projections
// folded into one map) and the regressor's linear model. Large inputs run in column chunks to bound memory.

#include "compute/VexaArray.h"

#include <QObject>

#include <cstdint>

class VexaAFPipelineM1 : public QObject {
    Q_OBJECT
public:
    explicit VexaAFPipelineM1(QObject *parent = nullptr);
    ~VexaAFPipelineM1() override;

    // X: inputCount x m. Returns outputCount x m; columns in chunks of 5000 from 5000 columns on.
    vx::Array transform(const vx::Array &X) const;
    // A copy whose arrays live on backendDevice, with this stage's parent; the CPU backend is active afterwards.
    VexaAFPipelineM1 *cloneToBackend(uint32_t backendDevice) const;

    int32_t inputCount = 0;
    int32_t outputCount = 0;
    vx::Array weights; // inputCount x outputCount
    vx::Array offsets; // 1 x outputCount

    // The affine map in column chunks of chunk columns when m >= chunk, calling afterChunk (may be null) after
    // each chunk; shared with the preprocessing stage.
    static vx::Array affine(const vx::Array &weights, const vx::Array &offsets, const vx::Array &X, int64_t chunk,
                            void (*afterChunk)());

    // y (out x count) = W' x + b for count columns x (in x count) on host buffers of the layer's arrays; W is
    // in x out, b out values. Callers that cut a large input into chunks of chunkColumns get the columns of
    // transform() and keep their own output buffers. Up to skinnyOutputs outputs each path sums bands in its own
    // lanes; more take the runs of vx::projectPixels where the path has fused multiply-adds (the generic path
    // the general matrix product).
    static void affineColumns(const float *W, const float *b, int64_t in, int64_t out, const float *x, int64_t count,
                              float *y);

    // weights' ((X - mean) * scale) + offsets' with the scaling (inputCount values each) folded into the weights in
    // float64 and the sums kept in float64: one read of X (f32 or f64), nothing of its size allocated but the
    // result, and each output rounded once.
    static vx::Array scaledAffine(const vx::Array &weights, const vx::Array &offsets, const vx::Array &mean,
                                  const vx::Array &scale, const vx::Array &X);

    static constexpr int64_t chunkColumns = 5000;
    static constexpr int64_t skinnyOutputs = 8;
};
