// The objects of a running session on their way to a database that goes away: a private MariaDB server killed,
// stopped or paused mid-session and started again, a loopback proxy in front of it that goes quiet or loses a
// commit, and a session file another process holds locked.

#include "platform/netkit/VexaPasswordCipher.h"
#include "sessions/VexaDatabaseMySQL.h"
#include "sessions/VexaDatabaseSQLite.h"
#include "sessions/VexaObjectQueue.h"

#include "sessions/testkit/VexaForeignLock.h"
#include "sessions/testkit/VexaOracles.h"
#include "sessions/testkit/VexaTestMariaDb.h"
#include "sessions/testkit/VexaTestProxy.h"

#include <QColor>
#include <QElapsedTimer>
#include <QMutex>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

const QByteArray testKey = QByteArrayLiteral("0123456789abcdefghijklmnopqrstuv");

// Object i of a session: its box follows i, its one regression value is i / 2.
VexaQueuedObject object(int index, int classId, int variableId)
{
    VexaQueuedObject o;
    o.index = index;
    o.classId = classId;
    o.size = 10 + index;
    o.x = index;
    o.y = 2 * index;
    o.width = 3;
    o.height = 4;
    if (variableId != -1)
        o.values.emplace_back(variableId, 0.5f * float(index));
    return o;
}

QStringList range(int first, int last)
{
    QStringList list;
    for (int i = first; i <= last; ++i)
        list << QString::number(i);
    return list;
}

QStringList texts(const QSignalSpy &spy)
{
    QStringList list;
    for (const QList<QVariant> &call : spy)
        list << call.at(0).toString();
    return list;
}

// The warnings of the program while it lives, from whichever thread they come.
class WarningLog {
public:
    WarningLog()
    {
        s_log = this;
        m_previous = qInstallMessageHandler(&WarningLog::handle);
    }
    ~WarningLog()
    {
        qInstallMessageHandler(m_previous);
        s_log = nullptr;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (type == QtWarningMsg && s_log) {
            QMutexLocker lock(&s_log->m_mutex);
            s_log->m_lines << text;
        }
        if (s_log && s_log->m_previous)
            s_log->m_previous(type, context, text);
    }
    static inline WarningLog *s_log = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

} // namespace

class TstObjectQueue : public QObject {
    Q_OBJECT

    VexaPasswordCipher m_cipher{testKey};
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<VexaDatabaseSQLite> m_sqlite;
    int m_classId = -1;

