/*
 * Speaks the large stage's protocol: queues the start-up, poll and closing requests, cuts the
 * incoming bytes into messages and turns answers into signals. Start-up ends with the completion
 * of the homing program, after which polls for position and run state drive the reports. A move
 * held by the stage's thread is sent when the run state shows rest; a mutex guards it, as both
 * threads reach it.
 */
#include "stages/VexaStageLoopLargeScanningStage.h"

#include "stages/VexaStageBase.h"

#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>

namespace {

const char faultByte = char(0xCB);
const QByteArray homing = "C,S1M800,I1M-0,I1M200,IA1M-0,R";

} // namespace

SerialLoopSettings VexaStageLoopLargeScanningStage::loopSettings()
{
    return {'\r', '\r'};
}

VexaStageLoopLargeScanningStage::VexaStageLoopLargeScanningStage(VexaStageBase *stage, QSerialPort *port,
                                                                 QObject *parent)
    : VexaStageLoopSerial(loopSettings(), stage, port, parent)
{
}

void VexaStageLoopLargeScanningStage::holdMove(const SerialRequest &move)
{
    QMutexLocker locker(&m_pendingMoveLock);
    // Only one move is held; a newer target replaces the older one.
    m_pendingMove = move;
}

void VexaStageLoopLargeScanningStage::dropHeldMove()
{
    QMutexLocker locker(&m_pendingMoveLock);
    // An empty command stands for no held move.
    m_pendingMove = SerialRequest();
}

void VexaStageLoopLargeScanningStage::initialize()
{
    // Homing goes last, because its completion is what marks the stage as initialised.
    queueRequests({{"F", false}, {"K", false}, {"getM1M", true}, {"getD0", true}, {"getD1", true}, {homing, false}});
}

void VexaStageLoopLargeScanningStage::deinitialize()
{
    // The stop queued ahead needs its time before the controller is taken off line.
    QThread::msleep(300);
    queueRequest({"C,D,Q", false});
}

void VexaStageLoopLargeScanningStage::updateStatus()
{
    // The position is asked for before the run state, so it is up to date when the run state
    // reports the target as reached.
    queuePoll({{"X", true}, {"V", true}});
}

// Gives the length of the first complete message, or -1 while more bytes are needed. A fault is
// two bytes long and the four single-byte answers stand alone, so a buffer "B^" yields 1 and
// leaves the completion byte for later.
int VexaStageLoopLargeScanningStage::messageEnd(const QByteArray &buffer) const
{
    if (buffer.isEmpty())
        return -1;
    const char first = buffer.at(0);
    if (first == faultByte)
        return buffer.size() < 2 ? -1 : 2;
    if (first == '^' || first == 'B' || first == 'R' || first == 'Q')
        return 1;
    return VexaStageLoopSerial::messageEnd(buffer);
}

