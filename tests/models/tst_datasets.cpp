// Labelled samples on the compute layer: priors and label sharing, the stratified split by class and the split
// by object (counts, whole objects, reproducible with a seed), backend copies and permutations.

#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "data/VexaDataSet.h"
#include "models/VexaAFDataSet.h"

#include <QtTest>

#include <map>
#include <set>

namespace {

// A classification host set whose band 0 holds the sample index, so gathered columns can be traced back.
std::unique_ptr<VexaDataSet> classificationSet(const QList<int> &perClass)
{
    int n = 0;
    for (int c : perClass)
        n += c;
    auto set = std::make_unique<VexaDataSet>(true, n, 3, 0);
    set->classes = perClass.size();
    // The array is handed over before it holds anything; the loop below fills it through
    // samplesPerClass, so the counts are undefined until that loop ends.
    set->setSamplesPerClass(new int[size_t(perClass.size())]);
    for (int c = 0; c < perClass.size(); ++c) {
        set->samplesPerClass[c] = perClass[c];
        set->classNames << QStringLiteral("c%1").arg(c);
    }
    // Classes interleaved, so that picking by class really has to search the labels.
    std::vector<int> left(perClass.begin(), perClass.end());
    // Goes round the classes, one sample per visit; i moves on only when a sample is placed, while
    // an exhausted class is passed over. Counts {2, 0, 1} give the labels 0, 2, 0. It ends because
    // the counts left over always add up to n - i.
    for (int i = 0, c = 0; i < n; c = (c + 1) % int(left.size())) {
        if (left[size_t(c)] == 0)
            continue;
        --left[size_t(c)];
        set->labels[i] = uint8_t(c);
        set->data[i * 3] = float(i);
        // Band 1 repeats the label, so a test can tell whether a column and its label were moved
        // together.
        set->data[i * 3 + 1] = float(c);
        set->data[i * 3 + 2] = -1.0f;
        ++i;
    }
    return set;
}

// A regression host set of `objects` objects with 1 + (object % 4) samples each, targets 2 x samples.
std::unique_ptr<VexaDataSet> regressionSet(int objects)
{
    // Lists the owning object of each sample, objects in order: five objects give 0, 1, 1, 2, 2,
    // 2, 3, 3, 3, 3, 4. The uneven sizes make a split by object differ from a split by sample.
    std::vector<int> owner;
    for (int o = 0; o < objects; ++o)
        for (int k = 0; k <= o % 4; ++k)
            owner.push_back(o);
    const int n = int(owner.size());
    auto set = std::make_unique<VexaDataSet>(false, n, 2, 2);
    // Allocates only if the constructor left no array; the loop below writes an owner for each
    // sample in either case.
    if (!set->objectLabels)
        set->setObjectLabels(new int[size_t(n)]);
    for (int o = 0; o < objects; ++o)
        set->objectNames << QStringLiteral("region %1").arg(o);
    for (int i = 0; i < n; ++i) {
        set->objectLabels[i] = owner[size_t(i)];
        set->data[i * 2] = float(i);
        set->data[i * 2 + 1] = 0.5f;
        // Target 0 follows from the sample index and target 1 names the owner, so a gathered
        // column can be checked against both.
        set->targets[i * 2] = float(10 * i);
        set->targets[i * 2 + 1] = float(owner[size_t(i)]);
    }
    return set;
}

// Reads one row into host memory. Samples are columns, so the result has one value per sample; the
// conversion to f32 matches the float asked of host().
std::vector<float> row(const vx::Array &a, int r)
{
    return a.row(r).as(vx::DType::f32).host<float>();
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the table for its
// namesake, which then runs once per row.
class TestDataSets : public QObject {
    Q_OBJECT
private slots:
    void priorsAndLabels();
    void stratifiedCounts_data();
    void stratifiedCounts();
    void stratifiedReproducible();
    void objectSplit_data();
    void objectSplit();
    void objectSplitReproducible();
    void backendCopy();
    void permutation();
};

void TestDataSets::priorsAndLabels()
{
    VexaAFDataSet set(4, 2);
    const uint8_t labels[] = {0, 0, 1, 2};
    set.setLabels(labels, 4, {"a", "b", "c"});
    QCOMPARE(set.classCount, 3);
    QCOMPARE(set.classPriors, (std::vector<float>{0.5f, 0.25f, 0.25f}));
    QCOMPARE(set.labels.type(), vx::DType::u8);

    VexaAFDataSet shared(4, 2);
    // The fourth name has no sample and must still get a prior, 0, so that priors and names stay
    // the same length.
    shared.setLabelArray(set.labels, {"a", "b", "c", "d"});
    QVERIFY(shared.labels.isSharedWith(set.labels));
    QCOMPARE(shared.classPriors, (std::vector<float>{0.5f, 0.25f, 0.25f, 0.0f}));

    VexaAFDataSet regression(4, 2);
    // One target row over four samples; taking over labels must add the class data without
    // disturbing these targets.
    regression.targets = vx::constant(3.0, vx::Dims(1, 4));
    regression.targetCount = 1;
    regression.copyLabelsFrom(set);
    QCOMPARE(regression.targetCount, 1);
    QCOMPARE(regression.targets.elements(), int64_t(4));
    QCOMPARE(regression.classNames, set.classNames);
    QCOMPARE(regression.classPriors, set.classPriors);
    QVERIFY(regression.labels.isSharedWith(set.labels));

    const uint8_t outside[] = {0, 9, 9, 1}; // labels beyond the class list count for no class
    VexaAFDataSet odd(4, 1);
    odd.setLabels(outside, 4, {"a", "b"});
    // The divisor is all 4 samples, not the 2 with a known class, so these priors add up to 0.5
    // rather than 1.
    QCOMPARE(odd.classPriors, (std::vector<float>{0.25f, 0.25f}));
}

void TestDataSets::stratifiedCounts_data()
{
    QTest::addColumn<QList<int>>("perClass");
    QTest::addColumn<float>("fraction");
    QTest::addColumn<int>("maxTraining");
    QTest::addColumn<int>("maxValidation");
    QTest::addColumn<QList<int>>("training");
    QTest::addColumn<QList<int>>("validation");
    // Half of 7 is 3.5, which rounds up to 4 and leaves 3 for validation; half of 5000 is 2500,
    // cut to 500 on both sides.
    QTest::newRow("model search") << QList<int>{10, 5000, 7} << 0.5f << 500 << 500 << QList<int>{5, 500, 4}
                                  << QList<int>{5, 500, 3};
    QTest::newRow("training caps") << QList<int>{10, 5000} << 0.5f << 2000 << 500 << QList<int>{5, 2000}
                                   << QList<int>{5, 500};
    // A validation cap of 0 means no limit. 4.5 must become 5 and 1500.5 become 1501, so halves
    // round up, not to the even number.
    QTest::newRow("no validation cap") << QList<int>{9, 3001} << 0.5f << 2000 << 0 << QList<int>{5, 1501}
                                       << QList<int>{4, 1500};
    // Half of a single sample rounds up to 1, so training gets it and validation has none of that
    // class.
    QTest::newRow("empty and single classes")
        << QList<int>{0, 1, 6} << 0.5f << 2000 << 500 << QList<int>{0, 1, 3} << QList<int>{0, 0, 3};
    // Fractions outside 0 to 1 act as the nearer bound; the split still succeeds and returns an
    // empty set for the other side.
    QTest::newRow("fraction above 1") << QList<int>{4, 9} << 1.5f << 2000 << 500 << QList<int>{4, 9}
                                      << QList<int>{0, 0};
    QTest::newRow("negative fraction") << QList<int>{4, 9} << -0.5f << 2000 << 500 << QList<int>{0, 0}
                                       << QList<int>{4, 9};
}

void TestDataSets::stratifiedCounts()
{
    QFETCH(QList<int>, perClass);
    QFETCH(float, fraction);
    QFETCH(int, maxTraining);
    QFETCH(int, maxValidation);
    QFETCH(QList<int>, training);
    QFETCH(QList<int>, validation);
    auto host = classificationSet(perClass);
    vx::setSeed(42);
    VexaAFDataSet *t = nullptr, *v = nullptr;
    QVERIFY(VexaAFDataSet::stratifiedSplit(*host, fraction, maxTraining, &t, maxValidation, &v));
    // The split hands back raw pointers that the caller owns. They are wrapped before the checks
    // below, since a failing Qt check returns from the function at once.
    std::unique_ptr<VexaAFDataSet> train(t), valid(v);
    QVERIFY(train && valid);
    QCOMPARE(train->featureCount, 3);
    QCOMPARE(train->classNames, host->classNames);
    for (auto *set : {train.get(), valid.get()}) {
        const QList<int> &expected = set == train.get() ? training : validation;
        const std::vector<float> index = row(set->data, 0), cls = row(set->data, 1);
        const std::vector<uint8_t> labels = set->labels.host<uint8_t>();
        QCOMPARE(set->sampleCount, int(index.size()));
        QList<int> counts;
        for (int c = 0; c < perClass.size(); ++c)
            counts << int(std::count(labels.begin(), labels.end(), uint8_t(c)));
        QCOMPARE(counts, expected);
        int previous = -1;
        for (size_t j = 0; j < labels.size(); ++j) {
            QCOMPARE(int(cls[j]), int(labels[j])); // labels travel with their columns
            QCOMPARE(int(host->labels[int(index[j])]), int(labels[j]));
            QVERIFY(int(labels[j]) >= previous); // class after class
            previous = labels[j];
        }
        // An empty set is left out because its reciprocal would divide by zero, as for validation
        // in the "fraction above 1" row.
        for (int c = 0; c < perClass.size() && set->sampleCount > 0; ++c)
            QCOMPARE(set->classPriors[size_t(c)], float(expected[c]) * (1.0f / float(set->sampleCount)));
    }
    // One set of indexes serves both parts, so it catches a sample drawn twice within a part as
    // well as one shared between them.
    std::set<int> seen;
    for (auto *set : {train.get(), valid.get()})
        for (float i : row(set->data, 0))
            QVERIFY2(seen.insert(int(i)).second, "a sample is in both sets");
}

void TestDataSets::stratifiedReproducible()
{
    auto host = classificationSet({40, 60});
    // Seeds directly before splitting, so that each run starts from the same generator state. A
    // failed split gives an empty vector, which the size check below rejects. Passing nullptr asks
    // for the training part alone.
    auto split = [&](uint64_t seed) {
        vx::setSeed(seed);
        VexaAFDataSet *t = nullptr;
        if (!VexaAFDataSet::stratifiedSplit(*host, 0.5f, 2000, &t, 0, nullptr))
            return std::vector<float>();
        std::unique_ptr<VexaAFDataSet> keep(t);
        return row(t->data, 0);
    };
    const std::vector<float> a = split(7), b = split(7), c = split(8);
    // 20 of the 40 and 30 of the 60 samples.
    QCOMPARE(a.size(), size_t(50));
    QCOMPARE(a, b);
    // Without this, a split that ignored the seed would pass.
    QVERIFY(a != c);
}

void TestDataSets::objectSplit_data()
{
    QTest::addColumn<int>("objects");
    QTest::addColumn<float>("fraction");
    // Counts whole objects, not samples.
    QTest::addColumn<int>("firstObjects"); // -1: the split fails
    QTest::newRow("0.7 of 10") << 10 << 0.7f << 7;
    // Half an object still yields one.
    QTest::newRow("0.05 of 10") << 10 << 0.05f << 1;
    // This row and the next two would leave one part without objects, which the split must refuse.
    QTest::newRow("0") << 10 << 0.0f << -1;
    QTest::newRow("1") << 10 << 1.0f << -1;
    QTest::newRow("one object") << 1 << 0.5f << -1;
}

void TestDataSets::objectSplit()
{
    QFETCH(int, objects);
    QFETCH(float, fraction);
    QFETCH(int, firstObjects);
    auto host = regressionSet(objects);
    vx::setSeed(5);
    // A non-null marker that is never dereferenced; with nullptr, an output reset on failure would
    // look the same as one left alone.
    VexaAFDataSet *sentinel = reinterpret_cast<VexaAFDataSet *>(0x1);
    VexaAFDataSet *f = sentinel, *s = sentinel;
    const bool ok = VexaAFDataSet::randomSplit(*host, fraction, &f, &s);
    QCOMPARE(ok, firstObjects >= 0);
    if (!ok) {
        QCOMPARE(f, sentinel); // untouched on failure
        QCOMPARE(s, sentinel);
        return;
    }
    std::unique_ptr<VexaAFDataSet> first(f), second(s);
    std::map<int, int> partOf; // object -> part
    int total = 0;
    for (auto *set : {first.get(), second.get()}) {
        QCOMPARE(set->targetCount, 2);
        QCOMPARE(set->classCount, 0);
        QVERIFY(set->labels.isEmpty());
        const std::vector<float> index = row(set->data, 0), t0 = row(set->targets, 0), t1 = row(set->targets, 1);
        total += set->sampleCount;
        for (size_t j = 0; j < index.size(); ++j) {
            const int i = int(index[j]);
            QCOMPARE(t0[j], float(10 * i)); // targets travel with their columns
            const int object = host->objectLabels[i];
            QCOMPARE(int(t1[j]), object);
            const int part = set == first.get() ? 0 : 1;
            // An object's first sample records its part and each later one must agree.
            QVERIFY2(!partOf.count(object) || partOf[object] == part, "an object was cut in two");
            partOf[object] = part;
        }
    }
    QCOMPARE(total, host->sampleCount);
    QCOMPARE(int(std::count_if(partOf.begin(), partOf.end(), [](auto &p) { return p.second == 0; })), firstObjects);
    // Together with the sample total, this shows that no object was dropped.
    QCOMPARE(int(partOf.size()), objects);
}

void TestDataSets::objectSplitReproducible()
{
    auto host = regressionSet(20);
    auto split = [&](uint64_t seed) {
        vx::setSeed(seed);
        VexaAFDataSet *f = nullptr;
        if (!VexaAFDataSet::randomSplit(*host, 0.5f, &f, nullptr))
            return std::vector<float>();
        std::unique_ptr<VexaAFDataSet> keep(f);
        return row(f->data, 0);
    };
    const std::vector<float> a = split(42), b = split(42), c = split(43);
    // Two failed splits would both be empty and compare equal, so this comes first.
    QVERIFY(!a.empty());
    QCOMPARE(a, b);
    QVERIFY(a != c);
}

void TestDataSets::backendCopy()
{
    const vx::Array source = vx::randu(vx::Dims(3, 5));
    const vx::Array copy = copyArrayToBackend(source, 3, 5, 0x10000);
    QCOMPARE(vx::activeBackend(), int(vx::BackendCPU));
    QVERIFY(!copy.isSharedWith(source));
    QCOMPARE(copy.host<float>(), source.host<float>());
    // Runs only where CUDA is absent: the refused copy must throw and leave the CPU backend
    // active.
    if (!(vx::availableBackends() & vx::BackendCUDA)) {
        QVERIFY_EXCEPTION_THROWN(copyArrayToBackend(source, 3, 5, 0x20000), vx::Exception);
        QCOMPARE(vx::activeBackend(), int(vx::BackendCPU));
    }
    // 5 x 5 asks for 25 elements where the source has 15.
    QVERIFY_EXCEPTION_THROWN(copyArrayToBackend(source, 5, 5, 0x10000), vx::Exception);
    // The product, 2 to the power 80, does not fit in int64_t, so the size has to be refused
    // without relying on that multiplication.
    QVERIFY_EXCEPTION_THROWN(copyArrayToBackend(source, int64_t(1) << 40, int64_t(1) << 40, 0x10000), vx::Exception);
}

void TestDataSets::permutation()
{
    vx::setSeed(9);
    // Dimension 1 has 1000 entries and dimension 0 has 4, so the length of the result shows which
    // one was permuted.
    const vx::Array p = randomPermutation(vx::zeros(vx::Dims(4, 1000)), 1);
    QCOMPARE(p.type(), vx::DType::u32);
    std::vector<uint32_t> v = p.host<uint32_t>();
    QCOMPARE(v.size(), size_t(1000));
    // Sorted, a permutation must read 0 to 999 exactly; a repeated or missing index would shift a
    // value off its position.
    std::sort(v.begin(), v.end());
    for (uint32_t i = 0; i < 1000; ++i)
        QCOMPARE(v[i], i);
}

// Supplies main() with a core application, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestDataSets)
#include "tst_datasets.moc"
