// The loop's model path against the offline path: live lines corrected, classified and divided into objects must
// give the decisions of execute + decide on the corrected frames and the objects of a whole-image segmentation.

#include "acqcontrol/VexaAcqLineScan.h"
#include "acquisition/VexaAcqPluginApi.h"
#include "acquisition/VexaAcqPluginFamily.h"
#include "compute/VexaArrayOps.h"
#include "compute/VexaFusedOps.h"
#include "data/VexaDataSet.h"
#include "images/VexaCorrection.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaSpectralCube.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM9.h"
#include "models/VexaClassifier.h"
#include "models/VexaRegressor.h"
#include "objects/VexaSegmenter.h"
#include "support/GaussianClassifier.h"
#include "support/LiveSegmenter.h"
#include "support/SimLineCamera.h"
#include "vexa_paths.h"

#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <tuple>

namespace {

constexpr int kWidth = 16, kBands = 4, kFrames = 120, kLines = 200;
constexpr uint16_t kWhite = 200, kDark = 10;

// The simulated ramp camera of the tests, opened and initialised.
void bringUp(SimLineCamera &camera, const QTemporaryDir &dir)
{
    QFile script(dir.filePath(QStringLiteral("vexaacq_sim.json")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral(R"({"width": %1, "bands": %2})").arg(kWidth).arg(kBands).toUtf8());
    script.close();
    QCOMPARE(camera.loadPlugin(QStringLiteral(VEXAACQ_PLUGIN_DIR "/vexaacq_ebus_sim.so"), dir.path()), 0);
    QCOMPARE(camera.pluginApi->OpenDeviceFn()(camera.pluginHandle, 0), 0);
    QCOMPARE(camera.initializeAcquisition(), 0);
}

VexaSpectralCube *lineReference(uint16_t value)
{
    auto *cube = new VexaSpectralCube(VexaTypeUInt16, VexaLayoutBIL);
    cube->width = kWidth;
    cube->lines = 1;
    cube->bands = kBands;
    cube->allocate(kWidth * kBands);
    std::fill_n(static_cast<uint16_t *>(cube->data), kWidth * kBands, value);
    return cube;
}

// The simulated ramp, sample (frame + 31 band + x), corrected as the references say.
float corrected(int raw, float gain, float dark = kDark)
{
    return (float(raw) - dark) * gain;
}

// Four Gaussian classes along the ramp's path in corrected space, foreground and background in turn; trained
// directly or through a projection to that many dimensions.
std::unique_ptr<VexaClassifier> trainedClassifier(float gain, int projected = 0)
{
    return gaussianClassifier(
        kBands, 4.0f * gain, [gain](int c, int b) { return corrected(20 + 30 * c + 31 * b, gain); }, QStringList(),
        projected);
}

using Box = std::tuple<int, int, int, int, int, int, int>; // id, top, bottom, left, right, area, decision

Box boxOf(const VexaObjectRecord &r)
{
    return Box(r[VexaObjectRecord::Id], r[VexaObjectRecord::Top], r[VexaObjectRecord::Bottom],
               r[VexaObjectRecord::Left], r[VexaObjectRecord::Right], r[VexaObjectRecord::Area],
               r[VexaObjectRecord::Decision]);
}

void setUpSegmenter(VexaSegmenter &s)
{
    setUpLiveSegmenter(s, {QStringLiteral("c0"), QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3")},
                       {QStringLiteral("c0"), QStringLiteral("c2")}, QStringLiteral("c1"));
}

// Line references of kWhite and kDark prepared on the camera; the gain they give.
float prepareReferences(SimLineCamera &camera)
{
    camera.correction->setWhiteReference(lineReference(kWhite));
    camera.correction->setDarkReference(lineReference(kDark));
    if (camera.prepareCorrection() != 0)
        return 0.0f;
    return camera.whiteReference.constData<float>()[0];
}

// The offline path: the frames the loop saw (kFrames from frame `first` on), corrected, through execute + decide
// as one image.
std::unique_ptr<QImage> offlineDecisions(VexaClassifier &classifier, float gain, int first = 0, float dark = kDark)
{
    const int64_t P = int64_t(kWidth) * kFrames;
    std::vector<float> pixels(size_t(P) * kBands); // bands first, one column per pixel
    for (int n = 0; n < kFrames; ++n)
        for (int x = 0; x < kWidth; ++x)
            for (int b = 0; b < kBands; ++b)
                pixels[size_t((n * kWidth + x) * kBands + b)] = corrected(first + n + 31 * b + x, gain, dark);
    const vx::Array S = classifier.executeMatrix(vx::Array(vx::Dims(kBands, P), pixels.data()), kWidth, kFrames);
    return std::unique_ptr<QImage>(classifier.decideMatrix(nullptr, QString(), kWidth, kFrames, S));
}

} // namespace

class TestLiveModels : public QObject {
    Q_OBJECT
private slots:
    void correctedLinesDecideAsOffline();
    void uncorrectableFramesGiveNoDecisions();
    void regressionObjectsAsOffline();
    void referencesTakenAgainReachTheNextStart_data();
    void referencesTakenAgainReachTheNextStart();
    void bandsChosenAgainReachTheNextStart();
};

void TestLiveModels::correctedLinesDecideAsOffline()
{
    QTemporaryDir dir;
    SimLineCamera camera;
    bringUp(camera, dir);
    if (QTest::currentTestFailed())
        return;

    const float gain = prepareReferences(camera);
    QCOMPARE(gain, camera.correction->whiteLevel / float(kWhite - kDark));

    const auto classifier = trainedClassifier(gain);
    VexaSegmenter segmenter;
    setUpSegmenter(segmenter);
    QCOMPARE(segmenter.initSession(true, kWidth, 0), 0);

    camera.liveLines = kLines;
    QImage decisions(kWidth, 2 * kLines, QImage::Format_Indexed8), objects = decisions;
    decisions.fill(99);
    objects.fill(0);
    camera.decisionImage = &decisions;
    camera.objectImage = &objects;
    camera.classifier = classifier.get();
    camera.classifierReady = camera.applyClassifier = camera.applyCorrection = true;
    camera.segmenter = &segmenter;
    camera.objectSegmentationAvailable = camera.objectSegmentationOn = true;
    camera.emitObjectText = true;

    QVector<Box> live;
    QStringList texts;
    connect(&camera, &VexaAcquisition::objectDetected, this, [&texts](const QString &t) { texts << t; });
    connect(&camera, qOverload<int, int, int, int, int, int, int, QVector<float>>(&VexaAcquisition::objectFound), this,
            [&live, &segmenter](int id, int, int, int, int, int, int, QVector<float>) {
                for (int i = 0; i < segmenter.objectCount(); ++i)
                    if (segmenter.object(i)->values[VexaObjectRecord::Id] == id)
                        live << boxOf(*segmenter.object(i));
            });
    connect(&camera, &VexaAcquisition::frameProcessed, &camera, [&camera] {
        if (camera.frameCounter == kFrames)
            camera.stopAcquisition();
    });
    camera.startAcquisition();
    QCOMPARE(camera.frameCounter, kFrames);

    const std::unique_ptr<QImage> offline = offlineDecisions(*classifier, gain);
    QSet<int> seen;
    for (int n = 0; n < kFrames; ++n) {
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(decisions.constScanLine(n)), kWidth),
                 QByteArray(reinterpret_cast<const char *>(offline->constScanLine(n)), kWidth));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(decisions.constScanLine(n + kLines)), kWidth),
                 QByteArray(reinterpret_cast<const char *>(offline->constScanLine(n)), kWidth));
        for (int x = 0; x < kWidth; ++x)
            seen << offline->constScanLine(n)[x];
    }
    QCOMPARE(seen.size(), 4);

    // Offline objects of the whole decision image; the live stream reports those finished before its end, once.
    VexaSegmenter whole;
    setUpSegmenter(whole);
    QImage image(kWidth, kFrames, QImage::Format_Grayscale8);
    for (int n = 0; n < kFrames; ++n)
        std::memcpy(image.scanLine(n), offline->constScanLine(n), kWidth);
    QCOMPARE(whole.labelImageEachForeground(image), 0);
    QVector<Box> expected;
    for (int i = 0; i < whole.objectCount(); ++i)
        if (whole.object(i)->values[VexaObjectRecord::Bottom] < kFrames - 1 - VexaSegmenter::finishPeriod)
            expected << boxOf(*whole.object(i));
    QVERIFY(expected.size() >= 2);
    auto withoutId = [](QVector<Box> v) {
        for (Box &b : v)
            std::get<0>(b) = 0;
        std::sort(v.begin(), v.end());
        return v;
    };
    QVector<Box> liveFinished;
    for (const Box &b : live)
        if (std::get<2>(b) < kFrames - 1 - VexaSegmenter::finishPeriod)
            liveFinished << b;
    QCOMPARE(withoutId(liveFinished), withoutId(expected));
    QSet<int> ids;
    for (const Box &b : live)
        ids << std::get<0>(b);
    QCOMPARE(ids.size(), live.size());
    QCOMPARE(texts.size() > 0, true);
    QVERIFY(texts.first().startsWith(QStringLiteral("object ")));
    int area = 0;
    for (const Box &b : live)
        area += std::get<5>(b);
    QCOMPARE(camera.totalObjectArea, area);
    QCOMPARE(camera.releasePlugin(), 0);
}

