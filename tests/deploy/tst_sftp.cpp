/*
 * Tests the SFTP connection against a real sshd that initTestCase starts on this machine, with a
 * small file tree in the server's folder playing the device. Each test opens its own connection,
 * mostly through connectTo, and attaches a log with vexaWatchConnection before it starts tasks,
 * because entries, messages and errors are read from that log. vexaRunTask returning true does not
 * mean success; log.succeeded tells that. The server, its known_hosts file and the scripted
 * question are shared, so a host key accepted in one test stays known in the next.
 */
#include "support/VexaDeployTestLog.h"
#include "support/VexaTestServers.h"
#include "vexa_paths.h"

#include "deploy/VexaHostKeyQuestion.h"
#include "deploy/VexaSyncSFTP.h"
#include "deploy/VexaSyncTask.h"
#include "platform/netkit/VexaKitObject.h"
#include "platform/netkit/VexaKitTask.h"

#include <QElapsedTimer>
#include <QtTest>

#include <unistd.h>

namespace {
// Stands in for the user who is asked about an unknown host key: it gives a preset answer and
// notes each fingerprint, so the length of the list is the number of questions asked so far.
class ScriptedQuestion : public VexaHostKeyQuestion {
public:
    bool answer = true;
    QStringList fingerprints;
    bool acceptNewHostKey(const QString &, int, const QString &, const QString &fingerprint) override
    {
        fingerprints << fingerprint;
        return answer;
    }
};
} // namespace

class TstSftp : public QObject {
    Q_OBJECT

    VexaTestSshd m_sshd;
    QString m_user = vexaCurrentUserName();
    ScriptedQuestion m_question;
    const QString m_password = QStringLiteral("s3cret pass");

    // Gives the connection its known hosts, question and key before connecting, since the login
    // needs all three. The password is passed as well because scripts run through sudo need it
    // later.
    bool connectTo(VexaSyncSFTP &connection)
    {
        connection.setKnownHostsFile(m_sshd.folder() + QStringLiteral("/known_hosts"));
        connection.setHostKeyQuestion(&m_question);
        connection.setPrivateKeyFile(m_sshd.clientKey());
        return connection.connect(QStringLiteral("127.0.0.1"), m_sshd.port(), m_user, m_password);
    }

