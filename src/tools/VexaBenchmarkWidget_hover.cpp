// The benchmark plots' hover table, context menu, the choice of a step's wavelength range and the ROI-size labels.
#include "tools/VexaBenchmarkPlots.h"
#include "tools/VexaBenchmarkWidget.h"

#include "ui_VexaBenchmarkWidget.h"

#include <QMenu>
#include <QMouseEvent>
#include <QToolTip>

#include <cmath>
#include <limits>

namespace {

// An index other than 0 or 1 selects the speed/error plot, even the -1 of a tab widget without a
// current tab.
QCustomPlot *plotOfTab(Ui::VexaBenchmarkWidget &ui, int tab)
{
    return tab == 0 ? ui.speedROIPlot : tab == 1 ? ui.errorROIPlot : ui.speedErrorPlot;
}

QString namedRow(const QString &name, const QString &colour, const QString &value)
{
    return QStringLiteral("<tr>   <th align=\"left\">%1</th>   <td><font color=\"%2\">%3</font></td></tr>")
        .arg(name, colour, value);
}

QString rangeRow(const QString &name, const QString &colour, double from, double to)
{
    return QStringLiteral("<tr>   <th align=\"left\">%1</th>   <td><font color=\"%2\">%3 nm - %4 nm</font></td></tr>")
        .arg(name, colour)
        .arg(from, 0, 'f', 2)
        .arg(to, 0, 'f', 2);
}

QString timeText(double ms)
{
    return std::isnan(ms) ? QStringLiteral("Invalid") : QStringLiteral("%1 ms").arg(ms, 0, 'f', 3);
}

// The time is per frame in milliseconds: 2.5 ms gives 400.00 fps.
QString rateText(double ms)
{
    return std::isnan(ms) ? QStringLiteral("Invalid") : QStringLiteral("%1 fps").arg(1000.0 / ms, 0, 'f', 2);
}

} // namespace

// Returns the index of the step nearest to a pixel position in the visible plot, or -1 when none
// is within 5% of the axis range. Distances are fractions of the visible range, which makes bands,
// errors and milliseconds comparable and lets the reach follow the zoom.
int VexaBenchmarkWidget::findNearestPoint(const QPoint &position) const
{
    const int tab = ui->plotTabWidget->currentIndex();
    const QCustomPlot *plot = plotOfTab(*ui, tab);
    const double x = plot->xAxis->pixelToCoord(position.x());
    const double xRange = plot->xAxis->range().size();
    int best = -1;
    double nearest = std::numeric_limits<double>::infinity();
    auto consider = [&](int i, double distance) {
        // The strict comparison keeps the earlier of two equally near points. A NaN distance fails
        // both tests, so a step without a valid time is not picked in the speed/error plot.
        if (distance <= 0.05 && distance < nearest) {
            nearest = distance;
            best = i;
        }
    };
    // The first two plots compare the band count alone: with 200 bands across the axis, a point up
    // to 10 bands away is found at any height.
    if (tab < 2) {
        for (int i = 0; i < m_results.xValues.size(); ++i)
            consider(i, std::abs(m_results.xValues[i] - x) / xRange);
        return best;
    }
    const QVector<double> &times = m_results.series[VexaBenchmarkResults::Model].frameTimes;
    const double y = plot->yAxis->pixelToCoord(position.y());
    const double yRange = plot->yAxis->range().size();
    for (int i = 0; i < std::min(times.size(), m_results.errors.size()); ++i)
        consider(i, std::hypot((m_results.errors[i] - x) / xRange, (times[i] - y) / yRange));
    return best;
}

