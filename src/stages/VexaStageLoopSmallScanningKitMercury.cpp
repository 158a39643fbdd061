/*
 * Brings one axis through its start-up and then turns polled answers into position, speed, state
 * and fault signals. The set-up commands queued at the start end with a status query, and each
 * answer is decoded by the request it belongs to. Status words drive the start-up steps until the
 * reference is found; from then on they report motion and trigger the error query. Position,
 * target and motion flag are kept between answers, because the speed answer is reported together
 * with them.
 */
#include "stages/VexaStageLoopSmallScanningKitMercury.h"

#include <QList>

#include <climits>
#include <cmath>

namespace {

const QByteArray statusQuery = "SRG? 1 1";

enum StatusBit : int {
    ErrorPending = 0x100,
    AxisMoving = 0x2000,
    StartBit = 0x4000, // watched only while starting: the axis is still leaving its limit
    EndBit = 0x8000,   // the reference is found, and later a move has ended
};

// The value after the "axis=" part of an answer, truncated as the controller gives fractions of a step; false when
// it is no number a step count can hold (the conversion of one beyond would be undefined).
bool valueAfterAxis(const QByteArray &answer, int *value)
{
    bool ok = false;
    const double number = answer.mid(2).toDouble(&ok);
    // Truncation goes towards zero, so the open bounds still admit 2147483647.9, which becomes
    // INT_MAX. "1=-12.7" gives -12. On failure the caller's value stays untouched.
    if (!ok || !std::isfinite(number) || number <= double(INT_MIN) - 1.0 || number >= double(INT_MAX) + 1.0)
        return false;
    *value = static_cast<int>(number);
    return true;
}

// Text that does not parse as hexadecimal yields 0, which reads as a status with no bit set.
int hexValue(QByteArray text)
{
    text = text.trimmed();
    if (text.startsWith("0x") || text.startsWith("0X"))
        text.remove(0, 2);
    return text.toInt(nullptr, 16);
}

} // namespace

SerialLoopSettings VexaStageLoopSmallScanningKitMercury::loopSettings()
{
    return {'\n', '\n'};
}

VexaStageLoopSmallScanningKitMercury::VexaStageLoopSmallScanningKitMercury(VexaStageBase *stage, QSerialPort *port,
                                                                           QObject *parent)
    : VexaStageLoopSerial(loopSettings(), stage, port, parent)
{
}

void VexaStageLoopSmallScanningKitMercury::initialize()
{
    // Queued as one block so that the order holds. The answer to the closing status query is what
    // starts advanceStartUp.
    queueRequests({{"*IDN?", true},
                   {"SVO 1 1", false},
                   {"SPA 1 14 1", false},
                   {"SPA 1 15 1", false},
                   {"SPA 1 0x30 -40000", false},
                   {"VEL 1 10000", false},
                   {"FNL 1", false},
                   {statusQuery, true}});
}

void VexaStageLoopSmallScanningKitMercury::updateStatus()
{
    // Position comes before speed because the speed answer emits the stored position. The status
    // query stays last, as queuePoll recognises a waiting poll by its last command.
    queuePoll({{"POS? 1", true}, {"TCV? 1", true}, {statusQuery, true}});
}

void VexaStageLoopSmallScanningKitMercury::requestSent(const SerialRequest &request)
{
    // "MOV 1 5000" stores 5000. The relative start-up move begins with "MVR" and leaves the target
    // alone.
    if (request.command.startsWith("MOV"))
        m_commandedTarget = request.command.split(' ').value(2).toInt();
}

int VexaStageLoopSmallScanningKitMercury::handleResponse(const SerialResponse &response)
{
    const QByteArray &answer = response.response;
    const QByteArray &request = response.request;
    if (request == "ERR?")
        return handleError(answer);
    if (request == "*IDN?") {
        const QList<QByteArray> fields = answer.split(',');
        stageInfo().model = QString::fromLatin1(fields.value(2).trimmed());
        stageInfo().version = QString::fromLatin1(fields.value(3).trimmed());
        return 0;
    }
    if (request.startsWith("SRG?")) {
        // Without a '=' lastIndexOf gives -1, so the whole answer is parsed.
        const int status = hexValue(answer.mid(answer.lastIndexOf('=') + 1));
        if (isInitializing())
            advanceStartUp(status);
        else
            handleStatusWord(status);
        return 0;
    }
    if (request.startsWith("POS?")) {
        // An unusable value keeps the previous position, and the request still counts as answered,
        // so it is not sent again.
        if (!valueAfterAxis(answer, &m_lastPosition))
            emit errored(-1,
                         QStringLiteral("Position reply out of range: %1").arg(QString::fromLatin1(answer.left(40))));
        return 0;
    }
    if (request.startsWith("TCV?")) {
        int speed = 0;
        if (!valueAfterAxis(answer, &speed)) {
            emit errored(-1, QStringLiteral("Speed reply out of range: %1").arg(QString::fromLatin1(answer.left(40))));
            return 0;
        }
        // The motion flag stems from the last status word handled, normally that of the previous
        // poll.
        emit statusChanged(m_lastPosition, m_moving && m_lastPosition != m_commandedTarget ? speed : 0);
        return 0;
    }
    return 1;
}

int VexaStageLoopSmallScanningKitMercury::handleError(const QByteArray &answer)
{
    const int error = answer.toInt();
    // These two codes leave the loop running; every other one ends it.
    if (error == 0 || error == 10)
        return 0;
    if (error == -1024)
        failLoop(QStringLiteral("Stage error: %1, motion error, please disconnect and unplug the stage, then manually "
                                "rotate the screw to get the stage from the positive limit switch")
                     .arg(error),
                 true);
    else
        failLoop(QStringLiteral("Stage error: %1, please reconnect").arg(error), true);
    return 0;
}

void VexaStageLoopSmallScanningKitMercury::advanceStartUp(int status)
{
    // The status query puts itself back at the front of the queue, so whatever waits behind it is
    // held until the awaited bit changes. 0x4000 stays in step 0, 0x2000 moves on to step 1, and
    // 0x8000 then completes it.
    if (m_initStep == 0) {
        if (!(status & StartBit)) {
            queueRequests({{"MVR 1 200", false}, {statusQuery, true}});
            m_initStep = 1;
            return;
        }
        if (!(status & AxisMoving))
            queueRequest({"VEL 1 68000", false}, true);
        // Ahead of the speed just queued: the status is asked again before it goes out.
        requeueLastRequest(true);
    } else if (m_initStep == 1) {
        if (status & EndBit) {
            queueRequests({{"RON 1 0", false}, {"POS 1 0", false}});
            // From here on status words go to handleStatusWord.
            setInitializing(false);
            emit stageInitialized(stageInfo());
        } else {
            requeueLastRequest(true);
        }
    }
}

void VexaStageLoopSmallScanningKitMercury::handleStatusWord(int status)
{
    if (status & ErrorPending)
        queueRequest({"ERR?", true}, true);
    const bool moving = status & AxisMoving;
    emit stateChanged(moving ? VexaStageState::Moving : VexaStageState::Ready);
    // Compares with the previous word, so m_moving must be updated afterwards: 0x2000 followed by
    // 0x8000 signals arrival once, and a repeated 0x8000 does not.
    if (m_moving && !moving && (status & EndBit))
        emit reachedPosition();
    m_moving = moving;
}
