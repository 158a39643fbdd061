/*
 * Speaks FTP through one reused libcurl handle. A request is described by a Transfer and run by
 * perform, which blocks while the callbacks deliver data to a byte array or file, record server
 * replies and pass on progress or a cancel. Listings go through a parser and a name filter before
 * they become XML or drive the recursive download. m_lock serialises the requests and guards the
 * session state; it is not recursive, so the task bodies call the locking methods without holding
 * it. connectOnly comes first, because it sets the directory that relative paths start from.
 */
#include "platform/netkit/VexaFtpClient.h"

#include "platform/VexaPlainName.h"
#include "platform/VexaSaveFile.h"
#include "platform/netkit/VexaKitProgress.h"
#include "platform/netkit/VexaKitSync.h"
#include "platform/netkit/VexaKitTask.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamWriter>

#include <curl/curl.h>

#include <mutex>

namespace {
// The root is depth 0 and the deepest directory listed is at depth 64, so a runaway tree ends
// there.
constexpr int maxDepth = 64;

// Guards m_lastReply of all clients. It is separate from m_lock because lastReply is also called
// while m_lock is held.
QMutex replyMutex;

// MLSD: "type=dir;size=0;modify=...; name".
bool parseMlsd(const QByteArray &body, QVector<VexaFtpClient::Entry> &entries)
{
    for (const QByteArray &rawLine : body.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).remove(QLatin1Char('\r'));
        if (line.isEmpty())
            continue;
        // The first blank ends the facts, so later blanks belong to the name: "type=file;size=42;
        // a b.txt" gives the name "a b.txt" and the size 42. A line without a blank means that the
        // body is no MLSD answer, and listDirectory then tries LIST.
        const int blank = line.indexOf(QLatin1Char(' '));
        if (blank < 0)
            return false;
        VexaFtpClient::Entry entry;
        entry.name = line.mid(blank + 1);
        QString type;
        for (const QString &fact : line.left(blank).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const int eq = fact.indexOf(QLatin1Char('='));
            const QString key = fact.left(eq).toLower();
            const QString value = fact.mid(eq + 1);
            if (key == QLatin1String("type"))
                type = value.toLower();
            else if (key == QLatin1String("size"))
                entry.size = value.toLongLong();
        }
        // The listed directory itself and its parent are dropped by type, since a server may name
        // them other than "." and "..".
        if (type == QLatin1String("cdir") || type == QLatin1String("pdir"))
            continue;
        entry.isDirectory = type == QLatin1String("dir");
        entries.push_back(entry);
    }
    return true;
}

// The listing goes on as XML, which cannot carry C0 controls other than tab, nor U+FFFE and U+FFFF: the writer
// drops them, and the name would arrive as that of another file.
bool xmlCarries(const QString &name)
{
    for (const QChar c : name) {
        const ushort u = c.unicode();
        if ((u < 0x20 && u != 0x09) || u == 0xFFFE || u == 0xFFFF)
            return false;
    }
    return true;
}

// LIST in the Unix "ls -l" form that servers without MLSD give.
void parseList(const QByteArray &body, QVector<VexaFtpClient::Entry> &entries)
{
    // For "-rw-r--r-- 1 ftp ftp 120 Jan 5 10:00 a b.txt" the captures are "-", "120" and "a
    // b.txt". Only one blank is eaten before the name, so leading blanks in a name survive.
    static const QRegularExpression row(
        QStringLiteral("^([-dlcbps])\\S*\\s+\\d+\\s+\\S+\\s+\\S+\\s+(\\d+)\\s+\\S+\\s+\\S+\\s+\\S+\\s(.+)$"));
    for (const QByteArray &rawLine : body.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).remove(QLatin1Char('\r'));
        const QRegularExpressionMatch m = row.match(line);
        // Rows of another form, such as "total 12", are passed over without an error.
        if (!m.hasMatch())
            continue;
        VexaFtpClient::Entry entry;
        entry.name = m.captured(3);
        if (m.captured(1) == QLatin1String("l"))
            entry.name = entry.name.section(QStringLiteral(" -> "), 0, 0);
        entry.isDirectory = m.captured(1) == QLatin1String("d");
        entry.size = m.captured(2).toLongLong();
        entries.push_back(entry);
    }
}
} // namespace

