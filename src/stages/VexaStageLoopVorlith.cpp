/*
 * Queues commands and checks each answer against the request it belongs to before using its value.
 * The start-up is one long batch in which a status answer holds the sequence until a run has
 * ended, and the position answers record the two ends. The second end ends the start-up and hands
 * the measured range to the stage, in controller steps. Later polls use the same two answer types
 * to report position, speed, state and arrival.
 */
#include "stages/VexaStageLoopVorlith.h"

#include <QMutexLocker>
#include <QRegularExpression>

namespace {

struct Parsed {
    bool valid = false;
    QString address;
    QString command;
    QString value;
};

Parsed parse(const QByteArray &text)
{
    // "#1s-5000" splits into address 1, command s and value -5000. The leading # is optional, so a
    // request and an answer without it compare alike.
    static const QRegularExpression pattern(QStringLiteral("^\\#?(\\d+)([^\\d\\+\\-]+)([\\+\\-]?\\d+|\\ .+)?\\??$"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(text));
    if (!match.hasMatch())
        return {};
    return {true, match.captured(1), match.captured(2), match.captured(3)};
}

} // namespace

SerialLoopSettings VexaStageLoopVorlith::loopSettings()
{
    SerialLoopSettings settings;
    settings.responseTerminator = '\r';
    settings.requestTerminator = '\r';
    settings.replyTimeoutMs = 250;
    return settings;
}

VexaStageLoopVorlith::VexaStageLoopVorlith(VexaStageBase *stage, QSerialPort *port, QObject *parent)
    : VexaStageLoopSerial(loopSettings(), stage, port, parent)
{
}

void VexaStageLoopVorlith::queueRequests(QVector<QByteArray> requests)
{
    QVector<SerialRequest> batch;
    for (const QByteArray &command : requests)
        batch.append({command, true});
    // The lock is held over the whole batch, so nothing else that takes it can put a request
    // between the commands of one move.
    QMutexLocker locker(&queueLock());
    for (const SerialRequest &request : batch)
        queue().append(request);
    wakeQueue();
}

void VexaStageLoopVorlith::initialize()
{
    // There are two runs, each started by A and followed by a status and a position query. The
    // order matters, since handleResponse() takes the first position as one end and looks for the
    // other end in the later ones.
    queueRequests({"#1v", "#1D", "#1g254", "#1:feed_const_num+70000", "#1:feed_const_denum+1", "#1u15000", "#1o25000",
                   "#1p4", "#1d1", "#1A", "#1$", "#1C", "#1p1", "#1d0", "#1s100000000", "#1A", "#1$", "#1C"});
}

void VexaStageLoopVorlith::updateStatus()
{
    queuePoll({{"#1C", true}, {"#1$", true}});
}

int VexaStageLoopVorlith::handleResponse(const SerialResponse &response)
{
    const Parsed request = parse(response.request);
    const Parsed answer = parse(response.response);
    // An answer that does not parse has an empty address, so it is reported here as well.
    if (answer.address != request.address) {
        emit errored(
            -1,
            QStringLiteral("Mismatched address in response: got %1, expected %2").arg(answer.address, request.address));
        return 0;
    }
    if (answer.command != request.command) {
        emit errored(
            -1,
            QStringLiteral("Mismatched command in response: got %1, expected %2").arg(answer.command, request.command));
        return 0;
    }
    if (response.response.endsWith('?')) {
        emit errored(-1, QStringLiteral("Invalid request: %1").arg(QString::fromLatin1(response.request)));
        return 0;
    }
    if (answer.command.startsWith(QLatin1Char('$'))) {
        const int status = answer.value.toInt();
        if (isInitializing()) {
            // Either bit ends the wait: status 0 or 2 is asked for again, while 1, 4 or 5 lets the
            // sequence go on. After start-up, bit 4 ends the loop instead.
            if ((status & 1) == 0 && (status & 4) == 0)
                requeueLastRequest(true);
        } else if (status & 4) {
            failLoop(QStringLiteral("Positioning error, please reconnect"), false);
        } else {
            const bool atRest = status & 1;
            emit stateChanged(atRest ? VexaStageState::Ready : VexaStageState::Moving);
            // m_moving still holds the previous status here, so arrival is reported once, on the
            // change to rest.
            if (m_moving && atRest)
                emit reachedPosition();
            m_moving = !atRest;
        }
        return 0;
    }
    if (answer.command.startsWith(QLatin1Char('C'))) {
        const int position = answer.value.toInt();
        if (isInitializing()) {
            // The second end counts only when two readings in a row agree. After a first end of
            // -100, a reading of -250000 is asked for again, and a second -250000 becomes
            // maxPosition.
            if (!m_referenceTaken) {
                stageInfo().minPosition = position;
                m_referenceTaken = true;
            } else if (position == m_lastPosition) {
                stageInfo().maxPosition = position;
                queueRequests({"#1D" + QByteArray::number(position), "#1p2",
                               "#1s" + QByteArray::number(stageInfo().minPosition), "#1A"});
                setInitializing(false);
                emit stageInitialized(stageInfo());
            } else {
                requeueLastRequest(true);
            }
        }
        int speed = 0;
        // The count falls as the stage's millimetres rise, so a count going from -5000 to -4000
        // gets a negative speed. During start-up m_moving is unset and the speed stays 0.
        if (m_moving && position != m_commandedTarget)
            speed = position > m_lastPosition ? -m_commandedSpeed : m_commandedSpeed;
        emit statusChanged(position, speed);
        m_lastPosition = position;
        return 0;
    }
    // The speed is taken from the controller's echo, so it changes only once the command has been
    // answered.
    if (answer.command.startsWith(QLatin1Char('o'))) {
        m_commandedSpeed = answer.value.toInt();
        return 0;
    }
    if (answer.command.startsWith(QLatin1Char('v'))) {
        stageInfo().version = answer.value;
        return 0;
    }
    // What is left is a plain echo: "#1p4" is in order when the value that comes back is 4 too.
    return answer.value == request.value ? 0 : 1;
}
