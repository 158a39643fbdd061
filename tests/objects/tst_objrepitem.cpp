// The object report item's named parameters, as the project reader fills them from old and new records.

#include "objects/VexaObjRepItem.h"

#include <QtTest>

class TestObjRepItem : public QObject {
    Q_OBJECT
private slots:
    void parameters();
};

void TestObjRepItem::parameters()
{
    VexaObjRepItem item(2);
    QCOMPARE(item.kind, 2);
    QCOMPARE(item.classIndex, uint8_t(255));
    QCOMPARE(item.regVariable, -1);
    QVERIFY(!item.feature);
    QCOMPARE(item.parameter("binCount"), QVariant(QString()));
    item.setParameter("specFeatName", QStringLiteral("mean"));
    item.setParameter("binCount", 32);
    item.setParameter("specFeatName", QStringLiteral("ndvi")); // replaces, keeps the order
    QCOMPARE(item.paramNames, (QStringList{"specFeatName", "binCount"}));
    QCOMPARE(item.parameter("specFeatName").toString(), QStringLiteral("ndvi"));
    QCOMPARE(item.parameter("binCount").toInt(), 32);

    // A record whose value list stopped early keeps names and values parallel.
    VexaObjRepItem partial(3);
    partial.paramNames = QStringList{"a", "b"};
    partial.paramValues = {QVariant(1)};
    QCOMPARE(partial.parameter("b"), QVariant(QString()));
    partial.setParameter("c", 3);
    QCOMPARE(partial.paramValues.size(), partial.paramNames.size());
    QCOMPARE(partial.parameter("c").toInt(), 3);
    partial.setParameter("b", 2);
    QCOMPARE(partial.parameter("b").toInt(), 2);
    QCOMPARE(partial.parameter("a").toInt(), 1);
}

QTEST_GUILESS_MAIN(TestObjRepItem)
#include "tst_objrepitem.moc"
