// The classifier's image path: execute and decide against an independent numpy computation of the stage chain,
// weighted arg-max, rejection and mask; the decision report's exact text; progress, cache key, renaming,
// rejection levels and the data-set classification.

#include "compute/VexaArrayOps.h"
#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "data/VexaDataSet.h"
#include "images/VexaImageVantelor.h"
#include "images/VexaSpectralCube.h"
#include "models/VexaAFDataSet.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM5.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"
#include "support/VexaPyOracle.h"

#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

namespace {

// A classifier of C classes on `selected` of `source` bands: random affine map to D dimensions, K prototypes
// near the mapped data, negative widths and random output weights; one current operating point.
std::unique_ptr<VexaClassifier> synthetic(int source, const std::vector<int32_t> &selected, int D, int K, int C,
                                          uint64_t seed, bool withAffine = true)
{
    // The arrays below come from one random stream, so adding, removing or reordering a randu call
    // changes the values drawn after it.
    vx::setSeed(seed);
    auto c = std::make_unique<VexaClassifier>();
    c->sourceBandCount = source;
    c->setBandSelection(int(selected.size()), selected.data());
    c->inputBandCount = int(selected.size());
    // Without the affine map the RBF layer works on the selected bands themselves and D is
    // ignored.
    const int in = withAffine ? D : int(selected.size());
    if (withAffine) {
        c->affine = new VexaAFPipelineM1(c.get());
        c->affine->inputCount = c->inputBandCount;
        c->affine->outputCount = D;
        // Each weight lies within 1 / inputBandCount of zero, so inputs in [0, 1] add at most 1 in
        // size to an output: 8 bands with weights up to 0.125.
        c->affine->weights = (vx::randu(vx::Dims(c->inputBandCount, D)) - 0.5) * (2.0 / c->inputBandCount);
        c->affine->offsets = vx::randu(vx::Dims(1, D)) - 0.5;
    }
    c->rbf = new VexaAFPipelineM5();
    c->rbf->inputCount = in;
    c->rbf->classCount = C;
    c->rbf->outputCount = C;
    c->rbf->prototypeCount = K;
    // Prototypes where the mapped data lies, widths on the scale of their spacing, and each prototype voting
    // mostly for one class, so that every class wins a fair share of pixels.
    const vx::Array spectra = vx::randu(vx::Dims(int64_t(selected.size()), K));
    c->rbf->prototypes = withAffine ? c->affine->transform(spectra) : spectra;
    const std::vector<float> p = c->rbf->prototypes.host<float>();
    // Mean squared distance over all K x K ordered pairs, the zero distances of a prototype to
    // itself included. The host copy is column-major, so prototype a starts at a * in.
    double spacing = 0;
    for (int a = 0; a < K; ++a)
        for (int b = 0; b < K; ++b)
            for (int d = 0; d < in; ++d)
                spacing += std::pow(double(p[size_t(a * in + d)] - p[size_t(b * in + d)]), 2);
    spacing /= double(K) * double(K);
    // Widths fall between -1.5 and -0.5 over the spacing. At the mean distance an activation is
    // then between exp(-1.5) = 0.22 and exp(-0.5) = 0.61, neither vanished nor saturated.
    c->rbf->widths = -(vx::randu(vx::Dims(K)) + 0.5) * (1.0 / spacing);
    std::vector<float> ow = (vx::randu(vx::Dims(K + 1, C)) * 0.2).host<float>();
    // Column-major with the bias in row 0, hence the + 1. With K = 12 and C = 3, prototype 4 votes
    // for class 1 at index 1 * 13 + 5 = 18.
    for (int k = 0; k < K; ++k)
        ow[size_t((k % C) * (K + 1) + k + 1)] += 1.0f;
    c->rbf->outputWeights = vx::Array(vx::Dims(K + 1, C), ow.data());
    for (int i = 0; i < C; ++i)
        c->classNames << QStringLiteral("class%1").arg(i);
    c->rbf->classNames = c->classNames;
    c->roc = new VexaROC();
    c->roc->classNames = c->classNames;
    c->roc->classCount = C;
    // Two points stored one after the other: point 0 weighs the classes equally, the current point
    // 1 gives 0.6, 0.8, 1.0 for three classes. Reading the wrong point would therefore change
    // decisions.
    c->roc->operatingPointCount = 2;
    c->roc->current = 1;
    c->roc->weights.assign(size_t(2 * C), 1.0f);
    for (int i = 0; i < C; ++i)
        c->roc->weights[size_t(C + i)] = 0.6f + 0.2f * float(i);
    // Comes last, once the stages hold their final values. executeMatrix runs on deviceRbf, so a
    // test that wants to alter execution afterwards has to change that object rather than rbf.
    c->cloneToBackend();
    return c;
}

std::vector<uint8_t> codesOf(const QImage &image)
{
    std::vector<uint8_t> codes;
    // Copies width bytes of each line, because QImage pads its lines to a multiple of 4 bytes: a
    // 61 pixel line takes 64.
    for (int y = 0; y < image.height(); ++y)
        codes.insert(codes.end(), image.constScanLine(y), image.constScanLine(y) + image.width());
    return codes;
}

// Soft outputs of the hand-made 6 x 5 image: pixels 0-12 class a, 13-22 class b, 23-29 class c, the winner
// 0.5 + 0.01 j and the others 0.1, so every count and percentage is known in advance.
vx::Array handSoftOutputs()
{
    std::vector<float> s(30 * 3, 0.1f);
    // Column-major, so class k of pixel j is at k * 30 + j. A threshold meant to equal one of
    // these outputs must repeat this float expression, as report does for pixel 2; a rounded
    // literal could land on either side.
    for (int j = 0; j < 30; ++j)
        s[size_t((j < 13 ? 0 : j < 23 ? 1 : 2) * 30 + j)] = 0.5f + 0.01f * float(j);
    return vx::Array(vx::Dims(30, 3), s.data());
}

} // namespace

