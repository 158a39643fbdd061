// Scans written by the recorders: headers byte for byte, the data read back by GDAL and python3-spectral, the
// point-reference record parsed with struct, reference side files, the overwrite question, the memory recorder's
// limit and saving, a recording killed midway, and recordings and saves on a full or filling disk.

#include "acqcontrol/VexaAcqLineScan.h"
#include "acqcontrol/VexaRecorderVantelor.h"
#include "acqcontrol/VexaRecorderVantelorMemory.h"
#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/VexaAcqPluginFamily.h"
#include "acquisition/VexaAcqPrompts.h"
#include "images/VexaCompressor.h"
#include "images/VexaCorrection.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaSpectralCube.h"
#include "platform/testkit/VexaFailingDisk.h"
#include "platform/testkit/VexaFileSizeLimit.h"
#include "support/SimLineCamera.h"
#include "vexa_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

// Answers each overwrite question with the value of yes and keeps it as "title|text", so a test
// can count the questions and compare their wording. The item and file pickers behave as if
// cancelled, as no recorder test needs them.
class YesNo : public VexaAcqPrompts {
public:
    QString getItem(const QString &, const QString &, const QStringList &, int, bool, bool *ok) override
    {
        *ok = false;
        return QString();
    }
    QString getOpenFileName(const QString &, const QString &, const QString &) override { return QString(); }
    QStringList getOpenFileNames(const QString &, const QString &, const QString &) override { return {}; }
    bool askYesNo(const QString &title, const QString &text) override
    {
        asked << title + QLatin1Char('|') + text;
        return yes;
    }
    // No is the default: a test has to set this before an existing scan may be overwritten.
    bool yes = false;
    QStringList asked;
};

// Runs the Python reader script on a written scan and returns the JSON object it prints; the first
// argument names the check, such as ramp, point or cube. A time-out or a failing exit code only
// gives a warning here. The caller notices it because the fields it compares are then missing from
// the object.
QJsonObject oracle(const QStringList &args)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             QStringList{QStringLiteral(VEXA_TEST_DIR "/oracle/native_scan.py")} + args);
    // The exit code means something only once the process has ended, so the wait comes first in
    // the condition.
    if (!py.waitForFinished(60000) || py.exitCode() != 0)
        qWarning("%s", py.readAllStandardError().constData());
    return QJsonDocument::fromJson(py.readAllStandardOutput()).object();
}

// A missing file and an empty one both give an empty array, so tests that care about the
// difference ask QFile::exists.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A recorder of frames of width x height x bands samples of the given type and layout.
void shape(VexaRecorder &r, VexaCorrection *c, QVector<double> *wl, int w, int h, int b, int type, int layout)
{
    // The correction has to be set first: setBandCount fails with -6008 without one, and it
    // compares the count with the white reference. A failing QCOMPARE in this helper marks the
    // running test as failed but returns only from the helper.
    r.setCorrection(c);
    QCOMPARE(r.setBandCount(b), 0);
    QCOMPARE(r.setWidth(w), 0);
    QCOMPARE(r.setHeight(h), 0);
    r.sampleType = type;
    r.layout = layout;
    // Only the pointer is stored, so the list must outlive the recorder's use of it.
    r.wavelengths = wl;
}

// A cube on the heap filled with a ramp in storage order: sample i is first + i for 16-bit types
// and first + 0.25 * i for float32. The quarter steps are exact in binary, so tests can compare
// read values for equality. A type other than float32 is written as uint16, so only those two fit.
// The callers hand the cube to a correction and do not delete it.
VexaSpectralCube *cube(int type, int layout, int w, int lines, int b, float first)
{
    auto *c = new VexaSpectralCube(type, layout);
    c->width = w;
    c->lines = lines;
    c->bands = b;
    c->allocate(w * lines * b);
    for (int i = 0; i < w * lines * b; ++i) {
        if (type == VexaTypeFloat32)
            static_cast<float *>(c->data)[i] = first + 0.25f * float(i);
        else
            static_cast<uint16_t *>(c->data)[i] = uint16_t(first + float(i));
    }
    return c;
}

// Gives 400.0, 410.5, 421.0 and so on. The caller owns the list; the tests keep it in a unique_ptr
// declared before the recorders that point to it.
QVector<double> *wavelengthList(int b)
{
    auto *wl = new QVector<double>(b);
    for (int i = 0; i < b; ++i)
        (*wl)[i] = 400.0 + 10.5 * i;
    return wl;
}

// Child process of the crash test: records small frames until it is killed.
int recordUntilKilled(const char *dir)
{
    QVector<double> wl = {500.0, 600.0};
    VexaCorrection correction;
    correction.kind = VexaCorrectionNone;
    VexaRecorderVantelor recorder;
    recorder.setCorrection(&correction);
    recorder.setBandCount(2);
    recorder.setWidth(64);
    recorder.setHeight(1);
    recorder.layout = VexaLayoutBIL;
    recorder.wavelengths = &wl;
    // Returning here means that "ready" is never printed, so the parent's wait for output fails
    // instead of the test going on without a recording.
    if (recorder.open(QString::fromLocal8Bit(dir), QStringLiteral("scan")) != 0)
        return 2;
    // 64 samples x 2 bands = 128 values, or 256 bytes a frame.
    std::vector<uint16_t> frame(128, 7);
    for (int n = 0;; ++n) {
        recorder.writeFrame(frame.data());
        // At n = 20 the 21st frame has just been written, so "ready" promises the parent at least
        // 21 * 256 = 5376 bytes of data.
        if (n == 20) {
            std::printf("ready\n");
            // Standard output is a pipe here and so buffered in full. Without the flush the line
            // would stay in this process and the parent would wait in vain.
            std::fflush(stdout);
        }
        // Holds the loop to at most about a thousand frames a second, some 256 kB, so the file
        // stays small however long the parent takes to kill the process.
        QThread::msleep(1);
    }
}

// Child process of the failing-volume test: records three frames into dir and prints the result of finish, its
// message and the files left, a line each.
int recordUnderFailingDisk(const char *dir)
{
    QVector<double> wl = {500.0, 600.0};
    VexaCorrection correction;
    correction.kind = VexaCorrectionNone;
    VexaRecorderVantelor recorder;
    shape(recorder, &correction, &wl, 64, 1, 2, VexaTypeUInt16, VexaLayoutBIL);
    // The exit codes 2 and 3 stand for an opening or a frame that failed. The refusal under test
    // has to appear in finish, so the frames themselves must all be accepted.
    if (recorder.open(QString::fromLocal8Bit(dir), QStringLiteral("scan")) != 0)
        return 2;
    std::vector<uint16_t> frame(128, 7);
    for (int n = 0; n < 3; ++n)
        if (recorder.writeFrame(frame.data()) != 0)
            return 3;
    // finish takes the header's line count from height. A line recorder is shaped with height 1,
    // so the number of recorded frames has to be put there first.
    recorder.height = recorder.framesWritten;
    const int result = recorder.finish();
    // The parent compares these three lines one by one, so their order counts. The exit code is 0
    // even when finish fails, because the printed result is what is judged.
    std::printf("%d\n%s\n%s\n", result, qPrintable(recorder.lastMessage),
                qPrintable(QDir(QString::fromLocal8Bit(dir)).entryList(QDir::Files).join(QLatin1Char(','))));
    return 0;
}

} // namespace

