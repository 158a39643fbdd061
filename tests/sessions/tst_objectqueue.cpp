// The objects of a running session on their way to a database that goes away: a private MariaDB server killed
// and stopped mid-session and started again, and a session file another process holds locked.

#include "platform/netkit/VexaPasswordCipher.h"
#include "sessions/VexaDatabaseMySQL.h"
#include "sessions/VexaDatabaseSQLite.h"
#include "sessions/VexaObjectQueue.h"

#include "sessions/testkit/VexaForeignLock.h"
#include "sessions/testkit/VexaOracles.h"
#include "sessions/testkit/VexaTestMariaDb.h"

#include <QColor>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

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
        const QString missing = VexaTestMariaDb::missingPrograms();
        if (!missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("MariaDB server programs not installed: ") + missing));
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
        QCOMPARE(queue.pending(), 0);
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
        QCOMPARE(queue.pending(), 0);

        // One line as each outage begins, one with the count as it ends; none per object.
        const QStringList errorLines = texts(errors);
        QCOMPARE(errorLines.size(), 2);
        QVERIFY2(errorLines.at(0).startsWith(QStringLiteral("Failed to store object 31: -1: Database error: ")),
                 qPrintable(errorLines.at(0)));
        QVERIFY2(errorLines.at(1).startsWith(QStringLiteral("Failed to store object 71: -1: Database error: ")),
                 qPrintable(errorLines.at(1)));
        const QStringList messageLines = texts(messages);
        QCOMPARE(messageLines.size(), 2);
        for (const QString &line : messageLines)
            QVERIFY2(line.endsWith(QStringLiteral(": 40 held object(s) stored")), qPrintable(line));

        // A failure that would repeat is reported as ever and holds nothing back.
        queue.store(object(5, classId, variableId));
        QCOMPARE(queue.pending(), 0);
        QCOMPARE(errors.size(), 3);
        QVERIFY2(errors.last().at(0).toString().startsWith(QStringLiteral("Failed to insert object: -1: Database "
                                                                          "error: Duplicate entry")),
                 qPrintable(errors.last().at(0).toString()));
        queue.finish();
        QCOMPARE(db.endSession(120), 0);
        // The new connection speaks the character set the first one was given.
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

        VexaForeignLock lock;
        QString error;
        QVERIFY2(lock.lock(m_sqlite->sessionFilePath(), &error), qPrintable(error));
        for (int i = 2; i <= 12; ++i)
            queue.store(object(i, m_classId, -1));
        QCOMPARE(queue.pending(), 5);
        QCOMPARE(queue.dropped(), 6);
        // Retries against the lock add no lines.
        QTest::qWait(400);
        QCOMPARE(queue.pending(), 5);
        QCOMPARE(texts(errors).size(), 1);
        QVERIFY2(texts(errors).at(0).startsWith(
                     QStringLiteral("Failed to store object 2: -1: Database error: database is locked")),
                 qPrintable(texts(errors).at(0)));

        lock.release();
        QTRY_COMPARE_WITH_TIMEOUT(queue.pending(), 0, 20000);
        QCOMPARE(errors.size(), 2);
        QVERIFY2(errors.last().at(0).toString().endsWith(
                     QStringLiteral(": 5 held object(s) stored, 6 dropped past the bound of 5 held objects")),
                 qPrintable(errors.last().at(0).toString()));
        QCOMPARE(messages.size(), 0);
        queue.store(object(13, m_classId, -1));
        QCOMPARE(storedIndices(), (range(1, 6) << QStringLiteral("13")));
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
        {
            VexaForeignLock lock;
            QString error;
            QVERIFY2(lock.lock(m_sqlite->sessionFilePath(), &error), qPrintable(error));
            for (int i = 2; i <= 4; ++i)
                queue.store(object(i, m_classId, -1));
            queue.finish();
        }
        QCOMPARE(queue.pending(), 0);
        QCOMPARE(errors.size(), 2);
        QCOMPARE(errors.last().at(0).toString(),
                 QStringLiteral("The session ended while the database was away: 3 held object(s) not stored, 0 dropped "
                                "past the bound of 10000 held objects, 0 stored"));
        QCOMPARE(storedIndices(), QStringList{"1"});
        queue.store(object(5, m_classId, -1));
        QCOMPARE(storedIndices(), (QStringList{"1", "5"}));

        VexaForeignLock lock;
        QString error;
        QVERIFY2(lock.lock(m_sqlite->sessionFilePath(), &error), qPrintable(error));
        queue.store(object(6, m_classId, -1));
        queue.setDatabase(nullptr);
        QCOMPARE(queue.pending(), 0);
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
