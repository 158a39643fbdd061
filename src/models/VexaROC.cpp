/*
 * Builds and searches a table of random weight vectors that turn soft class outputs into
 * decisions. The calls build on each other: initOperatingPoints draws the weights, countConfusions
 * fills the raw counts, normalizeConfusions turns them into rates per true class, applyConstraints
 * marks the points whose rates break a limit, and chooseBestOperatingPoint picks the cheapest
 * unmarked one. The rates and the marks are stored, so a change of counts, constraints or costs
 * shows in the current point only after the later steps have run again. Entries lie at t + d * C
 * within a matrix, and the matrices of the points follow one another.
 */
#include "models/VexaROC.h"

#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "compute/VexaSimd.h"
#include "models/VexaAFDataSet.h"
#include "models/VexaROCConstrain.h"

#include <QRect>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr int64_t countBlock = 1024; // a multiple of every path's samples per pass
constexpr int kVectorCounts = 8;     // classes counted in vectors; more go through histograms

// Decisions of every operating point for one block of n samples, added to the per-point counts. ot holds C
// rows of the block's outputs (row c at c * countBlock); the block's samples are sorted by label, and groups
// lists (label, first, end) of each run of one label. A later class wins only when its product is strictly
// greater, so ties go to the lower class, as the counting rule says; NaN products never win.
template <typename S>
inline __attribute__((always_inline)) void countBlockDecisionsOf(const float *ot, int64_t n,
                                                                 const std::vector<int32_t> &groups, int C,
                                                                 const float *weights, int64_t N, int32_t *counts)
{
    typedef typename S::F F;
    typedef typename S::I I;
    constexpr int L = S::lanes;
    // Decisions of one point for the whole block. They are overwritten for each k, so the counting
    // below must finish before the next point starts.
    int32_t decision[countBlock];
    int32_t hist[4][256];
    for (int64_t k = 0; k < N; ++k) {
        const float *w = weights + k * C;
        int64_t j = 0;
        // Four independent vectors per pass, so that the compare-and-keep chain over the classes overlaps.
        for (; j + 4 * L <= n; j += 4 * L) {
            F b[4];
            // Zero means class 0, whose product is the starting best, so the class loops begin at
            // 1.
            I idx[4] = {};
#pragma GCC unroll 16
            for (int u = 0; u < 4; ++u) {
                // memcpy loads the vector without asking for any alignment of ot, and it is used
                // for the stores for the same reason.
                std::memcpy(&b[u], ot + j + u * L, sizeof b[u]);
                b[u] *= w[0];
            }
            for (int c = 1; c < C; ++c) {
                const float *row = ot + c * countBlock + j;
                const float wc = w[c];
                // Adding a scalar to a zero vector puts the class number in every lane.
                const I cc = I{} + c;
#pragma GCC unroll 16
                for (int u = 0; u < 4; ++u) {
                    F v;
                    std::memcpy(&v, row + u * L, sizeof v);
                    v *= wc;
                    // The mask is -1 in lanes where the later class wins and 0 elsewhere. The best
                    // product and its class must be selected with the same mask, or they would
                    // drift apart.
                    const I m = v > b[u];
                    b[u] = m ? v : b[u];
                    idx[u] = m ? cc : idx[u];
                }
            }
#pragma GCC unroll 16
            for (int u = 0; u < 4; ++u)
                std::memcpy(decision + j + u * L, &idx[u], sizeof idx[u]);
        }
        // Takes the remaining whole vectors one at a time, with the same rule as above.
        for (; j + L <= n; j += L) {
            F best;
            std::memcpy(&best, ot + j, sizeof best);
            best *= w[0];
            I bi = {};
            for (int c = 1; c < C; ++c) {
                F v;
                std::memcpy(&v, ot + c * countBlock + j, sizeof v);
                v *= w[c];
                const I m = v > best;
                best = m ? v : best;
                bi = m ? I{} + c : bi;
            }
            std::memcpy(decision + j, &bi, sizeof bi);
        }
        // Takes the samples that do not fill a vector. The strict comparison must match the vector
        // loops, since otherwise a tie would be decided differently depending on the position of
        // the sample in the block.
        for (; j < n; ++j) {
            float best = w[0] * ot[j];
            int32_t d = 0;
            for (int c = 1; c < C; ++c) {
                const float v = w[c] * ot[c * countBlock + j];
                if (v > best) {
                    best = v;
                    d = c;
                }
            }
            decision[j] = d;
        }
        // The counts of point k build up over all blocks, so they are added to here and zeroed
        // only by the caller.
        int32_t *cnt = counts + k * C * C;
        // Each triple is one run of samples that share a true label, so only the decisions need
        // counting and the label picks the matrix row once per run.
        for (size_t g = 0; g + 2 < groups.size(); g += 3) {
            for (auto &h : hist)
                std::fill(h, h + C, 0);
            // The end is exclusive, and both indices are relative to the block.
            const int32_t first = groups[g + 1], end = groups[g + 2];
            int32_t i = first;
            if (C <= kVectorCounts) {
                // Few classes: one vector of counts per class, each lane counting its own samples, so that the
                // counting neither reads nor writes memory per sample.
                I perClass[kVectorCounts] = {};
                // Only whole vectors inside the run are counted here; i carries on into the loops
                // below, which take the rest.
                for (; i + L <= end; i += L) {
                    I d;
                    std::memcpy(&d, decision + i, sizeof d);
#pragma GCC unroll 16
                    // The fixed bound lets the loop unroll completely, and the inner test skips
                    // the classes beyond C.
                    for (int c = 0; c < kVectorCounts; ++c)
                        if (c < C)
                            perClass[c] -= d == c; // a true comparison is -1 in every lane
                }
                // Folds the lanes into one of the histograms, so that the vector counts and the
                // scalar remainder meet in the sum at the end.
                for (int c = 0; c < C; ++c) {
                    int32_t lanes[L];
                    std::memcpy(lanes, &perClass[c], sizeof lanes);
                    for (int l = 0; l < L; ++l)
                        hist[1][c] += lanes[l];
                }
            }
            // Four interleaved histograms: runs of equal decisions would otherwise wait on each other's
            // increments of one counter.
            for (; i + 4 <= end; i += 4) {
                ++hist[0][decision[i]];
                ++hist[1][decision[i + 1]];
                ++hist[2][decision[i + 2]];
                ++hist[3][decision[i + 3]];
            }
            for (; i < end; ++i)
                ++hist[0][decision[i]];
            // The row of the true label starts at its own index, and successive decisions lie C
            // entries apart.
            int32_t *row = cnt + groups[g];
            for (int c = 0; c < C; ++c)
                row[c * C] += hist[0][c] + hist[1][c] + hist[2][c] + hist[3][c];
        }
    }
}

