// Sessions in the real window, offscreen, on SQLite and on a private MariaDB server on loopback: the database
// configured, a developer and an operator created (their bcrypt hashes checked by python3-bcrypt), each signed in
// with the view of the role; a required sign-in refused after opening a project ends the program; a live session
// played by our file-reader plug-in started, paused, annotated, resumed and stopped, whose rows, read with the
// sqlite3 and mariadb clients, are exactly the objects and regression values the window reported, each committed
// with its frame; and a program killed in the middle of a session leaves every committed object readable.

#include "acquisition/VexaAcquisition.h"
#include "app/VexaLogWidget.h"
#include "app/VexaShellActions.h"
#include "app/VexaWindow.h"
#include "data/VexaDataSet.h"
#include "live/VexaLiveActions.h"
#include "live/VexaRecCorWidget.h"
#include "live/VexaSegmentedLineEdit.h"
#include "models/VexaClassifier.h"
#include "models/VexaRegressor.h"
#include "platform/VexaSecurityKeys.h"
#include "platform/netkit/VexaPasswordCipher.h"
#include "project/VexaProject.h"
#include "projectui/VexaProjectActions.h"
#include "sessions/VexaDatabase.h"
#include "sessions/VexaObjectQueue.h"
#include "sessions/testkit/VexaOracles.h"
#include "sessions/testkit/VexaTestMariaDb.h"
#include "sessions/ui/VexaSessionActions.h"
#include "sessions/ui/VexaSessionDialogs.h"
#include "sessions/ui/VexaSessionWidget.h"
#include "support/LiveCameraHome.h"
#include "support/LiveScanProject.h"
#include "support/ProgramMain.h"
#include "vexa_paths.h"
#include "views/ui/VexaImageWidget.h"
#include "workbench/VexaMode.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTextBlock>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QtTest>
#include <qtadvanceddocking/DockWidget.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>

#include <sys/types.h>

namespace {

// Names and texts the database must keep exactly as typed.
const QString sessionName = QStringLiteral("run 'one'; \"α\" %_ ü");
const QString developerName = QStringLiteral("ada");
const QString developerPassword = QStringLiteral("dev pass 'x'; \\ ü");
const QString operatorName = QStringLiteral("O'Brien; \\ \"ø\"");
const QString operatorPassword = QStringLiteral("op-secret-42");
const QString annotationText = QStringLiteral("it's \"odd\"; a\\b — ü\nsecond line");

void save(QWidget *w, const QString &name)
{
    const QString folder = QStringLiteral(VEXA_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    QVERIFY(w->grab().save(folder + QLatin1Char('/') + name));
}

template <class T> T *child(QObject *parent, const char *name)
{
    return parent->findChild<T *>(QLatin1String(name));
}

// One object as the camera reported it: index in the session, class index + 1, size, box, regression values.
struct Reported {
    int index = 0;
    int classIndex = 0;
    int size = 0, x = 0, y = 0, width = 0, height = 0;
    QVector<float> values;
    QString text() const
    {
        QStringList v;
        for (int i = 0; i < values.size(); ++i)
            v << QStringLiteral("%1=%2").arg(i).arg(double(values.at(i)), 0, 'g', 9);
        return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
            .arg(index)
            .arg(classIndex)
            .arg(size)
            .arg(x)
            .arg(y)
            .arg(width)
            .arg(height)
            .arg(v.join(QLatin1Char(',')));
    }
};

// The database the test configures through the window's dialog.
struct Backend {
    QString type;
    VexaTestMariaDb *server = nullptr;

    void fill(VexaConfigureDatabaseDialog &dialog) const
    {
        dialog.setType(type);
        if (server)
            dialog.setServer(QStringLiteral("127.0.0.1"), server->port(), VexaTestMariaDb::user(),
                             VexaTestMariaDb::password(), QStringLiteral("vexa"));
    }
};

// The session's store commits on a thread of its own and takes each object off its queue once it is committed:
// with the queue empty, an outside reader sees every object handed to it. Waits without turning the event loop, as
// it is called inside the camera's loop; false when the store still holds objects after timeoutMs.
bool waitForTheStore(const VexaSessionWidget &panel, int timeoutMs = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (panel.objectQueue()->pending() > 0) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(1);
    }
    return true;
}

// How many lines of the log panel read text in red.
int logLines(const VexaWindow &w, const QString &text, const QColor &colour = QColor(Qt::red))
{
    int n = 0;
    for (QTextBlock b = w.logWidget->document()->begin(); b.isValid(); b = b.next())
        n += b.text() == text && b.begin().fragment().charFormat().foreground().color() == colour;
    return n;
}

} // namespace

class TestSessionWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void accountsAndRoles_data();
    void accountsAndRoles();
    void requiredSignInRefusedEndsTheProgram();
    void liveSession_data();
    void liveSession();
    void killedMidSessionKeepsCommittedObjects();
    void sessionWithoutDatabaseSaysSo();
    void sessionOnANeverSavedProject();
    void recordingStopLeavesTheSessionSaid();
    void aSilentServerHoldsNoWindowAction();

public:
    // The child of the kill test: a session that reports each committed object on standard output.
    int runChildSession();

private:
    std::unique_ptr<VexaWindow> window(const QMap<QString, QVariant> &settings = {});
    // Configures the backend, creates the first (developer) account and an operator through the dialogs.
    void configureWithAccounts(VexaWindow &w, const Backend &backend);
    void signIn(VexaWindow &w, const QString &name, const QString &password);
    // Rows of a statement through the outside client of the backend.
    QStringList rows(const Backend &backend, const QString &sql) const;
    // The file-reader source with a trained classifier and regressor, initialised with the scan's references.
    bool prepareLiveProject(VexaWindow &w, bool regression);

    VexaLiveCameraHome m_home;
    VexaScriptedPrompts m_prompts;
    VexaTestMariaDb m_server;
    bool m_serverUp = false;
    QString m_serverError;
};

