// Binding camera plug-ins of every family against our simulated plug-in and its fault variants.

#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/VexaAcqPluginFamily.h"
#include "acquisition/VexaAcqPluginFolder.h"
#include "acquisition/VexaAcquisition.h"
#include "support/FamilyCamera.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Binds simulated camera plug-ins through FamilyCamera::loadPlugin and checks which library loads
// under which family, with what code and message, and what stays behind afterwards. A script
// written into a temporary folder steers the simulated plug-in, and the folder's path is handed
// over at loading, so the script has to exist before loadPlugin runs. The plug-in's calls are read
// back from the same folder with simCallLog, which lets the tests check order as well as results.
// The helper below tells whether a library is still mapped into the process, so that unloading can
// be proved and not just assumed from cleared pointers.
bool mapped(const QString &path)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    // A list that cannot be opened counts as "not mapped". callOrderAndRelease also expects a true
    // answer after loading, so it would fail if the list were unreadable.
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    // This is a plain substring search over the whole list. The kernel lists resolved paths, so a
    // path that runs through a symbolic link would not be found.
    return maps.readAll().contains(path.toLocal8Bit());
}

// Builds the script that makes the plug-in report a version: (1, 4, -1) becomes {"version": [1, 4,
// -1]}. Negative parts pass through unchanged, and the version rows rely on that.
QByteArray versionScript(int major, int minor, int patch)
{
    return QStringLiteral("{\"version\": [%1, %2, %3]}").arg(major).arg(minor).arg(patch).toLatin1();
}

// Each word yields a file name, "ebus" giving vexaacq_ebus_sim, and must equal the typeWord of at
// least one family. A word without a family would leave the required list empty in
// exportsMatchTheFamily, and the comparison there would fail.
const char *const typeWords[] = {"avaldata",    "vimba",   "pylon",      "cubert",    "ebus", "filereader",
                                 "unispectral", "haip",    "silios",     "hyperspec", "imec", "snapscan",
                                 "photonfocus", "resonon", "specsensor", "ximea"};

} // namespace

// Qt Test runs the private slots in the order declared here and calls a slot ending in _data first
// to supply the rows of its namesake. Tests that load or list plug-ins make their own temporary
// folder, so scripts and call logs do not leak from one to the next.
class TestBinding : public QObject {
    Q_OBJECT
private slots:
    void exportsMatchTheFamily();
    void bindsMatchingAndRefusesMismatchingVariants_data();
    void bindsMatchingAndRefusesMismatchingVariants();
    void versionRule_data();
    void versionRule();
    void initFailures_data();
    void initFailures();
    void callOrderAndRelease();
    void failedBindingLeavesNothingLoaded();
    void refusesPathsOutsideThePluginFolder();
    void pluginFolderListsOnlyPluginFiles();
    void loggerCommandAndCubertRecheck();
};

// Compares the symbols each library really exports, as listed by nm, with the names its families
// require. Equality is demanded in both directions: a missing function fails, and so does a
// surplus one.
void TestBinding::exportsMatchTheFamily()
{
    QList<QPair<QString, QString>> files; // file, type word
    for (const char *word : typeWords)
        files.append({QStringLiteral("vexaacq_%1_sim").arg(QLatin1String(word)), QLatin1String(word)});
    // These two libraries do not follow the _sim naming, so their type word is given explicitly.
    files.append({QStringLiteral("vexaacq_filereader_player"), QStringLiteral("filereader")});
    files.append({QStringLiteral("vexaacq_cubert_cu3"), QStringLiteral("cubert")});
    for (const auto &file : files) {
        const QString path = pluginFile(file.first);
        QProcess nm;
        nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), path});
        // This is also false when nm could not be started, so a machine without the tool fails
        // here instead of comparing an empty list.
        QVERIFY(nm.waitForFinished());
        QCOMPARE(nm.exitCode(), 0);
        QStringList exported;
        for (const QString &line : QString::fromLatin1(nm.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            // A line of nm output has an address, a type letter and a name. The empty piece after
            // the last newline gives a single field, so neither branch below takes it.
            const QStringList fields = line.simplified().split(QLatin1Char(' '));
            // T marks a global symbol in the code section. Any other letter on a three-field line,
            // such as D for data, ends the test.
            if (fields.size() == 3 && fields[1] == QLatin1String("T"))
                exported << fields[2];
            else if (fields.size() == 3)
                QFAIL(qPrintable(QStringLiteral("%1 exports more than functions: %2").arg(path, line)));
        }
        // A filereader plug-in serves both reader classes, so it offers the union: the line-scan set.
        QStringList required;
        for (const VexaAcqPluginFamily &f : VexaAcqPluginFamily::all())
            if (file.second == QLatin1String(f.typeWord))
                for (const QString &name : f.requiredExports())
                    if (!required.contains(name))
                        required << name;
        // Both lists are sorted because nm's order and the order of requiredExports need not
        // agree.
        exported.sort();
        required.sort();
        QCOMPARE(exported, required);
    }
}

