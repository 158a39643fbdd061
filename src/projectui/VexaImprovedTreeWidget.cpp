/*
 * Sizes a tree by the rows it shows and moves the selection to the dragged entry after a drop.
 * Both size hints go through hintForRows, with the rows counted recursively unless rowsShown fixes
 * them. A drag stores its entry on entering, and the drop reads it once the base class has done
 * the move.
 */
#include "projectui/VexaImprovedTreeWidget.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>

#include <algorithm>

VexaImprovedTreeWidget::VexaImprovedTreeWidget(QWidget *parent) : QTreeWidget(parent) {}

int countVisibleRows(const QTreeWidget *tree, const QTreeWidgetItem *item)
{
    if (!tree)
        return 0;
    const QTreeWidgetItem *parent = item ? item : tree->invisibleRootItem();
    int rows = 0;
    for (int i = 0; i < parent->childCount(); ++i) {
        const QTreeWidgetItem *child = parent->child(i);
        ++rows;
        // Children of a collapsed item add nothing, however deep they go.
        if (child->isExpanded())
            rows += countVisibleRows(tree, child);
    }
    return rows;
}

QSize VexaImprovedTreeWidget::hintForRows(int rows) const
{
    const QSize row = itemDelegate()->sizeHint(viewOptions(), QModelIndex());
    const int headerHeight = header()->isHidden() ? 0 : header()->sizeHint().height();
    // With a header of 20, rows of 18 and a line width of 1, three rows give 20 + 54 + 2 = 76.
    return QSize(row.width(), headerHeight + rows * row.height() + 2 * lineWidth());
}

QSize VexaImprovedTreeWidget::sizeHint() const
{
    const int rows = rowsShown >= 1 ? rowsShown : std::max(countVisibleRows(this, nullptr), minRows);
    return hintForRows(rows);
}

QSize VexaImprovedTreeWidget::minimumSizeHint() const
{
    return hintForRows(minRows);
}

void VexaImprovedTreeWidget::resizeColumnsToContents()
{
    int last = columnCount();
    // A stretched last section gets its width from the header, so it is left out.
    if (header()->stretchLastSection())
        --last;
    for (int c = 0; c < last; ++c)
        resizeColumnToContents(c);
}

void VexaImprovedTreeWidget::dragEnterEvent(QDragEnterEvent *event)
{
    draggedItem = currentItem();
    QTreeWidget::dragEnterEvent(event);
}

void VexaImprovedTreeWidget::dropEvent(QDropEvent *event)
{
    QTreeWidget::dropEvent(event);
    // The standard move leaves the selection where the entry was; the user expects it on the moved entry.
    if (draggedItem) {
        clearSelection();
        setCurrentItem(draggedItem);
        draggedItem->setSelected(true);
    }
    emit itemDropped();
}
