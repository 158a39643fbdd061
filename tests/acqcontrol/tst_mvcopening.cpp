// The MV.C NIR opening with its calibration memory per serial number and the calibration upload, the RedEye
// openings with flipping and resampling, and the sensor window commands, each against the simulated plug-in of
// the camera's family, whose call log gives the commands in the order received.

#include "acqcontrol/VexaAcqEbusMakes.h"
#include "support/MakeCamera.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

namespace {

// These numbers go to boundMake as its type argument and pick the make of camera under test.
constexpr int ximeaVnir = 9, ebusNir = 10, photonfocusNir = 20, ebusRedEye = 3, photonfocusRedEye = 21;

// A script for the camera: its serial number, whether it holds a calibration with which checksum, the checksum
// an upload gives, and every other command accepted.
QByteArray nirScript(const QString &serial, bool contains, quint64 checksum, quint64 uploaded = 333)
{
    // The checksums travel as JSON doubles, which hold integers exactly up to 2^53, ample for the
    // three-digit values used here. The args entry makes the log show the text argument of an
    // upload, so a sent path appears as the path followed by " - -".
    QJsonObject commands{{"Headwall MV.C NIR:Get Camera.ContainsCalibration",
                          QJsonObject{{"bool", contains}, {"checksum", double(checksum)}}},
                         {"Headwall MV.C NIR:Set SensorInfo.Ini",
                          QJsonObject{{"checksum", double(uploaded)}, {"args", QJsonArray{"text", "-", "-"}}}}};
    // The serial number is given as a device feature here, while vnirOpening answers a command for
    // it. With acceptCommands set, commands without an entry of their own, such as
    // CalibrateCamera, succeed too.
    return QJsonDocument(QJsonObject{{"devices", QJsonArray{"nir [127.0.0.1]"}},
                                     {"features", QJsonObject{{"DeviceSerialNumber", serial}}},
                                     {"commands", commands},
                                     {"acceptCommands", true}})
        .toJson();
}

// Drops the GetFrame entries and keeps the rest in order, so a comparison pins the command
// sequence without depending on how many frames the opening fetched.
QStringList commandsOnly(const QStringList &calls)
{
    QStringList out;
    for (const QString &c : calls)
        if (!c.startsWith(QLatin1String("GetFrame")))
            out << c;
    return out;
}

} // namespace

// Qt Test runs the private slots as tests, with initTestCase once at the start and init before
// every test function and every data row. A slot ending in _data supplies the rows for the slot of
// the same name. The tests share one settings file, which they both prepare and read back, so each
// relies on init having emptied it.
class TestMvcOpening : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void nirCalibrationCases_data();
    void nirCalibrationCases();
    void nirSetupOrderAndKeys();
    void nirUploadAndSerials();
    void vnirOpening();
    void redEyeOpenings_data();
    void redEyeOpenings();
    void roiCommands();

private:
    // The directory is deleted with this object, so it has to live as long as anything uses the
    // path in m_ini.
    QTemporaryDir m_settingsDir;
    QString m_ini;
};

// The path is published as an application property before any camera is made, so that the cameras
// and the checks work on the same settings file.
void TestMvcOpening::initTestCase()
{
    m_ini = m_settingsDir.filePath(QStringLiteral("vexa.ini"));
    qApp->setProperty("iniPath", m_ini);
}

void TestMvcOpening::init()
{
    // The temporary object writes the cleared state when the statement ends. Without this, rows
    // would leak into each other: "eBUS, unflipped without resampling" stores flipFrame = false,
    // and "Photonfocus, defaults", which stores nothing and uses the same group, would then open
    // unflipped.
    QSettings(m_ini, QSettings::IniFormat).clear();
}