void TestSessionWindow::initTestCase()
{
    // Where the server programs are installed, the rows that need the server fail when it does not come up.
    if (VexaTestMariaDb::missingPrograms().isEmpty())
        m_serverUp = m_server.start(&m_serverError);
}

void TestSessionWindow::init()
{
    QVERIFY(m_home.prepare());
    m_prompts = VexaScriptedPrompts();
    if (m_serverUp)
        m_server.client(QStringLiteral("DROP DATABASE IF EXISTS vexa"), nullptr);
}

void TestSessionWindow::cleanupTestCase()
{
    m_server.stop();
}

std::unique_ptr<VexaWindow> TestSessionWindow::window(const QMap<QString, QVariant> &settings)
{
    if (!m_home.addPlugin(QStringLiteral("vexaacq_filereader_player.so"),
                          QStringLiteral("vexaacq_filereader_player.so")) &&
        !QFile::exists(m_home.pluginFolder() + QStringLiteral("/vexaacq_filereader_player.so")))
        return nullptr;
    QMap<QString, QVariant> all{{QStringLiteral("acq_FileReader/timed"), false}};
    for (auto it = settings.begin(); it != settings.end(); ++it)
        all.insert(it.key(), it.value());
    auto w = m_home.window(14, all);
    if (w)
        w->workbench()->setPrompts(&m_prompts);
    return w;
}

QStringList TestSessionWindow::rows(const Backend &backend, const QString &sql) const
{
    QString out;
    bool ok = false;
    if (backend.server)
        ok = backend.server->client(sql, &out, QStringLiteral("vexa"));
    else
        ok = vexaRunSqlite3(m_home.settingsFolder() + QStringLiteral("/vexa.db"), sql, &out);
    if (!ok)
        qWarning("client: %s", qPrintable(out));
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
}

void TestSessionWindow::configureWithAccounts(VexaWindow &w, const Backend &backend)
{
    m_prompts.answerDialog([&](QDialog &d) {
        auto &dialog = static_cast<VexaConfigureDatabaseDialog &>(d);
        // Nothing configured yet: no type, the server fields hidden, the defaults of a server.
        if (dialog.type().isEmpty() && dialog.port() == 3306 && dialog.databaseName() == QLatin1String("vexa") &&
            !child<QWidget>(&dialog, "mysqlFields")->isVisibleTo(&dialog))
            backend.fill(dialog);
        if (backend.server) {
            dialog.show();
            save(&dialog, QStringLiteral("session_configure_database.png"));
        }
        return int(QDialog::Accepted);
    });
    m_prompts.answer(int(QMessageBox::Yes)); // create the tables
    m_prompts.answer(int(QMessageBox::Yes)); // create the first user
    bool firstForced = false;
    m_prompts.answerDialog([&](QDialog &d) {
        auto *role = child<QComboBox>(&d, "permissionsCombo");
        firstForced = !role->isEnabled() && role->currentText() == QLatin1String("Developer");
        child<QLineEdit>(&d, "userNameEdit")->setText(developerName);
        child<QLineEdit>(&d, "passwordEdit")->setText(developerPassword);
        return int(QDialog::Accepted);
    });
    QSignalSpy log(w.workbench(), &VexaWorkbench::messageDisplayed);
    QVERIFY(trigger(w, "actionConfigureDatabase"));
    QVERIFY(firstForced);
    QVERIFY(w.sessionActions()->database);
    // The tables (or the database) said missing are said created: what was missing is not the log's last word.
    QStringList lines;
    for (const QList<QVariant> &line : log)
        lines << line.at(0).toString();
    const int connected = lines.indexOf(QStringLiteral("Connected to database"));
    QVERIFY2(connected >= 0 && lines.value(connected + 1).startsWith(QLatin1String("-1: ")),
             qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(lines.value(connected + 2), QStringLiteral("Database tables created"));
    QCOMPARE(w.sessionWidget->isDatabaseUsable(), false);

    // An empty password is refused; the operator then gets one.
    m_prompts.answerDialog([](QDialog &d) {
        child<QLineEdit>(&d, "userNameEdit")->setText(QStringLiteral("nopass"));
        return int(QDialog::Accepted);
    });
    QVERIFY(trigger(w, "actionAddUser"));
    m_prompts.answerDialog([](QDialog &d) {
        child<QComboBox>(&d, "permissionsCombo")->setCurrentIndex(1);
        child<QLineEdit>(&d, "userNameEdit")->setText(operatorName);
        child<QLineEdit>(&d, "passwordEdit")->setText(operatorPassword);
        return int(QDialog::Accepted);
    });
    QVERIFY(trigger(w, "actionAddUser"));
    QVERIFY(m_prompts.allAnswersUsed());
}

void TestSessionWindow::signIn(VexaWindow &w, const QString &name, const QString &password)
{
    m_prompts.answerDialog([name, password](QDialog &d) {
        child<QLineEdit>(&d, "userNameEdit")->setText(name);
        child<QLineEdit>(&d, "passwordEdit")->setText(password);
        return int(QDialog::Accepted);
    });
    QVERIFY(trigger(w, "actionSignIn"));
    QVERIFY(w.sessionActions()->isSignedIn());
}

void TestSessionWindow::accountsAndRoles_data()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("mariadb") << QStringLiteral("mysql");
}

