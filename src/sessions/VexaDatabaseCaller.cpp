#include "sessions/VexaDatabaseCaller.h"

#include "platform/VexaError.h"
#include "sessions/VexaDatabase.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

namespace {

// What the database's thread answers; shared, since the caller may have given up waiting when it comes.
struct VexaDatabaseAnswer {
    std::atomic<bool> done{false};
    int rc = -1;
    QString message;
};

// Serves the calling thread's events until the answer came or the time, with the grace after the waits were cut
// short, is up. True when the answer came.
bool waitFor(const std::atomic<bool> &done, const std::function<void()> &abortWaits, int waitMs, bool *cut)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&]() {
        if (done) {
            loop.quit();
            return;
        }
        if (!*cut && clock.elapsed() >= waitMs) {
            // A statement that ended at the deadline is not cut short.
            if (done) {
                loop.quit();
                return;
            }
            *cut = true;
            if (abortWaits)
                abortWaits();
        }
        if (*cut && clock.elapsed() >= waitMs + VexaDatabaseCaller::abortGraceMs)
            loop.quit();
    });
    tick.start();
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return done;
}

} // namespace

VexaDatabaseCaller::VexaDatabaseCaller(QObject *parent) : QObject(parent)
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("window database"));
    m_home = new QObject;
    m_home->moveToThread(m_thread);
    m_thread->start();
}

VexaDatabaseCaller::~VexaDatabaseCaller()
{
    QObject *home = m_home;
    QThread *thread = m_thread;
    // Queued behind the deletions destroy asked for, which the thread's end carries out.
    QMetaObject::invokeMethod(
        home,
        [home, thread]() {
            delete home;
            thread->quit();
        },
        Qt::QueuedConnection);
    // A statement that still holds the thread is left to end with the program rather than hold its end.
    if (m_thread->wait(answerMs))
        delete m_thread;
}

VexaDatabase *VexaDatabaseCaller::make(const std::function<VexaDatabase *()> &maker, QString *error)
{
    // Shared, since the thread may still be held by a statement given up on when the caller stops waiting.
    struct Made {
        QMutex mutex;
        std::atomic<bool> done{false};
        bool abandoned = false;
        VexaDatabase *database = nullptr;
    };
    auto made = std::make_shared<Made>();
    QMetaObject::invokeMethod(
        m_home,
        [maker, made]() {
            VexaDatabase *database = maker();
            QMutexLocker lock(&made->mutex);
            if (made->abandoned) {
                delete database;
                return;
            }
            made->database = database;
            made->done = true;
        },
        Qt::QueuedConnection);
    // Nothing can be cut short: the thread's statement was cut when it was given up on.
    bool cut = false;
    waitFor(made->done, {}, answerMs, &cut);
    QMutexLocker lock(&made->mutex);
    if (made->done)
        return made->database;
    made->abandoned = true;
    if (error)
        *error = notAnsweringMessage(answerMs);
    return nullptr;
}

QString VexaDatabaseCaller::uniqueConnectionName(const QString &base)
{
    static std::atomic<int> made{0};
    return QStringLiteral("%1 %2").arg(base).arg(++made);
}

void VexaDatabaseCaller::destroy(VexaDatabase *database)
{
    if (!database)
        return;
    if (database->thread() == QThread::currentThread()) {
        delete database;
        return;
    }
    // Runs no event loop, since it is called while the window is taken down.
    database->abortWaits();
    QMetaObject::invokeMethod(
        database, [database]() { database->deleteLater(); }, Qt::QueuedConnection);
}

int VexaDatabaseCaller::call(VexaDatabase *database, const std::function<int(VexaDatabase &)> &statements,
                             QString *error, int waitMs)
{
    if (database->thread() == QThread::currentThread()) {
        const int rc = statements(*database);
        if (error)
            *error = database->errorMessage();
        return rc;
    }
    auto answer = std::make_shared<VexaDatabaseAnswer>();
    QMetaObject::invokeMethod(
        database,
        [database, statements, answer]() {
            answer->rc = statements(*database);
            answer->message = database->errorMessage();
            answer->done = true;
        },
        Qt::QueuedConnection);
    bool cut = false;
    // An answer that came is the result, also one that came within the grace: a statement that succeeded
    // succeeded, and one that failed once cut short failed since the server did not answer.
    if (!waitFor(
            answer->done, [database]() { database->abortWaits(); }, waitMs, &cut)) {
        if (error)
            *error = notAnsweringMessage(waitMs);
        return -1;
    }
    if (error)
        *error = answer->rc != 0 && cut ? notAnsweringMessage(waitMs) : answer->message;
    return answer->rc;
}

int VexaDatabaseCaller::callIfAny(VexaDatabase *database, const std::function<int(VexaDatabase &)> &statements,
                                  QString *error)
{
    if (!database) {
        if (error)
            error->clear();
        return -1;
    }
    return call(database, statements, error);
}

void VexaDatabaseCaller::post(VexaDatabase *database, const std::function<int(VexaDatabase &)> &statements,
                              QObject *context, const std::function<void(int, QString)> &report)
{
    if (database->thread() == QThread::currentThread()) {
        const int rc = statements(*database);
        if (report && context)
            report(rc, database->errorMessage());
        return;
    }
    const QPointer<QObject> target(context);
    QMetaObject::invokeMethod(
        database,
        [database, statements, target, report]() {
            const int rc = statements(*database);
            const QString message = database->errorMessage();
            if (report && target)
                QMetaObject::invokeMethod(
                    target, [report, rc, message]() { report(rc, message); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

QString VexaDatabaseCaller::notAnsweringMessage(int waitMs)
{
    return vexaErrorMessage(
        -1,
        QStringLiteral("The database server does not answer (waited %1 s)").arg(double(waitMs) / 1000.0, 0, 'f', 0));
}