// The family travels as an int, which Qt Test can store without registering the enum. The result
// column serves both as loadPlugin's return value and as lastError.
void TestBinding::bindsMatchingAndRefusesMismatchingVariants_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");
    using F = VexaAcqFamily;
    // After a successful binding lastErrorMessage holds the plug-in's version text, so the rows
    // that bind expect this string and not an empty one.
    const QString ok = QStringLiteral("vexaacq sim 1.13.0");
    for (const VexaAcqPluginFamily &f : VexaAcqPluginFamily::all())
        QTest::addRow("%s own file", f.typeWord)
            << int(f.id) << QStringLiteral("vexaacq_%1_sim").arg(f.typeWord) << 0 << ok;
    // A library of another family is refused by the first entry it lacks, and the message names
    // that entry.
    QTest::newRow("cubert file as ebus") << int(F::Ebus) << "vexaacq_cubert_sim" << -1
                                         << "-1: Cannot resolve vexaacq_CanReturnWavelengths";
    QTest::newRow("resonon without wavelengths binds") << int(F::Resonon) << "vexaacq_resonon_sim" << 0 << ok;
    QTest::newRow("specsensor file as resonon")
        << int(F::Resonon) << "vexaacq_specsensor_sim" << -1 << "-1: Cannot resolve vexaacq_GetFeatureEnum";
    QTest::newRow("ximea file as photonfocus")
        << int(F::Photonfocus) << "vexaacq_ximea_sim" << -1 << "-1: Cannot resolve vexaacq_GetFeatureInt";
    QTest::newRow("imec file as snapscan")
        << int(F::Snapscan) << "vexaacq_imec_sim" << -1 << "-1: Cannot resolve vexaacq_CanReturnWavelengths";
    // The same library is refused for the line reader and accepted for the snapshot reader in the
    // next row: only the line reader needs SetResamplingWavelength.
    QTest::newRow("line reader without resampling wavelength")
        << int(F::FileReader) << "vexaacq_filereader_simnoresamplingwavelength" << -1
        << "-1: Cannot resolve vexaacq_SetResamplingWavelength";
    QTest::newRow("snapshot reader without resampling wavelength")
        << int(F::FileReaderSnapshot) << "vexaacq_filereader_simnoresamplingwavelength" << 0 << ok;
    QTest::newRow("photonfocus without resampling wavelength")
        << int(F::Photonfocus) << "vexaacq_filereader_simnoresamplingwavelength" << -1
        << "-1: Cannot resolve vexaacq_GetFeatureInt";
    // With two entries missing, the one with the lower table index is reported. The next row binds
    // the same file as Cubert, which needs neither of them.
    QTest::newRow("two missing: the lower index")
        << int(F::Ebus) << "vexaacq_ebus_simtwomissing" << -1 << "-1: Cannot resolve vexaacq_GetFrameWavelength";
    QTest::newRow("two missing, family needs neither") << int(F::Cubert) << "vexaacq_ebus_simtwomissing" << 0 << ok;
    // The remaining rows bind cut-down Ebus files as Cubert. The row above shows that an Ebus file
    // can serve that family, so the one function removed is the only cause of the refusal.
    QTest::newRow("no Init") << int(F::Cubert) << "vexaacq_ebus_simnoinit" << -1
                             << "-1: Cannot load acquisition plugin (missing vexaacq_Init function)";
    QTest::newRow("no GetErrorCode") << int(F::Cubert) << "vexaacq_ebus_simnogeterrorcode" << -1
                                     << "-1: Cannot resolve vexaacq_GetErrorCode";
    QTest::newRow("no GetErrorMsg") << int(F::Cubert) << "vexaacq_ebus_simnogeterrormsg" << -1
                                    << "-1: Cannot resolve vexaacq_GetErrorMsg";
    // Init and GetAPIVersion have their own wording instead of "Cannot resolve", because they are
    // looked for outside the check of the family's entries.
    QTest::newRow("no GetAPIVersion") << int(F::Cubert) << "vexaacq_ebus_simnogetapiversion" << -1
                                      << "-1: Cannot use acquisition plugin (missing vexaacq_GetAPIVersion function)";
}

