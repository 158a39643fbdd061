#include "sessions/VexaDatabaseSQLite.h"

#include "platform/VexaPlainName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace {
// How long a statement on the session file waits for another process's lock: objects briefly (see
// createSessionDatabase), the rare other writes as long as the driver's default always let them.
const int busyTimeoutMs = 20;
const int patientBusyTimeoutMs = 5000;
const QString sessionSuffix = QStringLiteral(":session");
const QString staleSuffix = QStringLiteral(":stale");
const QString objectReadBack = QStringLiteral("SELECT `id` FROM `objects` WHERE `index`=:index");

// True when the session file on the connection holds no objects and no cubes: only what a start writes.
bool holdsNoCapturedData(const QString &connection)
{
    QSqlQuery query(QSqlDatabase::database(connection, false));
    return query.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM `objects`) + (SELECT COUNT(*) FROM `cubes`)")) &&
           query.next() && query.value(0).toInt() == 0;
}

// True when the file is an SQLite file without tables (a start that died before its script) or a session file
// that holds nothing captured.
bool holdsNothingCaptured(const QString &path, const QString &connection)
{
    bool nothing = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            const bool noTables = query.exec(QStringLiteral("SELECT COUNT(*) FROM `sqlite_master`")) && query.next() &&
                                  query.value(0).toInt() == 0;
            query.finish();
            nothing = noTables || holdsNoCapturedData(connection);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return nothing;
}

void removeWithSideFiles(const QString &path)
{
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}
} // namespace

VexaDatabaseSQLite::VexaDatabaseSQLite(const QString &connectionName, VexaPasswordCipher *cipher, QObject *parent)
    : VexaDatabase(QStringLiteral("QSQLITE"), connectionName, cipher, parent)
{
}

VexaDatabaseSQLite::~VexaDatabaseSQLite()
{
    removeSessionConnection();
}

void VexaDatabaseSQLite::setDatabaseName(const QString &mainFile, const QString &sessionDirectory)
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    db.setDatabaseName(mainFile);
    m_mainFile = mainFile;
    m_sessionDirectory = sessionDirectory;
}

QString VexaDatabaseSQLite::sessionConnectionName() const
{
    return m_connectionName + sessionSuffix;
}

QString VexaDatabaseSQLite::sessionFilePath() const
{
    return m_sessionFilePath;
}

void VexaDatabaseSQLite::removeSessionConnection()
{
    const QString name = sessionConnectionName();
    if (!QSqlDatabase::contains(name))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    m_sessionFilePath.clear();
}

int VexaDatabaseSQLite::checkSessionName(const QString &sessionName)
{
    // The file must lie directly in the session directory, whatever the operator typed as the name.
    if (!vexaIsPlainName(sessionName))
        return fail(QStringLiteral("Invalid session name \"%1\": it must be a plain file name").arg(sessionName));
    if (m_sessionDirectory.isEmpty())
        return fail(QStringLiteral("No session directory"));
    return 0;
}

int VexaDatabaseSQLite::createSessionDatabase()
{
    removeSessionConnection();
    if (checkSessionName(m_sessionName) != 0)
        return -1;
    const QString path = QFileInfo(QDir(m_sessionDirectory), m_sessionName + QStringLiteral(".db")).absoluteFilePath();
    // A dangling link counts as a file: opening it would create its target somewhere else. The session row of
    // this start has just been written under a unique name, so a file already there belongs to no row: a start
    // that died inside its transaction leaves one. It is replaced when it holds nothing captured, and kept (the
    // name then stays blocked) when it holds objects or cubes.
    const QFileInfo info(path);
    if (info.isSymLink() ||
        (info.exists() && (!info.isFile() || !holdsNothingCaptured(path, m_connectionName + staleSuffix))))
        return fail(QStringLiteral("Database file already exists"));
    if (info.exists())
        removeWithSideFiles(path);

    if (openSessionConnection(path) != 0) {
        removeSessionFile();
        QFile::remove(path);
        return -1;
    }
    // Every object is one transaction, stored while the live line runs: with the default rollback journal each
    // commit waits for several flushes to the disk. A write-ahead log with normal syncing flushes at checkpoints
    // only; the file stays consistent after a crash and may lose only the last objects before a power cut. The
    // main file (sign-ins, session rows) keeps the defaults.
    if (execDirect(sessionConnectionName(), QStringLiteral("PRAGMA journal_mode=WAL")) != 0 ||
        runScript(QStringLiteral(":/scripts/database_session_sqlite.sql"), sessionSuffix) != 0) {
        // The file holds nothing of value yet; left behind it would block the name for good.
        removeSessionFile();
        return -1;
    }
    return 0;
}

