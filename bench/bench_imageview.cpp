// The image view's two hot paths: recomposing and painting a 2048 x 2048 view with a label layer at zoom 1, 2
// and 0.5, and a brush stroke of 100 points on a 4096 x 4096 label layer. One thread (the toolkit's own image
// conversions may use a pool otherwise). Peers in the same run: the plain toolkit path that draws the indexed
// label layer straight over the picture (it converts the layer on every call), a copy of the frame's bytes as the
// floor of any composition, and OpenCV drawing the same stroke segments into an 8-bit plane. Time is per frame
// for the repaints and per stroke of 100 points for the strokes; the points counter gives points per second.

#include "views/ui/VexaImageWidget.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QThreadPool>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <random>

namespace {

QImage picture(int n)
{
    QImage image(n, n, QImage::Format_RGB32);
    for (int y = 0; y < n; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < n; ++x)
            row[x] = qRgb(x & 255, y & 255, (x + y) & 255);
    }
    return image;
}

QImage labels(int n)
{
    QImage image(n, n, QImage::Format_Indexed8);
    QVector<QRgb> table;
    table.append(qRgba(0, 0, 0, 0));
    for (int i = 1; i < 256; ++i)
        table.append(qRgba(i * 37 & 255, i * 91 & 255, i * 53 & 255, 140));
    image.setColorTable(table);
    std::mt19937 rng(7);
    for (int y = 0; y < n; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < n; ++x)
            row[x] = uchar(((x / 64 + y / 64) % 5 == 0) ? rng() % 8 : 0);
    }
    return image;
}

// The part of the widget a 2048 x 2048 viewport shows.
void paintViewport(VexaImageWidget &view, QImage &target)
{
    const QRect visible = view.rect() & QRect(0, 0, target.width(), target.height());
    view.render(&target, QPoint(), QRegion(visible), QWidget::RenderFlags());
}

void BM_RepaintView(benchmark::State &state)
{
    const double zoom = state.range(0) / 100.0;
    VexaImageWidget view;
    view.setImageAndLabels(picture(2048), labels(2048), {"bg", "a", "b"}, 1, true);
    view.setScale(zoom);
    QImage target(2048, 2048, QImage::Format_ARGB32_Premultiplied);
    paintViewport(view, target);
    for (auto _ : state) {
        view.repaintPixmap();
        paintViewport(view, target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_RepaintView)->Arg(100)->Arg(200)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PeerDrawIndexedOverPicture(benchmark::State &state)
{
    const QImage pic = picture(2048);
    const QImage lab = labels(2048);
    QImage target(2048, 2048, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(0, 0, pic);
        painter.drawImage(0, 0, lab);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_PeerDrawIndexedOverPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PeerCopyFrame(benchmark::State &state)
{
    const QImage pic = picture(2048);
    QImage target(2048, 2048, QImage::Format_RGB32);
    for (auto _ : state) {
        std::memcpy(target.bits(), pic.constBits(), size_t(pic.sizeInBytes()));
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_PeerCopyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

QVector<QPoint> strokePoints()
{
    QVector<QPoint> points;
    for (int i = 0; i < 100; ++i)
        points.append(QPoint(300 + i * 30, 2000 + int(800 * std::sin(i / 9.0))));
    return points;
}

// Points per second of the stroke; its inverse is the time per point.
void perPoint(benchmark::State &state, int points)
{
    state.counters["points"] = benchmark::Counter(double(state.iterations()) * points, benchmark::Counter::kIsRate);
}

void send(VexaImageWidget &view, QEvent::Type type, const QPoint &p, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, p, p, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, {});
    QApplication::sendEvent(&view, &event);
}

void BM_BrushStroke(benchmark::State &state)
{
    VexaImageWidget view;
    view.setImageAndLabels(picture(4096), labels(4096), {"bg", "a", "b"}, 2, true);
    view.setBrushSize(int(state.range(0)));
    const QVector<QPoint> points = strokePoints();
    for (auto _ : state) {
        send(view, QEvent::MouseButtonPress, points.first(), Qt::LeftButton);
        for (int i = 1; i < points.size() - 1; ++i)
            send(view, QEvent::MouseMove, points[i], Qt::LeftButton);
        send(view, QEvent::MouseButtonRelease, points.last(), Qt::NoButton);
    }
    perPoint(state, points.size());
}
BENCHMARK(BM_BrushStroke)->Arg(4)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PeerOpenCvStroke(benchmark::State &state)
{
    cv::Mat plane(4096, 4096, CV_8UC1, cv::Scalar(0));
    const QVector<QPoint> points = strokePoints();
    const int width = int(state.range(0));
    for (auto _ : state) {
        for (int i = 1; i < points.size(); ++i)
            cv::line(plane, cv::Point(points[i - 1].x(), points[i - 1].y()), cv::Point(points[i].x(), points[i].y()),
                     cv::Scalar(2), width, cv::LINE_8);
        benchmark::DoNotOptimize(plane.data);
    }
    perPoint(state, points.size());
}
BENCHMARK(BM_PeerOpenCvStroke)->Arg(4)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