void TestBinding::bindsMatchingAndRefusesMismatchingVariants()
{
    QFETCH(int, family);
    QFETCH(QString, file);
    QFETCH(int, result);
    QFETCH(QString, message);
    // Declared before the camera, so the folder is removed only after the camera has been
    // destroyed.
    QTemporaryDir dir;
    FamilyCamera camera{VexaAcqFamily(family)};
    // Has to be set before loading, because the logger command carrying this path is sent while
    // loadPlugin runs, as loggerCommandAndCubertRecheck shows.
    if (VexaAcqFamily(family) == VexaAcqFamily::Imec || VexaAcqFamily(family) == VexaAcqFamily::Snapscan)
        camera.imecLogPath = dir.path();
    QCOMPARE(camera.loadPlugin(pluginFile(file), dir.path()), result);
    QCOMPARE(camera.lastError, result);
    QCOMPARE(camera.lastErrorMessage, message);
    if (result == 0) {
        // Exactly the family's entries are filled, and the reserved one never.
        const VexaAcqPluginFamily &f = VexaAcqPluginFamily::get(VexaAcqFamily(family));
        // Comparing the two booleans catches both errors: a needed entry left null, and an entry
        // filled although the family does not need it.
        for (int i = VexaAcqPluginApi::Release; i < VexaAcqPluginApi::EntryCount; ++i)
            QCOMPARE(camera.pluginApi->entries[i] != nullptr, f.needs(i));
        QVERIFY(!camera.pluginApi->entries[VexaAcqPluginApi::Reserved]);
        QCOMPARE(camera.releasePlugin(), 0);
    }
    // A missing GetAPIVersion is found only after an instance was made.
    if (file.endsWith(QLatin1String("nogetapiversion")))
        QCOMPARE(simCallLog(dir).value(0), QStringLiteral("Init ") + dir.path());
    // Without Init the binding stops before it calls anything in the library, so the log stays
    // empty.
    if (file.endsWith(QLatin1String("noinit")))
        QVERIFY(simCallLog(dir).isEmpty());
}