// nirCalibrationCases gives the camera checksum 111 in every row, so a remembered 111 matches and
// 222 does not. The 333 in storedCrc is the checksum that nirScript returns for an upload by
// default.
void TestMvcOpening::nirCalibrationCases_data()
{
    // The camera's state, what is remembered, the answers given, and what follows.
    QTest::addColumn<bool>("contains");
    // Zero means that no checksum key is written at all, as for a camera not seen before.
    QTest::addColumn<quint64>("remembered");
    // The path of the previous file is stored in every row; this column decides only whether a
    // file exists there.
    QTest::addColumn<bool>("previousExists");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<bool>("choosesFile");
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<QString>("uploaded"); // "previous", "chosen" or empty
    QTest::addColumn<int>("result");
    // Compared only when the opening succeeds; after a failure the test expects the remembered
    // value instead.
    QTest::addColumn<quint64>("storedCrc");
    const QStringList none;
    // With nothing remembered there is nothing to compare, so the camera's 111 is stored without a
    // question.
    QTest::newRow("first seen") << true << quint64(0) << false << QList<bool>{} << false << none << "" << 0
                                << quint64(111);
    QTest::newRow("same checksum") << true << quint64(111) << true << QList<bool>{} << false << none << "" << 0
                                   << quint64(111);
    // Accepting the mismatch keeps the camera's calibration: nothing is uploaded and 111 replaces
    // the remembered 222.
    QTest::newRow("mismatch accepted") << true << quint64(222) << true << QList<bool>{true} << false
                                       << QStringList{"CRC mismatch"} << "" << 0 << quint64(111);
    // The two answers belong to two questions in turn: false refuses the camera's calibration,
    // true takes the previous file. The upload then returns 333, which becomes the stored
    // checksum.
    QTest::newRow("mismatch refused, previous taken")
        << true << quint64(222) << true << QList<bool>{false, true} << false
        << QStringList{"CRC mismatch", "Use previous sensorInfo.ini"} << "previous" << 0 << quint64(333);
    // As the previous file does not exist, the second question is left out and the file dialog
    // follows at once.
    QTest::newRow("mismatch refused, no previous") << true << quint64(222) << false << QList<bool>{false} << true
                                                   << QStringList{"CRC mismatch"} << "chosen" << 0 << quint64(333);
    QTest::newRow("none, previous declined")
        << false << quint64(0) << true << QList<bool>{false} << true << QStringList{"Use previous sensorInfo.ini"}
        << "chosen" << 0 << quint64(333);
    QTest::newRow("none, previous file gone")
        << false << quint64(0) << false << QList<bool>{} << true << none << "chosen" << 0 << quint64(333);
    // Without a calibration in the camera and without a file the opening fails, unlike the VNIR
    // opening, which goes on after a cancelled dialog.
    QTest::newRow("none, dialog cancelled")
        << false << quint64(0) << false << QList<bool>{} << false << none << "" << -1 << quint64(0);
}

void TestMvcOpening::nirCalibrationCases()
{
    QFETCH(bool, contains);
    QFETCH(quint64, remembered);
    QFETCH(bool, previousExists);
    QFETCH(QList<bool>, answers);
    QFETCH(bool, choosesFile);
    QFETCH(QStringList, questions);
    QFETCH(QString, uploaded);
    QFETCH(int, result);
    QFETCH(quint64, storedCrc);
    QTemporaryDir dir;
    const QString previous = dir.filePath(QStringLiteral("previous.ini"));
    const QString chosen = dir.filePath(QStringLiteral("chosen.ini"));
    if (previousExists)
        QVERIFY(QFile(previous).open(QIODevice::WriteOnly));
    // Both NIR classes share the check, its texts and keys.
    for (const int type : {ebusNir, photonfocusNir}) {
        {
            // Clearing is needed for each type, since the first pass may have stored a new
            // checksum or path that the second would find. The inner scope ends the settings
            // object, and so writes its values, before the camera is made.
            QSettings s(m_ini, QSettings::IniFormat);
            s.clear();
            if (remembered)
                s.setValue(QStringLiteral("acq_HeadwallMVCNIR/SN1_crc"), QVariant::fromValue<qulonglong>(remembered));
            s.setValue(QStringLiteral("acq_HeadwallMVCNIR/SN1_iniPath"), previous);
        }
        auto camera = boundMake(type, dir, nirScript(QStringLiteral("SN1"), contains, 111));
        QVERIFY(camera);
        // The camera receives only a pointer to this object, so it must stay alive during every
        // call that may ask something.
        MakePrompts prompts;
        prompts.yesNo = answers;
        if (choosesFile)
            prompts.files = QStringList{chosen};
        camera->prompts = &prompts;
        // Removes what was logged while the camera was made, so the log starts with openDevice.
        clearCalls(dir);
        QCOMPARE(camera->openDevice(), result);
        QCOMPARE(prompts.questions, questions);
        // loggedCalls with a prefix gives the matching lines with the prefix cut off. Only the
        // upload command has an args entry in the script, so this list holds uploads alone.
        const QStringList args = loggedCalls(dir, QStringLiteral("  args "));
        const QString expectUpload = uploaded == QLatin1String("previous") ? previous
                                     : uploaded == QLatin1String("chosen") ? chosen
                                                                           : QString();
        QCOMPARE(args, expectUpload.isEmpty() ? QStringList() : QStringList{expectUpload + QStringLiteral(" - -")});
        const QStringList calls = loggedCalls(dir);
        // The calibrate command belongs to every successful opening, including those without an
        // upload, and must not be sent after a failed one.
        QCOMPARE(calls.contains(QStringLiteral("Headwall MV.C NIR:CalibrateCamera")), result == 0);
        if (result != 0) {
            QCOMPARE(camera->lastErrorMessage, QStringLiteral("-1: No calibration file provided"));
            QVERIFY(camera->deviceOpen); // the window closes it
        }
        QSettings s(m_ini, QSettings::IniFormat);
        // A failed opening must leave the remembered checksum alone. The default 0 stands for a
        // missing key, which matches rows that remember nothing.
        QCOMPARE(s.value(QStringLiteral("acq_HeadwallMVCNIR/SN1_crc"), 0).toULongLong(),
                 result == 0 ? storedCrc : remembered);
        // An upload also makes its file the new previous one: in the "chosen" rows the path
        // replaces previous.ini.
        if (!expectUpload.isEmpty())
            QCOMPARE(s.value(QStringLiteral("acq_HeadwallMVCNIR/SN1_iniPath")).toString(), expectUpload);
        QCOMPARE(camera->releasePlugin(), 0);
    }
}