void TestSessionWindow::accountsAndRoles()
{
    QFETCH(QString, type);
    Backend backend{type, nullptr};
    if (type == QLatin1String("mysql")) {
        VEXA_SKIP_WITHOUT_MARIADB();
        QVERIFY2(m_serverUp, qPrintable(m_serverError));
        backend.server = &m_server;
    }
    auto w = window();
    QVERIFY(w);
    VexaSessionActions *sessions = w->sessionActions();

    // Nothing configured: signing in says so and offers the configuration, which is cancelled here.
    QSignalSpy log(w->workbench(), &VexaWorkbench::messageDisplayed);
    QVERIFY(trigger(*w, "actionSignIn"));
    QVERIFY(log.count() >= 1 && log.first().at(0).toString() == QLatin1String("No database defined"));
    QCOMPARE(m_prompts.questions().last().title, QStringLiteral("Configure database"));

    configureWithAccounts(*w, backend);
    if (backend.server) {
        // The server password is stored only through the cipher.
        QSettings ini(vexaSettingsIni(*m_home.dir), QSettings::IniFormat);
        const QString stored = ini.value(QStringLiteral("database/password")).toString();
        QVERIFY(!stored.isEmpty() && !stored.contains(VexaTestMariaDb::password()));
        VexaPasswordCipher cipher(vexaPasswordCipherKey(ini));
        QCOMPARE(cipher.decryptStringENC(stored), VexaTestMariaDb::password());
        QFile file(ini.fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("s3cret"));
    }

    // The stored hashes, read by the outside client, are bcrypt of the whole passwords.
    const QStringList users = rows(backend, QStringLiteral("SELECT username, password, permissions FROM users "
                                                           "ORDER BY id"));
    QVERIFY2(users.size() == 2, qPrintable(users.join(QLatin1Char('\n'))));
    const QString separator = backend.server ? QStringLiteral("\t") : QStringLiteral("|");
    const struct {
        QString name, password, role;
    } expected[] = {{developerName, developerPassword, QStringLiteral("Developer")},
                    {operatorName, operatorPassword, QStringLiteral("Operator")}};
    for (int i = 0; i < 2; ++i) {
        const QStringList fields = users.at(i).split(separator);
        QCOMPARE(fields.size(), 3);
        QCOMPARE(fields.at(0), expected[i].name);
        QCOMPARE(fields.at(2), expected[i].role);
        QVERIFY(!fields.at(1).contains(expected[i].password));
        QString out;
        QVERIFY2(vexaRunPython(QStringLiteral("import sys, bcrypt\n"
                                              "ok = bcrypt.checkpw(sys.argv[1].encode('latin-1'), "
                                              "sys.argv[2].encode())\n"
                                              "bad = bcrypt.checkpw(b'x' + sys.argv[1].encode('latin-1'), "
                                              "sys.argv[2].encode())\n"
                                              "print(ok, bad)"),
                               {expected[i].password, fields.at(1)}, &out),
                 qPrintable(out));
        QCOMPARE(out, QStringLiteral("True False"));
    }

    // A wrong password is told and the dialog comes again; the developer then works in the developer view.
    m_prompts.answerDialog([](QDialog &d) {
        child<QLineEdit>(&d, "userNameEdit")->setText(developerName);
        child<QLineEdit>(&d, "passwordEdit")->setText(QStringLiteral("wrong"));
        return int(QDialog::Accepted);
    });
    m_prompts.answer(int(QMessageBox::Ok));
    m_prompts.answerDialog([&](QDialog &d) {
        child<QLineEdit>(&d, "userNameEdit")->setText(developerName);
        child<QLineEdit>(&d, "passwordEdit")->setText(QStringLiteral("********"));
        d.show();
        save(&d, QStringLiteral("session_sign_in.png"));
        child<QLineEdit>(&d, "passwordEdit")->setText(developerPassword);
        return int(QDialog::Accepted);
    });
    QVERIFY(trigger(*w, "actionSignIn"));
    const QList<VexaScriptedPrompts::Question> &asked = m_prompts.questions();
    QCOMPARE(asked.at(asked.size() - 2).title, QStringLiteral("Failed to sign in"));
    QCOMPARE(asked.at(asked.size() - 2).text, QStringLiteral("-1: Wrong password"));
    QVERIFY(sessions->isSignedIn() && sessions->userIsDeveloper());
    QCOMPARE(w->shellActions()->modeWord, int(VexaMode::Labelling));
    QVERIFY(w->sessionWidget->isDatabaseUsable());
    QVERIFY(!action(*w, "actionSignIn")->isEnabled());
    QVERIFY(trigger(*w, "actionSignOut"));
    QVERIFY(!sessions->isSignedIn());

    // The operator's view is locked: neither a mode request nor the operator switch leaves it.
    signIn(*w, operatorName, operatorPassword);
    QCOMPARE(sessions->userPermission(), 2);
    QVERIFY(!sessions->userIsDeveloper());
    QCOMPARE(w->shellActions()->modeWord, int(VexaMode::Operator));
    QVERIFY(w->shellActions()->modeChangeLocked);
    w->shellActions()->setMode(VexaMode::Labelling);
    w->on_actionModeOperator_triggered();
    QCOMPARE(w->shellActions()->modeWord, int(VexaMode::Operator));
    // An operator reaching the handlers by other means is told no and not even shown their dialogs.
    const int askedBefore = m_prompts.questions().size();
    QSignalSpy refusals(w->workbench(), &VexaWorkbench::messageDisplayed);
    w->on_actionAddUser_triggered();
    w->on_actionConfigureDatabase_triggered();
    QCOMPARE(m_prompts.questions().size(), askedBefore);
    QVERIFY(m_prompts.allAnswersUsed());
    QCOMPARE(refusals.count(), 2);
    QCOMPARE(refusals.at(0).at(0).toString(),
             QStringLiteral("<font color=\"red\">Only a developer can add users</font>"));
    QCOMPARE(refusals.at(1).at(0).toString(),
             QStringLiteral("<font color=\"red\">Only a developer can configure the database</font>"));
    w->updateOperatorView();
    QCoreApplication::processEvents();
    save(w.get(), QStringLiteral("session_operator_view.png"));
    const QStringList signIns = rows(backend, QStringLiteral("SELECT COUNT(*) FROM log WHERE message = 'signed in'"));
    QCOMPARE(signIns, QStringList{QStringLiteral("2")});
    w->sessionActions()->signOutForClose();
    w->workbench()->project()->modified = false;
}

