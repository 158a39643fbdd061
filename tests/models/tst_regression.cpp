// Latent-variable regression training, model selection and regression statistics against numpy, scipy and
// sklearn, with the refusals and the band-selection shift of the preprocessed spectrum.

#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "data/VexaDataSet.h"
#include "data/testkit/VexaNearlyConstantSet.h"
#include "models/VexaAFDataSet.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM10.h"
#include "models/VexaAFPipelineM12.h"
#include "models/VexaAFPipelineM8.h"
#include "models/VexaAFPipelineM9.h"
#include "models/VexaRegressor.h"
#include "support/VexaPyOracle.h"
#include "vexa_paths.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

// sklearn's PLSRegression on unscaled data as the oracle: its coefficients of the augmented input (offset first,
// target by target) from predictions of the zero and unit spectra, so they do not depend on its coef_ layout;
// the scores and loadings of the training set as unit columns with their largest entry positive.
const char *kSklearnPls = R"(
import numpy as np
from sklearn.cross_decomposition import PLSRegression
def unit(M):
    M = M / np.linalg.norm(M, axis=0)
    return M * np.sign(M[np.argmax(np.abs(M), axis=0), np.arange(M.shape[1])])
def pls(data, targets, k):
    X = data.T; Y = targets.T; p = X.shape[1]
    fit = PLSRegression(n_components=k, scale=False, max_iter=2000, tol=1e-14).fit(X, Y)
    base = fit.predict(np.zeros((1, p))).reshape(1, -1)
    C = np.vstack([base, fit.predict(np.eye(p)).reshape(p, -1) - base])
    return C, unit(fit.x_scores_), unit(fit.x_loadings_)
f = lambda name, r, c: np.fromfile(name, dtype=np.float32).reshape(c, r).T.astype(np.float64)
)";

void writeArray(const QTemporaryDir &dir, const char *name, const vx::Array &a)
{
    oracle::writeFloats(dir.filePath(QString::fromLatin1(name)), a.as(vx::DType::f32).host<float>());
}

void close(const std::vector<float> &got, const std::vector<float> &want, double relative, const char *what)
{
    QCOMPARE(got.size(), want.size());
    double scale = 0;
    for (float v : want)
        scale = std::max(scale, double(std::fabs(v)));
    for (size_t i = 0; i < got.size(); ++i)
        QVERIFY2(std::fabs(double(got[i]) - double(want[i])) <= relative * std::max(1.0, scale),
                 qPrintable(QStringLiteral("%1 %2: %3 vs %4").arg(what).arg(i).arg(got[i]).arg(want[i])));
}

// Coefficients of the augmented input, offsets first then the weights, column by column per target.
std::vector<float> augmentedCoefficients(const VexaAFPipelineM8 &s)
{
    std::vector<float> out;
    const std::vector<float> w = s.weights.host<float>(), b = s.offsets.host<float>();
    for (int j = 0; j < s.outputCount; ++j) {
        out.push_back(b[size_t(j)]);
        for (int i = 0; i < s.inputCount; ++i)
            out.push_back(w[size_t(j) * size_t(s.inputCount) + size_t(i)]);
    }
    return out;
}

double rmse(const std::vector<float> &got, const std::vector<float> &want)
{
    double sum = 0;
    for (size_t i = 0; i < got.size(); ++i)
        sum += (double(got[i]) - double(want[i])) * (double(got[i]) - double(want[i]));
    return std::sqrt(sum / double(got.size()));
}

// The root-mean-square error of numpy's least-squares fit (with an intercept, in double precision) of the
// targets (t x n) from the spectra (p x n): the best any linear model does on them; -1 when numpy fails.
double leastSquaresRmse(const vx::Array &X, const vx::Array &T)
{
    QTemporaryDir dir;
    writeArray(dir, "x.f32", X);
    writeArray(dir, "y.f32", T);
    QByteArray out;
    QString err;
    const bool ran = oracle::run(dir.path(),
                                 QStringLiteral("import numpy as np\n"
                                                "f = lambda name, r, c: np.fromfile(name, dtype=np.float32).reshape(c, "
                                                "r).T.astype(np.float64)\n"
                                                "X = f('x.f32', %1, %2); y = f('y.f32', %3, %2)\n"
                                                "A = np.hstack([np.ones((%2, 1)), X.T])\n"
                                                "C = np.linalg.lstsq(A, y.T, rcond=None)[0]\n"
                                                "print(repr(np.sqrt(np.mean((A @ C - y.T) ** 2))))\n")
                                     .arg(X.dims(0))
                                     .arg(X.dims(1))
                                     .arg(T.dims(0)),
                                 &out, &err);
    if (!ran)
        qWarning("%s", qPrintable(err));
    return ran ? out.trimmed().toDouble() : -1.0;
}

// A host regression set: n samples of bands bands, one target linear in the bands plus noise, objects of
// perObject consecutive samples.
std::unique_ptr<VexaDataSet> hostSet(int n, int bands, int perObject, uint64_t seed, int targets = 1)
{
    auto set = std::make_unique<VexaDataSet>(false, n, bands, targets);
    vx::setSeed(seed);
    const std::vector<float> x = vx::randn(vx::Dims(bands, n)).host<float>();
    const std::vector<float> noise = vx::randn(vx::Dims(targets, n)).host<float>();
    std::copy(x.begin(), x.end(), set->data);
    for (int j = 0; j < n; ++j)
        for (int r = 0; r < targets; ++r) {
            float y = 3.0f + float(r);
            for (int b = 0; b < bands; ++b)
                y += float((b % 3) + r - 1) * 0.5f * x[size_t(j) * size_t(bands) + size_t(b)];
            set->targets[size_t(j) * size_t(targets) + size_t(r)] = y + 0.1f * noise[size_t(j * targets + r)];
        }
    const int objects = (n + perObject - 1) / perObject;
    for (int j = 0; j < n; ++j)
        set->objectLabels[j] = j / perObject;
    for (int o = 0; o < objects; ++o)
        set->objectNames << QStringLiteral("object %1").arg(o);
    return set;
}

bool finite(const std::vector<float> &values)
{
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

} // namespace

class TestRegression : public QObject {
    Q_OBJECT
private slots:
    void fullExtractionIsLeastSquares();
    void exactFitTrainsWithFiniteScores();
    void partialExtractionFollowsSklearn();
    void gasolineAgainstR();
    void bandSelectionAfterPreprocessing();
    void scalingOfFlatBands();
    void trainedRegressorPredictsLeastSquares();
    void foldedScalingCloserToDouble();
    void selectionIsRepeatable();
    void selectionRefusals();
    void undefinedErrorNeverWins();
    void modelsNotFiniteOnFiniteData();
    void refusalRestoresTheInstalledBandSelection();
    void degenerateSetsRefusedWithoutException();
    void outlierScoresOfUncentredData();
    void statisticsWorkedExample();
    void statisticsAgainstScipy();
    void statisticsEdges();
};

