#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>
#include <utility>
#include <vector>

class VexaDatabase;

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
};

// Stores the objects of the running session in the order they were found, each in a transaction of its own, from
// the graphical thread that finds them. While the database is away (a server restarting, a file another process
// holds locked) the objects are held in a bounded queue instead of waiting for it or being lost; a timer with a
// growing interval tries again, reconnecting first when the server was lost, and stores what was held, in order,
// a slice at a time so that the live loop keeps running. An outage says so once when it begins and once when it
// ends, with the count of what was stored and what was dropped past the bound.
class VexaObjectQueue : public QObject {
    Q_OBJECT

public:
    static constexpr int defaultCapacity = 10000;

    explicit VexaObjectQueue(QObject *parent = nullptr);
    ~VexaObjectQueue() override;

    // The database of the session; objects still held for another one are given up and counted.
    void setDatabase(VexaDatabase *database);
    // How many objects are held at most; objects found past it are dropped and counted.
    void setCapacity(int capacity);
    int capacity() const { return m_capacity; }
    int pending() const { return int(m_queue.size()); }
    // Objects dropped past the bound in the outage that runs; 0 while none runs.
    qint64 dropped() const { return m_dropped; }

    // Stores the object now unless objects are held, in which case it joins them.
    void store(VexaQueuedObject object);
    // The session ends: one more attempt (a reconnection included) to store everything held; what is left is
    // counted, reported and given up, so that the next session starts with an empty queue.
    void finish();

signals:
    void displayError(QString message);
    void displayMessage(QString message);

private slots:
    void retry();

private:
    // Stored: the object went through its transaction (a step that failed for another reason than an absent
    // database has been reported and the rest done, as the panel has always stored objects). Held: the database
    // was away, the transaction has been undone, and the object must be stored again.
    enum class Outcome { Stored, Held };
    Outcome storeNow(const VexaQueuedObject &object);
    // Stores held objects in order until one is held again (true), the queue is empty or the time slice is used
    // up (negative: no limit).
    bool drain(qint64 limitMs);
    void hold(VexaQueuedObject object);
    // The lines of an outage: one when it begins; one when it ends with the counts, or when what is held is given up.
    void beginOutage(const VexaQueuedObject &object);
    void endOutage();
    void giveUp(const QString &reason);
    void closeOutage();
    void reportFailure(const QString &format);

    QPointer<VexaDatabase> m_database;
    std::deque<VexaQueuedObject> m_queue;
    int m_capacity = defaultCapacity;
    QTimer m_timer;
    int m_intervalMs = 0;
    bool m_outage = false;
    QElapsedTimer m_outageTime;
    // The failure that made the last object wait, for the line that opens an outage.
    QString m_awayMessage;
    qint64 m_storedHeld = 0;
    qint64 m_dropped = 0;
};