void TestMvcOpening::nirSetupOrderAndKeys()
{
    QTemporaryDir dir;
    // The camera holds a calibration and no checksum is remembered, so this opening takes the
    // "first seen" path and needs no answers from the prompts.
    auto camera = boundMake(ebusNir, dir, nirScript(QStringLiteral("SN1"), true, 111));
    QVERIFY(camera);
    MakePrompts prompts;
    camera->prompts = &prompts;
    camera->refFrameCount = 7;
    clearCalls(dir);
    QCOMPARE(camera->openDevice(), 0);
    QCOMPARE(commandsOnly(loggedCalls(dir)),
             (QStringList{"Headwall MV.C NIR:Get Camera.ContainsCalibration", "Headwall MV.C NIR:CalibrateCamera",
                          "eBUS:Set FlipFrame", "Headwall MV.C NIR:Set Resampling.BackendDevice",
                          "Headwall MV.C NIR:Set Shutter.Mode"}));
    // The default grid 900 .. 1700 nm in steps of 4 went to the plug-in.
    QVERIFY(loggedCalls(dir, QStringLiteral("SetResamplingWavelengthCount ")).contains(QStringLiteral("201")));
    QCOMPARE(camera->headerComment, QStringLiteral(";refFrameCount = 7\n"));
    // The test stored neither key, so both come from the opening: the camera's checksum 111 and a
    // shutterMode of 1.
    QCOMPARE(settingsAsPythonReads(m_ini, QStringLiteral("c['acq_HeadwallMVCNIR']['SN1_crc'], "
                                                         "c['acq_HeadwallMVCNIR']['shutterMode']")),
             QStringLiteral("111 1"));
    QCOMPARE(camera->releasePlugin(), 0);

    // Bad-pixel correction without resampling fails before the flip command.
    {
        // The resampling switch is shared by all cameras of the group, while the bad-pixel switch
        // carries the serial number in its key.
        QSettings s(m_ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("acq_HeadwallMVCNIR/resampleEnable"), false);
        s.setValue(QStringLiteral("acq_HeadwallMVCNIR/SN1_badPixelCorrectionEnable"), true);
    }
    // The new camera replaces the old one, whose plug-in has been released above, and needs its
    // prompts pointer set again.
    camera = boundMake(ebusNir, dir, nirScript(QStringLiteral("SN1"), true, 111));
    QVERIFY(camera);
    camera->prompts = &prompts;
    clearCalls(dir);
    QCOMPARE(camera->openDevice(), -1);
    QCOMPARE(camera->lastErrorMessage, QStringLiteral("-1: Cannot apply bad pixel correction without resampling"));
    QVERIFY(!loggedCalls(dir).contains(QStringLiteral("eBUS:Set FlipFrame")));
    QCOMPARE(camera->releasePlugin(), 0);
}

