#include "tools/VexaBenchmarkWidget.h"

#include "tools/VexaBenchmarkPlots.h"
#include "ui_VexaBenchmarkWidget.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace {

const QColor seriesColors[3] = {QColor(Qt::cyan), QColor(Qt::green), QColor(QStringLiteral("orange"))};

QCPScatterStyle invalidMark()
{
    return QCPScatterStyle(QCPScatterStyle::ssCross, QPen(Qt::red, 3), Qt::NoBrush, 8);
}

} // namespace

VexaBenchmarkWidget::VexaBenchmarkWidget(QWidget *parent) : QWidget(parent), ui(new Ui::VexaBenchmarkWidget)
{
    ui->setupUi(this);
    setupPlots();
    connect(ui->actionCopyData, &QAction::triggered, this, [this] { copyDataToClipboard(false); });
    connect(ui->actionCopyDataHeader, &QAction::triggered, this, [this] { copyDataToClipboard(true); });
    connect(ui->actionCopyImage, &QAction::triggered, this, &VexaBenchmarkWidget::copyImageToClipboard);
    connect(ui->actionShowLegend, &QAction::toggled, this, &VexaBenchmarkWidget::togglePlotLegend);
    connect(ui->startButton, &QPushButton::clicked, this, &VexaBenchmarkWidget::start);
    setAcceptDrops(true);
    for (QCustomPlot *plot : {ui->speedROIPlot, ui->errorROIPlot, ui->speedErrorPlot}) {
        connect(plot, &QCustomPlot::mouseMove, this, &VexaBenchmarkWidget::plotMouseMove);
        connect(plot, &QWidget::customContextMenuRequested, this, &VexaBenchmarkWidget::showContextMenu);
    }
    connect(ui->actionSelectWavelengthRange, &QAction::triggered, this, &VexaBenchmarkWidget::selectRange);
    connect(ui->rawCheck, &QCheckBox::toggled, this, &VexaBenchmarkWidget::updateControls);
    connect(ui->resampleCheck, &QCheckBox::clicked, this, [this](bool on) {
        m_wantResampled = on;
        updateControls();
    });
    connect(ui->modelCheck, &QCheckBox::clicked, this, [this](bool on) {
        m_wantModel = on;
        updateControls();
    });
    const QList<QPair<QSpinBox *, SpinBox>> boxes{{ui->resampleStart, ResampleStart}, {ui->resampleStep, ResampleStep},
                                                  {ui->resampleStop, ResampleStop},   {ui->modelStart, ModelStart},
                                                  {ui->modelStep, ModelStep},         {ui->modelStop, ModelStop}};
    for (const auto &box : boxes)
        connect(box.first, qOverload<int>(&QSpinBox::valueChanged), this,
                [this, which = box.second] { updateSpinBoxes(which); });
    loadSettings();
    m_wantResampled = ui->resampleCheck->isChecked();
    m_wantModel = ui->modelCheck->isChecked();
    updateControls();
}

VexaBenchmarkWidget::~VexaBenchmarkWidget() = default;

bool VexaBenchmarkWidget::isRunning() const
{
    return m_running;
}

void VexaBenchmarkWidget::setStartBlocked(bool blocked)
{
    if (blocked == m_startBlocked)
        return;
    m_startBlocked = blocked;
    updateControls();
}

void VexaBenchmarkWidget::updateControls()
{
    ui->startButton->setEnabled(m_running || (!m_startBlocked && m_camera));
    // The panel times raw frames; resampling and models need camera and project operations it is not given,
    // so both boxes stay off, and keep the user's choice for when they can be on.
    ui->resampleCheck->setEnabled(false);
    ui->resampleCheck->setChecked(false);
    ui->modelCheck->setEnabled(false);
    ui->modelCheck->setChecked(false);
    for (QWidget *control :
         std::initializer_list<QWidget *>{ui->frameCountSpinBox, ui->droppedPercentage, ui->updateFrequencySpinBox,
                                          ui->roiSizesEdit, ui->roiSizesType, ui->roiWidthEdit, ui->rawCheck})
        control->setEnabled(!m_running);
}