// The rows pin down the two version checks: the major number must be 1 for every family, and some
// families also demand a minimum version.
void TestBinding::versionRule_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("message"); // empty: binds
    using F = VexaAcqFamily;
    const QString major =
        QStringLiteral("-1: Acquisition plugin version API not supported (Vantelor Vexa requires 1, got %1)");
    const QString minimum =
        QStringLiteral("-1: Acquisition plugin version not supported (Vantelor Vexa requires at least %1, got %2)");
    // The major number is tested for every family on both sides of 1. Of all families only Ebus
    // refuses 1.12.9, since its minimum is 1.13.0.
    for (const VexaAcqPluginFamily &f : VexaAcqPluginFamily::all()) {
        QTest::addRow("1.13.0 %s", f.typeWord) << int(f.id) << versionScript(1, 13, 0) << QString();
        QTest::addRow("2.0.0 %s", f.typeWord) << int(f.id) << versionScript(2, 0, 0) << major.arg("2.0.0");
        QTest::addRow("0.13.0 %s", f.typeWord) << int(f.id) << versionScript(0, 13, 0) << major.arg("0.13.0");
        QTest::addRow("1.12.9 %s", f.typeWord)
            << int(f.id) << versionScript(1, 12, 9) << (f.id == F::Ebus ? minimum.arg("1.13.0", "1.12.9") : QString());
    }
    QTest::newRow("cubert 1.3.9") << int(F::Cubert) << versionScript(1, 3, 9) << minimum.arg("1.4.0", "1.3.9");
    QTest::newRow("cubert 1.4.0") << int(F::Cubert) << versionScript(1, 4, 0) << QString();
    // A patch of -1 probes just below a minimum: 1.4.-1 is less than 1.4.0 and is refused, though
    // major and minor already match.
    QTest::newRow("cubert 1.4.-1") << int(F::Cubert) << versionScript(1, 4, -1) << minimum.arg("1.4.0", "1.4.-1");
    QTest::newRow("photonfocus 1.4.-1") << int(F::Photonfocus) << versionScript(1, 4, -1)
                                        << minimum.arg("1.4.0", "1.4.-1");
    // The parts are compared from left to right: minor 5 is above the required 4, so a patch of -2
    // no longer matters.
    QTest::newRow("photonfocus 1.5.-2") << int(F::Photonfocus) << versionScript(1, 5, -2) << QString();
    // The version refused for Cubert and Photonfocus binds here, which shows that their minimum of
    // 1.4.0 does not apply to this family.
    QTest::newRow("avaldata 1.4.-1") << int(F::Avaldata) << versionScript(1, 4, -1) << QString();
    QTest::newRow("ximea 1.11.7") << int(F::Ximea) << versionScript(1, 11, 7) << minimum.arg("1.12.0", "1.11.7");
    QTest::newRow("ximea 1.12.0") << int(F::Ximea) << versionScript(1, 12, 0) << QString();
    QTest::newRow("resonon 1.0.-1") << int(F::Resonon) << versionScript(1, 0, -1) << minimum.arg("1.0.0", "1.0.-1");
    QTest::newRow("specsensor 1.0.0") << int(F::Specsensor) << versionScript(1, 0, 0) << QString();
    // The reverse case: a patch of 99 does not make up for minor 6 when 7 is required.
    QTest::newRow("filereader 1.6.99") << int(F::FileReaderSnapshot) << versionScript(1, 6, 99)
                                       << minimum.arg("1.7.0", "1.6.99");
    QTest::newRow("null version text binds") << int(F::Cubert) << QByteArray("{\"versionText\": null}") << QString();
}

void TestBinding::versionRule()
{
    QFETCH(int, family);
    QFETCH(QByteArray, script);
    QFETCH(QString, message);
    QTemporaryDir dir;
    // Written before loading, because Init receives this folder and the reported version comes
    // from the script in it.
    QVERIFY(writeSimScript(dir, script));
    FamilyCamera camera{VexaAcqFamily(family)};
    // Set for every family to keep the code simple; the rows for Imec and Snapscan are the ones
    // that send it to a logger.
    camera.imecLogPath = dir.path();
    // The file name comes from the family's type word, so both file reader families load the same
    // library.
    const QString file = QStringLiteral("vexaacq_%1_sim").arg(VexaAcqPluginFamily::get(camera.family).typeWord);
    const int result = camera.loadPlugin(pluginFile(file), dir.path());
    if (message.isEmpty()) {
        QCOMPARE(result, 0);
        QCOMPARE(camera.lastError, 0);
        QCOMPARE(camera.lastErrorMessage, camera.pluginVersion); // what the window shows after "Plugin loaded"
        // Picks out the row with the null version text. QString comparison treats null and empty
        // as equal, so this accepts either.
        if (script.contains("null"))
            QCOMPARE(camera.pluginVersion, QString());
        QCOMPARE(camera.releasePlugin(), 0);
    } else {
        QCOMPARE(result, -1);
        QCOMPARE(camera.lastError, -1);
        QCOMPARE(camera.lastErrorMessage, message);
    }
}

