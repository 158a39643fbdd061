/*
 * Draws a spectrum as value against wavelength and lets the user drag markers over it. setBandInfo
 * supplies the wavelength list that most other methods depend on, and clear drops it along with
 * the curves and items. Mouse signals of the plot are resolved to an item by object name, handled
 * by the drag helpers and reported through signals. A change of the current band is only requested
 * by signal and takes effect when setCurrentBand is called. A narrow strip under the plot, built
 * by setBandSelection, shows which bands are on, painted by hand or set by a draggable range.
 */
#include "views/ui/VexaSpectralPlot.h"

#include "workbench/VexaQtPromptService.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace {

const QColor parameterColors[4] = {QColor(250, 120, 0), QColor(250, 250, 0), QColor(0, 255, 255), QColor(255, 0, 255)};

// Vertical extent of the band range items in the strip, whose axis runs from 0.9 to 1.1 with the
// band marks at 1.0, so the range reaches past the marks yet stays inside the strip.
constexpr double roiLow = 0.925;
constexpr double roiHigh = 1.075;

// Builds the object names that mousePress compares and mouseMove takes apart again: par 2 with
// "MinLine" gives P2MinLine, where the character after P is the parameter. That holds only while
// parameters have one digit.
QString parName(int par, const char *part)
{
    return QStringLiteral("P%1%2").arg(par).arg(QLatin1String(part));
}

} // namespace

VexaSpectralPlot::VexaSpectralPlot(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    customPlot = new QCustomPlot(this);
    customPlot->setObjectName(QStringLiteral("customPlot"));
    layout->addWidget(customPlot, 0, 0);

    const QPalette palette = QApplication::palette();
    customPlot->setBackground(palette.brush(QPalette::Current, QPalette::Base));
    const QPen axisPen(palette.color(QPalette::Disabled, QPalette::Text));
    for (QCPAxis *axis : {customPlot->xAxis, customPlot->yAxis, customPlot->xAxis2, customPlot->yAxis2})
        axis->setBasePen(axisPen);
    QFont font = customPlot->font();
    font.setPointSize(8);
    customPlot->setFont(font);
    const QColor text = palette.color(QPalette::Disabled, QPalette::WindowText);
    for (QCPAxis *axis : {customPlot->xAxis, customPlot->yAxis}) {
        axis->setTickLabelColor(text);
        axis->setTickPen(QPen(text));
        axis->setSubTickPen(QPen(text));
        axis->setLabelColor(text);
        axis->setLabelFont(font);
        axis->setTickLabelFont(font);
    }
    customPlot->setSelectionTolerance(4);

    connect(customPlot, &QCustomPlot::mousePress, this, &VexaSpectralPlot::mousePress);
    connect(customPlot, &QCustomPlot::mouseDoubleClick, this, &VexaSpectralPlot::mouseDoubleClick);
    connect(customPlot, &QCustomPlot::mouseMove, this, &VexaSpectralPlot::mouseMove);
    connect(customPlot, &QCustomPlot::mouseRelease, this, &VexaSpectralPlot::mouseRelease);
    connect(customPlot, &QCustomPlot::mouseWheel, this, &VexaSpectralPlot::mouseWheel);
}

VexaSpectralPlot::~VexaSpectralPlot()
{
    delete wavelengths;
    delete currentSpectrum;
    delete selectedValues;
    delete m_unselectedValues;
}

// The service stays the caller's and is not deleted here, so it has to outlive its use. Passing
// null makes prompts() fall back to its own.
void VexaSpectralPlot::setPromptService(VexaPromptService *service)
{
    m_prompts = service;
}

VexaPromptService &VexaSpectralPlot::prompts()
{
    if (m_prompts)
        return *m_prompts;
    // Made on first use and kept for later calls, so setBandInfo has a service to call even if
    // none was set.
    if (!m_ownPrompts)
        m_ownPrompts = std::make_unique<VexaQtPromptService>(this);
    return *m_ownPrompts;
}

QWidget *VexaSpectralPlot::plotArea() const
{
    return customPlot;
}

QSize VexaSpectralPlot::sizeHint() const
{
    return QSize(100, 100);
}

QCPAbstractItem *VexaSpectralPlot::item(const QString &name) const
{
    for (int i = 0; i < customPlot->itemCount(); ++i)
        if (customPlot->item(i)->objectName() == name)
            return customPlot->item(i);
    return nullptr;
}

void VexaSpectralPlot::replot()
{
    customPlot->replot(QCustomPlot::rpRefreshHint);
}

// Places a new layer directly above cubelines, or on top when that layer does not exist yet. Must
// run before newLine or setLayer uses the name, because those look the layer up and do not create
// it.
void VexaSpectralPlot::ensureLayer(const QString &name)
{
    if (customPlot->layer(name))
        return;
    QCPLayer *below = customPlot->layer(QStringLiteral("cubelines"));
    if (!below)
        below = customPlot->layer(customPlot->layerCount() - 1);
    customPlot->addLayer(name, below, QCustomPlot::limAbove);
}

// The QCPItemLine constructor registers the line with the plot, which owns it from then on, so
// remove it through dropItem rather than delete. The object name is what the mouse handlers use to
// tell the lines apart.
QCPItemLine *VexaSpectralPlot::newLine(const QString &name, const QColor &color, int width, bool selectable,
                                       const QString &layer)
{
    auto *line = new QCPItemLine(customPlot);
    line->setPen(QPen(color, width));
    line->setSelectable(selectable);
    line->setObjectName(name);
    line->setLayer(layer);
    return line;
}

// Items go through the plot; a held item that is replaced is let go, so that moves never reach a deleted one.
void VexaSpectralPlot::dropItem(QCPAbstractItem *item)
{
    // m_grabActive is left as it is, so the next mouse release still restores the cursor and range
    // dragging.
    if (item == m_grabbedItem)
        m_grabbedItem = nullptr;
    customPlot->removeItem(item);
}

// start is the lower end and end the upper one; followDisplayRange depends on this when it moves
// one side only.
void VexaSpectralPlot::placeVertical(QCPItemLine *line, double x) const
{
    line->start->setCoords(x, m_minDisplayValue);
    line->end->setCoords(x, m_maxDisplayValue);
}

// ---- band information ----