void TestLiveModels::uncorrectableFramesGiveNoDecisions()
{
    QTemporaryDir dir;
    SimLineCamera camera;
    bringUp(camera, dir);
    if (QTest::currentTestFailed())
        return;
    const auto classifier = trainedClassifier(0.005f);
    camera.liveLines = 10;
    QImage decisions(kWidth, 20, QImage::Format_Indexed8), band = decisions;
    decisions.fill(99);
    band.fill(99);
    camera.decisionImage = &decisions;
    camera.rawImage = &band;
    camera.maxRawDisplayValue = 100.0f;
    camera.classifier = classifier.get();
    camera.classifierReady = camera.applyClassifier = true;
    camera.countTargetDecision = true;
    QSignalSpy target(&camera, &VexaAcquisition::classifierTargetDetected);
    // Line references are asked for but none were prepared: frames run, nothing is decided; with the correction
    // switched on the band view is not drawn either.
    for (bool apply : {false, true}) {
        camera.applyCorrection = apply;
        connect(&camera, &VexaAcquisition::frameProcessed, &camera, [&camera] {
            if (camera.frameCounter == 3)
                camera.stopAcquisition();
        });
        camera.startAcquisition();
        QCOMPARE(camera.frameCounter, 3);
        QCOMPARE(int(decisions.constScanLine(0)[0]), 99);
        QCOMPARE(int(band.constScanLine(0)[0]) != 99, !apply);
        band.fill(99);
        camera.disconnect(&camera);
    }
    QCOMPARE(target.count(), 0);

    // A classifier of another band count keeps the camera from starting, applied or not.
    camera.applyClassifier = false;
    classifier->sourceBandCount = kBands + 1;
    QSignalSpy messages(&camera, &VexaAcquisition::displayMessage);
    camera.startAcquisition();
    QVERIFY(!camera.acquiring);
    QCOMPARE(messages.count(), 1);
    QVERIFY(messages[0][0].toString().contains(QStringLiteral("(Camera.Image.Height=4) is different from the "
                                                              "expected band count in the classifier (5)")));
    QCOMPARE(camera.releasePlugin(), 0);
}

