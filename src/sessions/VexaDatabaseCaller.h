#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QThread;
class VexaDatabase;

// Runs the window's database statements on a thread of their own, so that a server that does not answer (paused,
// behind a link gone quiet, or sending a byte now and then) or a file another process holds locked never holds
// the window: the calling thread goes on serving its timers, sockets and paints while it waits for the answer, at
// most a bounded time, after which the statement's waits are cut short and the action fails with a message that
// says the database does not answer. User input waits meanwhile, so that no second action starts inside the first.
class VexaDatabaseCaller : public QObject {
    Q_OBJECT

public:
    // How long a user's action waits for the database; then its waits are cut short.
    static constexpr int answerMs = 4000;
    // How long the cut-short statement is then given to come back before the action gives up on it.
    static constexpr int abortGraceMs = 700;

    explicit VexaDatabaseCaller(QObject *parent = nullptr);
    // Ends the thread once what was queued there is done, the deletions destroy asked for included, and waits for
    // that at most answerMs: a thread a statement still holds is left to end with the program. Cuts nothing short,
    // so destroy the databases first.
    ~VexaDatabaseCaller() override;

    // Makes a database object on the thread, which owns it and its connections from then on (the maker runs
    // there and gives it no parent); no statement is run. Returns what the maker returned, or, when a statement
    // given up on still holds the thread after the bound of call, nullptr with the message that the server does
    // not answer in error (what the maker makes later is deleted there).
    VexaDatabase *make(const std::function<VexaDatabase *()> &maker, QString *error = nullptr);
    // A connection name no other database object of the program has: an object deleted late removes its own
    // connection only, never that of the one made after it.
    static QString uniqueConnectionName(const QString &base);
    // Cuts the database's waits short and has its thread delete it once what runs there has ended; returns at
    // once and runs no event loop, so that a destructor may call it. A database of the calling thread is deleted
    // at once. Whoever holds the pointer drops it first.
    void destroy(VexaDatabase *database);

    // Runs the statements on the database's thread and waits for them as above; a database of the calling thread
    // runs them at once. Returns what they returned, or -1 with "-1: The database server does not answer (waited
    // %1 s)" when the answer did not come in time. error, when given, receives the failure's message.
    static int call(VexaDatabase *database, const std::function<int(VexaDatabase &)> &statements,
                    QString *error = nullptr, int waitMs = answerMs);
    // As call; without a database -1 with an empty message.
    static int callIfAny(VexaDatabase *database, const std::function<int(VexaDatabase &)> &statements,
                         QString *error = nullptr);
    // Runs the statements there without waiting; report, when given, receives their result and message in the
    // context's thread once they are done (a database of the calling thread runs them and reports at once).
    static void post(VexaDatabase *database, const std::function<int(VexaDatabase &)> &statements,
                     QObject *context = nullptr, const std::function<void(int, QString)> &report = {});

    static QString notAnsweringMessage(int waitMs);

private:
    QThread *m_thread = nullptr;
    QObject *m_home = nullptr;
};