void VexaBenchmarkWidget::setCamera(VexaBenchmarkCamera *camera)
{
    m_camera = camera;
    updateControls();
}

bool VexaBenchmarkWidget::buildBandList(QVector<int> *raw, int *roiWidth)
{
    raw->clear();
    if (!m_camera->supportsRoi()) {
        *raw << m_camera->bandCount();
        *roiWidth = m_camera->sampleCount();
        return true;
    }
    BandRange spatial, spectral;
    if (m_camera->roiRequirements(&spatial, &spectral) != 0) {
        emit displayError(QStringLiteral("Failed to set ROI: %1").arg(m_camera->lastMessage()));
        return false;
    }
    if (ui->roiSizesEdit->text().trimmed().isEmpty())
        ui->roiSizesEdit->setText(QStringLiteral("20, 100, 200, max"));
    for (const QString &part : ui->roiSizesEdit->text().split(QLatin1Char(','))) {
        const QString item = part.trimmed().toLower();
        int count = 0;
        QString message;
        if (parseRoiSizes(item, &count, spectral, &message) != 0) {
            emit displayMessage(message);
            continue;
        }
        if (raw->contains(count)) {
            emit displayMessage(QStringLiteral("Ignored duplicate raw ROI value: %1 (\"%2\")").arg(count).arg(item));
            continue;
        }
        *raw << count;
    }
    if (raw->isEmpty()) {
        emit displayError(QStringLiteral("No valid ROI bands defined"));
        return false;
    }
    std::sort(raw->begin(), raw->end());
    QString message;
    if (parseRoiSizes(ui->roiWidthEdit->text().trimmed().toLower(), roiWidth, spatial, &message) != 0) {
        emit displayMessage(message);
        return false;
    }
    return true;
}

void VexaBenchmarkWidget::start()
{
    if (!m_camera)
        return;
    if (m_running) {
        m_stopRequested = true;
        return;
    }
    saveSettings();
    emit startingBenchmark();
    QVector<int> raw;
    int roiWidth = 0;
    if (!buildBandList(&raw, &roiWidth))
        return;
    QVector<double> x;
    for (int r : raw)
        x << double(r);
    m_results.series[VexaBenchmarkResults::Raw].bandCounts = QVector<int32_t>(raw.begin(), raw.end());
    m_results.series[VexaBenchmarkResults::Resampled].bandCounts.clear();
    m_results.series[VexaBenchmarkResults::Model].bandCounts.clear();
    m_results.supportsRoi = m_camera->supportsRoi();
    m_results.supportsResampling = m_results.modelUsesResampled = false;

    const int frames = ui->frameCountSpinBox->value(), updates = ui->updateFrequencySpinBox->value();
    const bool pulling = ui->rawCheck->isChecked();
    ui->progressBar->setValue(0);
    ui->progressBar->setFormat(QString());
    ui->startButton->setText(QStringLiteral("Stop"));
    const QString updateText =
        updates < 1
            ? QStringLiteral("no updates")
            : QStringLiteral("update each %1 frame%2").arg(updates).arg(updates == 1 ? QString() : QStringLiteral("s"));
    m_subtitle->setText(QStringLiteral("%1 frames, %2, %3 samples").arg(frames).arg(updateText).arg(roiWidth));
    beginResults(x, m_camera->exposure(), qRound(ui->droppedPercentage->value() / 100.0 * frames));
    ui->progressBar->setMaximum(pulling ? raw.size() : 0);
    saveCameraState();
    m_running = true;
    updateControls();
    emit updateWindowActions();
    QCoreApplication::processEvents();
    m_stopRequested = false;

    if (pulling && !m_stopRequested) {
        setCurrentSeries(VexaBenchmarkResults::Raw);
        emit displayMessage(QStringLiteral("Benchmarking raw calibrated frame"));
        m_progressFormat = QStringLiteral("Raw %1/%2");
        ui->progressBar->setFormat(m_progressFormat.arg(0).arg(raw.size()));
        QCoreApplication::processEvents();
        for (int i = 0; i < raw.size() && !m_stopRequested; ++i)
            runStep(raw[i], roiWidth);
    }

    dumpData();
    ui->progressBar->setValue(m_stopRequested ? 0 : ui->progressBar->maximum());
    ui->progressBar->setFormat(m_stopRequested ? QString() : QStringLiteral("Done"));
    ui->startButton->setText(QStringLiteral("Start"));
    m_running = false;
    updateControls();
    restoreCameraState();
    emit updateWindowActions();
}

