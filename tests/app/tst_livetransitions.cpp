// What replaces the project and what ends the program, done while the camera acquires or records, in the real window
// offscreen with our file-reader plug-in playing a small belt scan: the loop that runs the camera is inside the
// event loop, so each of these runs inside it. The recording must be kept, the loop must end before the project and
// its models go, and the program must end when asked.

#include "acquisition/VexaAcquisition.h"
#include "app/VexaWindow.h"
#include "images/VexaCorrection.h"
#include "images/VexaImageVantelor.h"
#include "images/VexaSpectralCube.h"
#include "live/VexaLiveActions.h"
#include "live/VexaLiveCommands.h"
#include "live/VexaRecCorWidget.h"
#include "live/VexaSegmentedLineEdit.h"
#include "project/VexaProject.h"
#include "projectui/VexaProjectActions.h"
#include "projectui/VexaProjectDialog.h"
#include "sessions/testkit/VexaOracles.h"
#include "sessions/ui/VexaSessionActions.h"
#include "sessions/ui/VexaSessionWidget.h"
#include "support/LiveCameraHome.h"
#include "support/ProgramMain.h"
#include "support/SavedProject.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include <vector>

namespace {

constexpr int W = 16, B = 4, H = 200;
// Far more lines than any of these actions needs to take effect: a loop still running then never stopped.
constexpr int runawayFrames = 3000;

QString joined(const QSignalSpy &messages)
{
    QStringList texts;
    for (const QList<QVariant> &m : messages)
        texts << m.at(0).toString();
    return texts.join(QLatin1Char('\n'));
}

// A belt of 200 lines, 16 px, 4 bands, uint16 BIL: an object on lines 60 to 90.
bool writeBelt(const QString &dir)
{
    QFile raw(dir + QStringLiteral("/belt.raw"));
    if (!raw.open(QIODevice::WriteOnly))
        return false;
    std::vector<uint16_t> line(size_t(W) * B);
    for (int n = 0; n < H; ++n) {
        for (int b = 0; b < B; ++b)
            for (int x = 0; x < W; ++x)
                line[size_t(b * W + x)] =
                    uint16_t((n >= 60 && n <= 90 && x >= 4 && x < 12 ? 3000 : 1000) + 10 * b + n % 7);
        raw.write(reinterpret_cast<const char *>(line.data()), qint64(line.size() * sizeof(uint16_t)));
    }
    QFile header(dir + QStringLiteral("/belt.hdr"));
    return header.open(QIODevice::WriteOnly) &&
           header.write("ENVI\nsamples = 16\nlines = 200\nbands = 4\nheader offset = 0\ndata type = 12\n"
                        "interleave = bil\nbyte order = 0\nwavelength = {500, 600, 700, 800}\n") > 0;
}

// The recording named kept: finished (no partial data file left) with at least frames lines.
QString keptScanProblem(const QString &dir, int frames)
{
    const QStringList partial = QDir(dir).entryList({QStringLiteral("*.part")}, QDir::Files);
    if (!partial.isEmpty())
        return QStringLiteral("unfinished: ") + partial.join(QLatin1Char(' '));
    VexaImageVantelor saved(QStringLiteral("kept"));
    if (saved.loadMetaData(dir) != 0)
        return QStringLiteral("no readable header");
    std::unique_ptr<VexaSpectralCube> cube(saved.loadVantelorCube(dir));
    if (!cube)
        return QStringLiteral("no readable data");
    if (cube->lines < frames)
        return QStringLiteral("%1 lines").arg(cube->lines);
    return QString();
}

QString sqlite(const QString &file, const QString &sql)
{
    QString out;
    return vexaRunSqlite3(file, sql, &out) ? out : QString();
}

void howRows(std::initializer_list<const char *> hows)
{
    QTest::addColumn<QString>("how");
    for (const char *how : hows)
        QTest::newRow(how) << QString::fromLatin1(how);
}

} // namespace

