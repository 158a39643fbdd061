/*
 * Draws a colour map as a bar with handles for its stops and turns mouse and menu input into edits
 * of that map. The map holds the stops; the widget keeps the selected index, the drag state and
 * the handle polygons of the last paint, which the mouse handlers use for hit tests. A press
 * selects a stop, moves pass through moveCurrentStop and freePosition, which looks for an
 * unoccupied grid position, and the release ends the drag or applies a pending replacement. The
 * bars share one colour dialog, which writes to the bar whose selection last changed while it was
 * open.
 */
#include "views/ui/VexaColorMapEditWidget.h"

#include "views/VexaColorMap.h"

#include <QAction>
#include <QColorDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

QPointer<QColorDialog> VexaColorMapEditWidget::s_colorDialog;
VexaColorMapEditWidget *VexaColorMapEditWidget::s_colorDialogOwner = nullptr;

namespace {
constexpr double Step = 1.0 / VexaColorMapEditWidget::Resolution;
constexpr int Margin = 8;

// The topmost handle (the last drawn) under the point, or -1.
int topHandleAt(const QVector<QPolygonF> &handles, const QPointF &point)
{
    for (int i = handles.size() - 1; i >= 0; --i)
        if (handles[i].containsPoint(point, Qt::OddEvenFill))
            return i;
    return -1;
}
} // namespace

VexaColorMapEditWidget::VexaColorMapEditWidget(Source source, QWidget *parent) : QWidget(parent), m_source(source)
{
    // Tested by class name, so the dialog's header is not needed. Only the direct parent at
    // construction counts, and the flag must be set before buildMenus reads it.
    m_inDialog = parent && parent->inherits("VexaColorMapEditDialog");
    setMinimumSize(271, 48);
    buildMenus();
}

// Source(0) equals neither enumerator, so such a bar stands for no panel.
VexaColorMapEditWidget::VexaColorMapEditWidget(QWidget *parent) : VexaColorMapEditWidget(Source(0), parent) {}

VexaColorMapEditWidget::~VexaColorMapEditWidget()
{
    // The owner is a plain pointer that outlives the bar unless cleared here. The dialog may have
    // been opened by another bar and stay open, and its handlers test the pointer before they use
    // it.
    if (s_colorDialogOwner == this)
        s_colorDialogOwner = nullptr;
}

// The edit and remove actions sit in both menus, so their enabled state is shared and
// enableEntries has to set it before each popup.
void VexaColorMapEditWidget::buildMenus()
{
    m_menu = new QMenu(this);
    m_editColorAction = new QAction(tr("Edit stop color"), this);
    m_addStopAction = new QAction(tr("Add stop"), this);
    m_removeStopAction = new QAction(tr("Remove stop"), this);
    connect(m_editColorAction, &QAction::triggered, this, &VexaColorMapEditWidget::editStopColor);
    // The stop goes where the menu was opened, not where the entry was clicked, hence the x saved
    // by showContextMenu.
    connect(m_addStopAction, &QAction::triggered, this, [this] { addStop(positionAt(m_menuX)); });
    connect(m_removeStopAction, &QAction::triggered, this, [this] {
        // The box menu acts on the clicked handle, which the press already made current.
        removeStop();
    });
    m_menu->addAction(m_editColorAction);
    m_menu->addAction(m_addStopAction);
    m_menu->addAction(m_removeStopAction);
    m_menu->addSeparator();
    // Managed entries are collected in m_mapActions, which enableEntries greys out while the edit
    // dialog is visible or a stop colour is being chosen. Copying and saving stay available.
    auto mapAction = [this](const QString &text, void (VexaColorMapEditWidget::*signal)(), bool managed) {
        QAction *action = m_menu->addAction(text);
        connect(action, &QAction::triggered, this, signal);
        if (managed)
            m_mapActions << action;
        return action;
    };
    if (!m_inDialog)
        mapAction(tr("Edit color map"), &VexaColorMapEditWidget::editRequested, true);
    connect(m_menu->addAction(tr("Flip color map")), &QAction::triggered, this, &VexaColorMapEditWidget::flipStops);
    if (!m_inDialog) {
        mapAction(tr("Add color map"), &VexaColorMapEditWidget::addRequested, true);
        mapAction(tr("Remove color map"), &VexaColorMapEditWidget::removeRequested, true);
        mapAction(tr("Duplicate color map"), &VexaColorMapEditWidget::duplicateRequested, true);
        m_menu->addSeparator();
        mapAction(tr("Copy to clipboard"), &VexaColorMapEditWidget::copyRequested, false);
        mapAction(tr("Paste"), &VexaColorMapEditWidget::pasteRequested, true);
        m_menu->addSeparator();
        mapAction(tr("Save to settings"), &VexaColorMapEditWidget::saveRequested, false);
    }

    m_boxMenu = new QMenu(this);
    m_boxMenu->addAction(m_editColorAction);
    m_boxMenu->addAction(m_removeStopAction);
    m_boxMenu->addSeparator();
    m_selectNextAction = m_boxMenu->addAction(tr("Select next"));
    m_selectPreviousAction = m_boxMenu->addAction(tr("Select previous"));
    connect(m_selectNextAction, &QAction::triggered, this, [this] { setCurrentIndex(m_currentIndex + 1); });
    connect(m_selectPreviousAction, &QAction::triggered, this, [this] { setCurrentIndex(m_currentIndex - 1); });
}

