/*
 * Shows one frame of a camera or one line of a cube as an indexed image, with three band profiles
 * and three pixel profiles plotted beside it. At most one source is set at a time: switchSource
 * swaps it, setFrameGeometry then sizes the image, the keys and the profile buffers, and only
 * after that are frames converted and profiles read. New data enters through updateImage, which
 * converts the frame and calls loadProfiles; with auto scale on, the order turns round and the
 * profiles supply the range first. Positions are 1-based in the spin boxes and 0-based in the
 * samples.
 */
#include "live/VexaLineScanFrameWidget.h"

#include "acquisition/VexaAcquisition.h"
#include "acquisition/VexaRecorder.h"
#include "images/VexaCubeTypes.h"
#include "images/VexaSpectralCube.h"
#include "ui_VexaLineScanFrameWidget.h"
#include "ui_VexaRoiValuesDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <qcustomplot.h>

#include <cmath>
#include <limits>

namespace {

const QColor lineColors[6] = {Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta, Qt::yellow};

QVector<QRgb> frameColorTable()
{
    QVector<QRgb> table(256);
    // The conversion yields grey indices 0 to 252 only; entries 254 and 255 are its markers for
    // samples above the range and for saturated ones, so they get colours that no grey level can
    // be mistaken for.
    for (int i = 0; i < 254; ++i)
        table[i] = qRgb(i, i, i);
    table[254] = qRgb(0, 255, 255);
    table[255] = qRgb(255, 0, 0);
    return table;
}

int thousandths(double v)
{
    // Ranges are compared as whole thousandths, cut towards zero: 1.2504 and 1.2509 both give 1250
    // and count as the same range.
    return int(v * 1000.0);
}

// The smallest drag step: a change that would be lost in the range comparison is raised to 0.001.
double atLeastMilli(double e)
{
    if (e != 0.0 && std::fabs(e) < 0.001)
        return e < 0 ? -0.001 : 0.001;
    return e;
}

} // namespace

VexaLineScanFrameWidget::VexaLineScanFrameWidget(QWidget *parent) : QWidget(parent), ui(new Ui::VexaLineScanFrameWidget)
{
    // Must come first: the connections below, and lineBox, use the widgets it creates.
    ui->setupUi(this);
    m_menu = new QMenu(this);
    for (QWidget *w : {static_cast<QWidget *>(this), static_cast<QWidget *>(ui->spectralPlot),
                       static_cast<QWidget *>(ui->spatialPlot)}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w](QPoint p) { showPlotContextMenu(p, w); });
    }
    // With a camera as the source this does nothing, as updateImageFromCube returns when no cube
    // is set.
    connect(ui->lineSpinBox, qOverload<int>(&QSpinBox::valueChanged), this, [this] { updateImageFromCube(); });
    for (int i = 0; i < 6; ++i)
        connect(lineBox(i), qOverload<int>(&QSpinBox::valueChanged), this,
                &VexaLineScanFrameWidget::spectralSpatialLineChanged);
    connect(ui->horizontalSplitter, &QSplitter::splitterMoved, this, [this] { relayout(); });
    connect(ui->spectralSplitter, &QSplitter::splitterMoved, this, [this] { splitterChanged(SpectralSplitter); });
    connect(ui->spatialSplitter, &QSplitter::splitterMoved, this, [this] { splitterChanged(SpatialSplitter); });
    for (QCustomPlot *plot : {ui->spectralPlot, ui->spatialPlot}) {
        connect(plot, &QCustomPlot::mousePress, this, &VexaLineScanFrameWidget::plotPressEvent);
        connect(plot, &QCustomPlot::mouseRelease, this, &VexaLineScanFrameWidget::plotReleaseEvent);
        connect(plot, &QCustomPlot::mouseMove, this, &VexaLineScanFrameWidget::plotMoveEvent);
        connect(plot, &QCustomPlot::mouseWheel, this, &VexaLineScanFrameWidget::plotWheelEvent);
    }
    // Bound to triggered and not to toggled, so the setChecked call in setDisplayRange does not
    // come back here. Switching auto scale off keeps the range last found.
    connect(ui->actionRangeAutoScale, &QAction::triggered, this, [this](bool on) {
        if (on) {
            if (m_camera)
                updatePlotFromAcquisition();
            else
                updatePlotFromCube();
            update();
        }
    });
    connect(ui->actionRangeSetFromProject, &QAction::triggered, this,
            &VexaLineScanFrameWidget::updateDisplayRangeFromProject);
    connect(ui->actionRangeSetFromAcquisition, &QAction::triggered, this, [this] {
        if (m_camera)
            setDisplayRange(0, m_camera->maxRawDisplayValue);
    });
    connect(ui->actionRangeSetFromSaturation, &QAction::triggered, this, [this] {
        if (m_saturation != -1)
            setDisplayRange(0, m_saturation);
    });
    connect(ui->actionCopyFrameImage, &QAction::triggered, this, [this] {
        if (!m_image.isNull())
            QApplication::clipboard()->setImage(m_image);
    });
    connect(ui->actionCopyFrameImageAsShown, &QAction::triggered, this, [this] { copyWidgetToClipboard(this); });
    // The menu's lastSource property names the plot it was opened on; showPlotContextMenu sets it
    // before these actions are offered.
    connect(ui->actionCopyPlotImage, &QAction::triggered, this, [this] {
        if (auto *w = m_menu->property("lastSource").value<QWidget *>())
            copyWidgetToClipboard(w);
    });
    connect(ui->actionDarkBackground, &QAction::triggered, this, [this](bool dark) {
        if (auto *plot = qobject_cast<QCustomPlot *>(m_menu->property("lastSource").value<QWidget *>()))
            updatePlotStyle(plot, dark);
    });
    connect(ui->actionDefineROI, &QAction::triggered, this, &VexaLineScanFrameWidget::defineROI);
    connect(ui->actionSetROIValues, &QAction::triggered, this, &VexaLineScanFrameWidget::setROIValues);
    connect(ui->actionCancelROI, &QAction::triggered, this, &VexaLineScanFrameWidget::cancelROI);
    connect(ui->actionResetROI, &QAction::triggered, this, &VexaLineScanFrameWidget::resetROI);
    // Without tracking, moves would arrive only while a button is held, and mouseMoveEvent could
    // not change the cursor over a profile line.
    for (QWidget *w : {static_cast<QWidget *>(this), static_cast<QWidget *>(ui->imageSpace),
                       static_cast<QWidget *>(ui->spatialSplitter), static_cast<QWidget *>(ui->horizontalSplitter)})
        w->setMouseTracking(true);
    // The image space only reserves room: the view paints the frame over it and takes its mouse events.
    ui->imageSpace->setAttribute(Qt::WA_TransparentForMouseEvents);
    updatePlotStyle(ui->spectralPlot, true);
    updatePlotStyle(ui->spatialPlot, true);
    ui->spectralPlot->xAxis->setLabel(QStringLiteral("Spatial pixel"));
    ui->spatialPlot->xAxis->setLabel(QStringLiteral("Spectral band"));
    // Each plot gets three graphs, so profile i is graph i % 3 of its plot; updatePlot relies on
    // this order. The first three profiles run over the pixels at a fixed band, the last three
    // over the bands at a fixed pixel.
    for (int i = 0; i < 6; ++i) {
        QCustomPlot *plot = i < 3 ? ui->spectralPlot : ui->spatialPlot;
        plot->addGraph()->setPen(QPen(lineColors[i]));
    }
    const int half = width() / 2;
    ui->spatialSplitter->setSizes({half, half});
    ui->spectralSplitter->setSizes({half, half});
}

