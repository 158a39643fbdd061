/*
 * Changes how items are painted, not their data: the base class fills the style option first, then
 * the item's roles override parts of it.
 */
#include "projectui/VexaProjectItemDelegate.h"

void VexaProjectItemDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.data(KindRole).toInt() == 2 && index.data(FavoriteRole).toBool()) {
        // Selected rows draw their text with HighlightedText, so setting Text alone would lose the
        // cyan there.
        const QPalette::ColorRole role =
            option->state.testFlag(QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
        option->palette.setBrush(QPalette::All, role, QBrush(Qt::cyan));
    }
    if (index.data(ShowFullNameRole).toBool())
        option->text = index.data(FullNameRole).toString();
}