void TestLiveModels::regressionObjectsAsOffline()
{
    // A regressor that predicts the first corrected band: the live objects of the target class carry the mean of
    // their pixels' predictions, as a whole-image segmentation of the offline decisions and predictions gives.
    QTemporaryDir dir;
    SimLineCamera camera;
    bringUp(camera, dir);
    if (QTest::currentTestFailed())
        return;
    const float gain = prepareReferences(camera);
    QVERIFY(gain > 0.0f);
    const auto classifier = trainedClassifier(gain);
    VexaRegressor regressor;
    regressor.setRegVarList({QStringLiteral("first band")});
    regressor.scaling = new VexaAFPipelineM9();
    regressor.scaling->inputCount = regressor.scaling->outputCount = kBands;
    regressor.scaling->mean = vx::constant(0.0, vx::Dims(kBands, 1));
    regressor.scaling->scale = vx::constant(1.0, vx::Dims(kBands, 1));
    regressor.model = new VexaAFPipelineM1();
    regressor.model->inputCount = kBands;
    regressor.model->outputCount = 1;
    const float W[kBands] = {1.0f, 0.0f, 0.0f, 0.0f}, b[] = {0.0f};
    regressor.model->weights = vx::Array(vx::Dims(kBands, 1), W);
    regressor.model->offsets = vx::Array(vx::Dims(1, 1), b);
    regressor.cloneToBackend();

    VexaSegmenter segmenter;
    setUpSegmenter(segmenter);
    QCOMPARE(segmenter.initSession(true, kWidth, 1), 0);
    camera.liveLines = kLines;
    QImage decisions(kWidth, 2 * kLines, QImage::Format_Indexed8), objects = decisions;
    decisions.fill(99);
    camera.decisionImage = &decisions;
    camera.objectImage = &objects;
    camera.regressionImage = new QImage(decisions.copy()); // the camera's own
    camera.classifier = classifier.get();
    camera.classifierReady = camera.applyClassifier = camera.applyCorrection = true;
    camera.regressor = &regressor;
    camera.hasRegressor = true;
    camera.setVisualizeRegressionOutput(true);
    camera.foregroundDecision = 0;
    camera.regressionRange[0] = 0.0f;
    camera.regressionRange[1] = 1.0f;
    camera.segmenter = &segmenter;
    camera.objectSegmentationAvailable = camera.objectSegmentationOn = true;

    QMap<int, QVector<float>> live; // values by box top, left
    QStringList texts;
    connect(&camera, &VexaAcquisition::displayMessage, this, [&texts](const QString &t) {
        if (t.startsWith(QStringLiteral("object ")))
            texts << t;
    });
    connect(
        &camera, qOverload<int, int, int, int, int, int, int, QVector<float>>(&VexaAcquisition::objectFound), this,
        [&live](int, int, int, int x, int y, int, int, QVector<float> values) { live.insert(y * kWidth + x, values); });
    connect(&camera, &VexaAcquisition::frameProcessed, &camera, [&camera] {
        if (camera.frameCounter == kFrames)
            camera.stopAcquisition();
    });
    camera.startAcquisition();
    QCOMPARE(camera.frameCounter, kFrames);

    std::vector<float> predictions(size_t(kWidth) * kFrames);
    for (int n = 0; n < kFrames; ++n)
        for (int x = 0; x < kWidth; ++x)
            predictions[size_t(n * kWidth + x)] = corrected(n + x, gain);
    const std::unique_ptr<QImage> offline = offlineDecisions(*classifier, gain);
    QImage image(kWidth, kFrames, QImage::Format_Grayscale8), labels = image;
    for (int n = 0; n < kFrames; ++n)
        std::memcpy(image.scanLine(n), offline->constScanLine(n), kWidth);
    VexaSegmenter whole;
    setUpSegmenter(whole);
    QCOMPARE(whole.segmentWithRegression(1, image, &labels, predictions.data(), VexaObjOutputDecisions, false), 0);
    int compared = 0;
    for (int i = 0; i < whole.objectCount(); ++i) {
        const VexaObjectRecord &o = *whole.object(i);
        if (o[VexaObjectRecord::Bottom] >= kFrames - 1 - VexaSegmenter::finishPeriod)
            continue;
        const int key = o[VexaObjectRecord::Top] * kWidth + o[VexaObjectRecord::Left];
        QVERIFY2(live.contains(key), "an offline object was not reported live");
        QCOMPARE(live[key].size(), 1);
        QCOMPARE(live[key][0], whole.objectValues.data()[i]);
        ++compared;
    }
    QVERIFY(compared >= 1);
    QVERIFY(!texts.isEmpty());
    QVERIFY(texts.first().contains(QRegularExpression(QStringLiteral("regOutput=-?\\d+\\.\\d{6}$"))));
    QCOMPARE(camera.releasePlugin(), 0);
}

