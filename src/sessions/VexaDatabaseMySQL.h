#pragma once

#include "sessions/VexaDatabase.h"

#include <QMutex>

#include <atomic>

// The session database on a MySQL-compatible server: all nine tables in one database, the per-session tables
// keyed by a session column, everything on the one main connection. A site with several stations shares it.
class VexaDatabaseMySQL : public VexaDatabase {
    Q_OBJECT

public:
    VexaDatabaseMySQL(const QString &connectionName, VexaPasswordCipher *cipher, QObject *parent = nullptr);
    ~VexaDatabaseMySQL() override;

    // The database name is the one text put into a statement: it is checked and quoted as an identifier.
    int checkTables(const QString &databaseName) override;
    int createTables(const QString &databaseName) override;
    int beginTransaction(bool onSessionFile) override;
    int commitTransaction() override;
    int rollbackTransaction() override;
    int startSession(const QString &name, const QString &project, const QString &type) override;
    int endSession(int frames) override;
    int addClass(int index, const QString &name, const QColor &color, int *id) override;
    int addVariable(int index, const QString &name, int *id) override;
    int addObject(int index, int classId, int size, int x, int y, int width, int height, int *id) override;
    int addCube(const QString &name, int *id) override;
    int addRegressionValue(int objectId, int variableId, float value) override;
    int addAnnotation(int cubeId, int x, int y, int width, int height, const QString &text) override;
    int findObject(int index, bool *found) override;
    // The store's connection waits for a server that stopped answering readTimeoutSeconds (a read or a write)
    // and connectTimeoutSeconds (an opening), then counts it as lost; the window's own keeps the driver's waits.
    SessionStoreMaker sessionStoreMaker(const QString &connectionName) const override;
    static constexpr int connectTimeoutSeconds = 1;
    static constexpr int readTimeoutSeconds = 2;
    // Opens the connection again when a statement found the server gone, with the character set and the
    // database of the lost one; the server rolled back whatever transaction was open.
    int reconnect() override;
    // Shuts the connection's socket down, so that its statement ends at once as a lost connection.
    void abortWaits() override;

    // The name as a quoted identifier ("`name`", every backquote doubled), or empty when the server's rules
    // do not allow it as a database name: 1 to 64 characters of the Basic Multilingual Plane, no NUL and no
    // trailing space.
    static QString quotedDatabaseName(const QString &name);

protected:
    int prepareConnection() override;
    bool isUnavailableError(const QSqlError &error) override;
    // Statements outside a transaction run again once on a new connection; inside one the server took the
    // transaction's earlier statements with the connection.
    bool mayRunAgain() const override;

private:
    // Notes the socket of the open connection for abortWaits (-1 when closed or unknown).
    void noteSocket();
    // Keeps a duplicate of the descriptor (none for -1), closing the one kept before.
    void keepSocket(int socket);
    // "USE `name`" after the name check; -1 with "Invalid database name" or the server's error.
    int useDatabase(const QString &databaseName);

    // The database of the last successful USE, selected again on a new connection.
    QString m_databaseName;
    // A statement found the server gone: the connection must be opened again before it is of use.
    bool m_connectionLost = false;
    // A session store's connection (see sessionStoreMaker): its statements wait a bounded time.
    bool m_boundedWaits = false;
    // A duplicate of the connection's socket: shutting it down ends the connection's waits, and its number is
    // not reused for another file while it is held, whatever the client library did with its own. Guarded,
    // since abortWaits comes from other threads.
    QMutex m_socketMutex;
    int m_socket = -1;
    mutable std::atomic<bool> m_waitsCut{false};
    bool m_inTransaction = false;
    // The running session was started inside the open transaction: a rollback removes its row.
    bool m_sessionStartedInTransaction = false;
};