bool VexaColorMapEditWidget::samePosition(double a, double b)
{
    // Comparing grid steps instead of doubles absorbs rounding noise: 0.3 and 0.3004 both give 300
    // and count as the same position.
    return qRound(Resolution * a) == qRound(Resolution * b);
}

bool VexaColorMapEditWidget::stopColorDialogOpen()
{
    return !s_colorDialog.isNull();
}

int VexaColorMapEditWidget::stopCount() const
{
    return m_map ? m_map->stopCount() : 0;
}

double VexaColorMapEditWidget::currentPosition() const
{
    return m_map && m_currentIndex < m_map->stopCount() ? m_map->stopPosition(m_currentIndex) : 0.0;
}

QColor VexaColorMapEditWidget::currentColor() const
{
    return m_map && m_currentIndex < m_map->stopCount() ? m_map->stopColor(m_currentIndex) : QColor();
}

bool VexaColorMapEditWidget::isInner(int index) const
{
    // The first and last stops are not inner: they can be neither moved nor removed, so the map
    // keeps its two ends.
    return index > 0 && index < stopCount() - 1;
}

double VexaColorMapEditWidget::positionAt(double x) const
{
    const double span = width() - 2 * Margin;
    // The result is not clamped. At a width of 271 the span is 255, so x = 8 gives 0 and x = 263
    // gives 1, while x = 0 gives -0.031; mouseMoveEvent relies on such values to notice a drag
    // past the ends.
    return qRound((x - Margin) / span * Resolution) / double(Resolution);
}

double VexaColorMapEditWidget::xOf(double position) const
{
    return (width() - 2 * Margin) * position + Margin;
}

// The first point is the tip, whose x stopAt reads as the stop's place on the bar. The current
// handle is larger: 12 wide and 16 high instead of 8 and 12.
QPolygonF VexaColorMapEditWidget::handle(double position, bool current) const
{
    const double x = xOf(position);
    const double y = height() + m_yOffset - 20;
    const double m = current ? 2 : 0;
    return QPolygonF({QPointF(x, y), QPointF(x + 4 + m, y + 4 + m), QPointF(x + 4 + m, y + 12 + 2 * m),
                      QPointF(x - 4 - m, y + 12 + 2 * m), QPointF(x - 4 - m, y + 4 + m), QPointF(x, y)});
}

int VexaColorMapEditWidget::stopAt(const QPointF &point) const
{
    const int n = m_handles.size();
    if (n == 0)
        return -1;
    // Beyond the outer tips the end stop is taken even when its handle is missed, so a press in
    // the margin still selects something.
    if (point.x() < m_handles.first().first().x())
        return 0;
    if (point.x() > m_handles.last().first().x())
        return n - 1;
    // The current handle is painted on top, so it wins over overlapping neighbours with a higher
    // index.
    if (m_currentIndex >= 0 && m_currentIndex < n && m_handles[m_currentIndex].containsPoint(point, Qt::OddEvenFill))
        return m_currentIndex;
    for (int i = n - 1; i >= 0; --i)
        if (m_handles[i].containsPoint(point, Qt::OddEvenFill))
            return i;
    return -1;
}

