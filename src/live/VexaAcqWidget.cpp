/*
 * Connects the camera controls and the speed plot to one VexaAcquisition, which may be replaced or
 * absent. A changed exposure, frame rate or band goes to the camera and is then read back, so the
 * controls show what the device reports. updateActions derives texts, icons and enabled states
 * from the camera's flags and runs again whenever these may have changed. Speed reports in four
 * units meet in showSpeed, which fills labels and graphs and asks for a throttled redraw. After a
 * stop, m_resting holds these reports back until the camera starts again.
 */
#include "live/VexaAcqWidget.h"

#include "acqcontrol/VexaAcqLineScan.h"
#include "acquisition/VexaAcquisition.h"
#include "ui_VexaAcqWidget.h"

#include <QApplication>
#include <QMainWindow>
#include <QTabWidget>
#include <QTimer>

#include <cmath>
#include <qcustomplot.h>

namespace {

void trace(const QString &line)
{
    qInfo().noquote() << line;
}

// The loop reports its speed every ten lines, hundreds of times a second; a redraw of the whole plot that often
// costs the loop a fifth of its time and shows nothing a user could see.
constexpr int kReplotIntervalMs = 40;

} // namespace

VexaAcqWidget::VexaAcqWidget(QWidget *parent) : QWidget(parent), ui(new Ui::VexaAcqWidget)
{
    ui->setupUi(this);
    // The origin of the plot's time axis: points are keyed by the seconds since this moment.
    m_clock.start();
    m_replotTimer = new QTimer(this);
    // Single shot, because at most one postponed redraw is ever pending.
    m_replotTimer->setSingleShot(true);
    connect(m_replotTimer, &QTimer::timeout, this, &VexaAcqWidget::replotNow);
    // Clicking a disabled button does nothing, so the action obeys the same enabled state as
    // tbStart.
    connect(ui->actionStart, &QAction::triggered, ui->tbStart, &QToolButton::click);
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<QMainWindow *>(top)) {
            // Only the first main window gets the action, and only if it exists when this widget
            // is built.
            window->addAction(ui->actionStart);
            break;
        }
    {
        // Without the blockers these start values would run the value handlers and announce
        // changed project settings before anyone changed any.
        const QSignalBlocker a(ui->ed_exposure), b(ui->ed_framerate), c(ui->spinMaxRawDisplayValue);
        ui->ed_exposure->setValue(2);
        ui->ed_framerate->setValue(100);
        ui->spinMaxRawDisplayValue->setValue(5000);
    }
    // The three graphs must exist before the first speed report, since showSpeed fetches them by
    // index.
    setUpPlot();
    updateActions();
}

VexaAcqWidget::~VexaAcqWidget()
{
    delete ui;
}

void VexaAcqWidget::setUpPlot()
{
    QCustomPlot *plot = ui->widget;
    const QPalette palette = QApplication::palette();
    plot->setBackground(palette.brush(QPalette::Base));
    QFont small = plot->font();
    small.setPointSize(8);
    plot->setFont(small);
    const QColor axisColour = palette.color(QPalette::Disabled, QPalette::Text);
    const QColor textColour = palette.color(QPalette::Disabled, QPalette::WindowText);
    // The box shows the top and right axes too; their ranges are tied to the main axes by the
    // connections at the end.
    plot->axisRect()->setupFullAxesBox();
    for (QCPAxis *axis : plot->axisRect()->axes())
        axis->setBasePen(QPen(axisColour));
    for (QCPAxis *axis : {plot->xAxis, plot->yAxis}) {
        axis->setTickLabelFont(small);
        axis->setLabelFont(small);
        axis->setTickLabelColor(textColour);
        axis->setTickPen(QPen(textColour));
        axis->setSubTickPen(QPen(textColour));
        axis->setLabelColor(textColour);
    }
    // The order matches the arrays in showSpeed: camera cyan, algorithm red, total green.
    const QColor colours[3] = {QColor(0, 255, 255), QColor(255, 10, 0), QColor(0, 255, 0)};
    for (const QColor &colour : colours)
        plot->addGraph()->setPen(QPen(colour, 2));
    // Keys are seconds, so 75 is labelled 01:15.
    QSharedPointer<QCPAxisTickerTime> ticker(new QCPAxisTickerTime);
    ticker->setTimeFormat(QStringLiteral("%m:%s"));
    plot->xAxis->setTicker(ticker);
    plot->xAxis->setLabel(QStringLiteral("time"));
    plot->yAxis->setLabel(QStringLiteral("frame processing time [ms]"));
    plot->yAxis->setRange(0, 20);
    connect(plot->xAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), plot->xAxis2,
            qOverload<const QCPRange &>(&QCPAxis::setRange));
    connect(plot->yAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), plot->yAxis2,
            qOverload<const QCPRange &>(&QCPAxis::setRange));
}

