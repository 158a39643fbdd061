#pragma once

#include <QStringList>
#include <QWidget>

// The cross-validation panel: rotates and randomises folds of the project's images, asks the window to train or
// search on each and collects the results.
class VexaCrossValidationWidget : public QWidget {
    Q_OBJECT

public:
    explicit VexaCrossValidationWidget(QWidget *parent = nullptr);
    void saveSettings();
    bool isRunning() const;

signals:
    void displayMessage(QString message);
    void displayError(QString message);
    void flagAsTest(QStringList names);
    void flagAsInvalid(QStringList names);
    void unflagAsInvalid();
    void sessionStarted();
    void sessionEnded();
    void searchClassifier();
    void retrainClassifier();
    void searchRegression();
    void retrainRegression();

public slots:
    void actionFinished(bool success);

private:
    bool m_running = false;
    QString m_method;
};
