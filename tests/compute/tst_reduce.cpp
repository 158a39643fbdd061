/*
 * Checks the array reductions and the indexed sort against slow reference loops and hand-worked
 * numbers. The data-driven test builds one random array per shape, reduces it with the library and
 * again with reduceRef, and compares the two flat value lists, so both must run in the same
 * column-major order. The helpers in the unnamed namespace supply the per-line formulas. The
 * remaining tests pin the rules that random data would rarely hit: ties, NaN, result types, empty
 * arrays and the order of equal keys.
 */
#include <QtTest>

#include "compute/VexaArrayOps.h"
#include "compute/VexaComputeException.h"
#include "support/ArrayTestUtil.h"

#include <cmath>
#include <limits>

using vx::Array;
using vx::Dims;
using vx::DType;

namespace {

// Naive reference: reduces a 4-D array of doubles along dim with f, in index order.
template <typename F> std::vector<double> reduceRef(const std::vector<double> &v, const Dims &d, int dim, F f)
{
    // With the reduced dimension set to 1, the four loops below visit the start of each line once,
    // and the result has one value per line.
    Dims od = d;
    od[dim] = 1;
    std::vector<double> out;
    // Dimension 0 runs fastest, so the results come out column-major and can be compared position
    // by position.
    for (int64_t i3 = 0; i3 < od[3]; ++i3)
        for (int64_t i2 = 0; i2 < od[2]; ++i2)
            for (int64_t i1 = 0; i1 < od[1]; ++i1)
                for (int64_t i0 = 0; i0 < od[0]; ++i0) {
                    std::vector<double> line;
                    int64_t c[4] = {i0, i1, i2, i3};
                    for (int64_t k = 0; k < d[dim]; ++k) {
                        // The outer loops leave this coordinate at 0, so overwriting it with k
                        // walks the whole line.
                        c[dim] = k;
                        // Column-major offset in nested form. In a 37x5x3x2 array, element (1, 2,
                        // 0, 1) lies at ((1*3 + 0)*5 + 2)*37 + 1 = 630.
                        line.push_back(v[size_t(((c[3] * d[2] + c[2]) * d[1] + c[1]) * d[0] + c[0])]);
                    }
                    out.push_back(f(line));
                }
    return out;
}

double refSum(const std::vector<double> &l)
{
    double s = 0;
    for (double x : l)
        s += x;
    return s;
}

// Divides by n and not by n - 1, which is the population form that stdevIsThePopulationForm pins
// by hand.
double refStdev(const std::vector<double> &l)
{
    const double m = refSum(l) / double(l.size());
    double s = 0;
    for (double x : l)
        s += (x - m) * (x - m);
    return std::sqrt(s / double(l.size()));
}

// The allowance is relative for large values and absolute near zero: with tol 1e-6, a wanted 99
// may be off by 1e-4 and a wanted 0 by 1e-6. The size check must come first because the loop
// indexes both lists. A failure returns from this helper only; the calling test carries on but is
// still marked as failed.
void compareClose(const std::vector<double> &got, const std::vector<double> &want, double tol)
{
    QCOMPARE(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        if (std::abs(got[i] - want[i]) > tol * (1 + std::abs(want[i])))
            QFAIL(qPrintable(QStringLiteral("element %1: %2 != %3").arg(i).arg(got[i]).arg(want[i])));
}

} // namespace

class TstReduce : public QObject {
    Q_OBJECT
private slots:
    void alongEveryDimensionMatchesNaiveLoops_data();
    void alongEveryDimensionMatchesNaiveLoops();
    void stdevIsThePopulationForm();
    void argmaxTiesGoToTheLowestIndex();
    void nanIsIgnoredUnlessAllAreNaN();
    void resultTypes();
    void wholeArrayReductions();
    void sortWithIndexIsStable_data();
    void sortWithIndexIsStable();
    void sortAlongRowsAndNaN();
};

void TstReduce::alongEveryDimensionMatchesNaiveLoops_data()
{
    QTest::addColumn<Dims>("dims");
    QTest::addColumn<int>("dim");
    // Lengths above the eight-way unrolled block and odd remainders exercise both halves of the loops.
    for (int dim = 0; dim < 4; ++dim) {
        // 37 is four blocks of eight with 5 left over, and 19 is two blocks with 3 left over. The
        // second shape along dims 0 and 3 covers lines of length one.
        QTest::addRow("37x5x3x2 along %d", dim) << Dims(37, 5, 3, 2) << dim;
        QTest::addRow("1x19x4 along %d", dim) << Dims(1, 19, 4) << dim;
    }
}

void TstReduce::alongEveryDimensionMatchesNaiveLoops()
{
    QFETCH(Dims, dims);
    QFETCH(int, dim);
    // A fixed seed gives the same numbers on each run, so a failing row can be repeated.
    vx::setSeed(11);
    const Array a = vx::randu(dims) * 10.0 - 5.0;
    const std::vector<double> v = valuesOf(a);
    compareClose(valuesOf(vx::sum(a, dim)), reduceRef(v, dims, dim, refSum), 1e-6);
    compareClose(valuesOf(vx::mean(a, dim)),
                 reduceRef(v, dims, dim, [](const std::vector<double> &l) { return refSum(l) / double(l.size()); }),
                 1e-6);
    // The tolerance is ten times wider than for the sum, as squaring and the root add rounding of
    // their own.
    compareClose(valuesOf(vx::stdev(a, dim)), reduceRef(v, dims, dim, refStdev), 1e-5);
    const auto refMax = [](const std::vector<double> &l) { return *std::max_element(l.begin(), l.end()); };
    const auto refMin = [](const std::vector<double> &l) { return *std::min_element(l.begin(), l.end()); };
    // max_element returns the first of equal maxima, so this reference has the lowest-index rule
    // built in.
    const auto refArgmax = [](const std::vector<double> &l) {
        return double(std::max_element(l.begin(), l.end()) - l.begin());
    };
    // A maximum or minimum is one of the input values with no arithmetic done on it, so it must
    // match exactly and not just closely.
    QCOMPARE(valuesOf(vx::max(a, dim)), reduceRef(v, dims, dim, refMax));
    QCOMPARE(valuesOf(vx::min(a, dim)), reduceRef(v, dims, dim, refMin));
    Array val, idx;
    vx::max(val, idx, a, dim);
    QCOMPARE(idx.type(), DType::u32);
    QCOMPARE(valuesOf(idx), reduceRef(v, dims, dim, refArgmax));
    QCOMPARE(valuesOf(vx::count(a > 0.0, dim)), reduceRef(v, dims, dim, [](const std::vector<double> &l) {
                 return double(std::count_if(l.begin(), l.end(), [](double x) { return x > 0; }));
             }));
    // The reduced dimension stays in place with length 1: 37x5x3x2 along dim 1 becomes 37x1x3x2.
    Dims od = dims;
    od[dim] = 1;
    QCOMPARE(vx::sum(a, dim).dims(), od);
}

void TstReduce::stdevIsThePopulationForm()
{
    // Values 2, 4, 4, 4, 5, 5, 7, 9: population deviation 2 (the sample form would be 2.138).
    const Array a = f32(Dims(8), {2, 4, 4, 4, 5, 5, 7, 9});
    // The mean is 40 / 8 = 5 and the squared deviations add up to 32, so the result is the root of
    // 32 / 8 = 4.
    QCOMPARE(vx::stdev(a).scalar<double>(), 2.0);
    // The same values laid out as one row must give the same answer when the elements of a line
    // are spread over columns.
    QCOMPARE(vx::stdev(vx::moddims(a, Dims(1, 8)), 1).scalar<double>(), 2.0);
    // A single value deviates by 0. The sample form would divide 0 by 0 here.
    QCOMPARE(vx::stdev(f32(Dims(1), {3})).scalar<double>(), 0.0);
}

void TstReduce::argmaxTiesGoToTheLowestIndex()
{
    // Columns: a tie at 1 and 2; all equal; a tie at the ends. Along dim 1 rows tie too.
    const Array a = f32(Dims(3, 3), {1, 5, 5, 2, 2, 2, 7, 0, 7});
    Array val, idx;
    // The first output receives the values and the second their positions along the reduced
    // dimension, counted from 0 within each line.
    vx::max(val, idx, a, 0);
    QCOMPARE(valuesOf(val), (std::vector<double>{5, 2, 7}));
    QCOMPARE(valuesOf(idx), (std::vector<double>{1, 0, 0}));
    // Read across, the rows are 1 2 7, 5 2 0 and 5 2 7, so the maxima 7, 5, 7 sit in columns 2, 0,
    // 2.
    vx::max(val, idx, a, 1);
    QCOMPARE(valuesOf(val), (std::vector<double>{7, 5, 7}));
    QCOMPARE(valuesOf(idx), (std::vector<double>{2, 0, 2}));
    vx::min(val, idx, a, 0);
    QCOMPARE(valuesOf(idx), (std::vector<double>{0, 0, 1}));
    // Integer types tie the same way, including at the type's lowest value.
    const Array u = arrayOf(Dims(3), std::vector<uint8_t>{0, 0, 0});
    // Zero is the lowest uint8_t. A search that starts from the lowest value and accepts only
    // something greater finds nothing here, yet the index must still be 0.
    vx::max(val, idx, u, 0);
    QCOMPARE(idx.scalar<int>(), 0);
    // The input may be one of the outputs.
    Array same = a;
    // The input has to stay readable until the reduction is done, although the same object
    // receives the result.
    vx::max(same, idx, same, 0);
    QCOMPARE(valuesOf(same), (std::vector<double>{5, 2, 7}));
}

void TstReduce::nanIsIgnoredUnlessAllAreNaN()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Column 0 holds one number between two NaNs and column 1 holds nothing but NaN.
    const Array a = f32(Dims(3, 2), {nan, 1, nan, nan, nan, nan});
    Array val, idx;
    vx::max(val, idx, a, 0);
    QCOMPARE(val.host<float>()[0], 1.0f);
    QCOMPARE(idx.host<uint32_t>()[0], 1u);
    // NaN does not equal itself, so it is tested with isnan. The index for such a line is defined
    // as 0.
    QVERIFY(std::isnan(val.host<float>()[1]));
    QCOMPARE(idx.host<uint32_t>()[1], 0u);
    QCOMPARE(vx::min(a, 0).host<float>()[0], 1.0f);
    // The only number among the six elements is 1, which makes it both the maximum and the
    // minimum.
    QCOMPARE(vx::maxAll(a), 1.0);
    QCOMPARE(vx::minAll(a), 1.0);
    QVERIFY(std::isnan(vx::minAll(f32(Dims(1), {nan}))));
}

