// The snapshot cameras: their initialisation per make, the loop through our simulated plug-in against the
// offline classification and scipy's labelling of the same cube, the waiting texts of the cameras that start
// slowly, and references from a region of the last cube against numpy.

#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/VexaAcqSnapshotMakes.h"
#include "images/VexaCorrection.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaSpectralCube.h"
#include "models/VexaClassifier.h"
#include "objects/VexaObjectRecord.h"
#include "objects/VexaSegmenter.h"
#include "support/GaussianClassifier.h"
#include "support/LiveSegmenter.h"
#include "support/MakeCamera.h"
#include "vexa_paths.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <cstring>

namespace {

// The camera of typeId on our simulated plug-in with the script, opened on device 0 and initialised.
std::unique_ptr<VexaAcquisition> readyMake(int typeId, const QTemporaryDir &dir, const QByteArray &script,
                                           MakePrompts *prompts = nullptr)
{
    // Null at the first step that fails, which the tests check before going on. Initialisation is
    // left to them, because its return code is part of what they test.
    auto camera = boundMake(typeId, dir, script);
    if (!camera)
        return nullptr;
    // Kept as a plain pointer, so the tests declare their prompts before the camera, which then
    // goes first at the end of the scope.
    camera->prompts = prompts;
    if (camera->pluginApi->OpenDeviceFn()(camera->pluginHandle, 0) != 0)
        return nullptr;
    // The device was opened directly through the plug-in's function table, so the camera's own
    // flag is set by hand.
    camera->deviceOpen = true;
    return camera;
}

// Four classes along the simulated ramp (frame + 31 band + 7 row + column) of a cube of bands bands.
std::unique_ptr<VexaClassifier> rampClassifier(int bands)
{
    // The lambda gives the mean of class c in band b. The 31 b follows the ramp from band to band
    // and 12 c sets the classes apart: class 2 in band 1 lies at 24 + 31 = 55.
    return gaussianClassifier(bands, 3.0f, [](int c, int b) { return float(12 * c + 31 * b); });
}

// The cube's samples bands first (pixel-major), as the offline classification takes them.
std::vector<float> bandsFirst(const VexaSpectralCube &cube)
{
    // Handles pixel-interleaved and band-sequential cubes; whatever is not BIP is indexed as
    // band-sequential. In a cube of 24 x 16 x 4, P is 384, and band 2 of pixel 1 is read from 1 x
    // 4 + 2 = 6 or from 2 x 384 + 1 = 769, and lands at 6 either way.
    const int64_t P = int64_t(cube.width) * cube.lines, B = cube.bands;
    std::vector<float> out(size_t(P * B));
    for (int64_t p = 0; p < P; ++p)
        for (int64_t b = 0; b < B; ++b) {
            const int64_t i = cube.layout == VexaLayoutBIP ? p * B + b : b * P + p;
            // Every uint16 value is exact in a float, so widening loses nothing.
            out[size_t(p * B + b)] = cube.dataType == VexaTypeFloat32 ? static_cast<const float *>(cube.data)[i]
                                                                      : static_cast<const uint16_t *>(cube.data)[i];
        }
    return out;
}

// Returns what python printed. A failed run only warns, so callers have to notice empty output
// themselves.
QString runPython(const QStringList &args)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), args);
    if (!py.waitForFinished(60000) || py.exitCode() != 0)
        qWarning("%s", py.readAllStandardError().constData());
    return QString::fromUtf8(py.readAllStandardOutput());
}

} // namespace

// Each test builds its own camera; what they share is the settings directory. Qt Test runs
// initTestCase before the others and calls each _data slot ahead of the test it feeds.
class TestSnapshots : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void initialisation_data();
    void initialisation();
    void bandReductionNeedsClassifier();
    void loopAsOffline_data();
    void loopAsOffline();
    void waitingForTheFirstCube();
    void unispectralWaitsForItsFirstCube_data();
    void unispectralWaitsForItsFirstCube();
    void siliosDropsAfterOneSecond();
    void regionReferences_data();
    void regionReferences();
    void cubeReferences();

