// The line-scan loop against the simulated camera: unpacking, dropped frames, the band ring, display updates,
// frame targets, stopping with and without a kept queue, closing.

#include "acqcontrol/VexaAcqLineScan.h"
#include "acqcontrol/VexaAcqXimea_Headwall_MVCVNIR.h"
#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/VexaAcqPluginFamily.h"
#include "acquisition/VexaRecorder.h"
#include "compute/VexaFusedOps.h"
#include "compute/VexaSimd.h"
#include "support/SimLineCamera.h"
#include "vexa_paths.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>

namespace {

// Stands in for a real recorder: it never looks at the samples, only counts the calls and answers
// with whatever code the test put in failWith. With failWith at 0 each frame is accepted.
class CountingRecorder : public VexaRecorder {
public:
    // The comma operator counts first and then returns failWith, so a refused frame is counted as
    // well.
    int writeFrame(const void *) override { return ++frames, failWith; }
    int frames = 0;
    int failWith = 0;
};

QString pluginFile(const QString &name)
{
    return QStringLiteral(VEXAACQ_PLUGIN_DIR "/") + name + QStringLiteral(".so");
}

// Binds the plug-in, opens device 0 and initialises the camera with the simulated camera's script.
bool bringUp(VexaAcqLineScan &camera, const QTemporaryDir &dir, const QByteArray &script, const QString &plugin)
{
    QFile f(dir.filePath(QStringLiteral("vexaacq_sim.json")));
    if (!f.open(QIODevice::WriteOnly) || f.write(script) != script.size())
        return false;
    // Closing flushes the script to disk before loadPlugin is given the directory that holds it.
    f.close();
    if (camera.loadPlugin(pluginFile(plugin), dir.path()) != 0)
        return false;
    // The device is opened straight through the plug-in's function table, past the camera's own
    // methods, so the deviceOpen flag has to be set by hand below before initializeAcquisition
    // runs.
    if (camera.pluginApi->OpenDeviceFn()(camera.pluginHandle, 0) != 0)
        return false;
    camera.deviceOpen = true;
    return camera.initializeAcquisition() == 0;
}

// Every signal of interest in the order it came, with its arguments.
struct EventLog {
    QStringList events;
    // The lambdas keep a pointer to this log and a reference to the camera, and the connections
    // last as long as the camera. A log must therefore stay in place while its camera can still
    // emit.
    explicit EventLog(VexaAcquisition &c)
    {
        QObject::connect(&c, &VexaAcquisition::displayMessage, [this](const QString &s) { events << "msg " + s; });
        QObject::connect(&c, &VexaAcquisition::framesDropped,
                         [this](int n) { events << QStringLiteral("dropped %1").arg(n); });
        // frameCounter is read when the signal arrives, so the number logged is the counter as it
        // stood at that moment of the loop, not its final value.
        QObject::connect(&c, &VexaAcquisition::frameProcessed,
                         [this, &c] { events << QStringLiteral("processed %1").arg(c.frameCounter); });
        QObject::connect(&c, &VexaAcquisition::updateViewOffset,
                         [this, &c](int n) { events << QStringLiteral("offset %1 at %2").arg(n).arg(c.frameCounter); });
        QObject::connect(&c, &VexaAcquisition::updateSpeedDisplayCameraEach10Frames,
                         [this, &c](qlonglong, qlonglong, qlonglong) {
                             events << QStringLiteral("speed at %1").arg(c.frameCounter);
                         });
        QObject::connect(&c, &VexaAcquisition::framesCaptured,
                         [this, &c] { events << QStringLiteral("captured at %1").arg(c.frameCounter); });
        QObject::connect(&c, &VexaAcquisition::acquisitionStarted, [this] { events << "started"; });
        QObject::connect(&c, &VexaAcquisition::acquisitionStopped, [this] { events << "stopped"; });
        QObject::connect(&c, &VexaAcquisition::processingBuffers,
                         [this](int n) { events << QStringLiteral("processing %1").arg(n); });
        QObject::connect(&c, &VexaAcquisition::buffersProcessed, [this] { events << "buffers processed"; });
    }
    // Filters by the start of the text and keeps the order. "stopped" finds only the
    // acquisitionStopped entries, because message texts are logged with "msg " in front.
    QStringList matching(const QString &prefix) const
    {
        QStringList out;
        for (const QString &e : events)
            if (e.startsWith(prefix))
                out << e;
        return out;
    }
};

// Stops the camera from inside the loop once it has processed frames frames, as a stop slot run in the event
// pump would.
void stopAfter(VexaAcquisition &camera, int frames)
{
    // The slot runs directly inside the emit, so stopAcquisition is called while startAcquisition
    // is still on the stack. Tests rely on this: startAcquisition returns to them only after the
    // loop has ended.
    QObject::connect(&camera, &VexaAcquisition::frameProcessed, &camera, [&camera, frames] {
        // The counter must equal frames exactly, so the stop is asked for at one frame of a run,
        // and frames processed after it do not ask again. The acquiring test leaves a camera that
        // has already stopped alone.
        if (camera.frameCounter == frames && camera.acquiring)
            camera.stopAcquisition();
    });
}

bool runPython(const QString &script, const QStringList &args)
{
    QProcess python;
    python.start(qEnvironmentVariable("VEXA_PYTHON", QStringLiteral("/usr/bin/python3")),
                 QStringList{QStringLiteral(VEXA_TEST_DIR "/oracle/") + script} + args);
    // waitForFinished also returns false when the interpreter could not be started, so a missing
    // Python, a run of over 60 seconds and a non-zero exit code all end as false, with the error
    // output in the test log.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return false;
    }
    return true;
}

