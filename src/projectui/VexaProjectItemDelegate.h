#pragma once

#include <QStyledItemDelegate>

// Item data of the new-project dialog's lists and trees.
enum VexaProjectItemRole : int {
    KindRole = Qt::UserRole,              // 1 quick-start entry, 2 tree item that stands in a quick-start list
    FavoriteRole = Qt::UserRole + 1,      // the entry is a favourite
    ShowFullNameRole = Qt::UserRole + 10, // the delegate shows FullNameRole instead of the text
    FullNameRole = Qt::UserRole + 11      // the full camera name
};

// Shows favourites in the trees in cyan and the quick-start cameras by their full names.
class VexaProjectItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
