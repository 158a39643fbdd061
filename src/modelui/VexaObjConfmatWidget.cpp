/*
 * Draws a table of region and object counts, names the field under the mouse in words and writes
 * the same table as tab-separated text. The counts arrive as one flat array, which setObjConfmat
 * copies; painting, hovering and text export each work out indices into that copy with the same
 * formulas, so a change of layout must be made in all of them. Cell size follows from the font,
 * and the widget's minimum size from cell size and class count. The mouse handler records what is
 * hovered, and hoverText turns that record into a sentence later.
 */
#include "modelui/VexaObjConfmatWidget.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

VexaObjConfmatWidget::VexaObjConfmatWidget(QWidget *parent) : QWidget(parent)
{
    // These colours match setDark(true). The font size comes last because it measures the cell and
    // sets the first minimum size.
    m_textColor = Qt::white;
    m_backgroundColor = palette().color(QPalette::Base);
    setMouseTracking(true);
    setFontSize(9);
}

void VexaObjConfmatWidget::applyMinimumSize()
{
    // Margins hold the row labels and column heads around n + 3 cells each way. With 3 classes and
    // 50 pixel cells the size is 6 * 50 + 190 = 490 by 6 * 50 + 75 = 375. imageSize() reports this
    // same minimum.
    if (m_n == 0)
        setMinimumSize(400, 400);
    else
        setMinimumSize((m_n + 3) * m_cell + 190, (m_n + 3) * m_cell + 75);
}

void VexaObjConfmatWidget::setObjConfmat(int classCount, const int *counts, const QStringList &classNames,
                                         int imageCount)
{
    // No classes or no counts means an empty widget. Otherwise counts must hold
    // countSize(classCount) ints, since that many are copied below.
    if (classCount <= 0 || !counts) {
        clear();
        return;
    }
    // With an unchanged class count the buffer already has the right length and is overwritten in
    // place; clear() sets m_n to 0, so the next call allocates again.
    if (classCount != m_n)
        m_counts.assign(size_t(countSize(classCount)), 0);
    m_n = classCount;
    std::copy(counts, counts + countSize(classCount), m_counts.begin());
    m_classNames = classNames;
    m_imageCount = imageCount;
    applyMinimumSize();
}

void VexaObjConfmatWidget::clear()
{
    // The class count must be zero before setFontSize runs, because that call recomputes the
    // minimum size and would otherwise keep the size of the old table instead of 400 by 400.
    m_n = 0;
    m_imageCount = 0;
    m_counts.clear();
    m_hover = Hover::None;
    setFontSize(m_fontSize);
    m_classNames.clear();
    update();
}

void VexaObjConfmatWidget::setDark(bool dark)
{
    m_textColor = dark ? QColor(Qt::white) : QColor(Qt::black);
    m_backgroundColor = dark ? palette().color(QPalette::Base) : QColor(Qt::white);
    repaint();
}

void VexaObjConfmatWidget::setFontSize(int pointSize)
{
    // The requested size is stored as given, while the font gets at least 1 point because Qt
    // rejects sizes of zero or less. A cell is 1.2 times the width of "100.000", cut to whole
    // pixels: 40 pixels of text give 48.
    m_fontSize = pointSize;
    m_font = font();
    m_font.setPointSize(std::max(1, pointSize));
    m_cell = int(1.2 * QFontMetrics(m_font).horizontalAdvance(QStringLiteral("100.000")));
    applyMinimumSize();
    repaint();
}