void TestSessionWindow::requiredSignInRefusedEndsTheProgram()
{
    auto w = window({{QStringLiteral("userRequired"), true}});
    QVERIFY(w);
    VexaSessionActions *sessions = w->sessionActions();
    QVERIFY(sessions->userRequired && !sessions->userIsDeveloper());
    int quits = 0;
    sessions->quit = [&quits]() { ++quits; };
    VexaProjectActions *projects = w->projectActions();
    projects->projectPath = m_home.dir->filePath(QStringLiteral("required.vexa"));
    QVERIFY(projects->writeProject(false));

    // A database with one developer, configured beforehand; the sign-in after the open is cancelled.
    {
        QSettings ini(vexaSettingsIni(*m_home.dir), QSettings::IniFormat);
        ini.setValue(QStringLiteral("database/type"), QStringLiteral("sqlite"));
    }
    m_prompts.answer(int(QMessageBox::Yes));
    m_prompts.answer(int(QMessageBox::Yes));
    m_prompts.answerDialog([](QDialog &d) {
        child<QLineEdit>(&d, "userNameEdit")->setText(developerName);
        child<QLineEdit>(&d, "passwordEdit")->setText(developerPassword);
        return int(QDialog::Accepted);
    });
    QVERIFY(sessions->connectDatabase());
    m_prompts.answerDialog([](QDialog &) { return int(QDialog::Rejected); });
    m_prompts.answer(int(QMessageBox::Ok));
    projects->loadProjectFromFile(projects->projectPath);
    const VexaScriptedPrompts::Question &last = m_prompts.questions().last();
    QCOMPARE(last.kind, QStringLiteral("message"));
    QCOMPARE(last.title, QStringLiteral("Error"));
    QCOMPARE(last.text, QStringLiteral("Sign in is required, Vexa will exit now"));
    QCOMPARE(m_prompts.questions().at(m_prompts.questions().size() - 2).title, QStringLiteral("Sign in"));
    QCOMPARE(quits, 1);

    // Signed in, the next open asks nothing.
    signIn(*w, developerName, developerPassword);
    const int asked = m_prompts.questions().size();
    projects->loadProjectFromFile(projects->projectPath);
    QCOMPARE(m_prompts.questions().size(), asked);
    QCOMPARE(quits, 1);
    sessions->signOutForClose();
    w->workbench()->project()->modified = false;
}

bool TestSessionWindow::prepareLiveProject(VexaWindow &w, bool regression)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral(VEXA_TEST_DIR "/oracle/live_scan.py"), m_home.dir->path()});
    if (!py.waitForFinished(60000) || py.exitCode() != 0) {
        qWarning("live_scan.py: %s", py.readAllStandardError().constData());
        return false;
    }
    VexaProject *project = w.workbench()->project();
    if (!vexaTrainOnLiveScan(w, m_home.dir->path()))
        return false;
    m_home.answers.files = QStringList{m_home.dir->filePath(QStringLiteral("scan.vnf"))};
    if (!trigger(w, "actionAcqFindSources") || !trigger(w, "actionAcqInitialize"))
        return false;
    VexaAcquisition *camera = w.liveActions()->currentAcquisition;
    if (!camera || camera->setCorrection(project->images.first(), m_home.dir->path()) != 0)
        return false;
    if (regression) {
        // Trained on spectra of the test's own: the project has no points to rebuild the set from, so the
        // panel's retraining at the start keeps this regressor.
        auto targets = [](const float *s, float *t) {
            t[0] = 2.0f + 6.0f * s[3] - 3.0f * s[0];
            t[1] = 1.0f + 2.0f * s[1];
        };
        if (!vexaTrainTestRegressor(*project, camera->bands, {QStringLiteral("moisture"), QStringLiteral("fat 'x'")},
                                    targets))
            return false;
        w.sessionWidget->retrainRegression = []() {};
        auto *regPanel = w.workbench()->find<QWidget>(QStringLiteral("regressionWidget"));
        regPanel->findChild<QDoubleSpinBox *>(QStringLiteral("spinVarMin"))->setValue(0.0);
        regPanel->findChild<QDoubleSpinBox *>(QStringLiteral("spinVarMax"))->setValue(6.0);
    }
    w.sessionWidget->setAcquisition(camera);
    w.sessionWidget->setProject(project, m_home.dir->filePath(QStringLiteral("live.vexa")));
    return true;
}

void TestSessionWindow::liveSession_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("regression");
    QTest::newRow("sqlite classification") << QStringLiteral("sqlite") << false;
    QTest::newRow("sqlite regression") << QStringLiteral("sqlite") << true;
    QTest::newRow("mariadb regression") << QStringLiteral("mysql") << true;
}