// Each test makes its own temporary directory, correction and recorder, so no state passes between
// them and their order does not matter. Two of them need this program to run again as a child
// process, one to be killed and one to have its file calls refused; main tells these runs apart by
// their first argument.
class TestRecorders : public QObject {
    Q_OBJECT
private slots:
    void headerTexts_data();
    void headerTexts();
    void recordingFromTheCameraOpensInGdal();
    void pointReferenceRecords();
    void lineReferencesAndOverwriting();
    void geometryAndCorrectionChecks();
    void memoryRecorderLimitAndSaving();
    void loopEndsOnAFullMemoryRecorder();
    void killedRecordingLeavesNoCompleteScan();
    void fullDiskEndsTheRecordingOnce();
    void writesOnAFillingDisk_data();
    void writesOnAFillingDisk();
    void framesAfterARefusedOneAreRefused_data();
    void framesAfterARefusedOneAreRefused();
    void refusedSyncOrCloseFailsTheRecording_data();
    void refusedSyncOrCloseFailsTheRecording();
};

void TestRecorders::headerTexts_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("layout");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray head = "ENVI\n;version = {Vantelor Vexa (5.1 (23-apr-2024))}\n";
    // The list given is 400.0, 500.004 and 600.5: each value is written with two decimals, so
    // 500.004 becomes 500.00, and the last one has no comma behind it.
    const QByteArray tail = "wavelength = {\n400.00,\n500.00,\n600.50\n}\n";
    // An empty description stays on one line as {}, while the rows with text expect the braces on
    // lines of their own.
    QTest::newRow("empty description and comment")
        << QString() << QString() << int(VexaTypeUInt16) << int(VexaLayoutBIL)
        << head +
               "description = {}\nsamples = 4\nbands = 3\nlines = 2\ninterleave = BIL\ndata type = 12\n"
               "header offset = 0\nbyte order = 0\n" +
               tail;
    // Braces would end the field early and a semicolon starts a comment in the header, so "a{b};c"
    // is expected as "abc". The comment gets the line feed it lacks, or the wavelength key would
    // run on behind it.
    QTest::newRow("braced description, comment without final line feed")
        << "a{b};c"
        << ";Exposure (ms) = 2.5\n;Frame Rate (fps) = 100" << int(VexaTypeUInt16) << int(VexaLayoutBIP)
        << head +
               "description = {\nabc\n}\nsamples = 4\nbands = 3\nlines = 2\ninterleave = BIP\ndata type = 12\n"
               "header offset = 0\nbyte order = 0\n;Exposure (ms) = 2.5\n;Frame Rate (fps) = 100\n" +
               tail;
    // The %1 has to come through as plain text although it looks like a QString::arg placeholder,
    // and the line feed that ends the description is not doubled before the closing brace.
    QTest::newRow("float32 BSQ, description ending in a line feed")
        << "from scan %1\n"
        << ";Acquired At = 2024-04-23T10:11:12\n"
        << int(VexaTypeFloat32) << int(VexaLayoutBSQ)
        << head +
               "description = {\nfrom scan %1\n}\nsamples = 4\nbands = 3\nlines = 2\ninterleave = BSQ\n"
               "data type = 4\nheader offset = 0\nbyte order = 0\n;Acquired At = 2024-04-23T10:11:12\n" +
               tail;
    // An unsupported type or layout does not make writeHeader fail: it returns 0 and writes data
    // type -1 and an empty interleave.
    QTest::newRow("unknown type and layout")
        << QString() << QString() << int(VexaTypeUInt8) << 0
        << head +
               "description = {}\nsamples = 4\nbands = 3\nlines = 2\ninterleave = \ndata type = -1\n"
               "header offset = 0\nbyte order = 0\n" +
               tail;
}

void TestRecorders::headerTexts()
{
    QFETCH(QString, description);
    QFETCH(QString, comment);
    QFETCH(int, type);
    QFETCH(int, layout);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    VexaRecorder recorder;
    recorder.description = description;
    const QVector<double> wl = {400.0, 500.004, 600.5};
    const QString path = dir.filePath(QStringLiteral("scan.hdr"));
    // The numbers are samples, bands and lines, in that order: 4, 3 and 2.
    QCOMPARE(recorder.writeHeader(path, 4, 3, 2, type, layout, &wl, 0, comment), 0);
    QCOMPARE(readAll(path), expected);
    // writeHeader cleans the recorder's own description, not a copy, so the field no longer holds
    // the semicolon of the "a{b};c" row afterwards.
    QVERIFY(!recorder.description.contains(QLatin1Char(';')));

    // A band count that differs from the wavelength list writes nothing at all.
    QVERIFY(QFile::remove(path));
    QCOMPARE(recorder.writeHeader(path, 4, 2, 2, type, layout, &wl, 0, comment), -6006);
    QCOMPARE(recorder.lastMessage, QStringLiteral("-6006: Band count (2) does not match wavelength count (3)"));
    QVERIFY(!QFile::exists(path));
}