void TstReduce::resultTypes()
{
    const Array f = vx::constant(1, Dims(3, 2));
    // Three elements of 200 add up to 600, well past the 255 a u8 can hold, so the sum needs a
    // wider type.
    const Array u = vx::constant(200, Dims(3, 2), DType::u8);
    QCOMPARE(vx::sum(f).type(), DType::f32);
    QCOMPARE(vx::sum(u).type(), DType::f64);
    QCOMPARE(vx::sum(u).host<double>()[0], 600.0); // no u8 overflow
    QCOMPARE(vx::mean(u, 1).type(), DType::f64);
    QCOMPARE(vx::stdev(f).type(), DType::f32);
    QCOMPARE(vx::max(u).type(), DType::u8);
    QCOMPARE(vx::count(u).type(), DType::u32);
    QCOMPARE(vx::sum(vx::constant(1, Dims(3), DType::f64)).type(), DType::f64);
    // f32 sums accumulate in double: 2^24 ones plus small values are not lost.
    const Array big = vx::constant(1, Dims(1 << 24, 1)) + 0.0;
    // A float cannot hold 2^24 + 1, so a running f32 total would stick at 16777216. The expected
    // 16777220 is 2^24 + 4.
    QCOMPARE(vx::sum(vx::join(0, big, f32(Dims(4), {1, 1, 1, 1}))).scalar<double>(), 16777220.0);
    // Valid dimensions are 0 to 3.
    QVERIFY_EXCEPTION_THROWN(vx::sum(f, 4), vx::Exception);
}