// One request and its outcome. The caller fills in the URL and at most one of body and file, and
// perform adds the progress and client pointers; the objects pointed to must live until perform
// returns.
struct VexaFtpClient::Transfer {
    QByteArray url;
    QByteArray customRequest;
    bool noBody = false;
    QByteArray *body = nullptr;
    QSaveFile *file = nullptr;
    VexaKitTask *task = nullptr;
    VexaKitProgress *progress = nullptr;
    const VexaFtpClient *client = nullptr;
    bool writeFailed = false;
    CURLcode result = CURLE_OK;
    long responseCode = 0;
};

VexaFtpClient::VexaFtpClient() = default;

VexaFtpClient::~VexaFtpClient()
{
    disconnect();
}

bool VexaFtpClient::ensureHandle()
{
    // The global set-up runs once per process, whichever thread comes first. The handle is made on
    // demand, so a client can be used again after disconnect.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (!m_curl)
        m_curl = curl_easy_init();
    return m_curl != nullptr;
}

QString VexaFtpClient::resolve(const QString &path) const
{
    if (path.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(path);
    // In "/pub/a" the path "../b" becomes "/pub/a/../b" and is cleaned to "/pub/b".
    const QString base = m_remoteDir.isEmpty() ? QStringLiteral("/") : m_remoteDir;
    return QDir::cleanPath(base + QLatin1Char('/') + path);
}

QByteArray VexaFtpClient::urlFor(const QString &path, bool directory) const
{
    QString host = m_host;
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    QByteArray url = "ftp://" + host.toUtf8() + ':' + QByteArray::number(m_port) + '/';
    // "%2F" makes the path absolute instead of relative to the login directory.
    url += "%2F";
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (int i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            url += '/';
        // Encoding piece by piece keeps the slashes as separators: "/pub/a b.txt" ends up as
        // "%2Fpub/a%20b.txt". It also keeps "#" and "?" in a name from being read as URL syntax.
        url += QUrl::toPercentEncoding(pieces.at(i));
    }
    // The closing slash makes libcurl treat the path as a directory to enter rather than a file to
    // fetch.
    if (directory && !url.endsWith('/'))
        url += '/';
    return url;
}

int VexaFtpClient::debugCallback(void *, int type, char *data, size_t size, void *self)
{
    // Runs inside curl_easy_perform while the request's caller holds m_lock, so a progress handler
    // that calls back into remoteDir or another method taking that lock would deadlock.
    auto *client = static_cast<VexaFtpClient *>(self);
    const QString text = QString::fromUtf8(data, static_cast<int>(size));
    if (type == CURLINFO_HEADER_OUT) {
        QString command = text.trimmed();
        if (command.startsWith(QLatin1String("PASS"), Qt::CaseInsensitive))
            command = QStringLiteral("PASS ****");
        if (client->m_progress)
            client->m_progress->progressInfo(QStringLiteral("FtpCmdSent"), command);
    } else if (type == CURLINFO_HEADER_IN) {
        // Only the closing line of a reply counts: "230-Welcome" has a hyphen after the code and
        // is passed over, while "230 Logged in" is kept.
        static const QRegularExpression finalLine(QStringLiteral("^\\d{3}( |$)"));
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            const QString trimmed = line.trimmed();
            if (finalLine.match(trimmed).hasMatch()) {
                QMutexLocker lock(&replyMutex);
                client->m_lastReply = trimmed;
            }
        }
    }
    return 0;
}

size_t VexaFtpClient::writeCallback(char *data, size_t size, size_t count, void *transferPointer)
{
    auto *transfer = static_cast<Transfer *>(transferPointer);
    const size_t bytes = size * count;
    // With neither body nor file, as in connectOnly and changeRemoteDir, data is dropped yet
    // reported as taken, because a smaller return value makes libcurl end the transfer with an
    // error.
    if (transfer->body) {
        transfer->body->append(data, static_cast<int>(bytes));
    } else if (transfer->file) {
        if (transfer->file->write(data, static_cast<qint64>(bytes)) != static_cast<qint64>(bytes)) {
            transfer->writeFailed = true;
            return 0;
        }
    }
    return bytes;
}

