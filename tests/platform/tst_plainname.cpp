#include "platform/VexaPlainName.h"

#include <QtTest>

class TstPlainName : public QObject {
    Q_OBJECT

private slots:
    void plainNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        QTest::newRow("simple") << "scan_01" << true;
        QTest::newRow("with suffix") << "scan.hdr" << true;
        QTest::newRow("dots inside") << "a..b" << true;
        QTest::newRow("leading dot") << ".hidden" << true;
        QTest::newRow("three dots") << "..." << true;
        QTest::newRow("blank inside") << "my scan" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("parent path") << "../scan" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("sub folder") << "sub/scan" << false;
        QTest::newRow("trailing slash") << "scan/" << false;
        QTest::newRow("backslash") << "..\\scan" << false;
        QTest::newRow("drive path") << "C:\\scan" << false;
        QTest::newRow("nul") << QString::fromUtf8("scan\0.hdr", 9) << false;
        QTest::newRow("resource") << ":/icons/x.png" << false;
        QTest::newRow("resource without slash") << ":scan" << false;
    }

    void plainNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        QCOMPARE(vexaIsPlainName(name), plain);
    }
};

QTEST_MAIN(TstPlainName)
#include "tst_plainname.moc"
