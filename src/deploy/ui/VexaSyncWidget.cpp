/*
 * Runs a panel that lists and downloads a device's files and installs or links its run-times over
 * one SFTP or FTP connection. Blocking calls go through offThread, while longer work is queued on
 * the connection as tasks whose signals come back to the slots here. A finished task is deleted in
 * taskFinished, and a status other than Completed asks for a reconnect. Run-time actions are
 * chains: a check task, a decision on its status bits, perhaps a repair and a second check, then
 * the real action. Button captions double as state, so they have to follow the connection and its
 * tasks.
 */
#include "deploy/ui/VexaSyncWidget.h"

#include "deploy/VexaDeployResources.h"
#include "deploy/VexaHostKeyQuestion.h"
#include "deploy/VexaSyncFTP.h"
#include "deploy/VexaSyncSFTP.h"
#include "deploy/VexaSyncTask.h"
#include "deploy/ui/VexaRuntimeItemDelegate.h"
#include "platform/netkit/VexaKitTask.h"
#include "platform/netkit/VexaPasswordCipher.h"
#include "workbench/VexaPromptService.h"

#include "ui_VexaSyncWidget.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QSettings>
#include <QStandardItemModel>
#include <QThread>
#include <QXmlStreamReader>

namespace {

constexpr int kDirectoryRole = Qt::UserRole; // 256
// Sort keys are kept apart from the shown name: they start with 0, 1 or 2, which puts ".." before
// directories and directories before files.
constexpr int kSortRole = 1490;
// These indexes have to match the page order of tabWidget in the form.
constexpr int kDataTab = 0;
constexpr int kRuntimeTab = 1;
constexpr int kLoginTab = 2;

// Makes one shell word by closing the quotes around each single quote, adding an escaped one and
// opening them again: it's becomes 'it'\''s'.
QString shellWord(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

// Asks about a device's unknown host key on the panel's thread while the connecting thread waits.
class VexaSyncWidget::HostKeyQuestion : public VexaHostKeyQuestion {
public:
    explicit HostKeyQuestion(VexaSyncWidget *panel) : m_panel(panel) {}

    bool acceptNewHostKey(const QString &host, int port, const QString &keyType, const QString &fingerprint) override
    {
        // The message is rich text, so the values reported for the device are escaped and appear
        // literally instead of being read as markup.
        auto ask = [=]() {
            return m_panel->ask(QStringLiteral("Unknown host key"),
                                QStringLiteral("The device \"%1:%2\" identifies itself with the %3 host key<br/>%4<br/>"
                                               "which is not known yet.<br/><br/>Do you trust this key?")
                                    .arg(host.toHtmlEscaped())
                                    .arg(port)
                                    .arg(keyType.toHtmlEscaped(), fingerprint.toHtmlEscaped()),
                                true);
        };
        // A blocking queued call to the caller's own thread would deadlock, so on the panel's
        // thread the question is asked directly.
        if (QThread::currentThread() == m_panel->thread())
            return ask();
        bool accepted = false;
        // The caller sleeps until the answer is there, which is why the lambda may write to its
        // local variable. The panel's thread must be running an event loop meanwhile; during
        // connectToRemote that is the loop inside offThread.
        QMetaObject::invokeMethod(
            m_panel, [&]() { accepted = ask(); }, Qt::BlockingQueuedConnection);
        return accepted;
    }

private:
    VexaSyncWidget *m_panel;
};

VexaSyncWidget::VexaSyncWidget(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::VexaSyncWidget>()), m_hostKeys(std::make_unique<HostKeyQuestion>(this))
{
    vexaDeployInitResources();
    ui->setupUi(this);
    QSettings settings(settingsPath(), QSettings::IniFormat);
    m_scriptPath = settings.value(QStringLiteral("sync/script"), QStringLiteral("/opt/Vantelor/runtime.sh")).toString();
    m_runtimeRoot = settings.value(QStringLiteral("sync/root"), QStringLiteral("/opt/Vantelor")).toString();
    m_runtimeLink = settings.value(QStringLiteral("sync/link"), QStringLiteral("/opt/Vantelor/lib")).toString();
    m_support = settings.value(QStringLiteral("sync/support"), false).toBool();
    ui->hostEdit->setText(settings.value(QStringLiteral("sync/host")).toString());
    // The protocol is restored before its change handler is connected below, so a stored port such
    // as 2222 is not replaced by the protocol's default.
    ui->protocolEdit->setCurrentText(
        settings.value(QStringLiteral("sync/protocol"), QStringLiteral("SFTP")).toString());
    ui->portEdit->setValue(settings.value(QStringLiteral("sync/port"), 22).toInt());
    ui->userEdit->setText(settings.value(QStringLiteral("sync/user")).toString());
    m_knownHostsFile = QFileInfo(settingsPath()).absoluteDir().filePath(QStringLiteral("known_hosts"));
    // Fixed front part of every script call, ending in "--"; scriptCall puts an optional "-s"
    // before it and the action with its arguments after it.
    m_scriptArguments =
        QStringList{QStringLiteral("-r"), m_runtimeRoot, QStringLiteral("-R"), m_runtimeLink, QStringLiteral("--")};

    m_fileModel = new QStandardItemModel(ui->remoteFileList);
    m_fileModel->setSortRole(kSortRole);
    ui->remoteFileList->setModel(m_fileModel);
    ui->tabWidget->setTabEnabled(kRuntimeTab, false);
    ui->runtimeTable->setItemDelegate(new VexaRuntimeItemDelegate(ui->runtimeTable));

    // Queued, because taskFinished emits this signal while it is still working and while the
    // connection that called it is on the stack; reconnectToRemote deletes that connection.
    connect(this, &VexaSyncWidget::reconnect, this, &VexaSyncWidget::reconnectToRemote, Qt::QueuedConnection);
    connect(ui->protocolEdit, &QComboBox::currentTextChanged, this, [this](const QString &protocol) {
        if (protocol == QLatin1String("SFTP"))
            ui->portEdit->setValue(22);
        else if (protocol == QLatin1String("FTP"))
            ui->portEdit->setValue(21);
    });
    connect(ui->connectButton, &QPushButton::clicked, this, &VexaSyncWidget::connectToRemote);
    connect(ui->browseButton, &QPushButton::clicked, this, &VexaSyncWidget::browseLocalDirectory);
    connect(ui->refreshButton, &QPushButton::clicked, this, &VexaSyncWidget::refreshFileList);
    connect(ui->syncButton, &QPushButton::clicked, this, &VexaSyncWidget::downloadFiles);
    // Runs of slashes shrink to one before browsing, so "/data//run1" becomes "/data/run1".
    const QRegularExpression separators(QStringLiteral("/+"));
    connect(ui->remoteFileList, &QListView::doubleClicked, this, [this, separators](const QModelIndex &index) {
        browseRemoteDirectory(index.data().toString().replace(separators, QStringLiteral("/")));
    });
    // This signal also comes when the field loses focus, not only on Return, so leaving the field
    // browses to its path as well.
    connect(ui->remotePathEdit, &QLineEdit::editingFinished, this, [this, separators]() {
        browseRemoteDirectory(ui->remotePathEdit->text().replace(separators, QStringLiteral("/")));
    });
    connect(ui->fileFilterEdit, &QLineEdit::textChanged, this, &VexaSyncWidget::filterFiles);
    connect(ui->runtimeRefreshButton, &QPushButton::clicked, this, &VexaSyncWidget::refreshRuntimeList);
    connect(ui->runtimeInstallButton, &QPushButton::clicked, this, qOverload<>(&VexaSyncWidget::installRuntime));
    connect(ui->runtimeLinkButton, &QPushButton::clicked, this, qOverload<>(&VexaSyncWidget::linkRuntime));
    connect(ui->runtimeTable, &QTableWidget::currentItemChanged, this, &VexaSyncWidget::runtimeSelectionChanged);
    updateControls();
}

VexaSyncWidget::~VexaSyncWidget()
{
    // The connection is a child of this widget and would otherwise be deleted by the QObject base,
    // after ui and m_hostKeys are gone. Deleting it here lets it close while the members its
    // signals and questions reach still exist.
    delete m_connection;
}

QString VexaSyncWidget::settingsPath()
{
    return qApp->property("iniPath").toString();
}

// The constructor has no cipher yet, so the stored password is filled in only here. The panel
// keeps the bare pointer and uses it at every connect, so the cipher has to live as long as it is
// set.
void VexaSyncWidget::setPasswordCipher(const VexaPasswordCipher *cipher)
{
    m_cipher = cipher;
    if (!m_cipher)
        return;
    QSettings settings(settingsPath(), QSettings::IniFormat);
    const QString stored = settings.value(QStringLiteral("sync/password")).toString();
    if (!stored.isEmpty())
        ui->passwordEdit->setText(m_cipher->decryptStringENC(stored));
    if (m_connection)
        m_connection->setCipher(m_cipher);
}

// Returns true only for an explicit Yes. Without a prompt service each question counts as No, so
// an unknown host key is then refused and nothing is created or uploaded on the device. With yesNo
// false it only shows the text and returns false, so callers ignore the result.
bool VexaSyncWidget::ask(const QString &title, const QString &text, bool yesNo)
{
    if (!m_prompts)
        return false;
    if (!yesNo) {
        m_prompts->critical(title, text);
        return false;
    }
    return m_prompts->message(QMessageBox::Critical, title, text, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) == QMessageBox::Yes;
}

// Runs one blocking call on a worker thread and returns its result as if it were called directly.
// The local event loop keeps the window painted and lets the worker's host key question be
// answered. Other slots can run during the wait, so callers must not assume that members such as
// m_connection are unchanged afterwards.
bool VexaSyncWidget::offThread(const std::function<bool()> &call)
{
    bool result = false;
    QEventLoop loop;
    std::unique_ptr<QThread> worker(QThread::create([&]() { result = call(); }));
    // The queued connection matters for short calls: if the worker ends before exec() starts, the
    // quit waits in the event queue instead of being lost, which would leave the loop running for
    // good.
    connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    // Nothing may start another remote call while this one runs.
    const bool enabled = ui->tabWidget->isEnabled();
    ui->tabWidget->setEnabled(false);
    worker->start();
    loop.exec();
    // The call and its result are captured by reference, so the thread must have ended before this
    // function returns.
    worker->wait();
    // Puts back the earlier state, not simply true: a nested call finds the tabs disabled and
    // leaves them so for the outer one.
    ui->tabWidget->setEnabled(enabled);
    return result;
}

bool VexaSyncWidget::remoteIsDirectory(const QString &path)
{
    // The worker gets its own copy of the pointer instead of reading the member, which belongs to
    // the panel's thread. Without a connection the answer is false and no thread is started.
    VexaSyncConnection *c = m_connection;
    return c && offThread([c, path]() { return c->isDirectory(path); });
}

bool VexaSyncWidget::runtimeAvailable()
{
    // With sync/support set, the run-time page is offered without asking the device, so an
    // installation can start even where the root does not exist; installDecision then offers to
    // create it.
    return m_support || remoteIsDirectory(m_runtimeRoot);
}

bool VexaSyncWidget::isIdle() const
{
    // No connection counts as idle, which keeps the connect button usable before the first login.
    return !m_connection || (!m_connection->currentTask() && m_connection->queuedTaskCount() == 0);
}

// Sets the path from outside and, unlike browseLocalDirectory, emits no localPathChanged.
void VexaSyncWidget::setLocalPath(QString path)
{
    ui->localPathEdit->setText(path);
}

// Browsing and connecting are locked while a task runs or waits. The synchronize and install
// buttons are left out of the list on purpose, since they serve as Cancel during that time. Login
// data can be edited only while there is no connection. Call this after each change of
// m_connection or of the queue.
void VexaSyncWidget::updateControls()
{
    const bool idle = isIdle();
    for (QWidget *w :
         std::initializer_list<QWidget *>{ui->remotePathEdit, ui->remoteFileList, ui->refreshButton, ui->browseButton,
                                          ui->runtimeTable, ui->runtimeRefreshButton, ui->connectButton})
        w->setEnabled(idle);
    for (QWidget *w :
         std::initializer_list<QWidget *>{ui->hostEdit, ui->protocolEdit, ui->portEdit, ui->userEdit, ui->passwordEdit})
        w->setEnabled(!m_connection);
}

// Connects, or disconnects when the button says so. The new connection stays in a local variable
// until the login succeeds, so slots that run during the wait still see no connection. On success
// the file list and, where available, the run-time list are queued.
void VexaSyncWidget::connectToRemote()
{
    // Since the caption decides, a caller that wants a new connection must first have run
    // disconnectFromRemote, as reconnectToRemote does.
    if (ui->connectButton->text() == QLatin1String("Disconnect")) {
        disconnectFromRemote();
        return;
    }
    const QString host = ui->hostEdit->text();
    const int port = ui->portEdit->value();
    const QString user = ui->userEdit->text();
    const bool sftp = ui->protocolEdit->currentText() == QLatin1String("SFTP");
    // The password is kept only in the cipher's form; without the window's cipher it is used but not stored.
    const QString stored = m_cipher ? m_cipher->encryptStringENC(ui->passwordEdit->text()) : QString();
    {
        // The inner block destroys the QSettings object, which writes the values out before the
        // login starts; they are kept even if the login fails.
        QSettings settings(settingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("sync/host"), host);
        settings.setValue(QStringLiteral("sync/protocol"), ui->protocolEdit->currentText());
        settings.setValue(QStringLiteral("sync/port"), port);
        settings.setValue(QStringLiteral("sync/user"), user);
        if (m_cipher)
            settings.setValue(QStringLiteral("sync/password"), stored);
    }
    sendMessage(QStringLiteral("Connecting to \"%1:%2\" as user \"%3\"").arg(host).arg(port).arg(user));
    if (!sftp)
        sendMessage(QStringLiteral("<font color=\"yellow\">FTP sends the password unencrypted; prefer SFTP</font>"));

    VexaSyncConnection *c = nullptr;
    if (sftp) {
        auto *s = new VexaSyncSFTP(this);
        s->setKnownHostsFile(m_knownHostsFile);
        s->setHostKeyQuestion(m_hostKeys.get());
        c = s;
    } else {
        c = new VexaSyncFTP(this);
    }
    c->setCipher(m_cipher);
    // Wired before the login so that messages and errors raised during it arrive. Signals emitted
    // on a worker thread are queued to the panel's thread by Qt's automatic connection type, so
    // the slots may touch widgets.
    connect(c, &VexaSyncConnection::sendMessage, this, &VexaSyncWidget::sendMessage);
    connect(c, qOverload<const QString &, VexaKitObject *>(&VexaSyncConnection::sendError), this,
            qOverload<QString, VexaKitObject *>(&VexaSyncWidget::sendError));
    connect(c, qOverload<const QString &>(&VexaSyncConnection::sendError), this,
            qOverload<QString>(&VexaSyncWidget::sendError));
    connect(c, &VexaSyncConnection::taskProgressChanged, this, &VexaSyncWidget::taskProgressChanged);
    connect(c, &VexaSyncConnection::taskStarted, this, &VexaSyncWidget::taskStarted);
    connect(c, &VexaSyncConnection::taskFinished, this, &VexaSyncWidget::taskFinished);
    connect(c, &VexaSyncConnection::statusChanged, this, &VexaSyncWidget::statusChanged);
    connect(c, &VexaSyncConnection::currentFileChanged, this, &VexaSyncWidget::currentFileChanged);
    connect(c, &VexaSyncConnection::addEntryToList, this, &VexaSyncWidget::addEntryToFileList);
    connect(c, &VexaSyncConnection::addRuntimeToList, this, &VexaSyncWidget::addEntryToRuntimeList);
    connect(c, &VexaSyncConnection::requestUploadScript, this, &VexaSyncWidget::uploadScript);
    // Optional hook that can adjust the connection after its signals are wired and before it logs
    // in.
    if (configureConnection)
        configureConnection(c);
    // With a cipher the connection is given the encrypted form, and setCipher above has given it
    // the matching cipher; without one it is given plain text. Change both places together.
    const QString password = m_cipher ? stored : ui->passwordEdit->text();
    const bool connected =
        offThread([c, host, port, user, password]() { return c->connect(host, port, user, password); });
    if (!connected) {
        // The error is reported first because its details are read from the connection's kit
        // object, which must still exist and hold the failed login's state.
        sendError(QStringLiteral("Failed to connect to \"%1:%2\"").arg(host).arg(port), c->kitObject());
        offThread([c]() {
            c->disconnect();
            return true;
        });
        delete c;
        ui->tabWidget->setCurrentIndex(kLoginTab);
        updateControls();
        return;
    }
    // Must be set before runtimeAvailable, which asks the device through this member.
    m_connection = c;
    sendMessage(QStringLiteral("Connected"));
    ui->connectButton->setText(QStringLiteral("Disconnect"));
    const bool runtime = runtimeAvailable();
    ui->tabWidget->setTabEnabled(kRuntimeTab, runtime);
    if (ui->tabWidget->currentIndex() == kLoginTab)
        ui->tabWidget->setCurrentIndex(kDataTab);
    clearFileModel();
    // The parent entry is added by the panel itself, except at the root, which has no parent.
    if (ui->remotePathEdit->text() != QLatin1String("/"))
        addEntryToFileList(QStringLiteral(".."), true);
    m_connection->queueTask(m_connection->getEntryList(ui->remotePathEdit->text()));
    if (runtime) {
        clearRuntimeTable();
        m_connection->queueTask(m_connection->getRuntimeList(m_runtimeRoot));
    }
    updateControls();
}

void VexaSyncWidget::disconnectFromRemote()
{
    if (!m_connection)
        return;
    sendMessage(QStringLiteral("Disconnecting from \"%1:%2\"").arg(ui->hostEdit->text()).arg(ui->portEdit->value()));
    VexaSyncConnection *c = m_connection;
    // Cleared before the wait, so slots that run in the meantime find no connection and start
    // nothing on it. The object itself is deleted only after the worker has finished with it.
    m_connection = nullptr;
    offThread([c]() {
        c->disconnect();
        return true;
    });
    delete c;
    clearFileModel();
    clearRuntimeTable();
    sendMessage(QStringLiteral("Disconnected"));
    ui->connectButton->setText(QStringLiteral("Connect"));
    ui->tabWidget->setTabEnabled(kRuntimeTab, false);
    setBusy(false);
    // downloadFiles and installRuntime test these captions, so a "Cancel" left over from a
    // broken-off task would turn the next click into a cancel.
    ui->syncButton->setText(QStringLiteral("Synchronize"));
    ui->runtimeInstallButton->setText(QStringLiteral("Install new"));
    updateControls();
}

void VexaSyncWidget::reconnectToRemote()
{
    sendMessage(QStringLiteral("Reconnecting..."));
    const int tab = ui->tabWidget->currentIndex();
    // Silences the ordinary connect and disconnect messages of the two calls below; errors still
    // get through, because sendError does not look at this flag.
    m_quiet = true;
    disconnectFromRemote();
    connectToRemote();
    m_quiet = false;
    // Returns to the page shown before, even when a failed login has switched to the login page.
    ui->tabWidget->setCurrentIndex(tab);
}

// Connects if needed and waits for the outcome, so after true the caller may use m_connection
// directly.
bool VexaSyncWidget::autoConnect()
{
    if (!m_connection)
        connectToRemote();
    return m_connection != nullptr;
}

void VexaSyncWidget::setBusy(bool busy, int value)
{
    for (VexaProgressBarWithBusyText *bar : {ui->downloadProgress, ui->uploadProgress}) {
        // Goes first because it brings the maximum back to 100 when leaving the busy state; the
        // value is then set on a scale of 0 to 100.
        bar->setBusy(busy);
        if (!busy)
            bar->setValue(value);
    }
}

void VexaSyncWidget::taskProgressChanged(int progress)
{
    // Progress -1 stands for an unknown length and shows the moving bar; 40, for example, shows 40
    // percent.
    setBusy(progress == -1, progress);
}

void VexaSyncWidget::taskStarted(VexaSyncTask *)
{
    // Either button cancels, whichever page the task was started from.
    ui->syncButton->setText(QStringLiteral("Cancel"));
    ui->runtimeInstallButton->setText(QStringLiteral("Cancel"));
    updateControls();
}

void VexaSyncWidget::taskFinished(VexaSyncTask *task)
{
    if (m_connection)
        m_connection->checkError();
    // The kit task belongs to the task, so its status and word are copied out before the delete
    // below.
    VexaKitTask *kit = task ? task->kitTask() : nullptr;
    // A task the kit could not create ends like an aborted one.
    const int status = kit ? kit->statusInt() : VexaKitTask::Aborted;
    const QString word = kit ? kit->status() : QStringLiteral("aborted");
    delete task;
    // Aborted counts here as well: each status except Completed gives an error message and then a
    // fresh connection.
    if (status != VexaKitTask::Completed) {
        emit displayError(QStringLiteral("Task failed with status: %1").arg(word));
        emit reconnect();
    }
    setBusy(false, 0);
    for (VexaProgressBarWithBusyText *bar : {ui->downloadProgress, ui->uploadProgress})
        bar->setTextVisible(false);
    // Brings back the captions changed in taskStarted; updateControls then unlocks the panel only
    // if no further task is waiting.
    ui->syncButton->setText(QStringLiteral("Synchronize"));
    ui->runtimeInstallButton->setText(QStringLiteral("Install new"));
    updateControls();
}

// The text is set as the bar's format, which is also what the bar shows while busy. It has to be
// made visible again each time because taskFinished hides it.
void VexaSyncWidget::showProgressText(const QString &text)
{
    for (VexaProgressBarWithBusyText *bar : {ui->downloadProgress, ui->uploadProgress}) {
        bar->setFormat(text);
        bar->setTextVisible(true);
    }
}

void VexaSyncWidget::statusChanged(QString status)
{
    showProgressText(status);
}

// Shortens the name to the part below the browsed folder: with "/data" open, "/data/run1/a.txt"
// shows as "run1/a.txt". A file outside that folder keeps its full path.
void VexaSyncWidget::currentFileChanged(QString file)
{
    const QString prefix = ui->remotePathEdit->text();
    if (file.startsWith(prefix)) {
        file = file.mid(prefix.size());
        if (file.startsWith(QLatin1Char('/')))
            file = file.mid(1);
    }
    showProgressText(file);
}

void VexaSyncWidget::browseLocalDirectory()
{
    if (!m_prompts)
        return;
    const QString chosen = m_prompts->getExistingDirectory(QStringLiteral("Data Directory"), ui->localPathEdit->text(),
                                                           QFileDialog::ShowDirsOnly);
    // A cancelled dialog gives an empty string; in that case, or if the choice is no directory,
    // the old path stays and no signal is sent.
    if (chosen.isEmpty() || !QFileInfo(chosen).isDir())
        return;
    ui->localPathEdit->setText(chosen);
    emit localPathChanged(chosen);
}

// Enters a folder given as a name from the list, as "..", or as an absolute path, and then
// refreshes the list. If the device refuses, a second round tries the last folder that worked, or
// "/" when there is none; if that fails too, the shown path stays as it was.
void VexaSyncWidget::browseRemoteDirectory(QString entry)
{
    // The path field is disabled while a task runs or waits, so a disabled field means that the
    // folder must not change now.
    if (!m_connection || !ui->remotePathEdit->isEnabled())
        return;
    for (int attempt = 0; attempt < 2; ++attempt) {
        QString path = ui->remotePathEdit->text();
        if (entry.isEmpty()) {
            path = QStringLiteral("/");
        } else if (entry == QLatin1String("..")) {
            // From "/data/run1" this leaves "/data"; from "/data" the slash is at 0, which leaves
            // an empty text that becomes "/". A path without a slash gives -1, raised to 0, and
            // ends at "/" too.
            path = path.left(std::max(0, int(path.lastIndexOf(QLatin1Char('/')))));
            if (path.isEmpty())
                path = QStringLiteral("/");
        } else if (entry.startsWith(QLatin1Char('/'))) {
            path = entry;
        } else {
            // The slash is added only where needed: "run1" gives "/data/run1" below "/data" and
            // "/run1" below "/".
            path += (path.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + entry;
        }
        VexaSyncConnection *c = m_connection;
        if (offThread([c, path]() { return c->changeDirectory(path); })) {
            m_lastRemotePath = path;
            ui->remotePathEdit->setText(path);
            refreshFileList();
            return;
        }
        // Back to the last folder that could be entered, once.
        entry = m_lastRemotePath.isEmpty() ? QStringLiteral("/") : m_lastRemotePath;
        // offThread runs an event loop, so the connection may have been closed during the attempt.
        if (!m_connection)
            return;
    }
}

void VexaSyncWidget::clearFileModel()
{
    m_fileModel->removeRows(0, m_fileModel->rowCount());
}

void VexaSyncWidget::clearRuntimeTable()
{
    ui->runtimeTable->setRowCount(0);
    // Called directly so that the link button goes off even if emptying the table reports no
    // change of the current item.
    runtimeSelectionChanged();
}

void VexaSyncWidget::refreshFileList()
{
    if (!m_connection) {
        // A successful connect queues the file list itself, so nothing more is to be done here.
        connectToRemote();
        return;
    }
    clearFileModel();
    if (ui->remotePathEdit->text() != QLatin1String("/"))
        addEntryToFileList(QStringLiteral(".."), true);
    // The listing only starts here; its entries arrive one by one through addEntryToFileList.
    if (VexaSyncTask *task = m_connection->getEntryList(ui->remotePathEdit->text()))
        m_connection->queueTask(task);
    updateControls();
}

// Appends one entry with the sort key and flags for its kind. Disabled means "plain file" in this
// model: such an item cannot be selected for download, and filterItem recognises files by that
// flag, so the two have to stay in step.
void VexaSyncWidget::addEntryToFileList(QString file, bool isDirectory)
{
    auto *item = new QStandardItem(file);
    item->setData(isDirectory, kDirectoryRole);
    if (file == QLatin1String("..")) {
        item->setData(QStringLiteral("0.."), kSortRole);
    } else if (isDirectory) {
        item->setData(QStringLiteral("1") + file, kSortRole);
        item->setFlags(item->flags() | Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    } else {
        item->setData(QStringLiteral("2") + file, kSortRole);
        item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
    }
    item->setEditable(false);
    // The item must be in the model before it is filtered, because filterItem hides by row number.
    m_fileModel->appendRow(item);
    filterItem(item);
    m_fileModel->sort(0);
}

// Rebuilds the filters from a list separated by semicolons and applies them to the rows already
// shown; later rows are filtered as they are added.
void VexaSyncWidget::filterFiles()
{
    m_filters.clear();
    const QString text = ui->fileFilterEdit->text();
    if (!text.isEmpty())
        for (const QString &piece : text.split(QLatin1Char(';'))) {
            // Only "*" is a wildcard. Escaping turns "*.dat" into "\*\.dat", and the next line
            // makes that ".*\.dat", so "?" and the dot stay literal. With the anchors and ignored
            // case it matches "A.DAT" but not "a.dat.bak".
            QString pattern = QRegularExpression::escape(piece.trimmed());
            pattern.replace(QStringLiteral("\\*"), QStringLiteral(".*"));
            m_filters << QRegularExpression(QStringLiteral("^%1$").arg(pattern),
                                            QRegularExpression::CaseInsensitiveOption);
        }
    for (int r = 0; r < m_fileModel->rowCount(); ++r)
        filterItem(m_fileModel->item(r));
}

void VexaSyncWidget::filterItem(QStandardItem *item)
{
    if (!item)
        return;
    const int row = item->row();
    // With an empty filter the row is shown explicitly, since an earlier filter may have hidden
    // it.
    if (m_filters.isEmpty()) {
        ui->remoteFileList->setRowHidden(row, false);
        return;
    }
    // Directories and ".." are enabled and stay visible under every filter, so browsing remains
    // possible.
    if (item->flags().testFlag(Qt::ItemIsEnabled))
        return;
    // One matching pattern is enough to show the file.
    bool shown = false;
    for (const QRegularExpression &filter : m_filters)
        shown = shown || filter.match(item->text()).hasMatch();
    ui->remoteFileList->setRowHidden(row, !shown);
}

void VexaSyncWidget::downloadFiles()
{
    if (ui->syncButton->text() == QLatin1String("Cancel")) {
        if (m_connection)
            m_connection->cancelTask();
        return;
    }
    if (!autoConnect())
        return;
    // ".." can be selected like a directory but must not be downloaded. The other names are
    // joined, so selecting run1 and run2 passes "run1; run2"; with nothing selected the directory
    // filter is empty.
    QStringList directories;
    for (const QModelIndex &index : ui->remoteFileList->selectionModel()->selectedIndexes())
        if (index.data().toString() != QLatin1String(".."))
            directories << index.data().toString();
    VexaSyncTask *task =
        m_connection->downloadFiles(ui->remotePathEdit->text(), ui->localPathEdit->text(),
                                    directories.join(QStringLiteral("; ")), ui->fileFilterEdit->text());
    if (!task)
        return;
    connect(task, &VexaSyncTask::finished, this, [this]() {
        // The count is read from the connection, which may have been closed by the time the task
        // reports its end.
        if (m_connection)
            sendMessage(QStringLiteral("Downloaded %1 file(s)").arg(m_connection->downloadedFileCount()));
    });
    m_connection->queueTask(task);
    updateControls();
}

void VexaSyncWidget::sendMessage(QString message)
{
    if (!m_quiet)
        emit displayMessage(message);
}

void VexaSyncWidget::sendError(QString message)
{
    emit displayError(message);
}

// Adds the details of the kit's last error to the message. The texts of all error elements come
// first, then each status message with the path beside it; without a kit object the message is
// shown alone.
void VexaSyncWidget::sendError(QString message, VexaKitObject *kitObject)
{
    if (!kitObject) {
        emit displayError(message);
        return;
    }
    struct Element {
        QString name;
        QString text;
        int depth;
    };
    // The XML is flattened into document order with the nesting depth, which is enough to find
    // siblings without building a tree.
    QList<Element> elements;
    QXmlStreamReader xml(kitObject->lastErrorXml());
    int depth = 0;
    // atEnd is also true after a parse error, so broken XML ends the loop and the elements read so
    // far are still used.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            elements.append({xml.name().toString(), QString(), depth});
        } else if (xml.isCharacters() && !elements.isEmpty()) {
            elements.last().text += xml.text();
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    QString detail;
    for (const Element &e : elements)
        if (e.name == QLatin1String("error"))
            detail += QLatin1Char(' ') + e.text;
    for (int i = 0; i < elements.size(); ++i) {
        if (elements.at(i).name != QLatin1String("statusMessage"))
            continue;
        detail += QLatin1Char(' ') + elements.at(i).text;
        // The path that belongs to the status message sits beside it.
        for (int j = i + 1; j < elements.size() && elements.at(j).depth >= elements.at(i).depth; ++j)
            if (elements.at(j).depth == elements.at(i).depth && elements.at(j).name == QLatin1String("path")) {
                // The full stop moves behind the path: "No such file." with the path "/data/a"
                // becomes 'No such file: "/data/a".'
                if (detail.endsWith(QLatin1Char('.')))
                    detail.chop(1);
                detail += QStringLiteral(": \"%1\"").arg(elements.at(j).text);
                break;
            }
        if (!detail.endsWith(QLatin1Char('.')))
            detail += QLatin1Char('.');
    }
    emit displayError(QStringLiteral("%1: %2").arg(message, detail.trimmed()));
}

// ---- run-times

void VexaSyncWidget::refreshRuntimeList()
{
    // As with the file list, a new connection queues this list itself when run-times are
    // available.
    if (!m_connection) {
        connectToRemote();
        return;
    }
    if (!m_support && !remoteIsDirectory(m_runtimeRoot))
        return;
    // A root made by an installation makes the run-times available from now on.
    ui->tabWidget->setTabEnabled(kRuntimeTab, true);
    clearRuntimeTable();
    if (VexaSyncTask *task = m_connection->getRuntimeList(m_runtimeRoot))
        m_connection->queueTask(task);
    updateControls();
}

// Adds one row. The current flag is stored in both cells because the delegate colours, and
// runtimeSelectionChanged tests, whichever cell it is handed.
void VexaSyncWidget::addEntryToRuntimeList(QString version, QString directory, bool isCurrent)
{
    QTableWidget *table = ui->runtimeTable;
    const int row = table->rowCount();
    // With sorting on, the table could move the row after the first setItem, and the second cell
    // would then land in another row.
    table->setSortingEnabled(false);
    table->insertRow(row);
    auto *v = new QTableWidgetItem(version);
    auto *d = new QTableWidgetItem(directory);
    v->setData(Qt::UserRole, isCurrent);
    d->setData(Qt::UserRole, isCurrent);
    table->setItem(row, 0, v);
    table->setItem(row, 1, d);
    table->resizeColumnToContents(0);
    table->sortItems(0, Qt::DescendingOrder);
}

void VexaSyncWidget::runtimeSelectionChanged()
{
    const QTableWidgetItem *item = ui->runtimeTable->currentItem();
    // Linking is offered only for a selected run-time that is not already the current one.
    ui->runtimeLinkButton->setEnabled(item && !item->data(Qt::UserRole).toBool());
}

// Builds the argument list. With the default paths and a status that contains REQUIRES_ROOT,
// solve-notlink with "runtime.old" becomes: -s -r /opt/Vantelor -R /opt/Vantelor/lib --
// solve-notlink runtime.old. The status is that of an earlier check; the checks themselves pass
// OK.
QStringList VexaSyncWidget::scriptCall(int status, const QString &action, const QStringList &arguments) const
{
    QStringList call;
    if (status & REQUIRES_ROOT)
        call << QStringLiteral("-s");
    return call + m_scriptArguments + QStringList{action} + arguments;
}

// May return null, without a connection or when the connection gives no task, so callers test the
// result before using it. The check tasks pass a retry function that starts the same check again.
VexaSyncTask *VexaSyncWidget::scriptTask(int status, const QString &action, const QStringList &arguments,
                                         const VexaRetryFunction &retry)
{
    if (!m_connection)
        return nullptr;
    return m_connection->executeScript(m_scriptPath, scriptCall(status, action, arguments), retry);
}

int VexaSyncWidget::checkResult(VexaSyncTask *check)
{
    // A missing property would turn into 0 through toInt, which has no problem bit set and would
    // let an installation go on; it is therefore reported and returned as -1, on which both
    // decision methods stop.
    const QVariant value = check->property("status");
    if (!value.isValid()) {
        emit displayError(QStringLiteral("Failed to retrieve status code"));
        return -1;
    }
    return value.toInt();
}

// Has the script rename what stands in the link's place and then starts the interrupted action
// again. An empty name gives the whole action up, and again runs only if the repair succeeds. The
// status is passed on so that the repair keeps the "-s" option where root is required.
void VexaSyncWidget::solveNotLink(int status, const char *property, const QString &value,
                                  const std::function<void()> &again)
{
    const QString name = askRename();
    if (name.isEmpty())
        return;
    if (VexaSyncTask *solve = scriptTask(status, QStringLiteral("solve-notlink"), {name})) {
        solve->setProperty(property, value);
        connect(solve, &VexaSyncTask::successed, this, again);
        m_connection->queueTask(solve);
    }
}

// Returns an empty text when the dialog is cancelled or no prompt service is set; the caller takes
// both as giving up.
QString VexaSyncWidget::askRename()
{
    if (!m_prompts)
        return QString();
    bool ok = false;
    const QString name = m_prompts->getText(
        QStringLiteral("Rename \"%1\"").arg(m_runtimeLink),
        QStringLiteral("\"%1\" is not a symbolic link to a directory.<br/><br/>To make it a symbolic link:<br/> - "
                       "\"%1\" will be renamed to the value of this input<br/> - \"%1\" will be a symbolic link to "
                       "the renamed directory")
            .arg(m_runtimeLink),
        QStringLiteral("runtime.old"), &ok);
    return ok ? name : QString();
}

void VexaSyncWidget::installRuntime()
{
    if (ui->runtimeInstallButton->text() == QLatin1String("Cancel")) {
        if (m_connection)
            m_connection->cancelTask();
        return;
    }
    // The order matters: runtimeAvailable may have to ask the device, which needs the connection
    // from autoConnect.
    if (!autoConnect() || !runtimeAvailable())
        return;
    const QString tarball = m_prompts ? m_prompts->getOpenFileName(QStringLiteral("Select runtime tarball to install"),
                                                                   QString(), QStringLiteral("Tarballs (*.tar*)"))
                                      : QString();
    if (tarball.isEmpty()) {
        emit displayError(QStringLiteral("No tarball selected"));
        return;
    }
    installRuntime(tarball, OK);
}

// First step of an installation, also entered again after each repair. The tarball's path travels
// as a property of the check task to installDecision; lastTry names the problem repaired just
// before, or OK on the first round.
void VexaSyncWidget::installRuntime(QString tarball, int lastTry)
{
    VexaSyncTask *check = scriptTask(OK, QStringLiteral("check-runtime"), {},
                                     [this, tarball, lastTry]() { installRuntime(tarball, lastTry); });
    if (!check)
        return;
    check->setProperty("tarball", tarball);
    connect(check, &VexaSyncTask::successed, this, [this, lastTry](VexaSyncTask *t) { installDecision(t, lastTry); });
    m_connection->queueTask(check);
    updateControls();
}

// Chooses the next step from the status bits. For example, a missing root leads to the offer to
// create it; the check then runs again with lastTry set to DOES_NOT_EXIST and may now report
// NOT_LINK, which is repaired in turn; once no problem bit is left, the tarball is uploaded and
// finishInstall takes over.
void VexaSyncWidget::installDecision(VexaSyncTask *check, int lastTry)
{
    const int s = checkResult(check);
    if (s < 0)
        return;
    const QString tarball = check->property("tarball").toString();
    if (!(s & (DOES_NOT_EXIST | LITTLE_SPACE | INVALID_PATH | NOT_LINK | ERROR))) {
        VexaSyncTask *upload = m_connection->uploadFile(tarball);
        if (!upload)
            return;
        // The upload carries the check's status along, because finishInstall needs it to decide on
        // "-s".
        upload->setProperty("status", s);
        connect(upload, &VexaSyncTask::successed, this, &VexaSyncWidget::finishInstall);
        m_connection->queueTask(upload);
        return;
    }
    // These problems have no repair here, so they are told to the user and the installation ends;
    // ERROR is tested first and hides the others.
    if (s & (LITTLE_SPACE | INVALID_PATH | ERROR)) {
        if (s & ERROR)
            ask(QStringLiteral("Error"),
                QStringLiteral(
                    "An error occurred while trying to install the runtime.<br/><br/>Check the output for more "
                    "information."),
                false);
        else if ((s & LITTLE_SPACE) && lastTry != LITTLE_SPACE)
            ask(QStringLiteral("Not enough space on device"),
                QStringLiteral("The remote device does not have enough space<br/>left on the disk containing "
                               "\"%1\".<br/><br/>At least 1GB is required.")
                    .arg(m_runtimeRoot),
                false);
        else if ((s & INVALID_PATH) && lastTry != INVALID_PATH)
            ask(QStringLiteral("Invalid path"),
                QStringLiteral("Runtime path \"%1\" is not a valid path.").arg(m_runtimeRoot), false);
        else
            ask(QStringLiteral("Unknown error"),
                QStringLiteral("Something went wrong while checking runtime requirements."), false);
        return;
    }
    // If the second check still reports the problem that was just repaired, the same repair is not
    // offered again, which keeps the chain from going round in circles.
    if ((s & DOES_NOT_EXIST) && lastTry != DOES_NOT_EXIST) {
        if (!ask(QStringLiteral("\"%1\" does not exist").arg(m_runtimeRoot),
                 QStringLiteral("\"%1\" does not exist on the remote device.<br/><br/>Do you want to create it?")
                     .arg(m_runtimeRoot),
                 true))
            return;
        // Passing the status keeps the "-s" option for creating the root when the check asked for
        // it.
        if (VexaSyncTask *solve = scriptTask(s, QStringLiteral("solve-doesnotexist"), {m_runtimeRoot})) {
            solve->setProperty("tarball", tarball);
            connect(solve, &VexaSyncTask::successed, this,
                    [this, tarball]() { installRuntime(tarball, DOES_NOT_EXIST); });
            m_connection->queueTask(solve);
        }
        return;
    }
    if ((s & NOT_LINK) && lastTry != NOT_LINK)
        solveNotLink(s, "tarball", tarball, [this, tarball]() { installRuntime(tarball, NOT_LINK); });
}

// Last step of an installation: runs the script on the tarball's path on the device, read from the
// upload's "target" property.
void VexaSyncWidget::finishInstall(VexaSyncTask *upload)
{
    VexaSyncTask *install = scriptTask(upload->property("status").toInt(), QStringLiteral("runtime-install"),
                                       {upload->property("target").toString()});
    if (!install)
        return;
    // The refresh also enables the run-time page if this installation has created the root.
    connect(install, &VexaSyncTask::finished, this, &VexaSyncWidget::refreshRuntimeList);
    m_connection->queueTask(install);
}

void VexaSyncWidget::linkRuntime()
{
    if (!autoConnect() || !runtimeAvailable())
        return;
    const int row = ui->runtimeTable->currentRow();
    const QTableWidgetItem *item = row >= 0 ? ui->runtimeTable->item(row, 1) : nullptr;
    if (!item)
        return;
    // Column 1 holds the full directory. The default root has 13 characters, so mid(14) turns
    // "/opt/Vantelor/r2" into "r2"; linkDecision puts the root in front again.
    linkRuntime(item->text().mid(m_runtimeRoot.size() + 1), OK);
}

// Works like the first step of an installation, with the directory in place of the tarball: check
// first, then let linkDecision read the status.
void VexaSyncWidget::linkRuntime(QString directory, int lastTry)
{
    VexaSyncTask *check = scriptTask(OK, QStringLiteral("check-runtime"), {},
                                     [this, directory, lastTry]() { linkRuntime(directory, lastTry); });
    if (!check)
        return;
    check->setProperty("directory", directory);
    connect(check, &VexaSyncTask::successed, this, [this, lastTry](VexaSyncTask *t) { linkDecision(t, lastTry); });
    m_connection->queueTask(check);
    updateControls();
}

void VexaSyncWidget::linkDecision(VexaSyncTask *check, int lastTry)
{
    const int s = checkResult(check);
    if (s < 0)
        return;
    const QString directory = check->property("directory").toString();
    // LITTLE_SPACE does not stop a link, since nothing is uploaded for it.
    if ((s & INVALID_PATH) && lastTry != INVALID_PATH) {
        ask(QStringLiteral("Invalid path"),
            QStringLiteral("Runtime path \"%1\" is not a valid path.").arg(m_runtimeRoot), false);
        return;
    }
    // After one rename the link is attempted even if the check still reports NOT_LINK, so the
    // question comes only once.
    if ((s & NOT_LINK) && lastTry != NOT_LINK) {
        solveNotLink(s, "directory", directory, [this, directory]() { linkRuntime(directory, NOT_LINK); });
        return;
    }
    VexaSyncTask *link = scriptTask(s, QStringLiteral("runtime-link"), {m_runtimeRoot + QLatin1Char('/') + directory});
    if (!link)
        return;
    connect(link, &VexaSyncTask::finished, this, &VexaSyncWidget::refreshRuntimeList);
    m_connection->queueTask(link);
}

// Offers to put the script on the device when it is missing there: the built-in copy goes to a
// local file, is uploaded and has its line ends cleaned, and then the interrupted action is
// retried. Each failure ends the chain without calling retry.
void VexaSyncWidget::uploadScript(QString file, VexaRetryFunction retry)
{
    if (!m_connection)
        return;
    // Keeps the last part only: "/opt/Vantelor/runtime.sh" gives "runtime.sh", which must also be
    // the name of a built-in script.
    const QString name = file.section(QLatin1Char('/'), -1);
    if (!ask(QStringLiteral("\"%1\" does not exist").arg(name),
             QStringLiteral("\"%1\" does not exist on the remote device.<br/><br/>Do you want to upload it?").arg(name),
             true))
        return;
    QFile resource(QStringLiteral(":/scripts/%1").arg(name));
    if (!resource.exists()) {
        emit displayError(QStringLiteral("Failed to find resource: %1").arg(resource.errorString()));
        return;
    }
    const QString local = QDir::temp().filePath(name);
    QFile old(local);
    // QFile::copy does not overwrite, so a copy left from an earlier upload has to be removed
    // first.
    if (old.exists()) {
        old.setPermissions(old.permissions() | QFile::ReadOther | QFile::WriteOther | QFile::WriteOwner);
        if (!old.remove()) {
            emit displayError(QStringLiteral("Failed to remove local file: %1").arg(old.errorString()));
            return;
        }
    }
    if (!resource.copy(local)) {
        emit displayError(QStringLiteral("Failed to copy resource to local directory: %1").arg(resource.errorString()));
        return;
    }
    // The leading 0 makes the number octal: the execute bits for owner, group and others.
    VexaSyncTask *upload = m_connection->uploadFile(local, 0111);
    if (!upload)
        return;
    connect(
        upload, &VexaSyncTask::successed, this,
        [this, retry](VexaSyncTask *task) {
            if (!m_connection)
                return;
            // Later script calls use the place the upload reported. The change lasts as long as
            // this panel and is not written to the settings.
            m_scriptPath = task->property("target").toString();
            // The copy may carry carriage returns from the resource; the device's shell wants plain line ends.
            if (VexaSyncTask *fix =
                    m_connection->executeCommand(QStringLiteral("sed -i 's/\\r$//' %1").arg(shellWord(m_scriptPath)))) {
                connect(fix, &VexaSyncTask::successed, this,
                        [this]() { sendMessage(QStringLiteral("Script uploaded")); });
                m_connection->queueTask(fix);
            }
            // The retry is posted to the event loop, so the line-end command above is already in
            // the queue before the retry adds its own tasks.
            if (retry)
                QMetaObject::invokeMethod(
                    this, [retry]() { retry(); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    m_connection->queueTask(upload);
}
