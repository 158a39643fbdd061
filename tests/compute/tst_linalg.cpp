/*
 * Checks matrix products, inverse, singular values, rank and pseudo-inverse against references
 * that do not depend on the library's own solvers: a plain triple loop, results worked by hand,
 * and identities such as A P A = A. Matrices are column-major, so the literal lists read column by
 * column. Numeric results go through maxDiff, with wider tolerances for f32 than for f64. Random
 * inputs follow a fixed seed.
 */
#include <QtTest>

#include "compute/VexaArrayOps.h"
#include "compute/VexaComputeException.h"
#include "support/ArrayTestUtil.h"

#include <cmath>

using vx::Array;
using vx::Dims;
using vx::DType;

namespace {

// Naive column-major product of op(a) * op(b).
std::vector<double> naiveProduct(const Array &a, const Array &b, bool ta, bool tb)
{
    // Both operands are read as doubles, so the reference for an f32 product carries less rounding
    // error than the product under test.
    const std::vector<double> va = valuesOf(a), vb = valuesOf(b);
    // The stored row counts are the distance between columns, and stay so when an operand is read
    // transposed.
    const int64_t ar = a.dims(0), br = b.dims(0);
    // The product is m x k times k x n after transposing: for TN with 8x3 and 8x5, m = 3, k = 8
    // and n = 5.
    const int64_t m = ta ? a.dims(1) : a.dims(0), k = ta ? a.dims(0) : a.dims(1);
    const int64_t n = tb ? b.dims(0) : b.dims(1);
    std::vector<double> c(size_t(m * n), 0.0);
    for (int64_t j = 0; j < n; ++j)
        for (int64_t i = 0; i < m; ++i) {
            double s = 0;
            // Element (i, p) of a lies at p * ar + i, and transposed at i * ar + p: with ar = 8, i
            // = 2 and p = 5 that is 21. For k = 0 the sum stays 0.
            for (int64_t p = 0; p < k; ++p)
                s += (ta ? va[size_t(i * ar + p)] : va[size_t(p * ar + i)]) *
                     (tb ? vb[size_t(p * br + j)] : vb[size_t(j * br + p)]);
            c[size_t(j * m + i)] = s;
        }
    return c;
}

// Largest absolute difference between two lists. Lists of unequal length start at 1e300, beyond
// any tolerance used here, while the loop stays within the shorter one.
double maxDiff(const std::vector<double> &x, const std::vector<double> &y)
{
    double d = x.size() == y.size() ? 0.0 : 1e300;
    for (size_t i = 0; i < x.size() && i < y.size(); ++i)
        d = std::max(d, std::abs(x[i] - y[i]));
    return d;
}

} // namespace

class TstLinalg : public QObject {
    Q_OBJECT
private slots:
    void productsMatchNaiveLoops_data();
    void productsMatchNaiveLoops();
    void productsRefuseBadOperands();
    void inverseOfRegularAndSingular();
    void svdReconstructsDescending();
    void rankAndPinverseUseAbsoluteTolerances();
};

void TstLinalg::productsMatchNaiveLoops_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<Dims>("da");
    QTest::addColumn<Dims>("db");
    QTest::addColumn<DType>("type");
    QTest::newRow("NN f32") << "NN" << Dims(5, 7) << Dims(7, 3) << DType::f32;
    QTest::newRow("NN f64") << "NN" << Dims(5, 7) << Dims(7, 3) << DType::f64;
    // Dims(6) counts as a 6x1 column, so the result is 4x1.
    QTest::newRow("NN matrix-vector") << "NN" << Dims(4, 6) << Dims(6) << DType::f32;
    QTest::newRow("NN row-column") << "NN" << Dims(1, 6) << Dims(6, 1) << DType::f32;
    // The operands share their 8 rows, the samples, and the result is 3x5.
    QTest::newRow("TN samples as columns") << "TN" << Dims(8, 3) << Dims(8, 5) << DType::f32;
    QTest::newRow("TN f64") << "TN" << Dims(8, 3) << Dims(8, 5) << DType::f64;
    QTest::newRow("NT") << "NT" << Dims(4, 6) << Dims(3, 6) << DType::f32;
    // The shared second dimension is 1, so two vectors give their 4x3 outer product.
    QTest::newRow("NT vector outer") << "NT" << Dims(4) << Dims(3) << DType::f64;
}