// Most tests build a classifier with synthetic, run executeMatrix or execute for the soft outputs,
// and pass these on to decideMatrix or decide for the image of class codes.
class TestClassifier : public QObject {
    Q_OBJECT
private slots:
    void executeDecideMatchNumpy();
    void report_data();
    void report();
    void progressAndChunks();
    void executeKeepsItsBuffers();
    void bandSelectionAndAffine();
    void cubePixelsInEveryInterleave_data();
    void cubePixelsInEveryInterleave();
    void cacheKey_data();
    void cacheKey();
    void names();
    void rejectionLevels();
    void classifyDataSetMatchesDecide();
    void callerErrorsAreNotComputeExceptions();
};

// Runs execute first, derives the rejection thresholds from its soft outputs, and only then
// decides. The stages and thresholds go to files from which numpy repeats the whole chain in
// double precision.
void TestClassifier::executeDecideMatchNumpy()
{
    QTemporaryDir dir;
    // Out of order and with gaps, so ignoring the selection or sorting it would show in the
    // outputs.
    const std::vector<int32_t> selected = {11, 0, 2, 3, 5, 7, 8, 10};
    auto c = synthetic(12, selected, 4, 12, 3, 21);
    c->rejectUnseen = true;
    // A width of 61 is not a multiple of 4, so the decision image has padded lines.
    const int width = 61, lines = 47, n = width * lines;
    vx::setSeed(99);
    const vx::Array pixels = vx::randu(vx::Dims(12, n));
    std::vector<uint8_t> mask(static_cast<size_t>(n), 1);
    for (int j = 0; j < n; j += 7)
        mask[size_t(j)] = 0;

    VexaSpectralCube cube;
    cube.width = width;
    cube.lines = lines;
    cube.bands = 12;
    const vx::Array S = c->execute(&cube, pixels);
    QCOMPARE(S.dims(), vx::Dims(n, 3));
    // Thresholds at the lower third of each class's winning outputs, so that rejection really happens.
    {
        // Repeats the weighted arg-max to collect each class's winning values. The strict
        // comparison leaves ties with the lower class, as numpy's argmax does.
        std::vector<float> s = S.host<float>();
        const float *w = c->roc->currentWeights();
        std::vector<std::vector<float>> wins(3);
        for (int j = 0; j < n; ++j) {
            int d = 0;
            for (int k = 1; k < 3; ++k)
                if (s[size_t(k * n + j)] * w[k] > s[size_t(d * n + j)] * w[d])
                    d = k;
            wins[size_t(d)].push_back(s[size_t(d * n + j)] * w[d]);
        }
        for (auto &v : wins) {
            QVERIFY(v.size() > 20);
            std::sort(v.begin(), v.end());
            // With 900 distinct wins this picks sorted element 300, so 300 of them lie strictly
            // below the threshold and are rejected.
            c->rejectionThresholds.push_back(v[v.size() / 3]);
        }
    }
    std::unique_ptr<QImage> image(c->decideMatrix(mask.data(), "<b>Image 1</b>", width, lines, S));
    QCOMPARE(vx::activeBackend(), int(vx::BackendCPU));
    QCOMPARE(image->format(), QImage::Format_Indexed8);
    QCOMPARE(image->size(), QSize(width, lines));

    oracle::writeFloats(dir.filePath("pixels.f32"), pixels.host<float>());
    oracle::writeFloats(dir.filePath("W.f32"), c->affine->weights.host<float>());
    oracle::writeFloats(dir.filePath("b.f32"), c->affine->offsets.host<float>());
    oracle::writeFloats(dir.filePath("P.f32"), c->rbf->prototypes.host<float>());
    oracle::writeFloats(dir.filePath("widths.f32"), c->rbf->widths.host<float>());
    oracle::writeFloats(dir.filePath("OW.f32"), c->rbf->outputWeights.host<float>());
    oracle::writeFloats(dir.filePath("opw.f32"),
                        std::vector<float>(c->roc->currentWeights(), c->roc->currentWeights() + 3));
    oracle::writeFloats(dir.filePath("thr.f32"), c->rejectionThresholds);
    oracle::writeBytes(dir.filePath("mask.u8"), mask);
    // The lambda f reads column-major data by reversing the shape and transposing. Pixels whose
    // two best classes, or best value and threshold, lie within 1e-4 are flagged as near, since
    // float rounding may tip them either way. The mask is applied after rejection, so a masked
    // pixel is 255 even if its output was too low.
    const QString script =
        QStringLiteral(
            "import numpy as np\n"
            "B, n, D, K, C = 12, %1, 4, 12, 3\n"
            "sel = [11, 0, 2, 3, 5, 7, 8, 10]\n"
            "f = lambda name, *shape: np.fromfile(name, dtype=np.float32).reshape(shape[::-1]).T.astype(np.float64)\n"
            "X = f('pixels.f32', B, n)[sel]\n"
            "W = f('W.f32', len(sel), D); b = f('b.f32', 1, D)\n"
            "P = f('P.f32', D, K); wid = np.fromfile('widths.f32', dtype=np.float32).astype(np.float64)\n"
            "OW = f('OW.f32', K + 1, C)\n"
            "Z = W.T @ X + b.T\n"
            "dist = ((Z[:, None, :] - P[:, :, None]) ** 2).sum(axis=0)  # K x n\n"
            "A = np.exp(wid[:, None] * dist)\n"
            "S = A.T @ OW[1:] + OW[0]\n"
            "S.astype(np.float32).T.tofile('soft.f32')\n"
            "Ws = S.astype(np.float32) * np.fromfile('opw.f32', dtype=np.float32)\n"
            "d = np.argmax(Ws, axis=1); best = Ws[np.arange(n), d]\n"
            "srt = np.sort(Ws, axis=1); margin = srt[:, -1] - srt[:, -2]\n"
            "thr = np.fromfile('thr.f32', dtype=np.float32)\n"
            "near = (margin < 1e-4) | (np.abs(best - thr[d]) < 1e-4)\n"
            "codes = d.astype(np.uint8)\n"
            "codes[best < thr[d]] = C\n"
            "codes[np.fromfile('mask.u8', dtype=np.uint8) == 0] = 255\n"
            "codes.tofile('codes.u8'); near.astype(np.uint8).tofile('near.u8')\n")
            .arg(n);
    QString err;
    QVERIFY2(oracle::run(dir.path(), script, nullptr, &err), qPrintable(err));

    const std::vector<float> soft = S.host<float>(), ref = oracle::readFloats(dir.filePath("soft.f32"));
    QCOMPARE(soft.size(), ref.size());
    // Absolute plus relative tolerance: a reference of 0.5 allows a difference of 6e-5.
    for (size_t i = 0; i < soft.size(); ++i)
        QVERIFY2(std::fabs(soft[i] - ref[i]) <= 1e-5f + 1e-4f * std::fabs(ref[i]),
                 qPrintable(QStringLiteral("soft output %1: %2 vs %3").arg(i).arg(soft[i]).arg(ref[i])));
    const std::vector<uint8_t> codes = codesOf(*image), expected = oracle::readBytes(dir.filePath("codes.u8"));
    const std::vector<uint8_t> near = oracle::readBytes(dir.filePath("near.u8"));
    QCOMPARE(codes.size(), expected.size());
    int compared = 0, rejected = 0;
    for (size_t j = 0; j < codes.size(); ++j) {
        if (near[j])
            continue;
        ++compared;
        rejected += codes[j] == 3;
        QVERIFY2(codes[j] == expected[j],
                 qPrintable(QStringLiteral("pixel %1: %2 vs %3").arg(j).arg(codes[j]).arg(expected[j])));
    }
    // Keeps the loop from passing on too little evidence: over 90% of the 2867 pixels must have
    // been compared, and over 10% rejected.
    QVERIFY(compared > n * 9 / 10);
    QVERIFY(rejected > n / 10);
}