class TestLiveTransitions : public QObject {
    Q_OBJECT

private slots:
    void init();
    void replacingTheProjectOrCameraWhileLive_data();
    void replacingTheProjectOrCameraWhileLive();
    void endingTheProgramWhileLive_data();
    void endingTheProgramWhileLive();
    void endingOrReplacingWhileASessionStores_data();
    void endingOrReplacingWhileASessionStores();
    void newProjectClosesTheOpenDevice();
    void sessionFramesAcrossCameraRestarts_data();
    void sessionFramesAcrossCameraRestarts();
    void cancelKeepsTheSession_data();
    void cancelKeepsTheSession();
    void takingTheCameraEndsTheSession_data();
    void takingTheCameraEndsTheSession();

private:
    // The shown window of a live file-reader project playing the belt, initialised, with references and the belt
    // classifier; the project saved as saved.vexa and the recording panel set to record "kept".
    std::unique_ptr<VexaWindow> playingWindow();
    // How the live work starts: the camera, a recording, a session with the panel's Start, or a session in which a
    // recording starts at the tenth frame.
    enum class Start { Camera, Recording, Session, SessionRecording };
    // Starts the live work and runs step once the loop has processed stepAt frames, inside the loop. A loop still
    // running runawayFrames later is stopped here: ranOn then tells.
    void runLive(VexaWindow &window, Start start, const std::function<void()> &step, int stepAt = 30);
    // The file-reader project's window with a session database (SQLite) whose developer is signed in.
    bool signIntoSessionDatabase(VexaWindow &window);
    // Signed in, the session named sessionName, the camera uncorrected (the belt classifier decides raw counts).
    bool readySession(VexaWindow &window);
    // The playing window, ready for a session.
    std::unique_ptr<VexaWindow> sessionWindow();
    // The session's row as "name|ended|frames" (ended 1 or 0), and the objects stored for it.
    QString sessionRow() const;
    int storedObjects() const;
    // Empty once the store's thread has ended the row with these frames and holds these objects; else what it has.
    QString storedProblem(int frames, int objects) const;
    // Signs out and lets the project go without a question.
    static void leave(VexaWindow &window);
    // The new-project dialog's answer: a live project on the file reader, the camera the window plays.
    void answerNewFileReaderProject();
    // Runs how ("quit", "close box", "open", "open recent", "session panel's project" or "new project") as a user
    // reaches it, with what it asks answered: saved.vexa for Open's file, a file-reader project for the new one,
    // then answer to the question about the modified project (none when 0).
    void runProjectAction(VexaWindow &window, const QString &how, int answer);
    // Counts in m_seen the frames processed while the session is started and not paused, and calls at with the
    // frame's number in the camera's current run (from 1). A run going on runawayFrames past its last step is
    // stopped: m_ranOn then tells.
    QMetaObject::Connection watchSession(VexaWindow &window, const std::function<void(int frame)> &at);

    const QString sessionName = QStringLiteral("belt run");
    int m_seen = 0;
    int m_inRun = 0;

    VexaLiveCameraHome m_home;
    VexaScriptedPrompts m_prompts;
    QString m_saved;
    bool m_ranOn = false;
    // While the step runs: inside the camera's loop, which goes on with the camera once the step returns.
    bool m_inStep = false;
};

void TestLiveTransitions::init()
{
    QVERIFY(m_home.prepare());
    m_prompts = VexaScriptedPrompts();
    m_ranOn = false;
    m_inStep = false;
    m_seen = 0;
    m_inRun = 0;
}

std::unique_ptr<VexaWindow> TestLiveTransitions::playingWindow()
{
    if (!writeBelt(m_home.dir->path()) || !m_home.addPlugin(QStringLiteral("vexaacq_filereader_player.so"),
                                                            QStringLiteral("vexaacq_filereader_player.so")))
        return nullptr;
    auto window =
        m_home.window(14, {{QStringLiteral("acq_FileReader/timed"), false}, {QStringLiteral("acqImageHeight"), 100}});
    if (!window)
        return nullptr;
    window->workbench()->setPrompts(&m_prompts);
    m_home.answers.files = QStringList{m_home.dir->filePath(QStringLiteral("belt.hdr"))};
    VexaProject *project = window->workbench()->project();
    if (!vexaTrainBeltClassifier(*project, B, 200))
        return nullptr;
    window->projectActions()->fillFromProject();
    if (!trigger(*window, "actionAcqFindSources") || !trigger(*window, "actionAcqInitialize"))
        return nullptr;
    VexaAcquisition *camera = window->liveActions()->currentAcquisition;
    if (!camera)
        return nullptr;
    camera->refFrameCount = 10;
    if (!vexaRecordingWithReferences(*window, QStringLiteral("kept"), false))
        return nullptr;

    m_saved = m_home.dir->filePath(QStringLiteral("saved.vexa"));
    window->projectActions()->projectPath = m_saved;
    window->projectActions()->on_actionFileSaveProject_triggered();
    if (!QFileInfo::exists(m_saved))
        return nullptr;
    window->workbench()->updateActions();
    return window;
}

void TestLiveTransitions::runLive(VexaWindow &window, Start start, const std::function<void()> &step, int stepAt)
{
    QPointer<VexaAcquisition> camera = window.liveActions()->currentAcquisition;
    int frames = 0;
    bool recordRefused = false;
    const QMetaObject::Connection watch = connect(camera, &VexaAcquisition::frameProcessed, this, [&]() {
        ++frames;
        if (frames == 10 && start == Start::SessionRecording) {
            recordRefused = !trigger(window, "actionCameraRecordStop");
        } else if (frames == stepAt) {
            m_inStep = true;
            step();
            m_inStep = false;
        } else if (frames == stepAt + runawayFrames && camera) {
            m_ranOn = true;
            if (camera->recording)
                trigger(window, "actionCameraRecordStop");
            camera->stopImmediately = true;
            camera->stopAcquisition();
            QCoreApplication::exit(1);
        }
    });
    if (start == Start::Session || start == Start::SessionRecording) {
        auto *begin = window.sessionWidget->findChild<QPushButton *>(QStringLiteral("startButton"));
        QVERIFY(begin && begin->isEnabled());
        begin->click();
    } else {
        QVERIFY(trigger(window, start == Start::Recording ? "actionCameraRecordStop" : "actionAcqStart"));
    }
    disconnect(watch);
    QVERIFY(!recordRefused);
}

