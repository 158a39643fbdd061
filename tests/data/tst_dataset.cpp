/*
 * Pins the stored form of a data set byte by byte and checks what loading makes of it. The save
 * tests fill a set, build the expected record by hand with BigEndianBytes, compare, and then load
 * the same bytes into a fresh set. Older record versions are written by hand, since save()
 * produces version 2. The last test feeds damaged records and checks the return code, the stream
 * status and whether the spectra had been taken over by then.
 */
#include "data/VexaDataSet.h"
#include "data/support/BigEndianBytes.h"

#include <QDataStream>
#include <QtTest>

#include <cmath>

namespace {

QByteArray saved(const VexaDataSet &set)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    set.save(s);
    return out;
}

} // namespace

class TstDataSet : public QObject {
    Q_OBJECT
private slots:
    void classificationRecordBytes()
    {
        VexaDataSet set(true, 3, 2, 0);
        const float values[6] = {0.5f, 1.0f, 2.0f, 3.25f, -4.0f, 1e-3f};
        std::copy(values, values + 6, set.data);
        set.classes = 2;
        set.setSamplesPerClass(new int[2]{1, 2});
        set.classNames = QStringList{"Unknown", "leaf"};
        set.labels[0] = 0;
        set.labels[1] = 1;
        set.labels[2] = 1;

        BigEndianBytes e;
        // The leading -1 stands where a version 0 record has its sample count, so it tells the
        // tagged form apart. The vector count 6 is 3 samples times 2 bands.
        e.i32(-1).str("VexaDataSet:2").i32(3).i32(2).str("data").u32(6);
        // Values are stored as doubles widened from float. The float 1e-3f must be widened as it
        // is, because the double 1e-3 has other bytes.
        for (float v : values)
            e.f64(double(v));
        e.u8(1).str("classes").i32(2).str("samplesPerClass").u32(2).i32(1).i32(2);
        e.str("classNames").list({"Unknown", "leaf"});
        e.str("labels").u32(3).u8(0).u8(1).u8(1);
        // An array that is not there is stored as its name with =NULL, while an empty list keeps
        // its name and a zero count.
        e.str("targets=NULL").str("objectNames").list({}).str("objectLabels=NULL");
        const QByteArray bytes = saved(set);
        // Comparing hex text makes a mismatch readable in the test log.
        QCOMPARE(bytes.toHex(), e.bytes().toHex());

        VexaDataSet back;
        QDataStream r(bytes);
        QCOMPARE(back.load(r), 0);
        QVERIFY(back.classification);
        QCOMPARE(back.sampleCount, 3);
        QCOMPARE(back.bandCount, 2);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(back.data[i], values[i]);
        QCOMPARE(back.samplesPerClass[1], 2);
        QCOMPARE(back.classNames, set.classNames);
        QCOMPARE(int(back.labels[2]), 1);
        QVERIFY(!back.targets);
        QVERIFY(!back.objectLabels);
        // The load must consume exactly one record, because more data may follow it in a stream.
        QVERIFY(r.atEnd());
    }

    void regressionRecordBytes()
    {
        VexaDataSet set(false, 4, 1, 2);
        for (int i = 0; i < 4; ++i)
            set.data[i] = float(i);
        // Four samples with two targets each make eight values, all exact in float, so i / 2.0
        // below gives the same bytes.
        for (int i = 0; i < 8; ++i)
            set.targets[i] = float(i) / 2;
        for (int i = 0; i < 4; ++i)
            set.objectLabels[i] = 10 + i;
        set.targetNames = QStringList{"var1", "var2"};
        set.objectNames = QStringList{"obj1"};
        QVERIFY(!set.labels);

        BigEndianBytes e;
        e.i32(-1).str("VexaDataSet:2").i32(4).i32(1).str("data").u32(4);
        for (int i = 0; i < 4; ++i)
            e.f64(i);
        e.u8(0).str("classes").i32(0).str("samplesPerClass=NULL").str("classNames").list({});
        // In version 2 the targets block holds the number of targets, their names and then the
        // counted values.
        e.str("labels=NULL").str("targets").i32(2).list({"var1", "var2"}).u32(8);
        for (int i = 0; i < 8; ++i)
            e.f64(i / 2.0);
        e.str("objectNames").list({"obj1"}).str("objectLabels").u32(4).i32(10).i32(11).i32(12).i32(13);
        const QByteArray bytes = saved(set);
        QCOMPARE(bytes.toHex(), e.bytes().toHex());

        VexaDataSet back;
        QDataStream r(bytes);
        QCOMPARE(back.load(r), 0);
        QVERIFY(!back.classification);
        QCOMPARE(back.targetCount, 2);
        QCOMPARE(back.targetNames, set.targetNames);
        QCOMPARE(back.targets[7], 3.5f);
        QCOMPARE(back.objectLabels[3], 13);
        QVERIFY(!back.labels);
    }

    void setWithoutData()
    {
        VexaDataSet set;
        set.sampleCount = 0;
        const QByteArray bytes = saved(set);
        QVERIFY(bytes.contains(BigEndianBytes().str("data=NULL").bytes()));
        VexaDataSet back;
        // The set starts with data of its own, so the final check proves that loading a null block
        // clears it and does not merely leave it alone.
        back.setData(new float[4]);
        QDataStream r(bytes);
        QCOMPARE(back.load(r), 0);
        QVERIFY(!back.data);
    }

