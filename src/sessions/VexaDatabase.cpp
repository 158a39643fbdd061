/*
 * Holds the station's database connection together with its state: the signed-in user, the running
 * session and the last error. Methods return 0 on success and -1 on failure, with the text left in
 * m_errorMessage. Statements go through run(), a failed one through failQuery(), which also notes
 * whether the server was unavailable; retried() uses that note to decide on a second run. An id of
 * -1 means no user or no session, and the helpers that add or find session data refuse to work
 * without a session. Log lines carry both ids, so they are written before these are cleared.
 */
#include "sessions/VexaDatabase.h"

#include "platform/VexaError.h"
#include "platform/netkit/VexaPasswordCipher.h"
#include "platform/netkit/VexaPasswordHash.h"

#include <QColor>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

// The table scripts live in this static library's resources, which the linker keeps only when something
// registers them; the database does so before its first script.
static void initSessionResources()
{
    // The static initializer runs once however many databases are built. Q_INIT_RESOURCE can't be
    // used inside a namespace, so this function has to stay out of the anonymous one below.
    static const bool done = [] {
        Q_INIT_RESOURCE(sessions);
        return true;
    }();
    (void)done;
}

namespace {
const QString signedInText = QStringLiteral("signed in");
const QString signedOutText = QStringLiteral("signed out");
const QString sessionEndedText = QStringLiteral("session ended");
} // namespace

// This only registers the connection under its name; nothing is opened until open(). The cipher
// may be null: setConnection() then uses an empty password, addUser() has no hash to store and
// signIn() matches no password.
VexaDatabase::VexaDatabase(const QString &driver, const QString &connectionName, VexaPasswordCipher *cipher,
                           QObject *parent)
    : QObject(parent), m_cipher(cipher), m_connectionName(connectionName)
{
    initSessionResources();
    QSqlDatabase::addDatabase(driver, connectionName);
}

VexaDatabase::~VexaDatabase()
{
    // The handle must be gone before the registration is removed, or the driver warns that it is still in use.
    {
        // The false keeps Qt from opening the connection just to have it closed again.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

int VexaDatabase::open()
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.open())
        return fail(QStringLiteral("Failed to open database: %1").arg(databaseText(db.lastError())));
    return prepareConnection();
}

// open() returns this result as its own, so a nonzero value here makes the opening fail.
int VexaDatabase::prepareConnection()
{
    return 0;
}

// Call this before open(), since the driver reads these settings when it connects. The password
// comes in encrypted and is decrypted for the handle; m_server keeps the same four values, with
// the password in its decrypted form.
void VexaDatabase::setConnection(const QString &host, int port, const QString &user, const QString &storedPassword)
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    db.setHostName(host);
    db.setPort(port);
    db.setUserName(user);
    db.setPassword(m_cipher ? m_cipher->decryptStringENC(storedPassword) : QString());
    m_server = {host, port, user, db.password()};
}

// Runs the statements in order and stops at the first that fails. No transaction is started here,
// so whether the earlier ones remain depends on the caller and the server. The suffix picks a
// sister connection, whose name is the base name with the suffix appended.
int VexaDatabase::runScript(const QString &resourcePath, const QString &connectionSuffix)
{
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Failed to open file: %1").arg(file.errorString()));
    const QString text = QString::fromUtf8(file.readAll());
    file.close();

    QSqlQuery query(QSqlDatabase::database(m_connectionName + connectionSuffix, false));
    // The split knows nothing of SQL, so a script must not have a semicolon inside a string or a
    // comment.
    const QStringList parts = text.split(QLatin1Char(';'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    for (const QString &part : parts) {
        const QString statement = part.trimmed();
        // The text after the last semicolon is usually just a line break: "A;\nB;\n" gives three
        // parts, and the third is skipped here.
        if (statement.isEmpty())
            continue;
        if (!query.prepare(statement) || !query.exec())
            return failQuery(query);
    }
    return 0;
}

int VexaDatabase::log(const QString &message)
{
    return retried([&]() { return logOnce(message); });
}

// The user and session ids go in as NULL while they are -1, so messages can be logged before a
// sign-in or outside a session.
int VexaDatabase::logOnce(const QString &message)
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    if (!run(query,
             QStringLiteral("INSERT INTO `log` (`message`, `user`, `session`) VALUES (:message, :user, :session)"),
             {{":message", message}, {":user", idOrNull(m_userId)}, {":session", idOrNull(m_sessionId)}}))
        return failQuery(query);
    return 0;
}

int VexaDatabase::checkUsers()
{
    return retried([&]() { return countUsers(); });
}

int VexaDatabase::countUsers()
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    if (!run(query, QStringLiteral("SELECT COUNT(*) FROM `users`"), {}))
        return failQuery(query);
    if (!query.next())
        return failQuery(query);
    // An empty table counts as a failure although the query worked. It goes through fail(), which
    // clears m_unavailable, so retried() doesn't ask again.
    if (query.value(0).toInt() == 0)
        return fail(QStringLiteral("No users defined"));
    return 0;
}

