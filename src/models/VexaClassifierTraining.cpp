/*
 * Fits a classifier's stages to a labelled host set, optionally searching first for the number of
 * prototypes per class. The projected algorithms learn an affine map, train the RBF layer on the
 * mapped samples and pass its outputs on; the direct algorithm trains that layer on the bands
 * themselves. Both end in finishTraining, which picks an operating point and rejection thresholds
 * from the outputs and then calls cloneToBackend. The stages live in members of the classifier
 * that are deleted and replaced as training proceeds, so a failed run does not bring the earlier
 * model back.
 */
#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "data/VexaDataSet.h"
#include "models/VexaAFDataSet.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM11.h"
#include "models/VexaAFPipelineM2.h"
#include "models/VexaAFPipelineM3.h"
#include "models/VexaAFPipelineM5.h"
#include "models/VexaAFPipelineM7.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using SetPtr = std::unique_ptr<VexaAFDataSet>;

// The whole host set on the compute layer, band rows by sample columns, with labels and priors.
SetPtr fullSet(const VexaDataSet &host)
{
    SetPtr set(new VexaAFDataSet(host.sampleCount, host.bandCount));
    set->data = vx::Array(vx::Dims(host.bandCount, host.sampleCount), host.data);
    set->setLabels(host.labels, host.sampleCount, host.classNames);
    return set;
}

// A new set of stage-mapped data keeping the input's labels, class names and priors.
template <typename Stage> SetPtr mapped(const Stage &stage, const VexaAFDataSet &set)
{
    return SetPtr(VexaAFDataSet::withLabelsOf(stage.transform(set.data), set));
}

// The null test comes first, so a missing set is simply unusable. Both training entries call this
// before they read anything from the set.
bool usable(const VexaDataSet *set)
{
    return set && set->data && set->labels && set->sampleCount > 0 && set->bandCount > 0 && set->classes > 0;
}

// Leaves code and text as the classifier's last error and gives the code back to return.
int failTraining(VexaClassifier &c, int code, const QString &text)
{
    c.lastError = code;
    c.lastMessage = text;
    return code;
}

} // namespace

// Weights hold one row per input and one column per output, which is where the two counts come
// from. The values are copied so that the stage does not depend on the one they came from, which
// may be deleted or retrained.
void VexaClassifier::copyAffineStage(VexaAFPipelineM1 *stage, const vx::Array &W, const vx::Array &b)
{
    stage->weights = W.copy();
    stage->offsets = b.copy();
    stage->inputCount = int32_t(W.dims(0));
    stage->outputCount = int32_t(W.dims(1));
}

// Folds two maps into one: (x W1 + b1) W2 + b2 equals x (W1 W2) + (b1 W2 + b2). With single
// numbers W1 = 2, b1 = 1, W2 = 3, b2 = 4 the result is weight 6 and offset 7, and x = 5 gives 37
// either way. The first stage's outputs must match the second's inputs in number and order.
void VexaClassifier::combineAffineStages(VexaAFPipelineM1 *stage, const vx::Array &W1, const vx::Array &b1,
                                         const vx::Array &W2, const vx::Array &b2)
{
    stage->weights = vx::matmul(W1, W2);
    stage->offsets = vx::matmul(b1, W2) + b2;
    stage->inputCount = int32_t(W1.dims(0));
    stage->outputCount = int32_t(W2.dims(1));
}