void TestRecorders::recordingFromTheCameraOpensInGdal()
{
    // 100 frames of the simulated camera, 640 x 224 uint16 BIL, recorded by the loop.
    QTemporaryDir dir;
    SimLineCamera camera;
    QVERIFY(openSimCamera(camera, dir, 640, 224));
    QVERIFY(camera.wavelengths);
    // Without a correction no reference record goes before the frames, so the file is exactly 100
    // * 640 * 224 * 2 bytes and its samples can be compared with the camera's ramp.
    camera.correction->kind = VexaCorrectionNone;

    VexaRecorderVantelor recorder;
    shape(recorder, camera.correction, camera.wavelengths, 640, 1, 224, VexaTypeUInt16, VexaLayoutBIL);
    recorder.comment = QStringLiteral(";Exposure (ms) = 4\n");
    QCOMPARE(recorder.open(dir.path(), QStringLiteral("scan")), 0);
    QCOMPARE(recorder.lastMessage,
             QStringLiteral("Cube file '%1' open for writing").arg(dir.filePath(QStringLiteral("scan.vnf"))));
    QCOMPARE(camera.setRecorder(nullptr), -37000);
    QCOMPARE(camera.lastErrorMessage, QStringLiteral("-37000: NULL passed"));
    // This recorder has not been through shape, so its layout is still unset, and setRecorder
    // refuses it for that.
    VexaRecorderVantelor unshaped;
    QCOMPARE(camera.setRecorder(&unshaped), -37004);
    QCOMPARE(camera.lastErrorMessage, QStringLiteral("-37004: Unknown cube layout"));
    // Cleared to show that setRecorder fills in the camera's own list when it accepts a recorder.
    recorder.wavelengths = nullptr;
    QCOMPARE(camera.setRecorder(&recorder), 0);
    QCOMPARE(recorder.wavelengths, camera.wavelengths); // shared, not copied
    camera.recording = true;
    connect(&camera, &VexaAcquisition::frameProcessed, &camera, [&camera] {
        // The handler runs inside the loop. Stopping at the 100th processed frame must keep a
        // 101st from being recorded, which the framesWritten check below confirms.
        if (camera.frameCounter == 100)
            camera.stopAcquisition();
    });
    // Runs the acquisition loop and returns only once it has been stopped, so the checks below see
    // the finished count.
    camera.startAcquisition();
    QCOMPARE(recorder.framesWritten, 100);
    // Until finish succeeds the data lies under the partial name, so a file called scan.vnf stands
    // for a recording that was brought to its end.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("scan.vnf"))));
    recorder.height = recorder.framesWritten;
    QCOMPARE(recorder.finish(), 0);
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("scan.vnf"))).size(), qint64(100) * 640 * 224 * 2);
    QVERIFY(!QFile::exists(VexaRecorderVantelor::partialName(dir.filePath(QStringLiteral("scan.vnf")))));

    const QJsonObject read =
        oracle({QStringLiteral("ramp"), dir.filePath(QStringLiteral("scan.hdr")), QStringLiteral("0")});
    QCOMPARE(read[QStringLiteral("size")].toArray(), QJsonArray({640, 100}));
    QCOMPARE(read[QStringLiteral("bands")].toInt(), 224);
    QCOMPARE(read[QStringLiteral("type")].toString(), QStringLiteral("UInt16"));
    // GDAL's name for band interleaved by line.
    QCOMPARE(read[QStringLiteral("interleave")].toString(), QStringLiteral("LINE"));
    const QJsonArray wl = read[QStringLiteral("wavelengths")].toArray();
    QCOMPARE(wl.size(), 224);
    // The header keeps two decimals, so the camera's wavelengths are rounded the same way before
    // they are compared.
    for (int b = 0; b < 224; ++b)
        QCOMPARE(wl[b].toDouble(), QString::number(camera.wavelengths->at(b), 'f', 2).toDouble());
    QVERIFY(read[QStringLiteral("gdal_equal")].toBool());
    QVERIFY(read[QStringLiteral("spectral_equal")].toBool());
    // After finish the recorder is closed: further frames are ignored.
    QCOMPARE(recorder.writeFrame(camera.frameBuffer.data()), 0);
    // A second finish has no open file to end and reports -6103, while a late frame is dropped
    // with 0.
    QCOMPARE(recorder.finish(), -6103);
    QCOMPARE(camera.releasePlugin(), 0);
}

void TestRecorders::pointReferenceRecords()
{
    QTemporaryDir dir;
    const int W = 4, B = 5;
    std::unique_ptr<QVector<double>> wl(wavelengthList(B));
    VexaCorrection correction;
    correction.kind = VexaCorrectionPoint;
    // A point reference is one spectrum: 1 sample x 1 line x 5 bands, here 0.75, 1.0, 1.25, 1.5
    // and 1.75. The dark one starts at 0.125 with the same steps.
    correction.setWhiteReference(cube(VexaTypeFloat32, VexaLayoutBIP, 1, 1, B, 0.75f));
    correction.setDarkReference(cube(VexaTypeFloat32, VexaLayoutBIP, 1, 1, B, 0.125f));

    // Three line frames: every one carries its own record, the header offset counts one.
    VexaRecorderVantelor lines;
    shape(lines, &correction, wl.get(), W, 1, B, VexaTypeUInt16, VexaLayoutBIL);
    QCOMPARE(lines.open(dir.path(), QStringLiteral("lines")), 0);
    std::vector<uint16_t> frame(W * B);
    for (int n = 0; n < 3; ++n) {
        // Each frame starts at another value, 0, 100 or 200, so the three differ in the file.
        std::iota(frame.begin(), frame.end(), uint16_t(100 * n));
        QCOMPARE(lines.writeFrame(frame.data()), 0);
    }
    // A record is 14 bytes of text, then the white and the dark spectrum as float32: 14 + 2 * 4 *
    // 5 = 54 bytes. With 40 bytes of samples a frame takes 94, so the file has 3 * 94 = 282 bytes.
    QCOMPARE(lines.headerOffset, 14 + 2 * 4 * B);
    lines.height = 3;
    QCOMPARE(lines.finish(), 0);
    QVERIFY(readAll(dir.filePath(QStringLiteral("lines.hdr"))).contains("\nheader offset = 54\n"));
    const QJsonObject parsed = oracle({QStringLiteral("point"), dir.filePath(QStringLiteral("lines.vnf")),
                                       QStringLiteral("3"), QString::number(B), QString::number(W * B * 2)});
    QCOMPARE(parsed[QStringLiteral("size")].toInt(), 3 * (54 + W * B * 2));
    for (const QJsonValue &r : parsed[QStringLiteral("records")].toArray()) {
        QCOMPARE(r[QStringLiteral("text")].toString(), QStringLiteral("MBH0:WR0:DR5::"));
        for (int b = 0; b < B; ++b) {
            QCOMPARE(r[QStringLiteral("white")].toArray()[b].toDouble(), 0.75 + 0.25 * b);
            QCOMPARE(r[QStringLiteral("dark")].toArray()[b].toDouble(), 0.125 + 0.25 * b);
        }
    }

    // One snapshot frame opens in GDAL as a plain cube behind its offset.
    VexaRecorderVantelor snapshot;
    shape(snapshot, &correction, wl.get(), W, 3, B, VexaTypeUInt16, VexaLayoutBIP);
    QCOMPARE(snapshot.open(dir.path(), QStringLiteral("snap")), 0);
    std::vector<uint16_t> cubeSamples(W * 3 * B);
    std::iota(cubeSamples.begin(), cubeSamples.end(), uint16_t(1000));
    QCOMPARE(snapshot.writeFrame(cubeSamples.data()), 0);
    // A snapshot is shaped with its real height of 3 lines and holds one frame, so height needs no
    // change before finish.
    QCOMPARE(snapshot.finish(), 0);
    const QJsonObject plain = oracle({QStringLiteral("cube"), dir.filePath(QStringLiteral("snap.hdr"))});
    QCOMPARE(plain[QStringLiteral("size")].toArray(), QJsonArray({W, 3}));
    QVERIFY(plain[QStringLiteral("spectral_equal")].toBool());
    const QJsonArray samples = plain[QStringLiteral("samples")].toArray();
    QCOMPARE(samples.size(), int(cubeSamples.size()));
    // The cube is stored as BIP, which is the order the script returns, lines by samples by bands,
    // so both sides share one index.
    for (int i = 0; i < samples.size(); ++i)
        QCOMPARE(samples[i].toInt(), int(cubeSamples[size_t(i)]));

    // With the white reference alone there is no record text, only the white spectrum.
    correction.setDarkReference(nullptr);
    VexaRecorderVantelor whiteOnly;
    shape(whiteOnly, &correction, wl.get(), W, 1, B, VexaTypeUInt16, VexaLayoutBIL);
    QCOMPARE(whiteOnly.open(dir.path(), QStringLiteral("white")), 0);
    QCOMPARE(whiteOnly.writeFrame(frame.data()), 0);
    // 5 float32 values without the 14 bytes of text: 20 bytes, and 60 for the file with its single
    // 40-byte frame.
    QCOMPARE(whiteOnly.headerOffset, 4 * B);
    QCOMPARE(whiteOnly.finish(), 0);
    const QByteArray data = readAll(dir.filePath(QStringLiteral("white.vnf")));
    QCOMPARE(data.size(), 4 * B + W * B * 2);
    float first = 0;
    // Copied because the bytes of a QByteArray may not be read through a float pointer under the
    // aliasing rules.
    std::memcpy(&first, data.constData(), 4);
    QCOMPARE(first, 0.75f);
}

