// The RBF layer's output product, activations times output weights plus the bias: every path against float64
// sums of the same activations, for random layers and a trained one, and the soft outputs of a sample the same
// whether it is computed within a line, an image or a chunk that starts anywhere (the live frame and the image
// path rely on that).

#include "compute/VexaArray.h"
#include "compute/VexaProjection.h"
#include "compute/VexaSimd.h"
#include "models/VexaAFDataSet.h"
#include "models/VexaAFPipelineM5.h"
#include "support/FusedPaths.h"
#include "support/RbfLayers.h"

#include <QtTest>

#include <cmath>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

namespace {

// A layer trained as the live line's is behind its projection: 10 prototypes for each of 5 Gaussian classes in 4
// dimensions, placed class after class, with least-squares output weights; its training samples in *z.
std::unique_ptr<Layer> trainedLayer(std::vector<float> *z, int64_t *p)
{
    const int D = 4, classes = 5, n = 10000;
    const std::vector<float> centres = uniformFloats(D * classes, -3.0f, 3.0f, 41);
    std::mt19937 rng(42);
    std::normal_distribution<float> g(0.0f, 0.7f);
    z->resize(size_t(D * n));
    std::vector<uint8_t> labels(static_cast<size_t>(n));
    for (int j = 0; j < n; ++j) {
        labels[size_t(j)] = uint8_t(j % classes);
        for (int d = 0; d < D; ++d)
            (*z)[size_t(j * D + d)] = centres[size_t(j % classes * D + d)] + g(rng);
    }
    VexaAFDataSet set(n, D);
    set.data = vx::Array(vx::Dims(D, n), z->data());
    set.setLabels(labels.data(), n, QStringList{"a", "b", "c", "d", "e"});
    VexaAFPipelineM5 rbf;
    if (rbf.train(set, std::vector<int32_t>(size_t(classes), 10)) != 0)
        qFatal("training failed: %s", qPrintable(rbf.lastMessage));
    *p = n;
    return std::make_unique<Layer>(D, rbf.prototypeCount, rbf.outputWeights.dims(1), rbf.prototypes.host<float>(),
                                   rbf.widths.host<float>(), rbf.outputWeights.host<float>());
}

} // namespace

class TestRbfOutputs : public QObject {
    Q_OBJECT
private slots:
    void closeToFloat64_data();
    void closeToFloat64();
    void samplesIndependentOfBlocks();
};

// A layer trained as the live line's; random ones of 50 prototypes, of fewer than a run and of more than two runs with
// a part-filled group of outputs. With 10 prototypes a half the sums are short in either order, and the two orders'
// errors tie within slack.
void TestRbfOutputs::closeToFloat64_data()
{
    QTest::addColumn<int>("K");
    QTest::addColumn<int>("C");
    QTest::addColumn<double>("slack");
    QTest::newRow("trained as the live line's") << 0 << 0 << 0.0;
    QTest::newRow("50 prototypes, 5 classes") << 50 << 5 << 0.0;
    QTest::newRow("20 prototypes, 5 classes") << 20 << 5 << 0.01;
    QTest::newRow("130 prototypes, 9 classes") << 130 << 9 << 0.0;
}

