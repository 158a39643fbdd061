// The window driven from outside, offscreen: a python client over the command table with the exact replies, the
// object-detection stream read by python clients, hostile clients, and master and worker as two real instances of
// the program.

#include "acquisition/VexaAcquisition.h"
#include "app/VexaLogWidget.h"
#include "app/VexaWindow.h"
#include "live/VexaCommandServer.h"
#include "live/VexaLiveActions.h"
#include "live/VexaMasterWorker.h"
#include "live/VexaObjectStreamServer.h"
#include "live/VexaRecCorWidget.h"
#include "models/VexaClassifier.h"
#include "platform/testkit/VexaResidentMemory.h"
#include "project/VexaProject.h"
#include "support/LiveCameraHome.h"
#include "support/LiveScanProject.h"
#include "support/ProgramMain.h"
#include "vexa_paths.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaViewActions.h"
#include "workbench/VexaMode.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaSpiedMessages.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

// An absolute path, so the interpreter used does not depend on the PATH the test is started with.
const QString kPython = QStringLiteral("/usr/bin/python3");

// VEXA_TEST_DIR has to be a string literal, because it is joined to "/oracle/" by literal
// concatenation inside QStringLiteral.
QString oracle(const char *script)
{
    return QStringLiteral(VEXA_TEST_DIR "/oracle/") + QLatin1String(script);
}

// Runs a python oracle while the window's event loop keeps serving; its standard output, or a failure text.
bool runServed(const QStringList &arguments, QString *output, int timeoutMs = 60000)
{
    // The script is a client of servers living in this very thread, so a blocking waitForFinished
    // here would leave it without answers. QSignalSpy::wait spins an event loop instead, and that
    // loop is what lets the window accept, read and reply.
    QProcess py;
    // Connected before start, so the end of a very short script is not lost.
    QSignalSpy finished(&py, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    py.start(kPython, arguments);
    // wait returns true just for a signal that comes during the wait. The isEmpty test covers an
    // end that was recorded before it, which counts as finished and not as a timeout.
    if (!finished.wait(timeoutMs) && finished.isEmpty()) {
        // The killed process is waited for, so it is gone before its QProcess is destroyed, and
        // what it wrote to its error channel can go into the failure text.
        py.kill();
        py.waitForFinished();
        *output = QStringLiteral("timed out: ") + QString::fromUtf8(py.readAllStandardError());
        return false;
    }
    *output = QString::fromUtf8(py.readAllStandardOutput()).trimmed();
    // A non-zero exit puts both channels into the output, standard output first, so the caller's
    // QVERIFY2 can print a script's partial result along with its traceback.
    if (py.exitCode() != 0) {
        *output += QString::fromUtf8(py.readAllStandardError());
        return false;
    }
    return true;
}

// Sends the commands through one run of the python client and returns its replies in the order it
// lists them. A failed run gives an empty list and sets failure; a good run leaves failure as it
// was, so callers start with an empty string.
QStringList replies(quint16 port, const QStringList &commands, QString *failure)
{
    QString out;
    // The commands travel as one JSON array in a single argument, so the newlines, spaces and
    // angle brackets in them reach the client unchanged. A trailing newline, for example, is
    // written as the two characters \n.
    const QByteArray list = QJsonDocument(QJsonArray::fromStringList(commands)).toJson(QJsonDocument::Compact);
    if (!runServed({oracle("command_client.py"), QString::number(port), QString::fromUtf8(list)}, &out)) {
        *failure = out;
        return {};
    }
    QStringList texts;
    for (const QJsonValue &v : QJsonDocument::fromJson(out.toUtf8()).array())
        texts << v.toString();
    return texts;
}

} // namespace

// Each test builds its own window through remoteWindow and drives it from the same thread.
// Anything that waits for the window must therefore keep the event loop running, with a QTRY
// macro, a spy's wait or qWaitFor.
class TestRemoteWindow : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls init before each test function, so the home is prepared anew for every one of
    // them, and a failure here keeps that test from running.
    void init();
    void commandTableOverTcp();
    void objectStreamToPythonReaders();
    void hostileClients();
    void endingClientsAreHeardOut();
    void connectionFloodKeepsTheWindowResponsive();
    void laterProjectsKeepTheServers();
    void masterStartsARealWorker();
    void workerRunsTheMastersCommandsInOrder();
    void operatorViewSendsOnlySessions();

private:
    // A shown window with a project of camera type type; its servers on free loopback ports.
    std::unique_ptr<VexaWindow> remoteWindow(int type, const QString &source,
                                             const QMap<QString, QVariant> &extra = {});
    // The settings ask for port 0, so the number is known just after the server is listening and
    // has to be read from the socket. The command server must exist; remoteWindow returns no
    // window without it.
    quint16 commandPort(VexaWindow &window) const
    {
        return window.liveActions()->commandServer()->server()->serverPort();
    }

    // Outlives the windows, which are locals of the test functions, so the folders they use are
    // there until after they have closed.
    VexaLiveCameraHome m_home;
};