void TstLinalg::productsMatchNaiveLoops()
{
    QFETCH(QString, variant);
    QFETCH(Dims, da);
    QFETCH(Dims, db);
    QFETCH(DType, type);
    vx::setSeed(3);
    // Drawn in f64 and then cast, so rows of equal shape test the same numbers in both precisions.
    // Subtracting 0.5 gives both signs.
    const Array a = (vx::randu(da, DType::f64) - 0.5).as(type);
    const Array b = (vx::randu(db, DType::f64) - 0.5).as(type);
    Array c;
    if (variant == "NN")
        c = vx::matmul(a, b);
    else if (variant == "TN")
        c = vx::matmulTN(a, b);
    else
        c = vx::matmulNT(a, b);
    QCOMPARE(c.type(), type);
    const bool ta = variant == "TN", tb = variant == "NT";
    QCOMPARE(c.dims(), Dims(ta ? da[1] : da[0], tb ? db[0] : db[1]));
    // Sums of at most eight terms below 0.25 in size leave an f32 error well under 1e-5.
    QVERIFY(maxDiff(valuesOf(c), naiveProduct(a, b, ta, tb)) < (type == DType::f32 ? 1e-5 : 1e-12));
}

void TstLinalg::productsRefuseBadOperands()
{
    const Array a = vx::zeros(Dims(2, 3)), b = vx::zeros(Dims(2, 3));
    // The inner sizes are 3 and 2. The same two operands are valid for matmulTN below, which gives
    // nine zeros.
    QVERIFY_EXCEPTION_THROWN(vx::matmul(a, b), vx::Exception);
    QVERIFY_EXCEPTION_THROWN(vx::matmulNT(a, vx::zeros(Dims(2, 2))), vx::Exception);
    // An integer operand is refused even beside an f32 one; it is not promoted.
    QVERIFY_EXCEPTION_THROWN(vx::matmul(vx::zeros(Dims(2, 2), DType::s32), vx::zeros(Dims(2, 2))), vx::Exception);
    // A third dimension is refused, not treated as a stack of matrices.
    QVERIFY_EXCEPTION_THROWN(vx::matmul(vx::zeros(Dims(2, 2, 2)), vx::zeros(Dims(2, 2))), vx::Exception);
    QCOMPARE(valuesOf(vx::matmulTN(a, b)), std::vector<double>(9, 0.0));
    // Mixed precision promotes to f64.
    QCOMPARE(vx::matmul(vx::identity(2), vx::identity(2, DType::f64)).type(), DType::f64);
    // An empty inner dimension gives zeros, as the sum over nothing.
    QCOMPARE(valuesOf(vx::matmul(Array(Dims(2, 0), DType::f32), Array(Dims(0, 2), DType::f32))),
             std::vector<double>(4, 0.0));
}

void TstLinalg::inverseOfRegularAndSingular()
{
    const Array a = f32(Dims(2, 2), {4, 2, 7, 6}); // [4 7; 2 6], det 10
    const Array inv = vx::inverse(a);
    // The inverse is [6 -7; -2 4] / 10, listed by columns.
    QVERIFY(maxDiff(valuesOf(inv), {0.6, -0.2, -0.7, 0.4}) < 1e-6);
    QVERIFY(maxDiff(valuesOf(vx::matmul(a, inv)), valuesOf(vx::identity(2))) < 1e-6);
    // The second column is twice the first, so no inverse exists.
    const Array singular = arrayOf(Dims(3, 3), std::vector<double>{1, 2, 3, 2, 4, 6, 0, 1, 1});
    try {
        vx::inverse(singular);
        QFAIL("no exception");
    } catch (const vx::Exception &e) {
        QCOMPARE(QString::fromLatin1(e.what()), QStringLiteral("inverse: matrix of 3x3x1x1 is singular"));
    }
    QVERIFY_EXCEPTION_THROWN(vx::inverse(vx::zeros(Dims(2, 3))), vx::Exception);
}

