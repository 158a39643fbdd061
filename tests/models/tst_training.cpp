// Training of the classifier's stages against numpy transcriptions of the same steps (covariance chunks, principal
// components, discriminants, k-means, least-squares output weights) and whole trainings of the three algorithms
// on a Gaussian data set: accuracy, reproducibility and refusals.

#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "data/VexaDataSet.h"
#include "models/VexaAFDataSet.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM11.h"
#include "models/VexaAFPipelineM2.h"
#include "models/VexaAFPipelineM3.h"
#include "models/VexaAFPipelineM4.h"
#include "models/VexaAFPipelineM5.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"
#include "models/VexaScatterMatrix.h"
#include "support/VexaPyOracle.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <random>

namespace {

// Gaussian blobs: class c centred at a random point of spread `separation`, unit noise; bands x n, class order.
struct Blobs {
    // Samples lie one after another in data: band d of sample j is data[j * bands + d], and
    // data.size() is n * bands. That is the column order of a bands x n device array, so the
    // buffer can be uploaded without a transpose.
    int bands = 0, n = 0, classes = 0;
    std::vector<float> data;
    std::vector<uint8_t> labels;
};

// The noise is not equal in all bands: its deviation is noise times 1.0, 1.1 or 1.2 by d % 3, so
// the covariance is no multiple of the identity. With noise 0 every sample equals its class centre
// exactly, which pairwiseSingular relies on.
Blobs blobs(int bands, const std::vector<int> &perClass, float separation, uint32_t seed, float noise = 1.0f)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> g(0.0f, 1.0f);
    Blobs b;
    b.bands = bands;
    b.classes = int(perClass.size());
    // All centres are drawn before the first sample, so for one seed the centres depend on the
    // number of classes and bands but not on the class sizes.
    std::vector<std::vector<float>> centres(perClass.size(), std::vector<float>(size_t(bands)));
    for (auto &c : centres)
        for (float &v : c)
            v = separation * g(rng);
    for (size_t c = 0; c < perClass.size(); ++c)
        for (int i = 0; i < perClass[c]; ++i) {
            for (int d = 0; d < bands; ++d)
                b.data.push_back(centres[c][size_t(d)] + noise * g(rng) * (1.0f + 0.1f * float(d % 3)));
            // Labels are bytes, so perClass may hold at most 256 entries before class numbers
            // wrap.
            b.labels.push_back(uint8_t(c));
        }
    b.n = int(b.labels.size());
    return b;
}

// Smooth spectra of 224 bands on a camera's count scale: three broad absorption bands whose depths vary from
// sample to sample, class c deepening band c by classShift, under brightness and baseline (offset and slope)
// variation (all variation scaled by spread), times (1 + noise) per band. Neighbouring bands are almost equal, so
// every scatter matrix is strongly correlated; rounded, they are raw 16-bit counts.
Blobs spectraOfCounts(const std::vector<int> &perClass, float classShift, float spread, float noise, bool rounded,
                      uint32_t seed)
{
    // The scripts of smoothSpectra and nearestOnRawCounts have 224 written into their reshape
    // calls, so a change here must be made there as well.
    constexpr int bands = 224;
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, 1.0);
    const double centre[3] = {0.3, 0.55, 0.8}, width[3] = {0.08, 0.1, 0.07}, depth[3] = {0.3, 0.2, 0.25};
    std::vector<double> shape(size_t(3 * bands));
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < bands; ++i) {
            // Band position runs from 0 to 1 and t counts widths from the centre. Band 67 is at 67
            // / 223 = 0.3004, so for k = 0 t is about 0.006 and the shape about 1; one width away
            // it has fallen to 0.61.
            const double t = (double(i) / (bands - 1) - centre[k]) / width[k];
            shape[size_t(k * bands + i)] = std::exp(-0.5 * t * t);
        }
    Blobs b;
    b.bands = bands;
    b.classes = int(perClass.size());
    for (size_t c = 0; c < perClass.size(); ++c)
        for (int j = 0; j < perClass[c]; ++j) {
            // The depths are drawn once per sample and hold for all its bands, so this variation
            // moves whole stretches of the spectrum together. Only the noise factor further down
            // is independent from band to band.
            double d[3];
            for (int k = 0; k < 3; ++k)
                d[k] = depth[k] + 0.02 * spread * g(rng) + (size_t(k) == c % 3 ? double(classShift) : 0.0);
            // The declarators are evaluated from left to right, so brightness, offset and slope
            // take their random numbers in this order. Reordering them changes every data set made
            // from a given seed.
            const double bright = 1.0 + 0.2 * spread * g(rng), offset = 0.05 * spread * g(rng),
                         slope = 0.05 * spread * g(rng);
            for (int i = 0; i < bands; ++i) {
                const double w = double(i) / (bands - 1);
                double r = 1.0;
                for (int k = 0; k < 3; ++k)
                    r -= d[k] * shape[size_t(k * bands + i)];
                // With bright 1, no baseline and no noise a band outside the absorptions gives
                // 3000, and the centre of the first one about 3000 x (1 - 0.3 - 0.009) = 2070,
                // where 0.009 is the tail of the second absorption.
                double v = 3000.0 * (bright * r + offset + slope * w) * (1.0 + double(noise) * g(rng));
                if (rounded)
                    v = std::round(std::clamp(v, 0.0, 65535.0));
                b.data.push_back(float(v));
            }
            b.labels.push_back(uint8_t(c));
        }
    b.n = int(b.labels.size());
    return b;
}

// The samples of b whose index is (in)odd, for a training and a held-out half of every class.
Blobs half(const Blobs &b, int parity)
{
    // Alternating indices split each class evenly only because samples are in class order and the
    // class sizes are even: 600 samples a class give 300 to either parity. With an odd size the
    // halves differ by one sample.
    Blobs h;
    h.bands = b.bands;
    h.classes = b.classes;
    for (int j = parity; j < b.n; j += 2) {
        // The index is widened before the multiplication so that j * bands is not computed in int.
        h.data.insert(h.data.end(), b.data.begin() + int64_t(j) * b.bands, b.data.begin() + int64_t(j + 1) * b.bands);
        h.labels.push_back(b.labels[size_t(j)]);
    }
    h.n = int(h.labels.size());
    return h;
}

// Device-side form of the blobs, as the single pipeline stages take it; whole trainings of the
// classifier take hostSet instead.
std::unique_ptr<VexaAFDataSet> deviceSet(const Blobs &b)
{
    auto set = std::make_unique<VexaAFDataSet>(b.n, b.bands);
    // The first dimension is the contiguous one, so each column is one sample. The tests index
    // results read back with host() by the same rule.
    set->data = vx::Array(vx::Dims(b.bands, b.n), b.data.data());
    QStringList names;
    for (int c = 0; c < b.classes; ++c)
        names << QStringLiteral("class %1").arg(c);
    set->setLabels(b.labels.data(), b.n, names);
    return set;
}

// Host-side form of the blobs for VexaClassifier. The copies write straight into the buffers of
// the set, which must therefore hold n * bands floats and n labels once the constructor returns.
std::unique_ptr<VexaDataSet> hostSet(const Blobs &b)
{
    auto set = std::make_unique<VexaDataSet>(true, b.n, b.bands, 0);
    std::copy(b.data.begin(), b.data.end(), set->data);
    std::copy(b.labels.begin(), b.labels.end(), set->labels);
    set->classes = b.classes;
    // The trailing parentheses zero the counts, which the increments below need. The array is
    // handed to the set afterwards and is not deleted here.
    auto *counts = new int[size_t(b.classes)]();
    for (uint8_t l : b.labels)
        ++counts[l];
    set->setSamplesPerClass(counts);
    for (int c = 0; c < b.classes; ++c) {
        set->classNames << QStringLiteral("class %1").arg(c);
        // Every class starts as foreground; foregroundFlags replaces this list to test the other
        // combinations.
        set->classForeground << true;
    }
    return set;
}

