/*
 * Recolours flagged rows just before they are painted: a selected row gets a cyan highlight, an
 * unselected one cyan text. The Disabled colour group keeps its normal colours.
 */
#include "deploy/ui/VexaRuntimeItemDelegate.h"

void VexaRuntimeItemDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (!index.data(Qt::UserRole).toBool())
        return;
    const QPalette::ColorRole role =
        option->state.testFlag(QStyle::State_Selected) ? QPalette::Highlight : QPalette::Text;
    const QBrush cyan(QColor(0x00, 0xff, 0xff));
    option->palette.setBrush(QPalette::Active, role, cyan);
    option->palette.setBrush(QPalette::Inactive, role, cyan);
}
