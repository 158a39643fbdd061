#pragma once

#include <QFont>
#include <QStyledItemDelegate>

// The data roles of an image list item, all boolean.
enum VexaImageItemRole : int {
    TestRole = Qt::UserRole + 1,
    TemplateRole = Qt::UserRole + 2,
    SamplesRole = Qt::UserRole + 3,
    InvalidRole = Qt::UserRole + 4,
    CrossValidationRole = Qt::UserRole + 5,
    PseudoItemRole = Qt::UserRole + 10,
    NewScanRole = Qt::UserRole + 12,
};

// Draws one row of the image lists; each list gets its own instance, so that the rows of the project's images and
// of the live pseudo list can be drawn differently. The colour of a row tells its image's status at a glance:
// test images green, invalid ones red, the report template cyan, new scans yellow; italic rows have labels.
class VexaImageItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit VexaImageItemDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QFont m_regularFont;
    QFont m_italicFont;
    QFont m_boldFont;
};
