#pragma once
// The worker that runs a stage's device protocol in a thread of its own. It reports only through its signals,
// which reach the stage queued; the stage calls into it only through its thread-safe entry points. The base run
// loop polls the device once per fixed interval.

#include "stages/VexaStageButton.h"
#include "stages/VexaStageInfo.h"
#include "stages/VexaStageState.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

class VexaStageBase;

class VexaStageLoop : public QObject {
    Q_OBJECT

public:
    // rate in ticks per second; 0 or less (the serial loop's -1) leaves the base run loop idle.
    VexaStageLoop(VexaStageBase *stage, int rate, QObject *parent = nullptr);

    // One tick's work: 0 when it went well, non-zero for a fatal failure (with the error set first).
    virtual int pollStatus();

    // The loop's fatal error; safe to read from the stage's thread while the loop runs.
    int errorCode() const;
    QString errorText() const;
    int interval() const { return m_interval; }
    bool isStopRequested() const { return m_stopRequested.load(); }

public slots:
    // The thread body: ticks until a stop is requested or a tick fails.
    virtual void runLoop();
    // Asks the run loop to end; the current tick runs to its end.
    virtual void stopLoop();

signals:
    void stageInitialized(VexaStageInfo stageInfo);
    void statusChanged(int position, int speed);
    void stateChanged(VexaStageState state);
    void reachedPosition();
    void stoppedByUser();
    void buttonPressed(VexaStageButton button);
    void buttonReleased(VexaStageButton button);
    void updated(int result);
    void errored(int result, QString error);

protected:
    // Sets the error code and the text "%1: %2" from code and message.
    void setError(int code, const QString &message);
    VexaStageBase *stage() const { return m_stage; }

    std::atomic<bool> m_stopRequested{false};

private:
    mutable QMutex m_errorLock;
    int m_errorCode = 0;
    QString m_errorText;
    VexaStageBase *m_stage;
    QDeadlineTimer m_deadline;
    int m_interval;
};
