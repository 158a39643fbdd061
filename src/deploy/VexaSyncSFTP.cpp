/*
 * Works over two SSH sessions: m_sftp lists, downloads and uploads, while m_ssh runs commands and
 * scripts and may be absent without failing the connection. Most operations wrap an asynchronous
 * kit call in a task for the caller to queue. For a command that call only opens the channel;
 * runCommand, installed as the task's result check, then sends the command and reads its output on
 * the kit's thread. Output lines and progress leave as signals. disconnect aborts pending
 * exchanges and stops the task before it releases both sessions.
 */
#include "deploy/VexaSyncSFTP.h"

#include "deploy/VexaHostKeyQuestion.h"
#include "deploy/VexaSyncTask.h"
#include "platform/netkit/VexaKitTask.h"
#include "platform/netkit/VexaSftpClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <any>

namespace {
constexpr int connectTimeoutMs = 5000;
} // namespace

VexaSyncSFTP::VexaSyncSFTP(QObject *parent) : VexaSyncConnection(parent), m_knownHostsFile(defaultKnownHostsFile()) {}

VexaSyncSFTP::~VexaSyncSFTP()
{
    // A running task calls back into this class and uses its sessions, so it must end before the
    // members are destroyed.
    disconnect();
}

QString VexaSyncSFTP::defaultKnownHostsFile()
{
    // Read when the connection is constructed, so the application has to set the property before
    // that. With "/home/u/cfg/a.ini" the result is "/home/u/cfg/known_hosts".
    const QString iniPath = qApp ? qApp->property("iniPath").toString() : QString();
    const QString folder = iniPath.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                             : QFileInfo(iniPath).absolutePath();
    return QDir(folder).filePath(QStringLiteral("known_hosts"));
}

