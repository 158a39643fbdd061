// Objects stored per second in one live session, each with its regression values in a transaction of its own
// (begin, the object, its id read back, one row per value, commit), as the session panel stores what the live
// loop finds: on SQLite files on disk and on a private MariaDB server on loopback. The argument is the number
// of regression values per object.
#include <benchmark/benchmark.h>

#include "platform/netkit/VexaPasswordCipher.h"
#include "sessions/VexaDatabaseMySQL.h"
#include "sessions/VexaDatabaseSQLite.h"

#include "../tests/sessions/testkit/VexaTestMariaDb.h"

#include <QColor>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

namespace {

const QByteArray kKey = QByteArrayLiteral("0123456789abcdefghijklmnopqrstuv");

// Signs in, starts a regression session with one class and three variables; the ids go to the caller.
bool prepareSession(VexaDatabase &db, const QString &databaseName, int *classId, int variableIds[3])
{
    if (db.open() != 0 || db.createTables(databaseName) != 0 ||
        db.addUser(QStringLiteral("bench"), QStringLiteral("pw"), QStringLiteral("Operator")) != 0 ||
        db.signIn(QStringLiteral("bench"), QStringLiteral("pw")) != 0 ||
        db.startSession(QStringLiteral("bench"), QStringLiteral("/bench.vexa"), QStringLiteral("Regression")) != 0 ||
        db.addClass(0, QStringLiteral("object"), QColor(Qt::green), classId) != 0)
        return false;
    for (int i = 0; i < 3; ++i)
        if (db.addVariable(i, QStringLiteral("v%1").arg(i), &variableIds[i]) != 0)
            return false;
    return true;
}

void storeObjects(benchmark::State &state, VexaDatabase &db, const QString &databaseName)
{
    int classId = -1;
    int variableIds[3] = {-1, -1, -1};
    if (!prepareSession(db, databaseName, &classId, variableIds)) {
        state.SkipWithError(qPrintable(db.errorMessage()));
        return;
    }
    std::vector<std::pair<int, float>> values;
    for (int i = 0; i < state.range(0); ++i)
        values.emplace_back(variableIds[i], 0.5f * float(i));
    int index = 0;
    for (auto _ : state) {
        int id = -1;
        if (db.storeObject(index, classId, 120, index % 640, index / 640, 12, 10, values, &id) != 0) {
            state.SkipWithError(qPrintable(db.errorMessage()));
            break;
        }
        benchmark::DoNotOptimize(id);
        ++index;
    }
    state.SetItemsProcessed(state.iterations());
    db.endSession(index);
}

void BM_StoreObjectSQLite(benchmark::State &state)
{
    QTemporaryDir dir;
    VexaPasswordCipher cipher(kKey);
    VexaDatabaseSQLite db(QStringLiteral("main"), &cipher);
    db.setDatabaseName(dir.filePath(QStringLiteral("vexa.db")), dir.path());
    storeObjects(state, db, QString());
}
BENCHMARK(BM_StoreObjectSQLite)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond)->MinTime(3)->UseRealTime();

void BM_StoreObjectMariaDB(benchmark::State &state)
{
    static std::unique_ptr<VexaTestMariaDb> server;
    static QString startError;
    if (!server && startError.isEmpty()) {
        const QString missing = VexaTestMariaDb::missingPrograms();
        if (!missing.isEmpty()) {
            startError = QStringLiteral("MariaDB server programs not installed: ") + missing;
        } else {
            server = std::make_unique<VexaTestMariaDb>();
            if (!server->start(&startError))
                server.reset();
        }
    }
    if (!server) {
        state.SkipWithError(qPrintable(startError));
        return;
    }
    static int run = 0;
    const QString databaseName = QStringLiteral("bench%1").arg(run++);
    VexaPasswordCipher cipher(kKey);
    VexaDatabaseMySQL db(QStringLiteral("main"), &cipher);
    db.setConnection(QStringLiteral("127.0.0.1"), server->port(), VexaTestMariaDb::user(),
                     cipher.encryptStringENC(VexaTestMariaDb::password()));
    storeObjects(state, db, databaseName);
}
BENCHMARK(BM_StoreObjectMariaDB)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond)->MinTime(3)->UseRealTime();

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