void TestRecorders::lineReferencesAndOverwriting()
{
    QTemporaryDir dir;
    const int W = 6, B = 3;
    std::unique_ptr<QVector<double>> wl(wavelengthList(B));
    VexaCorrection correction;
    correction.kind = VexaCorrectionLine;
    correction.referenceLocation = VexaReferenceScanSpecific;
    correction.setWhiteReference(cube(VexaTypeUInt16, VexaLayoutBIL, W, 2, B, 3000));
    correction.setDarkReference(cube(VexaTypeUInt16, VexaLayoutBIL, W, 2, B, 100));
    YesNo prompts;
    std::vector<uint16_t> frame(W * B, 500);
    // Makes a new recorder for each scan, so nothing of one recording carries over to the next.
    // The frame, the correction and the prompts are captured by reference, so the steps below
    // change them between calls and the next scan takes them as they then stand.
    auto record = [&](const QString &name, int expectedOpen) {
        VexaRecorderVantelor r;
        r.prompts = &prompts;
        shape(r, &correction, wl.get(), W, 1, B, VexaTypeUInt16, VexaLayoutBIL);
        // Has no final line feed on purpose; the check of the reference header below shows that
        // one is added before the wavelength key.
        r.whiteComment = QStringLiteral(";Exposure (ms) = 3");
        const int opened = r.open(dir.path(), name);
        if (opened != expectedOpen)
            return opened;
        if (opened != 0)
            return 0;
        r.writeFrame(frame.data());
        r.height = r.framesWritten;
        return r.finish();
    };
    QCOMPARE(record(QStringLiteral("scan"), 0), 0);
    const QJsonObject white = oracle({QStringLiteral("cube"), dir.filePath(QStringLiteral("scan_whiteref.hdr"))});
    QCOMPARE(white[QStringLiteral("size")].toArray(), QJsonArray({W, 2}));
    QVERIFY(white[QStringLiteral("spectral_equal")].toBool());
    // The two orders need different indices. For x = 2, y = 1, b = 1 the script's index is (1 * 6
    // + 2) * 3 + 1 = 25, while in the BIL reference the sample stands at (1 * 3 + 1) * 6 + 2 = 26,
    // so its value is 3026.
    const QJsonArray whiteSamples = white[QStringLiteral("samples")].toArray();
    // GDAL gives lines x width x bands; the reference holds BIL lines.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < W; ++x)
            for (int b = 0; b < B; ++b)
                QCOMPARE(whiteSamples[(y * W + x) * B + b].toInt(), 3000 + (y * B + b) * W + x);
    QVERIFY(readAll(dir.filePath(QStringLiteral("scan_whiteref.hdr"))).contains(";Exposure (ms) = 3\nwavelength"));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("scan_darkref.vnf"))));

    // No keeps the old scan as it is; Yes removes it with its own references, so the new one ends well.
    const QByteArray before = readAll(dir.filePath(QStringLiteral("scan.vnf")));
    // The scan exists by now and yes is still false, so open asks and gives up with -2.
    QCOMPARE(record(QStringLiteral("scan"), -2), 0);
    QCOMPARE(prompts.asked.size(), 1);
    QCOMPARE(prompts.asked.first(),
             QStringLiteral("Scan already exists|A scan with the name \"scan\" already exists in the data directory, "
                            "do you want to overwrite it?"));
    QCOMPARE(readAll(dir.filePath(QStringLiteral("scan.vnf"))), before);
    prompts.yes = true;
    // Other samples than the 500 of the first scan, so the overwritten data file can be told from
    // the old one.
    frame.assign(frame.size(), 700);
    // This also shows that Yes removes the old reference files: had they stayed, finish would end
    // with -3802, as the last part of this test shows.
    QCOMPARE(record(QStringLiteral("scan"), 0), 0);
    QVERIFY(readAll(dir.filePath(QStringLiteral("scan.vnf"))) != before);

    // References shared by the directory are written by the first scan and kept by the next.
    correction.referenceLocation = VexaReferenceDirectory;
    QCOMPARE(record(QStringLiteral("first"), 0), 0);
    const QByteArray shared = readAll(dir.filePath(QStringLiteral("whiteref.vnf")));
    // 6 samples x 2 lines x 3 bands x 2 bytes = 72.
    QCOMPARE(shared.size(), W * 2 * B * 2);
    // A base of 9000 instead of 3000, so writing the shared file again would show in the
    // comparison below.
    correction.setWhiteReference(cube(VexaTypeUInt16, VexaLayoutBIL, W, 2, B, 9000));
    QCOMPARE(record(QStringLiteral("second"), 0), 0);
    QCOMPARE(readAll(dir.filePath(QStringLiteral("whiteref.vnf"))), shared);

    // A scan-specific reference file left without its scan ends the recording with -3802.
    correction.referenceLocation = VexaReferenceScanSpecific;
    // An empty file is enough, since it is the file's presence and not its content that open asks
    // about.
    QFile stray(dir.filePath(QStringLiteral("third_darkref.vnf")));
    QVERIFY(stray.open(QIODevice::WriteOnly));
    stray.close();
    {
        VexaRecorderVantelor r;
        shape(r, &correction, wl.get(), W, 1, B, VexaTypeUInt16, VexaLayoutBIL);
        r.prompts = &prompts;
        QCOMPARE(r.open(dir.path(), QStringLiteral("third")), 0); // the stray file is asked about and removed
        QVERIFY(!stray.exists());
        // Created after open, which has already asked and cleaned up, so only finish can meet it.
        // The header name alone counts as a reference that is present, and the message gives the
        // name without its suffix.
        QFile again(dir.filePath(QStringLiteral("third_darkref.hdr")));
        QVERIFY(again.open(QIODevice::WriteOnly));
        again.close();
        r.writeFrame(frame.data());
        QCOMPARE(r.finish(), -3802);
        QCOMPARE(r.lastMessage, QStringLiteral("-3802: Dark reference file '%1' already present")
                                    .arg(QDir(dir.path()).filePath(QStringLiteral("third_darkref"))));
    }
}

