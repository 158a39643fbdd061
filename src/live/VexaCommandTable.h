#pragma once
// The command table of the remote control: commands are matched by prefix, case-sensitively, in the order they were
// added, and each answers with one reply line. The table knows nothing of sockets or of the window, so that a
// family of commands (the stage's, for one) plugs in from wherever it is built, and the parser can be fed any bytes.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Where a command's one reply goes. Handlers that let events run (the acquisition start, reference recordings)
// write their reply when they finish; the reply still reaches the connection that sent the command, or nowhere
// when it has closed since.
class VexaCommandReply {
public:
    using Sink = std::function<void(const QByteArray &bytes)>;
    VexaCommandReply() = default;
    explicit VexaCommandReply(Sink sink) : m_sink(std::move(sink)) {}
    // The line as the peer reads it: the system's 8-bit encoding, no terminating zero.
    void operator()(const QString &line) const
    {
        if (m_sink)
            m_sink(line.toLocal8Bit());
    }

private:
    Sink m_sink;
};

class VexaCommandTable {
public:
    using Handler = std::function<void(const QString &command, const VexaCommandReply &reply)>;

    // Appends a row: commands beginning with prefix run handler with the whole command text.
    void add(const QString &prefix, Handler handler);
    // A family of commands under one word (for example "stage" and its sub-commands): one row whose handler reads
    // the rest of the text itself. A group added before existing rows it would shadow is refused (false).
    bool addGroup(const QString &prefix, Handler handler);
    // Runs the first row whose prefix begins command; without one the reply is "error;unknown command\n".
    // True when a row ran.
    bool dispatch(const QString &command, const VexaCommandReply &reply) const;
    QStringList prefixes() const;

private:
    struct Row {
        QString prefix;
        Handler handler;
    };
    std::vector<Row> m_rows;
};

// The commands in the bytes of one read: split at line feeds (a carriage return before one is dropped too), empty
// pieces skipped. A last piece without a line feed goes to *tail when tail is given (the rest of it may still be on
// its way), and is otherwise a command as it stands, since a command sent alone needs no delimiter. False, with
// commands left as far as it got, when a piece, the tail included, is longer than maxLineBytes.
bool vexaSplitCommands(const QByteArray &bytes, int maxLineBytes, QList<QByteArray> &commands,
                       QByteArray *tail = nullptr);

// Counts the commands in bytes as vexaSplitCommands finds them, however the bytes come in pieces, without keeping
// them: for what a server reads away past its bound.
class VexaCommandCounter {
public:
    // unfinished is the start of the first command, from bytes before these.
    explicit VexaCommandCounter(const QByteArray &unfinished = QByteArray());
    void add(const QByteArray &bytes);
    // The commands so far, a last piece without a line feed among them.
    qint64 count() const { return m_count + (m_length > 0 ? 1 : 0); }

private:
    qint64 m_count = 0;
    // The bytes of the piece after the last line feed, and the last byte of all.
    qint64 m_length = 0;
    char m_previous = '\n';
};

// The text of a command's bytes, decoded in full as UTF-8. False for bytes that hold a NUL byte, which no command
// has: the toolkit's usual decoding would end the text there and run what came before it.
bool vexaDecodeCommand(const QByteArray &command, QString *text);

// The first n words of text split at single spaces, joined by single spaces again.
QString vexaCommandWords(const QString &text, int n);

// The argument of the reference frame-count command.
struct VexaFrameCountArgument {
    enum Kind { Query, Set, Unparsed } kind = Query;
    int value = 0;
    // The fourth word as received, for the "could not parse" reply.
    QString word;
};
// Exactly two spaces make a query; otherwise the fourth word is read as a decimal integer.
VexaFrameCountArgument vexaParseFrameCount(const QString &command);

// The file a "view save" command names, inside folder: the text after the command word, trimmed, must be a plain
// file name (no separators, no "..", not absolute, no control characters); ".png" is appended when missing. Empty
// when the name is refused or folder is empty.
QString vexaViewSaveTarget(const QString &command, const QString &folder);

// The value a shutter-toggle argument sets: true only for "enable", "on" and "true" exactly.
bool vexaToggleArgument(const QString &argument);
