/*
 * Works with files on a device over SFTP: attribute queries, directory listings, an upload and a
 * tree download. initializeSftp() has to succeed first; until then m_sftp is null and the queries
 * record a failure. The long jobs are returned as loaded tasks whose operations use this client
 * from a pool thread, so the client must outlive them. Queries and transfers hold an Exchange on
 * the client while they talk to the device and let go of it around progress calls. Outcomes are
 * kept through recordSuccess() and recordFailure().
 */
#include "platform/netkit/VexaSftpClient.h"

#include "platform/VexaPlainName.h"
#include "platform/VexaSaveFile.h"
#include "platform/netkit/VexaKitProgress.h"
#include "platform/netkit/VexaKitSync.h"
#include "platform/netkit/VexaKitTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <fcntl.h>

namespace {
// Bytes moved per read or write. The transfers take a new Exchange for each chunk and look for a
// cancel request between chunks, so a larger value makes both other callers and a cancel wait
// longer.
constexpr int chunkSize = 32768;
// Deep enough for any real device tree, shallow enough that a link loop the canonical paths miss still ends.
constexpr int maxDepth = 64;

// Codes without a text of their own keep their number, so 9 reads "Status 9".
QString statusText(int code)
{
    switch (code) {
    case SSH_FX_OK:
        return QStringLiteral("Success");
    case SSH_FX_EOF:
        return QStringLiteral("End of file");
    case SSH_FX_NO_SUCH_FILE:
        return QStringLiteral("No such file");
    case SSH_FX_PERMISSION_DENIED:
        return QStringLiteral("Permission denied");
    case SSH_FX_FAILURE:
        return QStringLiteral("Failure");
    case SSH_FX_BAD_MESSAGE:
        return QStringLiteral("Bad message");
    case SSH_FX_NO_CONNECTION:
        return QStringLiteral("No connection");
    case SSH_FX_CONNECTION_LOST:
        return QStringLiteral("Connection lost");
    case SSH_FX_OP_UNSUPPORTED:
        return QStringLiteral("Operation unsupported");
    case SSH_FX_FILE_ALREADY_EXISTS:
        return QStringLiteral("File already exists");
    default:
        return QStringLiteral("Status %1").arg(code);
    }
}

// Avoids a doubled slash at the root: "/" and "etc" give "/etc", "/a" and "b" give "/a/b".
QString joinRemote(const QString &dir, const QString &name)
{
    return dir.endsWith(QLatin1Char('/')) ? dir + name : dir + QLatin1Char('/') + name;
}
} // namespace

// What one tree download carries through its recursion. The task is borrowed for cancel checks,
// and received counts the bytes of all files of the run together, not of one file.
struct VexaSftpClient::SyncRun {
    VexaKitTask *task = nullptr;
    qint64 received = 0;
    QSet<QString> ancestors;
};

VexaSftpClient::VexaSftpClient() = default;

VexaSftpClient::~VexaSftpClient()
{
    // The base's destructor can no longer reach this class's part of the release.
    disconnect();
}

void VexaSftpClient::releaseSubsystems()
{
    // Open directories are closed first, because sftp_closedir still talks through the SFTP
    // session that sftp_free ends. With the map emptied and the pointer null, a second call finds
    // nothing to do.
    for (auto &entry : m_handles)
        sftp_closedir(entry.second);
    m_handles.clear();
    if (m_sftp) {
        sftp_free(m_sftp);
        m_sftp = nullptr;
    }
}

bool VexaSftpClient::initializeSftp()
{
    Exchange locker(*this);
    if (!session()) {
        setLastError(QStringLiteral("InitializeSftp"), QStringLiteral("Not connected"));
        return false;
    }
    // A repeated call starts afresh: the former SFTP session ends here, and the directory handles
    // given out under it are no longer known.
    releaseSubsystems();
    m_sftp = sftp_new(session());
    if (!m_sftp || sftp_init(m_sftp) != SSH_OK) {
        setLastError(QStringLiteral("InitializeSftp"), sessionError());
        if (m_sftp) {
            sftp_free(m_sftp);
            m_sftp = nullptr;
        }
        return false;
    }
    return true;
}

