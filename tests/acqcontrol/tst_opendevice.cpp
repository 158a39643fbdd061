// Choosing and opening a camera from the plug-in's device list, answered by scripted prompts.

#include "acqcontrol/VexaAcqEbus.h"
#include "acqcontrol/VexaAcqHeadwallLineCamera.h"
#include "acquisition/VexaAcqPrompts.h"
#include "vexa_paths.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Accepts the entry at pick (or the preselected one for -1), or cancels for -2; keeps what it was offered.
class ScriptedPrompts : public VexaAcqPrompts {
public:
    QString getItem(const QString &title, const QString &label, const QStringList &items, int current, bool editable,
                    bool *ok) override
    {
        // The question, the list and the preselection are kept before pick is looked at, so they
        // can be checked even when the answer is a cancel.
        asked << title + QLatin1Char('|') + label;
        offered = items;
        preselected = current;
        Q_UNUSED(editable);
        *ok = pick != -2;
        if (!*ok)
            return QString();
        // With pick at -1 the preselected entry is returned. An index past the end, such as 0 in
        // an empty list, gives an empty string while *ok stays true, so the caller sees an
        // accepted but empty answer.
        const int i = pick == -1 ? current : pick;
        return i < items.size() ? items[i] : QString();
    }
    QString getOpenFileName(const QString &, const QString &, const QString &) override { return QString(); }
    QStringList getOpenFileNames(const QString &, const QString &, const QString &) override { return {}; }
    int pick = -1;
    QStringList asked, offered;
    // Stays -1 until getItem is called, so the ebusChoice row that expects 0 for an empty list
    // also proves that the question was asked.
    int preselected = -1;
};

// Writes the device list into dir and then loads the plug-in with that directory; false if either
// step fails. The names go into the JSON unescaped, so they must hold no quote or backslash. {"a",
// "b:c:d"} becomes {"devices": ["a","b:c:d"]}, and an empty list becomes {"devices": []}.
bool bind(VexaAcqLineScan &camera, const QTemporaryDir &dir, const QStringList &devices, const QString &plugin)
{
    QFile f(dir.filePath(QStringLiteral("vexaacq_sim.json")));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QStringList quoted;
    for (const QString &d : devices)
        quoted << QLatin1Char('"') + d + QLatin1Char('"');
    f.write(QStringLiteral(R"({"devices": [%1]})").arg(quoted.join(QLatin1Char(','))).toUtf8());
    // Closing flushes the text to disk before loadPlugin is given the directory.
    f.close();
    return camera.loadPlugin(QStringLiteral(VEXAACQ_PLUGIN_DIR "/") + plugin + QStringLiteral(".so"), dir.path()) == 0;
}

} // namespace

class TestOpenDevice : public QObject {
    Q_OBJECT
private slots:
    void commonChoice_data();
    void commonChoice();
    void ebusChoice_data();
    void ebusChoice();
};

void TestOpenDevice::commonChoice_data()
{
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<int>("pick");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("message");
    QTest::newRow("one device still asks") << QStringList{"cam"} << -1 << 0 << 0 << QString();
    QTest::newRow("name with colons") << QStringList{"a", "b:c:d"} << 1 << 0 << 1 << QString();
    // The index column counts only for rows whose result is 0; after a failure the test compares
    // the message instead.
    QTest::newRow("cancelled") << QStringList{"a"} << -2 << -2 << 0 << "-2: Canceled";
    QTest::newRow("no device") << QStringList{} << -1 << -1 << 0 << "-1: No device found";
}

void TestOpenDevice::commonChoice()
{
    QFETCH(QStringList, devices);
    QFETCH(int, pick);
    QFETCH(int, result);
    QFETCH(int, index);
    QFETCH(QString, message);
    QTemporaryDir dir;
    VexaAcqHeadwallHyperspec camera;
    ScriptedPrompts prompts;
    prompts.pick = pick;
    camera.prompts = &prompts;
    QVERIFY(bind(camera, dir, devices, QStringLiteral("vexaacq_hyperspec_sim")));
    QStringList shown;
    connect(&camera, &VexaAcquisition::displayMessage, this, [&shown](const QString &s) { shown << s; });
    QCOMPARE(camera.openDevice(), result);
    QCOMPARE(camera.deviceOpen, result == 0);
    if (result == 0) {
        QCOMPARE(prompts.asked, QStringList{"Select device|Device:"});
        QCOMPARE(camera.deviceIndex, index);
        // The expected name is taken from the offered list and not from devices, so the check
        // holds whatever text openDevice makes of a device for the prompt.
        QVERIFY(shown.contains(QStringLiteral("Selected device: '%1'").arg(prompts.offered[index])));
        QVERIFY(shown.contains(QStringLiteral("opening device %1...").arg(index)));
    } else {
        QCOMPARE(camera.lastErrorMessage, message);
    }
    QCOMPARE(camera.releasePlugin(), 0);
}

void TestOpenDevice::ebusChoice_data()
{
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<int>("preselected");
    QTest::addColumn<QString>("address");
    // The last entry with a bracketed address is preselected, not the first bracketed one. The 300
    // is out of range for an IPv4 octet, so the address is taken as text without a range check.
    QTest::newRow("first and third bracketed") << QStringList{"[x]", "b", " [c] [10.0.0.300]"} << 2 << "10.0.0.300";
    // The x behind the closing bracket still lets the entry be preselected, but leaves the address
    // empty.
    QTest::newRow("only the second") << QStringList{"a", "[b] [1.2.3.4]x", "c"} << 1 << QString();
    QTest::newRow("only the first") << QStringList{"[a] [192.168.1.2]", "b"} << 0 << "192.168.1.2";
    QTest::newRow("empty list opens index 0") << QStringList{} << 0 << QString();
}

void TestOpenDevice::ebusChoice()
{
    QFETCH(QStringList, devices);
    QFETCH(int, preselected);
    QFETCH(QString, address);
    QTemporaryDir dir;
    VexaAcqEbus camera;
    ScriptedPrompts prompts;
    camera.prompts = &prompts;
    QVERIFY(bind(camera, dir, devices, QStringLiteral("vexaacq_ebus_sim")));
    const int result = camera.openDevice();
    // Compared before the result, so the row whose opening fails is covered too.
    QCOMPARE(prompts.preselected, preselected);
    if (devices.isEmpty()) {
        // The simulated camera has no device 0 to open.
        QCOMPARE(result, -1);
        QVERIFY(camera.lastErrorMessage.startsWith(QStringLiteral("-1: Device opening failed: ")));
    } else {
        QCOMPARE(result, 0);
        QCOMPARE(camera.deviceAddress, address);
    }
    QCOMPARE(camera.releasePlugin(), 0);
}

QTEST_GUILESS_MAIN(TestOpenDevice)
#include "tst_opendevice.moc"