void VexaBenchmarkWidget::saveCameraState()
{
    CameraState &state = m_savedCamera;
    state = CameraState();
    state.displayBand = m_camera->displayBand();
    if (m_camera->supportsRoi()) {
        if (m_camera->roi(&state.x, &state.y, &state.width, &state.height) != 0) {
            emit displayError(QStringLiteral("Failed to get initial camera ROI: %1").arg(m_camera->frameError()));
            return;
        }
        state.roiSaved = true;
    }
    if (m_camera->supportsResampling()) {
        if (m_camera->resampling(&state.resampling, &state.start, &state.step, &state.stop, &state.count) != 0) {
            emit displayError(
                QStringLiteral("Failed to get initial camera resampling: %1").arg(m_camera->frameError()));
            return;
        }
        state.resamplingSaved = true;
    }
}

void VexaBenchmarkWidget::restoreCameraState()
{
    const CameraState &state = m_savedCamera;
    if (!m_camera)
        return;
    if (state.roiSaved && m_camera->setRoi(state.x, state.y, state.width, state.height) != 0) {
        emit displayError(QStringLiteral("Failed to reset camera ROI: %1").arg(m_camera->frameError()));
        return;
    }
    // Resampling to an explicit wavelength list (a step that is no number) is left as the sweep found it: the
    // panel sets only regular grids.
    if (state.resamplingSaved && !(state.resampling && std::isnan(state.step)) &&
        m_camera->setResampling(state.resampling, state.start, state.step, state.stop, state.count) != 0) {
        emit displayError(QStringLiteral("Failed to reset camera resampling: %1").arg(m_camera->frameError()));
        return;
    }
    m_camera->setDisplayBand(state.displayBand);
}

void VexaBenchmarkWidget::runStep(int rawCount, int roiWidth)
{
    m_dropped = 0;
    if (m_camera->supportsRoi()) {
        emit displayMessage(QStringLiteral("Using a ROI of %1 bands").arg(rawCount));
        if (m_camera->setRoi(0, 0, roiWidth, rawCount) != 0) {
            emit displayError(QStringLiteral("Failed to set ROI: %1").arg(m_camera->lastMessage()));
            addInvalidPoint();
            return;
        }
        emit displayMessage(QStringLiteral("Geometry after ROI: %1 bands, %2 samples")
                                .arg(m_camera->bandCount())
                                .arg(m_camera->sampleCount()));
    }
    if (m_camera->bandCount() != rawCount)
        emit displayError(QStringLiteral("Actual band count (%1 bands) does not match expected band count (%2 bands)")
                              .arg(m_camera->bandCount())
                              .arg(rawCount));
    QCoreApplication::processEvents();
    pullFrames();
}

void VexaBenchmarkWidget::pullFrames()
{
    const int64_t size = m_camera->frameSize();
    if (size <= 0) {
        emit displayError(QStringLiteral("Failed to start acquisition: %1").arg(m_camera->frameError()));
        addInvalidPoint();
        return;
    }
    if (m_frameBuffer.size() != size)
        m_frameBuffer = QByteArray(int(size), Qt::Uninitialized);
    if (m_camera->startFrames() != 0) {
        emit displayError(QStringLiteral("Failed to start acquisition: %1").arg(m_camera->frameError()));
        addInvalidPoint();
        return;
    }
    acquisitionStarted();
    const int frames = ui->frameCountSpinBox->value();
    const bool checkIndex = m_camera->checksFrameIndex();
    int64_t last = -1;
    // Frames are pulled without serving events, so nothing but the camera is timed; a stop is seen between steps.
    for (int n = 1; n <= frames; ++n) {
        if (m_stopRequested) {
            m_dropped = frames - n + 1;
            break;
        }
        uint64_t index = 0;
        if (m_camera->nextFrame(m_frameBuffer.data(), &index, 10000) != 0) {
            ++m_dropped;
            continue;
        }
        if (checkIndex && last != -1 && int64_t(index) > last + 1)
            m_dropped += int(int64_t(index) - last - 1);
        last = int64_t(index);
    }
    acquisitionStopped();
    if (m_camera->stopFrames() != 0)
        emit displayError(QStringLiteral("Failed to stop acquisition: %1").arg(m_camera->frameError()));
}