int VexaDatabaseSQLite::openSessionConnection(const QString &path)
{
    const QString name = sessionConnectionName();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // An object whose statement finds the file locked by another process waits this long (the driver's
        // default is 5 s) and then fails as unavailable, and is held and stored again later instead of the
        // store standing still for the lock.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
        if (!db.open()) {
            const QString text = databaseText(db.lastError());
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            return fail(QStringLiteral("Failed to open database: %1").arg(text));
        }
    }
    m_sessionFilePath = path;
    // Normal syncing is the connection's own setting, unlike the write-ahead log, which the file keeps.
    return execDirect(name, QStringLiteral("PRAGMA synchronous=NORMAL"));
}

VexaDatabase::SessionStoreMaker VexaDatabaseSQLite::sessionStoreMaker(const QString &connectionName) const
{
    const QString mainFile = m_mainFile;
    const QString sessionDirectory = m_sessionDirectory, sessionFile = m_sessionFilePath;
    const QString sessionName = m_sessionName;
    const int userId = m_userId, sessionId = m_sessionId;
    return [=]() -> std::unique_ptr<VexaDatabase> {
        auto store = std::make_unique<VexaDatabaseSQLite>(connectionName, nullptr);
        store->setDatabaseName(mainFile, sessionDirectory);
        store->m_userId = userId;
        store->m_sessionId = sessionId;
        store->m_sessionName = sessionName;
        if (store->open() == 0 && !sessionFile.isEmpty())
            store->openSessionConnection(sessionFile);
        return store;
    };
}

void VexaDatabaseSQLite::leaveSession()
{
    removeSessionConnection();
    VexaDatabase::leaveSession();
}

int VexaDatabaseSQLite::checkTables(const QString &)
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    if (!run(query, QStringLiteral("SELECT `name` FROM `sqlite_master` WHERE `type`='table'"), {}))
        return failQuery(query);
    QStringList missing = {QStringLiteral("users"), QStringLiteral("sessions"), QStringLiteral("log")};
    const int column = query.record().indexOf(QStringLiteral("name"));
    while (query.next())
        missing.removeAll(query.value(column).toString());
    if (!missing.isEmpty())
        return fail(QStringLiteral("Missing tables: %1").arg(missing.join(QStringLiteral(", "))));
    return 0;
}

int VexaDatabaseSQLite::createTables(const QString &)
{
    return runScript(QStringLiteral(":/scripts/database_sqlite.sql"), QString());
}

int VexaDatabaseSQLite::beginTransaction(bool onSessionFile)
{
    if (execDirect(onSessionFile ? sessionConnectionName() : m_connectionName, QStringLiteral("BEGIN TRANSACTION")) !=
        0)
        return -1;
    m_transactionOnSessionFile = onSessionFile;
    if (!onSessionFile) {
        m_mainTransactionOpen = true;
        m_sessionStartedInMainTransaction = false;
    }
    return 0;
}

int VexaDatabaseSQLite::commitTransaction()
{
    const bool onSession = m_transactionOnSessionFile;
    const int rc = execDirect(onSession ? sessionConnectionName() : m_connectionName, QStringLiteral("COMMIT"));
    if (rc == 0 && !onSession) {
        m_mainTransactionOpen = false;
        m_sessionStartedInMainTransaction = false;
    }
    return rc;
}

int VexaDatabaseSQLite::rollbackTransaction()
{
    const bool onSession = m_transactionOnSessionFile;
    const int rc = execDirect(onSession ? sessionConnectionName() : m_connectionName, QStringLiteral("ROLLBACK"));
    // A rollback that failed leaves nothing of the transaction the caller may count on either.
    if (!onSession) {
        if (m_sessionStartedInMainTransaction && m_sessionId != -1)
            forgetRolledBackSession();
        m_mainTransactionOpen = false;
        m_sessionStartedInMainTransaction = false;
    }
    return rc;
}

void VexaDatabaseSQLite::forgetRolledBackSession()
{
    // Only the classes and variables of the start are expected here; a file that already holds objects or
    // cubes (stored outside any transaction) is closed and kept rather than lose them.
    if (holdsNoCapturedData(sessionConnectionName()))
        removeSessionFile();
    else
        removeSessionConnection();
    VexaDatabase::forgetRolledBackSession();
}

int VexaDatabaseSQLite::patiently(const std::function<int()> &write)
{
    if (!QSqlDatabase::contains(sessionConnectionName()))
        return write();
    // The waits are set on the connection directly, so that they leave the kept error alone.
    QSqlDatabase db = QSqlDatabase::database(sessionConnectionName(), false);
    QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(patientBusyTimeoutMs));
    const int rc = write();
    QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(busyTimeoutMs));
    return rc;
}

bool VexaDatabaseSQLite::isUnavailableError(const QSqlError &error)
{
    // SQLITE_BUSY and SQLITE_LOCKED, also in their extended forms.
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return code == 5 || code == 6;
}

