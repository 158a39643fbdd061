/*
 * Runs the device script runtime.sh as a child process, once under dash and once under busybox in
 * most tests, and judges it by exit status, printed lines and what it leaves on disk. initTestCase
 * must come first: it copies the script to a folder others may enter and fills a folder of busybox
 * links. Most tests then build a small runtime tree with makeRuntime, call runScript and compare
 * the returned status and lines. The check actions answer with a sum of bits, while failed or
 * wrong calls end with 192.
 */
#include "vexa_paths.h"

#include <QtTest>

#include <unistd.h>

// The device script under the two small shells a device may have: dash with the GNU tools, and busybox sh with
// busybox's own applets first on the PATH.
class TstRuntimeScript : public QObject {
    Q_OBJECT

    struct Run {
        // Stays -1 when the script did not finish in time or was killed by a signal. A real exit
        // code lies between 0 and 255, so -1 cannot be mistaken for one.
        int status = -1;
        QStringList lines;
    };

    const QString m_source = QStringLiteral(VEXA_SOURCE_DIR "/resources/scripts/runtime.sh");
    // The script runs from a copy in a folder of its own: the checkout may lie where only its owner may enter, and
    // some runs are made as an unprivileged user.
    QTemporaryDir m_run;
    // Empty until initTestCase has made the copy; runScript depends on it.
    QString m_script;
    // Holds links named after single tools, all pointing at busybox, which picks its applet by the
    // name it was called with.
    QTemporaryDir m_tools;

    QString shellProgram(const QString &shell) const
    {
        return shell == QLatin1String("busybox") ? QStringLiteral("/usr/bin/busybox") : QStringLiteral("/usr/bin/dash");
    }

    // Runs the script copy with the given arguments and returns its exit status and non-empty
    // output lines. Folders in extraPath are searched before the tools and the system's PATH;
    // unprivileged starts the shell under user and group 65534 and works only when the test itself
    // runs as root.
    Run runScript(const QString &shell, const QStringList &arguments, const QStringList &extraPath = {},
                  bool unprivileged = false) const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        QStringList path = extraPath;
        if (shell == QLatin1String("busybox"))
            path << m_tools.path();
        // The system's PATH goes last, so busybox's applets win where both offer a tool, while a
        // program without a link in m_tools is still found.
        path << env.value(QStringLiteral("PATH"));
        env.insert(QStringLiteral("PATH"), path.join(QLatin1Char(':')));
        // Values set in the tester's own environment would otherwise replace the script's defaults
        // and change the results.
        env.remove(QStringLiteral("RUNTIME_ROOT"));
        env.remove(QStringLiteral("RUNTIME_LINK"));
        process.setProcessEnvironment(env);
        // Standard error is mixed into the output, so error messages reach lines, and so does an
        // unexpected complaint from a tool.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(m_run.path());
        QStringList args;
        // The busybox program needs the applet name first, as in "busybox sh runtime.sh
        // check-runtime"; dash takes the script directly.
        if (shell == QLatin1String("busybox"))
            args << QStringLiteral("sh");
        args << m_script << arguments;
        if (unprivileged) {
            // The shell becomes an argument of setpriv here, so it must stand before the script:
            // setpriv, its own options, "--", shell, script, script arguments. The "--" keeps
            // setpriv from reading script options such as -r as its own.
            args.prepend(shellProgram(shell));
            args = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                               QStringLiteral("--clear-groups"), QStringLiteral("--")} +
                   args;
            process.start(QStringLiteral("/usr/bin/setpriv"), args);
        } else {
            process.start(shellProgram(shell), args);
        }
        // With its input closed, a script that tries to read gets end of file at once instead of
        // hanging until the time-out.
        process.closeWriteChannel();
        Run run;
        // Also false when the program could not be started. The caller then gets status -1 and no
        // lines, and the QProcess destructor kills a process that is still running.
        if (!process.waitForFinished(30000))
            return run;
        run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        // Blank lines are dropped, so the comparisons in the tests say nothing about them.
        run.lines = QString::fromUtf8(process.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return run;
    }

    // Makes a folder that looks like an installed runtime: a versioned library file and the
    // unversioned name linked to it.
    static void makeRuntime(const QString &dir, const QString &version)
    {
        QVERIFY(QDir().mkpath(dir));
        QFile library(dir + QStringLiteral("/libvantelor_vexa_gpu.so.") + version);
        QVERIFY(library.open(QIODevice::WriteOnly));
        library.write("runtime");
        library.close();
        // The link holds only the file name, not a full path, so it still points to its neighbour
        // after the folder has been packed, extracted elsewhere or renamed. installAndRelink
        // relies on that.
        QVERIFY(QFile::link(QStringLiteral("libvantelor_vexa_gpu.so.") + version,
                            dir + QStringLiteral("/libvantelor_vexa_gpu.so")));
    }

    static void addShells()
    {
        QTest::addColumn<QString>("shell");
        QTest::newRow("dash") << "dash";
        QTest::newRow("busybox") << "busybox";
    }

