/*
 * Keeps a benchmark panel's plots, result store, settings and clipboard output in step. Timings
 * and classifier errors arrive one step at a time, are appended to m_results and are drawn at once
 * in three plots: time over bands, error over bands, and time over error. beginResults has to come
 * first, because it supplies the band counts that later points are matched to by position, and in
 * the model pass the error must be added before the timing of the same step. Loading a file takes
 * the other route: the whole store is replaced and refreshPlots redraws everything from it.
 */
#include "tools/VexaBenchmarkWidget.h"

#include "models/VexaClassifier.h"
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

// Indexed by the Series enum, so the order must stay raw, resampled, model. The error graph and
// the time-over-error curve use the model entry too.
const QColor seriesColors[3] = {QColor(Qt::cyan), QColor(Qt::green), QColor(QStringLiteral("orange"))};

QCPScatterStyle invalidMark()
{
    return QCPScatterStyle(QCPScatterStyle::ssCross, QPen(Qt::red, 3), Qt::NoBrush, 8);
}

} // namespace

// The order matters: the plots need the widgets from setupUi, and the settings are loaded only
// after the spin boxes are connected, so that loaded values pass through the same coupling as
// typed ones.
VexaBenchmarkWidget::VexaBenchmarkWidget(QWidget *parent) : QWidget(parent), ui(new Ui::VexaBenchmarkWidget)
{
    ui->setupUi(this);
    setupPlots();
    connect(ui->actionCopyData, &QAction::triggered, this, [this] { copyDataToClipboard(false); });
    connect(ui->actionCopyDataHeader, &QAction::triggered, this, [this] { copyDataToClipboard(true); });
    connect(ui->actionCopyImage, &QAction::triggered, this, &VexaBenchmarkWidget::copyImageToClipboard);
    connect(ui->actionShowLegend, &QAction::toggled, this, &VexaBenchmarkWidget::togglePlotLegend);
    connect(ui->actionShowROISize, &QAction::toggled, this, &VexaBenchmarkWidget::togglePlotROISize);
    connect(ui->startButton, &QPushButton::clicked, this, &VexaBenchmarkWidget::start);
    setAcceptDrops(true);
    for (QCustomPlot *plot : {ui->speedROIPlot, ui->errorROIPlot, ui->speedErrorPlot}) {
        connect(plot, &QCustomPlot::mouseMove, this, &VexaBenchmarkWidget::plotMouseMove);
        connect(plot, &QWidget::customContextMenuRequested, this, &VexaBenchmarkWidget::showContextMenu);
    }
    connect(ui->actionSelectWavelengthRange, &QAction::triggered, this, &VexaBenchmarkWidget::selectRange);
    connect(ui->rawCheck, &QCheckBox::toggled, this, &VexaBenchmarkWidget::updateControls);
    // clicked fires only for a user's click, toggled also for setChecked from code. The wish is
    // therefore recorded only when the user changes the box, not when the program does.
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
    // The box identifier is captured by value, because the loop variable is gone by the time the
    // signal fires.
    for (const auto &box : boxes)
        connect(box.first, qOverload<int>(&QSpinBox::valueChanged), this,
                [this, which = box.second] { updateSpinBoxes(which); });
    loadSettings();
    // setChecked in loadSettings emits no clicked signal, so the two wishes have to be copied from
    // the boxes by hand before updateControls uses the state.
    m_wantResampled = ui->resampleCheck->isChecked();
    m_wantModel = ui->modelCheck->isChecked();
    updateControls();
}

// Defined here rather than in the header because the unique_ptr members point to types that are
// only forward declared there; deleting them needs the complete types.
VexaBenchmarkWidget::~VexaBenchmarkWidget() = default;

bool VexaBenchmarkWidget::isRunning() const
{
    return m_running;
}