private:
    // Lives as long as the test object. It holds the ini file's path for the whole run and the raw
    // cube that regionReferences writes for numpy.
    QTemporaryDir m_settingsDir;
};

void TestSnapshots::initTestCase()
{
    // Set before the first camera is made, so that iniPath already points into the temporary
    // directory.
    QCoreApplication::instance()->setProperty("iniPath", m_settingsDir.filePath(QStringLiteral("vexa.ini")));
}

// One row per make and case. The script is what the simulated plug-in reads; the other columns are
// what the camera must have made of it, with -37402 for a cube that cannot be stored.
void TestSnapshots::initialisation_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("result");
    // Plain numbers of the cube enums: data type 1 is uint16 and 2 is float32, layout 1 is
    // interleaved by pixel and 3 is band-sequential. Rows that must fail carry 0 in both, and
    // these are not compared.
    QTest::addColumn<int>("dataType");
    QTest::addColumn<int>("layout");
    QTest::addColumn<qint64>("samples");
    QTest::addColumn<int>("pixelFormat");
    const QByteArray cubert = R"({"acceptCommands": true, "width": 640, "height": 512, "bands": 20, "layout": 1})";
    // 640 x 512 x 20 = 6553600 samples. This is the only make whose sample count the test compares
    // exactly.
    QTest::newRow("cubert 640 x 512 x 20") << 0 << cubert << 0 << 1 << 1 << qint64(6553600) << 0;
    QTest::newRow("imec") << 1 << QByteArray(R"({"width": 8, "height": 6, "bands": 5, "dataType": 2})") << 0 << 2 << 1
                          << qint64(240) << 3;
    QTest::newRow("snapscan") << 2 << QByteArray(R"({"width": 8, "height": 6, "bands": 5, "dataType": 2})") << 0 << 2
                              << 3 << qint64(240) << 3;
    // Storage for ten bands whatever the camera reports.
    QTest::newRow("unispectral") << 7 << QByteArray(R"({"acceptCommands": true, "width": 8, "height": 6, "bands": 4})")
                                 << 0 << 1 << 3 << qint64(480) << 2;
    QTest::newRow("silios") << 13 << QByteArray(R"({"width": 8, "height": 6, "bands": 9})") << 0 << 1 << 3
                            << qint64(480) << 2;
    // Twelve bands do not fit the storage for ten, so the initialisation is refused. The pixel
    // format is still expected, because it is set even when the cube is not.
    QTest::newRow("silios beyond ten bands")
        << 13 << QByteArray(R"({"width": 8, "height": 6, "bands": 12})") << -37402 << 0 << 0 << qint64(0) << 2;
    QTest::newRow("file reader uint16") << 15 << QByteArray(R"({"width": 8, "height": 6, "bands": 5, "layout": 3})")
                                        << 0 << 1 << 3 << qint64(240) << 2;
    QTest::newRow("file reader float32") << 15
                                         << QByteArray(
                                                R"({"width": 8, "height": 6, "bands": 5, "layout": 1, "dataType": 2})")
                                         << 0 << 2 << 1 << qint64(240) << 3;
    // Eight-bit samples are refused with the same code as a cube that is too large.
    QTest::newRow("file reader uint8") << 15 << QByteArray(R"({"width": 8, "height": 6, "bands": 5, "dataType": 3})")
                                       << -37402 << 0 << 0 << qint64(0) << 2;
}