// Largest |a - s b| with the sign s per column of rows x cols matrices that fits best.
double signFreeDifference(const std::vector<float> &a, const std::vector<float> &b, int rows, int cols)
{
    // Singular vectors are determined only up to their sign, so a plain comparison could fail on a
    // correct result. The sign of the dot product aligns each column first; a dot product of
    // exactly 0 counts as positive.
    double worst = 0;
    for (int c = 0; c < cols; ++c) {
        double dot = 0;
        for (int r = 0; r < rows; ++r)
            dot += double(a[size_t(c * rows + r)]) * b[size_t(c * rows + r)];
        const double s = dot < 0 ? -1 : 1;
        for (int r = 0; r < rows; ++r)
            worst = std::max(worst, std::fabs(a[size_t(c * rows + r)] - s * b[size_t(c * rows + r)]));
    }
    return worst;
}

// Files hold raw float32 values column by column. f reads them as c rows of r values and
// transposes to an r x c float64 matrix; w transposes back before writing, so both directions keep
// the device order. Offsets are passed as a 1 x k matrix, which leaves k plain values in the file.
const char *readerPy = "import numpy as np\n"
                       "f = lambda name, r, c: np.fromfile(name, dtype=np.float32).reshape(c, r).T.astype(np.float64)\n"
                       "w = lambda name, a: np.asarray(a, dtype=np.float32).T.tofile(name)\n";

// Runs body in dir with f and w already defined, so scripts use bare file names. The QVERIFY2
// macro returns from the function it stands in, hence the void result here and in compareClose: a
// failure ends the helper and is recorded, while the caller goes on to its next statement.
void runOracle(const QTemporaryDir &dir, const QString &body)
{
    QString err;
    QVERIFY2(oracle::run(dir.path(), QString::fromLatin1(readerPy) + body, nullptr, &err), qPrintable(err));
}

// The bound is absolute near zero and relative for large values: with tol 1e-4 a wanted 0 allows
// 1e-4 and a wanted 3000 allows about 0.3. A NaN on either side fails, because the comparison is
// then false.
void compareClose(const std::vector<float> &got, const std::vector<float> &want, double tol, const char *what)
{
    // Sizes are compared first so that want[i] exists for each i of the loop.
    QCOMPARE(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        QVERIFY2(std::fabs(got[i] - want[i]) <= tol * (1.0 + std::fabs(want[i])),
                 qPrintable(QStringLiteral("%1 %2: %3 vs %4").arg(what).arg(i).arg(got[i]).arg(want[i])));
}

} // namespace

// Qt Test calls each private slot as a test; a slot whose name ends in _data fills the table its
// partner reads row by row with QFETCH. The class has no fields, so tests share only the global
// state of the vx library, above all its random generator, which is why a test that needs a
// particular draw seeds it first.
class TestTraining : public QObject {
    Q_OBJECT
private slots:
    void scatterMatrixChunks_data();
    void scatterMatrixChunks();
    void principalComponents();
    void principalComponentCount_data();
    void principalComponentCount();
    void discriminant();
    void discriminantSingular();
    void pairwiseDiscriminant();
    void clustering();
    void clusteringLimits();
    void rbfLayer();
    void rbfLayerFailures();
    void algorithms_data();
    void algorithms();
    void nanRefused_data();
    void nanRefused();
    void modelSearchFewSamples();
    void pairwiseSingular();
    void pseudoInverse();
    void smoothSpectra_data();
    void smoothSpectra();
    void nearestOnRawCounts();
    void progressSequence();
    void retraining();
    void foregroundFlags_data();
    void foregroundFlags();
    void fewDimensionsSkipDiscriminant();
};

void TestTraining::scatterMatrixChunks_data()
{
    // The column names must match the variable names in QFETCH, and the types must match too,
    // because the lookup happens at run time by name.
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("chunk");
    QTest::newRow("one block below the chunk") << 19 << 20;
    QTest::newRow("exactly one chunk") << 20 << 20;
    QTest::newRow("two chunks") << 40 << 20;
    QTest::newRow("running merge with a short tail") << 45 << 20;
    // After the first 20 samples 21 are left. A chunk of 20 would leave a single sample, whose
    // covariance divides by n - 1 = 0, so the second chunk takes all 21.
    QTest::newRow("one-sample tail joins the chunk before") << 41 << 20;
}

void TestTraining::scatterMatrixChunks()
{
    QFETCH(int, n);
    QFETCH(int, chunk);
    const Blobs b = blobs(4, {n}, 3.0f, 7);
    const vx::Array X(vx::Dims(4, n), b.data.data());
    // The chunk size is passed explicitly so that a few dozen samples are enough to reach the
    // merging of several chunks.
    const std::vector<float> S = scatterMatrix(X, chunk).host<float>();
    QTemporaryDir dir;
    oracle::writeFloats(dir.filePath("x.f32"), b.data);
    // The expected matrix is the mean of the chunk covariances weighted by chunk size, not the
    // covariance of all samples: differences between chunk means do not enter. For n = 45 and
    // chunk 20 the bounds are 0, 20, 40, 45 and the weights 20/45, 20/45 and 5/45. For n = 19 the
    // loop does not run and a single block remains.
    runOracle(dir, QStringLiteral("X = f('x.f32', 4, %1); n, ch = %1, %2\n"
                                  "bounds = [0]\n"
                                  "while bounds[-1] < n and n >= ch:\n"
                                  "    a = min(ch, n - bounds[-1])\n"
                                  "    a += 1 if n - bounds[-1] - a == 1 else 0\n"
                                  "    bounds.append(bounds[-1] + a)\n"
                                  "if n < ch: bounds = [0, n]\n"
                                  "S = sum(np.cov(X[:, s:e]) * (e - s) for s, e in zip(bounds, bounds[1:])) / n\n"
                                  "w('s.f32', S)\n")
                       .arg(n)
                       .arg(chunk));
    compareClose(S, oracle::readFloats(dir.filePath("s.f32")), 1e-5, "covariance");
}

void TestTraining::principalComponents()
{
    const Blobs b = blobs(12, {150, 150}, 4.0f, 11);
    // A training stage reads labels as well as data from the set, but the components are checked
    // against np.cov over both classes together: labels must have no influence here.
    const auto set = deviceSet(b);
    VexaAFPipelineM2 pca;
    QCOMPARE(pca.train(*set, 5.0f), 0);
    QCOMPARE(pca.outputCount, 5);
    QCOMPARE(pca.weights.dims(), vx::Dims(12, 5));
    QTemporaryDir dir;
    oracle::writeFloats(dir.filePath("x.f32"), b.data);
    oracle::writeFloats(dir.filePath("w.f32"), pca.weights.host<float>());
    // The kept subspace, not the signs of the vectors, is what the projection fixes.
    runOracle(dir, QStringLiteral("X = f('x.f32', 12, 300); U, s, Vt = np.linalg.svd(np.cov(X))\n"
                                  "Wn = U[:, :5]; W = f('w.f32', 12, 5)\n"
                                  "w('proj.f32', Wn @ Wn.T); w('ours.f32', W @ W.T)\n"
                                  "w('off.f32', -(X.mean(axis=1) @ W)[None, :])\n"));
    // W times its transpose is the same for any sign or rotation of the kept columns, so it
    // compares the subspaces alone.
    compareClose(oracle::readFloats(dir.filePath("ours.f32")), oracle::readFloats(dir.filePath("proj.f32")), 1e-4,
                 "projector");
    // The script computes these from the weights of the stage itself, not from its own vectors, so
    // the signs agree and the values can be compared directly.
    compareClose(pca.offsets.host<float>(), oracle::readFloats(dir.filePath("off.f32")), 1e-4, "offsets");
    // The offsets are minus the projected mean, so every output must average to zero over the
    // training samples. Output o of sample j is at j * 5 + o.
    const std::vector<float> projected = pca.transform(set->data).host<float>();
    for (int o = 0; o < 5; ++o) {
        double mean = 0;
        for (int j = 0; j < b.n; ++j)
            mean += projected[size_t(j * 5 + o)];
        QVERIFY(std::fabs(mean / b.n) < 1e-3);
    }
}

