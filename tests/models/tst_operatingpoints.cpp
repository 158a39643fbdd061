// Operating points: counting, normalisation, constraints and the cost-minimal choice against a brute-force
// numpy computation, plus the tie, stepping, cost and constraint rules on small hand-made points.

#include "compute/VexaArrayOps.h"
#include "models/VexaAFDataSet.h"
#include "models/VexaROC.h"
#include "models/VexaROCConstrain.h"
#include "support/VexaPyOracle.h"

#include <QRect>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

// Qt must know these vector types as metatypes before they can be columns of a test data table.
Q_DECLARE_METATYPE(std::vector<float>)
Q_DECLARE_METATYPE(std::vector<uint8_t>)

namespace {

// Soft outputs of C x n with a class-dependent bias, so that the operating points differ in their confusions.
VexaAFDataSet *syntheticOutputs(int C, int n, uint64_t seed)
{
    // Seeds the shared generator, so the set depends on the seed alone. It also leaves the
    // generator advanced, and a test that needs particular draws afterwards has to seed again.
    vx::setSeed(seed);
    auto *set = new VexaAFDataSet(n, C);
    std::vector<float> o = (vx::randu(vx::Dims(C, n))).host<float>();
    const std::vector<float> u = vx::randu(vx::Dims(n)).host<float>();
    std::vector<uint8_t> labels(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
        // The draw is spread over the classes: with C = 4, 0.6 gives 2.4 and so class 2. The
        // minimum guards against a product that rounds up to C, which would be no valid label.
        labels[size_t(j)] = uint8_t(std::min(C - 1, int(u[size_t(j)] * float(C))));
        // Raises the output of the true class, so that decisions are right more often than by
        // chance but far from always.
        o[size_t(j * C + labels[size_t(j)])] += 0.35f;
    }
    set->data = vx::Array(vx::Dims(C, n), o.data());
    // The names are "class 0", "class 1" and so on, which matchesNumpy has to use for its
    // constraints. The lambda is called on the spot.
    set->setLabels(labels.data(), n, [&] {
        QStringList names;
        for (int c = 0; c < C; ++c)
            names << QStringLiteral("class %1").arg(c);
        return names;
    }());
    // The caller owns the returned set; the tests put it straight into a unique_ptr.
    return set;
}

// A ROC of N points over C classes with the given normalised matrices (point after point, entry t + d*C).
void handMade(VexaROC &roc, int C, const std::vector<float> &normalized)
{
    // Fills the fields that counting and normalising would otherwise produce. The number of points
    // follows from the length: 12 values with C = 2 make three points. Names are appended, so the
    // object must be fresh. No point is marked as excluded and no current one is set.
    roc.classCount = C;
    roc.operatingPointCount = int(normalized.size() / size_t(C * C));
    roc.admissibleCount = roc.operatingPointCount;
    for (int c = 0; c < C; ++c)
        roc.classNames << QStringLiteral("k%1").arg(c);
    roc.costs.assign(size_t(C * C), 1.0f);
    roc.normalizedConfusions = normalized;
    // The rates stand in for the counts too, so these confusions are not whole numbers.
    roc.confusions = normalized;
    roc.weights.assign(size_t(roc.operatingPointCount * C), 1.0f);
}

} // namespace

// The tests follow the order of use: draw weights, count decisions, normalise per true class,
// apply constraints, choose a point. Only matchesNumpy and countingTies count real outputs; tests
// of the later steps start from handMade points, where the right answer can be worked out by hand.
class TestOperatingPoints : public QObject {
    Q_OBJECT
private slots:
    void matchesNumpy();
    void seedReproducible();
    void countingTies();
    void choice_data();
    void choice();
    void constraintBounds_data();
    void constraintBounds();
    void stepping_data();
    void stepping();
    void costs();
    void constraintBookkeeping();
    void copyCurrent();
    void boxIntersectionOverUnion_data();
    void boxIntersectionOverUnion();
};

