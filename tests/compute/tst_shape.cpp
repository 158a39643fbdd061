/*
 * Exercises the operations that move elements without changing their values: transpose, reorder,
 * tile, lookup, join, where, range and identity. Small cases are compared with lists worked out by
 * hand. Larger ones start from positions(), whose values encode their own coordinates, so a
 * misplaced element shows which one it was. Results are read back as flat column-major lists, and
 * bad permutations, indices or shapes are expected to throw vx::Exception.
 */
#include <QtTest>

#include "compute/VexaArrayOps.h"
#include "compute/VexaComputeException.h"
#include "support/ArrayTestUtil.h"

using vx::Array;
using vx::Dims;
using vx::DType;

namespace {

// Element (i0, i1, i2, i3) holds i0 + 10 i1 + 100 i2 + 1000 i3, so every value names its position.
Array positions(const Dims &d)
{
    // range(d, k) holds each element's index along dim k. Weighted and summed, indices below 10
    // land in separate decimal digits: (3, 2, 1, 0) holds 123.
    return vx::range(d, 0) + vx::range(d, 1) * 10.0 + vx::range(d, 2) * 100.0 + vx::range(d, 3) * 1000.0;
}

} // namespace

class TstShape : public QObject {
    Q_OBJECT
private slots:
    void transposeAndReorderByHand();
    void reorderTakesResultDimsFromTheInput_data();
    void reorderTakesResultDimsFromTheInput();
    void tileRepeatsWholeBlocks();
    void lookupAlongEachDimension_data();
    void lookupAlongEachDimension();
    void lookupRefusesBadIndices();
    void joinWhereRangeIdentity();
};