int VexaDatabase::addUser(const QString &userName, const QString &password, const QString &permissions)
{
    // Characters outside Latin-1 become question marks, the form earlier installations hashed.
    QByteArray latin1 = password.toLatin1();
    // The length is checked in Latin-1 bytes, the form that gets hashed, and a password that is
    // too long is refused rather than cut.
    if (latin1.size() > VexaPasswordHash::longestPassword) {
        const int size = latin1.size();
        latin1.fill('\0');
        return fail(QStringLiteral("Password too long (%1 bytes): at most %2 bytes are taken, and only the first %3 "
                                   "of them count")
                        .arg(size)
                        .arg(VexaPasswordHash::longestPassword)
                        .arg(VexaPasswordHash::countedBytes));
    }
    // The hash is made once, outside the retried statement, so a second run inserts the same value
    // without hashing again.
    const QByteArray hash = m_cipher ? m_cipher->bCryptHash(latin1) : QByteArray();
    // Only this byte copy is wiped; the QString belongs to the caller.
    latin1.fill('\0');
    // Without a hash the column's NOT NULL refuses the row: a user is never stored with a usable password in
    // the clear or with none.
    const QVariant hashValue = hash.isEmpty() ? QVariant(QVariant::String) : QVariant(QString::fromLatin1(hash));
    return retried([&]() {
        QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
        if (!run(query,
                 QStringLiteral("INSERT INTO `users` (`username`, `password`, `permissions`) VALUES (:username, "
                                ":password, :permissions)"),
                 {{":username", userName}, {":password", hashValue}, {":permissions", permissions}}))
            return failQuery(query);
        return 0;
    });
}

int VexaDatabase::signIn(const QString &userName, const QString &password)
{
    // Whoever is signed in stays so until the new user is known and the password matches: a sign-in that fails
    // (a wrong password, a server that is away) leaves the station as it was.
    int id = -1;
    QString hash;
    QString permissionText;
    const int found = retried([&]() {
        QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
        if (!run(query,
                 QStringLiteral("SELECT `id`, `password`, `permissions` FROM `users` WHERE `username`=:username"),
                 {{":username", userName}}))
            return failQuery(query);
        // An unknown name is an answer, not a lost server, so fail() is used and the lookup isn't
        // repeated.
        if (!query.next())
            return fail(QStringLiteral("Wrong username"));
        const QSqlRecord record = query.record();
        id = query.value(record.indexOf(QStringLiteral("id"))).toInt();
        hash = query.value(record.indexOf(QStringLiteral("password"))).toString();
        permissionText = query.value(record.indexOf(QStringLiteral("permissions"))).toString();
        return 0;
    });
    if (found != 0)
        return -1;

    // The cost is read from the hash before verifying, because each step of a bcrypt cost doubles
    // the work: a hash two steps above the limit would take four times as long as the highest one
    // accepted.
    const int cost = VexaPasswordHash::cost(hash.toLatin1());
    if (cost > VexaPasswordHash::highestCost)
        return fail(QStringLiteral("The stored password of \"%1\" is refused: its hash has cost %2, above the highest "
                                   "this system takes (%3)")
                        .arg(userName)
                        .arg(cost)
                        .arg(VexaPasswordHash::highestCost));
    QByteArray latin1 = password.toLatin1();
    const bool match = m_cipher && m_cipher->bCryptVerify(latin1, hash.toLatin1());
    latin1.fill('\0');
    if (!match)
        return fail(QStringLiteral("Wrong password"));

    // This must come before the new id is set, so that the "signed out" line is logged under the
    // previous user. It does nothing when nobody was signed in.
    signOut();
    m_userId = id;
    m_userName = userName;
    // The text must match exactly. Any other value still signs the user in, but with NoPermission.
    if (permissionText == QLatin1String("Developer"))
        m_permissions = Developer;
    else if (permissionText == QLatin1String("Operator"))
        m_permissions = Operator;
    else
        m_permissions = NoPermission;

    // A log line that can't be written doesn't undo the sign-in: the failure is kept as the last
    // error and 0 is returned.
    if (log(signedInText) != 0)
        keepLogFailure(m_errorMessage);
    return 0;
}