void TestTraining::principalComponentCount_data()
{
    QTest::addColumn<int>("bands");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("kept");
    // The request is 30 components in each row. These rows fix that it is met only when there are
    // more bands than that: 31 bands keep 30, but 30 bands fall to 22.
    QTest::newRow("31 bands keep 30") << 31 << 0 << 30;
    QTest::newRow("30 bands keep 22") << 30 << 0 << 22;
    QTest::newRow("3 bands keep 2") << 3 << 0 << 2;
    QTest::newRow("2 bands refused") << 2 << -2202 << 0;
}

void TestTraining::principalComponentCount()
{
    QFETCH(int, bands);
    QFETCH(int, code);
    QFETCH(int, kept);
    const auto set = deviceSet(blobs(bands, {80}, 1.0f, 3));
    VexaAFPipelineM2 pca;
    QCOMPARE(pca.train(*set, 30.0f), code);
    // The stage must leave the returned code in lastError also on success, where both are 0.
    QCOMPARE(pca.lastError, code);
    if (code == 0)
        QCOMPARE(pca.outputCount, kept);
    else
        QCOMPARE(pca.lastMessage, QStringLiteral("Incorrect dimensionality"));
}

void TestTraining::discriminant()
{
    const Blobs b = blobs(6, {60, 90, 120}, 3.0f, 21);
    const auto set = deviceSet(b);
    VexaAFPipelineM3 lda;
    QCOMPARE(lda.train(*set), 0);
    // Three class means around their common mean span at most two dimensions, so the between-class
    // scatter has rank 2 and yields classes - 1 directions.
    QCOMPARE(lda.outputCount, 2);
    QTemporaryDir dir;
    oracle::writeFloats(dir.filePath("x.f32"), b.data);
    oracle::writeBytes(dir.filePath("l.u8"), b.labels);
    // Both scatters are weighted by class share, here 60/270, 90/270 and 120/270. The directions
    // are left singular vectors of inv(Sw) Sb. That product is not symmetric, so its eigenvectors
    // are in general different vectors and would not serve as reference.
    runOracle(dir, QStringLiteral("X = f('x.f32', 6, 270); l = np.fromfile('l.u8', dtype=np.uint8)\n"
                                  "m = X.mean(axis=1); Sb = np.zeros((6, 6)); Sw = np.zeros((6, 6))\n"
                                  "for c in range(3):\n"
                                  "    Xc = X[:, l == c]; p = Xc.shape[1] / X.shape[1]; mu = Xc.mean(axis=1) - m\n"
                                  "    Sb += p * np.outer(mu, mu); Sw += p * np.cov(Xc)\n"
                                  "U, s, Vt = np.linalg.svd(np.linalg.inv(Sw) @ Sb); W = U[:, :2]\n"
                                  "w('w.f32', W); w('off.f32', -(m @ W)[None, :])\n"));
    const std::vector<float> want = oracle::readFloats(dir.filePath("w.f32"));
    QVERIFY2(signFreeDifference(lda.weights.host<float>(), want, 6, 2) < 1e-3, "discriminant directions");
    // An offset changes sign together with its weight column, and the signs of the two results are
    // arbitrary, so only magnitudes are compared.
    std::vector<float> off = lda.offsets.host<float>(), wantOff = oracle::readFloats(dir.filePath("off.f32"));
    for (int c = 0; c < 2; ++c)
        QVERIFY(std::fabs(std::fabs(off[size_t(c)]) - std::fabs(wantOff[size_t(c)])) < 1e-3 * (1 + std::fabs(off[c])));
}

void TestTraining::discriminantSingular()
{
    // A band that is constant within every class leaves the within-class scatter singular.
    Blobs b = blobs(4, {30, 30}, 2.0f, 5);
    // Band 3 becomes exactly 0 or 1 by class. Its variance within either class is then exactly 0,
    // which makes a whole row and column of the within-class scatter zero.
    for (int j = 0; j < b.n; ++j)
        b.data[size_t(j * 4 + 3)] = float(b.labels[size_t(j)]);
    const auto set = deviceSet(b);
    VexaAFPipelineM3 lda;
    // The stage must refuse with a code and a message instead of returning weights from an inverse
    // that does not exist.
    QCOMPARE(lda.train(*set), -2301);
    QCOMPARE(lda.lastError, -2301);
    QVERIFY(!lda.lastMessage.isEmpty());
}

void TestTraining::pairwiseDiscriminant()
{
    const Blobs b = blobs(8, {50, 70, 60}, 3.0f, 31);
    const auto set = deviceSet(b);
    VexaAFPipelineM11 pairs;
    // train returns a raw pointer that the caller owns, here at once put into a unique_ptr. Null
    // means failure, with the reason in lastError of the trainer, as pairwiseSingular checks.
    std::unique_ptr<VexaAFPipelineM1> E(pairs.train(*set, 4.0f));
    QVERIFY(E);
    // One output for each unordered pair of classes: k classes give k (k - 1) / 2, so 3 here.
    QCOMPARE(E->outputCount, 3);
    QCOMPARE(E->weights.dims(), vx::Dims(8, 3));
    QTemporaryDir dir;
    oracle::writeFloats(dir.filePath("x.f32"), b.data);
    oracle::writeBytes(dir.filePath("l.u8"), b.labels);
    // For each pair, in the order (0,1), (0,2), (1,2), the samples of the two classes alone are
    // projected to 4 components and one discriminant direction v is found there. Both steps are
    // then folded into a single affine map of the input: weights P v and offset o v - z v. The
    // order of the pairs is the order of the output columns.
    runOracle(dir,
              QStringLiteral("X = f('x.f32', 8, 180); l = np.fromfile('l.u8', dtype=np.uint8)\n"
                             "W = []; B = []\n"
                             "for i, j in [(0, 1), (0, 2), (1, 2)]:\n"
                             "    Xp = X[:, (l == i) | (l == j)]; lp = l[(l == i) | (l == j)]; m = Xp.mean(axis=1)\n"
                             "    P = np.linalg.svd(np.cov(Xp))[0][:, :4]; o = -(m @ P)\n"
                             "    Z = P.T @ Xp + o[:, None]; z = Z.mean(axis=1)\n"
                             "    Sb = np.zeros((4, 4)); Sw = np.zeros((4, 4))\n"
                             "    for c in (i, j):\n"
                             "        Zc = Z[:, lp == c]; p = Zc.shape[1] / Z.shape[1]; mu = Zc.mean(axis=1) - z\n"
                             "        Sb += p * np.outer(mu, mu); Sw += p * np.cov(Zc)\n"
                             "    v = np.linalg.svd(np.linalg.inv(Sw) @ Sb)[0][:, 0]\n"
                             "    W.append(P @ v); B.append(o @ v - z @ v)\n"
                             "w('w.f32', np.array(W).T); w('b.f32', np.array(B)[None, :])\n"));
    const std::vector<float> got = E->weights.host<float>(), want = oracle::readFloats(dir.filePath("w.f32"));
    QVERIFY2(signFreeDifference(got, want, 8, 3) < 1e-3, "pairwise directions");
    const std::vector<float> off = E->offsets.host<float>(), wantOff = oracle::readFloats(dir.filePath("b.f32"));
    // The sign is taken from the weight column and applied to the offset, so this also checks that
    // the two belong together: an offset with the wrong sign for its direction fails.
    for (int q = 0; q < 3; ++q) {
        double dot = 0;
        for (int r = 0; r < 8; ++r)
            dot += double(got[size_t(q * 8 + r)]) * want[size_t(q * 8 + r)];
        const float s = dot < 0 ? -1.0f : 1.0f;
        QVERIFY(std::fabs(off[size_t(q)] - s * wantOff[size_t(q)]) < 1e-3f * (1 + std::fabs(off[q])));
    }

    // Two classes give one output; one class none.
    const auto two = deviceSet(blobs(8, {40, 40}, 3.0f, 2));
    std::unique_ptr<VexaAFPipelineM1> E2(pairs.train(*two, 4.0f));
    QVERIFY(E2);
    QCOMPARE(E2->outputCount, 1);
    // No pair at all is not a failure: the result is a stage with 0 outputs, not null.
    const auto one = deviceSet(blobs(8, {40}, 3.0f, 2));
    std::unique_ptr<VexaAFPipelineM1> E1(pairs.train(*one, 4.0f));
    QVERIFY(E1);
    QCOMPARE(E1->outputCount, 0);
}

