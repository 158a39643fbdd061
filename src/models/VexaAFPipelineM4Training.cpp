/*
 * Places prototypes for each class by k-means and looks up the nearest prototype of given samples.
 * Training gathers one class's columns at a time, clusters them and appends the surviving centres,
 * so the prototypes of a class stay adjacent and their class codes run parallel to the columns.
 * The clustering reports failure through both its state argument and the stage's error fields,
 * which training passes on. Assignment reads the prototypes that training stored and works in
 * blocks to bound its distance buffer.
 */
#include "compute/VexaArmaView.h"
#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "models/VexaAFDataSet.h"
#include "models/VexaAFPipelineM4.h"
#include "models/VexaAFPipelineM5.h"

#include <armadillo>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Squared distances |x|^2 - 2 x'c + |c|^2 of every column to every centre (n x K), one product for all centres.
arma::fmat squaredDistances(const arma::fmat &X, const arma::frowvec &xNorms, const arma::fmat &centres)
{
    // For x = 3 and c = 1 the three terms give -6 + 9 + 1 = 4. Rounding can push a tiny distance
    // slightly below zero, so use the values for comparison and not under a square root.
    arma::fmat D = -2.0f * (X.t() * centres);
    D.each_col() += xNorms.t();
    D.each_row() += arma::sum(arma::square(centres), 0);
    return D;
}

} // namespace

vx::Array clusterSamples(VexaAFPipelineM4 *stage, const vx::Array &Xin, int K, int maxIterations, int *state)
{
    const vx::Array Xa = Xin.type() == vx::DType::f32 ? Xin : Xin.as(vx::DType::f32);
    const arma::fmat raw = vx::armaMat<float>(Xa);
    const arma::uword n = raw.n_cols, d = raw.n_rows;
    // The distances below expand into |x|^2 - 2 x'c + |c|^2, which float32 resolves only to a few units of
    // |x|^2 times its precision: far from the origin (raw camera counts) that is more than the distances
    // between a sample and its candidate centres. Around the samples' own mean the norms are as small as
    // the spread of the samples, and the distances keep their precision.
    const arma::fvec mu = arma::conv_to<arma::fvec>::from(arma::mean(arma::conv_to<arma::mat>::from(raw), 1));
    // Centres live in these shifted coordinates until the mean is added back just before
    // returning.
    const arma::fmat X = raw.each_col() - mu;
    *state = 0;
    K = std::max(0, std::min(K, int(n)));
    const std::vector<uint32_t> order = randomPermutation(Xa, 1).as(vx::DType::u32).host<uint32_t>();
    arma::fmat centres(d, arma::uword(K));
    for (int j = 0; j < K; ++j)
        centres.col(arma::uword(j)) = X.col(order[size_t(j)]);
    // A centre that loses all its samples is cleared here for good; indices stay fixed during the
    // run, and dead centres are skipped.
    std::vector<char> alive(size_t(K), 1);
    // Starting from all zeros, the first pass counts the samples that chose a centre other than 0.
    // With K = 1 nothing changes, so that pass already converges and its update yields the mean.
    std::vector<arma::uword> previous(n, 0), current(n, 0);
    const arma::frowvec xNorms = arma::sum(arma::square(X), 0);
    // Up to 2 % of the samples, rounded up, may still move at convergence: 120 samples allow 3.
    const arma::uword threshold = arma::uword(std::ceil(0.02f * float(n)));
    for (int iteration = 0;;) {
        const arma::fmat D = squaredDistances(X, xNorms, centres);
        for (arma::uword s = 0; s < n; ++s) {
            float best = std::numeric_limits<float>::infinity();
            arma::uword chosen = 0;
            bool any = false;
            for (int j = 0; j < K; ++j) {
                if (!alive[size_t(j)])
                    continue;
                const float v = D(s, arma::uword(j));
                // The flag takes the first live centre whatever its distance, even one that is not
                // a number, so a sample never lands on a dead centre while a live one exists. The
                // strict comparison gives ties to the lower index.
                if (!any || v < best) {
                    best = v;
                    chosen = arma::uword(j);
                    any = true;
                }
            }
            current[s] = chosen;
        }
        arma::uword changed = 0;
        for (arma::uword s = 0; s < n; ++s)
            changed += current[s] != previous[s];
        const bool converged = changed <= threshold;
        if (!converged)
            previous = current;
        // The update also runs on the converged pass, so the returned centres are the means of the
        // final assignment.
        arma::fmat sums(d, arma::uword(K), arma::fill::zeros);
        std::vector<arma::uword> counts(size_t(K), 0);
        for (arma::uword s = 0; s < n; ++s) {
            sums.col(current[s]) += X.col(s);
            ++counts[current[s]];
        }
        bool anyAlive = false;
        for (int j = 0; j < K; ++j) {
            if (counts[size_t(j)] > 0 && alive[size_t(j)]) {
                centres.col(arma::uword(j)) = sums.col(arma::uword(j)) / float(counts[size_t(j)]);
                anyAlive = true;
            } else {
                alive[size_t(j)] = 0;
            }
        }
        // Samples go to live centres only, so with at least one sample and one centre some centre
        // survives each pass.
        if (!anyAlive) {
            stage->lastError = -2402;
            stage->lastMessage = QStringLiteral("Invalid state.");
            *state = 3;
        }
        ++iteration;
        // Tested before convergence: with a limit of 100, a run has to converge by pass 99, as
        // pass 100 reports state 2 regardless. A limit of 0 or less never matches.
        if (iteration == maxIterations) {
            stage->lastError = -2403;
            stage->lastMessage = QStringLiteral("Maximum number of iterations reached.");
            *state = 2;
            break;
        }
        if (converged || *state == 3)
            break;
    }
    std::vector<arma::uword> kept;
    for (int j = 0; j < K; ++j)
        if (alive[size_t(j)])
            kept.push_back(arma::uword(j));
    arma::fmat result = centres.cols(arma::uvec(kept));
    result.each_col() += mu;
    return vx::fromArma<float>(result);
}