void TestSnapshots::initialisation()
{
    QFETCH(int, type);
    QFETCH(QByteArray, script);
    QFETCH(int, result);
    QFETCH(int, dataType);
    QFETCH(int, layout);
    QFETCH(qint64, samples);
    QFETCH(int, pixelFormat);
    QTemporaryDir dir;
    MakePrompts prompts;
    // The path that the prompts hand out when a make asks for files.
    prompts.files = QStringList{dir.path()};
    auto camera = readyMake(type, dir, script, &prompts);
    QVERIFY(camera);
    QCOMPARE(camera->initializeAcquisition(), result);
    QCOMPARE(camera->initialized, result == 0);
    // Compared before the success and failure cases part, so it holds for both.
    QCOMPARE(camera->pixelFormat, pixelFormat);
    if (result != 0) {
        QCOMPARE(camera->lastErrorMessage, QStringLiteral("-37402: Cannot allocate memory"));
        // A failed initialisation must not leave a half-made cube behind.
        QVERIFY(!camera->snapshotCube);
    } else {
        const VexaSpectralCube *cube = camera->snapshotCube;
        QVERIFY(cube);
        QCOMPARE(cube->dataType, dataType);
        QCOMPARE(cube->layout, layout);
        QCOMPARE(cube->width, camera->width);
        QCOMPARE(cube->lines, camera->height);
        QCOMPARE(cube->bands, camera->bands);
        // At least, not equal: a make may reserve more than it receives. For 8 x 6 pixels with
        // room for ten uint16 bands that is 960 bytes, whatever smaller frame comes in.
        QCOMPARE(cube->sizeBytes() >= camera->frameSize, true);
        if (type == 0)
            QCOMPARE(cube->sampleCount(), samples);
        // One decision and one regression value per pixel, whatever the number of bands: 640 x 512
        // = 327680 for the first row.
        QCOMPARE(qint64(camera->decisionPixels.size()), qint64(camera->width) * camera->height);
        QCOMPARE(camera->regressionPixels.size(), camera->decisionPixels.size());
        QCOMPARE(camera->wavelengths->size(), camera->bands);
        if (type == 0)
            QCOMPARE(camera->decisionPixels.size(), size_t(327680));
    }
    // Releasing has to succeed after a refused initialisation too.
    QCOMPARE(camera->releasePlugin(), 0);
}

// The same camera is initialised twice, first without a classifier, which is refused, then with
// one. The second call shows that a refusal does not block a later attempt.
void TestSnapshots::bandReductionNeedsClassifier()
{
    QTemporaryDir dir;
    auto camera = readyMake(7, dir, R"({"acceptCommands": true, "width": 4, "height": 3, "bands": 4})");
    QVERIFY(camera);
    // The switch for band reduction belongs to this make's class and not to the common base.
    auto *unispectral = qobject_cast<VexaAcqUnispectral *>(camera.get());
    unispectral->bandReductionInCamera = true;
    QCOMPARE(camera->initializeAcquisition(), -37411);
    QCOMPARE(camera->lastErrorMessage,
             QStringLiteral("-37411: Cannot initialize band reduction in camera without a classifier"));
    const auto classifier = rampClassifier(4);
    // Deliberately not in ascending order.
    classifier->selectedBands = {0, 2, 3, 1};
    camera->classifier = classifier.get();
    camera->classifierReady = true;
    // Beyond the camera's four bands, so the shown band has to go back to 0 during initialisation.
    camera->rawBand = 7;
    // Forgets the calls logged so far, so that the two log checks below see the second
    // initialisation alone.
    clearCalls(dir);
    QCOMPARE(camera->initializeAcquisition(), 0);
    QCOMPARE(camera->rawBand, 0);
    QVERIFY(loggedCalls(dir).contains(QStringLiteral("Unispectral:Set Camera.BandIndices")));
    // With reduction on, the bands are chosen in the camera and must not be reset.
    QVERIFY(!loggedCalls(dir).contains(QStringLiteral("Unispectral:ResetBands")));
    QCOMPARE(camera->releasePlugin(), 0);
}

// Layout and data type go into the simulator's script, so each row delivers the kind of cube its
// make works with.
void TestSnapshots::loopAsOffline_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("dataType");
    QTest::newRow("cubert") << 0 << 1 << 1;
    QTest::newRow("imec") << 1 << 1 << 2;
    QTest::newRow("snapscan") << 2 << 3 << 2;
    QTest::newRow("unispectral") << 7 << 3 << 1;
    QTest::newRow("silios") << 13 << 3 << 1;
    QTest::newRow("file reader") << 15 << 1 << 1;
}