void VexaObjConfmatWidget::paintEvent(QPaintEvent *event)
{
    if (!hasData())
        return;
    QPainter p(this);
    p.fillRect(event->rect(), m_backgroundColor);
    p.setFont(m_font);
    // B is the index of the first decision row, after n region rows of n + 3 counts. For 2 classes
    // B is 10, the decision rows start at 10, 14 and 18, and the array ends at 22.
    const int s = m_cell, n = m_n, B = n * (n + 3);
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignTop;
    // Fills and frames a cell; the rectangle shrinks by one because drawRect reaches a pixel past
    // the right and bottom edges. The pen keeps the frame colour, which later text inherits unless
    // it is set again.
    auto box = [&](const QRect &r, const QColor &fill, const QColor &frame) {
        p.fillRect(r, fill);
        p.setPen(frame);
        p.drawRect(r.adjusted(0, 0, -1, -1));
    };

    p.setPen(m_textColor);
    for (int c = 0; c < n; ++c) {
        p.drawText(QRect(100 + c * s, 5, s, 20), Qt::AlignCenter, QString::number(c + 1));
        p.drawText(QRect(100 + c * s, 10, s, 50), Qt::AlignCenter, m_classNames.value(c).left(7));
    }
    p.drawText(QRect(105 + n * s + s / 2, 5, 2 * s, 20), Qt::AlignCenter, QStringLiteral("labeled regions"));
    const QString summaryHeads[3] = {QStringLiteral("found"), QStringLiteral("not-found"), QStringLiteral("total")};
    for (int j = 0; j < 3; ++j)
        p.drawText(QRect(105 + (n + j) * s, 10, s, 50), Qt::AlignCenter, summaryHeads[j]);

    for (int r = 0; r < n; ++r) {
        p.setPen(m_textColor);
        p.drawText(QRect(5, 55 + r * s, 100, s), left, QStringLiteral("%1: %2").arg(r + 1).arg(m_classNames.value(r)));
        // The found count of the row is the divisor for its colours, so a cell shows the share of
        // found regions and not of all labelled ones.
        const int found = at(r * (n + 3) + n);
        for (int c = 0; c < n; ++c) {
            const QRect cell(100 + c * s, 50 + r * s, s, s);
            const int k = at(r * (n + 3) + c);
            const float v = float(k) / float(found);
            QColor text;
            // 0 / 0 gives NaN: nothing of this class was found, so there is no rate and the cell
            // turns black. A positive count over zero gives infinity, which the clamp below draws
            // as a full rate.
            if (k == 0 && std::isnan(v)) {
                box(cell, Qt::black, Qt::white);
                text = Qt::white;
            } else {
                // More matches than found regions would be a fault of the counts; they are drawn as full rates.
                const int g = int((1.0f - std::min(1.0f, std::max(0.0f, v))) * 255.0f);
                // A rate of 0.25 gives g = 191: light green on the diagonal, light red with a
                // black frame elsewhere. At 0.75 g is 63, so an off-diagonal cell is strong red
                // and needs a white frame and text.
                const bool diagonal = c == r;
                const QColor frame = diagonal || g > 128 ? QColor(Qt::black) : QColor(Qt::white);
                box(cell, diagonal ? QColor(g, 255, g) : QColor(255, g, g), frame);
                text = frame;
                if (v == 0.0f)
                    text = Qt::green;
                else if (!diagonal && v >= 0.05f)
                    text = g < 128 ? Qt::white : Qt::red;
            }
            p.setPen(text);
            p.drawText(cell, Qt::AlignCenter, QString::number(k));
        }
        for (int j = 0; j < 3; ++j) {
            const QRect cell(105 + (n + j) * s, 50 + r * s, s, s);
            box(cell, Qt::white, Qt::black);
            p.drawText(cell, Qt::AlignCenter, QString::number(at(r * (n + 3) + n + j)));
        }
    }

    const QString decisionLabels[3] = {QStringLiteral("decisions\nmatched"), QStringLiteral("decisions\nnot-matched"),
                                       QStringLiteral("total\ndecisions")};
    for (int j = 0; j < 3; ++j) {
        for (int c = 0; c < n; ++c) {
            const QRect cell(100 + c * s, 55 + (n + j) * s, s, s);
            box(cell, Qt::white, Qt::black);
            p.setPen(j < 2 ? Qt::blue : Qt::black);
            p.drawText(cell, Qt::AlignCenter, QString::number(at(B + j * (n + 2) + c)));
        }
        p.setPen(m_textColor);
        p.drawText(QRect(5, 55 + (n + j) * s, 100, s), left, decisionLabels[j]);
    }

    // Each diagonal corner cell carries two totals: decided objects towards the lower left and
    // labelled regions towards the upper right. The other six corner positions stay empty.
    const int k = 2 * s / 5;
    for (int j = 0; j < 3; ++j) {
        const QRect cell(105 + (n + j) * s, 55 + (n + j) * s, s, s);
        box(cell, Qt::white, j == 0 ? m_textColor : QColor(Qt::black));
        p.setPen(Qt::black);
        const int objects = B + j * (n + 2) + n;
        p.drawText(QRect(cell.x() - k, cell.y() + k, s + k, s - k), Qt::AlignCenter, QString::number(at(objects)));
        p.drawText(cell.translated(k, -k), Qt::AlignCenter, QString::number(at(objects + 1)));
    }
    // Drawn last, over the filled cells, so that one line in the background colour splits all
    // three corner cells between their two figures.
    p.setPen(m_backgroundColor);
    p.drawLine(105 + n * s, 55 + n * s, 105 + (n + 3) * s, 55 + (n + 3) * s);
}