QTabWidget *VexaAcqWidget::tabWidget() const
{
    return ui->tabWidget;
}

// Passing null detaches the current camera and leaves the controls disabled. The resting state is
// not touched here; only a start signal from the attached camera ends it.
void VexaAcqWidget::setAcquisition(VexaAcquisition *acquisition)
{
    if (m_acquisition) {
        disconnect(m_acquisition, &VexaAcquisition::processingBuffers, this, &VexaAcqWidget::updateActions);
        disconnect(m_acquisition, &VexaAcquisition::buffersProcessed, this, &VexaAcqWidget::updateActions);
        disconnect(m_acquisition, &VexaAcquisition::acquisitionStopped, this, &VexaAcqWidget::clearSpeed);
        // A lambda cannot be named for disconnecting, so everything this widget connected to the
        // signal is dropped.
        disconnect(m_acquisition, &VexaAcquisition::acquisitionStarted, this, nullptr);
    }
    m_acquisition = acquisition;
    if (acquisition) {
        connect(acquisition, &VexaAcquisition::processingBuffers, this, &VexaAcqWidget::updateActions);
        connect(acquisition, &VexaAcquisition::buffersProcessed, this, &VexaAcqWidget::updateActions);
        connect(acquisition, &VexaAcquisition::acquisitionStopped, this, &VexaAcqWidget::clearSpeed);
        connect(acquisition, &VexaAcquisition::acquisitionStarted, this, [this]() { m_resting = false; });
    }
    updateActions();
}

// The cases are tested from the most to the least restrictive: no open device, then recording
// outside scan mode, then normal use. Each of the first two returns early, so the code after them
// can rely on an open camera.
void VexaAcqWidget::updateActions()
{
    trace(QStringLiteral("acqwid: act 1"));
    VexaAcquisition *camera = m_acquisition;
    QWidget *controls[] = {ui->tbStart, ui->ed_exposure, ui->ed_framerate, ui->spinMaxRawDisplayValue, ui->spinBand};
    // The number is an index into icons: 0 goes with Play and Scan, 1 with Pause and 3 with Stop.
    auto show = [this](const QString &text, int icon) {
        ui->tbStart->setText(text);
        ui->tbStart->setIcon(icons[icon]);
    };
    if (!camera || !camera->deviceOpen) {
        show(m_scanMode ? QStringLiteral("Scan") : QStringLiteral("Play"), 0);
        for (QWidget *w : controls)
            w->setEnabled(false);
        return;
    }
    // Outside scan mode a recording locks even the start button, so the view cannot be paused
    // under it. In scan mode the button stays in use to stop the scan.
    if (camera->recording && !m_scanMode) {
        trace(QStringLiteral("acqwid: act 2 rec"));
        show(QStringLiteral("Pause"), 1);
        for (QWidget *w : controls)
            w->setEnabled(false);
        return;
    }
    trace(QStringLiteral("acqwid: act 3"));
    const auto *lineScan = qobject_cast<const VexaAcqLineScan *>(camera);
    // While a line scan still works through its queued buffers no new start is allowed. Cameras of
    // another type give a null cast and never count as draining.
    const bool draining = lineScan && lineScan->processingQueuedBuffers;
    ui->tbStart->setEnabled(!m_startBlocked && !draining);
    // Exposure and frame rate must stay put during a recorded scan; the display maximum below
    // remains free.
    const bool editable = !(m_scanMode && camera->recording);
    ui->ed_exposure->setEnabled(editable);
    ui->ed_framerate->setEnabled(editable);
    ui->spinMaxRawDisplayValue->setEnabled(true);
    if (camera->acquiring) {
        if (m_scanMode)
            show(QStringLiteral("Stop"), 3);
        else
            show(QStringLiteral("Pause"), 1);
        // The band is locked only while a correction is both prepared and applied; one of the two
        // alone leaves it selectable.
        ui->spinBand->setEnabled(!(camera->correctionPrepared && camera->applyCorrection));
    } else {
        show(m_scanMode ? QStringLiteral("Scan") : QStringLiteral("Play"), 0);
        ui->spinBand->setEnabled(true);
    }
}

