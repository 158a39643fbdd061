/*
 * Covers the tagged record helpers: flat arrays, device arrays, optional blocks and counted
 * containers. Written records are compared with bytes put together by BigEndianBytes, so an error
 * shared by writer and reader cannot hide. Readers are then run on good input, on null and empty
 * records, and on damaged input, with the output arguments set beforehand to show whether a reader
 * touched them. A tag that does not fit is reported through the return value, while corrupt or
 * short data also sets the stream status.
 */
#include "compute/VexaArray.h"
#include "data/VexaTaggedStream.h"
#include "data/support/BigEndianBytes.h"

#include <QBuffer>
#include <QDataStream>
#include <QtTest>

#include <memory>

class TstTaggedStream : public QObject {
    Q_OBJECT
private slots:
    void tagEncoding()
    {
        QByteArray out;
        QDataStream s(&out, QIODevice::WriteOnly);
        s << vexaTag("VexaDataSet", 2);
        // A tag is an ordinary QString: a 4-byte length, then 13 characters of two bytes each. The
        // length counts bytes, so it is 26, or 0x1a.
        QCOMPARE(out.size(), 4 + 26);
        QCOMPARE(out.left(4), QByteArray::fromHex("0000001a"));
        QCOMPARE(out, BigEndianBytes().str("VexaDataSet:2").bytes());
        QCOMPARE(vexaNullTag("FloatArray"), QStringLiteral("FloatArray=NULL"));
    }

    void flatRecordsBytes()
    {
        QByteArray out;
        QDataStream s(&out, QIODevice::WriteOnly);
        const float f[3] = {1.5f, -2.0f, 0.1f};
        const int i[2] = {7, -1};
        const char c[2] = {-3, 4};
        const unsigned char u[1] = {250};
        writeFloatArray(s, f, 3);
        writeIntArray(s, i, 2);
        writeCharArray(s, c, 2);
        writeUcharArray(s, u, 1);
        // A null pointer writes only the null tag; the count of 5 is ignored and nothing is read
        // through the pointer.
        writeFloatArray(s, nullptr, 5);
        // A real pointer with a count of zero writes a full record with count 0, so empty and null
        // stay distinct.
        writeIntArray(s, i, 0);
        BigEndianBytes e;
        // 0.1f has no exact binary form, so the expected double must come from the float and not
        // from the literal 0.1.
        e.str("FloatArray:1").i32(3).f64(1.5).f64(-2.0).f64(double(0.1f));
        e.str("IntArray:1").i32(2).i32(7).i32(-1);
        // The signed -3 is stored as its two's complement byte 0xFD.
        e.str("CharArray:1").i32(2).u8(0xFD).u8(4);
        e.str("UcharArray:1").i32(1).u8(250);
        e.str("FloatArray=NULL");
        e.str("IntArray:1").i32(0);
        QCOMPARE(out.toHex(), e.bytes().toHex());

        // The records must be read in the order they were written, since each reader accepts only
        // its own tag.
        QDataStream r(out);
        float *fd = nullptr;
        int n = -1;
        QCOMPARE(readFloatArray(r, &fd, &n), 0);
        // The reader allocates the array and the caller has to release it with delete[], which the
        // unique_ptr takes over at once.
        std::unique_ptr<float[]> fo(fd);
        QCOMPARE(n, 3);
        QCOMPARE(fd[2], 0.1f);
        int *id = nullptr;
        QCOMPARE(readIntArray(r, &id, &n), 0);
        std::unique_ptr<int[]> io(id);
        QCOMPARE(id[1], -1);
        char *cd = nullptr;
        QCOMPARE(readCharArray(r, &cd, &n), 0);
        std::unique_ptr<char[]> co(cd);
        QCOMPARE(int(cd[0]), -3);
        unsigned char *ud = nullptr;
        QCOMPARE(readUcharArray(r, &ud, &n), 0);
        std::unique_ptr<unsigned char[]> uo(ud);
        QCOMPARE(int(ud[0]), 250);
        // A dummy address that is never dereferenced. It shows that a null record resets the
        // pointer instead of leaving it as it was.
        fd = reinterpret_cast<float *>(1);
        QCOMPARE(readFloatArray(r, &fd, &n), 0);
        QVERIFY(fd == nullptr);
        QCOMPARE(n, 0);
        id = nullptr;
        QCOMPARE(readIntArray(r, &id, &n), 0);
        std::unique_ptr<int[]> eo(id);
        // A record with count 0 yields a real, empty allocation that still needs releasing, unlike
        // the null record before it.
        QVERIFY(id != nullptr);
        QCOMPARE(n, 0);
        QCOMPARE(r.status(), QDataStream::Ok);
    }

