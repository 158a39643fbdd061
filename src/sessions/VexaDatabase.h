#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QColor;
class QSqlError;
class QSqlQuery;
class QVariant;
class VexaPasswordCipher;

// The session database: the users and their sign-ins, and the live classification sessions they run with the
// classes or regression variables they report, every object found with its regression values, the cubes saved
// during a session with their annotations, and a log of events. The window owns one object of the variant its
// settings name and lends it to the session panel. Every operation returns 0 or -1; after -1 errorMessage() holds
// "-1: <text>". An object and its connections are used only on the thread that made them: the window's in the
// graphical thread, the running session's object store (see sessionStoreMaker) on a thread of its own.
class VexaDatabase : public QObject {
    Q_OBJECT

public:
    // Permission codes of the signed-in user, from the text stored with the user.
    enum Permission { NoPermission = 0, Developer = 1, Operator = 2 };

    // Removes the registration of the main connection (and of the variant's other connections); writes nothing.
    ~VexaDatabase() override;

    // Opens the main connection. -1: "Failed to open database: %1".
    int open();
    // The server, port, user and password of the main connection (used by the MySQL variant). The password is
    // the stored form of the password cipher; it is decrypted here and handed to the driver only, never logged.
    void setConnection(const QString &host, int port, const QString &user, const QString &storedPassword);
    // Runs a table script from the resources on the connection named connectionName() + suffix (empty for the
    // main connection, ":session" for the per-session one), statement by statement, without a transaction.
    // -1: "Failed to open file: %1" or "Database error: %1" at the first statement that fails.
    int runScript(const QString &resourcePath, const QString &connectionSuffix);

    bool isSignedIn() const { return m_userId != -1; }
    QString userName() const { return m_userName; }
    int permissions() const { return m_permissions; }
    int userId() const { return m_userId; }
    int sessionId() const { return m_sessionId; }
    QString sessionName() const { return m_sessionName; }
    QString connectionName() const { return m_connectionName; }
    int errorCode() const { return m_errorCode; }
    QString errorMessage() const { return m_errorMessage; }
    // True when the last failure came from a database that is away for the moment (a server that went away or
    // cannot be reached, a file another process holds locked): the same work may succeed later, whereas any other
    // failure would repeat.
    bool isUnavailable() const { return m_unavailable; }
    // Makes the connection usable again after the server went away: 0 when it is so, or never was lost; -1 with
    // the failure (still away) otherwise. Each attempt waits at most about a second for the server.
    virtual int reconnect();

    // Cuts short what the connection waits for at this moment (a statement on a server that is silent or sends a
    // byte now and then), which then fails as unavailable. The one operation that may be called from another
    // thread than the object's own.
    virtual void abortWaits();

    // Checks that every table of the schema exists. -1: "Missing tables: %1" naming the missing ones.
    virtual int checkTables(const QString &databaseName) = 0;
    // Creates the database (MySQL) and the tables that do not exist yet.
    virtual int createTables(const QString &databaseName) = 0;
    // Transactions for the caller's brackets; the flag picks the per-session file in the SQLite variant. A
    // rollback that takes away the row of a session started inside the transaction ends that session here too,
    // so that nothing is added to a session the database no longer has.
    virtual int beginTransaction(bool onSessionFile) = 0;
    virtual int commitTransaction() = 0;
    virtual int rollbackTransaction() = 0;
    // One log row for the current user and session.
    virtual int log(const QString &message);
    // -1: "No users defined" while the users table is empty.
    virtual int checkUsers();
    // A user with the bcrypt hash of the password; the permission text is "Developer" or "Operator". A password
    // of more than 511 bytes (in Latin-1) is refused with "Password too long"; of one longer than 72 bytes only the
    // first 72 bytes count.
    virtual int addUser(const QString &userName, const QString &password, const QString &permissions);
    // Signs the user in, signing out whoever was signed in once the password matches. -1: "Wrong username", "Wrong
    // password", or a refusal of a stored hash whose cost is above the highest the system takes.
    virtual int signIn(const QString &userName, const QString &password);
    // Always 0; a running session keeps running.
    virtual int signOut();
    // Inserts the session row and makes it the running session. -1: "No user signed in".
    virtual int startSession(const QString &name, const QString &project, const QString &type) = 0;
    // Stores the end time and frame count and ends the running session.
    virtual int endSession(int frames) = 0;
    // The add operations need a running session (-1: "No session started"); an id holder, when given,
    // receives the id of the new row.
    virtual int addClass(int index, const QString &name, const QColor &color, int *id) = 0;
    virtual int addVariable(int index, const QString &name, int *id) = 0;
    virtual int addObject(int index, int classId, int size, int x, int y, int width, int height, int *id) = 0;
    virtual int addCube(const QString &name, int *id) = 0;
    virtual int addRegressionValue(int objectId, int variableId, float value) = 0;
    virtual int addAnnotation(int cubeId, int x, int y, int width, int height, const QString &text) = 0;
    // Sets the flag to true when no session carries the name (the name is free), to false otherwise.
    virtual int sessionExists(const QString &name, bool *isFree);
    // Sets the flag when the running session holds an object of the index: after a commit whose answer was lost
    // with the connection, the object may be stored or not.
    virtual int findObject(int index, bool *found) = 0;

