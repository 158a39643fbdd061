#pragma once

#include "sessions/VexaDatabase.h"

#include <functional>

// The session database without a server: one main file with the users, the sessions and the log, and one file
// per session, named after it, with that session's classes, variables, objects, regression values, cubes and
// annotations. The program's default.
class VexaDatabaseSQLite : public VexaDatabase {
    Q_OBJECT

public:
    VexaDatabaseSQLite(const QString &connectionName, VexaPasswordCipher *cipher, QObject *parent = nullptr);
    ~VexaDatabaseSQLite() override;

    // The main file (created when open first opens it) and the directory of the per-session files.
    void setDatabaseName(const QString &mainFile, const QString &sessionDirectory);
    QString sessionDirectory() const { return m_sessionDirectory; }
    // The connection of the per-session file: connectionName() followed by ":session".
    QString sessionConnectionName() const;
    // The path of the running session's file; empty while none runs.
    QString sessionFilePath() const;

    // Creates and opens the running session's file with its tables; called by startSession. -1: "Database file
    // already exists", "Failed to open database: %1", a session name that is not a plain file name, or the
    // script's failure (the half-made file is removed again).
    int createSessionDatabase();

    int checkTables(const QString &databaseName) override;
    int createTables(const QString &databaseName) override;
    // The flag picks the connection: false the main file, true the per-session file; commit and rollback act on
    // the connection of the last successful begin.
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
    // The store opens the main file and the running session's file; a session file that cannot be opened
    // fails its statements as they come.
    SessionStoreMaker sessionStoreMaker(const QString &connectionName) const override;
    void leaveSession() override;

    bool transactionOnSessionFile() const { return m_transactionOnSessionFile; }

protected:
    void forgetRolledBackSession() override;
    // A file another connection holds locked.
    bool isUnavailableError(const QSqlError &error) override;

private:
    // Runs a write on the session file that may wait for another process's lock as long as it always could.
    int patiently(const std::function<int()> &write);
    void removeSessionConnection();
    // Opens the per-session connection to the file, with the brief wait for another process's lock and the
    // session file's syncing; -1 with "Failed to open database: %1".
    int openSessionConnection(const QString &path);
    // Closes the running session's file and deletes it: only for a file this object has just made.
    void removeSessionFile();
    // A session name must be a plain file name, and the files need a directory.
    int checkSessionName(const QString &sessionName);

    QString m_sessionDirectory;
    // What the connection was given: the store's maker reads it where the connection may not be reached.
    QString m_mainFile;
    bool m_transactionOnSessionFile = false;
    bool m_mainTransactionOpen = false;
    // The running session was started inside the open main-file transaction: rolling that back removes its
    // row, and then its file, which would otherwise block the name although the main file no longer knows it.
    bool m_sessionStartedInMainTransaction = false;
    QString m_sessionFilePath;
};
