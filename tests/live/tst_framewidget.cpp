// The line-scan frame view: the index rule against a numpy version on random frames of both sample types and
// every layout, its marked ends, the default lines, the display range and its drags, and the sensor ROI editor's
// drag, snap and apply rules driven with mouse events. Screenshots of the view with its profiles and of the
// editor go to build/screenshots.

#include "acquisition/VexaAcquisition.h"
#include "acquisition/VexaRecorder.h"
#include "compute/VexaSimd.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaSpectralCube.h"
#include "live/VexaFrameImage.h"
#include "live/VexaLineScanFrameWidget.h"
#include "vexa_paths.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include <cstring>
#include <limits>
#include <vector>

namespace {

// A cube of the geometry with its buffer.
bool shape(VexaSpectralCube &cube, int w, int lines, int b)
{
    cube.width = w;
    cube.lines = lines;
    cube.bands = b;
    return cube.allocate(w * lines * b) == 0;
}

// A camera with a sensor window: its requirements, the window in force and what it was asked to set.
class RoiCamera : public VexaAcquisition {
public:
    RoiCamera()
    {
        width = 96;
        bands = 40;
        pixelFormat = 2;
        frameBuffer.assign(size_t(width) * bands * 2, 0);
        auto *p = reinterpret_cast<uint16_t *>(frameBuffer.data());
        for (int b = 0; b < bands; ++b)
            for (int x = 0; x < width; ++x)
                p[b * width + x] = uint16_t(20 * x + 30 * b + (x / 8 + b / 4) % 2 * 400);
        maxRawDisplayValue = 4000;
        recorder = &m_recorder;
        m_recorder.layout = VexaLayoutBIL;
    }
    ~RoiCamera() override { recorder = nullptr; }
    bool supportsRoi() override { return true; }
    int getRoiRequirements(int *a, int *b, int *c, int *d, int *e, int *f) override
    {
        *a = 8, *b = 8, *c = 128, *d = 4, *e = 4, *f = 64;
        return 0;
    }
    int getRoi(int *x, int *y, int *w, int *h) override
    {
        *x = roi.x(), *y = roi.y(), *w = roi.width(), *h = roi.height();
        return 0;
    }
    int setRoi(int x, int y, int w, int h) override
    {
        calls << QStringLiteral("setRoi %1 %2 %3 %4").arg(x).arg(y).arg(w).arg(h);
        if (refuse)
            return fail(-5, QStringLiteral("refused"));
        roi = QRect(x, y, w, h);
        return 0;
    }
    int setRoiSpatial(int x, int w) override
    {
        calls << QStringLiteral("setRoiSpatial %1 %2").arg(x).arg(w);
        roi = QRect(x, roi.y(), w, roi.height());
        return 0;
    }
    QRect roi{16, 8, 96, 40};
    QStringList calls;
    bool refuse = false;

private:
    VexaRecorder m_recorder;
};

QString screenshotPath(const QString &name)
{
    QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
    return QStringLiteral(VEXA_BINARY_DIR "/screenshots/%1.png").arg(name);
}

// The screen point of a sensor position in ROI mode.
QPoint onSensor(const VexaLineScanFrameWidget &w, double sx, double sy)
{
    const QRect s = w.sensorRect();
    return QPoint(s.left() + qRound(sx * s.width() / 128.0), s.top() + qRound(sy * s.height() / 64.0));
}

void drag(VexaLineScanFrameWidget &w, QPoint from, QPoint to)
{
    QTest::mousePress(&w, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, to, w.mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &move);
    QTest::mouseRelease(&w, Qt::LeftButton, Qt::NoModifier, to);
}

} // namespace

class TestFrameWidget : public QObject {
    Q_OBJECT
private slots:
    void indexRule_data();
    void indexRule();
    void conversionEqualsNumpy_data();
    void conversionEqualsNumpy();
    void nonFiniteSamples();
    void defaultLinesAndProfiles();
    void displayRange();
    void roiDragAndSnap();
    void roiSpatialOnlyAndDialog();
    void roiApplyAndReset();
};

void TestFrameWidget::indexRule_data()
{
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("saturation");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("index");
    QTest::newRow("0") << 1000.0 << -1 << 0.0 << 0;
    QTest::newRow("500") << 1000.0 << -1 << 500.0 << 126;
    QTest::newRow("999") << 1000.0 << -1 << 999.0 << 252;
    QTest::newRow("1000") << 1000.0 << -1 << 1000.0 << 252;
    QTest::newRow("above") << 1000.0 << -1 << 1001.0 << 254;
    QTest::newRow("below") << 1000.0 << -1 << -1.0 << 0;
    QTest::newRow("saturated inside the range") << 5000.0 << 4095 << 4095.0 << 255;
    QTest::newRow("just below saturation") << 5000.0 << 4095 << 4094.0 << 207;
    QTest::newRow("saturated above the range") << 1000.0 << 4095 << 5000.0 << 255;
}