void VexaBenchmarkWidget::setStartBlocked(bool blocked)
{
    // An unchanged value returns early, so repeated calls do not refresh the controls again.
    if (blocked == m_startBlocked)
        return;
    m_startBlocked = blocked;
    updateControls();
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
    // All axes of the rectangle get the muted base line, but only the bottom and left ones carry
    // labels and ticks that need styling.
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
    // Inset element 0 is the legend, which QCustomPlot places inside the axis rectangle by
    // default; this moves it to the lower right corner.
    plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignBottom | Qt::AlignRight);
    // Tracking delivers mouse moves without a pressed button, which the hover handling in
    // plotMouseMove depends on.
    plot->setMouseTracking(true);
}

// Constructing the graph on the plot's axes also registers it there, so the plot owns it and the
// count in the provisional name already includes it.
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
    // The exposure lines are added before the measured series, so they are drawn beneath them.
    // Each is a horizontal line whose two points setBandAxes supplies.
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
    // A curve rather than a graph, because the errors used as keys need not ascend from step to
    // step. Its parameter is the band count, and without a connecting line only the points show.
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
    // Inserting two rows at the top moves the axis rectangle from row 0 to row 2, which frees rows
    // 0 and 1 for the title and the subtitle.
    speed->plotLayout()->insertRow(0);
    speed->plotLayout()->insertRow(0);
    speed->plotLayout()->addElement(0, 0, m_title);
    speed->plotLayout()->addElement(1, 0, m_subtitle);
}

QCustomPlot *VexaBenchmarkWidget::currentPlot() const
{
    QCustomPlot *plots[3] = {ui->speedROIPlot, ui->errorROIPlot, ui->speedErrorPlot};
    // The array must follow the order of the tabs. The clamp maps the index -1 of a tab widget
    // without a current page to the first plot.
    return plots[std::clamp(ui->plotTabWidget->currentIndex(), 0, 2)];
}

// Fits the axis to its data, then starts it at zero with a tenth of headroom: a largest value of
// 10 gives the range 0 to 11. On the two time axes the exposure line counts as data too, so it
// stays in view.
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
    // Adds a margin of 0.05, rounds up to the next tenth and stops at 1. A largest error of 0.32
    // gives 0.37 and so an axis up to 0.4; with no error to plot the axis ends at 0.1.
    ui->speedErrorPlot->xAxis->setRange(0, std::min(1.0, std::ceil((upper + 0.05) / 0.1) * 0.1));
}

// Sets the band axes and the exposure lines from the store, so the x values and the exposure must
// be stored first. The first and last x values are taken as the smallest and largest, which needs
// an ascending list; an empty list leaves everything as it was.
void VexaBenchmarkWidget::setBandAxes()
{
    const QVector<double> &x = m_results.xValues;
    if (x.isEmpty())
        return;
    // The margin is the width of the sweep but at most its first value, so the axis does not start
    // below zero unless the minimum margin of 1 applies. Sizes 20 to 200 give a margin of 20 and
    // the axis 0 to 220; a single size has width 0 and gets the margin 1.
    const double m = std::max(1.0, std::min(x.last() - x.first(), x.first()));
    for (QCPAxis *axis : {ui->speedROIPlot->xAxis, ui->errorROIPlot->xAxis})
        axis->setRange(x.first() - m, x.last() + m);
    for (QCPGraph *line : m_exposureLines)
        line->setData({x.first() - m, x.last() + m}, {m_results.exposure, m_results.exposure});
}

// Resets the store, the graphs and their validity lists together, since points and validity
// entries are matched by position and leftovers would shift the new ones.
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
    // The size labels belong to points that have just been removed.
    deleteROISizeLayer(ui->speedErrorPlot);
    for (QCustomPlot *plot : {ui->speedROIPlot, ui->errorROIPlot, ui->speedErrorPlot})
        plot->replot(QCustomPlot::rpQueuedReplot);
}