VEXA_SIMD_KERNEL(countBlockDecisions, countBlockDecisionsOf,
                 (const float *ot, int64_t n, const std::vector<int32_t> &groups, int C, const float *weights,
                  int64_t N, int32_t *counts),
                 (ot, n, groups, C, weights, N, counts))

bool isMarked(const std::vector<uint8_t> &excluded, int64_t k)
{
    // Points beyond the end of the flags count as unmarked, so an empty vector, as before
    // constraints are applied, excludes nothing.
    return size_t(k) < excluded.size() && excluded[size_t(k)] != 0;
}

} // namespace

VexaROC::VexaROC(QObject *parent) : QObject(parent) {}

VexaROC::~VexaROC()
{
    // The constraints are also QObject children of this object. Deleting them here takes them off
    // the child list, so the base destructor does not delete them again.
    qDeleteAll(constraints);
}

void VexaROC::initOperatingPoints(const VexaAFDataSet &outputs, int count)
{
    classNames = outputs.classNames;
    classCount = outputs.classCount;
    operatingPointCount = count;
    admissibleCount = count;
    // Negative counts are raised to zero before the cast, because a negative number would become a
    // huge unsigned size.
    const size_t C = size_t(std::max(classCount, 0)), N = size_t(std::max(count, 0));
    costs.assign(C * C, 1.0f);
    confusions.assign(N * C * C, 0.0f);
    normalizedConfusions.assign(N * C * C, 0.0f);
    vx::Array drawn = vx::randu(vx::Dims(int64_t(C), int64_t(N)), vx::DType::f32) * 1000.0;
    weights = drawn.host<float>();
    // The weights are now in host memory, so the device array is dropped before the collection
    // runs.
    drawn = vx::Array();
    vx::deviceGC();
}

