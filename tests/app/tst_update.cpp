// The about box and the update check: the request the service receives, what each answer leads to, and the
// answers that must change nothing. The service is a small HTTP handler on this machine.

#include "app/VexaAboutDialog.h"
#include "app/VexaShellActions.h"
#include "app/VexaStartup.h"
#include "app/VexaUpdateDialog.h"
#include "vexa_paths.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QSettings>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

#include <memory>

namespace {

// Answers every request with one page and keeps what it was sent.
class LocalService : public QObject {
    Q_OBJECT

public:
    // Read when an answer is written, so a test may replace it between requests.
    QByteArray page;
    // Grows together with bodies, one entry per complete request, so the same index in both
    // belongs to one request and the size counts the requests.
    QList<QByteArray> heads;
    QList<QByteArray> bodies;

    // Port 0 lets the system pick a free port. The server has no port until this succeeds, so
    // url() is meaningful only afterwards.
    bool start() { return server.listen(QHostAddress::LocalHost, 0); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }

    LocalService()
    {
        connect(&server, &QTcpServer::newConnection, this, [this]() {
            // One signal can stand for several waiting connections, hence the loop.
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                // A request may arrive in pieces, so each connection collects its own bytes. The
                // lambda shares ownership of the buffer, which is freed along with the socket's
                // connection.
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer]() {
                    *buffer += socket->readAll();
                    const int end = buffer->indexOf("\r\n\r\n");
                    // The blank line that ends the head has not arrived yet; the next readyRead
                    // tries again.
                    if (end < 0)
                        return;
                    const QByteArray head = buffer->left(end);
                    // Header names are case-insensitive in HTTP. Without a length the body counts
                    // as empty.
                    const QRegularExpressionMatch length =
                        QRegularExpression(QStringLiteral("(?i)content-length: *(\\d+)"))
                            .match(QString::fromLatin1(head));
                    const int bodyLength = length.hasMatch() ? length.captured(1).toInt() : 0;
                    // The body starts 4 bytes after end, past the blank line. With a head of 200
                    // bytes and a body of 32, nothing is answered until 236 bytes are there.
                    if (buffer->size() < end + 4 + bodyLength)
                        return;
                    // Recorded before the answer is written, so a client that has its answer can
                    // rely on the request being in the lists.
                    heads << head;
                    bodies << buffer->mid(end + 4, bodyLength);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                  QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
                    // Closes after the pending bytes are written, as the Connection: close header
                    // announces.
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

private:
    QTcpServer server;
};

// A failing QVERIFY returns from this helper alone: the failure is recorded, but the caller goes
// on.
void saveScreenshot(QWidget &widget, const QString &name)
{
    QDir().mkpath(QStringLiteral(VEXA_BINARY_DIR "/screenshots"));
    QVERIFY(widget.grab().save(QStringLiteral(VEXA_BINARY_DIR "/screenshots/%1.png").arg(name)));
}

} // namespace

// The automatic cases follow one path: makeShell writes the settings and builds the shell,
// checkForUpdatesInitiate sends the request, waitForAnswer runs the event loop, and
// checkForUpdatesFinalize decides whether to show the dialog. Outcomes are read from the settings
// file, the scripted prompts and the requests the service recorded.
class TestUpdate : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void automaticCheck_data();
    void automaticCheck();
    void failedRequestsStoreNothing_data();
    void failedRequestsStoreNothing();
    void menuCheckStoresWhateverTheAnswer();
    void replyPageLoadsNothing();
    void aboutBox_data();
    void aboutBox();

private:
    // The shell actions over a bare workbench, with the settings read from the file the test wrote.
    void makeShell(const QString &url, bool checkForUpdates = true);
    // Opens the file anew at each call, so a test sees what the program has stored. QSettings
    // cannot be copied; returning it this way relies on the guaranteed elision of C++17.
    QSettings settings() const { return QSettings(iniPath(), QSettings::IniFormat); }
    QString iniPath() const { return dir.filePath(QStringLiteral("vexa.ini")); }
    // Runs the loop until the dialog of the check in progress has handled its answer.
    bool waitForAnswer();

    QTemporaryDir dir;
    LocalService service;
    QWidget root;
    VexaScriptedPrompts prompts;
    // Receives the addresses of root and prompts and is in turn referred to by the shell. Members
    // are destroyed in reverse order, so shell, workbench, prompts and root go in that sequence;
    // keep the declarations in this order.
    std::unique_ptr<VexaWorkbench> workbench;
    std::unique_ptr<VexaShellActions> shell;
};

void TestUpdate::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(service.start());
    // Set before the first makeShell, so that the settings opened there are the file the test
    // wrote.
    qApp->setProperty("iniPath", iniPath());
}

void TestUpdate::init()
{
    // Rows that expect a key to be absent need a file without leftovers from the row before.
    QFile::remove(iniPath());
    service.heads.clear();
    service.bodies.clear();
    // Assigned in place: the workbench of the previous row still holds the address of this object.
    prompts = VexaScriptedPrompts();
}

void TestUpdate::makeShell(const QString &url, bool checkForUpdates)
{
    {
        // The scope ends before the workbench opens the same file, and destroying the QSettings
        // writes the values out.
        QSettings file = settings();
        file.setValue(QStringLiteral("updateCheck/url"), url);
        file.setValue(QStringLiteral("checkForUpdates"), checkForUpdates);
    }
    // The old shell refers to the old workbench, so it goes first; the assignment on the next line
    // destroys that workbench.
    shell.reset();
    workbench = std::make_unique<VexaWorkbench>(&root, &prompts);
    shell = std::make_unique<VexaShellActions>(*workbench);
    auto file = workbench->openSettings();
    shell->readSettings(*file);
}

bool TestUpdate::waitForAnswer()
{
    // No dialog means that no check was started, and the caller's QVERIFY fails.
    if (!shell->updateDialog)
        return false;
    // A refused address is answered before the request would leave, so the shown text tells, not the signal.
    auto *browser = shell->updateDialog->findChild<QTextBrowser *>(QStringLiteral("edVersion"));
    return QTest::qWaitFor([browser]() { return browser->toPlainText() != QLatin1String("Checking for updates..."); },
                           10000);
}

void TestUpdate::automaticCheck_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<double>("release");
    QTest::addColumn<bool>("shown");
    // 2024.0501 is greater than the program's own 2024.0423, so the dialog is shown. In the last
    // row both are equal, which counts as nothing new.
    QTest::newRow("newer") << QByteArray("<html><body><p>VEXA_RELEASE=2024.0501</p>new!</body></html>") << 2024.0501
                           << true;
    QTest::newRow("newer, blanks around =") << QByteArray("<p>VEXA_RELEASE  =  2024.0501</p>") << 2024.0501 << true;
    QTest::newRow("the same release") << QByteArray("<p>VEXA_RELEASE=2024.0423</p>") << 2024.0423 << false;
}