// Expected texts follow from the hand-made counts 13, 10 and 7 of 30. Percentages have three
// significant digits, and a shorter one such as 70 gets an extra leading space.
void TestClassifier::report_data()
{
    QTest::addColumn<bool>("reject");
    QTest::addColumn<bool>("foreground");
    QTest::addColumn<bool>("masked");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << false << false << false
                           << "<b>Image 1</b> decisions: ['a' 43.3%] ['b' 33.3%] ['c' 23.3%] ";
    // Pixels 0 and 1 leave class a: 11 of 30 is 36.7%, and the 2 rejected ones are 6.67%.
    QTest::newRow("rejection") << true << false << false
                               << "<b>Image 1</b> decisions: ['a' 36.7%] ['b' 33.3%] ['c' 23.3%] "
                                  "[Unseen in training 6.67%]";
    // Masking pixels 13 and 14 leaves b with 8. The base stays at all 30 pixels, so b is 26.7% and
    // a does not change.
    QTest::newRow("masked") << false << false << true
                            << "<b>Image 1</b> decisions: ['a' 43.3%] ['b' 26.7%] ['c' 23.3%] ";
    // Classes a and b are foreground with 23 of 30 pixels. Their own shares are taken of those 23:
    // 13 / 23 = 56.5%.
    QTest::newRow("foreground") << false << true << false
                                << "<b>Image 1</b> decisions: [Foreground 76.7%, Background 23.3%], in Foreground: "
                                   "['a' 56.5%] ['b' 43.5%] ";
    // Rejected pixels count as neither foreground nor background: 21 of 30 remain in the
    // foreground, and a holds 11 of these 21, 52.4%.
    QTest::newRow("foreground and rejection")
        << true << true << false
        << "<b>Image 1</b> decisions: [Foreground  70%, Background 23.3%, Unseen in training 6.67%], in "
           "Foreground: ['a' 52.4%] ['b' 47.6%] ";
}