void TestMvcOpening::nirUploadAndSerials()
{
    // Two cameras, each opened and given a file of its own: their keys stay apart.
    QTemporaryDir dir;
    // The "/" becomes %2F in the key, and the INI format then escapes the percent sign as %25,
    // giving SN%252FB in the file. In the expected text below, arg() also sees %25 as a place
    // marker; it survives because the two arguments fill the lowest markers, %1 and %2. A third
    // argument would replace it. The SN%252FB keys sort first because "%" comes before "-".
    const QStringList serials{"SN-A", "SN/B"};
    const QList<quint64> checksums{444, 555};
    for (int i = 0; i < 2; ++i) {
        // The opening stores the checksum the camera reports and the upload then replaces it: 100
        // becomes 444 for the first camera, 101 becomes 555 for the second.
        auto camera = boundMake(ebusNir, dir, nirScript(serials[i], true, 100 + i, checksums[i]));
        QVERIFY(camera);
        MakePrompts prompts;
        camera->prompts = &prompts;
        QCOMPARE(camera->openDevice(), 0);
        // The file is offered only after the opening, and nothing is created at this path: the
        // checks need just the path and the commands.
        prompts.files = QStringList{dir.filePath(QStringLiteral("cal%1.ini").arg(i))};
        clearCalls(dir);
        QCOMPARE(camera->uploadCalibration(), 0);
        QCOMPARE(commandsOnly(loggedCalls(dir)),
                 (QStringList{"Headwall MV.C NIR:Set SensorInfo.Ini", "Headwall MV.C NIR:CalibrateCamera"}));
        // A cancelled dialog sends only the calibrate command.
        clearCalls(dir);
        // The one file in the list was used by the call above, so this dialog yields none; that
        // still counts as success.
        QCOMPARE(camera->uploadCalibration(), 0);
        QCOMPARE(commandsOnly(loggedCalls(dir)), QStringList{"Headwall MV.C NIR:CalibrateCamera"});
        QCOMPARE(camera->releasePlugin(), 0);
    }
    // "/" in a serial would open a group of its own: it is encoded in the key.
    QCOMPARE(settingsAsPythonReads(m_ini, QStringLiteral("sorted(c['acq_HeadwallMVCNIR'].items())")),
             QStringLiteral("[('SN%252FB_crc', '555'), ('SN%252FB_iniPath', '%1'), ('SN-A_crc', '444'), "
                            "('SN-A_iniPath', '%2'), ('shutterMode', '1')]")
                 .arg(dir.filePath(QStringLiteral("cal1.ini")), dir.filePath(QStringLiteral("cal0.ini"))));
}

void TestMvcOpening::vnirOpening()
{
    QSettings(m_ini, QSettings::IniFormat).setValue(QStringLiteral("acq_HeadwallMVCVNIR/gain"), 13.94);
    QTemporaryDir dir;
    // Get Gain answers 12.4, different from the stored 13.94, so the checks can tell the camera's
    // value from the one sent.
    auto camera = boundMake(ximeaVnir, dir, R"({"devices": ["vnir"], "acceptCommands": true, "commands": {
        "Ximea:Get SerialNumber": {"text": "V-1"},
        "Ximea:Get Camera.Bandwidth": {"ints": [1000, 900]},
        "Ximea:Get Camera.ContainsCalibration": {"bool": false},
        "Ximea:Get CalibrationSerialNumber": {"text": "CAL-9"},
        "Ximea:Set Gain": {"args": ["float"]},
        "Ximea:Get Gain": {"float": 12.4}}})");
    QVERIFY(camera);
    MakePrompts prompts; // the file dialog is cancelled: the opening goes on
    camera->prompts = &prompts;
    camera->refFrameCount = 3;
    QStringList shown;
    // Connected before openDevice because the bandwidth message is emitted during the opening.
    connect(camera.get(), &VexaAcquisition::displayMessage, this, [&shown](const QString &s) { shown << s; });
    clearCalls(dir);
    QCOMPARE(camera->openDevice(), 0);
    QCOMPARE(prompts.captions, QStringList{"Select ini file"});
    // The whole log is compared here, without commandsOnly, so a GetFrame entry would fail the
    // test as well.
    QCOMPARE(loggedCalls(dir), (QStringList{"Ximea:Get SerialNumber", "Ximea:Get Camera.Bandwidth",
                                            "Ximea:Get Camera.ContainsCalibration", "Ximea:CalibrateCamera",
                                            "Ximea:Get CalibrationSerialNumber", "Ximea:Set Resampling.BackendDevice",
                                            "Ximea:Set Gain", "Ximea:Get Gain"}));
    // Megabits are divided by 8 and shown without decimals: 1000 / 8 = 125, and 900 / 8 = 112.5
    // appears as 112.
    QVERIFY(
        shown.contains(QStringLiteral("Available bandwidth: 125 MB/s (1000 Mb/s), safe limit: 112 MB/s (900 Mb/s)")));
    // The calibration serial number ends up in the member, not the V-1 answered to the first
    // command.
    QCOMPARE(camera->serialNumber, QStringLiteral("CAL-9"));
    // The stored gain is sent as read and written back with one decimal; the header has the camera's.
    QCOMPARE(loggedCalls(dir, QStringLiteral("  args ")), QStringList{"13.94 - -"});
    QCOMPARE(camera->headerComment, QStringLiteral(";Gain = 12.4\n;refFrameCount = 3\n"));
    QCOMPARE(settingsAsPythonReads(m_ini, QStringLiteral("c['acq_HeadwallMVCVNIR']['gain'], "
                                                         "c['acq_HeadwallMVCVNIR']['processQueuedBuffers']")),
             QStringLiteral("13.9 true"));
    QCOMPARE(camera->releasePlugin(), 0);
}