// Appends one timing to the series chosen with setCurrentSeries. The step is not passed in: it is
// the number of timings the series already holds, so every step has to report exactly once, failed
// ones included.
void VexaBenchmarkWidget::addDataPoint(double frameTime, int droppedFrames)
{
    BenchmarkSeriesData &series = m_results.series[m_current];
    const int index = series.frameTimes.size();
    // Timings beyond the last planned step are dropped, since no band count belongs to them. This
    // also guarantees that the step count used further down is not zero.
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
        // Takes the newest error, so addClassifierDataPoint must already have run for this step;
        // otherwise the time would be paired with the previous step's error. With no error yet,
        // NaN keeps the point off the plot.
        const double error = m_results.errors.isEmpty() ? std::nan("") : m_results.errors.last();
        // The band count is the curve parameter, the error the horizontal and the frame time the
        // vertical coordinate.
        m_curve->addData(x, error, frameTime);
        m_curve->addValidity(droppedFrames);
        m_curve->rescaleKeyAxis();
        // Replaces the range that rescaleKeyAxis has just set, which also took in only the curve's
        // own keys.
        applyErrorAxisRule();
        refreshValueAxis(ui->speedErrorPlot->yAxis);
        rebuildROISizeLabels();
        ui->speedErrorPlot->replot(QCustomPlot::rpQueuedReplot);
    }
    const int steps = m_results.xValues.size();
    ui->progressBar->setValue(ui->progressBar->value() + 1);
    const int value = ui->progressBar->value();
    // The bar counts on through all passes while the text counts within one: with 5 steps per
    // pass, a bar value of 7 shows 2 of 5.
    if (!m_progressFormat.isEmpty())
        ui->progressBar->setFormat(m_progressFormat.arg(steps ? value % steps : steps).arg(steps));
}

// A failed step still takes its place in the series, or later timings would slide to the wrong
// band count. The time is NaN and all requested frames count as dropped.
void VexaBenchmarkWidget::addInvalidPoint()
{
    addDataPoint(std::nan(""), ui->frameCountSpinBox->value());
}

void VexaBenchmarkWidget::addClassifierDataPoint(float error)
{
    m_results.errors << double(error);
    // The errors are paired with the first band counts by position. The last argument declares the
    // keys sorted, so QCustomPlot does not sort them, which holds only while the x values ascend.
    m_errorGraph->setData(m_results.xValues.mid(0, m_results.errors.size()), m_results.errors, true);
    refreshValueAxis(ui->errorROIPlot->yAxis);
    ui->errorROIPlot->replot(QCustomPlot::rpQueuedReplot);
}

// Keeps the error list in step with the band counts when no classifier could be trained; NaN
// leaves a gap in the line.
void VexaBenchmarkWidget::addClassifierInvalidPoint()
{
    addClassifierDataPoint(std::nanf(""));
}

QString VexaBenchmarkWidget::dumpPath()
{
    const QString ini = qApp->property("iniPath").toString();
    // Keeps the 19 characters up to the seconds and replaces the colons, which Windows does not
    // allow in file names: 14:05:09 becomes 14-05-09.
    const QString stamp =
        QDateTime::currentDateTime().toString(Qt::ISODate).left(19).replace(QLatin1Char(':'), QLatin1Char('-'));
    return QFileInfo(ini).absoluteDir().filePath(QStringLiteral("benchmarks/%1.dat").arg(stamp));
}

void VexaBenchmarkWidget::dumpData()
{
    // The path is built once and reused, because a second call could fall into the next second and
    // name another file.
    const QString path = dumpPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        emit displayError(QStringLiteral("Failed to create dump directory"));
        return;
    }
    // The title texts and the tolerance live in the plot items during a sweep, so they are copied
    // into the store just before it is written.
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
    // Reads into a local store, because a damaged file can leave it partly filled. m_results and
    // the plots change only after a complete success, so a failed load keeps what is on display.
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
    if (code != 0) {
        emit displayError(QStringLiteral("Failed to open dump file: %1").arg(read.damageText()));
        return;
    }
    m_results = read;
    // The file's records hold no classifiers; its flags choose the hover rows and the selected wavelengths.
    m_classifiers.clear();
    m_modelUsesResampled = m_results.modelUsesResampled;
    refreshPlots();
}

