// Every camera make as the window creates it: its class, type id, family, name and defaults; its feature
// commands and initialisation as the simulated plug-in of its family receives them, in order.

#include "acqcontrol/VexaAcqEbus.h"
#include "acqcontrol/VexaAcqHaip_BlackIndustry.h"
#include "acqcontrol/VexaAcqLineScan.h"
#include "acqcontrol/VexaAcqMakes.h"
#include "acqcontrol/VexaAcqSpecsensor.h"
#include "acquisition/VexaAcqCubert.h"
#include "acquisition/VexaAcqPluginApi.h"
#include "images/VexaCorrection.h"
#include "images/VexaSpectralCube.h"
#include "support/MakeCamera.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

namespace {

// One expected make. classTable builds a camera from type and compares the rest field by field, so
// a changed default in a make class has to be changed here too. The base column does double duty:
// besides the inheritance check it decides whether the camera is expected to be a snapshot one.
struct MakeRow {
    int type;
    const char *className;
    const char *base; // the class every camera of the make is
    // The word familyWordOf() must give for the type. Several makes can share one, as the five
    // "ebus" rows do.
    const char *family;
    // What deviceName() must return before any device is opened; an empty string here means the
    // make has no name of its own at that point.
    const char *name;
    bool continuousTiming, dropDetection, stopImmediately;
    // correctionKind is compared with the enum cast to int. In this table it is 2 for the
    // line-scan rows and 3 for those whose base is VexaAcquisition.
    int correctionAlgorithm, pixelFormat, displayInterval, correctionKind;
    double exposure, frameRate;
};

// The base defaults: correction algorithm -1, pixel format 0, display interval 10, exposure 4 ms at 100 fps,
// line references for line-scan cameras.
const MakeRow makes[] = {
    {0, "VexaAcqCubert", "VexaAcquisition", "cubert", "", false, false, true, 1, 0, 5, 3, 4.0, 100.0},
    {1, "VexaAcqImec", "VexaAcquisition", "imec", "", false, false, true, -1, 3, 1, 3, 4.0, 100.0},
    {2, "VexaAcqImecSnapscan", "VexaAcquisition", "snapscan", "", false, false, true, -1, 3, 1, 3, 4.0, 100.0},
    {3, "VexaAcqEbus_RedEye2", "VexaAcqEbus", "ebus", "", true, true, true, 1, 0, 10, 2, 4.0, 100.0},
    {4, "VexaAcqResonon", "VexaAcqLineScan", "resonon", "", false, false, true, -1, 0, 10, 2, 4.0, 100.0},
    {5, "VexaAcqSpecsensor", "VexaAcqLineScan", "specsensor", "", false, false, true, -1, 0, 10, 2, 4.0, 100.0},
    {6, "VexaAcqEbus_SpecimFX", "VexaAcqEbus", "ebus", "", true, true, true, 1, 0, 10, 2, 4.0, 100.0},
    {7, "VexaAcqUnispectral", "VexaAcquisition", "unispectral", "", false, false, true, 1, 2, 1, 3, 4.0, 100.0},
    {8, "VexaAcqEbus_HeadwallMVX", "VexaAcqEbus", "ebus", "", true, true, true, 1, 0, 10, 2, 4.0, 100.0},
    {9, "VexaAcqXimea_Headwall_MVCVNIR", "VexaAcqLineScan", "ximea", "Headwall MV.C VNIR", true, true, false, -1, 0, 10,
     2, 4.0, 100.0},
    {10, "VexaAcqEbus_Headwall_MVCNIR", "VexaAcqEbus", "ebus", "Headwall MV.C NIR", true, true, true, 1, 0, 10, 2, 4.0,
     100.0},
    {11, "VexaAcqHeadwallHyperspec", "VexaAcqLineScan", "hyperspec", "", false, false, true, -1, 0, 10, 2, 4.0, 100.0},
    {12, "VexaAcqHaip_BlackIndustry", "VexaAcqLineScan", "haip", "", false, false, true, -1, 0, 10, 2, 4.0, 100.0},
    {13, "VexaAcqSilios", "VexaAcquisition", "silios", "", false, false, true, 1, 2, 1, 3, 4.0, 100.0},
    {14, "VexaAcqFileReader", "VexaAcqLineScan", "filereader", "File Reader (Line Scan)", false, false, true, -1, 0, 10,
     2, 1.0, 1000.0},
    {15, "VexaAcqFileReaderSnapshot", "VexaAcquisition", "filereader", "File Reader (Snapshot)", false, false, true, 1,
     0, 1, 3, 1.0, 1000.0},
    {16, "VexaAcqEbus_Avaldata", "VexaAcqEbus", "ebus", "", true, true, true, 1, 0, 10, 2, 4.0, 100.0},
    {17, "VexaAcqAvaldataAvaldata", "VexaAcqLineScan", "avaldata", "", false, false, true, -1, 0, 10, 2, 4.0, 100.0},
    {18, "VexaAcqResononVimba", "VexaAcqLineScan", "vimba", "", true, false, true, -1, 0, 10, 2, 4.0, 100.0},
    {19, "VexaAcqResononPylon", "VexaAcqLineScan", "pylon", "", true, false, true, -1, 0, 10, 2, 4.0, 100.0},
    {20, "VexaAcqPhotonfocus_HeadwallMVCNIR", "VexaAcqLineScan", "photonfocus", "", true, true, true, -1, 0, 10, 2, 4.0,
     100.0},
    {21, "VexaAcqPhotonfocus_InnoSpecRedEye", "VexaAcqLineScan", "photonfocus", "", true, true, true, -1, 0, 10, 2, 4.0,
     100.0},
};

using Operation = std::function<int(VexaAcquisition &)>;

} // namespace

// The macro specialises a Qt template, so it has to stand at global scope, which is why the
// unnamed namespace is closed here and opened again below. Without it Operation could not be a
// column type for addColumn and QFETCH.
Q_DECLARE_METATYPE(Operation)