int VexaAFPipelineM4::train(const VexaAFDataSet &set, const std::vector<int32_t> &counts)
{
    const vx::Array Xa = set.data.type() == vx::DType::f32 ? set.data : set.data.as(vx::DType::f32);
    const arma::fmat X = vx::armaMat<float>(Xa);
    const int C = set.classCount;
    classCount = C;
    classNames = set.classNames;
    std::vector<uint8_t> labels = set.labels.as(vx::DType::u8).host<uint8_t>();
    labels.resize(X.n_cols, 255);
    classPrototypeCounts.assign(size_t(std::max(C, 0)), 0);
    arma::fmat placed(X.n_rows, 0);
    std::vector<uint8_t> classes;
    for (int c = 0; c < C; ++c) {
        // Classes beyond the end of counts ask for no prototype.
        const int want = size_t(c) < counts.size() ? counts[size_t(c)] : 0;
        std::vector<arma::uword> idx;
        for (size_t s = 0; s < labels.size(); ++s)
            if (labels[s] == c)
                idx.push_back(arma::uword(s));
        // Earlier classes may already be clustered by now, but prototypes and prototypeClasses
        // keep their former contents, since both are replaced only after the loop.
        if (int(idx.size()) < want) {
            lastError = -2401;
            lastMessage = QStringLiteral("Too few samples available.");
            return lastError;
        }
        // A class asked for no prototype (only possible through stored counts) places none instead of failing.
        if (want > 0) {
            int state = 0;
            const vx::Array centres =
                clusterSamples(this, vx::fromArma<float>(arma::fmat(X.cols(arma::uvec(idx)))), want, 100, &state);
            // clusterSamples has already put its code and message into this object.
            if (state != 0)
                return lastError;
            const arma::fmat Cm = vx::armaMat<float>(centres);
            placed = arma::join_rows(placed, Cm);
            classes.insert(classes.end(), Cm.n_cols, uint8_t(c));
            // Records what survived, not what was requested: counts of {3, 2} with one centre lost
            // in class 0 give {2, 2} here and classes 0, 0, 1, 1.
            classPrototypeCounts[size_t(c)] = int32_t(Cm.n_cols);
        }
        // Covers the span from 40 up to below 80: four classes report 40, 50, 60 and 70.
        emit progressChanged(QStringLiteral("Training ..."), 40 + int(40.0 * c / C));
    }
    prototypes = vx::fromArma<float>(placed);
    prototypeClasses = vx::Array(vx::Dims(int64_t(classes.size())), classes.data());
    lastError = 0;
    lastMessage.clear();
    return 0;
}

vx::Array VexaAFPipelineM4::assign(const vx::Array &Xin) const
{
    // The distances are summed difference by difference: expanded into |x|^2 - 2 x'c + |c|^2, float32 keeps too
    // little of them for samples far from the origin (raw camera counts), and samples went to prototypes that
    // were not the nearest.
    const vx::Array Xa = Xin.type() == vx::DType::f32 ? Xin : Xin.as(vx::DType::f32);
    const vx::Array Pa = prototypes.type() == vx::DType::f32 ? prototypes : prototypes.as(vx::DType::f32);
    const int64_t d = Xa.dims(0), n = Xa.elements() / std::max<int64_t>(d, 1), K = Pa.dims(1);
    if (K > 0 && Pa.dims(0) != d)
        throw vx::Exception("assign: samples of " + Xa.dims().toString() + " for prototypes of " +
                            Pa.dims().toString());
    vx::Array result(vx::Dims(n), vx::DType::f32);
    float *out = result.data<float>();
    const float *x = Xa.constData<float>(), *p = Pa.constData<float>();
    constexpr int64_t block = 4096;
    // Holds one block's distances, one column per prototype. 10000 samples run as blocks of 4096,
    // 4096 and 1808.
    std::vector<float> dist(size_t(std::min(n, block) * std::max<int64_t>(K, 1)));
    for (int64_t first = 0; first < n; first += block) {
        const int64_t count = std::min(block, n - first);
        if (K == 0) {
            std::fill(out + first, out + first + count, 0.0f);
            continue;
        }
        VexaAFPipelineM5::squaredDistances(x + first * d, count, d, p, K, dist.data());
        for (int64_t s = 0; s < count; ++s) {
            float best = dist[size_t(s)];
            int64_t index = 0;
            // Columns lie count apart, not block apart, so a shorter last block is packed tightly;
            // the stride must match the sample count passed to squaredDistances.
            for (int64_t k = 1; k < K; ++k)
                if (dist[size_t(k * count + s)] < best) {
                    best = dist[size_t(k * count + s)];
                    index = k;
                }
            // A float32 holds these indices exactly up to 2^24.
            out[first + s] = float(index);
        }
    }
    return result;
}
