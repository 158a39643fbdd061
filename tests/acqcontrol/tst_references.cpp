// White and dark references captured from the simulated line camera and prepared into the live correction
// arrays, against numpy: the averaged line, its statistics text, the line average and line extreme forms of the
// gain; the failures that must keep what was there; the correction taken from a recorded scan.

#include "acqcontrol/VexaAcqEbus.h"
#include "acqcontrol/VexaAcqFileReader.h"
#include "acqcontrol/VexaAcqHeadwallLineCamera.h"
#include "acqcontrol/VexaRecorderVantelor.h"
#include "acquisition/VexaAcqPluginApi.h"
#include "images/VexaCorrection.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaImageVantelor.h"
#include "images/VexaSpectralCube.h"
#include "support/SimLineCamera.h"
#include "vexa_paths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

namespace {

// One line frame is 64 x 8 = 512 samples. The simulator script, the numpy oracle and the hand-made
// cubes take their shape from these two, while the refusal text "64 x 8" further down spells them
// out and has to change with them.
constexpr int kWidth = 64, kBands = 8;

// Runs the numpy script with args and returns the JSON object it prints. A failed run only warns
// and gives an empty or partial object, so the failure surfaces in the caller's comparison.
QJsonObject oracle(const QStringList &args)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             QStringList{QStringLiteral(VEXA_TEST_DIR "/oracle/references.py")} + args);
    // The exit code means something only once the process has finished, hence the order. A python
    // that could not be started also lands here, because the wait then returns false.
    if (!py.waitForFinished(60000) || py.exitCode() != 0)
        qWarning("%s", py.readAllStandardError().constData());
    return QJsonDocument::fromJson(py.readAllStandardOutput()).object();
}

// Writes the simulator script into dir, loads the simulated eBUS plug-in on that directory, opens
// device 0 and initialises the camera. False at the first step that fails. frames is JSON text put
// in unchanged as the value of "frames".
bool bringUp(VexaAcqLineScan &camera, const QTemporaryDir &dir, const QByteArray &frames = QByteArray())
{
    QFile f(dir.filePath(QStringLiteral("vexaacq_sim.json")));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // With frames {"failAt": [3]} the script reads {"width": 64, "bands": 8, "log": false,
    // "frames": {"failAt": [3]}}; with none, %3 becomes empty and the key is left out.
    f.write(QStringLiteral(R"({"width": %1, "bands": %2, "log": false%3})")
                .arg(kWidth)
                .arg(kBands)
                .arg(frames.isEmpty() ? QString() : QStringLiteral(", \"frames\": ") + QString::fromLatin1(frames))
                .toUtf8());
    // The text must be on disk before the plug-in is pointed at the directory.
    f.close();
    // pluginApi and pluginHandle are used only after loadPlugin has returned 0; the && chain keeps
    // that order.
    return camera.loadPlugin(QStringLiteral(VEXAACQ_PLUGIN_DIR "/vexaacq_ebus_sim.so"), dir.path()) == 0 &&
           camera.pluginApi->OpenDeviceFn()(camera.pluginHandle, 0) == 0 && camera.initializeAcquisition() == 0;
}

// Copies the samples out so that whole cubes compare as vectors. The data is read as uint16
// unchecked, so the cube must have that type.
std::vector<uint16_t> samplesOf(const VexaSpectralCube *c)
{
    const uint16_t *p = static_cast<const uint16_t *>(c->data);
    return std::vector<uint16_t>(p, p + c->sampleCount());
}

// toInt() gives 0 for a number with a fraction, so the oracle has to print whole counts.
std::vector<uint16_t> integers(const QJsonArray &a)
{
    std::vector<uint16_t> v;
    for (const QJsonValue &x : a)
        v.push_back(uint16_t(x.toInt()));
    return v;
}

// JSON numbers arrive as doubles and are narrowed to float32. Vectors of them are then compared
// with ==, so the prepared arrays must match numpy exactly, without the tolerance QCOMPARE grants
// single floats.
std::vector<float> floats(const QJsonArray &a)
{
    std::vector<float> v;
    for (const QJsonValue &x : a)
        v.push_back(float(x.toDouble()));
    return v;
}

