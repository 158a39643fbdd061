/*
 * Turns the text of one stage command into calls on the stage panel and a single reply line.
 * execute() passes the command to reply(), which picks a branch by the second word and leaves the
 * scan and white ranges to area(). Settings are judged by reading them back from the panel, moves
 * by watching it leave its ready state within a few short pauses. A reply has three fields parted
 * by semicolons: the outcome, the command it answers and a text.
 */
#include "live/VexaStageCommands.h"

#include "stages/ui/VexaStageWidget.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

namespace {

// Decimal integers with white space around them; anything else fails.
bool parseInt(const QString &text, int *value)
{
    // The range is that of int, so 3000000000 fails just like 1.5 or an empty text; value is then
    // 0.
    bool ok = false;
    *value = text.trimmed().toInt(&ok, 10);
    return ok;
}

QString line(bool ok, const QString &field, const QString &text)
{
    // All three texts go in through one arg() call, so a percent sign in echoed client text is not
    // taken for a place marker by a later substitution.
    return QStringLiteral("%1;%2;%3\n").arg(ok ? QStringLiteral("ok") : QStringLiteral("error"), field, text);
}

} // namespace

QByteArray VexaStageCommands::execute(const QString &command)
{
    return reply(command).toLocal8Bit();
}

void VexaStageCommands::pauseOnce()
{
    if (pause) {
        pause();
        return;
    }
    // Events run before the sleep, which blocks this thread; what arrives meanwhile waits for the
    // next pause.
    QCoreApplication::processEvents();
    QThread::msleep(100);
}

bool VexaStageCommands::waitForMotion()
{
    // The panel is looked at before each pause, so a move already under way costs no time. The
    // built-in pause limits the wait to about 4 x 100 ms plus the events' own time.
    for (int i = 0; i < 4 && m_panel->isReady(); ++i)
        pauseOnce();
    return !m_panel->isReady();
}

bool VexaStageCommands::waitForStop()
{
    for (int i = 0; i < 4 && !m_panel->isReady(); ++i)
        pauseOnce();
    return m_panel->isReady();
}

// An ok means that motion began within the wait, not that the target was reached; the client has
// to ask for the position to learn that.
QString VexaStageCommands::moving(const QString &field)
{
    return waitForMotion() ? line(true, field, QStringLiteral("moving"))
                           : line(false, field, QStringLiteral("not moving"));
}

QString VexaStageCommands::reply(const QString &command)
{
    // simplified() trims the ends and folds runs of white space into one space. A blank command
    // still gives one empty word, which the size check below turns away.
    const QStringList words = command.simplified().split(QLatin1Char(' '));
    if (words.size() < 2)
        return QStringLiteral("error;stage;no command\n");
    const QString sub = words.at(1);
    const bool connected = m_panel->isConnected();
    auto notConnected = [](const QString &field) { return line(false, field, QStringLiteral("not connected")); };

    if (sub == QLatin1String("connect")) {
        if (connected)
            return line(false, QStringLiteral("stage connect"), QStringLiteral("already connected"));
        m_panel->connectStage();
        return m_panel->isConnected() ? line(true, QStringLiteral("stage connect"), QStringLiteral("connected"))
                                      : line(false, QStringLiteral("stage connect"), QStringLiteral("not connected"));
    }
    if (sub == QLatin1String("disconnect")) {
        if (!connected)
            return line(false, QStringLiteral("stage disconnect"), QStringLiteral("already disconnected"));
        m_panel->disconnectStage();
        return !m_panel->isConnected()
                   ? line(true, QStringLiteral("stage disconnect"), QStringLiteral("disconnected"))
                   : line(false, QStringLiteral("stage disconnect"), QStringLiteral("not disconnected"));
    }
    if (sub == QLatin1String("stop")) {
        m_panel->stopSteps(true);
        return waitForStop() ? line(true, QStringLiteral("stage stop"), QStringLiteral("stopped"))
                             : line(false, QStringLiteral("stage stop"), QStringLiteral("not stopped"));
    }
    // The ends and the middle of the travel; "down" and "up" answer as "left" and "right".
    auto moveToEnd = [&](const QString &field, int position) {
        if (!connected)
            return notConnected(field);
        // Earlier steps are stopped before the new target is given, and only once the connection
        // is known, so a refused command moves nothing.
        m_panel->stopSteps(false);
        m_panel->moveTo(position, false);
        return moving(field);
    };
    if (sub == QLatin1String("left") || sub == QLatin1String("down"))
        return moveToEnd(QStringLiteral("stage left"), m_panel->leftPosition());
    // The division drops the half: a travel from 0 to 25 gives 12.
    if (sub == QLatin1String("center"))
        return moveToEnd(QStringLiteral("stage center"), (m_panel->minimumPosition() + m_panel->maximumPosition()) / 2);
    if (sub == QLatin1String("right") || sub == QLatin1String("up"))
        return moveToEnd(QStringLiteral("stage right"), m_panel->rightPosition());
    if (sub == QLatin1String("position")) {
        const QString field = QStringLiteral("stage position");
        if (!connected)
            return notConnected(field);
        if (words.size() == 2)
            return line(true, field, QString::number(m_panel->position()));
        int value = 0;
        // Parsed before anything is stopped, so a mistyped number leaves a running move alone.
        if (!parseInt(words.at(2), &value))
            return line(false, field, QStringLiteral("could not parse %1").arg(words.at(2)));
        m_panel->stopSteps(false);
        m_panel->setPosition(value);
        return moving(field);
    }
    if (sub == QLatin1String("speed")) {
        const QString field = QStringLiteral("stage speed");
        if (words.size() == 2)
            return line(true, field, QString::number(m_panel->selectedSpeed()));
        int value = 0;
        if (!parseInt(words.at(2), &value))
            return line(false, field, QStringLiteral("could not parse %1").arg(words.at(2)));
        m_panel->setSpeed(value);
        // The panel may keep another speed than the one sent, so it is read back: if 9 is sent and
        // 5 is held, the reply is an error that names 5.
        return m_panel->selectedSpeed() == value
                   ? line(true, field, QStringLiteral("set"))
                   : line(false, field, QStringLiteral("out of range, set to %1").arg(m_panel->selectedSpeed()));
    }
    if (sub == QLatin1String("scan"))
        return area(QStringLiteral("scan"), words, command);
    if (sub == QLatin1String("cycle")) {
        if (!connected)
            return notConnected(QStringLiteral("stage cycle"));
        m_panel->startCycle(true);
        return moving(QStringLiteral("stage cycle"));
    }
    if (sub == QLatin1String("white"))
        return area(QStringLiteral("white"), words, command);
    return QStringLiteral("error;stage;unknown command %1\n").arg(sub);
}