    // Makes a second object of this variant on connections of its own, named after the given name, for the
    // running session (its user, id and name): the thread that calls it owns them, so that a database that does
    // not answer holds that thread and not the window's. Its statements wait for a silent server a bounded
    // time; a connection it cannot open yet counts as lost, which reconnect() mends. Called where this object
    // lives; the maker itself runs on the thread that is to own the new object.
    using SessionStoreMaker = std::function<std::unique_ptr<VexaDatabase>()>;
    virtual SessionStoreMaker sessionStoreMaker(const QString &connectionName) const = 0;
    // The running session is ended on the store's connections: it ends here without a statement of its own.
    virtual void leaveSession();

    // One object and its regression values (variable id, value) in one transaction on the session's storage:
    // all of it is committed, or on the first failure everything is rolled back and the failure is reported,
    // so that no object is ever stored without its values. The id holder receives the object's id on success.
    int storeObject(int index, int classId, int size, int x, int y, int width, int height,
                    const std::vector<std::pair<int, float>> &values, int *id = nullptr);

    // Text of a failed statement for "Database error: %1": the server's or file's own text, or the driver's
    // when the database gave none (a connection that is gone).
    static QString databaseText(const QSqlError &error);

protected:
    // Registers a connection of the driver under the name; the cipher is not owned and may be null. The name
    // belongs to this object until it is destroyed: the next object of that name comes after it.
    VexaDatabase(const QString &driver, const QString &connectionName, VexaPasswordCipher *cipher, QObject *parent);

    // Called once the main connection is open; the variant sets up what the connection needs.
    virtual int prepareConnection();
    // Records a failure: code -1, message "-1: <text>"; returns -1.
    int fail(const QString &text);
    // A log row that could not be written does not fail the operation that writes it: its message is wrapped
    // once more and kept, and the operation goes on.
    void keepLogFailure(const QString &message);
    // "Database error: %1" from the query's last error; returns -1.
    int failQuery(const QSqlQuery &query);
    // Prepares, binds every (placeholder, value) pair and executes; false when either step failed.
    static bool run(QSqlQuery &query, const QString &statement,
                    std::initializer_list<std::pair<const char *, QVariant>> values);
    // A class colour as the drivers store it: unsigned ARGB, alpha in the top byte.
    static QVariant colorValue(const QColor &color);
    using Values = std::initializer_list<std::pair<const char *, QVariant>>;
    // The pattern of every add operation: the session guard ("No session started"), the insert on the named
    // connection and, when an id holder is given, the read-back of the new row's id by a unique key on the same
    // query object (-1 with "Database error" when it finds no row). An empty read-back statement reads nothing.
    int insertRow(const QString &connection, const QString &insert, Values insertValues, const QString &readBack,
                  Values readBackValues, int *id);
    // The session row of startSession in the main connection, its id read back by name.
    int insertSessionRow(const QString &name, const QString &project, const QString &type, int *id);
    // Executes a statement without preparation (transaction and database statements). -1 on failure.
    int execDirect(const QString &connection, const QString &statement);
    int insertRowOnce(const QString &connection, const QString &insert, Values insertValues, const QString &readBack,
                      Values readBackValues, int *id);
    int logOnce(const QString &message);
    int countUsers();
    // A null integer when the id is -1 (nobody signed in, no session).
    static QVariant idOrNull(int id);
    // endSession with the variant's update of the session row, then the common part: "session ended" and no
    // session. A failed update leaves the session running.
    int updateSessionEnd(const QString &update, int frames);
    // The running session's id read back by the statement into the flag; the pattern of findObject.
    int findSessionRow(const QString &connection, const QString &select, Values values, bool *found);
    // Runs the statements of one operation; when they fail because the server went away, and the variant may
    // run them again (outside a transaction, which the lost connection took with it), reconnects once and runs
    // them again, so that a restarted server is taken up without the user doing anything.
    int retried(const std::function<int()> &statements);
    virtual bool mayRunAgain() const;
    // Called when a rollback removed the row of the session started inside the rolled-back transaction.
    virtual void forgetRolledBackSession();
    // Whether a failed statement's error means the database is away for the moment (see isUnavailable); the
    // variant may note what it must do to come back.
    virtual bool isUnavailableError(const QSqlError &error);

    // What setConnection gave the main connection, for connections made elsewhere from the same settings (the
    // main connection itself can be reached only on its own thread).
    struct Server {
        QString host;
        int port = 0;
        QString user;
        QString password;
    };
    Server m_server;
    VexaPasswordCipher *m_cipher = nullptr;
    QString m_connectionName;
    int m_errorCode = 0;
    QString m_errorMessage;
    bool m_unavailable = false;
    int m_userId = -1;
    QString m_userName;
    int m_permissions = NoPermission;
    int m_sessionId = -1;
    QString m_sessionName;
};
