// Resampling a cube line onto other wavelengths and registering a multi-lens picture, each against the plain
// operation that bounds it in the same run: a hand loop doing the same interpolation with precomputed tables,
// and decoding the picture alone. Run by hand: build/bench/bench_formats.

#include "compute/VexaArray.h"
#include "compute/VexaImageFile.h"
#include "images/VexaBandSet.h"
#include "images/VexaImageAgrowing.h"
#include "images/VexaResampler.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QVariant>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Samples per line, bands of the source line and bands after resampling; both resampling
// benchmarks use the same three sizes, so their item rates compare directly.
constexpr int kWidth = 640, kSource = 224, kTarget = 100;

// Evenly spaced values with both ends included, so n must be at least 2: grid(224, 400, 1000)
// steps by 600 / 223, about 2.69.
QVector<double> grid(int n, double first, double last)
{
    QVector<double> w(n);
    for (int i = 0; i < n; ++i)
        w[i] = first + (last - first) * i / (n - 1);
    return w;
}

std::vector<float> lineSamples()
{
    // Samples lie band after band, kWidth to a band. The shift binds before the mask, so each
    // value is a whole number from 0 to 65535 and is the same on every run.
    std::vector<float> v(size_t(kWidth) * kSource);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = float((i * 2654435761u) >> 18 & 0xFFFF);
    return v;
}

void BM_ResampleLine(benchmark::State &state)
{
    VexaResampler r;
    VexaBandSet source(grid(kSource, 400, 1000)), target(grid(kTarget, 410, 990));
    // Done ahead of the timed loop, as the peer's tables are, so only the resampling itself is
    // measured.
    r.initialize(kWidth, source, target);
    const std::vector<float> host = lineSamples();
    const vx::Array line(vx::Dims(kWidth, kSource), host.data());
    for (auto _ : state) {
        vx::Array out = r.resample(line);
        benchmark::DoNotOptimize(out.raw());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kTarget);
}
BENCHMARK(BM_ResampleLine);

// The peer: the same interpolation and rounding with the segment and weight of each target band known.
void BM_ResampleLinePeer(benchmark::State &state)
{
    const QVector<double> s = grid(kSource, 400, 1000), t = grid(kTarget, 410, 990);
    std::vector<int> lower(kTarget);
    std::vector<float> weight(kTarget);
    for (int n = 0, r = 0; n < kTarget; ++n) {
        // Targets ascend, so r carries on from the previous band. Stopping at kSource - 2 keeps
        // s[r + 1] inside the grid. For target 410, r stops at 3 (408.07, next 410.76) and the
        // weight is about 0.72.
        while (r < kSource - 2 && s[r + 1] <= t[n])
            ++r;
        lower[size_t(n)] = r;
        weight[size_t(n)] = float((t[n] - s[r]) / (s[r + 1] - s[r]));
    }
    const std::vector<float> in = lineSamples();
    std::vector<uint16_t> out(size_t(kWidth) * kTarget);
    for (auto _ : state) {
        for (int n = 0; n < kTarget; ++n) {
            // b is the same pixel one source band further on, hence the offset of a whole line
            // width.
            const float *a = in.data() + size_t(lower[size_t(n)]) * kWidth, *b = a + kWidth;
            const float w = weight[size_t(n)];
            uint16_t *o = out.data() + size_t(n) * kWidth;
            for (int j = 0; j < kWidth; ++j)
                o[j] = uint16_t(std::round(a[j] * (1 - w) + b[j] * w));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kTarget);
}
BENCHMARK(BM_ResampleLinePeer);

QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// A 4000 x 3000 picture of a 2 x 3 lens camera: a smooth scene, shifted a little in each lens.
void writePicture()
{
    // The library may call a benchmark function several times, and both picture benchmarks need
    // the file, so it is built only once.
    static bool done = false;
    if (done)
        return;
    done = true;
    cv::Mat noise(1500, 1333, CV_32F);
    cv::randu(noise, 0, 255);
    cv::GaussianBlur(noise, noise, cv::Size(0, 0), 4);
    // Blurring pulls the noise towards its mean; stretching it afterwards restores contrast and
    // stays within 8 bits.
    cv::normalize(noise, noise, 20, 230, cv::NORM_MINMAX);
    cv::Mat picture(3000, 4000, CV_8UC3, cv::Scalar(0, 0, 0));
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) {
            cv::Mat shifted;
            // Whole-pixel shifts of -2, 1 or 4 across and -1 or 1 down, so nearest-neighbour
            // sampling moves values unchanged and wrapping fills the uncovered edges.
            const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, 3 * j - 2, 0, 1, 2 * i - 1);
            cv::warpAffine(noise, shifted, m, noise.size(), cv::INTER_NEAREST, cv::BORDER_WRAP);
            cv::Mat grey8, colour;
            shifted.convertTo(grey8, CV_8U);
            cv::cvtColor(grey8, colour, cv::COLOR_GRAY2BGR);
            // Size and type must match the region, or copyTo would allocate a new matrix and leave
            // the picture untouched. Three tiles of 1333 cover 3999 columns; the last stays black.
            colour.copyTo(picture(cv::Rect(j * 1333, i * 1500, 1333, 1500)));
        }
    cv::imwrite(folder().filePath("field.jpg").toStdString(), picture, {cv::IMWRITE_JPEG_QUALITY, 92});
    QFile ini(folder().filePath("vexa.ini"));
    ini.open(QIODevice::WriteOnly);
    // The size and the 2x3 layout have to agree with the picture above, with one comma-separated
    // entry for each of the six lenses.
    ini.write("[Agrowing]\ncam=\"4000x3000;2x3;R650G550B450,R660,R670,R680,R690,R700\"\n");
    ini.close();
    qApp->setProperty("iniPath", folder().filePath("vexa.ini"));
}

void BM_AgrowingRegistration(benchmark::State &state)
{
    writePicture();
    for (auto _ : state) {
        // A new object each time, so every iteration loads from the start.
        VexaImageAgrowing image("field");
        benchmark::DoNotOptimize(image.loadMetaData(folder().path()));
    }
}
BENCHMARK(BM_AgrowingRegistration)->Unit(benchmark::kMillisecond);

// The peer: decoding the picture alone, which the registration does once.
void BM_AgrowingDecodePeer(benchmark::State &state)
{
    writePicture();
    for (auto _ : state) {
        vx::Array rgb = vx::loadImage(folder().filePath("field.jpg").toStdString(), true);
        benchmark::DoNotOptimize(rgb.raw());
    }
}
BENCHMARK(BM_AgrowingDecodePeer)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must exist before the benchmarks run, because writePicture sets a property through qApp.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
