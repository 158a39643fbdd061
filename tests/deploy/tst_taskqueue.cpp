/*
 * Exercises a sync connection's task queue, and with it result checks, cancelling, the runtime
 * list, FTP listing parsing, the built-in device script and shell quoting. The queue cases share
 * one pattern: a connection is watched by a Recorder, tasks with lambda operations are queued, and
 * the event loop runs until the recorded names show the end. The Recorder has to watch before
 * anything is queued, because a task can start, and even end, inside queueTask. Operations run on
 * another thread, so what they share with the test is atomic or a semaphore.
 */
#include "deploy/VexaSyncFTP.h"
#include "deploy/VexaSyncSFTP.h"
#include "deploy/VexaSyncTask.h"
#include "platform/netkit/VexaFtpClient.h"
#include "platform/netkit/VexaKitTask.h"
#include "vexa_paths.h"

#include <QtTest>

#include <atomic>

namespace {
// A connection whose kit tasks run given functions, and whose links and listings come from tables.
class FakeConnection : public VexaSyncConnection {
public:
    // Maps a link's full path to its target. A path that is not in the table resolves to an empty
    // string, which stands for "not a link".
    QMap<QString, QString> links;
    QList<QPair<QString, bool>> listing;

    // Without a check, the operation's return value decides the outcome: true ends in successed,
    // false in errored.
    VexaSyncTask *makeTask(std::function<bool(VexaKitTask &)> op, VexaSyncTask::ResultCheck check = {})
    {
        return new VexaSyncTask(new VexaKitTask(std::move(op), this), this, std::move(check));
    }

    bool isDirectory(const QString &) override { return true; }
    VexaKitObject *kitObject() override { return nullptr; }
    int downloadedFileCount() override { return 0; }
    int checkError() override { return 0; }
    bool connect(const QString &, int, const QString &, const QString &) override { return true; }
    void disconnect() override {}
    bool changeDirectory(const QString &) override { return true; }
    VexaSyncTask *downloadFiles(const QString &, const QString &, const QString &, const QString &) override
    {
        return nullptr;
    }
    VexaSyncTask *uploadFile(const QString &, int) override { return nullptr; }
    VexaSyncTask *readDirectory(const QString &directory, const EntryHandler &handler) override
    {
        VexaSyncTask *task = makeTask([](VexaKitTask &) { return true; });
        task->setProperty("directory", directory);
        // The listing is read when the task succeeds, not when it is made, so a test may fill it
        // up to that point. This connection is made before the caller gets the task, so entries
        // are handed out ahead of any successed handler the caller adds on the same thread.
        QObject::connect(task, &VexaSyncTask::successed, this, [this, handler](VexaSyncTask *t) {
            for (const auto &entry : listing)
                handler(t, entry.first, entry.second);
        });
        return task;
    }
    QString resolveLink(const QString &path) override { return links.value(path); }
    using VexaSyncConnection::cancelTaskQueue;
};

// Records every signal of the connection and its tasks, under the tasks' names, and deletes a finished task
// as the panel does.
struct Recorder {
    QStringList events;
    QStringList errors;

    void watch(VexaSyncConnection &connection)
    {
        QObject::connect(&connection, &VexaSyncConnection::taskStarted,
                         [this](VexaSyncTask *t) { events << "taskStarted " + t->objectName(); });
        // The name is recorded before the task is deleted, which makes taskFinished the last event
        // of a task. Pointers to it dangle from here on, so a test that needs the task's final
        // state must read it in a finished handler.
        QObject::connect(&connection, &VexaSyncConnection::taskFinished, [this](VexaSyncTask *t) {
            events << "taskFinished " + t->objectName();
            delete t;
        });
        QObject::connect(&connection, qOverload<const QString &, VexaKitObject *>(&VexaSyncConnection::sendError),
                         [this](const QString &message, VexaKitObject *) { errors << message; });
    }

    // Returns the same task so that the call can be nested in queueTask. It has to come before
    // queuing, since taskStarted reads the object name and may be emitted at once.
    VexaSyncTask *watch(VexaSyncTask *task, const QString &name)
    {
        task->setObjectName(name);
        QObject::connect(task, &VexaSyncTask::started, task, [this, name] { events << "started " + name; });
        QObject::connect(task, &VexaSyncTask::successed, task, [this, name] { events << "successed " + name; });
        QObject::connect(task, &VexaSyncTask::errored, task, [this, name] { events << "errored " + name; });
        QObject::connect(task, &VexaSyncTask::finished, task, [this, name] { events << "finished " + name; });
        return task;
    }
};
} // namespace

