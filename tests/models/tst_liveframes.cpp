// Live frames against the image path: the frame members must decide every pixel as execute + decide do, in both
// layouts, with and without rejection and affine stage; the regressor's display codes.

#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "compute/VexaFusedOps.h"
#include "compute/VexaProjection.h"
#include "compute/VexaSimd.h"
#include "data/VexaDataSet.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM9.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"
#include "models/VexaRegressor.h"

#include <QImage>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>

namespace {

// Class decisions are the codes 0 to 3. The tests read the next code, kClasses itself, as
// "rejected".
constexpr int kBands = 24, kClasses = 4;

// Host set of Gaussian classes, one sample's bands contiguous.
std::unique_ptr<VexaDataSet> gaussianSet(int perClass, uint32_t seed)
{
    // The centres and then the samples come from one generator, so a seed fixes the whole set, and
    // another seed moves the class centres as well as the noise.
    std::mt19937 rng(seed);
    std::normal_distribution<float> g(0.0f, 1.0f);
    auto set = std::make_unique<VexaDataSet>(true, perClass * kClasses, kBands, 0);
    std::vector<float> centres(size_t(kClasses * kBands));
    for (float &v : centres)
        v = 1.5f * g(rng);
    auto *counts = new int[kClasses];
    for (int c = 0; c < kClasses; ++c) {
        counts[c] = perClass;
        set->classNames << QStringLiteral("c%1").arg(c);
        set->classForeground << true;
        for (int i = 0; i < perClass; ++i) {
            // Samples are grouped by class. With perClass 120, sample 5 of class 2 is j = 245, and
            // its 24 bands start at data[5880].
            const int j = c * perClass + i;
            set->labels[j] = uint8_t(c);
            for (int b = 0; b < kBands; ++b)
                set->data[j * kBands + b] = centres[size_t(c * kBands + b)] + g(rng);
        }
    }
    set->classes = kClasses;
    set->setSamplesPerClass(counts);
    return set;
}

// Trains by one of three routes and returns only a classifier whose training reported 0, since
// qFatal ends the program otherwise. The direct flag is looked at first, so extra has no effect
// together with it.
std::unique_ptr<VexaClassifier> trained(const VexaDataSet &set, bool direct, bool extra = false)
{
    auto c = std::make_unique<VexaClassifier>();
    // Input and source have the same 24 bands and the selection is 0 to 23 in order, so the tests
    // can use set data as frame pixels without rearranging bands.
    c->inputBandCount = c->sourceBandCount = kBands;
    std::vector<int32_t> bands(kBands);
    std::iota(bands.begin(), bands.end(), 0);
    c->setBandSelection(kBands, bands.data());
    c->randomSeed = 7;
    const int code = direct  ? c->trainDirect(&set)
                     : extra ? c->trainProjectedExtra(&set, 30, false)
                             : c->trainProjected(&set, 30, false);
    if (code != 0)
        qFatal("training failed: %d %s", code, qPrintable(c->lastMessage));
    return c;
}

// Codes of the image path for a bands x P matrix.
std::vector<uint8_t> imageCodes(VexaClassifier &c, const vx::Array &bandsFirst)
{
    const int P = int(bandsFirst.dims(1));
    const vx::Array S = c.executeMatrix(bandsFirst, P, 1);
    std::unique_ptr<QImage> image(c.decideMatrix(nullptr, QString(), P, 1, S));
    const uchar *line = image->constScanLine(0);
    return std::vector<uint8_t>(line, line + P);
}

// Reads kClasses floats from the current operating point, so the classifier must be trained and
// have a point chosen.
vx::Array weightsRowOf(const VexaClassifier &c)
{
    return vx::Array(vx::Dims(1, kClasses), c.roc->currentWeights());
}

// A projected classifier with its device copies and frame tiles for P pixels.
std::unique_ptr<VexaClassifier> tiledFor(int P)
{
    // The training set is freed on return, and the classifier is used on without it. The pixel
    // count is set before prepareFrameTiles because the tiles hold for that width alone, as
    // tilesForAnotherWidth checks.
    const auto set = gaussianSet(80, 17);
    auto c = trained(*set, false);
    c->cloneToBackend();
    c->framePixelCount = P;
    c->prepareFrameTiles();
    return c;
}

// Prediction = 2 x band 0 + 0 x band 1 - 4, with unit scaling around 2.
void linearModel(VexaRegressor &r)
{
    // The -4 comes from the scaling stage and not from the model's offset, which is 0: band 0 is
    // first centred on 2 and then doubled, so 52 gives 2 * (52 - 2) = 100.
    r.scaling = new VexaAFPipelineM9();
    r.scaling->inputCount = r.scaling->outputCount = 2;
    r.scaling->mean = vx::constant(2.0, vx::Dims(2, 1));
    r.scaling->scale = vx::constant(1.0, vx::Dims(2, 1));
    r.model = new VexaAFPipelineM1();
    r.model->inputCount = 2;
    r.model->outputCount = 1;
    const float W[] = {2.0f, 0.0f}, b[] = {0.0f};
    r.model->weights = vx::Array(vx::Dims(2, 1), W);
    r.model->offsets = vx::Array(vx::Dims(1, 1), b);
    // The device copies are taken last, when both stages have their final matrices.
    r.cloneToBackend();
}

} // namespace

