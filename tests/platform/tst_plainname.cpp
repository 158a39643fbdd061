/*
 * Holds three checks on names, vexaIsPlainName(), vexaIsPlainPath() and vexaIsRelativePath(),
 * against one table of inputs. Each row gives a text and the three expected answers, and
 * plainNames() asks all three about it. In the table a plain path is also a relative path, but a
 * plain name need not be a plain path, as "C:scan" shows.
 */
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
        QTest::addColumn<bool>("relativePath");
        QTest::newRow("simple") << "scan_01" << true << true << true;
        QTest::newRow("with suffix") << "scan.hdr" << true << true << true;
        QTest::newRow("dots inside") << "a..b" << true << true << true;
        QTest::newRow("leading dot") << ".hidden" << true << true << true;
        QTest::newRow("three dots") << "..." << true << true << true;
        QTest::newRow("blank inside") << "my scan" << true << true << true;
        QTest::newRow("empty") << "" << false << false << false;
        QTest::newRow("dot") << "." << false << false << false;
        QTest::newRow("dot dot") << ".." << false << false << false;
        // Leading ".." steps are what a relative path may have and a plain path may not.
        QTest::newRow("parent path") << "../scan" << false << false << true;
        QTest::newRow("absolute") << "/etc/passwd" << false << false << false;
        QTest::newRow("sub folder") << "sub/scan" << false << true << true;
        QTest::newRow("trailing slash") << "scan/" << false << false << false;
        QTest::newRow("backslash") << "..\\scan" << false << false << false;
        QTest::newRow("drive path") << "C:\\scan" << false << false << false;
        // The length 9 keeps the characters after the NUL; without it the text would end there and
        // be the plain name "scan".
        QTest::newRow("nul") << QString::fromUtf8("scan\0.hdr", 9) << false << false << false;
        QTest::newRow("resource") << ":/icons/x.png" << false << false << false;
        QTest::newRow("resource without slash") << ":scan" << false << false << false;
        QTest::newRow("folders below") << "line2/day 3/scan" << false << true << true;
        QTest::newRow("parents") << "../../a/scan" << false << false << true;
        // Parent steps alone are refused: a name has to follow them.
        QTest::newRow("only parents") << "../.." << false << false << false;
        QTest::newRow("parent then dot") << ".././scan" << false << false << false;
        QTest::newRow("parent then absolute") << "..//etc/passwd" << false << false << false;
        QTest::newRow("dot folder") << "./scan" << false << false << false;
        QTest::newRow("dot inside") << "sub/./scan" << false << false << false;
        // ".." counts only at the front, so it is refused after a folder.
        QTest::newRow("parent inside") << "sub/../../scan" << false << false << false;
        QTest::newRow("empty folder") << "sub//scan" << false << false << false;
        QTest::newRow("drive letter") << "C:scan" << true << false << false;
        QTest::newRow("drive folder") << "C:/scan" << false << false << false;
    }

    void plainNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        QFETCH(bool, plainPath);
        QFETCH(bool, relativePath);
        QCOMPARE(vexaIsPlainName(name), plain);
        QCOMPARE(vexaIsPlainPath(name), plainPath);
        QCOMPARE(vexaIsRelativePath(name), relativePath);
    }
};

QTEST_MAIN(TstPlainName)
#include "tst_plainname.moc"