int VexaFtpClient::progressCallback(void *transferPointer, long long total, long long now, long long, long long)
{
    auto *transfer = static_cast<Transfer *>(transferPointer);
    // A cancelled task and a disconnect on another thread are both noticed here, and percentDone
    // can set abort through its reference. A non-zero return stops the transfer. At 50 of 200
    // bytes the handler sees 25; without a known total it is not called.
    bool abort = (transfer->task && transfer->task->isCancelRequested()) || transfer->client->m_closing.load();
    if (transfer->progress && total > 0)
        transfer->progress->percentDone(static_cast<int>(now * 100 / total), abort);
    return abort ? 1 : 0;
}

bool VexaFtpClient::perform(Transfer &transfer)
{
    if (!ensureHandle()) {
        setLastError(QStringLiteral("Connect"), QStringLiteral("Failed to set up libcurl"));
        return false;
    }
    CURL *curl = static_cast<CURL *>(m_curl);
    // Reset keeps the open control connection, so the login is reused.
    curl_easy_reset(curl);
    // The reset wiped the options, so they are set afresh for each request; a NOBODY or custom
    // command from an earlier one cannot carry over.
    transfer.progress = m_progress;
    transfer.client = this;
    const QByteArray user = m_user.toUtf8();
    const QByteArray password = m_password.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, transfer.url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(m_connectTimeout));
    // A server that stops answering, on the control connection or in the middle of a transfer, ends the
    // transfer with an error once it has been silent for the idle time-out.
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(m_idleTimeout));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_idleTimeout));
    // Keeps libcurl from using signals for its time-outs, which do not go together with requests
    // on pool threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    // Without verbose mode libcurl would not call the debug callback, and m_lastReply would stay
    // empty. NOPROGRESS below is likewise switched off because the cancel and disconnect checks
    // live in the progress callback.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &VexaFtpClient::debugCallback);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &VexaFtpClient::writeCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &VexaFtpClient::progressCallback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    if (transfer.noBody)
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    if (!transfer.customRequest.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, transfer.customRequest.constData());
    transfer.result = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.responseCode);
    return transfer.result == CURLE_OK && !transfer.writeFailed;
}

bool VexaFtpClient::connectOnly()
{
    QMutexLocker locker(&m_lock);
    clearLastError();
    m_connected = false;
    m_loggedIn = false;
    m_remoteDir.clear();
    Transfer transfer;
    transfer.noBody = true;
    // The login directory itself: its path, as the server names it, becomes the current directory.
    transfer.url = "ftp://" + (m_host.contains(QLatin1Char(':')) ? '[' + m_host.toUtf8() + ']' : m_host.toUtf8()) +
                   ':' + QByteArray::number(m_port) + '/';
    perform(transfer);
    switch (transfer.result) {
    case CURLE_OK:
    // Access is refused when the directory is entered, which comes after the login, so the session
    // counts as logged in.
    case CURLE_REMOTE_ACCESS_DENIED:
        m_connected = true;
        m_loggedIn = true;
        break;
    // The server was reached but refused the credentials: this method returns true and
    // loginAfterConnectOnly returns false.
    case CURLE_LOGIN_DENIED:
        m_connected = true;
        break;
    default:
        break;
    }
    if (m_loggedIn) {
        char *entry = nullptr;
        if (curl_easy_getinfo(static_cast<CURL *>(m_curl), CURLINFO_FTP_ENTRY_PATH, &entry) == CURLE_OK && entry)
            m_remoteDir = QDir::cleanPath(QString::fromUtf8(entry));
        if (!m_remoteDir.startsWith(QLatin1Char('/')))
            m_remoteDir = QStringLiteral("/");
    }
    if (!m_connected)
        setLastError(QStringLiteral("Connect"), QString::fromUtf8(curl_easy_strerror(transfer.result)), lastReply());
    else if (!m_loggedIn)
        setLastError(QStringLiteral("Login"), QString::fromUtf8(curl_easy_strerror(transfer.result)), lastReply());
    return m_connected;
}

bool VexaFtpClient::loginAfterConnectOnly()
{
    QMutexLocker locker(&m_lock);
    return m_connected && m_loggedIn;
}

bool VexaFtpClient::isConnected() const
{
    QMutexLocker locker(&m_lock);
    return m_connected && m_loggedIn;
}