// Each test trains or builds its own objects from fixed seeds, so the slots do not depend on their
// order. The exception is the SIMD path, which is shared state that countsCorrectedByTheClassifier
// switches and sets back.
class TestLiveFrames : public QObject {
    Q_OBJECT
private slots:
    void sameAsImagePath_data();
    void sameAsImagePath();
    void rejectedCount();
    void countsCorrectedByTheClassifier_data();
    void countsCorrectedByTheClassifier();
    void weightsRowThatDoesNotFit();
    void rejectionSwitchedOnLater();
    void tilesForAnotherWidth();
    void callerErrorsAreNotComputeExceptions();
    void displayCodes_data();
    void displayCodes();
};

void TestLiveFrames::sameAsImagePath_data()
{
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("direct");
    QTest::addColumn<bool>("reject");
    QTest::addColumn<bool>("extra");
    QTest::newRow("line of 640") << 640 << false << false << false;
    QTest::newRow("line with rejection") << 640 << false << true << false;
    QTest::newRow("one pixel") << 1 << false << false << false;
    QTest::newRow("one pixel with rejection") << 1 << false << true << false;
    QTest::newRow("no affine stage") << 300 << true << true << false;
    // More stage outputs than the skinny kernel takes, and a pixel count that leaves part-filled vectors.
    QTest::newRow("pairwise outputs") << 640 << false << true << true;
    // 45 is odd, so vectors of 4, 8 or 16 floats cannot divide it evenly, while 640 is a multiple
    // of all three.
    QTest::newRow("pairwise outputs, odd line") << 45 << false << false << true;
}