void VexaBenchmarkWidget::acquisitionStarted()
{
    m_stepTimer = std::make_unique<QElapsedTimer>();
    m_stepTimer->start();
}

void VexaBenchmarkWidget::acquisitionStopped()
{
    if (!m_stepTimer)
        return;
    const qint64 ns = m_stepTimer->nsecsElapsed();
    const int frames = ui->frameCountSpinBox->value();
    if (!(m_stopRequested && m_dropped == frames)) {
        const double frameTime = double(ns) / frames / 1e6;
        addDataPoint(frameTime, m_dropped);
        emit displayMessage(QStringLiteral("Captured %1 frames (%5 dropped) in %2 ms (%3 ms/frame, %4 FPS)")
                                .arg(frames)
                                .arg(double(ns) / 1e6, 0, 'f', 3)
                                .arg(frameTime, 0, 'f', 3)
                                .arg(1000.0 / frameTime, 0, 'f', 2)
                                .arg(m_dropped));
    }
    m_stepTimer.reset();
    QCoreApplication::processEvents();
}

void VexaBenchmarkWidget::stylePlot(QCustomPlot *plot)
{
    const QPalette pal = QApplication::palette();
    const QColor disabledText = pal.color(QPalette::Disabled, QPalette::Text);
    const QColor disabledWindowText = pal.color(QPalette::Disabled, QPalette::WindowText);
    QFont font = plot->font();
    font.setPointSize(8);
    plot->setFont(font);
    plot->setBackground(pal.base());
    for (QCPAxis *axis : plot->axisRect()->axes()) {
        axis->setBasePen(QPen(disabledText));
        if (axis == plot->xAxis || axis == plot->yAxis) {
            axis->setTickLabelFont(font);
            axis->setLabelFont(font);
            axis->setTickLabelColor(disabledWindowText);
            axis->setLabelColor(disabledWindowText);
            axis->setTickPen(QPen(disabledWindowText));
            axis->setSubTickPen(QPen(disabledWindowText));
        }
    }
    plot->legend->setVisible(false);
    plot->legend->setBrush(pal.base());
    plot->legend->setTextColor(pal.color(QPalette::Active, QPalette::WindowText));
    plot->legend->setBorderPen(QPen(disabledText));
    plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignBottom | Qt::AlignRight);
    plot->setMouseTracking(true);
}

BoolScatterGraph *VexaBenchmarkWidget::createGraph(QCustomPlot *plot)
{
    auto *graph = new BoolScatterGraph(plot->xAxis, plot->yAxis);
    graph->setName(QStringLiteral("Graph %1").arg(plot->plottableCount()));
    return graph;
}