// A camera with a shutter that can be told to stick.
class ShutterCamera : public SimLineCamera {
public:
    bool isShutterAvailable() override { return true; }
    int setShutterOpen(bool open) override
    {
        // Noted before the outcome is decided, so a move that fails still shows up in calls.
        calls << open;
        if (open ? failOpen : failClose)
            return fail(-5, QStringLiteral("shutter stuck"));
        return 0;
    }
    QList<bool> calls;
    bool failOpen = false, failClose = false;
};

// The line extreme form with the offset on the divisor, as the cameras that take the white maximum use it.
class ExtremeCamera : public SimLineCamera {
public:
    // Leaves the work to prepareLineReferences and only chooses the form. With divisor 0 it is the
    // plain extreme form, with 0.000001 the one whose divisor is offset.
    int prepareCorrection() override
    {
        PrepareForm form;
        form.extreme = true;
        form.divisorOffset = divisor;
        return prepareLineReferences(form);
    }
    float divisor = 0.0f;
};

// Makes a band-interleaved-by-line cube of kWidth x kBands x lines and fills it from bytes. The
// caller gets a raw pointer, which the tests pass on to a correction's setter.
VexaSpectralCube *lineCube(int type, int lines, const QByteArray &bytes = QByteArray())
{
    auto *c = new VexaSpectralCube(type, VexaLayoutBIL);
    c->width = kWidth;
    c->bands = kBands;
    c->lines = lines;
    c->allocate(kWidth * kBands * lines);
    // Bytes are taken only when their length fits exactly: three uint16 lines need 64 x 8 x 3 x 2
    // = 3072. Any other length, a failed read included, leaves a cube of zeros.
    if (bytes.size() == qsizetype(c->sizeBytes()))
        std::memcpy(c->data, bytes.constData(), size_t(bytes.size()));
    else
        std::memset(c->data, 0, size_t(c->sizeBytes()));
    return c;
}

} // namespace

// The tests share no state, since each one builds its own cameras, so they can run singly or in
// another order.
class TestReferences : public QObject {
    Q_OBJECT
private slots:
    void captureAveragesAsNumpy();
    void captureFailuresKeepTheReference();
    void captureWhileAcquiringRestarts();
    void preparedArraysEqualNumpy_data();
    void preparedArraysEqualNumpy();
    void preparationRefusals();
    void correctionFromARecordedScan();
};

// One camera goes through several captures, and the simulated frames run on from one to the next:
// 0 to 9 for the dark, 10 to 19 for the whole white, 20 for the single frame. Adding or moving a
// capture shifts the expected values after it.
void TestReferences::captureAveragesAsNumpy()
{
    QTemporaryDir dir;
    SimLineCamera camera;
    QVERIFY(bringUp(camera, dir));
    // Set by hand so that the check below can show the capture clearing it: a new reference makes
    // the prepared arrays out of date.
    camera.correctionPrepared = true;
    QSignalSpy messages(&camera, &VexaAcquisition::displayMessage);
    // Frames 0 .. 9: every mean ends in .5, far from float32 rounding of a whole count.
    QCOMPARE(camera.recordReference(false), 0);
    const QJsonObject expected = oracle({QStringLiteral("capture"), QString::number(kWidth), QString::number(kBands),
                                         QStringLiteral("0"), QStringLiteral("10")});
    const VexaSpectralCube *dark = camera.correction->darkReference;
    QVERIFY(dark);
    QCOMPARE(dark->lines, 1);
    QCOMPARE(dark->dataType, int(VexaTypeUInt16));
    QCOMPARE(samplesOf(dark), integers(expected[QStringLiteral("mean")].toArray()));
    // The statistics text has to be the last message sent, while the confirmation only has to be
    // among them.
    QCOMPARE(messages.last().first().toString(), expected[QStringLiteral("stats")].toString());
    QVERIFY(messages.contains(QVariantList{QStringLiteral("dark reference recorded.")}));
    QCOMPARE(camera.correction->kind, int(VexaCorrectionLine));
    QCOMPARE(camera.correction->darkExposureMs, 4.0);
    QVERIFY(!camera.correctionPrepared);

    // Kept whole: the 10 frames that followed, as they came.
    camera.refReduceToSingleFrame = false;
    QCOMPARE(camera.recordReference(true), 0);
    const VexaSpectralCube *white = camera.correction->whiteReference;
    QCOMPARE(white->lines, 10);
    QCOMPARE(int(static_cast<const uint16_t *>(white->data)[0]), 10);
    // A sample is frame + 31 band + column. The index skips nine frames of 512 samples, then one
    // band of 64, then three columns: frame 19, band 1, column 3, which is 19 + 31 + 3 = 53.
    QCOMPARE(int(static_cast<const uint16_t *>(white->data)[9 * kWidth * kBands + kWidth + 3]), 19 + 31 + 3);

    // One frame is stored as it is; none cannot be allocated.
    camera.refReduceToSingleFrame = true;
    camera.refFrameCount = 1;
    QCOMPARE(camera.recordReference(true), 0);
    QCOMPARE(camera.correction->whiteReference->lines, 1);
    QCOMPARE(int(static_cast<const uint16_t *>(camera.correction->whiteReference->data)[1]), 20 + 1);
    camera.refFrameCount = 0;
    QCOMPARE(camera.recordReference(true), -37104);
    QVERIFY(camera.lastErrorMessage.startsWith(QStringLiteral("-37104: Cannot allocate white reference (")));

    // The pointer is cleared along with the delete so that the camera does not keep a dangling
    // one. refFrameCount is still 0 here, yet the error is -37103 and not -37104: wavelengths are
    // checked before the reference is allocated.
    delete camera.wavelengths;
    camera.wavelengths = nullptr;
    QCOMPARE(camera.recordReference(true), -37103);
    QCOMPARE(camera.lastErrorMessage, QStringLiteral("-37103: Wavelenegths not defined"));
    VexaRecorderVantelor recorder;
    recorder.layout = VexaLayoutBIL;
    QCOMPARE(camera.setRecorder(&recorder), -37001); // nothing to share with the recorder yet
    QCOMPARE(camera.releasePlugin(), 0);
}

