#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <memory>
#include <utility>
#include <vector>

class VexaDatabase;
class VexaObjectStore;
struct VexaObjectBatch;
struct VexaQueuedRow;

// One object of a running session as the database stores it: its row and its regression values.
struct VexaQueuedObject {
    int index = 0;
    int classId = 0;
    int size = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // (variable id, value), written only when the object's row was.
    std::vector<std::pair<int, float>> values;
    // Its commit was sent and its answer lost with the connection: the object may be stored already.
    bool maybeStored = false;
};

// One annotation rectangle of a saved cube, in the cube's own rows.
struct VexaQueuedAnnotation {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    QString text;
};

// Hands the objects of the running session, in the order they were found, to a thread of its own that stores
// each in a transaction of its own on the session's own connections: the graphical thread that finds them never
// waits for the database. While the database is away (a server restarting or silent, a file another process
// holds locked) the objects are held in a bounded queue; a timer with a growing interval tries again, reconnecting
// first when the server was lost, and stores what was held, in order. An outage says so once when it begins and
// once when it ends, with the count of what was stored and what was dropped past the bound; the first object
// dropped past the bound is said when it is dropped. The session's other rows (its log rows, the cubes saved
// during it) take the same way in the same order, are held with the objects and never dropped; a row that is
// finally lost is said.
class VexaObjectQueue : public QObject {
    Q_OBJECT

public:
    static constexpr int defaultCapacity = 10000;
    // The first retry comes soon (a server that restarts is back within a second or two); the interval doubles
    // up to longestRetryMs, so that a database away for long costs a reconnection attempt every few seconds.
    static constexpr int firstRetryMs = 100;
    static constexpr int longestRetryMs = 2000;
    // How long the end of a session goes on storing what is held and its end row, reconnecting as needed,
    // before it gives up the rest: a bound in total time, whatever the server sends meanwhile.
    static constexpr int finalDrainMs = 30000;

    explicit VexaObjectQueue(QObject *parent = nullptr);
    // Waits for the store thread to finish a session's end it was given (at most finalDrainMs and a statement's
    // time-out).
    ~VexaObjectQueue() override;

    // The database of the session; objects still held for another one are given up and counted.
    void setDatabase(VexaDatabase *database);
    // How many objects are held at most; objects found past it are dropped and counted.
    void setCapacity(int capacity);
    int capacity() const { return m_capacity; }
    // Rows of the running session not stored yet (objects, log rows, cubes).
    int pending() const;
    // Objects dropped past the bound in the outage that runs; 0 while none runs.
    qint64 dropped() const;

    // Stores the object after those held before it.
    void store(VexaQueuedObject object);
    // The session ends: what is held is stored within finalDrainMs, reconnecting as needed; what is left is
    // counted, reported and given up, so that the next session starts with an empty queue. Returns at once.
    void finish();
    // A log row of the running session, stored after what was handed to it before and held with it while the
    // database is away ("Failed to log: %1" when it cannot be stored for another reason).
    void log(const QString &message);
    // A cube saved during the session with its annotations, then its log row, in the same order and way.
    void storeCube(const QString &name, std::vector<VexaQueuedAnnotation> annotations, const QString &logMessage);
    // finish, and then the database's running session ends with the frame count on the store's connection
    // ("Failed to end session: %1" when it cannot); the database itself no longer runs it from now on.
    void endSession(int frames);

signals:
    void displayError(QString message);
    void displayMessage(QString message);

private:
    // The objects of the database's running session go to a batch of their own, which the store takes up after
    // the previous session's end; nothing to do when the batch is that session's already.
    void bindSession();
    void finishBatch(bool end, int frames);
    void freshBatch();
    void append(VexaQueuedRow row);

    QPointer<VexaDatabase> m_database;
    QMetaObject::Connection m_databaseGone;
    int m_capacity = defaultCapacity;
    std::shared_ptr<VexaObjectBatch> m_batch;
    bool m_bound = false;
    int m_batchSession = -1;
    QString m_storeConnection;
    QThread m_thread;
    VexaObjectStore *m_store = nullptr;
};