void TestRegression::fullExtractionIsLeastSquares()
{
    // All latent variables reach least squares. Inputs with repeated bands (twice the first three, exactly) have
    // rank 3 of 6: extraction must stop there, where the inputs are used up, and give the minimum-norm solution
    // that numpy's lstsq gives; two targets have no covariance floor to stop them, only the inputs' own.
    struct Case {
        const char *name;
        bool repeated;
        int targets;
    };
    const Case cases[] = {
        {"independent bands", false, 1}, {"repeated bands", true, 1}, {"repeated, two targets", true, 2}};
    for (const Case &c : cases) {
        vx::setSeed(3);
        VexaAFDataSet set(300, 6);
        set.data = vx::randn(vx::Dims(6, 300));
        if (c.repeated) {
            std::vector<float> x = set.data.host<float>();
            for (size_t j = 0; j < 300; ++j)
                for (size_t b = 3; b < 6; ++b)
                    x[j * 6 + b] = 2.0f * x[j * 6 + b - 3];
            set.data = vx::Array(vx::Dims(6, 300), x.data());
        }
        set.targets =
            vx::matmulTN(vx::randn(vx::Dims(6, c.targets)), set.data) + 0.2 * vx::randn(vx::Dims(c.targets, 300)) + 1.5;
        set.targetCount = c.targets;
        VexaAFPipelineM8 solver;
        QVERIFY(c.targets == 1 ? solver.train(set, 0) : solver.trainMultiTarget(set, 0));
        QCOMPARE(solver.inputCount, 6);
        QCOMPARE(solver.outputCount, c.targets);
        QTemporaryDir dir;
        writeArray(dir, "x.f32", set.data);
        writeArray(dir, "y.f32", set.targets);
        QString err;
        QVERIFY2(oracle::run(dir.path(),
                             QStringLiteral("import numpy as np\n"
                                            "f = lambda name, r, c: np.fromfile(name, dtype=np.float32).reshape(c, "
                                            "r).T.astype(np.float64)\n"
                                            "X = f('x.f32', 6, 300); y = f('y.f32', %1, 300)\n"
                                            "A = np.hstack([np.ones((300, 1)), X.T])\n"
                                            "np.linalg.lstsq(A, y.T, rcond=None)[0].T.astype(np.float32)"
                                            ".tofile('c.f32')\n")
                                 .arg(c.targets),
                             nullptr, &err),
                 qPrintable(err));
        close(augmentedCoefficients(solver), oracle::readFloats(dir.filePath("c.f32")), 1e-4, c.name);
    }
}

void TestRegression::partialExtractionFollowsSklearn()
{
    // Uncentred inputs and targets, so that an intercept carried as a latent direction would show: one target
    // with three of six possible latent variables, outlier form included; two targets with two.
    vx::setSeed(5);
    VexaAFDataSet one(120, 6), two(120, 6);
    one.data = two.data = vx::randn(vx::Dims(6, 120)) + 4.0;
    one.targets = vx::matmulTN(vx::randn(vx::Dims(6, 1)), one.data) + 0.3 * vx::randn(vx::Dims(1, 120)) + 20.0;
    one.targetCount = 1;
    two.targets = vx::matmulTN(vx::randn(vx::Dims(6, 2)), two.data) + 0.3 * vx::randn(vx::Dims(2, 120)) - 7.0;
    two.targetCount = 2;
    VexaAFPipelineM8 single, outliers, multi;
    QVERIFY(single.train(one, 3));
    QVERIFY(outliers.trainWithOutliers(one, 3));
    QVERIFY(multi.trainMultiTarget(two, 2));
    QCOMPARE(outliers.scoreWeights.dims(1), int64_t(3));
    QCOMPARE(outliers.loadings.dims(0), int64_t(7));

    QTemporaryDir dir;
    writeArray(dir, "x.f32", one.data);
    writeArray(dir, "y1.f32", one.targets);
    writeArray(dir, "y2.f32", two.targets);
    writeArray(dir, "sw.f32", outliers.scoreWeights);
    writeArray(dir, "l.f32", outliers.loadings);
    const QString script =
        QString::fromLatin1(kSklearnPls) +
        QStringLiteral("X = f('x.f32', 6, 120)\n"
                       "C, T, P = pls(X, f('y1.f32', 1, 120), 3)\n"
                       "C.astype(np.float32).tofile('c1.f32')\n"
                       "A = np.vstack([np.ones((1, 120)), X])\n"
                       "ours_t = unit(A.T @ f('sw.f32', 7, 3)); L = f('l.f32', 7, 3)\n"
                       "print(np.abs(ours_t - T).max(), np.abs(unit(L[1:]) - P).max(), np.abs(L[0]).max())\n"
                       "C, T, P = pls(X, f('y2.f32', 2, 120), 2)\n"
                       "C.T.astype(np.float32).tofile('c2.f32')\n");
    QString err;
    QByteArray out;
    QVERIFY2(oracle::run(dir.path(), script, &out, &err), qPrintable(err));
    close(augmentedCoefficients(single), oracle::readFloats(dir.filePath("c1.f32")), 1e-4, "one target");
    close(augmentedCoefficients(outliers), oracle::readFloats(dir.filePath("c1.f32")), 1e-4, "outlier form");
    // c2.f32 holds C transposed: target by target, offset first.
    close(augmentedCoefficients(multi), oracle::readFloats(dir.filePath("c2.f32")), 1e-4, "two targets");
    // The scores and loadings span what sklearn's do, and the constant row of the loadings stays empty.
    const QList<QByteArray> deviations = out.trimmed().split(' ');
    QCOMPARE(deviations.size(), 3);
    for (const QByteArray &d : deviations)
        QVERIFY2(d.toDouble() < 1e-4, out.constData());
    QCOMPARE(outliers.centre.host<float>()[0], 1.0f);

    // Targets without spread extract nothing and predict their mean.
    VexaAFDataSet flat(20, 3);
    flat.data = vx::randn(vx::Dims(3, 20));
    flat.targets = vx::constant(2.5, vx::Dims(1, 20));
    flat.targetCount = 1;
    VexaAFPipelineM8 none;
    QVERIFY(none.trainWithOutliers(flat, 0));
    QCOMPARE(none.transform(flat.data).host<float>(), std::vector<float>(20, 2.5f));
    QCOMPARE(none.scoreWeights.dims(1), int64_t(0));
    // Its outlier stage reconstructs every sample as the mean and has no scores: Q is the squared distance from
    // the mean, T-squared 0 (the undefined-behaviour sanitizer watches the views of the empty matrices).
    VexaAFPipelineM12 stage;
    stage.inputCount = 3;
    stage.scoreWeights = none.scoreWeights;
    stage.loadings = none.loadings;
    stage.centre = none.centre;
    stage.trainVariances(flat);
    QCOMPARE(stage.trainLimits(flat.data), 0);
    const std::vector<float> x = flat.data.host<float>(), S = stage.statistics(flat.data).host<float>();
    for (int j = 0; j < 20; ++j) {
        double q = 0;
        for (int b = 0; b < 3; ++b) {
            double mean = 0;
            for (int k = 0; k < 20; ++k)
                mean += x[size_t(k * 3 + b)] / 20.0;
            q += (x[size_t(j * 3 + b)] - mean) * (x[size_t(j * 3 + b)] - mean);
        }
        QVERIFY2(std::fabs(S[size_t(2 * j)] - q) <= 1e-4 * std::max(1.0, q), qPrintable(QString::number(j)));
        QCOMPARE(S[size_t(2 * j + 1)], 0.0f);
    }
    // Nothing spreads its T-squared, so its limit is 0, which leaves T-squared out of the scores: the regressor
    // with its defaults, outlier model included, predicts the targets' mean and scores spectra, its own and
    // others far from them, by their Q residual alone.
    auto host = hostSet(20, 3, 1, 37);
    std::vector<int32_t> all{0, 1, 2};
    VexaRegressor r;
    r.setTrainingSet(host.get());
    r.setBandSelection(3, all.data());
    const vx::Array X(vx::Dims(3, 20), host->data);
    std::fill(host->targets, host->targets + 20, 2.5f);
    QCOMPARE(r.train(0, 10), 0);
    QCOMPARE(r.predict(X, true).host<float>(), std::vector<float>(20, 2.5f));
    QVERIFY(r.hasOutlierModel());
    QCOMPARE(r.outlierModel->t2LimitInverse, 0.0f);
    QVERIFY(r.outlierModel->qLimitInverse > 0.0f && std::isfinite(r.outlierModel->qLimitInverse));
    for (const vx::Array &spectra : {X, X * 10.0 + 3.0}) {
        const std::vector<float> S = r.outlierModel->statistics(r.scaling->transform(spectra)).host<float>(),
                                 scores = r.outlierScores(spectra, true).host<float>();
        for (int j = 0; j < 20; ++j)
            QCOMPARE(scores[size_t(j)], S[size_t(2 * j)] * r.outlierModel->qLimitInverse);
    }
}