void TestRecorders::geometryAndCorrectionChecks()
{
    QTemporaryDir dir;
    VexaRecorderVantelor r;
    // No correction has been set yet, and the band count cannot be checked without one.
    QCOMPARE(r.setBandCount(3), -6008);
    VexaCorrection correction;
    correction.setWhiteReference(cube(VexaTypeUInt16, VexaLayoutBIL, 4, 1, 3, 10));
    r.setCorrection(&correction);
    QCOMPARE(r.setBandCount(4), -6002);
    QCOMPARE(r.lastMessage,
             QStringLiteral("-6002: Band count (4) differs from the band count of the white reference (3)"));
    QCOMPARE(r.setBandCount(3), 0);
    // The white reference is 4 samples wide, yet a width of 5 is accepted: setWidth does not
    // compare it with the reference as setBandCount does with the bands.
    QCOMPARE(r.setWidth(5), 0);
    QCOMPARE(r.setWidth(0), -6005);
    QCOMPARE(r.setHeight(-3), -6005);
    QCOMPARE(r.lastMessage, QStringLiteral("-6005: Negative image height"));
    // The refused 0 has left the last accepted width in place.
    QCOMPARE(r.width, 5);
    // Fails because the layout is still unset; once it is given, the same call gets as far as
    // comparing the bands.
    QCOMPARE(r.checkCorrection(1), -6010);
    r.layout = VexaLayoutBIL;
    // Written to the field directly, past the check in setBandCount, so that checkCorrection has a
    // mismatch of 4 against 3 to find.
    r.bands = 4;
    QCOMPARE(r.checkCorrection(1), -6003);

    QCOMPARE(r.open(dir.filePath(QStringLiteral("missing")), QStringLiteral("scan")), -6000);
    // A scan name decides which files are written and removed: none outside the data directory.
    for (const QString &name : {QStringLiteral("../scan"), QStringLiteral("sub/../../scan"),
                                QStringLiteral("/tmp/scan"), QStringLiteral("C:scan"), QStringLiteral("a\\b")})
        QCOMPARE(r.open(dir.path(), name), -6005);
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    // A folder inside the data directory is allowed in a scan name, and it exists already at this
    // point.
    QCOMPARE(r.open(dir.path(), QStringLiteral("sub/scan")), 0);
    // Every file of a scan in a folder lies beside it, the directory's own references included, as its reader
    // looks for them.
    QCOMPARE(r.scanName, QStringLiteral("scan"));
    r.correction->referenceLocation = VexaReferenceDirectory;
    QCOMPARE(r.referenceBase(true), dir.filePath(QStringLiteral("sub/whiteref")));
    // The recorder still has sub/scan open, so a second open is refused and no second file is
    // started.
    QCOMPARE(r.open(dir.path(), QStringLiteral("other")), -6001);
}

void TestRecorders::memoryRecorderLimitAndSaving()
{
    QTemporaryDir dir;
    const int W = 4, B = 2;
    std::unique_ptr<QVector<double>> wl(wavelengthList(B));
    VexaCorrection correction;
    correction.kind = VexaCorrectionNone;
    VexaRecorderVantelorMemory memory;
    YesNo prompts;
    memory.prompts = &prompts;
    shape(memory, &correction, wl.get(), W, 1, B, VexaTypeUInt16, VexaLayoutBIL);
    memory.maxFrames = 3;
    QSignalSpy full(&memory, &VexaRecorderMemory::stopRecordingOutOfMemory);
    // The frames stay in memory, so neither a directory nor a name is needed until saveScan.
    QCOMPARE(memory.open(QString(), QString()), 0);
    // An open recording is not yet a scan; only finish makes it one.
    QVERIFY(!memory.hasScan());
    std::vector<uint16_t> frame(W * B);
    for (int n = 0; n < 2; ++n) {
        // Each frame is filled with its own number, 1, 2 or 3, so the saved bytes show which
        // frames were kept and in what order.
        frame.assign(frame.size(), uint16_t(n + 1));
        QCOMPARE(memory.writeFrame(frame.data()), 0);
    }
    QCOMPARE(full.count(), 0);
    frame.assign(frame.size(), 3);
    QCOMPARE(memory.writeFrame(frame.data()), 0); // the last frame that fits
    // The signal comes with the frame that takes the last place and not with the first one
    // refused, so the loop can stop before a frame is lost.
    QCOMPARE(full.count(), 1);
    QVERIFY(memory.stopRequested);
    QCOMPARE(memory.writeFrame(frame.data()), -1);
    QCOMPARE(memory.lastMessage, QStringLiteral("-1: Out of memory"));
    // A refused frame signals again but is not counted, so framesWritten stays at 3.
    QCOMPARE(full.count(), 2);
    QCOMPARE(memory.framesWritten, 3);
    memory.height = memory.framesWritten;
    QCOMPARE(memory.finish(), 0);
    QVERIFY(memory.hasScan());
    // finish clears the request; left set, it could end the next recording at once.
    QVERIFY(!memory.stopRequested);

    // saveScan does not create folders: the same name is accepted once sub exists.
    QCOMPARE(memory.saveScan(dir.path(), QStringLiteral("sub/scan")), -1);
    QCOMPARE(memory.lastMessage, QStringLiteral("-1: Data directory does not exist"));
    // A name that leads out of the data directory is refused when saving, as it is by the file
    // recorder's open.
    QCOMPARE(memory.saveScan(dir.path(), QStringLiteral("../scan")), -1);
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    QCOMPARE(memory.saveScan(dir.path(), QStringLiteral("sub/scan")), 0);
    // The raw samples in the order they were recorded: 3 frames x 8 samples x 2 bytes = 48 bytes.
    QByteArray expected;
    for (uint16_t v : {1, 2, 3})
        for (int i = 0; i < W * B; ++i)
            expected.append(reinterpret_cast<const char *>(&v), 2);
    QCOMPARE(readAll(dir.filePath(QStringLiteral("sub/scan.vnf"))), expected);
    QVERIFY(readAll(dir.filePath(QStringLiteral("sub/scan.hdr"))).contains("\nlines = 3\n"));
    // A second save under the same name asks first; No keeps both the files and the scan in memory.
    QCOMPARE(memory.saveScan(dir.path(), QStringLiteral("sub/scan")), -2);
    QCOMPARE(prompts.asked.size(), 1);
    QVERIFY(memory.hasScan());

    // Compressed: one block, no raw data file, and the three size lines after the other comment lines.
    memory.compressor = new VexaCompressor;
    memory.scanCube->lines = memory.framesWritten; // as the recording panel does once a line scan has ended
    memory.comment = QStringLiteral(";Exposure (ms) = 2.5\n");
    // A memory recorder accepts another finish on the scan it holds, where the file recorder
    // answers -6103.
    QCOMPARE(memory.finish(), 0);
    QImage mask(W, 3, QImage::Format_Indexed8);
    mask.fill(0);
    mask.scanLine(1)[2] = 1;
    QCOMPARE(memory.compressor->setMask(&mask), 0);
    QCOMPARE(memory.saveScan(dir.path(), QStringLiteral("packed")), 0);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("packed.vnf"))));
    const QByteArray block = readAll(dir.filePath(QStringLiteral("packed.vnz")));
    QVERIFY(block.startsWith("VNZ1"));
    const QByteArray header = readAll(dir.filePath(QStringLiteral("packed.hdr")));
    // The first size is that of the .vnz file on disk, the second that of the uncompressed
    // samples, 3 * 4 * 2 * 2 = 48 bytes. The wavelength list has to follow the added lines
    // directly.
    QVERIFY2(header.contains(QByteArrayLiteral(";Exposure (ms) = 2.5\n;VexaCompressedImage = 1\n"
                                               ";VexaCompressedImageSizeBytes = ") +
                             QByteArray::number(block.size()) +
                             "\n;VexaFullCubeSizeBytes = " + QByteArray::number(3 * W * B * 2) + "\nwavelength = {"),
             header.constData());

    QCOMPARE(memory.discardScan(), 0);
    QVERIFY(!memory.hasScan());
}

