// The Sync panel against a real sshd and an FTP server on loopback: signing in with the device's host key asked
// for once, browsing, filtering and downloading only what is missing, hostile listings that stay inside the data
// folder, and the run-time flows through the device script, which the panel uploads when it is missing.

#include "deploy/support/VexaDeployTestLog.h"
#include "deploy/support/VexaTestServers.h"
#include "vexa_paths.h"

#include "deploy/VexaSyncSFTP.h"
#include "deploy/ui/VexaSyncWidget.h"
#include "platform/netkit/VexaPasswordCipher.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

#include <QDirIterator>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

#include <memory>

namespace {

// Bounded, but generous: every step here goes through sshd or the FTP server, which a loaded machine slows.
const int kWait = 60000;

QStringList texts(const QSignalSpy &spy)
{
    QStringList all;
    for (const QList<QVariant> &call : spy)
        all << call.at(0).toString();
    return all;
}

// A control of the panel's form by its object name.
template <class T> T *child(const std::unique_ptr<VexaSyncWidget> &panel, const char *name)
{
    T *found = panel->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no %s in the panel", name);
    return found;
}

// Every file below dir, relative to it.
QStringList treeOf(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace

class TstSyncWidget : public QObject {
    Q_OBJECT

    VexaTestSshd m_sshd;
    QTemporaryDir m_home;
    QString m_user = vexaCurrentUserName();
    const QString m_password = QStringLiteral("s3cret pass");
    VexaPasswordCipher m_cipher{QByteArray(32, 'k')};
    QString m_tag; // keeps this run's names in the device's shared /tmp apart from others

    QString tree() const { return m_sshd.folder() + QStringLiteral("/tree"); }
    QString root() const { return m_sshd.folder() + QStringLiteral("/opt"); }

    struct Panel {
        VexaScriptedPrompts prompts;
        std::unique_ptr<VexaSyncWidget> widget;
        std::unique_ptr<QSignalSpy> messages, errors;
    };

    std::unique_ptr<Panel> makePanel(const QString &protocol, int port)
    {
        {
            QSettings s(qApp->property("iniPath").toString(), QSettings::IniFormat);
            s.setValue("sync/host", "127.0.0.1");
            s.setValue("sync/protocol", protocol);
            s.setValue("sync/port", port);
            s.setValue("sync/user", m_user);
            s.setValue("sync/root", root());
            s.setValue("sync/link", root() + "/lib");
            s.setValue("sync/script", m_sshd.folder() + "/scripts/runtime.sh");
        }
        auto p = std::make_unique<Panel>();
        p->widget = std::make_unique<VexaSyncWidget>();
        p->widget->setPromptService(&p->prompts);
        p->widget->setPasswordCipher(&m_cipher);
        child<QLineEdit>(p->widget, "passwordEdit")->setText(m_password);
        p->widget->setKnownHostsFile(m_home.filePath("known_hosts"));
        const QString key = m_sshd.clientKey();
        p->widget->configureConnection = [key](VexaSyncConnection *c) {
            if (auto *sftp = dynamic_cast<VexaSyncSFTP *>(c))
                sftp->setPrivateKeyFile(key);
        };
        p->messages = std::make_unique<QSignalSpy>(p->widget.get(), &VexaSyncWidget::displayMessage);
        p->errors = std::make_unique<QSignalSpy>(p->widget.get(), &VexaSyncWidget::displayError);
        p->widget->resize(620, 440);
        return p;
    }

    // Connects with the host key trusted on first use, then waits for the listing.
    bool signIn(Panel &p, const QString &remote)
    {
        child<QLineEdit>(p.widget, "remotePathEdit")->setText(remote);
        if (!QFile::exists(m_home.filePath("known_hosts")))
            p.prompts.answer(int(QMessageBox::Yes));
        p.widget->connectToRemote();
        return p.widget->connection() && QTest::qWaitFor([&] { return p.widget->isIdle(); }, kWait);
    }

    QStringList listed(const Panel &p) const
    {
        QStringList names;
        for (int r = 0; r < p.widget->fileModel()->rowCount(); ++r)
            if (!child<QListView>(p.widget, "remoteFileList")->isRowHidden(r))
                names << p.widget->fileModel()->item(r)->text();
        return names;
    }

    // Downloads everything listed into the folder local, made afresh, until the panel is idle again.
    bool downloadAll(Panel &p, const QString &local)
    {
        if (!QDir().mkpath(local))
            return false;
        p.widget->setLocalPath(local);
        child<QListView>(p.widget, "remoteFileList")->selectAll();
        p.widget->downloadFiles();
        return QTest::qWaitFor(
                   [&] { return !texts(*p.messages).filter("Downloaded").isEmpty() || !p.errors->isEmpty(); }, kWait) &&
               QTest::qWaitFor([&] { return p.widget->isIdle(); }, kWait);
    }

    void shoot(Panel &p, const char *name)
    {
        p.widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(p.widget.get()));
        QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
        QVERIFY(p.widget->grab().save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/sync_%1.png").arg(name)));
    }

    QString makeTarball(const QString &version)
    {
        const QString top = QStringLiteral("rt-%1").arg(version);
        const QString build = m_home.filePath("build");
        vexaWriteTestFile(QStringLiteral("%1/%2/libvantelor_vexa_gpu.so.%3").arg(build, top, version), "elf");
        QFile::link(QStringLiteral("libvantelor_vexa_gpu.so.%1").arg(version),
                    QStringLiteral("%1/%2/libvantelor_vexa_gpu.so").arg(build, top));
        const QString tarball = m_home.filePath(QStringLiteral("%1-%2.tar.gz").arg(top, m_tag));
        if (QProcess::execute("tar", {"-czf", tarball, "-C", build, top}) != 0)
            return QString();
        return tarball;
    }

private slots:
    void initTestCase()
    {
        m_tag = QFileInfo(m_home.path()).fileName();
        qApp->setProperty("iniPath", m_home.filePath("vexa.ini"));
        vexaWriteTestFile(m_sshd.folder() + "/bin/sudo",
                          "#!/bin/sh\nIFS= read -r password\n[ \"$password\" = \"" + m_password.toUtf8() +
                              "\" ] || exit 1\nwhile [ $# -gt 0 ]; do case $1 in -S) shift ;; -p) shift 2 ;; --) "
                              "shift; break ;; *) break ;; esac; done\nexec \"$@\"\n");
        QVERIFY(QFile::setPermissions(m_sshd.folder() + "/bin/sudo",
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_sshd.addConfig(QStringLiteral("SetEnv PATH=%1/bin:/usr/bin:/bin:/usr/sbin:/sbin").arg(m_sshd.folder()));
        QString why;
        QVERIFY2(m_sshd.start(&why), qPrintable(why));
        vexaWriteTestFile(tree() + "/a.hdr", "ENVI\n");
        vexaWriteTestFile(tree() + "/b.RAW", QByteArray(3000, 'b'));
        vexaWriteTestFile(tree() + "/notes.md", "notes\n");
        vexaWriteTestFile(tree() + "/scan1/c.hdr", "ENVI\n");
        vexaWriteTestFile(tree() + "/scan1/c.raw", QByteArray(70000, 'c'));
        vexaWriteTestFile(tree() + "/scan2/d.raw", "d");
        vexaWriteTestFile(tree() + "/other/e.raw", "e");
        QVERIFY(QDir().mkpath(m_sshd.folder() + "/scripts"));
    }

    void signInBrowseFilterAndDownload()
    {
        auto p = makePanel("SFTP", m_sshd.port());
        child<QTabWidget>(p->widget, "tabWidget")->setCurrentIndex(2);
        shoot(*p, "login");
        QVERIFY2(signIn(*p, tree()), qPrintable(texts(*p->errors).join('\n')));
        // The key was asked for once, with its fingerprint, and is remembered for the next sign-in.
        QCOMPARE(p->prompts.questions().size(), 1);
        QVERIFY(p->prompts.questions().first().text.contains(m_sshd.hostFingerprint()));
        QCOMPARE(texts(*p->messages).first(),
                 QStringLiteral("Connecting to \"127.0.0.1:%1\" as user \"%2\"").arg(m_sshd.port()).arg(m_user));
        QVERIFY(texts(*p->messages).contains("Connected"));
        QCOMPARE(listed(*p), (QStringList{"..", "other", "scan1", "scan2", "a.hdr", "b.RAW", "notes.md"}));
        // The stored password is the cipher's form, never the password itself.
        QSettings s(qApp->property("iniPath").toString(), QSettings::IniFormat);
        QCOMPARE(m_cipher.decryptStringENC(s.value("sync/password").toString()), m_password);

        child<QLineEdit>(p->widget, "fileFilterEdit")->setText("*.hdr; *.raw");
        QCOMPARE(listed(*p), (QStringList{"..", "other", "scan1", "scan2", "a.hdr", "b.RAW"}));
        shoot(*p, "data");

        QTemporaryDir local;
        p->widget->setLocalPath(local.path());
        QItemSelectionModel *selection = child<QListView>(p->widget, "remoteFileList")->selectionModel();
        for (int r = 0; r < p->widget->fileModel()->rowCount(); ++r) {
            const QString name = p->widget->fileModel()->item(r)->text();
            if (name == "scan1" || name == "scan2")
                selection->select(p->widget->fileModel()->index(r, 0), QItemSelectionModel::Select);
        }
        for (int round = 0; round < 2; ++round) {
            p->messages->clear();
            p->widget->downloadFiles();
            QTRY_VERIFY_WITH_TIMEOUT(texts(*p->messages).filter("Downloaded").size() == 1, kWait);
            // The second run finds everything there already.
            QCOMPARE(texts(*p->messages).filter("Downloaded").first(),
                     round == 0 ? QStringLiteral("Downloaded 4 file(s)") : QStringLiteral("Downloaded 0 file(s)"));
            QTRY_VERIFY_WITH_TIMEOUT(p->widget->isIdle(), kWait);
        }
        // The folders chosen, and the files of the current folder that match the filter.
        QCOMPARE(treeOf(local.path()), (QStringList{"a.hdr", "scan1/c.hdr", "scan1/c.raw", "scan2/d.raw"}));
        QVERIFY(p->errors->isEmpty());

        // Browsing: a doubled separator is collapsed, ".." leads back.
        QLineEdit *remote = child<QLineEdit>(p->widget, "remotePathEdit");
        remote->setText(tree() + "//scan1");
        emit remote->editingFinished();
        QCOMPARE(child<QLineEdit>(p->widget, "remotePathEdit")->text(), tree() + "/scan1");
        QTRY_VERIFY_WITH_TIMEOUT(p->widget->isIdle(), kWait);
        p->widget->browseRemoteDirectory("..");
        QCOMPARE(child<QLineEdit>(p->widget, "remotePathEdit")->text(), tree());
        QTRY_VERIFY_WITH_TIMEOUT(p->widget->isIdle(), kWait);
    }

    void changedHostKeyIsRefused()
    {
        // The remembered key of the first sign-in is replaced by another one under the same name.
        QTemporaryDir other;
        QCOMPARE(vexaRun("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", other.filePath("key")}), 0);
        QFile pub(other.filePath("key.pub"));
        QVERIFY(pub.open(QIODevice::ReadOnly));
        const QByteArray otherKey = pub.readAll().trimmed().split(' ').mid(0, 2).join(' ');
        const QString known = m_home.filePath("known_hosts_changed");
        vexaWriteTestFile(known, QStringLiteral("[127.0.0.1]:%1 ").arg(m_sshd.port()).toUtf8() + otherKey + "\n");
        auto p = makePanel("SFTP", m_sshd.port());
        p->widget->setKnownHostsFile(known);
        p->widget->connectToRemote();
        QVERIFY(!p->widget->connection());
        QVERIFY(p->prompts.questions().isEmpty());
        const QString errors = texts(*p->errors).join('\n');
        QVERIFY2(errors.contains(QStringLiteral("Failed to connect to \"127.0.0.1:%1\"").arg(m_sshd.port())),
                 qPrintable(errors));
        QVERIFY2(errors.contains("has changed"), qPrintable(errors));
        QCOMPARE(child<QTabWidget>(p->widget, "tabWidget")->currentIndex(), 2);
        QCOMPARE(child<QPushButton>(p->widget, "connectButton")->text(), QStringLiteral("Connect"));
        QVERIFY(child<QLineEdit>(p->widget, "hostEdit")->isEnabled());
    }

    void installAndSwitchRuntimes()
    {
        auto p = makePanel("SFTP", m_sshd.port());
        QDir(root()).removeRecursively();
        QFile::remove(m_sshd.folder() + "/scripts/runtime.sh");
        QVERIFY(signIn(*p, tree()));
        // The script's progress lines become the progress bars' texts as they arrive.
        QStringList shown;
        connect(p->widget->connection(), &VexaSyncConnection::statusChanged, this,
                [&]() { shown << child<QProgressBar>(p->widget, "uploadProgress")->format(); });
        // Without the run-time root the tab is off until the flow has created it.
        QVERIFY(!child<QTabWidget>(p->widget, "tabWidget")->isTabEnabled(1));

        const QString first = makeTarball("2.9.0");
        QVERIFY(!first.isEmpty());
        p->prompts.answer(int(QMessageBox::Yes)); // upload the missing device script
        p->prompts.answer(int(QMessageBox::Yes)); // create the run-time root
        p->widget->installRuntime(first, VexaSyncWidget::OK);
        QTest::qWaitFor([&] { return child<QTableWidget>(p->widget, "runtimeTable")->rowCount() == 1; }, kWait);
        QVERIFY2(child<QTableWidget>(p->widget, "runtimeTable")->rowCount() == 1,
                 qPrintable(texts(*p->messages).join('\n') + "\n--\n" + texts(*p->errors).join('\n')));
        QTRY_VERIFY_WITH_TIMEOUT(p->widget->isIdle(), kWait);
        QVERIFY(texts(*p->messages).contains("Script uploaded"));
        QVERIFY2(shown.contains("Checking path") && shown.contains("Extracting tarball") && shown.contains("Linking"),
                 qPrintable(shown.join(',')));
        QVERIFY(texts(*p->messages)
                    .contains(QStringLiteral("Extracting tarball \"/tmp/%1\"").arg(QFileInfo(first).fileName())));
        QCOMPARE(p->widget->scriptPath(), QStringLiteral("/tmp/runtime.sh"));
        const QStringList asked = [&] {
            QStringList titles;
            for (const auto &q : p->prompts.questions())
                titles << q.title;
            return titles;
        }();
        QCOMPARE(asked,
                 (QStringList{"\"runtime.sh\" does not exist", QStringLiteral("\"%1\" does not exist").arg(root())}));

        const QString second = makeTarball("2.10.0");
        p->widget->installRuntime(second, VexaSyncWidget::OK);
        QTRY_VERIFY_WITH_TIMEOUT(child<QTableWidget>(p->widget, "runtimeTable")->rowCount() == 2, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(p->widget->isIdle(), kWait);
        QTableWidget *table = child<QTableWidget>(p->widget, "runtimeTable");
        // Ordered by the version text, descending: "2.9.0" sorts above "2.10.0".
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("2.9.0"));
        QCOMPARE(table->item(1, 0)->text(), QStringLiteral("2.10.0"));
        QCOMPARE(QFileInfo(root() + "/lib").symLinkTarget(), root() + "/rt-2.10.0");
        QVERIFY(table->item(1, 0)->data(Qt::UserRole).toBool());
        // The listing equals the device folder.
        QStringList onDevice = QDir(root()).entryList({"rt-*"}, QDir::Dirs);
        QCOMPARE(onDevice, (QStringList{"rt-2.10.0", "rt-2.9.0"}));

        // The active one cannot be chosen; the other one becomes active.
        table->setCurrentCell(1, 0);
        QVERIFY(!child<QPushButton>(p->widget, "runtimeLinkButton")->isEnabled());
        table->setCurrentCell(0, 0);
        QVERIFY(child<QPushButton>(p->widget, "runtimeLinkButton")->isEnabled());
        p->widget->linkRuntime();
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(root() + "/lib").symLinkTarget(), root() + "/rt-2.9.0", kWait);
        QTRY_VERIFY_WITH_TIMEOUT(
            child<QTableWidget>(p->widget, "runtimeTable")->rowCount() == 2 &&
                child<QTableWidget>(p->widget, "runtimeTable")->item(0, 0)->data(Qt::UserRole).toBool(),
            kWait);
        QTRY_VERIFY_WITH_TIMEOUT(p->widget->isIdle(), kWait);
        child<QTabWidget>(p->widget, "tabWidget")->setCurrentIndex(1);
        shoot(*p, "runtime");
        QVERIFY2(p->errors->isEmpty(), qPrintable(texts(*p->errors).join('\n')));
    }

    void hostileFtpNamesStayInTheDataFolder()
    {
        QTemporaryDir served;
        vexaWriteTestFile(served.filePath("scan/ok.raw"), "ok");
        VexaTestFtpd ftpd;
        QString why;
        if (!ftpd.start(served.path(), m_user, m_password, true, &why))
            QSKIP(qPrintable(why));
        auto p = makePanel("FTP", ftpd.port());
        QCOMPARE(child<QSpinBox>(p->widget, "portEdit")->value(), ftpd.port());
        QVERIFY2(signIn(*p, "/"), qPrintable(texts(*p->errors).join('\n')));
        QTemporaryDir box;
        const QString local = box.filePath("data");
        QVERIFY(downloadAll(*p, local));
        // Nothing lands beside the data folder, and no name leaves it.
        QCOMPARE(QDir(box.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"data"});
        for (const QString &file : treeOf(local))
            QVERIFY2(!file.contains(".."), qPrintable(file));
        QVERIFY(!QFile::exists("/tmp/vexa-deploy-absolute.txt"));
    }

    void newlineNamesStayInTheDataFolder()
    {
        // Names a real device can hold: no "/" is possible, but newlines are, and a line-wise reading of a listing
        // would turn them into "..", a second name or an empty one; nothing may land beside the data folder.
        const QString served = m_sshd.folder() + "/newlines";
        vexaWriteTestFile(served + "/ok.raw", "ok");
        vexaWriteTestFile(served + "/a\nb.raw", "ab");
        vexaWriteTestFile(served + "/..\n", "dots");
        vexaWriteTestFile(served + "/\n..\n..\nup.raw", "up");
        vexaWriteTestFile(served + "/q\n../up.raw", "up");
        auto p = makePanel("SFTP", m_sshd.port());
        QVERIFY2(signIn(*p, served), qPrintable(texts(*p->errors).join('\n')));
        QTemporaryDir box;
        const QString local = box.filePath("data");
        QVERIFY(downloadAll(*p, local));
        QCOMPARE(QDir(box.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{"data"});
        // Those names that reach the disk stay plain names inside it.
        const QStringList arrived = treeOf(local);
        QVERIFY(arrived.contains("ok.raw"));
        for (const QString &file : arrived)
            QVERIFY2(QFileInfo(local + '/' + file).canonicalFilePath().startsWith(QDir(local).canonicalPath() + '/'),
                     qPrintable(file));
    }

    void killedDownloadLeavesNoPartialFile_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::newRow("sftp") << "SFTP";
        QTest::newRow("ftp") << "FTP";
    }

    // The connection breaks while a file is coming in: neither its final name nor a leftover of the transfer may
    // stay behind, or the next download would take the fragment for a file that is already there.
    void killedDownloadLeavesNoPartialFile()
    {
        QFETCH(QString, protocol);
        QTemporaryDir ftpRoot;
        VexaTestFtpd ftpd;
        const bool sftp = protocol == "SFTP";
        const QString served = sftp ? m_sshd.folder() + "/big" : ftpRoot.path() + "/big";
        {
            // Sparse, so the device side costs no disk; the FTP server sends slowly, the sshd would be done too soon.
            vexaWriteTestFile(served + "/big.raw", "");
            QFile big(served + "/big.raw");
            QVERIFY(big.open(QIODevice::ReadWrite) && big.resize(sftp ? (qint64(512) << 20) : (qint64(8) << 20)));
        }
        if (!sftp) {
            QString why;
            if (!ftpd.start(ftpRoot.path(), m_user, m_password, VexaTestFtpd::SlowDownloads, &why))
                QSKIP(qPrintable(why));
        }
        auto p = makePanel(protocol, sftp ? m_sshd.port() : ftpd.port());
        QVERIFY2(signIn(*p, sftp ? served : QStringLiteral("/big")), qPrintable(texts(*p->errors).join('\n')));
        QTemporaryDir local;
        p->widget->setLocalPath(local.path());
        child<QListView>(p->widget, "remoteFileList")->selectAll();
        // The part already received is in an unnamed file until the end, so the progress tells that bytes came in.
        QSignalSpy file(p->widget->connection(), &VexaSyncConnection::currentFileChanged);
        QSignalSpy percent(p->widget->connection(), &VexaSyncConnection::taskProgressChanged);
        p->widget->downloadFiles();
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (file.isEmpty())
                    return false;
                for (const QList<QVariant> &call : percent)
                    if (call.at(0).toInt() > 0)
                        return true;
                return false;
            },
            kWait));
        if (sftp)
            QVERIFY(m_sshd.killSessions() > 0);
        else
            ftpd.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!p->errors->isEmpty(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(p->widget->isIdle(), kWait);
        QVERIFY(texts(*p->messages).filter("Downloaded 1").isEmpty());
        QCOMPARE(treeOf(local.path()), QStringList());
        QDir(served).removeRecursively();
    }
};

QTEST_MAIN(TstSyncWidget)
#include "tst_syncwidget.moc"