void TestUpdate::automaticCheck()
{
    QFETCH(QByteArray, page);
    QFETCH(double, release);
    QFETCH(bool, shown);
    service.page = page;
    makeShell(service.url());
    shell->checkForUpdatesInitiate();
    QVERIFY(waitForAnswer());

    QCOMPARE(service.bodies.size(), 1);
    // The exact form body, so a change in field order or number format shows up here.
    QCOMPARE(service.bodies.first(), QByteArray("code=502404231&version=2024.0423"));
    // The settings hold the bare address of the service; the program adds the page name to it.
    QVERIFY(service.heads.first().startsWith("POST /check_updates.php HTTP/1.1\r\n"));
    QVERIFY(service.heads.first().contains("Content-Type: application/x-www-form-urlencoded\r\n"));
    QCOMPARE(shell->updateDialog->releaseNumber(), release);

    // The user turns the automatic check off in the dialog it shows.
    prompts.answerDialog([](QDialog &dialog) {
        // Runs inside checkForUpdatesFinalize, and so has to be registered before that call. For
        // the same release no dialog is shown and this answer stays unused.
        dialog.findChild<QCheckBox *>(QStringLiteral("cbCheckForUpdates"))->setChecked(false);
        dialog.resize(795, 436);
        saveScreenshot(dialog, QStringLiteral("update_dialog_newer"));
        return int(QDialog::Accepted);
    });
    shell->checkForUpdatesFinalize();
    QCOMPARE(prompts.unanswered(), 0);
    QCOMPARE(prompts.questions().size(), shown ? 1 : 0);
    QVERIFY(!shell->updateDialog);
    // The C locale gives English month names on any machine, for example 23-Apr-2024.
    const QString today = QLocale::c().toString(QDate::currentDate(), QStringLiteral("dd-MMM-yyyy"));
    // The date is stored for the same release too: a valid answer completes the check whether or
    // not there is news.
    QCOMPARE(settings().value(QStringLiteral("lastCheckedUpdatesOn")).toString(), today);
    QCOMPARE(shell->lastCheckedUpdatesOn, today);
    // Where the dialog was shown, its check box was cleared and false is stored; otherwise the
    // true written by makeShell remains.
    QCOMPARE(settings().value(QStringLiteral("checkForUpdates")).toBool(), !shown);
    // Later project actions find no dialog and do nothing.
    shell->checkForUpdatesFinalize();
    QCOMPARE(prompts.questions().size(), shown ? 1 : 0);
}

