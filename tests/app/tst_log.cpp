// The trace-line handlers (file and standard output, from several threads) and the log panel: escaping of outside
// texts, links and the look of one line of each level.

#include "app/VexaLogHandlers.h"
#include "app/VexaLogWidget.h"
#include "app/VexaStartup.h"
#include "vexa_paths.h"

#include "support/LogLineRows.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Exercises the log handlers by writing real lines and reading back what reached the file or the
// redirected standard output, and the log panel by feeding it rich text and inspecting its
// document, cursor shapes and signals. Qt Test runs the slots in the order they are declared, and
// each slot builds the temporary folder or panel it needs, so they share no panel and no file. The
// written log is judged by a Python script, a second reader that shares no code with the handlers.
// The program's own main() prepares the application and its resources before the first slot runs.
class TestLog : public QObject {
    Q_OBJECT

private slots:
    void lineFormat_data();
    void lineFormat();
    void fourThreadsNeverInterleave();
    void stdoutLeavesOutInformation();
    void outsideTextIsEscaped();
    void links();
    void keepsTheNewestLines();
    void screenshot();
};

namespace {

const QMessageLogContext noContext;

QString python()
{
    // Unset and set-but-empty both arrive as an empty string, so either one falls back to the
    // system interpreter.
    const QString configured = qEnvironmentVariable("VEXA_PYTHON");
    return configured.isEmpty() ? QStringLiteral("/usr/bin/python3") : configured;
}

// Runs a python check over a file; the script prints "ok" or what is wrong.
QString runPython(const QString &script, const QString &file)
{
    // No shell is involved: the script's quotes and line breaks reach Python unchanged as one
    // argument, and file becomes sys.argv[1].
    QProcess process;
    process.start(python(), {QStringLiteral("-c"), script, file});
    // This is also false when the interpreter could not be started, so a wrong path gives the same
    // message as a timeout.
    if (!process.waitForFinished(60000))
        return QStringLiteral("python did not finish");
    // A failed assertion's traceback comes on standard error; joining it to the output puts the
    // reason into the caller's QCOMPARE message.
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError()).trimmed();
}

} // namespace

void TestLog::lineFormat_data()
{
    // The shared rows must provide the columns "type" and "line", which lineFormat() fetches by
    // name.
    vexaAddLogLineRows();
}

void TestLog::lineFormat()
{
    QFETCH(int, type);
    QFETCH(QString, line);
    // The time is passed in rather than read from the clock, so the expected line can be a fixed
    // text.
    QCOMPARE(vexaFormatLogLine(QtMsgType(type), QStringLiteral("x"), vexaLogLineTime()), line);
}

void TestLog::fourThreadsNeverInterleave()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Has to come before the first write, because the script reads vexa.log from this folder.
    vexaSetLogDirectory(dir.path());
    // One line of every level that returns, then 4 x 10,000 lines written at once. Long lines make a torn write
    // more likely to show.
    for (QtMsgType type : {QtDebugMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg})
        logMessageToFile(type, noContext, QStringLiteral("level line"));
    // The script demands exactly 200 of these letters, so a line that is cut short or runs into
    // another fails to match.
    const QString padding(200, QLatin1Char('p'));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop changes it while the threads run; padding can be a
        // reference because the joins below come before it goes out of scope.
        threads.emplace_back([t, &padding]() {
            for (int i = 0; i < 10000; ++i)
                logMessageToFile(t % 2 ? QtWarningMsg : QtInfoMsg, noContext,
                                 QStringLiteral("thread %1 line %2 %3").arg(t).arg(i).arg(padding));
        });
    }
    // The file is complete only after every join, and destroying a thread that was not joined
    // would terminate the program.
    for (std::thread &thread : threads)
        thread.join();

    // Splitting at line ends leaves an empty last piece only if the last line was ended. An
    // information line has no level word, hence None in the expected levels; in the same way
    // threads 1 and 3 must show "Warning: " and threads 0 and 2 must not. Lines of different
    // threads may mix freely, but each thread's own numbers must read 0 to 9999 in file order, so
    // a lost, doubled or swapped line fails.
    const QString script = QStringLiteral(R"(
import re, sys
data = open(sys.argv[1], 'rb').read()
assert b'\r' not in data, 'carriage return in the log'
lines = data.decode('utf-8').split('\n')
assert lines[-1] == '', 'last line not ended'
stamp = re.compile(r'^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (Debug: |Warning: |Critical: |Fatal: )?(.*)$')
levels = []
seen = {t: [] for t in range(4)}
for line in lines[:-1]:
    m = stamp.match(line)
    assert m, 'bad line: ' + line[:80]
    body = m.group(2)
    if body == 'level line':
        levels.append(m.group(1))
        continue
    t = re.fullmatch(r'thread (\d) line (\d+) p{200}', body)
    assert t, 'torn line: ' + line[:80]
    thread = int(t.group(1))
    assert (m.group(1) == 'Warning: ') == (thread % 2 == 1), 'level of thread %d' % thread
    seen[thread].append(int(t.group(2)))
assert levels == ['Debug: ', None, 'Warning: ', 'Critical: '], levels
for t in range(4):
    assert seen[t] == list(range(10000)), 'thread %d lines lost or out of order' % t
print('ok')
)");
    QCOMPARE(runPython(script, dir.filePath(QStringLiteral("vexa.log"))), QStringLiteral("ok"));
}