void TestReferences::captureFailuresKeepTheReference()
{
    // The fourth pull fails: the capture fails too, rather than average a stale buffer into the reference.
    QTemporaryDir dir;
    ShutterCamera camera;
    QVERIFY(bringUp(camera, dir, R"({"failAt": [3]})"));
    // Only its address matters: finding the same pointer afterwards proves that the failed capture
    // did not replace the reference.
    auto *previous = lineCube(VexaTypeUInt16, 1);
    camera.correction->setDarkReference(previous);
    // failAt counts pulls from 0 and the message counts frames from 1, so pull 3 is reported as
    // frame 4.
    QCOMPARE(camera.recordReference(false), -37109);
    QCOMPARE(camera.lastErrorMessage,
             QStringLiteral("-37109: Frame 4 of the dark reference was not received: Frame transfer failed"));
    QCOMPARE(camera.correction->darkReference, previous);
    QCOMPARE(camera.calls, QList<bool>({false, true})); // closed for the capture, open again after it
    QVERIFY(!camera.acquiring);

    // A shutter that does not close says why.
    camera.calls.clear();
    camera.failClose = true;
    QCOMPARE(camera.recordReference(false), -37201);
    QCOMPARE(camera.lastErrorMessage, QStringLiteral("-37201: Cannot record dark reference (-5: shutter stuck)"));
    // A white reference never touches the shutter.
    QCOMPARE(camera.recordReference(true), 0);
    // The single entry is the refused close of the dark capture before it. After that refusal no
    // opening is attempted, and the white capture adds nothing.
    QCOMPARE(camera.calls, QList<bool>({false}));
    camera.failClose = false;
    camera.failOpen = true;
    // Now closing works and opening fails. The capture still counts as failed, with a code of its
    // own, and the earlier dark reference stays.
    QCOMPARE(camera.recordReference(false), -37202);
    QCOMPARE(camera.correction->darkReference, previous);
    QCOMPARE(camera.releasePlugin(), 0);
}