// Gives an empty array when the file cannot be opened, so callers notice a missing file only
// through their own size or content comparison.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data fills the
// table for the test of the same name, which then runs once per row.
class TestLineLoop : public QObject {
    Q_OBJECT
private slots:
    void unpackMatchesNumpy_data();
    void unpackMatchesNumpy();
    void unpackSpecialCases();
    void droppedFramesAndFailedPulls();
    void displayUpdatesAndFrameTarget();
    void bandRingMatchesNumpy();
    void bandBytesOnEveryPath();
    void packedCameraRunsUnpacked();
    void startRefusals();
    void stopWhileRecordingAndClose();
    void keptQueueIsDrained_data();
    void keptQueueIsDrained();
    void finishingQueuedFramesStopsAtOnce();
};

void TestLineLoop::unpackMatchesNumpy_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("lines");
    QTest::newRow("640 x 224") << 640 << 224;
    // Two pixels share three bytes, so an odd width leaves one pixel per line without packed data:
    // 7 pixels give 3 pairs, 9 bytes a line and 45 bytes for the 5 lines.
    QTest::newRow("odd width") << 7 << 5;
}

void TestLineLoop::unpackMatchesNumpy()
{
    QFETCH(int, width);
    QFETCH(int, lines);
    QTemporaryDir dir;
    QVERIFY(runPython(QStringLiteral("packed12.py"),
                      {dir.path(), QString::number(width), QString::number(lines), QStringLiteral("11")}));
    const QByteArray packed = readAll(dir.filePath(QStringLiteral("packed.bin")));
    const QByteArray expected = readAll(dir.filePath(QStringLiteral("expected.bin")));
    // Checks the script's output before the converter reads it through a bare pointer: unpackFrame
    // gets no length, so a short file would be read past its end.
    QCOMPARE(packed.size(), lines * (width / 2) * 3);
    VexaAcqLineScan camera;
    QCOMPARE(camera.initPackedConverter(width, lines), 0);
    QCOMPARE(camera.unpackFrame(reinterpret_cast<const unsigned char *>(packed.constData())), 0);
    // unpackedFrame counts 16-bit samples, hence the factor 2 for bytes.
    const QByteArray got(reinterpret_cast<const char *>(camera.unpackedFrame.data()),
                         int(camera.unpackedFrame.size() * 2));
    QVERIFY(got == expected);
}