bool TestLiveTransitions::signIntoSessionDatabase(VexaWindow &window)
{
    {
        QSettings ini(vexaSettingsIni(*m_home.dir), QSettings::IniFormat);
        ini.setValue(QStringLiteral("database/type"), QStringLiteral("sqlite"));
    }
    auto account = [](QDialog &d) {
        d.findChild<QLineEdit *>(QStringLiteral("userNameEdit"))->setText(QStringLiteral("ada"));
        d.findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->setText(QStringLiteral("pass"));
        return int(QDialog::Accepted);
    };
    m_prompts.answer(int(QMessageBox::Yes)); // create the tables
    m_prompts.answer(int(QMessageBox::Yes)); // create the first user
    m_prompts.answerDialog(account);
    if (!window.sessionActions()->connectDatabase())
        return false;
    m_prompts.answerDialog(account);
    return trigger(window, "actionSignIn") && window.sessionActions()->isSignedIn() &&
           window.sessionWidget->isDatabaseUsable() && m_prompts.allAnswersUsed();
}

bool TestLiveTransitions::readySession(VexaWindow &window)
{
    window.liveActions()->currentAcquisition->correction->kind = VexaCorrectionNone;
    if (!signIntoSessionDatabase(window))
        return false;
    window.sessionWidget->findChild<QLineEdit *>(QStringLiteral("sessionNameEdit"))->setText(sessionName);
    return true;
}

std::unique_ptr<VexaWindow> TestLiveTransitions::sessionWindow()
{
    auto window = playingWindow();
    return window && readySession(*window) ? std::move(window) : nullptr;
}

QString TestLiveTransitions::storedProblem(int frames, int objects) const
{
    const QString ended = QStringLiteral("%1|1|%2").arg(sessionName).arg(frames);
    // The session's store writes its last objects and then ends its row on a thread of its own.
    static_cast<void>(QTest::qWaitFor([&]() { return sessionRow() == ended; }, 15000));
    const QString row = sessionRow();
    const int stored = storedObjects();
    if (row == ended && stored == objects)
        return QString();
    return QStringLiteral("row %1 (%2 wanted), %3 objects (%4 wanted)").arg(row, ended).arg(stored).arg(objects);
}

void TestLiveTransitions::answerNewFileReaderProject()
{
    m_prompts.answerDialog([](QDialog &d) {
        auto *pages = d.findChild<QTabWidget *>(QStringLiteral("tabProjects"));
        pages->setCurrentWidget(d.findChild<QWidget *>(QStringLiteral("tabAcquisition")));
        static_cast<VexaProjectDialog &>(d).setAcquisitionType(QStringLiteral("File Reader (Line Scan)"));
        return int(QDialog::Accepted);
    });
}

void TestLiveTransitions::runProjectAction(VexaWindow &window, const QString &how, int answer)
{
    if (how == QLatin1String("open"))
        m_prompts.answer(m_saved);
    if (how == QLatin1String("new project"))
        answerNewFileReaderProject();
    if (answer != 0 && how == QLatin1String("quit"))
        m_prompts.answerDialog([answer](QDialog &) { return answer; });
    else if (answer != 0)
        m_prompts.answer(answer);
    if (how == QLatin1String("quit")) {
        QVERIFY(trigger(window, "actionFileQuit"));
    } else if (how == QLatin1String("close box")) {
        window.close();
    } else if (how == QLatin1String("open")) {
        QVERIFY(trigger(window, "actionFileOpenProject"));
    } else if (how == QLatin1String("open recent")) {
        auto *menu = window.workbench()->find<QMenu>(QStringLiteral("menuRecentProjects"));
        QVERIFY(menu && !menu->actions().isEmpty());
        QCOMPARE(menu->actions().first()->data().toString(), m_saved);
        menu->actions().first()->trigger();
    } else if (how == QLatin1String("session panel's project")) {
        QVERIFY(QMetaObject::invokeMethod(&window, "loadProjectFromFile", Q_ARG(QString, m_saved)));
    } else {
        QCOMPARE(how, QStringLiteral("new project"));
        QVERIFY(trigger(window, "actionFileNewProject"));
    }
}

void TestLiveTransitions::leave(VexaWindow &window)
{
    window.sessionActions()->signOutForClose();
    window.workbench()->project()->modified = false;
}