namespace {

// Adapts the six output parameters to the one-argument Operation form. The values are thrown away:
// the tests using it look at the return code and at the commands logged, while featureValues
// checks the numbers.
int roiRequirements(VexaAcquisition &c)
{
    int v[6] = {};
    return c.getRoiRequirements(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
}

// Same adaptation for the four ROI values, so that it can sit in a data row beside the other
// operations.
int roi(VexaAcquisition &c)
{
    int v[4] = {};
    return c.getRoi(&v[0], &v[1], &v[2], &v[3]);
}

// The start value of fps does not matter here, as it is discarded; maxFrameRateForms checks what
// the call writes or leaves alone.
int maxFrameRate(VexaAcquisition &c)
{
    double fps = -5.0;
    return c.getMaxFrameRate(&fps);
}

// Builds an expected log of two commands with a common prefix. The order of the arguments is the
// order in which the plug-in must receive them: pair("RedEye", ":Get ROI.Size", ":Get ROI.Origin")
// demands the size query first.
QStringList pair(const QString &prefix, const char *first, const char *second)
{
    return {prefix + QLatin1String(first), prefix + QLatin1String(second)};
}

} // namespace

// Qt Test runs the slots in the order they are declared, with initTestCase first, and a slot
// ending in _data supplies the rows for its namesake. The tests share one settings file, so a test
// that depends on settings clears or writes it before it builds its camera.
class TestMakes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void classTable();
    void featureCommands_data();
    void featureCommands();
    void secondCommandOnlyAfterFirst_data();
    void secondCommandOnlyAfterFirst();
    void featureValues();
    void calibrationFiles();
    void maxFrameRateForms();
    void commandPassThrough();
    void initialisation_data();
    void initialisation();
    void specsensorPackedFromFrameSize_data();
    void specsensorPackedFromFrameSize();
    void specsensorCalibrationSetting();
    void hyperspecBadPixelsNeedResampling();
    void openingSettingsReadBack();
    void haipOpening();
    void haipLoopForm();
    void haipReferencesWaitForGoodFrames();

private:
    // Lives as long as the test object, so the settings file survives from one test to the next
    // and goes away with the directory at the end.
    QTemporaryDir m_settingsDir;
    QString m_ini;
};

// Points the application at a settings file in the temporary directory. It has to happen before
// the first camera is used, since later tests write this file to steer the cameras and read it to
// see what they stored.
void TestMakes::initTestCase()
{
    m_ini = m_settingsDir.filePath(QStringLiteral("vexa.ini"));
    QCoreApplication::instance()->setProperty("iniPath", m_ini);
}

// Goes through the table in a plain loop instead of data rows. A failed check leaves the function,
// so the rows after the first mismatch are not tested in that run.
void TestMakes::classTable()
{
    for (const MakeRow &row : makes) {
        // Passed as the failure text of the QVERIFY2 calls, which otherwise would not tell which
        // row of the loop was being checked.
        const QByteArray what = QByteArray(row.className);
        QTemporaryDir dir;
        auto camera = boundMake(row.type, dir, "{}");
        QVERIFY2(camera, what);
        // For C strings QCOMPARE compares the text, not the pointers. The meta-object gives the
        // class's own name only if the class carries Q_OBJECT; without it the name of the nearest
        // base that does would appear here.
        QCOMPARE(camera->metaObject()->className(), row.className);
        QVERIFY2(camera->inherits(row.base), what);
        QCOMPARE(camera->acquisitionType, row.type);
        QCOMPARE(familyWordOf(row.type), QString::fromLatin1(row.family));
        QCOMPARE(camera->deviceName(), QString::fromLatin1(row.name));
        QCOMPARE(camera->continuousTiming, row.continuousTiming);
        QCOMPARE(camera->dropDetection, row.dropDetection);
        QCOMPARE(camera->stopImmediately, row.stopImmediately);
        QCOMPARE(camera->correctionAlgorithm, row.correctionAlgorithm);
        QCOMPARE(camera->pixelFormat, row.pixelFormat);
        QCOMPARE(camera->displayInterval, row.displayInterval);
        QCOMPARE(int(camera->correction->kind), row.correctionKind);
        QCOMPARE(camera->exposure, row.exposure);
        QCOMPARE(camera->frameRate, row.frameRate);
        // A make derived directly from VexaAcquisition must be a snapshot camera, one with a more
        // specific base must not. The two file readers show both sides: type 14 expects false,
        // type 15 true. Wrapping the name in QByteArray makes == compare the characters.
        QCOMPARE(camera->isSnapshot, QByteArray(row.base) == "VexaAcquisition");
        QCOMPARE(camera->deviceIndex, 0);
        QVERIFY2(!camera->wavelengths, what);
        QCOMPARE(camera->releasePlugin(), 0);
    }
    // Ties the table to the number of types the program knows, so a make added without a row fails
    // here. The next two checks take the values just outside the valid range, -1 and the count
    // itself, and expect null for both.
    QCOMPARE(int(std::size(makes)), vexaAcquisitionTypeCount);
    QVERIFY(!vexaCreateAcquisition(-1));
    QVERIFY(!vexaCreateAcquisition(vexaAcquisitionTypeCount));

    // The make fields with defaults of their own.
    VexaAcqHaip_BlackIndustry haip;
    // The port is compared exactly, the host below only by its leading part. These objects are
    // built directly, with no plug-in bound, so what is seen is purely what the constructors set.
    QCOMPARE(haip.cameraPort, 7892);
    QVERIFY(haip.cameraHost.startsWith(QLatin1String("192.168.")));
    VexaAcqSpecsensor specsensor;
    QCOMPARE(specsensor.frameTimeoutMs, 10000);
    QCOMPARE(specsensor.rawBand, 0);
    VexaAcqCubert cubert;
    QCOMPARE(cubert.cameraDistance, 300);
    QCOMPARE(int(cubert.metaData.size()), 600);
}