int VexaColorMapEditWidget::indexOfPosition(double position) const
{
    const QGradientStops stops = m_map ? m_map->stops() : QGradientStops();
    for (int i = 0; i < stops.size(); ++i)
        if (samePosition(stops[i].first, position))
            return i;
    return -1;
}

// Walks from the requested position to a free one, ignoring the stop at index exclude (-1 ignores
// none). A stop moved from 0.4 onto one at 0.7 lands past it at 0.701; coming from 0.9 it lands at
// 0.699. The map must be set, which the callers check.
double VexaColorMapEditWidget::freePosition(int exclude, double reference, double requested)
{
    const QGradientStops stops = m_map->stops();
    double b = requested;
    double step = 0.0;
    // Bounded: the grid holds 1001 positions and each pass moves one step towards a free one.
    for (int guard = 0; guard < 4 * Resolution; ++guard) {
        int e = -1;
        for (int i = 0; i < stops.size(); ++i) {
            if (i == exclude)
                continue;
            // A position outside 0 to 1 counts as occupied too, so the walk goes on until it is
            // back on the bar.
            if (b < 0 || b > 1 || samePosition(stops[i].first, b)) {
                e = i;
                break;
            }
        }
        if (e < 0)
            return b;
        if (step == 0.0) {
            // While a drag lasts, the first direction is kept. Otherwise a pointer resting on 0.7
            // would send the stop to 0.701 and on the next move, now coming from the right, to
            // 0.699, and so back and forth.
            if (m_dragging && m_nudge != 0.0) {
                step = m_nudge;
            } else {
                const double pe = stops[e].first;
                if ((reference >= pe && reference < 1) || e == 0)
                    step = -Step;
                else
                    step = Step;
                if (m_dragging)
                    m_nudge = step;
            }
        }
        b += step;
        // The walk turns round at the ends. A request for 0 with a stop already there goes to
        // -0.001, turns, passes 0 again and ends at 0.001.
        if (b < 0)
            step = Step;
        else if (b > 1)
            step = -Step;
    }
    return b;
}

// Negative and unchanged indexes are ignored, and one past the end wraps to 0. The index is stored
// before the signals go out, so receivers already read the new stop.
void VexaColorMapEditWidget::setCurrentIndex(int newIndex)
{
    if (newIndex < 0 || newIndex == m_currentIndex || !m_map)
        return;
    if (newIndex >= m_map->stopCount())
        newIndex = 0;
    m_currentIndex = newIndex;
    emit currentStopIndexChanged(m_currentIndex);
    emit currentStopPositionChanged(currentPosition());
    emit currentStopColorChanged(currentColor());
    if (s_colorDialog) {
        // An open colour dialog is handed over to the newly selected stop. Its present colour
        // becomes the one a cancel restores, and the signals are blocked so that loading it is not
        // taken for a user's choice.
        m_savedColor = currentColor();
        s_colorDialogOwner = this;
        const QSignalBlocker block(s_colorDialog.data());
        s_colorDialog->setCurrentColor(m_savedColor);
    }
    update();
}

void VexaColorMapEditWidget::setCurrentPosition(double newPosition)
{
    if (!m_map || !isInner(m_currentIndex))
        return;
    moveCurrentStop(newPosition);
}

// The selection has to stay with the stop while it passes its neighbours, so the stop is looked up
// again by its position after the move.
void VexaColorMapEditWidget::moveCurrentStop(double requested)
{
    const double free = freePosition(m_currentIndex, currentPosition(), requested);
    m_map->setStopPosition(m_currentIndex, free);
    // Once the requested position itself is free, the next collision may choose its direction
    // anew.
    if (m_dragging && samePosition(free, requested))
        m_nudge = 0.0;
    // The map keeps its stops sorted, so the moved stop may now sit at another index.
    const int found = indexOfPosition(free);
    if (found >= 0 && found != m_currentIndex) {
        m_currentIndex = found;
        emit currentStopIndexChanged(m_currentIndex);
    }
    update();
}

void VexaColorMapEditWidget::setCurrentColor(QColor newColor)
{
    if (m_map)
        m_map->setStopColor(m_currentIndex, newColor);
    update();
}

// Unlike setCurrentIndex this emits nothing, checks no range and leaves an open colour dialog with
// its stop.
void VexaColorMapEditWidget::setCurrentIndexDirectly(int newIndex)
{
    m_currentIndex = newIndex;
    update();
}

