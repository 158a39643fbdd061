// The makes that open the first device after a scan, without offering a list.

#include "acquisition/VexaAcqCubert.h"
#include "support/FamilyCamera.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Runs the Cubert camera object against a simulated plug-in, whose answers come from a JSON script
// and whose calls are logged in the same temporary directory. The script is written before the
// plug-in is loaded. Results are read from the camera's state and error text, and from the log,
// which shows what reached the plug-in.
class TestFirstDevice : public QObject {
    Q_OBJECT
private slots:
    void cubertOpensDeviceZero_data();
    void cubertOpensDeviceZero();
    void secondOpeningLeavesTheDevice();
};

void TestFirstDevice::cubertOpensDeviceZero_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");
    QTest::newRow("opened") << QByteArray(R"({"devices": ["Ultris", "Other"]})") << 0 << QString();
    // The plug-in's code -4 does not reach the caller, who gets -1. The plug-in's text follows the
    // camera's own prefix.
    QTest::newRow("scan fails") << QByteArray(R"({"fail": {"ScanDevices": {"code": -4, "message": "no bus"}}})") << -1
                                << QStringLiteral("-1: Scanning devices failed: no bus");
    QTest::newRow("no device") << QByteArray(R"({"devices": []})") << -1
                               << QStringLiteral("-1: Device opening failed: No device 0");
}

void TestFirstDevice::cubertOpensDeviceZero()
{
    QFETCH(QByteArray, script);
    QFETCH(int, result);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(writeSimScript(dir, script));
    VexaAcqCubert camera;
    QCOMPARE(camera.loadPlugin(pluginFile(QStringLiteral("vexaacq_cubert_sim")), dir.path()), 0);
    // A different index is set first, so the 0 found after opening must come from openDevice
    // itself.
    camera.deviceIndex = 5;
    QCOMPARE(camera.openDevice(), result);
    QCOMPARE(camera.deviceOpen, result == 0);
    if (result == 0) {
        QCOMPARE(camera.deviceIndex, 0);
        QVERIFY(simCallLog(dir).contains(QStringLiteral("OpenDevice 0")));
        // A device is opened without asking how many there are.
        QVERIFY(!simCallLog(dir).contains(QStringLiteral("GetDeviceCount")));
    } else {
        QCOMPARE(camera.lastErrorMessage, message);
    }
    QCOMPARE(camera.releasePlugin(), 0);
}

void TestFirstDevice::secondOpeningLeavesTheDevice()
{
    QTemporaryDir dir;
    QVERIFY(writeSimScript(dir, R"({"devices": ["Ultris"]})"));
    VexaAcqCubert camera;
    QCOMPARE(camera.loadPlugin(pluginFile(QStringLiteral("vexaacq_cubert_sim")), dir.path()), 0);
    QCOMPARE(camera.openDevice(), 0);
    // The log's length is taken after the first opening, as the mark against which the second is
    // measured.
    const int calls = simCallLog(dir).size();
    QCOMPARE(camera.openDevice(), -37403);
    QCOMPARE(camera.lastErrorMessage, QStringLiteral("-37403: Device already opened"));
    QVERIFY(camera.deviceOpen);
    QCOMPARE(simCallLog(dir).size(), calls); // nothing was asked of the plug-in
    QCOMPARE(camera.releasePlugin(), 0);
}

QTEST_GUILESS_MAIN(TestFirstDevice)
#include "tst_firstdevice.moc"