void TestOperatingPoints::matchesNumpy()
{
    // Inputs and results pass through files in this directory, where the script runs and finds
    // them by bare name.
    QTemporaryDir dir;
    const int C = 4, n = 3000, N = 6000;
    std::unique_ptr<VexaAFDataSet> set(syntheticOutputs(C, n, 5));
    VexaROC roc;
    // Seeded again, so the weights do not depend on how many draws the set has used up.
    vx::setSeed(44);
    roc.initOperatingPoints(*set, N);
    QCOMPARE(roc.operatingPointCount, N);
    QCOMPARE(roc.classCount, C);
    QCOMPARE(roc.weights.size(), size_t(N * C));
    QCOMPARE(roc.costs, std::vector<float>(size_t(C * C), 1.0f));
    for (float w : roc.weights)
        QVERIFY(w >= 0.0f && w < 1000.0f);
    // Each step reads what the one before it stored: rates come from counts, the exclusion mask
    // from rates, and the choice from rates, mask and costs.
    roc.countConfusions(*set);
    roc.normalizeConfusions();
    // Costs that are not symmetric, and two enabled constraints and one disabled, so the choice depends on all.
    roc.setClassDecEntryCost(1, 2, 3.0f);
    // A cost on the diagonal works the other way round: the rate of correct decisions is
    // subtracted from the total, so 2 makes correct decisions for class 0 count double.
    roc.setClassDecEntryCost(0, 0, 2.0f);
    roc.setClassDecEntryCost(3, 1, 0.25f);
    // The same call sets two kinds of bound. For a correct decision the threshold is a minimum
    // rate, here at least 0.55 for class 0; for an error it is a maximum, here at most 0.15 of
    // class 2 decided as class 1.
    roc.setConstraint("class 0", "class 0", 0.55f);
    roc.setConstraint("class 2", "class 1", 0.15f);
    roc.setConstraint("class 3", "class 3", 0.99f);
    // The script leaves this constraint out, so the masks differ if a disabled constraint still
    // excludes points.
    roc.constraintFor("class 3", "class 3")->setEnabled(false);
    roc.applyConstraints();
    roc.chooseBestOperatingPoint();

    oracle::writeFloats(dir.filePath("outputs.f32"), set->data.host<float>());
    oracle::writeBytes(dir.filePath("labels.u8"), set->labels.host<uint8_t>());
    // The drawn weights are handed over, because numpy could not repeat the draws itself.
    oracle::writeFloats(dir.filePath("weights.f32"), roc.weights);
    oracle::writeFloats(dir.filePath("costs.f32"), roc.costs);
    // The costs are transposed after reading, since entry t + d * C becomes [d, t] when reshaped
    // row by row. Both argmax and argmin return the first of equal values, which matches the rule
    // that the lower class and the lower point win. The 0.15 is cast to float32 to be compared at
    // the precision of the rates.
    const QString script =
        QStringLiteral("import numpy as np\n"
                       "C, n, N = %1, %2, %3\n"
                       "o = np.fromfile('outputs.f32', dtype=np.float32).reshape(n, C)\n"
                       "lab = np.fromfile('labels.u8', dtype=np.uint8).astype(np.int64)\n"
                       "W = np.fromfile('weights.f32', dtype=np.float32).reshape(N, C)\n"
                       "cost = np.fromfile('costs.f32', dtype=np.float32).reshape(C, C).T  # [t, d]\n"
                       "counts = np.zeros((N, C, C), dtype=np.int64)  # [k, d, t] = layout t + d*C\n"
                       "for k in range(N):\n"
                       "    d = np.argmax(o * W[k], axis=1)\n"
                       "    np.add.at(counts[k], (d, lab), 1)\n"
                       "counts.astype(np.float32).tofile('counts.f32')\n"
                       "rows = counts.sum(axis=1, keepdims=True).astype(np.float32)  # per true class t\n"
                       "norm = counts.astype(np.float32) / rows\n"
                       "norm.tofile('normalized.f32')\n"
                       "ex = (norm[:, 0, 0] < 0.55) | (norm[:, 1, 2] > np.float32(0.15))\n"
                       "ex.astype(np.uint8).tofile('excluded.u8')\n"
                       "nt = norm.transpose(0, 2, 1).astype(np.float64)  # [k, t, d]\n"
                       "sign = np.where(np.eye(C, dtype=bool), -1.0, 1.0)\n"
                       "total = (nt * cost.astype(np.float64) * sign).sum(axis=(1, 2))\n"
                       "total[ex] = np.inf\n"
                       "best = int(np.argmin(total)) if np.isfinite(total).any() else -1\n"
                       "print(int((~ex).sum()), best)\n")
            .arg(C)
            .arg(n)
            .arg(N);
    QByteArray out;
    QString err;
    QVERIFY2(oracle::run(dir.path(), script, &out, &err), qPrintable(err));
    // Counts are whole numbers of at most 3000, which a float holds exactly, so they are compared
    // without tolerance. The rates below are quotients and get 1e-6.
    QCOMPARE(roc.confusions, oracle::readFloats(dir.filePath("counts.f32")));
    const std::vector<float> norm = oracle::readFloats(dir.filePath("normalized.f32"));
    QCOMPARE(norm.size(), roc.normalizedConfusions.size());
    for (size_t i = 0; i < norm.size(); ++i)
        QVERIFY(std::fabs(norm[i] - roc.normalizedConfusions[i]) <= 1e-6f);
    QCOMPARE(roc.excluded, oracle::readBytes(dir.filePath("excluded.u8")));
    const QList<QByteArray> result = out.trimmed().split(' ');
    QCOMPARE(roc.admissibleCount, result.value(0).toInt());
    // If the constraints excluded no point or every point, the mask and the choice would be tested
    // on a trivial case only.
    QVERIFY(roc.admissibleCount > 0 && roc.admissibleCount < N);
    QCOMPARE(roc.current, result.value(1).toInt());
}

