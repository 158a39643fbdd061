#pragma once

#include "views/ui/VexaImageListWidget.h"

#include <QAbstractItemView>
#include <QList>
#include <QListWidget>

// Selects exactly the given rows of the image list, as ctrl-clicks do, whatever selection mode the list had: the
// actions read the selection, not the current row.
inline void vexaSelectImages(VexaImageListWidget *list, const QList<int> &rows)
{
    QListWidget *images = list->imageList();
    images->setSelectionMode(QAbstractItemView::ExtendedSelection);
    images->clearSelection();
    for (int r : rows)
        images->item(r)->setSelected(true);
}
