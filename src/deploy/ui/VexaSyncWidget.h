#pragma once

#include <QString>
#include <QWidget>

// The deployment panel ("Sync"): the remote device, its run-time and pipelines, and the local folder they come
// from.
class VexaSyncWidget : public QWidget {
    Q_OBJECT

public:
    explicit VexaSyncWidget(QWidget *parent = nullptr);

signals:
    void displayMessage(QString message);
    void displayError(QString message);
    void localPathChanged(QString path);
};