void TstReduce::wholeArrayReductions()
{
    // The sum is 3 - 4 = -1, the mean -1 / 4, the norm the root of 9 + 16, and two elements are
    // non-zero.
    const Array a = f32(Dims(2, 2), {3, -4, 0, 0});
    QCOMPARE(vx::sumAll(a), -1.0);
    QCOMPARE(vx::meanAll(a), -0.25);
    QCOMPARE(vx::norm(a), 5.0);
    QCOMPARE(vx::countAll(a), int64_t(2));
    QVERIFY(vx::anyTrue(a));
    QVERIFY(!vx::allTrue(a));
    // With no elements, "all" holds and "any" does not. The mean has nothing to divide by and
    // gives NaN instead of throwing.
    QVERIFY(vx::allTrue(Array()));
    QVERIFY(!vx::anyTrue(Array()));
    QVERIFY(std::isnan(vx::meanAll(Array())));
}

void TstReduce::sortWithIndexIsStable_data()
{
    QTest::addColumn<bool>("ascending");
    QTest::addColumn<std::vector<double>>("values");
    // For each output position, this column holds the input position the value must come from.
    QTest::addColumn<std::vector<double>>("order");
    // The 0 is at position 4, the ones at 1 and 3, the twos at 0, 2 and 5.
    QTest::newRow("ascending, equal keys keep order")
        << true << std::vector<double>{2, 1, 2, 1, 0, 2} << std::vector<double>{4, 1, 3, 0, 2, 5};
    // Descending is not the ascending result read backwards: that would give 5, 2, 0, 3, 1, 4 and
    // reverse the equal keys.
    QTest::newRow("descending, equal keys keep order")
        << false << std::vector<double>{2, 1, 2, 1, 0, 2} << std::vector<double>{0, 2, 5, 1, 3, 4};
    QTest::newRow("all equal") << true << std::vector<double>{7, 7, 7, 7} << std::vector<double>{0, 1, 2, 3};
    QTest::newRow("single") << false << std::vector<double>{3} << std::vector<double>{0};
}