QString TestLiveTransitions::sessionRow() const
{
    return sqlite(m_home.settingsFolder() + QStringLiteral("/vexa.db"),
                  QStringLiteral("SELECT name, `end` IS NOT NULL, IFNULL(frames, '') FROM sessions"));
}

int TestLiveTransitions::storedObjects() const
{
    return sqlite(m_home.dir->filePath(sessionName + QStringLiteral(".db")),
                  QStringLiteral("SELECT COUNT(*) FROM objects"))
        .toInt();
}

QMetaObject::Connection TestLiveTransitions::watchSession(VexaWindow &window, const std::function<void(int)> &at)
{
    VexaAcquisition *camera = window.liveActions()->currentAcquisition;
    VexaSessionWidget *panel = window.sessionWidget;
    connect(camera, &VexaAcquisition::acquisitionStarted, this, [this]() { m_inRun = 0; });
    return connect(camera, &VexaAcquisition::frameProcessed, this, [this, camera, panel, at]() {
        if (panel->isSessionStarted() && !panel->isSessionPaused())
            ++m_seen;
        ++m_inRun;
        if (m_inRun == runawayFrames) {
            m_ranOn = true;
            camera->stopImmediately = true;
            camera->stopAcquisition();
            return;
        }
        at(m_inRun);
    });
}

void TestLiveTransitions::replacingTheProjectOrCameraWhileLive_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("record");
    for (const char *how : {"open", "open recent", "session panel's project", "new project", "unload plug-ins"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, acquiring").arg(QLatin1String(how))))
            << QString::fromLatin1(how) << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, recording").arg(QLatin1String(how))))
            << QString::fromLatin1(how) << true;
    }
}

void TestLiveTransitions::replacingTheProjectOrCameraWhileLive()
{
    QFETCH(QString, how);
    QFETCH(bool, record);
    auto window = playingWindow();
    QVERIFY(window);
    VexaLiveActions *live = window->liveActions();
    QPointer<VexaAcquisition> camera = live->currentAcquisition;
    QPointer<VexaProject> old = window->workbench()->project();
    // Changed since it was saved: the open asks, and the user lets the changes go.
    old->modified = true;
    bool replaced = false;
    int framesWithTheNewProject = 0;
    connect(window->workbench(), &VexaWorkbench::projectReplaced, this, [&]() { replaced = true; });
    connect(camera, &VexaAcquisition::frameProcessed, this, [&]() {
        if (replaced)
            ++framesWithTheNewProject;
    });
    bool goneInItsLoop = false;
    connect(camera, &QObject::destroyed, this, [&]() { goneInItsLoop = m_inStep; });
    QSignalSpy messages(window->workbench(), &VexaWorkbench::messageDisplayed);
    int afterStep = 0;

    runLive(*window, record ? Start::Recording : Start::Camera, [&]() {
        if (how == QLatin1String("unload plug-ins")) {
            // As the new-project flow calls it, by name: the menu entry is off while a device is open.
            QVERIFY(QMetaObject::invokeMethod(window.get(), "on_actionAcqUnloadPlugins_triggered"));
            afterStep = messages.count();
            // The released camera lives on until its loop returns, and what it says meanwhile reaches no slot of
            // the window.
            QVERIFY(camera);
            emit camera->displayMessage(QStringLiteral("said by the released camera"));
        } else {
            // A new project is one on the same camera: its search binds the plug-in the running camera still holds.
            runProjectAction(*window, how, int(QMessageBox::Discard));
        }
    });
    QVERIFY2(!m_ranOn, "the camera went on acquiring after the project or the camera was replaced");
    QVERIFY2(!goneInItsLoop, "the camera was deleted while its loop still ran");
    const bool keepsProject = how == QLatin1String("unload plug-ins");
    QCOMPARE(old.isNull(), !keepsProject);
    QCOMPARE(replaced, !keepsProject);
    // The loop ended before the project went: no frame ran with the models of a project that no longer exists.
    QCOMPARE(framesWithTheNewProject, 0);
    QVERIFY(m_prompts.allAnswersUsed());
    QCOMPARE(m_prompts.unanswered(), 0);
    QVERIFY(live->acquisitionState <= 0);
    QVERIFY(!camera || !camera->acquiring);
    // The camera of the old project let go of its plug-in whether or not the new search bound the same file again.
    QVERIFY2(!joined(messages).contains(QLatin1String("Error unloading plugin")), qPrintable(joined(messages)));
    // A camera kept for the opened project holds none of the old project's models.
    if (camera)
        QVERIFY(!camera->classifier && !camera->segmenter && !camera->regressor);
    if (how == QLatin1String("unload plug-ins")) {
        QVERIFY(camera.isNull() && live->acquisitionList.isEmpty());
        QCOMPARE(live->acquisitionState, -1);
        // The released camera's loop ran on to its end without the window: none of its slots (the stop's report
        // among them) ran for it.
        QStringList later;
        for (int i = afterStep; i < messages.count(); ++i)
            later << messages.at(i).at(0).toString();
        QVERIFY2(later.isEmpty(), qPrintable(later.join(QLatin1Char('\n'))));
    } else if (how != QLatin1String("new project")) {
        QCOMPARE(window->projectActions()->projectPath, m_saved);
    }
    if (record) {
        const QString problem = keptScanProblem(m_home.dir->path(), 30);
        QVERIFY2(problem.isEmpty(), qPrintable(problem + QLatin1Char('\n') + joined(messages)));
        QVERIFY2(joined(messages).contains(QLatin1String("Saved scan to")), qPrintable(joined(messages)));
    }
    window->workbench()->project()->modified = false;
}