void TestRecorders::loopEndsOnAFullMemoryRecorder()
{
    QTemporaryDir dir;
    SimLineCamera camera;
    QVERIFY(openSimCamera(camera, dir, 16, 4));
    camera.correction->kind = VexaCorrectionNone;
    VexaRecorderVantelorMemory memory;
    shape(memory, camera.correction, camera.wavelengths, 16, 1, 4, VexaTypeUInt16, VexaLayoutBIL);
    // Nothing in this test stops the loop by itself: it has to end because the recorder asks for
    // it when its 5th frame is stored.
    memory.maxFrames = 5;
    QCOMPARE(memory.open(QString(), QString()), 0);
    QCOMPARE(camera.setRecorder(&memory), 0);
    camera.recording = true;
    QSignalSpy full(&memory, &VexaRecorderMemory::stopRecordingOutOfMemory);
    // The loop ends before the pull after the last frame that fits; nothing past the room is stored.
    camera.startAcquisition();
    QCOMPARE(camera.frameCounter, 5);
    QCOMPARE(memory.framesWritten, 5);
    QCOMPARE(full.count(), 1);
    QVERIFY(camera.acquiring); // the camera runs on until the window stops it
    camera.stopAcquisition();
    // A frame has 16 x 4 = 64 samples, so this is sample 1 of the last of the five frames. The
    // expected value is the frame's index plus the sample's, 4 + 1, which shows that the last
    // place holds the right frame.
    QCOMPARE(int(reinterpret_cast<const uint16_t *>(memory.recordingStart)[4 * 64 + 1]), 4 + 1);
    QCOMPARE(camera.releasePlugin(), 0);
}

void TestRecorders::killedRecordingLeavesNoCompleteScan()
{
    QTemporaryDir dir;
    QProcess child;
    // Starts this same program again; main sees the option and records instead of running the
    // tests.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--record-until-killed"), dir.path()});
    QVERIFY(child.waitForStarted(10000));
    QVERIFY(child.waitForReadyRead(20000));
    QCOMPARE(child.readLine().trimmed(), QByteArray("ready"));
    // On Unix this is SIGKILL, so neither finish nor a destructor runs in the child and the
    // directory stays as the last write left it.
    child.kill();
    QVERIFY(child.waitForFinished(10000));
    const QStringList left = QDir(dir.path()).entryList(QDir::Files);
    // There is no header and no scan.vnf, so nothing in the directory can be mistaken for a
    // complete scan.
    QCOMPARE(left, QStringList{QStringLiteral("scan.vnf.part")});
    // 21 frames of 256 bytes. They have to be in the file once "ready" is printed, because frames
    // held back in the child's memory would be lost with it.
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("scan.vnf.part"))).size() >= 21 * 64 * 2 * 2);
}

void TestRecorders::fullDiskEndsTheRecordingOnce()
{
    // On Linux this device can be opened for writing, but each write fails with ENOSPC, like a
    // full disk.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("this system has no /dev/full");
    QTemporaryDir dir;
    SimLineCamera camera;
    QVERIFY(openSimCamera(camera, dir, 16, 4));
    camera.correction->kind = VexaCorrectionNone;
    VexaRecorderVantelor recorder;
    shape(recorder, camera.correction, camera.wavelengths, 16, 1, 4, VexaTypeUInt16, VexaLayoutBIL);
    // The data file lies on a disk with no room left.
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), dir.filePath(QStringLiteral("scan.vnf.part"))));
    // Opening follows the link and succeeds; the failure comes with the first frame.
    QCOMPARE(recorder.open(dir.path(), QStringLiteral("scan")), 0);
    QCOMPARE(camera.setRecorder(&recorder), 0);
    camera.recording = true;
    QStringList messages;
    connect(&camera, &VexaAcquisition::displayMessage, this, [&](const QString &m) { messages << m; });
    // The window ends the recording; a stop that comes some frames later still leaves one report.
    int failures = 0;
    connect(&camera, &VexaAcquisition::recordingFailed, this, [&]() {
        ++failures;
        // The timer fires only when events are processed again, so more frames reach the recorder
        // after the failed one. They must not lead to a second report.
        QTimer::singleShot(0, this, [&]() { camera.stopAcquisition(); });
    });
    camera.startAcquisition();
    QCOMPARE(failures, 1);
    // More than one frame has gone by, so the single report is not just the result of an early
    // stop.
    QVERIFY(camera.frameCounter > 1);
    const QString failure = QStringLiteral("-6102: Error writing full frame. (%1)").arg(std::strerror(ENOSPC));
    QCOMPARE(messages.filter(QStringLiteral("-6102")),
             QStringList{QStringLiteral("<font color=\"red\">Recording stopped: %1</font>").arg(failure)});
    QCOMPARE(recorder.framesWritten, 0);
    recorder.height = recorder.framesWritten;
    // finish returns the failure of the frame again, with a note on what was kept, so the caller
    // learns of it at the end as well.
    QCOMPARE(recorder.finish(), -6102);
    QCOMPARE(recorder.lastMessage, failure + QStringLiteral("; no frame was recorded"));
    // An empty data file is left of nothing: it goes.
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("scan.*")}, QDir::System | QDir::Files), QStringList());
    QCOMPARE(camera.releasePlugin(), 0);
}

