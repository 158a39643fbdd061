// The outlier model's statistics, limits and scores against numpy on the same stages, and the regressor's tests
// on its training and external sets with their refusals.

#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "data/VexaDataSet.h"
#include "models/VexaAFDataSet.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM12.h"
#include "models/VexaAFPipelineM2.h"
#include "models/VexaAFPipelineM7.h"
#include "models/VexaAFPipelineM9.h"
#include "models/VexaRegressor.h"
#include "support/VexaPyOracle.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// An outlier stage of h inputs and k scores with random score weights and loadings, trained on X (h x n).
std::unique_ptr<VexaAFPipelineM12> outlierStage(int h, int k, const vx::Array &X)
{
    auto stage = std::make_unique<VexaAFPipelineM12>();
    stage->inputCount = h;
    // The fixed seed gives two calls with equal h and k the same weights and loadings;
    // identityProjection relies on this when it compares two stages built separately.
    vx::setSeed(4);
    // Weights and loadings have h + 1 rows because each sample is extended by a constant 1 in
    // front of its h inputs, as aug does in the numpy script.
    stage->scoreWeights = vx::randu(vx::Dims(h + 1, k)) - 0.5;
    stage->loadings = vx::randu(vx::Dims(h + 1, k)) - 0.5;
    VexaAFDataSet set(int(X.dims(1)), h);
    set.data = X;
    // The variances have to come before the limits: T-squared weights each score by its inverse
    // variance, and the T-squared limit is taken from those values.
    stage->trainVariances(set);
    if (stage->trainLimits(X) != 0)
        qFatal("limits failed");
    return stage;
}

// A regression set of n samples, 3 bands and one target = 2 x band 0 - band 2 + 1, one object per sample.
std::unique_ptr<VexaDataSet> regressionSet(int n, int objects, uint64_t seed)
{
    auto set = std::make_unique<VexaDataSet>(false, n, 3, 1);
    vx::setSeed(seed);
    const std::vector<float> x = vx::randu(vx::Dims(3, n)).host<float>();
    // The floats lie sample after sample, so band i of sample j is at 3 * j + i, the layout the
    // target formula below reads.
    std::copy(x.begin(), x.end(), set->data);
    // The last term adds 0, 0.05 and 0.1 in turn. exactModel leaves it out, so every residual is
    // known beforehand: sample 4 has 4 % 3 = 1 and a residual of 0.05.
    for (int j = 0; j < n; ++j)
        set->targets[j] = 2.0f * x[size_t(3 * j)] - x[size_t(3 * j + 2)] + 1.0f + 0.05f * float(j % 3);
    // The count of names is separate from n so that a test can ask for fewer objects than samples,
    // which the regressor refuses with -7005.
    for (int o = 0; o < objects; ++o)
        set->objectNames << QStringLiteral("object %1").arg(o);
    return set;
}

// The exact model of regressionSet's target without the alternating term, with unit scaling.
void exactModel(VexaRegressor &r)
{
    r.scaling = new VexaAFPipelineM9();
    r.scaling->inputCount = r.scaling->outputCount = 3;
    // A mean of 0 and a scale of 1 pass the bands through unchanged, so the predictions depend on
    // the weights and offset below alone.
    r.scaling->mean = vx::constant(0.0, vx::Dims(3, 1));
    r.scaling->scale = vx::constant(1.0, vx::Dims(3, 1));
    r.model = new VexaAFPipelineM1();
    r.model->inputCount = 3;
    r.model->outputCount = 1;
    const float W[] = {2.0f, 0.0f, -1.0f}, b[] = {1.0f};
    r.model->weights = vx::Array(vx::Dims(3, 1), W);
    r.model->offsets = vx::Array(vx::Dims(1, 1), b);
}

} // namespace

// Qt Test runs the private slots in order of declaration. The slot ending in _data is not a test
// itself: it fills the table from which missingVariableIsAnErrorValue runs once per row. No slot
// relies on state left by another.
class TestOutliers : public QObject {
    Q_OBJECT
private slots:
    void statisticsAgainstNumpy();
    void identityProjection();
    void refusals();
    void designAndExternalTests();
    void missingVariableIsAnErrorValue_data();
    void missingVariableIsAnErrorValue();
    void outlierScoresOfBothSets();
    void names();
};