    QString tree() const { return m_sshd.folder() + QStringLiteral("/tree"); }

private slots:
    // Sets up the device: a sudo of its own, the server, then the file tree. The configuration has
    // to be added before start, as sshd reads it when it starts.
    void initTestCase()
    {
        // A stand-in sudo for the device: it checks the password line and runs the rest as the same user.
        vexaWriteTestFile(
            m_sshd.folder() + "/bin/sudo",
            "#!/bin/sh\nIFS= read -r password\n[ \"$password\" = \"" + m_password.toUtf8() +
                "\" ] || { echo 'Sorry, try again.' >&2; exit 1; }\n"
                "while [ $# -gt 0 ]; do case $1 in -S) shift ;; -p) shift 2 ;; --) shift; break ;; *) break ;; "
                "esac; done\nexec \"$@\"\n");
        QVERIFY(QFile::setPermissions(m_sshd.folder() + "/bin/sudo",
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_sshd.addConfig(QStringLiteral("SetEnv PATH=%1/bin:/usr/bin:/bin:/usr/sbin:/sbin").arg(m_sshd.folder()));
        QString why;
        QVERIFY2(m_sshd.start(&why), qPrintable(why));

        // The names are chosen for the filters and the listing: two suffixes that match the
        // patterns and one that does not, a hidden file, nested folders, a folder to leave out and
        // one with a blank in its name.
        vexaWriteTestFile(tree() + "/a.txt", "alpha\n");
        vexaWriteTestFile(tree() + "/b.vpl", QByteArray(5000, 'b'));
        vexaWriteTestFile(tree() + "/notes.md", "notes\n");
        vexaWriteTestFile(tree() + "/.hidden", "hidden\n");
        vexaWriteTestFile(tree() + "/sub/c.txt", "gamma\n");
        vexaWriteTestFile(tree() + "/sub/deeper/d.vpl", QByteArray(70000, 'd'));
        vexaWriteTestFile(tree() + "/skip/e.txt", "epsilon\n");
        vexaWriteTestFile(tree() + "/with space/f.txt", "phi\n");
        QVERIFY(QFile::link(tree() + "/sub", tree() + "/linkdir"));
        // The target is written as a bare name, which resolveLink has to return unchanged.
        QVERIFY(QFile::link("a.txt", tree() + "/linkfile"));
    }

    // Goes through the life of a host key: refused, accepted, remembered and finally changed. The
    // number of fingerprints noted so far shows at each stage whether a question was asked.
    void hostKeyIsVerified()
    {
        // Without this, a key remembered from an earlier login would keep the first question from
        // being asked.
        QFile::remove(m_sshd.folder() + "/known_hosts");
        m_question.fingerprints.clear();
        {
            // Refused on first use: nothing is remembered and the login never happens.
            m_question.answer = false;
            VexaSyncSFTP connection;
            VexaDeployTestLog log;
            vexaWatchConnection(connection, log);
            QVERIFY(!connectTo(connection));
            QCOMPARE(log.errors.size(), 1);
            QVERIFY2(log.errors.first().startsWith(QStringLiteral("Failed to authenticate as user \"%1\"").arg(m_user)),
                     qPrintable(log.errors.first()));
            QVERIFY(log.errors.first().contains("was not accepted"));
        }
        // The user must be shown the server's true fingerprint, and for the refused login exactly
        // once.
        QCOMPARE(m_question.fingerprints, QStringList{m_sshd.hostFingerprint()});
        {
            m_question.answer = true;
            VexaSyncSFTP connection;
            QVERIFY(connectTo(connection));
            QVERIFY(connection.sshClient());
        }
        // Asked once for both connections of the first accepted login, then remembered.
        QCOMPARE(m_question.fingerprints.size(), 2);
        {
            VexaSyncSFTP connection;
            QVERIFY(connectTo(connection));
        }
        // Still two: one question for the refused login, one for the accepted login and none for
        // this third one.
        QCOMPARE(m_question.fingerprints.size(), 2);

        // Another key under the same name is refused without a question.
        QTemporaryDir other;
        QCOMPARE(vexaRun("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", other.filePath("key")}), 0);
        QFile pub(other.filePath("key.pub"));
        QVERIFY(pub.open(QIODevice::ReadOnly));
        // A public key file holds type, key and comment; a known_hosts line needs the host and
        // then only the first two, so the comment is cut off.
        const QByteArray otherKey = pub.readAll().trimmed().split(' ').mid(0, 2).join(' ');
        const QString known = m_sshd.folder() + "/known_hosts_changed";
        // A host on a port of its own is written in brackets with the port behind it; without that
        // form the entry would not match this server and the key would count as new.
        vexaWriteTestFile(known, QStringLiteral("[127.0.0.1]:%1 ").arg(m_sshd.port()).toUtf8() + otherKey + "\n");
        VexaSyncSFTP connection;
        VexaDeployTestLog log;
        vexaWatchConnection(connection, log);
        // The settings are made by hand because connectTo would put in the shared known_hosts file
        // instead of the one with the other key.
        connection.setHostKeyQuestion(&m_question);
        connection.setPrivateKeyFile(m_sshd.clientKey());
        connection.setKnownHostsFile(known);
        QVERIFY(!connection.connect("127.0.0.1", m_sshd.port(), m_user, m_password));
        // The scripted answer is still yes at this point, so a question would have let the login
        // through; the count proves that none was asked.
        QCOMPARE(m_question.fingerprints.size(), 2);
        QCOMPARE(log.errors.size(), 1);
        QVERIFY2(log.errors.first().contains("has changed"), qPrintable(log.errors.first()));
    }

    // Compares a listing with what ls shows on the same folder, then tries the single-path calls,
    // on files, links and a missing folder.
    void listingMatchesServerTree()
    {
        VexaSyncSFTP connection;
        QVERIFY(connectTo(connection));
        VexaDeployTestLog log;
        vexaWatchConnection(connection, log);
        QVERIFY(vexaRunTask(connection, connection.getEntryList(tree()), log));
        QString ls;
        // The option -A includes hidden names but leaves out "." and "..", which the listing must
        // not contain either.
        QCOMPARE(vexaRun("ls", {"-A", tree()}, &ls), 0);
        QMap<QString, bool> expected;
        // isDir follows links, so linkdir is expected as a folder and linkfile as a file. The maps
        // also make the comparison independent of the order of entries.
        for (const QString &name : ls.split('\n', Qt::SkipEmptyParts))
            expected.insert(name, QFileInfo(tree() + "/" + name).isDir());
        QMap<QString, bool> listed;
        for (const auto &entry : log.entries)
            listed.insert(entry.first, entry.second);
        QCOMPARE(listed, expected);
        QVERIFY(listed.value("linkdir"));
        QVERIFY(!listed.value("linkfile"));
        QCOMPARE(log.statuses.first(), QStringLiteral("Reading directory"));

        QVERIFY(connection.isDirectory(tree() + "/linkdir"));
        QVERIFY(connection.changeDirectory(tree() + "/sub"));
        QVERIFY(!connection.changeDirectory(tree() + "/a.txt"));
        QCOMPARE(log.errors.last(), QStringLiteral("Requested path \"%1/a.txt\" is not a directory").arg(tree()));
        QCOMPARE(connection.resolveLink(tree() + "/linkfile"), QStringLiteral("a.txt"));
        // A path that is no link gives an empty string, not the path itself.
        QCOMPARE(connection.resolveLink(tree() + "/a.txt"), QString());
        // The task can be started and run to its end although the folder is missing; the failure
        // shows in log.succeeded and in the error text.
        QVERIFY(vexaRunTask(connection, connection.getEntryList(tree() + "/missing"), log));
        QVERIFY(!log.succeeded);
        QVERIFY(
            log.errors.last().startsWith(QStringLiteral("Failed to open remote directory \"%1/missing\"").arg(tree())));
    }

    // The device stops answering after the login: asking for a listing does not wait for it, the listing fails
    // within the time-out, and so do the calls after it; disconnecting does not wait either.
    void aDeviceThatStopsAnswering()
    {
        VexaSyncSFTP connection;
        // Short enough to keep the test quick; the error text further down has to name this same
        // value as 1.5 s.
        connection.setOperationTimeoutMs(1500);
        QVERIFY(connectTo(connection));
        VexaDeployTestLog log;
        vexaWatchConnection(connection, log);
        // The count of frozen sessions has to be above zero, or the rest would run against a
        // server that still answers.
        QVERIFY(m_sshd.freezeSessions(true) > 0);
        // Thaws the sessions in its destructor, so that also happens when a failing check returns
        // early. As it is declared after the connection, it is destroyed first, and the connection
        // is then closed against a server that answers again.
        struct Thaw {
            VexaTestSshd &sshd;
            ~Thaw() { sshd.freezeSessions(false); }
        } thaw{m_sshd};
        QElapsedTimer timer;
        timer.start();
        VexaSyncTask *task = connection.getEntryList(tree());
        QVERIFY(task);
        // Only starting the task is measured here: getEntryList must return before any answer from
        // the device.
        QVERIFY(timer.elapsed() < 500);
        QVERIFY(vexaRunTask(connection, task, log));
        QVERIFY(!log.succeeded);
        // The lower bound, a little under 1500 ms, shows that the listing really waited for the
        // time-out and did not fail for another reason; the upper one leaves room for a slow
        // machine.
        QVERIFY2(timer.elapsed() >= 1400 && timer.elapsed() < 6000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY2(log.errors.last().contains(QStringLiteral("The device did not answer within 1.5 s")),
                 qPrintable(log.errors.last()));
        // The limit of 4000 ms covers isDirectory and disconnect together, so there is no room for
        // a long wait in either.
        timer.restart();
        QVERIFY(!connection.isDirectory(tree()));
        connection.disconnect();
        QVERIFY2(timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
    }

    // Each row gives two filters, with patterns separated by semicolons, and the files that must
    // arrive.
    void downloadCopiesMissingFiles_data()
    {
        QTest::addColumn<QString>("directoryFilter");
        QTest::addColumn<QString>("fileFilter");
        QTest::addColumn<QStringList>("expected");
        // Empty filters let everything through. Links are followed, so to the eight real files
        // come two through linkdir and one as linkfile, eleven in all.
        QTest::newRow("everything") << ""
                                    << "" << QStringList{".hidden",       "a.txt",
                                                         "b.vpl",         "notes.md",
                                                         "sub/c.txt",     "sub/deeper/d.vpl",
                                                         "skip/e.txt",    "with space/f.txt",
                                                         "linkdir/c.txt", "linkdir/deeper/d.vpl",
                                                         "linkfile"};
        // Folders are matched by their own name at each level: "sub*" opens sub, but sub/deeper
        // needs the pattern "deeper" as well. linkdir stays out because its own name counts, not
        // its target's, and the top folder itself is not filtered.
        QTest::newRow("patterns") << "sub*;deeper"
                                  << "*.txt;*.vpl" << QStringList{"a.txt", "b.vpl", "sub/c.txt", "sub/deeper/d.vpl"};
    }

    // Downloads three times into the same folder: into an empty one, into a complete one, and
    // after one file was deleted. The count belongs to the latest download, so for the first row
    // it goes 11, 0, 1.
    void downloadCopiesMissingFiles()
    {
        QFETCH(QString, directoryFilter);
        QFETCH(QString, fileFilter);
        QFETCH(QStringList, expected);
        VexaSyncSFTP connection;
        QVERIFY(connectTo(connection));
        VexaDeployTestLog log;
        vexaWatchConnection(connection, log);
        QTemporaryDir local;
        QVERIFY(
            vexaRunTask(connection, connection.downloadFiles(tree(), local.path(), directoryFilter, fileFilter), log));
        QVERIFY(log.succeeded);
        QCOMPARE(connection.downloadedFileCount(), expected.size());
        QCOMPARE(connection.checkError(), 0);

        // The reference: the same files copied by hand (links followed), compared with diff -r.
        QTemporaryDir reference;
        for (const QString &file : expected) {
            // QFile::copy does not create folders, so the parents have to be there first.
            QDir().mkpath(QFileInfo(reference.filePath(file)).absolutePath());
            QVERIFY(QFile::copy(tree() + "/" + file, reference.filePath(file)));
        }
        QString diff;
        // diff -r reports differing contents as well as names found on one side only, so it
        // catches missing and surplus files alike.
        QVERIFY2(vexaRun("diff", {"-r", reference.path(), local.path()}, &diff) == 0, qPrintable(diff));
        QVERIFY(!QFileInfo::exists(local.filePath("skip")) || directoryFilter.isEmpty());

        // Only missing files are fetched again.
        QVERIFY(
            vexaRunTask(connection, connection.downloadFiles(tree(), local.path(), directoryFilter, fileFilter), log));
        QVERIFY(log.succeeded);
        QCOMPARE(connection.downloadedFileCount(), 0);
        // One file is taken away, so exactly this one has to be fetched again.
        QFile::remove(local.filePath("a.txt"));
        QVERIFY(
            vexaRunTask(connection, connection.downloadFiles(tree(), local.path(), directoryFilter, fileFilter), log));
        QCOMPARE(connection.downloadedFileCount(), 1);
        QVERIFY(log.files.contains(tree() + "/a.txt"));
    }

    // Runs the real device script over the connection: first a plain check, then an action through
    // sudo, then a script that is not there.
    void scriptReportsStatusAndSteps()
    {
        const QString opt = m_sshd.folder() + "/opt";
        QDir().mkpath(opt + "/rt-1");
        QVERIFY(QFile::link(opt + "/rt-1", opt + "/lib"));
        // QFile::copy refuses to overwrite, so a script left at that place would make the next
        // line fail.
        QFile::remove(opt + "/runtime.sh");
        QVERIFY(QFile::copy(QStringLiteral(VEXA_SOURCE_DIR "/resources/scripts/runtime.sh"), opt + "/runtime.sh"));
        // The execute permission is left out on purpose; the check after the run shows that
        // executeScript added it.
        QVERIFY(QFile::setPermissions(opt + "/runtime.sh", QFile::ReadOwner | QFile::WriteOwner));
        VexaSyncSFTP connection;
        QVERIFY(connectTo(connection));
        VexaDeployTestLog log;
        vexaWatchConnection(connection, log);
        const QStringList arguments{"-r", opt, "-R", opt + "/lib", "--", "check-runtime"};
        QVERIFY(vexaRunTask(connection, connection.executeScript(opt + "/runtime.sh", arguments), log));
        QVERIFY(log.succeeded);
        QCOMPARE(log.status, QVariant(0));
        // A printed line is split in two reports: the text between the @ signs becomes the status,
        // the whole line without the signs becomes the message. So "@Checking path@" gives the
        // same text in both, while the disk space line has a longer message.
        QCOMPARE(log.statuses,
                 (QStringList{"Checking path", "Checking permissions", "Checking disk space", "Checking file status"}));
        QCOMPARE(log.messages, (QStringList{"Checking path", "Checking permissions",
                                            QStringLiteral("Checking disk space on disk of \"%1\"").arg(opt),
                                            QStringLiteral("Checking file status of \"%1/lib\"").arg(opt)}));
        // The script was made executable on the way.
        QVERIFY(QFileInfo(opt + "/runtime.sh").permissions() & QFile::ExeOwner);

        // Through sudo: the password goes to the script's input and nowhere else.
        log = VexaDeployTestLog();
        // mid(0, 5) keeps the options up to and including "--" and drops the action, which gives
        // -s, -r, root, -R, link, "--", runtime-link, target. -s has to lead, as the script knows
        // it only in first place.
        QVERIFY(
            vexaRunTask(connection,
                        connection.executeScript(opt + "/runtime.sh", QStringList{"-s"} + arguments.mid(0, 5) +
                                                                          QStringList{"runtime-link", opt + "/rt-2"}),
                        log));
        QCOMPARE(log.status, QVariant(0));
        // rt-2 was never created: runtime-link sets the link without requiring its target to
        // exist.
        QCOMPARE(QFile::symLinkTarget(opt + "/lib"), opt + "/rt-2");
        QCOMPARE(log.messages.first(), QStringLiteral("Running script as root"));
        QCOMPARE(log.statuses, QStringList{"Linking"});
        QVERIFY(!log.messages.join('\n').contains(m_password));

        QString requested;
        QObject::connect(&connection, &VexaSyncConnection::requestUploadScript,
                         [&](const QString &file, const VexaRetryFunction &) { requested = file; });
        // For a script missing on the device no task is returned; the signal asks for an upload
        // instead and names the full remote path.
        QVERIFY(!connection.executeScript(opt + "/absent.sh", arguments));
        QCOMPARE(requested, opt + "/absent.sh");
    }

    // The rows pair a shell command with the messages, steps and exit status the connection must
    // report for it.
    void commandOutput_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<QVariant>("status");
        // Pieces are trimmed and blank lines skipped. "three" has no line feed behind it, so it is
        // not reported.
        QTest::newRow("last piece without line feed")
            << "printf 'one\\n  two  \\n\\nthree'" << QStringList{"one", "two"} << QStringList() << QVariant(0);
        // Only text enclosed by two @ signs at the start of a line is a step; with a single sign
        // the line stays an ordinary message, sign included.
        QTest::newRow("progress line and exit status")
            << "echo '@Step one@ and more'; echo '@not a step'; exit 3"
            << QStringList{"Step one and more", "@not a step"} << QStringList{"Step one"} << QVariant(3);
        QTest::newRow("standard error too") << "echo oops >&2" << QStringList{"oops"} << QStringList() << QVariant(0);
        // The shell kills itself, so there is no exit code to report and the status stays an
        // invalid QVariant, which differs from 0.
        QTest::newRow("no exit status") << "kill -9 $$" << QStringList() << QStringList() << QVariant();
    }

    void commandOutput()
    {
        QFETCH(QString, command);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, statuses);
        QFETCH(QVariant, status);
        VexaSyncSFTP connection;
        QVERIFY(connectTo(connection));
        VexaDeployTestLog log;
        vexaWatchConnection(connection, log);
        QVERIFY(vexaRunTask(connection, connection.executeCommand(command), log));
        // Holds for all rows, even with exit code 3 or a killed shell: success means that the
        // command was run, and its result is found in log.status alone.
        QVERIFY(log.succeeded);
        QCOMPARE(log.messages, messages);
        QCOMPARE(log.statuses, statuses);
        QCOMPARE(log.status, status);
    }

    void passwordLogin()
    {
        if (geteuid() != 0 || !QFileInfo::exists("/usr/sbin/useradd"))
            QSKIP("a password login needs a temporary account, which only root can make");
        // A temporary account with a password; sshd, running as root, checks it against the shadow file.
        const QString user = QStringLiteral("vexadeploy%1").arg(QCoreApplication::applicationPid() % 100000);
        // Clears an account a stopped run may have left under this name. Usually there is none, so
        // the result is not looked at.
        vexaRun("/usr/sbin/userdel", {"-f", user});
        QCOMPARE(vexaRun("/usr/sbin/useradd", {"-M", "-N", "-s", "/bin/sh", "-d", "/", user}), 0);
        // Deletes the account however the test ends. The connection is declared later and so
        // destroyed earlier, which closes the login before its account goes.
        struct Remove {
            QString user;
            ~Remove() { vexaRun("/usr/sbin/userdel", {"-f", user}); }
        } remove{user};
        QProcess chpasswd;
        chpasswd.start("/usr/sbin/chpasswd", QStringList());
        // chpasswd reads "user:password" lines from its input, so the password does not show up in
        // the list of processes. It ends only once the channel is closed.
        chpasswd.write((user + ":" + m_password + "\n").toUtf8());
        chpasswd.closeWriteChannel();
        QVERIFY(chpasswd.waitForFinished(10000) && chpasswd.exitCode() == 0);

        VexaSyncSFTP connection;
        VexaDeployTestLog log;
        vexaWatchConnection(connection, log);
        // No private key is set here, unlike in connectTo, so the password alone decides.
        connection.setKnownHostsFile(m_sshd.folder() + "/known_hosts");
        connection.setHostKeyQuestion(&m_question);
        QVERIFY(!connection.connect("127.0.0.1", m_sshd.port(), user, "not it"));
        QVERIFY(log.errors.last().startsWith(QStringLiteral("Failed to authenticate as user \"%1\"").arg(user)));
        // The error may name the user but must not repeat the password that was tried.
        QVERIFY(!log.errors.last().contains("not it"));
        // The same object is used again, so a refused login must leave it able to connect.
        QVERIFY(connection.connect("127.0.0.1", m_sshd.port(), user, m_password));
        log = VexaDeployTestLog();
        QVERIFY(vexaRunTask(connection, connection.executeCommand("id -un"), log));
        QCOMPARE(log.messages, QStringList{user});
    }

    // Puts a link to another file where the upload will land. The upload has to replace the link
    // with a file of its own; writing through it would overwrite the file behind it.
    void uploadNeverWritesThroughAPlantedLink()
    {
        VexaSyncSFTP connection;
        QVERIFY(connectTo(connection));
        VexaDeployTestLog log;
        vexaWatchConnection(connection, log);
        QTemporaryDir local;
        // The process number keeps test runs at the same time apart, as /tmp is shared by all of
        // them.
        const QString name = QStringLiteral("vexa-deploy-test-%1.sh").arg(QCoreApplication::applicationPid());
        vexaWriteTestFile(local.filePath(name), "#!/bin/sh\necho uploaded\n");
        const QString target = "/tmp/" + name;
        const QString victim = local.filePath("victim");
        vexaWriteTestFile(victim, "keep me\n");
        // Creating a link fails where a file already exists, so a leftover has to go first.
        QFile::remove(target);
        QVERIFY(QFile::link(victim, target));

        // 0111 asks for the execute bits; the owner's bit is checked below.
        QVERIFY(vexaRunTask(connection, connection.uploadFile(local.filePath(name), 0111), log));
        QVERIFY(log.succeeded);
        QCOMPARE(log.files, QStringList{name});
        const QFileInfo uploaded(target);
        QVERIFY(!uploaded.isSymLink());
        QVERIFY(uploaded.permissions() & QFile::ExeOwner);
        QFile victimFile(victim);
        QVERIFY(victimFile.open(QIODevice::ReadOnly));
        // Unchanged content shows that nothing was written through the link.
        QCOMPARE(victimFile.readAll(), QByteArray("keep me\n"));
        QFile up(target);
        QVERIFY(up.open(QIODevice::ReadOnly));
        QCOMPARE(up.readAll(), QByteArray("#!/bin/sh\necho uploaded\n"));
        QFile::remove(target);
    }
};

QTEST_GUILESS_MAIN(TstSftp)
#include "tst_sftp.moc"