// Classifies the same pixels through the image path and through three frame members: tiled with
// pixels first, bands first, and untiled. The codes must be equal pixel by pixel, with no
// tolerance.
void TestLiveFrames::sameAsImagePath()
{
    QFETCH(int, pixels);
    QFETCH(bool, direct);
    QFETCH(bool, reject);
    QFETCH(bool, extra);
    const auto set = gaussianSet(120, 3);
    auto c = trained(*set, direct, extra);
    // Makes sure the row really runs with or without the affine stage as it claims, since equal
    // codes alone would not show it.
    QCOMPARE(bool(c->affine), !direct);
    // Without more outputs than this limit, the extra rows would only repeat the skinny kernel
    // that the other rows cover.
    if (extra)
        QVERIFY(c->affine->outputCount > VexaAFPipelineM1::skinnyOutputs);
    // Rejection has to be set up before cloneToBackend, because the thresholds reach the device
    // there. Switched on afterwards, it leaves the frame members without rejection, as
    // rejectionSwitchedOnLater checks.
    if (reject) {
        for (int k = 0; k < kClasses; ++k)
            c->setClassRejectionLevel(k, 40);
        c->setRejectUnseen(true);
    }
    c->cloneToBackend();
    c->framePixelCount = pixels;
    c->prepareFrameTiles();
    // Pixels from the training distribution with extra noise, so that some are rejected.
    std::mt19937 rng(11);
    std::normal_distribution<float> g(0.0f, 1.5f);
    std::vector<float> bandsFirst(size_t(pixels) * kBands);
    // The step of 37 shares no factor with the 480 samples, so the first 480 pixels use 480
    // different samples and neighbouring pixels soon change class: pixels 0 to 3 take samples 0 to
    // 111 from class 0, pixel 4 takes sample 148 from class 1.
    for (int j = 0; j < pixels; ++j)
        for (int b = 0; b < kBands; ++b)
            bandsFirst[size_t(j * kBands + b)] = set->data[(j * 37 % set->sampleCount) * kBands + b] + g(rng);
    // The first dimension is the contiguous one. The buffer holds pixel after pixel, so it is
    // bands x pixels as it stands and must be transposed for the pixels-first member.
    const vx::Array framePF = vx::transpose(vx::Array(vx::Dims(kBands, pixels), bandsFirst.data()));
    const vx::Array frameBF(vx::Dims(kBands, pixels), bandsFirst.data());
    const std::vector<uint8_t> want = imageCodes(*c, frameBF);
    const vx::Array w = weightsRowOf(*c);
    // 99 is no code a decision can give here, so a pixel that a member leaves unwritten shows up
    // as a difference.
    std::vector<uint8_t> tiled(size_t(pixels), 99), bands(size_t(pixels), 99), untiled(size_t(pixels), 99);
    c->classifyFrame(framePF, w, tiled.data(), pixels);
    c->classifyFrameBandsFirst(frameBF, w, bands.data(), pixels);
    c->classifyFrameUntiled(frameBF, w, untiled.data(), pixels);
    QCOMPARE(tiled, want);
    QCOMPARE(bands, want);
    QCOMPARE(untiled, want);
    // Equal codes would prove nothing about rejection if no pixel were rejected. A single pixel
    // may well be accepted, so the check is left out for it.
    if (reject && pixels > 1)
        QVERIFY(std::count(want.begin(), want.end(), uint8_t(kClasses)) > 0);
}

void TestLiveFrames::rejectedCount()
{
    // Checks the count that the member returns along with the codes against a recount of those
    // codes, once for the rejected code and twice for ordinary classes.
    const auto set = gaussianSet(100, 5);
    auto c = trained(*set, false);
    for (int k = 0; k < kClasses; ++k)
        c->setClassRejectionLevel(k, 50);
    c->setRejectUnseen(true);
    c->cloneToBackend();
    const int P = set->sampleCount;
    c->framePixelCount = P;
    c->prepareFrameTiles();
    const vx::Array frame = vx::transpose(vx::Array(vx::Dims(kBands, P), set->data));
    std::vector<uint8_t> codes(static_cast<size_t>(P));
    for (int decision : {kClasses, 0, 2}) {
        // A recount is never negative, so -1 fails the comparison if the member does not write the
        // count.
        int count = -1;
        c->classifyFrameCountDecision(frame, weightsRowOf(*c), codes.data(), P, decision, &count);
        QCOMPARE(count, int(std::count(codes.begin(), codes.end(), uint8_t(decision))));
        // The frame is the training set itself, 400 pixels, so more than 100 but not all of them
        // must be rejected. This keeps the count from being compared at a trivial 0 or P.
        if (decision == kClasses)
            QVERIFY(count > P / 4 && count < P);
    }
}

// A line of counts corrected inside the projection is decided as its corrected float frame is, on every path (with
// more than 8 outputs the sums are the same bits; with fewer the float frame's product sums otherwise on the fused
// paths, within rounding, far from this fixture's ties, and the same bits on the generic one); where the path
// gives the float frame of that many outputs the general product (generic, more than 8) or the classifier has no
// affine stage, the caller is told to correct the frame itself.
void TestLiveFrames::countsCorrectedByTheClassifier_data()
{
    QTest::addColumn<bool>("direct");
    QTest::addColumn<bool>("extra");
    QTest::newRow("few outputs") << false << false;
    QTest::newRow("pairwise outputs") << false << true;
    QTest::newRow("no affine stage") << true << false;
}

