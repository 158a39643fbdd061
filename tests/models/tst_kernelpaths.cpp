// Every hand-vectorised path this processor offers against the generic one on the same inputs: the kernels
// compute each output with the same operations in the same order, so the outputs must agree bit for bit.

#include "compute/VexaArrayOps.h"
#include "compute/VexaFusedOps.h"
#include "compute/VexaGather.h"
#include "compute/VexaSimd.h"
#include "models/VexaAFDataSet.h"
#include "models/VexaAFPipelineM1.h"
#include "models/VexaAFPipelineM5.h"
#include "models/VexaROC.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace {

std::vector<float> uniform(int64_t n, float low, float high, uint64_t seed)
{
    vx::setSeed(seed);
    std::vector<float> v = vx::randu(vx::Dims(n)).host<float>();
    for (float &x : v)
        x = low + (high - low) * x;
    return v;
}

// Runs compute on every path and compares its output's bytes with the generic path's.
template <typename T> void samePathsAsGeneric(const std::function<std::vector<T>()> &compute)
{
    const vx::SimdPath before = vx::setSimdPath(vx::SimdPath::generic);
    const std::vector<T> generic = compute();
    for (vx::SimdPath path : vx::availableSimdPaths()) {
        vx::setSimdPath(path);
        QCOMPARE(vx::simdPath(), path);
        const std::vector<T> out = compute();
        QCOMPARE(out.size(), generic.size());
        for (size_t i = 0; i < out.size(); ++i)
            if (std::memcmp(&out[i], &generic[i], sizeof(T)) != 0)
                QFAIL(qPrintable(QStringLiteral("path %1 differs at %2: %3 against %4")
                                     .arg(vx::simdPathName(path))
                                     .arg(i)
                                     .arg(double(out[i]), 0, 'g', 9)
                                     .arg(double(generic[i]), 0, 'g', 9)));
    }
    vx::setSimdPath(before);
}

} // namespace