    void badFlatInput_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("streamFails");
        // These first three rows have an intact stream with an unsuitable tag: wrong version,
        // wrong type, wrong case. The stream status therefore stays Ok.
        QTest::newRow("version 2 tag") << BigEndianBytes().str("FloatArray:2").i32(0).bytes() << false;
        QTest::newRow("int tag") << BigEndianBytes().str("IntArray:1").i32(0).bytes() << false;
        QTest::newRow("lower case") << BigEndianBytes().str("floatarray:1").i32(0).bytes() << false;
        QTest::newRow("negative count") << BigEndianBytes().str("FloatArray:1").i32(-4).bytes() << true;
        // Over two billion values are announced while eight bytes follow, so the count has to be
        // weighed against what is left.
        QTest::newRow("huge count") << BigEndianBytes().str("FloatArray:1").i32(0x7fffffff).f64(1).bytes() << true;
        QTest::newRow("short data") << BigEndianBytes().str("FloatArray:1").i32(3).f64(1).f64(2).bytes() << true;
        // Nine bytes are the 4-byte length and 5 of the tag's 24 bytes, so the cut falls inside
        // the text.
        QTest::newRow("truncated tag") << BigEndianBytes().str("FloatArray:1").bytes().left(9) << true;
        QTest::newRow("empty") << QByteArray() << true;
    }

    void badFlatInput()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, streamFails);
        QDataStream r(bytes);
        // Marker values that are only compared, never dereferenced. A failed read must leave both
        // outputs as they were, so a caller's old pointer is neither lost nor replaced.
        float *d = reinterpret_cast<float *>(0x10);
        int n = 99;
        QCOMPARE(readFloatArray(r, &d, &n), -1);
        QCOMPARE(d, reinterpret_cast<float *>(0x10));
        QCOMPARE(n, 99);
        QCOMPARE(r.status() != QDataStream::Ok, streamFails);
    }

    void deviceArrayRecord_data()
    {
        QTest::addColumn<int>("type");
        // The type travels as a plain int, which is also how the record stores it.
        QTest::newRow("f32") << int(vx::DType::f32);
        QTest::newRow("s32") << int(vx::DType::s32);
        QTest::newRow("u8") << int(vx::DType::u8);
    }

    void deviceArrayRecord()
    {
        QFETCH(int, type);
        const vx::Dims dims(2, 3, 1, 2);
        vx::Array a(dims, vx::DType(type));
        BigEndianBytes e;
        // The header is the type code and four dimensions, with unused ones stored as 1. A flat
        // record of the matching kind follows.
        e.str("AFArray:1").i32(type).i32(2).i32(3).i32(1).i32(2);
        // The product of the dimensions, 2 * 3 * 1 * 2, which must equal the count in the inner
        // record.
        const int n = 12;
        if (type == int(vx::DType::f32)) {
            float *p = a.data<float>();
            e.str("FloatArray:1").i32(n);
            for (int k = 0; k < n; ++k) {
                // Halves are exact in float, so the double computed for the expected bytes has the
                // same value.
                p[k] = k * 0.5f - 1;
                e.f64(k * 0.5 - 1);
            }
        } else if (type == int(vx::DType::s32)) {
            int32_t *p = a.data<int32_t>();
            e.str("IntArray:1").i32(n);
            for (int k = 0; k < n; ++k) {
                p[k] = k * 1000 - 3;
                e.i32(k * 1000 - 3);
            }
        } else {
            uint8_t *p = a.data<uint8_t>();
            e.str("UcharArray:1").i32(n);
            for (int k = 0; k < n; ++k) {
                // The largest value is 11 * 20 = 220, which still fits a byte.
                p[k] = uint8_t(k * 20);
                e.u8(uint8_t(k * 20));
            }
        }
        QByteArray out;
        {
            // The inner scope ends the writer before its bytes are examined.
            QDataStream s(&out, QIODevice::WriteOnly);
            writeAFArray(s, a);
        }
        QCOMPARE(out.toHex(), e.bytes().toHex());
        QDataStream r(out);
        bool ok = false;
        vx::Array b = readAFArray(r, &ok);
        QVERIFY(ok);
        QCOMPARE(int(b.type()), type);
        QVERIFY(b.dims() == dims);
        // Compares the raw memory, so the values must survive the trip through double bit for bit.
        QCOMPARE(QByteArray(static_cast<const char *>(b.raw()), int(b.bytes())),
                 QByteArray(static_cast<const char *>(a.raw()), int(a.bytes())));
    }

    void deviceArrayWithoutData()
    {
        // For f64 only the header is stored, with no inner record, so the values are not kept.
        vx::Array a(vx::Dims(2, 2), vx::DType::f64);
        QByteArray out;
        {
            QDataStream s(&out, QIODevice::WriteOnly);
            writeAFArray(s, a);
            // A number right behind the record shows whether the reader stops at its end or
            // swallows what follows.
            s << qint32(77);
        }
        // The first 2 is the type code and the next four numbers are the dimensions 2, 2, 1, 1.
        QCOMPARE(out.toHex(),
                 BigEndianBytes().str("AFArray:1").i32(2).i32(2).i32(2).i32(1).i32(1).i32(77).bytes().toHex());
        QDataStream r(out);
        bool ok = false;
        vx::Array b = readAFArray(r, &ok);
        // Reading such a header succeeds and yields an empty array, so callers need to check
        // isEmpty() as well as ok.
        QVERIFY(ok);
        QVERIFY(b.isEmpty());
        qint32 after = 0;
        r >> after;
        QCOMPARE(after, 77);
    }

    void badDeviceArray_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("wrong tag") << BigEndianBytes().str("AFArray:2").i32(0).bytes();
        QTest::newRow("negative dim") << BigEndianBytes().str("AFArray:1").i32(0).i32(-1).i32(1).i32(1).i32(1).bytes();
        // The dimensions call for four elements, but the inner record holds one.
        QTest::newRow("count differs from dims") << BigEndianBytes()
                                                        .str("AFArray:1")
                                                        .i32(0)
                                                        .i32(2)
                                                        .i32(2)
                                                        .i32(1)
                                                        .i32(1)
                                                        .str("FloatArray:1")
                                                        .i32(1)
                                                        .f64(1)
                                                        .bytes();
        // The inner record has to suit the type code; type 5 does not accept floats.
        QTest::newRow("wrong inner record") << BigEndianBytes()
                                                   .str("AFArray:1")
                                                   .i32(5)
                                                   .i32(1)
                                                   .i32(1)
                                                   .i32(1)
                                                   .i32(1)
                                                   .str("FloatArray:1")
                                                   .i32(1)
                                                   .f64(1)
                                                   .bytes();
        // An explicit null record inside a header that announces one element is an error, unlike
        // the header with no inner record above.
        QTest::newRow("null inner record")
            << BigEndianBytes().str("AFArray:1").i32(7).i32(1).i32(1).i32(1).i32(1).str("UcharArray=NULL").bytes();
        // 65536 squared is 2^32 elements, more than an int count can express, and no values
        // follow.
        QTest::newRow("huge dims, short data") << BigEndianBytes()
                                                      .str("AFArray:1")
                                                      .i32(0)
                                                      .i32(65536)
                                                      .i32(65536)
                                                      .i32(1)
                                                      .i32(1)
                                                      .str("FloatArray:1")
                                                      .i32(0x7fffffff)
                                                      .bytes();
        // 65536 to the fourth wraps to 0 in 64 bits, which an empty record would match.
        QTest::newRow("dims whose product wraps") << BigEndianBytes()
                                                         .str("AFArray:1")
                                                         .i32(0)
                                                         .i32(65536)
                                                         .i32(65536)
                                                         .i32(65536)
                                                         .i32(65536)
                                                         .str("FloatArray:1")
                                                         .i32(0)
                                                         .bytes();
    }

    void badDeviceArray()
    {
        QFETCH(QByteArray, bytes);
        QDataStream r(bytes);
        // Starts as true, so the reader must actively report the failure.
        bool ok = true;
        vx::Array b = readAFArray(r, &ok);
        QVERIFY(!ok);
        QVERIFY(b.isEmpty());
    }

    void optionalTags_data()
    {
        QTest::addColumn<QString>("text");
        // A null tag means the bare name is expected; otherwise the block has a tag of its own,
        // such as data:1.
        QTest::addColumn<QString>("tag");
        QTest::addColumn<int>("kind");
        const int absent = int(VexaOptionalTag::Absent), present = int(VexaOptionalTag::Present),
                  foreign = int(VexaOptionalTag::Foreign);
        QTest::newRow("name") << "data" << QString() << present;
        QTest::newRow("null form") << "data=NULL" << QString() << absent;
        QTest::newRow("versioned text, bare name expected") << "data:1" << QString() << foreign;
        const QString own = QStringLiteral("data:1");
        // Once a block has its own tag, only that tag counts as present, and the bare name in the
        // next row is foreign.
        QTest::newRow("own tag") << "data:1" << own << present;
        QTest::newRow("bare name, own tag expected") << "data" << own << foreign;
        // The null form is built from the bare name, whether or not the block has its own tag.
        QTest::newRow("null form beside an own tag") << "data=NULL" << own << absent;
        QTest::newRow("null form of another name") << "labels=NULL" << QString() << foreign;
        // The name must match as a whole; sharing its first letters is not enough.
        QTest::newRow("null form of a longer name") << "dataset=NULL" << QString() << foreign;
        QTest::newRow("lower-case null") << "data=null" << QString() << foreign;
        QTest::newRow("empty text") << "" << QString() << foreign;
    }

    void optionalTags()
    {
        QFETCH(QString, text);
        QFETCH(QString, tag);
        QFETCH(int, kind);
        // The name asked for is "data" in each row; the text found and the expected tag vary.
        QCOMPARE(int(vexaOptionalTagKind(text, QStringLiteral("data"), tag)), kind);
    }

    void optionalBlocks()
    {
        QByteArray out;
        {
            QDataStream s(&out, QIODevice::WriteOnly);
            // The return value tells whether the payload has to follow. Writing it after a null
            // tag would shift whatever is read next.
            if (vexaWriteOptionalTag(s, "data", true))
                s << qint32(7);
            if (vexaWriteOptionalTag(s, "data", false))
                s << qint32(8);
            if (vexaWriteOptionalTag(s, "params", true, "params:1"))
                s << qint32(9);
            vexaWriteOptionalTag(s, "params", false, "params:1");
            s << QStringLiteral("other");
        }
        QCOMPARE(out.toHex(), BigEndianBytes()
                                  .str("data")
                                  .i32(7)
                                  .str("data=NULL")
                                  .str("params:1")
                                  .i32(9)
                                  .str("params=NULL")
                                  .str("other")
                                  .bytes()
                                  .toHex());

        QDataStream r(out);
        QVector<qint32> payloads;
        // Records each payload it reads and rejects the value 9, so the checks below can see both
        // how often it ran and how its verdict is passed on.
        const auto readInt = [&] {
            qint32 v = 0;
            r >> v;
            payloads.append(v);
            return v != 9;
        };
        QVERIFY(vexaReadOptional(r, "data", readInt));
        // An absent block counts as success, and the payload reader is not called.
        QVERIFY(vexaReadOptional(r, "data", readInt));
        // The payload's own verdict is the result.
        QVERIFY(!vexaReadOptional(r, "params", "params:1", readInt));
        QVERIFY(vexaReadOptional(r, "params", "params:1", readInt));
        // The next text is "other", which is neither the name nor its null form. The call fails
        // without running the payload reader.
        QVERIFY(!vexaReadOptional(r, "data", readInt));
        // Five calls led to just two payload reads, for the two blocks that were present.
        QCOMPARE(payloads, (QVector<qint32>{7, 9}));
        // Neither a rejected payload nor a foreign tag marks the stream itself as damaged.
        QCOMPARE(r.status(), QDataStream::Ok);
    }

    void checkedContainers()
    {
        QByteArray out;
        {
            QDataStream s(&out, QIODevice::WriteOnly);
            s << QStringList{"a", "bc"} << QVector<double>{1.0, 2.5} << QVector<bool>{true, false, true};
        }
        QDataStream r(out);
        QStringList l;
        QVector<double> d;
        QVector<bool> b;
        // The checked readers must accept exactly what QDataStream writes for these containers.
        QVERIFY(vexaReadStringList(r, l));
        QVERIFY(vexaReadDoubleVector(r, d));
        QVERIFY(vexaReadBoolVector(r, b));
        QCOMPARE(l, (QStringList{"a", "bc"}));
        QCOMPARE(d, (QVector<double>{1.0, 2.5}));
        QCOMPARE(b, (QVector<bool>{true, false, true}));

        // Counts far beyond the bytes left are refused before anything is allocated.
        QByteArray hostile = BigEndianBytes().u32(0xfffffff0).str("x").bytes();
        QDataStream h1(hostile);
        QVERIFY(!vexaReadStringList(h1, l));
        QCOMPARE(h1.status(), QDataStream::ReadCorruptData);
        // The list still held "a" and "bc" from above, so a refused read clears the target.
        QVERIFY(l.isEmpty());
        // A fresh stream is needed because the first one has moved on and carries an error status.
        QDataStream h2(hostile);
        QVERIFY(!vexaReadDoubleVector(h2, d));
        QVERIFY(d.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstTaggedStream)
#include "tst_taggedstream.moc"
