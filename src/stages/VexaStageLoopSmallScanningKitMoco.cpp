/*
 * Talks to the motion controller as a chain of requests and answers. initialize() queues a batch
 * ending in a status query, and an at-rest answer makes advanceStartUp() queue the next batch,
 * until the last step ends the start-up. From then on the answers to the queries of updateStatus()
 * become position, state and arrival signals. m_motion links the two directions: requestSent()
 * notes speed and target as they go out, and a position answer is reported with a speed worked out
 * from them.
 */
#include "stages/VexaStageLoopSmallScanningKitMoco.h"

#include <QRegularExpression>

namespace {

const QByteArray statusQuery = "\\";
const QByteArray positionQuery = "'";

enum StatusBit : int {
    AtRest = 0x04,
    PositioningError = 0x10,
};

} // namespace

SerialLoopSettings VexaStageLoopSmallScanningKitMoco::loopSettings()
{
    // The controller drops a command that follows the previous one too closely, hence the pause after each.
    return {0x03, '\r', 50};
}

VexaStageLoopSmallScanningKitMoco::VexaStageLoopSmallScanningKitMoco(VexaStageBase *stage, QSerialPort *port,
                                                                     QObject *parent)
    : VexaStageLoopSerial(loopSettings(), stage, port, parent)
{
}

void VexaStageLoopSmallScanningKitMoco::initialize()
{
    // The status query has to stay last, because its answer is what sets advanceStartUp() going;
    // the dv and fe commands ask for no answer.
    queueRequests({{"\x10,ve", true}, {"dv10000", false}, {"fe1", false}, {statusQuery, true}});
}

void VexaStageLoopSmallScanningKitMoco::updateStatus()
{
    queuePoll({{positionQuery, true}, {statusQuery, true}});
}

void VexaStageLoopSmallScanningKitMoco::requestSent(const SerialRequest &request)
{
    // No answer comes back for these commands, so their numbers are picked up on the way out:
    // "ma4000" stores 4000 as the target.
    if (request.command.startsWith("ma"))
        m_motion.commandedTarget = request.command.mid(2).toInt();
    else if (request.command.startsWith("dv"))
        m_motion.commandedSpeed = request.command.mid(2).toInt();
}

int VexaStageLoopSmallScanningKitMoco::handleResponse(const SerialResponse &response)
{
    const QByteArray &answer = response.response;
    // The version text need not have the record form, so it is taken out before the pattern is
    // applied. Only the part after the last carriage return is kept.
    if (response.request.endsWith("ve")) {
        stageInfo().version = QString::fromLatin1(answer.split('\r').last().trimmed());
        return 0;
    }
    static const QRegularExpression record(
        QRegularExpression::anchoredPattern(QStringLiteral("(\\d+)([A-Za-z])(\\d+):(.+)")));
    // "0P1:1200" gives address 0, letter P and value 1200. The pattern is anchored, so stray
    // characters before the address make the answer invalid.
    const QRegularExpressionMatch match = record.match(QString::fromLatin1(answer));
    if (!match.hasMatch()) {
        emit errored(-1, QStringLiteral("Invalid response message: %1").arg(QString::fromLatin1(answer)));
        return 0;
    }
    if (match.captured(1).toInt() != 0) {
        emit errored(-1, QStringLiteral("Mismatched address in response: got %1, expected 0").arg(match.captured(1)));
        return 0;
    }
    const QString letter = match.captured(2);
    const QString value = match.captured(4);
    if (letter == QLatin1String("M")) {
        // The status value is hexadecimal: "14" sets both AtRest and PositioningError. During
        // start-up a status without AtRest only repeats the query, so waiting for the axis is done
        // by asking again.
        const int status = value.toInt(nullptr, 16);
        if (!isInitializing())
            handleStatusWord(status);
        else if (!(status & AtRest))
            requeueLastRequest(true);
        else
            advanceStartUp();
        return 0;
    }
    if (letter == QLatin1String("P")) {
        const int position = value.toInt();
        emit statusChanged(position, m_motion.speedAt(position));
        return 0;
    }
    return 1;
}

void VexaStageLoopSmallScanningKitMoco::handleStatusWord(int status)
{
    // The error is tested first and returns, so a status with both bits set announces no Ready.
    if (status & PositioningError) {
        failLoop(QStringLiteral("Positioning error, please reconnect"), true);
        return;
    }
    const bool atRest = status & AtRest;
    emit stateChanged(atRest ? VexaStageState::Ready : VexaStageState::Moving);
    // Arrival is the change from moving to at rest, so the old flag must be read before it is
    // overwritten below.
    if (m_motion.moving && atRest)
        emit reachedPosition();
    m_motion.moving = !atRest;
}

void VexaStageLoopSmallScanningKitMoco::advanceStartUp()
{
    switch (m_initStep) {
    case 0:
        queueRequests({{"dv500", false}, {"fe4", false}, {statusQuery, true}});
        m_initStep = 1;
        break;
    case 1:
        queueRequests({{"dv10000", false}, {"mr200", false}, {statusQuery, true}});
        m_initStep = 2;
        break;
    default:
        queueRequests({{"dh", false}});
        // Cleared before the signal, so that later status answers go to handleStatusWord() and not
        // back into the start-up steps.
        setInitializing(false);
        emit stageInitialized(stageInfo());
        break;
    }
}