// Builds the tip's HTML for one step from the results of the visible tab: a row per series in the
// speed plot, the model's record in the others. The index is one that findNearestPoint returned; a
// step past the end of the lists gives fewer rows or an empty table, not an error.
QString VexaBenchmarkWidget::hoverTable(int index) const
{
    const int tab = ui->plotTabWidget->currentIndex();
    const int tolerated = m_seriesGraphs[VexaBenchmarkResults::Raw]->tolerated;
    auto pen = [this](int s) { return m_seriesGraphs[s]->pen().color().name(); };
    auto droppedColour = [tolerated](int dropped, const char *within) {
        // With 2 tolerated frames, 0 is white, 1 and 2 take the colour given and 3 is red.
        return QString::fromLatin1(dropped == 0 ? "white" : dropped > tolerated ? "red" : within);
    };
    const QString x = QString::number(m_results.xValues.value(index), 'g', 6);
    QString rows;
    if (tab == 0) {
        rows = QStringLiteral("<tr>   <th>%1 bands</th>   <th></th>   <th></th>   <th></th></tr><tr>   <th></th>   "
                              "<th align=\"left\">Bands</th>   <th align=\"left\">Dropped</th>   <th "
                              "align=\"left\">Time</th>   <th align=\"left\">Frame rate</th></tr>")
                   .arg(x);
        for (int s = 0; s < 3; ++s) {
            const BenchmarkSeriesData &series = m_results.series[s];
            if (index >= series.frameTimes.size())
                continue;
            const double ms = series.frameTimes[index];
            const int dropped = series.droppedFrames.value(index);
            const QString colour = std::isnan(ms) ? QStringLiteral("red") : pen(s);
            rows += QStringLiteral("<tr>   <th align=\"left\">%1</th>   <td>%2</td>   <td><font "
                                   "color=\"%3\">%4</font></td>   <td><font color=\"%5\">%6</font></td>   <td><font "
                                   "color=\"%5\">%7</font></td></tr>")
                        .arg(series.name)
                        .arg(series.bandCounts.value(index))
                        .arg(droppedColour(dropped, "yellow"))
                        .arg(dropped)
                        .arg(colour, timeText(ms), rateText(ms));
        }
    } else if (index < m_results.models.size()) {
        const BenchmarkModelRecord &record = m_results.models[index];
        rows = QStringLiteral("<tr>   <th>%1 bands</th>   <th></th></tr>").arg(x);
        // The classifiers stay with the sweep that trained them: a record tells of one by its error.
        if (record.error < 0.0f) {
            rows += QStringLiteral("<tr>   <td><font color=\"red\"><b>No classifier</b></font></td></tr>");
        } else {
            // The count comes from the bands the model was trained on: findModels fills
            // modelBandCount only for resampled models.
            const bool resampled = m_results.modelUsesResampled;
            rows += namedRow(QStringLiteral("Classifier bands"),
                             pen(resampled ? VexaBenchmarkResults::Resampled : VexaBenchmarkResults::Raw),
                             QString::number(resampled ? record.modelBandCount : record.rawBandCount));
            const QString model = pen(VexaBenchmarkResults::Model);
            if (tab == 1) {
                rows += rangeRow(QStringLiteral("Raw wavelengths"), pen(VexaBenchmarkResults::Raw), record.rawStart,
                                 record.rawStop);
                if (m_results.supportsResampling)
                    rows += rangeRow(QStringLiteral("Resampled wavelengths"), pen(VexaBenchmarkResults::Resampled),
                                     record.resamplingStart, record.resamplingStop);
                rows += namedRow(QStringLiteral("Classifier error"), model,
                                 QString::number(m_results.errors.value(index), 'f', 3));
            } else {
                const BenchmarkSeriesData &series = m_results.series[VexaBenchmarkResults::Model];
                // A step with a model but no time yet falls back to NaN and is shown as invalid.
                const double ms = series.frameTimes.value(index, std::nan(""));
                const QString colour = std::isnan(ms) ? QStringLiteral("red") : model;
                const int dropped = series.droppedFrames.value(index);
                rows += namedRow(QStringLiteral("Classifier error"), model, QString::number(record.error, 'f', 3));
                rows += namedRow(QStringLiteral("Average frame time"), colour, timeText(ms));
                rows += namedRow(QStringLiteral("Average frame rate"), colour, rateText(ms));
                rows += namedRow(QStringLiteral("Dropped frames"), droppedColour(dropped, "orange"),
                                 QString::number(dropped));
            }
        }
    }
    return QStringLiteral("<table cellpadding=\"2\" style=\"white-space: pre;\">") + rows + QStringLiteral("</table>");
}