void VexaROC::countConfusions(const VexaAFDataSet &outputs)
{
    const int C = classCount;
    const int64_t N = operatingPointCount, n = outputs.data.dims(1);
    // The limit of 256 is the length of the counting histograms, which are indexed by decision
    // without a further check. An early return leaves the earlier confusions in place.
    if (C <= 0 || C > 256 || N <= 0 || weights.size() < size_t(N) * size_t(C))
        return;
    const std::vector<float> o = outputs.data.as(vx::DType::f32).host<float>();
    const std::vector<uint8_t> lab = outputs.labels.as(vx::DType::u8).host<uint8_t>();
    const int64_t rows = outputs.data.dims(0);
    // Samples in label order (counts do not depend on the order), so that each block holds few runs of one
    // label and the counting needs no per-sample label lookup. Labels outside the classes are not counted.
    std::vector<int64_t> order;
    // One pass over the labels per class gives the sorted order, with the samples of a class in
    // their original sequence.
    order.reserve(size_t(n));
    for (int t = 0; t < C; ++t)
        for (int64_t j = 0; j < n && j < int64_t(lab.size()); ++j)
            if (lab[size_t(j)] == t)
                order.push_back(j);
    // May be smaller than n, since samples with labels outside the classes were left out.
    const int64_t m = int64_t(order.size());
    std::vector<int32_t> counts(size_t(N) * size_t(C) * size_t(C), 0);
    std::vector<float> ot(size_t(countBlock) * size_t(C));
    std::vector<int32_t> groups;
    // With 1500 samples of label 0 and 700 of label 1, the first block holds one run (0, 0, 1024),
    // the second holds (0, 0, 476) and (1, 476, 1024), and the last holds (1, 0, 152).
    for (int64_t j0 = 0; j0 < m; j0 += countBlock) {
        const int64_t b = std::min(countBlock, m - j0);
        groups.clear();
        for (int64_t j = 0; j < b; ++j) {
            const int64_t sample = order[size_t(j0 + j)];
            const int32_t label = lab[size_t(sample)];
            // The last triple starts three entries from the end, so this compares with the label
            // of the open run. A new run starts empty, and the increment below extends its end by
            // one for each sample.
            if (groups.empty() || groups[groups.size() - 3] != label)
                groups.insert(groups.end(), {label, int32_t(j), int32_t(j)});
            ++groups.back();
            // Transposes the sample's outputs into one row per class, as the kernel reads them.
            // Classes for which the set has no output row get 0.
            for (int c = 0; c < C; ++c)
                ot[size_t(c * countBlock + j)] = c < rows ? o[size_t(sample * rows + c)] : 0.0f;
        }
        VEXA_SIMD_CALL(countBlockDecisions)(ot.data(), b, groups, C, weights.data(), N, counts.data());
    }
    // Counts are gathered as integers and stored as floats, which hold whole numbers exactly up to
    // 16777216.
    confusions.assign(counts.begin(), counts.end());
}

void VexaROC::normalizeConfusions()
{
    const int64_t C = classCount, N = operatingPointCount;
    normalizedConfusions.assign(confusions.size(), 0.0f);
    for (int64_t k = 0; k < N; ++k) {
        const float *cnt = confusions.data() + k * C * C;
        float *out = normalizedConfusions.data() + k * C * C;
        for (int64_t t = 0; t < C; ++t) {
            // The sum runs over the decisions of one true class. Counts of 8 and 2 become the
            // rates 0.8 and 0.2, so classes with many samples weigh no more than small ones.
            float rowSum = 0.0f;
            for (int64_t d = 0; d < C; ++d)
                rowSum += cnt[t + d * C];
            for (int64_t d = 0; d < C; ++d)
                out[t + d * C] = cnt[t + d * C] / rowSum; // a class without samples gives 0/0
        }
    }
}

void VexaROC::applyConstraints()
{
    const int64_t N = operatingPointCount, C = classCount;
    admissibleCount = int32_t(N);
    // Without constraints or matching rates every point is admissible, so earlier marks are
    // cleared.
    if (constraints.isEmpty() || normalizedConfusions.size() < size_t(std::max<int64_t>(N, 0) * C * C)) {
        std::fill(excluded.begin(), excluded.end(), uint8_t(0));
        return;
    }
    excluded.assign(size_t(std::max<int64_t>(N, 0)), 0);
    for (auto it = constraints.cbegin(); it != constraints.cend(); ++it) {
        const VexaROCConstrain *c = it.value();
        if (!c->enabled)
            continue;
        // A constraint naming a class or decision that is not in classNames gets -1 and is passed
        // over.
        const int64_t t = classNames.indexOf(c->className), d = classNames.indexOf(c->decisionName);
        if (t < 0 || d < 0)
            continue;
        for (int64_t k = 0; k < N; ++k) {
            // A point already marked is skipped, so admissibleCount drops once per point however
            // many constraints it breaks.
            if (excluded[size_t(k)])
                continue;
            const float v = normalizedConfusions[size_t(k * C * C + t + d * C)];
            // On the diagonal the threshold is a minimum, elsewhere a maximum, and a rate equal to
            // it is admitted. With 0.9 required for a correct decision, 0.85 is excluded; with 0.1
            // allowed for an error, 0.1 stays. A NaN rate compares false and excludes nothing.
            const bool violates = t == d ? c->threshold > v : v > c->threshold;
            if (violates) {
                excluded[size_t(k)] = 1;
                --admissibleCount;
            }
        }
    }
}

