#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

class VexaRecCorWidget;
class VexaRegressionWidget;

// The session panel: live classification sessions with their users, classes, objects and regression values in
// the session database.
class VexaSessionWidget : public QWidget {
    Q_OBJECT

public:
    explicit VexaSessionWidget(QWidget *parent = nullptr);
    bool isSessionStarted() const;
    bool isSessionPaused() const;
    bool isRegressionSession() const;
    void stopSession();
    VexaRecCorWidget *recCorWidget() const;
    VexaRegressionWidget *regressionWidget() const;
    int stopRequests = 0;
    QString progressText() const { return m_progressText; }
    // Annotation rectangles of the paused session, in rows of its recording.
    QList<QRect> annotations;
    int progressValue() const { return m_progressValue; }

signals:
    void displayMessage(QString message);
    void displayError(QString message);
    void sessionStarted();
    void sessionStopped();
    void sessionPaused();
    void sessionResumed();
    void liveViewStart();
    void liveViewStop();
    void addAnnotationRegion(QRect region);
    void clearSessionRegions();
    void loadProject(QString fileName);
    void updateImageWidget();

public slots:
    void setRecCorWidget(VexaRecCorWidget *recCor);
    void setRegressionWidget(VexaRegressionWidget *regression);
    void setProgress(QString text, int value);
    void updateControls();
    void updateReferenceStatus(bool fromProject);
    void annotate(QRect region);

private:
    VexaRecCorWidget *m_recCor = nullptr;
    VexaRegressionWidget *m_regression = nullptr;
    QString m_progressText;
    int m_progressValue = 0;
};