void TestLineLoop::unpackSpecialCases()
{
    VexaAcqLineScan camera;
    const unsigned char bytes[] = {0xAB, 0xCD, 0xEF};
    // Without initPackedConverter there is no frame size to work with; the call must return the
    // error code and leave the text in lastErrorMessage.
    QCOMPARE(camera.unpackFrame(bytes), -37110);
    QCOMPARE(camera.lastErrorMessage, QStringLiteral("-37110: Convertor not initialized"));
    QCOMPARE(camera.initPackedConverter(2, 1), 0);
    QCOMPARE(camera.unpackFrame(bytes), 0);
    // The first and last bytes carry the upper eight bits of the two pixels, and the middle byte
    // holds both low nibbles, the first pixel's in its lower half: AB with D gives ABD, EF with C
    // gives EFC.
    QCOMPARE(int(camera.unpackedFrame[0]), 0xABD);
    QCOMPARE(int(camera.unpackedFrame[1]), 0xEFC);
}

void TestLineLoop::droppedFramesAndFailedPulls()
{
    QTemporaryDir dir;
    SimLineCamera camera;
    camera.dropDetection = true;
    // Call 3 fails: the fourth frame delivered is the sim's frame index 9.
    QVERIFY(bringUp(camera, dir, R"({"width": 8, "bands": 4, "frames": {"indices": [5, 6, 9, 10], "failAt": [2]}})",
                    QStringLiteral("vexaacq_ebus_sim")));
    EventLog log(camera);
    stopAfter(camera, 4);
    camera.startAcquisition();
    QStringList got;
    for (const QString &e : log.events)
        if (e.startsWith("dropped") || e.startsWith("processed"))
            got << e;
    // The failed pull counts as one dropped frame. The step from index 6 to 9 then adds two more,
    // 7 and 8, reported before frame 9 is processed. Neither moves frameCounter, which goes
    // straight from 2 to 3.
    QCOMPARE(got, (QStringList{"processed 1", "processed 2", "dropped 1", "dropped 2", "processed 3", "processed 4"}));
    QVERIFY(log.events.contains("msg Dropped frames! Frame transfer failed"));
    QCOMPARE(camera.frameCounter, 4);
    QVERIFY(!camera.acquiring);
    QCOMPARE(log.matching("stopped").size(), 1);
}

void TestLineLoop::displayUpdatesAndFrameTarget()
{
    QTemporaryDir dir;
    SimLineCamera camera;
    QVERIFY(bringUp(camera, dir, R"({"width": 8, "bands": 4})", QStringLiteral("vexaacq_ebus_sim")));
    camera.captureTarget = 25;
    camera.displayInterval = 5; // the target puts the interval back to 10
    EventLog log(camera);
    stopAfter(camera, 40);
    camera.startAcquisition();
    // Interval 5 holds up to the target at 25. From there the interval is 10, so the next update
    // comes at 35 and the one due at 45 lies beyond the stop at 40.
    QCOMPARE(log.matching("offset"), (QStringList{"offset 5 at 5", "offset 5 at 10", "offset 5 at 15", "offset 5 at 20",
                                                  "offset 5 at 25", "offset 10 at 35"}));
    QCOMPARE(log.matching("speed").size(), 6);
    QCOMPARE(log.matching("captured"), QStringList{"captured at 25"});
    QCOMPARE(camera.displayInterval, 10);
    // Reaching the target clears it to -1, so "captured" appears once although the loop runs on to
    // frame 40.
    QCOMPARE(camera.captureTarget, -1);
    // The frame buffer holds the last frame shown (the 35th), not one pulled after it: band 1, pixel 2.
    QCOMPARE(int(reinterpret_cast<const uint16_t *>(camera.frameBuffer.data())[1 * 8 + 2]), 34 + 31 + 2);
}