// Marks the end stop that the dragged stop would replace, or -1 for none. The map is told at once,
// but the replacement is applied only when the button is released.
void VexaColorMapEditWidget::setReplaceIndex(int newIndex)
{
    if (newIndex == m_replaceIndex)
        return;
    m_replaceIndex = newIndex;
    if (m_map)
        m_map->setOverrideIndex(newIndex, m_currentIndex);
    emit replaceIndexChanged(m_replaceIndex);
    update();
}

// Accepts null, which leaves the bar without a map. The widget never deletes the map, and it drops
// the old map's connections first so that its changes no longer reach this bar.
void VexaColorMapEditWidget::setColorMap(VexaColorMap *colorMap)
{
    for (const QMetaObject::Connection &c : qAsConst(m_connections))
        disconnect(c);
    m_connections.clear();
    m_map = colorMap;
    // The old polygons belong to the previous map; until the next paint stopAt finds nothing.
    m_handles.clear();
    if (m_map) {
        if (m_first >= 0 && m_last >= 0) {
            m_map->addRange(m_first, m_last);
            // The 16 pixels are the two margins, leaving at least one pixel per step of the range:
            // 0 to 255 gives 271, the minimum set in the constructor.
            setMinimumSize(m_last - m_first + 16, 48);
        }
        m_connections << connect(m_map, &VexaColorMap::stopCountChanged, this,
                                 &VexaColorMapEditWidget::stopCountChanged);
        m_connections << connect(m_map, &VexaColorMap::colorTableChanged, this,
                                 &VexaColorMapEditWidget::currentColorMapChanged);
        // The map reports changes to any stop, but listeners here follow the selected one only.
        m_connections << connect(m_map, &VexaColorMap::stopPositionChanged, this, [this](int index, double p) {
            if (index == m_currentIndex)
                emit currentStopPositionChanged(p);
        });
        m_connections << connect(m_map, &VexaColorMap::stopColorChanged, this, [this](int index, const QColor &c) {
            if (index == m_currentIndex)
                emit currentStopColorChanged(c);
        });
        emit stopCountChanged(m_map->stopCount());
        emit currentColorMapChanged();
    }
    update();
}

// A negative position asks for a place next to the current stop: between stops at 0.2 and 0.6 it
// is 0.4. An invalid colour means that the user is to choose one, so the stop starts black and the
// colour dialog opens.
void VexaColorMapEditWidget::addStop(double position, QColor color)
{
    // With 1001 stops the grid is full and freePosition could find nothing.
    if (!m_map || m_map->stopCount() >= Resolution + 1)
        return;
    if (position < 0) {
        const int n = m_map->stopCount();
        position = m_currentIndex < n - 1
                       ? (m_map->stopPosition(m_currentIndex) + m_map->stopPosition(m_currentIndex + 1)) / 2
                       : m_map->stopPosition(qMax(0, m_currentIndex - 1));
    }
    const double free = freePosition(-1, position, position);
    QColor c = color.isValid() ? color : QColor(Qt::black);
    c.setAlpha(255);
    m_map->addStop(free, c);
    const int index = indexOfPosition(free);
    // Selected before editStopColor runs, because the dialog starts from the current stop's
    // colour.
    if (index >= 0)
        setCurrentIndex(index);
    if (!color.isValid())
        editStopColor();
    update();
}

void VexaColorMapEditWidget::addStop(double position)
{
    addStop(position, QColor());
}

void VexaColorMapEditWidget::addStop()
{
    addStop(-1.0, QColor());
}

void VexaColorMapEditWidget::removeStop()
{
    if (!m_map || !isInner(m_currentIndex))
        return;
    const int index = m_currentIndex;
    m_map->removeStop(index);
    // The old index now names another stop or none. An inner index is at least 1, so index - 1 is
    // valid, and setCurrentIndex sees a change and announces it.
    m_currentIndex = -1;
    setCurrentIndex(index - 1);
    update();
}

