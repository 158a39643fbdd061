/*
 * Runs an SQLite-backed store of users, sessions and captured objects against real files in a
 * temporary folder, and checks the results from outside with the sqlite3 tool and Python's bcrypt.
 * One main file holds users, sessions and log; a started session gets a file of its own, reached
 * over a second connection. A test calls the store, compares the return code and the message kept
 * with it, then reads the files separately. The usual order is open, create tables, add a user,
 * sign in, start a session, add rows, end it. Transactions may run on either file, and several
 * tests pin down how the two interact.
 */
#include "platform/netkit/VexaPasswordCipher.h"
#include "sessions/VexaDatabaseSQLite.h"

#include "sessions/testkit/VexaOracles.h"

#include <QColor>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {
const QByteArray testKey = QByteArrayLiteral("0123456789abcdefghijklmnopqrstuv");

// Splits on runs of white space and sorts, because sqlite3 prints `.tables` in padded columns. The
// comparison then depends neither on the column layout nor on the order of the names.
QStringList words(const QString &text)
{
    QStringList list = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    list.sort();
    return list;
}

// Gives the SHA-256 of the whole content, so equal digests before and after a call show that the
// file was not rewritten. A file that cannot be opened gives an empty array, which differs from
// the 32-byte digest of an empty file.
QByteArray fileDigest(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                       : QByteArray();
}
} // namespace

// Qt Test runs the private slots as tests, apart from init, cleanup and the _data slot that feeds
// the test of the same name. The helpers above the slots section are therefore not run by
// themselves.
class TstSqlite : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // The store is given a pointer to this cipher, so the cipher has to outlive it. Members are
    // destroyed in reverse order of declaration, which takes m_db first, then the cipher, then the
    // folder.
    VexaPasswordCipher m_cipher{testKey};
    std::unique_ptr<VexaDatabaseSQLite> m_db;

    // Lies beside the session folder, not in it, so a listing of sessionDir() shows nothing but
    // what the sessions made.
    QString mainFile() const { return m_dir->filePath(QStringLiteral("vexa.db")); }
    QString sessionDir() const { return m_dir->filePath(QStringLiteral("data")); }
    // Must match the path the store builds for a session: "run1" gives data/run1.db. The test that
    // compares sessionFilePath() with this helper ties the two together.
    QString sessionFile(const QString &name) const { return sessionDir() + QLatin1Char('/') + name + ".db"; }

    // sqlite3's view of a file: the rows of a query, one "a|b" line each.
    QStringList rows(const QString &file, const QString &sql) const
    {
        QString out;
        // A failing call is reported but does not end the test here; whatever text came back is
        // still split into rows, and the caller's comparison has to catch it.
        if (!vexaRunSqlite3(file, sql, &out))
            qWarning("sqlite3: %s", qPrintable(out));
        // Splitting an empty string would give a list with one empty entry, so no output is turned
        // into an empty list by hand. Tests that expect no rows compare with QStringList().
        return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
    }

    // A main file with its tables and one developer signed in.
    void signedIn()
    {
        // A QCOMPARE that fails returns from this helper, not from the test that called it; the
        // test is marked as failed but runs on. The user added here is the first row of a new main
        // file and gets id 1, which the log and session rows below are compared with.
        QCOMPARE(m_db->open(), 0);
        QCOMPARE(m_db->createTables(QString()), 0);
        QCOMPARE(m_db->addUser(QStringLiteral("ada"), QStringLiteral("pw"), QStringLiteral("Developer")), 0);
        QCOMPARE(m_db->signIn(QStringLiteral("ada"), QStringLiteral("pw")), 0);
    }

    void execOn(const QString &connection, const QString &sql)
    {
        // Uses the store's own connection, looked up by name. The false argument keeps Qt from
        // opening a closed connection, so the store must already have opened it: "main" after
        // open(), "main:session" while a session is started.
        QSqlQuery q(QSqlDatabase::database(connection, false));
        QVERIFY2(q.exec(sql), qPrintable(sql));
    }

