#include "sessions/VexaDatabaseMySQL.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <QMutexLocker>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const QString objectReadBack = QStringLiteral("SELECT `id` FROM `objects` WHERE `session`=:session AND `index`=:index");
} // namespace

VexaDatabaseMySQL::VexaDatabaseMySQL(const QString &connectionName, VexaPasswordCipher *cipher, QObject *parent)
    : VexaDatabase(QStringLiteral("QMYSQL"), connectionName, cipher, parent)
{
}

VexaDatabaseMySQL::~VexaDatabaseMySQL()
{
    keepSocket(-1);
}

QString VexaDatabaseMySQL::quotedDatabaseName(const QString &name)
{
    if (name.isEmpty() || name.size() > 64 || name.endsWith(QLatin1Char(' ')))
        return QString();
    for (const QChar c : name) {
        // A surrogate half means a character outside the plane the server accepts in identifiers.
        if (c.isNull() || c.isSurrogate())
            return QString();
    }
    QString quoted = name;
    quoted.replace(QLatin1Char('`'), QLatin1String("``"));
    return QLatin1Char('`') + quoted + QLatin1Char('`');
}

// The client library the driver loaded tells the socket of a connection; it is asked by name, since its headers
// are not part of the build.
void VexaDatabaseMySQL::noteSocket()
{
    using SocketOf = unsigned int (*)(void *);
    static const SocketOf socketOf = []() -> SocketOf {
        for (const char *library : {"libmariadb.so.3", "libmysqlclient.so.21"})
            if (void *handle = ::dlopen(library, RTLD_NOW | RTLD_NOLOAD))
                if (void *symbol = ::dlsym(handle, "mysql_get_socket"))
                    return reinterpret_cast<SocketOf>(symbol);
        return nullptr;
    }();
    int socket = -1;
    const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    const QVariant handle = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
    if (socketOf && handle.isValid() && qstrcmp(handle.typeName(), "MYSQL*") == 0)
        if (void *mysql = *static_cast<void *const *>(handle.constData()))
            socket = int(socketOf(mysql));
    keepSocket(socket);
}

void VexaDatabaseMySQL::keepSocket(int socket)
{
    QMutexLocker lock(&m_socketMutex);
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = socket >= 0 ? ::fcntl(socket, F_DUPFD_CLOEXEC, 0) : -1;
}

void VexaDatabaseMySQL::abortWaits()
{
    m_waitsCut = true;
    QMutexLocker lock(&m_socketMutex);
    if (m_socket >= 0)
        ::shutdown(m_socket, SHUT_RDWR);
}

int VexaDatabaseMySQL::prepareConnection()
{
    noteSocket();
    // The driver picks utf8mb4 only for a client library it recognises by version, and falls back to utf8mb3,
    // which cannot carry characters beyond U+FFFF: names, paths and annotations with them would be refused.
    return execDirect(m_connectionName, QStringLiteral("SET NAMES utf8mb4"));
}

int VexaDatabaseMySQL::useDatabase(const QString &databaseName)
{
    const QString quoted = quotedDatabaseName(databaseName);
    if (quoted.isEmpty())
        return fail(QStringLiteral("Invalid database name"));
    if (execDirect(m_connectionName, QStringLiteral("USE %1").arg(quoted)) != 0)
        return -1;
    m_databaseName = databaseName;
    return 0;
}

bool VexaDatabaseMySQL::mayRunAgain() const
{
    // Waits cut short are not waited for once more.
    if (m_waitsCut.exchange(false))
        return false;
    return m_connectionLost && !m_inTransaction;
}

bool VexaDatabaseMySQL::isUnavailableError(const QSqlError &error)
{
    // The client library's codes for a server it cannot reach or has lost (2002, 2003, 2006, 2013, 2055) and
    // the server's for a connection it shut down or killed (1053, 1927) or dropped when idle (4031).
    switch (error.nativeErrorCode().toInt()) {
    case 1053:
    case 1927:
    case 2002:
    case 2003:
    case 2006:
    case 2013:
    case 2055:
    case 4031:
        m_connectionLost = true;
        return true;
    default:
        return false;
    }
}

