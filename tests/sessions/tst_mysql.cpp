/*
 * Runs the MySQL database class against a private MariaDB server and checks what it leaves there.
 * Each test connects a fresh database object and calls it as a program would: open, create the
 * tables, sign in, start a session, store. The results are then mostly read back through the
 * server's own client program, so that a fault in the class cannot hide itself by reading as it
 * wrote. The one server is shared by all tests and keeps their databases, so tests that need an
 * empty one use a database name of their own.
 */
#include "platform/netkit/VexaPasswordCipher.h"
#include "sessions/VexaDatabaseMySQL.h"

#include "sessions/testkit/VexaTestMariaDb.h"

#include <QColor>
#include <QSqlDatabase>
#include <QtTest>

#include <memory>

namespace {
// 32 bytes. The same cipher object encrypts the password in connect() and is handed to the
// database object that has to decrypt it, so the test does not depend on the key's content.
const QByteArray testKey = QByteArrayLiteral("0123456789abcdefghijklmnopqrstuv");
} // namespace

// Qt Test runs the private slots in the order of their declaration, and two places matter:
// createsTheDatabaseAndItsTables needs a server that has no database "vexa" yet, and
// serverStoppedMidSession kills the server. A new test belongs between them.
class TstMysql : public QObject {
    Q_OBJECT

    VexaTestMariaDb m_server;
    // Declared before m_db, which holds a pointer to it: members are destroyed in reverse order,
    // so the database object goes first.
    VexaPasswordCipher m_cipher{testKey};
    std::unique_ptr<VexaDatabaseMySQL> m_db;

    // A database object connected as the test account, as the window connects it: the stored password form.
    void connect(const QString &storedPassword = QString())
    {
        // make_unique builds the new object before the assignment deletes the old one. Without
        // this reset, two objects named "main" would exist at once for a moment.
        m_db.reset();
        m_db = std::make_unique<VexaDatabaseMySQL>(QStringLiteral("main"), &m_cipher);
        // isNull and not isEmpty: leaving the argument out means the right password, encrypted
        // here, while any text that is given goes to the object unchanged, even one that is no
        // encrypted form.
        m_db->setConnection(QStringLiteral("127.0.0.1"), m_server.port(), VexaTestMariaDb::user(),
                            storedPassword.isNull() ? m_cipher.encryptStringENC(VexaTestMariaDb::password())
                                                    : storedPassword);
    }

    // A database with its tables and one developer signed in.
    void signedIn(const QString &database)
    {
        // Adds the user "ada", whose name is a unique key in the table, so each caller passes a
        // database that no other test has filled. A check that fails returns from this helper
        // alone; the calling test then goes on, but counts as failed.
        connect();
        QCOMPARE(m_db->open(), 0);
        QCOMPARE(m_db->createTables(database), 0);
        QCOMPARE(m_db->addUser(QStringLiteral("ada"), QStringLiteral("pw"), QStringLiteral("Developer")), 0);
        QCOMPARE(m_db->signIn(QStringLiteral("ada"), QStringLiteral("pw")), 0);
    }

    // Runs the statement through the server's client program, apart from m_db and its connection.
    // Each row is one string with its columns parted by tabs, such as "1\t0\tgood\t4281558681". A
    // failed statement does not stop the test: its output is logged and returned as rows, so that
    // the caller's comparison fails and shows it.
    QStringList rows(const QString &sql, const QString &database = QString()) const
    {
        QString out;
        if (!m_server.client(sql, &out, database))
            qWarning("mariadb: %s", qPrintable(out));
        // Splitting an empty text would give a list of one empty string, so no output is made an
        // empty list. Trimming takes off the last line end, which would otherwise add an empty
        // row: "a\nb\n" gives "a" and "b".
        return out.isEmpty() ? QStringList() : out.trimmed().split(QLatin1Char('\n'));
    }

private slots:
    // When this fails, Qt Test runs none of the tests, so they can take a running server for
    // granted.
    void initTestCase()
    {
        VEXA_SKIP_WITHOUT_MARIADB();
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
    }

