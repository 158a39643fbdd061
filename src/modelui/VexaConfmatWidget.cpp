/*
 * Draws a confusion matrix with its totals or error rates and lets the user edit costs and ROC
 * constraints on it by mouse. setConfmat() copies the counts, maps display positions to data
 * indices and derives the rates and totals that paintEvent() and confmatText() read. Mouse moves
 * store the hovered row and column as display positions, and the wheel and button handlers act on
 * that stored cell. Constraint changes that affect the choice go through reselect(), which takes
 * back a change that leaves no operating point. Costs must be set after the matrix, since their
 * number is taken from it.
 */
#include "modelui/VexaConfmatWidget.h"

#include "models/VexaROC.h"
#include "models/VexaROCConstrain.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

const QColor kGrey(128, 128, 128);
const QColor kThresholdText(0xa0, 0xa0, 0xa4);

// Keeps six significant digits: 1234 stays "1234", while 1234567 becomes "1.23457e+06".
QString general(double value)
{
    return QString::number(value, 'g', 6);
}

QString fixed3(double value)
{
    return QString::asprintf("%1.3f", value);
}

// The fill of a rate: green towards 1 on the diagonal, red towards 1 elsewhere.
int fade(float v)
{
    // 0.25 gives 191 and 0.5 gives 127. Below 128 the painter writes off-diagonal text in white,
    // as red would be lost on the strong fill.
    return int((1.0f - v) * 255.0f);
}

} // namespace

VexaConfmatWidget::VexaConfmatWidget(QWidget *parent) : QWidget(parent)
{
    m_textColor = Qt::white;
    m_backgroundColor = palette().color(QPalette::Base);
    beep = [] { QApplication::beep(); };
    // Without tracking, move events come only while a button is held, and plain hovering would go
    // unnoticed.
    setMouseTracking(true);
    // Also computes m_cell, on which the whole layout and the hit test depend.
    setFontSize(9);
}

// The extra cell is the row or column of totals, the constants leave room for the labels. Three
// classes with 60 pixel cells give 430 x 315.
void VexaConfmatWidget::applyMinimumSize()
{
    if (m_n == 0)
        setMinimumSize(400, 400);
    else
        setMinimumSize((m_n + 1) * m_cell + 190, (m_n + 1) * m_cell + 75);
}

// values must hold classCount * decisionCount floats, which are copied. Null or an empty size acts
// as clear(), which also drops the names, the costs and the ROC.
void VexaConfmatWidget::setConfmat(int classCount, int decisionCount, const float *values,
                                   const QStringList &classNames, const QStringList &displayNames)
{
    if (classCount <= 0 || decisionCount <= 0 || !values) {
        clear();
        return;
    }
    // Must compare before m_n and m_m are overwritten; recompute() writes these arrays by index
    // and relies on their sizes.
    if (classCount != m_n || decisionCount != m_m) {
        m_trueCounts.assign(size_t(classCount), 0.0f);
        m_decisionCounts.assign(size_t(decisionCount), 0.0f);
    }
    m_n = classCount;
    m_m = decisionCount;
    m_classNames = classNames;
    m_displayNames = displayNames;
    // A hover position left from a larger matrix would index past the new one.
    if (m_hoverRow >= m_n)
        m_hoverRow = 0;
    if (m_hoverColumn >= m_m)
        m_hoverColumn = 0;
    // Fewer display names than classes (a class removed from the project) leave -1 positions, which are shown
    // empty and never edited.
    m_map.assign(size_t(m_n), -1);
    for (int i = 0; i < m_n && i < m_displayNames.size(); ++i) {
        // With classes A, B, C shown as C, A, B the map is 2, 0, 1. The same map serves rows and
        // columns, so an index must fit both; a name that is not found stays -1.
        const int index = m_classNames.indexOf(m_displayNames.at(i));
        m_map[size_t(i)] = index < m_n && index < m_m ? index : -1;
    }
    m_counts.assign(values, values + size_t(m_n) * size_t(m_m));
    // Costs survive an update of the same size, so a new operating point does not lose them.
    if (m_costs.size() != m_counts.size())
        m_costs.clear();
    recompute();
    applyMinimumSize();
    adjustSize();
    update();
}

