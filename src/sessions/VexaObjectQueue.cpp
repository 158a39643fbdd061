#include "sessions/VexaObjectQueue.h"

#include "sessions/VexaDatabase.h"
#include "sessions/VexaDatabaseCaller.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// One row of the session on its way: an object, a log row, or a saved cube with its annotations and its log row.
struct VexaQueuedRow {
    enum Kind { Object, Log, Cube };
    Kind kind = Object;
    VexaQueuedObject object;
    // The log row's message, or the cube's name.
    QString text;
    std::vector<VexaQueuedAnnotation> annotations;
    QString cubeLog;
};

// The objects of one session on their way to the store thread. The graphical thread only appends; the store
// thread reads the front and removes it once stored, so the front stays where it is while objects are appended
// (a deque keeps its elements in place as it grows at the back).
struct VexaObjectBatch {
    QMutex mutex;
    std::deque<VexaQueuedRow> queue;
    int capacity = VexaObjectQueue::defaultCapacity;
    qint64 dropped = 0;
    bool dropSaid = false;
};

namespace {
// Held objects are stored in slices of about this much time, so that the store thread sees what it is told in
// between (a session's end, a database replaced).
const qint64 sliceMs = 20;

// Cuts the waits of the store's statements short once the time is up, and again every little while until it is
// released: a server that sends a byte now and then keeps every time-out of the connection from firing. It runs
// from the moment the session's end is asked for, also while the store still works on what came before.
class VexaWaitBound {
public:
    VexaWaitBound(std::function<void()> abortWaits, qint64 ms)
        : m_thread([this, abortWaits, ms]() {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this]() { return m_released; }))
                  return;
              m_expired = true;
              while (!m_released) {
                  abortWaits();
                  m_changed.wait_for(lock, std::chrono::milliseconds(100), [this]() { return m_released; });
              }
          })
    {
    }
    ~VexaWaitBound()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    bool expired() const { return m_expired; }
    qint64 elapsed() const { return m_clock.elapsed(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
    std::atomic<bool> m_expired{false};
    QElapsedTimer m_clock = started();
    std::thread m_thread;

    static QElapsedTimer started()
    {
        QElapsedTimer clock;
        clock.start();
        return clock;
    }
};
} // namespace

// The store thread's side: the session's own database object, the outage and its lines.
class VexaObjectStore : public QObject {
    Q_OBJECT

public:
    VexaObjectStore()
    {
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer, &QTimer::timeout, this, &VexaObjectStore::run);
    }

    void bind(const std::shared_ptr<VexaObjectBatch> &batch, const VexaDatabase::SessionStoreMaker &maker)
    {
        release();
        m_batch = batch;
        std::unique_ptr<VexaDatabase> made = maker();
        QMutexLocker lock(&m_databaseMutex);
        m_database = std::move(made);
        run();
    }

    // Objects came to an empty queue.
    void wake(const std::shared_ptr<VexaObjectBatch> &batch)
    {
        if (batch == m_batch && !m_outage && !m_timer->isActive())
            run();
    }

    void sayDropped(const std::shared_ptr<VexaObjectBatch> &batch, int index)
    {
        emit line(QStringLiteral("Object %1 dropped: %2 objects are held, the bound; the objects found until the "
                                 "database takes them again are dropped and counted")
                      .arg(index)
                      .arg(batch->capacity),
                  true);
        if (batch != m_batch || m_outage)
            return;
        // Objects come faster than the database takes them: what is dropped is counted to the end as in an
        // outage.
        m_outage = true;
        m_outageTime.start();
        m_storedHeld = 0;
        m_intervalMs = VexaObjectQueue::firstRetryMs;
        if (!m_timer->isActive())
            m_timer->start(0);
    }

    // Thread-safe: what the store's connection waits for ends now.
    void abortWaits()
    {
        QMutexLocker lock(&m_databaseMutex);
        if (m_database)
            m_database->abortWaits();
    }

    void finish(const std::shared_ptr<VexaObjectBatch> &batch, bool end, int frames,
                const std::shared_ptr<VexaWaitBound> &bounded)
    {
        if (batch != m_batch || !m_database)
            return;
        m_timer->stop();
        m_final = true;
        {
            const VexaWaitBound &bound = *bounded;
            const VexaWaitBound &clock = bound;
            int intervalMs = VexaObjectQueue::firstRetryMs;
            for (;;) {
                const Drain drained =
                    m_database->reconnect() == 0 ? drain(VexaObjectQueue::finalDrainMs - clock.elapsed()) : Drain::Held;
                if (drained == Drain::Empty)
                    break;
                if (drained == Drain::Held && !m_outage)
                    beginOutage();
                const qint64 left = VexaObjectQueue::finalDrainMs - clock.elapsed();
                if (left <= 0 || bound.expired())
                    break;
                if (drained == Drain::Held) {
                    QThread::msleep(ulong(std::min<qint64>(intervalMs, left)));
                    intervalMs = std::min(2 * intervalMs, VexaObjectQueue::longestRetryMs);
                }
            }
            if (isEmpty()) {
                if (m_outage)
                    endOutage();
            } else {
                giveUp(QStringLiteral("The session ended"));
            }
            if (end) {
                if (bound.expired() || clock.elapsed() >= VexaObjectQueue::finalDrainMs)
                    lost(QStringLiteral("Failed to end session: the database did not answer within %1 s; the "
                                        "session keeps no end and no frame count (%2 frames)")
                             .arg(VexaObjectQueue::finalDrainMs / 1000)
                             .arg(frames));
                else if (m_database->reconnect() != 0 || m_database->endSession(frames) != 0)
                    lost(QStringLiteral("Failed to end session: %1").arg(m_database->errorMessage()));
            }
        }
        m_final = false;
        release();
    }

    // The database was replaced or closed: what is held for it is given up.
    void abandon(const std::shared_ptr<VexaObjectBatch> &batch, const QString &reason)
    {
        if (batch != m_batch)
            return;
        if (m_outage || !isEmpty())
            giveUp(reason);
        release();
    }

    void release()
    {
        m_timer->stop();
        closeOutage();
        {
            QMutexLocker lock(&m_databaseMutex);
            m_database.reset();
        }
        m_batch.reset();
    }