// The button only emits requests and leaves the work to the receivers. In scan mode startScan is
// emitted for both Scan and Stop, so its receiver has to tell them apart by the camera's state.
void VexaAcqWidget::on_tbStart_clicked()
{
    if (!m_acquisition)
        return;
    if (m_scanMode) {
        emit startScan();
    } else if (m_acquisition->acquiring) {
        emit stopAcquisition();
    } else {
        ui->widget->rescaleAxes();
        emit startAcquisition();
    }
    // Directly connected receivers have finished by now, so the button already shows the state
    // they left.
    updateActions();
}

// The requested value is remembered even without a camera. With one, the box is set back to what
// the device reports, but m_exposure keeps the request, because the read-back blocks the box's
// signals.
void VexaAcqWidget::on_ed_exposure_valueChanged(double exposure)
{
    trace(QStringLiteral("acqwid: exp changed 1 %1").arg(exposure));
    m_exposure = exposure;
    if (!m_acquisition)
        return;
    // A nonzero result means failure. The device's text is escaped so that characters such as <
    // are not taken as markup, and the read-back below still runs to replace the refused value.
    if (m_acquisition->setExposure(exposure) != 0)
        emit displayMessage(m_acquisition->lastErrorMessage.toHtmlEscaped());
    updateFromAcquisition();
    emit updateProjectAcqSettings();
}

// Follows the same steps as the exposure handler: remember, set, read back, announce. Without a
// camera nothing is announced.
void VexaAcqWidget::on_ed_framerate_valueChanged(double frameRate)
{
    trace(QStringLiteral("acqwid: frame changed 1 %1").arg(frameRate));
    m_frameRate = frameRate;
    if (!m_acquisition)
        return;
    if (m_acquisition->setFrameRate(frameRate) != 0)
        emit displayMessage(m_acquisition->lastErrorMessage.toHtmlEscaped());
    updateFromAcquisition();
    emit updateProjectAcqSettings();
}

void VexaAcqWidget::on_spinBand_valueChanged(int band)
{
    trace(QStringLiteral("acqwid: band changed 1 %1").arg(band));
    if (m_acquisition) {
        // The box counts bands from 1 and the camera from 0: box value 1 selects band 0, and
        // updateFromAcquisition adds the 1 again.
        const int result = m_acquisition->setBand(band - 1);
        trace(QStringLiteral("acqwid: band changed 2 %1").arg(result));
        if (result != 0)
            emit displayMessage(
                QStringLiteral("Error setting a band: %1 ").arg(m_acquisition->lastErrorMessage.toHtmlEscaped()));
        updateFromAcquisition();
    }
    trace(QStringLiteral("acqwid: band changed 3 "));
    // Unlike exposure and frame rate, a band change is announced even when no camera is attached.
    emit updateProjectAcqSettings();
    trace(QStringLiteral("acqwid: band changed e "));
}

void VexaAcqWidget::on_spinMaxRawDisplayValue_valueChanged(double value)
{
    trace(QStringLiteral("acqwid: max changed 1 %1").arg(value));
    if (m_acquisition)
        m_acquisition->setMaxRawDisplayValue(value);
    trace(QStringLiteral("acqwid: max changed 2 "));
    emit updateProjectAcqSettings();
    trace(QStringLiteral("acqwid: max changed e "));
}