// A row names a make, a call on it and the complete list of commands that call must produce, in
// order. An empty list is a real expectation too: the call must succeed without sending a command.
void TestMakes::featureCommands_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QStringList>("commands");
    const auto clear = [](VexaAcquisition &c) { return c.clearCalibration(); };
    // The flag stays local because the test needs just the return code; the value read back is
    // covered in featureValues.
    const auto contains = [](VexaAcquisition &c) {
        bool flag = false;
        return c.containsCalibration(&flag);
    };
    const auto gain = [](VexaAcquisition &c) {
        float g = 0;
        return c.getGain(&g);
    };
    const auto temperature = [](VexaAcquisition &c) {
        float t = 0;
        return c.getSensorTemperature(&t);
    };
    // isShutterAvailable() answers with a bool while an Operation returns 0 for success, so true
    // is turned into 0. The row passes only when the simulated plug-in answers the query with
    // true, which featureCommands sets up.
    const auto shutter = [](VexaAcquisition &c) { return c.isShutterAvailable() ? 0 : 1; };
    const QString nir = QStringLiteral("Headwall MV.C NIR");
    const QString ximea = QStringLiteral("Ximea");
    // Types 10 and 20 belong to different families, ebus and photonfocus, but must use the same
    // command prefix. The prefix therefore cannot be derived from the family word.
    for (int type : {10, 20})
        QTest::addRow("%d clear calibration", type)
            << type << Operation(clear) << QStringList{nir + ":ClearCalibration"};
    QTest::newRow("ximea clear calibration") << 9 << Operation(clear) << QStringList{"Ximea:ClearCalibration"};
    for (int type : {10, 20})
        QTest::addRow("%d contains calibration", type)
            << type << Operation(contains) << QStringList{nir + ":Get Camera.ContainsCalibration"};
    QTest::newRow("ximea contains calibration")
        << 9 << Operation(contains) << QStringList{"Ximea:Get Camera.ContainsCalibration"};
    // Type and command prefix of the makes with a ROI under test. Types 3 and 21 share "RedEye"
    // across two families in the same way as 10 and 20 share the NIR prefix.
    const QList<QPair<int, QString>> roiMakes = {{3, "RedEye"}, {21, "RedEye"},     {10, nir},
                                                 {20, nir},     {14, "filereader"}, {9, ximea}};
    // Two rows for each of the six makes, so twelve in all: the requirements ask spatial before
    // spectral, the ROI itself size before origin.
    for (const auto &m : roiMakes) {
        QTest::addRow("%d roi requirements", m.first)
            << m.first << Operation(roiRequirements)
            << pair(m.second, ":Get ROI.SpatialRequirements", ":Get ROI.SpectralRequirements");
        QTest::addRow("%d roi", m.first) << m.first << Operation(roi)
                                         << pair(m.second, ":Get ROI.Size", ":Get ROI.Origin");
    }
    QTest::newRow("ximea gain") << 9 << Operation(gain) << QStringList{"Ximea:Get Gain"};
    QTest::newRow("ximea temperature") << 9 << Operation(temperature) << QStringList{"Ximea:Get SensorTemperature"};
    QTest::newRow("nir temperature") << 10 << Operation(temperature)
                                     << QStringList{"Headwall MV.C NIR:Get SensorTemperature"};
    QTest::newRow("hyperspec shutter") << 11 << Operation(shutter) << QStringList{"Hyperspec:Get Shutter.Available"};
    // Type 16 is an eBUS camera by class, yet it must ask with the Avaldata command like type 17,
    // and not through the typed feature that type 3 uses.
    for (int type : {16, 17})
        QTest::addRow("%d max frame rate", type)
            << type << Operation(maxFrameRate) << QStringList{"Avaldata:Get Camera.MaxFramerate"};
    for (int type : {20, 21})
        QTest::addRow("%d max frame rate", type)
            << type << Operation(maxFrameRate) << QStringList{"Photonfocus:Get Camera.MaxFramerate"};
    // The eBUS rate is a typed feature, the others have none: no command at all.
    for (int type : {3, 4, 11, 14})
        QTest::addRow("%d max frame rate sends nothing", type) << type << Operation(maxFrameRate) << QStringList{};
}

// With acceptCommands the simulated plug-in lets commands succeed that have no reply listed, so
// most rows need no set-up. Two do: the shutter query must answer true, and the frame rate of type
// 3 is read from the AcquisitionFrameRateMax feature.
void TestMakes::featureCommands()
{
    QFETCH(int, type);
    QFETCH(Operation, operation);
    QFETCH(QStringList, commands);
    QTemporaryDir dir;
    auto camera = boundMake(type, dir,
                            R"({"acceptCommands": true, "features": {"AcquisitionFrameRateMax": 50},
                                "commands": {"Hyperspec:Get Shutter.Available": {"bool": true}}})");
    QVERIFY(camera);
    // Drops whatever was logged while the plug-in was being bound, so that the comparison below
    // sees the calls of the operation alone.
    clearCalls(dir);
    QCOMPARE(operation(*camera), 0);
    QCOMPARE(loggedCalls(dir), commands);
    QCOMPARE(camera->releasePlugin(), 0);
}

// Rows for the calls that send two commands. Just the first is named, because the test makes it
// fail and the second must then stay out of the log.
void TestMakes::secondCommandOnlyAfterFirst_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("first");
    for (int type : {3, 9, 10, 14, 20, 21}) {
        QTest::addRow("%d roi", type) << type << Operation(roi) << QStringLiteral(":Get ROI.Size");
        QTest::addRow("%d requirements", type)
            << type << Operation(roiRequirements) << QStringLiteral(":Get ROI.SpatialRequirements");
    }
}

// Makes the first of the two commands fail with -55 while others would be accepted. If the method
// went on regardless, the second command would succeed and show up in the log, or its success
// would hide the error.
void TestMakes::secondCommandOnlyAfterFirst()
{
    QFETCH(int, type);
    QFETCH(Operation, operation);
    QFETCH(QString, first);
    // Has to agree with the prefixes used in featureCommands_data; types 10 and 20 fall through to
    // the last case. For the row "21 roi" the failing command becomes "RedEye:Get ROI.Size".
    const QString prefix = type == 3 || type == 21 ? QStringLiteral("RedEye")
                           : type == 9             ? QStringLiteral("Ximea")
                           : type == 14            ? QStringLiteral("filereader")
                                                   : QStringLiteral("Headwall MV.C NIR");
    QTemporaryDir dir;
    auto camera = boundMake(type, dir,
                            QStringLiteral(R"({"acceptCommands": true, "commands": {"%1": {"code": -55,
                                           "message": "sensor busy"}}})")
                                .arg(prefix + first)
                                .toUtf8());
    QVERIFY(camera);
    clearCalls(dir);
    // The plug-in's code comes back unchanged and is also kept in lastError. The message is that
    // code and the plug-in's text, with no wording added by the camera class, unlike the gain and
    // temperature errors in featureValues.
    QCOMPARE(operation(*camera), -55);
    QCOMPARE(camera->lastError, -55);
    QCOMPARE(camera->lastErrorMessage, QStringLiteral("-55: sensor busy"));
    QCOMPARE(loggedCalls(dir), QStringList{prefix + first});
    QCOMPARE(camera->releasePlugin(), 0);
}