void TestRemoteWindow::init()
{
    QVERIFY(m_home.prepare());
}

// Returns null when a plug-in cannot be added, the window cannot be made or one of the three
// servers is not there. The tests check that one pointer and may then use the servers without
// further checks.
std::unique_ptr<VexaWindow> TestRemoteWindow::remoteWindow(int type, const QString &source,
                                                           const QMap<QString, QVariant> &extra)
{
    // An empty source leaves the plug-in out, for tests that need the servers but no camera.
    if (!source.isEmpty() && !m_home.addPlugin(source, source))
        return nullptr;
    // The simulator's script is written when there is none yet, with four wavelengths. It is
    // closed before the window is made, so the buffered text is on disk by then.
    QFile script(m_home.simScriptPath());
    if (!script.exists() && script.open(QIODevice::WriteOnly))
        script.write(R"({"wavelengths": [400, 410, 420, 430]})");
    script.close();
    // Port 0 lets the system choose a free port, so test programs running side by side do not
    // collide. The loopback address keeps the listeners off the network.
    QMap<QString, QVariant> settings{{QStringLiteral("logMessagesToFile"), true},
                                     {QStringLiteral("acq_FileReader/timed"), false},
                                     {QStringLiteral("startCommandServer"), true},
                                     {QStringLiteral("commandServer/port"), 0},
                                     {QStringLiteral("commandServer/bindAddress"), QStringLiteral("127.0.0.1")},
                                     {QStringLiteral("objectDetectionServer/port"), 0},
                                     {QStringLiteral("objectDetectionServer/bindAddress"), QStringLiteral("127.0.0.1")},
                                     {QStringLiteral("workerServer/port"), 0}};
    // QMap::insert replaces the value of a key it already holds, so a test's extra settings win
    // over the defaults above.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        settings.insert(it.key(), it.value());
    auto window = m_home.window(type, settings);
    if (!window)
        return nullptr;
    // The first project opened the servers; the test's own project keeps them.
    VexaLiveActions *live = window->liveActions();
    if (!live->commandServer() || !live->objectDetectionServer() || !live->workerServer() ||
        !live->workerServer()->listening())
        return nullptr;
    return window;
}

