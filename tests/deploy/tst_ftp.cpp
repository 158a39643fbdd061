/*
 * Drives the FTP connection against a local server: login, listing, filtered download, errors,
 * unsafe file names and stalled transfers. Each test creates its own connections and logs,
 * attaching a log before connecting so that the login reports are caught too. Connecting and
 * changing directory give their result directly, while listings and downloads are tasks that have
 * to be run to their end. The plain server and its folder are shared by the tests and only read;
 * tests that need a misbehaving server start their own on the same folder.
 */
#include "support/VexaDeployTestLog.h"
#include "support/VexaTestServers.h"

#include "deploy/VexaSyncFTP.h"
#include "deploy/VexaSyncTask.h"
#include "platform/netkit/VexaFtpClient.h"
#include "platform/netkit/VexaKitObject.h"

#include <QElapsedTimer>
#include <QtTest>

class TstFtp : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    // Declared after the folder it serves, so it is destroyed first and the server is gone before
    // the folder is removed.
    VexaTestFtpd m_ftpd;

private slots:
    void initTestCase()
    {
        vexaWriteTestFile(m_root.filePath("a.txt"), "alpha\n");
        // Too large for one TCP segment, so the later comparison also covers putting a file
        // together from several pieces.
        vexaWriteTestFile(m_root.filePath("b.vpl"), QByteArray(100000, 'b'));
        vexaWriteTestFile(m_root.filePath("data/c.txt"), "gamma\n");
        vexaWriteTestFile(m_root.filePath("data/deep/d.vpl"), "delta\n");
        // This folder is left out of the download filter below, so it must appear in the listing
        // but not among the downloaded files.
        vexaWriteTestFile(m_root.filePath("other/e.txt"), "epsilon\n");
        QString why;
        QVERIFY2(m_ftpd.start(m_root.path(), "device", "pw 1", VexaTestFtpd::Plain, &why), qPrintable(why));
    }

    void loginIsChecked()
    {
        VexaSyncFTP connection;
        VexaDeployTestLog log;
        vexaWatchConnection(connection, log);
        QVERIFY(!connection.connect("127.0.0.1", m_ftpd.port(), "device", "wrong"));
        QCOMPARE(log.errors.size(), 1);
        QVERIFY(log.errors.first().startsWith("Failed to authenticate as user \"device\""));
        // The password never shows in what the connection reports.
        QVERIFY(!log.errors.first().contains("wrong"));
        // The warning about the unencrypted connection has to be the first message, even when the
        // login then fails.
        QVERIFY(log.messages.first().contains("unencrypted"));

        VexaSyncFTP closed;
        VexaDeployTestLog closedLog;
        vexaWatchConnection(closed, closedLog);
        // The port was free a moment ago, so nothing listens there and the connection is refused.
        // This must be reported differently from a wrong password.
        QVERIFY(!closed.connect("127.0.0.1", vexaFreeLoopbackPort(), "device", "pw 1"));
        QVERIFY(closedLog.errors.first().startsWith(QStringLiteral("Failed to connect to \"127.0.0.1:")));
    }

    void listingAndDownload()
    {
        VexaSyncFTP connection;
        VexaDeployTestLog log;
        vexaWatchConnection(connection, log);
        QVERIFY(connection.connect("127.0.0.1", m_ftpd.port(), "device", "pw 1"));
        QVERIFY(vexaRunTask(connection, connection.getEntryList("/"), log));
        QVERIFY(log.succeeded);
        // A map makes the comparison independent of the order in which the server lists the
        // folder.
        QMap<QString, bool> listed;
        for (const auto &entry : log.entries)
            listed.insert(entry.first, entry.second);
        QCOMPARE(listed, (QMap<QString, bool>{{"a.txt", false}, {"b.vpl", false}, {"data", true}, {"other", true}}));

        QTemporaryDir local;
        QVERIFY(vexaRunTask(connection, connection.downloadFiles("/", local.path(), "data;deep", "*.txt;*.vpl"), log));
        QVERIFY(log.succeeded);
        // Four files pass both filters: a.txt and b.vpl at the top, data/c.txt, and
        // data/deep/d.vpl. The file other/e.txt matches *.txt, but its folder is not named in the
        // filter.
        QCOMPARE(connection.downloadedFileCount(), 4);
        QVERIFY(log.files.contains("b.vpl"));
        QTemporaryDir reference;
        for (const char *file : {"a.txt", "b.vpl", "data/c.txt", "data/deep/d.vpl"}) {
            // QFile::copy does not create folders, so they must exist before the copy.
            QDir().mkpath(QFileInfo(reference.filePath(file)).absolutePath());
            QVERIFY(QFile::copy(m_root.filePath(file), reference.filePath(file)));
        }
        QString diff;
        // A recursive diff returns 0 only when both trees hold the same names and contents, so an
        // extra file fails the test just as a missing or damaged one does.
        QVERIFY2(vexaRun("diff", {"-r", reference.path(), local.path()}, &diff) == 0, qPrintable(diff));
        // The same download again finds its files already in place and must fetch none. The 0 also
        // shows that the count belongs to one task and does not add up over several.
        QVERIFY(vexaRunTask(connection, connection.downloadFiles("/", local.path(), "data;deep", "*.txt;*.vpl"), log));
        QCOMPARE(connection.downloadedFileCount(), 0);
        QCOMPARE(connection.checkError(), 0);
        // Uploading and running commands are refused over FTP, even though the connection is open
        // and the local file exists.
        QVERIFY(!connection.uploadFile(reference.filePath("a.txt")));
        QVERIFY(!connection.executeCommand("true"));
    }

    void missingDirectoryGives550()
    {
        VexaSyncFTP connection;
        VexaDeployTestLog log;
        vexaWatchConnection(connection, log);
        QVERIFY(connection.connect("127.0.0.1", m_ftpd.port(), "device", "pw 1"));
        QVERIFY(!connection.changeDirectory("/missing"));
        // The failed change reports exactly one error. The line starting with "FTP error: ", 11
        // characters long, is added only by checkError below.
        QCOMPARE(log.errors.size(), 1);
        QVERIFY2(log.errors.first().startsWith("Failed to change directory to \"/missing\""),
                 qPrintable(log.errors.first()));
        QVERIFY2(log.errors.first().contains("550"), qPrintable(log.errors.first()));
        QVERIFY(connection.checkError() < 0);
        QCOMPARE(log.errors.last().left(11), QStringLiteral("FTP error: "));
        // The current directory stays where it was.
        QVERIFY(connection.changeDirectory("data"));
        // Both names are relative, so this lists /data/deep. Had the failed change moved the
        // current directory, "data" would not have been found.
        QVERIFY(vexaRunTask(connection, connection.getEntryList("deep"), log));
        QCOMPARE(log.entries, (QList<QPair<QString, bool>>{{"d.vpl", false}}));
    }

    void hostileNamesStayInsideLocalFolder()
    {
        VexaTestFtpd hostile;
        QString why;
        QVERIFY2(hostile.start(m_root.path(), "device", "pw 1", VexaTestFtpd::Hostile, &why), qPrintable(why));
        VexaSyncFTP connection;
        VexaDeployTestLog log;
        vexaWatchConnection(connection, log);
        QVERIFY(connection.connect("127.0.0.1", hostile.port(), "device", "pw 1"));
        QTemporaryDir outer;
        // The target lies two levels below outer so that an escape remains visible:
        // "../escaped.txt" would land in outer/inside, which the search below covers.
        const QString local = outer.filePath("inside/local");
        QVERIFY(QDir().mkpath(local));
        // Removes what an earlier run may have left, so that the check after the download speaks
        // for this run alone.
        QFile::remove("/tmp/vexa-deploy-absolute.txt");
        QVERIFY(vexaRunTask(connection, connection.downloadFiles("/data", local, "", ""), log));
        QVERIFY(log.succeeded);
        QString found;
        // %P prints paths relative to outer, and -mindepth 1 leaves out outer itself.
        vexaRun("find", {outer.path(), "-mindepth", "1", "-printf", "%P\\n"}, &found);
        const QStringList written = found.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(QSet<QString>(written.begin(), written.end()),
                 (QSet<QString>{"inside", "inside/local", "inside/local/c.txt", "inside/local/deep",
                                "inside/local/deep/d.vpl"}));
        QVERIFY(!QFileInfo::exists("/tmp/vexa-deploy-absolute.txt"));
        // The refused name must be reported, not silently dropped.
        QVERIFY(log.messages.join('\n').contains("../escaped.txt"));

        // The log keeps entries from one task to the next, so it is emptied to compare this
        // listing alone.
        log.entries.clear();
        QVERIFY(vexaRunTask(connection, connection.getEntryList("/data"), log));
        QMap<QString, bool> listed;
        for (const auto &entry : log.entries)
            listed.insert(entry.first, entry.second);
        QCOMPARE(listed, (QMap<QString, bool>{{"c.txt", false}, {"deep", true}}));
    }

    // A listing whose server stops answering once it has begun: a cancel ends it, and so does the idle time-out
    // when nobody cancels; disconnecting then does not wait for the server.
    void stalledListings()
    {
        QString why;
        VexaTestFtpd canceled;
        QVERIFY2(canceled.start(m_root.path(), "device", "pw 1", VexaTestFtpd::StallListings, &why), qPrintable(why));
        VexaSyncFTP connection;
        VexaDeployTestLog log;
        vexaWatchConnection(connection, log);
        QVERIFY(connection.connect("127.0.0.1", canceled.port(), "device", "pw 1"));
        // The queued call delays the cancel until control is back in the event loop, so it does
        // not run inside the taskStarted signal while the task is still being started.
        QObject::connect(&connection, &VexaSyncConnection::taskStarted, &connection, [&connection] {
            QMetaObject::invokeMethod(
                &connection, [&connection] { connection.cancelTask(); }, Qt::QueuedConnection);
        });
        QElapsedTimer timer;
        timer.start();
        QVERIFY(vexaRunTask(connection, connection.getEntryList("/data"), log));
        QVERIFY(!log.succeeded);
        // Well below the 30 seconds that vexaRunTask waits, so the cancel has to end the task
        // promptly.
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        timer.restart();
        connection.disconnect();
        QVERIFY(timer.elapsed() < 2000);

        VexaTestFtpd idle;
        QVERIFY2(idle.start(m_root.path(), "device", "pw 1", VexaTestFtpd::StallListings, &why), qPrintable(why));
        VexaSyncFTP waiting;
        VexaDeployTestLog waitingLog;
        vexaWatchConnection(waiting, waitingLog);
        // A short limit of two seconds keeps the test quick.
        waiting.setIdleTimeout(2);
        QVERIFY(waiting.connect("127.0.0.1", idle.port(), "device", "pw 1"));
        timer.restart();
        QVERIFY(vexaRunTask(waiting, waiting.getEntryList("/data"), waitingLog));
        QVERIFY(!waitingLog.succeeded);
        // The lower bound shows that the task really waited for the time-out and did not fail at
        // once; the upper one leaves room for a slow machine.
        QVERIFY2(timer.elapsed() >= 1500 && timer.elapsed() < 8000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY2(waiting.ftpClient()->lastErrorText().contains(QStringLiteral("Timeout")),
                 qPrintable(waiting.ftpClient()->lastErrorText()));
    }
};

// No window system is needed, but the core application is: the queued cancel and the waits for
// tasks depend on its event loop.
QTEST_GUILESS_MAIN(TstFtp)
#include "tst_ftp.moc"