void TestSessionWindow::liveSession()
{
    QFETCH(QString, type);
    QFETCH(bool, regression);
    Backend backend{type, nullptr};
    if (type == QLatin1String("mysql")) {
        VEXA_SKIP_WITHOUT_MARIADB();
        QVERIFY2(m_serverUp, qPrintable(m_serverError));
        backend.server = &m_server;
    }
    auto w = window({{QStringLiteral("acqImageHeight"), 100}});
    QVERIFY(w);
    QVERIFY(prepareLiveProject(*w, regression));
    configureWithAccounts(*w, backend);
    signIn(*w, developerName, developerPassword);
    VexaSessionWidget *panel = w->sessionWidget;
    VexaAcquisition *camera = w->liveActions()->currentAcquisition;
    QPushButton *start = child<QPushButton>(panel, "startButton");
    QPushButton *pause = child<QPushButton>(panel, "pauseButton");
    QVERIFY(!start->isEnabled()); // a usable database needs a name
    child<QLineEdit>(panel, "sessionNameEdit")->setText(sessionName);
    QVERIFY(start->isEnabled());
    w->sessionDock->toggleView(true);
    w->sessionDock->setAsCurrentTab();
    QCoreApplication::processEvents();
    if (!regression)
        save(panel, QStringLiteral("session_panel_idle.png"));

    // What the window reports, each object with the frame it came in.
    QVector<Reported> reported;
    connect(camera, qOverload<int, int, int, int, int, int, int, QVector<float>>(&VexaAcquisition::objectFound), this,
            [&](int, int classIndex, int size, int x, int y, int width, int height, QVector<float> values) {
                if (panel->isSessionStarted() && !panel->isSessionPaused())
                    reported.append({reported.size() + 1, classIndex + 1, size, x, y, width, height,
                                     regression ? values : QVector<float>()});
            });
    const QString sessionFilter = backend.server
                                      ? QStringLiteral(" AND o.session = (SELECT id FROM sessions WHERE name = '%1')")
                                            .arg(QString(sessionName).replace(QLatin1String("'"), QLatin1String("''")))
                                      : QString();
    auto storedCount = [&]() -> int {
        if (backend.server)
            return rows(backend, QStringLiteral("SELECT COUNT(*) FROM objects o WHERE 1") + sessionFilter)
                .value(0)
                .toInt();
        QString out;
        vexaRunSqlite3(m_home.dir->filePath(sessionName + QStringLiteral(".db")),
                       QStringLiteral("SELECT COUNT(*) FROM objects"), &out);
        return out.toInt();
    };
    // Every few frames, once the store has committed what it was handed, an outside reader sees exactly the objects
    // reported so far: each is handed to the store with its frame.
    int checks = 0;
    int pauseAt = 45, stopAt = 30;
    QString shownWhileRunning;
    QStringList failures;
    const QMetaObject::Connection frames = connect(camera, &VexaAcquisition::frameProcessed, this, [&]() {
        if (!panel->isSessionStarted() || panel->isSessionPaused())
            return;
        if (camera->frameCounter % 15 == 0 && !reported.isEmpty()) {
            ++checks;
            if (!waitForTheStore(*panel))
                failures << QStringLiteral("frame %1: the store still holds %2 objects")
                                .arg(camera->frameCounter)
                                .arg(panel->objectQueue()->pending());
            const int stored = storedCount();
            if (stored != reported.size())
                failures << QStringLiteral("frame %1: %2 stored, %3 reported")
                                .arg(camera->frameCounter)
                                .arg(stored)
                                .arg(reported.size());
        }
        // The statistics follow the frames the view shows while the loop runs.
        if (pauseAt > 0 && camera->frameCounter == 40)
            shownWhileRunning = child<QLabel>(panel, "framesProcessedValue")->text();
        if (pauseAt > 0 && camera->frameCounter == pauseAt) {
            pauseAt = 0;
            pause->click();
        } else if (pauseAt == 0 && camera->frameCounter == stopAt) {
            start->click();
        }
    });
    start->click();
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1String("; "))));
    QVERIFY(panel->isSessionStarted() && panel->isSessionPaused());
    QVERIFY2(shownWhileRunning.endsWith(QLatin1String(" frames")) && shownWhileRunning.split(' ').first().toInt() >= 30,
             qPrintable(shownWhileRunning));
    QCOMPARE(w->liveActions()->acquisitionState, 1);
    QCOMPARE(panel->framesProcessed(), 45);
    QVERIFY(!reported.isEmpty());
    QCOMPARE(panel->objectsDetected(), reported.size());
    panel->updateStats();
    QCOMPARE(child<QLabel>(panel, "framesProcessedValue")->text(), QStringLiteral("45 frames"));
    QCOMPARE(child<QLabel>(panel, "objectsDetectedValue")->text(), QStringLiteral("%1 objects").arg(reported.size()));
    QCOMPARE(pause->text(), QStringLiteral("Resume"));
    save(panel, regression ? QStringLiteral("session_panel_paused_regression.png")
                           : QStringLiteral("session_panel_paused.png"));

    // Paused: a rectangle drawn on the view is annotated, kept on the view and saved as a cube.
    VexaImageWidget *view = w->imageWidget;
    QCOMPARE(int(view->tool), int(SessionRect));
    const QRect region(2, 10, 12, 20);
    m_prompts.answerDialog([&](QDialog &d) {
        auto *band = child<QSpinBox>(&d, "previewBand");
        if (band->minimum() != 1 || band->maximum() != camera->bands)
            return int(QDialog::Rejected);
        child<QPlainTextEdit>(&d, "annotationEdit")->setPlainText(annotationText);
        if (!regression) {
            d.show();
            save(&d, QStringLiteral("session_annotate_region.png"));
        }
        return int(QDialog::Accepted);
    });
    emit view->sessionAnnotateRegion(region);
    QCOMPARE(panel->annotations().size(), 1);
    QCOMPARE(view->sessionRects, QList<QRect>{region});
    QPushButton *saveCube = child<QPushButton>(panel, "saveButton");
    QVERIFY(saveCube->isEnabled());
    const bool canSave = camera->recorder != nullptr;
    QVERIFY(canSave);
    if (canSave) {
        saveCube->click();
        QVERIFY(view->sessionRects.isEmpty());
        QVERIFY(panel->annotations().isEmpty());
    }

    // Resumed: the numbering goes on; Stop ends the session from inside the loop.
    const int beforeResume = reported.size();
    pause->click();
    QVERIFY(!panel->isSessionStarted());
    disconnect(frames);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1String("; "))));
    QVERIFY(checks >= 3);
    QVERIFY(reported.size() > beforeResume);
    QCOMPARE(w->liveActions()->acquisitionState, 1);
    QCOMPARE(int(view->tool) == int(SessionRect), false);

    // The store's thread ends the session after its last objects.
    const QString endSql = QStringLiteral("SELECT COUNT(*) FROM sessions WHERE name = '%1' AND `end` IS NOT NULL")
                               .arg(QString(sessionName).replace(QLatin1String("'"), QLatin1String("''")));
    QTRY_COMPARE_WITH_TIMEOUT(rows(backend, endSql), QStringList{QStringLiteral("1")}, 20000);

    // The rows, read by the outside client, are the reported objects and values, each once.
    QString sql;
    const QString valueText =
        backend.server ? QStringLiteral("CAST(r.value AS DOUBLE)") : QStringLiteral("printf('%.17g', r.value)");
    const QString concat = backend.server ? QStringLiteral("GROUP_CONCAT(CONCAT(v.`index`, '=', %1) ORDER BY v.`index` "
                                                           "SEPARATOR ',')")
                                                .arg(valueText)
                                          : QStringLiteral("group_concat(v.`index` || '=' || %1, ',')").arg(valueText);
    sql = QStringLiteral("SELECT o.`index`, c.`index`, o.size, o.x, o.y, o.width, o.height, "
                         "(SELECT %1 FROM regression r JOIN variables v ON v.id = r.variable WHERE r.object = o.id) "
                         "FROM objects o JOIN classes c ON c.id = o.class WHERE 1%2 ORDER BY o.`index`")
              .arg(concat, sessionFilter);
    QStringList stored;
    if (backend.server) {
        stored = rows(backend, sql);
    } else {
        QString out;
        QVERIFY(vexaRunSqlite3(m_home.dir->filePath(sessionName + QStringLiteral(".db")), sql, &out));
        stored = out.split(QLatin1Char('\n'));
    }
    QStringList expected;
    for (const Reported &r : qAsConst(reported))
        expected << r.text();
    QStringList normalised;
    for (const QString &row : qAsConst(stored)) {
        QStringList f = row.split(backend.server ? QLatin1Char('\t') : QLatin1Char('|'));
        QStringList values;
        if (f.size() == 8 && f.at(7) != QLatin1String("NULL") && !f.at(7).isEmpty())
            for (const QString &pair : f.at(7).split(QLatin1Char(','))) {
                const QStringList kv = pair.split(QLatin1Char('='));
                values
                    << QStringLiteral("%1=%2").arg(kv.value(0)).arg(double(float(kv.value(1).toDouble())), 0, 'g', 9);
            }
        if (f.size() == 8)
            f[7] = values.join(QLatin1Char(','));
        normalised << f.join(QLatin1Char('|'));
    }
    QCOMPARE(normalised, expected);
    if (regression)
        for (const Reported &r : qAsConst(reported))
            QCOMPARE(r.values.size(), 2);

    // The session row: its exact name, its frames counted once, its end; the cube and its annotation text.
    const QString nameSql = QString(sessionName).replace(QLatin1String("'"), QLatin1String("''"));
    const QStringList session = rows(
        backend,
        QStringLiteral("SELECT name, type, frames, `end` IS NOT NULL FROM sessions WHERE name = '%1'").arg(nameSql));
    QCOMPARE(session.size(), 1);
    const QStringList s = session.first().split(backend.server ? QLatin1Char('\t') : QLatin1Char('|'));
    QCOMPARE(s.value(0), sessionName);
    QCOMPARE(s.value(1), regression ? QStringLiteral("Regression") : QStringLiteral("Classification"));
    QCOMPARE(s.value(2).toInt(), 45 + 30);
    QCOMPARE(s.value(3), QStringLiteral("1"));
    if (canSave) {
        const QString cube = sessionName + QStringLiteral("_annotated_cube_1");
        QVERIFY(QFile::exists(m_home.dir->filePath(cube + QStringLiteral(".hdr"))));
        QString text;
        const QString annotationSql = QStringLiteral("SELECT a.text, a.x, a.y, a.width, a.height, c.name FROM "
                                                     "annotations a JOIN cubes c ON c.id = a.cube");
        if (backend.server) {
            QVERIFY(backend.server->client(annotationSql +
                                               QStringLiteral(" WHERE c.name = '%1'")
                                                   .arg(QString(cube).replace(QLatin1String("'"), QLatin1String("''"))),
                                           &text, QStringLiteral("vexa")));
            if (text.endsWith(QLatin1Char('\n')))
                text.chop(1);
            text.replace(QLatin1Char('\t'), QLatin1Char('|'));
        } else {
            QVERIFY(vexaRunSqlite3(m_home.dir->filePath(sessionName + QStringLiteral(".db")), annotationSql, &text));
        }
        QCOMPARE(text, annotationText + QStringLiteral("|2|0|12|20|") + cube);
    }
    const QStringList events = rows(
        backend,
        QStringLiteral("SELECT message FROM log WHERE message LIKE 'session%' OR message LIKE 'saved%' ORDER BY id"));
    QStringList expectedEvents{QStringLiteral("session started"), QStringLiteral("session paused")};
    if (canSave)
        expectedEvents << QStringLiteral("saved cube \"%1_annotated_cube_1\" with 1 annotation(s)").arg(sessionName);
    expectedEvents << QStringLiteral("session resumed") << QStringLiteral("session ended");
    QCOMPARE(events, expectedEvents);
    save(panel, regression ? QStringLiteral("session_panel_stopped_regression.png")
                           : QStringLiteral("session_panel_stopped.png"));
    w->sessionActions()->signOutForClose();
    QVERIFY(trigger(*w, "actionAcqCloseDevice"));
    w->workbench()->project()->modified = false;
}