void TestRegression::exactFitTrainsWithFiniteScores()
{
    // Spectra that are a linear function of their targets: the model fits them exactly (numpy's least squares
    // leaves residuals of rounding alone), so the Q residuals of the training spectra, and the limit learnt
    // from them, are 0. Such a model predicts, and trains: its Q is left out of the scores, which are finite for
    // its own spectra and for one off the model, and its predictions of the training set are its targets.
    // The rule on a latent model that reconstructs every sample exactly on any kernel (one input, its own score):
    // the Q limit of 0 leaves Q out, and the score is T-squared over its limit, 0 for a sample at the centre.
    VexaAFPipelineM12 stage;
    stage.inputCount = 1;
    const float weights[] = {0.0f, 1.0f}, centre[] = {1.0f, 0.0f}, unit[] = {1.0f};
    stage.scoreWeights = vx::Array(vx::Dims(2, 1), weights);
    stage.loadings = vx::Array(vx::Dims(2, 1), weights);
    stage.centre = vx::Array(vx::Dims(2, 1), centre);
    stage.inverseVariances = vx::Array(vx::Dims(1, 1), unit);
    const float own[] = {-2.0f, -1.0f, 0.0f, 1.0f, 2.0f, 3.0f}, others[] = {0.0f, 40.0f};
    QCOMPARE(stage.trainLimits(vx::Array(vx::Dims(1, 6), own)), 0);
    QCOMPARE(stage.qLimitInverse, 0.0f);
    QCOMPARE(stage.t2LimitInverse, 1.0f / 2.5f); // (s[2] + s[3]) / 2 of 0, 1, 1, 4, 4, 9
    QCOMPARE(stage.outlierScore(vx::Array(vx::Dims(1, 2), others)).host<float>(),
             std::vector<float>({0.0f, 1600.0f / 2.5f}));

    struct Case {
        const char *name;
        int targets, latent;
    };
    const Case cases[] = {{"one target, all latent variables", 1, 0}, {"two targets, two latent variables", 2, 2}};
    const int n = 30, p = 5;
    for (const Case &c : cases) {
        VexaDataSet host(false, n, p, c.targets);
        for (int j = 0; j < n; ++j) {
            const float t1 = float(j % 7) - 3.0f, t2 = float(j / 7) * 0.5f;
            host.targets[j * c.targets] = t1;
            if (c.targets == 2)
                host.targets[j * c.targets + 1] = t2;
            for (int b = 0; b < p; ++b)
                host.data[j * p + b] = float(b + 1) * t1 + (c.targets == 2 ? float(2 - b) * t2 : 0.0f) + 0.5f * b;
            host.objectNames << QStringLiteral("s%1").arg(j);
        }
        const vx::Array X(vx::Dims(p, n), host.data), T(vx::Dims(c.targets, n), host.targets);
        const double best = leastSquaresRmse(X, T);
        QVERIFY2(best >= 0 && best < 1e-9, qPrintable(QStringLiteral("%1: %2").arg(c.name).arg(best)));
        std::vector<int32_t> all{0, 1, 2, 3, 4};
        VexaRegressor r;
        r.setTrainingSet(&host);
        r.setBandSelection(p, all.data());
        QVERIFY2(r.train(0, c.latent) == 0, qPrintable(QStringLiteral("%1: %2").arg(c.name, r.lastMessage)));
        QVERIFY(r.hasOutlierModel());
        close(r.predict(X, true).host<float>(), T.host<float>(), 1e-4, c.name);
        std::vector<float> off(host.data, host.data + p);
        off[2] += 4.0f;
        for (const vx::Array &spectra : {X, vx::Array(vx::Dims(p, 1), off.data())})
            QVERIFY2(finite(r.outlierScores(spectra, true).host<float>()), c.name);
    }
}

void TestRegression::bandSelectionAfterPreprocessing()
{
    const int32_t picked[] = {3, 4, 50, 95, 96};
    VexaAFPipelineM10 fsel;
    QCOMPARE(fsel.setup(100, 92, 5, picked, 9), 0);
    QCOMPARE(fsel.outputCount, 3);
    QCOMPARE(fsel.inputCount, 92);
    QCOMPARE(fsel.bandIndices.as(vx::DType::s32).host<int32_t>(), (std::vector<int32_t>{0, 46, 91}));

    const int32_t edges[] = {0, 1, 2, 3};
    VexaAFPipelineM10 none;
    QCOMPARE(none.setup(100, 92, 4, edges, 9), -1);
    QCOMPARE(none.lastError, -1);
    QCOMPARE(none.lastMessage, QStringLiteral("-1: No bands available after preprocessing."));

    // Through the regressor: the same refusal reaches train with the stage's message.
    auto host = hostSet(40, 20, 1, 8);
    VexaRegressor r;
    r.setTrainingSet(host.get());
    QCOMPARE(r.setPreprocessing(true, 1, 9), 0);
    r.setBandSelection(4, edges);
    QCOMPARE(r.train(0, 2), -1);
    QCOMPARE(r.lastMessage, QStringLiteral("-1: No bands available after preprocessing."));
    const int32_t inner[] = {4, 10, 15};
    r.setBandSelection(3, inner);
    QCOMPARE(r.train(0, 2), 0);
    QCOMPARE(r.scaling->inputCount, 3);
}

void TestRegression::scalingOfFlatBands()
{
    VexaAFDataSet set(4, 2);
    const float values[] = {1, 5, 2, 5, 3, 5, 4, 5}; // band 1 is dead
    set.data = vx::Array(vx::Dims(2, 4), values);
    VexaAFPipelineM9 scaling;
    QVERIFY(scaling.train(set));
    const std::vector<float> scale = scaling.scale.host<float>();
    QCOMPARE(scale[1], 1.0f);
    QVERIFY(std::fabs(scale[0] - float(1.0 / std::sqrt(1.25))) < 1e-6f); // population spread of 1..4
    QCOMPARE(scaling.mean.host<float>(), (std::vector<float>{2.5f, 5.0f}));
}