VexaLineScanFrameWidget::~VexaLineScanFrameWidget()
{
    delete m_dialog;
    delete m_dialogForm;
    delete ui;
}

VexaAcquisition *VexaLineScanFrameWidget::acquisition() const
{
    return m_camera;
}

VexaSpectralCube *VexaLineScanFrameWidget::cube() const
{
    return m_cube;
}

QSpinBox *VexaLineScanFrameWidget::lineBox(int i) const
{
    QSpinBox *boxes[6] = {ui->redSpinBox,  ui->greenSpinBox,   ui->blueSpinBox,
                          ui->cyanSpinBox, ui->magentaSpinBox, ui->yellowSpinBox};
    return boxes[i];
}

QVector<int> VexaLineScanFrameWidget::linePositions() const
{
    QVector<int> out;
    for (int i = 0; i < 6; ++i)
        out << lineBox(i)->value();
    return out;
}

// ---- sources

VexaFrameSource VexaLineScanFrameWidget::frameSource() const
{
    // The result only points into the cube's or camera's buffer and owns nothing, so it is built
    // anew for each use and not kept. Fields left at their defaults make valid() false, which
    // callers treat as nothing to show.
    VexaFrameSource s;
    if (m_cube) {
        s.data = m_cube->data;
        s.dataType = m_cube->dataType;
        s.layout = m_cube->layout;
        s.width = m_cube->width;
        s.lines = m_cube->lines;
        s.bands = m_cube->bands;
        s.line = ui->lineSpinBox->value() - 1;
    } else if (m_camera && !m_camera->frameBuffer.empty()) {
        const VexaAcquisition &c = *m_camera;
        // Any other pixel format ends as VexaTypeNone, which valid() refuses, so such a frame is
        // neither converted nor plotted.
        s.dataType = c.pixelFormat == 0 || c.pixelFormat == 2 ? VexaTypeUInt16
                     : c.pixelFormat == 3                     ? VexaTypeFloat32
                                                              : VexaTypeNone;
        s.layout = c.recorder ? c.recorder->layout : VexaLayoutNone;
        s.width = c.width;
        s.bands = c.bands;
        s.lines = c.isSnapshot ? c.height : 1;
        s.line = 0;
        // Computed in 64 bits, since the product can pass the int range. A line of 1000 pixels and
        // 200 bands in 16-bit samples needs 400000 bytes; a shorter buffer gives no data instead
        // of a read past its end.
        const qint64 need = qint64(s.width) * s.lines * s.bands * vexaDataTypeSize(s.dataType);
        s.data = need > 0 && qint64(c.frameBuffer.size()) >= need ? c.frameBuffer.data() : nullptr;
    }
    // A frame whose geometry is not the view's is not shown until the view's geometry follows.
    if (s.width != m_width || s.bands != m_bands)
        s.data = nullptr;
    return s;
}