void VexaSpectralPlot::setBandInfo(int bands, QVector<double> *pVec)
{
    // A cube without bands, or a list shorter than the count, gives no band information rather than reads past
    // the list.
    if (pVec)
        bands = std::min(bands, int(pVec->size()));
    if (bands < 1 || !pVec) {
        clear();
        return;
    }
    delete wavelengths;
    delete currentSpectrum;
    wavelengths = new QVector<double>(pVec->mid(0, bands));
    QVector<double> &w = *wavelengths;

    int zeros = 0;
    // Both flags start true and are cleared by a counterexample, so equal neighbours satisfy both:
    // 400, 400, 500 still counts as non-decreasing. The negated comparisons also make a NaN entry
    // clear both flags and so raise the warning.
    bool nonDecreasing = true;
    bool nonIncreasing = true;
    for (int i = 0; i < bands; ++i) {
        if (w[i] == 0)
            ++zeros;
        if (i > 0) {
            if (!(w[i - 1] <= w[i]))
                nonDecreasing = false;
            if (!(w[i] <= w[i - 1]))
                nonIncreasing = false;
        }
    }
    QString message;
    if (zeros > 1)
        message += QStringLiteral("Wavelength list contains multiple zeros!<br/>");
    if (!nonDecreasing && !nonIncreasing)
        message += QStringLiteral("Wavelengths are not in increasing (or decresing) order. <br/>This may result in "
                                  "incorrect spectral plot.The reason may be that the spectral cube contains raw, "
                                  "not corrected, data.");
    if (!message.isEmpty()) {
        message += QStringLiteral("<br/><font color=\"yellow\">You may use the existing values or replace wavelength "
                                  "values by increasing sequence.</font>");
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Inconsistent wavelength list"), message,
                        QMessageBox::NoButton, this);
        box.setTextFormat(Qt::RichText);
        box.addButton(QStringLiteral("Use existing wavelength values anyway"), QMessageBox::YesRole);
        QPushButton *fill = box.addButton(QStringLiteral("Fill increasing values"), QMessageBox::NoRole);
        // exec has to return before clickedButton is read. Only the fill button replaces the list,
        // by 0, 1, 2 and so on; another answer keeps the wavelengths as given.
        prompts().exec(box);
        if (box.clickedButton() == fill)
            for (int i = 0; i < bands; ++i)
                w[i] = i;
    }

    currentSpectrum = new QVector<double>(bands, 0.0);
    m_currentBand = bands / 2;

    // Graph 0 stays the current spectrum: class curves and strip marks are added after it, and
    // updateCurrentSpectrum and setStyle address it by this index.
    if (customPlot->graphCount() == 0)
        customPlot->addGraph();
    customPlot->graph(0)->setData(w, *currentSpectrum);

    customPlot->xAxis->setLabel(QStringLiteral("wavelength [nm]"));
    customPlot->yAxis->setLabel(QStringLiteral("value"));
    // Leaves 1 percent of the span free at each side: 400 to 1000 gives a margin of 6 and an axis
    // from 394 to 1006. For a falling list the margin is negative and the ends arrive in reversed
    // order, which the axis puts right.
    const double d = (w.last() - w.first()) * 0.01;
    customPlot->xAxis->setRange(w.first() - d, w.last() + d);
    customPlot->yAxis->setRange(m_minDisplayValue, m_maxDisplayValue);
    // setBandInfo can run more than once, and a second connection would make axisRangeChanged run
    // twice for one change. The first connection comes after setRange, so that first call does not
    // reach the slot.
    if (!m_rangeConnected) {
        connect(customPlot->yAxis, QOverload<const QCPRange &>::of(&QCPAxis::rangeChanged), this,
                &VexaSpectralPlot::axisRangeChanged);
        m_rangeConnected = true;
    }
    customPlot->graph(0)->setPen(QPen(Qt::white, 2));
    customPlot->graph(0)->setLineStyle(QCPGraph::lsLine);

    if (!customPlot->layer(QStringLiteral("cubelines")))
        customPlot->addLayer(QStringLiteral("cubelines"), customPlot->layer(QStringLiteral("main")),
                             QCustomPlot::limAbove);
    customPlot->setCurrentLayer(QStringLiteral("cubelines"));
    customPlot->setInteractions(QCP::iRangeDrag);
    customPlot->axisRect()->setRangeDrag(Qt::Vertical);

    if (m_bandLine)
        dropItem(m_bandLine);
    m_bandLine = newLine(QStringLiteral("bandline"), Qt::cyan, 2, true, QStringLiteral("cubelines"));
    placeVertical(m_bandLine, w[m_currentBand]);

    hasBandInfo = true;
    customPlot->setCurrentLayer(QStringLiteral("main"));
    emit currentBandChanged(m_currentBand);
}

// The graph holds its own copy of the data, so a change to currentSpectrum shows only after this
// call.
void VexaSpectralPlot::updateCurrentSpectrum()
{
    if (!wavelengths || !currentSpectrum || customPlot->graphCount() == 0)
        return;
    customPlot->graph(0)->setData(*wavelengths, *currentSpectrum, true);
    replot();
}

// The mouse and key handlers only emit currentBandChanged; the stored band and the band line move
// when this is called. An index outside the list is stored but leaves the line where it is.
void VexaSpectralPlot::setCurrentBand(int band)
{
    m_currentBand = band;
    if (m_bandLine && wavelengths && band >= 0 && band < wavelengths->size()) {
        const double x = wavelengths->at(band);
        const QCPRange range = customPlot->yAxis->range();
        m_bandLine->start->setCoords(x, range.lower);
        m_bandLine->end->setCoords(x, range.upper);
    }
    replot();
}

// ---- display range ----

void VexaSpectralPlot::setMaxDisplayValue(double max)
{
    if (!hasBandInfo)
        return;
    m_maxDisplayValue = max;
    followDisplayRange(true);
}

void VexaSpectralPlot::setMinDisplayValue(double min)
{
    if (!hasBandInfo)
        return;
    m_minDisplayValue = min;
    followDisplayRange(false);
}

// Sets the y axis to the stored range and moves the upper (top) or lower ends of the vertical lines and ranges
// with it, keeping their wavelengths.
void VexaSpectralPlot::followDisplayRange(bool top)
{
    // If the range differs, this fires axisRangeChanged, which comes back here with the same two
    // values. The axis then sees no change and the recursion ends.
    customPlot->yAxis->setRange(m_minDisplayValue, m_maxDisplayValue);
    const double y = top ? m_maxDisplayValue : m_minDisplayValue;
    const auto end = [top](QCPItemLine *line) { return top ? line->end : line->start; };
    for (QCPItemLine *line : {m_bandLine, m_rLine, m_gLine, m_bLine})
        if (line)
            end(line)->setCoords(end(line)->key(), y);
    for (int p = 0; p < 4; ++p) {
        if (!m_parMinLine[p])
            continue;
        end(m_parMinLine[p])->setCoords(end(m_parMinLine[p])->key(), y);
        if (m_parMaxLine[p])
            end(m_parMaxLine[p])->setCoords(end(m_parMaxLine[p])->key(), y);
        if (m_parRect[p]) {
            QCPItemPosition *corner = top ? m_parRect[p]->topLeft : m_parRect[p]->bottomRight;
            corner->setCoords(corner->key(), y);
        }
    }
    replot();
}

void VexaSpectralPlot::axisRangeChanged(const QCPRange &newRange)
{
    // Both ends are taken first so that following the axis never passes through a half-old pair.
    m_minDisplayValue = newRange.lower;
    m_maxDisplayValue = newRange.upper;
    setMinDisplayValue(newRange.lower);
    setMaxDisplayValue(newRange.upper);
    if (echoDisplayRange)
        emit minMaxDisplayValueChanged(float(m_minDisplayValue), float(m_maxDisplayValue));
}

// ---- valid line, preview lines, parameter ranges ----