    // A signed-in SQLite database with a classification session of one class; its file is the one to lock.
    void sqliteSession()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_sqlite = std::make_unique<VexaDatabaseSQLite>(QStringLiteral("main"), &m_cipher);
        m_sqlite->setDatabaseName(m_dir->filePath(QStringLiteral("vexa.db")), m_dir->path());
        QCOMPARE(m_sqlite->open(), 0);
        QCOMPARE(m_sqlite->createTables(QString()), 0);
        QCOMPARE(m_sqlite->addUser(QStringLiteral("op"), QStringLiteral("pw"), QStringLiteral("Operator")), 0);
        QCOMPARE(m_sqlite->signIn(QStringLiteral("op"), QStringLiteral("pw")), 0);
        const QString name = QString::fromLatin1(QTest::currentTestFunction());
        QCOMPARE(m_sqlite->startSession(name, QStringLiteral("/p.vexa"), QStringLiteral("Classification")), 0);
        QCOMPARE(m_sqlite->addClass(0, QStringLiteral("a"), Qt::red, &m_classId), 0);
    }

    // A private server, a proxy in front of it, a signed-in database with a regression session of one class and
    // one variable, named after the test, and the queue of its objects.
    struct ServerRun {
        VexaTestMariaDb server;
        VexaTestProxy proxy;
        VexaPasswordCipher cipher{testKey};
        VexaDatabaseMySQL db{QStringLiteral("main"), &cipher};
        VexaObjectQueue queue;
        std::unique_ptr<QSignalSpy> errors;
        std::unique_ptr<QSignalSpy> messages;
        int classId = -1;
        int variableId = -1;
    };

    void startRun(ServerRun &run, bool throughProxy)
    {
        QString error;
        QVERIFY2(run.server.start(&error), qPrintable(error));
        QVERIFY(run.proxy.start(run.server.port()));
        VexaDatabaseMySQL &db = run.db;
        db.setConnection(QStringLiteral("127.0.0.1"), throughProxy ? run.proxy.port() : run.server.port(),
                         VexaTestMariaDb::user(), run.cipher.encryptStringENC(VexaTestMariaDb::password()));
        QCOMPARE(db.open(), 0);
        QCOMPARE(db.createTables(QStringLiteral("vexa")), 0);
        QCOMPARE(db.addUser(QStringLiteral("op"), QStringLiteral("pw"), QStringLiteral("Operator")), 0);
        QCOMPARE(db.signIn(QStringLiteral("op"), QStringLiteral("pw")), 0);
        const QString name = QString::fromLatin1(QTest::currentTestFunction());
        QCOMPARE(db.startSession(name, QStringLiteral("/p.vexa"), QStringLiteral("Regression")), 0);
        QCOMPARE(db.addClass(0, QStringLiteral("a"), Qt::red, &run.classId), 0);
        QCOMPARE(db.addVariable(0, QStringLiteral("v"), &run.variableId), 0);
        run.queue.setDatabase(&db);
        run.errors = std::make_unique<QSignalSpy>(&run.queue, &VexaObjectQueue::displayError);
        run.messages = std::make_unique<QSignalSpy>(&run.queue, &VexaObjectQueue::displayMessage);
    }

    // Index and value of every stored object in the order stored, as the server's own client reads them.
    static QStringList storedOnServer(const VexaTestMariaDb &server)
    {
        QString out;
        if (!server.client(QStringLiteral("SELECT o.`index`, r.value FROM objects o JOIN regression r ON r.object = "
                                          "o.id ORDER BY o.id"),
                           &out, QStringLiteral("vexa")))
            qWarning("mariadb: %s", qPrintable(out));
        return out.trimmed().isEmpty() ? QStringList() : out.trimmed().split(QLatin1Char('\n'));
    }

    static QStringList expectedOnServer(int last)
    {
        QStringList expected;
        for (int i = 1; i <= last; ++i)
            expected << QStringLiteral("%1\t%2").arg(i).arg(0.5 * i);
        return expected;
    }

    QStringList storedIndices() const
    {
        QString out;
        if (!vexaRunSqlite3(m_sqlite->sessionFilePath(), QStringLiteral("SELECT `index` FROM objects ORDER BY id"),
                            &out))
            qWarning("sqlite3: %s", qPrintable(out));
        return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
    }