bool VexaLineScanFrameWidget::convertFrame()
{
    if (m_image.isNull())
        return false;
    // frameSource offers data only when its width and bands equal m_width and m_bands, the size
    // m_image was made for, which keeps the writes inside the image. The stride must be
    // bytesPerLine, as QImage pads rows to 4 bytes: 1001 pixels take 1004. bits() detaches, so an
    // image already given to the clipboard keeps its pixels.
    return vexaConvertFrame(frameSource(), m_min, m_max, m_saturation, m_image.bits(), m_image.bytesPerLine());
}

// ---- geometry and state

bool VexaLineScanFrameWidget::switchSource(VexaAcquisition *camera, VexaSpectralCube *cube, bool *hadKind)
{
    // A cube deleted meanwhile left its frame on the view, so an empty source still clears it.
    if (camera == m_camera && cube == m_cube && (camera || cube))
        return false;
    // hadKind tells the caller whether the previous source was of the same kind, so it has to be
    // read before the two pointers are replaced. A true return promises a non-null source.
    resetRoiState();
    *hadKind = camera ? bool(m_camera) : !m_cube.isNull();
    m_camera = camera;
    m_cube = cube;
    // The link of the previous camera has to go, or its geometry changes would still reach this
    // view after the switch.
    disconnect(m_geometryLink);
    if (camera)
        m_geometryLink = connect(camera, &VexaAcquisition::frameGeometryChanged, this, [this] {
            if (m_camera)
                setFrameGeometry(m_camera->width, m_camera->isSnapshot ? m_camera->height : 0, m_camera->bands, false);
        });
    // Returning false here keeps setAcquisition and setCube from dereferencing a null source.
    if (!camera && !cube) {
        showNothing();
        return false;
    }
    // setFrameGeometry leaves the graphs alone when the new source has the same size, so the old
    // source's curves are removed here.
    clearGraphData();
    return true;
}

void VexaLineScanFrameWidget::setAcquisition(VexaAcquisition *camera)
{
    bool hadCamera = false;
    if (!switchSource(camera, nullptr, &hadCamera))
        return;
    // Geometry comes before range and saturation, because both of those convert the frame into the
    // image sized here. Going from one camera to another of the same size keeps the profile
    // positions and the splitters, as reset is then false.
    setFrameGeometry(camera->width, camera->isSnapshot ? camera->height : 0, camera->bands, !hadCamera);
    setDisplayRange(0, camera->maxRawDisplayValue);
    if (camera->saturationLevel != m_saturation)
        setSaturationLevel(camera->saturationLevel);
    // The order matters: the first call enables the line box too, and the second disables it
    // again, since a camera frame is not browsed by line.
    setSpinBoxEnabled(true);
    setLineSpinBoxEnabled(false);
    showGraphs();
}

void VexaLineScanFrameWidget::setCube(VexaSpectralCube *cube, double min, double max)
{
    bool hadCube = false;
    if (!switchSource(nullptr, cube, &hadCube))
        return;
    setFrameGeometry(cube->width, cube->lines, cube->bands, !hadCube);
    // Cubes are shown without a saturation marker, so a level left by a camera is dropped.
    if (m_saturation != -1)
        setSaturationLevel(-1);
    // Only the first cube after a camera or an empty view takes the given range. Going from cube
    // to cube keeps the current one, so the scans appear on the same scale and a range set by hand
    // survives.
    if (!hadCube && (thousandths(min) != thousandths(m_min) || thousandths(max) != thousandths(m_max)))
        setDisplayRange(min, max);
    else
        updateImageFromCube();
    setSpinBoxEnabled(true);
    showGraphs();
}

void VexaLineScanFrameWidget::showNothing()
{
    // This drops the image and, through setGraphsVisible, the profile buffers. Both come back
    // because the next source finds none of its kind before it and so calls setFrameGeometry with
    // reset true.
    setSpinBoxEnabled(false);
    setGraphsVisible(false);
    m_image = QImage();
    update();
}

void VexaLineScanFrameWidget::showGraphs()
{
    setGraphsVisible(true);
    ui->spectralPlot->replot();
    ui->spatialPlot->replot();
}

void VexaLineScanFrameWidget::setCurrentLine(int line)
{
    // Takes a 0-based line. The spin box limits it to its own range and, if the value changes, its
    // signal redraws the cube.
    ui->lineSpinBox->setValue(line + 1);
}

