#include "sessions/VexaObjectQueue.h"

#include "sessions/VexaDatabase.h"

#include <algorithm>

namespace {
// The first retry comes soon (a server that restarts is back within a second or two); the interval doubles up
// to a bound, so that a database away for long costs a reconnection attempt every few seconds at most.
const int firstIntervalMs = 100;
const int longestIntervalMs = 2000;
// Held objects are stored in slices of about this much time, so that the live loop goes on in between.
const qint64 sliceMs = 20;
} // namespace

VexaObjectQueue::VexaObjectQueue(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &VexaObjectQueue::retry);
}

VexaObjectQueue::~VexaObjectQueue() = default;

void VexaObjectQueue::setDatabase(VexaDatabase *database)
{
    if (database != m_database && m_outage)
        giveUp(QStringLiteral("The database was replaced"));
    m_database = database;
}

void VexaObjectQueue::setCapacity(int capacity)
{
    m_capacity = std::max(1, capacity);
}

void VexaObjectQueue::store(VexaQueuedObject object)
{
    if (!m_database)
        return;
    if (m_outage) {
        hold(std::move(object));
        return;
    }
    if (storeNow(object) == Outcome::Held) {
        beginOutage(object);
        hold(std::move(object));
    }
}

void VexaObjectQueue::finish()
{
    if (!m_outage)
        return;
    m_timer.stop();
    if (m_database && m_database->reconnect() == 0)
        drain(-1);
    if (m_queue.empty())
        endOutage();
    else
        giveUp(QStringLiteral("The session ended"));
}

void VexaObjectQueue::retry()
{
    if (!m_outage)
        return;
    if (!m_database) {
        giveUp(QStringLiteral("The database was closed"));
        return;
    }
    const qint64 before = m_storedHeld;
    const bool heldAgain = m_database->reconnect() != 0 || drain(sliceMs);
    if (m_queue.empty()) {
        endOutage();
        return;
    }
    if (m_storedHeld > before && !heldAgain) {
        // The slice was used up while the database takes objects: go on at the next turn of the event loop.
        m_intervalMs = firstIntervalMs;
        m_timer.start(0);
        return;
    }
    if (m_storedHeld > before)
        m_intervalMs = firstIntervalMs;
    else
        m_intervalMs = std::min(2 * m_intervalMs, longestIntervalMs);
    m_timer.start(m_intervalMs);
}

VexaObjectQueue::Outcome VexaObjectQueue::storeNow(const VexaQueuedObject &object)
{
    VexaDatabase *db = m_database;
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
        objectId = -1;
        reportFailure(QStringLiteral("Failed to insert object: %1"));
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
        if (db->isUnavailable())
            return undo();
        reportFailure(QStringLiteral("Failed to commit transaction: %1"));
    }
    return Outcome::Stored;
}

bool VexaObjectQueue::drain(qint64 limitMs)
{
    QElapsedTimer slice;
    slice.start();
    while (!m_queue.empty() && m_database && (limitMs < 0 || slice.elapsed() < limitMs)) {
        if (storeNow(m_queue.front()) == Outcome::Held)
            return true;
        m_queue.pop_front();
        ++m_storedHeld;
    }
    return false;
}

void VexaObjectQueue::hold(VexaQueuedObject object)
{
    if (int(m_queue.size()) >= m_capacity) {
        ++m_dropped;
        return;
    }
    m_queue.push_back(std::move(object));
}

void VexaObjectQueue::beginOutage(const VexaQueuedObject &object)
{
    m_outage = true;
    m_outageTime.start();
    m_storedHeld = 0;
    m_dropped = 0;
    emit displayError(QStringLiteral("Failed to store object %1: %2; the objects found from now on are held (up to "
                                     "%3) until the database takes them again")
                          .arg(object.index)
                          .arg(m_awayMessage)
                          .arg(m_capacity));
    m_intervalMs = firstIntervalMs;
    m_timer.start(m_intervalMs);
}

void VexaObjectQueue::endOutage()
{
    const QString text = QStringLiteral("The database took objects again after %1 s: %2 held object(s) stored")
                             .arg(double(m_outageTime.elapsed()) / 1000.0, 0, 'f', 1)
                             .arg(m_storedHeld);
    if (m_dropped > 0)
        emit displayError(
            text + QStringLiteral(", %1 dropped past the bound of %2 held objects").arg(m_dropped).arg(m_capacity));
    else
        emit displayMessage(text);
    closeOutage();
}

void VexaObjectQueue::giveUp(const QString &reason)
{
    emit displayError(QStringLiteral("%1 while the database was away: %2 held object(s) not stored, %3 dropped past "
                                     "the bound of %4 held objects, %5 stored")
                          .arg(reason)
                          .arg(m_queue.size())
                          .arg(m_dropped)
                          .arg(m_capacity)
                          .arg(m_storedHeld));
    m_queue.clear();
    closeOutage();
}

void VexaObjectQueue::closeOutage()
{
    m_outage = false;
    m_timer.stop();
    m_storedHeld = 0;
    m_dropped = 0;
}

void VexaObjectQueue::reportFailure(const QString &format)
{
    emit displayError(format.arg(m_database ? m_database->errorMessage() : QString()));
}