int VexaDatabase::signOut()
{
    if (m_userId == -1)
        return 0;
    // The line is logged while m_userId still names the user who leaves, and the sign-out goes
    // through even if logging fails.
    if (log(signedOutText) != 0)
        keepLogFailure(m_errorMessage);
    m_userId = -1;
    m_userName.clear();
    m_permissions = NoPermission;
    return 0;
}

// The return value only says whether the query ran. The answer is in isFree, which becomes true
// when no session has the name and stays untouched on failure.
int VexaDatabase::sessionExists(const QString &name, bool *isFree)
{
    return retried([&]() {
        QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
        if (!run(query, QStringLiteral("SELECT COUNT(*) FROM `sessions` WHERE `name`=:name"), {{":name", name}}))
            return failQuery(query);
        if (!query.next())
            return failQuery(query);
        if (isFree)
            *isFree = query.value(0).toInt() == 0;
        return 0;
    });
}

// Stores an object and its values as one transaction: if the third of five values fails, the loop
// stops and the object row and the first two values are rolled back with it. An empty list stores
// the object alone. The new id reaches the caller only after the commit, so it never names a row
// that was undone.
int VexaDatabase::storeObject(int index, int classId, int size, int x, int y, int width, int height,
                              const std::vector<std::pair<int, float>> &values, int *id)
{
    if (m_sessionId == -1)
        return fail(QStringLiteral("No session started"));
    if (beginTransaction(true) != 0)
        return -1;
    int objectId = -1;
    int rc = addObject(index, classId, size, x, y, width, height, &objectId);
    for (size_t i = 0; rc == 0 && i < values.size(); ++i)
        rc = addRegressionValue(objectId, values[i].first, values[i].second);
    if (rc == 0) {
        if (commitTransaction() != 0) {
            // A commit that did not happen leaves the transaction open on a live connection; end it so that
            // the next object does not join it.
            const QString commitFailure = m_errorMessage;
            // The rollback may set its own error, so the commit's message is saved before it and
            // put back after it.
            rollbackTransaction();
            m_errorMessage = commitFailure;
            return -1;
        }
        if (id)
            *id = objectId;
        return 0;
    }
    const QString failure = m_errorMessage;
    // When the rollback fails too, both reasons are reported, the original one first.
    if (rollbackTransaction() != 0)
        return fail(QStringLiteral("%1; rollback failed: %2").arg(failure, m_errorMessage));
    m_errorCode = -1;
    m_errorMessage = failure;
    return -1;
}

// Errors raised by the driver itself may carry no database text, so the driver's text stands in.
QString VexaDatabase::databaseText(const QSqlError &error)
{
    const QString text = error.databaseText();
    return text.isEmpty() ? error.driverText() : text;
}

// Returning -1 lets callers write "return fail(...)". Clearing m_unavailable marks the failure as
// one that another run wouldn't cure.
int VexaDatabase::fail(const QString &text)
{
    m_unavailable = false;
    m_errorCode = -1;
    m_errorMessage = vexaErrorMessage(-1, text);
    return -1;
}

void VexaDatabase::keepLogFailure(const QString &message)
{
    fail(message);
}

int VexaDatabase::failQuery(const QSqlQuery &query)
{
    fail(QStringLiteral("Database error: %1").arg(databaseText(query.lastError())));
    // This has to follow fail(), which resets the flag.
    m_unavailable = isUnavailableError(query.lastError());
    return -1;
}

// With this answer no error counts as a lost server, so retried() runs its statements once.
bool VexaDatabase::isUnavailableError(const QSqlError &)
{
    return false;
}

int VexaDatabase::reconnect()
{
    return 0;
}

void VexaDatabase::abortWaits() {}

bool VexaDatabase::mayRunAgain() const
{
    return false;
}

// Runs the statements at most twice, the second time only if the first failed for an unavailable
// server, a rerun is allowed and reconnect() succeeded. The callable must build its QSqlQuery
// inside itself, as the callers here do, so that the second run uses the connection as it is after
// reconnecting.
int VexaDatabase::retried(const std::function<int()> &statements)
{
    const int rc = statements();
    if (rc == 0 || !m_unavailable || !mayRunAgain() || reconnect() != 0)
        return rc;
    return statements();
}

// Values are bound by placeholder name, colon included, so their order doesn't matter. On false
// the error stays in the query, which the caller hands to failQuery().
bool VexaDatabase::run(QSqlQuery &query, const QString &statement,
                       std::initializer_list<std::pair<const char *, QVariant>> values)
{
    if (!query.prepare(statement))
        return false;
    for (const auto &value : values)
        query.bindValue(QLatin1String(value.first), value.second);
    return query.exec();
}