signals:
    void line(QString text, bool error);

private:
    enum class Drain { Empty, Held, SliceUsed };
    // Stored: the object went through its transaction (a step that failed for another reason than an absent
    // database has been reported and the rest done, as the panel has always stored objects). Held: the database
    // was away, the transaction has been undone, and the object must be stored again.
    enum class Outcome { Stored, Held };

    bool isEmpty() const
    {
        QMutexLocker lock(&m_batch->mutex);
        return m_batch->queue.empty();
    }

    VexaQueuedRow *front() const
    {
        QMutexLocker lock(&m_batch->mutex);
        return m_batch->queue.empty() ? nullptr : &m_batch->queue.front();
    }

    void run()
    {
        if (!m_batch || !m_database)
            return;
        if (!m_outage) {
            // A store whose first connection could not be opened starts away.
            const bool connected = m_database->reconnect() == 0;
            if (!connected)
                m_awayMessage = m_database->errorMessage();
            const Drain drained = connected ? drain(sliceMs) : Drain::Held;
            if (drained == Drain::Held) {
                beginOutage();
                m_timer->start(m_intervalMs);
            } else if (drained == Drain::SliceUsed) {
                m_timer->start(0);
            }
            return;
        }
        const qint64 before = m_storedHeld;
        const bool heldAgain = m_database->reconnect() != 0 || drain(sliceMs) == Drain::Held;
        if (isEmpty()) {
            endOutage();
            return;
        }
        if (m_storedHeld > before && !heldAgain) {
            // The slice was used up while the database takes objects: go on at the next turn of the event loop.
            m_intervalMs = VexaObjectQueue::firstRetryMs;
            m_timer->start(0);
            return;
        }
        if (m_storedHeld > before)
            m_intervalMs = VexaObjectQueue::firstRetryMs;
        else
            m_intervalMs = std::min(2 * m_intervalMs, VexaObjectQueue::longestRetryMs);
        m_timer->start(m_intervalMs);
    }

    // Stores objects in order until one is held again, the queue is empty or the time is used up.
    Drain drain(qint64 limitMs)
    {
        QElapsedTimer slice;
        slice.start();
        while (VexaQueuedRow *row = front()) {
            if (storeNow(*row) == Outcome::Held)
                return Drain::Held;
            {
                QMutexLocker lock(&m_batch->mutex);
                m_batch->queue.pop_front();
            }
            ++m_storedHeld;
            if (slice.elapsed() >= limitMs)
                return isEmpty() ? Drain::Empty : Drain::SliceUsed;
        }
        return Drain::Empty;
    }

    Outcome storeNow(VexaQueuedRow &row)
    {
        switch (row.kind) {
        case VexaQueuedRow::Log:
            return storeLog(row.text);
        case VexaQueuedRow::Cube:
            return storeCube(row);
        case VexaQueuedRow::Object:
            break;
        }
        return storeObject(row.object);
    }

    Outcome storeLog(const QString &message)
    {
        if (m_database->log(message) == 0)
            return Outcome::Stored;
        if (m_database->isUnavailable()) {
            m_awayMessage = m_database->errorMessage();
            return Outcome::Held;
        }
        lost(QStringLiteral("Failed to log: %1 (\"%2\")").arg(m_database->errorMessage(), message));
        return Outcome::Stored;
    }

    // What the transaction holds of the row is undone; the failure that made it so is kept for the report.
    Outcome undo()
    {
        m_awayMessage = m_database->errorMessage();
        m_database->rollbackTransaction();
        return Outcome::Held;
    }

    // False when the database is away; a transaction refused for another reason is reported and the row goes on.
    bool begin()
    {
        if (m_database->beginTransaction(true) == 0)
            return true;
        if (m_database->isUnavailable()) {
            m_awayMessage = m_database->errorMessage();
            return false;
        }
        reportFailure(QStringLiteral("Failed to start transaction: %1"));
        return true;
    }

    // False when the database went away with the commit, whose answer is lost: the row may be stored already.
    bool commit(VexaQueuedObject *object)
    {
        if (m_database->commitTransaction() == 0)
            return true;
        if (m_database->isUnavailable()) {
            object->maybeStored = true;
            return false;
        }
        reportFailure(QStringLiteral("Failed to commit transaction: %1"));
        return true;
    }

    // The cube and its annotations in one transaction, then its log row, which is held on its own when the
    // database goes away after the commit.
    Outcome storeCube(VexaQueuedRow &row)
    {
        VexaDatabase *db = m_database.get();
        if (!begin())
            return Outcome::Held;
        int cubeId = -1;
        if (db->addCube(row.text, &cubeId) != 0) {
            if (db->isUnavailable())
                return undo();
            // The commit whose answer was lost went through: the cube is stored, annotations and all.
            if (row.object.maybeStored) {
                db->rollbackTransaction();
                return storeCubeLog(row);
            }
            reportFailure(QStringLiteral("Failed to insert cube: %1"));
        } else {
            for (const VexaQueuedAnnotation &a : row.annotations)
                if (db->addAnnotation(cubeId, a.x, a.y, a.width, a.height, a.text) != 0) {
                    if (db->isUnavailable())
                        return undo();
                    reportFailure(QStringLiteral("Failed to insert annotation: %1"));
                }
        }
        if (!commit(&row.object))
            return undo();
        return storeCubeLog(row);
    }

    Outcome storeCubeLog(VexaQueuedRow &row)
    {
        const Outcome logged = storeLog(row.cubeLog);
        if (logged == Outcome::Held) {
            row.kind = VexaQueuedRow::Log;
            row.text = row.cubeLog;
        }
        return logged;
    }

    Outcome storeObject(VexaQueuedObject &object)
    {
        VexaDatabase *db = m_database.get();
        if (!begin())
            return Outcome::Held;
        int objectId = -1;
        if (db->addObject(object.index, object.classId, object.size, object.x, object.y, object.width, object.height,
                          &objectId) != 0) {
            if (db->isUnavailable())
                return undo();
            const QString failure = db->errorMessage();
            if (object.maybeStored) {
                bool found = false;
                if (db->findObject(object.index, &found) != 0) {
                    if (db->isUnavailable())
                        return undo();
                } else if (found) {
                    // The commit whose answer was lost went through: the object is stored, values and all.
                    db->rollbackTransaction();
                    return Outcome::Stored;
                }
            }
            objectId = -1;
            emit line(QStringLiteral("Failed to insert object: %1").arg(failure), true);
        }
        if (objectId != -1)
            for (const auto &value : object.values)
                if (db->addRegressionValue(objectId, value.first, value.second) != 0) {
                    if (db->isUnavailable())
                        return undo();
                    reportFailure(QStringLiteral("Failed to insert regression value: %1"));
                }
        // Whatever part of the object could be written is committed, also after an insert failed.
        if (!commit(&object))
            return undo();
        return Outcome::Stored;
    }

    void beginOutage()
    {
        const VexaQueuedRow *row = front();
        const VexaQueuedObject *object = row && row->kind == VexaQueuedRow::Object ? &row->object : nullptr;
        m_outage = true;
        m_outageTime.start();
        m_storedHeld = 0;
        m_intervalMs = VexaObjectQueue::firstRetryMs;
        const QString what = object || !row ? QStringLiteral("object %1").arg(object ? object->index : 0)
                                            : QStringLiteral("\"%1\"").arg(row->text);
        emit line(QStringLiteral("Failed to store %1: %2; the objects found from now on are held (up to %3) "
                                 "until the database takes them again")
                      .arg(what, m_awayMessage)
                      .arg(m_batch->capacity),
                  true);
    }

    qint64 dropped() const
    {
        QMutexLocker lock(&m_batch->mutex);
        return m_batch->dropped;
    }

    void endOutage()
    {
        const QString text = QStringLiteral("The database took objects again after %1 s: %2 held object(s) stored")
                                 .arg(double(m_outageTime.elapsed()) / 1000.0, 0, 'f', 1)
                                 .arg(m_storedHeld);
        const qint64 lost = dropped();
        if (lost > 0)
            emit line(
                text +
                    QStringLiteral(", %1 dropped past the bound of %2 held objects").arg(lost).arg(m_batch->capacity),
                true);
        else
            emit line(text, false);
        closeOutage();
    }

    void giveUp(const QString &reason)
    {
        qint64 left = 0;
        qint64 dropped = 0;
        QStringList rows;
        {
            QMutexLocker lock(&m_batch->mutex);
            for (const VexaQueuedRow &row : m_batch->queue) {
                if (row.kind == VexaQueuedRow::Object)
                    ++left;
                else
                    rows << (row.kind == VexaQueuedRow::Log ? QStringLiteral("log row \"%1\"").arg(row.text)
                                                            : QStringLiteral("cube \"%1\"").arg(row.text));
            }
            dropped = m_batch->dropped;
            m_batch->queue.clear();
        }
        lost(QStringLiteral("%1 while the database was away: %2 held object(s) not stored, %3 dropped past "
                            "the bound of %4 held objects, %5 stored")
                 .arg(reason)
                 .arg(left)
                 .arg(dropped)
                 .arg(m_batch->capacity)
                 .arg(m_storedHeld));
        for (const QString &row : rows)
            lost(QStringLiteral("%1 while the database was away: the %2 is not stored").arg(reason, row));
        closeOutage();
    }

    // A row that is lost for good; during the last attempt, which may outlast the window, also said in the log
    // file and on the standard error.
    void lost(const QString &text)
    {
        emit line(text, true);
        if (m_final) {
            qWarning("%s", qPrintable(text));
            std::fprintf(stderr, "%s\n", qPrintable(text));
            std::fflush(stderr);
        }
    }

    void closeOutage()
    {
        m_outage = false;
        m_timer->stop();
        m_storedHeld = 0;
        if (m_batch) {
            QMutexLocker lock(&m_batch->mutex);
            m_batch->dropped = 0;
            m_batch->dropSaid = false;
        }
    }

    void reportFailure(const QString &format) { emit line(format.arg(m_database->errorMessage()), true); }

    std::shared_ptr<VexaObjectBatch> m_batch;
    std::unique_ptr<VexaDatabase> m_database;
    QTimer *m_timer = nullptr;
    int m_intervalMs = VexaObjectQueue::firstRetryMs;
    bool m_outage = false;
    QElapsedTimer m_outageTime;
    // The failure that made the last object wait, for the line that opens an outage.
    QString m_awayMessage;
    qint64 m_storedHeld = 0;
    // The session's last attempt runs.
    bool m_final = false;
    // Guards m_database against abortWaits from the bound's thread.
    QMutex m_databaseMutex;
};