// Walks the camera through its states and asks the same command table in each: -1 with no source,
// 0 once sources are found, 1 initialised, 2 running, and 1 again after the stop. The steps build
// on each other, so their order matters.
void TestRemoteWindow::commandTableOverTcp()
{
    auto window = remoteWindow(8, QStringLiteral("vexaacq_ebus_sim.so"));
    QVERIFY(window);
    VexaLiveActions *live = window->liveActions();
    const quint16 port = commandPort(*window);
    QVERIFY(port > 0);
    // Attached before the first command, since the check for escaped text further down looks for a
    // message logged while these commands are read.
    QSignalSpy messages(window->workbench(), &VexaWorkbench::messageDisplayed);
    QString failure;

    // No source yet.
    const QStringList before{"acq state\n",
                             "ACQ STATE\n",
                             "acq info totalsize",
                             "acq darkref frames\n",
                             "acq whiteref record\n",
                             "decisions\n",
                             "decisions count\n",
                             "view clear\n",
                             "specsensor Shutter.IsOpen\n",
                             "mvx Shutter.Open\n",
                             "view save\n",
                             "view save /tmp/vexa_view_abs.png\n",
                             "view save ../escaped\n",
                             "view save sub/dir.png\n",
                             "view acq raw\n",
                             "hello <b>x</b>\n"};
    // Compared with the commands by position, sixteen of each, so a command added above needs its
    // reply at the same place here. The second pair shows that commands are case-sensitive, and
    // the specsensor and mvx errors name the command word without its argument.
    const QStringList expectedBefore{"ok;acq state;-1\n",
                                     "error;unknown command\n",
                                     "error;acq info totalsize;acquisition not initialized\n",
                                     "error;acq darkref frames;acquisition not initialized\n",
                                     "error;acq whiteref record;acquisition not initialized\n",
                                     "error;decisions;classifier not defined\n",
                                     "error;decisions count;classifier not defined\n",
                                     "error;view clear;acquisition not initialized or image not allocated\n",
                                     "error;specsensor;acquisition not initialized\n",
                                     "error;mvx;acquisition not initialized\n",
                                     "error;view save;could not save the png file\n",
                                     "error;view save;could not save the png file\n",
                                     "error;view save;could not save the png file\n",
                                     "error;view save;could not save the png file\n",
                                     "ok;view acq raw;1\n",
                                     "error;unknown command\n"};
    QCOMPARE(replies(port, before, &failure), expectedBefore);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // An error reply alone would not prove that nothing was written, so the places an absolute
    // name and a parent-folder name point to are looked at as well.
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/vexa_view_abs.png")));
    QVERIFY(!QFile::exists(m_home.dir->filePath(QStringLiteral("../escaped.png"))));
    // Outside text reaches the log escaped.
    QVERIFY(vexaSpiedMessages(messages).contains(QStringLiteral("Data read: 'hello &lt;b&gt;x&lt;/b&gt;'")));

    // A plain name is saved in the project's data folder, as a PNG of the view's size.
    auto *view = window->workbench()->find<VexaImageWidget>(QStringLiteral("imageWidget"));
    // The command gives no extension; the file is then expected as shot.png, so the window is the
    // one that adds it.
    QCOMPARE(replies(port, {"view save shot\n"}, &failure), QStringList{"ok;view save;1\n"});
    const QString shot = m_home.dir->filePath(QStringLiteral("shot.png"));
    QString format;
    // The picture is judged by a separate reader and not by Qt, which wrote it. The script prints
    // format, width and height, compared with the widget's current size.
    QVERIFY2(runServed({oracle("view_png.py"), shot}, &format), qPrintable(format));
    QCOMPARE(format, QStringLiteral("PNG %1 %2").arg(view->width()).arg(view->height()));

    // An enabled, then an initialised source.
    QVERIFY(trigger(*window, "actionAcqFindSources"));
    // Finding the sources has moved the state from -1 to 0, though no camera is initialised yet.
    QCOMPARE(replies(port, {"acq state"}, &failure), QStringList{"ok;acq state;0\n"});
    QVERIFY(trigger(*window, "actionAcqInitialize"));
    VexaAcquisition *camera = live->currentAcquisition;
    QCOMPARE(live->acquisitionState, 1);
    // The order carries the test. The white and dark reference share one frame count, so 25 set
    // through whiteref is read back through darkref. Then -3 is raised to 1, 2000000000 is lowered
    // to 100, 100 itself is accepted as the upper bound, and 25 is set again for the check below.
    const QStringList initialised{"acq state\n",
                                  "acq darkref frames\n",
                                  "acq whiteref frames 25\n",
                                  "acq darkref frames\n",
                                  "acq darkref frames x\n",
                                  "acq whiteref frames -3\n",
                                  "acq darkref frames 2000000000\n",
                                  "acq whiteref frames 100\n",
                                  "acq whiteref frames 25\n",
                                  "acq info totalsize\n",
                                  "acq info enable\n",
                                  "specsensor Shutter.IsToggle on\n",
                                  "decisions\n",
                                  "acq info disable\n"};
    // A count that cannot be parsed is answered with ok and changes nothing, while one out of
    // range is answered with error and still sets the nearest bound. The specsensor error now
    // speaks of the camera type, as there is an initialised source to look at.
    const QStringList expectedInitialised{
        "ok;acq state;1\n", QStringLiteral("ok;acq darkref frames;%1\n").arg(camera->refFrameCount),
        "ok;acq whiteref frames;set\n", "ok;acq darkref frames;25\n", "ok;acq darkref frames;could not parse x\n",
        // The MV.X's own bounds, as its settings keep them.
        "error;acq whiteref frames;out of range, set to 1\n", "error;acq darkref frames;out of range, set to 100\n",
        "ok;acq whiteref frames;set\n", "ok;acq whiteref frames;set\n", "ok;acq info totalsize;-1\n",
        "ok;acq info enable;enabled\n", "error;specsensor;Acquisition type not Specim Specsensor\n",
        "error;decisions;classifier not defined\n", "ok;acq info disable;disabled\n"};
    QCOMPARE(replies(port, initialised, &failure), expectedInitialised);
    // The count and the flag are read from the camera itself, so the replies are known to describe
    // what was really set. The flag is off because the disable command came last.
    QCOMPARE(camera->refFrameCount, 25);
    QVERIFY(!camera->emitObjectText);

    // The start answers before its loop runs; while it runs the state is 2 and a stop ends it.
    const QStringList run{"acq start\n", "acq state\n", "acq stop\n", "acq state\n"};
    // One client sends all four while the window goes on serving, so the second command is
    // answered in the middle of the acquisition. If the start blocked until the loop ended, state
    // 2 could not be seen.
    QCOMPARE(replies(port, run, &failure), (QStringList{"ok;acq start;starting...\n", "ok;acq state;2\n",
                                                        "ok;acq stop;stopped\n", "ok;acq state;1\n"}));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // The state alone could change without a picture being taken; a frame count above zero shows
    // that the loop ran.
    QVERIFY(camera->frameCounter > 0);
    QCOMPARE(live->acquisitionState, 1);
    QVERIFY(trigger(*window, "actionAcqCloseDevice"));
}