void TestLiveTransitions::endingTheProgramWhileLive_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::addColumn<bool>("record");
    QTest::addColumn<bool>("modified");
    QTest::newRow("quit, acquiring") << false << false << false;
    QTest::newRow("quit, recording") << false << true << false;
    QTest::newRow("quit, recording, modified project") << false << true << true;
    QTest::newRow("close box, acquiring") << true << false << false;
    QTest::newRow("close box, recording") << true << true << false;
}

void TestLiveTransitions::endingTheProgramWhileLive()
{
    QFETCH(bool, closeBox);
    QFETCH(bool, record);
    QFETCH(bool, modified);
    auto window = playingWindow();
    QVERIFY(window);
    QPointer<VexaAcquisition> camera = window->liveActions()->currentAcquisition;
    window->workbench()->project()->modified = modified;
    QSignalSpy messages(window->workbench(), &VexaWorkbench::messageDisplayed);
    QSignalSpy ending(qApp, &QCoreApplication::aboutToQuit);

    // As the program runs: the window's event loop, which the camera's loop runs inside. A program that is asked
    // to end and goes on is ended here, long after, with another code.
    QTimer overdue;
    overdue.setSingleShot(true);
    connect(&overdue, &QTimer::timeout, this, []() { QCoreApplication::exit(2); });
    QTimer::singleShot(0, this, [&]() {
        runLive(*window, record ? Start::Recording : Start::Camera, [&]() {
            overdue.start(30000);
            if (closeBox) {
                window->close();
                return;
            }
            if (modified)
                m_prompts.answerDialog([](QDialog &) { return int(QMessageBox::Yes); });
            QVERIFY(trigger(*window, "actionFileQuit"));
        });
    });
    const int code = QCoreApplication::exec();
    overdue.stop();
    QVERIFY2(!m_ranOn, "the camera went on after the program was asked to end");
    QCOMPARE(code, 0);
    QCOMPARE(ending.count(), 1);
    QVERIFY(m_prompts.allAnswersUsed());
    QVERIFY(!camera || !camera->acquiring);
    if (record) {
        QVERIFY(!camera || !camera->recording);
        const QString problem = keptScanProblem(m_home.dir->path(), 30);
        QVERIFY2(problem.isEmpty(), qPrintable(problem + QLatin1Char('\n') + joined(messages)));
    }
    window->workbench()->project()->modified = false;
}

void TestLiveTransitions::endingOrReplacingWhileASessionStores_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("start");
    const struct {
        const char *name;
        Start start;
    } states[] = {{"session", Start::Session},
                  {"recording in a session", Start::SessionRecording},
                  {"recording", Start::Recording}};
    for (const char *how :
         {"quit", "close box", "open", "open recent", "session panel's project", "new project", "camera source"})
        for (const auto &state : states)
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(how), QLatin1String(state.name))))
                << QString::fromLatin1(how) << int(state.start);
}

