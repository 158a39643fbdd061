/*
 * Draws benchmark points in one of two scatter styles, depending on whether their dropped frames
 * stay within the tolerated number. The validity list is matched to the points by index, so it
 * must be filled in the order of the plotted data.
 */
#include "tools/VexaBenchmarkPlots.h"

#include <cmath>

void BoolScatterBase::setValidity(const QVector<int32_t> &dropped)
{
    // Judged against tolerated as it is now, so a later change of tolerated needs a new call. With
    // tolerated 2, drops of 0, 2 and 3 give true, true, false.
    validity.clear();
    for (int32_t d : dropped)
        addValidity(d);
}

const QCPScatterStyle &BoolScatterBase::styleFor(int index, const QCPScatterStyle &plottable) const
{
    // Points past the end of the list count as valid.
    const bool valid = index >= validity.size() || validity[index];
    const QCPScatterStyle &chosen = valid ? validStyle : invalidStyle;
    return chosen.shape() == QCPScatterStyle::ssNone ? plottable : chosen;
}

void BoolScatterGraph::drawScatterPlot(QCPPainter *painter, const QVector<QPointF> &scatters,
                                       const QCPScatterStyle &style) const
{
    applyScattersAntialiasingHint(painter);
    for (int i = 0; i < scatters.size(); ++i) {
        const QCPScatterStyle &s = styleFor(i, style);
        s.applyTo(painter, pen());
        s.drawShape(painter, scatters.at(i).x(), scatters.at(i).y());
    }
}

void BoolScatterCurve::drawScatterPlot(QCPPainter *painter, const QVector<QPointF> &points,
                                       const QCPScatterStyle &style) const
{
    applyScattersAntialiasingHint(painter);
    // Entries without a value are not drawn, so the i-th point drawn belongs to the i-th entry with a number.
    int entry = 0;
    const int entries = dataCount();
    for (int i = 0; i < points.size(); ++i) {
        // For values 5, NaN, 7 the second point drawn skips entry 1 and takes the validity of
        // entry 2.
        while (entry < entries && std::isnan((mDataContainer->constBegin() + entry)->value))
            ++entry;
        const QCPScatterStyle &s = styleFor(entry, style);
        s.applyTo(painter, pen());
        s.drawShape(painter, points.at(i).x(), points.at(i).y());
        ++entry;
    }
}
