/*
 * Lists and downloads over FTP through one client, which serves direct requests and the background
 * task alike. connect builds the client, dials and logs in; downloadFiles and readDirectory then
 * enter the remote directory and wrap the kit's asynchronous call in a task for the caller to
 * queue. Progress callbacks become signals, and a finished listing is parsed from XML when the
 * task's success arrives. disconnect stops the running task before it releases the client.
 */
#include "deploy/VexaSyncFTP.h"

#include "deploy/VexaSyncTask.h"
#include "platform/netkit/VexaFtpClient.h"
#include "platform/netkit/VexaKitTask.h"

#include <QPair>
#include <QXmlStreamReader>

namespace {
constexpr int connectTimeoutSeconds = 5;
} // namespace

VexaSyncFTP::VexaSyncFTP(QObject *parent) : VexaSyncConnection(parent) {}

VexaSyncFTP::~VexaSyncFTP()
{
    // Must happen here: by the time the base destructor stops the task, m_ftp would already be
    // destroyed.
    disconnect();
}

bool VexaSyncFTP::connect(const QString &hostname, int port, const QString &username, const QString &password)
{
    disconnect();
    m_ftp.reset(new VexaFtpClient);
    m_ftp->setProgress(this);
    m_ftp->setHostname(hostname);
    m_ftp->setPort(port);
    m_ftp->setUsername(username);
    m_ftp->setPassword(decryptPassword(password));
    m_ftp->setConnectTimeout(connectTimeoutSeconds);
    m_ftp->setIdleTimeout(m_idleTimeout);
    emit sendMessage(QStringLiteral("FTP sends the password to \"%1:%2\" unencrypted; prefer SFTP where the device "
                                    "offers it")
                         .arg(hostname)
                         .arg(port));
    // Connecting and logging in are separate steps, so each failure gets its own message. The
    // client is kept after a failure because the signal hands out a pointer to it; the next
    // connect or disconnect releases it.
    if (!m_ftp->connectOnly()) {
        emit sendError(QStringLiteral("Failed to connect to \"%1:%2\"").arg(hostname).arg(port), m_ftp.get());
        return false;
    }
    if (!m_ftp->loginAfterConnectOnly()) {
        emit sendError(QStringLiteral("Failed to authenticate as user \"%1\"").arg(username), m_ftp.get());
        return false;
    }
    return true;
}

void VexaSyncFTP::disconnect()
{
    // The task's thread works with the client, so it has to end before the client is released.
    stopCurrentTask();
    if (m_ftp) {
        if (m_ftp->isConnected())
            m_ftp->disconnect();
        m_ftp.reset();
    }
}

bool VexaSyncFTP::isDirectory(const QString &)
{
    return false;
}

VexaKitObject *VexaSyncFTP::kitObject()
{
    return m_ftp.get();
}

int VexaSyncFTP::downloadedFileCount()
{
    if (!m_ftp)
        return 0;
    // Skipping empty parts keeps a final line feed from counting: "a\nb\n" gives 2.
    return m_ftp->syncedFiles().split(QLatin1Char('\n'), Qt::SkipEmptyParts).size();
}

int VexaSyncFTP::checkError()
{
    if (!m_ftp)
        return 0;
    bool ok = false;
    // Takes the word before the first space: "550 No such file" gives 550 and is an error, "226
    // Done" is not. A reply that does not begin with a number counts as no error.
    const int code = m_ftp->lastReply().section(QLatin1Char(' '), 0, 0).toInt(&ok);
    if (ok && code >= 400 && code <= 599) {
        emit sendError(QStringLiteral("FTP error"), m_ftp.get());
        return -1;
    }
    return 0;
}

bool VexaSyncFTP::changeDirectory(const QString &directory)
{
    if (m_ftp && m_ftp->changeRemoteDir(directory))
        return true;
    // Without a client the kit object sent along is null, so receivers must allow for that.
    emit sendError(QStringLiteral("Failed to change directory to \"%1\"").arg(directory), m_ftp.get());
    return false;
}

VexaSyncTask *VexaSyncFTP::downloadFiles(const QString &remote, const QString &local, const QString &directoryFilter,
                                         const QString &fileFilter)
{
    // The sync call below names only the local folder, so the remote one is entered first.
    changeDirectory(remote);
    VexaKitTask *kitTask = nullptr;
    if (m_ftp) {
        m_ftp->setSyncMustMatchDir(directoryFilter);
        m_ftp->setSyncMustMatch(fileFilter);
        m_ftp->setSyncCreateAllLocalDirs(false);
        kitTask = m_ftp->syncLocalTreeAsync(local, 1);
    }
    // A null kit task still gives a task: nextTask ends it with errored, and reportStartFailure
    // tells the user.
    return new VexaSyncTask(kitTask, this);
}

VexaSyncTask *VexaSyncFTP::uploadFile(const QString &, int)
{
    return nullptr;
}

QList<QPair<QString, bool>> VexaSyncFTP::parseListing(const QString &xml)
{
    QList<QPair<QString, bool>> entries;
    QXmlStreamReader reader(xml);
    // Text without a root element gives an empty list; an error further on ends the loops and
    // keeps the entries read so far.
    if (!reader.readNextStartElement())
        return entries;
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("dir")) {
            entries.append({reader.readElementText(QXmlStreamReader::IncludeChildElements), true});
            continue;
        }
        // Any element other than dir counts as a file, named by its name child; without that child
        // it is added with an empty name.
        QString name;
        while (reader.readNextStartElement()) {
            if (reader.name() == QLatin1String("name"))
                name = reader.readElementText(QXmlStreamReader::IncludeChildElements);
            else
                reader.skipCurrentElement();
        }
        entries.append({name, false});
    }
    return entries;
}

VexaSyncTask *VexaSyncFTP::readDirectory(const QString &directory, const EntryHandler &handler)
{
    emit taskProgressChanged(-1);
    emit statusChanged(QStringLiteral("Reading directory"));
    if (!m_ftp)
        return nullptr;
    changeDirectory(directory);
    // Drops the file filter an earlier downloadFiles left on the client.
    m_ftp->setSyncMustMatch(QString());
    auto *task = new VexaSyncTask(m_ftp->getXmlDirListingAsync(QStringLiteral("*.*")), this);
    // parseRuntimeList reads this property back as the root of the entries' paths.
    task->setProperty("directory", directory);
    QObject::connect(task, &VexaSyncTask::successed, this, [handler](VexaSyncTask *t) {
        for (const auto &entry : parseListing(t->kitTask()->resultString()))
            handler(t, entry.first, entry.second);
    });
    return task;
}

QString VexaSyncFTP::resolveLink(const QString &path)
{
    // The device is not asked; a path counts as its own target.
    return path;
}

void VexaSyncFTP::percentDone(int percent, bool &)
{
    emit taskProgressChanged(percent);
}

void VexaSyncFTP::progressInfo(const QString &name, const QString &value)
{
    // "RETR a.txt" plus its line end becomes "a.txt": five characters are cut off, then the white
    // space.
    if (name == QLatin1String("FtpCmdSent") && value.startsWith(QLatin1String("RETR ")))
        emit currentFileChanged(value.mid(5).trimmed());
    else if (name == QLatin1String("syncDownload.skipped"))
        emit sendMessage(QStringLiteral("Skipped \"%1\": the name would lead outside the local folder").arg(value));
}