void VexaConfmatWidget::recompute()
{
    m_rates.assign(m_counts.size(), -1.0f);
    std::fill(m_trueCounts.begin(), m_trueCounts.end(), 0.0f);
    std::fill(m_decisionCounts.begin(), m_decisionCounts.end(), 0.0f);
    m_total = 0;
    for (int r = 0; r < m_n; ++r) {
        float sum = 0.0f;
        for (int c = 0; c < m_m; ++c) {
            sum += count(r, c);
            m_decisionCounts[size_t(c)] += count(r, c);
        }
        m_trueCounts[size_t(r)] = sum;
        m_total = int(float(m_total) + sum);
        // A row without samples keeps the -1 set above, which the painter shows as "---".
        if (sum > 0.0f)
            for (int c = 0; c < m_m; ++c)
                m_rates[size_t(c) * m_n + r] = count(r, c) / sum;
    }
    // classError() reads m_trueCounts, so this needs the loop above to have finished.
    float errors = 0.0f;
    for (int r = 0; r < m_n; ++r)
        errors += classError(r);
    m_meanClassError = errors / float(m_n);
}

// The share of the class's samples that went to another decision: 8 of 10 on the diagonal give
// 0.2. A class without a decision of its own has no diagonal, so its samples all count as errors.
float VexaConfmatWidget::classError(int classIndex) const
{
    const float diagonal = classIndex < m_m ? count(classIndex, classIndex) : 0.0f;
    const float samples = m_trueCounts[size_t(classIndex)];
    return (samples - diagonal) / samples;
}

// Divides by the column total, where classError() divides by the row total.
float VexaConfmatWidget::precision(int decisionIndex) const
{
    const float diagonal = decisionIndex < m_n ? count(decisionIndex, decisionIndex) : 0.0f;
    return diagonal / m_decisionCounts[size_t(decisionIndex)];
}

// Copies one cost per count, column by column like the rates. Before setConfmat() the number is
// unknown, so the call then only clears.
void VexaConfmatWidget::setCosts(const float *costs)
{
    if (!costs || m_counts.empty()) {
        m_costs.clear();
        return;
    }
    m_costs.assign(costs, costs + m_counts.size());
}

// Only the pointer is kept, so the ROC must stay alive until it is replaced or clear() is called.
// Setting it also lifts the read-only state, and nothing is repainted here.
void VexaConfmatWidget::setROC(VexaROC *roc)
{
    m_roc = roc;
    m_readOnly = false;
}

void VexaConfmatWidget::setShowNormalized(bool on)
{
    m_showNormalized = on;
    update();
}

void VexaConfmatWidget::setDark(bool dark)
{
    m_textColor = dark ? QColor(Qt::white) : QColor(Qt::black);
    m_backgroundColor = dark ? palette().color(QPalette::Base) : QColor(Qt::white);
    repaint();
}

// The cell side follows the text: 1.2 times the width of "100.000", so 50 pixels of text give a
// cell of 60. Point sizes are held at 1 or more because Qt rejects smaller ones.
void VexaConfmatWidget::setFontSize(int pointSize)
{
    m_fontSize = pointSize;
    m_font = font();
    m_font.setPointSize(std::max(1, pointSize));
    m_smallFont = font();
    m_smallFont.setPointSize(std::max(1, pointSize - 1));
    m_cell = int(1.2 * QFontMetrics(m_font).horizontalAdvance(QStringLiteral("100.000")));
    applyMinimumSize();
    repaint();
}

void VexaConfmatWidget::clear()
{
    m_counts.clear();
    m_rates.clear();
    m_trueCounts.clear();
    m_decisionCounts.clear();
    m_costs.clear();
    m_n = m_m = 0;
    m_total = 0;
    m_meanClassError = 0.0f;
    // Has to follow the reset of m_n so that the minimum size returns to 400 x 400; the font size
    // itself is kept.
    setFontSize(m_fontSize);
    m_hoverRow = m_hoverColumn = -1;
    m_hoverCell = m_hoverClassError = m_hoverDecisionTotal = false;
    m_classNames.clear();
    m_displayNames.clear();
    m_map.clear();
    m_roc = nullptr;
    update();
}

