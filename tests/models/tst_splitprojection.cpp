// The band kernel of the paths without fused multiply-adds (the generic one) against a scalar reference of its own
// sums, bit for bit, and what the generic path builds on it: soft outputs of a sample that do not depend on where
// its block starts, so that a live frame's samples get the bits the image path gives them.

#include "compute/VexaProjection.h"
#include "compute/VexaSimd.h"
#include "models/VexaAFPipelineM5.h"
#include "support/FusedPaths.h"
#include "support/RbfLayers.h"

#include <QtTest>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// The generic path's sums written out: runs of projectionRunBands bands, each a chain from zero in band order
// that rounds every product before adding it, the runs added in order. x and y bands (outputs) first, pixels
// contiguous; W in x out, column after column.
std::vector<float> splitReference(const std::vector<float> &W, int64_t in, int64_t out, const std::vector<float> &x,
                                  int64_t count)
{
    std::vector<float> y(size_t(out * count));
    for (int64_t d = 0; d < out; ++d)
        for (int64_t j = 0; j < count; ++j) {
            float sum = 0.0f;
            for (int64_t k0 = 0; k0 < in; k0 += vx::projectionRunBands) {
                float run = 0.0f;
                for (int64_t k = k0; k < std::min(in, k0 + vx::projectionRunBands); ++k) {
                    const float product = x[size_t(k * count + j)] * W[size_t(k + d * in)];
                    run = run + product;
                }
                sum = k0 == 0 ? run : sum + run;
            }
            y[size_t(d * count + j)] = sum;
        }
    return y;
}

// The generic path selected for the lifetime of the object.
struct OnGenericPath {
    vx::SimdPath before = vx::setSimdPath(vx::SimdPath::generic);
    ~OnGenericPath() { vx::setSimdPath(before); }
};

} // namespace

class TestSplitProjection : public QObject {
    Q_OBJECT
private slots:
    void bandsAsReference_data();
    void bandsAsReference();
    void softOutputsIndependentOfBlocks();
};

// A live line to 4 outputs and its tail of part-filled pixel vectors; band counts below, at and just beyond a run;
// output counts of one group, just above it and of several with a part-filled one; one pixel; the RBF layer's
// halves of 25 prototypes to 5 classes in a block.
void TestSplitProjection::bandsAsReference_data()
{
    QTest::addColumn<int>("in");
    QTest::addColumn<int>("out");
    QTest::addColumn<int>("count");
    QTest::newRow("a live line to 4") << 224 << 4 << 640;
    QTest::newRow("to 4, a tail of 1 and 4 pixels") << 224 << 4 << 13;
    QTest::newRow("one band short of a run, one pixel") << 31 << 1 << 1;
    QTest::newRow("a whole run and group, one tile") << 32 << 6 << 8;
    QTest::newRow("a run and one band, just above a group") << 33 << 7 << 9;
    QTest::newRow("prototype halves to 5 classes") << 25 << 5 << 256;
    QTest::newRow("to 30, part-filled group and tile") << 224 << 30 << 517;
}

void TestSplitProjection::bandsAsReference()
{
    QFETCH(int, in);
    QFETCH(int, out);
    QFETCH(int, count);
    const std::vector<float> W = uniformFloats(int64_t(in) * out, -0.05f, 0.05f, 31);
    const std::vector<float> x = uniformFloats(int64_t(in) * count, 0.0f, 4000.0f, 32);
    const std::vector<float> want = splitReference(W, in, out, x, count);
    const OnGenericPath generic;
    QVERIFY(!vx::projectionKernels());
    // Guard values after the outputs: nothing is written beyond them.
    std::vector<float> y(want.size() + 16, -1.0f);
    vx::projectBands(W.data(), in, out, x.data(), count, y.data());
    QVERIFY(std::all_of(y.begin() + int64_t(want.size()), y.end(), [](float v) { return v == -1.0f; }));
    y.resize(want.size());
    requireSameFloats(y, want, "bands one after another");
}

// Three live lines of 640 samples, each alone as a frame computes them, against the image in one call (its blocks
// straddle the lines) and in chunks that start at odd samples.
void TestSplitProjection::softOutputsIndependentOfBlocks()
{
    const int64_t D = 4, K = 50, C = 5, P = 640, lines = 3, p = P * lines;
    const std::unique_ptr<Layer> layer = randomLayer(D, K, C, 41);
    const VexaAFPipelineM5 &rbf = layer->rbf;
    const std::vector<float> z = uniformFloats(D * p, -3.0f, 3.0f, 44);
    const OnGenericPath generic;
    std::vector<float> whole(size_t(p * C)), byLines(whole.size()), chunked(whole.size());
    rbf.softOutputsInto(z.data(), p, whole.data(), p, 0);
    for (int64_t line = 0; line < lines; ++line)
        rbf.softOutputsInto(z.data() + line * P * D, P, byLines.data(), p, line * P);
    const int64_t bounds[] = {0, 1, 301, 1000, p};
    for (size_t i = 0; i + 1 < std::size(bounds); ++i)
        rbf.softOutputsInto(z.data() + bounds[i] * D, bounds[i + 1] - bounds[i], chunked.data(), p, bounds[i]);
    requireSameFloats(byLines, whole, "lines alone");
    requireSameFloats(chunked, whole, "chunks");
}

QTEST_GUILESS_MAIN(TestSplitProjection)
#include "tst_splitprojection.moc"