// Each path's error against the float64 sum of the same float activations stays within the float32 bound of its
// summation, n u (sum_k |a_k w_k| + |b|) with u = 2^-24: on the fused paths n is the longer half's run (at most
// projectionRunBands) plus the additions of its runs, of the halves and of the bias; on the generic path's general
// product the prototype count plus the bias. On the whole the fused sums are closer to float64 than the general
// product's, which the generic path returns and all paths returned before.
void TestRbfOutputs::closeToFloat64()
{
    QFETCH(int, K);
    QFETCH(int, C);
    QFETCH(double, slack);
    std::vector<float> z;
    int64_t p = 6000;
    std::unique_ptr<Layer> layer;
    if (K == 0) {
        layer = trainedLayer(&z, &p);
        QCOMPARE(layer->K, int64_t(50));
    } else {
        layer = randomLayer(4, K, C, 21);
        z = uniformFloats(4 * p, -3.0f, 3.0f, 24);
    }
    const int64_t D = layer->D, prototypes = layer->K, classes = layer->C;
    std::vector<float> a(size_t(p * prototypes));
    VexaAFPipelineM5::activations(z.data(), p, D, layer->protos.data(), layer->widths.data(), prototypes, a.data());
    std::vector<double> exact(size_t(p * classes)), scale(size_t(p * classes));
    for (int64_t c = 0; c < classes; ++c)
        for (int64_t j = 0; j < p; ++j) {
            const double b = layer->weights[size_t(c * (prototypes + 1))];
            double sum = b, size = std::fabs(b);
            for (int64_t k = 0; k < prototypes; ++k) {
                const double t =
                    double(a[size_t(j + k * p)]) * double(layer->weights[size_t(c * (prototypes + 1) + 1 + k)]);
                sum += t;
                size += std::fabs(t);
            }
            exact[size_t(j + c * p)] = sum;
            scale[size_t(j + c * p)] = size;
        }
    const double u = std::ldexp(1.0, -24);
    // Mean and largest error relative to the bound's scale.
    const auto errors = [&](const std::vector<float> &s, double *largest) {
        double mean = 0.0;
        *largest = 0.0;
        for (size_t i = 0; i < s.size(); ++i) {
            const double e = std::fabs(double(s[i]) - exact[i]) / scale[i];
            mean += e;
            *largest = std::max(*largest, e);
        }
        return mean / double(s.size());
    };
    const vx::SimdPath before = vx::setSimdPath(vx::SimdPath::generic);
    double generalLargest = 0.0;
    const std::vector<float> generalOutputs = layer->soft(z, p);
    const double general = errors(generalOutputs, &generalLargest);
    QVERIFY2(generalLargest <= double(prototypes + 1) * u, qPrintable(QString::number(generalLargest / u)));
    const int64_t half = (prototypes + 1) / 2, run = vx::projectionRunBands;
    const double fusedTerms = double(std::min(half, run) + (half + run - 1) / run + 1);
    const bool any = onFusedPaths([&] {
        double largest = 0.0;
        const std::vector<float> outputs = layer->soft(z, p);
        const double fused = errors(outputs, &largest);
        size_t same = 0;
        for (size_t i = 0; i < outputs.size(); ++i)
            same += outputs[i] == generalOutputs[i];
        qInfo("%s: mean %.3g u, largest %.3g u; general product: mean %.3g u, largest %.3g u; %.0f%% the same",
              vx::simdPathName(vx::simdPath()), fused / u, largest / u, general / u, generalLargest / u,
              100.0 * double(same) / double(outputs.size()));
        QVERIFY2(largest <= fusedTerms * u,
                 qPrintable(QStringLiteral("%1 u against %2 u").arg(largest / u).arg(fusedTerms)));
        QVERIFY2(fused < general * (1.0 + slack),
                 qPrintable(QStringLiteral("mean error %1 against %2").arg(fused).arg(general)));
    });
    vx::setSimdPath(before);
    if (!any)
        QSKIP("no vector path with fused multiply-adds on this processor");
}

// Three lines of 640 samples: each line alone as a live frame computes it, the image in one call (its blocks
// straddle the lines) and in chunks that start at odd samples into their rows of the whole matrix, on every path
// with fused multiply-adds. (The generic path's general product rounds some samples differently at other places
// in a block.)
void TestRbfOutputs::samplesIndependentOfBlocks()
{
    const int64_t D = 4, K = 50, C = 5, P = 640, lines = 3, p = P * lines;
    const std::unique_ptr<Layer> layer = randomLayer(D, K, C, 31);
    const std::vector<float> z = uniformFloats(D * p, -3.0f, 3.0f, 34);
    const bool any = onFusedPaths([&] {
        const std::vector<float> whole = layer->soft(z, p);
        std::vector<float> byLines(whole.size()), chunked(whole.size());
        std::vector<float> work(size_t(VexaAFPipelineM5::workSamples(p) * K));
        for (int64_t line = 0; line < lines; ++line) {
            const std::vector<float> frame(z.begin() + line * P * D, z.begin() + (line + 1) * P * D);
            const std::vector<float> s = layer->soft(frame, P);
            for (int64_t c = 0; c < C; ++c)
                std::copy(s.begin() + c * P, s.begin() + (c + 1) * P, byLines.begin() + c * p + line * P);
        }
        const int64_t bounds[] = {0, 1, 301, 1000, p};
        for (size_t i = 0; i + 1 < std::size(bounds); ++i)
            layer->rbf.softOutputsInto(z.data() + bounds[i] * D, bounds[i + 1] - bounds[i], chunked.data(), p,
                                       bounds[i], work.data());
        requireSameFloats(byLines, whole, "lines alone");
        requireSameFloats(chunked, whole, "chunks");
    });
    if (!any)
        QSKIP("no vector path with fused multiply-adds on this processor");
}

QTEST_GUILESS_MAIN(TestRbfOutputs)
#include "tst_rbfoutputs.moc"