void TestOperatingPoints::seedReproducible()
{
    // The third object has another seed, so that weights which ignored the seed would not pass.
    std::unique_ptr<VexaAFDataSet> set(syntheticOutputs(3, 10, 1));
    VexaROC a, b, c;
    vx::setSeed(123);
    a.initOperatingPoints(*set, 6000);
    vx::setSeed(123);
    b.initOperatingPoints(*set, 6000);
    vx::setSeed(124);
    c.initOperatingPoints(*set, 6000);
    QCOMPARE(a.weights, b.weights);
    QVERIFY(a.weights != c.weights);
}

void TestOperatingPoints::countingTies()
{
    // Equal products go to the lower class and NaN products never win, in the vector path (many samples) as in
    // the scalar rest.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::vector<float>> pattern = {
        {0.5f, 0.5f, 0.1f}, {nan, 0.3f, 0.2f}, {0.1f, nan, 0.3f}, {0.2f, 0.4f, 0.4f}};
    // Pattern 1 is decided 0 although its class 0 is NaN: 0.3 > NaN is false, so a scan that
    // starts from class 0 never leaves it. In pattern 2 the NaN comes later and is passed over,
    // and 0.3 beats 0.1.
    const std::vector<int> decision = {0, 0, 2, 1};
    // 404 samples leave four over after whole vectors of 8 or 16, so the scalar rest gets work as
    // well.
    const int repeats = 101, n = int(pattern.size()) * repeats;
    std::vector<float> o;
    std::vector<uint8_t> labels;
    for (int r = 0; r < repeats; ++r)
        for (size_t p = 0; p < pattern.size(); ++p) {
            o.insert(o.end(), pattern[p].begin(), pattern[p].end());
            labels.push_back(uint8_t(p % 3));
        }
    VexaAFDataSet set(n, 3);
    set.data = vx::Array(vx::Dims(3, n), o.data());
    set.setLabels(labels.data(), n, {"a", "b", "c"});
    VexaROC roc;
    roc.initOperatingPoints(set, 2);
    // Replaces the random weights of the two points, which initOperatingPoints has already made
    // room for. Within a point the weights are equal, so ties stay ties and both points must give
    // the same matrix.
    roc.weights = {2, 2, 2, 1, 1, 1};
    roc.countConfusions(set);
    for (int k = 0; k < 2; ++k) {
        std::vector<float> expected(9, 0.0f);
        // The four patterns fall on entries 0, 1, 8 and 3, with 101 samples each. Pattern 3, for
        // example, has true class 0 and decision 1, which is entry 0 + 1 * 3.
        for (size_t p = 0; p < pattern.size(); ++p)
            expected[size_t(int(p % 3) + decision[p] * 3)] += float(repeats);
        QCOMPARE(std::vector<float>(roc.confusions.begin() + k * 9, roc.confusions.begin() + k * 9 + 9), expected);
    }
}