void VexaLineScanFrameWidget::setFrameGeometry(int frameWidth, int lines, int frameBands, bool reset)
{
    // Two cases rebuild the view: reset, for a source of a new kind, and changed, for a new frame
    // size. The number of lines is handled apart, since it affects only the line box and not the
    // image or the profiles.
    const bool changed = frameWidth != m_width || frameBands != m_bands;
    if (reset || changed) {
        m_width = frameWidth;
        m_bands = frameBands;
        // At least 1 x 1, because a QImage with a zero side is null and convertFrame takes a null
        // image for an empty view.
        m_image = QImage(std::max(1, frameWidth), std::max(1, frameBands), QImage::Format_Indexed8);
        m_image.setColorTable(frameColorTable());
        m_image.fill(0);
        clearGraphData();
        m_keysWidth.resize(std::max(0, frameWidth));
        m_keysBands.resize(std::max(0, frameBands));
        for (int i = 0; i < m_keysWidth.size(); ++i)
            m_keysWidth[i] = i + 1;
        for (int i = 0; i < m_keysBands.size(); ++i)
            m_keysBands[i] = i + 1;
        ui->spectralPlot->xAxis->setRange(1, std::max(1, frameWidth));
        ui->spatialPlot->xAxis->setRange(1, std::max(1, frameBands));
        // These sizes bound the loops of loadProfiles: buffers 0 to 2 hold one value per pixel, 3
        // to 5 one per band. They must match the key vectors, with which they are plotted.
        for (int i = 0; i < 6; ++i)
            m_values[i].resize(i < 3 ? m_keysWidth.size() : m_keysBands.size());
    }
    if (reset || lines != m_lines) {
        m_lines = lines;
        // Blocked, because setMaximum may pull the value down and setValue may change it, and
        // either would redraw before the profile boxes have their new limits. A source with an
        // equal line count keeps the line shown.
        const QSignalBlocker block(ui->lineSpinBox);
        ui->lineSpinBox->setMaximum(lines < 2 ? 1 : lines);
        ui->lineSpinBox->setValue(1);
    }
    if (reset || changed) {
        for (int i = 0; i < 6; ++i) {
            const QSignalBlocker block(lineBox(i));
            lineBox(i)->setMaximum(std::max(1, i < 3 ? frameBands : frameWidth));
        }
        // The scales depend on m_width and m_bands, so a new size needs them computed again even
        // when the widget itself has not been resized.
        if (changed)
            relayout();
        resetDefaultLines();
    }
    if (reset)
        fitSplitters();
}

void VexaLineScanFrameWidget::resetDefaultLines()
{
    const double fractions[3] = {0.25, 0.5, 0.75};
    for (int i = 0; i < 6; ++i) {
        const QSignalBlocker block(lineBox(i));
        // The values land inside 1 to n for every n from 1 up: 200 bands give 51, 101 and 151, and
        // a single band gives 1 three times. With the signals blocked, the profiles are read once
        // by the call below and not once per box.
        lineBox(i)->setValue(int((i < 3 ? m_bands : m_width) * fractions[i % 3] + 1));
    }
    spectralSpatialLineChanged(0);
}

void VexaLineScanFrameWidget::fitSplitters()
{
    // Finds a pane size at which each sample covers a whole number k of screen pixels, lowering k
    // until the other pane keeps its minimum. With view 1000, margins 60, 200 samples, other
    // minimum 150 and handle 5, k starts at 940 / 200 = 4; 860 exceeds 845, so k becomes 3 and the
    // pane 660. The loop stops at 1. If not even one pixel per sample fits, k is 0 and the pane
    // takes everything but the handle.
    auto fit = [](int view, int margins, int samples, int otherMinimum, int handle, int whole) {
        if (samples <= 0)
            return whole - handle;
        int k = std::max(0, (view - margins) / samples);
        while (margins + k * samples > view - otherMinimum - handle && k >= 2)
            --k;
        return k == 0 ? whole - handle : margins + k * samples;
    };
    const int handle = ui->spatialSplitter->handleWidth();
    const int column = fit(width(), m_marginLeft + m_marginRight, m_width, ui->spatialPlot->minimumWidth(), handle,
                           ui->spatialSplitter->width());
    ui->spatialSplitter->setSizes({ui->spatialSplitter->width() - column - handle, column});
    // setSizes does not emit splitterMoved, so the other splitter has to be brought in line by
    // hand.
    splitterChanged(SpatialSplitter);
    const int vhandle = ui->horizontalSplitter->handleWidth();
    const int row = fit(height(), m_marginTop + m_marginBottom, m_bands, ui->spectralPlot->minimumHeight(), vhandle,
                        ui->horizontalSplitter->height());
    ui->horizontalSplitter->setSizes({row, ui->horizontalSplitter->height() - row - vhandle});
    relayout();
}