// Two cubes pass through the live loop with classifier and segmenter on. The last one is then
// classified again offline and its decisions labelled by scipy, and decisions, raw view and
// objects must agree.
void TestSnapshots::loopAsOffline()
{
    QFETCH(int, type);
    QFETCH(int, layout);
    QFETCH(int, dataType);
    constexpr int W = 24, H = 16, B = 4;
    QTemporaryDir dir;
    MakePrompts prompts;
    prompts.files = QStringList{dir.path()};
    auto camera = readyMake(type, dir,
                            QStringLiteral(R"({"acceptCommands": true, "log": false, "width": %1, "height": %2,
                                "bands": %3, "layout": %4, "dataType": %5})")
                                .arg(W)
                                .arg(H)
                                .arg(B)
                                .arg(layout)
                                .arg(dataType)
                                .toUtf8(),
                            &prompts);
    QVERIFY(camera);
    QCOMPARE(camera->initializeAcquisition(), 0);
    const auto classifier = rampClassifier(B);
    VexaSegmenter segmenter;
    // c0 and c2 are the foreground. The table written for scipy further down marks the same two,
    // so both must change together.
    setUpLiveSegmenter(segmenter, {"c0", "c1", "c2", "c3"}, {"c0", "c2"}, "c1");
    // Copies of a QImage share their pixels until one is written to, so each view gets its own
    // memory as soon as it is drawn.
    QImage raw(W, H, QImage::Format_Indexed8), decisions = raw, objects = raw;
    camera->rawImage = &raw;
    camera->decisionImage = &decisions;
    camera->objectImage = &objects;
    // Without correction the loop classifies the raw samples, the same ones that the offline road
    // takes from the cube.
    camera->correction->kind = VexaCorrectionNone;
    camera->classifier = classifier.get();
    camera->classifierReady = camera->applyClassifier = true;
    camera->segmenter = &segmenter;
    camera->objectSegmentationOn = true;
    // The expected grey level below uses the same 200.
    camera->maxRawDisplayValue = 200.0f;
    camera->captureTarget = 2;
    // objectFound is overloaded, so the signature has to be spelled out.
    QSignalSpy found(camera.get(),
                     qOverload<int, int, int, int, int, int, int, QVector<float>>(&VexaAcquisition::objectFound));
    // Ends the loop: at the second cube the capture target is met, this stops the acquisition, and
    // startAcquisition returns.
    connect(camera.get(), &VexaAcquisition::framesCaptured, camera.get(), &VexaAcquisition::stopAcquisition);
    camera->startAcquisition();
    QCOMPARE(camera->frameCounter, 2);
    QVERIFY(!camera->acquiring);

    // The offline road on the last cube the loop saw.
    const std::vector<float> pixels = bandsFirst(*camera->snapshotCube);
    // Bands run along the first dimension and pixels along the second, which is the order
    // bandsFirst produces.
    const vx::Array S = classifier->executeMatrix(vx::Array(vx::Dims(B, W * H), pixels.data()), W, H);
    std::unique_ptr<QImage> offline(classifier->decideMatrix(nullptr, QString(), W, H, S));
    QVERIFY(offline);
    // Row by row, because a QImage pads its scan lines to four bytes while decisionPixels is
    // packed.
    for (int y = 0; y < H; ++y)
        QVERIFY2(std::memcmp(offline->constScanLine(y), camera->decisionPixels.data() + y * W, W) == 0,
                 qPrintable(QStringLiteral("row %1").arg(y)));
    // Raw band view of the shown band, with the common scale.
    const int shown = camera->rawBand;
    const float v = pixels[size_t(shown)];
    // Values up to 200 are scaled to 254 and rounded up: 1 gives ceil(1.27) = 2 and 200 gives 254.
    // Only values above the maximum get 255.
    QCOMPARE(int(raw.constScanLine(0)[0]), v > 200.0f ? 255 : int(std::ceil(v * 254.0f / 200.0f)));

    // scipy's 4-connected labelling of the same decisions.
    QFile input(dir.filePath(QStringLiteral("decisions.bin")));
    QVERIFY(input.open(QIODevice::WriteOnly));
    // Four native 32-bit integers start the file. Then come 256 bytes that mark each possible
    // decision as foreground or not, and then the 24 x 16 = 384 decisions.
    const int32_t header[4] = {W, H, 1, 1};
    input.write(reinterpret_cast<const char *>(header), sizeof header);
    QByteArray foreground(256, 0);
    foreground[0] = foreground[2] = 1;
    input.write(foreground);
    input.write(reinterpret_cast<const char *>(camera->decisionPixels.data()), W * H);
    // Closed before python starts, so that the data is no longer in the buffer.
    input.close();
    const QStringList lines = runPython({QStringLiteral(VEXA_TEST_DIR "/../objects/label_oracle.py"), input.fileName()})
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A failed script prints nothing, and this catches it before the counts are compared.
    QVERIFY(!lines.isEmpty());
    QCOMPARE(segmenter.objectCount(), lines.size());
    QStringList got;
    for (int i = 0; i < segmenter.objectCount(); ++i) {
        const VexaObjectRecord &r = *segmenter.object(i);
        got << QStringLiteral("%1 %2 %3 %4 %5")
                   .arg(r[VexaObjectRecord::Top])
                   .arg(r[VexaObjectRecord::Bottom])
                   .arg(r[VexaObjectRecord::Left])
                   .arg(r[VexaObjectRecord::Right])
                   .arg(r[VexaObjectRecord::Area]);
    }
    QStringList expected;
    // Drops the first field and keeps the next five, which stand in the same order as the record
    // fields above: top, bottom, left, right, area.
    for (const QString &line : lines)
        expected << line.split(QLatin1Char(' ')).mid(1, 5).join(QLatin1Char(' '));
    // The two labellings may number the objects differently, so both lists are sorted as text
    // before they are compared.
    got.sort();
    expected.sort();
    QCOMPARE(got, expected);
    // Only the makes that report objects send them on, once per object and cube.
    const bool reports = type == 1 || type == 15;
    // The count is taken from the last cube and doubled for two, so both cubes are expected to
    // hold the same number of objects.
    QCOMPARE(found.count(), reports ? 2 * lines.size() : 0);
    QCOMPARE(camera->releasePlugin(), 0);
}