void TestClassifier::report()
{
    QFETCH(bool, reject);
    QFETCH(bool, foreground);
    QFETCH(bool, masked);
    QFETCH(QString, expected);
    // No affine or RBF stage is set up: deciding works from given soft outputs, the operating
    // point, the names and the thresholds.
    VexaClassifier c;
    c.classNames = QStringList{"a", "b", "c"};
    c.roc = new VexaROC();
    c.roc->classCount = 3;
    c.roc->operatingPointCount = 1;
    c.roc->current = 0;
    c.roc->weights = {1.0f, 1.0f, 1.0f};
    c.rejectUnseen = reject;
    // Pixel 2's output equals class a's threshold and keeps its class; pixels 0 and 1 lie below it.
    c.rejectionThresholds = {0.5f + 0.01f * 2.0f, 0.0f, 0.0f};
    c.useForeground = foreground;
    // The explicit length keeps the final zero, the background flag of c, which a plain C string
    // would lose as its terminator.
    c.foregroundFlags = QByteArray("\1\1\0", 3);
    // One colour for each possible byte, so the codes for rejected (3) and masked (255) pixels
    // have an entry too.
    for (int i = 0; i < 256; ++i)
        c.decisionColors << qRgb(i, i, i);
    std::vector<uint8_t> mask(30, 1);
    mask[13] = mask[14] = 0;
    // Connected before the decision, because the report is emitted during the call.
    QSignalSpy messages(&c, &VexaClassifier::displayMessage);
    std::unique_ptr<QImage> image(
        c.decideMatrix(masked ? mask.data() : nullptr, "<b>Image 1</b>", 6, 5, handSoftOutputs()));
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.at(0).at(0).toString(), expected);
    const std::vector<uint8_t> codes = codesOf(*image);
    // Code 3, one past the last class, marks a rejected pixel.
    QCOMPARE(int(codes[0]), reject ? 3 : 0);
    QCOMPARE(int(codes[2]), 0);
    QCOMPARE(int(codes[13]), masked ? 255 : 1);
    QCOMPARE(int(codes[29]), 2);
    QCOMPARE(image->colorTable(), c.decisionColors);

    // Equal weighted outputs go to the lower class; the cube form gives the same as the bare matrix.
    const float tie[] = {0.4f, 0.1f, 0.4f, 0.3f, 0.4f, 0.3f}; // 2 pixels: (0.4, 0.4, 0.4), (0.1, 0.3, 0.3)
    // The decide form takes width and lines from the cube, so nothing else needs filling in.
    VexaSpectralCube cube;
    cube.width = 2;
    cube.lines = 1;
    // With rejection left on, the first pixel's 0.4 would fall below class a's threshold of 0.52
    // and become 3 instead of 0.
    c.rejectUnseen = false;
    std::unique_ptr<QImage> tied(c.decide(nullptr, "t", &cube, vx::Array(vx::Dims(2, 3), tie)));
    QCOMPARE(codesOf(*tied), (std::vector<uint8_t>{0, 1}));

    // A compressed native image brings its mask (rows padded in memory); the same image not compressed does not.
    VexaImageVantelor native(QStringLiteral("scan"));
    native.compressionMask = new QImage(2, 1, QImage::Format_Indexed8);
    native.compressionMask->fill(1);
    // Zero masks the second pixel, which turns its code from 1 into 255 below.
    native.compressionMask->scanLine(0)[1] = 0;
    native.compressed = true;
    std::unique_ptr<QImage> fromMask(c.decide(&native, "t", &cube, vx::Array(vx::Dims(2, 3), tie)));
    QCOMPARE(codesOf(*fromMask), (std::vector<uint8_t>{0, 255}));
    native.compressed = false;
    std::unique_ptr<QImage> unmasked(c.decide(&native, "t", &cube, vx::Array(vx::Dims(2, 3), tie)));
    QCOMPARE(codesOf(*unmasked), (std::vector<uint8_t>{0, 1}));
}

