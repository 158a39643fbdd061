// The window's own connection to a private MariaDB server that is restarted under it, stopped, or loses a
// commit on the way (a loopback proxy between them): every statement that finds the server gone runs once more on
// a new connection, a sign-in that fails keeps the user who was signed in, and a start that does not commit
// leaves no session behind.

#include "platform/netkit/VexaPasswordCipher.h"
#include "sessions/VexaDatabaseMySQL.h"

#include "sessions/testkit/VexaTestMariaDb.h"
#include "sessions/testkit/VexaTestProxy.h"

#include <QColor>
#include <QtTest>

#include <functional>
#include <memory>

namespace {
// 32 characters, 10 digits and 22 letters. The text is both the cipher's key and what lets the
// password encrypted in init() be read back by the same m_cipher.
const QByteArray testKey = QByteArrayLiteral("0123456789abcdefghijklmnopqrstuv");
} // namespace

// The server and the proxy live for the whole run, while m_db is made anew for each data row. Rows
// written by one test therefore stay in the tables for the next, which is why the tests use a
// session name per row and compare counts with a starting point.
class TstServerRestart : public QObject {
    Q_OBJECT

    VexaTestMariaDb m_server;
    VexaTestProxy m_proxy;
    // Declared before m_db, which is given its address: members are destroyed in reverse order, so
    // the cipher outlives the connection object.
    VexaPasswordCipher m_cipher{testKey};
    std::unique_ptr<VexaDatabaseMySQL> m_db;

    // Asks the server through m_server and not through m_db, so the answer does not depend on the
    // object under test. A failed query only warns; its output is returned as if it were the
    // result, and the caller's comparison then fails on it.
    QString rows(const QString &sql) const
    {
        QString out;
        if (!m_server.client(sql, &out, QStringLiteral("vexa")))
            qWarning("mariadb: %s", qPrintable(out));
        return out.trimmed();
    }

    // The proxy was told the port once, in initTestCase(), so the server has to come back on that
    // same port and with its data. QVERIFY2 leaves only this helper when it fails: the failure is
    // recorded, but the calling test runs on.
    void restart()
    {
        m_server.stop();
        QString error;
        QVERIFY2(m_server.restart(&error), qPrintable(error));
    }

private slots:
    void initTestCase()
    {
        // Comes first because a skip inside initTestCase() skips every test of the class.
        VEXA_SKIP_WITHOUT_MARIADB();
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        QVERIFY(m_proxy.start(m_server.port()));
    }

    // A developer signed in through the proxy, as the window connects.
    void init()
    {
        // The mode outlasts a test: the row that loses a commit leaves the proxy in LoseCommit,
        // and the sign-in below needs its own statements to get through.
        m_proxy.setMode(VexaTestProxy::Pass);
        m_db = std::make_unique<VexaDatabaseMySQL>(QStringLiteral("main"), &m_cipher);
        m_db->setConnection(QStringLiteral("127.0.0.1"), m_proxy.port(), VexaTestMariaDb::user(),
                            m_cipher.encryptStringENC(VexaTestMariaDb::password()));
        QCOMPARE(m_db->open(), 0);
        QCOMPARE(m_db->createTables(QStringLiteral("vexa")), 0);
        // Non-zero on the first row, when the table holds no user yet. Later rows find "ada"
        // already there and must not add her twice.
        if (m_db->checkUsers() != 0)
            QCOMPARE(m_db->addUser(QStringLiteral("ada"), QStringLiteral("pw"), QStringLiteral("Developer")), 0);
        QCOMPARE(m_db->signIn(QStringLiteral("ada"), QStringLiteral("pw")), 0);
    }

    void cleanup() { m_db.reset(); }

    void cleanupTestCase()
    {
        m_proxy.stop();
        m_server.stop();
    }