// A late first cube is start-up and not a fault: the waiting text goes through its three stages
// and is cleared when the cube comes, and no frame counts as dropped.
void TestSnapshots::waitingForTheFirstCube()
{
    QTemporaryDir dir;
    MakePrompts prompts;
    prompts.files = QStringList{dir.path()};
    auto camera = readyMake(15, dir, R"({"log": false, "width": 4, "height": 3, "bands": 2, "layout": 3,
                                         "frames": {"waitFirst": 1200}})",
                            &prompts);
    QVERIFY(camera);
    QCOMPARE(camera->initializeAcquisition(), 0);
    camera->captureTarget = 1;
    QStringList texts;
    // The colour flag is folded into the text, so that one list checks both in order.
    connect(camera.get(), &VexaAcquisition::updateSpeedDisplayText, this,
            [&texts](const QString &t, bool orange) { texts << t + (orange ? "|orange" : ""); });
    QSignalSpy dropped(camera.get(), &VexaAcquisition::framesDropped);
    connect(camera.get(), &VexaAcquisition::framesCaptured, camera.get(), &VexaAcquisition::stopAcquisition);
    camera->startAcquisition();
    // The empty entry at the end, not orange, removes the text. The list is compared whole, so a
    // repeated text would fail here.
    QCOMPARE(texts, (QStringList{"Initializing camera.|orange", "Initializing camera..|orange",
                                 "Initializing camera...|orange", ""}));
    QCOMPARE(dropped.count(), 0);
    QCOMPARE(camera->frameCounter, 1);
    QCOMPARE(camera->displayInterval, 10);
    QCOMPARE(camera->releasePlugin(), 0);
}

// The two rows lie on either side of a 15 s limit. Both get a cube in the end; only in the second
// have frames been dropped before it.
void TestSnapshots::unispectralWaitsForItsFirstCube_data()
{
    QTest::addColumn<int>("firstAfterMs");
    QTest::addColumn<bool>("drops");
    QTest::newRow("first cube after 12 s") << 12000 << false;
    QTest::newRow("no cube after 15 s") << 16000 << true;
}