void TestTraining::clustering()
{
    const Blobs b = blobs(3, {101}, 4.0f, 41, 2.0f);
    const vx::Array X(vx::Dims(3, b.n), b.data.data());
    // The clustering starts from the first samples of a random permutation. Drawing that
    // permutation here and seeding again with the same number before clusterSamples gives the
    // script the same start. Any other draw between the second setSeed and the clustering would
    // break the match.
    vx::setSeed(99);
    const std::vector<uint32_t> order = randomPermutation(X, 1).as(vx::DType::u32).host<uint32_t>();
    VexaAFPipelineM4 stage;
    // Starts at -1 so that the 0 expected for convergence proves that the function wrote it.
    int state = -1;
    vx::setSeed(99);
    const std::vector<float> centres = clusterSamples(&stage, X, 6, 100, &state).host<float>();
    QCOMPARE(state, 0);
    QTemporaryDir dir;
    oracle::writeFloats(dir.filePath("x.f32"), b.data);
    // The exchange files carry float32, which holds sample numbers exactly up to 2^24; the script
    // turns them back into integers.
    std::vector<float> orderF(order.begin(), order.end());
    oracle::writeFloats(dir.filePath("o.f32"), orderF);
    // The same k-means in float64: same start, 2 percent rule (ceil(0.02 x 101) = 3), dead centres dropped.
    runOracle(dir, QStringLiteral("X = f('x.f32', 3, 101); order = np.fromfile('o.f32', dtype=np.float32).astype(int)\n"
                                  "C = X[:, order[:6]].copy(); alive = np.ones(6, bool); prev = np.zeros(101, int)\n"
                                  "thr = int(np.ceil(np.float32(0.02) * np.float32(101)))\n"
                                  "for it in range(100):\n"
                                  "    d = ((X[:, :, None] - C[:, None, :]) ** 2).sum(axis=0); d[:, ~alive] = np.inf\n"
                                  "    a = d.argmin(axis=1); changed = (a != prev).sum(); conv = changed <= thr\n"
                                  "    if not conv: prev = a\n"
                                  "    for j in range(6):\n"
                                  "        if (a == j).any(): C[:, j] = X[:, a == j].mean(axis=1)\n"
                                  "        else: alive[j] = False\n"
                                  "    if conv: break\n"
                                  "w('c.f32', C[:, alive])\n"));
    compareClose(centres, oracle::readFloats(dir.filePath("c.f32")), 1e-4, "centre");
}

void TestTraining::clusteringLimits()
{
    const Blobs b = blobs(3, {100, 40}, 4.0f, 43, 2.0f);
    const auto set = deviceSet(b);
    {
        // One iteration is the limit, even when it converges there.
        VexaAFPipelineM4 stage;
        // State 2 stands for the iteration limit, against 0 for convergence in the test above.
        int state = -1;
        vx::setSeed(1);
        clusterSamples(&stage, set->data, 4, 1, &state);
        QCOMPARE(state, 2);
        QCOMPARE(stage.lastError, -2403);
        QCOMPARE(stage.lastMessage, QStringLiteral("Maximum number of iterations reached."));
    }
    {
        VexaAFPipelineM4 stage;
        vx::setSeed(1);
        // Class 1 has 40 samples, so 41 prototypes are one too many; the case below asks for 40
        // and must succeed.
        QCOMPARE(stage.train(*set, {100, 41}), -2401);
        QCOMPARE(stage.lastMessage, QStringLiteral("Too few samples available."));
    }
    {
        // As many prototypes as samples: one per sample.
        VexaAFPipelineM4 stage;
        vx::setSeed(1);
        QCOMPARE(stage.train(*set, {3, 40}), 0);
        QCOMPARE(stage.classPrototypeCounts, std::vector<int32_t>({3, 40}));
        // 3 + 40 prototypes: with one prototype for each sample of class 1 none may be dropped.
        QCOMPARE(stage.prototypes.dims(1), int64_t(43));
        const std::vector<uint8_t> cls = stage.prototypeClasses.host<uint8_t>();
        QCOMPARE(int(std::count(cls.begin(), cls.end(), uint8_t(1))), 40);
    }
    {
        // Equal distance to two prototypes goes to the lower index.
        VexaAFPipelineM4 stage;
        // Two prototypes, at (0, 0) and (2, 0), stored one per column.
        const float p[] = {0, 0, 2, 0};
        stage.prototypes = vx::Array(vx::Dims(2, 2), p);
        // Point (1, 0) has squared distance 1 to both prototypes and (1, 5) has 26 to both, so
        // both go to index 0. Point (3, 0) has 9 against 1 and goes to index 1.
        const float x[] = {1, 0, 1, 5, 3, 0};
        QCOMPARE(stage.assign(vx::Array(vx::Dims(2, 3), x)).host<float>(), std::vector<float>({0, 0, 1}));
    }
}