private slots:
    // Runs before each test and before each data row, so ids start at 1 again and no file is left
    // from an earlier test. The main file is just named here; a test opens it itself, which lets
    // it choose another name first.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(sessionDir()));
        m_db = std::make_unique<VexaDatabaseSQLite>(QStringLiteral("main"), &m_cipher);
        m_db->setDatabaseName(mainFile(), sessionDir());
    }

    // Destroying the store must close and unregister both of its connections, even when a test
    // ended inside a session or a transaction. A name left registered would be met again by the
    // next init(). The folder goes last, once nothing holds its files open.
    void cleanup()
    {
        m_db.reset();
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("main")));
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("main:session")));
        m_dir.reset();
    }

    void freshMainFileIsCheckedAndCreated()
    {
        QCOMPARE(m_db->open(), 0);
        // The argument makes no difference to the SQLite store: the same call with an empty string
        // is used below. Opening creates a file without tables, so the check lists all three as
        // missing.
        QCOMPARE(m_db->checkTables(QStringLiteral("ignored")), -1);
        QCOMPARE(m_db->errorMessage(), QStringLiteral("-1: Missing tables: users, sessions, log"));
        QCOMPARE(m_db->createTables(QString()), 0);
        QCOMPARE(m_db->checkTables(QString()), 0);
        QString tables;
        QVERIFY(vexaRunSqlite3(mainFile(), QStringLiteral(".tables"), &tables));
        QCOMPARE(words(tables), (QStringList{"log", "sessions", "users"}));

        const QStringList schema = rows(mainFile(), QStringLiteral(".schema"));
        // Creating the tables a second time must succeed and change nothing. The whole schema text
        // is compared, so an altered or added definition would show as well as a missing one.
        QCOMPARE(m_db->createTables(QString()), 0);
        QCOMPARE(rows(mainFile(), QStringLiteral(".schema")), schema);
        QVERIFY(schema.join('\n').contains("`username` TEXT NOT NULL UNIQUE"));
        // Foreign keys stay off in SQLite, as every earlier file had them.
        QCOMPARE(rows(mainFile(), "SELECT COUNT(*) FROM pragma_foreign_key_list('log')"), QStringList{"2"});
    }

    void openFailsForAFolderThatIsMissing()
    {
        // Replaces the name set by init() before anything is opened. SQLite creates a missing file
        // but not a missing folder. The message is compared by its start, since the rest is the
        // driver's own wording.
        m_db->setDatabaseName(m_dir->filePath(QStringLiteral("missing/vexa.db")), sessionDir());
        QCOMPARE(m_db->open(), -1);
        QVERIFY2(m_db->errorMessage().startsWith(QStringLiteral("-1: Failed to open database: ")),
                 qPrintable(m_db->errorMessage()));
        QCOMPARE(m_db->errorCode(), -1);
    }

    void scriptRunnerStopsAtTheFirstFailure()
    {
        QCOMPARE(m_db->open(), 0);
        // A script that cannot be opened fails before any statement runs, so the main file still
        // has no tables afterwards.
        QCOMPARE(m_db->runScript(QStringLiteral(":/scripts/no_such_script.sql"), QString()), -1);
        QVERIFY(m_db->errorMessage().startsWith(QStringLiteral("-1: Failed to open file: ")));
        QCOMPARE(rows(mainFile(), QStringLiteral(".tables")), QStringList());

        QFile script(m_dir->filePath(QStringLiteral("broken.sql")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Three statements with Windows line ends and blank lines between them, the first spread
        // over several lines. The second has a misspelt keyword, so the result shows both where
        // the runner stops and that it copes with "\r\n".
        script.write("CREATE TABLE `a` (\r\n    `x` INTEGER\r\n);\r\n\r\nCREATE TABL `b` (`y` INTEGER);\r\n\r\n"
                     "CREATE TABLE `c` (`z` INTEGER);\r\n");
        // Closing writes the buffered text to disk; the runner opens the file by name and could
        // otherwise read an incomplete script.
        script.close();
        QCOMPARE(m_db->runScript(script.fileName(), QString()), -1);
        QCOMPARE(m_db->errorMessage(), QStringLiteral("-1: Database error: near \"TABL\": syntax error"));
        // Table a remains because the runner does not undo the statements before the failure, and
        // c is missing because it does not go on after it. A caller that wants all or nothing has
        // to put a transaction around the script.
        QCOMPARE(rows(mainFile(), "SELECT name FROM sqlite_master WHERE type='table'"), QStringList{"a"});
    }

    void usersSignInAndOut()
    {
        QCOMPARE(m_db->open(), 0);
        QCOMPARE(m_db->createTables(QString()), 0);
        QCOMPARE(m_db->checkUsers(), -1);
        QCOMPARE(m_db->errorMessage(), QStringLiteral("-1: No users defined"));
        // The three users get the ids 1, 2 and 3 in this order; the log rows compared at the end
        // refer to them by these numbers.
        QCOMPARE(m_db->addUser(QStringLiteral("ada"), QStringLiteral("pw1"), QStringLiteral("Developer")), 0);
        QCOMPARE(m_db->addUser(QStringLiteral("bob"), QStringLiteral("pw2"), QStringLiteral("Operator")), 0);
        QCOMPARE(m_db->addUser(QStringLiteral("guest"), QStringLiteral("pw3"), QStringLiteral("Visitor")), 0);
        QCOMPARE(m_db->checkUsers(), 0);
        QCOMPARE(m_db->addUser(QStringLiteral("ada"), QStringLiteral("x"), QStringLiteral("Operator")), -1);
        QCOMPARE(m_db->errorMessage(), QStringLiteral("-1: Database error: UNIQUE constraint failed: users.username"));

        // Nobody signed in: a failed sign-in writes nothing.
        QCOMPARE(m_db->signOut(), 0);
        QCOMPARE(m_db->signIn(QStringLiteral("eve"), QStringLiteral("pw1")), -1);
        QCOMPARE(m_db->errorMessage(), QStringLiteral("-1: Wrong username"));
        QVERIFY(!m_db->isSignedIn());

        QCOMPARE(m_db->signIn(QStringLiteral("ada"), QStringLiteral("pw1")), 0);
        QVERIFY(m_db->isSignedIn());
        QCOMPARE(m_db->userName(), QStringLiteral("ada"));
        // The role text becomes a number on sign-in: Developer gives 1, Operator 2, and the text
        // "Visitor", which is neither, gives 0.
        QCOMPARE(m_db->permissions(), 1);
        // Signing in while somebody is signed in is allowed and signs the earlier user out first,
        // which is why the log shows "signed out|1" directly before "signed in|2".
        QCOMPARE(m_db->signIn(QStringLiteral("bob"), QStringLiteral("pw2")), 0);
        QCOMPARE(m_db->permissions(), 2);
        // A sign-in that fails leaves whoever was signed in as they were.
        QCOMPARE(m_db->signIn(QStringLiteral("bob"), QStringLiteral("pw1")), -1);
        QCOMPARE(m_db->errorMessage(), QStringLiteral("-1: Wrong password"));
        QVERIFY(m_db->isSignedIn());
        QCOMPARE(m_db->userName(), QStringLiteral("bob"));
        QCOMPARE(m_db->permissions(), 2);
        QCOMPARE(m_db->signIn(QStringLiteral("guest"), QStringLiteral("pw3")), 0);
        QCOMPARE(m_db->permissions(), 0);
        QCOMPARE(m_db->signIn(QStringLiteral("nobody"), QString()), -1);
        QCOMPARE(m_db->signOut(), 0);

        // Three successful sign-ins and their sign-outs make six rows. The refused attempts of
        // eve, bob and nobody add none, nor does the early signOut() with nobody signed in. The
        // session column is NULL throughout because no session was started.
        QCOMPARE(rows(mainFile(), "SELECT message, user, ifnull(session, 'NULL') FROM log ORDER BY id"),
                 (QStringList{"signed in|1|NULL", "signed out|1|NULL", "signed in|2|NULL", "signed out|2|NULL",
                              "signed in|3|NULL", "signed out|3|NULL"}));
        // Only hashes are stored.
        QCOMPARE(
            rows(mainFile(), "SELECT COUNT(*) FROM users WHERE password LIKE '$2b$10$%' AND length(password) = 60"),
            QStringList{"3"});
        // A bcrypt hash may hold "pw" by chance (its alphabet has both letters); a whole password it may not.
        QCOMPARE(rows(mainFile(), "SELECT COUNT(*) FROM users WHERE instr(password, 'pw1') > 0 OR "
                                  "instr(password, 'pw2') > 0 OR instr(password, 'pw3') > 0"),
                 QStringList{"0"});
    }

    void hashesAgreeWithPythonBcrypt()
    {
        QCOMPARE(m_db->open(), 0);
        QCOMPARE(m_db->createTables(QString()), 0);
        // The character U+00FC is one byte in Latin-1 but two in UTF-8, so this password shows
        // which bytes are hashed. Python must encode it as Latin-1 too, or checkpw would be given
        // other bytes and print False.
        QCOMPARE(m_db->addUser(QStringLiteral("ada"), QStringLiteral("gr\u00fcn"), QStringLiteral("Developer")), 0);
        const QString ours = rows(mainFile(), "SELECT password FROM users WHERE username='ada'").value(0);
        QString out;
        QVERIFY2(vexaRunPython("import bcrypt, sys\n"
                               "print(bcrypt.checkpw(sys.argv[1].encode('latin-1'), sys.argv[2].encode()))\n",
                               {QStringLiteral("gr\u00fcn"), ours}, &out),
                 qPrintable(out));
        QCOMPARE(out, QStringLiteral("True"));

        QString theirs;
        // The other direction: Python makes the hash, and the store has to accept it at sign-in.
        // The accented letter again makes the encoding matter.
        QVERIFY2(vexaRunPython("import bcrypt, sys\n"
                               "print(bcrypt.hashpw(sys.argv[1].encode('latin-1'), bcrypt.gensalt(10)).decode())\n",
                               {QStringLiteral("s\u00e9same")}, &theirs),
                 qPrintable(theirs));
        // Written with sqlite3 so that addUser() does not hash the value once more. A bcrypt hash
        // consists of letters, digits, '$', '.' and '/', so it can be put between single quotes
        // without escaping.
        QVERIFY(vexaRunSqlite3(
            mainFile(),
            "INSERT INTO users (username, password, permissions) VALUES ('bob', '" + theirs + "', 'Operator')", &out));
        QCOMPARE(m_db->signIn(QStringLiteral("bob"), QStringLiteral("s\u00e9same")), 0);
        QCOMPARE(m_db->permissions(), 2);
    }

    // Passwords are reduced to Latin-1 before hashing: characters outside it all become '?'.
    void passwordsOutsideLatin1()
    {
        signedIn();
        QCOMPARE(
            m_db->addUser(QStringLiteral("zofia"), QStringLiteral("\u0141\u00f3d\u017a"), QStringLiteral("Operator")),
            0);
        QCOMPARE(m_db->signIn(QStringLiteral("zofia"), QStringLiteral("\u015a\u00f3d\u0179")), 0);
        QCOMPARE(m_db->signIn(QStringLiteral("zofia"), QStringLiteral("?\u00f3d?")), 0);
        QCOMPARE(m_db->signIn(QStringLiteral("zofia"), QStringLiteral("L\u00f3dz")), -1);
    }

    // The library takes at most 511 bytes; past that the user gets a refusal that says so, not a NULL column.
    // A stored hash of a cost far above the written one would keep the sign-in busy for days: it is refused.
    void passwordLimits()
    {
        signedIn();
        // 511 and 512 bytes test both sides of the limit. The letter p takes one byte in Latin-1,
        // so here the character count is the byte count.
        QCOMPARE(m_db->addUser(QStringLiteral("long"), QString(511, QLatin1Char('p')), QStringLiteral("Operator")), 0);
        QCOMPARE(m_db->signIn(QStringLiteral("long"), QString(511, QLatin1Char('p'))), 0);
        QCOMPARE(m_db->addUser(QStringLiteral("longer"), QString(512, QLatin1Char('p')), QStringLiteral("Operator")),
                 -1);
        QCOMPARE(m_db->errorMessage(), QStringLiteral("-1: Password too long (512 bytes): at most 511 bytes are "
                                                      "taken, and only the first 72 of them count"));
        QCOMPARE(rows(mainFile(), "SELECT COUNT(*) FROM users WHERE username = 'longer'"), QStringList{"0"});

        // The prefix has 7 characters and the filler 53, which gives the 60 of a real bcrypt hash;
        // the row is thus refused for its cost and not for its length. The cost is an exponent: 31
        // means 2^31 rounds, about two million times the 2^10 of the hashes addUser() writes.
        execOn(QStringLiteral("main"),
               QStringLiteral("UPDATE users SET password = '$2b$31$%1' WHERE username = 'ada'").arg(QString(53, 'a')));
        QElapsedTimer timer;
        timer.start();
        // The cost has to be read from the stored text and refused before any hashing starts. The
        // time limit below would expose a sign-in that hashed first, and the user signed in before
        // must stay signed in.
        QCOMPARE(m_db->signIn(QStringLiteral("ada"), QStringLiteral("pw")), -1);
        QCOMPARE(m_db->errorMessage(), QStringLiteral("-1: The stored password of \"ada\" is refused: its hash has "
                                                      "cost 31, above the highest this system takes (12)"));
        QVERIFY(timer.elapsed() < 5000);
        QCOMPARE(m_db->userName(), QStringLiteral("long"));
    }

    void operationsNeedAUserAndASession()
    {
        QCOMPARE(m_db->open(), 0);
        QCOMPARE(m_db->createTables(QString()), 0);
        QCOMPARE(m_db->startSession(QStringLiteral("run"), QStringLiteral("/p.vexa"), QStringLiteral("Classification")),
                 -1);
        QCOMPARE(m_db->errorMessage(), QStringLiteral("-1: No user signed in"));
        // A value that no insert would give in a new file, so a refused call that still wrote to
        // its output would be noticed. It is compared once, after all the calls have shared it.
        int id = 77;
        // One call for each operation that writes to the session file. They are kept as functions
        // so that the loop can require the same code and message of them all; storeObject is among
        // them because it must check before it begins its transaction.
        const QList<std::function<int()>> adds = {
            [&] { return m_db->addClass(0, QStringLiteral("a"), Qt::red, &id); },
            [&] { return m_db->addVariable(0, QStringLiteral("v"), &id); },
            [&] { return m_db->addObject(0, 1, 5, 0, 0, 2, 2, &id); },
            [&] { return m_db->addCube(QStringLiteral("c"), &id); },
            [&] { return m_db->addRegressionValue(1, 1, 0.5f); },
            [&] { return m_db->addAnnotation(1, 0, 0, 1, 1, QStringLiteral("t")); },
            [&] {
                return m_db->storeObject(0, 1, 5, 0, 0, 2, 2, {{1, 0.5f}}, &id);
            },
        };
        for (const auto &add : adds) {
            QCOMPARE(add(), -1);
            QCOMPARE(m_db->errorMessage(), QStringLiteral("-1: No session started"));
        }
        QCOMPARE(id, 77);
        // The refused start must not have created a file either; a file left here would stand in
        // the way of the name later.
        QCOMPARE(QDir(sessionDir()).entryList(QDir::Files), QStringList());

        // Ending without a session writes its row with no session and changes none.
        QCOMPARE(m_db->endSession(5), 0);
        // One row in all: the refused start and the refused adds logged nothing.
        QCOMPARE(rows(mainFile(), "SELECT message, ifnull(session, 'NULL') FROM log"),
                 QStringList{"session ended|NULL"});
    }

    void startingCreatesTheSessionFile()
    {
        signedIn();
        bool isFree = false;
        // The return value just says whether the query worked; the answer is in the output, which
        // is true when the name is free. That is the reverse of what the method's name suggests.
        QCOMPARE(m_db->sessionExists(QStringLiteral("run1"), &isFree), 0);
        QVERIFY(isFree);
        QCOMPARE(
            m_db->startSession(QStringLiteral("run1"), QStringLiteral("/p.vexa"), QStringLiteral("Classification")), 0);
        QCOMPARE(m_db->sessionName(), QStringLiteral("run1"));
        QCOMPARE(m_db->sessionFilePath(), QFileInfo(sessionFile("run1")).absoluteFilePath());
        QString tables;
        QVERIFY(vexaRunSqlite3(sessionFile("run1"), QStringLiteral(".tables"), &tables));
        QCOMPARE(words(tables), (QStringList{"annotations", "classes", "cubes", "objects", "regression", "variables"}));
        // The end stays NULL from the start until endSession() fills it in, so a running or
        // interrupted session can be told from a finished one.
        QCOMPARE(rows(mainFile(), "SELECT id, name, user, project, type, ifnull(end, 'NULL') FROM sessions"),
                 QStringList{"1|run1|1|/p.vexa|Classification|NULL"});
        QCOMPARE(m_db->sessionExists(QStringLiteral("run1"), &isFree), 0);
        QVERIFY(!isFree);
        QCOMPARE(m_db->endSession(0), 0);

        // The row's unique name refuses a second start; the first file is left as it was.
        const QByteArray digest = fileDigest(sessionFile("run1"));
        // The digest is taken after endSession(), when the write-ahead log has been merged into
        // the file; taken earlier, it could change without a new write. The refused start must
        // also leave no session active, hence the id of -1.
        QCOMPARE(
            m_db->startSession(QStringLiteral("run1"), QStringLiteral("/p.vexa"), QStringLiteral("Classification")),
            -1);
        QCOMPARE(m_db->errorMessage(), QStringLiteral("-1: Database error: UNIQUE constraint failed: sessions.name"));
        QCOMPARE(m_db->sessionId(), -1);
        QCOMPARE(fileDigest(sessionFile("run1")), digest);
    }

    // A main file that does not know the session, but a file of that name with captured objects lies in the
    // session folder.
    void anExistingSessionFileIsNeverReused()
    {
        signedIn();
        QCOMPARE(m_db->startSession(QStringLiteral("run1"), QStringLiteral("/p.vexa"), QStringLiteral("Regression")),
                 0);
        // This object is what makes the file worth keeping. A left-over session file without
        // objects is replaced, as the next test shows. Class 1 was never added, yet the insert
        // succeeds.
        QCOMPARE(m_db->addObject(0, 1, 1, 0, 0, 1, 1, nullptr), 0);
        QCOMPARE(m_db->endSession(3), 0);
        const QByteArray digest = fileDigest(sessionFile("run1"));

        // Reset before the new store is built: make_unique constructs the new object before the
        // assignment destroys the old one, so two stores would share the connection name "main"
        // for a moment.
        m_db.reset();
        m_db = std::make_unique<VexaDatabaseSQLite>(QStringLiteral("main"), &m_cipher);
        m_db->setDatabaseName(m_dir->filePath(QStringLiteral("other.db")), sessionDir());
        signedIn();
        // As the session panel starts: inside a main-file transaction, rolled back on failure.
        QCOMPARE(m_db->beginTransaction(false), 0);
        QCOMPARE(m_db->startSession(QStringLiteral("run1"), QStringLiteral("/p.vexa"), QStringLiteral("Regression")),
                 -1);
        // The code stands in the text twice here, while a failure of the sessions insert itself,
        // as in the test above, shows it once. Code that compares messages has to expect both
        // forms.
        QCOMPARE(m_db->errorMessage(), QStringLiteral("-1: -1: Database file already exists"));
        QCOMPARE(m_db->sessionId(), -1);
        QCOMPARE(m_db->sessionName(), QString());
        QCOMPARE(m_db->rollbackTransaction(), 0);
        QCOMPARE(rows(m_dir->filePath("other.db"), "SELECT COUNT(*) FROM sessions"), QStringList{"0"});
        // The rollback takes away only what this start made: the other file stays as it was.
        QCOMPARE(fileDigest(sessionFile("run1")), digest);
    }

    // The program dies inside the start's transaction: the row goes with the transaction, the file stays. The
    // name is free by the rows, and the next start replaces the stale file.
    void aStaleFileOfACrashedStartIsReplaced()
    {
        signedIn();
        QCOMPARE(m_db->beginTransaction(false), 0);
        QCOMPARE(m_db->startSession(QStringLiteral("run1"), QStringLiteral("/p.vexa"), QStringLiteral("Regression")),
                 0);
        QCOMPARE(m_db->addClass(0, QStringLiteral("old"), Qt::red, nullptr), 0);
        // Destroying the store with the transaction open stands for the crash. SQLite discards
        // uncommitted work when the connection closes, so the session row is gone, while the user,
        // added before the transaction, is still there.
        m_db.reset();
        QVERIFY(QFile::exists(sessionFile("run1")));

        m_db = std::make_unique<VexaDatabaseSQLite>(QStringLiteral("main"), &m_cipher);
        m_db->setDatabaseName(mainFile(), sessionDir());
        QCOMPARE(m_db->open(), 0);
        QCOMPARE(m_db->signIn(QStringLiteral("ada"), QStringLiteral("pw")), 0);
        bool isFree = false;
        QCOMPARE(m_db->sessionExists(QStringLiteral("run1"), &isFree), 0);
        QVERIFY(isFree);
        QVERIFY2(m_db->startSession(QStringLiteral("run1"), QStringLiteral("/p.vexa"), QStringLiteral("Regression")) ==
                     0,
                 qPrintable(m_db->errorMessage()));
        // Index 0 was taken by "old" in the stale file and is unique, so this insert would be
        // refused if that file had been opened again instead of replaced.
        QCOMPARE(m_db->addClass(0, QStringLiteral("new"), Qt::red, nullptr), 0);
        QCOMPARE(m_db->endSession(0), 0);
        QCOMPARE(rows(sessionFile("run1"), "SELECT name FROM classes"), QStringList{"new"});

        // A stale file that is not a session database is never taken for one.
        QFile junk(sessionFile("junk"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a database, but someone's file");
        junk.close();
        QCOMPARE(m_db->startSession(QStringLiteral("junk"), QStringLiteral("/p.vexa"), QStringLiteral("Regression")),
                 -1);
        QCOMPARE(m_db->errorMessage(), QStringLiteral("-1: -1: Database file already exists"));
        QCOMPARE(fileDigest(sessionFile("junk")),
                 QCryptographicHash::hash("not a database, but someone's file", QCryptographicHash::Sha256));
    }

    void sessionNamesMustBePlainFileNames_data()
    {
        QTest::addColumn<QString>("name");
        // Each name would lead somewhere unwanted if ".db" were simply added. "../escape" ends up
        // beside the main file, "a/b" needs a subfolder, and a backslash separates folders on
        // Windows. The empty name would become ".db", a hidden file on Unix.
        QTest::newRow("slash") << "../escape";
        QTest::newRow("inner slash") << "a/b";
        QTest::newRow("backslash") << "a\\b";
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("empty") << "";
    }

    void sessionNamesMustBePlainFileNames()
    {
        QFETCH(QString, name);
        signedIn();
        QCOMPARE(m_db->startSession(name, QStringLiteral("/p.vexa"), QStringLiteral("Classification")), -1);
        QVERIFY2(m_db->errorMessage().startsWith(QStringLiteral("-1: -1: Invalid session name")),
                 qPrintable(m_db->errorMessage()));
        QCOMPARE(m_db->sessionId(), -1);
        // Looks at the parent folder as well, where "../escape" would have landed. The listing of
        // the session folder includes hidden files, since names that begin with a dot would not
        // show up otherwise.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{"vexa.db"});
        QCOMPARE(QDir(sessionDir()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(rows(mainFile(), "SELECT COUNT(*) FROM sessions"), QStringList{"0"});
    }

    void sessionRoundTrip()
    {
        signedIn();
        // The start and the class and variable rows are enclosed in one transaction on the main
        // file. It covers the session row but not the session file, which has its own connection.
        QCOMPARE(m_db->beginTransaction(false), 0);
        QCOMPARE(
            m_db->startSession(QStringLiteral("run2"), QStringLiteral("/data/p.vexa"), QStringLiteral("Regression")),
            0);
        int classA = -1, classB = -1, varA = -1, varB = -1;
        QCOMPARE(m_db->addClass(0, QStringLiteral("good"), QColor(0x33, 0x66, 0x99), &classA), 0);
        QCOMPARE(m_db->addClass(1, QStringLiteral("bad"), QColor(255, 0, 0, 128), &classB), 0);
        QCOMPARE(m_db->addVariable(0, QStringLiteral("sugar"), &varA), 0);
        QCOMPARE(m_db->addVariable(1, QStringLiteral("water"), &varB), 0);
        // Ids count separately in each table, so the first class and the first variable both get
        // 1.
        QCOMPARE((QList<int>{classA, classB, varA, varB}), (QList<int>{1, 2, 1, 2}));
        QCOMPARE(m_db->commitTransaction(), 0);

        const float value = 0.1f;
        int objectId = -1;
        for (int i = 0; i < 3; ++i) {
            // For i = 1 this stores class 2, size 11, x 1, y 2, width 3 and height 4, the second
            // row compared below. The object and its two values go in as one unit, and objectId is
            // the row id, one more than the index.
            QCOMPARE(m_db->storeObject(i, i == 1 ? classB : classA, 10 + i, i, 2 * i, 3, 4,
                                       {{varA, value * float(i)}, {varB, -1e-7f}}, &objectId),
                     0);
            QCOMPARE(objectId, i + 1);
        }
        int cube = -1;
        QCOMPARE(m_db->addCube(QStringLiteral("run2_annotated_cube_0"), &cube), 0);
        QCOMPARE(m_db->addAnnotation(cube, 1, 2, 30, 40, QStringLiteral("scratch; \"deep\"")), 0);
        QCOMPARE(m_db->log(QStringLiteral("session paused")), 0);
        QCOMPARE(m_db->endSession(123), 0);
        QCOMPARE(m_db->sessionId(), -1);
        // Ending must also remove the session connection; the file can then be read as a single
        // file, and the next session can use the same connection name.
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("main:session")));
        QCOMPARE(m_db->addObject(9, classA, 1, 0, 0, 1, 1, nullptr), -1);
        QCOMPARE(m_db->errorMessage(), QStringLiteral("-1: No session started"));

        // The session file keeps its write-ahead log mode; closed, it is one file again.
        QCOMPARE(QDir(sessionDir()).entryList(QDir::Files | QDir::Hidden), QStringList{"run2.db"});
        QCOMPARE(rows(sessionFile("run2"), "PRAGMA journal_mode"), QStringList{"wal"});
        QCOMPARE(rows(mainFile(), "PRAGMA journal_mode"), QStringList{"delete"});
        QCOMPARE(rows(mainFile(), "SELECT name, frames, end IS NOT NULL, start <= end FROM sessions"),
                 QStringList{"run2|123|1|1"});
        // The sign-in came before the session and has no session id. The "session ended" row still
        // has one, so it must be written before the store forgets the session.
        QCOMPARE(rows(mainFile(), "SELECT message, user, ifnull(session, 'NULL') FROM log ORDER BY id"),
                 (QStringList{"signed in|1|NULL", "session started|1|1", "session paused|1|1", "session ended|1|1"}));
        const QString file = sessionFile("run2");
        // Colours are stored as unsigned 32-bit ARGB numbers: 0xFF336699 is 4281558681 and
        // 0x80FF0000, the half-transparent red, is 2164195328. Both exceed a signed int, which
        // would turn them negative.
        QCOMPARE(rows(file, "SELECT id, `index`, name, color FROM classes ORDER BY id"),
                 (QStringList{"1|0|good|4281558681", "2|1|bad|2164195328"}));
        QCOMPARE(rows(file, "SELECT `index`, class, size, x, y, width, height FROM objects ORDER BY id"),
                 (QStringList{"0|1|10|0|0|3|4", "1|2|11|1|2|3|4", "2|1|12|2|4|3|4"}));
        // Three objects with two values each give 6 rows for 3 distinct objects.
        QCOMPARE(rows(file, "SELECT COUNT(*), COUNT(DISTINCT object) FROM regression"), QStringList{"6|3"});
        QCOMPARE(rows(file, "SELECT text FROM annotations WHERE cube = 1"), QStringList{"scratch; \"deep\""});
        // The values are the 32-bit floats that were given.
        QSqlDatabase check = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        // A separate connection reads the values as doubles, since sqlite3 would print them as
        // text and could round them.
        check.setDatabaseName(file);
        QVERIFY(check.open());
        {
            // The query lives in its own block so that it is destroyed before the connection is
            // removed; Qt warns about a connection that is still in use.
            QSqlQuery q(check);
            QVERIFY(q.exec("SELECT object, variable, value FROM regression ORDER BY id"));
            int n = 0;
            while (q.next()) {
                const int object = q.value(0).toInt();
                // Object ids start at 1 and the loop index at 0, hence the minus one: object 3 has
                // 0.1f * 2 for the first variable. The second variable has the same tiny negative
                // value for all three.
                const float expected = q.value(1).toInt() == varA ? value * float(object - 1) : -1e-7f;
                QCOMPARE(float(q.value(2).toDouble()), expected);
                ++n;
            }
            // Without this count the test would also pass if the query returned no rows, as the
            // loop body would never run.
            QCOMPARE(n, 6);
        }
        // The handle must let go of the connection before removeDatabase() is called, for the same
        // reason as the query above.
        check = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
    }

    void sessionsKeepTheirRowsApart()
    {
        signedIn();
        QCOMPARE(m_db->startSession(QStringLiteral("a"), QStringLiteral("/p.vexa"), QStringLiteral("Classification")),
                 0);
        QCOMPARE(m_db->addClass(0, QStringLiteral("x"), Qt::green, nullptr), 0);
        QCOMPARE(m_db->endSession(1), 0);
        QCOMPARE(m_db->startSession(QStringLiteral("b"), QStringLiteral("/p.vexa"), QStringLiteral("Classification")),
                 0);
        int id = -1;
        // Index 0 and name "x" are both unique within a file and were used in session a. That the
        // insert works and gets id 1 shows that uniqueness and ids belong to the single session
        // file.
        QCOMPARE(m_db->addClass(0, QStringLiteral("x"), Qt::green, &id), 0);
        QCOMPARE(id, 1);
        QCOMPARE(m_db->endSession(1), 0);
        QCOMPARE(rows(sessionFile("a"), "SELECT COUNT(*) FROM classes"), QStringList{"1"});
        QCOMPARE(rows(sessionFile("b"), "SELECT COUNT(*) FROM classes"), QStringList{"1"});
    }

    void uniqueColumnsOfTheSessionFile()
    {
        signedIn();
        QCOMPARE(m_db->startSession(QStringLiteral("u"), QStringLiteral("/p.vexa"), QStringLiteral("Regression")), 0);
        int c = -1, v = -1, o = -1;
        QCOMPARE(m_db->addClass(0, QStringLiteral("a"), Qt::red, &c), 0);
        // Index and name are unique each on its own, not as a pair, so the test repeats one while
        // changing the other.
        QCOMPARE(m_db->addClass(0, QStringLiteral("b"), Qt::red, nullptr), -1);
        QCOMPARE(m_db->errorMessage(), QStringLiteral("-1: Database error: UNIQUE constraint failed: classes.index"));
        QCOMPARE(m_db->addClass(1, QStringLiteral("a"), Qt::red, nullptr), -1);
        QCOMPARE(m_db->errorMessage(), QStringLiteral("-1: Database error: UNIQUE constraint failed: classes.name"));
        QCOMPARE(m_db->addVariable(0, QStringLiteral("v"), &v), 0);
        QCOMPARE(m_db->addVariable(0, QStringLiteral("w"), nullptr), -1);
        QCOMPARE(m_db->addVariable(1, QStringLiteral("v"), nullptr), -1);
        QCOMPARE(m_db->addObject(0, c, 1, 0, 0, 1, 1, &o), 0);
        QCOMPARE(m_db->addObject(0, c, 1, 0, 0, 1, 1, nullptr), -1);
        QCOMPARE(m_db->addCube(QStringLiteral("k"), nullptr), 0);
        QCOMPARE(m_db->addCube(QStringLiteral("k"), nullptr), -1);
        // Unlike on the server, a second value of one object and variable is kept.
        QCOMPARE(m_db->addRegressionValue(o, v, 1.f), 0);
        QCOMPARE(m_db->addRegressionValue(o, v, 2.f), 0);
        QCOMPARE(rows(sessionFile("u"), "SELECT COUNT(*) FROM regression"), QStringList{"2"});
    }

    void aFailedObjectLeavesNothingBehind()
    {
        signedIn();
        QCOMPARE(m_db->startSession(QStringLiteral("f"), QStringLiteral("/p.vexa"), QStringLiteral("Regression")), 0);
        int c = -1, v = -1, id = -1;
        QCOMPARE(m_db->addClass(0, QStringLiteral("a"), Qt::red, &c), 0);
        QCOMPARE(m_db->addVariable(0, QStringLiteral("v"), &v), 0);
        QCOMPARE(m_db->storeObject(0, c, 1, 0, 0, 1, 1, {{v, 1.f}}, &id), 0);
        // The second value cannot be stored (a NaN is NULL to SQLite): the object and its first value go too.
        id = -5;
        // The NaN is placed second so that the object and one value have already been inserted
        // when the failure comes. Undoing them needs a transaction around the whole call. The id
        // must not be handed out for an object that no longer exists.
        QCOMPARE(m_db->storeObject(1, c, 1, 0, 0, 1, 1, {{v, 2.f}, {v, std::nanf("")}}, &id), -1);
        QCOMPARE(m_db->errorMessage(),
                 QStringLiteral("-1: Database error: NOT NULL constraint failed: regression.value"));
        QCOMPARE(id, -5);
        // A duplicate index fails at the object itself.
        QCOMPARE(m_db->storeObject(0, c, 1, 0, 0, 1, 1, {{v, 3.f}}, &id), -1);
        // Index 1 is used again, and its uniqueness would refuse this call if the failed object
        // had remained. The values 1.0 and 4.0 below confirm that neither 2.0 nor 3.0 survived.
        QCOMPARE(m_db->storeObject(1, c, 1, 0, 0, 1, 1, {{v, 4.f}}, &id), 0);
        const QString file = sessionFile("f");
        QCOMPARE(rows(file, "SELECT `index` FROM objects ORDER BY id"), (QStringList{"0", "1"}));
        QCOMPARE(rows(file, "SELECT value FROM regression ORDER BY id"), (QStringList{"1.0", "4.0"}));
        // Tells which file the last successful begin was for, not whether a transaction is open:
        // storeObject has finished its own by now.
        QVERIFY(m_db->transactionOnSessionFile());
    }

    void commitOnTheSessionFileLeavesTheMainTransactionOpen()
    {
        signedIn();
        QCOMPARE(m_db->beginTransaction(false), 0);
        QVERIFY(!m_db->transactionOnSessionFile());
        QCOMPARE(m_db->startSession(QStringLiteral("t"), QStringLiteral("/p.vexa"), QStringLiteral("Classification")),
                 0);
        int c = -1;
        QCOMPARE(m_db->addClass(0, QStringLiteral("a"), Qt::red, &c), 0);
        // Now both files have an open transaction, each on its own connection. The store remembers
        // the one begun last, and commitTransaction(), which takes no argument, acts on that one.
        QCOMPARE(m_db->beginTransaction(true), 0);
        QVERIFY(m_db->transactionOnSessionFile());
        QCOMPARE(m_db->addObject(0, c, 1, 0, 0, 1, 1, nullptr), 0);
        QCOMPARE(m_db->commitTransaction(), 0);
        QCOMPARE(rows(sessionFile("t"), "SELECT COUNT(*) FROM objects"), QStringList{"1"});
        // Outside readers do not see the session row yet: its transaction is still open.
        QCOMPARE(rows(mainFile(), "SELECT COUNT(*) FROM sessions"), QStringList{"0"});
        // A begin that fails keeps the remembered connection.
        QCOMPARE(m_db->beginTransaction(false), -1);
        // SQLite does not nest transactions, so the begin on the main file failed. Had it switched
        // the remembered connection all the same, the next commit or rollback would have gone to
        // the wrong file.
        QVERIFY(m_db->transactionOnSessionFile());
    }

    // The panel brackets a start and its classes in one main-file transaction; rolling it back removes the
    // session row, so the file that start made goes too and the name can be used again.
    void rollingBackAStartRemovesItsFile()
    {
        signedIn();
        QCOMPARE(m_db->beginTransaction(false), 0);
        QCOMPARE(m_db->startSession(QStringLiteral("r"), QStringLiteral("/p.vexa"), QStringLiteral("Classification")),
                 0);
        QCOMPARE(m_db->addClass(0, QStringLiteral("a"), Qt::red, nullptr), 0);
        QVERIFY(QFile::exists(sessionFile("r")));
        // This one call has to close the session connection, delete the file the start made and
        // forget the session, besides undoing the row. The empty listing shows that the
        // write-ahead log's side files are gone too.
        QCOMPARE(m_db->rollbackTransaction(), 0);
        QCOMPARE(m_db->sessionId(), -1);
        QCOMPARE(QDir(sessionDir()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("main:session")));
        bool isFree = false;
        QCOMPARE(m_db->sessionExists(QStringLiteral("r"), &isFree), 0);
        QVERIFY(isFree);
        QCOMPARE(m_db->startSession(QStringLiteral("r"), QStringLiteral("/p.vexa"), QStringLiteral("Classification")),
                 0);
        QCOMPARE(m_db->endSession(0), 0);
        // Objects stored outside any transaction are never thrown away with the start.
        QCOMPARE(m_db->beginTransaction(false), 0);
        QCOMPARE(m_db->startSession(QStringLiteral("k"), QStringLiteral("/p.vexa"), QStringLiteral("Classification")),
                 0);
        // An object makes the difference: the rollback still removes the session row and ends the
        // session, but the file stays, as it may hold the only copy of captured data. A class
        // alone, as above, does not keep it.
        QCOMPARE(m_db->addObject(0, 1, 1, 0, 0, 1, 1, nullptr), 0);
        QCOMPARE(m_db->rollbackTransaction(), 0);
        QCOMPARE(m_db->sessionId(), -1);
        QCOMPARE(rows(sessionFile("k"), "SELECT COUNT(*) FROM objects"), QStringList{"1"});
        // Committed starts are not touched by a later rollback of another transaction.
        QCOMPARE(m_db->startSession(QStringLiteral("r2"), QStringLiteral("/p.vexa"), QStringLiteral("Classification")),
                 0);
        // The start of r2 was committed by itself, outside a transaction. This later transaction
        // contains nothing but a log row, so rolling it back must leave the session active and its
        // file in place.
        QCOMPARE(m_db->beginTransaction(false), 0);
        QCOMPARE(m_db->log(QStringLiteral("x")), 0);
        QCOMPARE(m_db->rollbackTransaction(), 0);
        QCOMPARE(m_db->sessionName(), QStringLiteral("r2"));
        QVERIFY(QFile::exists(sessionFile("r2")));
    }

    void aReadBackWithoutRowIsAnError()
    {
        signedIn();
        QCOMPARE(m_db->startSession(QStringLiteral("g"), QStringLiteral("/p.vexa"), QStringLiteral("Classification")),
                 0);
        // The trigger deletes the new row at once, so the insert succeeds but reading its id back
        // finds nothing. It is created over the session connection, which exists only while a
        // session is started.
        execOn(QStringLiteral("main:session"),
               "CREATE TRIGGER vanish AFTER INSERT ON cubes BEGIN DELETE FROM cubes WHERE id = NEW.id; END");
        int id = 42;
        QCOMPARE(m_db->addCube(QStringLiteral("c"), &id), -1);
        // No text follows because SQLite reported no error; the store itself found that the row
        // was missing.
        QCOMPARE(m_db->errorMessage(), QStringLiteral("-1: Database error"));
        QCOMPARE(id, 42);
        // Without an output pointer the id is not needed and the missing row goes unnoticed, so
        // the same trigger does not make this call fail.
        QCOMPARE(m_db->addCube(QStringLiteral("d"), nullptr), 0);
    }

    void aLogRowThatFailsDoesNotFailTheSignIn()
    {
        signedIn();
        execOn(QStringLiteral("main"), QStringLiteral("DROP TABLE log"));
        // The return value and errorCode() differ on purpose here: the sign-in worked and returns
        // 0, while the failed log row is still reported through the code and message. Callers must
        // judge success by the return value.
        QCOMPARE(m_db->signIn(QStringLiteral("ada"), QStringLiteral("pw")), 0);
        QVERIFY(m_db->isSignedIn());
        QCOMPARE(m_db->errorCode(), -1);
        QCOMPARE(m_db->errorMessage(), QStringLiteral("-1: -1: Database error: no such table: log"));
        QCOMPARE(m_db->startSession(QStringLiteral("s"), QStringLiteral("/p.vexa"), QStringLiteral("Classification")),
                 0);
        QCOMPARE(m_db->errorMessage(), QStringLiteral("-1: -1: Database error: no such table: log"));
        // Ending the session and signing out also write log rows; they too must finish their work
        // without the table, or the user could not leave the session.
        QCOMPARE(m_db->endSession(1), 0);
        QCOMPARE(m_db->sessionId(), -1);
        QCOMPARE(m_db->signOut(), 0);
        QVERIFY(!m_db->isSignedIn());
    }
};

// Runs with a QCoreApplication and thus needs no display; QColor works without a GUI application.
// The class is declared in a source file, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(TstSqlite)
#include "tst_sqlite.moc"