// Checks the numbers behind the commands: which element of a reply ends up in which output
// parameter, what is sent along, and that a failed read does not touch the caller's variable.
void TestMakes::featureValues()
{
    QTemporaryDir dir;
    // acceptCommands is left out, so the replies are spelled out one by one. Where "args" is
    // given, it states the types in which the plug-in reads the arguments, and these then appear
    // in the log as a line of their own.
    auto camera = boundMake(10, dir, R"({"commands": {
        "Headwall MV.C NIR:Get ROI.SpatialRequirements": {"ints": [8, 2, 640]},
        "Headwall MV.C NIR:Get ROI.SpectralRequirements": {"ints": [4, 1, 270]},
        "Headwall MV.C NIR:Get ROI.Size": {"ints": [320, 100]},
        "Headwall MV.C NIR:Get ROI.Origin": {"ints": [16, 20]},
        "Headwall MV.C NIR:Get SensorTemperature": {"float": 31.5},
        "Headwall MV.C NIR:Get Camera.ContainsCalibration": {"bool": true, "args": ["bool", "u64"]}}})");
    QVERIFY(camera);
    int r[6] = {};
    QCOMPARE(camera->getRoiRequirements(&r[0], &r[1], &r[2], &r[3], &r[4], &r[5]), 0);
    // The first three values come from the spatial reply and the last three from the spectral one.
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    QCOMPARE(QVector<int>(r, r + 6), (QVector<int>{8, 2, 640, 4, 1, 270}));
    int x = 0, y = 0, w = 0, h = 0;
    QCOMPARE(camera->getRoi(&x, &y, &w, &h), 0);
    // The plug-in is asked for the size first, but the method hands out the origin first: 320 and
    // 100 from Get ROI.Size must land in w and h, 16 and 20 from Get ROI.Origin in x and y. Four
    // different numbers make a swap visible.
    QCOMPARE((QVector<int>{x, y, w, h}), (QVector<int>{16, 20, 320, 100}));
    float t = -1;
    QCOMPARE(camera->getSensorTemperature(&t), 0);
    QCOMPARE(t, 31.5f);
    bool contains = false;
    QCOMPARE(camera->containsCalibration(&contains), 0);
    QVERIFY(contains);
    // The NIR plug-ins take a zeroed 64-bit scratch value as the second argument; the VNIR one takes none.
    QCOMPARE(loggedCalls(dir, QStringLiteral("  args")), QStringList{" 0 0 -"});
    QCOMPARE(camera->releasePlugin(), 0);

    // A second camera gets a directory of its own, since the call log is read per directory and
    // the two logs must not mix.
    QTemporaryDir vnirDir;
    auto vnir = boundMake(9, vnirDir, R"({"commands": {
        "Ximea:Get Camera.ContainsCalibration": {"bool": false, "args": ["bool", "u64"]},
        "Ximea:Get Gain": {"code": -3, "message": "no gain"},
        "Ximea:Get SensorTemperature": {"code": -4, "message": "no sensor"}}})");
    QVERIFY(vnir);
    contains = false;
    QCOMPARE(vnir->containsCalibration(&contains), 0);
    QVERIFY(!contains);
    // The reply declares the same two argument types as for the NIR camera, so the difference lies
    // in what the camera passes: a missing argument is logged as "-", where the NIR camera gave a
    // second 0.
    QCOMPARE(loggedCalls(vnirDir, QStringLiteral("  args")), QStringList{" 0 - -"});
    float g = 7;
    // On failure the plug-in's code is returned as it is, the message gains a lead of its own
    // before the plug-in's text, and g keeps the 7 it had before the call.
    QCOMPARE(vnir->getGain(&g), -3);
    QCOMPARE(vnir->lastErrorMessage, QStringLiteral("-3: Failed to get gain: no gain"));
    QCOMPARE(g, 7.0f);
    QCOMPARE(vnir->getSensorTemperature(&t), -4);
    QCOMPARE(vnir->lastErrorMessage, QStringLiteral("-4: Failed to get temperature: no sensor"));
    QCOMPARE(vnir->releasePlugin(), 0);
}

// Covers the two calls that ask for an output file and hand its path to the plug-in: a cancelled
// prompt, an accepted path and one that is too long.
void TestMakes::calibrationFiles()
{
    QTemporaryDir dir;
    auto camera = boundMake(9, dir,
                            R"({"acceptCommands": true, "commands": {"Ximea:Get SensorInfo.Ini": {"args": ["text"]},
            "Ximea:Get SensorFrame": {"args": ["text"]}}})");
    QVERIFY(camera);
    // Stands in for the file dialogs. With no files set it behaves like a user who cancels, and it
    // records the caption of each prompt so the test can tell that the question was asked.
    MakePrompts prompts;
    camera->prompts = &prompts;
    // Cancelled: nothing sent, not a failure.
    QCOMPARE(camera->downloadCalibration(), 0);
    QCOMPARE(camera->saveSensorFrame(), 0);
    QCOMPARE(loggedCalls(dir), QStringList{});
    QCOMPARE(prompts.captions, (QStringList{"Save ini file", "Select sensor frame output file"}));
    const QString ini = dir.filePath(QStringLiteral("sensor.ini"));
    // The answers are used up in order, one per prompt: the first download gets the ini path, the
    // frame the raw path, and the second download the 1100-character name that must be refused.
    prompts.files = QStringList{ini, dir.filePath(QStringLiteral("frame.raw")), QString(1100, QLatin1Char('p'))};
    QCOMPARE(camera->downloadCalibration(), 0);
    QCOMPARE(camera->saveSensorFrame(), 0);
    // A path that does not fit the plug-in's buffer is refused, not cut short.
    QCOMPARE(camera->downloadCalibration(), -1);
    // Still two commands after three calls, so the refused path never reached the plug-in. The
    // argument lines below show the two accepted paths arriving whole, with the other two argument
    // places empty.
    QCOMPARE(loggedCalls(dir), (QStringList{"Ximea:Get SensorInfo.Ini", "Ximea:Get SensorFrame"}));
    QCOMPARE(loggedCalls(dir, QStringLiteral("  args ")),
             (QStringList{ini + " - -", dir.filePath(QStringLiteral("frame.raw")) + " - -"}));
    QCOMPARE(camera->releasePlugin(), 0);
}

// The two ways a maximum frame rate is obtained: by a command whose failure is translated, and by
// reading a typed feature.
void TestMakes::maxFrameRateForms()
{
    QTemporaryDir dir;
    auto avaldata = boundMake(17, dir, R"({"commands": {"Avaldata:Get Camera.MaxFramerate":
                                           {"code": -9, "message": "busy"}}})");
    QVERIFY(avaldata);
    double fps = 12.0;
    // Here the plug-in's own code -9 is not passed on: the caller gets the fixed code -37108, and
    // just the plug-in's text "busy" survives in the message. fps keeps its 12.0, so a caller's
    // old value stays valid after a failure.
    QCOMPARE(avaldata->getMaxFrameRate(&fps), -37108);
    QCOMPARE(avaldata->lastErrorMessage, QStringLiteral("-37108: Cannot get maximum framerate: busy"));
    QCOMPARE(fps, 12.0);
    QCOMPARE(avaldata->releasePlugin(), 0);

    QTemporaryDir ebusDir;
    auto ebus = boundMake(3, ebusDir, R"({"features": {"AcquisitionFrameRateMax": 330.5}})");
    QVERIFY(ebus);
    // No command is configured for this camera; 330.5 can only come from the feature value.
    QCOMPARE(ebus->getMaxFrameRate(&fps), 0);
    QCOMPARE(fps, 330.5);
    QCOMPARE(ebus->releasePlugin(), 0);

    // The MV.X rate follows from the exposure it reports over its control channel (tst_mvx).
}