// Correct rates lower the total and error rates raise it, each scaled by its cost. With unit costs
// and the rows 0.9, 0.1 and 0.2, 0.8 the total is -0.9 + 0.1 + 0.2 - 0.8 = -1.4.
void VexaROC::chooseBestOperatingPoint()
{
    int64_t N = operatingPointCount;
    const int64_t C = classCount;
    int32_t best = -1;
    double lowest = std::numeric_limits<double>::infinity();
    // Arrays that do not match the counts (a damaged record) leave no point current rather than read past them.
    if (costs.size() < size_t(C * C) || normalizedConfusions.size() < size_t(std::max<int64_t>(N, 0) * C * C))
        N = 0;
    for (int64_t k = 0; k < N; ++k) {
        if (isMarked(excluded, k))
            continue;
        const float *n = normalizedConfusions.data() + k * C * C;
        double total = 0.0;
        for (int64_t t = 0; t < C; ++t)
            for (int64_t d = 0; d < C; ++d) {
                const double term = double(costs[size_t(t + d * C)]) * double(n[t + d * C]);
                total += t == d ? -term : term;
            }
        // The strict comparison keeps the first of equally cheap points and passes over a NaN
        // total.
        if (total < lowest) {
            lowest = total;
            best = int32_t(k);
        }
    }
    // Stays -1 when no point qualified, which currentWeights and currentConfmat report as null.
    current = best;
}

void VexaROC::nextOperatingPoint()
{
    const int64_t N = operatingPointCount;
    if (N <= 0)
        return;
    // Wraps to the first point after the last, and from -1 the search also starts at 0.
    int64_t p = current + 1 >= N ? 0 : current + 1;
    // Bounded by N steps so that a search from no current point over only marked points ends.
    for (int64_t steps = 0; p != current && isMarked(excluded, p); ++steps) {
        if (steps >= N)
            return;
        p = p + 1 >= N ? 0 : p + 1;
    }
    // When every other point is marked the walk comes back to where it began, so current does not
    // change.
    current = int32_t(p);
}

void VexaROC::previousOperatingPoint()
{
    const int64_t N = operatingPointCount;
    if (N <= 0)
        return;
    // Wraps to the last point from 0, and also from -1, when no point is current.
    int64_t p = current - 1 < 0 ? N - 1 : current - 1;
    for (int64_t steps = 0; p != current && isMarked(excluded, p); ++steps) {
        if (steps >= N)
            return;
        p = p - 1 < 0 ? N - 1 : p - 1;
    }
    current = int32_t(p);
}

const float *VexaROC::currentWeights() const
{
    // The size check covers the whole table, so the returned pointer has classCount readable
    // entries. It points into the vector and is invalid once weights is reassigned.
    if (current < 0 || current >= operatingPointCount || weights.size() < size_t(operatingPointCount) * classCount)
        return nullptr;
    return weights.data() + size_t(current) * size_t(classCount);
}

const float *VexaROC::currentConfmat() const
{
    const size_t cc = size_t(classCount) * size_t(classCount);
    if (current < 0 || current >= operatingPointCount || confusions.size() < size_t(operatingPointCount) * cc)
        return nullptr;
    return confusions.data() + size_t(current) * cc;
}

VexaROC *VexaROC::copyCurrentOperatingPoint() const
{
    const float *w = currentWeights();
    const float *cm = currentConfmat();
    if (!w || !cm)
        return nullptr;
    // Created without a parent. Costs, constraints and normalised rates are not carried over, so
    // the copy serves for its weights and counts.
    auto *copy = new VexaROC();
    copy->classNames = classNames;
    copy->classCount = classCount;
    copy->operatingPointCount = 1;
    copy->admissibleCount = 1;
    copy->current = 0;
    copy->weights.assign(w, w + classCount);
    copy->confusions.assign(cm, cm + size_t(classCount) * size_t(classCount));
    return copy;
}

float VexaROC::cost(int t, int d) const
{
    // No range check: t and d must both lie in 0 .. classCount - 1.
    return costs[size_t(t + d * classCount)];
}

void VexaROC::setClassDecEntryCost(int t, int d, float value)
{
    costs[size_t(t + d * classCount)] = value;
}

// Gives every error of true class t the same cost and leaves the diagonal, the gain for a correct
// decision, as it is.
void VexaROC::setClassCostOffset(int t, float value)
{
    for (int d = 0; d < classCount; ++d)
        if (d != t)
            costs[size_t(t + d * classCount)] = value;
}