void TestBinding::initFailures_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("message");
    // A code from the plug-in is passed on unchanged, even a positive one.
    QTest::newRow("null handle with a code")
        << QByteArray(R"({"initFails": {"code": 7, "message": "no camera"}})") << 7 << "7: no camera";
    // Code 0 would read as success although there is no handle, so it is turned into -1 while the
    // plug-in's message is kept.
    QTest::newRow("null handle without a code")
        << QByteArray(R"({"initFails": {"code": 0, "message": "gave up"}})") << -1 << "-1: gave up";
    // Here Init does return a handle, and the failure only shows in the error code queried right
    // after it.
    QTest::newRow("pending error after Init")
        << QByteArray(R"({"pendingError": {"code": -42, "message": "driver busy"}})") << -42 << "-42: driver busy";
    // In this row and the next the plug-in itself rejects the script, and its -100 and message
    // reach the caller like any other failure of Init.
    QTest::newRow("script the plug-in refuses")
        << QByteArray(R"({"width": 99999999})") << -100 << "-100: the script's frame geometry is out of range";
    QTest::newRow("malformed script") << QByteArray(R"({"width": )") << -100 << "-100: malformed JSON";
}

void TestBinding::initFailures()
{
    QFETCH(QByteArray, script);
    QFETCH(int, result);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(writeSimScript(dir, script));
    FamilyCamera camera(VexaAcqFamily::Ebus);
    QCOMPARE(camera.loadPlugin(pluginFile(QStringLiteral("vexaacq_ebus_sim")), dir.path()), result);
    QCOMPARE(camera.lastError, result);
    QCOMPARE(camera.lastErrorMessage, message);
    // Nothing after Init was asked of a plug-in that failed there: not even its version.
    QVERIFY(!simCallLog(dir).contains(QStringLiteral("GetAPIVersion")));
}

void TestBinding::callOrderAndRelease()
{
    QTemporaryDir dir;
    // Two devices, frames 6 pixels wide with 3 bands, and three frames whose indices skip 2 and 3.
    QVERIFY(writeSimScript(dir, R"({"devices": ["A", "B [10.0.0.2]"], "width": 6, "bands": 3,
                         "frames": {"indices": [0, 1, 4]}})"));
    const QString path = pluginFile(QStringLiteral("vexaacq_ebus_sim"));
    FamilyCamera camera(VexaAcqFamily::Ebus);
    QCOMPARE(camera.loadPlugin(path, dir.path()), 0);
    QVERIFY(mapped(path));

    // Open, initialise, stream three frames, stop and close as the camera classes do, through the table.
    const VexaAcqPluginApi &api = *camera.pluginApi;
    void *h = camera.pluginHandle;
    QCOMPARE(api.ScanDevicesFn()(h), 0);
    const int count = api.GetDeviceCountFn()(h);
    QCOMPARE(count, 2);
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QString::fromLatin1(api.GetDeviceNameFn()(h, i));
    QCOMPARE(names, QStringList({"A", "B [10.0.0.2]"}));
    QCOMPARE(api.OpenDeviceFn()(h, 1), 0);
    QCOMPARE(api.InitializeAcquisitionFn()(h), 0);
    QCOMPARE(api.GetFrameWidthFn()(h), 6);
    QCOMPARE(api.GetFrameBandsFn()(h), 3);
    // The size is in bytes: 6 pixels times 3 bands times 2 bytes is 36.
    const int size = api.GetFrameSizeFn()(h);
    QCOMPARE(size, 6 * 3 * 2);
    QCOMPARE(api.StartAcquisitionFn()(h), 0);
    // Halving the byte count gives 18 samples of 16 bits, exactly the room GetFrame fills.
    std::vector<uint16_t> frame(size_t(size) / 2);
    QList<quint64> indices;
    for (int n = 0; n < 3; ++n) {
        uint64_t index = 0;
        QCOMPARE(api.GetFrameFn()(h, frame.data(), &index, camera.frameTimeoutMs), 0);
        indices << index;
    }
    QCOMPARE(indices, QList<quint64>({0, 1, 4})); // a gap of two lost frames
    // Band after band: sample (band 1, pixel 2) of the third frame is 2 + 31 + 2.
    QCOMPARE(frame[1 * 6 + 2], uint16_t(35));
    QCOMPARE(api.StopAcquisitionFn()(h), 0);
    QCOMPARE(camera.closeDevice(), 0);
    // Release has to clear the handle, the table and the library pointer and also unmap the file;
    // the four checks below test each of these.
    QCOMPARE(camera.releasePlugin(), 0);
    QVERIFY(!camera.pluginHandle);
    QVERIFY(!camera.pluginApi);
    QVERIFY(!camera.pluginLibrary);
    QVERIFY(!mapped(path));

    // The whole log is compared, so an additional or repeated call fails as much as a missing one.
    // GetErrorCode follows Init even on success, because a pending error can come with a valid
    // handle.
    const QStringList expected = {"Init " + dir.path(),    "GetErrorCode",    "GetAPIVersion",   "ScanDevices",
                                  "GetDeviceCount",        "GetDeviceName 0", "GetDeviceName 1", "OpenDevice 1",
                                  "InitializeAcquisition", "GetFrameWidth",   "GetFrameBands",   "GetFrameSize",
                                  "StartAcquisition",      "GetFrame 10000",  "GetFrame 10000",  "GetFrame 10000",
                                  "StopAcquisition",       "CloseDevice 0",   "Release"};
    QCOMPARE(simCallLog(dir), expected);
}