void TestRegression::trainedRegressorPredictsLeastSquares()
{
    // Scaling is an invertible affine map, so a full extraction without projection is least squares on the raw
    // spectra; the same model must come out of the folded stage, on the device copy too.
    auto host = hostSet(200, 8, 2, 11);
    std::vector<int32_t> all(8);
    for (int b = 0; b < 8; ++b)
        all[size_t(b)] = b;
    VexaRegressor r;
    r.setTrainingSet(host.get());
    r.setBandSelection(8, all.data());
    QCOMPARE(r.train(0, 0), 0);
    QVERIFY(r.isTrained());
    QVERIFY(r.hasOutlierModel());
    QVERIFY(!r.fsel);
    const vx::Array X(vx::Dims(8, 200), host->data);
    const std::vector<float> got = r.predict(X, true).host<float>();
    QCOMPARE(vx::activeBackend(), int(vx::BackendCPU));
    QTemporaryDir dir;
    writeArray(dir, "x.f32", X);
    writeArray(dir, "y.f32", vx::Array(vx::Dims(1, 200), host->targets));
    QString err;
    QVERIFY2(oracle::run(dir.path(),
                         QStringLiteral("import numpy as np\n"
                                        "f = lambda name, r, c: np.fromfile(name, dtype=np.float32).reshape(c, "
                                        "r).T.astype(np.float64)\n"
                                        "X = f('x.f32', 8, 200); y = f('y.f32', 1, 200)\n"
                                        "A = np.hstack([np.ones((200, 1)), X.T])\n"
                                        "c = np.linalg.lstsq(A, y.T, rcond=None)[0]\n"
                                        "(A @ c).astype(np.float32).tofile('p.f32')\n"),
                         nullptr, &err),
             qPrintable(err));
    close(got, oracle::readFloats(dir.filePath("p.f32")), 1e-4, "prediction");
    // All latent directions taken, the outlier model reconstructs every training sample: no Q residual, the
    // constant row included.
    const std::vector<float> q = r.outlierModel->statistics(r.scaling->transform(X)).host<float>();
    for (size_t j = 0; j < q.size(); j += 2)
        QVERIFY2(q[j] < 1e-6f, qPrintable(QStringLiteral("Q of sample %1: %2").arg(j / 2).arg(q[j])));

    // With a projection the fold must give what its stages give in turn: 6 of 8 components.
    QCOMPARE(r.train(6, 3), 0);
    QCOMPARE(r.model->inputCount, 8);
    QCOMPARE(r.outlierModel->inputCount, 6);
    QCOMPARE(r.train(1, 3), -1);
    QCOMPARE(VexaRegressor().train(0, 0), -7003);
}

void TestRegression::foldedScalingCloserToDouble()
{
    // Raw counts far from zero with a small spread: the scaled stages in float32 lose digits in the scaled copy
    // and the float32 sums; the fold in float64 must be at least as close to the float64 result, and close to it.
    const int64_t B = 224, R = 2, n = 300;
    vx::setSeed(7);
    std::vector<float> x = vx::randn(vx::Dims(B, n)).host<float>();
    std::vector<float> w = vx::randn(vx::Dims(B, R)).host<float>();
    std::vector<float> mean(static_cast<size_t>(B)), scale(static_cast<size_t>(B));
    for (int64_t i = 0; i < B; ++i) {
        mean[size_t(i)] = 3000.0f + 3.25f * float(i);
        scale[size_t(i)] = 1.0f / (0.3f + 0.01f * float(i));
    }
    for (int64_t j = 0; j < n; ++j)
        for (int64_t i = 0; i < B; ++i)
            x[size_t(j * B + i)] = mean[size_t(i)] + 0.5f * x[size_t(j * B + i)];
    const float b[R] = {12.5f, -0.75f};
    VexaAFPipelineM9 scaling;
    scaling.inputCount = scaling.outputCount = int32_t(B);
    scaling.mean = vx::Array(vx::Dims(B, 1), mean.data());
    scaling.scale = vx::Array(vx::Dims(B, 1), scale.data());
    VexaAFPipelineM1 model;
    model.inputCount = int32_t(B);
    model.outputCount = int32_t(R);
    model.weights = vx::Array(vx::Dims(B, R), w.data());
    model.offsets = vx::Array(vx::Dims(1, R), b);
    const vx::Array X(vx::Dims(B, n), x.data());
    const std::vector<float> folded =
        VexaAFPipelineM1::scaledAffine(model.weights, model.offsets, scaling.mean, scaling.scale, X).host<float>();
    const std::vector<float> staged = model.transform(scaling.transform(X)).host<float>();
    double foldedError = 0, stagedError = 0;
    for (int64_t j = 0; j < n; ++j)
        for (int64_t d = 0; d < R; ++d) {
            double exact = b[d];
            for (int64_t i = 0; i < B; ++i)
                exact += double(w[size_t(d * B + i)]) *
                         ((double(x[size_t(j * B + i)]) - double(mean[size_t(i)])) * double(scale[size_t(i)]));
            foldedError = std::max(foldedError, std::fabs(double(folded[size_t(j * R + d)]) - exact));
            stagedError = std::max(stagedError, std::fabs(double(staged[size_t(j * R + d)]) - exact));
        }
    QVERIFY2(foldedError <= stagedError, qPrintable(QStringLiteral("%1 > %2").arg(foldedError).arg(stagedError)));
    QVERIFY2(foldedError < 1e-5, qPrintable(QString::number(foldedError)));

    // Float64 inputs are read as they are, and sizes that do not fit are refused.
    const std::vector<float> fromDouble =
        VexaAFPipelineM1::scaledAffine(model.weights, model.offsets, scaling.mean, scaling.scale, X.as(vx::DType::f64))
            .host<float>();
    QCOMPARE(fromDouble, folded);
    QVERIFY_EXCEPTION_THROWN(VexaAFPipelineM1::scaledAffine(model.weights, model.offsets, scaling.mean, scaling.scale,
                                                            vx::Array(vx::Dims(B - 1, 3), vx::DType::f32)),
                             vx::Exception);
}

// Lines of comma-separated numbers.
std::vector<std::vector<double>> readCsv(const QString &path)
{
    std::vector<std::vector<double>> rows;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return rows;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.isEmpty())
            continue;
        std::vector<double> row;
        for (const QByteArray &v : line.split(','))
            row.push_back(v.toDouble());
        rows.push_back(row);
    }
    return rows;
}