private slots:
    void cleanup()
    {
        m_sqlite.reset();
        m_dir.reset();
    }

    // Every object is stored once, in the order found, with its value, across a killed and a stopped server.
    void heldObjectsFollowTheServerThroughRestarts()
    {
        VEXA_SKIP_WITHOUT_MARIADB();
        VexaTestMariaDb server;
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        VexaDatabaseMySQL db(QStringLiteral("main"), &m_cipher);
        db.setConnection(QStringLiteral("127.0.0.1"), server.port(), VexaTestMariaDb::user(),
                         m_cipher.encryptStringENC(VexaTestMariaDb::password()));
        QCOMPARE(db.open(), 0);
        QCOMPARE(db.createTables(QStringLiteral("vexa")), 0);
        QCOMPARE(db.addUser(QStringLiteral("op"), QStringLiteral("pw"), QStringLiteral("Operator")), 0);
        QCOMPARE(db.signIn(QStringLiteral("op"), QStringLiteral("pw")), 0);
        QCOMPARE(db.startSession(QStringLiteral("run"), QStringLiteral("/p.vexa"), QStringLiteral("Regression")), 0);
        int classId = -1, variableId = -1;
        QCOMPARE(db.addClass(0, QStringLiteral("a"), Qt::red, &classId), 0);
        QCOMPARE(db.addVariable(0, QStringLiteral("v"), &variableId), 0);

        VexaObjectQueue queue;
        queue.setDatabase(&db);
        QSignalSpy errors(&queue, &VexaObjectQueue::displayError);
        QSignalSpy messages(&queue, &VexaObjectQueue::displayMessage);
        int next = 1;
        const auto found = [&](int count) {
            for (int i = 0; i < count; ++i, ++next)
                queue.store(object(next, classId, variableId));
        };

        found(30);
        QTRY_COMPARE(queue.pending(), 0);
        server.crash();
        found(20);
        QCOMPARE(queue.pending(), 20);
        QVERIFY2(server.restart(&error), qPrintable(error));
        found(20);
        QTRY_COMPARE_WITH_TIMEOUT(queue.pending(), 0, 30000);

        server.stop();
        found(20);
        QVERIFY2(server.restart(&error), qPrintable(error));
        found(20);
        QTRY_COMPARE_WITH_TIMEOUT(queue.pending(), 0, 30000);
        found(10);
        QTRY_COMPARE(queue.pending(), 0);

        // One line as each outage begins, one with the count as it ends; none per object.
        const QStringList errorLines = texts(errors);
        QCOMPARE(errorLines.size(), 2);
        QVERIFY2(errorLines.at(0).startsWith(QStringLiteral("Failed to store object 31: -1: Database error: ")),
                 qPrintable(errorLines.at(0)));
        QVERIFY2(errorLines.at(1).startsWith(QStringLiteral("Failed to store object 71: -1: Database error: ")),
                 qPrintable(errorLines.at(1)));
        // The store may take the first 20 while the server's restart holds this thread, and the next 20 then
        // go straight in.
        QTRY_COMPARE(messages.size(), 2);
        for (const QString &line : texts(messages))
            QVERIFY2(line.endsWith(QStringLiteral(": 40 held object(s) stored")) ||
                         line.endsWith(QStringLiteral(": 20 held object(s) stored")),
                     qPrintable(line));

        // A failure that would repeat is reported as ever and holds nothing back.
        queue.store(object(5, classId, variableId));
        QTRY_COMPARE(errors.size(), 3);
        // The store says the failure before it takes the object off the queue.
        QTRY_COMPARE(queue.pending(), 0);
        QVERIFY2(errors.last().at(0).toString().startsWith(QStringLiteral("Failed to insert object: -1: Database "
                                                                          "error: Duplicate entry")),
                 qPrintable(errors.last().at(0).toString()));
        queue.endSession(120);
        QCOMPARE(db.sessionId(), -1);
        QString end;
        QTRY_VERIFY(server.client(QStringLiteral("SELECT frames FROM sessions WHERE `end` IS NOT NULL"), &end,
                                  QStringLiteral("vexa")) &&
                    end.trimmed() == QStringLiteral("120"));
        // The window's own connection finds the server gone at its next statement, which it runs again on a
        // new connection that speaks the character set the first one was given.
        bool isFree = false;
        QCOMPARE(db.sessionExists(QStringLiteral("next"), &isFree), 0);
        QVERIFY(isFree);
        {
            QSqlQuery charset(QSqlDatabase::database(db.connectionName(), false));
            QVERIFY(charset.exec(QStringLiteral("SELECT @@character_set_client")) && charset.next());
            QCOMPARE(charset.value(0).toString(), QStringLiteral("utf8mb4"));
        }

        QString out;
        QVERIFY2(server.client(QStringLiteral("SELECT o.`index`, o.size, r.value FROM objects o JOIN regression r ON "
                                              "r.object = o.id ORDER BY o.id"),
                               &out, QStringLiteral("vexa")),
                 qPrintable(out));
        QStringList expected;
        for (int i = 1; i <= 120; ++i)
            expected << QStringLiteral("%1\t%2\t%3").arg(i).arg(10 + i).arg(0.5 * i);
        QCOMPARE(out.trimmed().split(QLatin1Char('\n')), expected);
        server.stop();
    }

    void aSilentServerHoldsOnlyItsObjects_data()
    {
        QTest::addColumn<bool>("proxy");
        QTest::newRow("server paused") << false;
        QTest::newRow("proxy gone quiet") << true;
    }

    // A server that stops answering without refusing anything does not hold the thread that finds the objects:
    // they are held while the store's time-outs tell the silence, and stored once it ends, in order, each once.
    // Behind the quiet proxy each reconnection gives up after its second and they come every 2 s at most.
    void aSilentServerHoldsOnlyItsObjects()
    {
        QFETCH(bool, proxy);
        VEXA_SKIP_WITHOUT_MARIADB();
        ServerRun run;
        startRun(run, proxy);
        if (QTest::currentTestFailed())
            return;
        VexaTestMariaDb &server = run.server;
        VexaTestProxy &quiet = run.proxy;
        VexaObjectQueue &queue = run.queue;
        QSignalSpy &errors = *run.errors;
        QSignalSpy &messages = *run.messages;
        const int classId = run.classId, variableId = run.variableId;
        for (int i = 1; i <= 10; ++i)
            queue.store(object(i, classId, variableId));
        QTRY_COMPARE(queue.pending(), 0);

        // Should the objects wait for the server, the watchdog ends the silence after half a minute.
        std::atomic<bool> silent{true}, done{false};
        const auto speak = [&]() {
            if (proxy)
                quiet.setMode(VexaTestProxy::Pass);
            else
                server.resume();
        };
        if (proxy)
            quiet.setMode(VexaTestProxy::Quiet);
        else
            server.pause();
        std::thread watchdog([&]() {
            for (int i = 0; i < 600 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!done) {
                silent = false;
                speak();
            }
        });
        for (int i = 11; i <= 30; ++i)
            queue.store(object(i, classId, variableId));
        const bool storedInSilence = silent;
        (void)QTest::qWaitFor([&]() { return !errors.isEmpty(); }, 20000);
        const bool toldInSilence = silent;
        // A reconnection that waited longer, or an interval past its cap, would show in the visits.
        if (proxy)
            (void)QTest::qWaitFor([&]() { return quiet.visits().size() >= 8; }, 25000);
        const QVector<VexaTestProxy::Visit> visits = quiet.visits();
        // A log row is held with the objects and stored after them.
        queue.log(QStringLiteral("session paused"));
        QTest::qWait(200);
        const int rowsHeld = queue.pending();
        done = true;
        watchdog.join();
        speak();
        QVERIFY(storedInSilence);
        QVERIFY(toldInSilence);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.at(0).at(0).toString().startsWith(QStringLiteral("Failed to store object 11: -1: ")),
                 qPrintable(errors.at(0).at(0).toString()));
        QCOMPARE(rowsHeld, 21);
        if (proxy) {
            // The window's connection and the store's first one came before the silence; then the attempts.
            QVERIFY2(visits.size() >= 8, qPrintable(QString::number(visits.size())));
            qint64 longestInterval = 0;
            for (int i = 2; i + 1 < visits.size(); ++i) {
                const qint64 waited = visits[i].went - visits[i].came;
                QVERIFY2(waited >= 800 && waited < 1900,
                         qPrintable(QStringLiteral("attempt %1 waited %2 ms").arg(i - 1).arg(waited)));
                longestInterval = std::max(longestInterval, visits[i + 1].came - visits[i].went);
            }
            QVERIFY2(longestInterval >= 1800 && longestInterval < 2900, qPrintable(QString::number(longestInterval)));
        }

        QTRY_COMPARE_WITH_TIMEOUT(queue.pending(), 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 10000);
        QVERIFY2(messages.at(0).at(0).toString().endsWith(QStringLiteral(": 21 held object(s) stored")),
                 qPrintable(messages.at(0).at(0).toString()));
        QCOMPARE(storedOnServer(server), expectedOnServer(30));
        QString paused;
        QVERIFY(server.client(QStringLiteral("SELECT COUNT(*) FROM log WHERE message = 'session paused' AND session IS "
                                             "NOT NULL"),
                              &paused, QStringLiteral("vexa")));
        QCOMPARE(paused.trimmed(), QStringLiteral("1"));
        QCOMPARE(errors.size(), 1);
    }

    void aLostCommitStoresTheObjectOnce_data()
    {
        QTest::addColumn<int>("loss");
        QTest::newRow("commit lost on its way") << int(VexaTestProxy::LoseCommit);
        QTest::newRow("answer to the commit lost") << int(VexaTestProxy::LoseCommitAnswer);
    }

    // A link that breaks at a commit leaves the object stored or not; either way it ends up stored once, with its
    // value, and the only red line is the outage's.
    void aLostCommitStoresTheObjectOnce()
    {
        QFETCH(int, loss);
        VEXA_SKIP_WITHOUT_MARIADB();
        ServerRun run;
        startRun(run, true);
        if (QTest::currentTestFailed())
            return;
        VexaObjectQueue &queue = run.queue;
        QSignalSpy &errors = *run.errors;
        QSignalSpy &messages = *run.messages;
        const int classId = run.classId, variableId = run.variableId;
        queue.store(object(1, classId, variableId));
        queue.store(object(2, classId, variableId));
        QTRY_COMPARE(queue.pending(), 0);
        run.proxy.setMode(VexaTestProxy::Mode(loss));
        queue.store(object(3, classId, variableId));
        QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 1, 20000);
        queue.store(object(4, classId, variableId));
        queue.store(object(5, classId, variableId));
        QTRY_COMPARE(queue.pending(), 0);
        QTRY_COMPARE(storedOnServer(run.server), expectedOnServer(5));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.at(0).at(0).toString().startsWith(QStringLiteral("Failed to store object 3: ")),
                 qPrintable(errors.at(0).at(0).toString()));
        QVERIFY2(messages.at(0).at(0).toString().endsWith(QStringLiteral(": 1 held object(s) stored")),
                 qPrintable(messages.at(0).at(0).toString()));
    }

    // The end of a session while objects are held makes its last attempt on the store's thread: the caller goes
    // on at once, the server that is back takes every held object, and the session row gets its end and frames.
    void theEndStoresWhatIsHeldThenEndsTheSession()
    {
        VEXA_SKIP_WITHOUT_MARIADB();
        ServerRun run;
        startRun(run, false);
        if (QTest::currentTestFailed())
            return;
        VexaTestMariaDb &server = run.server;
        VexaObjectQueue &queue = run.queue;
        QSignalSpy &errors = *run.errors;
        QSignalSpy &messages = *run.messages;
        const int classId = run.classId, variableId = run.variableId;
        QString error;
        for (int i = 1; i <= 10; ++i)
            queue.store(object(i, classId, variableId));
        QTRY_COMPARE(queue.pending(), 0);
        server.crash();
        // More than a slice of the retries stores.
        for (int i = 11; i <= 510; ++i)
            queue.store(object(i, classId, variableId));
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 10000);
        QVERIFY2(server.restart(&error), qPrintable(error));
        queue.endSession(77);
        QCOMPARE(run.db.sessionId(), -1);
        QCOMPARE(queue.pending(), 0);
        QString end;
        QTRY_VERIFY_WITH_TIMEOUT(server.client(QStringLiteral("SELECT frames FROM sessions WHERE `end` IS NOT NULL"),
                                               &end, QStringLiteral("vexa")) &&
                                     end.trimmed() == QStringLiteral("77"),
                                 3 * VexaObjectQueue::finalDrainMs);
        QCOMPARE(storedOnServer(server), expectedOnServer(510));
        QCOMPARE(errors.size(), 1);
        QTRY_COMPARE(messages.size(), 1);
        QVERIFY2(messages.at(0).at(0).toString().endsWith(QStringLiteral(": 500 held object(s) stored")),
                 qPrintable(messages.at(0).at(0).toString()));
    }

    // The session's other rows take the objects' way: held while the server is silent, stored after it in the
    // order they came, none said lost.
    void rowsAreHeldWithTheObjectsInOrder()
    {
        VEXA_SKIP_WITHOUT_MARIADB();
        ServerRun run;
        startRun(run, false);
        if (QTest::currentTestFailed())
            return;
        VexaObjectQueue &queue = run.queue;
        QSignalSpy &errors = *run.errors;
        queue.store(object(1, run.classId, run.variableId));
        QTRY_COMPARE(queue.pending(), 0);
        run.server.pause();
        queue.store(object(2, run.classId, run.variableId));
        queue.log(QStringLiteral("session paused"));
        queue.storeCube(QStringLiteral("cube 1"),
                        {{1, 2, 3, 4, QStringLiteral("a")}, {5, 6, 7, 8, QStringLiteral("b")}},
                        QStringLiteral("saved cube \"cube 1\" with 2 annotation(s)"));
        queue.log(QStringLiteral("session resumed"));
        queue.store(object(3, run.classId, run.variableId));
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 15000);
        QCOMPARE(queue.pending(), 5);
        run.server.resume();
        QTRY_COMPARE_WITH_TIMEOUT(queue.pending(), 0, 20000);
        QCOMPARE(storedOnServer(run.server), expectedOnServer(3));
        QString out;
        QVERIFY(run.server.client(QStringLiteral("SELECT message FROM log WHERE session IS NOT NULL AND message <> "
                                                 "'session started' ORDER BY id"),
                                  &out, QStringLiteral("vexa")));
        QCOMPARE(out.trimmed().split(QLatin1Char('\n')),
                 (QStringList{"session paused", "saved cube \"cube 1\" with 2 annotation(s)", "session resumed"}));
        QVERIFY(run.server.client(QStringLiteral("SELECT c.name, a.x, a.y, a.width, a.height, a.text FROM cubes c JOIN "
                                                 "annotations a ON a.cube = c.id ORDER BY a.id"),
                                  &out, QStringLiteral("vexa")));
        QCOMPARE(out.trimmed().split(QLatin1Char('\n')),
                 (QStringList{"cube 1\t1\t2\t3\t4\ta", "cube 1\t5\t6\t7\t8\tb"}));
        QCOMPARE(errors.size(), 1);
    }

    // After a clean restart while nothing was held, the next row and the session's end find the store's
    // connection gone and open it again: nothing is lost and nothing is said.
    void rowsAfterARestartWithNothingHeld()
    {
        VEXA_SKIP_WITHOUT_MARIADB();
        ServerRun run;
        startRun(run, false);
        if (QTest::currentTestFailed())
            return;
        VexaObjectQueue &queue = run.queue;
        queue.store(object(1, run.classId, run.variableId));
        QTRY_COMPARE(queue.pending(), 0);
        QString error;
        run.server.stop();
        QVERIFY2(run.server.restart(&error), qPrintable(error));
        queue.log(QStringLiteral("session paused"));
        QTRY_COMPARE(queue.pending(), 0);
        run.server.stop();
        QVERIFY2(run.server.restart(&error), qPrintable(error));
        queue.endSession(42);
        QString out;
        QTRY_VERIFY_WITH_TIMEOUT(
            run.server.client(QStringLiteral("SELECT frames FROM sessions WHERE `end` IS NOT NULL"), &out,
                              QStringLiteral("vexa")) &&
                out.trimmed() == QStringLiteral("42"),
            10000);
        QVERIFY(run.server.client(QStringLiteral("SELECT COUNT(*) FROM log WHERE message = 'session paused'"), &out,
                                  QStringLiteral("vexa")));
        QCOMPARE(out.trimmed(), QStringLiteral("1"));
        QVERIFY2(run.errors->isEmpty(), qPrintable(texts(*run.errors).join(QLatin1Char('\n'))));
    }

    void theLastAttemptIsBoundedInTime_data()
    {
        QTest::addColumn<bool>("trickle");
        QTest::newRow("server paused") << false;
        QTest::newRow("one byte a second") << true;
    }

    // The session's last attempt ends within its bound whatever the server sends, and what it could not store is
    // said where it is read once the window is gone, as the program's warnings.
    void theLastAttemptIsBoundedInTime()
    {
        QFETCH(bool, trickle);
        VEXA_SKIP_WITHOUT_MARIADB();
        WarningLog warnings;
        QElapsedTimer clock;
        {
            auto run = std::make_unique<ServerRun>();
            startRun(*run, true);
            if (QTest::currentTestFailed())
                return;
            VexaObjectQueue &queue = run->queue;
            queue.store(object(1, run->classId, run->variableId));
            QTRY_COMPARE(queue.pending(), 0);
            if (trickle)
                run->proxy.setMode(VexaTestProxy::Trickle);
            else
                run->server.pause();
            for (int i = 2; i <= 4; ++i)
                queue.store(object(i, run->classId, run->variableId));
            queue.log(QStringLiteral("session paused"));
            clock.start();
            queue.endSession(99);
            // The program's end: the queue waits for its last attempt.
            run.reset();
        }
        const qint64 took = clock.elapsed();
        QVERIFY2(took < VexaObjectQueue::finalDrainMs + 5000, qPrintable(QString::number(took)));
        const QString said = warnings.lines().join(QLatin1Char('\n'));
        QVERIFY2(said.contains(QLatin1String("The session ended while the database was away: ")), qPrintable(said));
        QVERIFY2(said.contains(QLatin1String("the log row \"session paused\" is not stored")), qPrintable(said));
        QVERIFY2(said.contains(QLatin1String("Failed to end session: ")), qPrintable(said));
        QVERIFY2(said.contains(QLatin1String("(99 frames)")), qPrintable(said));
    }

    // The last attempt tries a server that is away again every few seconds to its end: one back a dozen seconds
    // after the session ended still takes what was held.
    void theLastAttemptTriesAgainEveryFewSeconds()
    {
        VEXA_SKIP_WITHOUT_MARIADB();
        ServerRun run;
        startRun(run, false);
        if (QTest::currentTestFailed())
            return;
        VexaObjectQueue &queue = run.queue;
        queue.store(object(1, run.classId, run.variableId));
        QTRY_COMPARE(queue.pending(), 0);
        run.server.crash();
        for (int i = 2; i <= 5; ++i)
            queue.store(object(i, run.classId, run.variableId));
        QElapsedTimer clock;
        clock.start();
        queue.endSession(5);
        QTest::qWait(13000);
        QString error;
        QVERIFY2(run.server.restart(&error), qPrintable(error));
        QElapsedTimer back;
        back.start();
        QTRY_COMPARE_WITH_TIMEOUT(storedOnServer(run.server).size(), 5, VexaObjectQueue::finalDrainMs);
        QVERIFY2(back.elapsed() < 3 * VexaObjectQueue::longestRetryMs,
                 qPrintable(QStringLiteral("stored %1 ms after the server was back, %2 ms after the end")
                                .arg(back.elapsed())
                                .arg(clock.elapsed())));
    }

    // What was held through an outage is stored, once the server is back, about as fast as objects are stored
    // when nothing is held: the store goes from one slice to the next without a retry's wait between them.
    void heldObjectsDrainAtTheUsualPace()
    {
        VEXA_SKIP_WITHOUT_MARIADB();
        ServerRun run;
        startRun(run, false);
        if (QTest::currentTestFailed())
            return;
        VexaObjectQueue &queue = run.queue;
        const int count = 1500;
        QElapsedTimer clock;
        clock.start();
        for (int i = 1; i <= count; ++i)
            queue.store(object(i, run.classId, run.variableId));
        QTRY_COMPARE_WITH_TIMEOUT(queue.pending(), 0, 120000);
        const qint64 usual = clock.elapsed();
        run.server.pause();
        for (int i = count + 1; i <= 2 * count; ++i)
            queue.store(object(i, run.classId, run.variableId));
        QTRY_COMPARE_WITH_TIMEOUT(run.errors->size(), 1, 15000);
        run.server.resume();
        clock.restart();
        QTRY_COMPARE_WITH_TIMEOUT(queue.pending(), 0, 120000);
        const qint64 held = clock.elapsed();
        // The reconnection after the silence comes within the longest retry interval.
        QVERIFY2(held < 3 * usual + 2 * VexaObjectQueue::longestRetryMs,
                 qPrintable(QStringLiteral("%1 objects: %2 ms held, %3 ms as usual").arg(count).arg(held).arg(usual)));
        QCOMPARE(storedOnServer(run.server), expectedOnServer(2 * count));
    }

    // An object does not wait out another process's lock of seconds, it is held; a cube saved while paused waits
    // for the lock as it always did.
    void objectsWaitBrieflyForALockOtherWritesAsBefore()
    {
        sqliteSession();
        VexaObjectQueue queue;
        queue.setDatabase(m_sqlite.get());
        VexaForeignLock lock;
        QString error;
        QVERIFY2(lock.lock(m_sqlite->sessionFilePath(), &error, 1500), qPrintable(error));
        queue.store(object(1, m_classId, -1));
        QCOMPARE(queue.pending(), 1);
        int cubeId = -1;
        QCOMPARE(m_sqlite->addCube(QStringLiteral("cube"), &cubeId), 0);
        QTRY_COMPARE_WITH_TIMEOUT(queue.pending(), 0, 20000);
        QCOMPARE(storedIndices(), QStringList{"1"});
    }

    // While another process holds the file, objects wait up to the bound; past it they are counted, said once.
    void aLockedFileHoldsObjectsUpToTheBound()
    {
        sqliteSession();
        VexaObjectQueue queue;
        queue.setDatabase(m_sqlite.get());
        queue.setCapacity(5);
        QSignalSpy errors(&queue, &VexaObjectQueue::displayError);
        QSignalSpy messages(&queue, &VexaObjectQueue::displayMessage);
        queue.store(object(1, m_classId, -1));
        QTRY_COMPARE(queue.pending(), 0);

        VexaForeignLock lock;
        QString error;
        QVERIFY2(lock.lock(m_sqlite->sessionFilePath(), &error), qPrintable(error));
        for (int i = 2; i <= 12; ++i)
            queue.store(object(i, m_classId, -1));
        QCOMPARE(queue.pending(), 5);
        QCOMPARE(queue.dropped(), 6);
        // The first object past the bound is said as it is dropped; retries against the lock add no lines.
        QTRY_COMPARE(errors.size(), 2);
        QTest::qWait(400);
        QCOMPARE(queue.pending(), 5);
        QCOMPARE(texts(errors).size(), 2);
        QVERIFY2(texts(errors).at(0).startsWith(
                     QStringLiteral("Failed to store object 2: -1: Database error: database is locked")),
                 qPrintable(texts(errors).at(0)));
        QCOMPARE(texts(errors).at(1), QStringLiteral("Object 7 dropped: 5 objects are held, the bound; the objects "
                                                     "found until the database takes them again are dropped and "
                                                     "counted"));

        lock.release();
        QTRY_COMPARE_WITH_TIMEOUT(queue.pending(), 0, 20000);
        QTRY_COMPARE(errors.size(), 3);
        QVERIFY2(errors.last().at(0).toString().endsWith(
                     QStringLiteral(": 5 held object(s) stored, 6 dropped past the bound of 5 held objects")),
                 qPrintable(errors.last().at(0).toString()));
        QCOMPARE(messages.size(), 0);
        queue.store(object(13, m_classId, -1));
        QTRY_COMPARE(storedIndices(), (range(1, 6) << QStringLiteral("13")));
    }

    // A session that ends, or a database that is replaced or closed, while the file is locked gives up what was
    // held, counted, and the next objects start with an empty queue.
    void endingWhileLockedCountsWhatIsLeft()
    {
        sqliteSession();
        VexaObjectQueue queue;
        queue.setDatabase(m_sqlite.get());
        QSignalSpy errors(&queue, &VexaObjectQueue::displayError);
        queue.store(object(1, m_classId, -1));
        QTRY_COMPARE(queue.pending(), 0);
        {
            VexaForeignLock lock;
            QString error;
            QVERIFY2(lock.lock(m_sqlite->sessionFilePath(), &error), qPrintable(error));
            for (int i = 2; i <= 4; ++i)
                queue.store(object(i, m_classId, -1));
            queue.finish();
            QCOMPARE(queue.pending(), 0);
            // The last attempt goes on for its bound while the file stays locked, and then gives up.
            QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 2, 3 * VexaObjectQueue::finalDrainMs);
        }
        QCOMPARE(errors.last().at(0).toString(),
                 QStringLiteral("The session ended while the database was away: 3 held object(s) not stored, 0 dropped "
                                "past the bound of 10000 held objects, 0 stored"));
        QCOMPARE(storedIndices(), QStringList{"1"});
        queue.store(object(5, m_classId, -1));
        QTRY_COMPARE(storedIndices(), (QStringList{"1", "5"}));

        VexaForeignLock lock;
        QString error;
        QVERIFY2(lock.lock(m_sqlite->sessionFilePath(), &error), qPrintable(error));
        queue.store(object(6, m_classId, -1));
        QTRY_COMPARE(errors.size(), 3);
        queue.setDatabase(nullptr);
        QCOMPARE(queue.pending(), 0);
        QTRY_COMPARE(errors.size(), 4);
        QVERIFY2(errors.last().at(0).toString().startsWith(
                     QStringLiteral("The database was replaced while the database was away: 1 held object(s) not "
                                    "stored")),
                 qPrintable(errors.last().at(0).toString()));
        queue.setDatabase(m_sqlite.get());
        queue.store(object(7, m_classId, -1));
        queue.store(object(8, m_classId, -1));
        QCOMPARE(queue.pending(), 2);
        m_sqlite.reset();
        QTRY_VERIFY(errors.last().at(0).toString().startsWith(
            QStringLiteral("The database was closed while the database was away: 2 held object(s) not stored")));
        QCOMPARE(queue.pending(), 0);
    }
};

QTEST_GUILESS_MAIN(TstObjectQueue)
#include "tst_objectqueue.moc"