void TestLineLoop::bandRingMatchesNumpy()
{
    QTemporaryDir dir;
    SimLineCamera camera;
    QVERIFY(bringUp(camera, dir, R"({"width": 16, "bands": 4})", QStringLiteral("vexaacq_ebus_sim")));
    camera.liveLines = 6;
    // Twelve rows are twice the six live lines, as each line is drawn in row r and again in row r
    // + 6. Fourteen frames overrun the ring: counting from 0, frames 12 and 13 overwrite rows 0
    // and 1, while 8 to 11 stay in rows 2 to 5.
    QImage ring(16, 12, QImage::Format_Indexed8);
    ring.fill(0);
    camera.rawImage = &ring;
    camera.rawBand = 9; // clamped to the last band
    // Band 3 starts at 93: the tenth frame reaches the maximum at pixel 0 and passes it from pixel 1.
    camera.maxRawDisplayValue = 103.0f;
    stopAfter(camera, 14);
    camera.startAcquisition();
    // The clamped value is written back to rawBand, not merely used for drawing.
    QCOMPARE(camera.rawBand, 3);
    QVERIFY(runPython(QStringLiteral("band_ring.py"),
                      {dir.path(), "16", "3", "14", "6", QString::number(camera.maxRawDisplayValue)}));
    const QByteArray expected = readAll(dir.filePath(QStringLiteral("ring.bin")));
    QByteArray got;
    for (int y = 0; y < ring.height(); ++y)
        got += QByteArray(reinterpret_cast<const char *>(ring.constScanLine(y)), 16);
    QCOMPARE(got.toHex(), expected.toHex());
    // Frame 10 sits in ring row 4 (and 10): 103 is the maximum (254), 104 lies above it (255).
    QCOMPARE(int(ring.constScanLine(4)[0]), 254);
    QCOMPARE(int(ring.constScanLine(10)[1]), 255);

    // Zero samples draw 0; a zero scale draws 0 rather than dividing by it.
    QTemporaryDir other;
    SimLineCamera zero;
    QVERIFY(bringUp(zero, other, R"({"width": 16, "bands": 4, "frames": {"pattern": "constant", "value": 0}})",
                    QStringLiteral("vexaacq_ebus_sim")));
    zero.liveLines = 6;
    // A fill of 7 tells a drawn zero from an untouched row: one frame reaches rows 0 and 6 and
    // must leave row 1 at 7.
    ring.fill(7);
    zero.rawImage = &ring;
    zero.maxRawDisplayValue = 0.0f;
    stopAfter(zero, 1);
    zero.startAcquisition();
    QCOMPARE(int(ring.constScanLine(0)[3]), 0);
    QCOMPARE(int(ring.constScanLine(6)[3]), 0);
    QCOMPARE(int(ring.constScanLine(1)[3]), 7);
}

// The acquisition's own rule for one byte, which cameras keep to themselves.
struct DisplayRule : SimLineCamera {
    using VexaAcquisition::displayByte;
};

// The band views' bytes as the acquisition's rule gives them, on every vector path, past the last whole vector.
void TestLineLoop::bandBytesOnEveryPath()
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> values{0.0f, -0.0f,         1e-30f,        -1e-30f,        -1.0f,      -inf,
                              inf,  nan,           0.5f,          1.0f,           1.0000001f, 0.99999994f,
                              2.0f, 1.0f / 254.0f, 2.0f / 254.0f, 253.5f / 254.0f};
    // These run from -0.1 to about 1.02, crossing both ends of the display range. With the 16
    // values above they make 53, which is no multiple of 4, 8 or 16, so a remainder is left after
    // the last whole vector.
    for (int i = 0; i < 37; ++i)
        values.push_back(float(i) * 0.0311f - 0.1f);
    for (const float max : {1.0f, 4095.0f, 0.3f, 0.0f, -1.0f, nan}) {
        std::vector<float> scaled(values);
        // Multiplying by the maximum keeps each value at the same ratio to it, so the edge cases
        // around 0 and 1 stay edge cases at 4095 or 0.3. For a zero, negative or NaN maximum the
        // values are left as they are.
        for (float &v : scaled)
            v *= std::isfinite(max) && max > 0.0f ? max : 1.0f;
        std::vector<uint8_t> expected;
        for (const float v : scaled)
            expected.push_back(DisplayRule::displayByte(v, max));
        // The chosen path outlives this test, so it is remembered here and put back after the
        // inner loop.
        const vx::SimdPath before = vx::simdPath();
        for (const vx::SimdPath path : vx::availableSimdPaths()) {
            vx::setSimdPath(path);
            std::vector<uint8_t> bytes(scaled.size(), 7);
            vx::displayBytes(scaled.data(), int64_t(scaled.size()), max, bytes.data());
            QCOMPARE(bytes, expected);
        }
        vx::setSimdPath(before);
    }
}