void VexaSpectralPlot::setMaxValidValue(bool on, float maxVal)
{
    if (!hasBandInfo)
        return;
    m_maxValidValue = maxVal;
    if (on) {
        if (!m_validLine)
            m_validLine = newLine(QStringLiteral("validline"), Qt::green, 1, true, QStringLiteral("main"));
        m_validLine->start->setCoords(wavelengths->first(), maxVal);
        m_validLine->end->setCoords(wavelengths->last(), maxVal);
    } else if (m_validLine) {
        dropItem(m_validLine);
        m_validLine = nullptr;
    }
    replot();
}

// Takes the value of the last right click, which mousePress stores, then draws the line and
// announces it. The overload with arguments emits nothing by itself.
void VexaSpectralPlot::setMaxValidValue()
{
    if (!hasBandInfo)
        return;
    setMaxValidValue(true, float(m_rightClickValue));
    emit maxValidValueChanged(true, float(m_maxValidValue));
}

// Rebuilds the three lines and leaves their layer hidden; setActiveLineSet(1) shows it. A band
// beyond the list puts its line at the nearest end: index 250 with 200 bands is drawn at entry
// 199.
void VexaSpectralPlot::setPreviewBands(int R, int G, int B)
{
    if (!wavelengths)
        return;
    const int last = wavelengths->size() - 1;
    ensureLayer(QStringLiteral("preview"));
    customPlot->setCurrentLayer(QStringLiteral("preview"));
    const auto make = [&](QCPItemLine *&line, int &stored, int band, const QColor &color, const QString &name) {
        if (line)
            dropItem(line);
        stored = band;
        line = newLine(name, color, 2, true, QStringLiteral("preview"));
        placeVertical(line, wavelengths->at(std::clamp(band, 0, last)));
    };
    make(m_rLine, m_previewBandR, R, Qt::red, QStringLiteral("Rline"));
    make(m_gLine, m_previewBandG, G, Qt::green, QStringLiteral("Gline"));
    make(m_bLine, m_previewBandB, B, Qt::blue, QStringLiteral("Bline"));
    customPlot->layer(QStringLiteral("preview"))->setVisible(false);
    customPlot->setCurrentLayer(QStringLiteral("main"));
    replot();
}

// par must be 0 to 3, as it indexes the four-element arrays directly. The items are created on the
// first call and only moved afterwards.
void VexaSpectralPlot::setVisParRange(int par, int minWav, int maxWav)
{
    const QColor color = parameterColors[par];
    const QPen pen(color, 2);
    QColor fill = color;
    fill.setAlpha(120);
    ensureLayer(QStringLiteral("vispar"));
    customPlot->setCurrentLayer(QStringLiteral("vispar"));
    if (!m_parMinLine[par])
        m_parMinLine[par] = newLine(parName(par, "MinLine"), color, 2, false, QStringLiteral("vispar"));
    placeVertical(m_parMinLine[par], minWav);
    if (!m_parMaxLine[par])
        m_parMaxLine[par] = newLine(parName(par, "MaxLine"), color, 2, false, QStringLiteral("vispar"));
    placeVertical(m_parMaxLine[par], maxWav);
    if (!m_parRect[par]) {
        m_parRect[par] = new QCPItemRect(customPlot);
        m_parRect[par]->setObjectName(parName(par, "Rect"));
        m_parRect[par]->setBrush(QBrush(fill, Qt::SolidPattern));
        m_parRect[par]->setPen(pen);
        m_parRect[par]->setSelectable(false);
        m_parRect[par]->setLayer(QStringLiteral("vispar"));
        // Runs only when a rectangle is first made, so moving an existing range keeps the
        // visibility that setActiveLineSet chose.
        customPlot->layer(QStringLiteral("vispar"))->setVisible(false);
    }
    m_parRect[par]->bottomRight->setCoords(maxWav, m_minDisplayValue);
    m_parRect[par]->topLeft->setCoords(minWav, m_maxDisplayValue);
    customPlot->setCurrentLayer(QStringLiteral("main"));
    replot();
}

void VexaSpectralPlot::setVisPar0Range(int minWav, int maxWav)
{
    setVisParRange(0, minWav, maxWav);
}

void VexaSpectralPlot::setVisPar1Range(int minWav, int maxWav)
{
    setVisParRange(1, minWav, maxWav);
}

void VexaSpectralPlot::setVisPar2Range(int minWav, int maxWav)
{
    setVisParRange(2, minWav, maxWav);
}

void VexaSpectralPlot::setVisPar3Range(int minWav, int maxWav)
{
    setVisParRange(3, minWav, maxWav);
}

void VexaSpectralPlot::updateVisParStatus(int par, bool visible, bool selectable)
{
    if (par < 0 || par > 3 || !m_parMinLine[par])
        return;
    for (QCPAbstractItem *item :
         {static_cast<QCPAbstractItem *>(m_parMinLine[par]), static_cast<QCPAbstractItem *>(m_parMaxLine[par]),
          static_cast<QCPAbstractItem *>(m_parRect[par])}) {
        if (!item)
            continue;
        item->setVisible(visible);
        item->setSelectable(selectable);
    }
}

// ---- class curves ----

void VexaSpectralPlot::classColors(const QColor &classColor, QColor &fill, QColor &edge) const
{
    // darker(150) divides the brightness by 1.5 and lighter(80) darkens again by 1.25: a
    // brightness of 255 becomes 170 for the fill and 136 for the edge. The edge is derived from
    // the fill and so inherits its alpha of 80.
    fill = classColor.darker(150);
    fill.setAlpha(80);
    edge = fill.lighter(80);
}

// Creates, updates or removes the three curves of one class. One non-null vector is enough to
// create all three, and a null one leaves its curve's data as it was. Three nulls remove the
// curves.
void VexaSpectralPlot::updateClassStats(QString className, QColor classColor, QVector<double> *pMean,
                                        QVector<double> *pMin, QVector<double> *pMax)
{
    if (!hasBandInfo)
        return;
    const QString meanKey = className + QStringLiteral("__Mean__");
    const QString minKey = className + QStringLiteral("__Min__");
    const QString maxKey = className + QStringLiteral("__Max__");
    if (pMean || pMin || pMax) {
        QColor fill, edge;
        classColors(classColor, fill, edge);
        const auto curve = [&](const QString &key, const QPen &pen, const QBrush &brush) {
            // Pen and brush are set only when the curve is made, so passing another colour for an
            // existing class has no effect here; updateClassColor is for that.
            QCPGraph *graph = m_classCurves.value(key);
            if (!graph) {
                graph = customPlot->addGraph();
                graph->setPen(pen);
                graph->setBrush(brush);
                graph->setLineStyle(QCPGraph::lsLine);
                m_classCurves.insert(key, graph);
            }
            return graph;
        };
        QCPGraph *mean = curve(meanKey, QPen(classColor, 2), Qt::NoBrush);
        if (pMean)
            mean->setData(*wavelengths, *pMean);
        QCPGraph *min = curve(minKey, QPen(edge, 1), QBrush(fill, Qt::SolidPattern));
        if (pMin)
            min->setData(*wavelengths, *pMin);
        QCPGraph *max = curve(maxKey, QPen(edge, 1), Qt::NoBrush);
        if (pMax)
            max->setData(*wavelengths, *pMax);
        // The brush belongs to the minimum curve and the fill reaches to the maximum curve, which
        // gives the shaded band between them. Both follow showMinMaxSpectra, while the mean
        // curve's visibility is not touched.
        min->setChannelFillGraph(max);
        min->setVisible(showMinMaxSpectra);
        max->setVisible(showMinMaxSpectra);
    } else {
        for (const QString &key : {meanKey, minKey, maxKey})
            if (QCPGraph *graph = m_classCurves.take(key))
                customPlot->removeGraph(graph);
    }
    replot();
}

