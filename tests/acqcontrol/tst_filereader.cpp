// A recorded scan played through the file-reader plug-in as a line-scan camera: opened with its settings and
// files, initialised, its references prepared, and every line corrected, classified by a classifier trained on a
// project and divided into objects, against numpy's corrected cube and the offline segmentation.

#include "acqcontrol/VexaAcqFileReader.h"
#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/testkit/VexaFilePrompts.h"
#include "compute/VexaArray.h"
#include "images/VexaCorrection.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaSpectralCube.h"
#include "models/VexaClassifier.h"
#include "objects/VexaSegmenter.h"
#include "project/VexaProject.h"
#include "support/LiveSegmenter.h"
#include "vexa_paths.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <tuple>

namespace {

// The size of the scan and its references, which the files written by filereader_scan.py have to
// match: the corrected cube holds 24 * 90 * 5 = 10800 floats, a reference file 24 * 4 * 5 * 2 =
// 960 bytes.
constexpr int kWidth = 24, kLines = 90, kBands = 5, kRefLines = 4;
// A second pass over the first lines finishes the objects near the scan's end.
constexpr int kFrames = kLines + VexaSegmenter::finishPeriod + 5;
const int kEnvi = 14;

// A file that cannot be opened reads as empty, so it shows up as a failed comparison in the
// caller.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds a uint16 cube from a raw file whose samples already lie in the given layout; nothing is
// reordered, so the file and the layout must belong together.
VexaSpectralCube *reference(const QString &path, int layout)
{
    const QByteArray bytes = readAll(path);
    auto *cube = new VexaSpectralCube(VexaTypeUInt16, layout);
    cube->width = kWidth;
    cube->lines = kRefLines;
    cube->bands = kBands;
    cube->allocate(kWidth * kRefLines * kBands);
    // Only a file of exactly the expected size is copied, so that memcpy can neither read past the
    // bytes nor write past the buffer.
    if (bytes.size() == kWidth * kRefLines * kBands * 2)
        std::memcpy(cube->data, bytes.constData(), size_t(bytes.size()));
    return cube;
}

// Takes the bytes as floats in the machine's own byte order. A missing file gives an empty vector,
// which the size checks and comparisons then reject.
std::vector<float> floats(const QString &path)
{
    const QByteArray bytes = readAll(path);
    std::vector<float> v(size_t(bytes.size()) / sizeof(float));
    std::memcpy(v.data(), bytes.constData(), v.size() * sizeof(float));
    return v;
}

using Box = std::tuple<int, int, int, int, int, int>; // top, bottom, left, right, area, decision

// Tuples compare field by field from the top edge on, which gives both object lists the same
// sorted order. The id is left out, so objects are matched by place, area and decision alone.
Box boxOf(const VexaObjectRecord &r)
{
    return Box(r[VexaObjectRecord::Top], r[VexaObjectRecord::Bottom], r[VexaObjectRecord::Left],
               r[VexaObjectRecord::Right], r[VexaObjectRecord::Area], r[VexaObjectRecord::Decision]);
}

// The offline and the live segmenter both go through here, since their objects are comparable only
// under equal rules. The names stand in the order in which the project adds its classes.
void setUpSegmenter(VexaSegmenter &s)
{
    setUpLiveSegmenter(s, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")},
                       {QStringLiteral("A"), QStringLiteral("C")}, QStringLiteral("B"));
}

} // namespace

// initTestCase runs once and leaves the trained project and the offline results for the tests
// after it, which Qt Test runs in the order of their declaration. Each test builds its own camera,
// but the classifier and the settings file are shared, so settings written by one test are still
// there for the next.
class TestFileReader : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void playedScanDecidesAsOffline_data();
    void playedScanDecidesAsOffline();
    void floatScanPlaysUncorrected();
    void openingAndInitialisationFailures();

private:
    // Declared before the project so that it is destroyed after it: the project's data directory
    // is this folder.
    QTemporaryDir m_dir;
    std::unique_ptr<VexaProject> m_project;
    // The expected decisions, one byte per pixel and one row per scan line; m_offlineObjects holds
    // the objects found in them, sorted.
    QImage m_offline;
    QVector<Box> m_offlineObjects;
};

