// A live session's objects while the database is away, as the line sees it: objects found in the graphical
// thread's event loop and handed to the session's object queue, while a private MariaDB server on loopback is
// killed and started again, then stopped and started again (2,000 objects, one every 5 ms), or while another
// process holds the SQLite session file's lock for 3 s or 12 s (one object every 2 ms). Counters: objects found, stored
// and dropped (found minus stored minus dropped is what was lost without a word, and must be 0), the red lines shown,
// and the longest time the thread spent in one store and between two objects (the live line's stall). A server that
// goes silent for 5 s or 60 s (paused: nothing answers, nothing is refused) gives the graphical thread's longest lag
// on a 5 ms timer; a session that ends while 10,000 objects are held (server back, lock gone just before) gives the
// time the end takes, the lag after it and what was stored. One iteration each: the figures are those of one
// session, not a rate.
#include <benchmark/benchmark.h>

#include "platform/netkit/VexaPasswordCipher.h"
#include "sessions/VexaDatabaseMySQL.h"
#include "sessions/VexaDatabaseSQLite.h"
#include "sessions/VexaObjectQueue.h"

#include "../tests/sessions/testkit/VexaOracles.h"
#include "../tests/sessions/testkit/VexaTestDatabase.h"
#include "../tests/sessions/testkit/VexaTestMariaDb.h"

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

const QByteArray kKey = QByteArrayLiteral("0123456789abcdefghijklmnopqrstuv");

struct Figures {
    int found = 0;
    qint64 longestStoreNs = 0;
    // Stores that found objects held or left one held: the outages' share of the stall.
    qint64 longestStoreAwayNs = 0;
    qint64 longestGapNs = 0;
    int redLines = 0;
};

