/*
 * Shows how well a regression model predicts a chosen variable and lets the user manage variables,
 * preprocessing, display range and acceptance limits. Model building is requested through signals;
 * updateResults then asks the project's regressor for predictions, copies them into this widget
 * and redraws the regression, outlier and error plots and the statistics table. The two range spin
 * boxes are the source for the regression plot's axes and are mirrored in the project. Hovering
 * records the point and plot last hit, and the wheel and auto scaling act on that plot. Many
 * controls are refilled from code, so their signals are held back at those places to stop the
 * handlers from calling each other in circles.
 */
#include "modelui/VexaRegressionWidget.h"

#include "ui_VexaRegressionWidget.h"

#include "data/VexaDataSet.h"
#include "models/VexaRegressor.h"
#include "project/VexaComputeFailureLine.h"
#include "project/VexaProject.h"
#include "views/VexaColorMap.h"
#include "workbench/VexaQtPromptService.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QWheelEvent>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// Support address of the preprocessing error message.
const char supportAddress[] = "support@vexa.invalid";

// One preprocessing choice: the text offered to the user, the derivative order (0 for smoothing)
// and the window size in pixels.
struct PrepEntry {
    const char *text;
    int der;
    int winsize;
};
// The position in this table is also the position in the list shown to the user, and
// on_btRegPrep_clicked maps a choice back through it. Entry 0 must stay "none", because index 0 is
// what switches preprocessing off.
const PrepEntry prepEntries[] = {
    {"none", 0, 0},
    {"smoothing, 5 pixels", 0, 5},
    {"smoothing, 9 pixels", 0, 9},
    {"smoothing, 15 pixels", 0, 15},
    {"1st der., 5 pixels", 1, 5},
    {"1st der., 9 pixels", 1, 9},
    {"1st der., 15 pixels", 1, 15},
    {"1st der., 19 pixels", 1, 19},
    {"1st der., 27 pixels", 1, 27},
    {"2nd der., 9 pixels", 2, 9},
    {"2nd der., 15 pixels", 2, 15},
    {"2nd der., 19 pixels", 2, 19},
};

QVector<double> toVector(const std::vector<double> &v)
{
    return QVector<double>(v.begin(), v.end());
}

// Consecutive sample numbers used as plot keys: from 4 with count 2 gives 4 and 5. A count of 0
// gives an empty vector.
QVector<double> indices(int from, int count)
{
    QVector<double> out(count);
    for (int i = 0; i < count; ++i)
        out[i] = from + i;
    return out;
}

QString num(double v)
{
    return QString::number(v, 'g', 6);
}

// Points are drawn without a connecting line, because neighbouring samples have no course between
// them: red circles for training, green crosses for test.
void styleGraph(QCPGraph *graph, bool training)
{
    QPen pen(training ? QColor(Qt::red) : QColor(Qt::green));
    pen.setWidth(2);
    graph->setPen(pen);
    graph->setLineStyle(QCPGraph::lsNone);
    graph->setScatterStyle(QCPScatterStyle(training ? QCPScatterStyle::ssCircle : QCPScatterStyle::ssCross, 4));
}

// The hit point of one graph under pos: the first data point the library's own test names, clamped into the
// graph's data. False for a hit at distance exactly 0, outside the axis rectangle, or on an empty graph.
bool hitPoint(QCPGraph *graph, const QPointF &pos, double *key, double *value)
{
    QVariant details;
    const double distance = graph->selectTest(pos, false, &details);
    if (distance == 0.0)
        return false;
    // Outside the axis rectangle the library leaves details unset, which converts to an empty
    // selection and is refused below. The distance is not held against a tolerance, so a position
    // well away from the points still counts as a hit.
    const QCPDataSelection selection = details.value<QCPDataSelection>();
    if (selection.dataPointCount() < 1 || graph->data()->isEmpty())
        return false;
    // The clamp is valid because empty data was refused above; with no points its upper limit
    // would be -1.
    const int index = qBound(0, selection.dataRange(0).begin(), graph->data()->size() - 1);
    const QCPGraphData point = *(graph->data()->constBegin() + index);
    *key = point.key;
    *value = point.value;
    return true;
}

} // namespace

VexaRegressionWidget::VexaRegressionWidget(QWidget *parent)
    : VexaWidgetWithColorMap(parent, VexaColorMapEditWidget::SourceRegression), ui(new Ui::VexaRegressionWidget)
{
    // Creates the child widgets and connects the on_<object>_<signal> slots by name, so it has to
    // run before anything touches ui.
    ui->setupUi(this);
    // The regression colour map fills table entries 1 to 255; entry 0 is the background.
    ui->colormapEdit->setRange(1, 255);
    ui->colormapEdit->setYOffset(-1);
    ui->splitter->setStretchFactor(0, 1);
    ui->splitter->setStretchFactor(1, 9);
    setWidgets(ui->colormapEdit, ui->colormapCombo);

    const QPalette pal = QApplication::palette();
    QFont font = QApplication::font();
    font.setPointSize(8);
    for (QCustomPlot *plot : {ui->regPlot, ui->regOutlierPlot, ui->errPlot}) {
        plot->setBackground(pal.brush(QPalette::Base));
        for (QCPAxis *axis : {plot->xAxis, plot->yAxis, plot->xAxis2, plot->yAxis2})
            axis->setBasePen(QPen(pal.color(QPalette::Disabled, QPalette::Text)));
        plot->setFont(font);
        for (QCPAxis *axis : {plot->xAxis, plot->yAxis}) {
            axis->setTickLabelFont(font);
            axis->setLabelFont(font);
            const QColor text = pal.color(QPalette::Disabled, QPalette::WindowText);
            axis->setTickLabelColor(text);
            axis->setTickPen(QPen(text));
            axis->setLabelColor(text);
        }
    }
    connect(ui->regPlot, &QCustomPlot::mouseMove, this, &VexaRegressionWidget::mouseMoveRegPlot);
    connect(ui->regOutlierPlot, &QCustomPlot::mouseMove, this, &VexaRegressionWidget::mouseMoveOutPlot);
    connect(ui->errPlot, &QCustomPlot::mouseMove, this, &VexaRegressionWidget::mouseMoveErrPlot);
    for (QCustomPlot *plot : {ui->regPlot, ui->regOutlierPlot, ui->errPlot})
        connect(plot, &QCustomPlot::mouseWheel, this, &VexaRegressionWidget::mouseWheel);
    // cellChanged is also emitted when code fills the table, which is why updateStatistics blocks
    // the table's signals while it works.
    connect(ui->tableStats, &QTableWidget::cellChanged, this, &VexaRegressionWidget::acceptanceChanged);
    ui->btApplyModelToData->hide();
}

VexaRegressionWidget::~VexaRegressionWidget()
{
    // clear() still reaches the plots and the table through ui, so ui is deleted afterwards.
    clear(false);
    delete ui;
}

void VexaRegressionWidget::setPromptService(VexaPromptService *prompts)
{
    // The service is kept as a plain pointer and is not deleted here, so it must outlive its use
    // by this widget. A null pointer brings back the built-in one.
    m_prompts = prompts;
}