    // Runs after every test and every data row, failed ones too, so no connection is carried into
    // the next test or is still open when the server is stopped.
    void cleanup() { m_db.reset(); }

    void cleanupTestCase() { m_server.stop(); }

    void createsTheDatabaseAndItsTables()
    {
        connect();
        QCOMPARE(m_db->open(), 0);
        // Checking must not create anything: the missing database is reported in the server's own
        // words behind the class's prefix.
        QCOMPARE(m_db->checkTables(QStringLiteral("vexa")), -1);
        QCOMPARE(m_db->errorMessage(), QStringLiteral("-1: Database error: Unknown database 'vexa'"));
        QCOMPARE(m_db->createTables(QStringLiteral("vexa")), 0);
        QCOMPARE(m_db->checkTables(QStringLiteral("vexa")), 0);
        // The server lists tables by name; this is not the order in which checkTables names
        // missing ones.
        QCOMPARE(rows(QStringLiteral("SHOW TABLES"), QStringLiteral("vexa")),
                 (QStringList{"annotations", "classes", "cubes", "log", "objects", "regression", "sessions", "users",
                              "variables"}));
        // A second run changes nothing.
        const QStringList before = rows(QStringLiteral("SHOW CREATE TABLE regression"), QStringLiteral("vexa"));
        QCOMPARE(m_db->createTables(QStringLiteral("vexa")), 0);
        // regression has the most keys of all the tables, so a second run that added a key or
        // constraint again would show here.
        QCOMPARE(rows(QStringLiteral("SHOW CREATE TABLE regression"), QStringLiteral("vexa")), before);
    }