void TestLiveFrames::countsCorrectedByTheClassifier()
{
    // The counts are made by running the correction backwards from known pixels. Both routes then
    // start from the same counts: one through a corrected float frame, the other through the
    // packed correction inside the classifier.
    QFETCH(bool, direct);
    QFETCH(bool, extra);
    const auto set = gaussianSet(120, 3);
    auto c = trained(*set, direct, extra);
    for (int k = 0; k < kClasses; ++k)
        c->setClassRejectionLevel(k, 40);
    c->setRejectUnseen(true);
    c->cloneToBackend();
    const int P = 77; // two whole pixel blocks of either vector width and a part-filled one
    c->framePixelCount = P;
    c->prepareFrameTiles();
    std::mt19937 rng(13);
    std::normal_distribution<float> g(0.0f, 1.5f);
    const int64_t n = int64_t(P) * kBands;
    std::vector<uint16_t> raw(static_cast<size_t>(n));
    std::vector<float> dark(raw.size()), gain(raw.size()), frame(raw.size());
    // Here one band's pixels are contiguous, entry k * P + j, unlike the training data with one
    // pixel's bands together.
    for (int64_t k = 0; k < kBands; ++k)
        for (int64_t j = 0; j < P; ++j) {
            const size_t i = size_t(k * P + j);
            // Dark varies along the pixels and gain along the bands, so a kernel that mixed up
            // either index would correct with wrong values.
            dark[i] = 900.0f + float(j % 7);
            gain[i] = 0.01f + 1e-4f * float(k);
            const float x = set->data[(j * 37 % set->sampleCount) * kBands + k] + g(rng);
            // For x = 1 in band 0 with dark 900 and gain 0.01 this gives 1 / 0.01 + 900 = 1000
            // counts, and (1000 - 900) * 0.01 is 1 again. The dark level of at least 900 keeps the
            // count from going below zero for x down to -9.
            raw[i] = uint16_t(std::lround(x / gain[i] + dark[i]));
        }
    // The reference frame is computed from the rounded counts and not from x, so rounding to whole
    // counts does not separate the two sides.
    vx::subtractScale(raw.data(), dark.data(), gain.data(), n, frame.data());
    std::vector<float> packed(size_t(vx::packedCorrectionSize(kBands, P)));
    vx::packCorrection(dark.data(), gain.data(), kBands, P, packed.data());
    const vx::Array framePF(vx::Dims(P, kBands), frame.data());
    const vx::Array w = weightsRowOf(*c);
    // The path applies beyond this classifier, so the one in force is kept here and set back after
    // the loop.
    const vx::SimdPath before = vx::simdPath();
    for (vx::SimdPath path : vx::availableSimdPaths()) {
        vx::setSimdPath(path);
        std::vector<uint8_t> want(size_t(P), 99), got(size_t(P), 99);
        int wantCount = -1, gotCount = -1;
        c->classifyFrameCountDecision(framePF, w, want.data(), P, kClasses, &wantCount);
        // A false return means that nothing was classified and the caller has to correct the frame
        // itself, so the buffers are compared only after a true one.
        const bool taken =
            c->classifyFrameCorrected(raw.data(), packed.data(), kBands, w, got.data(), P, kClasses, &gotCount);
        // With the affine stage and few outputs each path takes the counts. With the extra outputs
        // only paths that have projection kernels do, and without an affine stage none does.
        QCOMPARE(taken, !direct && (vx::projectionKernels() || !extra));
        // A caller may ask beforehand which kind of frame to deliver, so this answer must agree
        // with what the call then does, on each path.
        QCOMPARE(c->correctsFrameCounts(), taken);
        if (!taken)
            continue;
        QCOMPARE(got, want);
        QCOMPARE(gotCount, wantCount);
        QVERIFY(gotCount > 0);
        // 23 bands do not fit a classifier trained on 24. The mismatch must be reported as a
        // caller error.
        QVERIFY_EXCEPTION_THROWN(
            c->classifyFrameCorrected(raw.data(), packed.data(), kBands - 1, w, got.data(), P, -1, nullptr),
            std::invalid_argument);
    }
    vx::setSimdPath(before);
}