void VexaFtpClient::disconnect()
{
    // A transfer under way holds the lock: it ends at its next progress call instead of waiting for the server.
    m_closing = true;
    QMutexLocker locker(&m_lock);
    // Cleared only once the lock is held: cleared earlier, a running transfer could miss it, and
    // left set, it would abort later requests.
    m_closing = false;
    if (m_curl) {
        curl_easy_cleanup(static_cast<CURL *>(m_curl));
        m_curl = nullptr;
    }
    m_connected = false;
    m_loggedIn = false;
}

bool VexaFtpClient::changeRemoteDir(const QString &directory)
{
    QMutexLocker locker(&m_lock);
    const QString target = resolve(directory);
    Transfer transfer;
    transfer.url = urlFor(target, true);
    // With no body wanted, the request only enters the directory, which is the check itself;
    // m_remoteDir keeps its old value when that fails.
    transfer.noBody = true;
    if (!perform(transfer)) {
        setLastError(QStringLiteral("ChangeRemoteDir"), QString::fromUtf8(curl_easy_strerror(transfer.result)),
                     lastReply(), target);
        return false;
    }
    m_remoteDir = target;
    return true;
}

QString VexaFtpClient::remoteDir() const
{
    QMutexLocker locker(&m_lock);
    return m_remoteDir;
}

QString VexaFtpClient::lastReply() const
{
    QMutexLocker lock(&replyMutex);
    return m_lastReply;
}

bool VexaFtpClient::listDirectory(const QString &directory, QVector<Entry> &entries, VexaKitTask *task)
{
    QMutexLocker locker(&m_lock);
    const QString target = resolve(directory);
    QByteArray body;
    Transfer mlsd;
    mlsd.url = urlFor(target, true);
    mlsd.customRequest = "MLSD";
    mlsd.body = &body;
    mlsd.task = task;
    QVector<Entry> kept;
    bool ok = perform(mlsd) && readListing(body, true, kept, m_progress);
    // LIST is tried when the server does not support MLSD (500, 501, 502, 504) or when the
    // transfer worked but its body did not parse. Another error, such as 550 for a missing
    // directory, is reported at once.
    if (!ok && (mlsd.responseCode == 500 || mlsd.responseCode == 501 || mlsd.responseCode == 502 ||
                mlsd.responseCode == 504 || mlsd.result == CURLE_OK)) {
        // Servers without MLSD answer LIST in the "ls -l" form.
        body.clear();
        kept.clear();
        Transfer list;
        list.url = mlsd.url;
        list.body = &body;
        list.task = task;
        ok = perform(list);
        if (ok)
            readListing(body, false, kept, m_progress);
        mlsd = list;
    }
    if (!ok) {
        setLastError(QStringLiteral("ListDirectory"), QString::fromUtf8(curl_easy_strerror(mlsd.result)), lastReply(),
                     target);
        return false;
    }
    entries = kept;
    return true;
}

bool VexaFtpClient::readListing(const QByteArray &body, bool mlsd, QVector<Entry> &entries, VexaKitProgress *progress)
{
    QVector<Entry> all;
    if (mlsd) {
        if (!parseMlsd(body, all))
            return false;
    } else {
        parseList(body, all);
    }
    entries.clear();
    for (const Entry &entry : all) {
        // These names become local paths in syncDirectory, so the ones that vexaIsPlainName
        // refuses or XML would alter are left out here. "." and ".." go silently, the others are
        // reported.
        if (entry.name != QLatin1String(".") && entry.name != QLatin1String("..") && vexaIsPlainName(entry.name) &&
            xmlCarries(entry.name))
            entries.push_back(entry);
        else if (entry.name != QLatin1String(".") && entry.name != QLatin1String("..") && progress)
            progress->progressInfo(QStringLiteral("syncDownload.skipped"), entry.name);
    }
    return true;
}

QString VexaFtpClient::xmlListing(const QVector<Entry> &entries)
{
    QString xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartElement(QStringLiteral("remoteDir"));
    for (const Entry &entry : entries) {
        if (entry.isDirectory) {
            writer.writeTextElement(QStringLiteral("dir"), entry.name);
        } else {
            writer.writeStartElement(QStringLiteral("file"));
            writer.writeTextElement(QStringLiteral("name"), entry.name);
            writer.writeTextElement(QStringLiteral("size"), QString::number(entry.size));
            writer.writeEndElement();
        }
    }
    writer.writeEndElement();
    return xml;
}

