#pragma once

#include <QList>
#include <QPair>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace Ui {
class VexaCrossValidationWidget;
}

// The cross-validation panel: groups the images handed over by the window into samples, divides the samples into
// folds (leave one out, rotation, randomization) and, fold by fold, tells the window which images are the test
// images and which model action to run. It computes no statistics: the confusion matrices and the regression view
// judge the flagged test images.
class VexaCrossValidationWidget : public QWidget {
    Q_OBJECT

public:
    explicit VexaCrossValidationWidget(QWidget *parent = nullptr);
    ~VexaCrossValidationWidget() override;

    bool isSessionActive() const { return m_sessionActive; }
    Q_INVOKABLE bool containsImage(const QString &image) const { return m_imageNames.contains(image); }

    // The samples in their current order (shuffled while a rotation session runs) and the images no sample took.
    const QList<QPair<QString, QStringList>> &samples() const { return m_samples; }
    const QStringList &skippedImages() const { return m_skipped; }
    // The test images of the current fold, in sample order (drawing order for randomization).
    const QStringList &testImages() const { return m_testImages; }

signals:
    void displayMessage(QString message);
    void flagAsTest(QStringList images);
    void flagAsInvalid(QStringList invalid);
    void unflagAsInvalid();
    void sessionStarted();
    void sessionEnded();
    void searchClassifier();
    void retrainClassifier();
    void searchRegression();
    void retrainRegression();

public slots:
    void addImage(QString image);
    void removeImage(QString image);
    void clearImages();
    void findSamples();
    void startSession();
    void endSession();
    void setBlockSampling(bool block);
    void setRandomSeed(uint seed);
    void executeAction();
    void actionFinished(bool success);
    void saveSettings();

private slots:
    void showSamples(bool disableInvalid = false);
    void updateControls();
    void updateFold(int fold);
    void selectionChanged();

private:
    QStringList foldTestImages(int fold) const;
    QString settingsPath() const;

    std::unique_ptr<Ui::VexaCrossValidationWidget> ui;
    QStringList m_imageNames;
    QStringList m_skipped;
    QList<QPair<QString, QStringList>> m_samples;
    QStringList m_testImages;
    bool m_sessionActive = false;
    bool m_blockGrouping = false;
    int m_userRotationFolds = 0;
    bool m_actionRunning = false;
    bool m_firstFoldPending = false;
    quint32 m_randomSeed = 42;
    int m_testImageCount = 0;
};