// Checks the progress sequence, the timing message and that splitting the image into chunks leaves
// the result unchanged.
void TestClassifier::progressAndChunks()
{
    auto c = synthetic(3, {0, 1, 2}, 2, 2, 2, 5);
    const int width = 400, lines = 300; // 120000 pixels: chunks of 50000, 50000, 20000
    const vx::Array pixels = vx::randu(vx::Dims(3, width * lines));
    QSignalSpy progress(c.get(), &VexaClassifier::progressChanged);
    QSignalSpy messages(c.get(), &VexaClassifier::displayMessage);
    const vx::Array S = c->executeMatrix(pixels, width, lines);
    QList<int> values;
    for (const auto &p : progress)
        values << p.at(1).toInt();
    // 41 and 83 are 50000 and 100000 of 120000 pixels in percent, cut to whole numbers. The drop
    // from 20 back to 0 is part of the expected sequence.
    QCOMPARE(values, (QList<int>{0, 20, 0, 41, 83, 100}));
    QCOMPARE(progress.first().at(0).toString(), QStringLiteral("Executing..."));
    QCOMPARE(progress.last().at(0).toString(), QStringLiteral("Done."));
    QCOMPARE(messages.count(), 1);
    // The times vary from run to run, so only the form of the message is fixed.
    QVERIFY(QRegularExpression("^Execution in \\d+ msec \\(\\d+ msec per 100 lines\\)$")
                .match(messages.at(0).at(0).toString())
                .hasMatch());
    // The chunks together equal one evaluation of the whole matrix by the layer itself.
    const vx::Array whole = vx::transpose(c->rbf->transform(c->affine->transform(pixels)));
    // No tolerance: a pixel's output must not depend on the chunk it falls in.
    QCOMPARE(vx::maxAll(vx::abs(S - whole)), 0.0);
}

void TestClassifier::executeKeepsItsBuffers()
{
    // Band selection, an affine map of more outputs than the small-map kernel takes, three chunks: the same values
    // as the stages applied to the whole matrix one after the other, bit for bit.
    const std::vector<int32_t> selected = {11, 0, 2, 3, 5, 7, 8, 10};
    auto c = synthetic(12, selected, 12, 6, 3, 33);
    const int width = 400, lines = 300;
    const vx::Array pixels = vx::randu(vx::Dims(12, width * lines));
    // The reference picks the selected rows itself, in selection order, and then applies the
    // host-side stages in one piece.
    const vx::Array rows = vx::lookup(pixels, vx::Array(vx::Dims(int64_t(selected.size())), selected.data()), 0);
    const vx::Array S = c->executeMatrix(pixels, width, lines);
    QCOMPARE(vx::maxAll(vx::abs(S - vx::transpose(c->rbf->transform(c->affine->transform(rows))))), 0.0);
    std::unique_ptr<QImage> first(c->decideMatrix(nullptr, "i", width, lines, S));

    // The next image of the same size reuses the working buffers: its soft outputs are the only new array.
    vx::failAllocationAfter(1);
    // Declared outside the try block because the comparisons after it need both results.
    vx::Array again;
    std::unique_ptr<QImage> second;
    try {
        again = c->executeMatrix(pixels, width, lines);
        second.reset(c->decideMatrix(nullptr, "i", width, lines, again));
    } catch (const vx::Exception &e) {
        // The limit has to go before QFAIL, which returns from the test; left in place it would
        // make allocations in later tests fail.
        vx::failAllocationAfter(-1);
        QFAIL(e.what());
    }
    // Lifted on the successful path as well, before the comparisons and the later calls, which may
    // allocate freely.
    vx::failAllocationAfter(-1);
    QCOMPARE(again.host<float>(), S.host<float>());
    QCOMPARE(codesOf(*second), codesOf(*first));

    // Released, they give back at least one chunk's activations.
    const size_t held = vx::allocatedBytes();
    c->releaseWorkBuffers();
    // One chunk's activations are one float for each pixel and each of the 6 prototypes: 50000 * 6
    // * 4 bytes = 1.2 MB. Written as a sum because a difference of unsigned sizes could wrap
    // around.
    QVERIFY(vx::allocatedBytes() + size_t(VexaClassifier::executeChunkPixels) * 6 * sizeof(float) <= held);
    // Releasing is not final: the next run must work again and give the same values.
    QCOMPARE(c->executeMatrix(pixels, width, lines).host<float>(), S.host<float>());
}