    // Each row gives a table and lines that SHOW CREATE TABLE must contain exactly, with the two
    // leading spaces and the comma that follows all but the last line. Every key and constraint of
    // the table has to be listed, since the test also counts them; columns are listed just where
    // their type matters.
    void keysAsTheServerShowsThem_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("lines");
        // fk.arg("log", "user", "users") gives the constraint `log_user__users_id` on `user`,
        // referring to `users` (`id`). The pattern ends without a comma, so one is added wherever
        // another constraint follows.
        const QString fk = QStringLiteral("  CONSTRAINT `%1_%2__%3_id` FOREIGN KEY (`%2`) REFERENCES `%3` (`id`) ON "
                                          "DELETE CASCADE ON UPDATE CASCADE");
        const QString primary = QStringLiteral("  PRIMARY KEY (`id`),");
        QTest::newRow("users") << "users"
                               << QStringList{"  `password` varchar(64) NOT NULL,",
                                              "  `permissions` enum('Operator','Developer') NOT NULL,", primary,
                                              "  UNIQUE KEY `username` (`username`)"};
        QTest::newRow("sessions") << "sessions"
                                  << QStringList{"  `start` timestamp NOT NULL DEFAULT current_timestamp(),",
                                                 "  `end` timestamp NULL DEFAULT NULL,",
                                                 primary,
                                                 "  UNIQUE KEY `name` (`name`),",
                                                 "  KEY `sessions_user__users_id` (`user`),",
                                                 fk.arg("sessions", "user", "users")};
        // The server shows constraints sorted by name, so session comes before user here although
        // the keys stand the other way round.
        QTest::newRow("log") << "log"
                             << QStringList{primary, "  KEY `log_user__users_id` (`user`),",
                                            "  KEY `log_session__sessions_id` (`session`),",
                                            fk.arg("log", "session", "sessions") + ",", fk.arg("log", "user", "users")};
        // Unsigned because an opaque colour has 255 in its top byte, which makes the number larger
        // than a signed 32-bit column can hold.
        QTest::newRow("classes") << "classes"
                                 << QStringList{"  `color` int(10) unsigned NOT NULL,", primary,
                                                "  UNIQUE KEY `session_index_name` (`session`,`index`,`name`),",
                                                fk.arg("classes", "session", "sessions")};
        QTest::newRow("variables") << "variables"
                                   << QStringList{primary,
                                                  "  UNIQUE KEY `session_index_name` (`session`,`index`,`name`),",
                                                  fk.arg("variables", "session", "sessions")};
        // A foreign key needs an index that begins with its column. `session` is served by the
        // unique key it leads, while `class` leads none and so has a key of its own, named like
        // its constraint. The same holds for the other tables.
        QTest::newRow("objects") << "objects"
                                 << QStringList{primary, "  UNIQUE KEY `session_index` (`session`,`index`),",
                                                "  KEY `objects_class__classes_id` (`class`),",
                                                fk.arg("objects", "class", "classes") + ",",
                                                fk.arg("objects", "session", "sessions")};
        QTest::newRow("regression") << "regression"
                                    << QStringList{
                                           "  `value` float NOT NULL,",
                                           primary,
                                           "  UNIQUE KEY `session_object_variable` (`session`,`object`,`variable`),",
                                           "  KEY `regression_object__objects_id` (`object`),",
                                           "  KEY `regression_variable__variables_id` (`variable`),",
                                           fk.arg("regression", "object", "objects") + ",",
                                           fk.arg("regression", "session", "sessions") + ",",
                                           fk.arg("regression", "variable", "variables")};
        QTest::newRow("cubes") << "cubes"
                               << QStringList{primary, "  UNIQUE KEY `session_name` (`session`,`name`),",
                                              fk.arg("cubes", "session", "sessions")};
        QTest::newRow("annotations") << "annotations"
                                     << QStringList{primary, "  KEY `annotations_cube__cubes_id` (`cube`),",
                                                    "  KEY `annotations_session__sessions_id` (`session`),",
                                                    fk.arg("annotations", "cube", "cubes") + ",",
                                                    fk.arg("annotations", "session", "sessions")};
    }

    void keysAsTheServerShowsThem()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, lines);
        connect();
        QCOMPARE(m_db->open(), 0);
        QCOMPARE(m_db->createTables(QStringLiteral("vexa")), 0);
        const QStringList shown = rows(QStringLiteral("SHOW CREATE TABLE `%1`").arg(table), QStringLiteral("vexa"));
        // The first line carries the table name and a tab before the statement.
        for (const QString &line : lines)
            QVERIFY2(shown.contains(line), qPrintable(line + QStringLiteral("\nnot in\n") + shown.join('\n')));
        // The loop above proves that the wanted keys are there, the count that there are no
        // others. A constraint line also contains "KEY " but is counted once; for log both sides
        // come to five: the primary key, two keys and two constraints.
        const int keys = int(std::count_if(shown.begin(), shown.end(), [](const QString &l) {
            return l.contains(QLatin1String("KEY ")) || l.contains(QLatin1String("CONSTRAINT "));
        }));
        QCOMPARE(keys, int(std::count_if(lines.begin(), lines.end(), [](const QString &l) {
                     return l.contains(QLatin1String("KEY ")) || l.contains(QLatin1String("CONSTRAINT "));
                 })));
    }

    void checkNamesTheMissingTables()
    {
        connect();
        QCOMPARE(m_db->open(), 0);
        QCOMPARE(m_db->createTables(QStringLiteral("partial")), 0);
        // annotations has to go first, since the server refuses to drop cubes while a foreign key
        // refers to it. The extra table checks that tables unknown to the class do not disturb it.
        QVERIFY(m_server.client(QStringLiteral("DROP TABLE annotations; DROP TABLE cubes; CREATE TABLE extra (x INT);"),
                                nullptr, QStringLiteral("partial")));
        QCOMPARE(m_db->checkTables(QStringLiteral("partial")), -1);
        // cubes is named before annotations, though it was dropped second and sorts later: the
        // message keeps an order in which a table comes before those that refer to it.
        QCOMPARE(m_db->errorMessage(), QStringLiteral("-1: Missing tables: cubes, annotations"));
        // Creating fills the gaps in a database that is partly there.
        QCOMPARE(m_db->createTables(QStringLiteral("partial")), 0);
        QCOMPARE(m_db->checkTables(QStringLiteral("partial")), 0);
    }

    void storedPasswordsAreDecryptedForTheConnection()
    {
        // Properly encrypted but wrong: the text is decrypted and sent, so the server answers that
        // a password was used.
        connect(m_cipher.encryptStringENC(QStringLiteral("not the password")));
        QCOMPARE(m_db->open(), -1);
        QCOMPARE(m_db->errorMessage(), QStringLiteral("-1: Failed to open database: Access denied for user "
                                                      "'vexa'@'127.0.0.1' (using password: YES)"));
        // A stored text that is not a stored form gives no password at all.
        connect(QStringLiteral("plain text"));
        QCOMPARE(m_db->open(), -1);
        QVERIFY2(m_db->errorMessage().endsWith(QStringLiteral("(using password: NO)")),
                 qPrintable(m_db->errorMessage()));
    }

    void sessionRoundTrip()
    {
        signedIn(QStringLiteral("trip"));
        QCOMPARE(m_db->beginTransaction(true), 0);
        // The session, its classes and its variables are written in one transaction; the objects
        // follow after its commit.
        QCOMPARE(
            m_db->startSession(QStringLiteral("run1"), QStringLiteral("/data/p.vexa"), QStringLiteral("Regression")),
            0);
        int classA = -1, classB = -1, varA = -1, varB = -1;
        QCOMPARE(m_db->addClass(0, QStringLiteral("good"), QColor(0x33, 0x66, 0x99), &classA), 0);
        QCOMPARE(m_db->addClass(1, QStringLiteral("bad"), QColor(255, 0, 0, 128), &classB), 0);
        QCOMPARE(m_db->addVariable(0, QStringLiteral("sugar"), &varA), 0);
        QCOMPARE(m_db->addVariable(1, QStringLiteral("water"), &varB), 0);
        QCOMPARE(m_db->commitTransaction(), 0);
        int objectId = -1;
        // For i = 1 this stores class 2, size 11, position 1,2 and the values 0.1 and -2.5, the
        // second row expected from objects below. The ids start at 1 because the database is new.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(m_db->storeObject(i, i == 1 ? classB : classA, 10 + i, i, 2 * i, 3, 4,
                                       {{varA, 0.1f * float(i)}, {varB, -2.5f}}, &objectId),
                     0);
        QCOMPARE(objectId, 3);
        // The server refuses a second value of one object and variable: the whole object goes.
        QCOMPARE(m_db->storeObject(3, classA, 1, 0, 0, 1, 1, {{varA, 1.f}, {varA, 2.f}}, &objectId), -1);
        QVERIFY2(m_db->errorMessage().startsWith(QStringLiteral("-1: Database error: Duplicate entry")),
                 qPrintable(m_db->errorMessage()));
        int cube = -1;
        QCOMPARE(m_db->addCube(QStringLiteral("run1_annotated_cube_0"), &cube), 0);
        // The quotes, the semicolon and the backquotes must arrive as plain text and not act as
        // part of the statement.
        QCOMPARE(m_db->addAnnotation(cube, 1, 2, 30, 40, QStringLiteral("scratch; 'deep' `x`")), 0);
        QCOMPARE(m_db->log(QStringLiteral("session paused")), 0);
        QCOMPARE(m_db->endSession(42), 0);
        QCOMPARE(m_db->signOut(), 0);

        const QString db = QStringLiteral("trip");
        // The times differ from run to run, so just their order is checked; the comparison gives 1
        // when the end is set and not before the start. 42 is the frame count given to endSession.
        QCOMPARE(rows("SELECT id, name, user, project, type, frames, `end` >= `start` FROM sessions", db),
                 QStringList{"1\trun1\t1\t/data/p.vexa\tRegression\t42\t1"});
        // A log row carries the session that is open when it is written: signing in comes before
        // the session and signing out after its end, so both have none.
        QCOMPARE(rows("SELECT message, IFNULL(user, 'NULL'), IFNULL(session, 'NULL') FROM log ORDER BY id", db),
                 (QStringList{"signed in\t1\tNULL", "session started\t1\t1", "session paused\t1\t1",
                              "session ended\t1\t1", "signed out\t1\tNULL"}));
        // The colour is stored as one number, alpha first: 0xFF336699 is 4281558681, and red with
        // alpha 128 is 0x80FF0000, or 2164195328.
        QCOMPARE(rows("SELECT id, `index`, name, color FROM classes ORDER BY id", db),
                 (QStringList{"1\t0\tgood\t4281558681", "2\t1\tbad\t2164195328"}));
        // Three rows, so nothing is left of the object with index 3 that was refused above; nor is
        // its first value among the six below, though that one was no duplicate.
        QCOMPARE(rows("SELECT session, `index`, class, size, x, y, width, height FROM objects ORDER BY id", db),
                 (QStringList{"1\t0\t1\t10\t0\t0\t3\t4", "1\t1\t2\t11\t1\t2\t3\t4", "1\t2\t1\t12\t2\t4\t3\t4"}));
        QCOMPARE(rows("SELECT object, variable, value FROM regression ORDER BY id", db),
                 (QStringList{"1\t1\t0", "1\t2\t-2.5", "2\t1\t0.1", "2\t2\t-2.5", "3\t1\t0.2", "3\t2\t-2.5"}));
        QCOMPARE(rows("SELECT session, cube, text FROM annotations", db), QStringList{"1\t1\tscratch; 'deep' `x`"});
    }

    // Characters beyond U+FFFF take four bytes in UTF-8, which only utf8mb4 carries on the connection.
    void textsBeyondTheBasicPlane()
    {
        const QString e = QStringLiteral("\U0001F600");
        connect();
        QCOMPARE(m_db->open(), 0);
        QCOMPARE(m_db->createTables(QStringLiteral("wide")), 0);
        QCOMPARE(m_db->addUser(QStringLiteral("ada") + e, QStringLiteral("pw"), QStringLiteral("Developer")), 0);
        QCOMPARE(m_db->signIn(QStringLiteral("ada") + e, QStringLiteral("pw")), 0);
        QVERIFY2(m_db->startSession(QStringLiteral("run") + e, QStringLiteral("/data/") + e + QStringLiteral(".vexa"),
                                    QStringLiteral("Regression")) == 0,
                 qPrintable(m_db->errorMessage()));
        // Callers that do not need the new id may pass null for it, here and for variables.
        QCOMPARE(m_db->addClass(0, QStringLiteral("good") + e, Qt::red, nullptr), 0);
        QCOMPARE(m_db->addVariable(0, QStringLiteral("sugar") + e, nullptr), 0);
        int cube = -1;
        QCOMPARE(m_db->addCube(QStringLiteral("cube") + e, &cube), 0);
        QCOMPARE(m_db->addAnnotation(cube, 1, 2, 3, 4, QStringLiteral("scratch") + e), 0);
        QCOMPARE(m_db->log(QStringLiteral("note") + e), 0);
        QCOMPARE(m_db->endSession(1), 0);

        const QString db = QStringLiteral("wide");
        QCOMPARE(rows("SELECT username FROM users", db), QStringList{"ada" + e});
        QCOMPARE(rows("SELECT name, project FROM sessions", db), QStringList{"run" + e + "\t/data/" + e + ".vexa"});
        QCOMPARE(rows("SELECT name FROM classes", db), QStringList{"good" + e});
        QCOMPARE(rows("SELECT name FROM variables", db), QStringList{"sugar" + e});
        QCOMPARE(rows("SELECT name FROM cubes", db), QStringList{"cube" + e});
        QCOMPARE(rows("SELECT text FROM annotations", db), QStringList{"scratch" + e});
        // The log also holds the rows written by signing in and by the session, so the filter
        // picks the one with the wide character.
        QCOMPARE(rows("SELECT message FROM log WHERE message LIKE 'note%'", db), QStringList{"note" + e});
    }

    void rollingBackAStartEndsIt()
    {
        signedIn(QStringLiteral("rollback"));
        // signedIn has already written its log row by now, so that row outlives the rollback,
        // while the one for the session's start is undone with it.
        QCOMPARE(m_db->beginTransaction(false), 0);
        QCOMPARE(m_db->startSession(QStringLiteral("r"), QStringLiteral("/p.vexa"), QStringLiteral("Classification")),
                 0);
        QCOMPARE(m_db->addClass(0, QStringLiteral("a"), Qt::red, nullptr), 0);
        QCOMPARE(m_db->rollbackTransaction(), 0);
        // The object has to forget the session too, or later calls would refer to a row that no
        // longer exists.
        QCOMPARE(m_db->sessionId(), -1);
        QCOMPARE(rows("SELECT COUNT(*) FROM sessions", "rollback"), QStringList{"0"});
        QCOMPARE(rows("SELECT message FROM log ORDER BY id", "rollback"), QStringList{"signed in"});
        // The return value says whether the query worked, the flag whether the name is free: true
        // means that no such session exists, the opposite of what the method's name suggests.
        bool isFree = false;
        QCOMPARE(m_db->sessionExists(QStringLiteral("r"), &isFree), 0);
        QVERIFY(isFree);
        QCOMPARE(m_db->startSession(QStringLiteral("r"), QStringLiteral("/p.vexa"), QStringLiteral("Classification")),
                 0);
        // The name is now taken by the start just above, and it is the unique key on the server
        // that refuses the second one.
        QCOMPARE(m_db->startSession(QStringLiteral("r"), QStringLiteral("/p.vexa"), QStringLiteral("Classification")),
                 -1);
        QCOMPARE(m_db->errorMessage(), QStringLiteral("-1: Database error: Duplicate entry 'r' for key 'name'"));
    }

    // The one identifier in a statement: quoted, never able to end the statement it is in.
    void databaseNamesAreQuoted_data()
    {
        QTest::addColumn<QString>("name");
        // Unless the backquote is doubled, it ends the quoted name and the rest runs as a
        // statement of its own; the test therefore checks that the mysql database is still there.
        QTest::newRow("backquote") << "va`l; DROP DATABASE mysql; --";
        QTest::newRow("backquote end") << "x`";
        QTest::newRow("quotes") << "it's \"here\"";
        QTest::newRow("path characters") << "a/b.c\\d";
        QTest::newRow("not ascii") << "d\u00e4t\u00e9n \u4e2d";
        // The longest name the server takes; the row with 65 characters in the next test is the
        // other side of this limit.
        QTest::newRow("64 characters") << QString(64, QLatin1Char('n'));
    }

    void databaseNamesAreQuoted()
    {
        QFETCH(QString, name);
        connect();
        QCOMPARE(m_db->open(), 0);
        QVERIFY2(m_db->createTables(name) == 0, qPrintable(m_db->errorMessage()));
        QCOMPARE(m_db->checkTables(name), 0);
        const QStringList databases = rows(QStringLiteral("SHOW DATABASES"));
        // The server must list the name exactly as given, without any trace of the quoting.
        QVERIFY2(databases.contains(name), qPrintable(databases.join('\n')));
        QVERIFY(databases.contains(QStringLiteral("mysql")));
        // Signing in shows that the tables of the oddly named database can be used, not just
        // created.
        QCOMPARE(m_db->addUser(QStringLiteral("ada"), QStringLiteral("pw"), QStringLiteral("Operator")), 0);
        QCOMPARE(m_db->signIn(QStringLiteral("ada"), QStringLiteral("pw")), 0);
    }

    void databaseNamesTheServerWouldRefuse_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        QTest::newRow("65 characters") << QString(65, QLatin1Char('n'));
        QTest::newRow("trailing space") << "vexa ";
        // The length is passed because the text would otherwise end at the NUL. "\0" is followed
        // by the letters x and a, which makes five bytes in all.
        QTest::newRow("NUL") << QString::fromUtf8("ve\0xa", 5);
        // These four bytes are U+1F600. Such characters are fine in stored texts, as
        // textsBeyondTheBasicPlane shows, but the server does not allow them in identifiers.
        QTest::newRow("outside the plane") << QString::fromUtf8("vexa\xF0\x9F\x98\x80");
    }

    void databaseNamesTheServerWouldRefuse()
    {
        QFETCH(QString, name);
        connect();
        QCOMPARE(m_db->open(), 0);
        const QStringList before = rows(QStringLiteral("SHOW DATABASES"));
        QCOMPARE(m_db->createTables(name), -1);
        // The message lacks the "Database error: " that precedes the server's own errors, and the
        // list of databases below must be unchanged.
        QCOMPARE(m_db->errorMessage(), QStringLiteral("-1: Invalid database name"));
        QCOMPARE(m_db->checkTables(name), -1);
        QCOMPARE(m_db->errorMessage(), QStringLiteral("-1: Invalid database name"));
        QCOMPARE(rows(QStringLiteral("SHOW DATABASES")), before);
    }

    // Last: the server goes away in the middle of an object and comes back.
    void serverStoppedMidSession()
    {
        signedIn(QStringLiteral("crash"));
        QCOMPARE(m_db->startSession(QStringLiteral("c"), QStringLiteral("/p.vexa"), QStringLiteral("Regression")), 0);
        int c = -1, v = -1, o = -1;
        QCOMPARE(m_db->addClass(0, QStringLiteral("a"), Qt::red, &c), 0);
        QCOMPARE(m_db->addVariable(0, QStringLiteral("v"), &v), 0);
        // Stored outside the transaction begun below, so this object and its value must survive
        // the crash.
        QCOMPARE(m_db->storeObject(0, c, 5, 0, 0, 2, 2, {{v, 1.f}}, &o), 0);

        QCOMPARE(m_db->beginTransaction(true), 0);
        // Succeeds, but its transaction is still open when the server dies, so the row must be
        // gone after the restart.
        QCOMPARE(m_db->addObject(1, c, 5, 0, 0, 2, 2, &o), 0);
        m_server.crash();
        QCOMPARE(m_db->addRegressionValue(o, v, 2.f), -1);
        const QString message = m_db->errorMessage();
        // The prefix alone has 20 characters, so this asks for some text of the reason after it
        // without fixing the words, which depend on how the connection was lost.
        QVERIFY2(message.startsWith(QStringLiteral("-1: Database error: ")) && message.size() > 25,
                 qPrintable(message));
        // With the server gone, the rollback cannot be carried out and has to say so; the server
        // itself drops the unfinished transaction.
        QCOMPARE(m_db->rollbackTransaction(), -1);
        QCOMPARE(m_db->storeObject(2, c, 5, 0, 0, 2, 2, {{v, 3.f}}, &o), -1);
        QVERIFY2(m_db->errorMessage().startsWith(QStringLiteral("-1: Database error: ")),
                 qPrintable(m_db->errorMessage()));
        QCOMPARE(m_db->endSession(10), -1);
        // An end that could not be written must not pass for one: the object still holds its
        // session.
        QCOMPARE(m_db->sessionName(), QStringLiteral("c"));

        QString error;
        QVERIFY2(m_server.restart(&error), qPrintable(error));
        // Index 0 alone is left: object 1 was never committed and object 2 was never stored. The
        // session's frames are still NULL because endSession failed.
        QCOMPARE(rows("SELECT `index` FROM objects", "crash"), QStringList{"0"});
        QCOMPARE(rows("SELECT object, value FROM regression", "crash"), QStringList{"1\t1"});
        QCOMPARE(rows("SELECT IFNULL(frames, 'NULL') FROM sessions", "crash"), QStringList{"NULL"});
    }
};

// Runs without a window system: QColor is used here as a plain value, which needs no GUI
// application object.
QTEST_GUILESS_MAIN(TstMysql)
#include "tst_mysql.moc"
