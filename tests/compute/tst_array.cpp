/*
 * Checks vx::Array through its public calls: type codes and casts, copy-on-write sharing, ranges,
 * refused arguments and buffer accounting. Sharing is observed from the outside, by isSharedWith,
 * by raw pointers that stay or change, and by the values left in the other holder. The buffer
 * counters outlive a single test, so the tests that use them read a starting value and compare
 * against it instead of expecting absolute numbers. Expected failures surface as vx::Exception.
 */
#include <QtTest>

#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "support/ArrayTestUtil.h"

#include <cmath>
#include <limits>

using vx::Array;
using vx::Dims;
using vx::DType;

class TstArray : public QObject {
    Q_OBJECT
private slots:
    // QtTest pairs a data slot with its test by name, so the two must be renamed together; the
    // test then runs once for each row.
    void typeCodesMatchTheStoredRecord_data();
    void typeCodesMatchTheStoredRecord();
    void copiesShareUntilWritten();
    void constDataReadsASharedBufferInPlace();
    void borrowedMemoryIsReadInPlaceAndNeverWritten();
    void reshapeSharesAndChecksCount();
    void castSaturatesAndTruncates_data();
    void castSaturatesAndTruncates();
    void rangesAlongEachDimension();
    void settersWriteOnlyTheRangeAndConvert();
    void badRangesAndTypesAreRefused();
    void outOfMemoryHookFailsTheNextAllocation();
    void buffersAreCountedAndFreed();
    void largeBuffersAreKeptUntilGarbageCollection();
};

// Unknown codes carry size 0 only to fill the column; the test compares sizes for known codes
// alone.
void TstArray::typeCodesMatchTheStoredRecord_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("known");
    QTest::addColumn<int>("size");
    QTest::newRow("f32") << 0 << true << 4;
    QTest::newRow("f64") << 2 << true << 8;
    QTest::newRow("b8") << 4 << true << 1;
    QTest::newRow("s32") << 5 << true << 4;
    QTest::newRow("u32") << 6 << true << 4;
    QTest::newRow("u8") << 7 << true << 1;
    QTest::newRow("u16") << 11 << true << 2;
    QTest::newRow("c32 is not ours") << 1 << false << 0;
    QTest::newRow("s64 is not ours") << 8 << false << 0;
    QTest::newRow("negative") << -1 << false << 0;
}

void TstArray::typeCodesMatchTheStoredRecord()
{
    QFETCH(int, code);
    QFETCH(bool, known);
    QFETCH(int, size);
    // Starts as f32, code 0, so a lookup that succeeded without writing t would fail on each known
    // row but the first.
    DType t = DType::f32;
    QCOMPARE(vx::dtypeFromCode(code, &t), known);
    if (known) {
        // The enumerator's own value is the stored code, so renumbering DType breaks this: u16,
        // for example, has to remain 11.
        QCOMPARE(int(t), code);
        QCOMPARE(int(vx::dtypeSize(t)), size);
    }
}

void TstArray::copiesShareUntilWritten()
{
    Array a = f32(Dims(2, 2), {1, 2, 3, 4});
    Array b = a;
    QVERIFY(b.isSharedWith(a));
    // Reading through the const path must not detach.
    const Array &cb = b;
    QCOMPARE(cb.data<float>()[3], 4.0f);
    QVERIFY(b.isSharedWith(a));

    // On a non-const array data() is the writing form: it detaches b before handing out the
    // pointer, so the 10 lands in b's own buffer.
    b.data<float>()[0] = 10;
    QVERIFY(!b.isSharedWith(a));
    QCOMPARE(a.host<float>(), (std::vector<float>{1, 2, 3, 4}));
    QCOMPARE(b.host<float>(), (std::vector<float>{10, 2, 3, 4}));

    // A sole owner writes in place.
    const void *before = b.raw();
    b.data<float>()[1] = 20;
    QCOMPARE(b.raw(), before);

    // Unlike assignment, copy() separates the buffers at once, before any write.
    Array c = a.copy();
    QVERIFY(!c.isSharedWith(a));
    QCOMPARE(c.host<float>(), a.host<float>());

    // Writes through an in-place operation detach as well.
    Array d = a;
    vx::assignWhere(d, a > 2.0, 0);
    QCOMPARE(a.host<float>(), (std::vector<float>{1, 2, 3, 4}));
    QCOMPARE(d.host<float>(), (std::vector<float>{1, 2, 0, 0}));
}