void TestRecorders::writesOnAFillingDisk_data()
{
    QTest::addColumn<bool>("memory");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("frames");
    // Lines of the white and dark references of a line correction; none without one.
    QTest::addColumn<int>("whiteLines");
    QTest::addColumn<int>("darkLines");
    QTest::addColumn<int>("whiteCommentBytes");
    // The largest size in bytes that a file may reach. It holds for each file by itself, not for
    // their sum, so a data file may fill up while the smaller header still fits.
    QTest::addColumn<int>("room");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("left");
    // Frames of width x 2 bands of uint16; a header takes about 200 bytes.
    const QString tooLarge = QString::fromLocal8Bit(std::strerror(EFBIG));
    const QString midway = QStringLiteral("-6102: Error writing full frame. (%1); ").arg(tooLarge);
    // %D stands for the temporary directory, which does not exist yet when the rows are built; the
    // test puts its path in. QString::arg leaves it alone because no digit follows the percent
    // sign.
    const QString header = QStringLiteral("Cannot open '%D/scan.hdr' file for writing. (%1)").arg(tooLarge);
    const QString twoKept = midway + QStringLiteral("the 2 frames recorded before it are the scan '%D/scan.hdr'");
    const QStringList scan{QStringLiteral("scan.hdr"), QStringLiteral("scan.vnf")};
    // A frame is 64 * 2 * 2 = 256 bytes: two make 512, and the third would pass 640. The header
    // stays below the limit, so the two frames become a scan.
    QTest::newRow("frames fill it, the header fits")
        << false << 64 << 5 << 0 << 0 << 0 << 640 << -6102 << twoKept << scan;
    // A frame is 16 bytes, so 24 holds one of them and half of the next. The header does not fit
    // either, so the data keeps its partial name.
    QTest::newRow("frames fill it, no room for the header")
        << false << 4 << 3 << 0 << 0 << 0 << 24 << -6102
        << midway + QStringLiteral("the frame recorded before it is kept in '%D/scan.vnf.part'")
        << QStringList{QStringLiteral("scan.vnf.part")};
    // The two frames take 32 of the 100 bytes. The data file already has its final name when the
    // header fails, so scan.vnf stays behind alone.
    QTest::newRow("the frames fit, the header does not")
        << false << 4 << 2 << 0 << 0 << 0 << 100 << -6005 << QStringLiteral("-6005: ") + header
        << QStringList{QStringLiteral("scan.vnf")};
    // The reference needs 4 * 100 * 2 * 2 = 1600 bytes, while the frame and the scan's header stay
    // under 400. All frames were stored, so the message says nothing of kept ones.
    QTest::newRow("the white reference does not fit")
        << false << 4 << 1 << 100 << 100 << 0 << 400 << -6102
        << QStringLiteral("-6102: Error writing white reference (%1)").arg(tooLarge) << scan;
    // A scan kept from a full disk says which of its references it lacks, and no file stands for one of them.
    QTest::newRow("frames fill it, no room for the references")
        << false << 64 << 5 << 100 << 100 << 0 << 640 << -6102
        << twoKept + QStringLiteral(", without its white and dark references: Error writing white reference (%1)")
                         .arg(tooLarge)
        << scan;
    // The reference's samples take 256 bytes and fit, but 600 bytes of comment push its header
    // past 640. Its data file is then removed too, as left shows.
    QTest::newRow("frames fill it, the white reference's header does not fit")
        << false << 64 << 5 << 1 << 1 << 600 << 640 << -6102
        << twoKept + QStringLiteral(", without its white and dark references: Cannot open '%D/scan_whiteref.hdr' "
                                    "file for writing. (%1)")
                         .arg(tooLarge)
        << scan;
    // The white reference has one line and fits with its header. The dark one needs 64 * 100 * 2 *
    // 2 = 25600 bytes, so only that one is reported as lacking.
    QTest::newRow("frames fill it, the dark reference does not fit")
        << false << 64 << 5 << 1 << 100 << 0 << 640 << -6102
        << twoKept + QStringLiteral(", without its dark reference: Error writing dark reference (%1)").arg(tooLarge)
        << scan + QStringList{QStringLiteral("scan_whiteref.hdr"), QStringLiteral("scan_whiteref.vnf")};
    // The cube takes 3 * 256 = 768 bytes. The scan is still in memory, so no partial file is left
    // on disk.
    QTest::newRow("memory scan, the cube does not fit")
        << true << 64 << 3 << 0 << 0 << 0 << 100 << -1 << QStringLiteral("-1: Cannot save cube: %1").arg(tooLarge)
        << QStringList();
    // The cube takes 32 bytes and is stored, the header fails; its own message stands inside that
    // of saveScan.
    QTest::newRow("memory scan, the header does not fit")
        << true << 4 << 2 << 0 << 0 << 0 << 100 << -1
        << QStringLiteral("-1: Failed to save header file: -6005: ") + header
        << QStringList{QStringLiteral("scan.vnf")};
}

void TestRecorders::writesOnAFillingDisk()
{
    QFETCH(bool, memory);
    QFETCH(int, width);
    QFETCH(int, frames);
    QFETCH(int, whiteLines);
    QFETCH(int, darkLines);
    QFETCH(int, whiteCommentBytes);
    QFETCH(int, room);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QStringList, left);
    QTemporaryDir dir;
    const int B = 2;
    std::unique_ptr<QVector<double>> wl(wavelengthList(B));
    VexaCorrection correction;
    const bool lineReferences = whiteLines > 0;
    correction.kind = lineReferences ? VexaCorrectionLine : VexaCorrectionNone;
    correction.referenceLocation = VexaReferenceScanSpecific;
    if (lineReferences) {
        correction.setWhiteReference(cube(VexaTypeUInt16, VexaLayoutBIL, width, whiteLines, B, 3000));
        correction.setDarkReference(cube(VexaTypeUInt16, VexaLayoutBIL, width, darkLines, B, 100));
    }
    VexaRecorderVantelor file;
    VexaRecorderVantelorMemory inMemory;
    // The cast gives both branches the same type, so one set of steps can drive either recorder.
    VexaRecorder &recorder = memory ? static_cast<VexaRecorder &>(inMemory) : file;
    shape(recorder, &correction, wl.get(), width, 1, B, VexaTypeUInt16, VexaLayoutBIL);
    if (whiteCommentBytes > 0)
        recorder.whiteComment = QStringLiteral(";%1\n").arg(QString(whiteCommentBytes, QLatin1Char('w')));
    std::vector<uint16_t> frame(size_t(width * B), 9);
    int result = 0;
    QStringList writes;
    {
        // The limit holds only inside this block, so the checks and the reader script below run
        // without it.
        VexaFileSizeLimit disk{rlim_t(room)};
        QVERIFY(disk.held());
        QCOMPARE(recorder.open(dir.path(), QStringLiteral("scan")), 0);
        // The loop goes on after a refused frame on purpose, to collect what the later ones
        // return.
        for (int n = 0; n < frames; ++n)
            writes << QString::number(recorder.writeFrame(frame.data()));
        recorder.height = recorder.framesWritten;
        result = recorder.finish();
        // The memory recorder first touches the disk in saveScan, so the limit cannot show before
        // this call.
        if (memory && result == 0)
            result = inMemory.saveScan(dir.path(), QStringLiteral("scan"));
    }
    QCOMPARE(result, code);
    QCOMPARE(recorder.lastMessage, QString(message).replace(QStringLiteral("%D"), dir.path()));
    // entryList sorts by name, so the rows have to list the files in that order.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), left);
    // Rows that fail with -6102 only over a reference have all their frames and are left out here.
    if (!memory && code == -6102 && recorder.framesWritten < frames) {
        // Every frame after the failed one is refused with its message, and none is appended past the gap.
        QCOMPARE(writes.last(), QStringLiteral("-6102"));
        // Whole frames only: the part of a frame that still fitted has been cut off. In the first
        // row 512 bytes remain of the 640 that were allowed.
        const qint64 kept = qint64(recorder.framesWritten) * width * B * 2;
        const QString data =
            left.contains(QStringLiteral("scan.vnf")) ? QStringLiteral("scan.vnf") : QStringLiteral("scan.vnf.part");
        QCOMPARE(QFileInfo(dir.filePath(data)).size(), kept);
    }
    if (left.contains(QStringLiteral("scan.hdr")) && !lineReferences) {
        // What the disk held before it filled opens as a scan of those frames.
        const QJsonObject scan = oracle({QStringLiteral("cube"), dir.filePath(QStringLiteral("scan.hdr"))});
        QCOMPARE(scan[QStringLiteral("size")].toArray(), QJsonArray({width, recorder.framesWritten}));
        QVERIFY(scan[QStringLiteral("spectral_equal")].toBool());
    }
}

