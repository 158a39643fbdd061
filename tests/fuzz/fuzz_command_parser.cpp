// What a command client or a master sends, read as the command server and the worker read it: the bytes of one
// read split into commands (and counted as they would be split, for what a server reads away past its bound), each
// dispatched over the command table's prefixes, with the frame-count and "view save" arguments parsed as the window
// parses them; and the master's "!"-separated commands, which the worker reads the same whatever its reads hold.
// Every command gets exactly one reply line, no command holding a NUL byte reaches the table, and no file name a
// client gives may lead out of the save folder.

#include "FuzzSupport.h"

#include "live/VexaCommandTable.h"
#include "live/VexaMasterWorker.h"

#include <QDir>
#include <QStringList>

namespace {

const char *const kPrefixes[] = {"acq start",
                                 "acq stop",
                                 "acq state",
                                 "acq info enable",
                                 "acq info disable",
                                 "acq info totalsize",
                                 "acq darkref record",
                                 "acq whiteref record",
                                 "acq darkref frames",
                                 "acq whiteref frames",
                                 "view clear",
                                 "view save",
                                 "view acq raw",
                                 "view acq waterfall",
                                 "view acq belt",
                                 "view acq corrected",
                                 "view acq decisions",
                                 "view acq objects",
                                 "decisions count",
                                 "decisions",
                                 "specsensor Shutter.IsOpen",
                                 "specsensor Shutter.IsConnected",
                                 "specsensor Shutter.IsToggle",
                                 "specsensor Shutter.Open",
                                 "specsensor Shutter.Close",
                                 "mvx Shutter.Close",
                                 "mvx Shutter.Open"};

const QString kFolder = QStringLiteral("/fuzz/data");

void checkTarget(const QString &command)
{
    const QString target = vexaViewSaveTarget(command, kFolder);
    if (target.isEmpty())
        return;
    const QString clean = QDir::cleanPath(target);
    if (clean != target || !clean.startsWith(kFolder + QLatin1Char('/')) ||
        clean.mid(kFolder.size() + 1).contains(QLatin1Char('/')) || clean.contains(QLatin1String("..")))
        fuzz::fail("a view-save name leads out of the save folder");
}

const VexaCommandTable &table()
{
    static const VexaCommandTable t = []() {
        VexaCommandTable made;
        for (const char *prefix : kPrefixes) {
            const QString word = QString::fromLatin1(prefix);
            made.add(word, [word](const QString &command, const VexaCommandReply &reply) {
                if (word.endsWith(QLatin1String(" frames"))) {
                    const VexaFrameCountArgument a = vexaParseFrameCount(command);
                    bool ok = false;
                    if (a.kind == VexaFrameCountArgument::Set && (a.word.trimmed().toInt(&ok) != a.value || !ok))
                        fuzz::fail("a frame count set to another value than its word");
                    reply(QStringLiteral("ok;%1;%2\n").arg(vexaCommandWords(command, 3), a.word));
                    return;
                }
                if (word == QLatin1String("view save"))
                    checkTarget(command);
                if (word == QLatin1String("specsensor Shutter.IsToggle"))
                    (void)vexaToggleArgument(command.mid(27).trimmed());
                reply(QStringLiteral("ok;%1;1\n").arg(word));
            });
        }
        if (!made.addGroup(QStringLiteral("stage"), [](const QString &, const VexaCommandReply &reply) {
                reply(QStringLiteral("error;stage;no command\n"));
            }))
            fuzz::fail("the stage group is refused");
        return made;
    }();
    return t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    const QByteArray bytes = fuzz::bytes(data, size);
    constexpr int cap = 256;
    QList<QByteArray> commands;
    const bool fits = vexaSplitCommands(bytes, cap, commands);
    for (const QByteArray &command : commands) {
        if (command.isEmpty() || command.size() > cap || command.contains('\n'))
            fuzz::fail("a split command is empty, too long or holds a line feed");
        QString text;
        if (vexaDecodeCommand(command, &text) == command.contains('\0'))
            fuzz::fail("a command is refused other than for a NUL byte");
        if (command.contains('\0'))
            continue;
        int replies = 0;
        QByteArray last;
        table().dispatch(text, VexaCommandReply([&](const QByteArray &reply) {
                             ++replies;
                             last = reply;
                         }));
        if (replies != 1 || !last.endsWith('\n'))
            fuzz::fail("a command is not answered with exactly one line");
    }
    if (fits && bytes.size() > 0 && bytes.count('\n') == 0 && bytes.size() > cap)
        fuzz::fail("a line over the cap is accepted");
    // Kept back as a tail, the last unfinished piece is the only difference.
    QList<QByteArray> finished;
    QByteArray tail;
    if (vexaSplitCommands(bytes, cap, finished, &tail) != fits)
        fuzz::fail("keeping the tail changes whether the bytes fit");
    if (!tail.isEmpty())
        finished << tail;
    if (fits && (finished != commands || tail.contains('\n') || tail.size() > cap))
        fuzz::fail("the tail is not the unfinished last piece");

    // What a server reads away past its bound is counted as it would be split, in pieces of any size, its first
    // command begun in bytes read before.
    QList<QByteArray> all;
    (void)vexaSplitCommands(bytes, int(bytes.size()) + 1, all);
    const int begun = bytes.contains('\n') ? int(bytes.indexOf('\n')) : int(bytes.size());
    for (const int piece : {1, 7, int(bytes.size()) + 1}) {
        VexaCommandCounter counter(bytes.left(begun));
        for (int at = begun; at < bytes.size(); at += piece)
            counter.add(bytes.mid(at, piece));
        if (counter.count() != all.size())
            fuzz::fail("the commands read away are counted otherwise than split");
    }

    int dropped = 0;
    for (const QString &command : VexaMasterLink::splitCommands(bytes, cap, &dropped))
        if (command.isEmpty() || command.contains(QLatin1Char('!')) || command.size() > cap ||
            command != command.trimmed())
            fuzz::fail("a master command is empty, too long, untrimmed or holds its separator");

    // The worker's reads end anywhere: in pieces of any size the same commands come out as from one read, and as
    // many are left out, a small bound letting a short input reach the worker's limit on what it keeps.
    constexpr int masterCap = 16;
    int oneReadDropped = 0;
    QByteArray unfinished;
    const QStringList oneRead = VexaMasterLink::splitCommands(bytes, masterCap, &oneReadDropped, &unfinished);
    for (const int piece : {1, 5, 64, int(bytes.size())}) {
        VexaMasterCommandReader reader;
        QStringList read;
        int dropped = 0;
        for (int at = 0; at < bytes.size(); at += piece)
            read += reader.read(bytes.mid(at, piece), masterCap, &dropped);
        if (read != oneRead)
            fuzz::fail("the worker's commands depend on where its reads end");
        if (unfinished.isEmpty() && dropped != oneReadDropped)
            fuzz::fail("the worker leaves out other commands depending on where its reads end");
        if (reader.heldBytes() > 4 * masterCap)
            fuzz::fail("the worker keeps more of an unfinished command than its bound");
    }
    return 0;
}