VexaObjectQueue::VexaObjectQueue(QObject *parent) : QObject(parent), m_batch(std::make_shared<VexaObjectBatch>())
{
    static std::atomic<int> queues{0};
    m_storeConnection = QStringLiteral(":store%1").arg(queues++);
    m_thread.setObjectName(QStringLiteral("session store"));
    m_store = new VexaObjectStore;
    m_store->moveToThread(&m_thread);
    connect(m_store, &VexaObjectStore::line, this, [this](const QString &text, bool error) {
        if (error)
            emit displayError(text);
        else
            emit displayMessage(text);
    });
    m_thread.start();
}

VexaObjectQueue::~VexaObjectQueue()
{
    VexaObjectStore *store = m_store;
    QMetaObject::invokeMethod(
        store, [store]() { store->release(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_store;
}

void VexaObjectQueue::setDatabase(VexaDatabase *database)
{
    if (database == m_database)
        return;
    if (m_bound) {
        const std::shared_ptr<VexaObjectBatch> batch = m_batch;
        QMetaObject::invokeMethod(
            m_store, [store = m_store, batch]() { store->abandon(batch, QStringLiteral("The database was replaced")); },
            Qt::QueuedConnection);
    }
    freshBatch();
    disconnect(m_databaseGone);
    m_database = database;
    if (database)
        m_databaseGone = connect(database, &QObject::destroyed, this, [this]() {
            const std::shared_ptr<VexaObjectBatch> batch = m_batch;
            QMetaObject::invokeMethod(
                m_store,
                [store = m_store, batch]() { store->abandon(batch, QStringLiteral("The database was closed")); },
                Qt::QueuedConnection);
            freshBatch();
        });
}

void VexaObjectQueue::setCapacity(int capacity)
{
    m_capacity = std::max(1, capacity);
    QMutexLocker lock(&m_batch->mutex);
    m_batch->capacity = m_capacity;
}

int VexaObjectQueue::pending() const
{
    QMutexLocker lock(&m_batch->mutex);
    return int(m_batch->queue.size());
}

qint64 VexaObjectQueue::dropped() const
{
    QMutexLocker lock(&m_batch->mutex);
    return m_batch->dropped;
}

void VexaObjectQueue::store(VexaQueuedObject object)
{
    VexaQueuedRow row;
    row.object = std::move(object);
    append(std::move(row));
}

void VexaObjectQueue::append(VexaQueuedRow row)
{
    if (!m_database)
        return;
    bindSession();
    const int index = row.object.index;
    bool firstDropped = false;
    bool wake = false;
    {
        QMutexLocker lock(&m_batch->mutex);
        // Only objects come in numbers that need a bound; the few other rows are never dropped.
        if (row.kind == VexaQueuedRow::Object && int(m_batch->queue.size()) >= m_capacity) {
            ++m_batch->dropped;
            firstDropped = !m_batch->dropSaid;
            m_batch->dropSaid = true;
        } else {
            wake = m_batch->queue.empty();
            m_batch->queue.push_back(std::move(row));
        }
    }
    const std::shared_ptr<VexaObjectBatch> batch = m_batch;
    if (firstDropped)
        QMetaObject::invokeMethod(
            m_store, [store = m_store, batch, index]() { store->sayDropped(batch, index); }, Qt::QueuedConnection);
    if (wake)
        QMetaObject::invokeMethod(
            m_store, [store = m_store, batch]() { store->wake(batch); }, Qt::QueuedConnection);
}

void VexaObjectQueue::finish()
{
    if (m_bound)
        finishBatch(false, 0);
}

void VexaObjectQueue::log(const QString &message)
{
    VexaQueuedRow row;
    row.kind = VexaQueuedRow::Log;
    row.text = message;
    append(std::move(row));
}

void VexaObjectQueue::storeCube(const QString &name, std::vector<VexaQueuedAnnotation> annotations,
                                const QString &logMessage)
{
    VexaQueuedRow row;
    row.kind = VexaQueuedRow::Cube;
    row.text = name;
    row.annotations = std::move(annotations);
    row.cubeLog = logMessage;
    append(std::move(row));
}

void VexaObjectQueue::endSession(int frames)
{
    if (!m_database)
        return;
    bindSession();
    finishBatch(true, frames);
    // The SQLite variant closes the session file's connection, which only the database's own thread may touch.
    VexaDatabaseCaller::call(m_database, [](VexaDatabase &database) {
        database.leaveSession();
        return 0;
    });
}

void VexaObjectQueue::bindSession()
{
    if (m_bound && m_batchSession == m_database->sessionId())
        return;
    // Objects of an earlier session still on their way get that session's last attempt first.
    if (m_bound)
        finishBatch(false, 0);
    m_batchSession = m_database->sessionId();
    m_bound = true;
    const VexaDatabase::SessionStoreMaker maker =
        m_database->sessionStoreMaker(m_database->connectionName() + m_storeConnection);
    const std::shared_ptr<VexaObjectBatch> batch = m_batch;
    QMetaObject::invokeMethod(
        m_store, [store = m_store, batch, maker]() { store->bind(batch, maker); }, Qt::QueuedConnection);
}

void VexaObjectQueue::finishBatch(bool end, int frames)
{
    const std::shared_ptr<VexaObjectBatch> batch = m_batch;
    VexaObjectStore *store = m_store;
    auto bound = std::make_shared<VexaWaitBound>([store]() { store->abortWaits(); }, finalDrainMs);
    QMetaObject::invokeMethod(
        m_store, [store, batch, end, frames, bound]() { store->finish(batch, end, frames, bound); },
        Qt::QueuedConnection);
    freshBatch();
}

void VexaObjectQueue::freshBatch()
{
    m_batch = std::make_shared<VexaObjectBatch>();
    m_batch->capacity = m_capacity;
    m_bound = false;
    m_batchSession = -1;
}

#include "VexaObjectQueue.moc"
