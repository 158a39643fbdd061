// Pipeline stages: affine, scaling, band selection and RBF transforms with their chunk boundaries, the data-set
// transforms and what they carry, and backend copies that transform as the originals do.

#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "models/VexaAFDataSet.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM10.h"
#include "models/VexaAFPipelineM12.h"
#include "models/VexaAFPipelineM2.h"
#include "models/VexaAFPipelineM5.h"
#include "models/VexaAFPipelineM7.h"
#include "models/VexaAFPipelineM9.h"
#include "models/VexaClassifier.h"
#include "models/VexaRegressor.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <functional>

namespace {

// Different shapes give infinity, so a caller's "less than" check fails instead of the subtraction
// being tried on arrays that do not match.
double maxDiff(const vx::Array &a, const vx::Array &b)
{
    if (a.dims() != b.dims())
        return INFINITY;
    return vx::maxAll(vx::abs(a - b));
}

// Takes bands by samples, while the data set's constructor wants the sample count first, hence the
// swapped dimensions. The targets are filled in only so that a transform that carried them along
// would be noticed.
std::unique_ptr<VexaAFDataSet> labelled(const vx::Array &data)
{
    auto set = std::make_unique<VexaAFDataSet>(int(data.dims(1)), int(data.dims(0)));
    set->data = data;
    std::vector<uint8_t> labels(static_cast<size_t>(data.dims(1)));
    // Labels cycle through 0, 1, 2, so 30 samples give ten of each class.
    for (size_t j = 0; j < labels.size(); ++j)
        labels[j] = uint8_t(j % 3);
    set->setLabels(labels.data(), int(labels.size()), {"a", "b", "c"});
    set->targets = vx::zeros(vx::Dims(1, data.dims(1)));
    set->targetCount = 1;
    return set;
}

// Returns a layer without a parent, which the caller has to own. C may be at most 3, as there are
// only three class names to cut from.
VexaAFPipelineM5 *rbfLayer(int in, int K, int C)
{
    auto *rbf = new VexaAFPipelineM5();
    rbf->inputCount = in;
    rbf->classCount = C;
    rbf->outputCount = C;
    rbf->prototypeCount = K;
    rbf->prototypes = vx::randu(vx::Dims(in, K));
    // Widths multiply the squared distance inside the exponential as they are, so they must be
    // negative for the response to fall with distance; here they lie between -2 and -1.
    rbf->widths = -(vx::randu(vx::Dims(K)) + 1.0);
    // One row more than there are prototypes: row 0 is the constant term of each class, and row k
    // + 1 weighs prototype k.
    rbf->outputWeights = vx::randu(vx::Dims(K + 1, C)) - 0.5;
    rbf->classNames = QStringList{"a", "b", "c"}.mid(0, C);
    rbf->prototypeClasses = vx::zeros(vx::Dims(K), vx::DType::u8);
    rbf->samplesPerPrototype.assign(size_t(K), 4);
    return rbf;
}

} // namespace

// The slots share no members, but the random generator and the active backend of the compute
// library are global, so a slot that seeds or switches them affects the ones after it.
class TestStages : public QObject {
    Q_OBJECT
private slots:
    void affineChunks_data();
    void affineChunks();
    void bandSelection_data();
    void bandSelection();
    void scaling();
    void dataSetTransforms();
    void rbfSinglePrototype();
    void rbfMatchesDirectFormula();
    void clones();
    void copiesThatFailHalfWay();
};

void TestStages::affineChunks_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("inputs");
    QTest::addColumn<int>("outputs");
    // The column counts lie just below 5000, at it, and at 12001, which leaves a short last chunk
    // of 2001 after two full ones. The later rows vary the shape of the product instead, with
    // output counts around eight.
    QTest::newRow("one product") << 4999 << 7 << 3;
    QTest::newRow("single chunk") << 5000 << 7 << 3;
    QTest::newRow("three chunks") << 12001 << 7 << 3;
    QTest::newRow("few outputs, many bands") << 12001 << 37 << 8;
    QTest::newRow("outputs that leave a part group") << 12001 << 37 << 5;
    QTest::newRow("many outputs") << 12001 << 37 << 9;
}