void VexaStageLoopLargeScanningStage::requestSent(const SerialRequest &request)
{
    // Matches move programs only: "C,S1M2835,IA1M28346,R" gives speed 2835 and target 28346 for
    // the speed estimate in position reports. The homing program has other steps after its speed
    // and does not match.
    static const QRegularExpression pattern(QStringLiteral("S1M(\\d+),IA1M(\\d+)"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(request.command));
    if (!match.hasMatch())
        return;
    m_motion.commandedTarget = match.captured(2).toInt();
    m_motion.commandedSpeed = match.captured(1).toInt();
}

int VexaStageLoopLargeScanningStage::handleResponse(const SerialResponse &response)
{
    const QByteArray &answer = response.response;
    const QByteArray &request = response.request;
    // Faults and completions are recognised by their bytes before the request is looked at,
    // whatever request they are paired with.
    if (answer.startsWith(faultByte))
        return handleFault(answer);
    if (answer == "^")
        return handleCompletion(request);
    if (answer == "Q")
        return 2;
    if (request == "V")
        return handleRunState(answer);
    if (request == "X") {
        const int position = answer.toInt();
        emit statusChanged(position, m_motion.speedAt(position));
        return 0;
    }
    if (request == "getM1M")
        return checkMotorType(answer);
    if (request == "getD0" || request == "getD1") {
        QString &version = stageInfo().version;
        // The two answers are joined by a space, with none in front of the first.
        if (!version.isEmpty())
            version += QLatin1Char(' ');
        version += QString::fromLatin1(answer);
        return 0;
    }
    return 1;
}

int VexaStageLoopLargeScanningStage::handleFault(const QByteArray &fault)
{
    if (fault == QByteArray(1, faultByte) + 'S') {
        // An interrupted homing leaves the start-up unfinished, so it fails; later the same fault
        // is reported as a press of the stop button.
        if (isInitializing()) {
            failLoop(QStringLiteral("Homing sequence interrupted, please reconnect"), true);
        } else {
            emit stoppedByUser();
            emit buttonPressed(VexaStageButton::ButtonStop);
        }
    } else if (fault == QByteArray(1, faultByte) + 'M') {
        failLoop(QStringLiteral("Memory error, attempting automatic recovery"), false);
        // The completion that follows clears this flag in handleCompletion and sets the stage to
        // Ready again.
        m_recovering = true;
        queueRequest({"K", true}, true);
    } else {
        failLoop(QStringLiteral("Unknown error '%1', please reconnect").arg(QString::fromLatin1(fault)), true);
    }
    return 2;
}

// Decides what a completion byte means from the phase. During start-up a finished stop changes
// nothing, "K" puts a further request ahead of the queue, and other completions end the start-up.
// Otherwise it matters only while recovering from a memory fault.
int VexaStageLoopLargeScanningStage::handleCompletion(const QByteArray &request)
{
    if (isInitializing()) {
        if (request == "C,D")
            return 0;
        if (request != "K") {
            // Only the homing program ends with a completion byte that answers anything but these two.
            setInitializing(false);
            emit stageInitialized(stageInfo());
            return 0;
        }
        queueRequest({"Q,F", false}, true);
    }
    if (m_recovering) {
        m_recovering = false;
        emit stateChanged(VexaStageState::Ready);
        return 0;
    }
    return 2;
}

int VexaStageLoopLargeScanningStage::handleRunState(const QByteArray &status)
{
    if (status == "B") {
        // Remembered so that the first "R" after a "B" emits reachedPosition, and later ones do
        // not.
        m_motion.moving = true;
        emit stateChanged(VexaStageState::Moving);
        return 0;
    }
    if (status == "R") {
        {
            // One lock covers the test, the sending and the clearing, so dropHeldMove cannot fall
            // in between.
            QMutexLocker locker(&m_pendingMoveLock);
            if (!m_pendingMove.command.isEmpty()) {
                // The held move continues the motion, so the interrupted one has not reached anything.
                m_motion.moving = false;
                queueRequest(m_pendingMove, false);
                m_pendingMove = SerialRequest();
            }
        }
        // Ready goes out before reachedPosition, so a receiver of the latter already finds the
        // stage ready.
        emit stateChanged(VexaStageState::Ready);
        if (m_motion.moving) {
            m_motion.moving = false;
            emit reachedPosition();
        }
        return 0;
    }
    failLoop(QStringLiteral("Unknown status '%1', please reconnect").arg(QString::fromLatin1(status)), true);
    return 0;
}

int VexaStageLoopLargeScanningStage::checkMotorType(const QByteArray &answer)
{
    const int expected = stage()->setting(QStringLiteral("motorType"), 3).toInt();
    // Text that is no number becomes 0 and so fails against the default of 3.
    const int received = answer.toInt();
    if (received == expected)
        return 0;
    // Written so that the user finds the key to edit when the other type is the right one.
    stage()->setSetting(QStringLiteral("motorType"), expected);
    // Each arg call fills the lowest marker wherever it occurs: received 1 and expected 3 read
    // "Unexpected motor type 1, expected 3, if 1 is the correct type".
    failLoop(QStringLiteral("Unexpected motor type %1, expected %2, if %1 is the correct type, then set "
                            "'stage.%3/motorType' in 'vexa.ini' to %1 and reconnect")
                 .arg(received)
                 .arg(expected)
                 .arg(stage()->settingsKey()),
             true);
    return 0;
}
