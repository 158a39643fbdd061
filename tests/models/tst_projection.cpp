// The projection in front of the RBF layer for more outputs than the skinny kernel takes: every path with fused
// multiply-adds against a scalar reference of its sums, bit for bit, in both pixel layouts; every path, the
// generic one's general matrix product included, against a float64 oracle. tst_liveframes decides frames of such
// a classifier against its image path.

#include "compute/VexaFusedOps.h"
#include "compute/VexaProjection.h"
#include "compute/VexaSimd.h"
#include "models/VexaAFPipelineM1.h"
#include "support/FusedPaths.h"

#include <QtTest>

#include <cmath>
#include <vector>

namespace {

// The fused paths' sums written out: runs of projectionRunBands bands, each one std::fma chain from zero in band
// order, the runs added in order, then the offset. x pixel after pixel; W in x out, column after column.
std::vector<float> reference(const std::vector<float> &W, const float *b, int64_t in, int64_t out,
                             const std::vector<float> &x, int64_t count)
{
    std::vector<float> y(size_t(out * count));
    for (int64_t j = 0; j < count; ++j)
        for (int64_t d = 0; d < out; ++d) {
            float sum = 0.0f;
            for (int64_t k0 = 0; k0 < in; k0 += vx::projectionRunBands) {
                float run = 0.0f;
                for (int64_t k = k0; k < std::min(in, k0 + vx::projectionRunBands); ++k)
                    run = std::fma(x[size_t(j * in + k)], W[size_t(k + d * in)], run);
                sum = k0 == 0 ? run : sum + run;
            }
            y[size_t(j * out + d)] = b ? sum + b[d] : sum;
        }
    return y;
}

std::vector<float> transposed(const std::vector<float> &m, int64_t rows, int64_t columns)
{
    std::vector<float> t(m.size());
    for (int64_t c = 0; c < columns; ++c)
        for (int64_t r = 0; r < rows; ++r)
            t[size_t(c + r * columns)] = m[size_t(r + c * rows)];
    return t;
}

} // namespace

class TestProjection : public QObject {
    Q_OBJECT
private slots:
    void fusedPathsAsReference_data();
    void fusedPathsAsReference();
    void correctedAsCorrectionThenProjection_data();
    void correctedAsCorrectionThenProjection();
    void closeToFloat64();
    void weightsChangedInPlace();
};

// Output counts just above the skinny kernel's, across panels and groups unevenly; band counts below, at and
// just beyond a run; pixel counts that leave part-filled tiles and pixel vectors.
void TestProjection::fusedPathsAsReference_data()
{
    QTest::addColumn<int>("in");
    QTest::addColumn<int>("out");
    QTest::addColumn<int>("count");
    QTest::newRow("224 bands to 30, a chunk's tail") << 224 << 30 << 517;
    QTest::newRow("just above the skinny kernel") << 224 << 9 << 37;
    QTest::newRow("fewer bands than a run") << 31 << 23 << 6;
    QTest::newRow("a run and one band, one pixel") << 33 << 50 << 1;
    QTest::newRow("whole panels") << 64 << 32 << 48;
}

void TestProjection::fusedPathsAsReference()
{
    QFETCH(int, in);
    QFETCH(int, out);
    QFETCH(int, count);
    const std::vector<float> W = uniformFloats(int64_t(in) * out, -0.05f, 0.05f, 1);
    const std::vector<float> b = uniformFloats(out, -5.0f, 5.0f, 2);
    const std::vector<float> x = uniformFloats(int64_t(in) * count, 0.0f, 4000.0f, 3);
    const std::vector<float> xBands = transposed(x, in, count);
    const std::vector<float> want = reference(W, b.data(), in, out, x, count);
    const std::vector<float> wantBare = reference(W, nullptr, in, out, x, count);
    const std::vector<float> wantBands = transposed(wantBare, out, count);
    const bool any = onFusedPaths([&] {
        std::vector<float> y(want.size());
        VexaAFPipelineM1::affineColumns(W.data(), b.data(), in, out, x.data(), count, y.data());
        requireSameFloats(y, want, "the affine stage");
        vx::projectPixels(W.data(), nullptr, in, out, x.data(), count, y.data());
        requireSameFloats(y, wantBare, "pixels one after another");
        vx::PackedProjection packed;
        packed.pack(W.data(), b.data(), in, out);
        packed.project(x.data(), count, y.data());
        requireSameFloats(y, want, "weights packed once");
        vx::projectBands(W.data(), in, out, xBands.data(), count, y.data());
        requireSameFloats(y, wantBands, "bands one after another");
    });
    if (!any)
        QSKIP("no vector path with fused multiply-adds on this processor");
}