void TestMvcOpening::redEyeOpenings_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("flip");
    QTest::addColumn<bool>("resample");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("commands");
    // The failing rows expect the same commands as the good ones, because unflipped resampling is
    // refused only after the backend device has been set.
    const QStringList ebus{"RedEye:FillWavelengths", "eBUS:Set FlipFrame", "RedEye:Set Resampling.BackendDevice"};
    const QStringList pf{"RedEye:CalibrateCamera", "Photonfocus:Set FlipFrame", "RedEye:Set Resampling.BackendDevice"};
    QTest::newRow("eBUS, defaults") << ebusRedEye << true << true << 0 << ebus;
    QTest::newRow("eBUS, unflipped resampling") << ebusRedEye << false << true << -1 << ebus;
    QTest::newRow("eBUS, unflipped without resampling") << ebusRedEye << false << false << 0 << ebus;
    QTest::newRow("Photonfocus, defaults") << photonfocusRedEye << true << true << 0 << pf;
    QTest::newRow("Photonfocus, unflipped resampling") << photonfocusRedEye << false << true << -1 << pf;
}

void TestMvcOpening::redEyeOpenings()
{
    QFETCH(int, type);
    QFETCH(bool, flip);
    QFETCH(bool, resample);
    QFETCH(int, result);
    QFETCH(QStringList, commands);
    // The default rows write nothing, so they test the values the camera falls back on. Both makes
    // read the acq_eBUS_RedEye group, even the Photonfocus one.
    if (!flip || !resample) {
        QSettings s(m_ini, QSettings::IniFormat);
        s.setValue(QStringLiteral("acq_eBUS_RedEye/flipFrame"), flip);
        s.setValue(QStringLiteral("acq_eBUS_RedEye/resampleEnable"), resample);
    }
    QTemporaryDir dir;
    // Only the flip commands log their argument, so exactly one args line is expected below: "1 -
    // -" when flipped, "0 - -" when not.
    QJsonObject commandsScript{{"eBUS:Set FlipFrame", QJsonObject{{"args", QJsonArray{"bool"}}}},
                               {"Photonfocus:Set FlipFrame", QJsonObject{{"args", QJsonArray{"bool"}}}}};
    auto camera = boundMake(type, dir,
                            QJsonDocument(QJsonObject{{"devices", QJsonArray{"red [127.0.0.1]"}},
                                                      {"features", QJsonObject{{"DeviceSerialNumber", "R1"}}},
                                                      {"commands", commandsScript},
                                                      {"acceptCommands", true}})
                                .toJson());
    QVERIFY(camera);
    MakePrompts prompts;
    camera->prompts = &prompts;
    camera->refFrameCount = 12;
    clearCalls(dir);
    QCOMPARE(camera->openDevice(), result);
    QCOMPARE(commandsOnly(loggedCalls(dir)), commands);
    QCOMPARE(loggedCalls(dir, QStringLiteral("  args ")), QStringList{flip ? "1 - -" : "0 - -"});
    // (1750 - 950) / 4 + 1 = 201 wavelengths. The count must be absent both when resampling is off
    // and when the opening is refused.
    const QStringList resampling = loggedCalls(dir, QStringLiteral("SetResamplingWavelengthCount "));
    // 950 .. 1750 nm in steps of 4 when resampling runs.
    QCOMPARE(resampling, result == 0 && resample ? QStringList{"201"} : QStringList());
    if (result != 0)
        QCOMPARE(camera->lastErrorMessage, QStringLiteral("-1: Cannot resample unflipped frames"));
    else
        QCOMPARE(camera->headerComment, QStringLiteral(";refFrameCount = 12\n"));
    // These rows stored no key, so finding one shows that the opening writes its default back.
    if (flip && resample)
        QCOMPARE(settingsAsPythonReads(m_ini, QStringLiteral("c['acq_eBUS_RedEye']['flipFrame']")),
                 QStringLiteral("true"));
    QCOMPARE(camera->releasePlugin(), 0);
}