void TestTraining::rbfLayer()
{
    const Blobs b = blobs(3, {80, 70}, 3.0f, 51);
    const auto set = deviceSet(b);
    VexaAFPipelineM5 layer;
    vx::setSeed(5);
    QCOMPARE(layer.train(*set, {3, 2}), 0);
    // 3 + 2 prototypes, none dropped. The script below has the 5 written into it, so this must
    // hold before it runs.
    QCOMPARE(layer.prototypeCount, 5);
    // One row for the constant term and one for each of the 5 prototypes, by one column per class.
    QCOMPARE(layer.outputWeights.dims(), vx::Dims(6, 2));
    QTemporaryDir dir;
    oracle::writeFloats(dir.filePath("x.f32"), b.data);
    oracle::writeBytes(dir.filePath("l.u8"), b.labels);
    // The script takes the prototypes of the layer as given, so widths and weights are checked
    // independently of how the clustering went.
    oracle::writeFloats(dir.filePath("p.f32"), layer.prototypes.host<float>());
    // A sample belongs to its nearest prototype whatever its class. The width comes from the mean
    // distance s of the members as -1 / (2 s^2), so s = 2 gives -0.125. The weights are the
    // least-squares fit of the activations, with a leading column of ones, to targets of 1 for the
    // own class and 0 for the other.
    runOracle(dir,
              QStringLiteral("X = f('x.f32', 3, 150); l = np.fromfile('l.u8', dtype=np.uint8); P = f('p.f32', 3, 5)\n"
                             "d2 = ((X[:, :, None] - P[:, None, :]) ** 2).sum(axis=0); a = d2.argmin(axis=1)\n"
                             "sig = np.array([np.sqrt(d2[a == k, k]).mean() for k in range(5)])\n"
                             "wid = -1 / (2 * sig ** 2)\n"
                             "Phi = np.hstack([np.ones((150, 1)), np.exp(d2 * wid[None, :])])\n"
                             "T = np.stack([(l == c).astype(float) for c in range(2)], axis=1)\n"
                             "print(np.linalg.matrix_rank(Phi))\n"
                             "w('wid.f32', wid[:, None]); w('ow.f32', np.linalg.lstsq(Phi, T, rcond=None)[0])\n"
                             "w('n.f32', np.bincount(a, minlength=5)[:, None])\n"));
    compareClose(layer.widths.host<float>(), oracle::readFloats(dir.filePath("wid.f32")), 1e-4, "width");
    compareClose(layer.outputWeights.host<float>(), oracle::readFloats(dir.filePath("ow.f32")), 2e-3, "weight");
    const std::vector<float> members = oracle::readFloats(dir.filePath("n.f32"));
    QCOMPARE(std::vector<int32_t>(members.begin(), members.end()), layer.samplesPerPrototype);

    // Two separated classes with one prototype each: outputs near their own class.
    const auto wide = deviceSet(blobs(3, {60, 60}, 30.0f, 52));
    VexaAFPipelineM5 two;
    vx::setSeed(5);
    QCOMPARE(two.train(*wide, {1, 1}), 0);
    std::vector<uint8_t> decisions;
    two.classify(*wide, decisions);
    const std::vector<uint8_t> truth = wide->labels.host<uint8_t>();
    QCOMPARE(decisions, truth);
    const std::vector<float> out = two.transform(wide->data).host<float>();
    double own = 0, other = 0;
    for (int j = 0; j < wide->sampleCount; ++j) {
        // Sample j has its two outputs at 2j and 2j + 1. Index 2j + truth is its own class and 2j
        // + 1 - truth the other: for truth 1 these are 2j + 1 and 2j.
        own += out[size_t(2 * j + truth[size_t(j)])];
        other += out[size_t(2 * j + 1 - truth[size_t(j)])];
    }
    QVERIFY(own / wide->sampleCount > 0.9);
    QVERIFY(other / wide->sampleCount < 0.1);
}

void TestTraining::rbfLayerFailures()
{
    // Every sample sits on its prototype: no width above 0, so no prototype stays. Also where the class mean the
    // clustering works around is inexact, so that prototype and sample differ by rounding alone.
    struct Case {
        const char *what;
        std::vector<float> points; // two bands a point, three points a class
    };
    const std::vector<Case> cases{
        {"one sample a prototype", {0, 0, 5, 0, 10, 0}},
        {"inexact values, one sample a prototype", {0.1f, 1000.3f, 7.7f, 0.3f, 3333.3f, 0.7f}},
    };
    // Class 1 repeats the points of class 0 moved by 100 in the first band. The first case thus
    // becomes (0, 0), (5, 0), (10, 0) and (100, 0), (105, 0), (110, 0).
    for (const Case &c : cases) {
        Blobs b;
        b.bands = 2;
        b.classes = 2;
        for (int cls = 0; cls < 2; ++cls)
            for (size_t i = 0; i + 1 < c.points.size(); i += 2) {
                b.data.push_back(c.points[i] + float(cls) * 100.0f);
                b.data.push_back(c.points[i + 1]);
                b.labels.push_back(uint8_t(cls));
            }
        b.n = int(b.labels.size());
        const auto set = deviceSet(b);
        VexaAFPipelineM5 layer;
        vx::setSeed(3);
        // Three prototypes for three samples a class leave each sample alone on its own prototype.
        // The mean member distance is 0, for which -1 / (2 s^2) has no value.
        const int code = layer.train(*set, {3, 3});
        QVERIFY2(
            code == -2501,
            qPrintable(QStringLiteral("%1: %2 with %3 prototypes").arg(c.what).arg(code).arg(layer.prototypeCount)));
        QCOMPARE(layer.lastMessage, QStringLiteral("-2501: Optimization did not find solution."));
        // Four prototypes for three samples fail already in the clustering. The layer passes the
        // code of that stage on and puts it in front of the message, while the stage's own text,
        // checked in clusteringLimits, has no number.
        VexaAFPipelineM5 few;
        QCOMPARE(few.train(*set, {4, 3}), -2401);
        QCOMPARE(few.lastMessage, QStringLiteral("-2401: Too few samples available."));
    }
}

void TestTraining::algorithms_data()
{
    // The numbers are local to these tests: 0 calls trainProjected, 1 trainProjectedExtra and 2
    // trainDirect. The last takes no search flag, so it has no row with search.
    QTest::addColumn<int>("algorithm");
    QTest::addColumn<bool>("search");
    QTest::addColumn<bool>("preprocess");
    QTest::newRow("projected") << 0 << false << false;
    QTest::newRow("projected with model search") << 0 << true << false;
    QTest::newRow("projected with preprocessing") << 0 << false << true;
    QTest::newRow("projected extra") << 1 << false << false;
    QTest::newRow("projected extra with model search") << 1 << true << false;
    QTest::newRow("direct") << 2 << false << false;
    QTest::newRow("direct with preprocessing") << 2 << false << true;
}