// Resets the error state and takes over the class names and foreground flags. It has to run before
// modelSearch, which writes prototypeCounts by class index and relies on the size set here.
void VexaClassifier::beginTraining(const VexaDataSet *set)
{
    lastError = 0;
    lastMessage.clear();
    classNames = set->classNames;
    const int C = int(classNames.size());
    const QVector<bool> &flags = set->classForeground;
    foregroundFlags = QByteArray(flags.size(), char(0));
    bool anyOn = false, anyOff = false;
    for (int c = 0; c < flags.size(); ++c) {
        if (flags[c]) {
            foregroundFlags[c] = 1;
            anyOn = true;
        } else {
            anyOff = true;
        }
    }
    // Foreground is used only when the flags differ between classes. If all are on it is switched
    // off; if none is on, every class is marked as foreground and useForeground keeps its value.
    if (anyOn)
        useForeground = anyOff;
    else
        foregroundFlags = QByteArray(C, char(1));
    emit progressChanged(QStringLiteral("Training..."), 0);
    // Counts of the right size are kept, so the result of an earlier search serves a later
    // training without one. Otherwise each class starts at 10.
    if (prototypeCounts.size() != C)
        prototypeCounts = QVector<int32_t>(C, 10);
}

int VexaClassifier::trainProjected(const VexaDataSet *set, int k, bool search)
{
    return trainProjectedWith(set, k, search, false);
}

int VexaClassifier::trainProjectedExtra(const VexaDataSet *set, int k, bool search)
{
    return trainProjectedWith(set, k, search, true);
}

// Shared body of both projected algorithms. With extra set, the outputs of a pairwise stage are
// appended to those of the projection. A nonzero return comes with lastError and lastMessage
// filled in.
int VexaClassifier::trainProjectedWith(const VexaDataSet *set, int k, bool search, bool extra)
{
    if (!usable(set))
        return failTraining(*this, -3001, QStringLiteral("No training data"));
    beginTraining(set);
    const int C = int(classNames.size());
    if (search) {
        vx::setSeed(randomSeed);
        const int code = modelSearch(set, k);
        if (code != 0)
            return code;
    }
    // Seeding again makes the random draws below start from the same state whether or not the
    // search ran.
    vx::setSeed(uint64_t(randomSeed) + 1);
    VexaAFDataSet *subset = nullptr;
    // Only the projection is trained on this stratified subset; the stages after it use the whole
    // set. The subset needs the same preprocessing as the whole set, or the learned projection
    // would not fit the data it is applied to.
    VexaAFDataSet::stratifiedSplit(*set, 0.5f, 2000, &subset, 0, nullptr);
    SetPtr S(subset);
    if (preprocessing && S)
        S.reset(preprocessing->transformDataSet(*S));
    SetPtr F = fullSet(*set);
    // Tested for both projected algorithms: a NaN would silently spread through every stage.
    if (F->hasNaN())
        return failTraining(*this, -3002, QStringLiteral("Training set contains NaN values"));
    if (preprocessing)
        F.reset(preprocessing->transformDataSet(*F));

    auto failWith = [this](int code, const QString &text) {
        return failTraining(*this, code, QStringLiteral("Model training: %1").arg(text));
    };
    delete projection;
    projection = new VexaAFPipelineM2();
    // A split that gave no subset is reported with a fixed code, as there is no stage to ask. The
    // code and text are read before the delete because they belong to the stage.
    if (!S || projection->train(*S, float(k)) != 0) {
        const int code = S ? projection->lastError : -2202;
        const QString text = S ? projection->lastMessage : QStringLiteral("Incorrect dimensionality");
        delete projection;
        projection = nullptr;
        return failWith(code, text);
    }
    S.reset();
    emit progressChanged(QStringLiteral("Training..."), 10);
    SetPtr P(projection->transformDataSet(*F));
    // The extra algorithm still needs the unprojected samples, both to train the pairwise stage
    // and to map them through the joined one. Otherwise they are released here to save memory.
    if (!extra)
        F.reset();
    emit progressChanged(QStringLiteral("Training..."), 20);

    auto map = std::make_unique<VexaAFPipelineM1>();
    SetPtr Q;
    delete discriminant;
    discriminant = nullptr;
    // The discriminant stage is added only when the projection gives more features than there are
    // classes. With 4 classes, 12 features go through it, while 4 or fewer are used as they are.
    if (P->featureCount > C) {
        discriminant = new VexaAFPipelineM3();
        if (discriminant->train(*P) != 0) {
            const int code = discriminant->lastError;
            const QString text = discriminant->lastMessage;
            delete projection;
            delete discriminant;
            projection = nullptr;
            discriminant = nullptr;
            return failWith(code, text);
        }
        emit progressChanged(QStringLiteral("Training..."), 30);
        // The discriminant was trained on projected samples, so its map alone would not accept
        // bands. The combined one goes from bands to discriminant outputs in a single step.
        combineAffineStages(map.get(), projection->weights, projection->offsets, discriminant->weights,
                            discriminant->offsets);
        if (!extra) {
            Q = mapped(*discriminant, *P);
            emit progressChanged(QStringLiteral("Training..."), 40);
        }
    } else {
        copyAffineStage(map.get(), projection->weights, projection->offsets);
        if (!extra)
            Q = std::move(P);
    }
    P.reset();
    delete affine;
    affine = nullptr;
    if (extra) {
        VexaAFPipelineM11 pairwise;
        std::unique_ptr<VexaAFPipelineM1> E(pairwise.train(*F, float(k)));
        if (!E) {
            delete projection;
            delete discriminant;
            projection = nullptr;
            discriminant = nullptr;
            return failWith(pairwise.lastError, pairwise.lastMessage);
        }
        // Both maps start from the same bands, so their weights and offsets are joined along the
        // output dimension. A map with 3 outputs and a pairwise stage with 2 give 5, the first 3
        // being the map's. The samples are then mapped afresh from F, because the RBF layer must
        // see all the joined outputs.
        affine = new VexaAFPipelineM1();
        affine->inputCount = map->inputCount;
        affine->outputCount = map->outputCount + E->outputCount;
        affine->weights = vx::join(1, map->weights, E->weights);
        affine->offsets = vx::join(1, map->offsets, E->offsets);
        Q = mapped(*affine, *F);
        F.reset();
    } else {
        affine = map.release();
    }
    map.reset();

    delete rbf;
    rbf = new VexaAFPipelineM5();
    connect(rbf, &VexaAFPipelineM5::progressChanged, this, &VexaClassifier::setProgress);
    if (rbf->train(*Q, std::vector<int32_t>(prototypeCounts.begin(), prototypeCounts.end())) != 0) {
        const int code = rbf->lastError;
        const QString text = rbf->lastMessage;
        delete projection;
        delete discriminant;
        delete rbf;
        projection = nullptr;
        discriminant = nullptr;
        rbf = nullptr;
        return failWith(code, text);
    }
    SetPtr O(rbf->transformDataSet(*Q));
    Q.reset();
    return finishTraining(O.get(), search, true);
}