// Finds `count` objects, one every `periodMs`, calling `event` with the number found so far after each; then waits for
// the queue to empty (at most a minute) and finishes the session's queue.
Figures runLine(VexaObjectQueue &queue, int classId, int count, int periodMs, const std::function<void(int)> &event)
{
    Figures f;
    QObject::connect(&queue, &VexaObjectQueue::displayError, [&f](const QString &) { ++f.redLines; });
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(periodMs);
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QObject::connect(&tick, &QTimer::timeout, [&]() {
        const qint64 now = clock.nsecsElapsed();
        f.longestGapNs = std::max(f.longestGapNs, now - last);
        const bool heldBefore = queue.pending() > 0;
        VexaQueuedObject o;
        o.index = ++f.found;
        o.classId = classId;
        o.size = 100 + f.found % 50;
        o.x = f.found % 640;
        o.width = o.height = 10;
        queue.store(std::move(o));
        last = clock.nsecsElapsed();
        f.longestStoreNs = std::max(f.longestStoreNs, last - now);
        if (heldBefore || queue.pending() > 0)
            f.longestStoreAwayNs = std::max(f.longestStoreAwayNs, last - now);
        event(f.found);
        if (f.found == count) {
            tick.stop();
            loop.quit();
        }
    });
    tick.start();
    loop.exec();
    QElapsedTimer wait;
    wait.start();
    while (queue.pending() > 0 && wait.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    queue.finish();
    return f;
}

void report(benchmark::State &state, const Figures &f, qint64 stored, qint64 dropped)
{
    state.counters["found"] = f.found;
    state.counters["stored"] = double(stored);
    state.counters["dropped"] = double(dropped);
    state.counters["lost_silently"] = double(f.found - stored - dropped);
    state.counters["red_lines"] = f.redLines;
    state.counters["longest_store_ms"] = double(f.longestStoreNs) / 1e6;
    state.counters["longest_store_away_ms"] = double(f.longestStoreAwayNs) / 1e6;
    state.counters["longest_gap_ms"] = double(f.longestGapNs) / 1e6;
}

bool startSession(VexaDatabase &db, const QString &databaseName, int *classId)
{
    return db.open() == 0 && db.createTables(databaseName) == 0 &&
           db.addUser(QStringLiteral("bench"), QStringLiteral("pw"), QStringLiteral("Operator")) == 0 &&
           db.signIn(QStringLiteral("bench"), QStringLiteral("pw")) == 0 &&
           db.startSession(QStringLiteral("line"), QStringLiteral("/bench.vexa"), QStringLiteral("Classification")) ==
               0 &&
           db.addClass(0, QStringLiteral("object"), QColor(Qt::green), classId) == 0;
}

qint64 droppedOf(VexaObjectQueue &queue, std::function<void()> finish)
{
    // The dropped count is said in the line that ends the outage; read it from there.
    qint64 dropped = 0;
    const auto c = QObject::connect(&queue, &VexaObjectQueue::displayError, [&dropped](const QString &line) {
        const int at = line.indexOf(QLatin1String(" dropped past"));
        if (at > 0)
            dropped += line.left(at).section(QLatin1Char(' '), -1).toLongLong();
    });
    finish();
    QObject::disconnect(c);
    return dropped;
}

void BM_ServerRestartsDuringSession(benchmark::State &state)
{
    const QString missing = VexaTestMariaDb::missingPrograms();
    if (!missing.isEmpty()) {
        state.SkipWithError(qPrintable(QStringLiteral("MariaDB server programs not installed: ") + missing));
        return;
    }
    for (auto _ : state) {
        // The server lives in a thread of its own, so that its restarts (seconds) do not hold up the line.
        std::atomic<int> port{0};
        std::atomic<int> step{0};
        std::atomic<bool> failed{false};
        std::atomic<bool> back{false};
        QString rows;
        const auto waitFor = [&step](int s) {
            while (step < s)
                QThread::msleep(1);
        };
        QThread *control = QThread::create([&]() {
            VexaTestMariaDb server;
            QString error;
            if (!server.start(&error)) {
                failed = true;
                port = -1;
                return;
            }
            port = server.port();
            waitFor(1);
            server.crash();
            QThread::msleep(500);
            failed = failed || !server.restart(&error);
            back = true;
            waitFor(2);
            server.stop();
            QThread::msleep(500);
            failed = failed || !server.restart(&error);
            waitFor(3);
            // Each index once, and no object stored after one found later.
            server.client(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT `index`), (SELECT COUNT(*) FROM objects a "
                                         "JOIN objects b ON a.id < b.id AND a.`index` > b.`index`) FROM objects"),
                          &rows, QStringLiteral("vexa"));
            step = 4;
            waitFor(5);
            server.stop();
        });
        control->start();
        while (port == 0)
            QThread::msleep(10);
        const auto end = [&]() {
            step = 5;
            control->wait();
            delete control;
        };
        if (port < 0) {
            end();
            state.SkipWithError("mariadbd did not start");
            return;
        }
        VexaPasswordCipher cipher(kKey);
        VexaDatabaseMySQL db(QStringLiteral("main"), &cipher);
        db.setConnection(QStringLiteral("127.0.0.1"), port, VexaTestMariaDb::user(),
                         cipher.encryptStringENC(VexaTestMariaDb::password()));
        int classId = -1;
        if (!startSession(db, QStringLiteral("vexa"), &classId)) {
            state.SkipWithError(qPrintable(db.errorMessage()));
            end();
            return;
        }
        VexaObjectQueue queue;
        queue.setDatabase(&db);
        Figures f;
        const qint64 dropped = droppedOf(queue, [&]() {
            // Killed at object 300; stopped once the first outage is over and 1,200 objects have been found.
            f = runLine(queue, classId, 2000, 5, [&](int found) {
                if (found == 300)
                    step = 1;
                else if (step == 1 && found >= 1200 && back && queue.pending() == 0)
                    step = 2;
            });
        });
        db.endSession(f.found);
        if (step < 2) {
            state.SkipWithError("the line ended before the second outage");
            step = 5;
            control->wait();
            delete control;
            return;
        }
        step = 3;
        waitFor(4);
        end();
        const QStringList counts = rows.trimmed().split(QLatin1Char('\t'));
        if (failed || counts.size() != 3) {
            state.SkipWithError(qPrintable(QStringLiteral("the server did not come back: ") + rows));
            return;
        }
        report(state, f, counts.at(1).toLongLong(), dropped);
        state.counters["rows"] = counts.at(0).toDouble();
        state.counters["out_of_order"] = counts.at(2).toDouble();
    }
}
BENCHMARK(BM_ServerRestartsDuringSession)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The argument is how long the other process holds the lock, in milliseconds.
void BM_ForeignLockDuringSession(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        VexaPasswordCipher cipher(kKey);
        VexaDatabaseSQLite db(QStringLiteral("main"), &cipher);
        db.setDatabaseName(dir.filePath(QStringLiteral("vexa.db")), dir.path());
        int classId = -1;
        if (!startSession(db, QString(), &classId)) {
            state.SkipWithError(qPrintable(db.errorMessage()));
            return;
        }
        const QString file = db.sessionFilePath();
        VexaObjectQueue queue;
        queue.setDatabase(&db);
        QProcess lock;
        const QString script = QStringLiteral("import sqlite3, sys, time\n"
                                              "c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=30)\n"
                                              "c.execute('BEGIN EXCLUSIVE')\n"
                                              "time.sleep(float(sys.argv[2]) / 1000)\n"
                                              "c.execute('ROLLBACK')\n");
        // Objects go on for two seconds after the lock ends.
        const int count = 200 + int(state.range(0) / 2) + 1000 + 100;
        Figures f;
        const qint64 dropped = droppedOf(queue, [&]() {
            f = runLine(queue, classId, count, 2, [&](int found) {
                if (found == 200)
                    lock.start(QStringLiteral("/usr/bin/python3"),
                               {QStringLiteral("-c"), script, file, QString::number(state.range(0))});
            });
        });
        lock.waitForFinished(60000);
        qint64 stored = 0;
        {
            QSqlQuery q(QSqlDatabase::database(db.sessionConnectionName(), false));
            if (q.exec(QStringLiteral("SELECT COUNT(DISTINCT `index`) FROM objects")) && q.next())
                stored = q.value(0).toLongLong();
        }
        report(state, f, stored, dropped);
        db.endSession(f.found);
    }
}
BENCHMARK(BM_ForeignLockDuringSession)
    ->Arg(3000)
    ->Arg(12000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The graphical thread's lag: how late a 5 ms timer fires at most while `during` runs and for `forMs` in all.
qint64 longestLagNs(qint64 forMs, const std::function<void(qint64 elapsedMs)> &during)
{
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(5);
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QObject::connect(&tick, &QTimer::timeout, [&]() {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last - 5000000);
        last = now;
        during(clock.elapsed());
        if (clock.elapsed() >= forMs)
            loop.quit();
    });
    tick.start();
    loop.exec();
    return longest;
}