VexaPromptService &VexaRegressionWidget::prompts()
{
    if (m_prompts)
        return *m_prompts;
    // The Qt dialogs are created on first need and kept, so the returned reference stays valid
    // between calls.
    if (!m_ownPrompts)
        m_ownPrompts = std::make_unique<VexaQtPromptService>(this);
    return *m_ownPrompts;
}

QCustomPlot *VexaRegressionWidget::regPlot() const
{
    return ui->regPlot;
}

QCustomPlot *VexaRegressionWidget::outlierPlot() const
{
    return ui->regOutlierPlot;
}

QCustomPlot *VexaRegressionWidget::errorPlot() const
{
    return ui->errPlot;
}

QTableWidget *VexaRegressionWidget::getStatsTable() const
{
    return ui->tableStats;
}

int VexaRegressionWidget::currentResultTab() const
{
    return ui->tabWidget_2->currentIndex();
}

// ---- project and variables

void VexaRegressionWidget::setProject(VexaProject *project)
{
    m_project = project;
    ui->colormapCombo->setEnabled(project != nullptr);
    ui->colormapEdit->setEnabled(project != nullptr);
    // m_project is already set here because the spin boxes may report back through rangeEdited,
    // which writes the bounds to the project. Both bounds are passed by value, so such a write
    // cannot alter the one still to be set.
    if (project)
        setMinMax(project->regMin, project->regMax);
    // The map shown belonged to the previous project, which is gone; a project without "plasma" shows none.
    m_colorMap = nullptr;
    ui->colormapEdit->setColorMap(nullptr);
    reloadColorMaps(QStringLiteral("plasma"));
}

void VexaRegressionWidget::clear(bool keepProject)
{
    if (!keepProject)
        m_project = nullptr;
    ui->regPlot->clearGraphs();
    ui->regPlot->clearItems();
    // clearItems has deleted the line, so the pointer must be dropped; drawRegPlot creates a new
    // one when it finds null.
    diagonalLine = nullptr;
    ui->regPlot->replot();
    for (QCustomPlot *plot : {ui->regOutlierPlot, ui->errPlot}) {
        plot->clearGraphs();
        plot->replot();
    }
    // Emptying trainTrue goes together with clearGraphs above: drawRegPlot adds its two graphs
    // when trainTrue has no value, and would index missing graphs if one were reset without the
    // other.
    for (auto *v : {&trainTrue, &trainEstimate, &testTrue, &testEstimate, &trainScores, &trainIndices, &testScores,
                    &testIndices, &trainAbsErrors, &testAbsErrors})
        v->reset();
    trainNames.clear();
    testNames.clear();
    selectedVarIndex = -1;
    selectedPointIndex = -1;
    hoverOnRegPlot = hoverOnOutPlot = hoverOnErrPlot = false;
    outPlotMax = 100.0;
    errPlotMax = 10.0;
    // Stays blocked until the next statistics refresh, so that edits of the emptied table set no threshold.
    ui->tableStats->blockSignals(true);
    ui->tableStats->clearContents();
    ui->tableStats->setRowCount(0);
}

void VexaRegressionWidget::refillVariables()
{
    ui->lstVars->clear();
    if (m_project)
        ui->lstVars->addItems(m_project->regVarNames);
}

void VexaRegressionWidget::variablesChanged()
{
    // Needs a project; the callers check for one. The model belongs to the former set of variables
    // and is deleted, and with selectedVarIndex at -1 updateResults does nothing and
    // selectedVariable falls back to the list.
    if (m_project->regressor) {
        delete m_project->regressor;
        m_project->regressor = nullptr;
        selectedVarIndex = -1;
    }
    updateVariableList();
}

void VexaRegressionWidget::updateVariableList()
{
    if (!m_project) {
        ui->lbDataDesc->clear();
        return;
    }
    const QListWidgetItem *current = ui->lstVars->currentItem();
    // The text is copied before the refill, because clearing the list deletes the item it comes
    // from. The selection is later found again by name, not by row, so it survives added or
    // removed rows.
    const QString remembered = current ? current->text() : QString();
    // Refilling changes the current row. With the slot connected this would run updateResults,
    // which ends up here again and would not come to rest.
    disconnect(ui->lstVars, SIGNAL(currentRowChanged(int)), this, SLOT(on_lstVars_currentRowChanged(int)));
    refillVariables();
    const QList<QListWidgetItem *> found = ui->lstVars->findItems(remembered, Qt::MatchExactly);
    if (!remembered.isEmpty() && !found.isEmpty())
        ui->lstVars->setCurrentItem(found.first());
    connect(ui->lstVars, SIGNAL(currentRowChanged(int)), this, SLOT(on_lstVars_currentRowChanged(int)),
            Qt::UniqueConnection);

    // Annotations are counted by the project, objects are the samples of the extracted data sets,
    // shown as 0 until those exist. Creating data needs a training annotation, and training needs
    // the created data.
    const int training = m_project->trainingAnnotationCount();
    ui->lbDataDesc->setText(QStringLiteral("Annotations: %1 training/%2 test | Objects: %3 training/%4 test")
                                .arg(training)
                                .arg(m_project->testAnnotationCount())
                                .arg(m_project->regData ? m_project->regData->sampleCount : 0)
                                .arg(m_project->regTestData ? m_project->regTestData->sampleCount : 0));
    ui->btCreateRegData->setEnabled(training != 0);
    ui->btTrainModel->setEnabled(m_project->regData != nullptr);

    if (VexaRegressor *regressor = m_project->regressor) {
        ui->btRegPrep->setEnabled(true);
        ui->cbVariable->setEnabled(true);
        {
            // The combo box is refilled silently for the same reason as the list: its handler
            // would change selectedVarIndex and start another round of results.
            const QSignalBlocker block(ui->cbVariable);
            ui->cbVariable->clear();
            ui->cbVariable->addItems(regressor->regVarList);
            // A model seen for the first time starts with its first variable; a choice made
            // earlier is put back after the refill.
            if (selectedVarIndex == -1)
                selectedVarIndex = 0;
            ui->cbVariable->setCurrentIndex(selectedVarIndex);
        }
        // Applying to the image is enabled when the outlier model both exists and is in use.
        if (regressor->useOutlierModel && regressor->hasOutlierModel())
            ui->btApplyToImage->setEnabled(true);
        ui->btApplyModelToData->setEnabled(true);
        int entry = -1;
        bool ok = false;
        const QStringList items = getRegPrepItems(&entry, &ok);
        // When the settings match no table entry, the index is -1 and the label keeps its former
        // text.
        if (ok)
            ui->lbPrep->setText(items.at(entry));
    } else {
        for (QWidget *w : std::initializer_list<QWidget *>{ui->btRegPrep, ui->cbVariable, ui->btApplyToImage,
                                                           ui->btApplyModelToData})
            w->setEnabled(false);
    }
    // The range boxes open up once the regression plot has graphs, which is why updateResults
    // calls this method after drawing.
    const bool shown = ui->regPlot->graphCount() > 0;
    ui->spinVarMin->setEnabled(shown);
    ui->spinVarMax->setEnabled(shown);
}