// Redraws everything from the store. Lists may be shorter than the x values, after a stopped sweep
// for example, so each is paired with only as many band counts as it has entries.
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
    // A point of the curve needs a band count, an error and a time, so the shortest of the three
    // lists decides: 5 sizes, 4 errors and 3 times give 3 points.
    const int n = int(std::min({x.size(), m_results.errors.size(), model.frameTimes.size()}));
    m_curve->tolerated = m_results.tolerated;
    m_curve->setData(x.mid(0, n), m_results.errors.mid(0, n), model.frameTimes.mid(0, n), true);
    m_curve->setValidity(model.droppedFrames);
    m_curve->rescaleKeyAxis();
    applyErrorAxisRule();
    refreshValueAxis(ui->speedErrorPlot->yAxis);
    rebuildROISizeLabels();
    ui->speedErrorPlot->replot(QCustomPlot::rpQueuedReplot);
}

void VexaBenchmarkWidget::copyDataToClipboard(bool withHeader)
{
    QString text;
    // Only the first tab, time over bands, has a text form; on the other tabs the clipboard
    // receives an empty text.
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

// Affects only the plot of the current tab; each plot keeps its own legend state.
void VexaBenchmarkWidget::togglePlotLegend(bool show)
{
    QCustomPlot *plot = currentPlot();
    plot->legend->setVisible(show);
    plot->replot(QCustomPlot::rpQueuedReplot);
}

// Adjusts the limits of the two boxes that did not change, taking the triplet from bit 0x10 and
// the box from the low bits (1 start, 2 step, 4 stop). A new limit can clip a value, which fires
// valueChanged and runs this again for that box.
void VexaBenchmarkWidget::updateSpinBoxes(SpinBox which)
{
    const bool resampling = which & 0x10;
    QSpinBox *start = resampling ? ui->resampleStart : ui->modelStart;
    QSpinBox *step = resampling ? ui->resampleStep : ui->modelStep;
    QSpinBox *stop = resampling ? ui->resampleStop : ui->modelStop;
    const int box = which & 0x07;
    // With start 400, step 2 and stop 1000 the start may rise to 998. The limit does not fall
    // below the box's own minimum.
    if (box == 2 || box == 4)
        start->setMaximum(std::max(start->minimum(), stop->value() - step->value()));
    // In the same example the step may grow to 600. The limit is never set below the present step,
    // so moving start or stop does not shrink the step by itself.
    if (box == 1 || box == 4)
        step->setMaximum(std::max(step->value(), stop->value() - start->value()));
    // Here the stop may fall to 402, and the limit is capped at the box's maximum so that the
    // range stays valid.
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
    // Skipping the key leaves the choice saved earlier in the settings file, instead of
    // overwriting it with the state of a box the user cannot change at the moment.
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
    // The fallback applies only when the key is absent; a stored text that is not a number becomes
    // 0.
    auto number = [&s](const char *key, int fallback) { return s.value(QLatin1String(key), fallback).toInt(); };
    ui->frameCountSpinBox->setValue(number("frames", 10000));
    ui->droppedPercentage->setValue(s.value(QStringLiteral("drop"), 0.0).toDouble());
    ui->updateFrequencySpinBox->setValue(number("updates", 0));
    ui->roiSizesEdit->setText(s.value(QStringLiteral("roiSizes"), QStringLiteral("20, 100, 200, max")).toString());
    const int type =
        ui->roiSizesType->findText(s.value(QStringLiteral("roiSizesType"), QStringLiteral("Raw bands")).toString());
    // The type is saved by its text, not its index. A text the list does not contain gives -1 and
    // leaves the current choice.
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
    // Same order as the resampling triplet: once stop is 300 and step is 10, the coupling allows a
    // start of up to 290.
    ui->modelStop->setValue(number("modelStop", 300));
    ui->modelStep->setValue(number("modelStep", 10));
    ui->modelStart->setValue(number("modelStart", 0));
}

// Accepts whatever is dragged in without looking at it; dropEvent and loadData decide whether it
// can be used.
void VexaBenchmarkWidget::dragEnterEvent(QDragEnterEvent *event)
{
    event->acceptProposedAction();
}

void VexaBenchmarkWidget::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData() ? event->mimeData()->urls() : QList<QUrl>();
    // Only the first dropped item is loaded. A URL that is not a local file yields an empty path,
    // which fails to open and is reported by loadData.
    if (!urls.isEmpty())
        loadData(urls.first().toLocalFile());
}