void TestSnapshots::unispectralWaitsForItsFirstCube()
{
    QFETCH(int, firstAfterMs);
    QFETCH(bool, drops);
    // Camera and workbench both on a clock twenty times as fast: 12 s of start-up pass in 0.6 s.
    const double rate = 20.0;
    QTemporaryDir dir;
    auto camera =
        readyMake(7, dir,
                  QStringLiteral(R"({"log": false, "acceptCommands": true, "width": 4, "height": 3, "bands": 2,
                                               "layout": 3, "clockRate": %1, "frames": {"firstAfterMs": %2}})")
                      .arg(rate)
                      .arg(firstAfterMs)
                      .toLatin1());
    QVERIFY(camera);
    QCOMPARE(camera->initializeAcquisition(), 0);
    // Must equal the clockRate in the script. If the two clocks ran at different speeds, the
    // waiting limit would no longer fall between the two rows.
    camera->startClockRate = rate;
    camera->captureTarget = 1;
    // Every pull while waiting repeats the text; what the user sees is the sequence of changes.
    QStringList texts;
    connect(camera.get(), &VexaAcquisition::updateSpeedDisplayText, this, [&texts](const QString &t, bool orange) {
        const QString shown = t + (orange ? "|orange" : "");
        if (texts.isEmpty() || texts.last() != shown)
            texts << shown;
    });
    QStringList shown;
    connect(camera.get(), &VexaAcquisition::displayMessage, this, [&shown](const QString &s) { shown << s; });
    QSignalSpy dropped(camera.get(), &VexaAcquisition::framesDropped);
    QElapsedTimer clock;
    // Stays -1 if no cube is captured, and the timing check below then fails.
    qint64 firstCubeMs = -1;
    // The time is read before the stop, so that ending the loop is not measured with it.
    connect(camera.get(), &VexaAcquisition::framesCaptured, camera.get(), [&] {
        firstCubeMs = clock.elapsed();
        camera->stopAcquisition();
    });
    // Started right before the loop, so the time measured includes the whole wait.
    clock.start();
    camera->startAcquisition();
    QCOMPARE(texts, (QStringList{"Initializing camera.|orange", "Initializing camera..|orange",
                                 "Initializing camera...|orange", ""}));
    // Real time is scaled back to camera time: 600 ms x 20 = 12000. There is only a lower bound,
    // so a slow machine does not fail the test.
    QVERIFY2(double(firstCubeMs) * rate >= firstAfterMs, qPrintable(QString::number(firstCubeMs)));
    QCOMPARE(camera->frameCounter, 1);
    if (drops) {
        // How many drops occur depends on timing, so only their presence is checked, and that each
        // came with its own message.
        QVERIFY(dropped.count() > 0);
        QCOMPARE(shown.count(QStringLiteral("Dropped frames No cube ready")), dropped.count());
    } else {
        QCOMPARE(dropped.count(), 0);
    }
    QCOMPARE(camera->releasePlugin(), 0);
}

// The first pull fails and the second delivers, so there is exactly one drop before the cube that
// meets the target.
void TestSnapshots::siliosDropsAfterOneSecond()
{
    QTemporaryDir dir;
    auto camera = readyMake(13, dir, R"({"width": 4, "height": 3, "bands": 2, "frames": {"failAt": [0]}})");
    QVERIFY(camera);
    QCOMPARE(camera->initializeAcquisition(), 0);
    camera->captureTarget = 1;
    QStringList shown;
    connect(camera.get(), &VexaAcquisition::displayMessage, this, [&shown](const QString &s) { shown << s; });
    QSignalSpy dropped(camera.get(), &VexaAcquisition::framesDropped);
    connect(camera.get(), &VexaAcquisition::framesCaptured, camera.get(), &VexaAcquisition::stopAcquisition);
    camera->startAcquisition();
    QCOMPARE(camera->frameTimeoutMs, 1000);
    // The log shows that the timeout really reaches the plug-in's GetFrame and is not just stored
    // in the camera.
    QVERIFY(loggedCalls(dir, QStringLiteral("GetFrame ")).contains(QStringLiteral("1000")));
    QCOMPARE(dropped.count(), 1);
    QVERIFY(shown.contains(QStringLiteral("Dropped frames Frame transfer failed")));
    QCOMPARE(camera->frameCounter, 1);
    QCOMPARE(camera->releasePlugin(), 0);
}