    void version0Record()
    {
        BigEndianBytes e;
        // A version 0 record has no marker and no tags: the sizes come first, then the counted
        // values, the class fields and the labels in a fixed order.
        e.i32(5).i32(1).u32(5);
        for (int i = 0; i < 5; ++i)
            e.f64(i + 0.5);
        e.i32(2).u32(2).i32(3).i32(2).list({"Unknown", "a"}).u32(5).u8(1).u8(1).u8(1).u8(0).u8(0);
        VexaDataSet set;
        QDataStream r(e.bytes());
        QCOMPARE(set.load(r), 0);
        QCOMPARE(set.sampleCount, 5);
        QCOMPARE(set.bandCount, 1);
        QCOMPARE(set.data[4], 4.5f);
        QCOMPARE(set.classes, 2);
        QCOMPARE(set.samplesPerClass[0], 3);
        QCOMPARE(set.classNames.size(), 2);
        QCOMPARE(int(set.labels[2]), 1);
        // This form has no place for targets, so it loads as a classification set with a target
        // count of 0.
        QVERIFY(!set.targets);
        QCOMPARE(set.targetCount, 0);
        QVERIFY(set.classification);
    }

    void version1Targets()
    {
        BigEndianBytes e;
        e.i32(-1).str("VexaDataSet:1").i32(2).i32(1).str("data").u32(2).f64(1).f64(2);
        e.u8(0).str("classes").i32(0).str("samplesPerClass=NULL").str("classNames").list({});
        // Version 1 stores the target values with a plain count, without the number of targets or
        // their names. Two values for two samples load as one target.
        e.str("labels=NULL").str("targets").u32(2).f64(7.5).f64(-1);
        e.str("objectNames").list({}).str("objectLabels=NULL");
        VexaDataSet set;
        // Set beforehand to show that a record without names leaves the existing ones in place.
        set.targetNames = QStringList{"kept"};
        QDataStream r(e.bytes());
        QCOMPARE(set.load(r), 0);
        QCOMPARE(set.targetCount, 1);
        QCOMPARE(set.targets[0], 7.5f);
        QCOMPARE(set.targets[1], -1.0f);
        QCOMPARE(set.targetNames, QStringList{"kept"});
    }

    void refusedRecords_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Separates two kinds of refusal: a tag that does not fit leaves the stream status Ok,
        // while damaged or missing data sets an error.
        QTest::addColumn<bool>("streamFails");
        // Tells whether the spectra were already stored in the set when the load gave up.
        QTest::addColumn<bool>("dataRead");
        const auto head = [](int samples, int bands) {
            return BigEndianBytes().i32(-1).str("VexaDataSet:2").i32(samples).i32(bands);
        };
        QTest::newRow("version 3") << BigEndianBytes().i32(-1).str("VexaDataSet:3").i32(0).bytes() << false << false;
        // The data block is complete and gets stored before the wrong tag is met, so the set keeps
        // it.
        QTest::newRow("classes tag wrong")
            << head(1, 1).str("data").u32(1).f64(2).u8(1).str("klasses").i32(0).bytes() << false << true;
        QTest::newRow("negative sizes") << head(-3, 2).bytes() << true << false;
        // One sample with one band allows a single value, so a count of 2 is refused even though
        // both values are there.
        QTest::newRow("data vector longer than sizes")
            << head(1, 1).str("data").u32(2).f64(1).f64(2).bytes() << true << false;
        // The count announces about a billion values but only eight bytes follow.
        QTest::newRow("huge vector count") << head(1, 1).str("data").u32(0x40000000).f64(1).bytes() << true << false;
        // With no bands the data block is empty yet present, so data is not null. The labels
        // announce three bytes and deliver one.
        QTest::newRow("truncated labels") << head(3, 0)
                                                 .str("data")
                                                 .u32(0)
                                                 .u8(1)
                                                 .str("classes")
                                                 .i32(0)
                                                 .str("samplesPerClass=NULL")
                                                 .str("classNames")
                                                 .list({})
                                                 .str("labels")
                                                 .u32(3)
                                                 .u8(1)
                                                 .bytes()
                                          << true << true;
        QTest::newRow("huge class name count") << head(0, 0)
                                                      .str("data=NULL")
                                                      .u8(1)
                                                      .str("classes")
                                                      .i32(0)
                                                      .str("samplesPerClass=NULL")
                                                      .str("classNames")
                                                      .u32(0x7ffffff0)
                                                      .bytes()
                                               << true << false;
        // The first number is not -1, so it is taken as a version 0 sample count, and a negative
        // one is refused.
        QTest::newRow("version 0 negative") << BigEndianBytes().i32(-7).i32(1).bytes() << true << false;
        // 65536 times 65536 is 2^32, which does not fit a 32-bit int, so the size check must not
        // rely on such a product.
        QTest::newRow("version 0 huge") << BigEndianBytes().i32(0x10000).i32(0x10000).u32(0xffffffff).bytes() << true
                                        << false;
        QTest::newRow("empty") << QByteArray() << true << false;
    }

    void refusedRecords()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, streamFails);
        QFETCH(bool, dataRead);
        VexaDataSet set;
        QDataStream r(bytes);
        // Each kind of refusal returns the same -1; the two checks below tell them apart.
        QCOMPARE(set.load(r), -1);
        QCOMPARE(r.status() != QDataStream::Ok, streamFails);
        QCOMPARE(set.data != nullptr, dataRead);
    }
};

QTEST_GUILESS_MAIN(TstDataSet)
#include "tst_dataset.moc"