void TstLinalg::svdReconstructsDescending()
{
    vx::setSeed(5);
    const Array a = vx::randu(Dims(4, 3), DType::f64);
    Array u, s, vt;
    vx::svd(u, s, vt, a);
    // u comes back complete although there are only three singular values, so the reconstruction
    // takes its first three columns. The transposed s is a 1x3 row that scales them by
    // broadcasting.
    QCOMPARE(u.dims(), Dims(4, 4));
    QCOMPARE(s.dims(), Dims(3));
    QCOMPARE(vt.dims(), Dims(3, 3));
    const std::vector<double> sv = valuesOf(s);
    QVERIFY(sv[0] >= sv[1] && sv[1] >= sv[2] && sv[2] >= 0);
    // u(:, 0:2) * diag(s) * vt == a.
    const Array us = u.cols(0, 2) * vx::transpose(s);
    QVERIFY(maxDiff(valuesOf(vx::matmul(us, vt)), valuesOf(a)) < 1e-12);
    // f32 works the same way.
    vx::svd(u, s, vt, f32(Dims(2, 2), {3, 0, 0, -4}));
    QCOMPARE(s.type(), DType::f32);
    // Singular values are magnitudes in descending order, so the diagonal 3, -4 gives 4, 3.
    QVERIFY(maxDiff(valuesOf(s), {4, 3}) < 1e-6);
}

void TstLinalg::rankAndPinverseUseAbsoluteTolerances()
{
    // Rank 2: the third column is the sum of the first two.
    const Array singular = arrayOf(Dims(3, 3), std::vector<double>{1, 0, 1, 0, 1, 1, 1, 1, 2});
    QCOMPARE(vx::rank(singular), int64_t(2));
    QCOMPARE(vx::rank(vx::identity(4)), int64_t(4));
    // Singular values 1 and 1e-3: the tolerance is absolute, not relative to the largest.
    const Array diag = arrayOf(Dims(2, 2), std::vector<double>{1, 0, 0, 1e-3});
    QCOMPARE(vx::rank(diag, 1e-2), int64_t(1));
    QCOMPARE(vx::rank(diag, 1e-4), int64_t(2));
    // Scaling gives 100 and 0.1, both above 0.01, so the rank is 2. A tolerance relative to the
    // largest value would still give 1.
    QCOMPARE(vx::rank(diag * 100.0, 1e-2), int64_t(2));
    QCOMPARE(vx::rank(vx::zeros(Dims(3, 2))), int64_t(0));

    // Moore-Penrose conditions on the singular matrix: A P A = A and P A P = P.
    const Array p = vx::pinverse(singular);
    QCOMPARE(p.dims(), Dims(3, 3));
    QVERIFY(maxDiff(valuesOf(vx::matmul(vx::matmul(singular, p), singular)), valuesOf(singular)) < 1e-10);
    QVERIFY(maxDiff(valuesOf(vx::matmul(vx::matmul(p, singular), p)), valuesOf(p)) < 1e-10);
    // Values at or below tol are dropped, not inverted.
    QVERIFY(maxDiff(valuesOf(vx::pinverse(diag, 1e-2)), {1, 0, 0, 0}) < 1e-12);
    // 1 / 1e-3 = 1000. The bound is wider than on the line before because rounding error grows
    // with the value.
    QVERIFY(maxDiff(valuesOf(vx::pinverse(diag, 1e-4)), {1, 0, 0, 1000}) < 1e-9);
    // A tall full-rank matrix: the pseudo-inverse is a left inverse.
    const Array tall = f32(Dims(3, 2), {1, 0, 1, 0, 1, 1});
    const Array pt = vx::pinverse(tall);
    QCOMPARE(pt.dims(), Dims(2, 3));
    QCOMPARE(pt.type(), DType::f32);
    // Only this order gives the identity; tall times pt is a 3x3 matrix of rank 2.
    QVERIFY(maxDiff(valuesOf(vx::matmul(pt, tall)), valuesOf(vx::identity(2))) < 1e-5);
    QVERIFY_EXCEPTION_THROWN(vx::rank(vx::zeros(Dims(2, 2), DType::u8)), vx::Exception);
}

QTEST_GUILESS_MAIN(TstLinalg)
#include "tst_linalg.moc"
