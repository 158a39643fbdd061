#pragma once
// Paints the rows of the active run-time (user-role data true) of the run-time table in cyan.

#include <QStyledItemDelegate>

class VexaRuntimeItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