// Turns a display position into an index of the counts, rates and costs. The result is -1 for a
// position outside the map or a name without data, and callers must test for it before indexing.
int VexaConfmatWidget::dataIndex(int displayPosition) const
{
    return displayPosition >= 0 && size_t(displayPosition) < m_map.size() ? m_map[size_t(displayPosition)] : -1;
}

float VexaConfmatWidget::cost(int classIndex, int decisionIndex) const
{
    // A negative index wraps around in this unsigned product, which is harmless because at is used
    // only after the range test.
    const size_t at = size_t(decisionIndex) * size_t(m_n) + size_t(classIndex);
    if (classIndex < 0 || decisionIndex < 0 || classIndex >= m_n || decisionIndex >= m_m || at >= m_costs.size())
        return 0.0f;
    return m_costs[at];
}

QString VexaConfmatWidget::currentClassName() const
{
    return m_hoverRow >= 0 && m_hoverRow < m_n ? m_displayNames.value(m_hoverRow) : QString();
}

QString VexaConfmatWidget::currentDecisionName() const
{
    return m_hoverColumn >= 0 && m_hoverColumn < m_m ? m_displayNames.value(m_hoverColumn) : QString();
}

// Sets the hover state directly, without the repaint and the signal of a mouse move.
void VexaConfmatWidget::setHoverState(bool cell, bool classError, bool decisionTotal, int row, int column)
{
    m_hoverCell = cell;
    m_hoverClassError = classError;
    m_hoverDecisionTotal = decisionTotal;
    m_hoverRow = row;
    m_hoverColumn = column;
}

// Gives data indices, while m_hoverRow and m_hoverColumn are display positions. The outputs may
// hold -1 or be untouched when it returns false.
bool VexaConfmatWidget::hoveredCell(int *classIndex, int *decisionIndex) const
{
    if (!m_hoverCell || m_hoverRow < 0 || m_hoverRow >= m_n || m_hoverColumn < 0 || m_hoverColumn >= m_m)
        return false;
    *classIndex = dataIndex(m_hoverRow);
    *decisionIndex = dataIndex(m_hoverColumn);
    return *classIndex >= 0 && *decisionIndex >= 0;
}