void VexaBenchmarkWidget::setupPlots()
{
    QCustomPlot *speed = ui->speedROIPlot, *error = ui->errorROIPlot, *speedError = ui->speedErrorPlot;
    for (QCustomPlot *plot : {speed, error, speedError})
        stylePlot(plot);
    speed->xAxis->setLabel(QStringLiteral("Bands in ROI"));
    speed->yAxis->setLabel(QStringLiteral("Average time per frame [ms]"));
    error->xAxis->setLabel(QStringLiteral("Bands in ROI"));
    error->yAxis->setLabel(QStringLiteral("Classifier error"));
    speedError->xAxis->setLabel(QStringLiteral("Classifier error"));
    speedError->yAxis->setLabel(QStringLiteral("Average time per frame [ms]"));

    const QCPScatterStyle disc(QCPScatterStyle::ssDisc, 8);
    QCustomPlot *exposurePlots[2] = {speed, speedError};
    for (int k = 0; k < 2; ++k) {
        m_exposureLines[k] = exposurePlots[k]->addGraph();
        m_exposureLines[k]->setName(QStringLiteral("Exposure"));
        m_exposureLines[k]->setPen(QPen(Qt::yellow));
    }
    for (int s = 0; s < 3; ++s) {
        BoolScatterGraph *g = createGraph(speed);
        g->setName(m_results.series[s].name);
        g->setPen(QPen(seriesColors[s]));
        g->setScatterStyle(disc);
        g->validStyle = disc;
        g->invalidStyle = invalidMark();
        m_seriesGraphs[s] = g;
    }
    m_errorGraph = error->addGraph();
    m_errorGraph->setName(QStringLiteral("Classifier error"));
    m_errorGraph->setPen(QPen(seriesColors[VexaBenchmarkResults::Model]));
    m_errorGraph->setScatterStyle(disc);
    m_curve = new BoolScatterCurve(speedError->xAxis, speedError->yAxis);
    m_curve->setName(QStringLiteral("Curve %1").arg(speedError->plottableCount()));
    m_curve->setName(QStringLiteral("Classifier error"));
    m_curve->setPen(QPen(seriesColors[VexaBenchmarkResults::Model]));
    m_curve->setLineStyle(QCPCurve::lsNone);
    m_curve->setScatterStyle(disc);
    m_curve->validStyle = disc;
    m_curve->invalidStyle = invalidMark();

    const QColor titleColor = QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
    QFont titleFont = speed->font();
    titleFont.setPointSize(8);
    m_title = new QCPTextElement(speed, QString(), titleFont);
    titleFont.setPointSize(6);
    m_subtitle = new QCPTextElement(speed, QString(), titleFont);
    m_title->setTextColor(titleColor);
    m_subtitle->setTextColor(titleColor);
    speed->plotLayout()->insertRow(0);
    speed->plotLayout()->insertRow(0);
    speed->plotLayout()->addElement(0, 0, m_title);
    speed->plotLayout()->addElement(1, 0, m_subtitle);
}

QCustomPlot *VexaBenchmarkWidget::currentPlot() const
{
    QCustomPlot *plots[3] = {ui->speedROIPlot, ui->errorROIPlot, ui->speedErrorPlot};
    return plots[std::clamp(ui->plotTabWidget->currentIndex(), 0, 2)];
}

void VexaBenchmarkWidget::refreshValueAxis(QCPAxis *axis)
{
    axis->rescale();
    axis->setRange(0, 1.1 * axis->range().upper);
}

void VexaBenchmarkWidget::applyErrorAxisRule()
{
    // The curve's own keys: the exposure line on the same axis spans band counts, not errors.
    bool found = false;
    const QCPRange keys = m_curve->getKeyRange(found);
    const double upper = found ? keys.upper : 0.0;
    ui->speedErrorPlot->xAxis->setRange(0, std::min(1.0, std::ceil((upper + 0.05) / 0.1) * 0.1));
}

void VexaBenchmarkWidget::setBandAxes()
{
    const QVector<double> &x = m_results.xValues;
    if (x.isEmpty())
        return;
    const double m = std::max(1.0, std::min(x.last() - x.first(), x.first()));
    for (QCPAxis *axis : {ui->speedROIPlot->xAxis, ui->errorROIPlot->xAxis})
        axis->setRange(x.first() - m, x.last() + m);
    for (QCPGraph *line : m_exposureLines)
        line->setData({x.first() - m, x.last() + m}, {m_results.exposure, m_results.exposure});
}

void VexaBenchmarkWidget::beginResults(const QVector<double> &xValues, double exposure, int tolerated)
{
    m_results.clearResults();
    m_results.xValues = xValues;
    m_results.exposure = exposure;
    m_results.tolerated = tolerated;
    for (BoolScatterGraph *g : m_seriesGraphs) {
        g->tolerated = tolerated;
        g->validity.clear();
    }
    m_curve->tolerated = tolerated;
    m_curve->validity.clear();
    setBandAxes();
    for (BoolScatterGraph *g : m_seriesGraphs)
        g->data()->clear();
    m_errorGraph->data()->clear();
    m_curve->data()->clear();
    ui->speedErrorPlot->xAxis->setRange(0, 1);
    for (QCustomPlot *plot : {ui->speedROIPlot, ui->errorROIPlot, ui->speedErrorPlot})
        plot->replot(QCustomPlot::rpQueuedReplot);
}