void TestClassifier::bandSelectionAndAffine()
{
    const vx::Array pixels = vx::randu(vx::Dims(5, 40));
    // Bands equal to inputBandCount: the matrix is taken as it is, even with a non-identity selection.
    auto c = synthetic(9, {4, 3, 2, 1, 0}, 3, 4, 2, 8);
    // The five rows match the five inputs, so the reversed selection must not be applied here.
    const vx::Array direct = c->executeMatrix(pixels, 8, 5);
    QCOMPARE(vx::maxAll(vx::abs(direct - vx::transpose(c->rbf->transform(c->affine->transform(pixels))))), 0.0);
    // More bands than the classifier takes: its bands are picked in selection order.
    const vx::Array wide = vx::randu(vx::Dims(9, 40));
    const vx::Array picked = c->executeMatrix(wide, 8, 5);
    // Picks the same bands by hand. The result has five rows, so executeMatrix takes it without
    // selecting a second time.
    const vx::Array rows = vx::lookup(wide, vx::Array(vx::Dims(5), c->selectedBands.data()), 0);
    QCOMPARE(vx::maxAll(vx::abs(picked - c->executeMatrix(rows, 8, 5))), 0.0);
    // Without an affine stage the selected bands feed the RBF layer directly.
    auto bare = synthetic(9, {4, 3, 2, 1, 0}, 3, 4, 2, 8, false);
    // Without a map there is no device copy of one either, and the 3 passed for D has no effect.
    QVERIFY(!bare->deviceAffine);
    const vx::Array S = bare->executeMatrix(pixels, 8, 5);
    QCOMPARE(vx::maxAll(vx::abs(S - vx::transpose(bare->rbf->transform(pixels)))), 0.0);
    QCOMPARE(vx::activeBackend(), int(vx::BackendCPU));
    // Stages that do not fit each other are refused, never read past.
    c->deviceRbf->prototypes = vx::randu(vx::Dims(4, 4));
    QVERIFY_EXCEPTION_THROWN(c->executeMatrix(pixels, 8, 5), vx::Exception);
    QVERIFY_EXCEPTION_THROWN(c->executeMatrix(pixels, 8, 4), vx::Exception);
}

void TestClassifier::cubePixelsInEveryInterleave_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("kind");
    // Three layouts, two sample types and three stage set-ups give 18 rows; layout counts from 1
    // and kind from 0.
    for (int layout = 1; layout <= 3; ++layout)
        for (vx::DType type : {vx::DType::u16, vx::DType::f32})
            for (int kind = 0; kind < 3; ++kind)
                QTest::newRow(
                    qPrintable(QStringLiteral("%1 %2 %3")
                                   .arg(QStringList{"bip", "bil", "bsq"}.at(layout - 1), vx::dtypeName(type),
                                        QStringList{"picked, wide map", "all, small map", "picked, no map"}.at(kind))))
                    << layout << int(type) << kind;
}

void TestClassifier::cubePixelsInEveryInterleave()
{
    // The cube's samples read where they lie give the soft outputs of its float32 pixel matrix bit for bit, over
    // several column chunks of the affine map.
    QFETCH(int, layout);
    QFETCH(int, type);
    QFETCH(int, kind);
    const int width = 130, lines = 90, bands = 12;
    const int64_t n = int64_t(width) * lines;
    const std::vector<int32_t> picked = {11, 0, 2, 3, 5, 7, 8, 10};
    std::vector<int32_t> all(bands);
    std::iota(all.begin(), all.end(), 0);
    // Kind 0 maps 8 picked bands to 12 outputs, kind 1 maps all 12 bands to 4, and kind 2 feeds
    // the 8 picked bands straight to the RBF layer.
    auto c = kind == 0   ? synthetic(bands, picked, 12, 10, 3, 5)
             : kind == 1 ? synthetic(bands, all, 4, 10, 3, 6)
                         : synthetic(bands, picked, 3, 10, 3, 7, false);
    // Reseeded after synthetic, so the pixels do not depend on how many values building the
    // classifier used up.
    vx::setSeed(17);
    // Integer samples of 0 and 1 keep the map's outputs where its prototypes are.
    const vx::Array matrix =
        type == int(vx::DType::u16) ? vx::floor(vx::randu(vx::Dims(bands, n)) * 2.0) : vx::randu(vx::Dims(bands, n));
    const std::vector<float> m = matrix.host<float>();
    std::vector<float> f(m.size());
    // Distances in samples, not bytes. For 130 x 90 pixels of 12 bands, x, y and band strides are
    // 12, 1560, 1 for bip; 1, 1560, 130 for bil; 1, 130, 11700 for bsq.
    const int64_t xStride = layout == 1 ? bands : 1;
    const int64_t yStride = layout == 3 ? width : int64_t(width) * bands;
    const int64_t bandStride = layout == 1 ? 1 : layout == 2 ? width : n;
    // Moves the column-major matrix, where a pixel's bands lie together, into the chosen layout;
    // every sample lands at exactly one place.
    for (int64_t y = 0; y < lines; ++y)
        for (int64_t x = 0; x < width; ++x)
            for (int64_t b = 0; b < bands; ++b)
                f[size_t(x * xStride + y * yStride + b * bandStride)] = m[size_t((y * width + x) * bands + b)];
    // Exact for the u16 rows, whose samples are 0 or 1; the f32 rows do not use this copy.
    std::vector<uint16_t> u(f.begin(), f.end());
    vx::PixelBlock block;
    // The block only points at u or f, so both must outlive the execute calls below.
    block.data = type == int(vx::DType::u16) ? static_cast<const void *>(u.data()) : f.data();
    block.type = vx::DType(type);
    block.width = width;
    block.lines = lines;
    block.bands = bands;
    block.xStride = xStride;
    block.yStride = yStride;
    block.bandStride = bandStride;

    VexaSpectralCube cube;
    cube.width = width;
    cube.lines = lines;
    cube.bands = bands;
    const std::vector<float> expected = c->executeMatrix(matrix, width, lines).host<float>();
    // Constant outputs would compare equal whatever the order in which samples were read.
    QVERIFY(*std::min_element(expected.begin(), expected.end()) < *std::max_element(expected.begin(), expected.end()));
    QCOMPARE(c->execute(&cube, block).host<float>(), expected);
    // The block still has 90 lines, the cube now 89: a wrong call rather than a compute failure.
    cube.lines = lines - 1;
    QVERIFY_EXCEPTION_THROWN(c->execute(&cube, block), std::invalid_argument);
}