void TestLiveFrames::weightsRowThatDoesNotFit()
{
    // A row of five weights for four classes must neither fail nor be cut to fit: the frame is
    // decided as if unweighted.
    const auto set = gaussianSet(80, 9);
    auto c = trained(*set, false);
    c->cloneToBackend();
    const int P = 50;
    c->framePixelCount = P;
    c->prepareFrameTiles();
    // Takes every fifth sample, 0 to 245 of the 320, which reaches into all four classes of 80.
    const vx::Array frame = vx::transpose(vx::lookup(vx::Array(vx::Dims(kBands, set->sampleCount), set->data),
                                                     vx::range(vx::Dims(P), 0, vx::DType::s32) * 5.0, 1));
    std::vector<uint8_t> tooLong(P), unweighted(P);
    // The spy counts every displayMessage from here on, so the two frames may cause no other
    // message either.
    QSignalSpy warnings(c.get(), &VexaClassifier::displayMessage);
    c->classifyFrame(frame, vx::constant(1.0, vx::Dims(1, kClasses + 1)), tooLong.data(), P);
    c->classifyFrame(frame, vx::constant(1.0, vx::Dims(1, kClasses + 1)), tooLong.data(), P);
    QCOMPARE(warnings.count(), 1); // once per acquisition, not per frame
    // Equal weights leave the largest output where it is, so a row of ones stands for no
    // weighting.
    c->classifyFrame(frame, vx::constant(1.0, vx::Dims(1, kClasses)), unweighted.data(), P);
    QCOMPARE(tooLong, unweighted);
}

void TestLiveFrames::rejectionSwitchedOnLater()
{
    const auto set = gaussianSet(80, 13);
    auto c = trained(*set, false);
    for (int k = 0; k < kClasses; ++k)
        c->setClassRejectionLevel(k, 90);
    c->cloneToBackend(); // rejection off: no device thresholds
    // The flag is now on while the device still has no thresholds. Frames must go on being
    // classified without rejection until the next cloneToBackend, rather than fail.
    c->setRejectUnseen(true);
    const int P = set->sampleCount;
    c->framePixelCount = P;
    c->prepareFrameTiles();
    std::vector<uint8_t> codes(static_cast<size_t>(P));
    c->classifyFrame(vx::transpose(vx::Array(vx::Dims(kBands, P), set->data)), weightsRowOf(*c), codes.data(), P);
    QVERIFY(*std::max_element(codes.begin(), codes.end()) < kClasses);
}

void TestLiveFrames::tilesForAnotherWidth()
{
    // The frame and the stated pixel count agree at 32 and only the tiles are for 64, so this
    // comes as a vx::Exception, unlike the contradictory arguments in the next test.
    auto c = tiledFor(64);
    std::vector<uint8_t> codes(32);
    const vx::Array frame = vx::constant(0.5, vx::Dims(32, kBands));
    QVERIFY_EXCEPTION_THROWN(c->classifyFrame(frame, weightsRowOf(*c), codes.data(), 32), vx::Exception);
    // The untiled member needs no tiles.
    c->classifyFrameUntiled(vx::transpose(frame), weightsRowOf(*c), codes.data(), 32);
}

// Callers take vx::Exception for a compute failure; a frame call that is simply wrong must not look like one.
void TestLiveFrames::callerErrorsAreNotComputeExceptions()
{
    auto c = tiledFor(32);
    std::vector<uint8_t> codes(32);
    const vx::Array frame = vx::constant(0.5, vx::Dims(32, kBands));
    // The first call states 16 pixels for a frame of 32. The second hands a pixels-first frame to
    // the member that expects bands first, so its first dimension is 32 instead of 24.
    QVERIFY_EXCEPTION_THROWN(c->classifyFrame(frame, weightsRowOf(*c), codes.data(), 16), std::invalid_argument);
    QVERIFY_EXCEPTION_THROWN(c->classifyFrameUntiled(frame, weightsRowOf(*c), codes.data(), 32), std::invalid_argument);
    VexaClassifier untrained;
    QVERIFY_EXCEPTION_THROWN(untrained.prepareFrameTiles(), std::logic_error);

    VexaRegressor r;
    const float pixelsFirst[] = {1.0f, 1.0f, 1.0f, 1.0f};
    const uint8_t decisions[] = {0, 0};
    uint8_t display[2] = {};
    float values[2] = {};
    const vx::Array twoPixels(vx::Dims(2, 2), pixelsFirst);
    // Without a model the object is not ready, which is a logic_error. Once linearModel has filled
    // it, the same frame with wrong arguments gives invalid_argument.
    QVERIFY_EXCEPTION_THROWN(r.applyToFrame(twoPixels, 2, decisions, display, values, 0, 0.0f, 1.0f, 0),
                             std::logic_error);
    linearModel(r);
    QVERIFY_EXCEPTION_THROWN(r.applyToFrame(twoPixels, 1, decisions, display, values, 0, 0.0f, 1.0f, 0),
                             std::invalid_argument);
    // The model has one output, so 1 as the last argument is refused, while displayCodes passes 0.
    QVERIFY_EXCEPTION_THROWN(r.applyToFrame(twoPixels, 2, decisions, display, values, 0, 0.0f, 1.0f, 1),
                             std::invalid_argument);
}