void TestLiveModels::referencesTakenAgainReachTheNextStart_data()
{
    QTest::addColumn<int>("projected");
    QTest::newRow("frames corrected from the selected references") << 0;
    // On the vector paths the projection corrects the counts from the packed references as it reads them.
    QTest::newRow("corrected as projected") << 3;
}

void TestLiveModels::referencesTakenAgainReachTheNextStart()
{
    // A dark reference taken again between two runs, 30 counts higher (about one class step of the ramp): the
    // second run decides by it, not by what the first run selected and packed of the old references.
    QFETCH(int, projected);
    QTemporaryDir dir;
    SimLineCamera camera;
    bringUp(camera, dir);
    if (QTest::currentTestFailed())
        return;
    const float gain = prepareReferences(camera);
    const auto classifier = trainedClassifier(gain, projected);
    camera.liveLines = kLines;
    QImage decisions(kWidth, 2 * kLines, QImage::Format_Indexed8);
    camera.decisionImage = &decisions;
    camera.classifier = classifier.get();
    camera.classifierReady = camera.applyClassifier = camera.applyCorrection = true;
    // Runs short enough that the second one's ramp still crosses the classes.
    constexpr int run = 40;
    connect(&camera, &VexaAcquisition::frameProcessed, &camera, [&camera] {
        if (camera.frameCounter == run)
            camera.stopAcquisition();
    });
    auto decidedAs = [&decisions](const QImage &offline) {
        for (int n = 0; n < run; ++n)
            if (std::memcmp(decisions.constScanLine(n), offline.constScanLine(n), kWidth) != 0)
                return false;
        return true;
    };
    camera.startAcquisition();
    QVERIFY(decidedAs(*offlineDecisions(*classifier, gain)));

    const float dark = kDark + 30;
    camera.correction->setDarkReference(lineReference(uint16_t(dark)));
    QCOMPARE(camera.prepareCorrection(), 0);
    const float newGain = camera.whiteReference.constData<float>()[0];
    QCOMPARE(newGain, camera.correction->whiteLevel / (float(kWhite) - dark));
    decisions.fill(99);
    camera.startAcquisition(); // the simulated ramp goes on from frame `run`
    QCOMPARE(camera.frameCounter, run);
    QVERIFY(!decidedAs(*offlineDecisions(*classifier, gain, run)));
    QVERIFY(decidedAs(*offlineDecisions(*classifier, newGain, run, dark)));
    QCOMPARE(camera.releasePlugin(), 0);
}