void VexaBenchmarkWidget::plotMouseMove(QMouseEvent *event)
{
    if (m_results.xValues.isEmpty())
        return;
    const int index = findNearestPoint(event->pos());
    if (index < 0) {
        QToolTip::hideText();
        return;
    }
    // Formatted as in the heading of hoverTable, because this text is looked for in the tip on
    // show to avoid rebuilding it at every move. Change both together.
    const QString bands = QStringLiteral("%1 bands").arg(QString::number(m_results.xValues.value(index), 'g', 6));
    if (QToolTip::isVisible() && QToolTip::text().contains(bands))
        return;
    QCustomPlot *plot = plotOfTab(*ui, ui->plotTabWidget->currentIndex());
    QToolTip::showText(plot->mapToGlobal(event->pos()), hoverTable(index), plot);
}

// Creates the menu on first use and afterwards just brings its actions in line with the visible
// tab and the results. The widget owns the menu, so a caller must not delete it.
QMenu *VexaBenchmarkWidget::prepareContextMenu(const QPoint &position)
{
    if (!m_contextMenu) {
        m_contextMenu = new QMenu(this);
        m_contextMenu->addAction(ui->actionSelectWavelengthRange);
        m_contextMenu->addSeparator();
        m_contextMenu->addAction(ui->actionCopyDataHeader);
        m_contextMenu->addAction(ui->actionCopyData);
        m_contextMenu->addAction(ui->actionCopyImage);
        m_contextMenu->addSeparator();
        m_contextMenu->addAction(ui->actionShowROISize);
        m_contextMenu->addAction(ui->actionShowLegend);
    }
    const int tab = ui->plotTabWidget->currentIndex();
    QCustomPlot *plot = plotOfTab(*ui, tab);
    ui->actionSelectWavelengthRange->setEnabled(!m_results.models.isEmpty());
    // The clicked position travels with the action, since selectRange gets no argument; it looks
    // for the point when the entry is chosen.
    ui->actionSelectWavelengthRange->setProperty("position", position);
    bool anyTime = false;
    for (const BenchmarkSeriesData &series : m_results.series)
        anyTime |= !series.frameTimes.isEmpty();
    ui->actionCopyDataHeader->setEnabled(tab == 0 && anyTime);
    ui->actionCopyData->setEnabled(tab == 0 && anyTime);
    ui->actionCopyImage->setEnabled(tab == 0 ? anyTime : !m_results.errors.isEmpty());
    ui->actionShowROISize->setVisible(tab == 2);
    if (tab == 2)
        ui->actionShowROISize->setChecked(plot->property("ROISizeVisible").toBool());
    {
        // Without the blocker, setting the tick would emit toggled as if the user had clicked the
        // entry.
        const QSignalBlocker quiet(ui->actionShowLegend);
        ui->actionShowLegend->setChecked(plot->legend->visible());
    }
    return m_contextMenu;
}

void VexaBenchmarkWidget::showContextMenu(QPoint position)
{
    QCustomPlot *plot = plotOfTab(*ui, ui->plotTabWidget->currentIndex());
    prepareContextMenu(position)->popup(plot->mapToGlobal(position));
}

// Announces the wavelength range of the model at the clicked point. The position is the one
// prepareContextMenu stored; without it the property yields a null point and nothing happens.
void VexaBenchmarkWidget::selectRange()
{
    const QPoint position = ui->actionSelectWavelengthRange->property("position").toPoint();
    if (position.isNull())
        return;
    const int index = findNearestPoint(position);
    if (index < 0) {
        emit displayError(QStringLiteral("Not close enough to a point"));
        return;
    }
    const BenchmarkModelRecord record = m_results.models.value(index);
    if (record.error < 0.0f) {
        emit displayError(QStringLiteral("No classifier found"));
        return;
    }
    if (m_results.supportsResampling)
        emit selectBandSubsetFromWavelengths(record.resamplingStart, record.resamplingStop);
    else
        emit selectBandSubsetFromWavelengths(record.rawStart, record.rawStop);
}