// Contrasts two makes in how they treat a command they do not know themselves: one forwards it to
// the plug-in, the other turns it down.
void TestMakes::commandPassThrough()
{
    QTemporaryDir dir;
    auto specsensor = boundMake(5, dir, R"({"commands": {"Camera.Custom": {"code": 17, "message": "odd"}}})");
    QVERIFY(specsensor);
    int value = 0;
    // The code 17 is returned raw and lastError stays 0, so executeCommand leaves no error record
    // here. A caller has to look at the return value.
    QCOMPARE(specsensor->executeCommand(QStringLiteral("Camera.Custom"), &value, nullptr, nullptr), 17);
    QCOMPARE(specsensor->lastError, 0);
    QCOMPARE(specsensor->releasePlugin(), 0);
    QTemporaryDir other;
    auto hyperspec = boundMake(11, other, R"({"acceptCommands": true})");
    QVERIFY(hyperspec);
    clearCalls(other);
    // The plug-in would accept this command, as acceptCommands is set. The -1 together with the
    // empty log shows that the camera class itself refuses it before anything is sent.
    QCOMPARE(hyperspec->executeCommand(QStringLiteral("Camera.Custom"), &value, nullptr, nullptr), -1);
    QCOMPARE(loggedCalls(other), QStringList{});
    QCOMPARE(hyperspec->releasePlugin(), 0);
}

// The complete command sequence of initializeAcquisition for each make, and the pixel format the
// camera must hold afterwards. The format is not the constructor default in many rows: the eBUS
// makes start at 0 in the table above and end at 2.
void TestMakes::initialisation_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<int>("pixelFormat");
    const QStringList ebus{"eBUS:Get Camera.PixelFormat", "eBUS:Get Camera.Saturation"};
    for (int type : {3, 6, 16})
        QTest::addRow("%d ebus", type) << type << ebus << 2;
    // The make-specific command sits between the format query and the saturation query. Since the
    // lists are compared whole, moving it to either end would fail.
    QTest::newRow("mvx") << 8
                         << QStringList{"eBUS:Get Camera.PixelFormat", "eBUS:Set Camera.AnswerTimeout",
                                        "eBUS:Get Camera.Saturation"}
                         << 2;
    // Uses two prefixes in one sequence: the general queries go out under the eBUS name, the
    // shutter command under the make's own.
    QTest::newRow("mvc nir ebus") << 10
                                  << QStringList{"eBUS:Get Camera.PixelFormat", "Headwall MV.C NIR:Set Shutter.Open",
                                                 "eBUS:Get Camera.Saturation"}
                                  << 2;
    // Format 2 without a format query among the commands, so it is set by other means. The
    // avaldata, vimba, pylon, haip and ximea rows below stay at their default 0.
    QTest::newRow("resonon") << 4 << QStringList{"Resonon:Get Camera.Saturation"} << 2;
    QTest::newRow("avaldata") << 17 << QStringList{"Avaldata:Get Camera.Saturation"} << 0;
    QTest::newRow("vimba") << 18 << QStringList{"Vimba:Get Camera.Saturation"} << 0;
    QTest::newRow("pylon") << 19 << QStringList{"Pylon:Get Camera.Saturation"} << 0;
    QTest::newRow("haip") << 12 << QStringList{"HAIP:Get Camera.Saturation"} << 0;
    QTest::newRow("ximea") << 9 << QStringList{"Ximea:Get Camera.Saturation"} << 0;
    for (int type : {20, 21})
        QTest::addRow("%d photonfocus", type)
            << type << QStringList{"Photonfocus:Get Camera.PixelFormat", "Photonfocus:Get Camera.Saturation"} << 2;
    QTest::newRow("hyperspec") << 11
                               << QStringList{"Hyperspec:Set Resampling.BackendDevice",
                                              "Hyperspec:Get Camera.Saturation"}
                               << 2;
    QTest::newRow("file reader") << 14
                                 << QStringList{"filereader:Get Camera.Snapshot",
                                                "filereader:Set Resampling.BackendDevice",
                                                "filereader:Get Camera.Saturation"}
                                 << 2;
    QTest::newRow("specsensor") << 5 << QStringList{"Specsensor:Get Camera.Saturation"} << 2;
}

// One configuration serves all makes; it holds the features that some of them insist on, such as
// the loaded calibration pack that specsensorCalibrationSetting shows to be required.
void TestMakes::initialisation()
{
    QFETCH(int, type);
    QFETCH(QStringList, commands);
    QFETCH(int, pixelFormat);
    // Settings left by an earlier test, such as resampling or bad pixels, could add commands to
    // the sequence. The temporary object writes the cleared file when it is destroyed at the end
    // of this statement.
    QSettings(m_ini, QSettings::IniFormat).clear();
    QTemporaryDir dir;
    auto camera = boundMake(type, dir, R"({"acceptCommands": true, "saturation": 4000,
        "features": {"Camera.CalibrationPack.IsLoaded": true, "IsInitialized": true,
                     "Correction_Mode": "OffsetGainHotpixel"}})");
    QVERIFY(camera);
    // Opens the device through the plug-in's function table instead of openDevice(), which for
    // some makes asks for files or sends commands of its own, as the file reader and HAIP tests
    // show.
    QCOMPARE(camera->pluginApi->OpenDeviceFn()(camera->pluginHandle, 0), 0);
    // Wavelengths known beforehand keep the readers, whose commands differ by make, out of the log.
    camera->wavelengths = new QVector<double>{1, 2, 3, 4};
    clearCalls(dir);
    QCOMPARE(camera->initializeAcquisition(), 0);
    QVERIFY(camera->initialized);
    QCOMPARE(loggedCalls(dir), commands);
    // 4000 is the value configured above. Width 8 and 4 bands are not configured, so they are what
    // the simulated plug-in reports unasked, and they match the four wavelengths set before.
    QCOMPARE(camera->saturationLevel, 4000);
    QCOMPARE(camera->pixelFormat, pixelFormat);
    QCOMPARE(camera->width, 8);
    QCOMPARE(camera->bands, 4);
    QCOMPARE(camera->releasePlugin(), 0);
}

