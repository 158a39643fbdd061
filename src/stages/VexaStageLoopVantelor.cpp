/*
 * Turns one status record per poll into signals and watches two deadlines. What the next poll has
 * to compare with, such as the last state, the previous button levels and the motion latch, is
 * kept in members. The stage arms the deadlines from its own thread through atomics, and the poll
 * clears them once homing or motion is seen. A late move start asks for a retry, while a missed
 * homing start or too many late moves make the poll return -1.
 */
#include "stages/VexaStageLoopVantelor.h"

#include "stages/VexaStageVantelor.h"

#include <QDateTime>
#include <QDebug>

namespace {

constexpr uint32_t inMotion = 0x08;
constexpr uint32_t targetReached = 0x10;
constexpr int retriesBeforeGivingUp = 10;

} // namespace

VexaStageLoopVantelor::VexaStageLoopVantelor(VexaStageBase *stage, QObject *parent) : VexaStageLoop(stage, 100, parent)
{
}

StageStatus VexaStageLoopVantelor::readStatus()
{
    return stage_status();
}

int VexaStageLoopVantelor::stopMotor()
{
    return stage_stop();
}

int VexaStageLoopVantelor::pollStatus()
{
    m_status = readStatus();
    const bool moving = (m_status.status_word & inMotion) != 0;
    // The library counts tenths of a millimetre and the signal whole ones, so 1239 is reported as
    // 123.
    emit statusChanged(m_status.position / 10, moving ? m_status.speed : 0);

    const bool pressed[3] = {m_status.button0_pressed != 0, m_status.button1_pressed != 0,
                             m_status.button2_pressed != 0};
    bool pressNoted = false;
    for (int button = 0; button < 3; ++button) {
        // The names refer to the stored pair itself, so writing before at the end of the pass is
        // what the next poll compares with. A button held over several polls is therefore reported
        // once.
        auto &[now, before] = m_buttonStates[size_t(button)];
        now = pressed[button];
        if (now && !before) {
            emit buttonPressed(VexaStageButton(button));
            pressNoted = true;
        } else if (!now && before) {
            emit buttonReleased(VexaStageButton(button));
        }
        before = now;
    }

    // The reported state can disagree with the motion bit, and Ready with the bit set is treated
    // as Moving.
    int state = m_status.state;
    if (state != m_lastState) {
        if (state == 2 && moving) {
            qInfo().noquote() << "stagevt loop: unexpected ready";
            state = 3;
        } else if (state == 3 && !moving) {
            qInfo().noquote() << "stagevt loop: unexpected moving";
            // Motion that nobody commanded is stopped.
            if (m_moveDeadline == -1) {
                qInfo().noquote() << "stagevt loop: unexpected moving stop";
                stopMotor();
            }
        }
    }
    // Compared again because the state may have been rewritten above: with Moving as the last
    // state, a Ready seen during motion has become Moving and announces nothing.
    if (state != m_lastState) {
        // Ready is announced with the initialisation, once homing has run.
        if (state != 2 || m_initialised)
            emit stateChanged(VexaStageState(state));
        if (state == 1) {
            m_homingSeen = true;
            m_homingDeadline = -1;
        } else if (state == 2 && m_homingSeen) {
            // Ready ends the homing only if state 1 was seen before it. A Ready that comes first
            // leaves m_initialised unset and the homing deadline armed.
            m_homingSeen = false;
            m_initialised = true;
            VexaStageInfo info;
            const auto model = int32_t(m_status.model_number);
            // The number is padded to three digits: model 42 becomes "vxs042", and 0 gives an
            // empty name.
            info.model = model == 0 ? QString() : QStringLiteral("vxs%1").arg(model, 3, 10, QLatin1Char('0'));
            info.version = m_status.version == 0 ? QString() : QString::number(m_status.version);
            info.positionTolerance = 1;
            emit stageInitialized(info);
        } else if (state == 4) {
            emit errored(-1, VexaStageVantelor::lastErrorText());
        } else if (state == 0) {
            emit errored(-1, QStringLiteral("Connection to stage was lost"));
        }
        m_lastState = state;
    }

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Read once, so that both tests below see the same value even if the stage changes the
    // deadline in between.
    const qint64 homingDeadline = m_homingDeadline;
    if (!m_initialised && homingDeadline > 0 && now > homingDeadline) {
        setError(-1, QStringLiteral("Stage did not start homing sequence, please check power and reconnect"));
        return -1;
    }

    if (moving) {
        m_movingLatch = true;
        m_moveDeadline = -1;
        // The target bit counts only after motion was seen, and clearing the latch keeps the bit
        // from reporting the same arrival at every poll.
        m_retryCount = 0;
    } else if ((m_status.status_word & targetReached) && m_movingLatch) {
        m_movingLatch = false;
        // A press in the same poll is taken as the reason the motion ended, not the target.
        if (!pressNoted)
            emit reachedPosition();
    }

    qint64 moveDeadline = m_moveDeadline;
    if (moveDeadline > 0 && now > moveDeadline) {
        // The count goes back to 0 only when motion is seen. Nine late starts in a row ask for a
        // retry, and the tenth gives up.
        if (++m_retryCount >= retriesBeforeGivingUp) {
            setError(-1, QStringLiteral("Stage did not move after command, please check power and reconnect"));
            return -1;
        }
        emit errored(-1, QStringLiteral("Stage did not move after command"));
        // A deadline the stage set meanwhile for a newer command stays.
        m_moveDeadline.compare_exchange_strong(moveDeadline, -1);
        emit retryMovement();
    }
    if (m_retryCount > 0)
        emit errored(-1, QString());

    setError(0, QString());
    return 0;
}