void VexaSpectralPlot::updateClassColor(QString className, QColor classColor)
{
    if (!hasBandInfo)
        return;
    QColor fill, edge;
    classColors(classColor, fill, edge);
    QCPGraph *mean = m_classCurves.value(className + QStringLiteral("__Mean__"));
    QCPGraph *min = m_classCurves.value(className + QStringLiteral("__Min__"));
    QCPGraph *max = m_classCurves.value(className + QStringLiteral("__Max__"));
    if (mean)
        mean->setPen(QPen(classColor, 2));
    if (min) {
        min->setPen(QPen(edge, 1));
        min->setBrush(QBrush(fill, Qt::SolidPattern));
        min->setLineStyle(QCPGraph::lsLine);
    }
    if (max) {
        max->setPen(QPen(edge, 1));
        max->setLineStyle(QCPGraph::lsLine);
    }
    if (min && max)
        min->setChannelFillGraph(max);
    replot();
}

// Moves the map entries to keys with the new name; the graphs themselves keep their data and
// colours. Later calls for this class must use the new name.
void VexaSpectralPlot::changeClassName(QString existingName, QString newName)
{
    for (const char *suffix : {"__Mean__", "__Min__", "__Max__"}) {
        const QString from = existingName + QLatin1String(suffix);
        if (m_classCurves.contains(from))
            m_classCurves.insert(newName + QLatin1String(suffix), m_classCurves.take(from));
    }
    replot();
}

void VexaSpectralPlot::showMinMax(bool state)
{
    // Remembered so that curves made later by updateClassStats start with the same visibility.
    showMinMaxSpectra = state;
    for (auto it = m_classCurves.begin(); it != m_classCurves.end(); ++it)
        if (it.key().contains(QLatin1String("__Min__")) || it.key().contains(QLatin1String("__Max__")))
            it.value()->setVisible(state);
    replot();
}

void VexaSpectralPlot::setStyle(bool dark)
{
    const QPen pen(dark ? QColor(Qt::white) : QColor(Qt::gray), 2);
    customPlot->setBackground(dark ? QApplication::palette().brush(QPalette::Current, QPalette::Base)
                                   : QBrush(Qt::white));
    // setBandInfo sets this pen to white again, so the light style has to be applied after it.
    if (hasBandInfo && customPlot->graphCount() > 0)
        customPlot->graph(0)->setPen(pen);
    replot();
    update();
}

// Returns to the state without band information. The plot deletes its graphs and items itself, so
// the pointers to them must be nulled here, and a new item member needs the same. The display
// limits survive and are used by the next setBandInfo.
void VexaSpectralPlot::clear()
{
    delete wavelengths;
    wavelengths = nullptr;
    delete currentSpectrum;
    currentSpectrum = nullptr;
    customPlot->clearGraphs();
    customPlot->clearItems();
    m_classCurves.clear();
    replot();
    hasBandInfo = false;
    m_currentBand = 0;
    m_activeLineSet = 0;
    m_previewBandR = m_previewBandG = m_previewBandB = 0;
    visParCount = 0;
    m_selectedCount = 0;
    m_painting = false;
    m_roiMode = false;
    m_roiInvalid = false;
    m_paintValue = true;
    m_bandLine = m_validLine = m_rLine = m_gLine = m_bLine = nullptr;
    for (int p = 0; p < 4; ++p) {
        m_parMinLine[p] = m_parMaxLine[p] = nullptr;
        m_parRect[p] = nullptr;
    }
    m_roiMinLine = m_roiMaxLine = nullptr;
    m_roiRect = nullptr;
    m_unselectedMarks = m_selectedMarks = nullptr;
    m_grabbedItem = nullptr;
    m_grabActive = false;
    delete selectedValues;
    selectedValues = nullptr;
    delete m_unselectedValues;
    m_unselectedValues = nullptr;
    if (m_bandStrip) {
        customPlot->plotLayout()->remove(m_bandStrip);
        m_bandStrip = nullptr;
        // Removing the strip leaves an empty layout row, which simplify drops.
        customPlot->plotLayout()->simplify();
    }
}

// ---- bands ----