int VexaSftpClient::lastStatusCode() const
{
    Exchange locker(*this);
    return m_lastStatus;
}

// Has to run right after the failed call and under the same Exchange, since the next SFTP call
// replaces the error it reads. It copes with a null m_sftp, so callers can test for the session
// and the call in one condition.
void VexaSftpClient::recordFailure(const QString &method, const QString &path)
{
    const int code = m_sftp ? sftp_get_error(m_sftp) : SSH_FX_NO_CONNECTION;
    // A call can fail without the server having sent an error code, as with a short write. Such a
    // failure is stored as SSH_FX_FAILURE, so that a status of 0 keeps meaning success.
    m_lastStatus = code == SSH_FX_OK ? SSH_FX_FAILURE : code;
    const QString error = m_sftp ? sessionError() : QStringLiteral("SFTP is not initialised");
    setLastError(method, error, statusText(m_lastStatus), path);
}

void VexaSftpClient::recordSuccess()
{
    m_lastStatus = 0;
}

sftp_attributes_struct *VexaSftpClient::attributes(const QString &path, bool followLinks, const QString &method)
{
    if (!m_sftp) {
        recordFailure(method, path);
        return nullptr;
    }
    const QByteArray bytes = path.toUtf8();
    sftp_attributes found = followLinks ? sftp_stat(m_sftp, bytes.constData()) : sftp_lstat(m_sftp, bytes.constData());
    if (found)
        recordSuccess();
    else
        recordFailure(method, path);
    return found;
}

// Tells what stands at a path. With followLinks the target of a link is judged, so a dangling link
// is Absent; without it the link itself is reported as Symlink.
int VexaSftpClient::fileExists(const QString &path, bool followLinks)
{
    Exchange locker(*this);
    if (!m_sftp) {
        recordFailure(QStringLiteral("FileExists"), path);
        return Failed;
    }
    const QByteArray bytes = path.toUtf8();
    sftp_attributes attributes =
        followLinks ? sftp_stat(m_sftp, bytes.constData()) : sftp_lstat(m_sftp, bytes.constData());
    if (!attributes) {
        // A missing file is an answer and not an error, so the status is set to success; Failed is
        // left for the cases where nothing is known.
        if (sftp_get_error(m_sftp) == SSH_FX_NO_SUCH_FILE) {
            recordSuccess();
            return Absent;
        }
        recordFailure(QStringLiteral("FileExists"), path);
        return Failed;
    }
    recordSuccess();
    const int type = attributes->type;
    sftp_attributes_free(attributes);
    switch (type) {
    case SSH_FILEXFER_TYPE_REGULAR:
        return RegularFile;
    case SSH_FILEXFER_TYPE_DIRECTORY:
        return Directory;
    case SSH_FILEXFER_TYPE_SYMLINK:
        return Symlink;
    default:
        return Special;
    }
}

// fileExists() takes an Exchange of its own while this one is held, so an Exchange must be able to
// nest on one thread. Anything but a link gives an empty text, and for a missing path or another
// kind of file the status stays 0.
QString VexaSftpClient::readLink(const QString &path)
{
    Exchange locker(*this);
    if (fileExists(path, false) != Symlink)
        return QString();
    char *target = sftp_readlink(m_sftp, path.toUtf8().constData());
    if (!target) {
        recordFailure(QStringLiteral("ReadLink"), path);
        return QString();
    }
    recordSuccess();
    const QString text = QString::fromUtf8(target);
    // The text comes from the library and has to go back to it, after it has been copied into the
    // QString.
    ssh_string_free_char(target);
    return text;
}