void VexaBenchmarkWidget::addDataPoint(double frameTime, int droppedFrames)
{
    BenchmarkSeriesData &series = m_results.series[m_current];
    const int index = series.frameTimes.size();
    if (index >= m_results.xValues.size())
        return;
    const double x = m_results.xValues[index];
    series.frameTimes << frameTime;
    series.droppedFrames << droppedFrames;
    m_seriesGraphs[m_current]->addData(x, frameTime);
    m_seriesGraphs[m_current]->addValidity(droppedFrames);
    refreshValueAxis(ui->speedROIPlot->yAxis);
    ui->speedROIPlot->replot(QCustomPlot::rpQueuedReplot);
    if (m_current == VexaBenchmarkResults::Model) {
        const double error = m_results.errors.isEmpty() ? std::nan("") : m_results.errors.last();
        m_curve->addData(x, error, frameTime);
        m_curve->addValidity(droppedFrames);
        applyErrorAxisRule();
        refreshValueAxis(ui->speedErrorPlot->yAxis);
        ui->speedErrorPlot->replot(QCustomPlot::rpQueuedReplot);
    }
    const int steps = m_results.xValues.size();
    ui->progressBar->setValue(ui->progressBar->value() + 1);
    const int value = ui->progressBar->value();
    if (!m_progressFormat.isEmpty())
        ui->progressBar->setFormat(m_progressFormat.arg(steps ? value % steps : steps).arg(steps));
}

void VexaBenchmarkWidget::addInvalidPoint()
{
    addDataPoint(std::nan(""), ui->frameCountSpinBox->value());
}

void VexaBenchmarkWidget::addClassifierDataPoint(float error)
{
    m_results.errors << double(error);
    m_errorGraph->setData(m_results.xValues.mid(0, m_results.errors.size()), m_results.errors, true);
    refreshValueAxis(ui->errorROIPlot->yAxis);
    ui->errorROIPlot->replot(QCustomPlot::rpQueuedReplot);
}

void VexaBenchmarkWidget::addClassifierInvalidPoint()
{
    addClassifierDataPoint(std::nanf(""));
}

int VexaBenchmarkWidget::parseRoiSizes(const QString &item, int *count, const BandRange &range, QString *message)
{
    if (item == QLatin1String("min")) {
        *count = range.minimum == 0 ? range.increment : range.minimum;
        return 0;
    }
    if (item == QLatin1String("max") || item == QLatin1String("full")) {
        *count = range.maximum;
        return 0;
    }
    bool ok = false;
    int value = 0;
    if (item.endsWith(QLatin1Char('%'))) {
        const double p = item.chopped(1).toDouble(&ok);
        if (ok && range.increment > 0)
            value = range.increment * int(std::floor(range.maximum / 100.0 * p / range.increment + 0.5));
    } else {
        value = item.toInt(&ok, 10);
    }
    if (!ok) {
        *message = QStringLiteral("Failed to parse value \"%1\"").arg(item);
        return -1;
    }
    if (value < range.minimum || value > range.maximum) {
        *message = QStringLiteral("Band count %1 (\"%2\") is out of range, expected between %3 and %4")
                       .arg(value)
                       .arg(item)
                       .arg(range.minimum)
                       .arg(range.maximum);
        return -1;
    }
    if (range.increment < 1 || value % range.increment != 0) {
        *message = QStringLiteral("Band count %1 (\"%2\") is not in increment of %3")
                       .arg(value)
                       .arg(item)
                       .arg(range.increment);
        return -1;
    }
    *count = value;
    return 0;
}

QString VexaBenchmarkWidget::dumpPath()
{
    const QString ini = qApp->property("iniPath").toString();
    const QString stamp =
        QDateTime::currentDateTime().toString(Qt::ISODate).left(19).replace(QLatin1Char(':'), QLatin1Char('-'));
    return QFileInfo(ini).absoluteDir().filePath(QStringLiteral("benchmarks/%1.dat").arg(stamp));
}