void TestLiveTransitions::endingOrReplacingWhileASessionStores()
{
    // A session that stores its objects, a recording that adds its scan to the project, or both: each action ends
    // the session as the panel's Stop does and stops the recording before it asks about the project, so that the
    // answer Save keeps the scan. Another camera source keeps the project and asks nothing: the scan is added to it.
    QFETCH(QString, how);
    QFETCH(int, start);
    const bool session = start != int(Start::Recording);
    const bool recording = start != int(Start::Session);
    const bool quits = how == QLatin1String("quit") || how == QLatin1String("close box");
    const bool newCamera = how == QLatin1String("camera source");
    auto window = playingWindow();
    QVERIFY(window);
    if (newCamera) {
        window->workbench()->openSettings()->setValue(
            QStringLiteral("quickStart/acquisition"),
            QStringList{QStringLiteral("File Reader (Line Scan)"), QStringLiteral("Headwall MV.X")});
        window->updateSetSource(QStringLiteral("File Reader (Line Scan)"));
    }
    window->workbench()->find<VexaRecCorWidget>(QStringLiteral("recordingWidget"))->setAddToProject(true);
    VexaSessionWidget *panel = window->sessionWidget;
    if (session)
        QVERIFY(readySession(*window));
    // Where the session ends with the recording running, it ends first, as the panel's Stop does: its end and
    // frame count are taken while the camera runs, not once the recording has written its scan.
    bool sessionOpenAtRecordingStop = false;
    connect(window->workbench()->find<VexaRecCorWidget>(QStringLiteral("recordingWidget")),
            &VexaRecCorWidget::recordingStopped, this,
            [&]() { sessionOpenAtRecordingStop = panel->isSessionStarted(); });
    // Only the scan the recording adds changes the project.
    window->workbench()->project()->modified = false;
    auto listsTheScan = [](const VexaProject *project) {
        return project && project->imageNames().contains(QStringLiteral("kept"));
    };

    QSignalSpy messages(window->workbench(), &VexaWorkbench::messageDisplayed);
    int framesCounted = -1, objectsCounted = -1;
    bool scanListedWhenAsked = false;
    const auto step = [&]() {
        if (session) {
            QVERIFY(panel->isSessionStarted());
            framesCounted = panel->framesProcessed();
            objectsCounted = panel->objectsDetected();
        }
        if (how == QLatin1String("quit")) {
            // Asked once the recording has added its scan; cancelled, saved, and asked to quit again.
            if (recording)
                m_prompts.answerDialog([&](QDialog &) {
                    scanListedWhenAsked = listsTheScan(window->workbench()->project()) &&
                                          !window->liveActions()->currentAcquisition->recording;
                    return int(QMessageBox::Cancel);
                });
            QVERIFY(trigger(*window, "actionFileQuit"));
            if (recording) {
                window->projectActions()->on_actionFileSaveProject_triggered();
                QVERIFY(trigger(*window, "actionFileQuit"));
            }
            return;
        }
        if (newCamera) {
            // By the entry, as the menu sends it: the menu itself is off while a device is open.
            auto *menu = window->workbench()->find<QMenu>(QStringLiteral("menuSetSource"));
            QVERIFY(menu && menu->actions().size() == 2);
            menu->actions().at(1)->trigger();
        } else {
            runProjectAction(*window, how, recording ? int(QMessageBox::Save) : 0);
        }
    };
    // Beyond the belt's object, so that the session has stored one.
    const int stepAt = 120;
    if (quits) {
        // In the window's event loop, as the program runs; one that goes on is ended long after with code 2.
        QTimer overdue;
        overdue.setSingleShot(true);
        connect(&overdue, &QTimer::timeout, this, []() { QCoreApplication::exit(2); });
        QTimer::singleShot(0, this, [&]() {
            overdue.start(30000);
            runLive(*window, Start(start), step, stepAt);
        });
        QCOMPARE(QCoreApplication::exec(), 0);
        overdue.stop();
    } else {
        runLive(*window, Start(start), step, stepAt);
    }
    QVERIFY2(!m_ranOn, "the camera went on after the action");
    QVERIFY(m_prompts.allAnswersUsed());
    QCOMPARE(m_prompts.unanswered(), 0);
    if (how == QLatin1String("quit") && recording)
        QVERIFY2(scanListedWhenAsked, "the quit question came before the recording had stopped and added its scan");
    if (newCamera && session && recording)
        QVERIFY2(!sessionOpenAtRecordingStop, "the recording stopped before the session had ended");

    if (session) {
        QVERIFY(!panel->isSessionStarted());
        QVERIFY2(framesCounted > 0 && objectsCounted > 0,
                 qPrintable(QStringLiteral("%1 frames, %2 objects\n").arg(framesCounted).arg(objectsCounted) +
                            joined(messages)));
        const QString problem = storedProblem(framesCounted, objectsCounted);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    // The saved project, read back: it lists the new scan exactly when a recording ran and Save was answered.
    QStringList savedImages;
    QVERIFY(vexaSavedProjectImages(m_saved, &savedImages));
    QCOMPARE(savedImages.contains(QStringLiteral("kept")), recording && !newCamera);
    if (!quits && how != QLatin1String("new project"))
        QCOMPARE(listsTheScan(window->workbench()->project()), recording);
    // The camera was replaced all the same, once its loop had returned.
    if (newCamera)
        QTRY_COMPARE(window->workbench()->project()->acqType, 8);
    if (session && !quits)
        window->sessionActions()->signOutForClose();
    window->workbench()->project()->modified = false;
}

namespace {

QStringList closeTraces;
QtMessageHandler passOn = nullptr;

void keepCloseTraces(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("w: accl")))
        closeTraces << message;
    if (passOn)
        passOn(type, context, message);
}

} // namespace