// constData is the way to read a non-const array without detaching it. The equal pointers and the
// unchanged buffer count together show that no copy was made, and the type check still applies.
void TstArray::constDataReadsASharedBufferInPlace()
{
    const Array a = f32(Dims(2, 2), {1, 2, 3, 4});
    Array b = a; // not const, so data<float>() would take the writing form and copy
    const size_t buffers = vx::allocatedBuffers();
    const float *p = b.constData<float>();
    QCOMPARE(p, a.constData<float>());
    QCOMPARE(p[3], 4.0f);
    QVERIFY(b.isSharedWith(a));
    QCOMPARE(vx::allocatedBuffers(), buffers);
    QVERIFY_EXCEPTION_THROWN(b.constData<int32_t>(), vx::Exception);
}

void TstArray::borrowedMemoryIsReadInPlaceAndNeverWritten()
{
    const std::vector<uint16_t> owned{1, 2, 3, 4, 5, 6};
    const size_t buffers = vx::allocatedBuffers();
    // The array points straight at the vector's memory, so the vector has to outlive it; such
    // memory is not counted as an allocated buffer.
    Array view = Array::borrowed(Dims(3, 2), DType::u16, owned.data());
    QCOMPARE(view.constData<uint16_t>(), owned.data());
    QCOMPARE(vx::allocatedBuffers(), buffers);
    QCOMPARE(vx::sum(vx::flat(view).as(DType::f32)).scalar<float>(), 21.0f);

    // Even as the only array holding it, and through arrays that share it, a write copies first.
    Array shaped = vx::moddims(view, Dims(6));
    // Leaves shaped as the sole holder. An ordinary buffer would now be written in place, so the
    // copy that follows is owed to the memory being borrowed.
    view.release();
    vx::assignWhere(shaped, shaped > 4.0, 0);
    QCOMPARE(shaped.host<uint16_t>(), (std::vector<uint16_t>{1, 2, 3, 4, 0, 0}));
    QCOMPARE(owned, (std::vector<uint16_t>{1, 2, 3, 4, 5, 6}));
    const void *copied = shaped.raw();
    shaped.data<uint16_t>()[0] = 9;
    QCOMPARE(shaped.raw(), copied); // the copy is its own and written in place
    QCOMPARE(owned[0], uint16_t(1));

    // A null pointer is accepted only with zero elements; a negative dimension is refused even
    // when the pointer is valid.
    QVERIFY(Array::borrowed(Dims(0), DType::f32, nullptr).isEmpty());
    QVERIFY_EXCEPTION_THROWN(Array::borrowed(Dims(2), DType::f32, nullptr), vx::Exception);
    QVERIFY_EXCEPTION_THROWN(Array::borrowed(Dims(-2), DType::f32, owned.data()), vx::Exception);
}

void TstArray::reshapeSharesAndChecksCount()
{
    Array a = f32(Dims(2, 3), {1, 2, 3, 4, 5, 6});
    Array m = vx::moddims(a, Dims(3, 2));
    QVERIFY(m.isSharedWith(a));
    QCOMPARE(dimsText(m), QStringLiteral("3x2x1x1"));
    QCOMPARE(vx::flat(a).dims(), Dims(6));
    QVERIFY_EXCEPTION_THROWN(vx::moddims(a, Dims(4, 2)), vx::Exception);
    // The product of -2 and -3 is 6, the right element count, so comparing counts alone would let
    // this shape through.
    QVERIFY_EXCEPTION_THROWN(vx::moddims(a, Dims(-2, -3)), vx::Exception);
}

void TstArray::castSaturatesAndTruncates_data()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::addColumn<DType>("from");
    QTest::addColumn<DType>("to");
    QTest::addColumn<std::vector<double>>("in");
    QTest::addColumn<std::vector<double>>("out");
    // Clamping covers both ends, the fraction is dropped, so 254.99 gives 254, and NaN becomes 0.
    QTest::newRow("f32 to u8 clamps and truncates")
        << DType::f32 << DType::u8 << std::vector<double>{-3.7, 0.9, 254.99, 255.5, 1e9, nan}
        << std::vector<double>{0, 0, 254, 255, 255, 0};
    QTest::newRow("f32 to u16 truncates toward zero")
        << DType::f32 << DType::u16 << std::vector<double>{1.9, 65535.0, 70000, -1, inf}
        << std::vector<double>{1, 65535, 65535, 0, 65535};
    QTest::newRow("f64 to s32 toward zero both signs")
        << DType::f64 << DType::s32 << std::vector<double>{-2.9, 2.9, -3e10, 3e10, -inf}
        << std::vector<double>{-2, 2, -2147483648.0, 2147483647.0, -2147483648.0};
    QTest::newRow("s32 to u8 saturates") << DType::s32 << DType::u8 << std::vector<double>{-5, 300, 7}
                                         << std::vector<double>{0, 255, 7};
    // Here NaN counts as non-zero and gives 1, unlike the cast to u8, while negative zero is still
    // zero.
    QTest::newRow("to b8 tests non-zero")
        << DType::f32 << DType::b8 << std::vector<double>{0, -0.0, 0.25, nan} << std::vector<double>{0, 0, 1, 1};
    // A float has 24 significant bits: 16777217 is 2^24 + 1, halfway between two floats, and goes
    // to the even one, 16777216.
    QTest::newRow("u32 to f32 rounds to nearest float")
        << DType::u32 << DType::f32 << std::vector<double>{4294967295.0, 16777217.0}
        << std::vector<double>{4294967296.0, 16777216.0};
}