qint64 VexaSftpClient::fileSize64(const QString &path, bool followLinks)
{
    Exchange locker(*this);
    if (!m_sftp) {
        recordFailure(QStringLiteral("GetFileSize"), path);
        return -1;
    }
    const QByteArray bytes = path.toUtf8();
    sftp_attributes attributes =
        followLinks ? sftp_stat(m_sftp, bytes.constData()) : sftp_lstat(m_sftp, bytes.constData());
    if (!attributes) {
        recordFailure(QStringLiteral("GetFileSize"), path);
        return -1;
    }
    recordSuccess();
    // The server may leave the size out, which also gives -1. lastStatusCode() tells the two
    // apart: it is 0 here and not 0 after a failed query.
    const qint64 size = (attributes->flags & SSH_FILEXFER_ATTR_SIZE) ? static_cast<qint64>(attributes->size) : -1;
    sftp_attributes_free(attributes);
    return size;
}

int VexaSftpClient::filePermissions(const QString &path, bool followLinks)
{
    Exchange locker(*this);
    if (!m_sftp) {
        recordFailure(QStringLiteral("GetFilePermissions"), path);
        return -1;
    }
    const QByteArray bytes = path.toUtf8();
    sftp_attributes attributes =
        followLinks ? sftp_stat(m_sftp, bytes.constData()) : sftp_lstat(m_sftp, bytes.constData());
    if (!attributes) {
        recordFailure(QStringLiteral("GetFilePermissions"), path);
        return -1;
    }
    recordSuccess();
    // The mode also carries the file type in its higher bits; the mask leaves the permission bits
    // with setuid, setgid and sticky. 0100644 becomes 0644, which is 420 in decimal.
    const int permissions = static_cast<int>(attributes->permissions & 07777);
    sftp_attributes_free(attributes);
    return permissions;
}

bool VexaSftpClient::setPermissions(const QString &path, int permissions)
{
    Exchange locker(*this);
    // The mask keeps a caller from passing file type bits on, so a value from a full mode can be
    // used as it is.
    if (!m_sftp || sftp_chmod(m_sftp, path.toUtf8().constData(), static_cast<mode_t>(permissions & 07777)) != 0) {
        recordFailure(QStringLiteral("SetPermissions"), path);
        return false;
    }
    recordSuccess();
    return true;
}

QString VexaSftpClient::openDir(const QString &path)
{
    Exchange locker(*this);
    sftp_dir dir = m_sftp ? sftp_opendir(m_sftp, path.toUtf8().constData()) : nullptr;
    if (!dir) {
        recordFailure(QStringLiteral("OpenDir"), path);
        return QString();
    }
    recordSuccess();
    // The number only goes up, also across initializeSftp(), so the text of a closed handle does
    // not come to name a later directory. The directory stays open until closeHandle() or
    // releaseSubsystems().
    const QString handle = QStringLiteral("dir%1").arg(m_nextHandle++);
    m_handles[handle] = dir;
    return handle;
}

bool VexaSftpClient::closeHandle(const QString &handle)
{
    Exchange locker(*this);
    auto it = m_handles.find(handle);
    // An unknown or already closed handle only gives false; neither the status nor the last error
    // changes.
    if (it == m_handles.end())
        return false;
    sftp_closedir(it->second);
    m_handles.erase(it);
    return true;
}