void VexaLineScanFrameWidget::splitterChanged(Splitter splitter)
{
    QSplitter *moved = splitter == SpectralSplitter ? ui->spectralSplitter : ui->spatialSplitter;
    QSplitter *other = splitter == SpectralSplitter ? ui->spatialSplitter : ui->spectralSplitter;
    // The two splitters must share one division, or the frame and the plots would not line up. If
    // the other one cannot take the sizes, for instance because of a minimum width, the moved one
    // falls back to what the other accepted. setSizes emits no splitterMoved, so this does not
    // call itself.
    other->setSizes(moved->sizes());
    if (other->sizes().value(0) != moved->sizes().value(0))
        moved->setSizes(other->sizes());
    relayout();
}

void VexaLineScanFrameWidget::relayout()
{
    // The frame takes its margins from the plots' axis rectangles, so image column x lies in line
    // with pixel x on the plot's axis, and each row with its band.
    const QRect spectralAxes = ui->spectralPlot->axisRect()->rect();
    const QRect spatialAxes = ui->spatialPlot->axisRect()->rect();
    m_marginLeft = spectralAxes.left();
    // QRect::right() is left + width - 1, hence the extra 1: a plot 500 wide with axes from 40,
    // 450 wide, has right() = 489 and a margin of 10.
    m_marginRight = ui->spectralPlot->width() - spectralAxes.right() - 1;
    m_marginTop = spatialAxes.top();
    m_marginBottom = ui->spatialPlot->height() - spatialAxes.bottom() - 1;
    const int w = ui->imageSpace->width() - m_marginLeft - m_marginRight;
    const int h = ui->imageSpace->height() - m_marginTop - m_marginBottom;
    // Without room the last scale is kept, so the mouse handlers never divide by a zero or
    // negative scale computed here.
    if (m_width > 0 && w > 0)
        m_hScale = double(w) / m_width;
    if (m_bands > 0 && h > 0)
        m_vScale = double(h) / m_bands;
    const QPoint origin = ui->imageSpace->mapTo(this, QPoint(0, 0));
    m_frameRect =
        QRect(origin.x() + m_marginLeft, origin.y() + m_marginTop, int(m_width * m_hScale), int(m_bands * m_vScale));
    if (m_sensorSize.isValid())
        updateRoiGeometry();
    update();
}

void VexaLineScanFrameWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void VexaLineScanFrameWidget::showEvent(QShowEvent *event)
{
    relayout();
    QWidget::showEvent(event);
}

// ---- display range

void VexaLineScanFrameWidget::setDisplayRange(double min, double max, bool fromAutoScale)
{
    // An unchanged range skips the axes but still goes on to the image below: with auto scale on,
    // this call is the only one that converts a new frame.
    const bool same = thousandths(min) == thousandths(m_min) && thousandths(max) == thousandths(m_max);
    if (!same) {
        // Any new range that does not come from the profiles turns auto scale off; otherwise the
        // next frame would overwrite it.
        ui->actionRangeAutoScale->setChecked(fromAutoScale);
        m_min = min;
        // The conversion refuses a maximum that is not above the minimum, since its scale divides
        // by the difference. A frame with the constant value 5 is therefore shown over 5 to 5.001.
        m_max = max < min + 0.001 ? min + 0.001 : max;
        for (QCustomPlot *plot : {ui->spectralPlot, ui->spatialPlot}) {
            plot->yAxis->setRange(m_min, m_max);
            plot->replot();
        }
        relayout();
    }
    if (m_camera)
        updateImageFromAcquisition(fromAutoScale);
    else
        updateImageFromCube(fromAutoScale);
}

void VexaLineScanFrameWidget::setSaturationLevel(int saturationLevel)
{
    if (saturationLevel == m_saturation)
        return;
    // Which samples get the marker index is decided during conversion, so a new level needs the
    // frame converted again; -1 means no level.
    m_saturation = saturationLevel;
    if (m_camera)
        updateImageFromAcquisition();
    else
        updateImageFromCube();
}

// ---- image and profiles

void VexaLineScanFrameWidget::updateImageFromAcquisition(bool autoScaled)
{
    if (m_camera && !m_camera->frameBuffer.empty())
        updateImage(autoScaled);
}

void VexaLineScanFrameWidget::updateImageFromCube(bool autoScaled)
{
    if (m_cube)
        updateImage(autoScaled);
}

void VexaLineScanFrameWidget::updateImage(bool autoScaled)
{
    // A hidden view skips both conversion and profiles, so frames arriving meanwhile cost only
    // this test.
    if (!isVisible() || m_busy)
        return;
    // With auto scale on the range comes from the profiles, which convert the frame through setDisplayRange.
    if (!ui->actionRangeAutoScale->isChecked() || autoScaled) {
        convertFrame();
        update();
        // This call came from loadProfiles by way of setDisplayRange; returning here ends the
        // circle, and loadProfiles then plots the values it has already read.
        if (autoScaled)
            return;
    }
    loadProfiles();
}