class TestKernelPaths : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QStringList names;
        for (vx::SimdPath p : vx::availableSimdPaths())
            names << vx::simdPathName(p);
        qInfo("paths on this processor: %s", qPrintable(names.join(QStringLiteral(", "))));
    }

    void forcedPath()
    {
        const vx::SimdPath widest = vx::availableSimdPaths().back();
        QCOMPARE(vx::simdPathFromText("generic"), vx::SimdPath::generic);
        QCOMPARE(vx::simdPathFromText("avx2"),
                 vx::simdPathAvailable(vx::SimdPath::avx2) ? vx::SimdPath::avx2 : vx::SimdPath::generic);
        QCOMPARE(vx::simdPathFromText("avx512"), widest);
        QCOMPARE(vx::simdPathFromText(nullptr), widest);
        QCOMPARE(vx::simdPathFromText("fastest please"), widest);
        // A path the processor lacks falls back instead of running instructions it cannot execute.
        const vx::SimdPath before = vx::setSimdPath(vx::SimdPath::avx512);
        QCOMPARE(vx::simdPath(), widest);
        vx::setSimdPath(before);
    }

    // Sample counts that leave part-filled blocks and passes, prototype counts that leave part tiles; far samples
    // whose activations underflow to 0 and near ones whose exponent clips; samples that are not numbers or
    // infinite, whose exponents the paths reduce with different instructions.
    void rbfKernels_data()
    {
        QTest::addColumn<int>("dimension");
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("K");
        QTest::addColumn<bool>("special");
        QTest::newRow("1 dim") << 1 << 300 << 7 << false;
        QTest::newRow("4 dims") << 4 << 1000 << 7 << false;
        QTest::newRow("30 dims") << 30 << 517 << 7 << false;
        QTest::newRow("30 dims, 50 prototypes") << 30 << 640 << 50 << false;
        QTest::newRow("5 dims, 2 prototypes, special values") << 5 << 301 << 2 << true;
    }
    void rbfKernels()
    {
        QFETCH(int, dimension);
        QFETCH(int, samples);
        QFETCH(int, K);
        QFETCH(bool, special);
        std::vector<float> z = uniform(int64_t(samples) * dimension, -30.0f, 30.0f, 11);
        const std::vector<float> protos = uniform(int64_t(K) * dimension, -10.0f, 10.0f, 12);
        std::vector<float> w = uniform(K, -2.0f, -0.001f, 13);
        w[0] = -50.0f; // most activations below the exponent's range
        w[1] = 1e-3f;  // a positive width: large exponents are clipped
        if (special) {
            const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                                      -std::numeric_limits<float>::quiet_NaN(),
                                      std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity(),
                                      3e38f,
                                      -0.0f};
            for (size_t i = 0; i < z.size(); i += 7)
                z[i] = specials[(i / 7) % 6];
        }
        // The distances are the plain sums dimension by dimension, whatever the blocks, tiles and transposes.
        {
            std::vector<float> d(size_t(samples) * K);
            VexaAFPipelineM5::squaredDistances(z.data(), samples, dimension, protos.data(), K, d.data());
            for (int k = 0; k < K; ++k)
                for (int j = 0; j < samples; ++j) {
                    float sum = 0.0f;
                    for (int i = 0; i < dimension; ++i) {
                        const float t = z[size_t(j) * dimension + i] - protos[size_t(k) * dimension + i];
                        sum += t * t;
                    }
                    const float got = d[size_t(k) * samples + j];
                    if (!(got == sum || (std::isnan(got) && std::isnan(sum))))
                        QFAIL(qPrintable(QStringLiteral("sample %1, prototype %2: %3 against %4")
                                             .arg(j)
                                             .arg(k)
                                             .arg(double(got), 0, 'g', 9)
                                             .arg(double(sum), 0, 'g', 9)));
                }
        }
        // The activations are the exponents of the width times the distance, to a few float32 steps, and 0 below
        // the exponent's range, also where whole groups of samples are far and skip the exponent's steps.
        if (!special) {
            std::vector<float> a(size_t(samples) * K), d(a.size());
            VexaAFPipelineM5::activations(z.data(), samples, dimension, protos.data(), w.data(), K, a.data());
            VexaAFPipelineM5::squaredDistances(z.data(), samples, dimension, protos.data(), K, d.data());
            for (int k = 0; k < K; ++k)
                for (int j = 0; j < samples; ++j) {
                    const size_t i = size_t(k) * samples + j;
                    const float x = std::min(w[size_t(k)] * d[i], 88.0f);
                    const double want = x < -87.0f ? 0.0 : std::exp(double(x));
                    if (std::abs(double(a[i]) - want) > 4e-7 * want)
                        QFAIL(qPrintable(QStringLiteral("sample %1, prototype %2: exp(%3) gave %4")
                                             .arg(j)
                                             .arg(k)
                                             .arg(double(x), 0, 'g', 9)
                                             .arg(double(a[i]), 0, 'g', 9)));
                }
        }
        // Both shapes of the AVX2 path, whichever this processor runs by default.
        for (bool narrow : {false, true}) {
            const bool before = VexaAFPipelineM5::setNarrowAvx2(narrow);
            samePathsAsGeneric<float>([&] {
                std::vector<float> a(size_t(samples) * K);
                VexaAFPipelineM5::activations(z.data(), samples, dimension, protos.data(), w.data(), K, a.data());
                return a;
            });
            samePathsAsGeneric<float>([&] {
                std::vector<float> d(size_t(samples) * K);
                VexaAFPipelineM5::squaredDistances(z.data(), samples, dimension, protos.data(), K, d.data());
                return d;
            });
            VexaAFPipelineM5::setNarrowAvx2(before);
        }
    }

    // Band counts below, at and beyond whole vectors; output counts that split into groups unevenly.
    void affineKernel_data()
    {
        QTest::addColumn<int>("in");
        QTest::addColumn<int>("out");
        QTest::newRow("224 bands, 1 output") << 224 << 1;
        QTest::newRow("224 bands, 5 outputs") << 224 << 5;
        QTest::newRow("30 bands, 8 outputs") << 30 << 8;
        QTest::newRow("7 bands, 3 outputs") << 7 << 3;
        QTest::newRow("35 bands, 4 outputs") << 35 << 4;
    }
    void affineKernel()
    {
        QFETCH(int, in);
        QFETCH(int, out);
        const int count = 37;
        const std::vector<float> W = uniform(int64_t(in) * out, -1.0f, 1.0f, 21);
        const std::vector<float> b = uniform(out, -5.0f, 5.0f, 22);
        const std::vector<float> x = uniform(int64_t(in) * count, 0.0f, 4000.0f, 23);
        samePathsAsGeneric<float>([&] {
            std::vector<float> y(size_t(out) * count);
            VexaAFPipelineM1::affineColumns(W.data(), b.data(), in, out, x.data(), count, y.data());
            return y;
        });
    }

    // The float64 sums of the folded scaling follow the same rows as the float32 kernel.
    void scaledAffineKernel_data() { affineKernel_data(); }
    void scaledAffineKernel()
    {
        QFETCH(int, in);
        QFETCH(int, out);
        const int count = 41;
        const vx::Array W(vx::Dims(in, out), uniform(int64_t(in) * out, -1.0f, 1.0f, 24).data());
        const vx::Array b(vx::Dims(1, out), uniform(out, -5.0f, 5.0f, 25).data());
        const vx::Array mean(vx::Dims(in, 1), uniform(in, 100.0f, 200.0f, 26).data());
        const vx::Array scale(vx::Dims(in, 1), uniform(in, 0.5f, 2.0f, 27).data());
        const vx::Array X(vx::Dims(in, count), uniform(int64_t(in) * count, 0.0f, 4000.0f, 28).data());
        samePathsAsGeneric<float>([&] { return VexaAFPipelineM1::scaledAffine(W, b, mean, scale, X).host<float>(); });
    }

    // Ties between classes and NaN outputs take the lower class whatever the vector width.
    void operatingPointCounts()
    {
        const int C = 5, n = 2101, N = 40;
        VexaAFDataSet set(n, C);
        std::vector<float> o = uniform(int64_t(C) * n, 0.0f, 1.0f, 31);
        std::vector<uint8_t> labels(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j) {
            labels[size_t(j)] = uint8_t((j * 7) % C);
            if (j % 13 == 0)
                o[size_t(j * C + 2)] = o[size_t(j * C + 1)];
            if (j % 29 == 0)
                o[size_t(j * C + 3)] = std::numeric_limits<float>::quiet_NaN();
        }
        set.data = vx::Array(vx::Dims(C, n), o.data());
        set.setLabels(labels.data(), n, {"a", "b", "c", "d", "e"});
        samePathsAsGeneric<float>([&] {
            VexaROC roc;
            vx::setSeed(5);
            roc.initOperatingPoints(set, N);
            roc.countConfusions(set);
            return roc.confusions;
        });
    }

    // Reference correction with and without the transposition, from uint16 and float32 samples, on sizes that
    // leave partial 8 x 8 blocks.
    void correctionKernels_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("bands");
        QTest::newRow("partial blocks") << 45 << 19;
        QTest::newRow("whole blocks") << 64 << 224;
        QTest::newRow("narrower than a block") << 5 << 3;
        QTest::newRow("lines written past the caches") << 640 << 224;
    }
    void correctionKernels()
    {
        QFETCH(int, width);
        QFETCH(int, bands);
        const int64_t n = int64_t(width) * bands, stride = width + 3;
        std::vector<uint16_t> raw(size_t(stride * bands));
        for (size_t i = 0; i < raw.size(); ++i)
            raw[i] = i % 11 == 5 ? uint16_t(i % 2 ? 65535 : 0) : uint16_t((i * 2654435761u) >> 20);
        std::vector<float> rawF(raw.begin(), raw.end());
        const std::vector<float> dark = uniform(n, 10.0f, 3000.0f, 41), gain = uniform(n, 1e-4f, 1e-3f, 42);
        // A dark of counts, read as counts and as floats, with the extremes beside raw counts of the same extremes.
        std::vector<uint16_t> counts(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i)
            counts[size_t(i)] = i % 7 == 3 ? uint16_t(i % 2 ? 65535 : 0) : uint16_t(dark[size_t(i)]);
        std::vector<float> countsF(counts.begin(), counts.end());
        std::vector<uint16_t> check(static_cast<size_t>(n));
        QVERIFY(vx::wholeCounts(countsF.data(), n, check.data()));
        QVERIFY(check == counts);
        QVERIFY(!vx::wholeCounts(dark.data(), n, check.data()));
        for (float refused : {-1.0f, 65536.0f, 0.5f, std::numeric_limits<float>::quiet_NaN()})
            QVERIFY(!vx::wholeCounts(&refused, 1, check.data()));
        const float negativeZero = -0.0f;
        QVERIFY(vx::wholeCounts(&negativeZero, 1, check.data()) && check[0] == 0);
        samePathsAsGeneric<float>([&] {
            // Aligned as a cube's buffer is, so that long lines take the streaming stores.
            std::vector<float> buffer(size_t(7 * n + 8));
            float *o = buffer.data() + (8 - (reinterpret_cast<uintptr_t>(buffer.data()) / 4) % 8) % 8;
            vx::subtractScaleTransposed(raw.data(), width, bands, stride, dark.data(), gain.data(), o);
            vx::subtractScaleTransposed(rawF.data(), width, bands, stride, dark.data(), gain.data(), o + n);
            vx::absDifferenceScaleTransposed(raw.data(), width, bands, stride, dark.data(), gain.data(), o + 2 * n);
            vx::subtractScale(raw.data(), dark.data(), gain.data(), n, o + 3 * n);
            std::vector<float> inPlace = rawF;
            vx::subtractScale(inPlace.data(), dark.data(), gain.data(), n, inPlace.data());
            std::copy(inPlace.begin(), inPlace.begin() + n, o + 4 * n);
            vx::subtractScale(raw.data(), counts.data(), gain.data(), n, o + 5 * n);
            vx::subtractScale(raw.data(), countsF.data(), gain.data(), n, o + 6 * n);
            return std::vector<float>(o, o + 7 * n);
        });
        // On each path the counts' form gives the float form's bits.
        const vx::SimdPath before = vx::simdPath();
        for (vx::SimdPath path : vx::availableSimdPaths()) {
            vx::setSimdPath(path);
            std::vector<float> asCounts(static_cast<size_t>(n)), asFloats(static_cast<size_t>(n));
            vx::subtractScale(raw.data(), counts.data(), gain.data(), n, asCounts.data());
            vx::subtractScale(raw.data(), countsF.data(), gain.data(), n, asFloats.data());
            QVERIFY2(std::memcmp(asCounts.data(), asFloats.data(), size_t(n) * sizeof(float)) == 0,
                     vx::simdPathName(path));
        }
        vx::setSimdPath(before);
    }

    // The live frame's decisions: ties to the lower class, a NaN never wins, items past the last whole vector.
    void weightedArgmax()
    {
        const int64_t n = 45, C = 5;
        std::vector<float> scores = uniform(n * C, 0.0f, 1.0f, 43);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        scores[3] = scores[n + 3] = scores[2 * n + 3] = 0.75f; // a three-way tie
        scores[3 * n + 3] = scores[4 * n + 3] = 0.5f;
        scores[2 * n + 7] = nan; // a NaN beside numbers
        for (int64_t c = 0; c < C; ++c)
            scores[c * n + 44] = c == 0 ? nan : 2.0f; // after a NaN first class nothing is larger
        const std::vector<float> weights{1.0f, 0.5f, 2.0f, 1.25f, 0.75f};
        for (const float *w : {weights.data(), static_cast<const float *>(nullptr)}) {
            std::vector<float> expected;
            std::vector<uint8_t> expectedCodes;
            for (int64_t j = 0; j < n; ++j) {
                float best = scores[size_t(j)] * (w ? w[0] : 1.0f);
                uint8_t code = 0;
                for (int64_t c = 1; c < C; ++c) {
                    const float v = scores[size_t(c * n + j)] * (w ? w[c] : 1.0f);
                    if (v > best) {
                        best = v;
                        code = uint8_t(c);
                    }
                }
                expected.push_back(best);
                expectedCodes.push_back(code);
            }
            QCOMPARE(expectedCodes[3], uint8_t(w ? 2 : 0));
            const vx::SimdPath before = vx::simdPath();
            for (vx::SimdPath path : vx::availableSimdPaths()) {
                vx::setSimdPath(path);
                std::vector<float> best(expected.size());
                std::vector<uint8_t> codes(expected.size(), 99);
                vx::weightedArgmax(scores.data(), n, C, w, best.data(), codes.data());
                QCOMPARE(codes, expectedCodes);
                QCOMPARE(std::memcmp(best.data(), expected.data(), size_t(n) * sizeof(float)), 0);
            }
            vx::setSimdPath(before);
        }
    }

    // The uint16 tiles of the pixel reader, on a BIL block whose width leaves partial tiles.
    void pixelColumns()
    {
        const int64_t W = 45, L = 3, B = 19;
        std::vector<uint16_t> cube(size_t(W * L * B));
        for (size_t i = 0; i < cube.size(); ++i)
            cube[i] = uint16_t((i * 2654435761u) >> 16);
        vx::PixelBlock block;
        block.data = cube.data();
        block.type = vx::DType::u16;
        block.width = W;
        block.lines = L;
        block.bands = B;
        block.xStride = 1;
        block.bandStride = W;
        block.yStride = W * B;
        samePathsAsGeneric<float>([&] {
            std::vector<float> out(size_t(W * L * B));
            vx::pixelColumns(block, 0, W * L, nullptr, B, out.data());
            return out;
        });
    }
};

QTEST_GUILESS_MAIN(TestKernelPaths)
#include "tst_kernelpaths.moc"