    void everyStatementFollowsARestart_data()
    {
        QTest::addColumn<QString>("operation");
        // Each name must also be a key of the map in the test: value() gives an empty
        // std::function for an unknown one, and calling that throws.
        for (const char *name :
             {"log", "addCube", "addAnnotation", "addUser", "checkUsers", "sessionExists", "signIn", "signOut"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    // After a clean restart the next statement of each kind finds the connection gone, opens a new one and
    // runs again: the user sees no failure and the row is on the server.
    void everyStatementFollowsARestart()
    {
        QFETCH(QString, operation);
        const QString name = QStringLiteral("restart_") + operation;
        // Done before the restart for two reasons: the "session started" row marks where the count
        // below begins, and the cube gives addAnnotation an id to refer to.
        QCOMPARE(m_db->startSession(name, QStringLiteral("/p.vexa"), QStringLiteral("Classification")), 0);
        int cubeId = -1;
        QCOMPARE(m_db->addCube(name + QStringLiteral("_before"), &cubeId), 0);
        restart();
        bool isFree = false;
        int newCube = -1;
        const QMap<QString, std::function<int()>> run = {
            {QStringLiteral("log"), [&]() { return m_db->log(name); }},
            {QStringLiteral("addCube"), [&]() { return m_db->addCube(name, &newCube); }},
            {QStringLiteral("addAnnotation"), [&]() { return m_db->addAnnotation(cubeId, 1, 2, 3, 4, name); }},
            {QStringLiteral("addUser"),
             [&]() { return m_db->addUser(name, QStringLiteral("pw"), QStringLiteral("Operator")); }},
            {QStringLiteral("checkUsers"), [&]() { return m_db->checkUsers(); }},
            {QStringLiteral("sessionExists"), [&]() { return m_db->sessionExists(name, &isFree); }},
            {QStringLiteral("signIn"), [&]() { return m_db->signIn(QStringLiteral("ada"), QStringLiteral("pw")); }},
            {QStringLiteral("signOut"), [&]() { return m_db->signOut(); }},
        };
        QVERIFY2(run.value(operation)() == 0, qPrintable(m_db->errorMessage()));
        // Adds up whatever the operation could have left, so one query serves all of them. For
        // "addCube" the cube named restart_addCube counts 1, while restart_addCube_before does not
        // match. The "signed in" row from init() is older than "session started" and drops out. A
        // statement that took effect twice would show as a higher sum.
        const QString written = QStringLiteral("SELECT (SELECT COUNT(*) FROM log WHERE message IN ('%1', 'signed in', "
                                               "'signed out') AND id > (SELECT MAX(id) FROM log WHERE message = "
                                               "'session started')) + (SELECT COUNT(*) FROM cubes WHERE name = '%1') "
                                               "+ (SELECT COUNT(*) FROM annotations WHERE text = '%1') + (SELECT "
                                               "COUNT(*) FROM users WHERE username = '%1')")
                                    .arg(name);
        // Operations not listed leave exactly one row. The two queries write nothing, and signing
        // in over a signed-in user leaves a "signed out" and a "signed in" row, hence 2.
        const QMap<QString, QString> expected = {{QStringLiteral("checkUsers"), QStringLiteral("0")},
                                                 {QStringLiteral("sessionExists"), QStringLiteral("0")},
                                                 {QStringLiteral("signIn"), QStringLiteral("2")}};
        QCOMPARE(rows(written), expected.value(operation, QStringLiteral("1")));
        if (operation == QLatin1String("sessionExists"))
            QVERIFY(!isFree);
    }

    void aFailedSignInKeepsTheUser_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("serverStopped");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password") << "ada"
                                        << "nope" << false << "-1: Wrong password";
        QTest::newRow("unknown user") << "eve"
                                      << "pw" << false << "-1: Wrong username";
        // The text is compared as a prefix, so whatever follows the colon may vary.
        QTest::newRow("server stopped") << "ada"
                                        << "pw" << true << "-1: Failed to open database: ";
    }

    // Whoever was signed in stays so, and no "signed out" row says otherwise.
    void aFailedSignInKeepsTheUser()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, serverStopped);
        QFETCH(QString, message);
        // Earlier tests leave "signed out" rows of their own, so only a change in the count means
        // anything. It is read before the server stops, since rows() needs it running.
        const QString before = rows(QStringLiteral("SELECT COUNT(*) FROM log WHERE message = 'signed out'"));
        if (serverStopped)
            m_server.stop();
        QCOMPARE(m_db->signIn(user, password), -1);
        QVERIFY2(m_db->errorMessage().startsWith(message), qPrintable(m_db->errorMessage()));
        // In the "server stopped" row the server is still down here, so the object has to answer
        // these three without it.
        QVERIFY(m_db->isSignedIn());
        QCOMPARE(m_db->userName(), QStringLiteral("ada"));
        QCOMPARE(m_db->permissions(), int(VexaDatabase::Developer));
        // Needed for the count below and for the init() of the next row.
        if (serverStopped) {
            QString error;
            QVERIFY2(m_server.restart(&error), qPrintable(error));
        }
        QCOMPARE(rows(QStringLiteral("SELECT COUNT(*) FROM log WHERE message = 'signed out'")), before);
    }

    void aStartThatDoesNotCommitIsForgotten_data()
    {
        QTest::addColumn<bool>("restartBeforeRollback");
        QTest::newRow("commit lost on its way") << false;
        QTest::newRow("rollback on a lost connection") << true;
    }

    // The server has no row of the session: the object keeps no id that later rows would name.
    void aStartThatDoesNotCommitIsForgotten()
    {
        QFETCH(bool, restartBeforeRollback);
        // Gives each row its own session name, such as commit_lost_on_its_way, so the count at the
        // end cannot pick up another row's session.
        const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        QCOMPARE(m_db->beginTransaction(false), 0);
        QCOMPARE(m_db->startSession(name, QStringLiteral("/p.vexa"), QStringLiteral("Classification")), 0);
        int classId = -1;
        QCOMPARE(m_db->addClass(0, QStringLiteral("a"), Qt::red, &classId), 0);
        // The id is already set inside the open transaction; without this check, finding -1
        // afterwards would prove nothing.
        QVERIFY(m_db->sessionId() != -1);
        if (restartBeforeRollback) {
            // The server drops an open transaction with its connection, so the session row is gone
            // although the rollback itself reports -1.
            restart();
            QCOMPARE(m_db->rollbackTransaction(), -1);
        } else {
            m_proxy.setMode(VexaTestProxy::LoseCommit);
            QCOMPARE(m_db->commitTransaction(), -1);
            QVERIFY(m_db->isUnavailable());
        }
        QCOMPARE(m_db->sessionId(), -1);
        QCOMPARE(m_db->sessionName(), QString());
        QCOMPARE(rows(QStringLiteral("SELECT COUNT(*) FROM sessions WHERE name = '%1'").arg(name)),
                 QStringLiteral("0"));
        // Refused for want of a session, not of a connection: the message shows that the forgotten
        // id is what stops the row.
        QCOMPARE(m_db->addCube(QStringLiteral("c"), nullptr), -1);
        QCOMPARE(m_db->errorMessage(), QStringLiteral("-1: No session started"));
    }
};

QTEST_GUILESS_MAIN(TstServerRestart)
#include "tst_serverrestart.moc"