void TestOperatingPoints::choice_data()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The first and fourth value of each point are therefore the correct rates. At unit costs the
    // total is errors minus correct rates: in the first row -0.6, -1.4 and 0, so point 1 is the
    // cheapest.
    QTest::addColumn<std::vector<float>>("normalized"); // 2 classes, entry t + d*2 per point
    QTest::addColumn<int>("expected");
    // Point 1 has the best sum of correct rates (0.9 + 0.8).
    QTest::newRow("best mean accuracy") << std::vector<float>{0.6f, 0.3f, 0.4f, 0.7f, 0.9f, 0.2f,
                                                              0.1f, 0.8f, 0.5f, 0.5f, 0.5f, 0.5f}
                                        << 1;
    // Points 0 and 2 tie exactly: the lower index wins.
    QTest::newRow("tie keeps earlier") << std::vector<float>{0.9f, 0.2f, 0.1f, 0.8f, 0.6f, 0.3f,
                                                             0.4f, 0.7f, 0.9f, 0.2f, 0.1f, 0.8f}
                                       << 0;
    // One NaN rate makes the whole total NaN, so point 0 loses to a point that is right only half
    // the time, although its own class 1 is always right.
    QTest::newRow("nan never wins") << std::vector<float>{nan, 0.0f, nan, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f} << 1;
    // With no comparable total there is no choice, and current becomes -1.
    QTest::newRow("all nan") << std::vector<float>{nan, 0.0f, nan, 1.0f} << -1;
}

void TestOperatingPoints::choice()
{
    QFETCH(std::vector<float>, normalized);
    QFETCH(int, expected);
    VexaROC roc;
    handMade(roc, 2, normalized);
    // No constraint is set, so this step excludes nothing and all points go on to the choice.
    roc.applyConstraints();
    roc.chooseBestOperatingPoint();
    QCOMPARE(roc.current, expected);
}

void TestOperatingPoints::constraintBounds_data()
{
    QTest::addColumn<QString>("decision");
    QTest::addColumn<float>("threshold");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("admissible");
    // Point rates of the correct decision k0->k0: 0.6, 0.75, 0.9; of the error k0->k1: 0.4, 0.25, 0.1.
    QTest::newRow("minimum equal to a rate") << "k0" << 0.75f << true << 2;
    QTest::newRow("maximum equal to a rate") << "k1" << 0.25f << true << 2;
    QTest::newRow("minimum above all") << "k0" << 0.95f << true << 0;
    QTest::newRow("disabled") << "k0" << 0.95f << false << 3;
    // A constraint naming a class that the points do not have excludes nothing.
    QTest::newRow("unknown decision") << "nobody" << 0.95f << true << 3;
}

void TestOperatingPoints::constraintBounds()
{
    QFETCH(QString, decision);
    QFETCH(float, threshold);
    QFETCH(bool, enabled);
    QFETCH(int, admissible);
    VexaROC roc;
    // Class k1 has 0.5 everywhere, so the three points differ only in the rates of k0 that are
    // constrained.
    handMade(roc, 2, {0.6f, 0.5f, 0.4f, 0.5f, 0.75f, 0.5f, 0.25f, 0.5f, 0.9f, 0.5f, 0.1f, 0.5f});
    roc.setConstraint("k0", decision, threshold);
    // The constraint exists only after setConstraint, so the flag has to be set second.
    roc.constraintFor("k0", decision)->setEnabled(enabled);
    roc.applyConstraints();
    QCOMPARE(roc.admissibleCount, admissible);
    roc.chooseBestOperatingPoint();
    // A chosen point must not be marked. An empty mask counts as no marks.
    QVERIFY(roc.current == -1 || roc.excluded.empty() || roc.excluded[size_t(roc.current)] == 0);
    QCOMPARE(roc.current == -1, admissible == 0);

    // The common switch leaves the constraints in place but without effect. The mask and the
    // admissible count change only when applyConstraints runs again.
    roc.setConstraintsEnabled(false);
    roc.applyConstraints();
    QCOMPARE(roc.admissibleCount, 3);
    // Switched on again before the removal, so that the three admissible points come from the
    // empty list and not from the switch.
    roc.setConstraintsEnabled(true);
    roc.removeAllConstraints();
    roc.applyConstraints();
    QCOMPARE(roc.admissibleCount, 3);
    QCOMPARE(std::count(roc.excluded.begin(), roc.excluded.end(), 1), 0);
}