// Points descriptor 1 at a file while the handler runs, restores it, then checks the text that was
// caught.
void TestLog::stdoutLeavesOutInformation()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stdout.txt"));
    // Text still buffered from earlier would otherwise be written into the file after the switch.
    fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int target = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A failed QVERIFY returns from the slot, so this stands before the switch, while the report
    // can still reach the real output.
    QVERIFY(saved >= 0 && target >= 0);
    dup2(target, STDOUT_FILENO);
    // No checks belong between the two dup2 calls: Qt Test reports to standard output by default
    // and would write into the file.
    for (QtMsgType type : {QtInfoMsg, QtDebugMsg, QtWarningMsg, QtCriticalMsg})
        logMessageToStdout(type, noContext, QStringLiteral("to stdout"));
    // Must precede the switch back, or buffered lines would go to the real output and be missing
    // from the file.
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    ::close(target);
    ::close(saved);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Three ended lines split into three texts and an empty tail; an information line would make
    // it five.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.last(), QString());
    const char *levels[] = {"Debug: ", "Warning: ", "Critical: "};
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} %1to stdout$")
                                        .arg(QLatin1String(levels[i])))
                     .match(lines.at(i))
                     .hasMatch(),
                 qPrintable(lines.at(i)));
    }
}

void TestLog::outsideTextIsEscaped()
{
    // A file name that looks like markup stays text; the system's own markup around it stays markup.
    VexaLogWidget log;
    // Holds a link, a bold tag, quotes and an ampersand: read as markup, the tags would vanish
    // from the block's text and leave an anchor behind.
    const QString outside = QStringLiteral("<a href=\"#invalid5\">scan</a> & <b>x</b>.hdr");
    log.appendMessage(
        QStringLiteral("<font color=\"red\"><b>Cannot open '%1'</b></font>").arg(outside.toHtmlEscaped()));
    // An empty message must still take a line of its own, which the block count of 2 shows.
    log.appendMessage(QString());
    QCOMPARE(log.document()->blockCount(), 2);
    const QTextBlock block = log.document()->firstBlock();
    QCOMPARE(block.text(), QStringLiteral("Cannot open '%1'").arg(outside));
    // A block is split into fragments wherever the format changes, so each one is looked at. With
    // no fragments both flags would pass, but the text comparison above rules that out.
    bool anyAnchor = false;
    bool allBold = true;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        anyAnchor |= it.fragment().charFormat().isAnchor();
        allBold &= it.fragment().charFormat().fontWeight() == QFont::Bold;
    }
    QVERIFY(!anyAnchor);
    QVERIFY(allBold);
    QCOMPARE(block.next().text(), QString());
}