void TestFrameWidget::indexRule()
{
    QFETCH(double, max);
    QFETCH(int, saturation);
    QFETCH(double, value);
    QFETCH(int, index);
    QCOMPARE(int(VexaFrameIndexRule(0.0, max, saturation).index(value)), index);
}

void TestFrameWidget::conversionEqualsNumpy_data()
{
    QTest::addColumn<int>("dataType");
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("bands");
    // Odd sizes leave ends after every vector and tile; the larger frame fills whole 16 x 16 transposition blocks.
    for (int type : {int(VexaTypeUInt16), int(VexaTypeFloat32)})
        for (int layout : {int(VexaLayoutBIP), int(VexaLayoutBIL), int(VexaLayoutBSQ)})
            for (const QSize &size : {QSize(37, 11), QSize(70, 290)})
                QTest::addRow("%s layout %d %dx%d", type == VexaTypeUInt16 ? "uint16" : "float32", layout, size.width(),
                              size.height())
                    << type << layout << size.width() << size.height();
}

void TestFrameWidget::conversionEqualsNumpy()
{
    QFETCH(int, dataType);
    QFETCH(int, layout);
    QFETCH(int, width);
    QFETCH(int, bands);
    const int w = width, lines = 3, b = bands;
    VexaSpectralCube cube(dataType, layout);
    QVERIFY(shape(cube, w, lines, b));
    QRandomGenerator rng(dataType * 10 + layout);
    const qint64 n = cube.sampleCount();
    for (qint64 i = 0; i < n; ++i) {
        if (dataType == VexaTypeUInt16)
            static_cast<uint16_t *>(cube.data)[i] = uint16_t(rng.bounded(4096));
        else
            static_cast<float *>(cube.data)[i] = float(rng.generateDouble() * 4000.0 - 200.0);
    }
    const double min = 100.5, max = 3000.0;
    const int saturation = dataType == VexaTypeUInt16 ? 3500 : -1;

    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("frame.raw")), out = dir.filePath(QStringLiteral("index.raw"));
    QFile f(raw);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(static_cast<const char *>(cube.data), n * vexaDataTypeSize(dataType));
    f.close();
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral(VEXA_TEST_DIR "/oracle/frame_index.py"), raw,
              dataType == VexaTypeUInt16 ? QStringLiteral("uint16") : QStringLiteral("float32"), QString::number(w),
              QString::number(lines), QString::number(b), QStringLiteral("1"), QString::number(layout),
              QString::number(min, 'g', 17), QString::number(max, 'g', 17), QString::number(saturation), out});
    QVERIFY(py.waitForFinished(60000));
    QCOMPARE(py.exitCode(), 0);
    QFile o(out);
    QVERIFY(o.open(QIODevice::ReadOnly));
    const QByteArray expected = o.readAll();
    QCOMPARE(expected.size(), w * b);

    // Every vector path the processor has gives the same picture; a view made before keeps a table of 16-bit
    // indices for another range, which must not be taken for this one.
    VexaLineScanFrameWidget view;
    view.show();
    VexaSpectralCube other(dataType, layout);
    QVERIFY(shape(other, w, lines, b));
    std::memset(other.data, 0, size_t(other.sizeBytes()));
    view.setCube(&other, 0, 50);
    const vx::SimdPath widest = vx::simdPath();
    for (vx::SimdPath path : vx::availableSimdPaths()) {
        vx::setSimdPath(path);
        VexaLineScanFrameWidget shown;
        shown.show();
        shown.setCube(&cube, min, max);
        shown.setSaturationLevel(saturation);
        shown.setCurrentLine(1);
        const QImage &image = shown.frameImage();
        QCOMPARE(image.size(), QSize(w, b));
        for (int row = 0; row < b; ++row)
            QVERIFY2(QByteArray(reinterpret_cast<const char *>(image.constScanLine(row)), w) ==
                         expected.mid(row * w, w),
                     qPrintable(QStringLiteral("%1 path, row %2").arg(vx::simdPathName(path)).arg(row)));
    }
    vx::setSimdPath(widest);
}