int VexaSpectralPlot::findNearestBand(double x) const
{
    if (!wavelengths || wavelengths->size() < 2)
        return 0;
    int best = 0;
    double bestD = std::abs(wavelengths->at(0) - x);
    for (int i = 1; i < wavelengths->size(); ++i) {
        const double d = std::abs(wavelengths->at(i) - x);
        // Strictly less keeps the lower index on a tie: with 450 at index 0 and 460 at index 1, an
        // x of 455 gives 0. The whole list is scanned, so it need not be sorted.
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return best;
}

// One set at a time reacts to the mouse: 0 the band line, 1 the preview lines, 2 the parameter
// ranges. Visibility goes by layer, while selectable is set item by item because mousePress
// searches selectable items only. The valid line is on the main layer and belongs to no set.
void VexaSpectralPlot::setActiveLineSet(int set)
{
    if (!hasBandInfo)
        return;
    QCPLayer *cubelines = customPlot->layer(QStringLiteral("cubelines"));
    QCPLayer *preview = customPlot->layer(QStringLiteral("preview"));
    QCPLayer *vispar = customPlot->layer(QStringLiteral("vispar"));
    if (cubelines)
        cubelines->setVisible(set == 0);
    if (m_bandLine)
        m_bandLine->setSelectable(set == 0);
    if (preview)
        preview->setVisible(set == 1);
    for (QCPItemLine *line : {m_rLine, m_gLine, m_bLine})
        if (line)
            line->setSelectable(set == 1);
    if (vispar)
        vispar->setVisible(set == 2);
    if (set == 2) {
        // Range p is shown when visParCount is greater than p: a count of 2 turns 0 and 1 on and 2
        // and 3 off. With a count of 0, range 0 keeps its earlier state.
        for (int p = 3; p >= 0; --p) {
            const bool on = visParCount > p;
            if (p == 0 && !on)
                continue;
            updateVisParStatus(p, on, on);
        }
    } else {
        for (int p = 0; p < 4; ++p)
            updateVisParStatus(p, false, false);
    }
    m_activeLineSet = set;
    replot();
}

// ---- band strip ----

void VexaSpectralPlot::setSelectedBandCount(int selected, int total)
{
    if (!m_bandCountTicker)
        return;
    m_bandCountTicker->clear();
    // The one tick sits at 1.0, the height of the marks, and serves as the label: "5/20" under
    // "bands:", or only the total when both numbers are equal.
    m_bandCountTicker->addTick(1.0, selected == total ? QStringLiteral("bands:\n%1").arg(total)
                                                      : QStringLiteral("bands:\n%1/%2").arg(selected).arg(total));
}

void VexaSpectralPlot::stripData()
{
    if (!wavelengths || !m_unselectedMarks || !m_selectedMarks)
        return;
    // Both graphs get an entry for each band, 1.0 in one and 0.0 in the other. The strip's axis
    // shows 0.9 to 1.1, so the zeros fall outside it and a band appears in just one of the two
    // colours.
    m_unselectedMarks->setData(*wavelengths, *m_unselectedValues);
    m_selectedMarks->setData(*wavelengths, *selectedValues);
}

// A strip built for a cube with fewer bands than the current one holds no entry for the extra bands; they count as
// unselected and are left alone until the strip is rebuilt.
bool VexaSpectralPlot::isSelected(int band) const
{
    return selectedValues && band >= 0 && band < selectedValues->size() && selectedValues->at(band) == 1.0;
}

// Keeps the two vectors complementary. It does not touch m_selectedCount, the label, the graphs or
// the signal; callers do that, and those that count by steps must first know that the state really
// changes.
void VexaSpectralPlot::setBandValues(int band, bool selected)
{
    if (!selectedValues || !m_unselectedValues || band < 0 || band >= selectedValues->size() ||
        band >= m_unselectedValues->size())
        return;
    (*selectedValues)[band] = selected ? 1.0 : 0.0;
    (*m_unselectedValues)[band] = selected ? 0.0 : 1.0;
}

// Builds the strip anew for the current wavelengths, so it has to be called again after
// setBandInfo brings a list of another length. Bands past the end of pBandsel start unselected.
void VexaSpectralPlot::setBandSelection(QVector<bool> *pBandsel)
{
    if (!wavelengths || !pBandsel)
        return;
    // The marks are drawn on the strip's axes, so they are removed before the strip that owns
    // those axes.
    if (m_unselectedMarks)
        customPlot->removeGraph(m_unselectedMarks);
    if (m_selectedMarks)
        customPlot->removeGraph(m_selectedMarks);
    m_unselectedMarks = m_selectedMarks = nullptr;
    if (m_bandStrip) {
        customPlot->plotLayout()->remove(m_bandStrip);
        m_bandStrip = nullptr;
        customPlot->plotLayout()->simplify();
    }

    const QPalette palette = QApplication::palette();
    const QPen axisPen(palette.color(QPalette::Disabled, QPalette::Text));
    const QColor text = palette.color(QPalette::Disabled, QPalette::WindowText);
    m_bandStrip = new QCPAxisRect(customPlot, false);
    m_bandStrip->addAxes(QCPAxis::atBottom | QCPAxis::atLeft);
    customPlot->plotLayout()->addElement(1, 0, m_bandStrip);
    customPlot->plotLayout()->setRowSpacing(0);
    m_bandStrip->setMaximumSize(QWIDGETSIZE_MAX, 10);
    QCPAxis *bottom = m_bandStrip->axis(QCPAxis::atBottom);
    QCPAxis *left = m_bandStrip->axis(QCPAxis::atLeft);
    const QVector<double> &w = *wavelengths;
    const double d = (w.last() - w.first()) * 0.01;
    bottom->setTickLabels(false);
    bottom->setLayer(QStringLiteral("axes"));
    // Same range as the main wavelength axis. Together with the shared side margins set below, it
    // lines the strip up with the plot, and the mouse handlers count on that: they convert strip
    // positions through the main xAxis.
    bottom->setRange(w.first() - d, w.last() + d);
    left->setRange(0.9, 1.1);
    QFont small = customPlot->font();
    small.setPointSize(7);
    left->setTickLabelFont(small);
    left->setTickLengthIn(0);
    left->setTickLengthOut(4);
    left->setSubTicks(false);
    left->setTickLabelRotation(0);
    if (!m_bandCountTicker)
        m_bandCountTicker = QSharedPointer<QCPAxisTickerText>(new QCPAxisTickerText);
    left->setTicker(m_bandCountTicker);
    for (QCPAxis *axis : {bottom, left}) {
        axis->setBasePen(axisPen);
        axis->setTickPen(axisPen);
        axis->setSubTickPen(axisPen);
        axis->setTickLabelColor(text);
    }
    m_bandStrip->setAutoMargins(QCP::msLeft | QCP::msRight | QCP::msBottom);
    m_bandStrip->setMargins(QMargins(0, customPlot->contentsMargins().top(), 0, 0));

    delete m_unselectedValues;
    delete selectedValues;
    m_unselectedValues = new QVector<double>;
    selectedValues = new QVector<double>;
    m_selectedCount = 0;
    for (int i = 0; i < w.size(); ++i) {
        const bool on = i < pBandsel->size() && pBandsel->at(i);
        selectedValues->append(on ? 1.0 : 0.0);
        m_unselectedValues->append(on ? 0.0 : 1.0);
        if (on)
            ++m_selectedCount;
    }
    setSelectedBandCount(m_selectedCount, w.size());

    m_unselectedMarks = customPlot->addGraph(bottom, left);
    m_unselectedMarks->setLineStyle(QCPGraph::lsNone);
    m_unselectedMarks->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, Qt::gray, 6));
    m_selectedMarks = customPlot->addGraph(bottom, left);
    m_selectedMarks->setLineStyle(QCPGraph::lsNone);
    m_selectedMarks->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, Qt::green, 6));
    stripData();

    // A margin group makes both rects use the same left and right margins; without it, tick labels
    // of different width would shift the strip against the plot.
    auto *group = new QCPMarginGroup(customPlot);
    customPlot->axisRect()->setMarginGroup(QCP::msLeft | QCP::msRight, group);
    m_bandStrip->setMarginGroup(QCP::msLeft | QCP::msRight, group);

    // Band range items made for an earlier strip follow the new one.
    for (QCPAbstractItem *item :
         {static_cast<QCPAbstractItem *>(m_roiMinLine), static_cast<QCPAbstractItem *>(m_roiMaxLine),
          static_cast<QCPAbstractItem *>(m_roiRect)}) {
        if (!item)
            continue;
        // These items outlive the strip, but their clip rect and axes were the old strip's and
        // went with it.
        item->setClipAxisRect(m_bandStrip);
        for (QCPItemPosition *pos : item->positions())
            pos->setAxes(bottom, left);
    }
    m_painting = false;
    replot();
}

// Switches the bands on or off and emits bandSelectionChanged for each, whether or not its state
// changed. If the strip holds fewer bands than the list, only those are set: 100 entries against
// 120 wavelengths, all on, are labelled 100/120.
void VexaSpectralPlot::resetBandsSelection(bool allOn)
{
    if (!m_bandStrip || !wavelengths)
        return;
    const int bands = std::min(wavelengths->size(), selectedValues->size());
    for (int i = 0; i < bands; ++i) {
        setBandValues(i, allOn);
        emit bandSelectionChanged(i, allOn);
    }
    m_selectedCount = allOn ? bands : 0;
    setSelectedBandCount(m_selectedCount, wavelengths->size());
    stripData();
    replot();
}