// A white reference is asked for from inside the running loop, at its fifth frame. The capture has
// to end the loop at once, record, and then ask the window to start again through a signal.
void TestReferences::captureWhileAcquiringRestarts()
{
    QTemporaryDir dir;
    SimLineCamera camera;
    QVERIFY(bringUp(camera, dir));
    QImage band(kWidth, 2 * camera.liveLines, QImage::Format_Indexed8);
    // A fill other than 0, so that the zero found at the end shows that the view was cleared.
    band.fill(77);
    camera.rawImage = &band;
    camera.stopImmediately = false;
    bool stopAtOnce = false;
    // The flag is sampled while the stop is being signalled, because it is back to false by the
    // time startAcquisition returns.
    connect(&camera, &VexaAcquisition::acquisitionStopped, &camera, [&] { stopAtOnce = camera.stopImmediately; });
    connect(&camera, &VexaAcquisition::frameProcessed, &camera, [&camera] {
        if (camera.frameCounter == 5)
            camera.recordReference(true);
    });
    QSignalSpy offsets(&camera, &VexaAcquisition::updateViewOffset);
    QSignalSpy restart(&camera, &VexaAcquisition::startAcquisitionFromWindow);
    // Returns only when the loop has ended, so the handlers above have run before the checks
    // start.
    camera.startAcquisition();
    // The frames pulled for the reference do not move the counter.
    QCOMPARE(camera.frameCounter, 5);
    QVERIFY(stopAtOnce);
    QVERIFY(!camera.stopImmediately);
    QCOMPARE(restart.count(), 1);
    QCOMPARE(offsets.last().first().toInt(), -1);
    QCOMPARE(int(band.constScanLine(0)[0]), 0);
    QVERIFY(camera.correction->whiteReference);
    QCOMPARE(camera.releasePlugin(), 0);
}

void TestReferences::preparedArraysEqualNumpy_data()
{
    QTest::addColumn<QString>("variant");
    // The variant is the key into the oracle's JSON and also selects the camera class and the
    // divisor in the test.
    QTest::newRow("line average") << "average";
    QTest::newRow("line extreme") << "extreme";
    QTest::newRow("line extreme, divisor offset") << "extreme_eps";
}

void TestReferences::preparedArraysEqualNumpy()
{
    QFETCH(QString, variant);
    QTemporaryDir dir;
    // This run also writes white.raw and dark.raw, three lines each, into the fresh directory, so
    // it has to come before they are opened.
    const QJsonObject expected = oracle({QStringLiteral("prepare"), dir.path(), QString::number(kWidth),
                                         QString::number(kBands), QStringLiteral("3")})[variant]
                                     .toObject();
    QFile white(dir.filePath(QStringLiteral("white.raw"))), dark(dir.filePath(QStringLiteral("dark.raw")));
    QVERIFY(white.open(QIODevice::ReadOnly) && dark.open(QIODevice::ReadOnly));
    ExtremeCamera extreme;
    VexaAcqHeadwallHyperspec hyperspec;
    // Both cameras exist and the reference picks one. The cast gives the two branches a common
    // base type, without which the conditional would not compile.
    VexaAcqLineScan &camera = variant == QLatin1String("average") ? static_cast<VexaAcqLineScan &>(hyperspec) : extreme;
    extreme.divisor = variant == QLatin1String("extreme_eps") ? 0.000001f : 0.0f;
    camera.width = kWidth;
    camera.bands = 3; // the prepare takes the references' band count
    camera.correction->setWhiteReference(lineCube(VexaTypeUInt16, 3, white.readAll()));
    camera.correction->setDarkReference(lineCube(VexaTypeUInt16, 3, dark.readAll()));
    QCOMPARE(camera.prepareCorrection(), 0);
    QVERIFY(camera.correctionPrepared);
    // The bands went from the 3 set above to the 8 of the references. The width is not adopted in
    // this way; a width that differs is refused.
    QCOMPARE(camera.bands, kBands);
    QCOMPARE(camera.darkReference.dims(0), kWidth);
    QCOMPARE(camera.darkReference.host<float>(), floats(expected[QStringLiteral("dark")].toArray()));
    QCOMPARE(camera.whiteReference.host<float>(), floats(expected[QStringLiteral("gain")].toArray()));
}