void TestUpdate::failedRequestsStoreNothing_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("shownText");
    // An empty address selects the local service. "5.1.2" has two points and is not a number, so
    // no release is taken from it, though the page itself is still shown.
    QTest::newRow("two points") << QString() << QByteArray("<p>VEXA_RELEASE=5.1.2</p>") << "VEXA_RELEASE=5.1.2";
    QTest::newRow("no release paragraph") << QString() << QByteArray("<p>maintenance</p>") << "maintenance";
    // The filler alone has the permitted length, so the paragraph in front pushes the answer over
    // the limit. The newer release it names must then be ignored.
    QTest::newRow("too long an answer") << QString()
                                        << QByteArray("<p>VEXA_RELEASE=2025.0101</p>") +
                                               QByteArray(VexaUpdateDialog::maxReplyBytes, 'x')
                                        << "Error sending the request:";
    QTest::newRow("nobody listens") << QStringLiteral("http://127.0.0.1:9") << QByteArray()
                                    << "Error sending the request:";
    // Refused before anything is sent, so no other host is reached.
    QTest::newRow("plain http elsewhere")
        << QStringLiteral("http://update.vantelor.example") << QByteArray() << "is not an https address";
}

void TestUpdate::failedRequestsStoreNothing()
{
    QFETCH(QString, url);
    QFETCH(QByteArray, page);
    QFETCH(QString, shownText);
    service.page = page;
    makeShell(url.isEmpty() ? service.url() : url);
    shell->checkForUpdatesInitiate();
    QVERIFY(waitForAnswer());
    // -1 stands for no usable release.
    QCOMPARE(shell->updateDialog->releaseNumber(), -1.0);
    auto *browser = shell->updateDialog->findChild<QTextBrowser *>(QStringLiteral("edVersion"));
    QVERIFY2(browser->toPlainText().contains(shownText), qPrintable(browser->toPlainText()));

    // After a failed check nothing is asked and the dialog is dropped, but no date is stored and
    // the check stays due, so it can be tried again.
    shell->checkForUpdatesFinalize();
    QVERIFY(prompts.questions().isEmpty());
    QVERIFY(!shell->updateDialog);
    QVERIFY(!settings().contains(QStringLiteral("lastCheckedUpdatesOn")));
    QVERIFY(shell->updateCheckDue);
}

void TestUpdate::menuCheckStoresWhateverTheAnswer()
{
    // Switched off, the menu still checks and the check box switches it on again, even when the request fails.
    makeShell(QStringLiteral("http://127.0.0.1:9"), false);
    // Filled in by the scripted answer and examined after the menu call. It stays empty if the
    // answer leaves early, and that makes the later check fail.
    QString shown;
    prompts.answerDialog([&shown](QDialog &dialog) {
        auto *browser = dialog.findChild<QTextBrowser *>(QStringLiteral("edVersion"));
        auto *box = dialog.findChild<QCheckBox *>(QStringLiteral("cbCheckForUpdates"));
        // The box must start unchecked, as the settings say. The lambda returns an int, so
        // QVERIFY, which returns without a value, cannot be used here.
        if (box->isChecked())
            return int(QDialog::Rejected);
        // The menu opens the dialog while the request is still under way, so the answer is awaited
        // inside it.
        if (!QTest::qWaitFor(
                [browser]() { return browser->toPlainText() != QLatin1String("Checking for updates..."); }))
            return int(QDialog::Rejected);
        shown = browser->toPlainText();
        box->setChecked(true);
        return int(QDialog::Accepted);
    });
    shell->on_actionCheckForUpdates_triggered();
    QVERIFY2(shown.startsWith(QLatin1String("Error sending the request:")), qPrintable(shown));
    QVERIFY(!shell->updateDialog);
    // Accepting stores the check box and the date although the request failed, unlike the
    // automatic check, which stores no date then.
    QCOMPARE(settings().value(QStringLiteral("checkForUpdates")).toBool(), true);
    QCOMPARE(settings().value(QStringLiteral("lastCheckedUpdatesOn")).toString(),
             QLocale::c().toString(QDate::currentDate(), QStringLiteral("dd-MMM-yyyy")));
}