void TestOutliers::statisticsAgainstNumpy()
{
    vx::setSeed(8);
    // More samples than one block of reconstructions, with a part block at the end.
    const int h = 5, k = 3, n = 41, m = 1100;
    const vx::Array X = vx::randn(vx::Dims(h, n));
    const auto stage = outlierStage(h, k, X);
    QVERIFY(stage->trained);
    // outlierStage has reseeded the generator, so Y gets its own seed. Its doubled spread puts
    // samples farther out than the training data.
    vx::setSeed(9);
    const vx::Array Y = vx::randn(vx::Dims(h, m)) * 2.0;
    QTemporaryDir dir;
    // Arrays are written column after column; the script therefore reads r x c values as
    // reshape(c, r) and transposes them.
    oracle::writeFloats(dir.filePath("x.f32"), X.host<float>());
    oracle::writeFloats(dir.filePath("y.f32"), Y.host<float>());
    oracle::writeFloats(dir.filePath("w.f32"), stage->scoreWeights.host<float>());
    oracle::writeFloats(dir.filePath("l.f32"), stage->loadings.host<float>());
    // Q is the squared distance between an extended sample and its reconstruction, T-squared the
    // sum of squared scores times the inverse variances. A limit is the mean of two sorted values:
    // for 41 samples the indices are ceil(10.25) = 11 and ceil(20.5) = 21, counted from zero. The
    // score is the larger of both statistics over their limits, so it passes 1 as soon as one
    // limit is exceeded. Only m is passed in; h, k and n are written out in the script and must
    // change together with the constants above.
    const QString script =
        QStringLiteral(
            "import numpy as np\n"
            "f = lambda name, r, c: np.fromfile(name, dtype=np.float32).reshape(c, r).T.astype(np.float64)\n"
            "h, k, n = 5, 3, 41\n"
            "X = f('x.f32', h, n); Y = f('y.f32', h, %1); W = f('w.f32', h + 1, k); L = f('l.f32', h + 1, k)\n"
            "aug = lambda Z: np.vstack([np.ones((1, Z.shape[1])), Z])\n"
            "iv = 1 / (aug(X).T @ W).std(axis=0) ** 2\n"
            "def stats(Z):\n"
            "    A = aug(Z); T = A.T @ W; R = T @ L.T\n"
            "    return ((A.T - R) ** 2).sum(axis=1), (T ** 2 * iv).sum(axis=1)\n"
            "def limit(v):\n"
            "    s = np.sort(v); m = len(s)\n"
            "    return (s[int(np.ceil(np.float32(m) * np.float32(0.25)))] + s[int(np.ceil(np.float32(m) * "
            "np.float32(0.5)))]) / 2\n"
            "q, t2 = stats(X); ql, tl = limit(q), limit(t2)\n"
            "qy, ty = stats(Y)\n"
            "np.array([*qy, *ty], dtype=np.float32).tofile('stats.f32')\n"
            "np.maximum(qy / ql, ty / tl).astype(np.float32).tofile('score.f32')\n"
            "np.array([1 / ql, 1 / tl], dtype=np.float32).tofile('lim.f32')\n"
            "iv.astype(np.float32).tofile('iv.f32')\n")
            .arg(m);
    QString err;
    QVERIFY2(oracle::run(dir.path(), script, nullptr, &err), qPrintable(err));
    // The tolerance is absolute near zero and relative for large values: a wanted 100 allows about
    // 0.01. The sizes are compared first because a failed check leaves the lambda, which keeps
    // want[i] within range.
    const auto close = [](const std::vector<float> &got, const std::vector<float> &want, const char *what) {
        QCOMPARE(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
            QVERIFY2(std::fabs(got[i] - want[i]) <= 1e-4f * (1 + std::fabs(want[i])),
                     qPrintable(QStringLiteral("%1 %2: %3 vs %4").arg(what).arg(i).arg(got[i]).arg(want[i])));
    };
    close(stage->inverseVariances.host<float>(), oracle::readFloats(dir.filePath("iv.f32")), "inverse variance");
    // The stage keeps the reciprocals of its limits, so the script writes 1 / ql and 1 / tl in
    // this order.
    close({stage->qLimitInverse, stage->t2LimitInverse}, oracle::readFloats(dir.filePath("lim.f32")), "limit");
    // stats.f32 holds all Q values, then all T-squared values; ours is 2 x m column by column.
    const std::vector<float> S = stage->statistics(Y).host<float>(),
                             ref = oracle::readFloats(dir.filePath("stats.f32"));
    // Sorts the pairs into the script's order: sample 1 has Q in S[2] and T-squared in S[3], which
    // go to rows[1] and rows[1101].
    std::vector<float> rows(S.size());
    for (size_t j = 0; j < size_t(m); ++j) {
        rows[j] = S[2 * j];
        rows[size_t(m) + j] = S[2 * j + 1];
    }
    close(rows, ref, "statistic");
    close(stage->outlierScore(Y).host<float>(), oracle::readFloats(dir.filePath("score.f32")), "score");

    std::unique_ptr<VexaAFPipelineM12> copy(stage->cloneToBackend(0x10000));
    QVERIFY(copy && copy->trained);
    // The copy has to give the same bits, so this comparison has no tolerance.
    QCOMPARE(copy->outlierScore(Y).host<float>(), stage->outlierScore(Y).host<float>());
    // Neither cloning nor scoring with the copy may leave another backend active for the caller.
    QCOMPARE(vx::activeBackend(), int(vx::BackendCPU));
}

void TestOutliers::identityProjection()
{
    vx::setSeed(12);
    const vx::Array X = vx::randn(vx::Dims(4, 30));
    const auto plain = outlierStage(4, 2, X);
    const auto projected = outlierStage(4, 2, X);
    // The projection is attached after training. An identity with zero offsets changes no input,
    // so the variances and limits still fit and the statistics must be exactly equal.
    projected->projection = new VexaAFPipelineM2();
    projected->projection->inputCount = projected->projection->outputCount = 4;
    projected->projection->weights = vx::identity(4);
    projected->projection->offsets = vx::constant(0.0, vx::Dims(1, 4));
    QCOMPARE(projected->statistics(X).host<float>(), plain->statistics(X).host<float>());
}

void TestOutliers::refusals()
{
    VexaAFPipelineM12 untrained;
    QVERIFY(!untrained.cloneToBackend(0x10000));
    QCOMPARE(untrained.lastError, -44001);
    QCOMPARE(untrained.lastMessage, QStringLiteral("-44001: Model not trained"));
    // One training sample has no quartiles: refused, the stage stays untrained.
    VexaAFPipelineM12 single;
    single.inputCount = 2;
    single.scoreWeights = vx::constant(0.5, vx::Dims(3, 1));
    single.loadings = vx::constant(0.5, vx::Dims(3, 1));
    // trainVariances is not called here, so the inverse variance is set by hand and the sample
    // count is left as the reason for the refusal. With one sample the lower index would be
    // ceil(0.25) = 1, already past the only value.
    single.inverseVariances = vx::constant(1.0, vx::Dims(1, 1));
    QCOMPARE(single.trainLimits(vx::constant(1.0, vx::Dims(2, 1))), -44002);
    QVERIFY(!single.trained);
}

void TestOutliers::designAndExternalTests()
{
    VexaRegressor r;
    double r2 = -1, total = -1, q2 = 0;
    QCOMPARE(r.testDesignSet(&r2, &total, 0), -7003);
    QCOMPARE(r.lastMessage, QStringLiteral("-7003: No design set"));
    QCOMPARE(r.testExternalSet(&q2, 1.0, 0), -7006);
    QCOMPARE(q2, 0.0);
    exactModel(r);
    // The stages must be in place before this call, as it can copy only what the regressor already
    // holds.
    r.cloneToBackend();
    const auto train = regressionSet(30, 30, 1);
    r.setTrainingSet(train.get());
    // The targets are there as soon as the set is given, before any test has run.
    QCOMPARE(r.trainTargets.size(), size_t(30));
    QCOMPARE(r.testDesignSet(&r2, &total, 0), 0);
    // The residuals are the alternating 0, 0.05, 0.1 terms.
    double mean = 0, tss = 0, rss = 0;
    for (int j = 0; j < 30; ++j)
        mean += train->targets[j] / 30.0;
    for (int j = 0; j < 30; ++j) {
        tss += std::pow(train->targets[j] - mean, 2);
        rss += std::pow(0.05 * (j % 3), 2);
    }
    QVERIFY(std::fabs(total - tss) < 1e-5 * tss);
    // The squared residuals sum to 10 * (0 + 0.0025 + 0.01) = 0.125, and r2 is 1 minus their share
    // of the total sum of squares about the mean.
    QVERIFY(std::fabs(r2 - (1 - rss / tss)) < 1e-5);
    QCOMPARE(r.trainObjectNames.size(), 30);
    QVERIFY(std::fabs(r.trainPredictions[4] - (r.trainTargets[4] - 0.05)) < 1e-5);

    // Ten samples with nine object names break the rule of one sample per object, which both the
    // external and the design test check.
    const auto badTest = regressionSet(10, 9, 2);
    r.setTestSet(badTest.get());
    QCOMPARE(r.testExternalSet(&q2, total, 0), -7005);
    QCOMPARE(r.lastMessage, QStringLiteral("-7005: Expecting single sample per object"));
    const auto badTrain = regressionSet(10, 9, 2);
    r.setTrainingSet(badTrain.get());
    QCOMPARE(r.testDesignSet(&r2, &total, 0), -7005);
    // The set of 30 goes back in because the check after the null training set expects its 30
    // targets.
    r.setTrainingSet(train.get());

    const auto test = regressionSet(12, 12, 3);
    r.setTestSet(test.get());
    // The total is the caller's, not computed from the test set. With 2.0 and squared residuals of
    // 4 * 0.0125 = 0.05, q2 comes to 0.975.
    QCOMPARE(r.testExternalSet(&q2, 2.0, 0), 0);
    double rssTest = 0;
    for (int j = 0; j < 12; ++j)
        rssTest += std::pow(0.05 * (j % 3), 2);
    QVERIFY(std::fabs(q2 - (1 - rssTest / 2.0)) < 1e-5);
    QCOMPARE(r.testTargets.size(), size_t(12));
    QCOMPARE(vx::activeBackend(), int(vx::BackendCPU));

    // A null training set keeps the previous results; a null test set drops them.
    r.setTrainingSet(nullptr);
    QCOMPARE(r.trainTargets.size(), size_t(30));
    r.setTestSet(nullptr);
    QVERIFY(r.testTargets.empty());
}

void TestOutliers::missingVariableIsAnErrorValue_data()
{
    QTest::addColumn<int>("targets");
    QTest::addColumn<bool>("external");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    // The one-output model meets a set without the variable's targets, and a set with more targets than outputs.
    QTest::newRow("design, no targets") << 1 << false << -7008 << "-7008: No targets for variable 1";
    QTest::newRow("external, no targets") << 1 << true << -7008 << "-7008: No targets for variable 1";
    // A second target gets past the -7008 check, so the model's single output is what is missing.
    QTest::newRow("design, no output") << 2 << false << -7009 << "-7009: No predictions for variable 1";
    QTest::newRow("external, no output") << 2 << true << -7009 << "-7009: No predictions for variable 1";
}

void TestOutliers::missingVariableIsAnErrorValue()
{
    QFETCH(int, targets);
    QFETCH(bool, external);
    QFETCH(int, code);
    QFETCH(QString, message);
    VexaRegressor r;
    exactModel(r);
    r.cloneToBackend();
    VexaDataSet set(false, 6, 3, targets);
    // One name per sample keeps the -7005 refusal out of the way.
    for (int o = 0; o < 6; ++o)
        set.objectNames << QStringLiteral("object %1").arg(o);
    r.setTrainingSet(&set);
    r.setTestSet(&set);
    // The markers go in after both sets, so that nothing the setters do to earlier results can
    // disturb them.
    r.trainPredictions.assign(6, 7.0);
    r.testPredictions.assign(6, 7.0);
    double r2 = -1, total = -1, q2 = 0;
    // Variables count from zero: index 1 is the second one, and the messages print the index as it
    // is.
    QCOMPARE(external ? r.testExternalSet(&q2, 1.0, 1) : r.testDesignSet(&r2, &total, 1), code);
    QCOMPARE(r.lastError, code);
    QCOMPARE(r.lastMessage, message);
    // Nothing was written.
    QCOMPARE(r2, -1.0);
    QCOMPARE(q2, 0.0);
    QCOMPARE(r.trainPredictions, std::vector<double>(6, 7.0));
    QCOMPARE(r.testPredictions, std::vector<double>(6, 7.0));
}

void TestOutliers::outlierScoresOfBothSets()
{
    VexaRegressor r;
    QCOMPARE(r.computeOutlierScores(), -7003);
    exactModel(r);
    const auto train = regressionSet(40, 40, 5);
    r.setTrainingSet(train.get());
    // The stage is trained on the same 40 samples it will score, and release() hands the bare
    // pointer to the regressor.
    r.outlierModel = outlierStage(3, 2, vx::Array(vx::Dims(3, 40), train->data)).release();
    QVERIFY(r.hasOutlierModel());
    auto test = regressionSet(8, 8, 6);
    r.setTestSet(test.get());
    QCOMPARE(r.computeOutlierScores(), 0);
    QVERIFY(std::all_of(r.trainOutlierScores.begin(), r.trainOutlierScores.end(), [](double v) { return v > 0; }));
    // Element 5 is band 2 of sample 1. It changes after setTestSet, so the refusal also shows that
    // scoring reads the set's data at the time of the call.
    test->data[5] = std::nanf("");
    QCOMPARE(r.computeOutlierScores(), -7007);
    QCOMPARE(r.lastMessage, QStringLiteral("-7007: Outlier score not finite"));
    // The NaN is in the test set only, so the training scores stay finite although the call fails.
    QVERIFY(std::isfinite(r.trainOutlierScores[0]));
    // The device path scores with the device copy.
    r.cloneToBackend();
    QVERIFY(r.outlierModelOnDevice);
    const vx::Array X(vx::Dims(3, 40), train->data);
    QCOMPARE(r.outlierScores(X, true).host<float>(), r.outlierScores(X, false).host<float>());
}

void TestOutliers::names()
{
    VexaRegressor r;
    r.setRegVarList({"fat", "water", "fat"});
    // The indices just outside 0 to 2 give an empty name instead of an error.
    QCOMPARE(r.regVarName(-1), QString());
    QCOMPARE(r.regVarName(3), QString());
    QCOMPARE(r.regVarName(1), QStringLiteral("water"));
    // A name listed twice is found at its first place, and the search respects case.
    QCOMPARE(r.regVarIndex(QStringLiteral("fat")), 0);
    QCOMPARE(r.regVarIndex(QStringLiteral("Fat")), -1);
    bool used = true;
    int type = 7, window = 7;
    // With no preprocessing set, only the flag is written; type keeps the 7 it came in with.
    r.preprocessingSettings(&used, &type, &window);
    QVERIFY(!used);
    QCOMPARE(type, 7);
    // Thirty bands leave room for the window of 7, which is wider than the 3 bands of the other
    // sets.
    auto wide = std::make_unique<VexaDataSet>(false, 4, 30, 1);
    r.setTrainingSet(wide.get());
    QCOMPARE(r.setPreprocessing(true, 1, 7), 0);
    r.preprocessingSettings(&used, &type, &window);
    QVERIFY(used);
    QCOMPARE(type, 1);
    QCOMPARE(window, 7);
}

// The guiless main creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestOutliers)
#include "tst_outliers.moc"