void TestRegression::gasolineAgainstR()
{
    // R's plsr on its gasoline set, computed here when R and its pls package are installed, otherwise the
    // figures the same script wrote: training on samples 1-50, predicting 51-60, without and with autoscaling.
    QTemporaryDir dir;
    QString folder = QStringLiteral(VEXA_TEST_DIR "/oracle");
    const QString rscript = QStandardPaths::findExecutable(QStringLiteral("Rscript"));
    if (!rscript.isEmpty()) {
        QProcess r;
        r.start(rscript, {QStringLiteral(VEXA_TEST_DIR "/oracle/pls_gasoline.R"), dir.path()});
        if (r.waitForFinished(120000) && r.exitStatus() == QProcess::NormalExit && r.exitCode() == 0)
            folder = dir.path();
        else
            qInfo("Rscript without the pls package: %s", r.readAllStandardError().constData());
    }
    qInfo("reference figures from %s", qPrintable(folder));
    const auto samples = readCsv(folder + QStringLiteral("/gasoline.csv"));
    const auto reference = readCsv(folder + QStringLiteral("/gasoline_plsr.csv"));
    QCOMPARE(samples.size(), size_t(60));
    QCOMPARE(reference.size(), size_t(20));
    const int bands = 401;

    // Host and compute-layer forms of samples [first, first + n): spectra as columns, octane as the target.
    auto host = std::make_unique<VexaDataSet>(false, 50, bands, 1);
    std::vector<float> spectra(size_t(60) * bands), octane(60);
    for (size_t j = 0; j < 60; ++j) {
        QCOMPARE(samples[j].size(), size_t(bands + 1));
        octane[j] = float(samples[j][0]);
        for (int b = 0; b < bands; ++b)
            spectra[j * bands + size_t(b)] = float(samples[j][size_t(b) + 1]);
    }
    std::copy(spectra.begin(), spectra.begin() + 50 * bands, host->data);
    std::copy(octane.begin(), octane.begin() + 50, host->targets);
    for (int j = 0; j < 50; ++j) {
        host->objectLabels[j] = j;
        host->objectNames << QStringLiteral("sample %1").arg(j + 1);
    }
    VexaAFDataSet train(50, bands);
    train.data = vx::Array(vx::Dims(bands, 50), spectra.data());
    train.targets = vx::Array(vx::Dims(1, 50), octane.data());
    train.targetCount = 1;
    const vx::Array test(vx::Dims(bands, 10), spectra.data() + 50 * bands);

    std::vector<int32_t> all(bands);
    for (int b = 0; b < bands; ++b)
        all[size_t(b)] = b;
    VexaRegressor regressor;
    regressor.setTrainingSet(host.get());
    regressor.setBandSelection(bands, all.data());

    double worstRmsep = 0, worstCoefficient = 0;
    for (const std::vector<double> &row : reference) {
        const bool scaled = row[0] != 0.0;
        const int k = int(row[1]);
        const QString what = QStringLiteral("%1 components%2").arg(k).arg(scaled ? " scaled" : "");
        std::vector<double> weights(bands);
        double intercept = 0;
        std::vector<float> predicted;
        if (!scaled) {
            // No scaling stage: the solver alone on the absorbances.
            VexaAFPipelineM8 solver;
            QVERIFY(solver.train(train, k));
            const std::vector<float> w = solver.weights.host<float>();
            std::copy(w.begin(), w.end(), weights.begin());
            intercept = double(solver.offsets.host<float>()[0]);
            predicted = solver.transform(test).host<float>();
        } else {
            // The regressor's chain: autoscaling, then the solver with its outlier form; back in absorbance units.
            QCOMPARE(regressor.train(0, k), 0);
            const std::vector<float> w = regressor.model->weights.host<float>();
            const std::vector<float> scale = regressor.scaling->scale.host<float>();
            const std::vector<float> mean = regressor.scaling->mean.host<float>();
            intercept = double(regressor.model->offsets.host<float>()[0]);
            for (int b = 0; b < bands; ++b) {
                weights[size_t(b)] = double(w[size_t(b)]) * double(scale[size_t(b)]);
                intercept -= weights[size_t(b)] * double(mean[size_t(b)]);
            }
            predicted = regressor.predict(test, false).host<float>();
        }
        double squares = 0;
        for (int j = 0; j < 10; ++j)
            squares += std::pow(double(predicted[size_t(j)]) - double(octane[size_t(50 + j)]), 2);
        const double rmsep = std::sqrt(squares / 10.0);
        QVERIFY2(rmsep <= 1.02 * row[2],
                 qPrintable(QStringLiteral("%1: RMSEP %2, R %3").arg(what).arg(rmsep).arg(row[2])));
        double largest = 0, deviation = 0;
        for (int b = 0; b < bands; ++b) {
            largest = std::max(largest, std::fabs(row[size_t(b) + 4]));
            deviation = std::max(deviation, std::fabs(weights[size_t(b)] - row[size_t(b) + 4]));
        }
        QVERIFY2(deviation <= 1e-5 * largest,
                 qPrintable(QStringLiteral("%1: coefficients %2 off of %3").arg(what).arg(deviation).arg(largest)));
        QVERIFY2(std::fabs(intercept - row[3]) <= 1e-5 * std::fabs(row[3]),
                 qPrintable(QStringLiteral("%1: intercept %2, R %3").arg(what).arg(intercept).arg(row[3])));
        worstRmsep = std::max(worstRmsep, rmsep / row[2]);
        worstCoefficient = std::max(worstCoefficient, deviation / largest);
    }
    qInfo("largest RMSEP ratio to R %.6f, largest coefficient deviation %.2g of the largest", worstRmsep,
          worstCoefficient);
}

void TestRegression::selectionIsRepeatable()
{
    auto host = hostSet(120, 10, 3, 21);
    std::vector<int32_t> some{0, 2, 3, 5, 7, 9};
    VexaRegressor r;
    r.setTrainingSet(host.get());
    r.setBandSelection(int(some.size()), some.data());
    QSignalSpy progress(&r, &VexaRegressor::setBatchProgress);
    const std::vector<int> comps{5, 3, 4}, lvs{3, 2, 2};
    QCOMPARE(r.selectModel(comps, lvs, 4, 0.7f, 42), 0);
    QCOMPARE(progress.count(), 3);
    QCOMPARE(progress.at(1).at(0).toString(), QStringLiteral("Training 30%"));
    QCOMPARE(progress.at(2).at(1).toInt(), 60);
    const int choice = r.bestCandidate;
    const double rmse = r.bestRmse;
    QVERIFY(choice >= 0 && std::isfinite(rmse) && rmse > 0);
    QCOMPARE(r.scaling->inputCount, 6);
    QVERIFY(r.selectModel(comps, lvs, 4, 0.7f, 42) == 0);
    QCOMPARE(r.bestCandidate, choice);
    QCOMPARE(r.bestRmse, rmse);

    // One repetition with one target adds the squared errors of its test samples and their count.
    r.selectionSampleCount = 0;
    r.selectionSquaredErrorSum = 0;
    QCOMPARE(r.makeRandomSubsets(0.7f, 42), 0);
    QCOMPARE(r.trainSubset->sampleCount + r.testSubset->sampleCount, 120);
    QCOMPARE(r.trainAndTest(5, 3), 0);
    QCOMPARE(r.selectionSampleCount, r.testSubset->sampleCount);
    QVERIFY(r.selectionSquaredErrorSum > 0);

    // A candidate repeated later with the same error does not replace the earlier one.
    QCOMPARE(r.selectModel({4, 4}, {2, 2}, 2, 0.7f, 42), 0);
    QCOMPARE(r.bestCandidate, 0);
}

void TestRegression::selectionRefusals()
{
    auto host = hostSet(40, 6, 4, 31);
    VexaRegressor r;
    r.setTrainingSet(host.get());
    std::vector<int32_t> all{0, 1, 2, 3, 4, 5};
    r.setBandSelection(6, all.data());
    QCOMPARE(r.train(0, 2), 0);
    QCOMPARE(r.selectModel(std::vector<int>(10, 3), std::vector<int>(9, 2), 2, 0.7f, 42), -7001);
    QCOMPARE(r.lastMessage, QStringLiteral("-7001: Wrong dimensionality"));
    QVERIFY(r.scaling); // untouched by the refused call

    QCOMPARE(r.selectModel({}, {}, 2, 0.7f, 42), 0);
    QCOMPARE(r.bestCandidate, -1);
    QCOMPARE(r.bestRmse, -1.0);

    QCOMPARE(r.selectModel({1}, {2}, 2, 0.7f, 42), -1); // the projection refuses a single component

    auto three = hostSet(30, 6, 10, 32); // three objects: ceil(2.1) takes them all
    VexaRegressor small;
    small.setTrainingSet(three.get());
    small.setBandSelection(6, all.data());
    QCOMPARE(small.selectModel({3}, {2}, 2, 0.7f, 42), -7002);
    QCOMPARE(small.lastMessage, QStringLiteral("-7002: Error creating a random subset"));
    auto four = hostSet(40, 6, 10, 33);
    small.setTrainingSet(four.get());
    QCOMPARE(small.makeRandomSubsets(0.7f, 42), 0);
    QCOMPARE(small.trainSubset->sampleCount, 30);
    QCOMPARE(small.testSubset->sampleCount, 10);

    VexaRegressor empty;
    QCOMPARE(empty.trainAndTest(3, 2), -7003);
    QCOMPARE(empty.makeRandomSubsets(0.7f, 1), -1);
}