// Collects the rest of an open directory into the listing, one entry per Exchange, so that other
// calls get their turn during a long listing. A cancel returns false without recording an error.
bool VexaSftpClient::readEntries(VexaKitTask &task, const QString &handle, VexaSftpDir &listing)
{
    for (;;) {
        if (task.isCancelRequested())
            return false;
        Exchange locker(*this);
        // Looked up again for each entry, because the handle may have been closed by another
        // thread since the last Exchange ended.
        auto it = m_handles.find(handle);
        if (it == m_handles.end() || !m_sftp) {
            setLastError(QStringLiteral("ReadDir"), QStringLiteral("No such directory handle"));
            return false;
        }
        listing.openedPath = QString::fromUtf8(it->second->name);
        sftp_attributes attributes = sftp_readdir(m_sftp, it->second);
        if (!attributes) {
            // sftp_readdir returns null both at the end and on an error; only the end-of-directory
            // mark makes the listing complete.
            if (!sftp_dir_eof(it->second)) {
                recordFailure(QStringLiteral("ReadDir"), listing.openedPath);
                return false;
            }
            break;
        }
        const QString name = QString::fromUtf8(attributes->name);
        // The directory's own two entries and names that vexaIsPlainName refuses are left out
        // without a message.
        if (name != QLatin1String(".") && name != QLatin1String("..") && vexaIsPlainName(name)) {
            VexaSftpDir::Entry entry;
            entry.fileName = name;
            entry.isDirectory = attributes->type == SSH_FILEXFER_TYPE_DIRECTORY;
            entry.isSymlink = attributes->type == SSH_FILEXFER_TYPE_SYMLINK;
            if (attributes->flags & SSH_FILEXFER_ATTR_SIZE)
                entry.size = static_cast<qint64>(attributes->size);
            listing.entries.push_back(entry);
        }
        sftp_attributes_free(attributes);
    }
    // Leaving the loop ended its Exchange, so a new one guards the status.
    Exchange locker(*this);
    recordSuccess();
    return true;
}

// The caller receives a task that is loaded but not started, and owns it. The handle is not closed
// by the task; that stays with the caller and closeHandle().
VexaKitTask *VexaSftpClient::readDirAsync(const QString &handle)
{
    return new VexaKitTask(
        [this, handle](VexaKitTask &task) {
            auto listing = std::make_shared<VexaSftpDir>();
            if (!readEntries(task, handle, *listing))
                return false;
            // Stored as a shared_ptr to VexaSftpDir, and std::any_cast has to name exactly that
            // type to get it back.
            task.setResultObject(std::shared_ptr<VexaSftpDir>(listing));
            return true;
        },
        progress());
}

// Opens, reads and closes the directory within one task, so no handle is left to the caller, who
// owns the returned task.
VexaKitTask *VexaSftpClient::listDirectoryAsync(const QString &path)
{
    return new VexaKitTask(
        [this, path](VexaKitTask &task) {
            const QString handle = openDir(path);
            if (handle.isEmpty())
                return false;
            auto listing = std::make_shared<VexaSftpDir>();
            const bool read = readEntries(task, handle, *listing);
            // Closed before the result is looked at, so that a failed or canceled read does not
            // leave the directory open.
            closeHandle(handle);
            if (!read)
                return false;
            // A link is judged by what it leads to, from where the link stands.
            for (VexaSftpDir::Entry &entry : listing->entries) {
                if (task.isCancelRequested())
                    return false;
                if (entry.isSymlink && !entry.isDirectory)
                    entry.isDirectory = fileExists(joinRemote(listing->openedPath, entry.fileName), true) == Directory;
            }
            Exchange locker(*this);
            // A link whose target could not be queried has recorded a failure above. The listing
            // as a whole succeeded, so the status is set back.
            recordSuccess();
            task.setResultObject(std::shared_ptr<VexaSftpDir>(listing));
            return true;
        },
        progress());
}