void TestLineLoop::packedCameraRunsUnpacked()
{
    QTemporaryDir dir;
    SimLineCamera camera;
    QVERIFY(bringUp(camera, dir, R"({"width": 8, "bands": 3, "pixelFormat": "Mono12Packed"})",
                    QStringLiteral("vexaacq_ebus_sim")));
    // Format and converter are set up by hand between bringUp and the start, because unpackFrame
    // returns an error until the converter knows the frame size.
    camera.pixelFormat = 1;
    QCOMPARE(camera.initPackedConverter(camera.width, camera.bands), 0);
    // With interval 2 and a stop after 2 frames, the one frame shown is also the last. The buffer
    // then holds frame index 1, so band 2, pixel 7 must read 1 + 62 + 7 = 70.
    camera.displayInterval = 2;
    stopAfter(camera, 2);
    camera.startAcquisition();
    // The display copy-back is the unpacked frame, larger than the packed one the buffer must also hold.
    QVERIFY(camera.frameBuffer.size() >= size_t(8 * 3 * 2));
    const auto *samples = reinterpret_cast<const uint16_t *>(camera.frameBuffer.data());
    for (int b = 0; b < 3; ++b)
        for (int x = 0; x < 8; ++x)
            QCOMPARE(int(samples[b * 8 + x]), (1 + b * 31 + x) % 4096);
}

void TestLineLoop::startRefusals()
{
    QTemporaryDir dir;
    SimLineCamera camera;
    QVERIFY(bringUp(camera, dir, R"({"width": 8, "bands": 4, "fail": {"StartAcquisition": {"message": "busy"}}})",
                    QStringLiteral("vexaacq_ebus_sim")));
    EventLog log(camera);
    camera.startAcquisition();
    // The whole log is compared, so this also proves that a refused start emits neither "started"
    // nor "stopped".
    QCOMPARE(log.events, QStringList{"msg Acquisition ERROR: : busy"});
    QVERIFY(!camera.acquiring);
}

void TestLineLoop::stopWhileRecordingAndClose()
{
    QTemporaryDir dir;
    SimLineCamera camera;
    QVERIFY(bringUp(camera, dir, R"({"width": 8, "bands": 4})", QStringLiteral("vexaacq_ebus_sim")));
    CountingRecorder recorder;
    recorder.failWith = -6001;
    recorder.lastMessage = QStringLiteral("-6001: disk full");
    camera.recorder = &recorder;
    camera.recording = true;
    EventLog log(camera);
    QSignalSpy failed(&camera, &VexaAcquisition::recordingFailed);
    stopAfter(camera, 3);
    camera.startAcquisition();
    // The recorder refuses from the first frame on, yet it is still called for each of the three,
    // and framesRecorded counts them too. Only the report is limited to once.
    QCOMPARE(recorder.frames, 3);
    QCOMPARE(camera.framesRecorded, 3);
    // The first refused frame is reported once, for the window to end the recording.
    QCOMPARE(log.matching("msg <font color=\"red\">Recording stopped: -6001"),
             QStringList{"msg <font color=\"red\">Recording stopped: -6001: disk full</font>"});
    QCOMPARE(failed.count(), 1);
    // Taking everything from the stop message on checks the order and also that nothing follows
    // "stopped".
    QCOMPARE(log.events.mid(log.events.indexOf("msg Acquisition stopped")),
             (QStringList{"msg Acquisition stopped", "msg Stopped recording.", "stopped"}));
    QVERIFY(!camera.recording);

    // A stop without recording says only the first; a refused stop says why and reports no stop.
    log.events.clear();
    // The loop has already ended here, so this shows that a stop on an idle camera still emits its
    // message and signal.
    camera.stopAcquisition();
    QCOMPARE(log.events, (QStringList{"msg Acquisition stopped", "stopped"}));

    QVERIFY(camera.initialized || camera.deviceOpen);
    QCOMPARE(camera.closeDevice(), 0);
    QVERIFY(!camera.deviceOpen);
    QVERIFY(!camera.initialized);
}