QColor VexaSpectralPlot::roiColor() const
{
    return m_roiInvalid ? QColor(255, 0, 0) : QColor(255, 255, 0);
}

// Toggles between painting single bands and dragging a range. Leaving hides the range items but
// keeps the selection they made; entering derives the range from the bands that are on.
void VexaSpectralPlot::switchToROIMode()
{
    // A band range needs two wavelengths to know its direction.
    if (!m_bandStrip || !wavelengths || wavelengths->size() < 2)
        return;
    if (m_roiMode) {
        for (QCPAbstractItem *item :
             {static_cast<QCPAbstractItem *>(m_roiMinLine), static_cast<QCPAbstractItem *>(m_roiMaxLine),
              static_cast<QCPAbstractItem *>(m_roiRect)}) {
            if (!item)
                continue;
            item->setVisible(false);
            item->setSelectable(false);
        }
        replot();
        m_roiMode = false;
        return;
    }
    // The range runs from the first to the last selected band, and gaps are filled when it is
    // applied: in an ordered list with bands 3 and 7 on, bands 3 to 7 end up selected. With none
    // on, both ends stay at -1, which matches no list of non-negative wavelengths.
    double first = -1, last = -1;
    bool found = false;
    for (int i = 0; i < wavelengths->size(); ++i) {
        if (isSelected(i)) {
            if (!found)
                first = wavelengths->at(i);
            found = true;
            last = wavelengths->at(i);
        }
    }
    QCPAxis *bottom = m_bandStrip->axis(QCPAxis::atBottom);
    QCPAxis *left = m_bandStrip->axis(QCPAxis::atLeft);
    const QColor color = roiColor();
    QColor fill = color;
    fill.setAlpha(120);
    const auto attach = [&](QCPAbstractItem *item, const QString &name) {
        item->setObjectName(name);
        item->setSelectable(false);
        item->setClipToAxisRect(true);
        item->setClipAxisRect(m_bandStrip);
        // Items start out bound to the main plot's axes, so each position is moved to the strip's
        // own; otherwise 0.925 to 1.075 would be read on the value axis.
        for (QCPItemPosition *pos : item->positions())
            pos->setAxes(bottom, left);
    };
    if (!m_roiMinLine) {
        m_roiMinLine = new QCPItemLine(customPlot);
        m_roiMinLine->setPen(QPen(color));
        attach(m_roiMinLine, QStringLiteral("roiMinLine"));
    }
    if (!m_roiMaxLine) {
        m_roiMaxLine = new QCPItemLine(customPlot);
        m_roiMaxLine->setPen(QPen(color));
        attach(m_roiMaxLine, QStringLiteral("roiMaxLine"));
    }
    if (!m_roiRect) {
        m_roiRect = new QCPItemRect(customPlot);
        m_roiRect->setPen(QPen(color));
        m_roiRect->setBrush(QBrush(fill, Qt::SolidPattern));
        attach(m_roiRect, QStringLiteral("roiRect"));
    }
    m_roiMinLine->start->setCoords(first, roiLow);
    m_roiMinLine->end->setCoords(first, roiHigh);
    m_roiMaxLine->start->setCoords(last, roiLow);
    m_roiMaxLine->end->setCoords(last, roiHigh);
    m_roiRect->topLeft->setCoords(first, roiHigh);
    m_roiRect->bottomRight->setCoords(last, roiLow);
    for (QCPAbstractItem *item :
         {static_cast<QCPAbstractItem *>(m_roiMinLine), static_cast<QCPAbstractItem *>(m_roiMaxLine),
          static_cast<QCPAbstractItem *>(m_roiRect)}) {
        item->setVisible(true);
        item->setSelectable(true);
    }
    m_roiMode = true;
    updateBandSelectionFromROI();
}

void VexaSpectralPlot::updateBandSelectionFromROI()
{
    if (!m_roiMinLine || !m_roiMaxLine || !wavelengths || wavelengths->size() < 2 || !selectedValues)
        return;
    const QVector<double> &w = *wavelengths;
    const double a = m_roiMinLine->start->key();
    const double b = m_roiMaxLine->start->key();
    // The minimum line marks the end with the lower index, not the lower wavelength. In a falling
    // list of 1000, 900, 800 with edges at 950 and 800, the second test selects 900 and 800. If
    // the first two entries are equal there is no direction and nothing is selected.
    const bool rising = w[0] < w[1];
    const bool falling = w[1] < w[0];
    m_selectedCount = 0;
    for (int i = 0; i < std::min(w.size(), selectedValues->size()); ++i) {
        const double d = w[i];
        const bool on = (rising && a <= d && d <= b) || (falling && a >= d && d >= b);
        setBandValues(i, on);
        emit bandSelectionChanged(i, on);
        if (on)
            ++m_selectedCount;
    }
    setSelectedBandCount(m_selectedCount, w.size());
    stripData();
    // The red mark set by setROIInvalid lasts until the range is next applied.
    if (m_roiInvalid)
        setROIInvalid(false);
    replot();
}

void VexaSpectralPlot::setROIInvalid(bool invalid)
{
    m_roiInvalid = invalid;
    const QColor color = roiColor();
    QColor fill = color;
    fill.setAlpha(120);
    if (m_roiMinLine)
        m_roiMinLine->setPen(QPen(color));
    if (m_roiMaxLine)
        m_roiMaxLine->setPen(QPen(color));
    if (m_roiRect) {
        m_roiRect->setPen(QPen(color));
        m_roiRect->setBrush(QBrush(fill, Qt::SolidPattern));
    }
    replot();
}

// ---- mouse and keys ----

bool VexaSpectralPlot::inStrip(const QPointF &pos) const
{
    return m_bandStrip && m_bandStrip->rect().contains(pos.toPoint());
}

