#pragma once
// The two plottables of the benchmark plots that mark points whose dropped frames exceed the tolerated number.

#include <qcustomplot.h>

#include <QVector>

class BoolScatterBase {
public:
    // A point is valid when its dropped frames do not exceed the tolerated number.
    void addValidity(int dropped) { validity << (dropped <= tolerated); }
    void setValidity(const QVector<int32_t> &dropped);
    const QCPScatterStyle &styleFor(int index, const QCPScatterStyle &plottable) const;

    QVector<bool> validity;
    QCPScatterStyle validStyle, invalidStyle;
    int tolerated = 0;
};

class BoolScatterGraph : public QCPGraph, public BoolScatterBase {
public:
    BoolScatterGraph(QCPAxis *key, QCPAxis *value) : QCPGraph(key, value) {}

protected:
    void drawScatterPlot(QCPPainter *painter, const QVector<QPointF> &scatters,
                         const QCPScatterStyle &style) const override;
};

class BoolScatterCurve : public QCPCurve, public BoolScatterBase {
public:
    BoolScatterCurve(QCPAxis *key, QCPAxis *value) : QCPCurve(key, value) {}

protected:
    void drawScatterPlot(QCPPainter *painter, const QVector<QPointF> &points,
                         const QCPScatterStyle &style) const override;
};