QString VexaSyncSFTP::shellQuote(const QString &word)
{
    QString quoted = word;
    // Nothing can be escaped inside single quotes, so each quote closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'. An empty word becomes '' and stays
    // an argument of its own.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

bool VexaSyncSFTP::prepareSession(VexaSshSession &session)
{
    // Must run before the session connects, because the timeouts and the host key check already
    // apply there. Both sessions get the same settings.
    session.setProgress(this);
    session.setConnectTimeoutMs(connectTimeoutMs);
    session.setOperationTimeoutMs(m_operationTimeoutMs);
    session.setKnownHostsFile(m_knownHostsFile);
    // Without a question object the answer is false, which refuses the key. Capturing this is fine
    // as the sessions belong to this object.
    session.setHostKeyAcceptor([this](const VexaHostKeyInfo &key) {
        return m_question && m_question->acceptNewHostKey(key.host, key.port, key.keyType, key.fingerprint);
    });
    return true;
}

bool VexaSyncSFTP::connect(const QString &hostname, int port, const QString &username, const QString &password)
{
    disconnect();
    m_sftp.reset(new VexaSftpClient);
    prepareSession(*m_sftp);
    if (!m_sftp->connect(hostname, port)) {
        // A key that does not match fails like a refused login; the kit's report says which key and why.
        if (m_sftp->hostKeyRejected())
            emit sendError(QStringLiteral("Failed to authenticate as user \"%1\"").arg(username), m_sftp.get());
        else
            emit sendError(QStringLiteral("Failed to connect to \"%1:%2\"").arg(hostname).arg(port), m_sftp.get());
        return false;
    }
    // A private key file takes precedence; the password is then not used for the login, but is
    // still kept for scripts run as root.
    const bool withKey = !m_privateKeyFile.isEmpty();
    const auto authenticate = [&](VexaSshSession &session) {
        return withKey ? session.authenticatePublicKey(username, m_privateKeyFile)
                       : session.authenticatePassword(username, decryptPassword(password));
    };
    if (!authenticate(*m_sftp)) {
        emit sendError(QStringLiteral("Failed to authenticate as user \"%1\"").arg(username), m_sftp.get());
        return false;
    }
    if (!m_sftp->initializeSftp()) {
        emit sendError(QStringLiteral("Failed to initialize SFTP"), m_sftp.get());
        return false;
    }
    // Kept in its stored form; runCommand decrypts it only when a script needs it.
    m_password = password;
    // From here on nothing fails the connection: if the second session cannot be set up, m_ssh
    // stays null and command tasks end with errored when they are started.
    m_ssh.reset(new VexaSshSession);
    prepareSession(*m_ssh);
    if (!m_ssh->connect(hostname, port)) {
        emit sendMessage(QStringLiteral("SSH failed to connect to \"%1:%2\", downloading is still possible")
                             .arg(hostname)
                             .arg(port));
        m_ssh.reset();
        return true;
    }
    if (!authenticate(*m_ssh)) {
        emit sendMessage(
            QStringLiteral("SSH failed to authenticate as user \"%1\", downloading is still possible").arg(username));
        m_ssh.reset();
        return true;
    }
    return true;
}

void VexaSyncSFTP::disconnect()
{
    // A running task uses the clients until its thread has let go of them; one waiting for a device that no
    // longer answers is ended at once, as the connection goes anyway.
    if (m_sftp)
        m_sftp->abortExchanges();
    if (m_ssh)
        m_ssh->abortExchanges();
    stopCurrentTask();
    if (m_ssh) {
        if (m_ssh->isConnected())
            m_ssh->disconnect();
        m_ssh.reset();
    }
    if (m_sftp) {
        if (m_sftp->isConnected())
            m_sftp->disconnect();
        m_sftp.reset();
    }
}

bool VexaSyncSFTP::isDirectory(const QString &path)
{
    return m_sftp && m_sftp->fileExists(path, true) == VexaSftpClient::Directory;
}

VexaKitObject *VexaSyncSFTP::kitObject()
{
    return m_sftp.get();
}

int VexaSyncSFTP::downloadedFileCount()
{
    if (!m_sftp)
        return 0;
    return m_sftp->syncedFiles().split(QLatin1Char('\n'), Qt::SkipEmptyParts).size();
}

int VexaSyncSFTP::checkError()
{
    if (m_sftp && m_sftp->lastStatusCode() != 0) {
        emit sendError(QStringLiteral("SFTP error"), m_sftp.get());
        return -1;
    }
    return 0;
}

bool VexaSyncSFTP::changeDirectory(const QString &directory)
{
    // Only checks the path, as no current directory is kept; later calls pass their full remote
    // path themselves.
    if (m_sftp && m_sftp->fileExists(directory, true) == VexaSftpClient::Directory)
        return true;
    emit sendError(QStringLiteral("Requested path \"%1\" is not a directory").arg(directory));
    return false;
}

VexaSyncTask *VexaSyncSFTP::downloadFiles(const QString &remote, const QString &local, const QString &directoryFilter,
                                          const QString &fileFilter)
{
    // Reports a wrong path to the user; the task is created either way.
    changeDirectory(remote);
    VexaKitTask *kitTask = nullptr;
    if (m_sftp) {
        m_sftp->setSyncMustMatchDir(directoryFilter);
        m_sftp->setSyncMustMatch(fileFilter);
        m_sftp->setSyncCreateAllLocalDirs(false);
        kitTask = m_sftp->syncTreeDownloadAsync(remote, local, 1, true);
    }
    return new VexaSyncTask(kitTask, this);
}

VexaSyncTask *VexaSyncSFTP::uploadFile(const QString &file, int permissions)
{
    const QString name = QFileInfo(file).fileName();
    // Only the file name is kept: "/home/u/run.sh" goes to "/tmp/run.sh", and a file of the same
    // name from another folder has the same target.
    const QString target = QStringLiteral("/tmp/%1").arg(name);
    // The permissions are set by the task too, so that nothing of the upload waits for the device on the
    // thread that asks for it.
    auto *task = new VexaSyncTask(m_sftp ? m_sftp->uploadFileByNameAsync(target, file, permissions) : nullptr, this);
    task->setProperty("filename", name);
    task->setProperty("target", target);
    // Left unset for 0, so handlers can tell that no permissions were asked for.
    if (permissions != 0)
        task->setProperty("permissions", permissions);
    // The name is announced on start rather than on creation, since the task may wait behind
    // others in the queue.
    QObject::connect(task, &VexaSyncTask::started, this,
                     [this](VexaSyncTask *t) { emit currentFileChanged(t->property("filename").toString()); });
    return task;
}

VexaSyncTask *VexaSyncSFTP::commandTask(const QString &command, const QString &scriptPath, bool asRoot)
{
    // Opening the channel is all the kit task does. The base class's taskCompleted then calls the
    // result check on the kit's thread, and the command runs to its end there before the task
    // counts as finished.
    auto *task = new VexaSyncTask(m_ssh ? m_ssh->openSessionChannelAsync() : nullptr, this);
    // The check gets its texts now: the task's properties belong to the graphical thread.
    task->setResultCheck(
        [this, command, scriptPath, asRoot](VexaSyncTask *t) { return runCommand(t, command, scriptPath, asRoot); });
    if (!scriptPath.isEmpty())
        task->setProperty("path", scriptPath);
    task->setProperty("command", command);
    QObject::connect(task, &VexaSyncTask::started, this, [this](VexaSyncTask *) { emit taskProgressChanged(-1); });
    return task;
}

VexaSyncTask *VexaSyncSFTP::executeCommand(const QString &command)
{
    // The empty script path and false mean that no execute permission is set and no password is
    // sent.
    return commandTask(command, QString(), false);
}

VexaSyncTask *VexaSyncSFTP::executeScript(const QString &file, const QStringList &arguments,
                                          const VexaRetryFunction &retry)
{
    if (!m_sftp)
        return nullptr;
    // Asks the device on the calling thread. If the script is missing, the null result means
    // nothing was queued, and the receiver of the signal gets the retry function to call after the
    // upload.
    if (m_sftp->fileExists(file, true) != VexaSftpClient::RegularFile) {
        emit requestUploadScript(file, retry);
        return nullptr;
    }
    // Each word is quoted by itself so the remote shell does not split it: "/tmp/a.sh" with -s and
    // "my dir" becomes '/tmp/a.sh' '-s' 'my dir'.
    QStringList words{shellQuote(file)};
    for (const QString &argument : arguments)
        words << shellQuote(argument);
    // Counts only as the first argument; it makes runCommand send the password to the script's
    // input.
    const bool asRoot = !arguments.isEmpty() && arguments.first() == QLatin1String("-s");
    return commandTask(words.join(QLatin1Char(' ')), file, asRoot);
}

bool VexaSyncSFTP::runCommand(VexaSyncTask *task, const QString &command, const QString &scriptPath, bool asRoot)
{
    VexaKitTask *kitTask = task->kitTask();
    if (!m_ssh || !kitTask)
        return false;
    const int channel = kitTask->resultInt();
    if (!scriptPath.isEmpty() && m_sftp) {
        // Adds execute permission for everyone and keeps the other bits: 0644 becomes 0755. A
        // negative value means they could not be read, and they are left alone.
        const int permissions = m_sftp->filePermissions(scriptPath, true);
        if (permissions >= 0)
            m_sftp->setPermissions(scriptPath, permissions | 0111);
    }
    if (!m_ssh->sendReqExec(channel, command)) {
        emit sendError(QStringLiteral("Command execution failed"), m_ssh.get());
        m_ssh->channelRelease(channel);
        return false;
    }
    // Stays empty unless the script runs as root, and handleOutputLine then masks nothing.
    QString secret;
    if (asRoot) {
        secret = decryptPassword(m_password);
        m_ssh->channelSendString(channel, secret.toUtf8());
        // The line feed ends the password for a program that reads its input by lines.
        m_ssh->channelSendString(channel, QByteArrayLiteral("\n"));
    }
    // Handed to the reads below, so that a cancel can end them while the command is silent.
    const std::atomic<bool> *cancel = &kitTask->cancelFlag();
    // Holds bytes rather than text, because a read may end in the middle of a line or of a UTF-8
    // character. After "ab\ncd" the line "ab" is reported and "cd" waits; a following "ef\n"
    // completes "cdef".
    QByteArray buffer;
    const auto takeLines = [&] {
        buffer += m_ssh->takeReceivedBytes(channel);
        int end;
        while ((end = buffer.indexOf('\n')) >= 0) {
            handleOutputLine(QString::fromUtf8(buffer.constData(), end), secret);
            buffer.remove(0, end + 1);
        }
    };
    int received = m_ssh->channelRead(channel, cancel);
    while (received > 0) {
        takeLines();
        received = m_ssh->channelRead(channel, cancel);
    }
    // Zero is the regular end of reading, after which the remaining output is collected up to the
    // close; a negative result skips both this and the exit status.
    if (received == 0 && m_ssh->channelReceiveToClose(channel, cancel) > 0)
        takeLines();
    // Whatever follows the last line feed is not a whole line and is not reported.
    if (received == 0 && m_ssh->channelReceivedExitStatus(channel))
        emit setTaskProperty(task, QStringLiteral("status"), m_ssh->channelExitStatus(channel));
    // The channel is released here and after a failed exec request; a new return in between must
    // release it too.
    m_ssh->channelRelease(channel);
    // The exit status is the script's answer, not the task's outcome: the command was sent. Only a cancel fails.
    return !kitTask->isCancelRequested();
}

void VexaSyncSFTP::handleOutputLine(QString line, const QString &secret)
{
    line = line.trimmed();
    if (line.isEmpty())
        return;
    // sudo reads the password without echo, but a device set up otherwise must still not put it in the log.
    if (!secret.isEmpty())
        line.replace(secret, QStringLiteral("****"));
    // A line may carry a status between two @ signs: "@Copying@ files" sets the status "Copying"
    // and logs "Copying files". "@@text" empties the status, and a line with a single leading @ is
    // logged unchanged.
    const int second = line.startsWith(QLatin1Char('@')) ? line.indexOf(QLatin1Char('@'), 1) : -1;
    if (second > 0) {
        emit statusChanged(line.mid(1, second - 1));
        emit sendMessage(line.mid(1, second - 1) + line.mid(second + 1));
    } else {
        emit sendMessage(line);
    }
}

VexaSyncTask *VexaSyncSFTP::readDirectory(const QString &directory, const EntryHandler &handler)
{
    emit taskProgressChanged(-1);
    emit statusChanged(QStringLiteral("Reading directory"));
    if (!m_sftp)
        return nullptr;
    // Drops the file filter an earlier downloadFiles left on the client.
    m_sftp->setSyncMustMatch(QString());
    // Opening the directory waits for the device like reading it: both run in the task.
    auto *task = new VexaSyncTask(m_sftp->listDirectoryAsync(directory), this);
    task->setProperty("directory", directory);
    QObject::connect(task, &VexaSyncTask::successed, this, [handler](VexaSyncTask *t) {
        // The cast throws when the result holds another type, so it must name exactly what the
        // listing task stores.
        const auto listing = std::any_cast<std::shared_ptr<VexaSftpDir>>(t->kitTask()->resultObject());
        if (!listing)
            return;
        for (const VexaSftpDir::Entry &entry : listing->entries)
            handler(t, entry.fileName, entry.isDirectory);
    });
    QObject::connect(task, &VexaSyncTask::errored, this, [this, directory](VexaSyncTask *t) {
        // A task that never ran is reported by reportStartFailure, and a cancelled one is no error
        // to show.
        if (!t->kitTask() || !t->kitTask()->isFinished() || t->kitTask()->isCancelRequested())
            return;
        emit sendError(QStringLiteral("Failed to open remote directory \"%1\"").arg(directory), m_sftp.get());
        // Takes back the progress and status set when the listing was requested.
        emit taskProgressChanged(0);
        emit statusChanged(QString());
    });
    return task;
}

QString VexaSyncSFTP::resolveLink(const QString &path)
{
    // Empty without a session, which parseRuntimeList takes as no link.
    return m_sftp ? m_sftp->readLink(path) : QString();
}

void VexaSyncSFTP::percentDone(int percent, bool &)
{
    emit taskProgressChanged(percent);
}

void VexaSyncSFTP::progressInfo(const QString &name, const QString &value)
{
    if (name == QLatin1String("syncDownload.nonExist")) {
        // A failed size request counts as 0, so it cannot lower the sum.
        const qint64 size = m_sftp ? qMax<qint64>(0, m_sftp->fileSize64(value, true)) : 0;
        m_currentFileSize = size;
        m_sizeSum += size;
        emit taskProgressChanged(0);
        emit currentFileChanged(value);
    } else if (name == QLatin1String("RcvByteCount")) {
        const qint64 current = m_currentFileSize.load();
        // Keeps an empty file or one of unknown size from dividing by zero.
        if (current > 0) {
            const double received = value.toDouble();
            // The sum includes the current file, so the sum less its size is what came before it.
            // With files of 100 and 200 bytes and 150 received in total, the second stands at (150
            // + 200 - 300) / 200, or 25 percent.
            emit taskProgressChanged(
                static_cast<int>((received + static_cast<double>(current) - static_cast<double>(m_sizeSum.load())) /
                                 static_cast<double>(current) * 100.0));
        }
    } else if (name == QLatin1String("syncDownload.skipped")) {
        emit sendMessage(QStringLiteral("Skipped \"%1\": the name would lead outside the local folder").arg(value));
    }
}

void VexaSyncSFTP::taskCompleted(VexaKitTask &kitTask)
{
    // Reset before the base call, which lets the next task start on another thread; a later reset
    // could wipe the sizes that task has already recorded.
    m_currentFileSize = 0;
    m_sizeSum = 0;
    VexaSyncConnection::taskCompleted(kitTask);
}
