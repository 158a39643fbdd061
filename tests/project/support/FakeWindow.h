#pragma once
// Stands in for the main window as the project's parent: the slots the project connects to by name.

#include <QObject>
#include <QStringList>

class FakeWindow : public QObject {
    Q_OBJECT
public:
    QStringList messages;
    QStringList batch;

public slots:
    void displayMessage(QString str) { messages.append(str); }
    void setBatchProgress(QString text, int value) { batch.append(text + QLatin1Char(' ') + QString::number(value)); }
};