// Has the Python script write the scans and the expected arrays, trains the classifier, then
// computes the decisions and objects that the live loop has to reproduce. A failure in here makes
// Qt Test skip the other tests.
void TestFileReader::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral(VEXA_TEST_DIR "/oracle/filereader_scan.py"), m_dir.path()});
    QVERIFY(py.waitForFinished(60000));
    // A script that finished may still have failed, so the exit code is checked apart from the
    // waiting, with its error output as the message.
    QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
    // Set before the project and the cameras exist, so that whatever they read or write under
    // iniPath stays in the temporary folder.
    qApp->setProperty("iniPath", m_dir.filePath(QStringLiteral("vexa.ini")));

    // The classifier comes from a project trained on a reflectance scene of the three classes.
    m_project.reset(new VexaProject(kEnvi));
    VexaProject &p = *m_project;
    p.dataDir = m_dir.path();
    p.trainingAlgorithm = 2;
    // The colour index is the number of classes so far, so A, B and C get the default colours 0, 1
    // and 2.
    for (const char *c : {"A", "B", "C"})
        QCOMPARE(p.addClass(c, VexaProject::defaultClassColor(p.classNames.size(), 255)), 0);
    QCOMPARE(p.addImage(QStringLiteral("train")), 0);
    QImage labels(30, 20, QImage::Format_Indexed8);
    // Three vertical stripes, ten pixels wide: x = 0 to 9 gives label 1, 10 to 19 gives 2 and 20
    // to 29 gives 3. No pixel gets 0.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            labels.scanLine(y)[x] = uchar(x / 10 + 1);
    p.setImageLabelImage(0, labels);
    QVERIFY(p.loadCurrentCube(0));
    p.updateImageDataSet(0, labels);
    QVERIFY(p.trainClassifier(false));
    QVERIFY(p.classifier);
    p.classifier->cloneToBackend();

    // Offline: execute + decide on numpy's corrected cube, then the whole decision image segmented at once.
    const std::vector<float> corrected = floats(m_dir.filePath(QStringLiteral("corrected.f32")));
    QCOMPARE(int(corrected.size()), kWidth * kLines * kBands);
    // Bands are the first dimension, so this is 5 values for each of 24 * 90 = 2160 pixels.
    const vx::Array pixels(vx::Dims(kBands, int64_t(kWidth) * kLines), corrected.data());
    const vx::Array S = p.classifier->executeMatrix(pixels, kWidth, kLines);
    std::unique_ptr<QImage> decisions(p.classifier->decideMatrix(nullptr, QString(), kWidth, kLines, S));
    QVERIFY(decisions);
    m_offline = QImage(kWidth, kLines, QImage::Format_Grayscale8);
    QSet<int> seen;
    for (int y = 0; y < kLines; ++y) {
        // Copied row by row because QImage may pad its rows; only the first kWidth bytes are
        // decisions.
        std::memcpy(m_offline.scanLine(y), decisions->constScanLine(y), kWidth);
        for (int x = 0; x < kWidth; ++x)
            seen << decisions->constScanLine(y)[x];
    }
    // All three classes must occur, otherwise a classifier that always gives the same answer could
    // pass the comparison with the live loop.
    QCOMPARE(seen.size(), 3);
    VexaSegmenter whole;
    setUpSegmenter(whole);
    QCOMPARE(whole.labelImageEachForeground(m_offline), 0);
    for (int i = 0; i < whole.objectCount(); ++i)
        m_offlineObjects << boxOf(*whole.object(i));
    std::sort(m_offlineObjects.begin(), m_offlineObjects.end());
    // Guards the object comparison in the same way: two empty or nearly empty lists would agree
    // without showing much.
    QVERIFY(m_offlineObjects.size() >= 6);
}