void TestOperatingPoints::stepping_data()
{
    // A mark of 1 means that the point is excluded and must be stepped over. Each row has five
    // points, so index 4 is followed by 0.
    QTest::addColumn<std::vector<uint8_t>>("marks"); // empty: no marks
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<int>("expected");
    QTest::newRow("next wraps") << std::vector<uint8_t>{} << 4 << true << 0;
    QTest::newRow("next skips marks and wraps") << std::vector<uint8_t>{1, 0, 0, 0, 0} << 4 << true << 1;
    QTest::newRow("previous reaches 0") << std::vector<uint8_t>{0, 0, 1, 0, 0} << 1 << false << 0;
    // Point 4 comes before 0 but is marked, so the step goes on to 3.
    QTest::newRow("previous from 0 wraps") << std::vector<uint8_t>{0, 0, 1, 0, 1} << 0 << false << 3;
    // The search comes round to the point it started from and stays there.
    QTest::newRow("only current, next") << std::vector<uint8_t>{1, 1, 0, 1, 1} << 2 << true << 2;
    QTest::newRow("only current, previous") << std::vector<uint8_t>{1, 1, 0, 1, 1} << 2 << false << 2;
    // From -1 the search begins at 0, and the first unmarked point is 2.
    QTest::newRow("next from none") << std::vector<uint8_t>{1, 1, 0, 1, 1} << -1 << true << 2;
    // With every point marked the search has to end after one round and leave current at -1.
    QTest::newRow("next from none, all marked") << std::vector<uint8_t>{1, 1, 1, 1, 1} << -1 << true << -1;
    QTest::newRow("previous from none, all marked") << std::vector<uint8_t>{1, 1, 1, 1, 1} << -1 << false << -1;
}

void TestOperatingPoints::stepping()
{
    QFETCH(std::vector<uint8_t>, marks);
    QFETCH(int, current);
    QFETCH(bool, forward);
    QFETCH(int, expected);
    VexaROC roc;
    handMade(roc, 1, std::vector<float>(5, 1.0f));
    // The marks are written directly, while admissibleCount stays at 5. The expected steps can
    // therefore come only from the marks.
    roc.excluded = marks;
    roc.current = current;
    if (forward)
        roc.nextOperatingPoint();
    else
        roc.previousOperatingPoint();
    QCOMPARE(roc.current, expected);
}

void TestOperatingPoints::costs()
{
    VexaROC roc;
    handMade(roc, 3, std::vector<float>(9, 0.5f));
    // Nine different costs show which entry is read: cost(1, 2) is entry 1 + 2 * 3 = 7 and holds
    // 8.
    for (int i = 0; i < 9; ++i)
        roc.costs[size_t(i)] = float(i + 1);
    // Sets both errors of true class 1, costs 2 and 8, to 7. The cost 5 of its correct decision
    // stays.
    roc.setClassCostOffset(1, 7.0f);
    for (int t = 0; t < 3; ++t)
        for (int d = 0; d < 3; ++d)
            QCOMPARE(roc.cost(t, d), t == 1 && d != 1 ? 7.0f : float(t + d * 3 + 1));
    QCOMPARE(roc.classCostOffset(1), 7.0f);
    // A negative offset is raised to 0, so an error can never lower the total.
    roc.setClassCostOffset(2, -2.0f);
    QCOMPARE(roc.classCostOffset(2), 0.0f);
    roc.resetCosts();
    QCOMPARE(roc.costs, std::vector<float>(9, 1.0f));
}

