/*
 * Fixes the rules of elementwise array operations: the type and shape of a result, and its values
 * at the edges of a type's range. Two arrays promote to the higher of their types and repeat unit
 * dimensions to a common shape, whereas a scalar operand leaves the array's type alone in
 * arithmetic. Comparisons give b8 flags, which select and assignWhere then take as conditions.
 * Most checks read the elements back as doubles through valuesOf, in column-major order, so types
 * need checks of their own.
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

class TstElementwise : public QObject {
    Q_OBJECT
private slots:
    void promotionFollowsTheOrder_data();
    void promotionFollowsTheOrder();
    void broadcastRepeatsUnitDimensions_data();
    void broadcastRepeatsUnitDimensions();
    void mismatchedShapesAreRefused();
    void scalarsKeepTheArrayType_data();
    void scalarsKeepTheArrayType();
    void floatArithmeticStaysSinglePrecision();
    void comparisonsAndLogicGiveB8();
    void functionsAndRounding();
    void selectAndAssignWhere();
};

void TstElementwise::promotionFollowsTheOrder_data()
{
    QTest::addColumn<DType>("a");
    QTest::addColumn<DType>("b");
    QTest::addColumn<DType>("result");
    // The rows spell out the order b8, u8, u16, s32, u32, f32, f64; the result has the later of
    // the two types.
    QTest::newRow("same f32") << DType::f32 << DType::f32 << DType::f32;
    QTest::newRow("same u8") << DType::u8 << DType::u8 << DType::u8;
    QTest::newRow("b8 u8") << DType::b8 << DType::u8 << DType::u8;
    QTest::newRow("u8 u16") << DType::u8 << DType::u16 << DType::u16;
    QTest::newRow("u16 s32") << DType::u16 << DType::s32 << DType::s32;
    // Negative s32 values have no u32 counterpart, yet the pair yields u32 and does not widen to a
    // floating type.
    QTest::newRow("s32 u32") << DType::s32 << DType::u32 << DType::u32;
    QTest::newRow("u32 f32") << DType::u32 << DType::f32 << DType::f32;
    QTest::newRow("f64 u8") << DType::f64 << DType::u8 << DType::f64;
    QTest::newRow("f32 f64") << DType::f32 << DType::f64 << DType::f64;
}

void TstElementwise::promotionFollowsTheOrder()
{
    QFETCH(DType, a);
    QFETCH(DType, b);
    QFETCH(DType, result);
    const Array x = vx::constant(3, Dims(2), a), y = vx::constant(1, Dims(2), b);
    QCOMPARE((x + y).type(), result);
    // Swapped operands and another operator: promotion depends on neither.
    QCOMPARE((y * x).type(), result);
    QCOMPARE(vx::maxOf(x, y).type(), result);
    // A comparison gives flags whatever the operand types are.
    QCOMPARE((x < y).type(), DType::b8);
}

void TstElementwise::broadcastRepeatsUnitDimensions_data()
{
    QTest::addColumn<Dims>("da");
    QTest::addColumn<Dims>("db");
    QTest::addColumn<Dims>("out");
    QTest::newRow("equal") << Dims(3, 2) << Dims(3, 2) << Dims(3, 2);
    QTest::newRow("column over matrix") << Dims(3, 1) << Dims(3, 4) << Dims(3, 4);
    QTest::newRow("row over matrix") << Dims(3, 4) << Dims(1, 4) << Dims(3, 4);
    QTest::newRow("scalar") << Dims(1) << Dims(3, 4, 2) << Dims(3, 4, 2);
    // Neither operand has the result's shape; both have to repeat, a along dimension 1 and b along
    // dimension 0.
    QTest::newRow("outer product shape") << Dims(3, 1) << Dims(1, 4) << Dims(3, 4);
    QTest::newRow("spectrum over cube") << Dims(1, 1, 5) << Dims(2, 3, 5) << Dims(2, 3, 5);
    QTest::newRow("dim 3") << Dims(2, 1, 1, 3) << Dims(2, 2, 1, 1) << Dims(2, 2, 1, 3);
}

void TstElementwise::broadcastRepeatsUnitDimensions()
{
    QFETCH(Dims, da);
    QFETCH(Dims, db);
    QFETCH(Dims, out);
    // Element values encode their position so that a wrong stride shows up as a wrong value.
    const Array a = vx::range(da, 0) + vx::range(da, 1) * 10.0 + vx::range(da, 2) * 100.0 + vx::range(da, 3) * 1000.0;
    // The weights are twice those of a, so the operands differ away from the origin. For "column
    // over matrix", element (2, 3) is a = 2 minus b = 2 * 2 + 3 * 20 = 64, giving -62; reading b
    // one row too early would give -60.
    const Array b =
        vx::range(db, 0) * 2.0 + vx::range(db, 1) * 20.0 + vx::range(db, 2) * 200.0 + vx::range(db, 3) * 2000.0;
    const Array got = a - b;
    QCOMPARE(got.dims(), out);
    // tile brings both operands to full size first, so the expected values need no broadcasting.
    // The divisions are exact, since each dimension equals the output's or is 1: 3x1 against 3x4
    // tiles a by (1, 4, 1, 1) and b by ones.
    const Array want = vx::tile(a, Dims(out[0] / da[0], out[1] / da[1], out[2] / da[2], out[3] / da[3])) -
                       vx::tile(b, Dims(out[0] / db[0], out[1] / db[1], out[2] / db[2], out[3] / db[3]));
    QCOMPARE(valuesOf(got), valuesOf(want));
    // The repeated operand now stands on the other side, which must change the sign and nothing
    // else.
    QCOMPARE(valuesOf(b - a), valuesOf(-want));
}

void TstElementwise::mismatchedShapesAreRefused()
{
    // Both have six elements, so an equal element count is not enough; a size may differ only
    // where one of the two is 1.
    QVERIFY_EXCEPTION_THROWN(vx::zeros(Dims(3, 2)) + vx::zeros(Dims(2, 3)), vx::Exception);
    QVERIFY_EXCEPTION_THROWN(vx::zeros(Dims(3)) < vx::zeros(Dims(4)), vx::Exception);
    try {
        vx::zeros(Dims(3, 2)) * vx::zeros(Dims(2, 2));
        QFAIL("no exception");
    } catch (const vx::Exception &e) {
        // The message names the operator and prints four dimensions, with the trailing ones filled
        // in.
        QCOMPARE(QString::fromLatin1(e.what()), QStringLiteral("*: dimensions 3x2x1x1 and 2x2x1x1 do not match"));
    }
}

void TstElementwise::scalarsKeepTheArrayType_data()
{
    QTest::addColumn<DType>("type");
    QTest::addColumn<std::vector<double>>("in");
    QTest::addColumn<QString>("op");
    QTest::addColumn<double>("scalar");
    QTest::addColumn<std::vector<double>>("out");
    // The scalar is cut to 2, so 1 gives 3 and 250 gives 252; rounding it to 3 would give 4 and
    // 253.
    QTest::newRow("u8 + 2.9 adds 2") << DType::u8 << std::vector<double>{1, 250} << "+" << 2.9
                                     << std::vector<double>{3, 252};
    // 250 * 2 = 500 stops at 255; wrapping would leave 244.
    QTest::newRow("u8 saturates") << DType::u8 << std::vector<double>{1, 250} << "*" << 2.0
                                  << std::vector<double>{2, 255};
    // 5 - 7 stops at 0, where wrapping would give 65534.
    QTest::newRow("u16 minus goes to 0") << DType::u16 << std::vector<double>{5} << "-" << 7.0
                                         << std::vector<double>{0};
    // -7 / 2 = -3.5 becomes -3; rounding down would give -4.
    QTest::newRow("s32 divides toward zero")
        << DType::s32 << std::vector<double>{7, -7} << "/" << 2.0 << std::vector<double>{3, -3};
    // Integer division by zero is undefined in C++, so the library needs its own rule: the sign of
    // the dividend picks the largest or the smallest s32, and 0 / 0 is 0.
    QTest::newRow("s32 by zero is defined") << DType::s32 << std::vector<double>{7, -7, 0} << "/" << 0.0
                                            << std::vector<double>{2147483647.0, -2147483648.0, 0};
    // An "s" before the operator puts the scalar on the left: 8 / 2 = 4 and 8 / 4 = 2.
    QTest::newRow("scalar on the left") << DType::s32 << std::vector<double>{2, 4} << "s/" << 8.0
                                        << std::vector<double>{4, 2};
    QTest::newRow("f32 keeps fractions") << DType::f32 << std::vector<double>{1} << "+" << 0.5
                                         << std::vector<double>{1.5};
    QTest::newRow("f32 scalar minus") << DType::f32 << std::vector<double>{1, 4} << "s-" << 0.5
                                      << std::vector<double>{-0.5, -3.5};
}

void TstElementwise::scalarsKeepTheArrayType()
{
    QFETCH(DType, type);
    QFETCH(std::vector<double>, in);
    QFETCH(QString, op);
    QFETCH(double, scalar);
    QFETCH(std::vector<double>, out);
    // The inputs are listed as doubles and then cast; they all fit their type, so the cast changes
    // no value.
    const Array a = arrayOf(Dims(int64_t(in.size())), in).as(type);
    // An op string without a branch below leaves r default-constructed, so a new kind of row needs
    // a branch of its own.
    Array r;
    if (op == "+")
        r = a + scalar;
    else if (op == "-")
        r = a - scalar;
    else if (op == "*")
        r = a * scalar;
    else if (op == "/")
        r = a / scalar;
    else if (op == "s/")
        r = scalar / a;
    else if (op == "s-")
        r = scalar - a;
    // Checked separately because valuesOf returns doubles, which would hide a wrong type.
    QCOMPARE(r.type(), type);
    QCOMPARE(valuesOf(r), out);
}

void TstElementwise::floatArithmeticStaysSinglePrecision()
{
    // 16777216 + 1 is not representable in f32: single precision rounds it away, double would not.
    const Array a = f32(Dims(1), {16777216.0f});
    // At 2^24 neighbouring f32 values lie 2 apart and the tie rounds back to 16777216, hence 0; an
    // intermediate in double would leave 1.
    QCOMPARE(((a + 1.0) - a).scalar<double>(), 0.0);
    // The same for an array operand, so neither route may widen.
    QCOMPARE(((a + f32(Dims(1), {1.0f})) - a).scalar<double>(), 0.0);
    // The scalar is taken in single precision too: 0.1f == 0.1f.
    QVERIFY(vx::allTrue(f32(Dims(1), {0.1f}) == 0.1));
    // Floating types follow IEEE division, giving an infinity with the sign of the dividend,
    // unlike the integer rule above.
    QCOMPARE((f32(Dims(2), {1, -1}) / 0.0).host<float>()[1], -std::numeric_limits<float>::infinity());
}

void TstElementwise::comparisonsAndLogicGiveB8()
{
    // The NaN makes the last flag 0 in each comparison below except !=, where it is 1.
    const Array a = f32(Dims(4), {1, 2, 3, std::nanf("")});
    const Array b = f32(Dims(4), {3, 2, 1, 0});
    QCOMPARE(valuesOf(a < b), (std::vector<double>{1, 0, 0, 0}));
    QCOMPARE(valuesOf(a <= b), (std::vector<double>{1, 1, 0, 0}));
    QCOMPARE(valuesOf(a != b), (std::vector<double>{1, 0, 1, 1}));
    QCOMPARE(valuesOf(a >= 2.0), (std::vector<double>{0, 1, 1, 0}));
    QCOMPARE(valuesOf(a == 2.0), (std::vector<double>{0, 1, 0, 0}));
    // Integer arrays compare exactly against a fractional scalar.
    const Array i = arrayOf(Dims(3), std::vector<int32_t>{1, 2, 3});
    // Truncating 2.5 to 2, as arithmetic does with scalars, would lose the 2 here. Rounding it up
    // to 3 would pass this line but lose the 3 on the next, so both are needed.
    QCOMPARE(valuesOf(i < 2.5), (std::vector<double>{1, 1, 0}));
    QCOMPARE(valuesOf(i > 2.5), (std::vector<double>{0, 0, 1}));
    QCOMPARE(valuesOf((a < b) || (a > 2.0)), (std::vector<double>{1, 0, 1, 0}));
    QCOMPARE(valuesOf((a > 1.0) && (b > 1.0)), (std::vector<double>{0, 1, 0, 0}));
    // Negating == agrees with != on NaN too: the last flag is 1.
    QCOMPARE(valuesOf(!(a == 2.0)), (std::vector<double>{1, 0, 1, 1}));
    QCOMPARE(valuesOf(vx::isNaN(a)), (std::vector<double>{0, 0, 0, 1}));
    // The last element is 0 / 0, a NaN, which does not count as infinite.
    QCOMPARE(valuesOf(vx::isInf(b / 0.0)), (std::vector<double>{1, 1, 1, 0}));
    QVERIFY(vx::anyTrue(vx::isNaN(a)));
}

void TstElementwise::functionsAndRounding()
{
    const Array a = f32(Dims(6), {-2.5f, -1.5f, -0.4f, 0.5f, 1.5f, 2.49f});
    // Halves round away from zero: -2.5 gives -3 and 0.5 gives 1, where rounding to even would
    // give -2 and 0. The -0 entries compare equal to 0.
    QCOMPARE(valuesOf(vx::round(a)), (std::vector<double>{-3, -2, -0, 1, 2, 2}));
    QCOMPARE(valuesOf(vx::ceil(a)), (std::vector<double>{-2, -1, -0, 1, 2, 3}));
    QCOMPARE(valuesOf(vx::floor(a)), (std::vector<double>{-3, -2, -1, 0, 1, 2}));
    QCOMPARE(vx::abs(a).host<float>()[0], 2.5f);
    // The magnitude 2147483648 does not fit s32, so the result stops at the largest value.
    QCOMPARE(vx::abs(arrayOf(Dims(1), std::vector<int32_t>{INT32_MIN})).scalar<double>(), 2147483647.0);
    // Integer input moves to f32, since a root is rarely whole.
    const Array s = vx::sqrt(arrayOf(Dims(2), std::vector<uint16_t>{4, 9}));
    QCOMPARE(s.type(), DType::f32);
    QCOMPARE(valuesOf(s), (std::vector<double>{2, 3}));
    // A whole exponent must also work for a negative base: (-2)^2 = 4.
    QCOMPARE(valuesOf(vx::pow(f32(Dims(2), {3, -2}), 2)), (std::vector<double>{9, 4}));
    QVERIFY(std::abs(vx::pow(f32(Dims(1), {8}), 1.0 / 3).scalar<double>() - 2.0) < 1e-6);
    QVERIFY(std::abs(vx::log(vx::exp(f32(Dims(1), {1}))).scalar<double>() - 1.0) < 1e-6);
    // The expected -0.4f keeps its suffix: widened to double it differs from the double -0.4, and
    // the comparison allows no such gap. The single 0 broadcasts over six elements.
    QCOMPARE(valuesOf(vx::minOf(a, f32(Dims(1), {0}))), (std::vector<double>{-2.5, -1.5, -0.4f, 0, 0, 0}));
}

void TstElementwise::selectAndAssignWhere()
{
    const Array a = f32(Dims(2, 2), {1, 2, 3, 4});
    // In column-major order the flags are 0, 0, 1, 1: the second column is chosen.
    const Array cond = a > 2.0;
    QCOMPARE(valuesOf(vx::select(cond, a, -a)), (std::vector<double>{-1, -2, 3, 4}));
    QCOMPARE(valuesOf(vx::select(cond, a, 9.0)), (std::vector<double>{9, 9, 3, 4}));
    // The condition broadcasts: one flag per column.
    QCOMPARE(valuesOf(vx::select(f32(Dims(1, 2), {0, 1}) != 0.0, a, 0.0)), (std::vector<double>{0, 0, 3, 4}));

    Array codes = arrayOf(Dims(4), std::vector<uint8_t>{1, 2, 3, 4});
    // Works in place, so the next call starts from 1, 2, 255, 255.
    vx::assignWhere(codes, codes >= 3.0, 255);
    QCOMPARE(valuesOf(codes), (std::vector<double>{1, 2, 255, 255}));
    vx::assignWhere(codes, codes == 1.0, 300); // saturates like a cast
    QCOMPARE(valuesOf(codes), (std::vector<double>{255, 2, 255, 255}));
    // Two flags cannot serve four elements, as only a dimension of 1 repeats.
    QVERIFY_EXCEPTION_THROWN(vx::assignWhere(codes, vx::zeros(Dims(2), DType::b8), 0), vx::Exception);
}

QTEST_GUILESS_MAIN(TstElementwise)
#include "tst_elementwise.moc"