// Plays the same scan three times: with object information off, with it on for the first reader,
// and with it on for the second. What the window reported in a run is then compared with what the
// reader of that run received.
void TestRemoteWindow::objectStreamToPythonReaders()
{
    QString failure;
    QProcess scene;
    scene.start(kPython, {oracle("live_scan.py"), m_home.dir->path()});
    // Blocking is fine here, as there is no window yet that would have to be served. The script
    // writes the scan into the home's folder, so it has to end before the training reads from it.
    scene.waitForFinished(60000);
    if (QString::fromUtf8(scene.readAllStandardError()).contains(QLatin1String("No module named")))
        QSKIP("GDAL's Python module is missing");
    QCOMPARE(scene.exitCode(), 0);
    constexpr int H = 80;
    auto window =
        remoteWindow(14, QStringLiteral("vexaacq_filereader_player.so"), {{QStringLiteral("acqImageHeight"), 100}});
    QVERIFY(window);
    VexaProject *project = window->workbench()->project();
    // Trained before the camera is set up, because the lines compared below carry a class number,
    // which takes a classifier.
    QVERIFY(vexaTrainOnLiveScan(*window, m_home.dir->path()));
    VexaLiveActions *live = window->liveActions();
    VexaAcquisition *camera = vexaScanReaderShowingObjects(*window, m_home, H);
    QVERIFY(camera);

    // Two readers: the first connected before the first run, the second between the runs.
    QProcess readers;
    // One python process holds both readers and is steered over its standard input: "connect"
    // opens another connection and is acknowledged with a line, and "end" makes it print what each
    // connection received.
    readers.start(
        kPython, {oracle("object_readers.py"), QString::number(live->objectDetectionServer()->server()->serverPort())});
    QVERIFY(readers.waitForStarted());
    // The acknowledgement tells that the python side is connected, but the window may not have
    // accepted yet. The wait for a current client other than the previous one closes that gap; a
    // run started earlier could send its first objects to the old reader or to none.
    const auto connectReader = [&]() {
        QTcpSocket *before = live->objectDetectionServer()->currentClient();
        readers.write("connect\n");
        QTRY_VERIFY(readers.canReadLine());
        readers.readLine();
        QTRY_VERIFY(live->objectDetectionServer()->currentClient() &&
                    live->objectDetectionServer()->currentClient() != before);
    };
    connectReader();

    // Object information is off: nothing goes out.
    QSignalSpy messages(window->workbench(), &VexaWorkbench::messageDisplayed);
    // The reader is connected during this run too. Should anything go out, it would stand in front
    // of the first reader's text and break the comparison at the end.
    playFrames(*window, H);
    // Joins the object lines among the messages shown since the last call and empties the spy, so
    // each call covers one run. It has to be called once after every run, or two runs would be
    // mixed.
    const auto reportedObjects = [&messages]() {
        QString text;
        for (const QString &m : vexaSpiedMessages(messages))
            if (m.startsWith(QLatin1String("object ")) && m.contains(QLatin1String(" class=")))
                text += m;
        messages.clear();
        return text;
    };
    // Shows that the window did report objects while none were to be sent, and clears them away
    // before the next run is collected.
    QVERIFY(!reportedObjects().isEmpty());

    QCOMPARE(replies(commandPort(*window), {"acq info enable\n"}, &failure),
             QStringList{"ok;acq info enable;enabled\n"});
    // Created after the run with the information off, so it records the frames of the next run and
    // later ones.
    QSignalSpy frames(camera, &VexaAcquisition::objectDetected);
    playFrames(*window, H);
    const QString first = reportedObjects();
    QVERIFY(first.count(QLatin1Char('\n')) >= 3);
    // At least two signals, so the text really is spread over several frames and the sum below
    // checks more than one piece.
    QVERIFY(frames.size() >= 2);
    int objectsInFrames = 0;
    for (const QList<QVariant> &f : frames) {
        const QString text = f.first().toString();
        QVERIFY(text.endsWith(QLatin1Char('\n')));
        objectsInFrames += text.count(QLatin1String("object "));
    }
    // Each object takes one line in the report, so the counts must agree: signals holding two
    // objects and one object add up to 3, and the window's text then has to hold three newlines.
    QCOMPARE(objectsInFrames, first.count(QLatin1Char('\n')));
    QCOMPARE(replies(commandPort(*window), {"acq info totalsize\n"}, &failure),
             QStringList{QStringLiteral("ok;acq info totalsize;%1\n").arg(camera->totalObjectArea)});
    QVERIFY(camera->totalObjectArea > 0);

    // The new connection takes the place of the first as the current client, so the next run
    // belongs to the second reader alone.
    connectReader();
    playFrames(*window, H);
    const QString second = reportedObjects();
    readers.write("end\n");
    // The answer is one line of JSON, an array with one text per reader in the order they
    // connected. The wait keeps the event loop running, so bytes still queued in the window can
    // leave.
    QTRY_VERIFY_WITH_TIMEOUT(readers.canReadLine(), 20000);
    const QJsonArray received = QJsonDocument::fromJson(readers.readLine()).array();
    readers.waitForFinished();
    QCOMPARE(received.size(), 2);
    static const QRegularExpression line(
        QStringLiteral("^object \\d+: size: \\d+, row=\\d+, col=\\d+, box=\\d+:\\d+,\\d+:\\d+ class=\\d+$"));
    // The form is checked on the first reader's lines; the second reader's text is covered by the
    // comparison with the window's own report.
    for (const QString &l : received.at(0).toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        QVERIFY2(line.match(l).hasMatch(), qPrintable(l));
    // Each reader got exactly what the window reported while it was the current one.
    QCOMPARE(received.at(0).toString(), first);
    QCOMPARE(received.at(1).toString(), second);
    QVERIFY(trigger(*window, "actionAcqCloseDevice"));
    // Classes, labels and training have changed the project, so the flag is cleared and the window
    // goes with a project that counts as unmodified.
    project->modified = false;
}

// Lets a script misbehave against the command server, then judges three things: how long a
// well-behaved request had to wait at worst, how much memory the window gained, and whether the
// log stayed short.
void TestRemoteWindow::hostileClients()
{
    auto window = remoteWindow(8, QString());
    QVERIFY(window);
    QSignalSpy messages(window->workbench(), &VexaWorkbench::messageDisplayed);
    // Taken once the window is up, so the growth measured is that of the script's run and not of
    // the start.
    const qint64 before = vexaResidentKiB();
    QString out;
    // Given two minutes, twice the usual time.
    QVERIFY2(runServed({oracle("hostile_clients.py"), QString::number(commandPort(*window))}, &out, 120000),
             qPrintable(out));
    const QJsonObject result = QJsonDocument::fromJson(out.toUtf8()).object();
    QVERIFY2(result.value(QStringLiteral("worst_ms")).toDouble() < 100.0, qPrintable(out));
    const qint64 grown = vexaResidentKiB() - before;
    // The window sends its messages to its log file; the figures go to the test's own output.
    std::fprintf(stderr, "hostile clients: worst reply %.2f ms, resident memory grew by %lld KiB\n",
                 result.value(QStringLiteral("worst_ms")).toDouble(), static_cast<long long>(grown));
    const QStringList log = vexaSpiedMessages(messages);
    // Counts messages that contain the text, not occurrences of it. It works on the list taken
    // above, so the counts below all describe the same moment.
    const auto count = [&log](const char *text) { return log.filter(QLatin1String(text)).size(); };
    // The figure is in KiB, so the limit of 64 * 1024 is 64 MiB.
    QVERIFY2(grown < 64 * 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(grown)));
    // The flood that never reads and the 10 MB line were each dropped with a line.
    // The crowd: each newer connection closed the one before it, and those lines were rationed.
    QVERIFY2(count("a newer connection replaced it") >= 1 && count("a newer connection replaced it") < 180,
             qPrintable(out));
    QVERIFY(count("further connection lines not shown") >= 1);
    // Exactly one, so each of these two causes has closed one connection and has been logged once.
    QCOMPARE(count("bytes of replies unread"), 1);
    QCOMPARE(count("a command longer than 4096 bytes"), 1);
    QVERIFY(result.value(QStringLiteral("closed")).toInt() >= 182);
    // The flood is summarised rather than logged line by line.
    QVERIFY2(count("Data read: '") < 2000, qPrintable(QString::number(count("Data read: '"))));
    QVERIFY(count("further commands not shown") >= 1);
}