int VexaDatabaseMySQL::reconnect()
{
    if (!m_connectionLost)
        return 0;
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    keepSocket(-1);
    db.close();
    // A host that does not answer holds the caller for the time-out only, not for the system's connect time of
    // minutes. The window's first connection keeps the driver's defaults.
    QString options = QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(connectTimeoutSeconds);
    if (m_boundedWaits)
        options += QStringLiteral(";MYSQL_OPT_READ_TIMEOUT=%1;MYSQL_OPT_WRITE_TIMEOUT=%1").arg(readTimeoutSeconds);
    db.setConnectOptions(options);
    if (!db.open()) {
        fail(QStringLiteral("Failed to open database: %1").arg(databaseText(db.lastError())));
        m_unavailable = true;
        return -1;
    }
    // What the server held of the lost connection is gone with it, an open transaction included.
    m_inTransaction = false;
    m_sessionStartedInTransaction = false;
    if (prepareConnection() != 0 || (!m_databaseName.isEmpty() && useDatabase(m_databaseName) != 0)) {
        keepSocket(-1);
        db.close();
        m_unavailable = true;
        return -1;
    }
    m_connectionLost = false;
    return 0;
}

int VexaDatabaseMySQL::checkTables(const QString &databaseName)
{
    if (useDatabase(databaseName) != 0)
        return -1;
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    if (!run(query,
             QStringLiteral("SELECT `table_name` FROM `information_schema`.`tables` WHERE `table_schema`=:database"),
             {{":database", databaseName}}))
        return failQuery(query);
    QStringList missing = {QStringLiteral("users"),      QStringLiteral("sessions"),  QStringLiteral("log"),
                           QStringLiteral("classes"),    QStringLiteral("variables"), QStringLiteral("objects"),
                           QStringLiteral("regression"), QStringLiteral("cubes"),     QStringLiteral("annotations")};
    const int column = query.record().indexOf(QStringLiteral("table_name"));
    while (query.next())
        missing.removeAll(query.value(column).toString());
    if (!missing.isEmpty())
        return fail(QStringLiteral("Missing tables: %1").arg(missing.join(QStringLiteral(", "))));
    return 0;
}

int VexaDatabaseMySQL::createTables(const QString &databaseName)
{
    const QString quoted = quotedDatabaseName(databaseName);
    if (quoted.isEmpty())
        return fail(QStringLiteral("Invalid database name"));
    if (execDirect(m_connectionName,
                   QStringLiteral("CREATE DATABASE IF NOT EXISTS %1 CHARACTER SET utf8mb4").arg(quoted)) != 0)
        return -1;
    if (execDirect(m_connectionName, QStringLiteral("USE %1").arg(quoted)) != 0)
        return -1;
    m_databaseName = databaseName;
    return runScript(QStringLiteral(":/scripts/database_mysql.sql"), QString());
}

int VexaDatabaseMySQL::beginTransaction(bool)
{
    if (execDirect(m_connectionName, QStringLiteral("START TRANSACTION")) != 0)
        return -1;
    m_inTransaction = true;
    m_sessionStartedInTransaction = false;
    return 0;
}

int VexaDatabaseMySQL::commitTransaction()
{
    const int rc = execDirect(m_connectionName, QStringLiteral("COMMIT"));
    // A commit that failed took nothing into the database, or nothing the caller may count on: the session
    // started inside the transaction is not there to add to.
    if (rc != 0 && m_sessionStartedInTransaction && m_sessionId != -1)
        forgetRolledBackSession();
    m_inTransaction = false;
    m_sessionStartedInTransaction = false;
    return rc;
}

int VexaDatabaseMySQL::rollbackTransaction()
{
    const int rc = execDirect(m_connectionName, QStringLiteral("ROLLBACK"));
    // A rollback that failed on a lost connection still ends the transaction: the server drops what it held.
    if (m_sessionStartedInTransaction && m_sessionId != -1)
        forgetRolledBackSession();
    m_inTransaction = false;
    m_sessionStartedInTransaction = false;
    return rc;
}

int VexaDatabaseMySQL::startSession(const QString &name, const QString &project, const QString &type)
{
    if (m_userId == -1)
        return fail(QStringLiteral("No user signed in"));
    int id = -1;
    if (insertSessionRow(name, project, type, &id) != 0)
        return -1;
    m_sessionId = id;
    m_sessionName = name;
    m_sessionStartedInTransaction = m_inTransaction;
    if (log(QStringLiteral("session started")) != 0)
        keepLogFailure(m_errorMessage);
    return 0;
}

int VexaDatabaseMySQL::endSession(int frames)
{
    return updateSessionEnd(
        QStringLiteral("UPDATE `sessions` SET `end`=CURRENT_TIMESTAMP(), `frames`=:frames WHERE `id`=:id"), frames);
}

