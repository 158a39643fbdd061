#pragma once

#include <QTreeWidget>

// The tree of the new-project dialog's lists: its size hint follows its rows, so short lists do not take the room
// of long ones, and after an internal drag the moved entry stays the current one.
class VexaImprovedTreeWidget : public QTreeWidget {
    Q_OBJECT

public:
    explicit VexaImprovedTreeWidget(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Rows the size hint makes room for; below 1, as many as the tree shows (at least minRows).
    int rowsShown = 0;
    int minRows = 3;
    // The entry that was current when a drag entered; not owned.
    QTreeWidgetItem *draggedItem = nullptr;

signals:
    void itemDropped();

public slots:
    void resizeColumnsToContents();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QSize hintForRows(int rows) const;
};

// Rows a tree shows below item (the invisible root when item is null): every child, and the rows of the expanded
// ones.
int countVisibleRows(const QTreeWidget *tree, const QTreeWidgetItem *item);