// The word count picks the action: two words read the range, three move the stage to one of its
// ends, four or more set both ends. Only the move checks the connection here.
QString VexaStageCommands::area(const QString &name, const QStringList &words, const QString &command)
{
    const bool scan = name == QLatin1String("scan");
    const QString field = QStringLiteral("stage %1").arg(name);
    const int start = scan ? m_panel->scanStartPosition() : m_panel->whiteStartPosition();
    const int end = scan ? m_panel->scanEndPosition() : m_panel->whiteEndPosition();
    if (words.size() == 2)
        return line(true, field, QStringLiteral("%1 %2").arg(start).arg(end));
    if (words.size() == 3) {
        const QString which = words.at(2);
        if (which != QLatin1String("start") && which != QLatin1String("end"))
            return line(false, field, QStringLiteral("unknown command %1").arg(which));
        const QString whichField = QStringLiteral("%1 %2").arg(field, which);
        if (!m_panel->isConnected())
            return line(false, whichField, QStringLiteral("not connected"));
        m_panel->setPosition(which == QLatin1String("start") ? start : end);
        return moving(whichField);
    }
    int newStart = 0;
    int newEnd = 0;
    // The offending text is the section of the command as it came, before any white space was simplified.
    const bool startParsed = parseInt(words.at(2), &newStart);
    // Both numbers are parsed before either is judged, so the reply can quote the first bad one:
    // in "stage scan 10 x" the start parses and section 3, x, is quoted; if both are bad, section
    // 2 is.
    const bool endParsed = parseInt(words.at(3), &newEnd);
    if (!startParsed || !endParsed)
        return line(false, field,
                    QStringLiteral("could not parse %1")
                        .arg(command.section(QLatin1Char(' '), startParsed ? 3 : 2, startParsed ? 3 : 2)));
    if (scan)
        m_panel->setScanPosition(newStart, newEnd);
    else
        m_panel->setWhitePosition(newStart, newEnd);
    // The reply is ok only when both ends are held as sent; otherwise it gives both held values.
    const int heldStart = scan ? m_panel->scanStartPosition() : m_panel->whiteStartPosition();
    const int heldEnd = scan ? m_panel->scanEndPosition() : m_panel->whiteEndPosition();
    if (heldStart == newStart && heldEnd == newEnd)
        return line(true, field, QStringLiteral("set"));
    return line(false, field, QStringLiteral("out of range, set to %1 %2").arg(heldStart).arg(heldEnd));
}