void TestTraining::algorithms()
{
    QFETCH(int, algorithm);
    QFETCH(bool, search);
    QFETCH(bool, preprocess);
    const Blobs b = blobs(40, {300, 250, 200}, 1.2f, 61);
    const auto host = hostSet(b);
    // The macros return from the lambda only, which is why it hands its classifier out through a
    // reference instead of returning it.
    auto train = [&](std::unique_ptr<VexaClassifier> &c) {
        c = std::make_unique<VexaClassifier>();
        c->inputBandCount = c->sourceBandCount = b.bands;
        // Selects all bands in their own order, 0 to 39.
        std::vector<int32_t> bands(size_t(b.bands));
        std::iota(bands.begin(), bands.end(), 0);
        c->setBandSelection(b.bands, bands.data());
        // Both trainings run in one process, the second after the first has drawn random numbers.
        // They can agree only if training starts its generator anew from randomSeed.
        c->randomSeed = 42;
        if (preprocess)
            QCOMPARE(c->setPreprocessing(true, 0, 5), 0);
        const int code = algorithm == 0   ? c->trainProjected(host.get(), 30, search)
                         : algorithm == 1 ? c->trainProjectedExtra(host.get(), 30, search)
                                          : c->trainDirect(host.get());
        QVERIFY2(code == 0, qPrintable(QStringLiteral("%1: %2").arg(code).arg(c->lastMessage)));
    };
    std::unique_ptr<VexaClassifier> c, again;
    train(c);
    train(again);
    // The weights are dereferenced below, so the operating points and a current entry among them
    // must exist first.
    QVERIFY(c->roc && c->roc->currentWeights());
    std::vector<uint8_t> codes(size_t(b.n));
    c->classifyDataSet(host.get(), c->roc->currentWeights(), codes.data(), b.n);
    int right = 0;
    for (int j = 0; j < b.n; ++j)
        right += codes[size_t(j)] == b.labels[size_t(j)];
    // Integer arithmetic: 750 x 95 / 100 gives 712, so at least 712 of the 750 training samples
    // must be right.
    QVERIFY2(right >= b.n * 95 / 100, qPrintable(QStringLiteral("%1 of %2 right").arg(right).arg(b.n)));

    // One threshold for each of the 3 classes, and 100 rejection levels a class in the table.
    QCOMPARE(c->rejectionThresholds.size(), size_t(3));
    QCOMPARE(c->rejectionTable.size(), size_t(300));
    QCOMPARE(c->prototypeCounts.size(), 3);
    // The direct algorithm has an affine stage only when preprocessing needs one. The projected
    // ones always fold their steps into one: 40 bands in, classes - 1 = 2 discriminant outputs
    // out, and with the extra variant 3 more for the three pairs of classes.
    if (algorithm == 2) {
        QCOMPARE(bool(c->affine), preprocess);
    } else {
        QVERIFY(c->affine && c->projection);
        QCOMPARE(c->affine->inputCount, 40);
        QCOMPARE(c->affine->outputCount, algorithm == 1 ? 2 + 3 : 2);
    }
    // The same seed gives the same classifier.
    QCOMPARE(c->prototypeCounts, again->prototypeCounts);
    // Compared for exact equality, without a tolerance: the same seed must reproduce every bit.
    QCOMPARE(c->rbf->prototypes.host<float>(), again->rbf->prototypes.host<float>());
    QCOMPARE(c->rbf->outputWeights.host<float>(), again->rbf->outputWeights.host<float>());
    // Without preprocessing the direct algorithm leaves no affine stage to compare.
    if (c->affine)
        QCOMPARE(c->affine->weights.host<float>(), again->affine->weights.host<float>());
    QCOMPARE(c->roc->current, again->roc->current);
    QCOMPARE(std::vector<float>(c->roc->currentWeights(), c->roc->currentWeights() + 3),
             std::vector<float>(again->roc->currentWeights(), again->roc->currentWeights() + 3));
    QCOMPARE(c->rejectionThresholds, again->rejectionThresholds);
    QVERIFY(c->deviceRbf);
    // Whatever training did in between, the CPU backend must be the active one afterwards.
    QCOMPARE(vx::activeBackend(), int(vx::BackendCPU));
}

void TestTraining::nanRefused_data()
{
    QTest::addColumn<int>("algorithm");
    QTest::addColumn<bool>("search");
    QTest::newRow("projected") << 0 << false;
    // With the search the subset drawn for it meets the NaN first. The refusal must still carry
    // -3002 and not the -3001 of a search that found no solution.
    QTest::newRow("projected, found by the model search") << 0 << true;
    QTest::newRow("projected extra") << 1 << false;
    QTest::newRow("direct") << 2 << false;
}

void TestTraining::nanRefused()
{
    QFETCH(int, algorithm);
    QFETCH(bool, search);
    Blobs b = blobs(10, {60, 60}, 2.0f, 71);
    // Every sample of class 0 carries a NaN, so any subset sees one.
    for (int j = 0; j < 60; ++j)
        b.data[size_t(j * 10 + 4)] = std::nanf("");
    const auto host = hostSet(b);
    VexaClassifier c;
    const int code = algorithm == 0   ? c.trainProjected(host.get(), 30, search)
                     : algorithm == 1 ? c.trainProjectedExtra(host.get(), 30, search)
                                      : c.trainDirect(host.get());
    QCOMPARE(code, -3002);
    QCOMPARE(c.lastError, -3002);
    QCOMPARE(c.lastMessage, QStringLiteral("Training set contains NaN values"));
}

void TestTraining::modelSearchFewSamples()
{
    // 8 samples of class 0 put 4 in the search subset: only 3 prototypes fit. With 4 samples none fits.
    const auto enough = hostSet(blobs(10, {8, 100, 100}, 3.0f, 81));
    VexaClassifier c;
    // Class 0 starts at 10 prototypes, more than the subset can support, so the 3 checked below
    // must come from the search.
    c.prototypeCounts = {10, 3, 3};
    // modelSearch is called directly here, so the generator is seeded through vx and not through
    // randomSeed.
    vx::setSeed(1);
    QCOMPARE(c.modelSearch(enough.get(), 30), 0);
    QCOMPARE(c.prototypeCounts[0], 3);
    const auto few = hostSet(blobs(10, {4, 100, 100}, 3.0f, 81));
    VexaClassifier d;
    d.prototypeCounts = {10, 3, 3};
    vx::setSeed(1);
    QCOMPARE(d.modelSearch(few.get(), 30), -3001);
    QCOMPARE(d.lastMessage, QStringLiteral("No solution found"));
}

void TestTraining::pairwiseSingular()
{
    // Every sample equals its class mean: the pair's within-class scatter is zero.
    Blobs b = blobs(4, {30, 30}, 2.0f, 6, 0.0f);
    const auto set = deviceSet(b);
    VexaAFPipelineM11 pairs;
    // Two different class centres still give the projection one direction to work with; it is the
    // discriminant inside the pair that cannot be solved, so the result is null, unlike the empty
    // stage for a single class.
    std::unique_ptr<VexaAFPipelineM1> E(pairs.train(*set, 3.0f));
    QVERIFY(!E);
    QCOMPARE(pairs.lastError, -2601);
    QVERIFY(!pairs.lastMessage.isEmpty());
}

void TestTraining::pseudoInverse()
{
    // A symmetric 5 x 5 matrix of rank 3, as a rank-deficient normal matrix would be.
    vx::setSeed(17);
    // A 5 x 3 factor multiplied by its own transpose gives a symmetric 5 x 5 matrix of rank at
    // most 3.
    const vx::Array B = vx::randn(vx::Dims(5, 3));
    const vx::Array A = vx::matmulNT(B, B);
    // Confirms the rank before it is passed to solveLeastSquares as 3; a draw of lower rank would
    // make the comparison meaningless.
    QCOMPARE(vx::rank(A, 1e-5), int64_t(3));
    QTemporaryDir dir;
    oracle::writeFloats(dir.filePath("a.f32"), A.host<float>());
    // Singular values under 1e-4 of the largest are dropped. The two that should be zero hold only
    // float rounding, and their reciprocals would otherwise dominate the inverse.
    runOracle(dir, QStringLiteral("A = f('a.f32', 5, 5); w('p.f32', np.linalg.pinv(A, rcond=1e-4))\n"));
    compareClose(solveLeastSquares(A, 3).host<float>(), oracle::readFloats(dir.filePath("p.f32")), 1e-3, "pinv");
}

void TestTraining::progressSequence()
{
    const auto host = hostSet(blobs(40, {120, 120, 120}, 2.0f, 91));
    VexaClassifier c;
    c.randomSeed = 3;
    // The spy must be connected before training starts, since it records only signals sent from
    // then on. Argument 0 is the text and argument 1 the percentage.
    QSignalSpy spy(&c, &VexaClassifier::progressChanged);
    QCOMPARE(c.trainProjected(host.get(), 30, true), 0);
    QStringList seen;
    for (const QList<QVariant> &args : spy)
        seen << QStringLiteral("%1 %2").arg(args.at(0).toString()).arg(args.at(1).toInt());
    // The search reports 12 steps after its start: 8, 17, 25, 33, 42, 50, 58, 67, 75, 83, 92, 100.
    // The whole sequence is compared, so a repeated, missing or reordered report fails.
    QStringList want = {"Training... 0", "Model search... 0"};
    for (int j = 1; j <= 12; ++j)
        want << QStringLiteral("Model search... %1").arg(int(std::round(100.0 * j / 12)));
    // Texts are matched exactly: the three entries from 40 to 66 have a blank before the dots, the
    // others have none.
    want << "Training... 10"
         << "Training... 20"
         << "Training... 30"
         << "Training... 40"
         << "Training ... 40"
         << "Training ... 53"
         << "Training ... 66"
         << "Training... 80"
         << "Training... 90"
         << "Done. 100";
    QCOMPARE(seen, want);
}