void runEventsFor(qint64 ms)
{
    QEventLoop loop;
    QTimer::singleShot(int(std::max<qint64>(0, ms)), &loop, &QEventLoop::quit);
    loop.exec();
}

QString countOnServer(const VexaTestMariaDb &server)
{
    QString out;
    server.client(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT `index`) FROM objects"), &out,
                  QStringLiteral("vexa"));
    return out.trimmed();
}

// A server that goes silent (paused, as a hung server: nothing answers, nothing is refused) for the argument's
// milliseconds while the line finds an object every 5 ms; the line goes on for 5 s after. A thread of its own
// ends the silence, so that it ends on time whatever the graphical thread does.
void BM_SilentServerDuringSession(benchmark::State &state)
{
    const QString missing = VexaTestMariaDb::missingPrograms();
    if (!missing.isEmpty()) {
        state.SkipWithError(qPrintable(QStringLiteral("MariaDB server programs not installed: ") + missing));
        return;
    }
    const qint64 silenceMs = state.range(0);
    for (auto _ : state) {
        VexaTestMariaDb server;
        QString error;
        if (!server.start(&error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        VexaPasswordCipher cipher(kKey);
        VexaDatabaseMySQL db(QStringLiteral("main"), &cipher);
        db.setConnection(QStringLiteral("127.0.0.1"), server.port(), VexaTestMariaDb::user(),
                         cipher.encryptStringENC(VexaTestMariaDb::password()));
        int classId = -1;
        if (!startSession(db, QStringLiteral("vexa"), &classId)) {
            state.SkipWithError(qPrintable(db.errorMessage()));
            return;
        }
        VexaObjectQueue queue;
        queue.setDatabase(&db);
        int redLines = 0;
        QObject::connect(&queue, &VexaObjectQueue::displayError, [&redLines](const QString &) { ++redLines; });
        int found = 0;
        std::thread silence;
        const qint64 lag = longestLagNs(2000 + silenceMs + 5000, [&](qint64 elapsedMs) {
            if (elapsedMs >= 2000 && !silence.joinable()) {
                server.pause();
                silence = std::thread([&server, silenceMs]() {
                    std::this_thread::sleep_for(std::chrono::milliseconds(silenceMs));
                    server.resume();
                });
            }
            VexaQueuedObject o;
            o.index = ++found;
            o.classId = classId;
            o.size = 100;
            o.width = o.height = 10;
            queue.store(std::move(o));
        });
        silence.join();
        QElapsedTimer wait;
        wait.start();
        while (queue.pending() > 0 && wait.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        queue.finish();
        const QStringList counts = countOnServer(server).split(QLatin1Char('\t'));
        state.counters["found"] = found;
        state.counters["stored"] = counts.value(1).toDouble();
        state.counters["rows"] = counts.value(0).toDouble();
        state.counters["red_lines"] = redLines;
        state.counters["longest_lag_ms"] = double(lag) / 1e6;
    }
}
BENCHMARK(BM_SilentServerDuringSession)
    ->Arg(5000)
    ->Arg(60000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The end of a session while 10,000 objects are held: the server killed while they were found and back just
// before the end (argument 1), or the session file locked by another process until just before it (argument 0).
// Figures: the time the end itself takes, the graphical thread's longest lag in the 12 s after it, and the
// objects stored once the end's bound has passed.
void BM_EndWithHeldObjects(benchmark::State &state)
{
    const bool onServer = state.range(0) == 1;
    if (onServer && !VexaTestMariaDb::missingPrograms().isEmpty()) {
        state.SkipWithError("MariaDB server programs not installed");
        return;
    }
    const int held = VexaObjectQueue::defaultCapacity;
    for (auto _ : state) {
        QTemporaryDir dir;
        VexaTestMariaDb server;
        QString error;
        VexaPasswordCipher cipher(kKey);
        if (onServer && !server.start(&error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        std::unique_ptr<VexaDatabase> db = vexaTestDatabase(cipher, onServer ? server.port() : 0, dir.path());
        int classId = -1;
        if (!startSession(*db, QStringLiteral("vexa"), &classId)) {
            state.SkipWithError(qPrintable(db->errorMessage()));
            return;
        }
        const QString file = onServer ? QString() : static_cast<VexaDatabaseSQLite *>(db.get())->sessionFilePath();
        VexaObjectQueue queue;
        queue.setDatabase(db.get());
        QProcess lock;
        if (onServer) {
            server.crash();
        } else {
            const QString script = QStringLiteral("import sqlite3, sys\n"
                                                  "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                                  "c.execute('BEGIN EXCLUSIVE')\n"
                                                  "print('locked', flush=True)\n"
                                                  "sys.stdin.readline()\n"
                                                  "c.execute('ROLLBACK')\n");
            lock.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, file});
            lock.waitForReadyRead(10000);
        }
        for (int i = 1; i <= held; ++i) {
            VexaQueuedObject o;
            o.index = i;
            o.classId = classId;
            o.size = 100;
            o.width = o.height = 10;
            queue.store(std::move(o));
        }
        // Held for a while, as in an outage of some seconds.
        runEventsFor(3000);
        if (onServer) {
            if (!server.restart(&error)) {
                state.SkipWithError(qPrintable(error));
                return;
            }
        } else {
            lock.write("\n");
            lock.waitForFinished(10000);
        }
        QElapsedTimer end;
        end.start();
        queue.finish();
        const qint64 endNs = end.nsecsElapsed();
        const qint64 lag = longestLagNs(12000, [](qint64) {});
        // What the end stores within its bound.
        runEventsFor(VexaObjectQueue::finalDrainMs + 5000 - end.elapsed());
        qint64 stored = 0;
        if (onServer) {
            stored = countOnServer(server).section(QLatin1Char('\t'), 1, 1).toLongLong();
        } else {
            QString out;
            vexaRunSqlite3(file, QStringLiteral("SELECT COUNT(DISTINCT `index`) FROM objects"), &out);
            stored = out.trimmed().toLongLong();
        }
        state.counters["held"] = held;
        state.counters["end_ms"] = double(endNs) / 1e6;
        state.counters["longest_lag_after_ms"] = double(lag) / 1e6;
        state.counters["stored"] = double(stored);
    }
}
BENCHMARK(BM_EndWithHeldObjects)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The SQL drivers are plug-ins, found through the application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