void TestFrameWidget::nonFiniteSamples()
{
    // NaN shows as 0, infinities as the ends; the vector paths take sixteen samples a step, the rest one by one.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> frame(35, 500.0f);
    for (int at : {0, 17, 34})
        frame[size_t(at)] = nan;
    frame[3] = inf;
    frame[20] = -inf;
    VexaFrameSource source;
    source.data = frame.data();
    source.dataType = VexaTypeFloat32;
    source.layout = VexaLayoutBIL;
    source.width = 35;
    source.lines = 1;
    source.bands = 1;
    const vx::SimdPath widest = vx::simdPath();
    for (vx::SimdPath path : vx::availableSimdPaths()) {
        vx::setSimdPath(path);
        for (int saturation : {-1, 4000}) {
            uint8_t picture[36] = {};
            QVERIFY(vexaConvertFrame(source, 0, 1000, saturation, picture, 36));
            const QString where = QStringLiteral("%1 path, saturation %2").arg(vx::simdPathName(path)).arg(saturation);
            QVERIFY2(picture[0] == 0 && picture[17] == 0 && picture[34] == 0, qPrintable(where));
            QVERIFY2(picture[3] == (saturation == -1 ? 254 : 255), qPrintable(where));
            QVERIFY2(picture[20] == 0 && picture[1] == 126, qPrintable(where));
        }
    }
    vx::setSimdPath(widest);
}

void TestFrameWidget::defaultLinesAndProfiles()
{
    VexaSpectralCube cube(VexaTypeUInt16, VexaLayoutBIL);
    QVERIFY(shape(cube, 640, 1, 224));
    for (int band = 0; band < 224; ++band)
        for (int x = 0; x < 640; ++x)
            static_cast<uint16_t *>(cube.data)[band * 640 + x] = uint16_t(x + 1000 * (band % 4));
    VexaLineScanFrameWidget view;
    view.resize(990, 377);
    view.show();
    view.setCube(&cube, 0, 4000);
    QCOMPARE(view.linePositions(), (QVector<int>{57, 113, 169, 161, 321, 481}));
    // The red profile is band 56 across the pixels, the cyan one pixel 160 across the bands.
    QCOMPARE(view.profile(0).size(), 640);
    QCOMPARE(view.profile(0).at(10), 10.0);
    QCOMPARE(view.profile(3).size(), 224);
    QCOMPARE(view.profile(3).at(3), 3160.0);

    // A second cube of the same geometry keeps the lines and the range.
    view.findChild<QSpinBox *>(QStringLiteral("redSpinBox"))->setValue(5);
    VexaSpectralCube other(VexaTypeUInt16, VexaLayoutBIL);
    QVERIFY(shape(other, 640, 1, 224));
    std::memcpy(other.data, cube.data, size_t(cube.sampleCount()) * 2);
    view.setCube(&other, 0, 9999);
    QCOMPARE(view.linePositions().first(), 5);
    QCOMPARE(view.displayMax(), 4000.0);

    // The view with its profiles, small enough to see every sample.
    VexaSpectralCube small(VexaTypeUInt16, VexaLayoutBIL);
    QVERIFY(shape(small, 160, 1, 60));
    for (int band = 0; band < 60; ++band)
        for (int x = 0; x < 160; ++x)
            static_cast<uint16_t *>(small.data)[band * 160 + x] =
                uint16_t(std::min(4200.0, 1500 + 1200 * std::sin(x / 20.0) + 40 * band));
    VexaLineScanFrameWidget shown;
    shown.resize(990, 377);
    shown.show();
    shown.setCube(&small, 0, 4000);
    shown.setSaturationLevel(4100);
    QVERIFY(QTest::qWaitForWindowExposed(&shown));
    QVERIFY(shown.grab().save(screenshotPath(QStringLiteral("frame_view_profiles"))));
}

void TestFrameWidget::displayRange()
{
    VexaLineScanFrameWidget view;
    view.show();
    view.setDisplayRange(10, 10);
    QCOMPARE(view.displayMin(), 10.0);
    QCOMPARE(view.displayMax(), 10.001);
    view.setDisplayRange(10.0004, 10.0014);
    QCOMPARE(view.displayMin(), 10.0); // unchanged in thousandths

    view.setDisplayRange(0, 1000);
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    view.plotWheelEvent(&wheel);
    QCOMPARE(view.displayMax(), 1050.0);
    view.setDisplayRange(0, 1000);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 100), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 15), QPointF(5, 110), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    view.plotPressEvent(&press);
    view.plotMoveEvent(&move);
    QCOMPARE(view.displayMin(), 50.0);
    QCOMPARE(view.displayMax(), 1000.0);
    // A range set by hand switches auto scale off.
    view.findChild<QAction *>(QStringLiteral("actionRangeAutoScale"))->setChecked(true);
    view.setDisplayRange(1, 2);
    QVERIFY(!view.findChild<QAction *>(QStringLiteral("actionRangeAutoScale"))->isChecked());
}