void VexaColorMapEditWidget::editStopColor()
{
    if (s_colorDialog || !m_map)
        return;
    m_savedColor = currentColor();
    auto *dialog = new QColorDialog(m_savedColor, this);
    // The finished handler still reads the chosen colour from the dialog, so deletion is left to
    // its deleteLater.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    s_colorDialog = dialog;
    s_colorDialogOwner = this;
    // The owner is looked up at each change instead of captured, since selecting a stop in another
    // bar redirects the dialog. The stop shows the colour while the user is still choosing.
    connect(dialog, &QColorDialog::currentColorChanged, this, [](const QColor &c) {
        if (s_colorDialogOwner)
            s_colorDialogOwner->setCurrentColor(c);
    });
    connect(dialog, &QDialog::finished, this, [dialog](int result) {
        if (VexaColorMapEditWidget *owner = s_colorDialogOwner) {
            owner->setCurrentColor(result == QDialog::Accepted ? dialog->currentColor() : owner->m_savedColor);
            owner->update();
        }
        dialog->deleteLater();
    });
    // Closing is announced on destruction, not on finish: by then the QPointer is cleared, so
    // receivers find stopColorDialogOpen false.
    connect(dialog, &QObject::destroyed, this, [this] {
        s_colorDialogOwner = nullptr;
        emit colorEditDialogClosed();
    });
    dialog->show();
    emit colorEditDialogOpened();
}

void VexaColorMapEditWidget::flipStops()
{
    if (!m_map)
        return;
    const QGradientStops stops = m_map->stops();
    QGradientStops flipped;
    // Mirroring reverses the order, so prepending keeps the positions ascending: 0, 0.3, 1 becomes
    // 0, 0.7, 1.
    for (const QGradientStop &s : stops)
        flipped.prepend(QGradientStop(1.0 - s.first, s.second));
    const int mirrored = stops.size() - m_currentIndex - 1;
    m_map->setStops(flipped);
    // The middle stop of an odd number keeps its index, and setCurrentIndex would return without a
    // signal, so the change is announced here.
    if (mirrored == m_currentIndex) {
        emit currentStopIndexChanged(m_currentIndex);
        update();
    } else {
        setCurrentIndex(mirrored);
    }
}

void VexaColorMapEditWidget::setDialogVisible(bool dialogVisible)
{
    m_dialogVisible = dialogVisible;
}

void VexaColorMapEditWidget::enableEntries(int stopIndex, bool forBoxMenu)
{
    const bool colorDialog = stopColorDialogOpen();
    m_editColorAction->setEnabled(!colorDialog);
    // The same limit as in addStop: 1000 stops still leave one free place.
    m_addStopAction->setEnabled(stopCount() <= Resolution);
    m_removeStopAction->setEnabled(isInner(stopIndex));
    if (forBoxMenu) {
        m_selectNextAction->setEnabled(stopIndex < stopCount() - 1);
        m_selectPreviousAction->setEnabled(stopIndex > 0);
    }
    for (QAction *action : qAsConst(m_mapActions))
        action->setEnabled(!m_dialogVisible && !colorDialog);
}

void VexaColorMapEditWidget::showContextMenu(QPointF position)
{
    enableEntries(m_currentIndex, false);
    m_menuX = position.x();
    m_menu->popup(mapToGlobal(position.toPoint()));
}

void VexaColorMapEditWidget::showBoxContextMenu(QPointF position, int box)
{
    m_boxStop = box;
    enableEntries(box, true);
    m_boxMenu->popup(mapToGlobal(position.toPoint()));
}

void VexaColorMapEditWidget::setYOffset(int yOffset)
{
    m_yOffset = yOffset;
    update();
}

// Without a map the range is only stored, and setColorMap adds it when a map arrives.
void VexaColorMapEditWidget::setRange(int first, int last)
{
    m_first = first;
    m_last = last;
    if (m_map)
        m_map->addRange(first, last);
}

void VexaColorMapEditWidget::mousePressEvent(QMouseEvent *event)
{
    if (m_dragging)
        return;
    const int stop = stopAt(event->localPos());
    if (stop < 0)
        return;
    // Any button selects, so that a context menu acts on the stop under the pointer; only the left
    // one starts a drag.
    setCurrentIndex(stop);
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_ctrlAtPress = event->modifiers() & Qt::ControlModifier;
    }
}

void VexaColorMapEditWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_map)
        return;
    const double c = positionAt(event->localPos().x());
    const int n = m_map->stopCount();
    const int s = m_currentIndex;
    if (s < 0 || s >= n)
        return;
    const double ps = m_map->stopPosition(s);
    const bool end = s == 0 || s == n - 1;
    const bool ctrl = (event->modifiers() & Qt::ControlModifier) && m_ctrlAtPress;
    // End stops stay put, so dragging one more than ten pixels pulls out a copy instead. Ctrl
    // copies any stop, if held both at the press and now. m_copyMade limits this to one copy per
    // drag.
    if (!m_copyMade && ((end && std::abs(c - ps) > 10.0 / (width() - 2 * Margin)) || ctrl)) {
        if (!m_dragging)
            return;
        if ((s == 0 && c < ps) || (s == n - 1 && c > ps))
            return;
        // The copy starts one grid step towards the pointer, but always inwards from an end.
        // addStop selects it, so the following moves drag the copy.
        const double at = ((c <= ps && s != 0) || s == n - 1) ? ps - Step : ps + Step;
        addStop(at, m_map->stopColor(s));
        m_copyMade = true;
        return;
    }
    if (!m_dragging || end)
        return;
    const double x = event->localPos().x();
    if (x > Margin && x < width() - Margin) {
        setReplaceIndex(-1);
        moveCurrentStop(c);
    } else if (c <= 0) {
        // Dragged into a margin, the stop previews as the end stop; moving back onto the bar
        // clears this.
        setReplaceIndex(0);
    } else if (c >= 1) {
        setReplaceIndex(n - 1);
    }
}

void VexaColorMapEditWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = false;
        m_copyMade = false;
        m_ctrlAtPress = false;
        m_nudge = 0.0;
        if (m_replaceIndex >= 0 && m_map) {
            const int r = m_replaceIndex;
            m_map->applyOverride();
            // The dragged stop takes the end's place, leaving one stop fewer. With five stops, a
            // drop on the last has r = 4 and selects 3.
            m_currentIndex = r > 0 ? r - 1 : 0;
            m_replaceIndex = -1;
            m_map->setOverrideIndex(-1, m_currentIndex);
            emit currentStopIndexChanged(m_currentIndex);
            emit replaceIndexChanged(-1);
            update();
        }
    } else if (event->button() == Qt::RightButton && !m_dragging) {
        // Unlike stopAt this ignores the margins, so a click beside the handles opens the general
        // menu.
        const int box = topHandleAt(m_handles, event->localPos());
        if (box < 0)
            showContextMenu(event->localPos());
        else
            showBoxContextMenu(event->localPos(), box);
    }
}

void VexaColorMapEditWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_map)
        return;
    const int box = topHandleAt(m_handles, event->localPos());
    if (box >= 0) {
        setCurrentIndex(box);
        m_dragging = false;
        editStopColor();
    } else {
        addStop(positionAt(event->localPos().x()));
    }
}

void VexaColorMapEditWidget::paintEvent(QPaintEvent *)
{
    if (!m_map)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bar(Margin, m_yOffset + Margin, width() - 2 * Margin, height() - 24);
    painter.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(bar);
    if (!isEnabled())
        return;
    painter.drawImage(bar, m_map->rangeImage(m_first, m_last));
    const QGradientStops stops = m_map->stops();
    m_handles.clear();
    painter.setPen(QPen(Qt::white, 1));
    for (int i = 0; i < stops.size(); ++i) {
        const bool current = i == m_currentIndex;
        double position = stops[i].first;
        // During a replacement the dragged handle is shown at the end stop's place, and that
        // stop's own handle is left out below.
        if (current && m_replaceIndex >= 0 && m_replaceIndex < stops.size())
            position = stops[m_replaceIndex].first;
        // Added even for handles not drawn here, so that polygon and stop indexes stay equal for
        // the hit tests.
        m_handles << handle(position, current);
        if (current || i == m_replaceIndex)
            continue;
        painter.setBrush(stops[i].second);
        painter.drawPolygon(m_handles.last());
    }
    // Drawn last so that the current handle lies on top, with a thicker outline while a
    // replacement is pending.
    if (m_currentIndex >= 0 && m_currentIndex < stops.size()) {
        painter.setPen(QPen(Qt::white, m_replaceIndex >= 0 ? 3 : 1));
        painter.setBrush(stops[m_currentIndex].second);
        painter.drawPolygon(m_handles[m_currentIndex]);
    }
}