void VexaLineScanFrameWidget::loadProfiles()
{
    const VexaFrameSource s = frameSource();
    double lo = std::numeric_limits<int>::max(), hi = std::numeric_limits<int>::min();
    bool any = false;
    // Without a valid source the buffers keep their earlier values, and only the range falls back
    // to 0 to 1.
    if (s.valid()) {
        for (int i = 0; i < 6; ++i) {
            const int at = lineBox(i)->value() - 1;
            QVector<double> &v = m_values[i];
            // The index k needs no check of its own: frameSource has matched the frame's width and
            // bands to the sizes these buffers were given.
            for (int k = 0; k < v.size(); ++k) {
                const double value =
                    i < 3 ? s.sample(k, std::min(at, s.bands - 1)) : s.sample(std::min(at, s.width - 1), k);
                v[k] = value;
                // NaN and infinite samples stay in the curve but do not count for the range, which
                // a single one would otherwise spoil.
                if (std::isfinite(value)) {
                    lo = std::min(lo, value);
                    hi = std::max(hi, value);
                    any = true;
                }
            }
        }
    }
    if (!any) {
        lo = 0;
        hi = 1;
    }
    // The range covers the six profiles and not the whole frame, so samples elsewhere may lie
    // above it and appear in the marker colour.
    if (ui->actionRangeAutoScale->isChecked())
        setDisplayRange(lo, hi, true);
    updatePlot();
}

void VexaLineScanFrameWidget::updatePlotFromAcquisition()
{
    if (m_camera && !m_busy)
        loadProfiles();
}

void VexaLineScanFrameWidget::updatePlotFromCube()
{
    if (m_cube && !m_busy)
        loadProfiles();
}

void VexaLineScanFrameWidget::updatePlot()
{
    for (int i = 0; i < 6; ++i) {
        QCustomPlot *plot = i < 3 ? ui->spectralPlot : ui->spatialPlot;
        // The last argument says that the keys are already sorted, which holds as they count up
        // from 1; QCustomPlot then skips its sort.
        plot->graph(i % 3)->setData(i < 3 ? m_keysWidth : m_keysBands, m_values[i], true);
    }
    // Queued replots wait for the event loop and merge, so several updates in a row draw the plot
    // once.
    ui->spectralPlot->replot(QCustomPlot::rpQueuedReplot);
    ui->spatialPlot->replot(QCustomPlot::rpQueuedReplot);
}

void VexaLineScanFrameWidget::clearData()
{
    // The source and the geometry stay, so the next frame is drawn without any new setup.
    clearGraphData();
    if (!m_image.isNull()) {
        m_image.fill(0);
        update();
    }
}

void VexaLineScanFrameWidget::clearGraphData()
{
    for (QCustomPlot *plot : {ui->spectralPlot, ui->spatialPlot}) {
        for (int g = 0; g < plot->graphCount(); ++g)
            plot->graph(g)->data()->clear();
        plot->replot();
    }
}

void VexaLineScanFrameWidget::setGraphsVisible(bool visible)
{
    for (QCustomPlot *plot : {ui->spectralPlot, ui->spatialPlot})
        for (int g = 0; g < plot->graphCount(); ++g)
            plot->graph(g)->setVisible(visible);
    // Hiding also empties the profile buffers; they need setFrameGeometry to size them again
    // before loadProfiles can fill them.
    if (!visible) {
        clearGraphData();
        for (QVector<double> &v : m_values)
            v.clear();
    }
    ui->spectralPlot->replot();
    ui->spatialPlot->replot();
}

void VexaLineScanFrameWidget::setSpinBoxEnabled(bool enabled)
{
    setLineSpinBoxEnabled(enabled);
    setSpectralSpatialSpinBoxEnabled(enabled);
}

void VexaLineScanFrameWidget::setLineSpinBoxEnabled(bool enabled)
{
    ui->lineSpinBox->setEnabled(enabled);
}

void VexaLineScanFrameWidget::setSpectralSpatialSpinBoxEnabled(bool enabled)
{
    // The enabled state of these boxes doubles as the sign that a source is shown: painting,
    // dragging and the context menu all test redSpinBox. Hence the repaint below, which adds or
    // removes the profile lines.
    for (int i = 0; i < 6; ++i)
        lineBox(i)->setEnabled(enabled);
    update();
}

void VexaLineScanFrameWidget::spectralSpatialLineChanged(int)
{
    // All six profiles are read again, whichever box changed, as auto scale needs the range of
    // them all.
    if (m_camera)
        updatePlotFromAcquisition();
    else if (m_cube)
        updatePlotFromCube();
    update();
}

// ---- plots