void TestFrameWidget::roiDragAndSnap()
{
    RoiCamera camera;
    VexaLineScanFrameWidget view;
    view.resize(990, 377);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setAcquisition(&camera);
    view.defineROI();
    QVERIFY(view.roiMode());
    QCOMPARE(view.editedRoi(), QRect(16, 8, 96, 40));

    // The right edge (last pixel 111) dragged to sensor x 101.3 snaps to the end 104.
    drag(view, onSensor(view, 111.5, 20), onSensor(view, 101.3, 20));
    QCOMPARE(view.editedRoi().right(), 103);
    QVERIFY(view.grab().save(screenshotPath(QStringLiteral("frame_view_roi_editor"))));
    // Dragged left of the left edge it keeps one step of width.
    drag(view, onSensor(view, 103.5, 20), onSensor(view, 2, 20));
    QCOMPARE(view.editedRoi(), QRect(16, 8, 8, 40));
    // The whole window stops at the sensor's ends.
    drag(view, onSensor(view, 20, 20), onSensor(view, 127, 20));
    QCOMPARE(view.editedRoi().left(), 128 - 8);
    drag(view, onSensor(view, 124, 20), onSensor(view, 0, 63));
    QCOMPARE(view.editedRoi().topLeft(), QPoint(0, 64 - 40));
    // The bottom edge snaps to the spectral step of 4.
    drag(view, onSensor(view, 4, 63.5), onSensor(view, 4, 50.8));
    QCOMPARE(view.editedRoi().bottom(), 51);
}

void TestFrameWidget::roiSpatialOnlyAndDialog()
{
    RoiCamera camera;
    camera.spectralRoiLocked = true;
    VexaLineScanFrameWidget view;
    view.resize(990, 377);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setAcquisition(&camera);
    view.setROIValues();
    QVERIFY(view.roiMode());
    QVERIFY(view.valuesDialog());
    // The top edge cannot be grabbed and a move keeps the top.
    drag(view, onSensor(view, 60, 8.5), onSensor(view, 60, 30));
    QCOMPARE(view.editedRoi(), QRect(16, 8, 96, 40));
    drag(view, onSensor(view, 60, 20), onSensor(view, 52, 40));
    QCOMPARE(view.editedRoi(), QRect(8, 8, 96, 40));
    auto *spectralStart = view.valuesDialog()->findChild<QSpinBox *>(QStringLiteral("spectralStartSpinBox"));
    QVERIFY(!spectralStart->isEnabled());
    view.showPlotContextMenu(QPoint(-1, -1), view.findChild<QWidget *>(QStringLiteral("spectralPlot")));
    QVERIFY(!view.findChild<QAction *>(QStringLiteral("actionResetROI"))->isEnabled());
    // A size reaching past the sensor's end moves the window left so that it ends at the last pixel.
    auto *size = view.valuesDialog()->findChild<QSpinBox *>(QStringLiteral("spatialSizeSpinBox"));
    size->setValue(128 - 8 + 16);
    QCOMPARE(view.editedRoi(), QRect(0, 8, 128, 40));
    size->setValue(64);
    QCOMPARE(view.editedRoi().width(), 64);
    // Apply takes the spatial run only, and closes the dialog on success.
    view.valuesDialog()->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Apply)->click();
    QCOMPARE(camera.calls, QStringList{"setRoiSpatial 0 64"});
    QVERIFY(!view.roiMode());
    QTRY_VERIFY(!view.valuesDialog());
}

void TestFrameWidget::roiApplyAndReset()
{
    RoiCamera camera;
    camera.refuse = true;
    VexaLineScanFrameWidget view;
    view.resize(990, 377);
    view.show();
    view.setAcquisition(&camera);
    QStringList shown;
    connect(&camera, &VexaAcquisition::displayMessage, this, [&shown](const QString &s) { shown << s; });
    view.defineROI();
    view.defineROI();
    QCOMPARE(shown, QStringList{"Failed to set ROI: -5: refused"});
    QVERIFY(view.roiMode());
    QCOMPARE(view.roiColor(), QColor(Qt::red));
    camera.refuse = false;
    view.defineROI();
    QVERIFY(!view.roiMode());
    QCOMPARE(view.appliedRoi(), QRect(16, 8, 96, 40));
    view.resetROI();
    QCOMPARE(camera.calls.last(), QStringLiteral("setRoi 0 0 128 64"));
    QCOMPARE(view.appliedRoi(), QRect(0, 0, 128, 64));

    // The camera's new frame size after a window change becomes the view's.
    camera.width = 48;
    camera.bands = 20;
    camera.frameBuffer.assign(size_t(48) * 20 * 2, 0);
    emit camera.frameGeometryChanged();
    QCOMPARE(view.frameImage().size(), QSize(48, 20));
}

QTEST_MAIN(TestFrameWidget)
#include "tst_framewidget.moc"
