// The window's database statements on a thread of their own: a user's action against a private MariaDB server
// that is paused, behind a loopback proxy gone quiet or passing a byte a second, or against an SQLite file another
// process holds locked, ends within its bound with a message that says the database does not answer, while the
// calling thread keeps serving its timers; the next action after the silence works without the user doing
// anything.

#include "platform/netkit/VexaPasswordCipher.h"
#include "sessions/VexaDatabaseCaller.h"
#include "sessions/VexaDatabaseMySQL.h"
#include "sessions/VexaDatabaseSQLite.h"

#include "sessions/testkit/VexaForeignLock.h"
#include "sessions/testkit/VexaTestMariaDb.h"
#include "sessions/testkit/VexaTestProxy.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <QDir>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <thread>
#include <vector>

namespace {
const QByteArray testKey = QByteArrayLiteral("0123456789abcdefghijklmnopqrstuv");

// The descriptors of this process connected to the loopback port.
QVector<int> socketsTo(int port)
{
    QVector<int> found;
    for (const QString &name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
        const int fd = name.toInt();
        sockaddr_in peer{};
        socklen_t length = sizeof(peer);
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) == 0 && peer.sin_family == AF_INET &&
            ntohs(peer.sin_port) == port)
            found.append(fd);
    }
    return found;
}
} // namespace

class TstDatabaseCaller : public QObject {
    Q_OBJECT

    VexaTestMariaDb m_server;
    VexaTestProxy m_proxy;
    VexaPasswordCipher m_cipher{testKey};

    VexaDatabase *makeFile(VexaDatabaseCaller &caller, const QString &connection, const QString &file)
    {
        VexaPasswordCipher *cipher = &m_cipher;
        return caller.make([=]() -> VexaDatabase * {
            auto *sqlite = new VexaDatabaseSQLite(connection, cipher);
            sqlite->setDatabaseName(file, QFileInfo(file).path());
            return sqlite;
        });
    }

    VexaDatabase *makeServer(VexaDatabaseCaller &caller, int port, QString *error = nullptr)
    {
        VexaPasswordCipher *cipher = &m_cipher;
        return caller.make(
            [=]() -> VexaDatabase * {
                auto *server =
                    new VexaDatabaseMySQL(VexaDatabaseCaller::uniqueConnectionName(QStringLiteral("main")), cipher);
                server->setConnection(QStringLiteral("127.0.0.1"), port, VexaTestMariaDb::user(),
                                      cipher->encryptStringENC(VexaTestMariaDb::password()));
                return server;
            },
            error);
    }

private slots:
    void initTestCase()
    {
        if (!VexaTestMariaDb::missingPrograms().isEmpty())
            return;
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        QVERIFY(m_proxy.start(m_server.port()));
    }

    void cleanupTestCase()
    {
        m_proxy.stop();
        m_server.stop();
    }