// Clients that end their side as they send (half-closed, closed, reset) are heard out, and one that a newer client
// replaced learns of it, as the log panel shows.
void TestRemoteWindow::endingClientsAreHeardOut()
{
    auto window = remoteWindow(8, QString());
    QVERIFY(window);
    auto *panel = window->findChild<VexaLogWidget *>();
    QVERIFY(panel);
    QSignalSpy messages(window->workbench(), &VexaWorkbench::messageDisplayed);
    QString out;
    QVERIFY2(runServed({oracle("ending_clients.py"), QString::number(commandPort(*window))}, &out), qPrintable(out));
    const QJsonObject result = QJsonDocument::fromJson(out.toUtf8()).object();
    // The client's side of a replacement: its connection has to end. The log line looked for
    // further down is the window's side of the same event.
    QVERIFY2(result.value(QStringLiteral("replaced_saw_end")).toBool(), qPrintable(out));
    const QJsonArray replies = result.value(QStringLiteral("replies")).toArray();
    QCOMPARE(replies.size(), 6);
    QCOMPARE(replies.at(4).toString(), QStringLiteral("ok;acq state;-1\n"));
    QCOMPARE(replies.at(5).toString(), QStringLiteral("error;decisions count;classifier not defined\n"));
    // The commands the ending clients sent ran; the one that held a NUL byte ran nothing.
    const QStringList read{"Data read: 'acq state'", "Data read: 'view acq raw'", "Data read: 'acq info totalsize'",
                           QStringLiteral("Data read: 'acq darkref frames\\0 25'")};
    // Reads the spy afresh on each call, because the wait below repeats it while messages are
    // still coming in.
    const auto shown = [&]() {
        const QStringList log = vexaSpiedMessages(messages);
        return std::all_of(read.begin(), read.end(), [&log](const QString &line) { return log.contains(line); });
    };
    // What is missing, and the lines that tell why (the log's rationing, a reset), rather than the whole log, which
    // the test's output cuts short.
    const auto missing = [&]() {
        const QStringList log = vexaSpiedMessages(messages);
        QStringList lines;
        for (const QString &line : read)
            if (!log.contains(line))
                lines << QStringLiteral("missing: ") + line;
        return (lines + log.filter(QRegularExpression(QStringLiteral("not shown|reset|replaced|did not run"))))
            .join(QLatin1Char('\n'));
    };
    // The script can be over before the window has read what its last clients left in their
    // sockets, hence the wait and not a single look.
    QTRY_VERIFY2(shown(), qPrintable(missing()));
    // Anchored at both ends with the dots escaped, so the whole message has to match; the port is
    // left open, as the system picks it for the client. Exactly one client may have been replaced.
    QVERIFY(vexaSpiedMessages(messages)
                .filter(QRegularExpression(QStringLiteral("^Command TCP/IP Server closed the connection from "
                                                          "127\\.0\\.0\\.1:\\d+: a newer connection replaced it$")))
                .size() == 1);
    // Tall enough to show the last clients' lines.
    panel->resize(panel->width(), 560);
    // The view follows the cursor to the end, so the picture taken below shows the newest lines.
    panel->moveCursor(QTextCursor::End);
    QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
    QVERIFY(panel->grab().save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/command_server_ending_clients.png")));
}

void TestRemoteWindow::connectionFloodKeepsTheWindowResponsive()
{
    auto window = remoteWindow(8, QString());
    QVERIFY(window);
    auto *panel = window->findChild<VexaLogWidget *>();
    QVERIFY(panel);
    // The graphical thread's lag: how much later than asked a short timer comes while the connections pour in.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, worstLag = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    // The lag is the gap between two ticks less the interval asked for. With the 5 ms timer, a gap
    // of 12 ms counts as a lag of 7 ms.
    connect(&tick, &QTimer::timeout, this, [&]() {
        const qint64 now = clock.elapsed();
        worstLag = std::max(worstLag, now - last - tick.interval());
        last = now;
    });
    const int linesBefore = panel->document()->blockCount();
    const qint64 before = vexaResidentKiB();
    tick.start(5);
    // Set again after the timer is started, so the time spent on the measurements above does not
    // count as lag.
    last = clock.elapsed();
    // One connection after the other from a thread of the test, each closed as soon as it is open.
    constexpr int connections = 200;
    const quint16 port = commandPort(*window);
    // Written by the flooding thread and read in the window's thread, so both have to be atomic.
    std::atomic<int> made{0};
    std::atomic<bool> done{false};
    // waitForConnected blocks, so the clients live in a thread of their own and the window's event
    // loop stays free. The port was read beforehand, so the thread touches no object of the
    // window.
    std::thread flood([&]() {
        for (int i = 0; i < connections; ++i) {
            QTcpSocket client;
            client.connectToHost(QHostAddress::LocalHost, port);
            // A connection that fails ends the loop early; the count of those made then falls
            // short of 200 and the comparison below reports it.
            if (!client.waitForConnected(10000))
                break;
            ++made;
            client.abort();
        }
        // Set after the loop however it ended, so the waiting side is released after a failed
        // connection as well.
        done = true;
    });
    // The result is kept and not verified at once. A QVERIFY would return before the join, and
    // destroying a std::thread that is still joinable ends the whole program.
    const bool finished = QTest::qWaitFor([&]() { return done.load(); }, 120000);
    flood.join();
    const double seconds = clock.elapsed() / 1000.0;
    // Connections made at the very end may still be waiting to be accepted and logged. These 0.2 s
    // come after the time was taken, so the bound below adds them.
    QTest::qWait(200);
    tick.stop();
    QVERIFY(finished);
    QCOMPARE(made.load(), connections);
    const int lines = panel->document()->blockCount() - linesBefore;
    std::fprintf(stderr,
                 "connection flood: %d connections in %.2f s, worst event-loop lag %lld ms, %d log-panel lines, "
                 "resident memory grew by %lld KiB\n",
                 connections, seconds, static_cast<long long>(worstLag), lines,
                 static_cast<long long>(vexaResidentKiB() - before));
    // Every connection logs a line or two; the log panel gets a ration of them and a count of the rest.
    VexaCommandServer::Limits limits;
    // A ration allows the burst at once and then a number of lines per second. With a burst of 20
    // and 10 a second, for example, 1.8 s and the 0.2 s of waiting allow 20 + 20 lines, doubled
    // and plus one, 81.
    QVERIFY2(lines <= 2 * (limits.logBurst + limits.logPerSecond * (seconds + 0.2)) + 1,
             qPrintable(QString::number(lines)));
}

void TestRemoteWindow::laterProjectsKeepTheServers()
{
    auto window = remoteWindow(8, QString());
    QVERIFY(window);
    VexaLiveActions *live = window->liveActions();
    // The pointer and the port numbers are kept to show afterwards that the same server is still
    // there, not a new one in its place.
    VexaCommandServer *server = live->commandServer();
    const quint16 port = commandPort(*window);
    const quint16 workers = live->workerServer()->port();
    // The addresses the settings give.
    QCOMPARE(server->server()->serverAddress(), QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(live->workerServer()->server()->serverAddress(), QHostAddress(QHostAddress::LocalHost));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    // Both ends live in this thread, so the connection can be completed while the event loop runs.
    QTRY_COMPARE(client.state(), QAbstractSocket::ConnectedState);

    // The new-project dialog is accepted as it comes up; the client connected before keeps its connection.
    window->workbench()->project()->modified = false;
    QVERIFY(trigger(*window, "actionFileNewProject"));
    QCOMPARE(live->commandServer(), server);
    // With port 0 in the settings, a listener opened again would be given a port anew, so an
    // unchanged number speaks for the old one.
    QCOMPARE(commandPort(*window), port);
    QCOMPARE(live->workerServer()->port(), workers);
    client.write("acq state\n");
    QTRY_VERIFY(client.canReadLine());
    // Just the beginning is compared: the test is about the connection still being served,
    // whatever the state number.
    QVERIFY(client.readLine().startsWith("ok;acq state;"));
    window->workbench()->project()->modified = false;
}

void TestRemoteWindow::masterStartsARealWorker()
{
    auto window = remoteWindow(8, QStringLiteral("vexaacq_ebus_sim.so"));
    QVERIFY(window);
    VexaLiveActions *live = window->liveActions();
    auto *recording = window->workbench()->find<VexaRecCorWidget>(QStringLiteral("recordingWidget"));
    // Named before the worker exists, so the first name it is told is one that was set before it
    // connected.
    recording->setScanName(QStringLiteral("plate_07"));
    // The running executable is the test itself, so the program to start as a worker has to be
    // named.
    live->workerProgram = QStringLiteral(VEXA_PROGRAM);
    QVERIFY(trigger(*window, "actionCreateWorker"));
    const qint64 pid = live->lastWorkerPid;
    QVERIFY(pid > 0);
    // Ends the worker however the function is left, a failed QVERIFY included. It is created after
    // the check that pid is positive, since kill with 0 would signal the test's whole process
    // group. Being declared after the window, it is destroyed first, so the worker is signalled
    // before its master goes.
    struct Reaper {
        qint64 pid;
        ~Reaper() { ::kill(pid_t(pid), SIGTERM); }
    } reaper{pid};
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    QVERIFY(cmdline.open(QIODevice::ReadOnly));
    // The kernel separates the arguments with NUL bytes. The first five words are compared, which
    // leaves room for further arguments after the port.
    const QList<QByteArray> words = cmdline.readAll().split('\0');
    const QString port = QString::number(live->workerServer()->port());
    QCOMPARE(words.mid(0, 5), (QList<QByteArray>{VEXA_PROGRAM, "-i", "vexa_worker", "-p", port.toLatin1()}));

    // The worker connects to the master on this machine and is told the scan name.
    QTRY_VERIFY_WITH_TIMEOUT(live->workerServer()->workers().size() == 1, 30000);
    const QString logPath = m_home.settingsFolder() + QStringLiteral("/vexa.log");
    // The log is opened and read again on each call, because another process is writing to it. A
    // file that cannot be opened yet counts as not logged, and the waits below try again.
    const auto logged = [&logPath](const QString &text) {
        QFile log(logPath);
        return log.open(QIODevice::ReadOnly) && QString::fromUtf8(log.readAll()).contains(text);
    };
    QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("Connected to master at 127.0.0.1:") + port), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("w: master command 'scan name plate_07'")), 20000);
    // The worker was started with -i vexa_worker, and its settings go to a file of that name
    // beside the log.
    QVERIFY(QFile::exists(m_home.settingsFolder() + QStringLiteral("/vexa_worker.ini")));
    // The command lines for workers elsewhere name this program, each running interface's address and the port.
    QSignalSpy messages(window->workbench(), &VexaWorkbench::messageDisplayed);
    QVERIFY(trigger(*window, "actionGetWorkerParameters"));
    // The path is escaped as it is in the messages, which are HTML; a path with an ampersand would
    // not match otherwise.
    const QString loopback =
        QStringLiteral("\"%1\" -h 127.0.0.1 -p %2").arg(QCoreApplication::applicationFilePath().toHtmlEscaped(), port);
    // The text is escaped for the pattern, so dots in the address and path stand for themselves.
    // One match is required, as there is one loopback line.
    QVERIFY2(vexaSpiedMessages(messages)
                     .filter(QRegularExpression(QStringLiteral(": ") + QRegularExpression::escape(loopback) + "$"))
                     .size() == 1,
             qPrintable(vexaSpiedMessages(messages).join(QLatin1Char('\n'))));
    // The worker follows the name as it changes.
    recording->setScanName(QStringLiteral("plate_08"));
    QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("w: master command 'scan name plate_08'")), 20000);
}