void TestLog::links()
{
    VexaLogWidget log;
    log.resize(600, 200);
    log.show();
    // The positions below come from the text layout, so the panel needs its real size first.
    QVERIFY(QTest::qWaitForWindowExposed(&log));
    log.appendMessage(QStringLiteral("plain text before <a href=\"#fewsamples\">the link</a> and after it"));
    QSignalSpy spy(&log, &VexaLogWidget::linkActivated);

    // Find the link's and the plain text's positions on the screen.
    const QTextBlock block = log.document()->firstBlock();
    // An offset within the block, here 18; cursor positions count from the document's start, so
    // block.position() is added below.
    const int linkStart = block.text().indexOf(QStringLiteral("the link"));
    QTextCursor cursor(block);
    cursor.setPosition(block.position() + linkStart + 2);
    // The cursor stands between two letters; two pixels to the right puts the point on a letter.
    const QPoint onLink = log.cursorRect(cursor).center() + QPoint(2, 0);
    cursor.setPosition(block.position() + 3);
    const QPoint onText = log.cursorRect(cursor).center() + QPoint(2, 0);
    // Proves the two points first, so that a later failure concerns the mouse handling and not the
    // geometry.
    QCOMPARE(log.anchorAt(onLink), QStringLiteral("#fewsamples"));
    QCOMPARE(log.anchorAt(onText), QString());

    // The pointing hand shows over a link with no button pressed.
    QTest::mouseMove(log.viewport(), onLink);
    QTRY_COMPARE(log.viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(log.viewport(), onText);
    QTRY_COMPARE(log.viewport()->cursor().shape(), Qt::IBeamCursor);

    // Press on the link, release on plain text: nothing.
    QTest::mousePress(log.viewport(), Qt::LeftButton, {}, onLink);
    QTest::mouseRelease(log.viewport(), Qt::LeftButton, {}, onText);
    QCOMPARE(spy.count(), 0);
    // A right click on the link: nothing.
    QTest::mousePress(log.viewport(), Qt::RightButton, {}, onLink);
    QTest::mouseRelease(log.viewport(), Qt::RightButton, {}, onLink);
    QCOMPARE(spy.count(), 0);
    // An anchor remembered from the right press could pair up with a later left release.
    QVERIFY(log.pressedAnchor.isEmpty());
    // Press and release on the link: the anchor, once.
    QTest::mousePress(log.viewport(), Qt::LeftButton, {}, onLink);
    QTest::mouseRelease(log.viewport(), Qt::LeftButton, {}, onLink);
    // The spy was never cleared, so a count of 1 also covers the two gestures before.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("#fewsamples"));
}

void TestLog::keepsTheNewestLines()
{
    // A line runs for days and writes a line per object: the panel keeps the newest lines, oldest dropped first,
    // and its memory stops growing.
    VexaLogWidget log;
    const int cap = VexaLogWidget::kMaximumLines;
    QVERIFY(cap >= 1000);
    // Numbers run from 0 to cap + 499. With a cap of 1000, 1500 lines are written and 500 to 1499
    // stay, so "object 500" is first whatever the cap is.
    for (int i = 0; i < cap + 500; ++i)
        log.appendMessage(QStringLiteral("<font color=\"cyan\">object %1</font>").arg(i));
    QCOMPARE(log.document()->blockCount(), cap);
    QCOMPARE(log.document()->firstBlock().text(), QStringLiteral("object 500"));
    QCOMPARE(log.document()->lastBlock().text(), QStringLiteral("object %1").arg(cap + 499));
    // What is kept stays what it was: markup and links.
    log.appendMessage(QStringLiteral("<a href=\"#fewsamples\"><b>newest</b></a>"));
    // One more line pushes out exactly one old one: the count holds and the first line moves from
    // 500 to 501.
    QCOMPARE(log.document()->blockCount(), cap);
    QCOMPARE(log.document()->firstBlock().text(), QStringLiteral("object 501"));
    const QTextBlock newest = log.document()->lastBlock();
    QCOMPARE(newest.text(), QStringLiteral("newest"));
    QVERIFY(newest.begin().fragment().charFormat().isAnchor());
}

void TestLog::screenshot()
{
    applyDarkStyle();
    VexaLogWidget log;
    log.resize(700, 220);
    // One line of each kind the system writes: its own title, information, a notice, status and an error with an
    // outside file name in it.
    log.appendMessage(
        QStringLiteral("<b>Vantelor Vexa 5.1 (23-apr-2024) build 1038, Debian GNU/Linux 12, CPU only</b>"));
    log.appendMessage(QStringLiteral("Settings loaded from '/home/user/.local/share/VantelorBV/vexa.ini'"));
    log.appendMessage(QStringLiteral("<font color=\"yellow\">Message logging ON, file: '/tmp/vexa.log'</font>"));
    log.appendMessage(QStringLiteral("<font color=\"cyan\"><b>Training classifier #1 :</b> training set size 5000 "
                                     "samples, </font>"));
    log.appendMessage(QStringLiteral("<font color=\"orange\">Scanning: 40%</font>"));
    log.appendMessage(QStringLiteral("<font color=\"red\">%1</font>")
                          .arg(QStringLiteral("Cannot open '<b>scan</b> 1.hdr'").toHtmlEscaped()));
    log.appendMessage(QStringLiteral("<a href=\"#fewsamples\"><font color=\"red\"><b>2 classes have too few "
                                     "samples</b></font></a>"));
    // Shown only after all lines are in, so the scroll check below covers text that arrived while
    // the panel was hidden.
    log.show();
    QVERIFY(QTest::qWaitForWindowExposed(&log));
    QCOMPARE(log.verticalScrollBar()->value(), log.verticalScrollBar()->maximum());
    const QImage shot = log.grab().toImage();
    const QString folder = QStringLiteral(VEXA_BINARY_DIR "/screenshots");
    // mkpath also succeeds when the folder already exists.
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(shot.save(folder + QStringLiteral("/log_panel.png")));
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // QTEST_MAIN would leave no place for this call between creating the application and running
    // the slots.
    vexaInitResources();
    TestLog test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_log.moc"