void VexaLineScanFrameWidget::updatePlotStyle(QCustomPlot *plot, bool dark)
{
    // Kept on the plot itself so that the context menu can show the right check mark for the plot
    // it is opened on.
    plot->setProperty("dark", dark);
    const QPalette pal = QApplication::palette();
    plot->setBackground(dark ? pal.base() : QBrush(Qt::white));
    const QColor axisColor = dark ? pal.color(QPalette::Disabled, QPalette::Text) : QColor(Qt::gray);
    for (QCPAxis *axis : plot->axisRect()->axes())
        axis->setBasePen(QPen(axisColor));
    QFont font = plot->font();
    font.setPointSize(8);
    plot->setFont(font);
    const QColor text = pal.color(QPalette::Disabled, QPalette::WindowText);
    for (QCPAxis *axis : {plot->xAxis, plot->yAxis}) {
        axis->setTickLabelFont(font);
        axis->setLabelFont(font);
        axis->setTickLabelColor(text);
        axis->setLabelColor(text);
        axis->setTickPen(QPen(text));
        axis->setSubTickPen(QPen(text));
    }
    plot->replot();
}

void VexaLineScanFrameWidget::updateRangeActions()
{
    // Runs each time the menu is about to open, so the actions need no updating when the source,
    // the saturation level or the ROI mode changes.
    ui->actionRangeSetFromProject->setEnabled(!m_cube.isNull());
    ui->actionRangeSetFromAcquisition->setEnabled(m_camera != nullptr);
    ui->actionRangeSetFromSaturation->setEnabled(m_saturation != -1);
    const bool roi = m_camera && m_camera->supportsRoi();
    ui->actionDefineROI->setEnabled(roi);
    ui->actionDefineROI->setText(m_roiMode ? QStringLiteral("Apply ROI") : QStringLiteral("Define ROI"));
    ui->actionSetROIValues->setEnabled(roi && !m_dialog);
    ui->actionCancelROI->setEnabled(m_roiMode);
    ui->actionResetROI->setEnabled(roi && !spatialOnly());
}

void VexaLineScanFrameWidget::showPlotContextMenu(QPoint position, QWidget *source)
{
    const bool view = source == this;
    const QRect area = m_roiMode ? m_sensorRect : m_frameRect;
    if (view && (!ui->redSpinBox->isEnabled() || !area.contains(position)))
        return;
    updateRangeActions();
    // The actions belong to the form and survive this; only the separators, which the menu made
    // itself, are deleted.
    m_menu->clear();
    m_menu->addAction(ui->actionRangeAutoScale);
    m_menu->addSeparator();
    m_menu->addAction(ui->actionRangeSetFromProject);
    m_menu->addSeparator();
    m_menu->addAction(ui->actionRangeSetFromAcquisition);
    m_menu->addAction(ui->actionRangeSetFromSaturation);
    m_menu->addSeparator();
    if (view) {
        m_menu->addAction(ui->actionCopyFrameImage);
        m_menu->addAction(ui->actionCopyFrameImageAsShown);
        // The sensor window is edited over the frame, so its actions are offered where the frame is.
        if (ui->actionDefineROI->isEnabled()) {
            m_menu->addSeparator();
            m_menu->addAction(ui->actionDefineROI);
            m_menu->addAction(ui->actionSetROIValues);
            m_menu->addAction(ui->actionCancelROI);
            m_menu->addAction(ui->actionResetROI);
        }
    } else {
        // popup returns at once, so the chosen action runs later and finds its plot through this
        // property.
        m_menu->setProperty("lastSource", QVariant::fromValue<QWidget *>(source));
        ui->actionDarkBackground->setChecked(source->property("dark").toBool());
        m_menu->addAction(ui->actionCopyPlotImage);
        m_menu->addAction(ui->actionDarkBackground);
    }
    m_menu->popup(source->mapToGlobal(position));
}

void VexaLineScanFrameWidget::copyWidgetToClipboard(QWidget *widget)
{
    if (widget == this) {
        if (m_frameRect.isEmpty())
            return;
        // Grabs the frame as drawn on screen, with its scaling and profile lines, while the plain
        // image copy has one pixel per sample.
        QApplication::clipboard()->setPixmap(grab(m_frameRect));
        return;
    }
    QApplication::clipboard()->setPixmap(widget->grab());
}

void VexaLineScanFrameWidget::plotPressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Global coordinates, as both plots share this one drag state.
    m_plotLastY = event->globalPos().y();
    m_plotDragging = true;
}

void VexaLineScanFrameWidget::plotReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_plotDragging = false;
}

void VexaLineScanFrameWidget::plotMoveEvent(QMouseEvent *event)
{
    if (!m_plotDragging || !(event->buttons() & Qt::LeftButton))
        return;
    const int y = event->globalPos().y();
    // Each screen pixel moves the minimum by 0.5 % of the range, downwards raising it: over 0 to
    // 4000, 10 pixels down give 200. The minimum stops 0.001 short of the maximum.
    const double e = atLeastMilli((m_max - m_min) * 0.005 * (y - m_plotLastY));
    setDisplayRange(std::min(m_min + e, m_max - 0.001), m_max);
    m_plotLastY = y;
}

void VexaLineScanFrameWidget::plotWheelEvent(QWheelEvent *event)
{
    // A wheel notch is 120 units and moves the maximum by 5 % of the range: 0 to 4000 becomes 0 to
    // 4200. Over 0 to 0.01 a notch would be 0.0005, which is raised to 0.001.
    const double c = atLeastMilli(event->angleDelta().y() / 120.0 * (m_max - m_min) * 0.05);
    setDisplayRange(m_min, std::max(m_max + c, m_min + 0.001));
}