void TestRemoteWindow::workerRunsTheMastersCommandsInOrder()
{
    // A fake master; it outlives the worker's window, so the window never sees its master go.
    QTcpServer master;
    QVERIFY(master.listen(QHostAddress::LocalHost));
    auto window = remoteWindow(8, QStringLiteral("vexaacq_ebus_sim.so"));
    QVERIFY(window);
    VexaLiveActions *live = window->liveActions();
    // The role and the master's port are read from properties of the application object, so they
    // have to be set before initMasterWorker is called.
    qApp->setProperty("isWorker", true);
    qApp->setProperty("masterHost", QString());
    qApp->setProperty("masterPort", int(master.serverPort()));
    QCOMPARE(live->initMasterWorker(), 0);
    // The application object outlives this test, so the role is taken back; windows made by later
    // tests are not to start as workers.
    qApp->setProperty("isWorker", false);
    QTRY_VERIFY(master.hasPendingConnections());
    // The socket belongs to the QTcpServer and goes with it.
    QTcpSocket *toWorker = master.nextPendingConnection();

    QVERIFY(trigger(*window, "actionAcqFindSources"));
    QVERIFY(trigger(*window, "actionAcqInitialize"));
    VexaAcquisition *camera = live->currentAcquisition;
    auto *recording = window->workbench()->find<VexaRecCorWidget>(QStringLiteral("recordingWidget"));
    // Both events are noted in one list, so a single comparison checks that they happened, that
    // they happened once, and in which order.
    QStringList happened;
    connect(camera, &VexaAcquisition::acquisitionStopped, this,
            [&happened]() { happened << QStringLiteral("stopped"); });
    connect(recording, &VexaRecCorWidget::broadcastToWorkers, this,
            [&happened](const QString &command) { happened << command; });
    // Both commands in one write, while the worker acquires.
    connect(camera, &VexaAcquisition::frameProcessed, this, [&]() {
        // The equality makes the write happen at one frame count and not at each frame after it.
        // The exclamation mark ends a command, so the worker has to split the two apart itself.
        if (camera->frameCounter == 5)
            toWorker->write("acq stop!scan save!");
    });
    QVERIFY(trigger(*window, "actionAcqStart"));
    // The save may run just after the acquisition has ended. Carried out as soon as it was read,
    // it would stand before "stopped" in the list.
    QTRY_COMPARE(happened, (QStringList{"stopped", "scan save"}));
    QCOMPARE(live->acquisitionState, 1);
    // The window is destroyed here on purpose. The connected lambdas refer to locals declared
    // after it, which would otherwise be gone while the window is still closing.
    window.reset();
}

