/*
 * Holds a list of color stops in a Qt gradient and turns it into 256-entry lookup tables, one for
 * each registered index range. Edits rewrite m_gradient first and render afterwards: each range is
 * painted onto a one-pixel-high strip, which is then read back into its table. While a color
 * override is being previewed, m_saved keeps the earlier stops and m_gradient holds the preview,
 * so tables show the preview while stops() still reports the earlier list. Maps can also be
 * written to and parsed from a short text form.
 */
#include "views/VexaColorMap.h"

#include <QBrush>
#include <QPainter>
#include <QRegularExpression>
#include <cmath>

namespace {

QColor opaque(const QColor &c)
{
    QColor out = c;
    if (out.isValid())
        out.setAlpha(255);
    return out;
}

struct BuiltInStop {
    double position;
    int r, g, b;
};

const BuiltInStop plasmaStops[] = {{0, 47, 0, 135},      {0.14, 98, 0, 164},   {0.29, 146, 0, 166},
                                   {0.43, 186, 47, 138}, {0.57, 216, 91, 105}, {0.71, 238, 137, 73},
                                   {0.86, 246, 189, 39}, {1, 228, 250, 21}};
const BuiltInStop viridisStops[] = {{0, 72, 0, 84},       {0.14, 79, 48, 127},  {0.29, 67, 91, 141},
                                    {0.43, 52, 127, 142}, {0.57, 34, 162, 135}, {0.71, 61, 195, 108},
                                    {0.86, 147, 219, 53}, {1, 243, 233, 28}};
const BuiltInStop grayStops[] = {{0, 0, 0, 0}, {1, 255, 255, 255}};

} // namespace

// Registers two ranges without rendering them, so their tables stay all zero and their strips
// black until the first render.
VexaColorMap::VexaColorMap(QObject *parent) : QObject(parent)
{
    addRange(3, 254);
    addRange(1, 255);
}

QGradientStops VexaColorMap::stops() const
{
    // A non-empty m_saved doubles as the flag that an override is active.
    return m_saved.isEmpty() ? m_gradient.stops() : m_saved;
}

QGradientStop VexaColorMap::stop(int i) const
{
    const QGradientStops s = stops();
    if (i < 0 || i >= s.size())
        return QGradientStop(0.0, QColor());
    return s.at(i);
}

int VexaColorMap::stopCount() const
{
    return stops().size();
}

double VexaColorMap::stopPosition(int i) const
{
    return stop(i).first;
}

QColor VexaColorMap::stopColor(int i) const
{
    return stop(i).second;
}

// Ignores duplicates and ranges outside 0 to 255. The table always has 256 entries, while the
// strip has one pixel per index in the range: 3 to 254 gives 252 pixels.
void VexaColorMap::addRange(int first, int last)
{
    const QPair<int, int> key(first, last);
    if (m_ranges.contains(key) || first < 0 || last > 255 || last < first)
        return;
    Range range;
    range.table = QVector<QRgb>(256, 0u);
    range.strip = QImage(last - first + 1, 1, QImage::Format_RGB888);
    range.strip.fill(Qt::black);
    m_ranges.insert(key, range);
    m_rangeOrder.append(key);
}

void VexaColorMap::renderOne(int first, int last, Range &range)
{
    const int n = last - first + 1;
    QLinearGradient g = m_gradient;
    g.setStart(0, 0);
    // The gradient axis is as long as the strip, so the full set of stops fits whatever the range
    // width.
    g.setFinalStop(n, 0);
    g.setSpread(QGradient::PadSpread);
    {
        // The inner scope ends painting before the pixels are read back.
        QPainter painter(&range.strip);
        painter.fillRect(QRect(0, 0, n, 1), QBrush(g));
    }
    // Strip pixel 0 lands at index first; for 3 to 254, pixel 251 lands at 254. Entries outside
    // the range stay 0, which is fully transparent.
    for (int i = 0; i < n; ++i)
        range.table[first + i] = range.strip.pixel(i, 0) | 0xFF000000u;
    emit colorTableChanged();
}

void VexaColorMap::renderAll()
{
    // colorTableChanged fires once per range, so a slot run for an early range can still find old
    // colors in later ones.
    for (const auto &key : qAsConst(m_rangeOrder))
        renderOne(key.first, key.second, m_ranges[key]);
}

void VexaColorMap::renderRange(int first, int last)
{
    // A negative bound means every range; an unregistered pair does nothing.
    if (first < 0 || last < 0) {
        renderAll();
        return;
    }
    const QPair<int, int> key(first, last);
    auto it = m_ranges.find(key);
    if (it != m_ranges.end())
        renderOne(first, last, it.value());
}

void VexaColorMap::colorTable(QVector<QRgb> &out, int first, int last) const
{
    auto it = m_ranges.constFind(QPair<int, int>(first, last));
    out = it != m_ranges.constEnd() ? it.value().table : QVector<QRgb>(256, 0u);
}

QImage VexaColorMap::rangeImage(int first, int last) const
{
    auto it = m_ranges.constFind(QPair<int, int>(first, last));
    return it != m_ranges.constEnd() ? it.value().strip : QImage();
}

// Replaces the gradient's stops with opaque copies but neither signals nor renders; callers do
// both.
void VexaColorMap::putStops(const QGradientStops &s)
{
    QGradientStops clean;
    clean.reserve(s.size());
    for (const auto &st : s)
        clean.append(QGradientStop(st.first, opaque(st.second)));
    m_gradient.setStops(clean);
}

void VexaColorMap::setStops(const QGradientStops &s)
{
    putStops(s);
    emit stopCountChanged(stopCount());
    renderAll();
}