int VexaRegressionWidget::selectedVariable() const
{
    // The model's variable has priority over the list. With no current row the first variable is
    // assumed, so -1 is returned just when there is neither a model variable nor a list entry.
    if (selectedVarIndex != -1)
        return selectedVarIndex;
    if (ui->lstVars->count() == 0)
        return -1;
    return std::max(0, ui->lstVars->currentRow());
}

void VexaRegressionWidget::on_btAddVar_clicked()
{
    if (!m_project)
        return;
    bool ok = false;
    const QString name =
        prompts().getText(QStringLiteral("Add variable"), QStringLiteral("New variable name"), QString(), &ok);
    if (!ok || name.isEmpty())
        return;
    if (m_project->addRegVar(name) != 0) {
        emit displayMessage(QStringLiteral("<font color=\"red\"><b>Cannot add a variable</b></font>"));
        return;
    }
    {
        // Signals stay blocked until the list is rebuilt and the old model dropped. The block ends
        // before the new row is selected, so that this selection is announced in the normal way.
        const QSignalBlocker block(ui->lstVars);
        refillVariables();
        variablesChanged();
    }
    ui->lstVars->setCurrentRow(ui->lstVars->count() - 1);
}

void VexaRegressionWidget::on_btEditVar_clicked()
{
    if (!m_project)
        return;
    const int row = ui->lstVars->currentRow();
    if (row < 0)
        return;
    const QString old = m_project->regVarName(row);
    bool ok = false;
    const QString name =
        prompts().getText(QStringLiteral("Rename variable"), QStringLiteral("New variable name"), old, &ok);
    if (!ok)
        return;
    if (m_project->renameRegVar(row, name) != 0) {
        // Both names are escaped because the message is rich text, where a name containing "<"
        // would be read as markup.
        emit displayMessage(QStringLiteral("<font color=\"red\"><b>Cannot change variable %1 name to %2</b></font>")
                                .arg(old.toHtmlEscaped(), name.toHtmlEscaped()));
        return;
    }
    // The refill loses the current row, so it is set again by number; a rename does not move
    // entries. Unlike adding or deleting, this path does not go through variablesChanged, so the
    // model is kept.
    refillVariables();
    ui->lstVars->setCurrentRow(row);
}

void VexaRegressionWidget::on_btDeleteVar_clicked()
{
    if (!m_project)
        return;
    const int row = ui->lstVars->currentRow();
    if (row < 0)
        return;
    // The row is used before variablesChanged rebuilds the list. That rebuild runs with the row
    // slot disconnected, so the change of selection has to be announced by hand.
    m_project->deleteRegVar(row);
    variablesChanged();
    emit selectedRegVarUpdated();
}

void VexaRegressionWidget::on_lstVars_currentRowChanged(int)
{
    if (!m_project)
        return;
    // The row itself is ignored: listeners ask selectedVariable(), and the results follow the
    // variable chosen in the model's combo box.
    emit selectedRegVarUpdated();
    updateResults();
}

void VexaRegressionWidget::on_cbVariable_currentIndexChanged(const QString &arg1)
{
    if (!m_project)
        return;
    // The name is looked up in the regressor, since the results are indexed by its variables.
    // Without a model the index is -1, which makes updateResults return at once.
    selectedVarIndex = m_project->regressor ? m_project->regressor->regVarIndex(arg1) : -1;
    emit selectedRegVarUpdated();
    updateResults();
}

// ---- model buttons and preprocessing

void VexaRegressionWidget::on_btCreateRegData_clicked()
{
    emit createRegDataSet();
}

void VexaRegressionWidget::on_btRegModelSearch_clicked()
{
    emit runRegModelSearch();
    sendMinMax();
}

void VexaRegressionWidget::on_btTrainModel_clicked()
{
    emit trainRegModel();
    sendMinMax();
}

void VexaRegressionWidget::on_btApplyModelToData_clicked()
{
    emit applyRegModelToAllData();
}

void VexaRegressionWidget::on_btApplyToImage_clicked()
{
    emit applyRegModelToCurrentImage();
}

QStringList VexaRegressionWidget::getRegPrepItems(int *selectedItemInd, bool *ok)
{
    // Returns the full list in every case and reports the current entry through the two pointers,
    // which must not be null. On an unknown combination the index is -1, ok is false and a message
    // is sent.
    QStringList items;
    for (const PrepEntry &e : prepEntries)
        items << QLatin1String(e.text);
    bool used = false;
    int der = 0;
    int winsize = 0;
    if (m_project && m_project->regressor)
        m_project->regressor->preprocessingSettings(&used, &der, &winsize);
    int found = -1;
    if (!used) {
        found = 0;
    } else {
        // Entry 0 is skipped because it stands for preprocessing switched off, which was handled
        // above. Derivative 1 with window 9 is found at index 5; derivative 2 with window 5 is not
        // in the table and leaves -1.
        for (int i = 1; i < int(std::size(prepEntries)) && found < 0; ++i)
            if (prepEntries[i].der == der && prepEntries[i].winsize == winsize)
                found = i;
    }
    *ok = found >= 0;
    *selectedItemInd = found;
    if (found < 0)
        emit displayMessage(QStringLiteral("<font color=\"red\"><b>Internal error setting preprocessing options "
                                           "(%1,%2,%3). Contact ")
                                .arg(int(used))
                                .arg(der)
                                .arg(winsize) +
                            QLatin1String(supportAddress) + QStringLiteral(".") + QStringLiteral("</b></font>"));
    return items;
}

void VexaRegressionWidget::on_btRegPrep_clicked()
{
    int current = -1;
    bool ok = false;
    const QStringList items = getRegPrepItems(&current, &ok);
    if (!ok)
        return;
    bool accepted = false;
    QString chosen = prompts().getItem(QStringLiteral("Select preprocessing"), QStringLiteral("Preprocessing:"), items,
                                       current, false, &accepted);
    // After a cancel the current entry is shown and reported again, but no useRegPrep is sent.
    if (!accepted)
        chosen = items.at(current);
    if (accepted) {
        const int entry = items.indexOf(chosen);
        // The first argument says whether preprocessing is on at all. Choosing "2nd der., 9
        // pixels" is entry 9 and sends (true, 2, 9), while "none" sends (false, 0, 0).
        if (entry >= 0)
            emit useRegPrep(entry != 0, prepEntries[entry].der, prepEntries[entry].winsize);
    }
    ui->lbPrep->setText(chosen);
    emit displayMessage(QStringLiteral("<b>Preprocessing:</b> %1").arg(chosen));
}

// ---- display range

void VexaRegressionWidget::connectRangeControls(bool connected)
{
    // Disconnecting these three links silences just this widget's handlers, while other listeners
    // of the same controls still hear them. It is a switch and not a counter: a nested call with
    // true would reconnect the slots under an outer caller that still needs them off.
    struct Link {
        QObject *sender;
        const char *signal;
        const char *slot;
    };
    const Link links[] = {
        {ui->spinVarMin, SIGNAL(valueChanged(double)), SLOT(on_spinVarMin_valueChanged(double))},
        {ui->spinVarMax, SIGNAL(valueChanged(double)), SLOT(on_spinVarMax_valueChanged(double))},
        {ui->cbAutoScale, SIGNAL(stateChanged(int)), SLOT(on_cbAutoScale_stateChanged(int))},
    };
    for (const Link &l : links) {
        // UniqueConnection keeps a second call from doubling a link, which would run the handler
        // twice for one edit.
        if (connected)
            connect(l.sender, l.signal, this, l.slot, Qt::UniqueConnection);
        else
            disconnect(l.sender, l.signal, this, l.slot);
    }
}