void TestRemoteWindow::operatorViewSendsOnlySessions()
{
    auto window = remoteWindow(8, QString());
    QVERIFY(window);
    VexaLiveActions *live = window->liveActions();
    QTcpSocket worker;
    worker.connectToHost(QHostAddress::LocalHost, live->workerServer()->port());
    // The socket keeps what is written before the connection stands and sends it afterwards. With
    // this word the plain socket is listed as a worker.
    worker.write("worker!");
    QTRY_COMPARE(live->workerServer()->workers().size(), 1);
    // An empty scan name is sent as it is.
    QTRY_COMPARE(worker.bytesAvailable(), qint64(11));
    QCOMPARE(worker.readAll(), QByteArray("scan name !"));
    QVERIFY(!vexaModeHas(window->viewActions()->modeWord(), VexaMode::OperatorView));
    live->workerBroadcast(QStringLiteral("acq start"));
    QTRY_COMPARE(worker.bytesAvailable(), qint64(10));
    QCOMPARE(worker.readAll(), QByteArray("acq start!"));
    window->viewActions()->setMode(VexaMode::Operator);
    live->workerBroadcast(QStringLiteral("acq start"));
    live->workerBroadcast(QStringLiteral("session start"));
    // The acquisition command was broadcast first, so it would arrive in front. Exactly 14 bytes,
    // the length of "session start!", show that it was held back in the operator mode.
    QTRY_COMPARE(worker.bytesAvailable(), qint64(14));
    QCOMPARE(worker.readAll(), QByteArray("session start!"));
}

VEXA_PROGRAM_TEST_MAIN(TestRemoteWindow)
#include "tst_remotewindow.moc"