// Prints the objects committed so far after every frame that brought new ones, and blocks on standard input once
// three are committed, for the parent to kill it there.
int TestSessionWindow::runChildSession()
{
    if (!m_home.prepare())
        return 2;
    std::printf("home %s\n", qPrintable(m_home.dir->path()));
    std::fflush(stdout);
    auto w = window({{QStringLiteral("acqImageHeight"), 100}});
    if (!w || !prepareLiveProject(*w, false))
        return 3;
    configureWithAccounts(*w, Backend{QStringLiteral("sqlite"), nullptr});
    signIn(*w, developerName, developerPassword);
    if (!w->sessionWidget->isDatabaseUsable())
        return 4;
    VexaSessionWidget *panel = w->sessionWidget;
    VexaAcquisition *camera = w->liveActions()->currentAcquisition;
    child<QLineEdit>(panel, "sessionNameEdit")->setText(sessionName);
    int printed = 0;
    connect(camera, &VexaAcquisition::frameProcessed, this, [&]() {
        if (!waitForTheStore(*panel))
            return;
        const int committed = panel->objectsDetected();
        if (committed == printed)
            return;
        printed = committed;
        std::printf("objects %d\n", committed);
        std::fflush(stdout);
        if (committed >= 3) {
            std::printf("waiting\n");
            std::fflush(stdout);
            std::getchar();
        }
    });
    child<QPushButton>(panel, "startButton")->click();
    return 5;
}

