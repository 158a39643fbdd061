#pragma once
// The stage interface every stage type implements. The stage object lives in the graphical thread; its device
// protocol runs in a loop on a thread of its own, whose reports arrive here through queued connections. The stage
// keeps the last known position, speed and state, checks requests against its ranges, and turns failures into
// an error code and a "%1: %2" text.

#include "stages/VexaStageButton.h"
#include "stages/VexaStageDescriptor.h"
#include "stages/VexaStageInfo.h"
#include "stages/VexaStageState.h"

#include <QObject>
#include <QString>
#include <QVariant>

class QThread;
class VexaStageLoop;

class VexaStageBase : public QObject {
    Q_OBJECT

public:
    explicit VexaStageBase(const VexaStageDescriptor &descriptor, QObject *parent = nullptr);
    ~VexaStageBase() override;

    QString name() const { return m_name; }
    QString settingsKey() const { return m_settingsKey; }
    int capabilities() const { return m_capabilities; }
    int direction() const { return m_direction; }
    int axis() const { return m_axis; }
    int flags() const { return m_flags; }
    bool hasCapability(VexaStageCapability capability) const { return (m_capabilities & capability) != 0; }

    int position() const { return m_position; }
    int targetPosition() const { return m_targetPosition; }
    int speed() const { return m_speed; }
    int targetSpeed() const { return m_targetSpeed; }
    VexaStageState state() const { return m_state; }
    const VexaStageInfo &info() const { return m_info; }
    int minimumPosition() const { return m_info.minPosition; }
    int maximumPosition() const { return m_info.maxPosition; }
    int positionTolerance() const { return m_info.positionTolerance; }
    int minimumSpeed() const { return m_info.minSpeed; }
    int maximumSpeed() const { return m_info.maxSpeed; }
    int errorCode() const { return m_errorCode; }
    QString errorText() const { return m_errorText; }

    bool isConnected() const { return m_state != VexaStageState::NotConnected; }
    bool isReady() const { return m_state == VexaStageState::Ready; }
    // Whether the panel may ask for a new position (kind 1) or a new speed (kind 2) now.
    bool canMove(int kind) const;
    // "name[ model], version <version or unknown>"
    QString description() const;

    // A per-stage setting "stage.<key>/<name>"; one found only under the older "<key>/<name>" is copied to the
    // newer key. Without a settings key always the default.
    QVariant setting(const QString &name, const QVariant &defaultValue = QVariant()) const;
    void setSetting(const QString &name, const QVariant &value) const;

public slots:
    // Opens the device and starts the loop: 0, or a negative code with the error set.
    virtual int connectStage() = 0;
    virtual int disconnectStage() = 0;
    // Accepts a target within the position range (bounds included) and moves there: 0 or a negative code.
    virtual int moveToPosition(int position);
    // Accepts a speed within the speed range; with apply, a stage that can change speed while moving carries the
    // running move on at it. 0 or a negative code.
    virtual int setTargetSpeed(int speed, bool apply);
    virtual int stop(bool first);
    // The base part decides whether a move is needed: 0 when there is nothing to send (no loop, or the target
    // already within tolerance, which reports reachedPosition), -1 when the stage type must send its command.
    virtual int move();
    // Sends the type's stop command; first puts it ahead of requests still queued in the loop.
    virtual int halt(bool first);

protected slots:
    virtual void onInitialized(VexaStageInfo stageInfo);
    virtual void setCurrentStatus(int position, int speed);
    virtual void setCurrentState(VexaStageState state);

signals:
    void stageInitialized();
    void statusChanged(int position, int speed);
    void stateChanged(VexaStageState state);
    void reachedPosition();
    void stoppedByUser();
    void buttonPressed(VexaStageButton button);
    void buttonReleased(VexaStageButton button);
    void updated(int result);
    void errored(int result, QString error);

protected:
    // Takes the loop over, moves it into a new thread, wires its reports to this stage and starts it. 0, or -1
    // with the error set (without a loop, or while a thread exists: the loop is then not taken over).
    int startLoop(VexaStageLoop *loop);
    // Stops the loop, ends its thread (terminating it after 1000 ms) and deletes both. Reports the old loop had
    // queued and that have not arrived yet are dropped. Always 0.
    int stopLoop();
    VexaStageLoop *loop() const { return m_loop; }
    // Changes with every loop started or stopped; a queued report carries the value of its loop.
    quint64 loopGeneration() const { return m_loopGeneration; }

    VexaStageInfo &stageInfo() { return m_info; }
    // Sets the error code and the text "%1: %2" from code and message; returns the code.
    int setError(int code, const QString &message);

private:
    int m_errorCode = 0;
    QString m_errorText;
    const QString m_name;
    const QString m_settingsKey;
    const int m_capabilities;
    const int m_direction;
    const int m_axis;
    const int m_flags;
    VexaStageInfo m_info;
    int m_position = 0;
    int m_targetPosition = 0;
    int m_speed = 0;
    int m_targetSpeed = 0;
    VexaStageState m_state = VexaStageState::NotConnected;
    bool m_statusPending = false;
    VexaStageLoop *m_loop = nullptr;
    QThread *m_thread = nullptr;
    quint64 m_loopGeneration = 0;
};
