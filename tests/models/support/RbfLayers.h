#pragma once
// RBF layers for the tests of the layer's output product: host copies of a layer's arrays beside it, and random
// layers whose activations spread over [0, 1].

#include "compute/VexaArray.h"
#include "models/VexaAFPipelineM5.h"
#include "support/FusedPaths.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// An RBF layer with host copies of its prototypes, widths and output weights (K + 1 x C, the bias row first).
struct Layer {
    int64_t D, K, C;
    VexaAFPipelineM5 rbf;
    std::vector<float> protos, widths, weights;
    Layer(int64_t D_, int64_t K_, int64_t C_, std::vector<float> protos_, std::vector<float> widths_,
          std::vector<float> weights_)
        : D(D_), K(K_), C(C_), protos(std::move(protos_)), widths(std::move(widths_)), weights(std::move(weights_))
    {
        rbf.inputCount = int32_t(D);
        rbf.prototypeCount = int32_t(K);
        rbf.classCount = rbf.outputCount = int32_t(C);
        rbf.prototypes = vx::Array(vx::Dims(D, K), protos.data());
        rbf.widths = vx::Array(vx::Dims(K), widths.data());
        rbf.outputWeights = vx::Array(vx::Dims(K + 1, C), weights.data());
    }
    // Column-major p x C soft outputs of p samples.
    std::vector<float> soft(const std::vector<float> &z, int64_t p) const
    {
        std::vector<float> s(size_t(p * C));
        rbf.softOutputsInto(z.data(), p, s.data(), p, 0);
        return s;
    }
};

// K prototypes among samples of D dimensions in [-3, 3], with widths that spread the activations over [0, 1], and
// mixed-sign output weights.
inline std::unique_ptr<Layer> randomLayer(int64_t D, int64_t K, int64_t C, uint32_t seed)
{
    return std::make_unique<Layer>(D, K, C, uniformFloats(D * K, -3.0f, 3.0f, seed),
                                   uniformFloats(K, -1.0f, -0.05f, seed + 1),
                                   uniformFloats((K + 1) * C, -2.0f, 2.0f, seed + 2));
}