void TestRegression::undefinedErrorNeverWins()
{
    // A target of no number makes every candidate's error undefined: none may be chosen, nor its error given as
    // the best, and the installed model keeps its own scaling for the host path.
    auto good = hostSet(40, 6, 4, 34), broken = hostSet(40, 6, 4, 35);
    broken->targets[5] = std::numeric_limits<float>::quiet_NaN();
    std::vector<int32_t> all{0, 1, 2, 3, 4, 5};
    VexaRegressor r;
    r.setTrainingSet(good.get());
    r.setBandSelection(6, all.data());
    QCOMPARE(r.train(0, 2), 0);
    const vx::Array X(vx::Dims(6, 40), good->data);
    const std::vector<float> installed = r.predict(X, false).host<float>();
    r.setTrainingSet(broken.get());
    QCOMPARE(r.selectModel({3, 4}, {2, 2}, 2, 0.7f, 42), -7010);
    QCOMPARE(r.lastMessage, QStringLiteral("-7010: No candidate gave a finite error"));
    QCOMPARE(r.bestCandidate, -1);
    QCOMPARE(r.predict(X, false).host<float>(), installed);
}

void TestRegression::modelsNotFiniteOnFiniteData()
{
    // Finite spectra and targets whose model is not finite all the same, one for each half of the check, on every
    // kernel by a wide margin: two bands a hundredth apart carry targets up to 1e38 in their difference, whose
    // least-squares coefficients (about 3.3e39) overflow single precision; and four corners of a square, three of
    // them at 3e38, whose coefficients are finite (7.5e37) but whose fit of the fourth corner (3.75e38) is not.
    // Both are refused, and the installed model stays.
    struct Case {
        const char *name;
        std::function<void(float *x, float *y, int n)> fill;
        int samples;
    };
    const Case cases[] = {
        {"coefficients beyond single precision",
         [](float *x, float *y, int n) {
             vx::setSeed(8);
             const std::vector<float> a = vx::randn(vx::Dims(2, n)).host<float>();
             for (int j = 0; j < n; ++j) {
                 x[2 * j] = a[size_t(2 * j)];
                 x[2 * j + 1] = a[size_t(2 * j)] + 0.01f * std::clamp(a[size_t(2 * j + 1)], -3.0f, 3.0f);
                 y[j] = float(3.3e39 * double(x[2 * j + 1] - x[2 * j]));
             }
         },
         40},
        {"finite coefficients, a fit beyond single precision",
         [](float *x, float *y, int n) {
             for (int j = 0; j < n; ++j) {
                 x[2 * j] = float(j % 2);
                 x[2 * j + 1] = float((j / 2) % 2);
                 y[j] = j % 4 == 0 ? 0.0f : 3e38f;
             }
         },
         16},
    };
    for (const Case &c : cases) {
        auto good = hostSet(40, 2, 1, 38);
        const std::vector<int32_t> both{0, 1};
        VexaRegressor r;
        r.useOutlierModel = false;
        r.setBandSelection(2, both.data());
        r.setTrainingSet(good.get());
        QCOMPARE(r.train(0, 0), 0);
        const vx::Array probe(vx::Dims(2, 40), good->data);
        const std::vector<float> installed = r.predict(probe, true).host<float>();
        VexaDataSet set(false, c.samples, 2, 1);
        c.fill(set.data, set.targets, c.samples);
        for (int j = 0; j < c.samples; ++j) {
            QVERIFY(std::isfinite(set.data[2 * j]) && std::isfinite(set.data[2 * j + 1]));
            QVERIFY(std::isfinite(set.targets[j]));
            set.objectNames << QStringLiteral("s%1").arg(j);
        }
        r.setTrainingSet(&set);
        QVERIFY2(r.train(0, 0) == -7011, c.name);
        QCOMPARE(r.lastMessage, QStringLiteral("-7011: Model not finite"));
        QCOMPARE(r.predict(probe, true).host<float>(), installed);
    }
}

void TestRegression::refusalRestoresTheInstalledBandSelection()
{
    // A model of bands 0 .. 5; the user then picks bands 1 and 3 and trains or searches on a set that is refused.
    // The host path must go on with the installed model's own band selection and scaling, not with stages built
    // for the bands picked since.
    struct Case {
        const char *name;
        std::function<int(VexaRegressor &)> run;
        int code;
    };
    const Case cases[] = {
        {"training", [](VexaRegressor &r) { return r.train(0, 0); }, -7011},
        {"search", [](VexaRegressor &r) { return r.selectModel({2}, {1}, 2, 0.7f, 42); }, -7010},
    };
    for (const Case &c : cases) {
        auto good = hostSet(40, 6, 4, 39), broken = hostSet(40, 6, 4, 40);
        broken->data[3 * 6 + 1] = std::numeric_limits<float>::quiet_NaN();
        broken->targets[30] = std::numeric_limits<float>::infinity();
        const std::vector<int32_t> all{0, 1, 2, 3, 4, 5}, picked{1, 3};
        VexaRegressor r;
        r.setTrainingSet(good.get());
        r.setBandSelection(6, all.data());
        QCOMPARE(r.train(0, 3), 0);
        const vx::Array X(vx::Dims(6, 40), good->data);
        const std::vector<float> onHost = r.predict(X, false).host<float>();
        r.setBandSelection(2, picked.data());
        r.setTrainingSet(broken.get());
        QVERIFY2(c.run(r) == c.code, c.name);
        QVERIFY2(r.predict(X, false).host<float>() == onHost, c.name);
    }
}