void TestStages::affineChunks()
{
    QFETCH(int, columns);
    QFETCH(int, inputs);
    QFETCH(int, outputs);
    vx::setSeed(2);
    VexaAFPipelineM1 stage;
    stage.inputCount = inputs;
    stage.outputCount = outputs;
    stage.weights = vx::randu(vx::Dims(inputs, outputs)) - 0.5;
    stage.offsets = vx::randu(vx::Dims(1, outputs));
    const vx::Array X = vx::randu(vx::Dims(inputs, columns)) * 10.0;
    const vx::Array Y = stage.transform(X);
    // One unchunked product in double precision serves as reference. The offsets are a row of one
    // value per output, so they are transposed to a column that is added to each sample.
    const vx::Array reference = vx::matmulTN(stage.weights.as(vx::DType::f64), X.as(vx::DType::f64)) +
                                vx::transpose(stage.offsets.as(vx::DType::f64));
    QCOMPARE(Y.dims(), vx::Dims(outputs, columns));
    // The bound grows with the number of products in a sum: 7e-4 for 7 inputs, 3.7e-3 for 37.
    QVERIFY(maxDiff(Y.as(vx::DType::f64), reference) < 1e-4 * inputs);
}

void TestStages::bandSelection_data()
{
    QTest::addColumn<int>("columns");
    // Here the limit is 20000 columns, not 5000 as for the products: 45001 columns make two full
    // chunks and a rest of 5001.
    QTest::newRow("one gather") << 19999;
    QTest::newRow("chunked") << 20000;
    QTest::newRow("chunked with rest") << 45001;
}

void TestStages::bandSelection()
{
    QFETCH(int, columns);
    const vx::Array X = vx::randu(vx::Dims(6, columns));
    VexaAFPipelineM10 stage;
    // Deliberately out of order and not adjacent: output 0 must be band 5, output 1 band 0 and
    // output 2 band 3, so a stage that sorted its indices would fail.
    const int32_t rows[] = {5, 0, 3};
    stage.bandIndices = vx::Array(vx::Dims(3), rows);
    stage.inputCount = 6;
    stage.outputCount = 3;
    const vx::Array Y = stage.transform(X);
    QCOMPARE(Y.dims(), vx::Dims(3, columns));
    for (int r = 0; r < 3; ++r)
        QCOMPARE(Y.row(r).host<float>(), X.row(rows[r]).host<float>());

    // The index counts within the matrix that is passed in, so 0 picks the only row there is and
    // the input must come back unchanged. The input and output counts are left unset, as the
    // indices alone decide.
    VexaAFPipelineM10 single;
    const int32_t zero[] = {0};
    single.bandIndices = vx::Array(vx::Dims(1), zero);
    QCOMPARE(single.transform(X.row(2)).host<float>(), X.row(2).host<float>());
}

void TestStages::scaling()
{
    VexaAFPipelineM9 stage;
    stage.inputCount = stage.outputCount = 4;
    stage.mean = vx::zeros(vx::Dims(4));
    // Zero mean and unit scale must leave the values as they are.
    stage.scale = vx::constant(1.0, vx::Dims(4));
    const vx::Array X = vx::randu(vx::Dims(4, 33));
    QCOMPARE(stage.transform(X).host<float>(), X.host<float>());
    // A scale of -1 flips the third band and 0 wipes out the fourth. In the second band, 0.5
    // becomes (0.5 - 2) * 2 = -3. Bands are contiguous within a sample, so i % 4 is the band of
    // value i.
    const float mean[] = {1, 2, 3, 4}, scale[] = {0.5f, 2, -1, 0};
    stage.mean = vx::Array(vx::Dims(4), mean);
    stage.scale = vx::Array(vx::Dims(4), scale);
    const std::vector<float> x = X.host<float>(), y = stage.transform(X).host<float>();
    for (size_t i = 0; i < x.size(); ++i)
        QCOMPARE(y[i], (x[i] - mean[i % 4]) * scale[i % 4]);
}