void VexaColorMap::addStop(double position, const QColor &color)
{
    m_gradient.setColorAt(position, opaque(color));
    emit stopCountChanged(stopCount());
    renderAll();
}

void VexaColorMap::removeStop(int index)
{
    QGradientStops s = stops();
    if (index < 0 || index >= s.size())
        return;
    s.removeAt(index);
    setStops(s);
}

void VexaColorMap::setStopPosition(int index, double position)
{
    QGradientStops s = stops();
    if (index < 0 || index >= s.size())
        return;
    s[index].first = position;
    putStops(s);
    emit stopPositionChanged(index, position);
    renderAll();
}

void VexaColorMap::setStopColor(int index, const QColor &color)
{
    QGradientStops s = stops();
    if (index < 0 || index >= s.size())
        return;
    s[index].second = opaque(color);
    putStops(s);
    emit stopColorChanged(index, opaque(color));
    renderAll();
}

void VexaColorMap::setOverrideIndex(int from, int to)
{
    // A negative index cancels the preview and restores the saved stops.
    if (from < 0) {
        if (!m_saved.isEmpty()) {
            const QGradientStops saved = m_saved;
            setStops(saved);
            m_saved.clear();
        }
        return;
    }
    const int count = stopCount();
    if (from >= count || to < 0 || to >= count || !m_saved.isEmpty())
        return;
    // Saved before setStops runs, so stopCountChanged carries the original count during a preview.
    m_saved = m_gradient.stops();
    QGradientStops preview = m_saved;
    // The color is copied before the removal, which could shift index from. With stops A, B, C,
    // from 0 and to 1 leave B's color at A's position, then C.
    preview[from].second = m_saved.at(to).second;
    preview.removeAt(to);
    setStops(preview);
}

void VexaColorMap::applyOverride()
{
    // Cleared first so that the preview's own stop count is the one announced.
    m_saved.clear();
    setStops(m_gradient.stops());
}

void VexaColorMap::setBuiltIn(const QString &name)
{
    // Emptied because setColorAt adds to existing stops. An unknown name leaves none, and Qt then
    // falls back to black to white.
    m_gradient.setStops(QGradientStops());
    const BuiltInStop *table = nullptr;
    int n = 0;
    if (name == QLatin1String("gray")) {
        table = grayStops;
        n = int(sizeof(grayStops) / sizeof(grayStops[0]));
    } else if (name == QLatin1String("plasma")) {
        table = plasmaStops;
        n = int(sizeof(plasmaStops) / sizeof(plasmaStops[0]));
    } else if (name == QLatin1String("viridis")) {
        table = viridisStops;
        n = int(sizeof(viridisStops) / sizeof(viridisStops[0]));
    }
    for (int i = 0; i < n; ++i)
        m_gradient.setColorAt(table[i].position, QColor(table[i].r, table[i].g, table[i].b, 255));
    renderAll();
}

QString VexaColorMap::toString(const QString &name, const VexaColorMap *map)
{
    // Produces text such as "gray;0 0,0,0;1 255,255,255;", or just the name and a semicolon for a
    // null map.
    QString text = name + QLatin1Char(';');
    if (!map)
        return text;
    for (const auto &s : map->stops()) {
        text += QStringLiteral("%1 %2,%3,%4;")
                    .arg(QString::number(s.first, 'g', 6))
                    .arg(s.second.red())
                    .arg(s.second.green())
                    .arg(s.second.blue());
    }
    return text;
}

// On success returns the name and a parentless map that the caller must delete; on failure, an
// error message and a null pointer.
QPair<QString, VexaColorMap *> VexaColorMap::fromString(const QString &input)
{
    static const QRegularExpression whole(QStringLiteral("^([^;]+);([0-9\\.]+ [0-9]+,[0-9]+,[0-9]+;){2,}$"));
    static const QRegularExpression group(QStringLiteral("([0-9\\.]+) ([0-9]+),([0-9]+),([0-9]+);"));
    const QString text = input.trimmed();
    if (!whole.match(text).hasMatch())
        return qMakePair(QStringLiteral("Unable to parse invalid color map"), static_cast<VexaColorMap *>(nullptr));

    auto *map = new VexaColorMap;
    const int sep = text.indexOf(QLatin1Char(';'));
    // Starting at the separator keeps a name like "1 2,3,4" from being read as a stop.
    auto it = group.globalMatch(text, sep);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString posText = m.captured(1);
        bool ok = false;
        double pos = posText.toDouble(&ok);
        if (!ok)
            pos = 0.0;
        // Positions outside 0 to 1 or longer than five characters are skipped: "0.125" is kept,
        // "0.1234" is not.
        if (pos < 0.0 || pos > 1.0 || posText.size() > 5)
            continue;
        int comp[3];
        bool valid = true;
        for (int k = 0; k < 3; ++k) {
            comp[k] = m.captured(2 + k).toInt(&ok);
            if (!ok)
                comp[k] = 0;
            if (comp[k] > 255)
                valid = false;
        }
        map->addStop(pos, valid ? QColor(comp[0], comp[1], comp[2], 255) : QColor());
    }
    const QGradientStops s = map->stops();
    // Ends are compared in rounded thousandths, so ".9996" counts as 1 but "0.999" does not.
    if (s.isEmpty() || std::round(s.first().first * 1000.0) != 0.0 || std::round(s.last().first * 1000.0) != 1000.0) {
        delete map;
        return qMakePair(QStringLiteral("Missing start or stop value"), static_cast<VexaColorMap *>(nullptr));
    }
    return qMakePair(text.left(sep), map);
}