void TestRecorders::framesAfterARefusedOneAreRefused_data()
{
    QTest::addColumn<bool>("point");
    // 100 bytes hold two plain frames of 40 and 20 bytes of the third.
    QTest::addColumn<int>("room");
    // Frames of 4 x 5 bands of uint16 (40 bytes), under a point correction each behind its 54-byte record.
    QTest::newRow("no correction, the disk fills within a frame") << false << 100;
    // A frame with its record takes 94 bytes. The remaining 70 hold the third record of 54 and 16
    // bytes of its frame.
    QTest::newRow("point correction, the disk fills within a frame") << true << 2 * 94 + 70;
    // The remaining 30 bytes end inside the third record, so the cut has to go back to before the
    // record and not only to the start of the frame.
    QTest::newRow("point correction, the disk fills within a record") << true << 2 * 94 + 30;
}

void TestRecorders::framesAfterARefusedOneAreRefused()
{
    QFETCH(bool, point);
    QFETCH(int, room);
    QTemporaryDir dir;
    const int W = 4, B = 5;
    std::unique_ptr<QVector<double>> wl(wavelengthList(B));
    VexaCorrection correction;
    correction.kind = point ? VexaCorrectionPoint : VexaCorrectionNone;
    if (point) {
        correction.setWhiteReference(cube(VexaTypeFloat32, VexaLayoutBIP, 1, 1, B, 0.75f));
        correction.setDarkReference(cube(VexaTypeFloat32, VexaLayoutBIP, 1, 1, B, 0.125f));
    }
    VexaRecorderVantelor recorder;
    shape(recorder, &correction, wl.get(), W, 1, B, VexaTypeUInt16, VexaLayoutBIL);
    QCOMPARE(recorder.open(dir.path(), QStringLiteral("scan")), 0);
    std::vector<uint16_t> frame(W * B, 7);
    QString refusal;
    {
        VexaFileSizeLimit disk{rlim_t(room)};
        QVERIFY(disk.held());
        QCOMPARE(recorder.writeFrame(frame.data()), 0);
        QCOMPARE(recorder.writeFrame(frame.data()), 0);
        QCOMPARE(recorder.writeFrame(frame.data()), -6102);
        // Kept to compare with: the later frames and finish have to repeat this first message and
        // not one of their own.
        refusal = recorder.lastMessage;
    }
    // The disk has room again (another file went): a frame appended now would follow a gap.
    for (int n = 0; n < 2; ++n) {
        QCOMPARE(recorder.writeFrame(frame.data()), -6102);
        QCOMPARE(recorder.lastMessage, refusal);
    }
    QCOMPARE(recorder.framesWritten, 2);
    recorder.height = recorder.framesWritten;
    QCOMPARE(recorder.finish(), -6102);
    QCOMPARE(recorder.lastMessage, refusal + QStringLiteral("; the 2 frames recorded before it are the scan '%1'")
                                                 .arg(dir.filePath(QStringLiteral("scan.hdr"))));
    // The data ends after the last whole frame, its record included.
    const int record = point ? 14 + 2 * 4 * B : 0;
    // 2 * 94 = 188 bytes with the point correction and 2 * 40 = 80 without it.
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("scan.vnf"))).size(), qint64(2 * (record + W * B * 2)));
    const QByteArray header = readAll(dir.filePath(QStringLiteral("scan.hdr")));
    QVERIFY(header.contains("\nlines = 2\n"));
    QVERIFY(header.contains(QStringLiteral("\nheader offset = %1\n").arg(record).toLatin1()));
}

void TestRecorders::refusedSyncOrCloseFailsTheRecording_data()
{
    QTest::addColumn<QString>("calls");
    // Picks the files whose calls are refused by the end of their names: ".part" means the data
    // file alone, an empty text every file.
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("left");
    // A network, quota'd or failing volume says that it could not store the frames only when asked to sync or
    // on close: the recording fails with the system's reason, and its frames are kept as before a full disk.
    const QString refused =
        QStringLiteral("-6102: Error storing the data file (%1); the 3 frames recorded before it are ")
            .arg(QString::fromLocal8Bit(std::strerror(EIO)));
    QTest::newRow("the data file's close")
        << QStringLiteral("close") << QStringLiteral(".part") << refused + QStringLiteral("the scan '%D/scan.hdr'")
        << QStringLiteral("scan.hdr,scan.vnf");
    // Both calls are named, so the refusal is met whichever of the two the recorder uses.
    QTest::newRow("the data file's sync")
        << QStringLiteral("fdatasync,fsync") << QStringLiteral(".part")
        << refused + QStringLiteral("the scan '%D/scan.hdr'") << QStringLiteral("scan.hdr,scan.vnf");
    // The header cannot be closed either, so the data is not renamed and the message names the
    // partial file.
    QTest::newRow("every close, the header's too")
        << QStringLiteral("close") << QString() << refused + QStringLiteral("kept in '%D/scan.vnf.part'")
        << QStringLiteral("scan.vnf.part");
}

void TestRecorders::refusedSyncOrCloseFailsTheRecording()
{
    QFETCH(QString, calls);
    QFETCH(QString, suffix);
    QFETCH(QString, message);
    QFETCH(QString, left);
    QTemporaryDir dir;
    QString error;
    // The recording runs in a child process, so the refused calls affect only that one and not the
    // files of this test.
    const QStringList out =
        vexaRunUnderFailingDisk(QStringLiteral(VEXA_FAILING_IO), dir.path(), calls,
                                {QStringLiteral("--record-under-failing-disk"), dir.path()}, &error, suffix)
            .split(QLatin1Char('\n'));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(out,
             QStringList({QStringLiteral("-6102"), QString(message).replace(QStringLiteral("%D"), dir.path()), left}));
    // The data file is the last name in each list. All three frames of 256 bytes have to be there
    // although the system reported a failure, so finish must not cut or remove them.
    QCOMPARE(QFileInfo(dir.filePath(left.split(QLatin1Char(',')).last())).size(), qint64(3 * 64 * 2 * 2));
}

// Written out instead of a QTest macro, because the two child options have to be recognised before
// QTest::qExec reads the arguments; it would reject them as unknown.
int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--record-under-failing-disk") == 0) {
        QCoreApplication app(argc, argv);
        return recordUnderFailingDisk(argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "--record-until-killed") == 0) {
        QCoreApplication app(argc, argv);
        return recordUntilKilled(argv[2]);
    }
    QCoreApplication app(argc, argv);
    TestRecorders test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_recorders.moc"
