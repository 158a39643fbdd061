/*
 * Lets the user edit one visualization algorithm of the project: the wavelength ranges of its
 * parameters, its value range, its colour map and the colours around it. setProject has to supply
 * the project before setVisAlg can pick an algorithm and rebuild the parameter rows for it. Edits
 * are written straight into the project and the algorithm, which the panel only points to, and
 * visAlgUpdated then tells listeners to refresh. A parameter range can come from the boxes or from
 * a drag on the spectral plot, and each path updates the other side. Where the code sets range
 * controls or dragged values itself, it disconnects its handlers first, so that its own changes
 * are not taken for the user's.
 */
#include "views/ui/VexaVisWidget.h"

#include "project/VexaProject.h"
#include "ui_VexaVisWidget.h"
#include "views/VexaVisAlg.h"
#include "views/ui/VexaColorWell.h"
#include "views/ui/VexaMathText.h"
#include "views/ui/VexaSpectralPlot.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionSpinBox>

#include <algorithm>

namespace {

// The boxes' signal carries only a value, so each parameter has a slot of its own that supplies
// its index. The table is indexed by parameter number and limits it to 0 to 3.
const char *const parameterSlots[4] = {SLOT(paramValueChanged_Par0(double)), SLOT(paramValueChanged_Par1(double)),
                                       SLOT(paramValueChanged_Par2(double)), SLOT(paramValueChanged_Par3(double))};

QString bandCountText(const VexaVisAlgParameter &parameter)
{
    // Both ends are included: bands 10 to 14 give "5 bands" and 7 to 7 gives "1 band". A -1 at
    // either end counts as no bands and gives "0 bands".
    const int n =
        parameter.bandStart == -1 || parameter.bandEnd == -1 ? 0 : parameter.bandEnd - parameter.bandStart + 1;
    return QStringLiteral("%1 band%2").arg(n).arg(n == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

VexaVisWidget::VexaVisWidget(QWidget *parent)
    : VexaWidgetWithColorMap(parent, VexaColorMapEditWidget::SourceVisualization), ui(new Ui::VexaVisWidget)
{
    ui->setupUi(this);
    // The colour map controls stay disabled until setVisAlg has an algorithm whose table they can
    // change.
    ui->comboColmap->setEnabled(false);
    ui->colormapEditWidget->setEnabled(false);
    ui->colormapEditWidget->setRange(3, 254);
    setWidgets(ui->colormapEditWidget, ui->comboColmap);
    connect(ui->wellBackground, &VexaColorWell::colorChanged, this, &VexaVisWidget::changeBackgroundColor);
    connect(ui->wellInvalid, &VexaColorWell::colorChanged, this, &VexaVisWidget::changeInvalidColor);
    connect(ui->wellBelow, &VexaColorWell::colorChanged, this, &VexaVisWidget::changeBelowColor);
    connect(ui->wellAbove, &VexaColorWell::colorChanged, this, &VexaVisWidget::changeAboveColor);
    ui->widgetEq->getMathText()->setFontSize(12);
    ui->widgetEq->getMathText()->setFontColor(QApplication::palette().color(QPalette::WindowText));
    // The form's 80 pixels hold an index with its five decimals only in a narrow font; where the font is wider
    // the boxes grow to what such a value needs, so that the range is read whole.
    for (QDoubleSpinBox *box : {ui->spinMinVal, ui->spinMaxVal}) {
        // The option describes the box with its frame and buttons, so that the style can work out
        // the full width around a given text.
        QStyleOptionSpinBox option;
        option.initFrom(box);
        option.buttonSymbols = box->buttonSymbols();
        option.frame = box->hasFrame();
        option.subControls =
            QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField | QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
        // The sample has a sign, two digits and five decimals. If the style needs 97 pixels for it
        // the limit rises from 80 to 97; if it needs 70 the form's 80 stays.
        const QSize text(box->fontMetrics().horizontalAdvance(QStringLiteral("-00.00000")) + 2,
                         box->fontMetrics().height());
        const int needed = box->style()->sizeFromContents(QStyle::CT_SpinBox, &option, text, box).width();
        box->setMaximumWidth(std::max(box->maximumWidth(), needed));
    }
}

VexaVisWidget::~VexaVisWidget()
{
    // The rows are children of the panel and go with it; only the list is ours.
    parameterRows.reset();
}

// Replaces the project and loads its colours into the wells; with a null project the wells keep
// what they show. No algorithm is chosen here, so setVisAlg has to follow.
void VexaVisWidget::setProject(VexaProject *project)
{
    m_project = project;
    // The map shown belonged to the previous project, which is gone by now.
    m_colorMap = nullptr;
    ui->colormapEditWidget->setColorMap(nullptr);
    reloadColorMaps(QString());
    if (!project)
        return;
    ui->wellBackground->setColor(project->backgroundColor);
    ui->wellBackground->setAlpha(project->backgroundAlpha);
    // The two arrays are matched by position, so their order must stay the same. All three
    // foreground wells receive the project's single foreground alpha.
    VexaColorWell *foreground[] = {ui->wellAbove, ui->wellBelow, ui->wellInvalid};
    const QColor colors[] = {project->aboveRangeColor, project->belowRangeColor, project->invalidColor};
    for (int i = 0; i < 3; ++i) {
        foreground[i]->setColor(colors[i]);
        foreground[i]->setAlpha(project->foregroundAlpha);
    }
}

void VexaVisWidget::setSpectralPlot(VexaSpectralPlot *plot)
{
    // Connecting the same plot twice would run each drag handler twice per signal, so a repeated
    // call does nothing.
    if (plot == spectralPlot)
        return;
    spectralPlot = plot;
    if (!plot)
        return;
    connect(plot, &VexaSpectralPlot::visPar0Changed, this, &VexaVisWidget::updateParam0FromSpectralPlot);
    connect(plot, &VexaSpectralPlot::visPar1Changed, this, &VexaVisWidget::updateParam1FromSpectralPlot);
    connect(plot, &VexaSpectralPlot::visPar2Changed, this, &VexaVisWidget::updateParam2FromSpectralPlot);
    connect(plot, &VexaSpectralPlot::visPar3Changed, this, &VexaVisWidget::updateParam3FromSpectralPlot);
}

QString VexaVisWidget::statusText() const
{
    QString status;
    if (currentVisAlg && currentVisAlg->state == VexaVisAlg::Unmapped)
        status =
            QStringLiteral("<font color=\"red\"><b>Cube does not contain bands in this wavelength region.</b></font>");
    if (!status.isEmpty())
        status.prepend(QStringLiteral("Status: "));
    // Uses m_project without a check, so callers must have made sure of it, as setVisAlg and
    // updateAlgStatus do.
    return QStringLiteral("Name: %1 %2").arg(m_project->visAlgName(currentVisAlgIndex), status);
}

// Shows the algorithm at the given index: first its name and formula, then the parameter rows, the
// colour map and the value range. Without a project or a current image the call changes nothing;
// an index without an algorithm clears the selection.
void VexaVisWidget::setVisAlg(int index)
{
    if (!m_project || m_project->currentImage < 0)
        return;
    VexaVisAlg *alg = m_project->visAlg(index);
    if (!alg) {
        currentVisAlg = nullptr;
        currentVisAlgIndex = -1;
        return;
    }
    currentVisAlg = alg;
    currentVisAlgIndex = index;
    ui->lbAlgName->setText(statusText());
    ui->widgetEq->setMath(alg->formulaText(-1), true);

    // takeAt hands over the layout item, and deleting it does not delete the row widget it held.
    // The rows themselves go in deleteParameterRows.
    while (QLayoutItem *item = ui->vertLayoutParams->takeAt(0))
        delete item;
    deleteParameterRows();
    // clear() may have dropped the list altogether, and the loop below appends to it without a
    // check.
    parameterRows = std::make_unique<QList<QWidget *>>();
    update();

    if (spectralPlot)
        spectralPlot->visParCount = alg->parameterCount;
    // The colour and slot tables have four entries each, so an algorithm with five parameters
    // would get rows for the first four only.
    for (int i = 0; i < alg->parameterCount && i < 4; ++i) {
        QWidget *row = makeParameterRow(i);
        const VexaVisAlgParameter &p = alg->parameters[size_t(i)];
        placeOnPlot(i, p.wavelengthStart, p.wavelengthEnd);
        parameterRows->append(row);
        ui->vertLayoutParams->addWidget(row);
    }

    if (ui->comboColmap->count() == 0)
        reloadColorMaps(QString());
    // The same index serves for colorMapNames and the combo box, so the combo must list the maps
    // in the project's order.
    int found = int(m_project->colorMapNames.indexOf(alg->colorMapName));
    if (found < 0) {
        emit displayMessage(QStringLiteral("Could not find color map \"%1\", using \"plasma\" instead")
                                .arg(alg->colorMapName.toHtmlEscaped()));
        found = int(m_project->colorMapNames.indexOf(QStringLiteral("plasma")));
    }
    ui->comboColmap->setEnabled(true);
    // Has to be read before setCurrentIndex, since afterwards the two would always agree.
    const bool sameEntry = ui->comboColmap->currentIndex() == found;
    ui->comboColmap->setCurrentIndex(found);
    ui->colormapEditWidget->setEnabled(true);
    // The combo reports no change when the new algorithm uses the map already shown, yet its table still has
    // to be filled from that map.
    if (sameEntry)
        updateColorTable();
    updateRangeControls();
    // Emitted last, when rows, colour table and range are all in place for whoever responds.
    emit visAlgUpdated();
}

// Builds the row for parameter i, from the coloured name to the band count. The object names given
// here are how parameterBoxes and updateAlgStatus find the widgets again, so they must change
// together.
QWidget *VexaVisWidget::makeParameterRow(int i)
{
    static const char *const colours[4] = {"orange", "yellow", "cyan", "magenta"};
    const VexaVisAlgParameter &p = currentVisAlg->parameters[size_t(i)];
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    auto addLabel = [row, layout](const QString &text) {
        auto *label = new QLabel(text, row);
        layout->addWidget(label);
        return label;
    };
    auto addBox = [row, layout, i](bool start, int value) {
        auto *box = new QDoubleSpinBox(row);
        // The range must precede setValue: a new QDoubleSpinBox ends at 99.99, and a wavelength of
        // 700 would be cut to that.
        box->setRange(0, 10000);
        box->setSingleStep(1);
        box->setDecimals(0);
        box->setProperty("param", i);
        box->setProperty("start", start);
        box->setObjectName((start ? QStringLiteral("Param%1WStart") : QStringLiteral("Param%1WEnd")).arg(i));
        box->setValue(value);
        layout->addWidget(box);
        return box;
    };
    // The user sees parameters numbered from 1, while object names, properties and slots count
    // from 0.
    QLabel *name =
        addLabel(QStringLiteral("<font color=\"%1\">Param %2</font>").arg(QLatin1String(colours[i])).arg(i + 1));
    name->setTextFormat(Qt::AutoText);
    addLabel(QStringLiteral("from:"));
    QDoubleSpinBox *startBox = addBox(true, p.wavelengthStart);
    addLabel(QStringLiteral("nm"));
    addLabel(QStringLiteral("to:"));
    QDoubleSpinBox *endBox = addBox(false, p.wavelengthEnd);
    addLabel(QStringLiteral("nm"));
    QLabel *count = addLabel(bandCountText(p));
    count->setObjectName(QStringLiteral("LabelBandCount%1").arg(i));
    for (int w = 0; w < layout->count(); ++w)
        if (QWidget *widget = layout->itemAt(w)->widget())
            widget->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    // Connected only after both boxes hold their values, so that filling them does not count as an
    // edit.
    connectParameterBoxes(i, startBox, endBox, true);
    return row;
}

void VexaVisWidget::deleteParameterRows()
{
    if (!parameterRows)
        return;
    // Deletes the rows at once, not later: the next algorithm's rows reuse the same object names,
    // and findChild could otherwise return a box of the old ones. Clearing the list afterwards
    // leaves no dangling pointers.
    qDeleteAll(*parameterRows);
    parameterRows->clear();
}

// Drops the algorithm and its rows. With keepProject set, setVisAlg can be called again without
// another setProject.
void VexaVisWidget::clear(bool keepProject)
{
    currentVisAlg = nullptr;
    currentVisAlgIndex = -1;
    if (!keepProject)
        m_project = nullptr;
    deleteParameterRows();
    parameterRows.reset();
}

void VexaVisWidget::clearColorMap()
{
    {
        // Emptying the combo would report a changed index and start handling a map that is being
        // removed. The inner scope lifts the block again straight afterwards.
        const QSignalBlocker block(ui->comboColmap);
        ui->comboColmap->clear();
    }
    ui->comboColmap->setEnabled(false);
    ui->colormapEditWidget->setEnabled(false);
    setColorMap(nullptr);
}

QString VexaVisWidget::currentVisAlgName() const
{
    return m_project && currentVisAlg ? m_project->visAlgName(currentVisAlgIndex) : QString();
}

void VexaVisWidget::updateAlgStatus()
{
    if (!m_project || currentVisAlgIndex == -1 || !currentVisAlg)
        return;
    ui->lbAlgName->setText(statusText());
    // In states other than these two the labels keep the counts they already show.
    if (currentVisAlg->state != VexaVisAlg::Unmapped && currentVisAlg->state != VexaVisAlg::Ready)
        return;
    for (int i = 0; i < currentVisAlg->parameterCount && i < int(currentVisAlg->parameters.size()); ++i)
        if (auto *label = findChild<QLabel *>(QStringLiteral("LabelBandCount%1").arg(i)))
            label->setText(bandCountText(currentVisAlg->parameters[size_t(i)]));
}

// Copies the algorithm's range into the controls. The handlers are disconnected meanwhile, because
// setValue would otherwise call them and they would switch autoRange off and emit visAlgUpdated.
void VexaVisWidget::updateRangeControls()
{
    if (!currentVisAlg)
        return;
    disconnect(ui->spinMinVal, SIGNAL(valueChanged(double)), this, SLOT(on_spinMinVal_valueChanged(double)));
    disconnect(ui->spinMaxVal, SIGNAL(valueChanged(double)), this, SLOT(on_spinMaxVal_valueChanged(double)));
    disconnect(ui->cbAuto, SIGNAL(toggled(bool)), this, SLOT(on_cbAuto_toggled(bool)));
    ui->cbAuto->setChecked(currentVisAlg->autoRange);
    ui->spinMinVal->setValue(currentVisAlg->minValue);
    ui->spinMaxVal->setValue(currentVisAlg->maxValue);
    // One step is a twentieth of the range: from -1 to 1 the arrows move by 0.1.
    const double step = (double(currentVisAlg->maxValue) - double(currentVisAlg->minValue)) * 0.05;
    ui->spinMinVal->setSingleStep(step);
    ui->spinMaxVal->setSingleStep(step);
    connect(ui->spinMinVal, SIGNAL(valueChanged(double)), this, SLOT(on_spinMinVal_valueChanged(double)));
    connect(ui->spinMaxVal, SIGNAL(valueChanged(double)), this, SLOT(on_spinMaxVal_valueChanged(double)));
    connect(ui->cbAuto, SIGNAL(toggled(bool)), this, SLOT(on_cbAuto_toggled(bool)));
}

void VexaVisWidget::updateColorTable()
{
    if (currentColorMap() && m_project && currentVisAlg)
        m_project->fillVisColorTable(currentColorMap(), currentVisAlg->colorTable);
}

int VexaVisWidget::foregroundAlpha() const
{
    // setProject and setForegroundAlpha give all three foreground wells the same alpha, so one of
    // them stands for the rest.
    return ui->wellAbove->alpha();
}

int VexaVisWidget::backgroundAlpha() const
{
    return ui->wellBackground->alpha();
}

void VexaVisWidget::setForegroundAlpha(int alpha)
{
    VexaColorWell *wells[] = {ui->wellAbove, ui->wellBelow, ui->wellInvalid};
    for (VexaColorWell *well : wells)
        well->setAlpha(alpha);
    if (!m_project)
        return;
    // The colours are copied back after the alpha is set, because a well's colour carries its
    // alpha with it.
    m_project->aboveRangeColor = ui->wellAbove->color();
    m_project->belowRangeColor = ui->wellBelow->color();
    m_project->invalidColor = ui->wellInvalid->color();
}

void VexaVisWidget::setBackgroundAlpha(int alpha)
{
    ui->wellBackground->setAlpha(alpha);
    if (m_project)
        m_project->backgroundColor = ui->wellBackground->color();
}

void VexaVisWidget::on_spinMinVal_valueChanged(double arg1)
{
    if (!currentVisAlg)
        return;
    // The minimum must stay strictly below the maximum. With a maximum of 0.8, entering 0.9 or 0.8
    // is refused and updateRangeControls puts the stored value back; 0.7 is accepted and ends the
    // automatic range.
    if (arg1 < currentVisAlg->maxValue) {
        currentVisAlg->minValue = float(arg1);
        currentVisAlg->autoRange = false;
        emit visAlgUpdated();
    } else {
        updateRangeControls();
    }
}

void VexaVisWidget::on_spinMaxVal_valueChanged(double arg1)
{
    if (!currentVisAlg)
        return;
    // The mirror of the minimum's rule: equal values are refused here too, so neither handler can
    // make the range empty.
    if (arg1 > currentVisAlg->minValue) {
        currentVisAlg->maxValue = float(arg1);
        currentVisAlg->autoRange = false;
        emit visAlgUpdated();
    } else {
        updateRangeControls();
    }
}

void VexaVisWidget::on_cbAuto_toggled(bool checked)
{
    if (currentVisAlg)
        currentVisAlg->autoRange = checked;
    updateRangeControls();
    // Switching the automatic range off leaves minimum and maximum as they were, so listeners are
    // told only when it is switched on.
    if (checked)
        emit visAlgUpdated();
}

// Common path of the four well handlers, which check m_project and pass the address of the
// project's colour to change. The colour is stored before the table is refilled, as the project's
// colours must be current by then.
void VexaVisWidget::storeWellColor(VexaColorWell *well, QColor *target)
{
    *target = well->color();
    // The background has an alpha of its own, while the other three wells report a shared
    // foreground alpha.
    if (well == ui->wellBackground)
        emit backgroundAlphaChanged(well->color().alpha());
    else
        emit foregroundAlphaChanged(well->color().alpha());
    if (currentColorMap() && currentVisAlg)
        m_project->fillVisColorTable(currentColorMap(), currentVisAlg->colorTable);
    emit visAlgUpdated();
}

void VexaVisWidget::changeBackgroundColor(VexaColorWell *pW)
{
    if (m_project)
        storeWellColor(pW, &m_project->backgroundColor);
}

void VexaVisWidget::changeInvalidColor(VexaColorWell *pW)
{
    if (m_project)
        storeWellColor(pW, &m_project->invalidColor);
}

void VexaVisWidget::changeBelowColor(VexaColorWell *pW)
{
    if (m_project)
        storeWellColor(pW, &m_project->belowRangeColor);
}

void VexaVisWidget::changeAboveColor(VexaColorWell *pW)
{
    if (m_project)
        storeWellColor(pW, &m_project->aboveRangeColor);
}

// Finds the two boxes by the names makeParameterRow gave them. It returns false when the row does
// not exist, for example after clear(), and callers then stop.
bool VexaVisWidget::parameterBoxes(int index, QDoubleSpinBox **start, QDoubleSpinBox **end) const
{
    *start = findChild<QDoubleSpinBox *>(QStringLiteral("Param%1WStart").arg(index));
    *end = findChild<QDoubleSpinBox *>(QStringLiteral("Param%1WEnd").arg(index));
    return *start && *end;
}

void VexaVisWidget::connectParameterBoxes(int index, QDoubleSpinBox *start, QDoubleSpinBox *end, bool connected)
{
    for (QDoubleSpinBox *box : {start, end}) {
        // Each connect adds another connection, so calls must alternate with disconnects; two
        // connects in a row would run the slot twice per change.
        if (connected)
            connect(box, SIGNAL(valueChanged(double)), this, parameterSlots[index]);
        else
            disconnect(box, SIGNAL(valueChanged(double)), this, parameterSlots[index]);
    }
}

void VexaVisWidget::placeOnPlot(int index, int start, int end)
{
    if (!spectralPlot)
        return;
    switch (index) {
    case 0:
        spectralPlot->setVisPar0Range(start, end);
        break;
    case 1:
        spectralPlot->setVisPar1Range(start, end);
        break;
    case 2:
        spectralPlot->setVisPar2Range(start, end);
        break;
    // Index 3 ends up here, as would anything higher; callers pass 0 to 3.
    default:
        spectralPlot->setVisPar3Range(start, end);
        break;
    }
}

// Handles a change in either box of a parameter: limits the boxes against each other, then updates
// the algorithm, the plot, the listeners and the formula.
void VexaVisWidget::parameterEdited(int index)
{
    QDoubleSpinBox *start = nullptr;
    QDoubleSpinBox *end = nullptr;
    if (!currentVisAlg || !parameterBoxes(index, &start, &end))
        return;
    // Keeps start at or below end. New boxes have no such limits yet: with end at 700, a first
    // start of 750 is pulled back to 700 here, which runs this slot again. The values are
    // therefore read only after both limits are set.
    start->setMaximum(end->value());
    end->setMinimum(start->value());
    const int first = int(start->value());
    const int last = int(end->value());
    currentVisAlg->updateParameter(index, first, last);
    placeOnPlot(index, first, last);
    emit visAlgUpdated();
    ui->widgetEq->setMath(currentVisAlg->formulaText(index), true);
}

// Handles a range dragged on the plot. The boxes are disconnected while they take the new values,
// because parameterEdited would otherwise run halfway through with one old end and send that range
// back to the plot.
void VexaVisWidget::parameterDragged(int index, int wavStart, int wavEnd)
{
    QDoubleSpinBox *start = nullptr;
    QDoubleSpinBox *end = nullptr;
    if (!currentVisAlg || !parameterBoxes(index, &start, &end))
        return;
    connectParameterBoxes(index, start, end, false);
    // Limits left by earlier edits in the boxes must not hold back a range dragged on the plot.
    start->setRange(0, 10000);
    end->setRange(0, 10000);
    start->setValue(wavStart);
    end->setValue(wavEnd);
    // Restores the mutual limits for later typing. After a drag to 650 and 700, start can go no
    // higher than 700 and end no lower than 650.
    start->setMaximum(end->value());
    end->setMinimum(start->value());
    const int result = currentVisAlg->updateParameter(index, wavStart, wavEnd);
    // For parameter 0 listeners and formula are refreshed only if updateParameter returned 0; for
    // the others the result does not matter. The boxes are reconnected below in either case.
    if (index != 0 || result == 0) {
        emit visAlgUpdated();
        ui->widgetEq->setMath(currentVisAlg->formulaText(index), true);
    }
    connectParameterBoxes(index, start, end, true);
}

void VexaVisWidget::paramValueChanged_Par0(double)
{
    // The value from the signal is not needed, since parameterEdited reads both boxes itself.
    parameterEdited(0);
}

void VexaVisWidget::paramValueChanged_Par1(double)
{
    parameterEdited(1);
}

void VexaVisWidget::paramValueChanged_Par2(double)
{
    parameterEdited(2);
}

void VexaVisWidget::paramValueChanged_Par3(double)
{
    parameterEdited(3);
}

void VexaVisWidget::updateParam0FromSpectralPlot(int wavStart, int wavEnd)
{
    // The plot has one signal per parameter, and these slots only add the index that the signal
    // does not carry.
    parameterDragged(0, wavStart, wavEnd);
}

void VexaVisWidget::updateParam1FromSpectralPlot(int wavStart, int wavEnd)
{
    parameterDragged(1, wavStart, wavEnd);
}

void VexaVisWidget::updateParam2FromSpectralPlot(int wavStart, int wavEnd)
{
    parameterDragged(2, wavStart, wavEnd);
}

void VexaVisWidget::updateParam3FromSpectralPlot(int wavStart, int wavEnd)
{
    parameterDragged(3, wavStart, wavEnd);
}