void TestBinding::failedBindingLeavesNothingLoaded()
{
    QTemporaryDir dir;
    // 1.12.9 is below the 1.13.0 Ebus requires, so the binding fails late, when the library is
    // loaded and an instance exists.
    QVERIFY(writeSimScript(dir, versionScript(1, 12, 9)));
    const QString path = pluginFile(QStringLiteral("vexaacq_ebus_sim"));
    {
        // The inner block destroys the camera before the log is read, so a second Release from its
        // destructor would show up there.
        FamilyCamera camera(VexaAcqFamily::Ebus);
        QCOMPARE(camera.loadPlugin(path, dir.path()), -1);
        QVERIFY(!camera.pluginHandle);
        // A refused binding keeps the table object but empties its entries, unlike releasePlugin,
        // which leaves pluginApi null.
        for (QFunctionPointer entry : camera.pluginApi->entries)
            QVERIFY(!entry);
        QVERIFY(!mapped(path));
    }
    // The instance made before the refusal was given back, and nothing else was called.
    QCOMPARE(simCallLog(dir), QStringList({"Init " + dir.path(), "GetErrorCode", "GetAPIVersion", "Release"}));

    FamilyCamera missing(VexaAcqFamily::Ebus);
    // A second kind of refusal, a missing export instead of a wrong version, must unload the
    // library as well.
    const QString twoMissing = pluginFile(QStringLiteral("vexaacq_ebus_simtwomissing"));
    QCOMPARE(missing.loadPlugin(twoMissing, dir.path()), -1);
    QVERIFY(!mapped(twoMissing));
}

// Covers three loads that end in -1: a name that is not an absolute path, a file that is no
// library, and a base-class object that has no family.
void TestBinding::refusesPathsOutsideThePluginFolder()
{
    QTemporaryDir dir;
    FamilyCamera camera(VexaAcqFamily::Ebus);
    // A bare name would be looked up along the loader's search path.
    QCOMPARE(camera.loadPlugin(QStringLiteral("vexaacq_ebus_sim"), dir.path()), -1);
    QVERIFY(camera.lastErrorMessage.startsWith(QLatin1String("-1: Problem loading the library: ")));
    QVERIFY(camera.lastErrorMessage.contains(QLatin1String("not an absolute path")));

    // The name fits the plug-in pattern, so only the content can make the loader refuse it.
    const QString junk = dir.filePath(QStringLiteral("vexaacq_ebus_junk.so"));
    QFile f(junk);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a library");
    f.close();
    QCOMPARE(camera.loadPlugin(junk, dir.path()), -1);
    QVERIFY(camera.lastErrorMessage.startsWith(QLatin1String("-1: Problem loading the library: ")));
    // The loader's wording depends on the system, so the test only asks that some reason follows
    // the prefix.
    QVERIFY(camera.lastErrorMessage.size() > QStringLiteral("-1: Problem loading the library: ").size());

    // The base class refuses even a valid plug-in, leaving no message and no table, and has
    // nothing to release.
    VexaAcquisition base;
    QCOMPARE(base.loadPlugin(pluginFile(QStringLiteral("vexaacq_ebus_sim")), dir.path()), -1);
    QCOMPARE(base.lastErrorMessage, QString());
    QVERIFY(!base.pluginApi);
    QCOMPARE(base.releasePlugin(), -1);
}