// Copies the camera's state into the controls. The first failing query ends it with a message, so
// the controls further down keep their old values; a failed exposure query, for instance, leaves
// the band box as it was.
void VexaAcqWidget::updateFromAcquisition()
{
    VexaAcquisition *camera = m_acquisition;
    if (!camera)
        return;
    trace(QStringLiteral("acqwid: up 1"));
    trace(QStringLiteral("acqwid: up maxraw=%1").arg(double(camera->maxRawDisplayValue)));
    // Unblocked, each setValue that changes a box would run its handler, which would set the
    // device and call this method again.
    const QSignalBlocker a(ui->ed_exposure), b(ui->ed_framerate), c(ui->spinMaxRawDisplayValue), d(ui->spinBand);
    ui->spinMaxRawDisplayValue->setValue(double(camera->maxRawDisplayValue));
    double value = 0;
    if (camera->getExposure(&value) != 0) {
        emit displayMessage(QStringLiteral("Error getting exposure from device"));
        return;
    }
    ui->ed_exposure->setValue(value);
    if (camera->getFrameRate(&value) != 0) {
        emit displayMessage(QStringLiteral("Error getting frame rate from device"));
        return;
    }
    ui->ed_framerate->setValue(value);
    if (camera->getMaxFrameRate(&value) != 0) {
        emit displayMessage(QStringLiteral("Error getting max rame rate from device"));
        return;
    }
    ui->lbMaxFrameRate->setText(QStringLiteral("Max frame rate: %1").arg(value, 0, 'g', 6));
    ui->spinBand->setValue(camera->rawBand + 1);
}

// Repeated calls with the same state return early and spare a refresh of all the controls.
void VexaAcqWidget::setStartBlocked(bool blocked)
{
    if (blocked == m_startBlocked)
        return;
    m_startBlocked = blocked;
    updateActions();
}

void VexaAcqWidget::setScanModeEnabled(bool enabled)
{
    m_scanMode = enabled;
    updateActions();
}

void VexaAcqWidget::updateDroppedFrames(int frames)
{
    // -1 restarts the count and other values are added: 3 and then 2 show 5, and -1 brings it back
    // to 0.
    m_dropped = frames == -1 ? 0 : m_dropped + frames;
    ui->lbDroppedCount->setText(QString::number(m_dropped));
    // The empty style sheet takes the yellow away once the count is back at zero.
    ui->lbDroppedCount->setStyleSheet(m_dropped > 0 ? QStringLiteral("color: rgb(255, 255, 0);") : QString());
}

// Converts the three durations to milliseconds per frame and frames per second, as form tells
// their unit and frame count, then adds them to labels and graphs. The arguments start with the
// total, but the arrays put it last to match the graph order.
void VexaAcqWidget::showSpeed(SpeedForm form, qlonglong total, qlonglong camera, qlonglong algorithm)
{
    if (m_resting)
        return;
    const double x = double(m_clock.elapsed()) / 1000.0;
    QLabel *labels[3] = {ui->lbCam2Speed, ui->lbClfSpeed, ui->lbTotal2Speed};
    const qlonglong values[3] = {camera, algorithm, total};
    for (int i = 0; i < 3; ++i) {
        const float v = float(values[i]);
        // Zero and negative durations clear their label and add no point, which also keeps the
        // divisions below away from zero.
        if (v < 1.0f) {
            labels[i]->clear();
            continue;
        }
        float ms = 0, fps = 0;
        bool fixed = false;
        switch (form) {
        case SpeedForm::Millis10:
            ms = v * 0.1f;
            // Rounds to a tenth: 30 ms for ten frames are 3 ms each, and 3333.33 becomes 3333 and
            // then 333.3 fps.
            fps = std::round(100000.0f / v) * 0.1f;
            break;
        case SpeedForm::Micros10:
            ms = v / 10.0f / 1000.0f;
            fps = 10000000.0f / v;
            fixed = true;
            break;
        case SpeedForm::Millis1:
            ms = v;
            fps = std::round(10000.0f / v) * 0.1f;
            break;
        case SpeedForm::Micros1:
            ms = v / 1000.0f;
            fps = 1000000.0f / v;
            fixed = true;
            break;
        }
        labels[i]->setText(
            fixed ? QStringLiteral("%1 ms, %2 fps").arg(double(ms), 0, 'f', 2).arg(double(fps), 0, 'f', 2)
                  : QStringLiteral("%1 ms, %2 fps").arg(double(ms), 0, 'g', 6).arg(double(fps), 2, 'g', 6));
        QCPGraph *graph = ui->widget->graph(i);
        graph->addData(x, double(ms));
        // Dropped by key: the points of the oldest millisecond kept go together.
        if (graph->dataCount() > kSpeedPointsKept)
            graph->data()->removeBefore((graph->data()->constEnd() - kSpeedPointsKept)->key);
    }
    // Shows the last eight seconds: at 20 s the axis runs from 12 to 20.
    ui->widget->xAxis->setRange(x - 8.0, x);
    bool found = false;
    // The height follows the visible points of the total alone, so the other two curves do not
    // stretch it. With no such point the previous range stays.
    const QCPRange range = ui->widget->graph(2)->getValueRange(found, QCP::sdBoth, ui->widget->xAxis->range());
    if (found)
        ui->widget->yAxis->setRange(range);
    ui->widget->yAxis->setRangeLower(0);
    requestReplot();
}