// Trains the RBF layer on the bands, after preprocessing if there is any, without projection or
// model search.
int VexaClassifier::trainDirect(const VexaDataSet *set)
{
    if (!usable(set))
        return failTraining(*this, -3001, QStringLiteral("No training data"));
    beginTraining(set);
    vx::setSeed(uint64_t(randomSeed) + 1);
    SetPtr F = fullSet(*set);
    if (F->hasNaN())
        return failTraining(*this, -3002, QStringLiteral("Training set contains NaN values"));
    if (preprocessing)
        F.reset(preprocessing->transformDataSet(*F));
    delete rbf;
    rbf = new VexaAFPipelineM5();
    connect(rbf, &VexaAFPipelineM5::progressChanged, this, &VexaClassifier::setProgress);
    if (rbf->train(*F, std::vector<int32_t>(prototypeCounts.begin(), prototypeCounts.end())) != 0) {
        const int code =
            failTraining(*this, rbf->lastError, QStringLiteral("Model training: %1").arg(rbf->lastMessage));
        delete rbf;
        rbf = nullptr;
        return code;
    }
    SetPtr O(rbf->transformDataSet(*F));
    F.reset();
    // Stages of an earlier projected training would describe a map that execution no longer applies.
    delete projection;
    delete discriminant;
    projection = nullptr;
    discriminant = nullptr;
    delete affine;
    affine = nullptr;
    // Here preprocessing itself becomes the affine stage. That is why finishTraining is told not
    // to fold it in: it would be applied twice.
    if (preprocessing) {
        affine = new VexaAFPipelineM1();
        copyAffineStage(affine, preprocessing->weights, preprocessing->offsets);
    }
    return finishTraining(O.get(), false, false);
}