void VexaBenchmarkWidget::dumpData()
{
    const QString path = dumpPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        emit displayError(QStringLiteral("Failed to create dump directory"));
        return;
    }
    m_results.title = m_title->text();
    m_results.subtitle = m_subtitle->text();
    m_results.tolerated = m_seriesGraphs[VexaBenchmarkResults::Raw]->tolerated;
    QString error;
    if (!m_results.save(path, &error))
        emit displayError(QStringLiteral("Failed to open dump file: %1").arg(error));
}

void VexaBenchmarkWidget::loadData(QString file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        emit displayError(QStringLiteral("Failed to open dump file: %1").arg(f.errorString()));
        return;
    }
    VexaBenchmarkResults read;
    const int code = read.read(&f);
    if (code == -1) {
        emit displayError(QStringLiteral("Invalid header magic"));
        return;
    }
    if (code == -2) {
        emit displayError(QStringLiteral("Invalid header version"));
        return;
    }
    m_results = read;
    refreshPlots();
}

void VexaBenchmarkWidget::refreshPlots()
{
    m_title->setText(m_results.title);
    m_subtitle->setText(m_results.subtitle);
    setBandAxes();
    const QVector<double> &x = m_results.xValues;
    for (int s = 0; s < 3; ++s) {
        BoolScatterGraph *g = m_seriesGraphs[s];
        const BenchmarkSeriesData &series = m_results.series[s];
        g->tolerated = m_results.tolerated;
        g->setData(x.mid(0, series.frameTimes.size()), series.frameTimes, true);
        g->setValidity(series.droppedFrames);
    }
    refreshValueAxis(ui->speedROIPlot->yAxis);
    ui->speedROIPlot->replot(QCustomPlot::rpQueuedReplot);
    m_errorGraph->setData(x.mid(0, m_results.errors.size()), m_results.errors, true);
    refreshValueAxis(ui->errorROIPlot->yAxis);
    ui->errorROIPlot->replot(QCustomPlot::rpQueuedReplot);
    const BenchmarkSeriesData &model = m_results.series[VexaBenchmarkResults::Model];
    const int n = int(std::min({x.size(), m_results.errors.size(), model.frameTimes.size()}));
    m_curve->tolerated = m_results.tolerated;
    m_curve->setData(x.mid(0, n), m_results.errors.mid(0, n), model.frameTimes.mid(0, n), true);
    m_curve->setValidity(model.droppedFrames);
    applyErrorAxisRule();
    refreshValueAxis(ui->speedErrorPlot->yAxis);
    ui->speedErrorPlot->replot(QCustomPlot::rpQueuedReplot);
}

void VexaBenchmarkWidget::copyDataToClipboard(bool withHeader)
{
    QString text;
    if (ui->plotTabWidget->currentIndex() == 0) {
        m_results.title = m_title->text();
        m_results.subtitle = m_subtitle->text();
        text = withHeader ? m_results.headerText(ui->resampleStart->value(), ui->resampleStop->value(),
                                                 ui->resampleStep->value())
                          : m_results.dataText();
    }
    QApplication::clipboard()->setText(text);
}

void VexaBenchmarkWidget::copyImageToClipboard()
{
    QApplication::clipboard()->setPixmap(currentPlot()->grab());
}

void VexaBenchmarkWidget::togglePlotLegend(bool show)
{
    for (QCustomPlot *plot : {ui->speedROIPlot, ui->errorROIPlot, ui->speedErrorPlot}) {
        plot->legend->setVisible(show);
        plot->replot(QCustomPlot::rpQueuedReplot);
    }
}

void VexaBenchmarkWidget::updateSpinBoxes(SpinBox which)
{
    const bool resampling = which & 0x10;
    QSpinBox *start = resampling ? ui->resampleStart : ui->modelStart;
    QSpinBox *step = resampling ? ui->resampleStep : ui->modelStep;
    QSpinBox *stop = resampling ? ui->resampleStop : ui->modelStop;
    const int box = which & 0x07;
    if (box == 2 || box == 4)
        start->setMaximum(std::max(start->minimum(), stop->value() - step->value()));
    if (box == 1 || box == 4)
        step->setMaximum(std::max(step->value(), stop->value() - start->value()));
    if (box == 1 || box == 2)
        stop->setMinimum(std::min(start->value() + step->value(), stop->maximum()));
    if (box == 2) {
        start->setSingleStep(step->value());
        stop->setSingleStep(step->value());
    }
}