// Decides what the press starts, in this order: grabbing a selectable item, painting bands in the
// strip, requesting the nearest band, or remembering a right-click position. The first match
// returns, so an item lying over the strip is grabbed before a band is painted.
void VexaSpectralPlot::mousePress(QMouseEvent *event)
{
    if (!hasBandInfo)
        return;
    const QPointF pos = event->localPos();
    const double x = customPlot->xAxis->pixelToCoord(pos.x());
    if (QCPAbstractItem *found = customPlot->itemAt(pos, true)) {
        m_grabbedItem = found;
        m_grabActive = true;
        // With Ctrl, an edge line stands for its whole range, so the drag moves both edges and
        // keeps the width.
        if (event->modifiers() & Qt::ControlModifier) {
            const QString name = found->objectName();
            for (int p = 0; p < 4; ++p)
                if (name == parName(p, "MinLine") || name == parName(p, "MaxLine"))
                    if (QCPAbstractItem *rect = item(parName(p, "Rect")))
                        m_grabbedItem = rect;
            if (name == QLatin1String("roiMinLine") || name == QLatin1String("roiMaxLine"))
                if (QCPAbstractItem *rect = item(QStringLiteral("roiRect")))
                    m_grabbedItem = rect;
        }
        const QString name = m_grabbedItem->objectName();
        Qt::CursorShape shape = Qt::SizeHorCursor;
        if (name == QLatin1String("validline")) {
            shape = Qt::SizeVerCursor;
        } else {
            for (int p = 0; p < 4; ++p) {
                if (name == parName(p, "Rect") && (p == 0 || visParCount >= p + 1) && m_parMinLine[p]) {
                    shape = Qt::ClosedHandCursor;
                    // Distance from the minimum edge to the pointer, which keeps the range from
                    // jumping: pressing at 620 on a range from 600 gives 20, and moving to 650
                    // puts the edge at 630.
                    m_dragOffset = x - m_parMinLine[p]->start->key();
                }
            }
            if (name == QLatin1String("roiRect") && m_roiMinLine) {
                shape = Qt::ClosedHandCursor;
                m_dragOffset = x - m_roiMinLine->start->key();
            }
        }
        customPlot->setCursor(shape);
        // Range dragging is switched off while an item is held, or the value axis would move along
        // with it; endGrab turns it back on.
        customPlot->setInteractions(QCP::Interactions());
        return;
    }
    if (inStrip(pos) && event->buttons() == Qt::LeftButton) {
        if (m_roiMode) {
            replot();
            return;
        }
        const int t = findNearestBand(x);
        if (t >= selectedValues->size())
            return;
        // A press flips the band under the pointer, and m_paintValue keeps the new state so that a
        // drag gives the same state to further bands instead of flipping each.
        const bool state = !isSelected(t);
        m_paintValue = state;
        setBandValues(t, state);
        emit bandSelectionChanged(t, state);
        m_selectedCount += state ? 1 : -1;
        m_lastPaintedBand = t;
        setSelectedBandCount(m_selectedCount, wavelengths->size());
        stripData();
        replot();
        m_painting = true;
        return;
    }
    if (m_activeLineSet == 0 && event->buttons() == Qt::LeftButton) {
        emit currentBandChanged(findNearestBand(x));
        return;
    }
    if (event->buttons() == Qt::RightButton) {
        m_rightClickValue = customPlot->yAxis->pixelToCoord(pos.y());
        m_rightClickKey = x;
    }
}

// The signals carry whole wavelengths, truncated toward zero, so an edge at 649.9 is reported as
// 649 while the line stays at 649.9.
void VexaSpectralPlot::emitVisParChanged(int par, double start, double end)
{
    const int a = int(start);
    const int b = int(end);
    switch (par) {
    case 0:
        emit visPar0Changed(a, b);
        break;
    case 1:
        emit visPar1Changed(a, b);
        break;
    case 2:
        emit visPar2Changed(a, b);
        break;
    default:
        emit visPar3Changed(a, b);
        break;
    }
}

// part is the object name without its P and digit. An edge may meet the other edge but not cross
// it; a move past it is ignored.
void VexaSpectralPlot::dragVisPar(int par, const QString &part, double x)
{
    QCPItemLine *minLine = m_parMinLine[par];
    QCPItemLine *maxLine = m_parMaxLine[par];
    QCPItemRect *rect = m_parRect[par];
    if (!minLine || !maxLine || !rect)
        return;
    const double minX = minLine->start->key();
    const double maxX = maxLine->start->key();
    if (part == QLatin1String("MinLine")) {
        if (x > maxX)
            return;
        placeVertical(minLine, x);
        rect->topLeft->setCoords(x, m_maxDisplayValue);
        emitVisParChanged(par, x, maxX);
    } else if (part == QLatin1String("MaxLine")) {
        if (x < minX)
            return;
        placeVertical(maxLine, x);
        rect->bottomRight->setCoords(x, m_minDisplayValue);
        emitVisParChanged(par, minX, x);
    } else {
        // The width is taken from the lines before either moves. From 600 to 650 with an offset of
        // 20, a pointer at 680 gives 660 to 710. The ends of the wavelength list do not limit this
        // move.
        const double width = maxX - minX;
        const double start = x - m_dragOffset;
        placeVertical(minLine, start);
        placeVertical(maxLine, start + width);
        rect->topLeft->setCoords(start, m_maxDisplayValue);
        rect->bottomRight->setCoords(start + width, m_minDisplayValue);
        emitVisParChanged(par, start, start + width);
    }
}

// Unlike in dragVisPar, a dragged edge may not land on the other one, the range is held inside the
// wavelength list, and each accepted move reselects the bands.
void VexaSpectralPlot::dragRoi(const QString &name, double x)
{
    if (!m_roiMinLine || !m_roiMaxLine || !m_roiRect || !wavelengths || wavelengths->size() < 2)
        return;
    const QVector<double> &w = *wavelengths;
    const bool rising = w[1] > w[0];
    const bool falling = w[0] > w[1];
    const double minX = m_roiMinLine->start->key();
    const double maxX = m_roiMaxLine->start->key();
    const auto placeMin = [&](double v) {
        m_roiMinLine->start->setCoords(v, roiLow);
        m_roiMinLine->end->setCoords(v, roiHigh);
        m_roiRect->topLeft->setCoords(v, roiHigh);
    };
    const auto placeMax = [&](double v) {
        m_roiMaxLine->start->setCoords(v, roiLow);
        m_roiMaxLine->end->setCoords(v, roiHigh);
        m_roiRect->bottomRight->setCoords(v, roiLow);
    };
    if (name == QLatin1String("roiMinLine")) {
        if (!((rising && x < maxX) || (falling && x > maxX)))
            return;
        x = rising ? std::max(x, w.first()) : std::min(x, w.first());
        placeMin(x);
    } else if (name == QLatin1String("roiMaxLine")) {
        if (!((rising && x > minX) || (falling && x < minX)))
            return;
        x = rising ? std::min(x, w.last()) : std::max(x, w.last());
        placeMax(x);
    } else {
        // width is negative in a falling list, so one formula serves both directions. From 400 to
        // 1000 with a width of 100 the start may be 400 to 900; from 1000 to 400 with -100 it may
        // be 500 to 1000. std::clamp needs its lower bound first, hence the min and max.
        const double width = maxX - minX;
        const double a = w.first();
        const double b = w.last() - width;
        const double start = std::clamp(x - m_dragOffset, std::min(a, b), std::max(a, b));
        placeMin(start);
        placeMax(start + width);
    }
    updateBandSelectionFromROI();
}

