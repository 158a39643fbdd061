#include "platform/VexaPlainName.h"

#include <QtTest>

class TstPlainName : public QObject {
    Q_OBJECT

private slots:
    void plainNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        QTest::addColumn<bool>("plainPath");
        QTest::newRow("simple") << "scan_01" << true << true;
        QTest::newRow("with suffix") << "scan.hdr" << true << true;
        QTest::newRow("dots inside") << "a..b" << true << true;
        QTest::newRow("leading dot") << ".hidden" << true << true;
        QTest::newRow("three dots") << "..." << true << true;
        QTest::newRow("blank inside") << "my scan" << true << true;
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("dot") << "." << false << false;
        QTest::newRow("dot dot") << ".." << false << false;
        QTest::newRow("parent path") << "../scan" << false << false;
        QTest::newRow("absolute") << "/etc/passwd" << false << false;
        QTest::newRow("sub folder") << "sub/scan" << false << true;
        QTest::newRow("trailing slash") << "scan/" << false << false;
        QTest::newRow("backslash") << "..\\scan" << false << false;
        QTest::newRow("drive path") << "C:\\scan" << false << false;
        QTest::newRow("nul") << QString::fromUtf8("scan\0.hdr", 9) << false << false;
        QTest::newRow("resource") << ":/icons/x.png" << false << false;
        QTest::newRow("resource without slash") << ":scan" << false << false;
        QTest::newRow("folders below") << "line2/day 3/scan" << false << true;
        QTest::newRow("dot folder") << "./scan" << false << false;
        QTest::newRow("dot inside") << "sub/./scan" << false << false;
        QTest::newRow("parent inside") << "sub/../../scan" << false << false;
        QTest::newRow("empty folder") << "sub//scan" << false << false;
        QTest::newRow("drive letter") << "C:scan" << true << false;
        QTest::newRow("drive folder") << "C:/scan" << false << false;
    }

    void plainNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        QFETCH(bool, plainPath);
        QCOMPARE(vexaIsPlainName(name), plain);
        QCOMPARE(vexaIsPlainPath(name), plainPath);
    }
};

QTEST_MAIN(TstPlainName)
#include "tst_plainname.moc"