class TstTaskQueue : public QObject {
    Q_OBJECT

private slots:
    void tasksRunOneAtATimeInOrder()
    {
        FakeConnection connection;
        Recorder recorder;
        recorder.watch(connection);
        std::atomic<int> running{0};
        std::atomic<int> overlap{0};
        const auto op = [&](VexaKitTask &) {
            // fetch_add returns the count before the addition: 0 when the operation is alone, 1 or
            // more when another is still inside, which counts as an overlap.
            if (running.fetch_add(1) > 0)
                overlap.fetch_add(1);
            // Holds the operation open long enough for a wrongly parallel one to be noticed.
            QThread::msleep(30);
            running.fetch_sub(1);
            return true;
        };
        // A null task is ignored: it is neither counted nor made current.
        connection.queueTask(nullptr);
        QCOMPARE(connection.queuedTaskCount(), 0);
        QVERIFY(!connection.currentTask());
        VexaSyncTask *first = recorder.watch(connection.makeTask(op), "a");
        connection.queueTask(first);
        // On an idle connection the task becomes current within queueTask itself, so it does not
        // count as queued.
        QCOMPARE(connection.currentTask(), first);
        connection.queueTask(recorder.watch(connection.makeTask(op), "b"));
        connection.queueTask(recorder.watch(connection.makeTask(op), "c"));
        // Queuing behind a running task only appends.
        QCOMPARE(connection.currentTask(), first);
        QCOMPARE(connection.queuedTaskCount(), 2);
        // Three tasks with five events each make 15: taskStarted, started, successed, finished and
        // taskFinished.
        QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 15, 10000);
        QStringList expected;
        for (const QString name : {"a", "b", "c"})
            expected << "taskStarted " + name << "started " + name << "successed " + name << "finished " + name
                     << "taskFinished " + name;
        QCOMPARE(recorder.events, expected);
        QCOMPARE(overlap.load(), 0);
        QVERIFY(!connection.currentTask());
    }

    void startFailureEndsTaskAndStallsQueue()
    {
        FakeConnection connection;
        Recorder recorder;
        recorder.watch(connection);
        // Starts with no permits, so "slow" blocks in acquire and the tasks queued next pile up
        // behind it until the release below.
        QSemaphore release;
        connection.queueTask(recorder.watch(connection.makeTask([&](VexaKitTask &) {
            release.acquire();
            return true;
        }),
                                            "slow"));
        // A kit task without an operation cannot run; a task without a kit task was never made.
        connection.queueTask(
            recorder.watch(new VexaSyncTask(new VexaKitTask({}, &connection), &connection), "unrunnable"));
        connection.queueTask(recorder.watch(new VexaSyncTask(nullptr, &connection), "missing"));
        connection.queueTask(recorder.watch(connection.makeTask([](VexaKitTask &) { return true; }), "waiting"));
        release.release();
        QTRY_COMPARE(recorder.events.count("taskFinished unrunnable"), 1);
        // Takes everything from the failed start to the end of the record, so it also shows that
        // "missing" has not been touched yet. There is no "started" event, as the kit task never
        // ran.
        QCOMPARE(recorder.events.mid(recorder.events.indexOf("taskStarted unrunnable")),
                 (QStringList{"taskStarted unrunnable", "errored unrunnable", "finished unrunnable",
                              "taskFinished unrunnable"}));
        QCOMPARE(recorder.errors, QStringList{"Failed to start task"});
        // Nothing moves the queue on after a start failure until something is queued.
        QTest::qWait(100);
        // "missing" and "waiting" are still queued.
        QCOMPARE(connection.queuedTaskCount(), 2);
        QVERIFY(!connection.currentTask());
        // Queuing on the idle connection starts the head of the queue, "missing", not "kick". It
        // fails before queueTask returns, so the checks below need no waiting.
        connection.queueTask(recorder.watch(connection.makeTask([](VexaKitTask &) { return true; }), "kick"));
        QCOMPARE(recorder.errors, (QStringList{"Failed to start task", "Failed to initialize task"}));
        QCOMPARE(recorder.events.mid(recorder.events.indexOf("taskStarted missing"), 4),
                 (QStringList{"taskStarted missing", "errored missing", "finished missing", "taskFinished missing"}));
        // Two were queued, "kick" made three, and "missing" was taken off, which leaves "waiting"
        // and "kick".
        QCOMPARE(connection.queuedTaskCount(), 2);
    }

    // In both rows the operation and the check disagree, so the outcome shows which of them
    // counts.
    void resultCheckDecides_data()
    {
        QTest::addColumn<bool>("operation");
        QTest::addColumn<bool>("check");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("completed but check fails") << true << false << "errored";
        QTest::newRow("aborted but check passes") << false << true << "successed";
    }

    void resultCheckDecides()
    {
        QFETCH(bool, operation);
        QFETCH(bool, check);
        QFETCH(QString, outcome);
        FakeConnection connection;
        Recorder recorder;
        recorder.watch(connection);
        QList<int> statuses;
        VexaSyncTask *task = connection.makeTask([operation](VexaKitTask &) { return operation; },
                                                 [&](VexaSyncTask *t) {
                                                     // The kit task already has its final status when the
                                                     // check runs. The list is later compared with
                                                     // exactly one value, so a second call of the check
                                                     // would fail the test.
                                                     statuses << t->kitTask()->statusInt();
                                                     emit connection.setTaskProperty(t, "status", 5);
                                                     return check;
                                                 });
        QVariant seen;
        // Read in finished because the Recorder deletes the task at taskFinished.
        QObject::connect(task, &VexaSyncTask::finished, task, [&](VexaSyncTask *t) { seen = t->property("status"); });
        connection.queueTask(recorder.watch(task, "t"));
        QTRY_VERIFY(recorder.events.contains("taskFinished t"));
        QVERIFY(recorder.events.contains(outcome + " t"));
        QCOMPARE(statuses, QList<int>{operation ? VexaKitTask::Completed : VexaKitTask::Aborted});
        // A result set on the kit thread is there for the handlers of the later signals.
        QCOMPARE(seen.toInt(), 5);
        // A task that ran and failed its check is reported through errored alone, without a
        // sendError message.
        QVERIFY(recorder.errors.isEmpty());
    }

    void cancelling()
    {
        FakeConnection connection;
        Recorder recorder;
        recorder.watch(connection);
        // Cancelling with no current task must do nothing.
        connection.cancelTask();
        std::atomic<bool> began{false};
        connection.queueTask(recorder.watch(connection.makeTask([&](VexaKitTask &task) {
            began = true;
            // Cancelling is cooperative: the operation ends only because it polls the request,
            // here every 5 ms.
            while (!task.isCancelRequested())
                QThread::msleep(5);
            return false;
        }),
                                            "running"));
        // The QPointer turns null once the task is deleted, which is how the test sees that the
        // queue disposed of it.
        QPointer<VexaSyncTask> waiting =
            recorder.watch(connection.makeTask([](VexaKitTask &) { return true; }), "waiting");
        connection.queueTask(waiting);
        // Waits until the operation is really running, so that the cancel reaches its loop and not
        // a task yet to begin.
        QTRY_VERIFY(began.load());
        // Drops the waiting tasks, deleting them before it returns, and leaves the current one
        // running. Ending that one takes cancelTask.
        connection.cancelTaskQueue();
        QVERIFY(waiting.isNull());
        QVERIFY(connection.currentTask());
        QString status;
        QObject::connect(connection.currentTask(), &VexaSyncTask::finished, connection.currentTask(),
                         [&](VexaSyncTask *t) { status = t->kitTask()->status(); });
        connection.cancelTask();
        QTRY_VERIFY(recorder.events.contains("taskFinished running"));
        QVERIFY(recorder.events.contains("errored running"));
        QCOMPARE(status, QStringLiteral("canceled"));
        QVERIFY(recorder.errors.isEmpty());
    }

    void commandsWithoutSshCannotStart()
    {
        // A connection whose SSH login failed has no client for commands: their tasks end at once.
        VexaSyncSFTP connection;
        Recorder recorder;
        recorder.watch(connection);
        VexaSyncTask *task = connection.executeCommand(QStringLiteral("true"));
        QVERIFY(task);
        QVERIFY(!task->kitTask());
        connection.queueTask(recorder.watch(task, "cmd"));
        // No event loop ran since queueTask, so the whole sequence was emitted inside that call.
        QCOMPARE(recorder.events, (QStringList{"taskStarted cmd", "errored cmd", "finished cmd", "taskFinished cmd"}));
        QCOMPARE(recorder.errors, QStringList{"Failed to initialize task"});
    }

    // Each expected entry reads "version directory current", with 1 for the active runtime. When
    // lib is a link it only marks its target as current; when it is a real folder it is listed as
    // a runtime of its own and is the current one.
    void runtimeEntries_data()
    {
        QTest::addColumn<QString>("libLink");
        QTest::addColumn<bool>("libIsDirectory");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("lib links rt-2") << "/opt/V/rt-2" << true
                                        << QStringList{"2.1.0 /opt/V/rt-1 0", "2.2.0 /opt/V/rt-2 1"};
        QTest::newRow("link with trailing slash")
            << "/opt/V/rt-2/" << true << QStringList{"2.1.0 /opt/V/rt-1 0", "2.2.0 /opt/V/rt-2 1"};
        QTest::newRow("relative link") << "rt-1" << true << QStringList{"2.1.0 /opt/V/rt-1 1", "2.2.0 /opt/V/rt-2 0"};
        QTest::newRow("lib is a folder") << "" << true
                                         << QStringList{"2.1.0 /opt/V/rt-1 0", "2.2.0 /opt/V/rt-2 0",
                                                        "2.0.0 /opt/V/lib 1"};
    }

    void runtimeEntries()
    {
        QFETCH(QString, libLink);
        QFETCH(bool, libIsDirectory);
        QFETCH(QStringList, expected);
        FakeConnection connection;
        Recorder recorder;
        recorder.watch(connection);
        // "rt-3" has no library link in the table and "x.so" is not a folder, so neither may show
        // up in the result.
        connection.listing = {{"rt-1", true}, {"rt-2", true}, {"lib", libIsDirectory}, {"rt-3", true}, {"x.so", false}};
        // The version is what follows ".so." in the link's target, whether that is relative or
        // absolute: "libvantelor_vexa_gpu.so.2.1.0" gives 2.1.0.
        connection.links = {{"/opt/V/rt-1/libvantelor_vexa_gpu.so", "libvantelor_vexa_gpu.so.2.1.0"},
                            {"/opt/V/rt-2/libvantelor_vexa_gpu.so", "/opt/V/rt-2/libvantelor_vexa_gpu.so.2.2.0"},
                            {"/opt/V/lib/libvantelor_vexa_gpu.so", "libvantelor_vexa_gpu.so.2.0.0"}};
        // Leaving the entry out makes resolveLink return an empty string for lib, the case of a
        // plain folder.
        if (!libLink.isEmpty())
            connection.links.insert("/opt/V/lib", libLink);
        QStringList found;
        QObject::connect(&connection, &VexaSyncConnection::addRuntimeToList,
                         [&](const QString &version, const QString &directory, bool current) {
                             found << QStringLiteral("%1 %2 %3").arg(version, directory).arg(current ? 1 : 0);
                         });
        connection.queueTask(recorder.watch(connection.getRuntimeList("/opt/V"), "list"));
        QTRY_VERIFY(recorder.events.contains("taskFinished list"));
        QCOMPARE(found, expected);
    }

    void ftpListingXml()
    {
        const auto entries = VexaSyncFTP::parseListing(
            "<remoteDir><dir>data</dir><file><size>4</size><name>notes.txt</name></file></remoteDir>");
        QCOMPARE(entries, (QList<QPair<QString, bool>>{{"data", true}, {"notes.txt", false}}));
    }

    // A name with a control character arrived without it, as the name of another file.
    void ftpListingLeavesOutNamesXmlCannotCarry()
    {
        // XML 1.0 cannot carry the bell character 0x07 but does allow a tab, so of the four
        // entries only the bell one is dropped and "tab\tdir" keeps its tab.
        const QByteArray body = "-rw-r--r--    1 0        0               4 Jan 01 12:00 ok.txt\r\n"
                                "-rw-r--r--    1 0        0               4 Jan 01 12:00 bell\x07.txt\r\n"
                                "drwxr-xr-x    2 0        0            4096 Jan 01 12:00 tab\tdir\r\n"
                                "-rw-r--r--    1 0        0               4 Jan 01 12:00 z.txt\r\n";
        QVector<VexaFtpClient::Entry> listed;
        QVERIFY(VexaFtpClient::readListing(body, false, listed, nullptr));
        QCOMPARE(VexaSyncFTP::parseListing(VexaFtpClient::xmlListing(listed)),
                 (QList<QPair<QString, bool>>{{"ok.txt", false}, {"tab\tdir", true}, {"z.txt", false}}));
    }

    void deviceScriptIsCompiledIn()
    {
        FakeConnection connection;
        QFile resource(QStringLiteral(":/scripts/runtime.sh"));
        QVERIFY(resource.open(QIODevice::ReadOnly));
        QFile source(QStringLiteral(VEXA_SOURCE_DIR "/resources/scripts/runtime.sh"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        // Compares the bytes, so a script edited without rebuilding the resource fails here.
        QCOMPARE(resource.readAll(), source.readAll());
    }

    void shellQuoting()
    {
        QCOMPARE(VexaSyncSFTP::shellQuote("/opt/V/runtime.sh"), QStringLiteral("'/opt/V/runtime.sh'"));
        // Within single quotes the shell expands nothing, so $( and the backtick stay as they are.
        // Only the quote itself needs care: it becomes '\'', which closes the string, adds an
        // escaped quote and opens it again.
        QCOMPARE(VexaSyncSFTP::shellQuote("a b'$(rm -rf x)`"), QStringLiteral("'a b'\\''$(rm -rf x)`'"));
        // An empty argument still needs its quotes, or the shell would drop the word.
        QCOMPARE(VexaSyncSFTP::shellQuote(""), QStringLiteral("''"));
    }
};

// No widgets are used, so a core application is enough; it supplies the event loop that the QTRY
// macros spin.
QTEST_GUILESS_MAIN(TstTaskQueue)
#include "tst_taskqueue.moc"