void TestSessionWindow::killedMidSessionKeepsCommittedObjects()
{
    QProcess program;
    program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--session-child")});
    QVERIFY(program.waitForStarted());
    QString home;
    int committed = 0;
    bool waiting = false;
    while (!waiting && program.waitForReadyRead(60000)) {
        while (program.canReadLine()) {
            const QString line = QString::fromUtf8(program.readLine()).trimmed();
            if (line.startsWith(QLatin1String("home ")))
                home = line.mid(5);
            else if (line.startsWith(QLatin1String("objects ")))
                committed = line.mid(8).toInt();
            else if (line == QLatin1String("waiting"))
                waiting = true;
        }
    }
    QVERIFY2(waiting, qPrintable(QString::fromUtf8(program.readAllStandardError()).right(2000)));
    // Killed as a power cut would: no handler runs, nothing is flushed or closed.
    ::kill(pid_t(program.processId()), SIGKILL);
    QVERIFY(program.waitForFinished(10000));
    QVERIFY(!home.isEmpty());
    const struct Cleanup {
        QString path;
        ~Cleanup() { QDir(path).removeRecursively(); }
    } cleanup{home};
    QVERIFY(committed >= 3);

    const QString mainFile = home + QStringLiteral("/VantelorBV/vexa.db");
    const QString sessionFile = home + QLatin1Char('/') + sessionName + QStringLiteral(".db");
    for (const QString &file : {mainFile, sessionFile}) {
        QString out;
        QVERIFY2(vexaRunSqlite3(file, QStringLiteral("PRAGMA integrity_check"), &out), qPrintable(out));
        QCOMPARE(out, QStringLiteral("ok"));
    }
    QString out;
    QVERIFY(
        vexaRunSqlite3(sessionFile, QStringLiteral("SELECT COUNT(*), MIN(`index`), MAX(`index`) FROM objects"), &out));
    QCOMPARE(out, QStringLiteral("%1|1|%1").arg(committed));
    // The session was started and never ended.
    QVERIFY(vexaRunSqlite3(mainFile, QStringLiteral("SELECT name, `end` IS NULL FROM sessions"), &out));
    QCOMPARE(out, sessionName + QStringLiteral("|1"));
}

void TestSessionWindow::sessionWithoutDatabaseSaysSo()
{
    auto w = window({{QStringLiteral("acqImageHeight"), 100}});
    QVERIFY(w);
    QVERIFY(prepareLiveProject(*w, false));
    QVERIFY(!w->sessionActions()->database);
    VexaSessionWidget *panel = w->sessionWidget;
    VexaAcquisition *camera = w->liveActions()->currentAcquisition;
    QPushButton *start = child<QPushButton>(panel, "startButton");
    QVERIFY(start->isEnabled());
    const QMetaObject::Connection stop = connect(camera, &VexaAcquisition::frameProcessed, this, [&]() {
        if (panel->isSessionStarted() && camera->frameCounter == 70)
            start->click();
    });
    // Each of two sessions counts its objects and says once, in red, that none is stored.
    const QString said = QStringLiteral("No database defined, session results will not be stored");
    for (int session = 1; session <= 2; ++session) {
        start->click();
        QVERIFY(!panel->isSessionStarted());
        QVERIFY(panel->objectsDetected() > 0);
        QCOMPARE(logLines(*w, said), session);
    }
    disconnect(stop);
    w->workbench()->project()->modified = false;
}

void TestSessionWindow::sessionOnANeverSavedProject()
{
    auto w = window({{QStringLiteral("acqImageHeight"), 100}});
    QVERIFY(w);
    QVERIFY(prepareLiveProject(*w, false));
    const Backend sqlite{QStringLiteral("sqlite"), nullptr};
    configureWithAccounts(*w, sqlite);
    signIn(*w, developerName, developerPassword);
    VexaSessionWidget *panel = w->sessionWidget;
    panel->setProject(w->workbench()->project(), QString());
    child<QLineEdit>(panel, "sessionNameEdit")->setText(sessionName);
    QPushButton *start = child<QPushButton>(panel, "startButton");
    QVERIFY(start->isEnabled());
    // The session would name no project file: it is refused with what to do, before the database is asked.
    start->click();
    QVERIFY(!panel->isSessionStarted());
    QCOMPARE(logLines(*w, QStringLiteral("The project must be saved before a session is started")), 1);
    QVERIFY(!w->logWidget->toPlainText().contains(QLatin1String("NOT NULL")));
    QCOMPARE(rows(sqlite, QStringLiteral("SELECT COUNT(*) FROM sessions")), QStringList{QStringLiteral("0")});
    w->workbench()->project()->modified = false;
}