// Pairs a frame shape with a sample layout. 1024 x 224 gives 229376 samples: 344064 bytes at 12
// bits packed, 458752 at 16 bits. The 8 x 4 row does the same on a tiny frame, 48 bytes against
// 64, so the decision cannot hinge on one known size.
void TestMakes::specsensorPackedFromFrameSize_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("bands");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("pixelFormat");
    QTest::newRow("1024 x 224 packed") << 1024 << 224 << "Mono12Packed" << 1;
    QTest::newRow("1024 x 224 16-bit") << 1024 << 224 << "Mono16" << 2;
    QTest::newRow("8 x 4 packed") << 8 << 4 << "Mono12Packed" << 1;
}

// Checks that the pixel format is chosen correctly for both layouts, that unpacking is set up only
// for the packed one, and that a device reporting itself uninitialised does not stop the
// initialisation.
void TestMakes::specsensorPackedFromFrameSize()
{
    QFETCH(int, width);
    QFETCH(int, bands);
    QFETCH(QString, format);
    QFETCH(int, pixelFormat);
    QTemporaryDir dir;
    auto camera = boundMake(5, dir,
                            QStringLiteral(R"({"width": %1, "bands": %2, "pixelFormat": "%3", "log": false,
                                "features": {"Camera.CalibrationPack.IsLoaded": true, "IsInitialized": false}})")
                                .arg(width)
                                .arg(bands)
                                .arg(format)
                                .toUtf8());
    QVERIFY(camera);
    QStringList shown;
    // Connected before the initialisation, because the messages are emitted while it runs and
    // would otherwise be lost.
    connect(camera.get(), &VexaAcquisition::displayMessage, this, [&shown](const QString &s) { shown << s; });
    QCOMPARE(camera->pluginApi->OpenDeviceFn()(camera->pluginHandle, 0), 0);
    camera->wavelengths = new QVector<double>(bands, 500.0);
    QCOMPARE(camera->initializeAcquisition(), 0);
    QCOMPARE(camera->pixelFormat, pixelFormat);
    // 1024 x 224 samples x 1.5 bytes = 344064. The cast gives both sides the same type, which
    // QCOMPARE requires.
    if (width == 1024 && pixelFormat == 1)
        QCOMPARE(camera->frameSize, qint64(344064));
    // unpackWidth belongs to the line-scan class, while the helper returns the general camera
    // type, hence the cast. A packed frame is unpacked at its full width; 0 stands for frames that
    // need no unpacking.
    auto *line = qobject_cast<VexaAcqLineScan *>(camera.get());
    QCOMPARE(line->unpackWidth, pixelFormat == 1 ? width : 0);
    QVERIFY(shown.contains(pixelFormat == 1 ? QStringLiteral("Pixel format: 12-bit packed")
                                            : QStringLiteral("Pixel format: 16-bit")));
    // Only a message: the initialisation still succeeds.
    QVERIFY(shown.contains(QStringLiteral("Device NOT initialized")));
    // 4095 is 2^12 - 1, the largest 12-bit value, and is expected in all three rows, including the
    // one delivered in 16-bit samples.
    QCOMPARE(camera->saturationLevel, 4095);
    QCOMPARE(camera->releasePlugin(), 0);
}

// Follows a missing calibration pack through two attempts on the same camera: first the prompt is
// cancelled, then a file is chosen. Both fail, but the second must still pass the path to the
// plug-in and store it in the settings.
void TestMakes::specsensorCalibrationSetting()
{
    QSettings(m_ini, QSettings::IniFormat).clear();
    QTemporaryDir dir;
    auto camera = boundMake(5, dir, R"({"features": {"Camera.CalibrationPack.IsLoaded": false}})");
    QVERIFY(camera);
    MakePrompts prompts;
    camera->prompts = &prompts;
    QStringList shown;
    connect(camera.get(), &VexaAcquisition::displayMessage, this, [&shown](const QString &s) { shown << s; });
    QCOMPARE(camera->pluginApi->OpenDeviceFn()(camera->pluginHandle, 0), 0);
    QCOMPARE(camera->initializeAcquisition(), -1);
    QCOMPARE(prompts.captions, QStringList{"Select calibration file"});
    QVERIFY(shown.contains(QStringLiteral("ERROR: No calibration file provided")));
    // The pack is taken, but the camera still reports it missing after initialising.
    const QString pack = dir.filePath(QStringLiteral("camera.scp"));
    prompts.files = QStringList{pack};
    // The simulated feature stays false whatever is set, so this attempt fails at the check after
    // the path has been handed over. That is a different message from the first one, and the
    // SetFeatureString entry proves the path was sent.
    QCOMPARE(camera->initializeAcquisition(), -1);
    QVERIFY(shown.contains(QStringLiteral("<font color=\"red\"><b>ERROR:</b> Calibration file not loaded.</font>")));
    QVERIFY(loggedCalls(dir, QStringLiteral("SetFeatureString ")).contains("Camera.CalibrationPack " + pack));
    QCOMPARE(camera->releasePlugin(), 0);
    // Reads the file with Python's configparser instead of QSettings, so the test shows that a
    // foreign ini reader finds the same section and value. With -c, the first extra argument is
    // sys.argv[1], here the ini path.
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import configparser,sys; c=configparser.ConfigParser(); "
                             "c.read(sys.argv[1]); print(c['SpecIm']['calibrationFile'])"),
              m_ini});
    QVERIFY(py.waitForFinished(30000));
    // print ends its output with a newline, which trimmed() removes. The path is found although
    // the initialisation failed, so it is stored before the outcome is known.
    QCOMPARE(QString::fromUtf8(py.readAllStandardOutput()).trimmed(), pack);
}