// Clears only the labels; points already plotted stay.
void VexaAcqWidget::clearSpeed()
{
    // A stopped camera has no speed: the last one measured, or one its loop reports on its way out after the stop,
    // would read as the speed of a camera at rest.
    m_resting = true;
    for (QLabel *label : {ui->lbCam2Speed, ui->lbClfSpeed, ui->lbTotal2Speed})
        label->clear();
}

// Limits redraws without losing the last one. The first request draws at once; one coming 15 ms
// after a redraw starts the timer for the remaining 25 ms, and further requests until then are
// covered by it.
void VexaAcqWidget::requestReplot()
{
    const qint64 since = m_lastReplot.isValid() ? m_lastReplot.elapsed() : kReplotIntervalMs;
    if (since >= kReplotIntervalMs)
        replotNow();
    else if (!m_replotTimer->isActive())
        m_replotTimer->start(int(kReplotIntervalMs - since));
}

void VexaAcqWidget::replotNow()
{
    // An immediate redraw makes a postponed one needless, so the timer is stopped before the
    // interval starts anew.
    m_replotTimer->stop();
    m_lastReplot.start();
    // The plot is rendered now, but its repaint on screen waits for the event loop.
    ui->widget->replot(QCustomPlot::rpQueuedRefresh);
}

// Milliseconds for ten frames: 50 gives 5 ms and 200 fps.
void VexaAcqWidget::updateAcqSpeedDataCameraEach10Frames(qlonglong elapsedTotal, qlonglong elapsedCamera,
                                                         qlonglong elapsedAlg)
{
    showSpeed(SpeedForm::Millis10, elapsedTotal, elapsedCamera, elapsedAlg);
}

// Microseconds for ten frames: 50000 gives 5.00 ms and 200.00 fps.
void VexaAcqWidget::updateAcqSpeedDataCameraEach10FramesMicro(qlonglong elapsedTotal, qlonglong elapsedCamera,
                                                              qlonglong elapsedAlg)
{
    showSpeed(SpeedForm::Micros10, elapsedTotal, elapsedCamera, elapsedAlg);
}

// Milliseconds for a single frame: 4 gives 4 ms and 250 fps.
void VexaAcqWidget::updateAcqSpeedDataCameraEachFrame(qlonglong elapsedTotal, qlonglong elapsedCamera,
                                                      qlonglong elapsedAlg)
{
    showSpeed(SpeedForm::Millis1, elapsedTotal, elapsedCamera, elapsedAlg);
}

// Microseconds for a single frame: 2500 gives 2.50 ms and 400.00 fps.
void VexaAcqWidget::updateAcqSpeedDataCameraEachFrameMicro(qlonglong elapsedTotal, qlonglong elapsedCamera,
                                                           qlonglong elapsedAlg)
{
    showSpeed(SpeedForm::Micros1, elapsedTotal, elapsedCamera, elapsedAlg);
}

// An orange text takes the place of the total and clears the other two speeds. It is shown even
// while the camera rests, as m_resting is not consulted here.
void VexaAcqWidget::updateAcqSpeedDataText(QString text, bool orange)
{
    if (orange) {
        ui->lbTotal2Speed->setStyleSheet(QStringLiteral("color:rgb(255, 155, 0)"));
        ui->lbTotal2Speed->setText(text);
        ui->lbCam2Speed->clear();
        ui->lbClfSpeed->clear();
        return;
    }
    ui->lbTotal2Speed->setStyleSheet(QStringLiteral("color:rgb(0, 255, 0)"));
    // Only a null text clears the label; with any other, what it showed stays, now in green, until
    // something overwrites it.
    if (text.isNull())
        ui->lbTotal2Speed->clear();
}

VexaAcquisition *VexaAcqWidget::acquisition() const
{
    return m_acquisition;
}