void TestReferences::preparationRefusals()
{
    VexaAcqHeadwallHyperspec camera;
    camera.width = kWidth;
    camera.bands = kBands;
    // A base camera has no form of its own.
    VexaAcqEbus base;
    QCOMPARE(base.prepareCorrection(), -1);

    camera.correction->setWhiteReference(lineCube(VexaTypeUInt16, 1));
    camera.correction->setDarkReference(lineCube(VexaTypeUInt16, 1));
    QCOMPARE(camera.prepareCorrection(), 0);
    // Taken after one good preparation to compare with after the refusals. A NaN never equals
    // itself, so that comparison also needs a gain without NaN, although white and dark are both
    // zero here.
    const std::vector<float> arrays = camera.whiteReference.host<float>();

    // Each refusal keeps the prepared arrays and the prepared state.
    camera.correction->setDarkReference(nullptr);
    QCOMPARE(camera.prepareCorrection(), -37107);
    QCOMPARE(camera.lastErrorMessage, QStringLiteral("-37107: Dark reference missing"));
    camera.correction->setWhiteReference(lineCube(VexaTypeFloat32, 1));
    // The dark reference is still missing, yet the answer is about the white's type: that check
    // comes first.
    QCOMPARE(camera.prepareCorrection(), -37108);
    QCOMPARE(camera.lastErrorMessage, QStringLiteral("-37108: White reference expected to have uint16 data type"));
    auto *narrow = lineCube(VexaTypeUInt16, 1);
    // Changed after the allocation, so the storage still holds 64 columns and only the stated
    // width disagrees with the camera.
    narrow->width = kWidth - 1;
    camera.correction->setWhiteReference(narrow);
    camera.correction->setDarkReference(lineCube(VexaTypeUInt16, 1));
    QCOMPARE(camera.prepareCorrection(), -37107);
    QCOMPARE(camera.lastErrorMessage, QStringLiteral("-37107: References do not fit frames of 64 x 8"));
    QVERIFY(camera.correctionPrepared);
    QCOMPARE(camera.whiteReference.host<float>(), arrays);

    // A mean of 1000.7 counts is 1000 in the dark array and in the gain.
    auto *white = lineCube(VexaTypeUInt16, 1);
    // Seven lines of 1001 and three of 1000 sum to 10007, a mean of 1000.7, which is cut down to
    // 1000 and not rounded up.
    auto *dark = lineCube(VexaTypeUInt16, 10);
    std::fill_n(static_cast<uint16_t *>(white->data), kWidth * kBands, uint16_t(3000));
    for (int l = 0; l < 10; ++l)
        std::fill_n(static_cast<uint16_t *>(dark->data) + l * kWidth * kBands, kWidth * kBands,
                    uint16_t(l < 7 ? 1001 : 1000));
    camera.correction->setWhiteReference(white);
    camera.correction->setDarkReference(dark);
    QCOMPARE(camera.prepareCorrection(), 0);
    QCOMPARE(camera.darkReference.host<float>()[5], 1000.0f);
    // The divisor is 3000 - 1000 = 2000. With the uncut mean it would be 1999.3, a difference well
    // beyond the tolerance of QCOMPARE for floats.
    QCOMPARE(camera.whiteReference.host<float>()[5], 0.95f / 2000.0f);
}

// Taking over a scan's correction makes a deep copy: the camera gets its own object with its own
// white cube, and the recorder is pointed at that same object. Nothing is prepared by this step.
void TestReferences::correctionFromARecordedScan()
{
    VexaImageVantelor scan(QStringLiteral("scan"));
    scan.correction->kind = VexaCorrectionLine;
    scan.correction->whiteLevel = 0.9f;
    scan.correction->setWhiteReference(lineCube(VexaTypeUInt16, 1));
    VexaAcqFileReader camera;
    VexaRecorderVantelor recorder;
    camera.recorder = &recorder;
    camera.correctionPrepared = true;
    QCOMPARE(camera.setCorrection(&scan, QString()), 0);
    QVERIFY(camera.correction != scan.correction);
    QCOMPARE(camera.correction->whiteLevel, 0.9f);
    QVERIFY(camera.correction->whiteReference && camera.correction->whiteReference != scan.correction->whiteReference);
    QCOMPARE(recorder.correction, camera.correction);
    QVERIFY(camera.correctionPrepared); // preparing again is the caller's next step

    VexaAcqEbus base;
    VexaCorrection *own = base.correction;
    // The base camera refuses, and must then still hold the very object it had.
    QCOMPARE(base.setCorrection(&scan, QString()), -1);
    QCOMPARE(base.correction, own);
}

// The Q_OBJECT class is declared in this .cpp, so moc's output has to be included after it.
QTEST_MAIN(TestReferences)
#include "tst_references.moc"