void TestBinding::pluginFolderListsOnlyPluginFiles()
{
    QTemporaryDir dir;
    // Only the first two names qualify: lower-case letters as type word, an underscore, a further
    // part that may itself contain underscores, and the ending .so. The others have a digit in the
    // word, no further part, a different prefix or a different ending.
    for (const char *name : {"vexaacq_ebus_a.so", "vexaacq_cubert_x_y.so", "vexaacq_e2bus_a.so", "vexaacq_ebus.so",
                             "libvexaacq_ebus_a.so", "vexaacq_ebus_a.dll", "other.so"}) {
        QFile f(dir.filePath(QLatin1String(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // A directory and a symbolic link with fitting names must be left out too, so the kind of
    // entry counts besides its name.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("vexaacq_ximea_dir.so")));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("vexaacq_ebus_a.so")), dir.filePath("vexaacq_ebus_link.so")));
    const QList<VexaAcqPluginFile> found = VexaAcqPluginFolder::find(dir.path());
    QCOMPARE(found.size(), 2);
    // Cubert comes first although it was created second: the result is ordered by name. The files
    // are empty, so listing does not depend on loading them.
    QCOMPARE(found[0].path, dir.filePath(QStringLiteral("vexaacq_cubert_x_y.so")));
    QCOMPARE(found[0].typeWord, QStringLiteral("cubert"));
    QCOMPARE(found[1].typeWord, QStringLiteral("ebus"));
    // Both "unset" and an empty setting fall back to the second argument; any other value is used
    // as it stands.
    QCOMPARE(VexaAcqPluginFolder::folder(QStringLiteral("unset"), QStringLiteral("/app")), QStringLiteral("/app"));
    QCOMPARE(VexaAcqPluginFolder::folder(QString(), QStringLiteral("/app")), QStringLiteral("/app"));
    QCOMPARE(VexaAcqPluginFolder::folder(QStringLiteral("/p"), QStringLiteral("/app")), QStringLiteral("/p"));
}

void TestBinding::loggerCommandAndCubertRecheck()
{
    QTemporaryDir dir;
    FamilyCamera imec(VexaAcqFamily::Imec);
    imec.imecLogPath = QStringLiteral("/var/log/imec");
    imec.imecLogLevel = QStringLiteral("debug");
    QCOMPARE(imec.loadPlugin(pluginFile(QStringLiteral("vexaacq_imec_sim")), dir.path()), 0);
    // The log is searched for an entry equal to this whole string, including the two leading
    // spaces, so path and level must both have arrived in this order.
    QVERIFY(simCallLog(dir).contains(QStringLiteral("  logger /var/log/imec debug")));
    QCOMPARE(imec.releasePlugin(), 0);

    QTemporaryDir refusing;
    // The script makes the plug-in answer the logger command with an error. loadPlugin has to
    // return that code, so a rejected logger makes the whole binding fail.
    QVERIFY(writeSimScript(refusing,
                           R"({"commands": {"Imec:commonInitializeLogger": {"code": -77, "message": "no log"}}})"));
    // This test sets no log path here, yet the command is still sent.
    FamilyCamera rejected(VexaAcqFamily::Imec);
    QCOMPARE(rejected.loadPlugin(pluginFile(QStringLiteral("vexaacq_imec_sim")), refusing.path()), -77);
    QCOMPARE(rejected.lastErrorMessage, QStringLiteral("-77: no log"));
}

// Starts the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBinding)
#include "tst_binding.moc"