void TestLiveFrames::displayCodes_data()
{
    // Bounds of 0 and 253 make one code step equal to one unit, so code = value + 1: 100 gives 101
    // and 253 gives 254. Values outside are held at 1 and 254, which leaves 0 for pixels of
    // another class and 255 for pixels decided 255.
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("decision");
    QTest::addColumn<int>("target");
    QTest::addColumn<float>("upper");
    QTest::addColumn<int>("code");
    QTest::newRow("inside") << 100.0f << 2 << 2 << 253.0f << 101;
    QTest::newRow("lower bound") << 0.0f << 2 << 2 << 253.0f << 1;
    QTest::newRow("upper bound") << 253.0f << 2 << 2 << 253.0f << 254;
    QTest::newRow("above") << 300.0f << 2 << 2 << 253.0f << 254;
    QTest::newRow("below") << -5.0f << 2 << 2 << 253.0f << 1;
    QTest::newRow("another class") << 100.0f << 1 << 2 << 253.0f << 0;
    // The decision 255 keeps its own code even when it equals the target, so the predicted 100
    // does not show as 101.
    QTest::newRow("decided 255 and target 255") << 100.0f << 255 << 255 << 253.0f << 255;
    // With both bounds at 0 there is no range to divide by, and the lowest code is expected.
    QTest::newRow("no range between the bounds") << 0.0f << 2 << 2 << 0.0f << 1;
}

void TestLiveFrames::displayCodes()
{
    QFETCH(float, value);
    QFETCH(int, decision);
    QFETCH(int, target);
    QFETCH(float, upper);
    QFETCH(int, code);
    VexaRegressor r;
    linearModel(r);
    // Inverts the linear model: a value of 100 needs 52 in band 0, and -5 needs -0.5. Band 1 has
    // weight 0, so its content does not matter.
    const float x = value / 2.0f + 2.0f;
    const float pixelsFirst[] = {x, x, 1.0f, 1.0f}; // two pixels by two bands
    const uint8_t decisions[] = {uint8_t(decision), uint8_t(decision)};
    uint8_t display[2] = {77, 77};
    float values[2] = {};
    r.applyToFrame(vx::Array(vx::Dims(2, 2), pixelsFirst), 2, decisions, display, values, target, 0.0f, upper, 0);
    // The prediction is returned as it is, neither limited to the bounds nor blanked for another
    // class. Only the display code follows those rules.
    QCOMPARE(values[0], value);
    QCOMPARE(int(display[0]), code);
    QCOMPARE(int(display[1]), code);
    vx::Array bandsFirst = vx::transpose(vx::Array(vx::Dims(2, 2), pixelsFirst));
    uint8_t again[2] = {77, 77};
    r.applyToFrameBandsFirst(bandsFirst, 2, decisions, again, values, target, 0.0f, upper, 0);
    QCOMPARE(int(again[0]), code);
    // The bands-first member uses up the array it is given, so a caller cannot go on using it
    // after the call.
    QVERIFY(bandsFirst.isEmpty());
}

// Runs without a GUI application object, which QImage as used here does not need.
QTEST_GUILESS_MAIN(TestLiveFrames)
#include "tst_liveframes.moc"