// Replaces the remote file with the local one, chunk by chunk. The new file starts with access for
// its owner only, and addPermissions are the bits added once it is complete. The caller owns the
// returned task.
VexaKitTask *VexaSftpClient::uploadFileByNameAsync(const QString &remotePath, const QString &localPath,
                                                   int addPermissions)
{
    return new VexaKitTask(
        [this, remotePath, localPath, addPermissions](VexaKitTask &task) {
            QFile local(localPath);
            if (!local.open(QIODevice::ReadOnly)) {
                setLastError(QStringLiteral("UploadFileByName"), local.errorString(), QString(), localPath);
                return false;
            }
            const qint64 total = local.size();
            const QByteArray remote = remotePath.toUtf8();
            sftp_file file = nullptr;
            {
                Exchange locker(*this);
                if (!m_sftp) {
                    recordFailure(QStringLiteral("UploadFileByName"), remotePath);
                    return false;
                }
                // lstat and unlink act on the link itself, so when the remote path is a link, the
                // link is replaced and the file it leads to stays untouched.
                sftp_attributes old = sftp_lstat(m_sftp, remote.constData());
                if (old) {
                    sftp_attributes_free(old);
                    if (sftp_unlink(m_sftp, remote.constData()) != 0) {
                        recordFailure(QStringLiteral("UploadFileByName"), remotePath);
                        return false;
                    }
                }
                // O_EXCL makes the open fail if something has appeared at the path since the
                // unlink, instead of writing into it. Mode 0600 keeps other users out while the
                // content is incomplete.
                file = sftp_open(m_sftp, remote.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
                if (!file) {
                    recordFailure(QStringLiteral("UploadFileByName"), remotePath);
                    return false;
                }
            }
            qint64 sent = 0;
            bool ok = true;
            while (ok && !local.atEnd()) {
                const QByteArray chunk = local.read(chunkSize);
                if (chunk.isEmpty() && local.error() != QFileDevice::NoError) {
                    setLastError(QStringLiteral("UploadFileByName"), local.errorString(), QString(), localPath);
                    ok = false;
                    break;
                }
                Exchange locker(*this);
                // A short write counts as a failure, because the loop goes on with the next chunk
                // of the local file and would leave a gap.
                if (sftp_write(file, chunk.constData(), static_cast<size_t>(chunk.size())) != chunk.size()) {
                    recordFailure(QStringLiteral("UploadFileByName"), remotePath);
                    ok = false;
                    break;
                }
                // Let go before the progress call, which may take its time or call back into this
                // client.
                locker.unlock();
                sent += chunk.size();
                bool abort = task.isCancelRequested();
                // An empty file has a total of 0 and must not reach the division. With 131072
                // bytes in all, the first chunk of 32768 reports 25.
                if (progress() && total > 0)
                    progress()->percentDone(static_cast<int>(sent * 100 / total), abort);
                if (abort) {
                    // The request is passed on to the task, so that execute() records the false
                    // result as canceled and not as aborted.
                    task.cancel();
                    ok = false;
                }
            }
            Exchange locker(*this);
            // The remote file is closed after a failure too. Its own error counts only if all went
            // well before, so that the first cause stays on record.
            if (sftp_close(file) != SSH_OK && ok) {
                recordFailure(QStringLiteral("UploadFileByName"), remotePath);
                ok = false;
            }
            if (ok && addPermissions != 0) {
                // The bits are added as the device has the file now; a failure leaves it as it was written.
                if (sftp_attributes written = sftp_stat(m_sftp, remote.constData())) {
                    // The mode read back is widened, never narrowed: 0100600 with 0044 added is
                    // 0100644, and the mask leaves 0644.
                    sftp_chmod(m_sftp, remote.constData(),
                               static_cast<mode_t>((written->permissions | unsigned(addPermissions)) & 07777));
                    sftp_attributes_free(written);
                }
            }
            if (ok)
                recordSuccess();
            return ok;
        },
        progress());
}

QString VexaSftpClient::syncedFiles() const
{
    Exchange locker(*this);
    // Every path ends with a line break, the last one too, so two files give "a\nb\n"; an empty
    // text means that nothing was fetched.
    return m_synced.isEmpty() ? QString() : m_synced.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Fetches the files missing below localRoot. The caller owns the returned task, and syncedFiles()
// tells afterwards what was written, also when the run stopped halfway.
VexaKitTask *VexaSftpClient::syncTreeDownloadAsync(const QString &remoteRoot, const QString &localRoot, int mode,
                                                   bool recurse)
{
    return new VexaKitTask(
        [this, remoteRoot, localRoot, mode, recurse](VexaKitTask &task) {
            {
                Exchange locker(*this);
                // Cleared before the mode is checked, so a refused run does not show the files of
                // the one before.
                m_synced.clear();
            }
            if (mode != 1) {
                setLastError(QStringLiteral("SyncTreeDownload"), QStringLiteral("Only mode 1 is supported"));
                return false;
            }
            SyncRun run;
            run.task = &task;
            // Without recursion the root already starts at the limit of 64, so the depth test in
            // syncDirectory() passes over each subdirectory while the root's own files are still
            // fetched.
            const int depth = recurse ? 0 : maxDepth;
            if (!syncDirectory(run, remoteRoot, localRoot, depth))
                return false;
            Exchange locker(*this);
            // Links that were skipped may have left a failure in the status, which does not count
            // against the finished run.
            recordSuccess();
            return true;
        },
        progress());
}

// Reads one remote directory in full, then fetches its missing files and descends into its
// subdirectories. False ends the whole run, as each level passes it up; skipped entries do not
// count as failures.
bool VexaSftpClient::syncDirectory(SyncRun &run, const QString &remoteDir, const QString &localDir, int depth)
{
    QString key;
    struct Leave {
        SyncRun &run;
        const QString &key;
        ~Leave() { run.ancestors.remove(key); }
    } leave{run, key};
    // The listing is gathered and the remote directory closed before anything is fetched, so
    // however deep the recursion goes, it does not pile up open directories on the device.
    QVector<VexaSftpDir::Entry> entries;
    {
        Exchange locker(*this);
        if (!m_sftp) {
            recordFailure(QStringLiteral("SyncTreeDownload"), remoteDir);
            return false;
        }
        const QByteArray dirBytes = remoteDir.toUtf8();
        // A link back to a directory being synchronised would never end; links elsewhere are copied like
        // directories, as the device shows them.
        if (char *canonical = sftp_canonicalize_path(m_sftp, dirBytes.constData())) {
            key = QString::fromUtf8(canonical);
            ssh_string_free_char(canonical);
            if (run.ancestors.contains(key))
                return true;
            run.ancestors.insert(key);
        }
        sftp_dir dir = sftp_opendir(m_sftp, dirBytes.constData());
        if (!dir) {
            recordFailure(QStringLiteral("SyncTreeDownload"), remoteDir);
            return false;
        }
        while (sftp_attributes attributes = sftp_readdir(m_sftp, dir)) {
            locker.renew();
            const QString name = QString::fromUtf8(attributes->name);
            const int type = attributes->type;
            sftp_attributes_free(attributes);
            if (name == QLatin1String(".") || name == QLatin1String(".."))
                continue;
            if (!vexaIsPlainName(name)) {
                // Progress is told without the Exchange held, and it is taken again before the
                // next sftp_readdir.
                locker.unlock();
                if (progress())
                    progress()->progressInfo(QStringLiteral("syncDownload.skipped"), joinRemote(remoteDir, name));
                locker.relock();
                continue;
            }
            VexaSftpDir::Entry entry;
            entry.fileName = name;
            entry.isDirectory = type == SSH_FILEXFER_TYPE_DIRECTORY;
            entry.isSymlink = type == SSH_FILEXFER_TYPE_SYMLINK;
            entries.push_back(entry);
        }
        // Has to be asked before sftp_closedir frees the directory. A listing that broke off ends
        // the run, since files would otherwise be missed without notice.
        const bool complete = sftp_dir_eof(dir);
        sftp_closedir(dir);
        if (!complete) {
            recordFailure(QStringLiteral("SyncTreeDownload"), remoteDir);
            return false;
        }
    }
    // Makes a local folder for remote directories that have nothing to fetch as well. Otherwise a
    // folder comes into being only when the first file is written into it.
    if (m_createAllDirs)
        QDir().mkpath(localDir);

    // No Exchange of this level is held from here on: the queries, the downloads and the deeper
    // levels each take their own.
    for (VexaSftpDir::Entry &entry : entries) {
        if (run.task->isCancelRequested())
            return false;
        const QString remotePath = joinRemote(remoteDir, entry.fileName);
        const QString localPath = QDir(localDir).filePath(entry.fileName);
        if (entry.isSymlink) {
            // A query that fails is treated like a dangling link: the entry is skipped and the run
            // goes on.
            const int kind = fileExists(remotePath, true);
            if (kind != RegularFile && kind != Directory)
                continue; // dangling links and links to devices have nothing to copy
            entry.isDirectory = kind == Directory;
        }
        if (entry.isDirectory) {
            // Only the name of a subdirectory is matched, not its path, and the root is not
            // matched at all. A directory that is passed over takes everything below it along.
            if (depth >= maxDepth || !vexaKitMatchesPatterns(entry.fileName, m_dirMatch))
                continue;
            if (!syncDirectory(run, remotePath, localPath, depth + 1))
                return false;
            continue;
        }
        if (!vexaKitMatchesPatterns(entry.fileName, m_fileMatch))
            continue;
        const QFileInfo local(localPath);
        // exists() follows links and is false for a dangling one, so isSymLink() is asked too; a
        // local link is left alone wherever it leads. A file that is there is kept whatever its
        // size or age.
        if (local.exists() || local.isSymLink())
            continue;
        if (!downloadFile(run, remotePath, localPath))
            return false;
    }
    return true;
}

// Copies one remote file into a save file and puts it in place only when all of it has arrived.
// Returning before commit() leaves nothing at localPath.
bool VexaSftpClient::downloadFile(SyncRun &run, const QString &remotePath, const QString &localPath)
{
    if (progress())
        progress()->progressInfo(QStringLiteral("syncDownload.nonExist"), remotePath);
    VexaSaveFile out(localPath);
    QString error;
    QString errorPath;
    if (!vexaKitOpenDownloadTarget(out, &error, &errorPath)) {
        setLastError(QStringLiteral("SyncTreeDownload"), error, QString(), errorPath);
        return false;
    }
    sftp_file file = nullptr;
    {
        Exchange locker(*this);
        file = sftp_open(m_sftp, remotePath.toUtf8().constData(), O_RDONLY, 0);
        if (!file) {
            recordFailure(QStringLiteral("SyncTreeDownload"), remotePath);
            return false;
        }
    }
    // Left unfilled because only the n bytes a read delivered are used.
    QByteArray buffer(chunkSize, Qt::Uninitialized);
    bool ok = true;
    for (;;) {
        if (run.task->isCancelRequested()) {
            ok = false;
            break;
        }
        // Held for the read alone; writing to the local disk and telling progress happen without
        // it.
        Exchange locker(*this);
        const ssize_t n = sftp_read(file, buffer.data(), static_cast<size_t>(buffer.size()));
        if (n < 0) {
            recordFailure(QStringLiteral("SyncTreeDownload"), remotePath);
            ok = false;
            break;
        }
        locker.unlock();
        // A read of 0 bytes is the end of the file, and the only way out of the loop with ok still
        // true.
        if (n == 0)
            break;
        if (out.write(buffer.constData(), n) != n) {
            setLastError(QStringLiteral("SyncTreeDownload"), out.errorString(), QString(), localPath);
            ok = false;
            break;
        }
        // The count runs on across files: after a first file of 40000 bytes, the reports of the
        // second start above 40000.
        run.received += n;
        if (progress())
            progress()->progressInfo(QStringLiteral("RcvByteCount"), QString::number(run.received));
    }
    {
        // The remote file is closed on each way out of the loop, also after a cancel or a failed
        // local write.
        Exchange locker(*this);
        sftp_close(file);
    }
    if (!ok) {
        out.cancelWriting();
        return false;
    }
    // The rename happens here, and an error such as a full disk can still show up at this point,
    // so the file is not counted before it.
    if (!out.commit()) {
        setLastError(QStringLiteral("SyncTreeDownload"), out.errorString(), QString(), localPath);
        return false;
    }
    Exchange locker(*this);
    // Added only after the commit, so syncedFiles() lists complete files only.
    m_synced << localPath;
    return true;
}