// Turns the RBF layer's outputs O for the training samples into an operating point and rejection
// thresholds, and completes the affine stage. The order matters: the rejection table is computed
// with the weights of the operating point chosen just before.
int VexaClassifier::finishTraining(VexaAFDataSet *O, bool search, bool foldPreprocessing)
{
    emit progressChanged(QStringLiteral("Training..."), 80);
    const int C = O->classCount;
    // Operating points are drawn anew after a search, when there are none, or when the class count
    // changed. Otherwise the existing points stay and only their confusions are counted again. The
    // user's constraints move to the new object before the old one is deleted.
    if (search || !roc || roc->classCount != C) {
        auto *fresh = new VexaROC();
        vx::setSeed(uint64_t(randomSeed) + 2);
        fresh->initOperatingPoints(*O, 6000);
        if (roc) {
            roc->moveConstraintsTo(fresh);
            delete roc;
        }
        roc = fresh;
        if (!foldPreprocessing)
            emit displayMessage(QStringLiteral("ROC created"));
    }
    roc->countConfusions(*O);
    roc->normalizeConfusions();
    roc->applyConstraints();
    roc->chooseBestOperatingPoint();
    // No point was chosen under the constraints, so they are switched off and the choice is
    // repeated without them.
    if (roc->current == -1) {
        roc->setConstraintsEnabled(false);
        roc->applyConstraints();
        roc->chooseBestOperatingPoint();
    }
    emit curopChanged(roc);

    rejectionThresholds.assign(size_t(C), 0.0f);
    emit progressChanged(QStringLiteral("Training..."), 90);
    // Default levels run evenly from 0 to 1: entry 0 is 0, and entry 99 is 99 steps of 1/99.
    if (rejectionLevels.empty()) {
        rejectionLevelCount = 100;
        rejectionLevels.assign(100, 0.0f);
        const float step = 1.0f / 99.0f;
        for (int i = 0; i < 100; ++i)
            rejectionLevels[size_t(i)] = float(i) * step;
    }
    if (rejectionLevelIndexCount != C) {
        rejectionLevelIndex.assign(size_t(C), 0);
        rejectionLevelIndexCount = C;
    }
    const int L = rejectionLevelCount;
    rejectionTable.assign(size_t(C) * size_t(L), 0.0f);
    const float *w = roc->currentWeights();
    const std::vector<float> equal(size_t(C), C > 0 ? 1.0f / float(C) : 0.0f);
    computeRejectionLevels(*O, w ? w : equal.data());
    for (int c = 0; c < C; ++c) {
        // A stored index may lie outside the current number of levels, so it is clamped before
        // use. The table keeps all levels of a class together: with 100 levels, class 2 at level 5
        // is entry 205.
        const int level = std::clamp(rejectionLevelIndex[size_t(c)], 0, L - 1);
        rejectionThresholds[size_t(c)] = rejectionTable[size_t(c) * size_t(L) + size_t(level)];
    }
    // The affine stage was trained on preprocessed samples. Folding makes it accept the input
    // bands directly, and it comes before cloneToBackend because it replaces the stage.
    if (preprocessing && foldPreprocessing && affine) {
        auto *folded = new VexaAFPipelineM1();
        combineAffineStages(folded, preprocessing->weights, preprocessing->offsets, affine->weights, affine->offsets);
        delete affine;
        affine = folded;
    }
    cloneToBackend();
    emit progressChanged(QStringLiteral("Done."), 100);
    vx::deviceGC();
    return 0;
}