// Rectangles are column, row, width and height on a cube of 7 x 5 pixels. The first two rows take
// columns 2 to 4 and rows 1 to 2 from either layout.
void TestSnapshots::regionReferences_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("dataType");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<int>("result");
    QTest::newRow("uint16 bip") << 1 << 1 << QRect(2, 1, 3, 2) << 0;
    QTest::newRow("uint16 bsq") << 3 << 1 << QRect(2, 1, 3, 2) << 0;
    // Cut to columns 5 and 6 and rows 3 and 4, four pixels in all.
    QTest::newRow("clipped at the far edges") << 1 << 1 << QRect(5, 3, 10, 10) << 0;
    // A negative start is moved to 0 and the size is kept, so this is the full 3 x 2 at the corner
    // and not the single pixel that overlaps.
    QTest::newRow("starting left of the cube") << 3 << 1 << QRect(-2, -1, 3, 2) << 0;
    QTest::newRow("float32 bsq") << 3 << 2 << QRect(0, 0, 2, 2) << -37405;
    QTest::newRow("outside") << 1 << 1 << QRect(9, 9, 2, 2) << -37404;
}

void TestSnapshots::regionReferences()
{
    QFETCH(int, layout);
    QFETCH(int, dataType);
    QFETCH(QRect, rect);
    QFETCH(int, result);
    // Three different sizes, so that swapped axes cannot give the right mean by chance.
    constexpr int W = 7, H = 5, B = 3;
    VexaAcqSilios camera;
    camera.bands = B;
    auto *cube = new VexaSpectralCube(dataType, layout);
    cube->width = W;
    cube->lines = H;
    cube->bands = B;
    QCOMPARE(cube->allocate(W * H * B), 0);
    // The fixed seed fills the cube with the same values on each run.
    std::mt19937 rng(9);
    for (int i = 0; i < W * H * B; ++i) {
        if (dataType == VexaTypeFloat32)
            static_cast<float *>(cube->data)[i] = float(rng() % 1000) / 8.0f;
        else
            static_cast<uint16_t *>(cube->data)[i] = uint16_t(rng() % 4096);
    }
    camera.snapshotCube = cube;
    // Never allocated: only its address is used, to see whether the reference was replaced.
    auto *keptWhite = new VexaSpectralCube(VexaTypeUInt16, VexaLayoutBIP);
    camera.correction->setWhiteReference(keptWhite);
    // Area beforehand, so that the change to point on success and no change on failure can both be
    // seen.
    camera.correction->kind = VexaCorrectionArea;
    // A marker value. A region outside the cube must leave it alone, whereas a failed extraction
    // overwrites it.
    camera.lastError = 5;
    const int r = camera.setReferenceFromRegion(true, rect.x(), rect.y(), rect.width(), rect.height(), W, H, 0);
    QCOMPARE(r, result);
    if (result != 0) {
        // Nothing changed: the kind, the reference and (outside the cube) the last error.
        QCOMPARE(camera.correction->whiteReference, keptWhite);
        QCOMPARE(int(camera.correction->kind), int(VexaCorrectionArea));
        QCOMPARE(camera.lastError, result == -37404 ? 5 : -37405);
        if (result == -37405)
            QCOMPARE(camera.lastErrorMessage, QStringLiteral("-37405: Error extracting white reference"));
        return;
    }
    QFile raw(m_settingsDir.filePath(QStringLiteral("cube.raw")));
    QVERIFY(raw.open(QIODevice::WriteOnly));
    // Written as it lies in memory; the script is told the layout and does the reordering.
    raw.write(static_cast<const char *>(cube->data), cube->sizeBytes());
    raw.close();
    // The script brings either layout to rows, columns, bands and clips the rectangle by the rules
    // above. It averages in double precision and prints nine significant digits, enough to restore
    // a float32 exactly.
    const QString out = runPython({QStringLiteral("-c"), QStringLiteral(R"(
import sys, numpy as np
w, h, b, layout, x, y, rw, rh = map(int, sys.argv[2:10])
a = np.fromfile(sys.argv[1], '<u2').astype(np.float64)
cube = a.reshape(h, w, b) if layout == 1 else a.reshape(b, h, w).transpose(1, 2, 0)
x0, y0 = max(x, 0), max(y, 0)
rw = min(rw, w - x0); rh = min(rh, h - y0)
print(' '.join('%.9g' % v for v in cube[y0:y0 + rh, x0:x0 + rw, :].mean(axis=(0, 1)).astype(np.float32)))
)"),
                                   raw.fileName(), QString::number(W), QString::number(H), QString::number(B),
                                   QString::number(layout), QString::number(rect.x()), QString::number(rect.y()),
                                   QString::number(rect.width()), QString::number(rect.height())});
    const VexaSpectralCube *white = camera.correction->whiteReference;
    QVERIFY(white && white != keptWhite);
    QCOMPARE(white->dataType, int(VexaTypeFloat32));
    // The region shrinks to a single averaged pixel, which is why the correction becomes a point
    // correction.
    QCOMPARE(white->width * white->lines, 1);
    QCOMPARE(int(camera.correction->kind), int(VexaCorrectionPoint));
    // The cube's mean multiplies the float sum by the reciprocal of the pixel count, numpy divides: they may
    // part in the last bit.
    const QStringList expected = out.trimmed().split(QLatin1Char(' '));
    // Empty output would split into one empty string, so a failed script is caught here.
    QCOMPARE(expected.size(), B);
    for (int b = 0; b < B; ++b)
        QVERIFY2(qFuzzyCompare(static_cast<const float *>(white->data)[b], expected[b].toFloat()),
                 qPrintable(expected[b]));
}