void TestLiveModels::bandsChosenAgainReachTheNextStart()
{
    // Between two runs the live classifier changes to one of other bands over the same references, whose dark
    // levels differ by band: the second run corrects the bands it classifies, not the columns the first run
    // selected of the references.
    QTemporaryDir dir;
    SimLineCamera camera;
    bringUp(camera, dir);
    if (QTest::currentTestFailed())
        return;
    const auto darkOf = [](int b) { return float(kDark + 12 * b); };
    VexaSpectralCube *dark = lineReference(kDark);
    for (int b = 0; b < kBands; ++b) // a BIL line: band after band
        std::fill_n(static_cast<uint16_t *>(dark->data) + b * kWidth, kWidth, uint16_t(darkOf(b)));
    camera.correction->setWhiteReference(lineReference(kWhite));
    camera.correction->setDarkReference(dark);
    QCOMPARE(camera.prepareCorrection(), 0);
    const float level = camera.correction->whiteLevel;
    const auto gainOf = [&](int b) { return level / (float(kWhite) - darkOf(b)); };
    // Two bands each, classes along the ramp's path in those bands' corrected space.
    const auto onBands = [&](std::vector<int32_t> chosen) {
        auto c = gaussianClassifier(2, 4.0f * gainOf(chosen[0]), [&](int cls, int k) {
            const int b = chosen[size_t(k)];
            return (float(20 + 30 * cls + 31 * b) - darkOf(b)) * gainOf(b);
        });
        c->sourceBandCount = kBands;
        c->setBandSelection(2, chosen.data());
        c->cloneToBackend();
        return c;
    };
    const auto first = onBands({0, 2}), second = onBands({1, 3});
    // The frames of a run from frame `from` on, each band corrected by the references of band referenceOf(band).
    const auto offline = [&](VexaClassifier &c, int from, const std::function<int(int)> &referenceOf) {
        const int64_t P = int64_t(kWidth) * kFrames;
        std::vector<float> pixels(size_t(P) * kBands);
        for (int n = 0; n < kFrames; ++n)
            for (int x = 0; x < kWidth; ++x)
                for (int b = 0; b < kBands; ++b)
                    pixels[size_t((n * kWidth + x) * kBands + b)] =
                        corrected(from + n + 31 * b + x, gainOf(referenceOf(b)), darkOf(referenceOf(b)));
        const vx::Array S = c.executeMatrix(vx::Array(vx::Dims(kBands, P), pixels.data()), kWidth, kFrames);
        return std::unique_ptr<QImage>(c.decideMatrix(nullptr, QString(), kWidth, kFrames, S));
    };
    camera.liveLines = kLines;
    QImage decisions(kWidth, 2 * kLines, QImage::Format_Indexed8);
    camera.decisionImage = &decisions;
    camera.classifierReady = camera.applyClassifier = camera.applyCorrection = true;
    constexpr int run = 40;
    connect(&camera, &VexaAcquisition::frameProcessed, &camera, [&camera] {
        if (camera.frameCounter == run)
            camera.stopAcquisition();
    });
    auto decidedAs = [&decisions](const QImage &expected) {
        for (int n = 0; n < run; ++n)
            if (std::memcmp(decisions.constScanLine(n), expected.constScanLine(n), kWidth) != 0)
                return false;
        return true;
    };
    const auto own = [](int b) { return b; };
    camera.classifier = first.get();
    camera.startAcquisition();
    QVERIFY(decidedAs(*offline(*first, 0, own)));

    camera.classifier = second.get();
    decisions.fill(99);
    camera.startAcquisition();
    QCOMPARE(camera.frameCounter, run);
    QVERIFY(!decidedAs(*offline(*second, run, [](int b) { return b - 1; }))); // bands 1 and 3 by 0's and 2's
    QVERIFY(decidedAs(*offline(*second, run, own)));
    QCOMPARE(camera.releasePlugin(), 0);
}

QTEST_MAIN(TestLiveModels)
#include "tst_livemodels.moc"