void TestSessionWindow::recordingStopLeavesTheSessionSaid()
{
    // A recording made during a session stops the camera when it stops; the session stays started, its clock
    // stands still while it stores nothing, and takes in the time stopped once the session pauses: the log says
    // so once, in orange, in the panel's words.
    auto w = window({{QStringLiteral("acqImageHeight"), 100}});
    QVERIFY(w);
    QVERIFY(prepareLiveProject(*w, false));
    VexaSessionWidget *panel = w->sessionWidget;
    VexaAcquisition *camera = w->liveActions()->currentAcquisition;
    auto *recording = w->workbench()->find<VexaRecCorWidget>(QStringLiteral("recordingWidget"));
    recording->findChild<QCheckBox *>(QStringLiteral("cbTimestamp"))->setChecked(false);
    recording->findChild<QCheckBox *>(QStringLiteral("cbIndex"))->setChecked(false);
    recording->setAddToProject(false);
    recording->findChild<VexaSegmentedLineEdit *>(QStringLiteral("edScan"))->setPlainText(QStringLiteral("during"));
    QPushButton *start = child<QPushButton>(panel, "startButton");
    int recorded = 0;
    bool recordFailed = false;
    const QMetaObject::Connection drive = connect(camera, &VexaAcquisition::frameProcessed, this, [&]() {
        if (!panel->isSessionStarted())
            return;
        if (camera->frameCounter == 40)
            recordFailed = !trigger(*w, "actionCameraRecordStop");
        else if (camera->recording && ++recorded == 40)
            recordFailed = recordFailed || !trigger(*w, "actionCameraRecordStop");
        else if (camera->frameCounter == 400)
            start->click();
    });
    start->click();
    disconnect(drive);
    QVERIFY(!recordFailed);
    QCOMPARE(recorded, 40);
    QVERIFY(!camera->acquiring);
    QVERIFY(panel->isSessionStarted());
    const QString said = QStringLiteral("Session: the recording stopped the camera; the session is still started, but "
                                        "its clock stands still and it counts and stores nothing until the camera "
                                        "runs again, when the clock takes in the time stopped (Pause and Resume go on "
                                        "with it, Stop ends it)");
    QCOMPARE(logLines(*w, said, QColor(QStringLiteral("orange"))), 1);
    auto *clock = child<QLabel>(panel, "timeRunningValue");
    const auto ms = [](const QString &shown) {
        return QTime::fromString(shown, QStringLiteral("hh:mm:ss.zzz")).msecsSinceStartOfDay();
    };
    const QString stoodAt = clock->text();
    const int stopped = 400;
    QTest::qWait(stopped);
    QCOMPARE(clock->text(), stoodAt);
    child<QPushButton>(panel, "pauseButton")->click();
    QVERIFY(panel->isSessionPaused());
    QVERIFY2(ms(clock->text()) >= ms(stoodAt) + stopped,
             qPrintable(stoodAt + QStringLiteral(" then ") + clock->text()));
    start->click();
    QVERIFY(!panel->isSessionStarted());
    QCOMPARE(logLines(*w, said, QColor(QStringLiteral("orange"))), 1);
    w->workbench()->project()->modified = false;
}

// A paused server holds neither a sign-in nor the window's close: the window's timers go on, the sign-in ends
// within its bound with a warning that says the server does not answer, and the developer who was signed in
// stays so; once the server answers again the next sign-in works without the user doing anything.
void TestSessionWindow::aSilentServerHoldsNoWindowAction()
{
    if (!m_serverUp)
        QSKIP(qPrintable(m_serverError));
    Backend backend{QStringLiteral("mysql"), &m_server};
    auto w = window();
    QVERIFY(w);
    configureWithAccounts(*w, backend);
    signIn(*w, developerName, developerPassword);
    QVERIFY(w->sessionActions()->isSignedIn());
    QVERIFY(trigger(*w, "actionSignOut"));
    signIn(*w, developerName, developerPassword);

    const auto answerOperator = [this]() {
        m_prompts.answerDialog([](QDialog &d) {
            child<QLineEdit>(&d, "userNameEdit")->setText(operatorName);
            child<QLineEdit>(&d, "passwordEdit")->setText(operatorPassword);
            return int(QDialog::Accepted);
        });
    };
    QElapsedTimer clock;
    qint64 last = 0, longestGap = 0;
    QTimer tick;
    tick.setInterval(5);
    connect(&tick, &QTimer::timeout, this, [&]() {
        longestGap = std::max(longestGap, clock.elapsed() - last);
        last = clock.elapsed();
    });
    m_server.pause();
    answerOperator();
    m_prompts.answer(int(QMessageBox::Ok));
    m_prompts.answerDialog([](QDialog &) { return int(QDialog::Rejected); });
    clock.start();
    tick.start();
    // The action is offered only while nobody is signed in; the loop behind it is what the window runs.
    QVERIFY(!w->sessionActions()->userSignIn());
    const qint64 took = clock.elapsed();
    tick.stop();
    m_server.resume();
    const QList<VexaScriptedPrompts::Question> &asked = m_prompts.questions();
    QCOMPARE(asked.at(asked.size() - 2).title, QStringLiteral("Failed to sign in"));
    QCOMPARE(asked.at(asked.size() - 2).text, QStringLiteral("-1: The database server does not answer (waited 4 s)"));
    QVERIFY2(took < 15000, qPrintable(QString::number(took)));
    QVERIFY2(longestGap < 1000, qPrintable(QString::number(longestGap)));
    QCOMPARE(w->sessionActions()->database->userName(), developerName);

    answerOperator();
    QVERIFY(w->sessionActions()->userSignIn());
    QCOMPARE(w->sessionActions()->userPermission(), 2);
    QVERIFY(m_prompts.allAnswersUsed());

    // The close signs the operator out without waiting for a paused server longer than the bound.
    m_server.pause();
    clock.restart();
    w->close();
    const qint64 closing = clock.elapsed();
    m_server.resume();
    QVERIFY2(closing < 15000, qPrintable(QString::number(closing)));
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    vexaStartAsTheProgram();
    TestSessionWindow test;
    if (argc > 1 && std::strcmp(argv[1], "--session-child") == 0)
        return test.runChildSession();
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sessionwindow.moc"
