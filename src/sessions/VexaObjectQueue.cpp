#include "sessions/VexaObjectQueue.h"

#include "sessions/VexaDatabase.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <deque>

// The objects of one session on their way to the store thread. The graphical thread only appends; the store
// thread reads the front and removes it once stored, so the front stays where it is while objects are appended
// (a deque keeps its elements in place as it grows at the back).
struct VexaObjectBatch {
    QMutex mutex;
    std::deque<VexaQueuedObject> queue;
    int capacity = VexaObjectQueue::defaultCapacity;
    qint64 dropped = 0;
    bool dropSaid = false;
};

namespace {
// Held objects are stored in slices of about this much time, so that the store thread sees what it is told in
// between (a session's end, a database replaced).
const qint64 sliceMs = 20;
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
        m_database = maker();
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

    void finish(const std::shared_ptr<VexaObjectBatch> &batch, bool end, int frames)
    {
        if (batch != m_batch || !m_database)
            return;
        m_timer->stop();
        QElapsedTimer clock;
        clock.start();
        int intervalMs = VexaObjectQueue::firstRetryMs;
        for (;;) {
            const Drain drained =
                m_database->reconnect() == 0 ? drain(VexaObjectQueue::finalDrainMs - clock.elapsed()) : Drain::Held;
            if (drained == Drain::Empty)
                break;
            if (drained == Drain::Held && !m_outage)
                beginOutage();
            const qint64 left = VexaObjectQueue::finalDrainMs - clock.elapsed();
            if (left <= 0)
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
        if (end && (m_database->reconnect() != 0 || m_database->endSession(frames) != 0))
            emit line(QStringLiteral("Failed to end session: %1").arg(m_database->errorMessage()), true);
        release();
    }

    void log(const std::shared_ptr<VexaObjectBatch> &batch, const QString &message)
    {
        if (batch != m_batch || !m_database)
            return;
        if (m_database->reconnect() != 0 || m_database->log(message) != 0)
            emit line(QStringLiteral("Failed to log: %1").arg(m_database->errorMessage()), true);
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
        m_database.reset();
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

    VexaQueuedObject *front() const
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
        while (VexaQueuedObject *object = front()) {
            if (storeNow(*object) == Outcome::Held)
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

    Outcome storeNow(VexaQueuedObject &object)
    {
        VexaDatabase *db = m_database.get();
        // What the transaction holds of the object is undone; the failure that made it so is kept for the report.
        const auto undo = [this, db]() {
            m_awayMessage = db->errorMessage();
            db->rollbackTransaction();
            return Outcome::Held;
        };
        if (db->beginTransaction(true) != 0) {
            if (db->isUnavailable()) {
                m_awayMessage = db->errorMessage();
                return Outcome::Held;
            }
            reportFailure(QStringLiteral("Failed to start transaction: %1"));
        }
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
        if (db->commitTransaction() != 0) {
            if (db->isUnavailable()) {
                object.maybeStored = true;
                return undo();
            }
            reportFailure(QStringLiteral("Failed to commit transaction: %1"));
        }
        return Outcome::Stored;
    }

    void beginOutage()
    {
        const VexaQueuedObject *object = front();
        m_outage = true;
        m_outageTime.start();
        m_storedHeld = 0;
        m_intervalMs = VexaObjectQueue::firstRetryMs;
        emit line(QStringLiteral("Failed to store object %1: %2; the objects found from now on are held (up to %3) "
                                 "until the database takes them again")
                      .arg(object ? object->index : 0)
                      .arg(m_awayMessage)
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
        size_t left = 0;
        qint64 lost = 0;
        {
            QMutexLocker lock(&m_batch->mutex);
            left = m_batch->queue.size();
            lost = m_batch->dropped;
            m_batch->queue.clear();
        }
        emit line(QStringLiteral("%1 while the database was away: %2 held object(s) not stored, %3 dropped past "
                                 "the bound of %4 held objects, %5 stored")
                      .arg(reason)
                      .arg(left)
                      .arg(lost)
                      .arg(m_batch->capacity)
                      .arg(m_storedHeld),
                  true);
        closeOutage();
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
    if (!m_database)
        return;
    bindSession();
    const int index = object.index;
    bool firstDropped = false;
    bool wake = false;
    {
        QMutexLocker lock(&m_batch->mutex);
        if (int(m_batch->queue.size()) >= m_capacity) {
            ++m_batch->dropped;
            firstDropped = !m_batch->dropSaid;
            m_batch->dropSaid = true;
        } else {
            wake = m_batch->queue.empty();
            m_batch->queue.push_back(std::move(object));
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
    if (!m_database)
        return;
    bindSession();
    const std::shared_ptr<VexaObjectBatch> batch = m_batch;
    QMetaObject::invokeMethod(
        m_store, [store = m_store, batch, message]() { store->log(batch, message); }, Qt::QueuedConnection);
}

void VexaObjectQueue::endSession(int frames)
{
    if (!m_database)
        return;
    bindSession();
    finishBatch(true, frames);
    m_database->leaveSession();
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
    QMetaObject::invokeMethod(
        m_store, [store = m_store, batch, end, frames]() { store->finish(batch, end, frames); }, Qt::QueuedConnection);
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
