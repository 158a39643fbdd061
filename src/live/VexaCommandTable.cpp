/*
 * Cuts received bytes into commands, decodes their text and runs the handler of the first table
 * row that matches. Rows are searched in the order they were added, so that order decides which
 * handler gets a command. The splitter and the counter must agree on what a command is. The rest
 * reads arguments out of a command's text.
 */
#include "live/VexaCommandTable.h"

#include "platform/VexaPlainName.h"

#include <QDir>

void VexaCommandTable::add(const QString &prefix, Handler handler)
{
    m_rows.push_back(Row{prefix, std::move(handler)});
}

// Looks both ways: a row whose prefix begins the new word would match first, and the group would
// never run. An equal prefix is refused too.
bool VexaCommandTable::addGroup(const QString &prefix, Handler handler)
{
    // A group word that begins an existing row's prefix would take that row's commands away from it.
    for (const Row &row : m_rows)
        if (row.prefix.startsWith(prefix) || prefix.startsWith(row.prefix))
            return false;
    add(prefix, std::move(handler));
    return true;
}

bool VexaCommandTable::dispatch(const QString &command, const VexaCommandReply &reply) const
{
    for (const Row &row : m_rows) {
        if (command.startsWith(row.prefix)) {
            row.handler(command, reply);
            return true;
        }
    }
    reply(QStringLiteral("error;unknown command\n"));
    return false;
}

QStringList VexaCommandTable::prefixes() const
{
    QStringList all;
    for (const Row &row : m_rows)
        all << row.prefix;
    return all;
}

bool vexaSplitCommands(const QByteArray &bytes, int maxLineBytes, QList<QByteArray> &commands, QByteArray *tail)
{
    if (tail)
        tail->clear();
    int start = 0;
    while (start < bytes.size()) {
        int end = bytes.indexOf('\n', start);
        const bool delimited = end >= 0;
        if (!delimited)
            end = bytes.size();
        int length = end - start;
        // Measured before the carriage return is dropped, so that byte counts towards the cap.
        if (length > maxLineBytes)
            return false;
        if (!delimited && tail) {
            *tail = bytes.mid(start, length);
            break;
        }
        // Only before a line feed: with a tail, "a\r\n\nb\r" gives the command "a" and the tail
        // "b\r", whose line feed may come with the next read.
        if (delimited && length > 0 && bytes.at(end - 1) == '\r')
            --length;
        if (length > 0)
            commands << bytes.mid(start, length);
        start = end + 1;
    }
    return true;
}

VexaCommandCounter::VexaCommandCounter(const QByteArray &unfinished) : m_length(unfinished.size())
{
    if (!unfinished.isEmpty())
        m_previous = unfinished.back();
}

void VexaCommandCounter::add(const QByteArray &bytes)
{
    for (const char byte : bytes) {
        // The previous byte outlives a call, so "ab\r" in one piece and "\n" in the next still
        // count as one command, and "\r\n" as none.
        if (byte == '\n') {
            // A carriage return before the line feed is no part of the command.
            if (m_length - (m_previous == '\r' ? 1 : 0) > 0)
                ++m_count;
            m_length = 0;
        } else {
            ++m_length;
        }
        m_previous = byte;
    }
}

bool vexaDecodeCommand(const QByteArray &command, QString *text)
{
    *text = QString::fromUtf8(command.constData(), command.size());
    return !command.contains('\0');
}

QString vexaCommandWords(const QString &text, int n)
{
    return text.section(QLatin1Char(' '), 0, n - 1);
}

VexaFrameCountArgument vexaParseFrameCount(const QString &command)
{
    VexaFrameCountArgument argument;
    // "a b c 12" has three spaces and gives Set with 12. With fewer than two spaces the fourth
    // word is empty, which gives Unparsed, as does a number too large for an int.
    if (command.count(QLatin1Char(' ')) == 2)
        return argument;
    argument.word = command.section(QLatin1Char(' '), 3, 3);
    bool ok = false;
    argument.value = argument.word.trimmed().toInt(&ok, 10);
    argument.kind = ok ? VexaFrameCountArgument::Set : VexaFrameCountArgument::Unparsed;
    return argument;
}

QString vexaViewSaveTarget(const QString &command, const QString &folder)
{
    QString name = command.mid(9).trimmed();
    if (!name.isEmpty() && !name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        name += QLatin1String(".png");
    // Checked as it will be written: a name ending in "." gains ".." with its suffix.
    if (folder.isEmpty() || !vexaIsPlainName(name) || name.contains(QStringLiteral("..")))
        return QString();
    // The category also catches the control characters U+0080 to U+009F, which the two comparisons
    // miss.
    for (QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            return QString();
    return QDir(folder).absoluteFilePath(name);
}

bool vexaToggleArgument(const QString &argument)
{
    return argument == QLatin1String("enable") || argument == QLatin1String("on") || argument == QLatin1String("true");
}