void TestLiveTransitions::newProjectClosesTheOpenDevice()
{
    // The camera initialised and idle: the new project closes its device before the plug-ins are let go.
    auto window = playingWindow();
    QVERIFY(window);
    QCOMPARE(window->liveActions()->acquisitionState, 1);
    window->workbench()->project()->modified = false;
    m_prompts.answerDialog([](QDialog &) { return int(QDialog::Accepted); });
    closeTraces.clear();
    passOn = qInstallMessageHandler(keepCloseTraces);
    const bool triggered = trigger(*window, "actionFileNewProject");
    qInstallMessageHandler(passOn);
    QVERIFY(triggered);
    QVERIFY2(closeTraces.contains(QStringLiteral("w: accl 1")), qPrintable(closeTraces.join(QLatin1Char(' '))));
    QCOMPARE(window->liveActions()->acquisitionState, -1);
    QVERIFY(m_prompts.allAnswersUsed());
}

void TestLiveTransitions::sessionFramesAcrossCameraRestarts_data()
{
    howRows({"tool bar pause and play", "acq stop and acq start", "recording's stop and play",
             "camera menu stop and start"});
}

void TestLiveTransitions::sessionFramesAcrossCameraRestarts()
{
    // The camera stops and starts again while the session stays started: the session's frames are every frame it
    // processed, in both runs, as the panel shows them and as its row stores them.
    QFETCH(QString, how);
    auto window = sessionWindow();
    QVERIFY(window);
    VexaSessionWidget *panel = window->sessionWidget;
    VexaLiveCommands commands(*window->liveActions());
    const auto command = [&](const char *text) {
        QVERIFY(commands.table().dispatch(QString::fromLatin1(text), VexaCommandReply()));
    };
    const bool record = how == QLatin1String("recording's stop and play");
    constexpr int perRun = 300;
    int run = 1;
    bool refused = false;
    int shownAtStop = -1, objectsAtStop = -1;
    const QMetaObject::Connection watch = watchSession(*window, [&](int frame) {
        if (run == 1 && record && frame == 10)
            refused = !trigger(*window, "actionCameraRecordStop");
        if (frame != perRun)
            return;
        if (run == 2) {
            shownAtStop = panel->framesProcessed();
            objectsAtStop = panel->objectsDetected();
            panel->findChild<QPushButton *>(QStringLiteral("startButton"))->click();
        } else if (how == QLatin1String("tool bar pause and play")) {
            refused = !trigger(*window, "actionCameraPlayPause");
        } else if (how == QLatin1String("acq stop and acq start")) {
            command("acq stop");
        } else if (record) {
            refused = !trigger(*window, "actionCameraRecordStop");
        } else {
            refused = !trigger(*window, "actionAcqStop");
        }
    });
    auto *begin = panel->findChild<QPushButton *>(QStringLiteral("startButton"));
    QVERIFY(begin && begin->isEnabled());
    begin->click();
    QVERIFY(!refused);
    QVERIFY(panel->isSessionStarted());
    QVERIFY(!window->liveActions()->currentAcquisition->acquiring);
    QCOMPARE(m_seen, perRun);
    QCOMPARE(panel->framesProcessed(), perRun);

    run = 2;
    if (how == QLatin1String("acq stop and acq start"))
        command("acq start");
    else if (how == QLatin1String("camera menu stop and start"))
        QVERIFY(trigger(*window, "actionAcqStart"));
    else
        QVERIFY(trigger(*window, "actionCameraPlayPause"));
    disconnect(watch);
    QVERIFY(!refused);
    QVERIFY(!m_ranOn);
    QVERIFY(!panel->isSessionStarted());
    QCOMPARE(m_seen, 2 * perRun);
    QCOMPARE(shownAtStop, m_seen);
    QVERIFY(objectsAtStop > 1);
    const QString problem = storedProblem(m_seen, objectsAtStop);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    leave(*window);
}

void TestLiveTransitions::cancelKeepsTheSession_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("record");
    for (const char *how : {"quit", "close box", "open", "open recent", "session panel's project", "new project"})
        for (bool record : {false, true})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(
                QLatin1String(how), record ? QStringLiteral("recording in a session") : QStringLiteral("session"))))
                << QString::fromLatin1(how) << record;
}