VexaKitTask *VexaFtpClient::getXmlDirListingAsync(const QString &pattern)
{
    return new VexaKitTask(
        [this, pattern](VexaKitTask &task) {
            // The current directory is read when the task runs, not when it is created. The lambda
            // holds this, so the client must outlive the task.
            if (pattern != QLatin1String("*.*") && pattern != QLatin1String("*")) {
                setLastError(QStringLiteral("GetXmlDirListing"), QStringLiteral("Unsupported pattern"), QString(),
                             pattern);
                return false;
            }
            QVector<Entry> entries;
            if (!listDirectory(remoteDir(), entries, &task))
                return false;
            task.setResultString(xmlListing(entries));
            return true;
        },
        m_progress);
}

QString VexaFtpClient::syncedFiles() const
{
    QMutexLocker locker(&m_lock);
    return m_synced.isEmpty() ? QString() : m_synced.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

VexaKitTask *VexaFtpClient::syncLocalTreeAsync(const QString &localRoot, int mode)
{
    return new VexaKitTask(
        [this, localRoot, mode](VexaKitTask &task) {
            {
                // The inner block releases m_lock before remoteDir takes it again. The list is
                // cleared even when the mode is then refused, so syncedFiles covers only the
                // latest run.
                QMutexLocker locker(&m_lock);
                m_synced.clear();
            }
            if (mode != 1) {
                setLastError(QStringLiteral("SyncLocalTree"), QStringLiteral("Only mode 1 is supported"));
                return false;
            }
            return syncDirectory(task, remoteDir(), localRoot, 0);
        },
        m_progress);
}

bool VexaFtpClient::syncDirectory(VexaKitTask &task, const QString &remoteDir, const QString &localDir, int depth)
{
    QVector<Entry> entries;
    // No lock is held across the tree, as listDirectory and downloadFile each take it, so other
    // calls can get in between files. A failure or cancel stops the entire run, but files already
    // fetched stay.
    if (!listDirectory(remoteDir, entries, &task))
        return false;
    if (m_createAllDirs)
        QDir().mkpath(localDir);
    for (const Entry &entry : entries) {
        if (task.isCancelRequested())
            return false;
        const QString remotePath = QDir::cleanPath(remoteDir + QLatin1Char('/') + entry.name);
        const QString localPath = QDir(localDir).filePath(entry.name);
        if (entry.isDirectory) {
            if (depth < maxDepth && vexaKitMatchesPatterns(entry.name, m_dirMatch) &&
                !syncDirectory(task, remotePath, localPath, depth + 1))
                return false;
            continue;
        }
        if (!vexaKitMatchesPatterns(entry.name, m_fileMatch))
            continue;
        const QFileInfo local(localPath);
        // Presence alone decides; size and date are not compared. The link test covers a dangling
        // link, for which exists() is false.
        if (local.exists() || local.isSymLink())
            continue;
        if (!downloadFile(task, remotePath, localPath))
            return false;
    }
    return true;
}

bool VexaFtpClient::downloadFile(VexaKitTask &task, const QString &remotePath, const QString &localPath)
{
    VexaSaveFile out(localPath);
    QString error;
    QString errorPath;
    if (!vexaKitOpenDownloadTarget(out, &error, &errorPath)) {
        setLastError(QStringLiteral("SyncLocalTree"), error, QString(), errorPath);
        return false;
    }
    QMutexLocker locker(&m_lock);
    Transfer transfer;
    transfer.url = urlFor(remotePath, false);
    transfer.file = &out;
    transfer.task = &task;
    if (!perform(transfer)) {
        // Read before cancelling, which replaces the file's reason with its own.
        const QString reason =
            transfer.writeFailed ? out.errorString() : QString::fromUtf8(curl_easy_strerror(transfer.result));
        out.cancelWriting();
        setLastError(QStringLiteral("SyncLocalTree"), reason, lastReply(), remotePath);
        return false;
    }
    // The content appears under localPath only with the commit. A broken transfer thus leaves no
    // partial file, which the next sync would take for complete and skip.
    if (!out.commit()) {
        setLastError(QStringLiteral("SyncLocalTree"), out.errorString(), QString(), localPath);
        return false;
    }
    m_synced << localPath;
    return true;
}