void TestRegression::degenerateSetsRefusedWithoutException()
{
    // Sets of nearly equal values, whose later latent variables differ by rounding alone: the kernels' rounding
    // decides whether they train or are refused with -7011, and either way training, the solvers and the model
    // search end without an exception. A finite model predicts finite values; a refusal keeps the installed
    // model, on the host path with its own scaling too. A spectrum or target of no number, or an infinite one,
    // is refused on every kernel.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char *name;
        int samples, bands, targets, latent;
        bool outliers, bandLeftOut;
        std::vector<VexaBump> data, target;
        bool alwaysRefused;
    };
    const Case cases[] = {
        {"36 x 12, two targets, all latent variables",
         36,
         12,
         2,
         0,
         false,
         false,
         {{46, 3}, {207, 2}, {408, 3}, {130, 2}, {388, 2}},
         {{31, 2}},
         false},
        {"8 x 12, two targets, 37 latent variables, outlier model, a band left out",
         8,
         12,
         2,
         37,
         true,
         true,
         {{25, 2}, {67, 3}, {23, 3}, {28, 3}},
         {{14, 3}},
         false},
        {"26 x 10, three targets, all latent variables",
         26,
         10,
         3,
         0,
         false,
         false,
         {{62, 2}, {206, 2}, {123, 2}},
         {{6, 2}, {77, 3}},
         false},
        {"a spectrum value of no number", 36, 12, 2, 0, false, false, {{46, 3}, {207, nan}}, {{31, 2}}, true},
        {"an infinite spectrum value, outlier model",
         36,
         12,
         1,
         3,
         true,
         false,
         {{46, 3}, {130, -inf}},
         {{31, 2}},
         true},
        {"a target of no number, outlier model", 26, 10, 3, 0, true, false, {{62, 2}}, {{6, 2}, {77, nan}}, true},
        {"an infinite target", 26, 10, 1, 2, false, false, {{62, 2}, {123, 2}}, {{7, inf}}, true},
    };
    for (const Case &c : cases) {
        auto set = vexaNearlyConstantSet(c.samples, c.bands, c.targets, c.data, c.target);
        auto good = hostSet(40, c.bands, 1, 36, c.targets);
        std::vector<int32_t> bands;
        for (int b = 0; b < c.bands; ++b)
            if (!(c.bandLeftOut && b == 1))
                bands.push_back(b);
        VexaRegressor r;
        r.useOutlierModel = c.outliers;
        r.setBandSelection(int(bands.size()), bands.data());
        r.setTrainingSet(good.get());
        QCOMPARE(r.train(0, 3), 0);
        const vx::Array X(vx::Dims(c.bands, c.samples), set->data);
        // The installed model on finite spectra: those of the set with each value of no number replaced.
        std::vector<float> probeValues(set->data, set->data + c.samples * c.bands);
        for (float &v : probeValues)
            if (!std::isfinite(v))
                v = 1.0f;
        const vx::Array probe(vx::Dims(c.bands, c.samples), probeValues.data());
        const std::vector<float> onHost = r.predict(probe, false).host<float>(),
                                 onDevice = r.predict(probe, true).host<float>();

        r.setTrainingSet(set.get());
        int code = 1;
        try {
            code = r.train(0, c.latent);
        } catch (const std::exception &e) {
            QFAIL(qPrintable(QStringLiteral("%1: training threw %2").arg(c.name, e.what())));
        }
        QVERIFY2(code == -7011 || (code == 0 && !c.alwaysRefused),
                 qPrintable(QStringLiteral("%1: %2").arg(c.name).arg(code)));
        // Which of the two this machine's kernels gave, for comparing runs on others.
        qInfo("%s: %s", c.name, code == 0 ? "a finite model" : "-7011");
        if (code == 0) {
            QVERIFY2(finite(r.predict(probe, false).host<float>()), c.name);
            QVERIFY2(finite(r.predict(probe, true).host<float>()), c.name);
            // Its fit of the training set: within a tenth of the least-squares optimum numpy finds on it.
            const double fit = rmse(r.predict(X, true).host<float>(),
                                    std::vector<float>(set->targets, set->targets + c.samples * c.targets)),
                         best = leastSquaresRmse(X, vx::Array(vx::Dims(c.targets, c.samples), set->targets));
            QVERIFY2(
                fit <= 1.1 * best + 1e-6,
                qPrintable(QStringLiteral("%1: training RMSE %2, least squares %3").arg(c.name).arg(fit).arg(best)));
        } else {
            QCOMPARE(r.lastMessage, QStringLiteral("-7011: Model not finite"));
            QCOMPARE(r.predict(probe, false).host<float>(), onHost);
            QCOMPARE(r.predict(probe, true).host<float>(), onDevice);
        }
        if (c.alwaysRefused) {
            // The search refuses them too, as no candidate can give a finite error.
            int searched = 1;
            try {
                searched = r.selectModel({5, 4}, {3, 20}, 3, 0.7f, 42);
            } catch (const std::exception &e) {
                QFAIL(qPrintable(QStringLiteral("%1: the search threw %2").arg(c.name, e.what())));
            }
            QVERIFY2(searched == -7010, qPrintable(QStringLiteral("%1: %2").arg(c.name).arg(searched)));
            QCOMPARE(r.predict(probe, true).host<float>(), onDevice);
            continue;
        }

        // The solvers alone on the raw spectra, and a search over the set.
        VexaAFDataSet raw(c.samples, c.bands);
        raw.data = X;
        raw.targets = vx::Array(vx::Dims(c.targets, c.samples), set->targets);
        raw.targetCount = c.targets;
        try {
            VexaAFPipelineM8 plain, outliers;
            QVERIFY(c.targets < 2 ? plain.train(raw, c.latent) : plain.trainMultiTarget(raw, c.latent));
            QVERIFY(c.targets < 2 ? outliers.trainWithOutliers(raw, c.latent)
                                  : outliers.trainMultiTargetWithOutliers(raw, c.latent));
            r.selectModel({5, 4}, {3, 20}, 3, 0.7f, 42);
        } catch (const std::exception &e) {
            QFAIL(qPrintable(QStringLiteral("%1: %2").arg(c.name, e.what())));
        }
    }
}

void TestRegression::outlierScoresOfUncentredData()
{
    // The outlier model against sklearn's latent structure: Q is the squared distance of a sample from its
    // reconstruction around the training mean, T-squared the scores over their population variances, and the
    // score the larger of the two over their limits. First a regressor on raw spectra far from zero, then the
    // latent model straight on uncentred inputs, where the mean it adds back is not rounding but the data's.
    vx::setSeed(41);
    const int p = 6, n = 90, m = 25, k = 3;
    const vx::Array X = vx::randn(vx::Dims(p, n)) * 2.0 + 40.0, Z = vx::randn(vx::Dims(p, m)) * 3.0 + 41.0;
    const vx::Array y = vx::matmulTN(vx::randn(vx::Dims(p, 1)), X) + 0.5 * vx::randn(vx::Dims(1, n)) + 7.0;
    VexaDataSet host(false, n, p, 1);
    const std::vector<float> xs = X.host<float>(), ys = y.host<float>();
    std::copy(xs.begin(), xs.end(), host.data);
    std::copy(ys.begin(), ys.end(), host.targets);
    for (int j = 0; j < n; ++j)
        host.objectNames << QStringLiteral("s%1").arg(j);
    std::vector<int32_t> all{0, 1, 2, 3, 4, 5};
    VexaRegressor r;
    r.setTrainingSet(&host);
    r.setBandSelection(p, all.data());
    QCOMPARE(r.train(0, k), 0);
    QVERIFY(r.hasOutlierModel());

    VexaAFDataSet raw(n, p);
    raw.data = X;
    raw.targets = y;
    raw.targetCount = 1;
    VexaAFPipelineM8 solver;
    QVERIFY(solver.trainWithOutliers(raw, k));
    VexaAFPipelineM12 stage;
    stage.inputCount = p;
    stage.outputCount = 1;
    stage.scoreWeights = solver.scoreWeights;
    stage.loadings = solver.loadings;
    stage.centre = solver.centre;
    stage.trainVariances(raw);
    QCOMPARE(stage.trainLimits(X), 0);

    QTemporaryDir dir;
    writeArray(dir, "x.f32", X);
    writeArray(dir, "z.f32", Z);
    writeArray(dir, "y.f32", y);
    const QString script = QString::fromLatin1(kSklearnPls) + QStringLiteral(R"(
p, n, m, k = 6, 90, 25, 3
X = f('x.f32', p, n); Z = f('z.f32', p, m); y = f('y.f32', 1, n)
def limit(v):
    s = np.sort(v); c = len(s)
    at = lambda q: min(int(np.ceil(np.float32(c) * np.float32(q))), c - 1)
    return (s[at(0.25)] + s[at(0.5)]) / 2
def outliers(train, new):
    fit = PLSRegression(n_components=k, scale=False, max_iter=2000, tol=1e-14).fit(train.T, y.T)
    mu = train.mean(axis=1, keepdims=True); R = fit.x_rotations_; P = fit.x_loadings_
    T = lambda D: (D - mu).T @ R
    Q = lambda D: (((D - mu).T - T(D) @ P.T) ** 2).sum(axis=1)
    iv = 1 / T(train).std(axis=0) ** 2
    T2 = lambda D: (T(D) ** 2 * iv).sum(axis=1)
    return Q(new), T2(new), np.maximum(Q(new) / limit(Q(train)), T2(new) / limit(T2(train)))
sd = X.std(axis=1, keepdims=True); mu = X.mean(axis=1, keepdims=True)
scaled = lambda D: (D - mu) / sd
np.concatenate([outliers(scaled(X), scaled(Z))[2], outliers(scaled(X), scaled(X))[2]]).astype(np.float32).tofile('r.f32')
q, t2, s = outliers(X, Z)
np.concatenate([q, t2, s]).astype(np.float32).tofile('s.f32')
)");
    QString err;
    QVERIFY2(oracle::run(dir.path(), script, nullptr, &err), qPrintable(err));
    std::vector<float> scores = r.outlierScores(Z, false).host<float>();
    const std::vector<float> own = r.outlierScores(X, true).host<float>();
    scores.insert(scores.end(), own.begin(), own.end());
    close(scores, oracle::readFloats(dir.filePath("r.f32")), 1e-4, "regressor's score");
    // Ours is 2 x m, Q and T-squared per sample; the oracle's all Q values, then all T-squared, then the scores.
    const std::vector<float> S = stage.statistics(Z).host<float>(), score = stage.outlierScore(Z).host<float>();
    std::vector<float> got;
    for (int row = 0; row < 2; ++row)
        for (int j = 0; j < m; ++j)
            got.push_back(S[size_t(2 * j + row)]);
    got.insert(got.end(), score.begin(), score.end());
    close(got, oracle::readFloats(dir.filePath("s.f32")), 1e-4, "uncentred statistic");
}