void TestFileReader::playedScanDecidesAsOffline_data()
{
    // interleave is the prefix of the file names, layout is what the camera must report for them,
    // and targetSignals is how often classifierTargetDetected has to come in the whole run.
    QTest::addColumn<QString>("interleave");
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("targetSignals");
    // Band-interleaved lines reach the loop pixels first and may raise the target; pixel-interleaved ones are
    // classified bands first, untiled, without the target count.
    QTest::newRow("BIL") << "bil" << int(VexaLayoutBIL) << 1;
    QTest::newRow("BIP") << "bip" << int(VexaLayoutBIP) << 0;
}

// Plays the scan through the whole live loop and compares each stage with its offline counterpart:
// settings, frame format, prepared references, decisions, objects and finally a captured
// reference.
void TestFileReader::playedScanDecidesAsOffline()
{
    QFETCH(QString, interleave);
    QFETCH(int, layout);
    QFETCH(int, targetSignals);
    {
        // The inner scope destroys the QSettings object, which writes the file before the camera
        // reads it.
        QSettings ini(qApp->property("iniPath").toString(), QSettings::IniFormat);
        // Removes what the previous data row's camera wrote back, so that the preloadCubes and
        // resetOnStart values checked below must come from this opening.
        ini.clear();
        ini.setValue(QStringLiteral("acq_FileReader/timed"), false); // as fast as lines are asked for
    }

    VexaFilePrompts prompts;
    prompts.files << m_dir.filePath(interleave + QStringLiteral("_scan.hdr"));
    VexaAcqFileReader camera;
    camera.prompts = &prompts;
    // Connected before the device is opened, because the first message is sent during the opening.
    QSignalSpy messages(&camera, &VexaAcquisition::displayMessage);
    QCOMPARE(camera.loadPlugin(QStringLiteral(VEXAACQ_PLUGIN_DIR "/vexaacq_filereader_player.so"), QString()), 0);
    QCOMPARE(camera.openDevice(), 0);
    QVERIFY(camera.deviceOpen);
    QCOMPARE(prompts.asked, QStringList{QStringLiteral("Select image file(s)|ENVI scans (*.hdr)")});
    QCOMPARE(messages.first().first().toString(), QStringLiteral("opening device 0..."));
    {
        // The values read are written back under their keys.
        QSettings ini(qApp->property("iniPath").toString(), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("acq_FileReader/preloadCubes")).toString(), QStringLiteral("true"));
        QCOMPARE(ini.value(QStringLiteral("acq_FileReader/resetOnStart")).toString(), QStringLiteral("true"));
        QCOMPARE(ini.value(QStringLiteral("acq_FileReader/timed")).toString(), QStringLiteral("false"));
    }
    QCOMPARE(camera.initializeAcquisition(), 0);
    QVERIFY(camera.initialized);
    QCOMPARE(camera.width, kWidth);
    QCOMPARE(camera.bands, kBands);
    QCOMPARE(camera.pixelFormat, 2);
    QCOMPARE(camera.frameLayout, layout);
    QCOMPARE(camera.saturationLevel, -1); // the player reports none
    QVERIFY(camera.wavelengths);
    QCOMPARE(*camera.wavelengths, QVector<double>({450.0, 550.0, 650.0, 750.0, 850.0}));

    camera.correction->kind = VexaCorrectionLine;
    camera.correction->setWhiteReference(reference(m_dir.filePath(interleave + QStringLiteral("_white.raw")), layout));
    camera.correction->setDarkReference(reference(m_dir.filePath(interleave + QStringLiteral("_dark.raw")), layout));
    QCOMPARE(camera.prepareCorrection(), 0);
    QVERIFY(camera.correctionPrepared);
    // The first dimension follows the layout: 5 bands for pixel-interleaved frames, 24 pixels
    // otherwise.
    QCOMPARE(camera.darkReference.dims(0), layout == VexaLayoutBIP ? kBands : kWidth);
    QCOMPARE(camera.darkReference.host<float>(), floats(m_dir.filePath(interleave + QStringLiteral("_dark.f32"))));
    // Compared with the gain file, not the white file: after preparation whiteReference no longer
    // holds the samples that were handed in. Both comparisons are exact, without a tolerance.
    QCOMPARE(camera.whiteReference.host<float>(), floats(m_dir.filePath(interleave + QStringLiteral("_gain.f32"))));

    VexaClassifier *classifier = m_project->classifier;
    VexaSegmenter segmenter;
    setUpSegmenter(segmenter);
    QCOMPARE(segmenter.initSession(true, kWidth, 0), 0);
    camera.liveLines = kFrames;
    // Twice kFrames rows, because the loop writes each line at row n and again at n + kFrames;
    // both copies are checked below.
    QImage decisions(kWidth, 2 * kFrames, QImage::Format_Indexed8), objects = decisions;
    // No decision of the three classes is 99, so a row that was never written cannot pass for a
    // correct one.
    decisions.fill(99);
    objects.fill(0);
    camera.decisionImage = &decisions;
    camera.objectImage = &objects;
    camera.classifier = classifier;
    camera.classifierReady = camera.applyClassifier = camera.applyCorrection = true;
    camera.countTargetDecision = true;
    camera.targetDecision = 0;
    camera.segmenter = &segmenter;
    camera.objectSegmentationAvailable = camera.objectSegmentationOn = true;
    camera.emitObjectText = true;

    QVector<Box> live;
    QSet<int> ids;
    // The signal carries the id, and the full record is looked up in the segmenter while the
    // signal is being handled. A failing QVERIFY leaves only the lambda, but Qt Test still records
    // the failure, so an object reported twice is noticed.
    connect(&camera, qOverload<int, int, int, int, int, int, int, QVector<float>>(&VexaAcquisition::objectFound), this,
            [&](int id, int, int, int, int, int, int, QVector<float>) {
                QVERIFY(!ids.contains(id));
                ids << id;
                for (int i = 0; i < segmenter.objectCount(); ++i)
                    if (segmenter.object(i)->values[VexaObjectRecord::Id] == id)
                        live << boxOf(*segmenter.object(i));
            });
    // startAcquisition returns only once the loop has stopped, so the stop has to come from a
    // signal sent within the loop.
    connect(&camera, &VexaAcquisition::frameProcessed, &camera, [&camera] {
        if (camera.frameCounter == kFrames)
            camera.stopAcquisition();
    });
    QSignalSpy target(&camera, &VexaAcquisition::classifierTargetDetected);
    QSignalSpy micro(&camera, &VexaAcquisition::updateSpeedDisplayCameraEach10FramesMicro);
    QSignalSpy milli(&camera, &VexaAcquisition::updateSpeedDisplayCameraEach10Frames);
    camera.startAcquisition();
    QCOMPARE(camera.frameCounter, kFrames);

    for (int n = 0; n < kFrames; ++n) {
        // The scan starts over after its last line, so frame 90 is expected to equal offline row
        // 0, frame 91 row 1, and so on.
        const uchar *expected = m_offline.constScanLine(n % kLines);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(decisions.constScanLine(n)), kWidth),
                 QByteArray(reinterpret_cast<const char *>(expected), kWidth));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(decisions.constScanLine(n + kFrames)), kWidth),
                 QByteArray(reinterpret_cast<const char *>(expected), kWidth));
    }
    // Objects of the first pass: those of the whole decision image, each once.
    QVector<Box> firstPass;
    for (const Box &b : live)
        if (std::get<0>(b) < kLines)
            firstPass << b;
    // Live objects arrive in the order in which they are reported, so they are sorted like the
    // offline list before the comparison.
    std::sort(firstPass.begin(), firstPass.end());
    QCOMPARE(firstPass, m_offlineObjects);
    QCOMPARE(target.count(), targetSignals);
    // Integer division: one signal for each full ten frames. The variant in milliseconds must stay
    // silent, so a speed is never reported in both units.
    QCOMPARE(micro.count(), kFrames / 10);
    QCOMPARE(milli.count(), 0);

    // A reference captured from the scan's first lines keeps its type and layout and is their truncated mean.
    camera.refFrameCount = 4;
    // With false the dark reference is recorded, as the next line shows. Four frames become one
    // line: samples 100, 101, 101 and 101 have the mean 100.75 and are stored as 100.
    QCOMPARE(camera.recordReference(false), 0);
    const VexaSpectralCube *captured = camera.correction->darkReference;
    QCOMPARE(captured->dataType, int(VexaTypeUInt16));
    QCOMPARE(captured->layout, layout);
    QCOMPARE(captured->lines, 1);
    QCOMPARE(QByteArray(static_cast<const char *>(captured->data), int(captured->sizeBytes())),
             readAll(m_dir.filePath(interleave + QStringLiteral("_capture.u16"))));
    QCOMPARE(camera.releasePlugin(), 0);
}