void TestUpdate::replyPageLoadsNothing()
{
    // A page may name files of this machine; showing it must not read them.
    QImage picture(4, 4, QImage::Format_RGB32);
    // The picture is 4 by 4 so that it can be told from the 1 by 1 image expected in its place.
    picture.fill(Qt::red);
    const QString file = dir.filePath(QStringLiteral("secret.png"));
    QVERIFY(picture.save(file));
    const QUrl fileUrl = QUrl::fromLocalFile(file);
    // Names the picture in two ways, as a file URL and as a bare path, and adds an image on the
    // service itself.
    service.page = "<p>VEXA_RELEASE=2024.0501</p><img src=\"" + fileUrl.toEncoded() + "\"><img src=\"" + file.toUtf8() +
                   "\"><img src=\"" + service.url().toUtf8() + "/tracker.png\">";
    makeShell(service.url());
    shell->checkForUpdatesInitiate();
    QVERIFY(waitForAnswer());
    auto *browser = shell->updateDialog->findChild<QTextBrowser *>(QStringLiteral("edVersion"));
    browser->resize(400, 300);
    // Painting lays out the page, which is when the browser would ask for the images.
    browser->grab();
    for (const QUrl &url : {fileUrl, QUrl(file)})
        QCOMPARE(browser->document()->resource(QTextDocument::ImageResource, url).value<QImage>().size(), QSize(1, 1));
    // Gives a stray request time to arrive. The check itself is the one recorded request; fetching
    // the image would make it two.
    QTest::qWait(50);
    QCOMPARE(service.heads.size(), 1);
}

void TestUpdate::aboutBox_data()
{
    QTest::addColumn<bool>("withFiles");
    QTest::newRow("built-in texts") << false;
    QTest::newRow("licence files beside the program") << true;
}

void TestUpdate::aboutBox()
{
    QFETCH(bool, withFiles);
    QTemporaryDir work;
    if (withFiles) {
        QFile licence(work.filePath(QStringLiteral("Vantelor_END-USER_License_agreement_202001.txt")));
        QVERIFY(licence.open(QIODevice::WriteOnly));
        // The tags and the accented letter must appear as written, which shows that the file is
        // read as UTF-8 and displayed as text, not as markup.
        licence.write(QStringLiteral("End-user licence <b>not markup</b> \u00e9").toUtf8());
        licence.close();
        QFile others(work.filePath(QStringLiteral("other_licenses.txt")));
        QVERIFY(others.open(QIODevice::WriteOnly));
        others.write("Library licences from the file");
    }
    const QString previous = QDir::currentPath();
    // The licence files are placed in the working directory for this case. In the row without
    // files the directory is empty and the built-in texts must appear.
    QVERIFY(QDir::setCurrent(work.path()));
    makeShell(service.url());
    prompts.answerDialog([withFiles](QDialog &dialog) {
        auto *tabs = dialog.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
        auto *licence = dialog.findChild<QTextBrowser *>(QStringLiteral("textVexaLicense"));
        auto *others = dialog.findChild<QTextBrowser *>(QStringLiteral("textOtherLicenses"));
        auto *header = dialog.findChild<QLabel *>(QStringLiteral("labelVexaHeader"));
        // QCOMPARE and QVERIFY return without a value when they fail, which a lambda returning int
        // does not allow. This inner one returns nothing, so a failed check ends it and the box is
        // still accepted.
        [&]() {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("About Vantelor Vexa"));
            QCOMPARE(dialog.size(), QSize(651, 335));
            QCOMPARE(tabs->currentIndex(), 0);
            QCOMPARE(tabs->tabText(0), QStringLiteral("Vantelor Vexa license"));
            QCOMPARE(tabs->tabText(1), QStringLiteral("other licenses"));
            QVERIFY(header->text().contains(QStringLiteral("Version: %1 build %2, CPU only (with live acquisition)")
                                                .arg(vexaVersionText(), vexaBuildNumber())));
            // The line naming the PDF closes the licence text with and without the file.
            QVERIFY(licence->toPlainText().endsWith(
                QStringLiteral("PDF version: Vantelor_END-USER_License_agreement_202001.pdf")));
            // Comparing with withFiles tests both directions: the file's text must be there in one
            // row and absent in the other.
            QCOMPARE(licence->toPlainText().startsWith(QStringLiteral("End-user licence <b>not markup</b> \u00e9")),
                     withFiles);
            QCOMPARE(others->toPlainText() == QLatin1String("Library licences from the file"), withFiles);
            QCOMPARE(others->toPlainText().contains(QLatin1String("Armadillo")), !withFiles);
            if (!withFiles)
                saveScreenshot(dialog, QStringLiteral("about_box"));
        }();
        return int(QDialog::Accepted);
    });
    shell->on_actionAbout_triggered();
    // The working directory belongs to the whole process. It is put back before the last check can
    // return and before the temporary directory is removed.
    QDir::setCurrent(previous);
    // Proves that the box was opened, since the checks above run only inside the scripted answer.
    QCOMPARE(prompts.questions().size(), 1);
}

QTEST_MAIN(TestUpdate)
#include "tst_update.moc"