void VexaDatabaseSQLite::removeSessionFile()
{
    const QString path = m_sessionFilePath;
    removeSessionConnection();
    if (path.isEmpty())
        return;
    // Closing the last connection folds the log back into the file; the side files go too if it could not.
    removeWithSideFiles(path);
}

int VexaDatabaseSQLite::startSession(const QString &name, const QString &project, const QString &type)
{
    if (m_userId == -1)
        return fail(QStringLiteral("No user signed in"));
    // A name that can never become a file is refused before its row is written, so that it leaves none behind.
    if (checkSessionName(name) != 0)
        return fail(m_errorMessage);
    int id = -1;
    if (insertSessionRow(name, project, type, &id) != 0)
        return -1;
    m_sessionId = id;
    m_sessionName = name;
    if (createSessionDatabase() != 0) {
        fail(m_errorMessage);
        m_sessionId = -1;
        m_sessionName.clear();
        return -1;
    }
    m_sessionStartedInMainTransaction = m_mainTransactionOpen;
    if (log(QStringLiteral("session started")) != 0)
        keepLogFailure(m_errorMessage);
    return 0;
}

int VexaDatabaseSQLite::endSession(int frames)
{
    removeSessionConnection();
    return updateSessionEnd(
        QStringLiteral("UPDATE `sessions` SET `end`=CURRENT_TIMESTAMP, `frames`=:frames WHERE `id`=:id"), frames);
}

int VexaDatabaseSQLite::addClass(int index, const QString &name, const QColor &color, int *id)
{
    return patiently([&]() {
        return insertRow(
            sessionConnectionName(),
            QStringLiteral("INSERT INTO `classes` (`index`, `name`, `color`) VALUES (:index, :name, :color)"),
            {{":index", index}, {":name", name}, {":color", colorValue(color)}},
            QStringLiteral("SELECT `id` FROM `classes` WHERE `index`=:index AND `name`=:name"),
            {{":index", index}, {":name", name}}, id);
    });
}

int VexaDatabaseSQLite::addVariable(int index, const QString &name, int *id)
{
    return patiently([&]() {
        return insertRow(sessionConnectionName(),
                         QStringLiteral("INSERT INTO `variables` (`index`, `name`) VALUES (:index, :name)"),
                         {{":index", index}, {":name", name}},
                         QStringLiteral("SELECT `id` FROM `variables` WHERE `index`=:index AND `name`=:name"),
                         {{":index", index}, {":name", name}}, id);
    });
}

int VexaDatabaseSQLite::addObject(int index, int classId, int size, int x, int y, int width, int height, int *id)
{
    return insertRow(sessionConnectionName(),
                     QStringLiteral("INSERT INTO `objects` (`index`, `class`, `size`, `x`, `y`, `width`, `height`) "
                                    "VALUES (:index, :class, :size, :x, :y, :width, :height)"),
                     {{":index", index},
                      {":class", classId},
                      {":size", size},
                      {":x", x},
                      {":y", y},
                      {":width", width},
                      {":height", height}},
                     objectReadBack, {{":index", index}}, id);
}

int VexaDatabaseSQLite::findObject(int index, bool *found)
{
    return findSessionRow(sessionConnectionName(), objectReadBack, {{":index", index}}, found);
}

int VexaDatabaseSQLite::addCube(const QString &name, int *id)
{
    return patiently([&]() {
        return insertRow(sessionConnectionName(), QStringLiteral("INSERT INTO `cubes` (`name`) VALUES (:name)"),
                         {{":name", name}}, QStringLiteral("SELECT `id` FROM `cubes` WHERE `name`=:name"),
                         {{":name", name}}, id);
    });
}

int VexaDatabaseSQLite::addRegressionValue(int objectId, int variableId, float value)
{
    // As in the server variant: widened to double, the value stays exact and a NaN is refused by NOT NULL.
    return insertRow(sessionConnectionName(),
                     QStringLiteral("INSERT INTO `regression` (`object`, `variable`, `value`) VALUES (:object, "
                                    ":variable, :value)"),
                     {{":object", objectId}, {":variable", variableId}, {":value", double(value)}}, QString(), {},
                     nullptr);
}

int VexaDatabaseSQLite::addAnnotation(int cubeId, int x, int y, int width, int height, const QString &text)
{
    return patiently([&]() {
        return insertRow(
            sessionConnectionName(),
            QStringLiteral("INSERT INTO `annotations` (`cube`, `x`, `y`, `width`, `height`, `text`) VALUES "
                           "(:cube, :x, :y, :width, :height, :text)"),
            {{":cube", cubeId}, {":x", x}, {":y", y}, {":width", width}, {":height", height}, {":text", text}},
            QString(), {}, nullptr);
    });
}