void TestRegression::statisticsWorkedExample()
{
    VexaRegressor r;
    QCOMPARE(r.computeStatistics(), -1);
    QVERIFY(std::isnan(r.rmseTrain));
    r.trainTargets = {1, 2, 3};
    r.trainPredictions = {1, 2, 4};
    QCOMPARE(r.computeStatistics(), 0);
    const double sep = std::sqrt((1.0 / 9 + 1.0 / 9 + 4.0 / 9) / 2);
    QCOMPARE(r.biasTrain, 1.0 / 3);
    QCOMPARE(r.rmseTrain, std::sqrt(1.0 / 3));
    QCOMPARE(r.stdTrain, 1.0);
    QCOMPARE(r.r2Train, 0.5);
    QCOMPARE(r.sepTrain, sep);
    QCOMPARE(r.rerTrain, 2.0 / sep);
    QCOMPARE(r.rpdTrain, 1.0 / sep);
    QVERIFY(std::isnan(r.rmseTest)); // no test results: the test fields stay
}

void TestRegression::statisticsAgainstScipy()
{
    vx::setSeed(17);
    const std::vector<float> t = vx::randn(vx::Dims(50)).host<float>(), e = vx::randn(vx::Dims(50)).host<float>();
    const std::vector<float> u = vx::randn(vx::Dims(30)).host<float>(), f = vx::randn(vx::Dims(30)).host<float>();
    VexaRegressor r;
    for (size_t i = 0; i < t.size(); ++i) {
        r.trainTargets.push_back(10.0 + 2.0 * t[i]);
        r.trainPredictions.push_back(10.2 + 2.0 * t[i] + 0.5 * e[i]);
    }
    for (size_t i = 0; i < u.size(); ++i) {
        r.testTargets.push_back(9.0 + 3.0 * u[i]);
        r.testPredictions.push_back(9.0 + 2.5 * u[i] + 0.7 * f[i]);
    }
    QTemporaryDir dir;
    const auto toFloats = [](const std::vector<double> &v) { return std::vector<float>(v.begin(), v.end()); };
    oracle::writeFloats(dir.filePath("t.f32"), toFloats(r.trainTargets));
    oracle::writeFloats(dir.filePath("p.f32"), toFloats(r.trainPredictions));
    oracle::writeFloats(dir.filePath("u.f32"), toFloats(r.testTargets));
    oracle::writeFloats(dir.filePath("q.f32"), toFloats(r.testPredictions));
    // Our figures come from the float64 values of the same float32 numbers.
    for (auto *v : {&r.trainTargets, &r.trainPredictions, &r.testTargets, &r.testPredictions})
        for (double &x : *v)
            x = double(float(x));
    QCOMPARE(r.computeStatistics(), 0);
    const QString script = QStringLiteral(
        "import numpy as np, scipy.stats as st, sklearn.metrics as sm\n"
        "g = lambda n: np.fromfile(n, dtype=np.float32).astype(np.float64)\n"
        "t, p, u, q = g('t.f32'), g('p.f32'), g('u.f32'), g('q.f32')\n"
        "def figs(t, p):\n"
        "    sep = np.std(p - t, ddof=1); sd = np.std(t, ddof=1)\n"
        "    return [st.pearsonr(t, p)[0], np.sqrt(sm.mean_squared_error(t, p)), np.mean(p - t), sd, sep, sd / sep,\n"
        "            (t.max() - t.min()) / sep]\n"
        "tss = lambda t: ((t - t.mean()) ** 2).sum(); sse = lambda t, p: ((t - p) ** 2).sum()\n"
        "out = figs(t, p) + figs(u, q) + [sm.r2_score(t, p), 1 - sse(u, q) / tss(t), sm.r2_score(u, q),\n"
        "      1 - sse(t, p) / (tss(t) + tss(u)), 1 - sse(u, q) / (tss(t) + tss(u))]\n"
        "np.array(out).tofile('s.f64')\n");
    QString err;
    QVERIFY2(oracle::run(dir.path(), script, nullptr, &err), qPrintable(err));
    QFile file(dir.filePath("s.f64"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(bytes.size(), int(19 * sizeof(double)));
    const double *want = reinterpret_cast<const double *>(bytes.constData());
    const double got[19] = {r.rTrain,           r.rmseTrain,       r.biasTrain,       r.stdTrain,      r.sepTrain,
                            r.rpdTrain,         r.rerTrain,        r.rTest,           r.rmseTest,      r.biasTest,
                            r.stdTest,          r.sepTest,         r.rpdTest,         r.rerTest,       r.r2Train,
                            r.r2TestOnTrainTss, r.r2TestOnTestTss, r.r2TrainOnAllTss, r.r2TestOnAllTss};
    for (int i = 0; i < 19; ++i)
        QVERIFY2(
            std::fabs(got[i] - want[i]) <= 1e-10 * std::max(1.0, std::fabs(want[i])),
            qPrintable(QStringLiteral("figure %1: %2 vs %3").arg(i).arg(got[i], 0, 'g', 17).arg(want[i], 0, 'g', 17)));
}

void TestRegression::statisticsEdges()
{
    VexaRegressor r;
    r.trainTargets = {1, 2, 3};
    r.trainPredictions = {1, 2, 3};
    QCOMPARE(r.computeStatistics(), 0);
    QCOMPARE(r.rmseTrain, 0.0);
    QCOMPARE(r.sepTrain, 0.0);
    QVERIFY(std::isinf(r.rpdTrain) && std::isinf(r.rerTrain));

    r.trainTargets = {4};
    r.trainPredictions = {5};
    QCOMPARE(r.computeStatistics(), 0);
    QVERIFY(std::isnan(r.stdTrain) && std::isnan(r.sepTrain) && std::isnan(r.rpdTrain) && std::isnan(r.rerTrain));

    r.trainTargets = {2, 2, 2};
    r.trainPredictions = {1, 2, 3};
    QCOMPARE(r.computeStatistics(), 0);
    QVERIFY(std::isnan(r.rTrain));
    QVERIFY(std::isinf(r.r2Train) && r.r2Train < 0);
}

QTEST_GUILESS_MAIN(TestRegression)
#include "tst_regression.moc"