void TestMvcOpening::roiCommands()
{
    QTemporaryDir dir;
    auto camera = boundMake(ebusNir, dir, R"({"width": 16, "bands": 8, "acceptCommands": true,
        "commands": {"Headwall MV.C NIR:Set ROI.Origin": {"args": ["int", "int"]},
                     "Headwall MV.C NIR:Set ROI.Size": {"args": ["int", "int"]},
                     "Headwall MV.C NIR:Set ROI.Spatial": {"args": ["int", "int"]}}})");
    QVERIFY(camera);
    // Counts the geometry signals over the whole first part: one for each accepted window change,
    // none for a refused one.
    QSignalSpy geometry(camera.get(), &VexaAcquisition::frameGeometryChanged);
    clearCalls(dir);
    QCOMPARE(camera->setRoi(2, 3, 10, 4), 0);
    QCOMPARE(loggedCalls(dir), (QStringList{"Headwall MV.C NIR:Set ROI.Origin", "Headwall MV.C NIR:Set ROI.Size",
                                            "Headwall MV.C NIR:Set ROI.Origin"}));
    // The origin is sent as (-1, -1) first, then the size, and the wanted origin last.
    QCOMPARE(loggedCalls(dir, QStringLiteral("  args ")), (QStringList{"-1 -1 -", "10 4 -", "2 3 -"}));
    QCOMPARE(geometry.size(), 1);
    // The simulated frames stay 16 by 8 although 10 by 4 was requested, so the members must not
    // simply copy the requested size.
    QCOMPARE(camera->width, 16);
    QCOMPARE(camera->bands, 8);
    // The buffer has to match the frame size after a window change, or later frames would not fit
    // it.
    QCOMPARE(qint64(camera->frameBuffer.size()), camera->frameSize);
    clearCalls(dir);
    QCOMPARE(camera->setRoiSpatial(4, 8), 0);
    QCOMPARE(loggedCalls(dir), QStringList{"Headwall MV.C NIR:Set ROI.Spatial"});
    QCOMPARE(geometry.size(), 2);

    // While acquiring every form is refused before any command.
    camera->acquiring = true;
    clearCalls(dir);
    QCOMPARE(camera->setRoi(0, 0, 16, 8), -1);
    QCOMPARE(camera->setRoiSpatial(0, 16), -1);
    QCOMPARE(camera->setRoiSpectral(0, 8), -1);
    // The message is read after the last of the three calls only; the earlier two are checked by
    // their return value.
    QCOMPARE(camera->lastErrorMessage, QStringLiteral("-1: Cannot set ROI while acquiring"));
    QCOMPARE(loggedCalls(dir), QStringList());
    QCOMPARE(geometry.size(), 2);
    camera->acquiring = false;
    QCOMPARE(camera->releasePlugin(), 0);

    // A refused size leaves the origin (-1, -1) sent and the geometry as it was.
    QTemporaryDir refusing;
    camera = boundMake(ebusNir, refusing, R"({"width": 16, "bands": 8, "acceptCommands": true,
        "commands": {"Headwall MV.C NIR:Set ROI.Size": {"code": -77, "message": "size refused"}}})");
    QVERIFY(camera);
    // A value unlike the script's 16 serves as a marker: if the refused call read the geometry
    // again, the 5 would be overwritten.
    camera->width = 5;
    clearCalls(refusing);
    // The plug-in's own code and message are passed on unchanged, and the second origin command is
    // not sent.
    QCOMPARE(camera->setRoi(0, 0, 3, 3), -77);
    QCOMPARE(camera->lastErrorMessage, QStringLiteral("-77: size refused"));
    QCOMPARE(loggedCalls(refusing),
             (QStringList{"Headwall MV.C NIR:Set ROI.Origin", "Headwall MV.C NIR:Set ROI.Size"}));
    QCOMPARE(camera->width, 5);
    QCOMPARE(camera->releasePlugin(), 0);
}

// Supplies main() with the application object that initTestCase sets its property on. The moc file
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestMvcOpening)
#include "tst_mvcopening.moc"
