#pragma once
// A colour map as gradient stops, rendered into 256-entry colour tables for the index ranges the views use
// (3..254 for visualisation results, 1..255 for regression results), with a preview of replacing an end stop and
// a one-line text form for the clipboard and the settings file.

#include <QColor>
#include <QGradientStops>
#include <QImage>
#include <QLinearGradient>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QRgb>
#include <QString>
#include <QVector>

class VexaColorMap : public QObject {
    Q_OBJECT
public:
    explicit VexaColorMap(QObject *parent = nullptr);

    // Queries on the effective stops (the saved stops while an override is active).
    QGradientStops stops() const;
    QGradientStop stop(int i) const;
    int stopCount() const;
    double stopPosition(int i) const;
    QColor stopColor(int i) const;

    // Registers a range without rendering it; a pair already registered is left alone.
    void addRange(int first, int last);
    // Renders one registered range; a negative first or last renders every range.
    void renderRange(int first, int last);
    // The 256-entry table of a registered range (256 zero entries for an unknown range).
    void colorTable(QVector<QRgb> &out, int first, int last) const;
    void colorTable(QVector<QRgb> *out, int first, int last) const { colorTable(*out, first, last); }
    QImage rangeImage(int first, int last) const;

    void setBuiltIn(const QString &name);

    // (name, new map without parent) on success, (error message, null) otherwise.
    static QPair<QString, VexaColorMap *> fromString(const QString &text);
    static QString toString(const QString &name, const VexaColorMap *map);

public slots:
    void setStops(const QGradientStops &stops);
    void addStop(double position, const QColor &color);
    void removeStop(int index);
    void setStopPosition(int index, double position);
    void setStopColor(int index, const QColor &color);
    void setOverrideIndex(int from, int to);
    void applyOverride();

signals:
    void stopCountChanged(int count);
    void stopPositionChanged(int index, double position);
    void stopColorChanged(int index, const QColor &color);
    void colorTableChanged();

private:
    struct Range {
        QVector<QRgb> table;
        QImage strip;
    };
    void renderOne(int first, int last, Range &range);
    void renderAll();
    void putStops(const QGradientStops &stops);

    QLinearGradient m_gradient;
    QGradientStops m_saved;
    QMap<QPair<int, int>, Range> m_ranges;
    QVector<QPair<int, int>> m_rangeOrder;
};