// The grid starts at (100, 50), and the totals stand 5 pixels off its right and lower edges.
// mouseMoveEvent() and mouseReleaseEvent() repeat these offsets, so they must change together.
void VexaConfmatWidget::paintEvent(QPaintEvent *event)
{
    if (m_counts.empty())
        return;
    QPainter p(this);
    p.fillRect(event->rect(), m_backgroundColor);
    p.setFont(m_font);
    const int s = m_cell, n = m_n, m = m_m;
    const bool rates = m_showNormalized;
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignTop;
    // drawRect() paints one pixel beyond the width and height it is given, hence the -1 that keeps
    // the border inside the cell.
    auto cell = [&](const QRect &r, const QColor &fill, const QColor &text, const QString &label) {
        p.fillRect(r, fill);
        p.setPen(Qt::black);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.setPen(text);
        p.drawText(r, Qt::AlignCenter, label);
    };

    p.setPen(m_textColor);
    for (int c = 0; c < m; ++c) {
        p.drawText(QRect(100 + c * s, 5, s, 20), Qt::AlignCenter, QString::number(c + 1));
        p.drawText(QRect(100 + c * s, 10, s, 50), Qt::AlignCenter, m_displayNames.value(c).left(7));
    }
    for (int r = 0; r < n; ++r) {
        p.setPen(m_textColor);
        p.drawText(QRect(5, 55 + r * s, 100, s), left,
                   QStringLiteral("%1: %2").arg(r + 1).arg(m_displayNames.value(r)));
        const int k = dataIndex(r);
        for (int c = 0; c < m; ++c) {
            const QRect box(100 + c * s, 50 + r * s, s, s);
            const int d = dataIndex(c);
            if (k < 0 || d < 0) {
                cell(box, kGrey, Qt::black, QString());
                continue;
            }
            const float v = rate(k, d);
            const bool diagonal = k == d;
            QColor fill = kGrey, text = Qt::black;
            if (v != -1.0f) {
                // An off-diagonal 0.25 gives the fill (255, 191, 191) with red text; from 0.05
                // down to just above 0 the text stays black.
                const int g = fade(v);
                fill = diagonal ? QColor(g, 255, g) : QColor(255, g, g);
                if (v == 0.0f)
                    text = Qt::green;
                else if (!diagonal && v >= 0.05f)
                    text = g < 128 ? Qt::white : Qt::red;
            }
            const QString label =
                rates ? (v == -1.0f ? QStringLiteral("---") : fixed3(double(v))) : general(double(count(k, d)));
            cell(box, fill, text, label);
        }
        const QRect errorBox(105 + m * s, 50 + r * s, s, s);
        if (k < 0) {
            cell(errorBox, Qt::white, Qt::black, QString());
        } else if (rates) {
            const float e = classError(k);
            QColor fill = Qt::white, text = Qt::black;
            if (e == 0.0f) {
                text = Qt::green;
            } else if (e >= 0.05f) {
                const int g = fade(e);
                fill = QColor(255, g, g);
                text = g < 128 ? Qt::white : Qt::red;
            }
            cell(errorBox, fill, text, fixed3(double(e)));
        } else {
            cell(errorBox, Qt::white, Qt::black, general(double(m_trueCounts[size_t(k)])));
        }
    }
    p.setPen(m_textColor);
    p.drawText(QRect(105 + m * s, 5, 3 * s, 50), left,
               rates ? QStringLiteral("Class error") : QStringLiteral("True sample\ncount"));
    for (int c = 0; c < m; ++c) {
        const int d = dataIndex(c);
        QString label;
        if (d >= 0)
            label =
                rates ? QString::asprintf("%1.2f", double(precision(d))) : general(double(m_decisionCounts[size_t(d)]));
        cell(QRect(100 + c * s, 55 + n * s, s, s), Qt::white, Qt::blue, label);
    }
    p.setPen(m_textColor);
    p.drawText(QRect(5, 55 + n * s, 100, s), left,
               rates ? QStringLiteral("Precision") : QStringLiteral("Decision\ncount"));
    // The corner cell sums up the whole matrix, as the mean class error or the sample total
    // depending on the mode.
    cell(QRect(105 + m * s, 55 + n * s, s, s), Qt::white, Qt::blue,
         rates ? fixed3(double(m_meanClassError)) : general(double(m_total)));
    p.setPen(m_textColor);
    p.drawText(QRect(110 + (m + 1) * s, 55 + n * s, 100, s), left,
               rates ? QStringLiteral("Mean class\nerror") : QStringLiteral("Total sample\ncount"));

    // Drawn after the cells, whose fills would otherwise cover the markers and thresholds.
    if (m_roc && !m_roc->constraints.isEmpty()) {
        p.setFont(m_smallFont);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < m; ++c) {
                if (dataIndex(r) < 0 || dataIndex(c) < 0)
                    continue;
                // Constraints are looked up by display names and not by index, so they follow a
                // class when the display order changes.
                const VexaROCConstrain *constraint =
                    m_roc->constraint(VexaROC::constraintKey(m_displayNames.value(r), m_displayNames.value(c)));
                if (!constraint)
                    continue;
                const int x = 100 + c * s, y = 50 + r * s;
                p.fillRect(QRect(x, y, 8, 8), constraint->enabled ? Qt::green : Qt::red);
                p.setPen(kThresholdText);
                // The diagonal is a lower bound on the rate, the other cells are upper bounds: 0.9
                // reads ">=0.900" on it and "<=0.900" elsewhere.
                const QString format = r == c ? QStringLiteral(">=%1.3f") : QStringLiteral("<=%1.3f");
                p.drawText(QRect(x, y + 28, s, s - 28), Qt::AlignCenter,
                           QString::asprintf(format.toLatin1().constData(), double(constraint->threshold)));
            }
        p.setFont(m_font);
    }

    if (highlightEnabled) {
        QRect frame;
        // The corner sets both total flags, so it has to be tested before the branches that look
        // at one of them.
        if (m_hoverCell && m_hoverRow >= 0 && m_hoverColumn >= 0)
            frame = QRect(100 + m_hoverColumn * s, 50 + m_hoverRow * s, s, s);
        else if (m_hoverClassError && m_hoverDecisionTotal)
            frame = QRect(105 + m * s, 55 + n * s, s, s);
        else if (m_hoverClassError && m_hoverRow >= 0)
            frame = QRect(105 + m * s, 50 + m_hoverRow * s, s, s);
        else if (m_hoverDecisionTotal && m_hoverColumn >= 0)
            frame = QRect(100 + m_hoverColumn * s, 55 + n * s, s, s);
        if (!frame.isNull()) {
            p.setPen(QPen(Qt::blue, 3));
            p.setBrush(QBrush(Qt::blue, Qt::BDiagPattern));
            p.drawRect(frame);
        }
    }
}