void VexaRegressionWidget::sendMinMax()
{
    emit minMaxChanged(double(getMinValue()), double(getMaxValue()));
}

float VexaRegressionWidget::getMinValue() const
{
    return float(ui->spinVarMin->value());
}

float VexaRegressionWidget::getMaxValue() const
{
    return float(ui->spinVarMax->value());
}

double VexaRegressionWidget::varMin() const
{
    return double(getMinValue());
}

double VexaRegressionWidget::varMax() const
{
    return double(getMaxValue());
}

void VexaRegressionWidget::setMinMax(double lo, double hi)
{
    // True when the bounds are equal for practical purposes, compared to their own size: 5 and 5,
    // or 0 and 0. Such a range cannot be shown, so auto scaling is switched on instead. 0 and 1
    // pass, as 0 is less than 1e12.
    if (std::min(std::fabs(lo), std::fabs(hi)) >= std::fabs(lo - hi) * 1e12) {
        ui->cbAutoScale->setChecked(true);
        return;
    }
    ui->cbAutoScale->setChecked(false);
    // If the range slots are connected, these calls also move the axes and write to the project
    // through rangeEdited. If a caller has disconnected them, just the boxes change and the caller
    // must redraw.
    ui->spinVarMin->setValue(lo);
    ui->spinVarMax->setValue(hi);
    // One step is 2 percent of the range: 1 for a range from 0 to 50.
    ui->spinVarMin->setSingleStep((hi - lo) * 0.02);
    ui->spinVarMax->setSingleStep((hi - lo) * 0.02);
}

void VexaRegressionWidget::rangeEdited(double value, bool upper)
{
    // The slots are off while the box is cleared and the range announced, so a listener that sets
    // the range in response does not re-enter this method.
    connectRangeControls(false);
    ui->cbAutoScale->setChecked(false);
    QCustomPlot *plot = ui->regPlot;
    // A bound on the wrong side of the other leaves the axes, but is still stored and announced.
    if (upper ? value > plot->xAxis->range().lower : value < plot->xAxis->range().upper) {
        // Both axes get the same bound. They must share one range, because the diagonal marks
        // where the estimate equals the true value and the wheel handler reads the limits of both
        // from the y axis.
        for (QCPAxis *axis : {plot->xAxis, plot->yAxis})
            upper ? axis->setRangeUpper(value) : axis->setRangeLower(value);
        if (diagonalLine) {
            const double lo = plot->xAxis->range().lower;
            const double up = plot->xAxis->range().upper;
            diagonalLine->start->setCoords(lo, lo);
            diagonalLine->end->setCoords(up, up);
        }
        plot->replot();
    }
    sendMinMax();
    connectRangeControls(true);
    if (m_project)
        (upper ? m_project->regMax : m_project->regMin) = value;
}

void VexaRegressionWidget::on_spinVarMax_valueChanged(double arg1)
{
    rangeEdited(arg1, true);
}

void VexaRegressionWidget::on_spinVarMin_valueChanged(double arg1)
{
    rangeEdited(arg1, false);
}

