#pragma once
// Stands in for the main window as the parent of a project made without one: the project and its images connect
// their messages and progress to their parent's slots by name. What arrives is kept for the tests that check it.

#include <QObject>
#include <QStringList>

class FakeWindow : public QObject {
    Q_OBJECT
public:
    QStringList messages;
    QStringList batch;

public slots:
    void displayMessage(QString str);
    void setBatchProgress(QString text, int value);
};