void TestClassifier::cacheKey_data()
{
    QTest::addColumn<int>("round");
    QTest::addColumn<int>("point");
    QTest::addColumn<bool>("reject");
    QTest::addColumn<QString>("expected");
    // The key joins the training round, the operating point and, with rejection on, the level of
    // each class: here 5 and 0. A negative round or point is written as it is.
    QTest::newRow("rejection") << 3 << 217 << true << "c3-op217-r-5-0";
    QTest::newRow("plain") << 3 << 217 << false << "c3-op217";
    QTest::newRow("untrained") << -1 << 0 << false << "c-1-op0";
    QTest::newRow("no point") << 2 << -1 << false << "c2-op-1";
}

void TestClassifier::cacheKey()
{
    QFETCH(int, round);
    QFETCH(int, point);
    QFETCH(bool, reject);
    QFETCH(QString, expected);
    VexaClassifier c;
    c.classNames = QStringList{"x", "y"};
    c.trainingRound = round;
    c.roc = new VexaROC();
    c.roc->current = point;
    c.rejectUnseen = reject;
    // Set in every row, so the rows without rejection also prove that the levels are left out of
    // the key.
    c.rejectionLevelIndex = {5, 0};
    QCOMPARE(c.cacheKey(), expected);
}

void TestClassifier::names()
{
    auto c = synthetic(3, {0, 1, 2}, 2, 2, 3, 1);
    // Index 3 is one past the three classes and has a name only while rejection is on.
    QCOMPARE(c->decisionName(3), QString());
    c->setRejectUnseen(true);
    QCOMPARE(c->decisionName(3), QStringLiteral("Unseen in training"));
    QCOMPARE(c->decisionName(1), QStringLiteral("class1"));

    const QStringList before = c->classNames;
    // A new name already in use gives -2 and an unknown old name -1. Neither may touch the three
    // name lists, which the classifier, its RBF layer and its ROC each hold and which must stay
    // equal.
    QCOMPARE(c->renameClass("class0", "class2"), -2);
    QCOMPARE(c->renameClass("Class0", "fresh"), -1); // exact, case-sensitive
    QCOMPARE(c->classNames, before);
    QCOMPARE(c->rbf->classNames, before);
    QCOMPARE(c->roc->classNames, before);
    QCOMPARE(c->renameClass("class1", "leaf"), 0);
    const QStringList after{"class0", "leaf", "class2"};
    QCOMPARE(c->classNames, after);
    QCOMPARE(c->rbf->classNames, after);
    QCOMPARE(c->roc->classNames, after);
}

