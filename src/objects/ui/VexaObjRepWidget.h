#pragma once

#include <QString>
#include <QWidget>

class QListWidget;

// The object report panel ("Feature extraction"): the representations measured for every object.
class VexaObjRepWidget : public QWidget {
    Q_OBJECT

public:
    explicit VexaObjRepWidget(QWidget *parent = nullptr);
    QListWidget *representationList() const;

signals:
    void displayMessage(QString message);
    void updateAppActions();

private:
    QListWidget *m_representationList = nullptr;
};