void TestOperatingPoints::constraintBookkeeping()
{
    // The true class comes first and the decision second, so swapping the names gives a different
    // constraint.
    QCOMPARE(VexaROC::constraintKey("Apple", "Leaf"), QStringLiteral("CONFMAT::'Apple'-*-'Leaf'"));
    VexaROC source, target;
    source.setConstraint("Apple", "Leaf", 0.2f);
    source.constraintFor("Apple", "Leaf")->setEnabled(false);
    source.setConstraint("Apple", "Leaf", 0.3f); // a second set keeps the object and its enabled flag
    QCOMPARE(source.constraints.size(), 1);
    QCOMPARE(source.constraintValue("Apple", "Leaf"), 0.3f);
    QVERIFY(!source.constraintFor("Apple", "Leaf")->enabled);
    // -1 says that there is no such constraint. It cannot be mistaken for a rate, which is not
    // negative.
    QCOMPARE(source.constraintValue("Leaf", "Apple"), -1.0f);
    source.setConstraint("Leaf", "Leaf", 0.9f);
    target.setConstraint("Old", "Old", 0.5f);

    // A QPointer turns null when its object is deleted, so it can tell later whether the
    // constraint was moved, copied or removed.
    QPointer<VexaROCConstrain> moved = source.constraintFor("Leaf", "Leaf");
    // The target's own constraint is dropped and not merged, which leaves the two from the source.
    // The source ends up empty.
    source.moveConstraintsTo(&target);
    QVERIFY(source.constraints.isEmpty());
    QCOMPARE(target.constraints.size(), 2);
    QVERIFY(!target.hasConstraint("Old", "Old"));
    QVERIFY(moved);
    QCOMPARE(target.constraint(VexaROC::constraintKey("Leaf", "Leaf")), moved.data());
    target.removeConstraint("Leaf", "Leaf");
    QVERIFY(!moved); // removal deletes the object
    QVERIFY(target.hasConstraintKey("CONFMAT::'Apple'-*-'Leaf'"));
}

void TestOperatingPoints::copyCurrent()
{
    VexaROC roc;
    QVERIFY(!roc.copyCurrentOperatingPoint()); // no current point: nothing to copy
    handMade(roc, 2, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f});
    // Two weights per point, so point 1 has 3 and 4. Its confusions are the last four of the eight
    // values.
    roc.weights = {1, 2, 3, 4};
    roc.current = 1;
    // The caller owns the copy. It has a single point, so the old index 1 becomes 0 there.
    std::unique_ptr<VexaROC> copy(roc.copyCurrentOperatingPoint());
    QVERIFY(copy);
    QCOMPARE(copy->operatingPointCount, 1);
    QCOMPARE(copy->admissibleCount, 1);
    QCOMPARE(copy->current, 0);
    QCOMPARE(std::vector<float>(copy->currentWeights(), copy->currentWeights() + 2), (std::vector<float>{3, 4}));
    QCOMPARE(std::vector<float>(copy->currentConfmat(), copy->currentConfmat() + 4),
             (std::vector<float>{0.5f, 0.6f, 0.7f, 0.8f}));
    // The copy keeps the weights and the confusions of its point, but no costs, rates or
    // constraints.
    QVERIFY(copy->costs.empty() && copy->normalizedConfusions.empty() && copy->constraints.isEmpty());
}

void TestOperatingPoints::boxIntersectionOverUnion_data()
{
    QTest::addColumn<QRect>("region");
    // All four limits belong to the box, so 0 to 9 covers ten rows or columns, and the "same" row
    // has 100 pixels on both sides.
    QTest::addColumn<QList<int>>("box"); // top, bottom, left, right
    QTest::addColumn<float>("expected");
    QTest::newRow("apart") << QRect(0, 0, 10, 10) << QList<int>{20, 30, 20, 30} << 0.0f;
    QTest::newRow("same") << QRect(0, 0, 10, 10) << QList<int>{0, 9, 0, 9} << 1.0f;
    // Overlap 6 columns x 5 rows (the region ends at x = 9 and y = 9), box 11 rows x 6 columns.
    QTest::newRow("partial") << QRect(0, 0, 10, 10) << QList<int>{5, 15, 0, 5} << 30.0f / (66.0f + 100.0f - 30.0f);
    // The region lies inside a box one pixel larger: its own 100 pixels over the box's 121, not above 1.
    QTest::newRow("box one larger") << QRect(0, 0, 10, 10) << QList<int>{0, 10, 0, 10} << 100.0f / 121.0f;
    // The region starts at column 10 and the box ends at column 9, so they are neighbours without
    // a common pixel.
    QTest::newRow("touching edges") << QRect(10, 0, 10, 10) << QList<int>{0, 9, 0, 9} << 0.0f;
}

void TestOperatingPoints::boxIntersectionOverUnion()
{
    QFETCH(QRect, region);
    QFETCH(QList<int>, box);
    QFETCH(float, expected);
    // The comparison of floats is relative, so an expected 0 is met only by exactly 0.
    QCOMPARE(VexaROC::boxIntersectionOverUnion(region, box[0], box[1], box[2], box[3]), expected);
}

QTEST_GUILESS_MAIN(TestOperatingPoints)
#include "tst_operatingpoints.moc"