int VexaDatabase::insertRow(const QString &connection, const QString &insert, Values insertValues,
                            const QString &readBack, Values readBackValues, int *id)
{
    // Checked once before the retry, as a missing session is no connection problem.
    if (m_sessionId == -1)
        return fail(QStringLiteral("No session started"));
    return retried([&]() { return insertRowOnce(connection, insert, insertValues, readBack, readBackValues, id); });
}

// Inserts the row and, if the caller wants the id, finds it again with the second statement. That
// select must return a column named id and single out the new row, because only its first result
// is read. A null id or an empty readBack ends the work after the insert.
int VexaDatabase::insertRowOnce(const QString &connection, const QString &insert, Values insertValues,
                                const QString &readBack, Values readBackValues, int *id)
{
    QSqlQuery query(QSqlDatabase::database(connection, false));
    if (!run(query, insert, insertValues))
        return failQuery(query);
    if (!id || readBack.isEmpty())
        return 0;
    if (!run(query, readBack, readBackValues))
        return failQuery(query);
    if (!query.next())
        return fail(QStringLiteral("Database error"));
    *id = query.value(query.record().indexOf(QStringLiteral("id"))).toInt();
    return 0;
}

int VexaDatabase::insertSessionRow(const QString &name, const QString &project, const QString &type, int *id)
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    if (!run(query,
             QStringLiteral("INSERT INTO `sessions` (`name`, `user`, `project`, `type`) VALUES (:name, :user, "
                            ":project, :type)"),
             {{":name", name}, {":user", m_userId}, {":project", project}, {":type", type}}))
        return failQuery(query);
    // The id is looked up by name, so the name must be unique among the sessions; id must not be
    // null. The running session isn't set here, the caller only gets the number.
    if (!run(query, QStringLiteral("SELECT `id` FROM `sessions` WHERE `name`=:name"), {{":name", name}}))
        return failQuery(query);
    if (!query.next())
        return fail(QStringLiteral("Database error"));
    *id = query.value(query.record().indexOf(QStringLiteral("id"))).toInt();
    return 0;
}

// The colour is stored as 0xAARRGGBB in an unsigned number. Opaque red is 0xFFFF0000, or
// 4294901760, which doesn't fit a signed 32-bit column.
QVariant VexaDatabase::colorValue(const QColor &color)
{
    return QVariant(quint32(color.rgba()));
}

// Skips preparing and binding, so the statement must be complete, without placeholders.
int VexaDatabase::execDirect(const QString &connection, const QString &statement)
{
    QSqlQuery query(QSqlDatabase::database(connection, false));
    if (!query.exec(statement))
        return failQuery(query);
    return 0;
}

// Turns the in-memory -1 into a typed NULL, so that it isn't stored as if it were a real id.
QVariant VexaDatabase::idOrNull(int id)
{
    return id == -1 ? QVariant(QVariant::Int) : QVariant(id);
}

// The update must contain the placeholders :frames and :id. If it fails, the session stays current
// and ending it can be tried again; once it has worked, a failed log line no longer keeps the
// session open.
int VexaDatabase::updateSessionEnd(const QString &update, int frames)
{
    const int updated = retried([&]() {
        QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
        if (!run(query, update, {{":frames", frames}, {":id", m_sessionId}}))
            return failQuery(query);
        return 0;
    });
    if (updated != 0)
        return -1;
    // Logged before the id is cleared, so that the line belongs to the session it ends.
    if (log(sessionEndedText) != 0)
        keepLogFailure(m_errorMessage);
    m_sessionId = -1;
    m_sessionName.clear();
    return 0;
}

// Finding no row is not an error: the result is 0 with found set to false. On failure found isn't
// written, so check the return value first; found must not be null.
int VexaDatabase::findSessionRow(const QString &connection, const QString &select, Values values, bool *found)
{
    if (m_sessionId == -1)
        return fail(QStringLiteral("No session started"));
    QSqlQuery query(QSqlDatabase::database(connection, false));
    if (!run(query, select, values))
        return failQuery(query);
    *found = query.next();
    return 0;
}

// Drops the session in memory only. Unlike updateSessionEnd() it writes neither an end nor a log
// line to the database.
void VexaDatabase::leaveSession()
{
    m_sessionId = -1;
    m_sessionName.clear();
}

// Once a session's row has been rolled back, its id names nothing; clearing it makes later inserts
// stop at "No session started".
void VexaDatabase::forgetRolledBackSession()
{
    m_sessionId = -1;
    m_sessionName.clear();
}