void TestStages::dataSetTransforms()
{
    const auto owned = labelled(vx::randu(vx::Dims(5, 30)));
    const VexaAFDataSet &set = *owned;
    VexaAFPipelineM9 scale;
    scale.inputCount = scale.outputCount = 5;
    scale.mean = vx::zeros(vx::Dims(5));
    scale.scale = vx::constant(2.0, vx::Dims(5));
    VexaAFPipelineM10 select;
    const int32_t rows[] = {1, 4};
    select.bandIndices = vx::Array(vx::Dims(2), rows);
    select.outputCount = 2;
    // Scaling and band selection return bare sets with the samples only: classes, labels and
    // targets are dropped. Each result is a new object the caller must delete.
    for (VexaAFDataSet *bare : {scale.transformDataSet(set), select.transformDataSet(set)}) {
        std::unique_ptr<VexaAFDataSet> keep(bare);
        QCOMPARE(bare->sampleCount, 30);
        QCOMPARE(bare->classCount, 0);
        QVERIFY(bare->labels.isEmpty());
        QVERIFY(bare->targets.isEmpty());
        QCOMPARE(bare->targetCount, 0);
    }
    VexaAFPipelineM2 projection;
    projection.inputCount = 5;
    projection.outputCount = 2;
    projection.weights = vx::randu(vx::Dims(5, 2));
    projection.offsets = vx::zeros(vx::Dims(1, 2));
    std::unique_ptr<VexaAFPipelineM5> rbf(rbfLayer(5, 4, 3));
    VexaAFPipelineM7 filter;
    // The window spans all five bands, so this stage has a single output. The expected feature
    // counts in the loop below are therefore 2 for the projection, 3 for the RBF layer and 1 for
    // the filter.
    QCOMPARE(filter.setup(5, 0, 5), 0);
    for (VexaAFDataSet *carried :
         {projection.transformDataSet(set), rbf->transformDataSet(set), filter.transformDataSet(set)}) {
        std::unique_ptr<VexaAFDataSet> keep(carried);
        QCOMPARE(carried->sampleCount, 30);
        QCOMPARE(carried->featureCount, int(carried->data.dims(0)));
        QCOMPARE(carried->classNames, set.classNames);
        QCOMPARE(carried->classPriors, set.classPriors);
        // The labels must be the same buffer, not merely equal values: the transform hands them on
        // without copying.
        QVERIFY(carried->labels.isSharedWith(set.labels));
        QCOMPARE(carried->targetCount, 0); // targets are never carried
    }
}

void TestStages::rbfSinglePrototype()
{
    VexaAFPipelineM5 rbf;
    rbf.inputCount = 2;
    rbf.prototypeCount = 1;
    rbf.outputCount = rbf.classCount = 1;
    // With a constant term of 0.25 and a weight of 3, the first sample, equal to the prototype,
    // gives 3.25. The second, at the origin, has a squared distance of 1 + 4 = 5 and gives 0.25 +
    // 3 * exp(-2.5), about 0.496. The third has 4 + 9 = 13 and gives about 0.2545.
    const float proto[] = {1.0f, -2.0f}, width[] = {-0.5f}, ow[] = {0.25f, 3.0f}; // rows (b; w)
    rbf.prototypes = vx::Array(vx::Dims(2, 1), proto);
    rbf.widths = vx::Array(vx::Dims(1), width);
    rbf.outputWeights = vx::Array(vx::Dims(2, 1), ow);
    const float x[] = {1, -2, 0, 0, 3, 1};
    const std::vector<float> y = rbf.transform(vx::Array(vx::Dims(2, 3), x)).host<float>();
    for (int j = 0; j < 3; ++j) {
        const float d2 = std::pow(x[2 * j] - proto[0], 2.0f) + std::pow(x[2 * j + 1] - proto[1], 2.0f);
        QVERIFY(std::fabs(y[size_t(j)] - (0.25f + 3.0f * std::exp(-0.5f * d2))) < 1e-6f);
    }
}