void TstReduce::sortWithIndexIsStable()
{
    QFETCH(bool, ascending);
    QFETCH(std::vector<double>, values);
    QFETCH(std::vector<double>, order);
    const Array a = arrayOf(Dims(int64_t(values.size())), values).as(DType::f32);
    Array out, idx;
    vx::sort(out, idx, a, 0, ascending);
    QCOMPARE(idx.type(), DType::u32);
    QCOMPARE(valuesOf(idx), order);
    // Picking the input through the index output must rebuild the value output, which ties the two
    // together.
    QCOMPARE(valuesOf(out), valuesOf(vx::lookup(a, idx)));
    QCOMPARE(valuesOf(vx::sort(a, 0, ascending)), valuesOf(out));
}

void TstReduce::sortAlongRowsAndNaN()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 2 x 3: sorting along dim 1 sorts each row.
    const Array a = f32(Dims(2, 3), {3, nan, 1, 5, 2, 4});
    Array out, idx;
    vx::sort(out, idx, a, 1, true);
    const std::vector<float> o = out.host<float>();
    // Value k of sorted row r sits at r + 2 k, so row 0 is at 0, 2, 4 and row 1 at 1, 3, 5.
    QCOMPARE(o[0], 1.0f);
    QCOMPARE(o[2], 2.0f);
    QCOMPARE(o[4], 3.0f);
    QCOMPARE(o[1], 4.0f);
    QCOMPARE(o[3], 5.0f);
    QVERIFY(std::isnan(o[5])); // NaN last
    // Split by row, the source columns are 1, 2, 0 for row 0 and 2, 1, 0 for row 1.
    QCOMPARE(valuesOf(idx), (std::vector<double>{1, 2, 2, 1, 0, 0}));
    // Descending order keeps NaN at the end as well, so 5 leads row 1.
    vx::sort(out, idx, a, 1, false);
    QVERIFY(std::isnan(out.host<float>()[5]));
    QCOMPARE(out.host<float>()[1], 5.0f);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is declared in a .cpp.
QTEST_GUILESS_MAIN(TstReduce)
#include "tst_reduce.moc"