// Finds the hovered part from the layout of paintEvent(). With three classes and 60 pixel cells
// the pointer at (230, 120) becomes x = 130, y = 70, which is column 2, row 1. The 5 pixel gap
// before the totals belongs to nothing.
void VexaConfmatWidget::mouseMoveEvent(QMouseEvent *event)
{
    const int x = event->pos().x() - 100, y = event->pos().y() - 50;
    const int s = m_cell, N = m_n * s;
    // Only the flags are reset; row and column keep their last values, so they mean a cell only
    // while m_hoverCell is set.
    m_hoverCell = m_hoverClassError = m_hoverDecisionTotal = false;
    if (s > 0) {
        if (x >= 0 && x < N && y >= 0 && y < N) {
            m_hoverCell = true;
            m_hoverRow = y / s;
            m_hoverColumn = x / s;
        } else if (x - N - 5 >= 0 && x - N - 5 < s && y >= 0 && y < N) {
            m_hoverClassError = true;
            m_hoverRow = y / s;
        } else if (x >= 0 && x < N && y - N - 5 >= 0 && y - N - 5 < s) {
            m_hoverDecisionTotal = true;
            m_hoverColumn = x / s;
        } else if (x - N - 5 >= 0 && x - N - 5 < s && y - N - 5 >= 0 && y - N - 5 < s) {
            m_hoverClassError = m_hoverDecisionTotal = true;
            m_hoverRow = m_hoverColumn = 0;
        }
    }
    if (highlightEnabled && (m_hoverCell || m_hoverClassError || m_hoverDecisionTotal)) {
        repaint();
        emit highlightSamples();
    }
}

// Applies the constraints and picks an operating point again. When none is left (current below 0)
// it beeps, runs undo and selects once more, returning false. undo must restore the constraints
// themselves, and m_roc must be set, which is not tested here.
bool VexaConfmatWidget::reselect(const std::function<void()> &undo)
{
    m_roc->applyConstraints();
    m_roc->chooseBestOperatingPoint();
    if (m_roc->current >= 0)
        return true;
    if (beep)
        beep();
    undo();
    m_roc->applyConstraints();
    m_roc->chooseBestOperatingPoint();
    return false;
}

void VexaConfmatWidget::wheelEvent(QWheelEvent *event)
{
    event->accept();
    int k = -1, d = -1;
    if (!editable() || !hoveredCell(&k, &d))
        return;
    // Qt reports 120 units for one notch of a common wheel.
    const int steps = event->angleDelta().y() / 120;
    if (!(event->modifiers() & Qt::ControlModifier)) {
        const size_t at = size_t(d) * size_t(m_n) + size_t(k);
        if (at >= m_costs.size())
            return;
        // Turning up raises a cost on the diagonal and lowers it elsewhere.
        const float delta = k == d ? float(steps) * 0.05f : -float(steps) * 0.05f;
        const float old = m_costs[at];
        // One notch up takes 2.0 to 2.1 on the diagonal and to 1.9 elsewhere. A cost of 0 takes
        // the step itself, as scaling could never move it.
        const float value = old == 0.0f ? delta : old * (1.0f + delta);
        m_costs[at] = value;
        emit costUpdated(k, d, value);
        return;
    }
    VexaROCConstrain *constraint = m_roc->constraint(VexaROC::constraintKey(currentClassName(), currentDecisionName()));
    if (!constraint)
        return;
    const float old = constraint->threshold;
    // One event moves the threshold by 0.01 however many notches it carries, and the value stays
    // within 0..1.
    constraint->threshold = steps < 0 ? std::max(0.0f, old - 0.01f) : std::min(1.0f, old + 0.01f);
    // A disabled constraint only shows its new number; the operating point is not chosen again.
    if (!constraint->enabled) {
        repaint();
        return;
    }
    reselect([constraint, old] { constraint->threshold = old; });
    repaint();
    emit curopUpdated(m_roc);
    emit opPointUpdated();
}

