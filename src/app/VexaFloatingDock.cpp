/*
 * Runs once per frame: it measures the floating frame, fits it to the room and centres it there.
 */
#include "app/VexaFloatingDock.h"

#include <qtadvanceddocking/DockWidget.h>
#include <qtadvanceddocking/FloatingDockContainer.h>

#include <QRect>
#include <QWidget>

#include <algorithm>

void vexaPlaceFloatingDock(ads::CDockWidget *dock, const QWidget *room)
{
    ads::CFloatingDockContainer *frame = dock ? dock->floatingDockContainer() : nullptr;
    // Qt sets WA_Moved in move() too, so the move at the end makes later calls for this frame stop
    // here.
    if (!frame || !room || frame->testAttribute(Qt::WA_Moved))
        return;
    const QRect area(room->mapToGlobal(QPoint(0, 0)), room->size());
    // What the frame adds around the dock (its title bar and borders) is added to what the panel asks for.
    const QSize chrome = frame->size() - dock->size();
    const QWidget *panel = dock->widget();
    QSize wanted = frame->size();
    if (panel)
        wanted = wanted.expandedTo(panel->sizeHint() + chrome);
    // Decorations count against the room: 10 pixels of them in a 1000 pixel room leave the frame
    // 990.
    const QSize size = wanted.boundedTo(area.size() - (frame->frameGeometry().size() - frame->size()));
    frame->resize(size);
    const QSize outer = frame->frameGeometry().size();
    const QPoint centred = area.center() - QPoint(outer.width() / 2, outer.height() / 2);
    frame->move(std::max(centred.x(), area.left()), std::max(centred.y(), area.top()));
}