void TestTraining::retraining()
{
    const auto host = hostSet(blobs(20, {100, 100, 100}, 2.0f, 93));
    VexaClassifier c;
    c.prototypeCounts = {4, 6}; // not one per class: every class starts from 10
    QCOMPARE(c.trainProjected(host.get(), 30, false), 0);
    QCOMPARE(c.prototypeCounts, QVector<int32_t>({10, 10, 10}));
    QCOMPARE(c.rejectionLevelCount, 100);
    // Written as the product and not as 1.0f, because float rounding may keep the two apart and
    // the comparison of the levels is meant to be exact here.
    QCOMPARE(c.rejectionLevels[99], 99.0f * (1.0f / 99.0f));
    c.setClassRejectionLevel(1, 20);
    // Now one entry for each of the three classes, so the next training must take the counts as
    // they are instead of resetting them to 10.
    c.prototypeCounts = {4, 6, 8};
    // Used only for comparing addresses and never dereferenced, because the training with search
    // further down replaces the object.
    VexaROC *kept = c.roc;
    QSignalSpy messages(&c, &VexaClassifier::displayMessage);
    QCOMPARE(c.trainProjected(host.get(), 30, false), 0);
    // Without the search the operating points, the counts and the chosen rejection levels survive.
    QCOMPARE(c.roc, kept);
    QCOMPARE(c.prototypeCounts, QVector<int32_t>({4, 6, 8}));
    // 4 + 6 + 8 = 18 is an upper limit: clustering drops prototypes that lose all their samples.
    QCOMPARE(c.rbf->prototypeCount <= 18, true);
    QCOMPARE(c.rejectionLevelIndex[1], 20);
    // The table is laid out class by class with 100 levels each, so level 20 of class 1 is at 1 *
    // 100 + 20. The threshold must be read anew from the table of the second training.
    QCOMPARE(c.rejectionThresholds[1], c.rejectionTable[size_t(100 + 20)]);
    QCOMPARE(c.trainProjected(host.get(), 30, true), 0);
    QVERIFY(c.roc != kept);
    // The spy was connected after the first training, so this covers the two later ones, including
    // the one that makes new operating points.
    QCOMPARE(messages.count(), 0);
    // The direct algorithm announces only operating points it makes anew.
    VexaClassifier d;
    QSignalSpy direct(&d, &VexaClassifier::displayMessage);
    QCOMPARE(d.trainDirect(host.get()), 0);
    QCOMPARE(d.trainDirect(host.get()), 0);
    // The first training makes the operating points and announces them; the second keeps them and
    // stays silent.
    QCOMPARE(direct.count(), 1);
    QCOMPARE(direct.at(0).at(0).toString(), QStringLiteral("ROC created"));
}

void TestTraining::foregroundFlags_data()
{
    QTest::addColumn<QVector<bool>>("flags");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("useForeground");
    // No flag set counts as all foreground, so the bytes are all 1. useForeground is expected only
    // for a real mixture, since with all classes on one side there is nothing to separate. The
    // length is given to QByteArray because the row below contains a zero byte, which would
    // otherwise end the string.
    QTest::newRow("none set") << QVector<bool>{false, false, false} << QByteArray("\x01\x01\x01", 3) << false;
    QTest::newRow("one background") << QVector<bool>{true, false, true} << QByteArray("\x01\x00\x01", 3) << true;
    QTest::newRow("all foreground") << QVector<bool>{true, true, true} << QByteArray("\x01\x01\x01", 3) << false;
}

void TestTraining::foregroundFlags()
{
    QFETCH(QVector<bool>, flags);
    QFETCH(QByteArray, expected);
    QFETCH(bool, useForeground);
    const auto host = hostSet(blobs(6, {40, 40, 40}, 3.0f, 95));
    // Replaces the all-true list from hostSet before training reads it.
    host->classForeground = flags;
    VexaClassifier c;
    QCOMPARE(c.trainDirect(host.get()), 0);
    QCOMPARE(c.foregroundFlags, expected);
    QCOMPARE(c.useForeground, useForeground);
}

void TestTraining::fewDimensionsSkipDiscriminant()
{
    // 40 classes and 30 projected dimensions: the projection alone is the affine stage.
    std::vector<int> perClass(40, 60);
    const auto host = hostSet(blobs(45, perClass, 3.0f, 97));
    VexaClassifier c;
    // One entry a class, so the counts are kept; a list of another length would be reset to 10
    // prototypes for each of the 40 classes.
    c.prototypeCounts = QVector<int32_t>(40, 1);
    QCOMPARE(c.trainProjected(host.get(), 30, false), 0);
    // 40 classes would give 39 discriminant directions, more than the 30 dimensions left by the
    // projection. The stage is therefore not made, and the affine weights must equal those of the
    // projection bit by bit.
    QVERIFY(!c.discriminant);
    QCOMPARE(c.affine->outputCount, 30);
    QCOMPARE(c.affine->weights.host<float>(), c.projection->weights.host<float>());
}

void TestTraining::smoothSpectra_data()
{
    QTest::addColumn<int>("algorithm");
    QTest::addColumn<bool>("search");
    QTest::newRow("projected") << 0 << false;
    QTest::newRow("projected with model search") << 0 << true;
    QTest::newRow("projected extra") << 1 << false;
}

void TestTraining::smoothSpectra()
{
    // Smooth spectra with relative noise 1e-4: the reciprocal condition number of the within-class scatter lies
    // far below float precision, yet the scatter is invertible. Training must accept them and classify held-out
    // spectra at least as well as a float64 linear discriminant does on the same split.
    QFETCH(int, algorithm);
    QFETCH(bool, search);
    const Blobs all = spectraOfCounts({600, 600, 600}, 0.07f, 1.0f, 1e-4f, false, 7);
    // Even samples train and odd ones test: 900 each, 300 a class. The class shift of 0.07 is 3.5
    // times the deviation of 0.02 in depth, so the classes can be told apart.
    const Blobs train = half(all, 0), test = half(all, 1);
    const auto host = hostSet(train), held = hostSet(test);
    VexaClassifier c;
    c.inputBandCount = c.sourceBandCount = train.bands;
    std::vector<int32_t> bands(size_t(train.bands));
    std::iota(bands.begin(), bands.end(), 0);
    c.setBandSelection(train.bands, bands.data());
    c.randomSeed = 42;
    const int code =
        algorithm == 0 ? c.trainProjected(host.get(), 30, search) : c.trainProjectedExtra(host.get(), 30, search);
    QVERIFY2(code == 0, qPrintable(QStringLiteral("%1: %2").arg(code).arg(c.lastMessage)));
    std::vector<uint8_t> codes(size_t(test.n));
    // The classifier has not seen these samples; accuracy on the training half would say little
    // about an inverse ruined by rounding.
    c.classifyDataSet(held.get(), c.roc->currentWeights(), codes.data(), test.n);
    int right = 0;
    for (int j = 0; j < test.n; ++j)
        right += codes[size_t(j)] == test.labels[size_t(j)];

    QTemporaryDir dir;
    oracle::writeFloats(dir.filePath("a.f32"), train.data);
    oracle::writeBytes(dir.filePath("la.u8"), train.labels);
    oracle::writeFloats(dir.filePath("b.f32"), test.data);
    oracle::writeBytes(dir.filePath("lb.u8"), test.labels);
    QByteArray out;
    QString err;
    // Calls the oracle directly because the answer is read from standard output. The local reader
    // does not transpose: scikit-learn wants one sample a row, which is the order the file already
    // has.
    QVERIFY2(oracle::run(dir.path(),
                         QStringLiteral("import numpy as np\n"
                                        "from sklearn.discriminant_analysis import LinearDiscriminantAnalysis\n"
                                        "r = lambda n: np.fromfile(n, dtype=np.float32).reshape(-1, 224)\n"
                                        "l = lambda n: np.fromfile(n, dtype=np.uint8)\n"
                                        "m = LinearDiscriminantAnalysis().fit(r('a.f32').astype(float), l('la.u8'))\n"
                                        "print(int((m.predict(r('b.f32').astype(float)) == l('lb.u8')).sum()))\n"),
                         &out, &err),
             qPrintable(err));
    const int reference = out.trimmed().toInt();
    // Chance would give about 300 of 900, so a reference above 450 shows that the oracle works. It
    // also catches output that is no number, for which toInt gives 0 and the comparison below
    // would pass with any result.
    QVERIFY2(reference > test.n / 2, "the discriminant oracle must find the classes");
    QVERIFY2(right >= reference,
             qPrintable(
                 QStringLiteral("%1 of %2 right, the float64 discriminant %3").arg(right).arg(test.n).arg(reference)));
}