// Shows or hides the band counts beside the points. Hiding keeps the layer and its labels, so
// showing them again needs no rebuild. The property remembers the state for prepareContextMenu and
// rebuildROISizeLabels.
void VexaBenchmarkWidget::togglePlotROISize(bool show)
{
    if (ui->plotTabWidget->currentIndex() != 2)
        return;
    QCustomPlot *plot = ui->speedErrorPlot;
    if (!plot->layer(QStringLiteral("ROISize")))
        createROISizeLayer(plot);
    plot->layer(QStringLiteral("ROISize"))->setVisible(show);
    plot->replot(QCustomPlot::rpQueuedReplot);
    plot->setProperty("ROISizeVisible", show);
}

// Adds a layer above the current one if it is missing and, for the speed/error plot, a label with
// the band count at each point. It does not look for labels already present, so a rebuild has to
// delete the layer first.
void VexaBenchmarkWidget::createROISizeLayer(QCustomPlot *plot)
{
    const QString name = QStringLiteral("ROISize");
    if (!plot->layer(name))
        plot->addLayer(name, plot->currentLayer(), QCustomPlot::limAbove);
    if (plot != ui->speedErrorPlot)
        return;
    QCPLayer *layer = plot->layer(name);
    const QVector<double> &times = m_results.series[VexaBenchmarkResults::Model].frameTimes;
    const bool resampled = m_results.modelUsesResampled;
    const QColor colour =
        m_seriesGraphs[resampled ? VexaBenchmarkResults::Resampled : VexaBenchmarkResults::Raw]->pen().color();
    QFont font = plot->xAxis->labelFont();
    font.setPointSize(6);
    // Half the marker, rounded up, keeps the text clear of the point: a marker of 7 pixels gives a
    // margin of 4.
    const int margin = int(std::ceil(m_curve->scatterStyle().size() / 2.0));
    // Pixel rectangles depend on the axes as they stand now, so the axis ranges have to be set
    // before the labels are made.
    auto rectOf = [](const QCPItemText *label) {
        return QRectF(label->topLeft->pixelPosition(), label->bottomRight->pixelPosition()).normalized();
    };
    QVector<QCPItemText *> placed;
    for (int i = 0; i < m_results.models.size() && i < times.size(); ++i) {
        const BenchmarkModelRecord &record = m_results.models[i];
        // The plot takes ownership of the item, so nothing here deletes it; deleteROISizeLayer
        // removes it through the plot.
        auto *label = new QCPItemText(plot);
        label->setLayer(layer);
        label->setFont(font);
        label->setColor(colour);
        label->setText(QString::number(resampled ? record.modelBandCount : record.rawBandCount));
        label->position->setType(QCPItemPosition::ptPlotCoords);
        label->position->setCoords(record.error, times[i]);
        label->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
        label->setPadding(QMargins(margin, margin, margin, margin));
        // Overlapping labels go to opposite sides of their points: the one further left turns to the left.
        for (QCPItemText *other : placed) {
            // Measured anew for each pair, because an earlier turn may have moved either label.
            const QRectF mine = rectOf(label), theirs = rectOf(other);
            if (!mine.intersects(theirs) || mine.left() == theirs.left())
                continue;
            (mine.left() < theirs.left() ? label : other)->setPositionAlignment(Qt::AlignRight | Qt::AlignBottom);
        }
        placed << label;
    }
}

// The items have to go before the layer: removeLayer would move them to a neighbouring layer and
// they would stay in the plot. A missing layer is no error.
void VexaBenchmarkWidget::deleteROISizeLayer(QCustomPlot *plot)
{
    QCPLayer *layer = plot->layer(QStringLiteral("ROISize"));
    if (!layer)
        return;
    // Counts down, because removing an item shifts the indices after it.
    for (int i = plot->itemCount() - 1; i >= 0; --i)
        if (plot->item(i)->layer() == layer)
            plot->removeItem(i);
    plot->removeLayer(layer);
}

// Brings the labels in line with the current results. When they are switched off the old layer is
// still removed, so togglePlotROISize builds a fresh one at the next switch-on. It does not
// replot; that is left to the caller.
void VexaBenchmarkWidget::rebuildROISizeLabels()
{
    QCustomPlot *plot = ui->speedErrorPlot;
    deleteROISizeLayer(plot);
    if (plot->property("ROISizeVisible").toBool())
        createROISizeLayer(plot);
}