// Bad pixel correction depends on resampling. The first attempt has the correction alone and must
// be refused, the second adds resampling to the same settings and must go through.
void TestMakes::hyperspecBadPixelsNeedResampling()
{
    {
        // The block ends before the camera is built so that the destructor of QSettings has
        // written the values to the file by then.
        QSettings settings(m_ini, QSettings::IniFormat);
        settings.clear();
        settings.setValue(QStringLiteral("acq_HeadwallHyperspec/badPixelCorrectionEnable"), true);
        settings.setValue(QStringLiteral("acq_HeadwallHyperspec/badPixelList"), QStringList{"1", "2"});
    }
    QTemporaryDir dir;
    auto camera = boundMake(11, dir, R"({"acceptCommands": true})");
    QVERIFY(camera);
    QCOMPARE(camera->pluginApi->OpenDeviceFn()(camera->pluginHandle, 0), 0);
    camera->wavelengths = new QVector<double>{1, 2, 3, 4};
    clearCalls(dir);
    // Fails before a single command is sent, so the plug-in is not left half configured, and the
    // camera does not count as initialised.
    QCOMPARE(camera->initializeAcquisition(), -1);
    QCOMPARE(camera->lastErrorMessage, QStringLiteral("-1: Cannot apply bad pixel correction without resampling"));
    QCOMPARE(loggedCalls(dir), QStringList{});
    QVERIFY(!camera->initialized);

    // With resampling the list goes to the plug-in before resampling is switched on.
    {
        // No clear() this time: the bad pixel keys from above must still be there, or the list and
        // its enable command would be missing from the expected sequence.
        QSettings settings(m_ini, QSettings::IniFormat);
        settings.setValue(QStringLiteral("acq_HeadwallHyperspec/resampleEnable"), true);
        settings.setValue(QStringLiteral("acq_HeadwallHyperspec/resampleStart"), 400.0);
        settings.setValue(QStringLiteral("acq_HeadwallHyperspec/resampleStep"), 10.0);
        settings.setValue(QStringLiteral("acq_HeadwallHyperspec/resampleStop"), 420.0);
        settings.setValue(QStringLiteral("acq_HeadwallHyperspec/resampleAlg"), QStringLiteral("RES_ALGB"));
    }
    clearCalls(dir);
    // The same camera is initialised again with no reopening in between, so the earlier refusal
    // must not have left anything that blocks a retry.
    QCOMPARE(camera->initializeAcquisition(), 0);
    QCOMPARE(loggedCalls(dir),
             (QStringList{"Hyperspec:Set Resampling.BackendDevice", "Hyperspec:Set BadPixelCorrection.List",
                          "Hyperspec:Set BadPixelCorrection.Enabled", "Hyperspec:Get Camera.Saturation"}));
    // RES_ALGB leaves the stop out: two bands.
    QCOMPARE(camera->bands, 2);
    // From 400 in steps of 10 up to 420, with the stop left out, remain 400 and 410. They replace
    // the four wavelengths set by hand earlier, and the band count follows them.
    QCOMPARE(*camera->wavelengths, (QVector<double>{400.0, 410.0}));
    QCOMPARE(camera->releasePlugin(), 0);
}

// Opens the file reader with empty settings and a file name it must reject, then checks that the
// defaults were nevertheless written to the ini file.
void TestMakes::openingSettingsReadBack()
{
    QSettings(m_ini, QSettings::IniFormat).clear();
    QTemporaryDir dir;
    auto camera = boundMake(14, dir, R"({"acceptCommands": true,
        "commands": {"filereader:Set PreloadCubes": {"args": ["bool", "u64"]}}})");
    QVERIFY(camera);
    MakePrompts prompts;
    // The semicolon is what makes this name unusable: joined into a list it would read as "a" and
    // "b.hdr".
    prompts.files = QStringList{dir.filePath(QStringLiteral("a;b.hdr"))};
    camera->prompts = &prompts;
    // A name holding the list separator would reach the plug-in as two files.
    QCOMPARE(camera->openDevice(), -1);
    QVERIFY(camera->lastErrorMessage.contains(QLatin1String("a;b.hdr")));
    QVERIFY(!loggedCalls(dir).contains(QStringLiteral("filereader:Set Files")));
    // The preload command went out before the name was rejected. Its second argument, 3000000000,
    // is larger than a signed 32-bit integer can hold (2147483647), which is why the reply
    // declares it as u64.
    QCOMPARE(loggedCalls(dir, QStringLiteral("  args ")), QStringList{"1 3000000000 -"});
    QCOMPARE(camera->releasePlugin(), 0);
    // Sorted, so the order of the keys in the file does not matter. The values are the words true,
    // as they are stored in the file.
    QCOMPARE(settingsAsPythonReads(m_ini, QStringLiteral("sorted(c['acq_FileReader'].items())")),
             QStringLiteral("[('preloadCubes', 'true'), ('resetOnStart', 'true'), ('timed', 'true')]"));
}

// Sets host and gain in the settings but leaves port and mode out, so the argument check sees
// configured values next to defaults.
void TestMakes::haipOpening()
{
    {
        QSettings settings(m_ini, QSettings::IniFormat);
        settings.clear();
        settings.setValue(QStringLiteral("acq_HAIP/ipaddress"), QStringLiteral("127.0.0.1"));
        settings.setValue(QStringLiteral("acq_HAIP/gain"), 40);
    }
    QTemporaryDir dir;
    // The host command is made to fail, the other two succeed, and the argument types are declared
    // so that the values sent are logged.
    auto camera = boundMake(12, dir, R"({"commands": {
        "HAIP:Set Camera.Host": {"code": -1, "message": "unreachable", "args": ["text", "int"]},
        "HAIP:Set Camera.Mode": {"args": ["int"]}, "HAIP:Set Camera.Gain": {"args": ["int"]}}})");
    QVERIFY(camera);
    MakePrompts prompts;
    camera->prompts = &prompts;
    // A host the plug-in refuses does not stop the opening; mode and gain follow it.
    QCOMPARE(camera->openDevice(), 0);
    QVERIFY(camera->deviceOpen);
    QCOMPARE(loggedCalls(dir), (QStringList{"HAIP:Set Camera.Host", "HAIP:Set Camera.Mode", "HAIP:Set Camera.Gain"}));
    QCOMPARE(loggedCalls(dir, QStringLiteral("  args ")), (QStringList{"127.0.0.1 7892 -", "0 - -", "40 - -"}));
    QCOMPARE(camera->releasePlugin(), 0);
}