void TstArray::castSaturatesAndTruncates()
{
    QFETCH(DType, from);
    QFETCH(DType, to);
    QFETCH(std::vector<double>, in);
    QFETCH(std::vector<double>, out);
    // The rows are written as doubles, so the input is first cast to the source type; the cast
    // under test is the next one.
    const Array src = arrayOf(Dims(int64_t(in.size())), in).as(from);
    const Array dst = src.as(to);
    QCOMPARE(dst.type(), to);
    QCOMPARE(valuesOf(dst), out);
}

void TstArray::rangesAlongEachDimension()
{
    // 2 x 3 x 2: element (i, j, k) = i + 10 j + 100 k.
    std::vector<float> v;
    // The first dimension varies fastest in storage, so i has to be the innermost loop for the
    // values to match their positions.
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 2; ++i)
                v.push_back(float(i + 10 * j + 100 * k));
    const Array a = f32(Dims(2, 3, 2), v);
    QCOMPARE(valuesOf(a.row(1)), (std::vector<double>{1, 11, 21, 101, 111, 121}));
    QCOMPARE(dimsText(a.row(1)), QStringLiteral("1x3x2x1"));
    // Both ends of a range are included: columns 1 and 2 of two rows and two slices give eight
    // values.
    QCOMPARE(valuesOf(a.cols(1, 2)), (std::vector<double>{10, 11, 20, 21, 110, 111, 120, 121}));
    QCOMPARE(valuesOf(a.slices(1, 1)), (std::vector<double>{100, 101, 110, 111, 120, 121}));
    // scalar converts the first element to the requested type, whereas data and host refuse a type
    // other than the array's own.
    QCOMPARE(a.scalar<int>(), 0);
    QCOMPARE(a.col(2).row(1).scalar<double>(), 21.0);
}

void TstArray::settersWriteOnlyTheRangeAndConvert()
{
    Array a = vx::zeros(Dims(3, 2, 2));
    // Shares the buffer, so the first setter must detach; the zero sum at the end proves that none
    // of the writes reached it.
    const Array keep = a;
    // The u8 source is converted to the array's type, and row 1 is replaced in each column of both
    // slices.
    a.setRows(1, 1, vx::constant(7, Dims(1, 2, 2), DType::u8));
    QCOMPARE(valuesOf(a), (std::vector<double>{0, 7, 0, 0, 7, 0, 0, 7, 0, 0, 7, 0}));
    a.setCols(0, 0, vx::constant(1, Dims(3, 1, 2)));
    QCOMPARE(valuesOf(a), (std::vector<double>{1, 1, 1, 0, 7, 0, 1, 1, 1, 0, 7, 0}));
    a.setSlices(1, 1, vx::constant(2, Dims(3, 2)));
    QCOMPARE(valuesOf(a), (std::vector<double>{1, 1, 1, 0, 7, 0, 2, 2, 2, 2, 2, 2}));
    QCOMPARE(vx::sumAll(keep), 0.0);
    // Two rows are addressed but the source has one; it is refused, not repeated.
    QVERIFY_EXCEPTION_THROWN(a.setRows(0, 1, vx::zeros(Dims(1, 2, 2))), vx::Exception);
}