void TestLiveTransitions::cancelKeepsTheSession()
{
    // A modified project: each action asks, and the answer is Cancel. The session stays started with its row
    // open and goes on; only a recording (Quit, the close box) or the camera (the others) has stopped before the
    // question. Once the camera runs again the session goes on counting, and its Stop stores every frame.
    QFETCH(QString, how);
    QFETCH(bool, record);
    const bool quits = how == QLatin1String("quit") || how == QLatin1String("close box");
    auto window = sessionWindow();
    QVERIFY(window);
    VexaLiveActions *live = window->liveActions();
    QPointer<VexaAcquisition> camera = live->currentAcquisition;
    VexaSessionWidget *panel = window->sessionWidget;
    auto *stop = panel->findChild<QPushButton *>(QStringLiteral("startButton"));
    QSignalSpy messages(window->workbench(), &VexaWorkbench::messageDisplayed);
    window->workbench()->project()->modified = true;

    constexpr int stepAt = 300, goOn = 200;
    bool stepped = false, refused = false;
    int afterStep = 0, objectsAtStop = -1;
    QString rowAfterCancel;
    int stateAfterCancel = -2;
    bool modelsKept = false, sessionKept = false;
    const auto step = [&]() {
        runProjectAction(*window, how, int(QMessageBox::Cancel));
        sessionKept = panel->isSessionStarted() && !panel->isSessionPaused();
        rowAfterCancel = sessionRow();
        stateAfterCancel = live->acquisitionState;
        modelsKept = camera && camera->classifier && camera->segmenter;
    };
    // After the step, the camera runs on (or is started again) for goOn frames; then the panel's Stop.
    const QMetaObject::Connection watch = watchSession(*window, [&](int frame) {
        if (record && !stepped && frame == 10)
            refused = !trigger(*window, "actionCameraRecordStop");
        if (!stepped && frame == stepAt) {
            stepped = true;
            step();
            return;
        }
        if (stepped && ++afterStep == goOn) {
            objectsAtStop = panel->objectsDetected();
            stop->click();
        }
    });
    QVERIFY(stop->isEnabled());
    stop->click();
    QVERIFY(!refused);
    QVERIFY(m_prompts.allAnswersUsed());
    QCOMPARE(m_prompts.unanswered(), 0);
    QVERIFY2(sessionKept, qPrintable(joined(messages)));
    QVERIFY(window->isVisible());
    QCOMPARE(rowAfterCancel, QStringLiteral("%1|0|").arg(sessionName));
    QVERIFY(modelsKept);
    QCOMPARE(window->workbench()->project()->modified, true);
    // Without a recording, Quit and the close box leave the camera running; the others stop it before asking, as
    // a recording's stop does, and keep the device open.
    const bool cameraRunsOn = quits && !record;
    QCOMPARE(stateAfterCancel, cameraRunsOn ? 2 : 1);
    if (quits && record)
        QVERIFY2(joined(messages).contains(QLatin1String("Recording stopped before quitting")),
                 qPrintable(joined(messages)));
    if (record) {
        const QString problem = keptScanProblem(m_home.dir->path(), stepAt - 10);
        QVERIFY2(problem.isEmpty(), qPrintable(problem + QLatin1Char('\n') + joined(messages)));
    }
    if (!cameraRunsOn) {
        QVERIFY(panel->isSessionStarted());
        QVERIFY(trigger(*window, "actionCameraPlayPause"));
    }
    disconnect(watch);
    QVERIFY(!m_ranOn);
    QVERIFY(!panel->isSessionStarted());
    QCOMPARE(m_seen, stepAt + goOn);
    const QString problem = storedProblem(m_seen, objectsAtStop);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    leave(*window);
}

void TestLiveTransitions::takingTheCameraEndsTheSession_data()
{
    howRows({"close device", "unload plug-ins", "find sources"});
}

void TestLiveTransitions::takingTheCameraEndsTheSession()
{
    // A recording's stop stopped the session's camera; what then closes the device or lets the camera go ends the
    // session first, as its Stop does: the row keeps its end, its frames and its objects.
    QFETCH(QString, how);
    auto window = sessionWindow();
    QVERIFY(window);
    VexaSessionWidget *panel = window->sessionWidget;
    constexpr int stopAt = 300;
    bool refused = false;
    const QMetaObject::Connection watch = watchSession(*window, [&](int frame) {
        if (frame == 10 || frame == stopAt)
            refused = refused || !trigger(*window, "actionCameraRecordStop");
    });
    panel->findChild<QPushButton *>(QStringLiteral("startButton"))->click();
    disconnect(watch);
    QVERIFY(!refused);
    QVERIFY(panel->isSessionStarted());
    QCOMPARE(window->liveActions()->acquisitionState, 1);
    const int objects = panel->objectsDetected();
    QVERIFY(objects > 0);
    if (how == QLatin1String("close device"))
        QVERIFY(trigger(*window, "actionAcqCloseDevice"));
    else if (how == QLatin1String("unload plug-ins"))
        // By name, as the new-project flow calls them.
        QVERIFY(QMetaObject::invokeMethod(window.get(), "on_actionAcqUnloadPlugins_triggered"));
    else
        QVERIFY(QMetaObject::invokeMethod(window.get(), "on_actionAcqFindSources_triggered"));
    // A panel handed the camera holds none that went with the plug-ins (the action's own updates read it).
    const VexaAcquisition *held =
        window->workbench()->find<VexaRecCorWidget>(QStringLiteral("recordingWidget"))->acquisition();
    QVERIFY2(!held || window->liveActions()->acquisitionList.contains(const_cast<VexaAcquisition *>(held)),
             "the recording panel holds a camera that was deleted");
    QVERIFY(!panel->isSessionStarted());
    QCOMPARE(m_seen, stopAt);
    const QString problem = storedProblem(stopAt, objects);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    leave(*window);
}

VEXA_PROGRAM_TEST_MAIN(TestLiveTransitions)
#include "tst_livetransitions.moc"