// The live frame's counts corrected inside the projection from the packed references, stored pixel after pixel
// with the offsets, give the bits of the frame correction, the projection and the interleaving with the offsets,
// on every path (the generic one's band kernel too):
// for one output up to many groups, outputs that fill one group and just overflow it (either vector width), whole
// tiles only, part-filled tails within and across reference blocks, and counts over the whole 16-bit range.
// Nothing is written beyond the outputs.
void TestProjection::correctedAsCorrectionThenProjection_data()
{
    QTest::addColumn<int>("in");
    QTest::addColumn<int>("out");
    QTest::addColumn<int>("count");
    QTest::newRow("a live frame to 4") << 224 << 4 << 640;
    QTest::newRow("to 4, a tail across blocks") << 224 << 4 << 57;
    QTest::newRow("one output, one pixel") << 31 << 1 << 1;
    QTest::newRow("two outputs, one block") << 64 << 2 << 16;
    QTest::newRow("five outputs, a one-pixel tail") << 40 << 5 << 33;
    QTest::newRow("one narrow group") << 224 << 6 << 29;
    QTest::newRow("just above a narrow group") << 100 << 7 << 40;
    QTest::newRow("a run and one band, fewer pixels than a block") << 33 << 7 << 5;
    QTest::newRow("just above a wide group") << 70 << 13 << 45;
    QTest::newRow("to 30, a part-filled block") << 224 << 30 << 517;
}

void TestProjection::correctedAsCorrectionThenProjection()
{
    QFETCH(int, in);
    QFETCH(int, out);
    QFETCH(int, count);
    const int64_t n = int64_t(in) * count;
    const std::vector<float> W = uniformFloats(int64_t(in) * out, -0.05f, 0.05f, 7);
    const std::vector<float> b = uniformFloats(out, -5.0f, 5.0f, 11);
    const std::vector<float> counts = uniformFloats(n, 0.0f, 65535.0f, 8);
    std::vector<uint16_t> raw(static_cast<size_t>(n));
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = i % 97 == 3 ? 65535 : i % 89 == 5 ? 0 : uint16_t(counts[i]);
    raw[0] = 65535;
    raw[raw.size() - 1] = 0;
    const std::vector<float> dark = uniformFloats(n, 50.0f, 900.0f, 9);
    const std::vector<float> gain = uniformFloats(n, 1e-4f, 3e-3f, 10);
    std::vector<float> packed(size_t(vx::packedCorrectionSize(in, count)));
    vx::packCorrection(dark.data(), gain.data(), in, count, packed.data());
    const int guard = 64;
    const vx::SimdPath before = vx::simdPath();
    for (vx::SimdPath path : vx::availableSimdPaths()) {
        vx::setSimdPath(path);
        std::vector<float> x(static_cast<size_t>(n)), y(static_cast<size_t>(out * count));
        vx::subtractScale(raw.data(), dark.data(), gain.data(), n, x.data());
        vx::projectBands(W.data(), in, out, x.data(), count, y.data());
        std::vector<float> want(y.size() + guard, std::nanf("")), z(want.size(), std::nanf(""));
        for (int64_t j = 0; j < count; ++j)
            for (int64_t d = 0; d < out; ++d)
                want[size_t(j * out + d)] = y[size_t(d * count + j)] + b[size_t(d)];
        vx::projectRowsCorrected(W.data(), b.data(), in, out, raw.data(), packed.data(), count, z.data());
        requireSameFloats(z, want, "corrected while projected");
    }
    vx::setSimdPath(before);
}