// Chooses the prototype count of one class after another, holding the other classes at their
// present counts. Five classes thus take 20 trainings instead of the 1024 of all combinations. The
// projection and discriminant are local and trained once on the first part of the split; the
// second part measures the error. Only prototypeCounts carries the result to the caller.
int VexaClassifier::modelSearch(const VexaDataSet *set, int k)
{
    VexaAFDataSet *a = nullptr, *v = nullptr;
    if (!usable(set) || !VexaAFDataSet::stratifiedSplit(*set, 0.5f, 500, &a, 500, &v))
        return failTraining(*this, -3001, QStringLiteral("No solution found"));
    SetPtr A(a), V(v);
    if (A->hasNaN())
        return failTraining(*this, -3002, QStringLiteral("Training set contains NaN values"));
    if (preprocessing) {
        A.reset(preprocessing->transformDataSet(*A));
        V.reset(preprocessing->transformDataSet(*V));
    }
    emit progressChanged(QStringLiteral("Model search..."), 0);
    const int C = int(set->classNames.size());
    VexaAFPipelineM2 proj;
    if (proj.train(*A, float(k)) != 0)
        return failTraining(*this, proj.lastError, QStringLiteral("Model selection: %1").arg(proj.lastMessage));
    SetPtr PA(proj.transformDataSet(*A));
    VexaAFPipelineM1 T;
    SetPtr A2, V2;
    if (PA->featureCount > C) {
        VexaAFPipelineM3 disc;
        if (disc.train(*PA) != 0)
            return failTraining(*this, disc.lastError, QStringLiteral("Model selection: %1").arg(disc.lastMessage));
        combineAffineStages(&T, proj.weights, proj.offsets, disc.weights, disc.offsets);
        A2 = mapped(T, *A);
    } else {
        copyAffineStage(&T, proj.weights, proj.offsets);
        A2 = std::move(PA);
    }
    // The second part goes through the map learned on the first, so that both parts have the same
    // features.
    V2 = mapped(T, *V);
    PA.reset();
    A.reset();
    V.reset();
    std::vector<uint8_t> truth = V2->labels.as(vx::DType::u8).host<uint8_t>();
    truth.resize(size_t(V2->sampleCount), 255);
    static const int candidates[4] = {3, 5, 10, 15};
    int count = 0;
    std::vector<uint8_t> decisions;
    for (int e = 0; e < C; ++e) {
        // The error is a whole percentage and must be strictly below the best so far. With 300
        // samples, 7 and 8 wrong both give 2, and the earlier, smaller candidate stays. A
        // candidate at 100 is never chosen, which is also the value when there are no samples to
        // test.
        int best = 100, chosen = -1;
        for (int candidate : candidates) {
            prototypeCounts[e] = candidate;
            VexaAFPipelineM5 layer;
            // A candidate whose training fails is passed over without ending the search or
            // advancing the progress.
            if (layer.train(*A2, std::vector<int32_t>(prototypeCounts.begin(), prototypeCounts.end())) != 0)
                continue;
            int err = 100;
            if (V2->sampleCount > 0) {
                layer.classify(*V2, decisions);
                int wrong = 0;
                for (size_t s = 0; s < truth.size(); ++s)
                    wrong += decisions[s] != truth[s];
                err = int(std::floor(100.0f * float(wrong) / float(V2->sampleCount)));
            }
            if (err < best) {
                best = err;
                chosen = candidate;
            }
            ++count;
            // Progress is the share of the 4 candidates times C classes: with 5 classes, the 7th
            // finished training shows 35.
            emit progressChanged(QStringLiteral("Model search..."),
                                 int(std::round(float(count) * 100.0f * (1.0f / (4.0f * float(C))))));
        }
        if (chosen < 0)
            return failTraining(*this, -3001, QStringLiteral("No solution found"));
        // Fixes the winner before the next class is searched, since the loop above left the last
        // candidate in place.
        prototypeCounts[e] = chosen;
    }
    vx::deviceGC();
    return 0;
}