    // The client library closes its socket when it finds the connection gone; the number is then free for any
    // file or socket the program opens, which cutting the waits short later must leave alone.
    void cuttingWaitsAfterALostConnectionLeavesAReusedNumberAlone()
    {
        if (!VexaTestMariaDb::missingPrograms().isEmpty())
            QSKIP("MariaDB server programs not installed");
        VexaDatabaseMySQL db(QStringLiteral("lost socket"), &m_cipher);
        db.setConnection(QStringLiteral("127.0.0.1"), m_server.port(), VexaTestMariaDb::user(),
                         m_cipher.encryptStringENC(VexaTestMariaDb::password()));
        QCOMPARE(db.open(), 0);
        const QVector<int> before = socketsTo(m_server.port());
        QVERIFY(!before.isEmpty());
        db.abortWaits();
        QVERIFY(db.checkUsers() != 0);
        QVector<int> freed;
        for (const int fd : before)
            if (::fcntl(fd, F_GETFD) == -1)
                freed.append(fd);
        QVERIFY(!freed.isEmpty());

        std::vector<std::array<int, 2>> pairs(16);
        bool reused = false;
        for (auto &pair : pairs) {
            QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair.data()), 0);
            reused = reused || freed.contains(pair[0]) || freed.contains(pair[1]);
        }
        QVERIFY(reused);
        db.abortWaits();
        for (const auto &pair : pairs) {
            QCOMPARE(::send(pair[0], "x", 1, MSG_NOSIGNAL), ssize_t(1));
            QCOMPARE(::send(pair[1], "y", 1, MSG_NOSIGNAL), ssize_t(1));
            ::close(pair[0]);
            ::close(pair[1]);
        }
    }

    // A statement that comes back within the grace after its waits were cut short: its result counts.
    void anAnswerWithinTheGraceIsTheResult_data()
    {
        QTest::addColumn<int>("rc");
        QTest::addColumn<QString>("message");
        QTest::newRow("success") << 0 << QString();
        QTest::newRow("failure") << -1 << QStringLiteral("-1: The database server does not answer (waited 1 s)");
    }

    void anAnswerWithinTheGraceIsTheResult()
    {
        QFETCH(int, rc);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("vexa.db"));
        VexaDatabaseCaller caller;
        VexaDatabase *db = makeFile(caller, QStringLiteral("grace"), file);
        QString error = QStringLiteral("not set");
        const int waitMs = 1000;
        QCOMPARE(VexaDatabaseCaller::call(
                     db,
                     [rc](VexaDatabase &) {
                         QThread::msleep(waitMs + VexaDatabaseCaller::abortGraceMs / 4);
                         return rc;
                     },
                     &error, waitMs),
                 rc);
        QCOMPARE(error, message);
        caller.destroy(db);
    }

    // Destroying is done while the window is taken down: it serves no events, and the thread deletes the object
    // even while a statement still holds it.
    void destroyingRunsNoEventLoop()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("vexa.db"));
        std::atomic<bool> gone{false};
        bool served = false;
        {
            VexaDatabaseCaller caller;
            VexaDatabase *db = makeFile(caller, QStringLiteral("destroyed"), file);
            connect(
                db, &QObject::destroyed, db, [&gone]() { gone = true; }, Qt::DirectConnection);
            VexaDatabaseCaller::post(db, [](VexaDatabase &) {
                QThread::msleep(300);
                return 0;
            });
            QTimer::singleShot(0, this, [&served]() { served = true; });
            caller.destroy(db);
            QVERIFY(!served);
            QVERIFY(!gone);
        }
        QVERIFY(gone);
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("destroyed")));
        QTRY_VERIFY(served);
    }

    // An opening that a host which does not answer holds cannot be cut short: the database given up on still
    // holds the thread when the next one is made, and is deleted there only after that.
    void aHeldThreadHoldsNoMakeLong()
    {
        if (!VexaTestMariaDb::missingPrograms().isEmpty())
            QSKIP("MariaDB server programs not installed");
        VexaDatabaseCaller caller;
        VexaDatabase *lost = makeServer(caller, m_proxy.port());
        std::atomic<bool> lostGone{false};
        connect(
            lost, &QObject::destroyed, lost, [&lostGone]() { lostGone = true; }, Qt::DirectConnection);
        m_proxy.setMode(VexaTestProxy::Quiet);
        QString error;
        QCOMPARE(VexaDatabaseCaller::call(
                     lost, [](VexaDatabase &d) { return d.open(); }, &error),
                 -1);
        caller.destroy(lost);

        // The host answers again after the next make gave up and while the one after that waits, so that this
        // one is made before the lost one's deletion comes up on the thread.
        std::thread answerAgain([this]() {
            QThread::msleep(8000);
            m_proxy.setMode(VexaTestProxy::Pass);
        });
        QElapsedTimer clock;
        clock.start();
        VexaDatabase *next = makeServer(caller, m_server.port(), &error);
        const qint64 took = clock.elapsed();
        const bool madeInTime = next == nullptr;
        const QString makeError = error;
        for (int attempt = 0; attempt < 6 && !next; ++attempt)
            next = makeServer(caller, m_server.port());
        answerAgain.join();
        QVERIFY2(madeInTime, qPrintable(QString::number(took)));
        QCOMPARE(makeError, QStringLiteral("-1: The database server does not answer (waited 4 s)"));
        QVERIFY(next);
        QTRY_VERIFY_WITH_TIMEOUT(lostGone, 30000);
        const int rc = VexaDatabaseCaller::call(
            next, [](VexaDatabase &d) { return d.open() != 0 ? -1 : d.createTables(QStringLiteral("vexa")); }, &error);
        QVERIFY2(rc == 0, qPrintable(error));
        caller.destroy(next);
    }

    void aSilentDatabaseHoldsNoActionLong_data()
    {
        QTest::addColumn<QString>("silence");
        for (const char *silence : {"server paused", "proxy gone quiet", "one byte a second", "file locked"})
            QTest::newRow(silence) << QString::fromLatin1(silence);
    }

    void aSilentDatabaseHoldsNoActionLong()
    {
        QFETCH(QString, silence);
        const bool sqlite = silence == QLatin1String("file locked");
        if (!sqlite && !VexaTestMariaDb::missingPrograms().isEmpty())
            QSKIP("MariaDB server programs not installed");
        QTemporaryDir dir;
        const QString mainFile = dir.filePath(QStringLiteral("vexa.db"));
        VexaDatabaseCaller caller;
        VexaPasswordCipher *cipher = &m_cipher;
        const int port = m_proxy.port();
        VexaDatabase *db = caller.make([=]() -> VexaDatabase * {
            if (sqlite) {
                auto *file = new VexaDatabaseSQLite(QStringLiteral("main"), cipher);
                file->setDatabaseName(mainFile, QFileInfo(mainFile).path());
                return file;
            }
            auto *server = new VexaDatabaseMySQL(QStringLiteral("main"), cipher);
            server->setConnection(QStringLiteral("127.0.0.1"), port, VexaTestMariaDb::user(),
                                  cipher->encryptStringENC(VexaTestMariaDb::password()));
            return server;
        });
        QVERIFY(db->thread() != QThread::currentThread());
        QString error;
        const int ready = VexaDatabaseCaller::call(
            db,
            [sqlite](VexaDatabase &d) {
                if (d.open() != 0 || d.createTables(sqlite ? QString() : QStringLiteral("vexa")) != 0)
                    return -1;
                if (d.checkUsers() != 0 &&
                    d.addUser(QStringLiteral("ada"), QStringLiteral("pw"), QStringLiteral("Developer")) != 0)
                    return -1;
                return d.signIn(QStringLiteral("ada"), QStringLiteral("pw"));
            },
            &error, 60000);
        QVERIFY2(ready == 0, qPrintable(error));

        VexaForeignLock lock;
        if (sqlite)
            QVERIFY2(lock.lock(mainFile, &error), qPrintable(error));
        else if (silence == QLatin1String("server paused"))
            m_server.pause();
        else
            m_proxy.setMode(silence == QLatin1String("proxy gone quiet") ? VexaTestProxy::Quiet
                                                                         : VexaTestProxy::Trickle);
        // The calling thread's timer goes on while the action waits.
        QElapsedTimer clock;
        qint64 last = -1, longestGap = 0;
        QTimer tick;
        tick.setInterval(5);
        connect(&tick, &QTimer::timeout, this, [&]() {
            const qint64 now = clock.elapsed();
            if (last >= 0)
                longestGap = std::max(longestGap, now - last);
            last = now;
        });
        clock.start();
        tick.start();
        const int rc = VexaDatabaseCaller::call(
            db,
            [](VexaDatabase &d) {
                return d.addUser(QStringLiteral("bob"), QStringLiteral("pw"), QStringLiteral("Operator"));
            },
            &error);
        const qint64 took = clock.elapsed();
        tick.stop();
        if (sqlite)
            lock.release();
        else if (silence == QLatin1String("server paused"))
            m_server.resume();
        else
            m_proxy.setMode(VexaTestProxy::Pass);

        QCOMPARE(rc, -1);
        QCOMPARE(error, QStringLiteral("-1: The database server does not answer (waited 4 s)"));
        QVERIFY2(took < 10000, qPrintable(QString::number(took)));
        QVERIFY2(longestGap < 1000, qPrintable(QString::number(longestGap)));
        QVERIFY(db->isSignedIn());

        // The next action works again, its statement run once more on a new connection where the old one was
        // cut (the locked file's writer may still be finishing its wait).
        QTRY_VERIFY_WITH_TIMEOUT(
            VexaDatabaseCaller::call(
                db, [](VexaDatabase &d) { return d.signIn(QStringLiteral("ada"), QStringLiteral("pw")); }, &error,
                30000) == 0,
            30000);
        caller.destroy(db);
    }
};

QTEST_GUILESS_MAIN(TstDatabaseCaller)
#include "tst_databasecaller.moc"