// Each path's error against float64 sums stays within the float32 bound of its summation: n u sum |x_k w_k| for
// a chain of n products (u = 2^-24), where the fused paths' n is a run's length plus the additions of the runs
// and the offset, and the general product's the band count. The fused sums are on the whole as close as the
// general product's, which is what the generic path returns.
void TestProjection::closeToFloat64()
{
    const int64_t in = 224, out = 30, count = 3000;
    const std::vector<float> W = uniformFloats(in * out, -0.05f, 0.05f, 4);
    const std::vector<float> b = uniformFloats(out, -5.0f, 5.0f, 5);
    const std::vector<float> x = uniformFloats(in * count, 0.0f, 4000.0f, 6);
    const double u = std::ldexp(1.0, -24);
    // Mean error relative to the bound's scale, and whether every output kept within n u scale.
    const auto errors = [&](const std::vector<float> &y, double n, bool *within) {
        double mean = 0.0;
        *within = true;
        for (int64_t j = 0; j < count; ++j)
            for (int64_t d = 0; d < out; ++d) {
                double exact = 0.0, scale = std::fabs(double(b[size_t(d)]));
                for (int64_t k = 0; k < in; ++k) {
                    const double p = double(x[size_t(j * in + k)]) * double(W[size_t(k + d * in)]);
                    exact += p;
                    scale += std::fabs(p);
                }
                const double e = std::fabs(double(y[size_t(j * out + d)]) - (exact + double(b[size_t(d)]))) / scale;
                *within = *within && e <= n * u;
                mean += e;
            }
        return mean / double(count * out);
    };
    const auto project = [&] {
        std::vector<float> y(size_t(out * count));
        VexaAFPipelineM1::affineColumns(W.data(), b.data(), in, out, x.data(), count, y.data());
        return y;
    };
    const vx::SimdPath before = vx::setSimdPath(vx::SimdPath::generic);
    bool within = false;
    const double general = errors(project(), double(in + 1), &within);
    vx::setSimdPath(before);
    QVERIFY(within);
    const double runs = double(vx::projectionRunBands + (in + vx::projectionRunBands - 1) / vx::projectionRunBands);
    const bool any = onFusedPaths([&] {
        bool fusedWithin = false;
        const double fused = errors(project(), runs, &fusedWithin);
        qInfo("mean relative error: %s %.3g, generic %.3g", vx::simdPathName(vx::simdPath()), fused, general);
        QVERIFY2(fusedWithin, vx::simdPathName(vx::simdPath()));
        QVERIFY2(fused <= general, qPrintable(QStringLiteral("mean error %1 against %2").arg(fused).arg(general)));
    });
    if (!any)
        QSKIP("no vector path with fused multiply-adds on this processor");
}

// The packed weights are kept from call to call: a weight or an offset changed where it lies, and another model of
// the same shape, are projected with their own values.
void TestProjection::weightsChangedInPlace()
{
    const int64_t in = 224, out = 30, count = 40;
    std::vector<float> W = uniformFloats(in * out, -0.05f, 0.05f, 21);
    std::vector<float> b = uniformFloats(out, -5.0f, 5.0f, 22);
    const std::vector<float> other = uniformFloats(in * out, -0.05f, 0.05f, 23);
    const std::vector<float> x = uniformFloats(in * count, 0.0f, 4000.0f, 24);
    const bool any = onFusedPaths([&] {
        std::vector<float> y(size_t(out * count));
        vx::projectPixels(W.data(), b.data(), in, out, x.data(), count, y.data());
        requireSameFloats(y, reference(W, b.data(), in, out, x, count), "the first weights");
        const float weight = W[size_t(in * 17 + 100)], offset = b[3];
        W[size_t(in * 17 + 100)] = -weight;
        b[3] = offset + 1.0f;
        vx::projectPixels(W.data(), b.data(), in, out, x.data(), count, y.data());
        requireSameFloats(y, reference(W, b.data(), in, out, x, count), "weights changed in place");
        vx::projectPixels(other.data(), b.data(), in, out, x.data(), count, y.data());
        requireSameFloats(y, reference(other, b.data(), in, out, x, count), "other weights");
        W[size_t(in * 17 + 100)] = weight;
        b[3] = offset;
    });
    if (!any)
        QSKIP("no vector path with fused multiply-adds on this processor");
}

QTEST_GUILESS_MAIN(TestProjection)
#include "tst_projection.moc"