// Runs the capture loop with one failed pull among the good ones and checks what is counted, which
// signals are emitted and how the camera speed is worked out.
void TestMakes::haipLoopForm()
{
    QTemporaryDir dir;
    auto camera = boundMake(12, dir, R"({"acceptCommands": true, "log": false, "width": 8, "bands": 4, "layout": 1,
        "frames": {"failAt": [1], "indices": [2000000, 3000000, 4000000, 5000000]}})");
    QVERIFY(camera);
    QCOMPARE(camera->pluginApi->OpenDeviceFn()(camera->pluginHandle, 0), 0);
    camera->wavelengths = new QVector<double>{1, 2, 3, 4};
    QCOMPARE(camera->initializeAcquisition(), 0);
    // The display interval equals the target, so a display update would fall due within this run.
    // The zero counts of frameAvailable and frameProcessed further down therefore mean that
    // neither signal is emitted, not that the run was too short.
    camera->captureTarget = 3;
    camera->displayInterval = 3;
    QStringList shown;
    connect(camera.get(), &VexaAcquisition::displayMessage, this, [&shown](const QString &s) { shown << s; });
    QSignalSpy dropped(camera.get(), &VexaAcquisition::framesDropped);
    QSignalSpy available(camera.get(), &VexaAcquisition::frameAvailable);
    QSignalSpy processed(camera.get(), &VexaAcquisition::frameProcessed);
    QSignalSpy speed(camera.get(), &VexaAcquisition::updateSpeedDisplayCameraEach10Frames);
    // Ends the run: reaching the target emits framesCaptured, which stops the loop.
    // startAcquisition() does not return before that, so the checks can follow it directly without
    // an event loop.
    connect(camera.get(), &VexaAcquisition::framesCaptured, camera.get(), &VexaAcquisition::stopAcquisition);
    camera->startAcquisition();
    // Three good frames; the failed pull is reported as a drop but does not count towards the
    // target.
    QCOMPARE(camera->frameCounter, 3);
    QCOMPARE(dropped.count(), 1);
    QVERIFY(shown.contains(QStringLiteral("Dropped frames! (Frame transfer failed)")));
    QCOMPARE(available.count(), 0);
    QCOMPARE(processed.count(), 0);
    // The camera figure is the plug-in's own nanoseconds of the three frames, per ten frames.
    QCOMPARE(speed.count(), 1);
    // The first three configured values are 2, 3 and 4 ms in nanoseconds, 9 ms together. Divided
    // by 0.3, for three frames out of ten, that gives 30. The failed pull uses up none of the
    // values.
    QCOMPARE(speed.first().at(1).toLongLong(), qlonglong((2 + 3 + 4) / 0.3));
    QCOMPARE(camera->releasePlugin(), 0);
}

// Records a dark and a white reference while pulls fail, then prepares the correction from them.
// The simulated frames have known values, so each result can be worked out by hand.
void TestMakes::haipReferencesWaitForGoodFrames()
{
    constexpr int W = 8, B = 4;
    QTemporaryDir dir;
    // Pulls 1 and 2 fail; pull 7 fails while the white reference is taken.
    auto camera = boundMake(12, dir, R"({"acceptCommands": true, "width": 8, "bands": 4, "layout": 1,
        "frames": {"failAt": [1, 2, 7]}})");
    QVERIFY(camera);
    QCOMPARE(camera->pluginApi->OpenDeviceFn()(camera->pluginHandle, 0), 0);
    camera->wavelengths = new QVector<double>{1, 2, 3, 4};
    QCOMPARE(camera->initializeAcquisition(), 0);
    // Four good frames are wanted per reference. Failed pulls are repeated, so the dark one takes
    // six pulls, 0 to 5, to collect them.
    camera->refFrameCount = 4;
    camera->refReduceToSingleFrame = false; // the camera averages its references all the same
    QStringList shown;
    // Runs inside the capture, at the moment the drop is reported. The dark reference causes the
    // first two messages, so the third belongs to the white one; clearing acquiring there ends the
    // wait for more frames.
    connect(camera.get(), &VexaAcquisition::displayMessage, this, [&](const QString &s) {
        shown << s;
        // A stop while the white capture waits: it keeps the one frame that came.
        if (s == QLatin1String("Dropped frames!") && shown.count(s) == 3)
            camera->acquiring = false;
    });
    clearCalls(dir);
    // Frames 0 .. 3 arrive past the two failures; the sim's frame n is n + 31 band + x, bands first.
    QCOMPARE(camera->recordReference(false), 0);
    QCOMPARE(shown.count(QStringLiteral("Dropped frames!")), 2);
    const VexaSpectralCube *dark = camera->correction->darkReference;
    QVERIFY(dark);
    // A single line, although refReduceToSingleFrame is false: the four frames are averaged into
    // one.
    QCOMPARE(dark->lines, 1);
    // -1 marks the exposure as not known. The log check below confirms that the plug-in is not
    // even asked for it.
    QCOMPARE(camera->correction->darkExposureMs, -1.0);
    QVERIFY(loggedCalls(dir, QStringLiteral("GetExposure")).isEmpty());
    const auto *d = static_cast<const uint16_t *>(dark->data);
    // The bands of one pixel lie next to each other, hence the index x * B + b. Frames 0 to 3
    // average to 1.5 on top of 31 b + x, and conversion to integer drops the half.
    for (int x = 0; x < W; ++x)
        for (int b = 0; b < B; ++b)
            QCOMPARE(int(d[x * B + b]), 1 + 31 * b + x); // mean 1.5, truncated

    // Pull 6 delivers frame 4, pull 7 fails and the handler above stops the capture. One frame of
    // the four wanted is enough for success, so the reference is frame 4 itself: at x 3, band 2 it
    // holds 4 + 62 + 3 = 69.
    QCOMPARE(camera->recordReference(true), 0);
    const VexaSpectralCube *white = camera->correction->whiteReference;
    QCOMPARE(white->lines, 1);
    QCOMPARE(int(static_cast<const uint16_t *>(white->data)[3 * B + 2]), 4 + 31 * 2 + 3);
    QVERIFY(!camera->acquiring);

    // Prepared bands x width like the frames: dark minimum and gain 0.95 / (white - dark).
    QCOMPARE(camera->prepareCorrection(), 0);
    QVERIFY(camera->correctionPrepared);
    // Bands are the first dimension and vary fastest in memory, so the host copies below are
    // indexed as x * B + b, like the references they were made from.
    QCOMPARE(camera->darkReference.dims(0), qint64(B));
    QCOMPARE(camera->darkReference.dims(1), qint64(W));
    const std::vector<float> darkArray = camera->darkReference.host<float>();
    const std::vector<float> gain = camera->whiteReference.host<float>();
    // Position x 5, band 1: dark is 1 + 31 + 5 = 37 and white 4 + 31 + 5 = 40. The difference of 3
    // gives the gain 0.95 / 3 expected in the next check.
    QCOMPARE(darkArray[5 * B + 1], float(1 + 31 + 5));
    QCOMPARE(gain[5 * B + 1], 0.95f / 3.0f);
    QCOMPARE(camera->releasePlugin(), 0);
}

// Supplies a main() with a QCoreApplication, so the tests run without a display and the prompts
// have to be answered by MakePrompts. The moc include after it is needed because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestMakes)
#include "tst_makes.moc"