private slots:
    // Prepares what all tests share. QTemporaryDir makes folders only their owner may enter, so
    // the script's folder has to be opened before an unprivileged shell can reach the copy.
    void initTestCase()
    {
        QVERIFY(QFile::exists(m_source));
        QVERIFY(m_run.isValid());
        // This is mode 0755: the owner may do everything, all others may read and enter or
        // execute.
        const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        QVERIFY(QFile::setPermissions(m_run.path(), open));
        m_script = m_run.filePath(QStringLiteral("runtime.sh"));
        QVERIFY(QFile::copy(m_source, m_script));
        QVERIFY(QFile::setPermissions(m_script, open));
        QVERIFY(m_tools.isValid());
        // With these links first on the PATH, a call of one of these names as an external program
        // reaches busybox instead of the GNU tool.
        for (const char *tool :
             {"stat", "id", "grep", "head", "tail", "df", "tar", "ln", "mv", "mkdir", "dirname", "sed", "printf"})
            QVERIFY(QFile::link(QStringLiteral("/usr/bin/busybox"), m_tools.filePath(QLatin1String(tool))));
    }

    // Checks the script as plain sh, without the extensions of bash. It fails too where shellcheck
    // is not installed, because waitForFinished returns false for a program that never started.
    void shellcheckIsClean()
    {
        QProcess check;
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.start(QStringLiteral("shellcheck"), {QStringLiteral("-s"), QStringLiteral("sh"), m_source});
        QVERIFY(check.waitForFinished(60000));
        QVERIFY2(check.exitCode() == 0, check.readAll().constData());
    }

    // Each row names a layout and the bits it must give: 1 for a missing root, 16 for a link that
    // is missing or leads nowhere, 32 for something at the link's place that is not a link.
    void checkRuntimeBits_data()
    {
        QTest::addColumn<QString>("shell");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("status");
        for (const char *shell : {"dash", "busybox"}) {
            const QString s = QLatin1String(shell);
            QTest::addRow("%s all fine", shell) << s << "fine" << 0;
            // A missing root takes the link inside it along, so both findings are added: 1 + 16 =
            // 17.
            QTest::addRow("%s missing root and link", shell) << s << "missing" << 1 + 16;
            QTest::addRow("%s missing link", shell) << s << "nolink" << 16;
            QTest::addRow("%s link is a plain folder", shell) << s << "folder" << 32;
            QTest::addRow("%s link is a plain file", shell) << s << "file" << 32;
            QTest::addRow("%s dangling link", shell) << s << "dangling" << 16;
        }
    }

    // Builds the layout, runs check-runtime and compares both the status and the whole output. The
    // layout "nolink" matches no branch below and so keeps a runtime without a link.
    void checkRuntimeBits()
    {
        QFETCH(QString, shell);
        QFETCH(QString, layout);
        QFETCH(int, status);
        QTemporaryDir tmp;
        // Two levels are missing in "absent/root", so the script has to climb more than one step
        // to reach an existing folder.
        const QString root = tmp.filePath(layout == QLatin1String("missing") ? "absent/root" : "root");
        const QString link = root + QStringLiteral("/lib");
        if (layout != QLatin1String("missing")) {
            makeRuntime(root + QStringLiteral("/rt-1"), QStringLiteral("2.1.0"));
            if (layout == QLatin1String("fine"))
                QVERIFY(QFile::link(root + QStringLiteral("/rt-1"), link));
            else if (layout == QLatin1String("folder"))
                QVERIFY(QDir().mkpath(link));
            else if (layout == QLatin1String("file"))
                QVERIFY(QFile(link).open(QIODevice::WriteOnly));
            else if (layout == QLatin1String("dangling"))
                QVERIFY(QFile::link(root + QStringLiteral("/gone"), link));
        }
        const Run run = runScript(shell, {"-r", root, "-R", link, "--", "check-runtime"});
        QCOMPARE(run.status, status);
        // The disk is judged where something exists: the nearest parent of a missing root.
        const QString judged = layout == QLatin1String("missing") ? tmp.path() : root;
        // The same four steps are expected in every layout: a finding adds its bit but does not
        // end the check. The text between the @ signs is the name of the step.
        const QStringList expected{QStringLiteral("@Checking path@"), QStringLiteral("@Checking permissions@"),
                                   QStringLiteral("@Checking disk space@ on disk of \"%1\"").arg(judged),
                                   QStringLiteral("@Checking file status@ of \"%1\"").arg(link)};
        QCOMPARE(run.lines, expected);
    }

    // Runs a copy of the script without -r and -R, so it has to work out root and link by itself.
    // makeRuntime goes first because it also creates the folder the script is copied into.
    void defaultsComeFromScriptFolderAndEnvironment()
    {
        QTemporaryDir tmp;
        const QString root = tmp.filePath("opt");
        makeRuntime(root + QStringLiteral("/rt-1"), QStringLiteral("2.1.0"));
        QVERIFY(QFile::copy(m_script, root + QStringLiteral("/runtime.sh")));
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("/usr/bin/dash"), {root + QStringLiteral("/runtime.sh"), "check-runtime"});
        QVERIFY(process.waitForFinished(30000));
        // Root is the script's folder and the link its "lib", which is missing.
        QCOMPARE(process.exitCode(), 16);
        QVERIFY(process.readAll().contains(QString("of \"%1/lib\"").arg(root).toUtf8()));
    }

    // Each row is a call the script must refuse, with the one line it has to print. The rows cover
    // a missing or unknown action, a missing option value and wrong argument counts.
    void wrongCallsGiveError_data()
    {
        QTest::addColumn<QString>("shell");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        for (const char *shell : {"dash", "busybox"}) {
            const QString s = QLatin1String(shell);
            QTest::addRow("%s no argument", shell) << s << QStringList() << "At least one argument is required";
            QTest::addRow("%s no action", shell) << s << QStringList{"-r", "/tmp", "--"} << "An action is required";
            QTest::addRow("%s unknown action", shell)
                << s << QStringList{"--", "frobnicate"} << "Unknown action \"frobnicate\"";
            // The option -s counts only as the very first argument; after another option it is
            // taken for the action.
            QTest::addRow("%s -s later is no option", shell)
                << s << QStringList{"-r", "/tmp", "-s", "check-runtime"} << "Unknown action \"-s\"";
            QTest::addRow("%s option without value", shell)
                << s << QStringList{"-r"} << "Option \"-r\" requires a value";
            QTest::addRow("%s check arguments", shell)
                << s << QStringList{"check", "/tmp"} << "\"check\" requires 2 arguments";
            QTest::addRow("%s check-runtime arguments", shell)
                << s << QStringList{"check-runtime", "x"} << "\"check-runtime\" requires 0 arguments";
            QTest::addRow("%s runtime-link arguments", shell)
                << s << QStringList{"runtime-link"} << "\"runtime-link\" requires 1 argument";
            // No -R is given, so the message also shows the default link, "lib" below the root.
            QTest::addRow("%s solve-notlink with a path", shell)
                << s << QStringList{"-r", "/tmp/none", "solve-notlink", "../escape"}
                << "Failed to move \"/tmp/none/lib\" to \"/tmp/none/../escape\"";
        }
    }

    void wrongCallsGiveError()
    {
        QFETCH(QString, shell);
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const Run run = runScript(shell, arguments);
        // 192 lies above the sum of all check bits used in these tests, 1 + 2 + 4 + 16 + 32 = 55,
        // so a caller can tell a failed call from a finding.
        QCOMPARE(run.status, 192);
        // A whole line has to equal the message; other lines may stand around it.
        QVERIFY2(run.lines.contains(message), qPrintable(run.lines.join(QLatin1Char('|'))));
    }

    void helperActions_data() { addShells(); }

    // Tries the small actions one by one. With a/b/c missing below the temporary folder,
    // find-parent climbs to that folder and prints it, and is-writable judges and prints the same
    // folder instead of failing.
    void helperActions()
    {
        QFETCH(QString, shell);
        QTemporaryDir tmp;
        const QString missing = tmp.filePath("a/b/c");
        Run run = runScript(shell, {"find-parent", missing});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.lines, QStringList{tmp.path()});
        QCOMPARE(runScript(shell, {"is-existing", missing}).status, 1);
        QCOMPARE(runScript(shell, {"is-existing", tmp.path()}).status, 0);
        run = runScript(shell, {"is-writable", missing});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.lines, QStringList{tmp.path()});
        // A demand the disk cannot meet.
        QCOMPARE(runScript(shell, {"check", tmp.path(), "999999999999999"}).status, 4);
        // Only bit 1 is set: permissions and space are judged at the nearest existing parent,
        // which is writable and has room for a demand of 1.
        QCOMPARE(runScript(shell, {"check", missing, "1"}).status, 1);
    }

    void notWritableAsUnprivilegedUser_data() { addShells(); }

    // Needs a folder the script's user may not write. As root the test makes one and runs the
    // script as user 65534; otherwise it takes the system's root folder and runs as itself.
    void notWritableAsUnprivilegedUser()
    {
        QFETCH(QString, shell);
        QTemporaryDir tmp;
        QString root;
        if (geteuid() == 0) {
            // A root-owned root in a folder only root may write, examined by nobody.
            QVERIFY(QFile::setPermissions(tmp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                          QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                                          QFile::ExeGroup));
            root = tmp.filePath("root");
            makeRuntime(root + QStringLiteral("/rt-1"), QStringLiteral("2.1.0"));
            QVERIFY(QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                    QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                                    QFile::ExeGroup));
            // The busybox links must be reachable for the other user as well, or the script would
            // not find its tools there.
            QVERIFY(QFile::setPermissions(m_tools.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                              QFile::ReadOther | QFile::ExeOther));
        } else {
            root = QStringLiteral("/");
        }
        const bool drop = geteuid() == 0;
        Run run = runScript(shell, {"-r", root, "-R", root + "/lib", "--", "check-runtime"}, {}, drop);
        // In the folder made here the outcome is known exactly: not writable and no link, 2 + 16 =
        // 18. What lies at /lib on the tester's machine is not known, so only bit 2 is examined
        // there.
        if (drop)
            QCOMPARE(run.status, 2 + 16);
        else
            QVERIFY(run.status & 2);
        run = runScript(shell, {"check", root, "999999999999999"}, {}, drop);
        // check looks at a path and a demand but at no link, so the sum is 2 + 4 = 6 in both
        // cases.
        QCOMPARE(run.status, 2 + 4);
        // Root itself may write anywhere.
        if (drop)
            QCOMPARE(runScript(shell, {"check", root, "1"}).status, 0);
    }

    void installAndRelink_data() { addShells(); }

    // Follows one link through its life, each step building on the last: from rt-1 to the
    // installed rt-2.2.0, back to rt-1, then replaced by a plain folder that solve-notlink moves
    // aside. Reordering the steps breaks the later ones.
    void installAndRelink()
    {
        QFETCH(QString, shell);
        QTemporaryDir tmp;
        const QString root = tmp.filePath("root");
        const QString link = root + QStringLiteral("/lib");
        makeRuntime(root + QStringLiteral("/rt-1"), QStringLiteral("2.1.0"));
        QVERIFY(QFile::link(root + QStringLiteral("/rt-1"), link));
        makeRuntime(tmp.filePath("build/rt-2.2.0"), QStringLiteral("2.2.0"));
        const QString tarball = tmp.filePath("rt-2.2.0.tar.gz");
        // Because of -C the archive's entries begin with "rt-2.2.0", and that folder is where the
        // link has to point after the install.
        QCOMPARE(QProcess::execute(QStringLiteral("tar"), {"-czf", tarball, "-C", tmp.filePath("build"), "rt-2.2.0"}),
                 0);
        const QStringList common{"-r", root, "-R", link, "--"};

        Run run = runScript(shell, common + QStringList{"runtime-install", tarball});
        QCOMPARE(run.status, 0);
        QCOMPARE(QFileInfo(link).symLinkTarget(), root + QStringLiteral("/rt-2.2.0"));
        // The link inside the archive was extracted as a link and now leads to the library in the
        // new folder.
        QCOMPARE(QFile::symLinkTarget(root + QStringLiteral("/rt-2.2.0/libvantelor_vexa_gpu.so")),
                 root + QStringLiteral("/rt-2.2.0/libvantelor_vexa_gpu.so.2.2.0"));
        QCOMPARE(run.lines.first(),
                 QStringLiteral("Installing Vantelor Vexa runtime from \"%1\" to \"%2\"").arg(tarball, root));
        QVERIFY(run.lines.contains(QStringLiteral("@Extracting tarball@ \"%1\"").arg(tarball)));
        QVERIFY(run.lines.contains(QStringLiteral("@Linking@ \"%1\" to \"%2/rt-2.2.0\"").arg(link, root)));
        QCOMPARE(run.lines.last(), QStringLiteral("Installed Vantelor Vexa runtime \"%1\"").arg(tarball));
        QVERIFY(QFile::exists(tarball));

        run = runScript(shell, common + QStringList{"runtime-link", root + "/rt-1"});
        QCOMPARE(run.status, 0);
        QCOMPARE(QFile::symLinkTarget(link), root + QStringLiteral("/rt-1"));

        // A plain folder where the link belongs is moved aside and linked; it is never replaced.
        QVERIFY(QFile::remove(link));
        makeRuntime(link, QStringLiteral("2.0.0"));
        // runtime-link may replace a link, but with a real folder in the way it has to fail and
        // leave that folder alone.
        QCOMPARE(runScript(shell, common + QStringList{"runtime-link", root + "/rt-1"}).status, 192);
        // isDir follows links, so it would also hold for a link to a folder; only the second
        // condition shows that the folder itself is still there.
        QVERIFY(QFileInfo(link).isDir() && !QFileInfo(link).isSymLink());
        // The folder is renamed to runtime.old beside the link, and the link then points to it, so
        // the runtime that was in use stays in use.
        run = runScript(shell, common + QStringList{"solve-notlink", "runtime.old"});
        QCOMPARE(run.status, 0);
        QVERIFY(QFileInfo(root + QStringLiteral("/runtime.old/libvantelor_vexa_gpu.so.2.0.0")).exists());
        QCOMPARE(QFile::symLinkTarget(link), root + QStringLiteral("/runtime.old"));
        // The name is taken now: a second move would put the folder inside it.
        QVERIFY(QFile::remove(link));
        QVERIFY(QDir().mkpath(link));
        QCOMPARE(runScript(shell, common + QStringList{"solve-notlink", "runtime.old"}).status, 192);

        // Creates the folder together with its missing parents and reports that as a single step.
        run = runScript(shell, common + QStringList{"solve-doesnotexist", tmp.filePath("new/deep/root")});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.lines,
                 QStringList{QStringLiteral("@Creating directory@ \"%1\"").arg(tmp.filePath("new/deep/root"))});
        QVERIFY(QFileInfo(tmp.filePath("new/deep/root")).isDir());
    }

    // The archive is a sound one and the root exists, which leaves the link planted.tar as the
    // reason for the refusal. Besides the status, nothing may have been extracted.
    void installRefusesLinkedTarball()
    {
        QTemporaryDir tmp;
        makeRuntime(tmp.filePath("build/rt-3"), QStringLiteral("3.0.0"));
        const QString tarball = tmp.filePath("rt-3.tar");
        QCOMPARE(QProcess::execute(QStringLiteral("tar"), {"-cf", tarball, "-C", tmp.filePath("build"), "rt-3"}), 0);
        QVERIFY(QFile::link(tarball, tmp.filePath("planted.tar")));
        QVERIFY(QDir().mkpath(tmp.filePath("root")));
        const Run run =
            runScript("dash", {"-r", tmp.filePath("root"), "--", "runtime-install", tmp.filePath("planted.tar")});
        QCOMPARE(run.status, 192);
        QVERIFY(!QFileInfo::exists(tmp.filePath("root/rt-3")));
    }

    void runAsRootThroughSudo_data() { addShells(); }

    // Checks that -s makes the script start itself again through sudo, hand on the password from
    // its input and pass back sudo's exit status.
    void runAsRootThroughSudo()
    {
        QFETCH(QString, shell);
        // A stand-in sudo that checks the password line on standard input and runs the rest as the same user.
        QTemporaryDir bin;
        QFile sudo(bin.filePath("sudo"));
        QVERIFY(sudo.open(QIODevice::WriteOnly));
        // It reads one line with blanks and backslashes kept, drops -S, -p with its value and
        // "--", prints the first remaining word and runs the rest with /bin/sh. That printed word
        // lets the test see which script was started.
        sudo.write("#!/bin/sh\n"
                   "IFS= read -r password\n"
                   "[ \"$password\" = \"s3cret\" ] || { echo 'Sorry, try again.'; exit 1; }\n"
                   "while [ $# -gt 0 ]; do case $1 in -S) shift ;; -p) shift 2 ;; --) shift; break ;; *) break ;; "
                   "esac; done\n"
                   "echo \"sudo ran $1\"\n"
                   "exec /bin/sh \"$@\"\n");
        sudo.close();
        QVERIFY(sudo.setPermissions(sudo.permissions() | QFile::ExeOwner));
        QTemporaryDir tmp;
        const auto runWithPassword = [&](const QByteArray &password, const QStringList &arguments) {
            QProcess process;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // The folder with this sudo stands first, so it hides the real one. The busybox links
            // come next for both shells here.
            env.insert("PATH", bin.path() + ":" + m_tools.path() + ":" + env.value("PATH"));
            process.setProcessEnvironment(env);
            process.setProcessChannelMode(QProcess::MergedChannels);
            QStringList args = shell == QLatin1String("busybox") ? QStringList{"sh"} : QStringList();
            process.start(shellProgram(shell), args << m_script << arguments);
            // The password travels as a line on standard input, not among the arguments; closing
            // the channel then marks the end of the input.
            process.write(password + "\n");
            process.closeWriteChannel();
            process.waitForFinished(30000);
            return qMakePair(process.exitCode(), QString::fromUtf8(process.readAll()));
        };
        const QString made = tmp.filePath("made");
        // -s is placed first because the script accepts it nowhere else.
        auto result = runWithPassword("s3cret", {"-s", "-r", tmp.path(), "--", "solve-doesnotexist", made});
        QCOMPARE(result.first, 0);
        QVERIFY(result.second.startsWith(QStringLiteral("Running script as root\nsudo ran %1\n").arg(m_script)));
        QVERIFY(QFileInfo(made).isDir());
        result = runWithPassword("wrong", {"-s", "-r", tmp.path(), "--", "solve-doesnotexist", made + "2"});
        QCOMPARE(result.first, 1);
        QVERIFY(!QFileInfo::exists(made + "2"));
    }
};

// Only a QCoreApplication is created, so the tests run without a display.
QTEST_GUILESS_MAIN(TstRuntimeScript)
#include "tst_runtimescript.moc"