void TestFileReader::floatScanPlaysUncorrected()
{
    // The float32 training scene played without a correction: float frames classified as they come. A uint16 scan
    // of the same frame size plays first, so the float frames need a frame array of their own type, not the one
    // the run before left of the same shape.
    const int W = 30, H = 20;
    VexaFilePrompts prompts;
    prompts.files << m_dir.filePath(QStringLiteral("train16.hdr"));
    VexaAcqFileReader camera;
    camera.prompts = &prompts;
    QCOMPARE(camera.loadPlugin(QStringLiteral(VEXAACQ_PLUGIN_DIR "/vexaacq_filereader_player.so"), QString()), 0);
    QCOMPARE(camera.openDevice(), 0);
    QCOMPARE(camera.initializeAcquisition(), 0);
    // Makes sure that the first scan is not a float one; otherwise the change of sample type
    // between the two runs would not be tested.
    QVERIFY(camera.pixelFormat != 3);
    camera.correction->kind = VexaCorrectionNone;
    // Captured by reference, so the one connection serves both runs: it stops the first after 3
    // frames and, once stopAt is raised, the second after 20.
    int stopAt = 3;
    connect(&camera, &VexaAcquisition::frameProcessed, &camera, [&camera, &stopAt] {
        if (camera.frameCounter == stopAt)
            camera.stopAcquisition();
    });
    camera.startAcquisition();
    QCOMPARE(camera.frameCounter, stopAt);
    // The same camera and plug-in go on to the second scan; only the device is closed and opened
    // again, with the new file in the prompt's list.
    QCOMPARE(camera.closeDevice(), 0);
    prompts.files = QStringList{m_dir.filePath(QStringLiteral("train.hdr"))};
    QCOMPARE(camera.openDevice(), 0);
    QCOMPARE(camera.initializeAcquisition(), 0);
    QCOMPARE(camera.pixelFormat, 3);
    VexaClassifier *classifier = m_project->classifier;
    camera.liveLines = H;
    // Both images have the doubled height that the loop writes to. band is copied before the fill,
    // so the 99 goes into the decisions only.
    QImage decisions(W, 2 * H, QImage::Format_Indexed8), band = decisions;
    decisions.fill(99);
    camera.decisionImage = &decisions;
    camera.rawImage = &band;
    // The value shown at full brightness: 0.2 becomes 0.2 / 0.5 * 255 = 102, and a noise of 0.012
    // shifts that by about 6, within the tolerance of 10 used below.
    camera.maxRawDisplayValue = 0.5f;
    camera.rawBand = 1;
    camera.classifier = classifier;
    camera.classifierReady = camera.applyClassifier = true;
    stopAt = H;
    camera.startAcquisition();
    QCOMPARE(camera.frameCounter, H);

    const std::vector<float> pixels = floats(m_dir.filePath(QStringLiteral("train_pixels.f32")));
    QCOMPARE(int(pixels.size()), W * H * kBands);
    const vx::Array S = classifier->executeMatrix(vx::Array(vx::Dims(kBands, int64_t(W) * H), pixels.data()), W, H);
    std::unique_ptr<QImage> offline(classifier->decideMatrix(nullptr, QString(), W, H, S));
    // Compares W bytes per row, as QImage pads rows of 30 pixels to 32 bytes and the padding has
    // no defined content.
    for (int y = 0; y < H; ++y)
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(decisions.constScanLine(y)), W),
                 QByteArray(reinterpret_cast<const char *>(offline->constScanLine(y)), W));
    // The raw band view scales reflectances too: 0.2 of class A's band 1 against 0.5 is about 102 (noise 0.012).
    QVERIFY(std::abs(int(band.constScanLine(3)[2]) - 102) <= 10);
    QCOMPARE(camera.releasePlugin(), 0);
}