void TestLineLoop::keptQueueIsDrained_data()
{
    QTest::addColumn<int>("transferred");
    QTest::addColumn<QString>("orange");
    // The camera is stopped after 100 frames, so the queue holds transferred - 100: 20, 1 or none.
    // The middle row covers the singular wording.
    QTest::newRow("twenty left") << 120 << "20 frames were";
    QTest::newRow("one left") << 101 << "1 frame was";
    QTest::newRow("queue empty") << 100 << QString();
}

void TestLineLoop::keptQueueIsDrained()
{
    QFETCH(int, transferred);
    QFETCH(QString, orange);
    QTemporaryDir dir;
    VexaAcqXimea_Headwall_MVCVNIR camera;
    const QByteArray script = QStringLiteral(R"({"width": 8, "bands": 4, "commands": {
        "Ximea:Get TransferredFrames": {"value": %1}, "Ximea:Get SkippedFrames": {"value": 0},
        "Ximea:StopAcquiringKeepQueue": 0}})")
                                  .arg(transferred)
                                  .toUtf8();
    QVERIFY(bringUp(camera, dir, script, QStringLiteral("vexaacq_ximea_sim")));
    EventLog log(camera);
    stopAfter(camera, 100);
    camera.startAcquisition();
    // The stop at frame 100 does not end the loop: it goes on through the kept queue until
    // frameCounter equals the number of frames transferred.
    QCOMPARE(camera.frameCounter, transferred);
    QVERIFY(!camera.acquiring);
    QVERIFY(!camera.processingQueuedBuffers);
    const int n = transferred - 100;
    QStringList tail;
    if (n > 0)
        tail << QStringLiteral("msg <font color=\"orange\">%1 still in the queue</font>").arg(orange)
             << QStringLiteral("processing %1").arg(n);
    // These three come even with an empty queue; only the orange message and the "processing"
    // entry depend on frames being left.
    tail << "buffers processed"
         << "msg Acquisition stopped"
         << "stopped";
    QStringList got;
    for (const QString &e : log.events)
        if (!e.startsWith("processed") && !e.startsWith("offset") && !e.startsWith("speed") &&
            !e.startsWith("captured") && e != "started" && e != "msg Acquisition started")
            got << e;
    QCOMPARE(got, tail);
    // The drain runs towards a captureTarget, so framesCaptured is emitted when the last queued
    // frame is done. An empty queue has no target to reach.
    QCOMPARE(log.matching("captured").size(), n > 0 ? 1 : 0);
}

void TestLineLoop::finishingQueuedFramesStopsAtOnce()
{
    QTemporaryDir dir;
    VexaAcqXimea_Headwall_MVCVNIR camera;
    // The script leaves out the StopAcquiringKeepQueue command, so that call fails. The test shows
    // that the failure is reported in a message and the drain still takes place.
    QVERIFY(bringUp(camera, dir, R"({"width": 8, "bands": 4, "commands": {
        "Ximea:Get TransferredFrames": {"value": 120}, "Ximea:Get SkippedFrames": {"value": 0}}})",
                    QStringLiteral("vexaacq_ximea_sim")));
    camera.finishQueuedFrames(); // outside a drain: nothing
    EventLog log(camera);
    stopAfter(camera, 100);
    QObject::connect(&camera, &VexaAcquisition::frameProcessed, &camera, [&camera] {
        // The drain's target is 120, so 15 are left at frame 105. Finishing there must report
        // those 15 as dropped and stop, which gives 105 processed frames and a single "stopped".
        if (camera.processingQueuedBuffers && camera.captureTarget - camera.frameCounter == 15)
            camera.finishQueuedFrames();
    });
    camera.startAcquisition();
    QCOMPARE(log.matching("dropped"), QStringList{"dropped 15"});
    QCOMPARE(log.matching("processed").size(), 105);
    QCOMPARE(log.matching("stopped").size(), 1);
    QVERIFY(log.events.contains("msg Failed to stop acquiring: Unknown command: Ximea:StopAcquiringKeepQueue"));
    QVERIFY(!camera.acquiring);
}

// The moc output is included after this because the Q_OBJECT class is declared in a source file,
// not in a header.
QTEST_MAIN(TestLineLoop)
#include "tst_lineloop.moc"