void TestStages::rbfMatchesDirectFormula()
{
    // Samples far from the origin but close to the prototypes: a norm expansion would lose them to
    // cancellation, the layer must not.
    vx::setSeed(4);
    std::unique_ptr<VexaAFPipelineM5> rbf(rbfLayer(6, 9, 3));
    // Six bands near 1000 have a squared norm of about 6 million, where neighbouring floats are
    // 0.5 apart, while the squared distances here stay below about 6. Subtracting such norms would
    // leave mostly rounding error.
    rbf->prototypes = rbf->prototypes + 1000.0;
    rbf->widths = vx::constant(-2.0, vx::Dims(9));
    const vx::Array X = vx::randu(vx::Dims(6, 700)) + 1000.0;
    const vx::Array Y = rbf->transform(X);
    const std::vector<float> x = X.host<float>(), p = rbf->prototypes.host<float>(), w = rbf->widths.host<float>(),
                             ow = rbf->outputWeights.host<float>(), y = Y.host<float>();
    for (int j = 0; j < 700; ++j)
        for (int c = 0; c < 3; ++c) {
            // Ten rows per class, the constant term first and then the nine prototype weights, so
            // class c starts at c * 10 and prototype k is at c * 10 + k + 1.
            double s = ow[size_t(c * 10)];
            for (int k = 0; k < 9; ++k) {
                // The differences are taken in double before squaring, from the single-precision
                // values the layer itself holds, so rounding done when 1000 was added affects both
                // sides alike.
                double d2 = 0;
                for (int d = 0; d < 6; ++d)
                    d2 += std::pow(double(x[size_t(j * 6 + d)]) - double(p[size_t(k * 6 + d)]), 2);
                s += ow[size_t(c * 10 + k + 1)] * std::exp(double(w[size_t(k)]) * d2);
            }
            QVERIFY2(std::fabs(y[size_t(j * 3 + c)] - s) < 1e-4, qPrintable(QString::number(y[size_t(j * 3 + c)] - s)));
        }
}

void TestStages::clones()
{
    const uint32_t cpu = 65536;
    const vx::Array X = vx::randu(vx::Dims(5, 20));
    // Declared before the stages and copies that have it as parent, so it is destroyed after them.
    // The other way round, its destructor would delete children that are on the stack or held by a
    // unique_ptr.
    QObject owner;
    VexaAFPipelineM1 affine(&owner);
    affine.inputCount = 5;
    affine.outputCount = 2;
    affine.weights = vx::randu(vx::Dims(5, 2));
    affine.offsets = vx::randu(vx::Dims(1, 2));
    std::unique_ptr<VexaAFPipelineM1> a(affine.cloneToBackend(cpu));
    // The affine copy takes over the parent of its original, whereas the projection copy further
    // down has none. Code that does not delete copies itself has to know the difference.
    QCOMPARE(a->parent(), &owner);
    // The copy must have its own buffer even when source and target are both the CPU.
    QVERIFY(!a->weights.isSharedWith(affine.weights));
    QCOMPARE(a->transform(X).host<float>(), affine.transform(X).host<float>());
    // Copying may not leave another backend active behind the caller's back.
    QCOMPARE(vx::activeBackend(), int(vx::BackendCPU));

    VexaAFPipelineM2 projection(&owner);
    projection.weights = affine.weights;
    projection.offsets = affine.offsets;
    std::unique_ptr<VexaAFPipelineM2> p(projection.cloneToBackend(cpu));
    QVERIFY(!p->parent());
    QCOMPARE(p->transform(X).host<float>(), projection.transform(X).host<float>());

    std::unique_ptr<VexaAFPipelineM5> rbf(rbfLayer(5, 4, 2));
    std::unique_ptr<VexaAFPipelineM5> r(rbf->cloneToBackend(cpu));
    QCOMPARE(r->transform(X).host<float>(), rbf->transform(X).host<float>());
    QCOMPARE(r->samplesPerPrototype, rbf->samplesPerPrototype);
    QCOMPARE(r->classNames, rbf->classNames);
    // The copy carries what the transform needs plus the sample counts and class names, but not
    // the classes of the prototypes, which the original does have.
    QVERIFY(r->prototypeClasses.isEmpty() && !r->prototypeStage);

    VexaAFPipelineM7 filter;
    QCOMPARE(filter.setup(5, 1, 5), 0);
    std::unique_ptr<VexaAFPipelineM7> f(filter.cloneToBackend(cpu));
    QCOMPARE(f->derivative, 1);
    QCOMPARE(f->windowSize, 5);
    QCOMPARE(f->transform(X).host<float>(), filter.transform(X).host<float>());
    QCOMPARE(vx::activeBackend(), int(vx::BackendCPU));

    // One call to setProgress must emit the signal exactly once, with the percentage as its second
    // argument.
    QSignalSpy relayed(rbf.get(), &VexaAFPipelineM5::progressChanged);
    rbf->setProgress("Placing", 40);
    QCOMPARE(relayed.count(), 1);
    QCOMPARE(relayed.at(0).at(1).toInt(), 40);
}