int VexaDatabaseMySQL::addClass(int index, const QString &name, const QColor &color, int *id)
{
    return insertRow(
        m_connectionName,
        QStringLiteral(
            "INSERT INTO `classes` (`session`, `index`, `name`, `color`) VALUES (:session, :index, :name, :color)"),
        {{":session", m_sessionId}, {":index", index}, {":name", name}, {":color", colorValue(color)}},
        QStringLiteral("SELECT `id` FROM `classes` WHERE `session`=:session AND `index`=:index AND `name`=:name"),
        {{":session", m_sessionId}, {":index", index}, {":name", name}}, id);
}

int VexaDatabaseMySQL::addVariable(int index, const QString &name, int *id)
{
    return insertRow(
        m_connectionName,
        QStringLiteral("INSERT INTO `variables` (`session`, `index`, `name`) VALUES (:session, :index, :name)"),
        {{":session", m_sessionId}, {":index", index}, {":name", name}},
        QStringLiteral("SELECT `id` FROM `variables` WHERE `session`=:session AND `index`=:index AND `name`=:name"),
        {{":session", m_sessionId}, {":index", index}, {":name", name}}, id);
}

int VexaDatabaseMySQL::addObject(int index, int classId, int size, int x, int y, int width, int height, int *id)
{
    return insertRow(m_connectionName,
                     QStringLiteral("INSERT INTO `objects` (`session`, `index`, `class`, `size`, `x`, `y`, `width`, "
                                    "`height`) VALUES (:session, :index, :class, :size, :x, :y, :width, :height)"),
                     {{":session", m_sessionId},
                      {":index", index},
                      {":class", classId},
                      {":size", size},
                      {":x", x},
                      {":y", y},
                      {":width", width},
                      {":height", height}},
                     objectReadBack, {{":session", m_sessionId}, {":index", index}}, id);
}

int VexaDatabaseMySQL::findObject(int index, bool *found)
{
    return findSessionRow(m_connectionName, objectReadBack, {{":session", m_sessionId}, {":index", index}}, found);
}

VexaDatabase::SessionStoreMaker VexaDatabaseMySQL::sessionStoreMaker(const QString &connectionName) const
{
    const QString host = m_server.host, user = m_server.user, password = m_server.password;
    const int port = m_server.port;
    const QString databaseName = m_databaseName, sessionName = m_sessionName;
    const int userId = m_userId, sessionId = m_sessionId;
    return [=]() -> std::unique_ptr<VexaDatabase> {
        auto store = std::make_unique<VexaDatabaseMySQL>(connectionName, nullptr);
        {
            QSqlDatabase db = QSqlDatabase::database(connectionName, false);
            db.setHostName(host);
            db.setPort(port);
            db.setUserName(user);
            db.setPassword(password);
        }
        store->m_boundedWaits = true;
        store->m_databaseName = databaseName;
        store->m_userId = userId;
        store->m_sessionId = sessionId;
        store->m_sessionName = sessionName;
        // Opened as a lost connection is opened again, with the waits bounded.
        store->m_connectionLost = true;
        store->reconnect();
        return store;
    };
}

int VexaDatabaseMySQL::addCube(const QString &name, int *id)
{
    return insertRow(m_connectionName,
                     QStringLiteral("INSERT INTO `cubes` (`session`, `name`) VALUES (:session, :name)"),
                     {{":session", m_sessionId}, {":name", name}},
                     QStringLiteral("SELECT `id` FROM `cubes` WHERE `session`=:session AND `name`=:name"),
                     {{":session", m_sessionId}, {":name", name}}, id);
}

int VexaDatabaseMySQL::addRegressionValue(int objectId, int variableId, float value)
{
    // Neither driver binds a 32-bit float as a number (both would send it as text); widened to double it keeps
    // its exact value and a NaN reaches the NOT NULL column as NULL, which is refused.
    return insertRow(
        m_connectionName,
        QStringLiteral("INSERT INTO `regression` (`session`, `object`, `variable`, `value`) VALUES "
                       "(:session, :object, :variable, :value)"),
        {{":session", m_sessionId}, {":object", objectId}, {":variable", variableId}, {":value", double(value)}},
        QString(), {}, nullptr);
}

int VexaDatabaseMySQL::addAnnotation(int cubeId, int x, int y, int width, int height, const QString &text)
{
    return insertRow(m_connectionName,
                     QStringLiteral("INSERT INTO `annotations` (`session`, `cube`, `x`, `y`, `width`, `height`, "
                                    "`text`) VALUES (:session, :cube, :x, :y, :width, :height, :text)"),
                     {{":session", m_sessionId},
                      {":cube", cubeId},
                      {":x", x},
                      {":y", y},
                      {":width", width},
                      {":height", height},
                      {":text", text}},
                     QString(), {}, nullptr);
}
