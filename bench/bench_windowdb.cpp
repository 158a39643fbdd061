// The window's own database actions while a private MariaDB server on loopback is silent for SILENCE_S seconds
// (default 20): paused with SIGSTOP, behind a loopback proxy gone quiet, or behind one that passes a byte a second.
// "direct" runs the action's statements on the calling thread, as the window did; "caller" runs them through the
// database caller, as it does now. Counters: how long the action took and the longest gap of a 5 ms timer of the
// calling thread meanwhile (the window's lag). The session's last attempt at Quit ("quit"): held objects, a log row
// and the end row against a trickling link or a paused server; the time until the queue is gone. One iteration
// each: the figures are those of one action, not a rate.
#include <benchmark/benchmark.h>

#include "platform/netkit/VexaPasswordCipher.h"
#include "sessions/VexaDatabaseCaller.h"
#include "sessions/VexaDatabaseMySQL.h"
#include "sessions/VexaObjectQueue.h"

#include "../tests/sessions/testkit/VexaTestMariaDb.h"
#include "../tests/sessions/testkit/VexaTestProxy.h"

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace {

const QByteArray kKey = QByteArrayLiteral("0123456789abcdefghijklmnopqrstuv");

struct Peer {
    VexaTestMariaDb server;
    VexaTestProxy proxy;
    bool ready = false;
    Peer()
    {
        QString error;
        ready = server.start(&error) && proxy.start(server.port());
        if (!ready)
            qWarning("no server: %s", qPrintable(error));
    }
};

Peer &peer()
{
    static Peer p;
    return p;
}

int silenceMs()
{
    const int s = qEnvironmentVariableIntValue("SILENCE_S");
    return 1000 * (s > 0 ? s : 20);
}

enum Silence { Paused, Quiet, Trickle };

void beginSilence(Silence kind)
{
    if (kind == Paused)
        peer().server.pause();
    else
        peer().proxy.setMode(kind == Quiet ? VexaTestProxy::Quiet : VexaTestProxy::Trickle);
}

void endSilence()
{
    peer().server.resume();
    peer().proxy.setMode(VexaTestProxy::Pass);
}

VexaPasswordCipher &cipher()
{
    static VexaPasswordCipher c(kKey);
    return c;
}

VexaDatabaseMySQL *makeDatabase(const QString &name)
{
    auto *db = new VexaDatabaseMySQL(name, &cipher());
    db->setConnection(QStringLiteral("127.0.0.1"), peer().proxy.port(), VexaTestMariaDb::user(),
                      cipher().encryptStringENC(VexaTestMariaDb::password()));
    return db;
}

int prepare(VexaDatabase &db)
{
    if (db.open() != 0 || db.createTables(QStringLiteral("vexa")) != 0)
        return -1;
    if (db.checkUsers() != 0 && db.addUser(QStringLiteral("ada"), QStringLiteral("pw"), QStringLiteral("Developer")))
        return -1;
    return db.signIn(QStringLiteral("ada"), QStringLiteral("pw"));
}

std::function<int(VexaDatabase &)> action(int which, int run)
{
    const QString name = QStringLiteral("bench_%1_%2_%3").arg(which).arg(run).arg(QDateTime::currentMSecsSinceEpoch());
    switch (which) {
    case 0:
        return [](VexaDatabase &db) { return db.signIn(QStringLiteral("ada"), QStringLiteral("pw")); };
    case 1:
        return [name](VexaDatabase &db) { return db.addUser(name, QStringLiteral("pw"), QStringLiteral("Operator")); };
    default:
        // The session's start: the name check, then its rows in one transaction.
        return [name](VexaDatabase &db) {
            bool isFree = false;
            if (db.sessionExists(name, &isFree) != 0 || db.beginTransaction(false) != 0)
                return -1;
            int id = -1;
            if (db.startSession(name, QStringLiteral("/p.vexa"), QStringLiteral("Classification")) != 0 ||
                db.addClass(0, QStringLiteral("a"), Qt::red, &id) != 0) {
                db.rollbackTransaction();
                return -1;
            }
            return db.commitTransaction();
        };
    }
}

// state.range(0): the action (0 sign-in, 1 add user, 2 session start); range(1): the silence; range(2): 0 direct,
// 1 through the caller.
void BM_WindowAction(benchmark::State &state)
{
    if (!peer().ready) {
        state.SkipWithError("no MariaDB server");
        return;
    }
    const int which = int(state.range(0));
    const Silence silence = Silence(state.range(1));
    const bool throughCaller = state.range(2) == 1;
    static int runs = 0;
    ++runs;
    VexaDatabaseCaller caller;
    const QString name = QStringLiteral("bench%1").arg(runs);
    VexaDatabase *db = throughCaller ? caller.make([name]() { return makeDatabase(name); }) : makeDatabase(name);
    if (VexaDatabaseCaller::call(db, prepare, nullptr, 60000) != 0) {
        state.SkipWithError("no session database");
        caller.destroy(db);
        return;
    }
    const auto statements = action(which, runs);
    for (auto _ : state) {
        beginSilence(silence);
        // The silence ends after its time, whatever the calling thread does meanwhile.
        std::atomic<bool> over{false};
        std::thread ender([&over]() {
            QElapsedTimer t;
            t.start();
            while (!over && t.elapsed() < silenceMs())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            endSilence();
        });
        QElapsedTimer clock;
        qint64 last = 0, longest = 0;
        QTimer tick;
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, [&]() {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        clock.start();
        tick.start();
        // A direct action blocks the thread; the gap it leaves is its whole time.
        const int rc = VexaDatabaseCaller::call(db, statements, nullptr);
        const qint64 took = clock.elapsed();
        QCoreApplication::processEvents();
        longest = std::max(longest, clock.elapsed() - last);
        tick.stop();
        over = true;
        ender.join();
        state.counters["action_ms"] = double(took);
        state.counters["lag_ms"] = double(longest);
        state.counters["failed"] = rc != 0 ? 1 : 0;
    }
    // The next action after the silence puts the connection right before the object goes.
    VexaDatabaseCaller::call(
        db, [](VexaDatabase &d) { return d.checkUsers(); }, nullptr, 60000);
    caller.destroy(db);
}

// state.range(0): 0 one byte a second, 1 server paused. The silence lasts longer than the last attempt's bound.
void BM_QuitWithHeldRows(benchmark::State &state)
{
    if (!peer().ready) {
        state.SkipWithError("no MariaDB server");
        return;
    }
    static int runs = 0;
    ++runs;
    std::unique_ptr<VexaDatabaseMySQL> db(makeDatabase(QStringLiteral("quit%1").arg(runs)));
    const QString session = QStringLiteral("quit_%1_%2").arg(runs).arg(QDateTime::currentMSecsSinceEpoch());
    int classId = -1;
    if (prepare(*db) != 0 || db->startSession(session, QStringLiteral("/p.vexa"), QStringLiteral("Classification")) ||
        db->addClass(0, QStringLiteral("a"), Qt::red, &classId) != 0) {
        state.SkipWithError("no session");
        return;
    }
    for (auto _ : state) {
        auto queue = std::make_unique<VexaObjectQueue>();
        queue->setDatabase(db.get());
        for (int i = 1; i <= 20; ++i) {
            VexaQueuedObject o;
            o.index = i;
            o.classId = classId;
            queue->store(o);
        }
        QElapsedTimer wait;
        wait.start();
        while (queue->pending() > 0 && wait.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        beginSilence(state.range(0) == 0 ? Trickle : Paused);
        for (int i = 21; i <= 40; ++i) {
            VexaQueuedObject o;
            o.index = i;
            o.classId = classId;
            queue->store(o);
        }
        queue->log(QStringLiteral("session paused"));
        QElapsedTimer clock;
        clock.start();
        queue->endSession(1234);
        queue.reset();
        state.counters["quit_ms"] = double(clock.elapsed());
        endSilence();
    }
    QString out;
    peer().server.client(QStringLiteral("SELECT IFNULL(frames, 'NULL') FROM sessions WHERE name = '%1'").arg(session),
                         &out, QStringLiteral("vexa"));
    state.counters["frames_stored"] = out.trimmed() == QLatin1String("1234") ? 1 : 0;
}

} // namespace

// The direct actions hold the thread for the whole silence: two of them tell it.
BENCHMARK(BM_WindowAction)
    ->ArgsProduct({{0, 2}, {Paused, Quiet, Trickle}, {0}})
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WindowAction)
    ->ArgsProduct({{0, 1, 2}, {Paused, Quiet, Trickle}, {1}})
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_QuitWithHeldRows)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