void TestTraining::nearestOnRawCounts()
{
    // Raw 16-bit counts (|x|^2 near 1e9): the nearest prototype, the k-means centres and the widths and counts
    // of the RBF layer must be those of a float64 brute force, not of a float32 expansion of the distance.
    const Blobs b = spectraOfCounts({800, 700}, 0.002f, 0.01f, 3e-4f, true, 11);
    // Expanding the distance to |x|^2 - 2 x p + |p|^2 subtracts numbers near 1e9, where
    // neighbouring float32 values are 64 apart. The noise here is only about one count a band, so
    // such an error can change which prototype is nearest.
    const auto set = deviceSet(b);
    VexaAFPipelineM5 layer;
    vx::setSeed(8);
    QCOMPARE(layer.train(*set, {12, 10}), 0);
    const VexaAFPipelineM4 &placed = *layer.prototypeStage;
    // At most 12 + 10 = 22, fewer if clustering dropped some, so the script gets P as an argument
    // instead of a fixed number.
    const int64_t P = placed.prototypes.dims(1);
    QCOMPARE(layer.prototypeCount, int32_t(P));
    // Clustering of class 1 alone, from the start the seed gives.
    const Blobs one = [&] {
        Blobs o;
        o.bands = b.bands;
        o.classes = 1;
        // Samples are in class order, so class 1 begins after the 800 samples of class 0; the
        // script cuts the same block with X[:, 800:].
        o.data.assign(b.data.begin() + int64_t(800) * b.bands, b.data.end());
        o.labels.assign(700, 0);
        o.n = 700;
        return o;
    }();
    const vx::Array X1(vx::Dims(one.bands, one.n), one.data.data());
    // Same device as in clustering: draw the permutation, then seed again so that clusterSamples
    // starts from its first 8 entries.
    vx::setSeed(99);
    const std::vector<uint32_t> order = randomPermutation(X1, 1).as(vx::DType::u32).host<uint32_t>();
    VexaAFPipelineM4 stage;
    int state = -1;
    vx::setSeed(99);
    const std::vector<float> centres = clusterSamples(&stage, X1, 8, 100, &state).host<float>();
    QCOMPARE(state, 0);

    QTemporaryDir dir;
    oracle::writeFloats(dir.filePath("x.f32"), b.data);
    oracle::writeFloats(dir.filePath("p.f32"), placed.prototypes.host<float>());
    oracle::writeFloats(dir.filePath("o.f32"), std::vector<float>(order.begin(), order.end()));
    // Besides the nearest prototype the script writes how much farther the second nearest is,
    // relative to the nearest squared distance, to tell real errors from ties. The k-means part
    // follows the script in clustering; with 700 samples its threshold is ceil(0.02 x 700) = 14
    // changes.
    runOracle(dir, QStringLiteral("n, P = %1, %2\n"
                                  "X = f('x.f32', 224, n); Pr = f('p.f32', 224, P)\n"
                                  "d2 = ((X[:, :, None] - Pr[:, None, :]) ** 2).sum(axis=0)\n"
                                  "a = d2.argmin(axis=1); s = np.sort(d2, axis=1)\n"
                                  "w('a.f32', a[:, None]); w('gap.f32', ((s[:, 1] - s[:, 0]) / s[:, 0])[:, None])\n"
                                  "sig = np.array([np.sqrt(d2[a == k, k]).mean() for k in range(P)])\n"
                                  "w('wid.f32', (-1 / (2 * sig ** 2))[:, None])\n"
                                  "w('cnt.f32', np.bincount(a, minlength=P)[:, None])\n"
                                  "X1 = X[:, 800:]; order = np.fromfile('o.f32', dtype=np.float32).astype(int)\n"
                                  "C = X1[:, order[:8]].copy(); alive = np.ones(8, bool); prev = np.zeros(700, int)\n"
                                  "thr = int(np.ceil(np.float32(0.02) * np.float32(700)))\n"
                                  "for it in range(100):\n"
                                  "    d = ((X1[:, :, None] - C[:, None, :]) ** 2).sum(axis=0); d[:, ~alive] = np.inf\n"
                                  "    c = d.argmin(axis=1); conv = (c != prev).sum() <= thr\n"
                                  "    if not conv: prev = c\n"
                                  "    for j in range(8):\n"
                                  "        if (c == j).any(): C[:, j] = X1[:, c == j].mean(axis=1)\n"
                                  "        else: alive[j] = False\n"
                                  "    if conv: break\n"
                                  "w('c.f32', C[:, alive])\n")
                       .arg(b.n)
                       .arg(P));
    const std::vector<float> nearest = placed.assign(set->data).host<float>();
    const std::vector<float> want = oracle::readFloats(dir.filePath("a.f32"));
    const std::vector<float> gap = oracle::readFloats(dir.filePath("gap.f32"));
    QCOMPARE(nearest.size(), want.size());
    int exact = 0;
    for (size_t j = 0; j < want.size(); ++j) {
        exact += nearest[j] == want[j];
        // Only a float-level tie may go either way.
        QVERIFY2(nearest[j] == want[j] || gap[j] < 1e-5f,
                 qPrintable(QStringLiteral("sample %1: prototype %2, nearest %3 (%4 nearer)")
                                .arg(j)
                                .arg(nearest[j])
                                .arg(want[j])
                                .arg(gap[j])));
    }
    // Ties are tolerated one by one above, but not in number: 1500 x 99 / 100 = 1485, so at least
    // 1486 samples must match exactly.
    QVERIFY(exact > b.n * 99 / 100);
    compareClose(layer.widths.host<float>(), oracle::readFloats(dir.filePath("wid.f32")), 1e-4, "width");
    const std::vector<float> members = oracle::readFloats(dir.filePath("cnt.f32"));
    // Member counts must match exactly, so a tie decided the other way between two prototypes
    // would show up here.
    QCOMPARE(layer.samplesPerPrototype, std::vector<int32_t>(members.begin(), members.end()));
    // For a centre value of 3000 counts the tolerance comes to about 0.03 counts.
    compareClose(centres, oracle::readFloats(dir.filePath("c.f32")), 1e-5, "centre");
}

// Runs with a core application only, so no display is needed. The class with Q_OBJECT is declared
// in this source file, which is why its moc file is included below, after the declaration.
QTEST_GUILESS_MAIN(TestTraining)
#include "tst_training.moc"