void TestStages::copiesThatFailHalfWay()
{
    // A device copy that runs out of memory half way leaves the models' previous copies in place and whole, and
    // leaks nothing of the copies made so far; every allocation of a refresh is made to fail once in turn.
    vx::setSeed(12);
    // The classifier chains 8 bands through the affine stage to 5 features and on to an RBF layer
    // with 4 prototypes and 3 classes. The rejection thresholds need one entry per class.
    VexaClassifier c;
    c.inputBandCount = c.sourceBandCount = 8;
    const std::vector<int32_t> bands = {0, 1, 2, 3, 4, 5, 6, 7};
    c.setBandSelection(8, bands.data());
    c.affine = new VexaAFPipelineM1(&c);
    c.affine->inputCount = 8;
    c.affine->outputCount = 5;
    c.affine->weights = vx::randu(vx::Dims(8, 5));
    c.affine->offsets = vx::randu(vx::Dims(1, 5));
    c.rbf = rbfLayer(5, 4, 3);
    c.classNames = c.rbf->classNames;
    c.rejectUnseen = true;
    c.rejectionThresholds = {0.1f, 0.2f, 0.3f};

    VexaRegressor r;
    // The regressor's sizes follow from one another: a window of 5 on 8 bands leaves 4 outputs,
    // the selection picks 0, 2 and 3 of these, and scaling, model and the outlier matrices all
    // work with three features.
    r.prep = new VexaAFPipelineM7();
    QCOMPARE(r.prep->setup(8, 1, 5), 0);
    const int filtered = r.prep->outputCount;
    r.fsel = new VexaAFPipelineM10();
    r.fsel->inputCount = filtered;
    r.fsel->outputCount = 3;
    const int32_t picked[] = {0, 2, filtered - 1};
    r.fsel->bandIndices = vx::Array(vx::Dims(3), picked);
    r.scaling = new VexaAFPipelineM9();
    r.scaling->inputCount = r.scaling->outputCount = 3;
    r.scaling->mean = vx::randu(vx::Dims(3, 1));
    r.scaling->scale = vx::randu(vx::Dims(3, 1)) + 0.5;
    r.model = new VexaAFPipelineM1();
    r.model->inputCount = 3;
    r.model->outputCount = 2;
    r.model->weights = vx::randu(vx::Dims(3, 2));
    r.model->offsets = vx::randu(vx::Dims(1, 2));
    r.outlierModel = new VexaAFPipelineM12();
    r.outlierModel->trained = true;
    r.outlierModel->projection = new VexaAFPipelineM2();
    r.outlierModel->projection->weights = vx::randu(vx::Dims(3, 2));
    r.outlierModel->projection->offsets = vx::randu(vx::Dims(1, 2));
    r.outlierModel->scoreWeights = vx::randu(vx::Dims(3, 2));
    r.outlierModel->loadings = vx::randu(vx::Dims(3, 2));
    r.outlierModel->inverseVariances = vx::randu(vx::Dims(1, 2));

    const vx::Array X = vx::randu(vx::Dims(8, 64));
    // Lets one loop drive both models, which have no common interface here. The functions capture
    // the models by reference and must not outlive them.
    struct Model {
        const char *name;
        std::function<void()> refresh;
        // The arrays of the current device copies, in a fixed order.
        std::function<std::vector<vx::Array>()> arrays;
        std::function<std::vector<float>()> result;
    };
    const Model models[] = {
        {"classifier", [&] { c.cloneToBackend(); },
         [&] {
             return std::vector<vx::Array>{c.deviceBandIndices,       c.deviceRejectionThresholds,
                                           c.deviceAffine->weights,   c.deviceAffine->offsets,
                                           c.deviceRbf->prototypes,   c.deviceRbf->widths,
                                           c.deviceRbf->outputWeights};
         },
         [&] { return c.executeMatrix(X, 8, 8).host<float>(); }},
        {"regressor", [&] { r.cloneToBackend(); },
         [&] {
             return std::vector<vx::Array>{r.prepOnDevice->weights,
                                           r.fselOnDevice->bandIndices,
                                           r.scalingOnDevice->mean,
                                           r.modelOnDevice->weights,
                                           r.outlierModelOnDevice->projection->weights,
                                           r.outlierModelOnDevice->inverseVariances};
         },
         [&] { return r.predict(X, true).host<float>(); }},
    };
    for (const Model &m : models) {
        // This first refresh runs without a planned failure, so that there are previous copies to
        // protect and a result to compare with.
        m.refresh();
        const std::vector<float> expected = m.result();
        // Computing a result may leave another backend active. Going back to the CPU after each
        // one makes the later backend check speak for the refresh alone.
        vx::setBackend(vx::BackendCPU);
        long n = 0;
        // n is the number of allocations allowed before one fails: 0 fails the first. It rises
        // until a refresh gets through, which means each allocation of a refresh has failed once.
        for (;; ++n) {
            // Taken before the buffers are counted, and kept through the checks: these handles
            // keep the old buffers alive, so a copy swapped in by a failed refresh raises the
            // count instead of being hidden by the release of the old one.
            const std::vector<vx::Array> held = m.arrays();
            const size_t buffers = vx::allocatedBuffers();
            vx::failAllocationAfter(n);
            bool failed = false;
            try {
                m.refresh();
            } catch (const vx::Exception &) {
                failed = true;
            }
            // Disarmed before anything else runs, because the checks and the next result allocate
            // too.
            vx::failAllocationAfter(-1);
            if (!failed)
                break;
            QVERIFY2(vx::allocatedBuffers() == buffers,
                     qPrintable(QStringLiteral("%1, allocation %2: %3 buffers, %4 before")
                                    .arg(m.name)
                                    .arg(n)
                                    .arg(vx::allocatedBuffers())
                                    .arg(buffers)));
            const std::vector<vx::Array> now = m.arrays();
            // Sharing the buffer proves that an array was not replaced, even by one of equal
            // content. Two empty arrays count as unchanged, as they have no buffer to share.
            for (size_t i = 0; i < held.size(); ++i)
                QVERIFY2(now[i].isSharedWith(held[i]) || (now[i].isEmpty() && held[i].isEmpty()),
                         qPrintable(QStringLiteral("%1, allocation %2: array %3 replaced").arg(m.name).arg(n).arg(i)));
            QCOMPARE(vx::activeBackend(), int(vx::BackendCPU));
            QCOMPARE(m.result(), expected);
            vx::setBackend(vx::BackendCPU);
        }
        // Guards the loop itself: each array of a copy needs at least one allocation, so the
        // classifier must have failed at least 7 times and the regressor 6. With a failure hook
        // that did nothing, n would be 0 and the checks above would never have run.
        QVERIFY2(n >= long(m.arrays().size()), m.name);
        // The refresh that finally succeeded must give the same result as the first one, despite
        // the failed attempts before it.
        QCOMPARE(m.result(), expected);
        vx::setBackend(vx::BackendCPU);
    }
}

QTEST_GUILESS_MAIN(TestStages)
#include "tst_stages.moc"
