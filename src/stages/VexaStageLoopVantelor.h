#pragma once
// The CAN stage's loop: every 10 ms it reads the library's status record and turns it into position, state and
// button reports, announces Ready only once homing has run, and watches that homing starts after connecting and
// that every move starts after its command, asking for moves that do not start to be sent again.

#include "stagecan/stagecan.h"
#include "stages/VexaStageLoop.h"

#include <array>
#include <atomic>
#include <utility>

class VexaStageLoopVantelor : public VexaStageLoop {
    Q_OBJECT

public:
    explicit VexaStageLoopVantelor(VexaStageBase *stage, QObject *parent = nullptr);

    int pollStatus() override;

    // Instants in milliseconds since the epoch, -1 for none; set from the stage's thread while the loop runs.
    void setMoveDeadline(qint64 instant) { m_moveDeadline = instant; }
    qint64 moveDeadline() const { return m_moveDeadline; }
    void setHomingDeadline(qint64 instant) { m_homingDeadline = instant; }
    qint64 homingDeadline() const { return m_homingDeadline; }
    int retryCount() const { return m_retryCount; }

signals:
    // A move did not start in time: the stage sends it again.
    void retryMovement();

protected:
    // The library's status record and its stop, which a test stands in for.
    virtual StageStatus readStatus();
    virtual int stopMotor();

private:
    StageStatus m_status{};
    // Per button (A, B, C): pressed now, pressed at the previous poll.
    std::array<std::pair<bool, bool>, 3> m_buttonStates{};
    int m_lastState = 0;
    bool m_movingLatch = false;
    bool m_homingSeen = false;
    bool m_initialised = false;
    std::atomic<qint64> m_moveDeadline{-1};
    std::atomic<qint64> m_homingDeadline{-1};
    int m_retryCount = 0;
};