void VexaObjConfmatWidget::mouseMoveEvent(QMouseEvent *event)
{
    const int s = m_cell, n = m_n, N = n * s, B = n * (n + 3);
    // Coordinates are taken relative to the matrix origin at (100, 50) that paintEvent uses; f and
    // g start at the summary blocks, 5 pixels beyond the matrix. These offsets must change
    // together with the painting. With 50 pixel cells and 2 classes, the position (160, 110) gives
    // row 1, column 1 and field 5 * 1 + 1 = 6.
    const int x = event->pos().x() - 100, y = event->pos().y() - 50;
    const int f = x - N - 5, g = y - N - 5;
    m_hover = Hover::None;
    m_hoverRow = m_hoverColumn = m_hoverSummaryColumn = m_hoverSummaryRow = m_hoverCornerCell = -1;
    m_hoverRegionsSide = false;
    if (s <= 0 || n <= 0)
        return;
    int field = -1;
    if (x >= 0 && x < N && y >= 0 && y < N) {
        m_hover = Hover::Cell;
        m_hoverRow = y / s;
        m_hoverColumn = x / s;
        field = (n + 3) * m_hoverRow + m_hoverColumn;
    } else if (f >= 0 && f < 3 * s && y >= 0 && y < N) {
        m_hover = Hover::RegionSummary;
        m_hoverRow = y / s;
        m_hoverSummaryColumn = f / s;
        field = n + (n + 3) * m_hoverRow + m_hoverSummaryColumn;
    } else if (x >= 0 && x < N && g >= 0 && g < 3 * s) {
        m_hover = Hover::DecisionSummary;
        m_hoverColumn = x / s;
        m_hoverSummaryRow = g / s;
        field = m_hoverColumn + B + m_hoverSummaryRow * (n + 2);
    } else if (f >= 0 && f < 3 * s && g >= 0 && g < 3 * s && y > N) {
        m_hover = Hover::Corner;
        const int a = f / s, b = g / s;
        // Off the diagonal the corner holds no figure, so the cell index stays -1, hoverText
        // returns an empty string and no signal is sent. On it, f >= g picks the regions' half
        // above the split line, ties included.
        if (a == b) {
            m_hoverCornerCell = a;
            m_hoverRegionsSide = !(f < g);
            field = B + a * (n + 2) + n + (m_hoverRegionsSide ? 1 : 0);
        }
    }
    if (field >= 0 && hasData())
        emit objConfmatHoverOverField(field, at(field), m_hoverRow, m_hoverColumn);
}

QString VexaObjConfmatWidget::hoverText() const
{
    // A row or column of -1 yields an empty name from value(), so the fields that do not apply to
    // the hovered block need no check.
    const QString R = m_classNames.value(m_hoverRow), C = m_classNames.value(m_hoverColumn);
    switch (m_hover) {
    case Hover::Cell:
        return QStringLiteral("Ground-truth %1 regions classified as %2").arg(R, C);
    case Hover::RegionSummary: {
        // The first letter is left off so that one tail serves both "Ground-truth ..." and "All
        // ground-truth ...".
        const QString base = QStringLiteral("round-truth %1 regions ").arg(R);
        if (m_hoverSummaryColumn == 0)
            return QLatin1Char('G') + base + QStringLiteral("found by the classifier.");
        if (m_hoverSummaryColumn == 1)
            return QLatin1Char('G') + base + QStringLiteral("not-found by the classifier.");
        return QStringLiteral("All g") + base;
    }
    case Hover::DecisionSummary: {
        const QString base = QStringLiteral("lassifier %1 decisions").arg(C);
        if (m_hoverSummaryRow == 0)
            return QLatin1Char('C') + base + QStringLiteral(" matched to ground-truth regions.");
        if (m_hoverSummaryRow == 1)
            return QLatin1Char('C') + base + QStringLiteral(" not matched to ground-truth regions.");
        return QStringLiteral("All c") + base;
    }
    case Hover::Corner:
        switch (m_hoverCornerCell) {
        case 0:
            return m_hoverRegionsSide ? QStringLiteral("All ground-truth regions found.")
                                      : QStringLiteral("All decisions matched to ground-truth regions.");
        case 1:
            return m_hoverRegionsSide ? QStringLiteral("All ground-truth regions not-found.")
                                      : QStringLiteral("All decisions not matched to ground-truth regions.");
        case 2:
            return m_hoverRegionsSide ? QStringLiteral("All ground-truth regions.")
                                      : QStringLiteral("All classifier decisions.");
        default:
            return QString();
        }
    case Hover::None:
        break;
    }
    return QString();
}

QString VexaObjConfmatWidget::confmatText() const
{
    if (!hasData())
        return QString();
    const int n = m_n, B = n * (n + 3);
    // The n tabs after "Decisions" put "Labeled regions" above the Found column, since the row
    // label takes the first column and the decisions take the next n.
    QString text = QStringLiteral("\tDecisions") + QString(n, QLatin1Char('\t')) + QStringLiteral("Labeled regions\n");
    for (int c = 0; c < n; ++c)
        text += QStringLiteral("\t%1:%2").arg(c + 1).arg(m_classNames.value(c));
    text += QStringLiteral("\tFound\tNot-found\tTotal\n");
    for (int r = 0; r < n; ++r) {
        text += QStringLiteral("%1:%2").arg(r + 1).arg(m_classNames.value(r));
        for (int c = 0; c < n + 3; ++c)
            text += QStringLiteral("\t%1").arg(at(r * (n + 3) + c));
        text += QLatin1Char('\n');
    }
    const QString heads[3] = {QStringLiteral("Decisions matched"), QStringLiteral("Decisions not-matched"),
                              QStringLiteral("Total decisions")};
    for (int j = 0; j < 3; ++j) {
        const int row = B + j * (n + 2);
        text += heads[j];
        for (int c = 0; c < n; ++c)
            text += QStringLiteral("\t%1").arg(at(row + c));
        // The j + 1 tabs move the pair one column further right per row, which repeats the
        // diagonal of the painted corner. The pair reads objects/regions.
        text += QString(j + 1, QLatin1Char('\t')) + QStringLiteral("%1/%2\n").arg(at(row + n)).arg(at(row + n + 1));
    }
    return text;
}