// ---- painting and the line drag

void VexaLineScanFrameWidget::paintEvent(QPaintEvent *)
{
    if (m_busy)
        return;
    QPainter painter(this);
    if (m_roiMode) {
        paintRoi(painter);
        return;
    }
    if (m_image.isNull())
        return;
    painter.drawImage(m_frameRect, m_image);
    if (!ui->redSpinBox->isEnabled() || m_width <= 0 || m_bands <= 0)
        return;
    // Half a cell, which puts each line on the centre of its band or pixel: at 4 screen pixels per
    // band, box value 51 is drawn 50 * 4 + 2 = 202 below the frame's top.
    const double h = double(m_frameRect.height()) / m_bands * 0.5;
    const double w = double(m_frameRect.width()) / m_width * 0.5;
    for (int i = 0; i < 6; ++i) {
        painter.setPen(QPen(lineColors[i]));
        const int at = lineBox(i)->value() - 1;
        if (i < 3) {
            const double y = at * m_vScale + m_frameRect.top() + h;
            painter.drawLine(QPointF(m_frameRect.left(), y), QPointF(m_frameRect.right(), y));
        } else {
            const double x = at * m_hScale + m_frameRect.left() + w;
            painter.drawLine(QPointF(x, m_frameRect.top()), QPointF(x, m_frameRect.bottom()));
        }
    }
}

void VexaLineScanFrameWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    if (m_roiMode) {
        roiMousePress(event->pos());
        return;
    }
    if (!ui->redSpinBox->isEnabled() || !m_frameRect.contains(event->pos()))
        return;
    // Mouse positions are turned into bands and pixels, so the grab distance of 5 screen pixels is
    // divided by the scale too: at 4 per band it is 1.25 bands. Where lines lie close together,
    // the first in box order wins.
    const double r = (event->pos().y() - m_frameRect.top()) / m_vScale;
    const double c = (event->pos().x() - m_frameRect.left()) / m_hScale;
    const int bits[6] = {1, 2, 4, 16, 32, 64};
    for (int i = 0; i < 6; ++i) {
        const double at = lineBox(i)->value() - 1 + 0.5;
        const bool hit = i < 3 ? std::fabs(r - at) <= 5.0 / m_vScale : std::fabs(c - at) <= 5.0 / m_hScale;
        if (hit) {
            m_drag = bits[i];
            return;
        }
    }
}

void VexaLineScanFrameWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (m_roiMode) {
        if (m_drag && (event->buttons() & Qt::LeftButton))
            roiMouseMove(event->pos());
        else
            roiHover(event->pos());
        return;
    }
    const double r = (event->pos().y() - m_frameRect.top()) / m_vScale;
    const double c = (event->pos().x() - m_frameRect.left()) / m_hScale;
    if (m_drag && (event->buttons() & Qt::LeftButton)) {
        const int bits[6] = {1, 2, 4, 16, 32, 64};
        for (int i = 0; i < 6; ++i)
            if (m_drag == bits[i]) {
                // A drag may leave the frame: positions before the first sample give 1, and those
                // past the last are cut by the spin box's maximum. Inside, 50.6 gives n = 50 and
                // value 51. The box's signal then reads the profiles again.
                const int limit = i < 3 ? m_image.height() : m_image.width();
                const int n = std::min(int(i < 3 ? r : c), limit);
                lineBox(i)->setValue(n < 1 ? 1 : n + 1);
            }
        return;
    }
    // Uses the same distance and order as mousePressEvent, so the cursor announces the line that a
    // press would take.
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (ui->redSpinBox->isEnabled() && m_frameRect.contains(event->pos())) {
        for (int i = 0; i < 6; ++i) {
            const double at = lineBox(i)->value() - 1 + 0.5;
            if (i < 3 && std::fabs(r - at) <= 5.0 / m_vScale) {
                shape = Qt::SizeVerCursor;
                break;
            }
            if (i >= 3 && std::fabs(c - at) <= 5.0 / m_hScale) {
                shape = Qt::SizeHorCursor;
                break;
            }
        }
    }
    setCursor(shape);
}

void VexaLineScanFrameWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    m_drag = 0;
    setCursor(Qt::ArrowCursor);
    // No real move follows a release, so one without buttons is made up to set the cursor for
    // whatever lies under the mouse. m_drag must be cleared before it.
    QMouseEvent hover(QEvent::MouseMove, event->pos(), Qt::NoButton, Qt::NoButton, event->modifiers());
    mouseMoveEvent(&hover);
    // With the focus here, keyReleaseEvent receives the Escape key that closes an open dialog.
    setFocus();
}

void VexaLineScanFrameWidget::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_dialog)
        m_dialog->reject();
    QWidget::keyReleaseEvent(event);
}