void VexaRegressionWidget::autoRange()
{
    // Before the first results there is nothing to measure, and the range stays as it is.
    if (!trainTrue)
        return;
    double lo = qInf();
    double hi = -qInf();
    auto take = [&](const std::optional<QVector<double>> &v) {
        if (!v)
            return;
        for (double x : *v) {
            // NaN values fall out here, because a comparison with NaN is false and the former
            // bound is kept.
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
    };
    take(trainTrue);
    take(trainEstimate);
    if (testTrue) {
        take(testTrue);
        take(testEstimate);
    }
    // With no usable value lo is still plus infinity and hi minus infinity, so no range is set.
    if (!(lo <= hi))
        return;
    const double d = (hi - lo) * 0.05;
    // The margins are 60 percent of the data's range below and 15 percent above: values from 0 to
    // 100 give d = 5 and a range from -60 to 115. The wide lower margin leaves space at the
    // bottom, where the legend sits. If all values are equal, setMinMax refuses the range.
    setMinMax(lo - 12 * d, hi + 3 * d);
}

void VexaRegressionWidget::on_cbAutoScale_stateChanged(int arg1)
{
    // Unticking needs no work; the current range just stays.
    if (arg1 != Qt::Checked)
        return;
    connectRangeControls(false);
    // The range is computed before updateResults because drawRegPlot takes its axes from the spin
    // boxes. With the slots disconnected, nothing else would carry the new values to the plot, and
    // sendMinMax has to announce them.
    autoRange();
    updateResults();
    sendMinMax();
    connectRangeControls(true);
}

// ---- results

void VexaRegressionWidget::updateResults()
{
    // Without a model (none trained yet, or the first training refused) there is nothing to predict with.
    if (selectedVarIndex == -1 || !m_project || !m_project->regressor || !m_project->regressor->isTrained())
        return;
    VexaRegressor *regressor = m_project->regressor;
    const unsigned variable = unsigned(selectedVarIndex);
    double r2 = -1;
    double tss = -1;
    double q2 = 0;
    bool hasTest = false;
    try {
        // This call comes first, because the tss it delivers is an input to the evaluation of the
        // test set. A test set that is absent or returns a non-zero code is treated as not
        // available.
        regressor->testDesignSet(&r2, &tss, variable);
        hasTest = regressor->testSet != nullptr && regressor->testExternalSet(&q2, tss, variable) == 0;
    } catch (const std::exception &e) {
        // Nothing has been drawn yet at this point, so the plots and the table keep the previous
        // results.
        emit displayMessage(vexaComputeFailureLine(e));
        return;
    }
    const QVector<double> testT = toVector(regressor->testTargets);
    const QVector<double> testE = toVector(regressor->testPredictions);
    drawRegPlot(toVector(regressor->trainTargets), toVector(regressor->trainPredictions), regressor->trainObjectNames,
                hasTest ? &testT : nullptr, hasTest ? &testE : nullptr,
                hasTest ? regressor->testObjectNames : QStringList(), r2, q2);
    // The table reads the figures stored in the regressor, so they must be computed before
    // updateStatistics shows them.
    regressor->computeStatistics();
    updateStatistics();
    if (regressor->hasOutlierModel()) {
        int scored = 0;
        try {
            // Scoring can fail by exception or by return code. Either way the method ends here,
            // with the regression plot and the table already new but the error plot and the
            // variable controls not yet refreshed.
            scored = regressor->computeOutlierScores();
        } catch (const std::exception &e) {
            emit displayMessage(vexaComputeFailureLine(e));
            return;
        }
        if (scored != 0) {
            emit displayMessage(
                QStringLiteral("<font color=\"red\"><b>Error %1</b></font>\n %2")
                    .arg(QStringLiteral("estimating outliers"), regressor->lastMessage.toHtmlEscaped()));
            return;
        }
        drawOutPlot(toVector(regressor->trainOutlierScores),
                    hasTest ? toVector(regressor->testOutlierScores) : QVector<double>());
    }
    // Works on the values drawRegPlot has just stored, so it cannot be moved ahead of that call.
    drawErrPlot();
    updateVariableList();
    // Here the range slots may be connected, in which case the new bounds reach the axes through
    // rangeEdited.
    if (ui->cbAutoScale->isChecked())
        autoRange();
    ui->regPlot->replot();
}

void VexaRegressionWidget::placeLegend(QCustomPlot *plot, bool dark, Qt::Alignment corner)
{
    const QPalette pal = QApplication::palette();
    // Inset 0 of the axis rectangle is the plot's own legend. The light branch sets colours and
    // leaves corner and visibility as they are, which is why drawRegPlot switches its legend on
    // separately.
    if (dark) {
        plot->legend->setVisible(true);
        plot->legend->setBrush(pal.brush(QPalette::Base));
        plot->legend->setTextColor(pal.color(QPalette::Active, QPalette::WindowText));
        plot->legend->setBorderPen(QPen(pal.color(QPalette::Disabled, QPalette::Text)));
        plot->axisRect()->insetLayout()->setInsetAlignment(0, corner);
    } else {
        plot->legend->setBrush(QBrush(Qt::white));
        plot->legend->setTextColor(Qt::gray);
        plot->legend->setBorderPen(QPen(Qt::gray));
    }
}

void VexaRegressionWidget::styleGraphs(QCustomPlot *plot, const QString &trainName, const QString &testName,
                                       bool testShown)
{
    // Expects graph 0 for training and graph 1 for test, so callers add both even when there is no
    // test data; the second is then hidden and named accordingly.
    styleGraph(plot->graph(0), true);
    plot->graph(0)->setName(trainName);
    styleGraph(plot->graph(1), false);
    plot->graph(1)->setVisible(testShown);
    plot->graph(1)->setName(testShown ? testName : QStringLiteral("Test set not available"));
}

void VexaRegressionWidget::drawRegPlot(const QVector<double> &trainTargets, const QVector<double> &trainPredictions,
                                       const QStringList &trainObjectNames, const QVector<double> *testTargets,
                                       const QVector<double> *testPredictions, const QStringList &testObjectNames,
                                       double r2, double q2)
{
    QCustomPlot *plot = ui->regPlot;
    // No stored values means that clear() has run or nothing was drawn yet, so the graphs have to
    // be added. Later calls reuse them.
    if (!trainTrue) {
        plot->addGraph();
        plot->addGraph();
    }
    trainTrue = trainTargets;
    trainEstimate = trainPredictions;
    trainNames = trainObjectNames;
    // Test data counts when targets and predictions are both given. Otherwise the former test
    // values are dropped, so that hovering and autoRange cannot use points of an earlier result.
    if (testTargets && testPredictions) {
        testTrue = *testTargets;
        testEstimate = *testPredictions;
    } else {
        testTrue.reset();
        testEstimate.reset();
    }
    testNames = testObjectNames;

    const bool testShown = testTrue && testEstimate;
    plot->graph(0)->setData(*trainTrue, *trainEstimate);
    if (testShown)
        plot->graph(1)->setData(*testTrue, *testEstimate);
    else
        plot->graph(1)->data()->clear();
    styleGraphs(plot, QStringLiteral("Training set (R^2=%1)").arg(r2), QStringLiteral("Test set (Q^2=%1)").arg(q2),
                testShown);
    plot->xAxis->setLabel(QStringLiteral("true value"));
    plot->yAxis->setLabel(QStringLiteral("estimate"));
    // The axes follow the spin boxes, not the data, so a range set by the user survives new
    // results.
    const double lo = ui->spinVarMin->value();
    const double hi = ui->spinVarMax->value();
    plot->xAxis->setRange(lo, hi);
    plot->yAxis->setRange(lo, hi);
    placeLegend(plot, regPlotDark, Qt::AlignBottom | Qt::AlignRight);
    if (!diagonalLine) {
        diagonalLine = new QCPItemLine(plot);
        QPen pen(QApplication::palette().color(QPalette::Disabled, QPalette::Text));
        pen.setWidth(2);
        diagonalLine->setPen(pen);
    }
    diagonalLine->start->setCoords(lo, lo);
    diagonalLine->end->setCoords(hi, hi);
    // This also brings the graphs and the legend back after setPlotsVisible(false).
    if (plot->graphCount() == 2) {
        plot->graph(0)->setVisible(true);
        plot->graph(1)->setVisible(testShown);
        plot->legend->setVisible(true);
        plot->replot();
    }
}

void VexaRegressionWidget::drawOutPlot(const QVector<double> &trainScoreValues, const QVector<double> &testScoreValues)
{
    if (!m_project || !m_project->regressor || !m_project->regressor->hasOutlierModel())
        return;
    QCustomPlot *plot = ui->regOutlierPlot;
    if (plot->graphCount() == 0) {
        plot->addGraph();
        plot->addGraph();
    }
    const int n = trainScoreValues.size();
    const int m = testScoreValues.size();
    trainScores = trainScoreValues;
    // Samples are numbered through both sets. With 3 training and 2 test samples the keys are 1 to
    // 3 and 4 to 5, and the x axis runs from 0 to 6, which leaves a free place at either end.
    trainIndices = indices(1, n);
    testScores.reset();
    testIndices.reset();
    if (m > 0) {
        testScores = testScoreValues;
        testIndices = indices(n + 1, m);
    }
    plot->graph(0)->setData(*trainIndices, *trainScores);
    if (m > 0)
        plot->graph(1)->setData(*testIndices, *testScores);
    else
        plot->graph(1)->data()->clear();
    styleGraphs(plot, QStringLiteral("Training set"), QStringLiteral("Test set"), m > 0);
    plot->xAxis->setLabel(QStringLiteral("Sample index"));
    plot->yAxis->setLabel(QStringLiteral("Outlier score"));
    plot->xAxis->setRange(0, n + m + 1);
    // The upper limit is a member, so a scale chosen with the wheel or by auto scaling is kept
    // when new results are drawn.
    plot->yAxis->setRange(0, outPlotMax);
    placeLegend(plot, outPlotDark, Qt::AlignTop | Qt::AlignRight);
    plot->replot();
}

void VexaRegressionWidget::drawErrPlot()
{
    QCustomPlot *plot = ui->errPlot;
    if (plot->graphCount() == 0) {
        plot->addGraph();
        plot->addGraph();
    }
    const int n = trainTrue ? trainTrue->size() : 0;
    // The index vectors are shared with the outlier plot. Both plots number training samples from
    // 1 and test samples from n + 1, so either may write them as long as both show the same
    // samples.
    trainIndices = indices(1, n);
    QVector<double> train(n);
    // The error is the distance without sign: a true value of 2 estimated as 2.5 gives 0.5.
    // Targets and estimates are paired by position and must have equal length.
    for (int i = 0; i < n; ++i)
        train[i] = std::fabs(trainTrue->at(i) - trainEstimate->at(i));
    trainAbsErrors = train;
    testAbsErrors.reset();
    const int m = testTrue ? testTrue->size() : 0;
    if (m > 0) {
        testIndices = indices(n + 1, m);
        QVector<double> test(m);
        for (int i = 0; i < m; ++i)
            test[i] = std::fabs(testTrue->at(i) - testEstimate->at(i));
        testAbsErrors = test;
    } else {
        testIndices.reset();
    }
    plot->graph(0)->setData(*trainIndices, *trainAbsErrors);
    if (m > 0)
        plot->graph(1)->setData(*testIndices, *testAbsErrors);
    else
        plot->graph(1)->data()->clear();
    styleGraphs(plot, QStringLiteral("Training set"), QStringLiteral("Test set"), m > 0);
    plot->xAxis->setLabel(QStringLiteral("Sample index"));
    plot->yAxis->setLabel(QStringLiteral("Absolute error"));
    plot->xAxis->setRange(0, n + m + 1);
    plot->yAxis->setRange(0, errPlotMax);
    placeLegend(plot, errPlotDark, Qt::AlignTop | Qt::AlignRight);
    plot->replot();
}

void VexaRegressionWidget::setPlotsVisible(bool visible)
{
    QCustomPlot *plot = ui->regPlot;
    // Before the first results there are no graphs to switch. The diagonal line is not touched.
    if (plot->graphCount() != 2)
        return;
    plot->graph(0)->setVisible(visible);
    // Showing the plots must not reveal a test graph that has no data.
    plot->graph(1)->setVisible(visible && testTrue && testEstimate);
    plot->legend->setVisible(visible);
    plot->replot();
}

// ---- styles

void VexaRegressionWidget::applyStyle(QCustomPlot *plot, bool dark)
{
    // Restyles an existing plot at once. The graphs' own colours stay, as they mark training and
    // test and not the theme.
    const QPalette pal = QApplication::palette();
    plot->setBackground(dark ? pal.brush(QPalette::Base) : QBrush(Qt::white));
    const QPen base(dark ? pal.color(QPalette::Disabled, QPalette::Text) : QColor(Qt::gray));
    for (QCPAxis *axis : {plot->xAxis, plot->yAxis, plot->xAxis2, plot->yAxis2})
        axis->setBasePen(base);
    plot->legend->setBrush(dark ? pal.brush(QPalette::Base) : QBrush(Qt::white));
    plot->legend->setTextColor(dark ? pal.color(QPalette::Active, QPalette::WindowText) : QColor(Qt::gray));
    plot->legend->setBorderPen(dark ? QPen(pal.color(QPalette::Disabled, QPalette::Text)) : QPen(Qt::gray));
    plot->replot();
}

void VexaRegressionWidget::setStyleRegPlot(bool dark)
{
    applyStyle(ui->regPlot, dark);
    // The flag is kept for the next drawing, when placeLegend colours the legend again; without
    // it, new results would bring back the other style. The two methods below work the same way.
    regPlotDark = dark;
}

void VexaRegressionWidget::setStyleOutPlot(bool dark)
{
    applyStyle(ui->regOutlierPlot, dark);
    outPlotDark = dark;
}

void VexaRegressionWidget::setStyleErrPlot(bool dark)
{
    applyStyle(ui->errPlot, dark);
    errPlotDark = dark;
}

// ---- hover, wheel, auto scale

int VexaRegressionWidget::findNearestPoint(const QVector<double> &keys, const QVector<double> &values, double x,
                                           double y, double *distance)
{
    // Distances are measured in axis units and not in pixels. For points (1, 10) and (2, 20) and
    // the position (2, 12) they are about 2.24 and 8, so index 0 wins. The first of equal points
    // is kept, and no points give -1 and a distance of 0. values must be at least as long as keys.
    int best = -1;
    double bestDistance = 0;
    for (int i = 0; i < keys.size(); ++i) {
        const double d = std::sqrt((keys[i] - x) * (keys[i] - x) + (values[i] - y) * (values[i] - y));
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    if (distance)
        *distance = bestDistance;
    return best;
}

void VexaRegressionWidget::hover(HoverPlot which, QMouseEvent *event)
{
    QCustomPlot *plot = which == HoverPlot::Regression ? ui->regPlot
                        : which == HoverPlot::Outliers ? ui->regOutlierPlot
                                                       : ui->errPlot;
    // The three plots share this code and differ in the vectors behind them: true value against
    // estimate, or sample number against score or error.
    const std::optional<QVector<double>> &trainKeys = which == HoverPlot::Regression ? trainTrue : trainIndices;
    const std::optional<QVector<double>> &trainValues = which == HoverPlot::Regression ? trainEstimate
                                                        : which == HoverPlot::Outliers ? trainScores
                                                                                       : trainAbsErrors;
    const std::optional<QVector<double>> &testKeys = which == HoverPlot::Regression ? testTrue : testIndices;
    const std::optional<QVector<double>> &testValues = which == HoverPlot::Regression ? testEstimate
                                                       : which == HoverPlot::Outliers ? testScores
                                                                                      : testAbsErrors;
    if (plot->graphCount() < 2 || !trainKeys || !trainValues)
        return;
    const QPointF pos = event->pos();
    double key = 0;
    double value = 0;
    // The training graph has to be hit before a test point is considered. On a miss the last
    // selection and hover flags stay, so they describe the last point hit and not the present
    // position.
    if (!hitPoint(plot->graph(0), pos, &key, &value))
        return;
    const double x = plot->xAxis->pixelToCoord(pos.x());
    const double y = plot->yAxis->pixelToCoord(pos.y());
    double dt = 0;
    // The sample number is searched in the widget's own vectors, because the graph keeps its data
    // sorted by key and positions there do not match the order of the names.
    const int t = findNearestPoint(*trainKeys, *trainValues, x, y, &dt);
    if (t < 0)
        return;
    QString label = QStringLiteral("Training point %1").arg(trainNames.value(t));
    selectedIsTraining = true;
    selectedPointIndex = t;
    if (testKeys && testValues) {
        double testKey = 0;
        double testValue = 0;
        if (hitPoint(plot->graph(1), pos, &testKey, &testValue)) {
            double du = 0;
            const int u = findNearestPoint(*testKeys, *testValues, x, y, &du);
            // On equal distances the training point stays.
            if (u >= 0 && dt > du) {
                key = testKey;
                value = testValue;
                label = QStringLiteral("Test point %1").arg(testNames.value(u));
                selectedIsTraining = false;
                selectedPointIndex = u;
            }
        }
    }
    // These flags decide which plot the wheel and autoScaleCurrentPlot act on. They are set after
    // a hit and remain when the pointer leaves the plot.
    hoverOnRegPlot = which == HoverPlot::Regression;
    hoverOnOutPlot = which == HoverPlot::Outliers;
    hoverOnErrPlot = which == HoverPlot::Errors;
    switch (which) {
    case HoverPlot::Regression:
        // The three texts are inserted in one call, so a percent sign and digit inside an object
        // name are not taken for a placeholder.
        emit updateStatusBar(QStringLiteral("%3: true: %1 estimated: %2").arg(num(key), num(value), label));
        break;
    case HoverPlot::Outliers:
        emit updateStatusBar(QStringLiteral("%1:  outlier score=%2").arg(label, num(value)));
        break;
    case HoverPlot::Errors: {
        const std::optional<QVector<double>> &t = selectedIsTraining ? trainTrue : testTrue;
        const std::optional<QVector<double>> &e = selectedIsTraining ? trainEstimate : testEstimate;
        // The index belongs to the set chosen above, and an index beyond the vector yields 0
        // instead of an invalid access.
        const double truth = t ? t->value(selectedPointIndex) : 0;
        const double estimate = e ? e->value(selectedPointIndex) : 0;
        emit updateStatusBar(QStringLiteral("%1:  error=%2 (true val=%3 , estimated value=%4)")
                                 .arg(label, num(value), num(truth), num(estimate)));
        break;
    }
    }
}

void VexaRegressionWidget::mouseMoveRegPlot(QMouseEvent *event)
{
    if (trainTrue)
        hover(HoverPlot::Regression, event);
}

void VexaRegressionWidget::mouseMoveOutPlot(QMouseEvent *event)
{
    // Scores may still be stored from an earlier result, so the present model must also have an
    // outlier part.
    if (m_project && m_project->regressor && m_project->regressor->hasOutlierModel() && trainScores)
        hover(HoverPlot::Outliers, event);
}

void VexaRegressionWidget::mouseMoveErrPlot(QMouseEvent *event)
{
    if (trainAbsErrors)
        hover(HoverPlot::Errors, event);
}

void VexaRegressionWidget::mouseWheel(QWheelEvent *event)
{
    // One wheel notch is 120 units and moves the limit by 5 percent. The division is between
    // integers, so a smaller movement gives zero steps and leaves the value unchanged.
    const int steps = event->angleDelta().y() / 120;
    const double f = steps * 0.05;
    if (hoverOnOutPlot && ui->regOutlierPlot->graphCount() > 0) {
        QCPAxis *axis = ui->regOutlierPlot->yAxis;
        const double u = axis->range().upper;
        // One notch up turns 100 into 105. The result is stored as well, since the next drawing
        // sets the axis from it.
        outPlotMax = u + f * u;
        axis->setRangeUpper(outPlotMax);
        ui->regOutlierPlot->replot();
    } else if (hoverOnRegPlot && ui->regPlot->graphCount() > 0) {
        QCustomPlot *plot = ui->regPlot;
        const QPoint pos = event->position().toPoint();
        const double x = plot->xAxis->pixelToCoord(int(event->position().x()));
        const double y = plot->yAxis->pixelToCoord(int(event->position().y()));
        Q_UNUSED(pos);
        const double l = plot->yAxis->range().lower;
        const double u = plot->yAxis->range().upper;
        // The step scales with the axis' middle value, not with the width of the range.
        const double m = (u - l) * 0.5 + l;
        // Both axes share one range, so one middle value serves for x and y. For a range from 0 to
        // 100, one notch up moves the maximum to 102.5 when the pointer is right of or above the
        // middle, and otherwise the minimum to -2.5. Setting the box does the rest: rangeEdited
        // moves the axes and replots.
        if (x > m || y > m)
            ui->spinVarMax->setValue(u + f * m);
        else
            ui->spinVarMin->setValue(l - f * m);
    } else if (hoverOnErrPlot && ui->errPlot->graphCount() > 0) {
        QCPAxis *axis = ui->errPlot->yAxis;
        const double u = axis->range().upper;
        errPlotMax = u + f * u;
        axis->setRangeUpper(errPlotMax);
        ui->errPlot->replot();
    }
}

void VexaRegressionWidget::autoScaleCurrentPlot()
{
    connectRangeControls(false);
    auto largest = [](const std::optional<QVector<double>> &a, const std::optional<QVector<double>> &b) {
        double top = -qInf();
        for (const auto *v : {&a, &b})
            if (*v)
                for (double x : **v)
                    top = std::max(top, x);
        return top;
    };
    if (hoverOnRegPlot) {
        autoRange();
        // The box is ticked after autoRange, because setMinMax unticks it. updateResults then
        // finds it ticked and fits the range once more to the fresh predictions.
        ui->cbAutoScale->setChecked(true);
        updateResults();
        sendMinMax();
    } else if (hoverOnOutPlot && trainScores) {
        // The axis ends at 8 times the largest value of both sets, so a largest score of 0.5 gives
        // 4 and the points lie in the lowest eighth of the plot.
        outPlotMax = largest(trainScores, testScores) * 8;
        ui->regOutlierPlot->yAxis->setRangeUpper(outPlotMax);
        ui->regOutlierPlot->replot();
    } else if (hoverOnErrPlot && trainAbsErrors) {
        errPlotMax = largest(trainAbsErrors, testAbsErrors) * 8;
        ui->errPlot->yAxis->setRangeUpper(errPlotMax);
        ui->errPlot->replot();
    }
    connectRangeControls(true);
}

QString VexaRegressionWidget::selectedPointName() const
{
    // Gives "invalid" when no point was selected since the last clear, or when the list of names
    // is shorter than the index.
    if (selectedPointIndex >= 0) {
        const QStringList &names = selectedIsTraining ? trainNames : testNames;
        if (selectedPointIndex < names.size())
            return names.at(selectedPointIndex);
    }
    return QStringLiteral("invalid");
}

// ---- statistics table

void VexaRegressionWidget::updateStatistics()
{
    if (!m_project || !m_project->regressor)
        return;
    const VexaRegressor &r = *m_project->regressor;
    QTableWidget *table = ui->tableStats;
    // Setting items emits cellChanged, whose handler calls this method again, so the signals are
    // blocked until the table is complete. The release at the end also lifts the block left by
    // clear().
    table->blockSignals(true);
    if (table->columnCount() == 0) {
        table->setColumnCount(4);
        table->setHorizontalHeaderLabels(
            {QStringLiteral("statistics"), QStringLiteral("TR"), QStringLiteral("TS"), QStringLiteral("acceptance")});
    }
    table->clearContents();
    table->setRowCount(11);
    table->setColumnCount(4);
    const bool hasTest = r.testSet != nullptr;
    // Adds a cell that cannot be edited; the table takes ownership of the item. The acceptance
    // cells are made without this, so they stay editable.
    auto fixed = [table](int row, int col, const QString &text) {
        auto *item = new QTableWidgetItem(text);
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        table->setItem(row, col, item);
        return item;
    };
    auto colour = [](QTableWidgetItem *item, bool pass) {
        item->setForeground(QBrush(pass ? QColor(Qt::green) : QColor(Qt::red)));
    };
    auto acceptance = [table](int row, double value) { table->setItem(row, 3, new QTableWidgetItem(num(value))); };
    // Unless the user has entered a number, the RMSE limit is the standard deviation of the
    // training set.
    const double rmseThreshold = r.rmseAcceptanceFromStd ? r.stdTrain : r.rmseAcceptance;
    struct Row {
        const char *name;
        double train;
        double test;
        int test_kind; // 0 none, 1 value >= threshold, 2 threshold >= value
        double threshold;
    };
    // The order is fixed by code elsewhere: acceptanceChanged knows the first three rows by
    // number, row 3 gets the tooltip, and row 8 has no training value. The R^2 rows share their
    // threshold with the correlation in row 0.
    const Row rows[] = {
        {"r correlation", r.rTrain, r.rTest, 1, r.rAcceptance},
        {"RMSE", r.rmseTrain, r.rmseTest, 2, rmseThreshold},
        {"RPD", r.rpdTrain, r.rpdTest, 1, r.rpdAcceptance},
        {"RER", r.rerTrain, r.rerTest, 0, 0},
        {"Bias", r.biasTrain, r.biasTest, 0, 0},
        {"Std", r.stdTrain, r.stdTest, 0, 0},
        {"Sep", r.sepTrain, r.sepTest, 0, 0},
        {"R^2=1-RSS/TSS_trainSet", r.r2Train, r.r2TestOnTrainTss, 1, r.rAcceptance},
        {"R^2=1-RSS/TSS_testSet", 0, r.r2TestOnTestTss, 1, r.rAcceptance},
        {"R^2=1-RSS/TSS_allSamples", r.r2TrainOnAllTss, r.r2TestOnAllTss, 1, r.rAcceptance},
    };
    for (int i = 0; i < int(std::size(rows)); ++i) {
        const Row &row = rows[i];
        fixed(i, 0, QLatin1String(row.name));
        // A value equal to its threshold passes, and NaN fails in both directions. Rows of kind 0
        // do not get this far and stay uncoloured.
        auto passes = [&row](double v) { return row.test_kind == 1 ? v >= row.threshold : row.threshold >= v; };
        QTableWidgetItem *tr = fixed(i, 1, i == 8 ? QStringLiteral("---") : num(row.train));
        QTableWidgetItem *ts = fixed(i, 2, hasTest ? num(row.test) : QStringLiteral("-"));
        if (row.test_kind != 0) {
            if (i != 8)
                colour(tr, passes(row.train));
            if (hasTest)
                colour(ts, passes(row.test));
        }
        // The first three rows show their threshold as an editable cell; the R^2 rows use theirs
        // without showing it.
        if (i < 3)
            acceptance(i, row.threshold);
    }
    table->item(3, 0)->setToolTip(QStringLiteral("Range Error Ratio = true ground truth range divided by Sep"));
    fixed(10, 0, QStringLiteral("Sample count"));
    for (int col : {1, 2}) {
        const VexaDataSet *set = col == 1 ? r.trainingSet : r.testSet;
        QTableWidgetItem *item = fixed(10, col, set ? QString::number(set->sampleCount) : QStringLiteral("-"));
        item->setForeground(QBrush(Qt::white));
    }
    // The column first: rows measured against its narrower width wrap the longer labels and stand too tall.
    table->resizeColumnToContents(0);
    table->resizeRowsToContents();
    table->blockSignals(false);
}

void VexaRegressionWidget::acceptanceChanged(int row, int col)
{
    if (col != 3 || !m_project || !m_project->regressor)
        return;
    VexaRegressor &r = *m_project->regressor;
    const QTableWidgetItem *item = ui->tableStats->item(row, col);
    // The text is copied now, because updateStatistics replaces the items of the table.
    const QString text = item ? item->text() : QString();
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (row == 0 && ok) {
        r.rAcceptance = value;
    } else if (row == 1) {
        // Text that is not a number returns the RMSE limit to the training standard deviation. In
        // rows 0 and 2 such text changes nothing, and the refresh below writes the old number
        // back.
        r.rmseAcceptanceFromStd = !ok;
        if (ok)
            r.rmseAcceptance = value;
    } else if (row == 2 && ok) {
        r.rpdAcceptance = value;
    }
    // Recolours the results against the new limit and restores any cell whose text was not
    // accepted.
    updateStatistics();
}

bool VexaRegressionWidget::isSelectionContinuous() const
{
    const QModelIndexList selected = ui->tableStats->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return true;
    // The selection is one solid rectangle exactly when it has as many cells as its bounding box.
    // Cells (0, 0) and (1, 1) are 2 of 4 and fail. An empty selection counts as continuous.
    int minRow = INT_MAX, maxRow = -1, minCol = INT_MAX, maxCol = -1;
    for (const QModelIndex &i : selected) {
        minRow = std::min(minRow, i.row());
        maxRow = std::max(maxRow, i.row());
        minCol = std::min(minCol, i.column());
        maxCol = std::max(maxCol, i.column());
    }
    return selected.size() == (maxCol - minCol + 1) * (maxRow - minRow + 1);
}

QString VexaRegressionWidget::copyStatsAsText()
{
    QTableWidget *table = ui->tableStats;
    QModelIndexList selected = table->selectionModel()->selectedIndexes();
    auto textAt = [table](int row, int col) {
        const QTableWidgetItem *item = table->item(row, col);
        return item ? item->text() : QString();
    };
    QString out;
    // With nothing selected the whole table is copied, without its header. Cells that have no item
    // are left out here, while a selection keeps them as empty fields so that its columns stay
    // aligned.
    if (selected.isEmpty()) {
        for (int row = 0; row < table->rowCount(); ++row) {
            QStringList cells;
            for (int col = 0; col < table->columnCount(); ++col)
                if (table->item(row, col))
                    cells << table->item(row, col)->text();
            out += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
        }
        return out;
    }
    if (!isSelectionContinuous()) {
        emit displayMessage(QStringLiteral(
            "<font color=\"yellow\">Only continuous selections are supported for copying to clipboard as text</font>"));
        return QString();
    }
    // The selection model promises no order, and the separators below depend on reading row by
    // row.
    std::sort(selected.begin(), selected.end(), [](const QModelIndex &a, const QModelIndex &b) {
        return a.row() != b.row() ? a.row() < b.row() : a.column() < b.column();
    });
    for (int i = 0; i < selected.size(); ++i) {
        if (i > 0) {
            // A new row adds a line break; its column is then not larger than the previous one, so
            // no tab follows. In a selection of one column just the line breaks remain.
            if (selected[i].row() > selected[i - 1].row())
                out += QLatin1Char('\n');
            if (selected[i].column() > selected[i - 1].column())
                out += QLatin1Char('\t');
        }
        out += textAt(selected[i].row(), selected[i].column());
    }
    return out;
}

// ---- colour table

void VexaRegressionWidget::updateColorTable()
{
    VexaColorMap *map = currentColorMap();
    if (!map || !m_project)
        return;
    // This is a reference into the project, so the entries are changed in place for whatever draws
    // with that table.
    QVector<QRgb> &table = m_project->regColorTable;
    map->colorTable(table, 1, 255);
    // The map supplies the colours and the project the opacity, so each alpha is overwritten.
    // Entry 0 is the background and must be set after this loop, or it would end up with the
    // foreground's alpha.
    for (QRgb &entry : table)
        entry = qRgba(qRed(entry), qGreen(entry), qBlue(entry), m_project->foregroundAlpha);
    if (!table.isEmpty())
        table[0] = qRgba(0, 0, 0, m_project->backgroundAlpha);
}