// Takes one camera through a chain of refusals. Each must give its code and its message, the code
// being part of the text, and must leave the camera fit for the next step.
void TestFileReader::openingAndInitialisationFailures()
{
    VexaFilePrompts prompts;
    VexaAcqFileReader camera;
    camera.prompts = &prompts;
    QCOMPARE(camera.loadPlugin(QStringLiteral(VEXAACQ_PLUGIN_DIR "/vexaacq_filereader_player.so"), QString()), 0);
    // A cancelled file dialog sends an empty list, which the player refuses.
    QCOMPARE(camera.openDevice(), -14);
    QCOMPARE(camera.lastErrorMessage, QStringLiteral("-14: No files given"));
    QVERIFY(!camera.deviceOpen);

    // Snapshot files opened by the line-scan reader: the player is told the camera is a snapshot one.
    prompts.files << m_dir.filePath(QStringLiteral("bil_scan.hdr"));
    camera.isSnapshot = true;
    // Opening succeeds in spite of the mismatch; the refusal comes only with the initialisation.
    QCOMPARE(camera.openDevice(), 0);
    QCOMPARE(camera.initializeAcquisition(), -1);
    QCOMPARE(camera.lastErrorMessage, QStringLiteral("-1: Please use the \"File Reader (Snapshot)\" for snapshots"));
    QVERIFY(!camera.initialized);

    // References that do not fit the frames, or of the wrong sample type, are refused before anything is built.
    camera.isSnapshot = false;
    // The device is opened again without a closeDevice after the failed initialisation, and the
    // file list still holds the same scan.
    QCOMPARE(camera.openDevice(), 0);
    QCOMPARE(camera.initializeAcquisition(), 0);
    camera.correction->setWhiteReference(reference(m_dir.filePath(QStringLiteral("bil_white.raw")), VexaLayoutBIL));
    // A missing reference and one that does not fit share the code -37107, so the message has to
    // be compared as well.
    QCOMPARE(camera.prepareCorrection(), -37107);
    QCOMPARE(camera.lastErrorMessage, QStringLiteral("-37107: Dark reference missing"));
    auto *narrow = reference(m_dir.filePath(QStringLiteral("bil_dark.raw")), VexaLayoutBIL);
    // Only the stated width changes, to 23 against frames of 24; the buffer keeps its full size.
    narrow->width = kWidth - 1;
    camera.correction->setDarkReference(narrow);
    QCOMPARE(camera.prepareCorrection(), -37107);
    QCOMPARE(camera.lastErrorMessage, QStringLiteral("-37107: References do not fit frames of 24 x 5"));
    auto *floatWhite = new VexaSpectralCube(VexaTypeFloat32, VexaLayoutBIL);
    floatWhite->width = kWidth;
    floatWhite->lines = 1;
    floatWhite->bands = kBands;
    floatWhite->allocate(kWidth * kBands);
    camera.correction->setWhiteReference(floatWhite);
    // The narrow dark reference is still set, so getting -37108 here and not -37107 shows that the
    // white reference's sample type is checked before the fit of the dark one.
    QCOMPARE(camera.prepareCorrection(), -37108);
    QCOMPARE(camera.lastErrorMessage, QStringLiteral("-37108: White reference expected to have uint16 data type"));
    QVERIFY(!camera.correctionPrepared);

    // Closing forgets the frame buffer and the wavelengths, so the next initialisation reads them again.
    QVERIFY(camera.wavelengths);
    QCOMPARE(camera.closeDevice(), 0);
    QVERIFY(!camera.wavelengths);
    QVERIFY(camera.frameBuffer.empty());
    QCOMPARE(camera.releasePlugin(), 0);
}

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestFileReader)
#include "tst_filereader.moc"