void TstShape::transposeAndReorderByHand()
{
    // [1 2 3; 4 5 6] stored column-major.
    const Array m = f32(Dims(2, 3), {1, 4, 2, 5, 3, 6});
    // The columns of the result are the rows of m, so its flat list reads 1 2 3 and then 4 5 6.
    const Array t = vx::transpose(m);
    QCOMPARE(t.dims(), Dims(3, 2));
    QCOMPARE(valuesOf(t), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    QCOMPARE(valuesOf(vx::transpose(t)), valuesOf(m));
    // A transpose is defined for matrices only; swapping dims of a cube goes through reorder.
    QVERIFY_EXCEPTION_THROWN(vx::transpose(vx::zeros(Dims(2, 2, 2))), vx::Exception);

    // 2 x 2 x 2 holding 0..7; reorder(2, 0, 1) gives out(p, q, r) = in(q, r, p).
    const Array c = vx::range(Dims(8)).reshaped(Dims(2, 2, 2));
    // The flat result starts with in(0, 0, 0) = 0 and in(0, 0, 1) = 4, then in(1, 0, 0) = 1.
    const Array r = vx::reorder(c, 2, 0, 1);
    QCOMPARE(valuesOf(r), (std::vector<double>{0, 4, 1, 5, 2, 6, 3, 7}));
    // A W x B x L line-interleaved cube becomes B x W x L.
    const Array bil = positions(Dims(4, 3, 2));
    const Array bands = vx::reorder(bil, 1, 0, 2);
    QCOMPARE(bands.dims(), Dims(3, 4, 2));
    QCOMPARE(valuesOf(bands.col(2).slices(1, 1)), (std::vector<double>{102, 112, 122}));
    // The arguments must form a permutation of the dimensions: a repeated 0 is refused here and an
    // out-of-range 4 below.
    QVERIFY_EXCEPTION_THROWN(vx::reorder(c, 0, 0, 1), vx::Exception);
    QVERIFY_EXCEPTION_THROWN(vx::reorder(c, 0, 1, 4, 2), vx::Exception);
}

void TstShape::reorderTakesResultDimsFromTheInput_data()
{
    // perm[i] names the input dimension that becomes result dimension i.
    QTest::addColumn<QVector<int>>("perm");
    QTest::newRow("identity") << QVector<int>{0, 1, 2, 3};
    QTest::newRow("swap 0 1") << QVector<int>{1, 0, 2, 3};
    QTest::newRow("bands last") << QVector<int>{0, 2, 1, 3};
    // The two rotations are inverses of each other. The identity, the swaps and the reversal undo
    // themselves, so they cannot show whether perm is applied in the right direction; the
    // rotations can.
    QTest::newRow("rotate") << QVector<int>{2, 0, 1, 3};
    QTest::newRow("rotate back") << QVector<int>{1, 2, 0, 3};
    QTest::newRow("reverse") << QVector<int>{3, 2, 1, 0};
    QTest::newRow("dim 3 first") << QVector<int>{3, 0, 1, 2};
}

void TstShape::reorderTakesResultDimsFromTheInput()
{
    QFETCH(QVector<int>, perm);
    // Sizes above the 32-element cache block, so the blocked path is exercised with ragged edges.
    const Dims in(35, 3, 40, 2);
    const Array a = positions(in);
    const Array r = vx::reorder(a, perm[0], perm[1], perm[2], perm[3]);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(r.dims(i), in[perm[i]]);
    const std::vector<double> v = valuesOf(r);
    // Counts through v in step with the loops, which run dimension 0 fastest as the flat list
    // does.
    size_t n = 0;
    // One flag gathers the verdict on 8400 elements, so QVERIFY runs once at the end.
    bool ok = true;
    for (int64_t j3 = 0; j3 < r.dims(3); ++j3)
        for (int64_t j2 = 0; j2 < r.dims(2); ++j2)
            for (int64_t j1 = 0; j1 < r.dims(1); ++j1)
                for (int64_t j0 = 0; j0 < r.dims(0); ++j0) {
                    const int64_t j[4] = {j0, j1, j2, j3};
                    int64_t c[4];
                    // Maps the result coordinate back to the input. For the rotation 2, 0, 1, 3
                    // the result element (39, 34, 2, 1) comes from the input element (34, 2, 39,
                    // 1).
                    for (int i = 0; i < 4; ++i)
                        c[perm[i]] = j[i];
                    ok = ok && v[n++] == double(c[0] + 10 * c[1] + 100 * c[2] + 1000 * c[3]);
                }
    QVERIFY(ok);
}

void TstShape::tileRepeatsWholeBlocks()
{
    const Array col = f32(Dims(2), {1, 2});
    // The second argument holds repeat counts and not the final size: 2 x 1 repeated 2 x 3 times
    // is 4 x 3.
    const Array t = vx::tile(col, Dims(2, 3));
    QCOMPARE(t.dims(), Dims(4, 3));
    QCOMPARE(valuesOf(t), (std::vector<double>{1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2}));
    // A spectrum 1 x 1 x L spread over W x H.
    const Array spec = f32(Dims(1, 1, 3), {5, 6, 7});
    QCOMPARE(valuesOf(vx::tile(spec, Dims(2, 2))), (std::vector<double>{5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7}));
    // A 2 x 2 block tiled along dims 1 and 3 keeps its inner layout.
    const Array b = positions(Dims(2, 2));
    // Columns 2 and 3 are the second copy along dim 1. They appear once for each of the two copies
    // along dim 3, hence the block 0, 1, 10, 11 twice.
    const Array tb = vx::tile(b, Dims(1, 2, 1, 2));
    QCOMPARE(tb.dims(), Dims(2, 4, 1, 2));
    QCOMPARE(valuesOf(tb.cols(2, 3)), (std::vector<double>{0, 1, 10, 11, 0, 1, 10, 11}));
    // A repeat count of zero gives an empty array and is no error.
    QCOMPARE(vx::tile(b, Dims(0, 1)).elements(), int64_t(0));
    QCOMPARE(vx::tile(arrayOf(Dims(1), std::vector<uint16_t>{9}), Dims(3)).type(), DType::u16);
}

void TstShape::lookupAlongEachDimension_data()
{
    QTest::addColumn<int>("dim");
    // Each row pairs a dimension with another index type, since positions may arrive as any of
    // these, floats included.
    QTest::addColumn<DType>("indexType");
    QTest::newRow("dim 0, u32") << 0 << DType::u32;
    QTest::newRow("dim 1, s32") << 1 << DType::s32;
    QTest::newRow("dim 2, f32") << 2 << DType::f32;
    QTest::newRow("dim 3, u16") << 3 << DType::u16;
}

void TstShape::lookupAlongEachDimension()
{
    QFETCH(int, dim);
    QFETCH(DType, indexType);
    const Dims d(3, 3, 3, 3);
    const Array a = positions(d);
    // The picks are out of order and repeat 0. Four picks from a dimension of length 3 also show
    // that the result takes its length from the index list.
    const Array idx = arrayOf(Dims(4), std::vector<double>{2, 0, 0, 1}).as(indexType);
    const Array g = vx::lookup(a, idx, dim);
    Dims od = d;
    od[dim] = 4;
    QCOMPARE(g.dims(), od);
    // Gathering along dim is the same as joining the picked ranges.
    const int picks[4] = {2, 0, 0, 1};
    // Starts empty, which join accepts as a neutral operand, so the first pass yields just the
    // part.
    Array want;
    for (int p : picks) {
        Array part;
        switch (dim) {
        case 0:
            part = a.rows(p, p);
            break;
        case 1:
            part = a.cols(p, p);
            break;
        case 2:
            part = a.slices(p, p);
            break;
        default:
            // Flattening the first three dimensions to 27 turns each block along dim 3 into one
            // column, which is then given its shape back.
            part = vx::moddims(a, Dims(27, 3)).col(p).reshaped(Dims(3, 3, 3, 1));
            break;
        }
        want = vx::join(dim, want, part);
    }
    QCOMPARE(valuesOf(g), valuesOf(want));
}

void TstShape::lookupRefusesBadIndices()
{
    const Array a = f32(Dims(3), {1, 2, 3});
    // The last valid index of three elements is 2. An index one past the end, a negative one and a
    // NaN are all refused, as is a dimension above 3.
    QVERIFY_EXCEPTION_THROWN(vx::lookup(a, arrayOf(Dims(1), std::vector<uint32_t>{3})), vx::Exception);
    QVERIFY_EXCEPTION_THROWN(vx::lookup(a, arrayOf(Dims(1), std::vector<int32_t>{-1})), vx::Exception);
    QVERIFY_EXCEPTION_THROWN(vx::lookup(a, f32(Dims(1), {std::nanf("")})), vx::Exception);
    QVERIFY_EXCEPTION_THROWN(vx::lookup(a, vx::zeros(Dims(1)), 4), vx::Exception);
    // An empty index list is valid and selects nothing.
    QCOMPARE(vx::lookup(a, Array(Dims(0), DType::u32)).elements(), int64_t(0));
}

void TstShape::joinWhereRangeIdentity()
{
    const Array a = f32(Dims(2, 2), {1, 2, 3, 4});
    const Array b = arrayOf(Dims(1, 2), std::vector<uint8_t>{8, 9});
    const Array j0 = vx::join(0, a, b);
    QCOMPARE(j0.dims(), Dims(3, 2));
    QCOMPARE(j0.type(), DType::f32);
    // Joining along dim 0 extends each column, so 8 lands after 1, 2 and 9 after 3, 4. The u8
    // values take on the f32 type.
    QCOMPARE(valuesOf(j0), (std::vector<double>{1, 2, 8, 3, 4, 9}));
    QCOMPARE(valuesOf(vx::join(1, a, vx::transpose(b.as(DType::f32)))), (std::vector<double>{1, 2, 3, 4, 8, 9}));
    QCOMPARE(valuesOf(vx::join(1, Array(), a)), valuesOf(a));
    // Apart from the joined dimension the shapes must agree; here a has two rows and b has one.
    QVERIFY_EXCEPTION_THROWN(vx::join(1, a, b), vx::Exception);

    // The result lists flat column-major positions of non-zero elements, and a negative value
    // counts as non-zero.
    const Array w = vx::where(f32(Dims(2, 3), {0, 1, 0, 0, 2, -1}));
    QCOMPARE(w.type(), DType::u32);
    QCOMPARE(valuesOf(w), (std::vector<double>{1, 4, 5}));
    QCOMPARE(vx::where(vx::zeros(Dims(4))).dims(), Dims(0));

    QCOMPARE(valuesOf(vx::range(Dims(2, 3), 1, DType::s32)), (std::vector<double>{0, 0, 1, 1, 2, 2}));
    QCOMPARE(valuesOf(vx::identity(2)), (std::vector<double>{1, 0, 0, 1}));
}

QTEST_GUILESS_MAIN(TstShape)
#include "tst_shape.moc"