void VexaBenchmarkWidget::saveSettings()
{
    QSettings s(qApp->property("iniPath").toString(), QSettings::IniFormat);
    s.beginGroup(QStringLiteral("benchmark"));
    s.setValue(QStringLiteral("frames"), ui->frameCountSpinBox->value());
    s.setValue(QStringLiteral("drop"), QString::number(ui->droppedPercentage->value(), 'f', 2));
    s.setValue(QStringLiteral("updates"), ui->updateFrequencySpinBox->value());
    s.setValue(QStringLiteral("roiSizes"), ui->roiSizesEdit->text());
    s.setValue(QStringLiteral("roiSizesType"), ui->roiSizesType->currentText());
    s.setValue(QStringLiteral("roiWidth"), ui->roiWidthEdit->text());
    s.setValue(QStringLiteral("includeRaw"), ui->rawCheck->isChecked());
    if (ui->resampleCheck->isEnabled())
        s.setValue(QStringLiteral("includeResampled"), ui->resampleCheck->isChecked());
    s.setValue(QStringLiteral("resampleStart"), ui->resampleStart->value());
    s.setValue(QStringLiteral("resampleStep"), ui->resampleStep->value());
    s.setValue(QStringLiteral("resampleStop"), ui->resampleStop->value());
    if (ui->modelCheck->isEnabled())
        s.setValue(QStringLiteral("includeModel"), ui->modelCheck->isChecked());
    s.setValue(QStringLiteral("modelStart"), ui->modelStart->value());
    s.setValue(QStringLiteral("modelStep"), ui->modelStep->value());
    s.setValue(QStringLiteral("modelStop"), ui->modelStop->value());
}

void VexaBenchmarkWidget::loadSettings()
{
    QSettings s(qApp->property("iniPath").toString(), QSettings::IniFormat);
    s.beginGroup(QStringLiteral("benchmark"));
    auto number = [&s](const char *key, int fallback) { return s.value(QLatin1String(key), fallback).toInt(); };
    ui->frameCountSpinBox->setValue(number("frames", 10000));
    ui->droppedPercentage->setValue(s.value(QStringLiteral("drop"), 0.0).toDouble());
    ui->updateFrequencySpinBox->setValue(number("updates", 0));
    ui->roiSizesEdit->setText(s.value(QStringLiteral("roiSizes"), QStringLiteral("20, 100, 200, max")).toString());
    const int type =
        ui->roiSizesType->findText(s.value(QStringLiteral("roiSizesType"), QStringLiteral("Raw bands")).toString());
    if (type >= 0)
        ui->roiSizesType->setCurrentIndex(type);
    ui->roiWidthEdit->setText(s.value(QStringLiteral("roiWidth"), QStringLiteral("max")).toString());
    ui->rawCheck->setChecked(s.value(QStringLiteral("includeRaw"), true).toBool());
    ui->resampleCheck->setChecked(s.value(QStringLiteral("includeResampled"), true).toBool());
    // Stop first, so that the coupling of the triplet does not clip the start against the form's stop.
    ui->resampleStop->setValue(number("resampleStop", 1000));
    ui->resampleStep->setValue(number("resampleStep", 2));
    ui->resampleStart->setValue(number("resampleStart", 400));
    ui->modelCheck->setChecked(s.value(QStringLiteral("includeModel"), true).toBool());
    ui->modelStop->setValue(number("modelStop", 300));
    ui->modelStep->setValue(number("modelStep", 10));
    ui->modelStart->setValue(number("modelStart", 0));
}

void VexaBenchmarkWidget::dragEnterEvent(QDragEnterEvent *event)
{
    event->acceptProposedAction();
}

void VexaBenchmarkWidget::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData() ? event->mimeData()->urls() : QList<QUrl>();
    if (!urls.isEmpty())
        loadData(urls.first().toLocalFile());
}