// Compares the threshold table with numpy's, then checks how one class's level picks its entry
// from the table.
void TestClassifier::rejectionLevels()
{
    QTemporaryDir dir;
    VexaClassifier c;
    c.rejectionLevelCount = 100;
    const int C = 3, n = 257;
    vx::setSeed(17);
    VexaAFDataSet outputs(n, C);
    outputs.data = vx::randu(vx::Dims(C, n));
    std::vector<uint8_t> labels(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j)
        labels[size_t(j)] = j == 0 ? 2 : uint8_t(j % 2); // class 2 has exactly one own sample
    outputs.setLabels(labels.data(), n, {"a", "b", "c"});
    const std::vector<float> w = {0.7f, 1.3f, 2.0f};
    QCOMPARE(c.computeRejectionLevels(outputs, w.data()), 0);
    QCOMPARE(c.rejectionTable.size(), size_t(C * 100));

    oracle::writeFloats(dir.filePath("o.f32"), outputs.data.host<float>());
    oracle::writeBytes(dir.filePath("l.u8"), labels);
    // A class's thresholds come from its own samples' weighted outputs, sorted. Level L takes
    // element ceil(m * L / 99), at most m - 1: with m = 128, level 42 gives 54.3 and so element
    // 55, and level 99 is capped at 127. The script computes in float32 so that rounding before
    // the ceil agrees.
    const QString script =
        QStringLiteral(
            "import numpy as np\n"
            "o = np.fromfile('o.f32', dtype=np.float32).reshape(%1, 3); l = np.fromfile('l.u8', dtype=np.uint8)\n"
            "w = np.array([0.7, 1.3, 2.0], dtype=np.float32)\n"
            "levels = np.arange(100, dtype=np.float32) * np.float32(1.0 / 99)\n"
            "out = []\n"
            "for c in range(3):\n"
            "    s = np.sort(o[l == c, c] * w[c]); m = len(s)\n"
            "    idx = np.minimum(np.ceil(np.float32(m) * levels).astype(np.int64), m - 1)\n"
            "    idx[-1] = m - 1\n"
            "    out.append(s[idx])\n"
            "np.concatenate(out).astype(np.float32).tofile('table.f32')\n")
            .arg(n);
    QString err;
    QVERIFY2(oracle::run(dir.path(), script, nullptr, &err), qPrintable(err));
    // Exact equality holds because the table contains picked values, not interpolated ones.
    QCOMPARE(c.rejectionTable, oracle::readFloats(dir.filePath("table.f32")));
    QCOMPARE(c.rejectionTable[200], c.rejectionTable[299]); // one own sample: its value at every level

    c.rejectionLevelIndex = {0, 0, 0};
    c.rejectionThresholds = {0, 0, 0};
    c.setClassRejectionLevel(1, 42);
    QCOMPARE(c.rejectionLevelIndex[1], 42);
    // The table stores 100 levels per class, one class after the other: class 1, level 42 is entry
    // 142.
    QCOMPARE(c.rejectionThresholds[1], c.rejectionTable[142]);
    c.setClassRejectionLevel(1, 100); // outside the levels: nothing changes
    QCOMPARE(c.rejectionLevelIndex[1], 42);
}

void TestClassifier::classifyDataSetMatchesDecide()
{
    auto c = synthetic(6, {5, 1, 3}, 2, 5, 3, 12);
    const int n = 500;
    VexaDataSet set(true, n, 6, 0);
    const std::vector<float> values = vx::randu(vx::Dims(6, n)).host<float>();
    std::copy(values.begin(), values.end(), set.data);
    // 77 is no class, rejection or mask code here, so an entry left unwritten would fail the
    // comparison.
    std::vector<uint8_t> codes(static_cast<size_t>(n), 77);
    const float *w = c->roc->currentWeights();
    c->classifyDataSet(&set, w, codes.data(), n);
    QCOMPARE(vx::activeBackend(), int(vx::BackendCPU));
    // The set keeps each sample's bands together, which is the column-major 6 x n layout of a
    // pixel matrix; the samples become an image one line high.
    const vx::Array S = c->executeMatrix(vx::Array(vx::Dims(6, n), set.data), n, 1);
    std::unique_ptr<QImage> image(c->decideMatrix(nullptr, "x", n, 1, S));
    QCOMPARE(codes, codesOf(*image));
}

// Callers take vx::Exception for a compute failure; a call that is simply wrong must not look like one.
void TestClassifier::callerErrorsAreNotComputeExceptions()
{
    auto c = synthetic(6, {5, 1, 3}, 2, 5, 3, 12);
    const vx::Array pixels = vx::randu(vx::Dims(6, 8));
    VexaSpectralCube cube;
    cube.width = 4;
    cube.lines = 2;
    // Width and lines fit the 8 pixels, so the band count, 7 against 6 rows, is what must be
    // refused.
    cube.bands = 7;
    QVERIFY_EXCEPTION_THROWN(c->execute(nullptr, pixels), std::invalid_argument);
    QVERIFY_EXCEPTION_THROWN(c->execute(&cube, pixels), std::invalid_argument);
    const vx::Array S = c->executeMatrix(pixels, 4, 2);
    QVERIFY_EXCEPTION_THROWN(c->decide(nullptr, "x", nullptr, S), std::invalid_argument);
    // 4 x 3 asks for 12 pixels while the soft outputs hold 8.
    QVERIFY_EXCEPTION_THROWN(c->decideMatrix(nullptr, "x", 4, 3, S), std::invalid_argument);
    VexaDataSet set(true, 10, 6, 0);
    // Large enough for the 20 decisions asked for, so the refusal concerns the set, which has only
    // 10 samples.
    std::vector<uint8_t> codes(20);
    QVERIFY_EXCEPTION_THROWN(c->classifyDataSet(&set, c->roc->currentWeights(), codes.data(), 20),
                             std::invalid_argument);
    VexaClassifier untrained;
    // A classifier without stages is refused with a logic_error, the base class of
    // invalid_argument.
    QVERIFY_EXCEPTION_THROWN(untrained.executeMatrix(pixels, 4, 2), std::logic_error);
}

QTEST_GUILESS_MAIN(TestClassifier)
#include "tst_classifier.moc"