// The whole cube serves as the reference. The kind must already be area, because a cube is refused
// for a point correction, and the camera keeps a copy while the test still owns the original.
void TestSnapshots::cubeReferences()
{
    VexaAcqUnispectral camera;
    auto cube = std::make_unique<VexaSpectralCube>(VexaTypeUInt16, VexaLayoutBSQ);
    cube->width = 3;
    cube->lines = 2;
    cube->bands = 2;
    QCOMPARE(cube->allocate(12), 0);
    // Each sample holds its own index, so band 0 has 0 to 5 and band 1 has 6 to 11.
    for (int i = 0; i < 12; ++i)
        static_cast<uint16_t *>(cube->data)[i] = uint16_t(i);
    camera.correction->kind = VexaCorrectionPoint;
    QCOMPARE(camera.setReference(cube.get(), true), -1);
    QCOMPARE(camera.lastErrorMessage, QStringLiteral("-1: invalid correction type"));
    camera.correction->kind = VexaCorrectionArea;
    QCOMPARE(camera.setReference(cube.get(), false), 0);
    const VexaSpectralCube *dark = camera.correction->darkReference;
    QVERIFY(dark && dark != cube.get());
    // Brought to band-interleaved by pixel: band 0 and band 1 of each pixel side by side.
    QCOMPARE(dark->layout, int(VexaLayoutBIP));
    const uint16_t *d = static_cast<const uint16_t *>(dark->data);
    // Pixel 0 holds 0 and 6, pixel 1 holds 1 and 7: the second band lies 3 x 2 = 6 samples further
    // on in the source.
    QCOMPARE((QVector<int>{d[0], d[1], d[2], d[3]}), (QVector<int>{0, 6, 1, 7}));
}

// A QCoreApplication is enough, as the tests draw into QImages and open no window.
QTEST_GUILESS_MAIN(TestSnapshots)
#include "tst_snapshots.moc"