// Returns the largest error cost of class t, since single entries may have been set apart from
// each other. The result is never below 0.
float VexaROC::classCostOffset(int t) const
{
    float result = 0.0f;
    for (int d = 0; d < classCount; ++d)
        if (d != t)
            result = std::max(result, costs[size_t(t + d * classCount)]);
    return result;
}

void VexaROC::resetCosts()
{
    costs.assign(size_t(classCount) * size_t(classCount), 1.0f);
}

QString VexaROC::constraintKey(const QString &className, const QString &decisionName)
{
    // The order matters: the class comes first, so A decided as B and B decided as A have
    // different keys. Both names are filled in by one call, so a percent sign with a digit in a
    // class name is not taken for a place marker.
    return QStringLiteral("CONFMAT::'%1'-*-'%2'").arg(className, decisionName);
}

void VexaROC::setConstraint(const QString &className, const QString &decisionName, float value)
{
    const QString key = constraintKey(className, decisionName);
    // An existing constraint is changed in place, so pointers to it stay valid and its enabled
    // flag is kept.
    if (VexaROCConstrain *c = constraints.value(key)) {
        c->threshold = value;
        return;
    }
    auto *c = new VexaROCConstrain(this);
    c->className = className;
    c->decisionName = decisionName;
    c->threshold = value;
    constraints.insert(key, c);
}

void VexaROC::removeConstraint(const QString &className, const QString &decisionName)
{
    // take returns null for an unknown key, and deleting null does nothing.
    delete constraints.take(constraintKey(className, decisionName));
}

void VexaROC::removeAllConstraints()
{
    qDeleteAll(constraints);
    constraints.clear();
}

bool VexaROC::hasConstraint(const QString &className, const QString &decisionName) const
{
    return constraints.contains(constraintKey(className, decisionName));
}

bool VexaROC::hasConstraintKey(const QString &key) const
{
    return constraints.contains(key);
}

VexaROCConstrain *VexaROC::constraintFor(const QString &className, const QString &decisionName) const
{
    return constraints.value(constraintKey(className, decisionName));
}

VexaROCConstrain *VexaROC::constraint(const QString &key) const
{
    return constraints.value(key);
}

float VexaROC::constraintValue(const QString &className, const QString &decisionName) const
{
    return constraintValueByKey(constraintKey(className, decisionName));
}

float VexaROC::constraintValueByKey(const QString &key) const
{
    const VexaROCConstrain *c = constraints.value(key);
    // Rates lie in 0 .. 1, so -1 cannot be mistaken for a threshold within that range.
    return c ? c->threshold : -1.0f;
}

void VexaROC::setConstraintsEnabled(bool flag)
{
    // Reaches only the constraints present now; one added later starts enabled.
    for (VexaROCConstrain *c : qAsConst(constraints))
        c->enabled = flag;
}

void VexaROC::moveConstraintsTo(VexaROC *target)
{
    // Moving to itself would delete the constraints in the next step, before they were moved.
    if (!target || target == this)
        return;
    target->removeAllConstraints();
    for (auto it = constraints.cbegin(); it != constraints.cend(); ++it) {
        // The parent changes together with the map entry, since otherwise the destruction of this
        // object would delete constraints the target still lists.
        it.value()->setParent(target);
        target->constraints.insert(it.key(), it.value());
    }
    // Clears the map without deleting, because the target owns the objects now.
    constraints.clear();
}

float VexaROC::boxIntersectionOverUnion(const QRect &region, int top, int bottom, int left, int right)
{
    // The region covers columns x .. x + w - 1, as its area w x h says; counting column x + w as well would let a
    // box one pixel larger than the region overlap it by more than the region holds, an IoU above 1.
    const int x = region.x(), y = region.y(), w = region.width(), h = region.height();
    // Both ends are inclusive, hence the + 1, and separate ranges give 0. For x = 10 and w = 5
    // against a box from 12 to 16, the overlap is 14 - 12 + 1 = 3 columns.
    const int overlapX = std::max(0, std::min(x + w - 1, right) - std::max(x, left) + 1);
    const int overlapY = std::max(0, std::min(y + h - 1, bottom) - std::max(y, top) + 1);
    const float I = float(overlapX) * float(overlapY);
    if (I == 0.0f)
        return 0.0f;
    // The overlap is contained in both areas, so it is subtracted once. Two 5 x 5 boxes sharing 15
    // pixels give 15 / (25 + 25 - 15), about 0.43.
    return I / (float((bottom - top + 1) * (right - left + 1)) + float(h * w) - I);
}