void TstArray::badRangesAndTypesAreRefused()
{
    Array a = f32(Dims(2, 2), {1, 2, 3, 4});
    QVERIFY_EXCEPTION_THROWN(a.rows(1, 2), vx::Exception);
    QVERIFY_EXCEPTION_THROWN(a.cols(-1, 0), vx::Exception);
    // An inverted range is an error, not an empty selection.
    QVERIFY_EXCEPTION_THROWN(a.cols(1, 0), vx::Exception);
    QVERIFY_EXCEPTION_THROWN(a.slices(0, 1), vx::Exception);
    QVERIFY_EXCEPTION_THROWN(a.data<double>(), vx::Exception);
    QVERIFY_EXCEPTION_THROWN(a.host<uint16_t>(), vx::Exception);
    QVERIFY_EXCEPTION_THROWN(Array().scalar<float>(), vx::Exception);
    QVERIFY_EXCEPTION_THROWN(Array(Dims(-1), DType::f32), vx::Exception);
    // The element count would be 2^80, which wraps to 0 in 64 bits and would pass for an empty
    // array if overflow went unchecked.
    QVERIFY_EXCEPTION_THROWN(Array(Dims(int64_t(1) << 40, int64_t(1) << 40), DType::f32), vx::Exception);
    try {
        a.data<uint8_t>();
        QFAIL("no exception");
    } catch (const vx::Exception &e) {
        QCOMPARE(QString::fromLatin1(e.what()),
                 QStringLiteral("element type mismatch: array holds f32, accessed as u8"));
    }
}

void TstArray::outOfMemoryHookFailsTheNextAllocation()
{
    const Array a = f32(Dims(4), {1, 2, 3, 4});
    // The argument is the number of allocations that still succeed: with 1 the sum gets its buffer
    // and the product fails, with 0 the very next allocation fails.
    vx::failAllocationAfter(1);
    const Array first = a + 1.0; // the one allowed allocation
    try {
        const Array second = a * 2.0;
        QFAIL("no exception");
    } catch (const vx::Exception &e) {
        QCOMPARE(QString::fromStdString(vx::exceptionText(e)), QStringLiteral("Compute exception: out of memory"));
    }
    // The hook fires once, and a copy-on-write detach counts as an allocation.
    QCOMPARE(valuesOf(a * 2.0), (std::vector<double>{2, 4, 6, 8}));
    // Sharing is what makes the later data() call allocate; a sole owner would write in place and
    // not reach the hook.
    Array shared = a;
    vx::failAllocationAfter(0);
    QVERIFY_EXCEPTION_THROWN(shared.data<float>(), vx::Exception);
    QCOMPARE(valuesOf(first), (std::vector<double>{2, 3, 4, 5}));
    vx::failAllocationAfter(-1);
}

void TstArray::buffersAreCountedAndFreed()
{
    const size_t bytes = vx::allocatedBytes(), buffers = vx::allocatedBuffers();
    {
        // 1000 elements of 8 bytes make 8000. The copy adds nothing, and releasing it frees
        // nothing while a still holds the buffer.
        Array a(Dims(100, 10), DType::f64);
        Array b = a;
        QCOMPARE(vx::allocatedBytes(), bytes + 8000);
        QCOMPARE(vx::allocatedBuffers(), buffers + 1);
        b.release();
        QVERIFY(b.isEmpty());
        QCOMPARE(vx::allocatedBuffers(), buffers + 1);
    }
    QCOMPARE(vx::allocatedBytes(), bytes);
    QCOMPARE(vx::allocatedBuffers(), buffers);
}

void TstArray::largeBuffersAreKeptUntilGarbageCollection()
{
    // Empties the cache first, since buffers kept from earlier tests would change the text
    // compared below.
    vx::deviceGC();
    const QString none = QStringLiteral("0 bytes in 0 buffers kept for reuse");
    QVERIFY(QString::fromStdString(vx::memoryInfo()).endsWith(none));
    const size_t bytes = vx::allocatedBytes();
    {
        // 2^20 elements of 4 bytes are the 4194304 bytes expected below; the 400-byte array is not
        // kept.
        const Array big = vx::constant(1, Dims(1 << 20)); // 4 MiB
        const Array small = vx::constant(1, Dims(100));
    }
    // Buffers kept for reuse no longer count as allocated, although their memory has not been
    // given back.
    QCOMPARE(vx::allocatedBytes(), bytes);
    QVERIFY(
        QString::fromStdString(vx::memoryInfo()).endsWith(QStringLiteral("4194304 bytes in 1 buffers kept for reuse")));
    // A reused buffer holds exactly what the new array writes, and leaves the cache while in use.
    Array again = vx::range(Dims(1 << 20, 1), 0, DType::s32);
    QVERIFY(QString::fromStdString(vx::memoryInfo()).endsWith(none));
    // The sum of 0 to n - 1 is n(n - 1) / 2, about 5.5e11 here and beyond s32, so the total needs
    // a wider type; ones left over from the earlier array would change it.
    QCOMPARE(vx::sumAll(again), double(1 << 20) * double((1 << 20) - 1) / 2);
    again.release();
    vx::deviceGC();
    QVERIFY(QString::fromStdString(vx::memoryInfo()).endsWith(none));
}

QTEST_GUILESS_MAIN(TstArray)
#include "tst_array.moc"
