#pragma once

#include <QStyledItemDelegate>

// Draws one row of the image lists; each list gets its own instance, so that the rows of the project's images and
// of the live pseudo list can be drawn differently.
class VexaImageItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit VexaImageItemDelegate(QObject *parent = nullptr);
};