void VexaSpectralPlot::mouseMove(QMouseEvent *event)
{
    if (!hasBandInfo)
        return;
    const QPointF pos = event->localPos();
    const double x = customPlot->xAxis->pixelToCoord(pos.x());
    const int q = findNearestBand(x);

    if (m_painting && inStrip(pos) && q != m_lastPaintedBand && q < selectedValues->size()) {
        // The count moves by one step, so it changes only if the band does not already have the
        // painted state.
        if (isSelected(q) != m_paintValue) {
            setBandValues(q, m_paintValue);
            emit bandSelectionChanged(q, m_paintValue);
            m_selectedCount += m_paintValue ? 1 : -1;
        }
        m_lastPaintedBand = q;
        setSelectedBandCount(m_selectedCount, wavelengths->size());
        stripData();
        customPlot->replot(QCustomPlot::rpQueuedReplot);
        return;
    }

    if (!m_grabbedItem) {
        if (m_painting) {
            Qt::CursorShape shape = Qt::ArrowCursor;
            if (QCPAbstractItem *under = customPlot->itemAt(pos, true)) {
                const QString layer = under->layer() ? under->layer()->name() : QString();
                const bool isRect = qobject_cast<QCPItemRect *>(under) != nullptr;
                if (m_activeLineSet == 0 && layer == QLatin1String("cubelines"))
                    shape = under->objectName() == QLatin1String("validline") ? Qt::SizeVerCursor : Qt::SizeHorCursor;
                else if (m_activeLineSet == 1 && layer == QLatin1String("preview"))
                    shape = Qt::SizeHorCursor;
                else if (m_activeLineSet == 2 && layer == QLatin1String("vispar"))
                    shape = isRect ? Qt::OpenHandCursor : Qt::SizeHorCursor;
            }
            customPlot->setCursor(shape);
        } else if (m_roiMode) {
            emit bandUnderCursorChanged(QStringLiteral("wavelength:%1[nm]").arg(x));
        } else {
            // Bands are shown counted from 1, so index 0 reads band:1.
            emit bandUnderCursorChanged(QStringLiteral("band:%1 wavelength:%2[nm]").arg(q + 1).arg(wavelengths->at(q)));
        }
        return;
    }

    const QString name = m_grabbedItem->objectName();
    if (name == QLatin1String("bandline")) {
        emit currentBandChanged(q);
    } else if (name == QLatin1String("Rline") || name == QLatin1String("Gline") || name == QLatin1String("Bline")) {
        QCPItemLine *line = static_cast<QCPItemLine *>(m_grabbedItem);
        if (name == QLatin1String("Rline"))
            m_previewBandR = q;
        else if (name == QLatin1String("Gline"))
            m_previewBandG = q;
        else
            m_previewBandB = q;
        placeVertical(line, wavelengths->at(q));
        replot();
        emit previewBandsChanged(m_previewBandR, m_previewBandG, m_previewBandB);
    } else if (name.startsWith(QLatin1Char('P')) && name.size() > 2 && name.at(1).isDigit()) {
        // P2MinLine gives parameter 2 and part MinLine. Parameters 1 to 3 respond only while
        // visParCount covers them; parameter 0 is passed on regardless.
        const int par = name.at(1).digitValue();
        if (par >= 0 && par < 4 && (par == 0 || visParCount >= par + 1))
            dragVisPar(par, name.mid(2), x);
    } else if (name.startsWith(QLatin1String("roi"))) {
        dragRoi(name, x);
    } else if (name == QLatin1String("validline")) {
        const double v = customPlot->yAxis->pixelToCoord(pos.y());
        m_validLine->start->setCoords(wavelengths->first(), v);
        m_validLine->end->setCoords(wavelengths->last(), v);
        replot();
        emit maxValidValueChanged(true, float(v));
        // Pulling the line past a display limit widens the range to reach it: with 0 to 1 shown, a
        // drag to 1.2 sets the maximum to 1.2.
        if (v > m_maxDisplayValue) {
            m_maxDisplayValue = v;
            emit minMaxDisplayValueChanged(float(m_minDisplayValue), float(v));
            setMaxDisplayValue(v);
        }
        if (v < m_minDisplayValue) {
            m_minDisplayValue = v;
            emit minMaxDisplayValueChanged(float(v), float(m_maxDisplayValue));
            setMinDisplayValue(v);
        }
    }
}

void VexaSpectralPlot::endGrab()
{
    m_grabbedItem = nullptr;
    m_grabActive = false;
    customPlot->setInteractions(QCP::iRangeDrag);
    customPlot->setCursor(Qt::ArrowCursor);
}

void VexaSpectralPlot::mouseRelease(QMouseEvent *)
{
    if (!hasBandInfo)
        return;
    // Tests m_grabActive and not the item, because dropItem may have cleared the item during the
    // drag while the cursor and interactions still need restoring.
    if (m_grabActive)
        endGrab();
    else
        m_painting = false;
}

// A double click on the valid line removes it and reports it as off; on another selectable item it
// starts a drag. The release that follows ends the grab in both cases.
void VexaSpectralPlot::mouseDoubleClick(QMouseEvent *event)
{
    if (!hasBandInfo)
        return;
    QCPAbstractItem *found = customPlot->itemAt(event->localPos(), false);
    if (!found || !found->selectable())
        return;
    m_grabActive = true;
    customPlot->setInteractions(QCP::Interactions());
    if (found == m_validLine) {
        dropItem(m_validLine);
        m_validLine = nullptr;
        m_grabbedItem = nullptr;
        emit maxValidValueChanged(false, 0);
        replot();
        return;
    }
    m_grabbedItem = found;
}

void VexaSpectralPlot::mouseWheel(QWheelEvent *event)
{
    // A wheel notch is normally 120, and integer division turns smaller steps into 0.
    const int n = event->angleDelta().y() / 120;
    if (event->modifiers() & Qt::ShiftModifier) {
        if (hasBandInfo)
            emit currentBandChanged(std::clamp(m_currentBand + n, 0, wavelengths->size() - 1));
        return;
    }
    // Each notch moves the top limit by 5 percent of the axis maximum: at 2.0, one notch up gives
    // 2.1. The lower limit stays.
    m_maxDisplayValue += n * 0.05 * customPlot->yAxis->range().upper;
    emit minMaxDisplayValueChanged(float(m_minDisplayValue), float(m_maxDisplayValue));
    setMaxDisplayValue(m_maxDisplayValue);
}

// Left and right step through the bands and wrap, so left of band 0 is the last one, whereas the
// wheel with Shift stops at the ends. Up and down change the top limit like one wheel notch. Other
// keys go to the base class so that they can still reach the parent widget.
void VexaSpectralPlot::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        if (hasBandInfo)
            emit currentBandChanged(m_currentBand <= 0 ? wavelengths->size() - 1 : m_currentBand - 1);
        break;
    case Qt::Key_Right:
        if (hasBandInfo)
            emit currentBandChanged(m_currentBand >= wavelengths->size() - 1 ? 0 : m_currentBand + 1);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        m_maxDisplayValue += (event->key() == Qt::Key_Up ? 0.05 : -0.05) * customPlot->yAxis->range().upper;
        emit minMaxDisplayValueChanged(float(m_minDisplayValue), float(m_maxDisplayValue));
        setMaxDisplayValue(m_maxDisplayValue);
        break;
    default:
        QWidget::keyPressEvent(event);
        break;
    }
}

// The range can be read as soon as its lines exist, also while the range mode is off. Without them
// this returns false and leaves both outputs untouched.
bool VexaSpectralPlot::roiRange(double *low, double *high) const
{
    if (!m_roiMinLine || !m_roiMaxLine)
        return false;
    // In a falling list the minimum line holds the larger wavelength: edges at 950 and 800 give a
    // low of 800 and a high of 950.
    const double a = m_roiMinLine->start->coords().x(), b = m_roiMaxLine->start->coords().x();
    *low = std::min(a, b);
    *high = std::max(a, b);
    return true;
}