// Toggles the constraint of the hovered cell. A new one takes the cell's current rate as its
// threshold, so it starts at the limit that the present operating point just meets.
void VexaConfmatWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
    int k = -1, d = -1;
    if (!editable() || event->button() != Qt::LeftButton || !hoveredCell(&k, &d) || m_rates.empty())
        return;
    const QString className = currentClassName(), decisionName = currentDecisionName();
    if (m_roc->hasConstraint(className, decisionName))
        m_roc->removeConstraint(className, decisionName);
    else
        m_roc->setConstraint(className, decisionName, rate(k, d));
    // repaint() draws at once, so the change is visible before the selection runs; the second call
    // shows the outcome, including an undo.
    repaint();
    VexaROC *roc = m_roc;
    reselect([roc, className, decisionName] { roc->removeConstraint(className, decisionName); });
    repaint();
    emit opPointUpdated();
}

void VexaConfmatWidget::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    int k = -1, d = -1;
    if (!editable() || !hoveredCell(&k, &d))
        return;
    // Measures from the corner of the hovered cell, since only a release on the 8 pixel marker
    // drawn there switches the constraint on or off.
    const int dx = event->pos().x() - 100 - m_hoverColumn * m_cell;
    const int dy = event->pos().y() - 50 - m_hoverRow * m_cell;
    if (dx < 0 || dx > 8 || dy < 0 || dy > 8)
        return;
    VexaROCConstrain *constraint = m_roc->constraint(VexaROC::constraintKey(currentClassName(), currentDecisionName()));
    if (!constraint)
        return;
    constraint->enabled = !constraint->enabled;
    repaint();
    // Flipping the flag again is its own undo.
    reselect([constraint] { constraint->enabled = !constraint->enabled; });
    repaint();
    emit opPointUpdated();
}

void VexaConfmatWidget::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press keeps Qt from passing it on to the parent widget.
    event->accept();
}

// Builds tab-separated text in display order, with the same totals as the painted matrix. A 2 x 2
// row reads "1:A", 8, 2, 10 with tabs between.
QString VexaConfmatWidget::confmatText() const
{
    if (m_counts.empty() || m_rates.empty())
        return QString();
    const bool rates = m_showNormalized;
    QString text = QStringLiteral("\tDecisions\n");
    for (int c = 0; c < m_m; ++c)
        text += QStringLiteral("\t%1:%2").arg(c + 1).arg(m_displayNames.value(c));
    text += rates ? QStringLiteral("\tClass error\n") : QStringLiteral("\tTrue sample count\n");
    for (int r = 0; r < m_n; ++r) {
        const int k = dataIndex(r);
        text += QStringLiteral("%1:%2").arg(r + 1).arg(m_displayNames.value(r));
        for (int c = 0; c < m_m; ++c) {
            const int d = dataIndex(c);
            text += QLatin1Char('\t');
            // An unmapped position leaves an empty field, so the columns stay aligned. A rate
            // without samples is written as -1 here, not as dashes.
            if (k >= 0 && d >= 0)
                text += general(double(rates ? rate(k, d) : count(k, d)));
        }
        QString tail;
        if (k >= 0)
            tail = general(double(rates ? classError(k) : m_trueCounts[size_t(k)]));
        text += QStringLiteral("\t%1\n").arg(tail);
    }
    // The tab before each field leaves the name column of this last row empty.
    for (int c = 0; c < m_m; ++c) {
        const int d = dataIndex(c);
        text += QLatin1Char('\t');
        if (d >= 0)
            text += general(double(rates ? precision(d) : m_decisionCounts[size_t(d)]));
    }
    if (rates)
        text += QStringLiteral("\t%1\tMean error").arg(general(double(m_meanClassError)));
    else
        text += QStringLiteral("\t%1\tTotal sample count").arg(m_total);
    return text;
}
