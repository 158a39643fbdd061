/*
 * Runs an SSH connection through libssh: it connects, checks the host key, logs in and carries
 * commands over numbered channels whose output is buffered until taken. Calls that talk to a
 * connected device hold an Exchange, which takes the session's recursive lock and arms the
 * watchdog thread; calls that only look at buffered state take the lock alone. A command goes
 * through connect, an authenticate call, openSessionChannelAsync, sendReqExec, reading to the end,
 * takeReceivedBytes and channelRelease, in that order. Channels and subsystems live inside the
 * libssh session, so freeSession ends them before the session itself.
 */
#include "platform/netkit/VexaSshSession.h"

#include "platform/netkit/VexaKitTask.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

#include <libssh/libssh.h>

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {
// How long one wait for command output lasts before the abort flag is looked at again.
constexpr int readSliceMs = 100;
} // namespace

// One thread per connection that closes the socket when an exchange has waited past its deadline. Closing the
// socket (not the descriptor) from this thread leaves libssh's state alone: its waiting call sees the end of
// the connection and returns an error.
struct VexaSshSession::Watchdog {
    // Guards the fields below except fired. It is separate from m_lock, which the waiting exchange
    // holds all the while.
    std::mutex mutex;
    std::condition_variable wake;
    // Exchanges nest because m_lock is recursive; only the step from 0 to 1 sets the socket and
    // the deadline, and only the step back to 0 ends the watch.
    int depth = 0;
    int socket = -1;
    std::chrono::milliseconds timeout{60000};
    // Means something only while depth is above 0; time_point::max() marks an exchange whose time
    // has already run out.
    std::chrono::steady_clock::time_point deadline;
    bool stop = false;
    // Atomic because deviceStopped reads it without the mutex.
    std::atomic<bool> fired{false};
    // Last, so that everything it reads is set up before it starts.
    std::thread thread;

    Watchdog() : thread([this] { run(); }) {}
    ~Watchdog()
    {
        {
            // Set under the mutex: otherwise the change and its notify could fall between run's
            // test of stop and its wait, and join would never return.
            std::lock_guard<std::mutex> guard(mutex);
            stop = true;
        }
        wake.notify_all();
        thread.join();
    }

    void run()
    {
        std::unique_lock<std::mutex> guard(mutex);
        while (!stop) {
            // With no exchange there is no deadline, so the thread sleeps until beginExchange or
            // the destructor wakes it.
            if (depth == 0) {
                wake.wait(guard);
                continue;
            }
            wake.wait_until(guard, deadline);
            // Everything is tested again after the wait, because the wake may be spurious, the
            // exchange may have ended, or renewExchange may have moved the deadline meanwhile.
            if (!stop && depth > 0 && std::chrono::steady_clock::now() >= deadline) {
                cut();
                // Keeps the loop from cutting the same exchange again and tells renewExchange that
                // it is too late to extend it.
                deadline = std::chrono::steady_clock::time_point::max();
            }
        }
    }

    // Under mutex.
    void cut()
    {
        // Marked first: the waiting call reads the mark as soon as the socket is closed.
        if (socket >= 0) {
            fired = true;
            ::shutdown(socket, SHUT_RDWR);
        }
    }
};

VexaSshSession::VexaSshSession() : m_watchdog(std::make_unique<Watchdog>()) {}

// Runs while m_watchdog still exists, which disconnect needs. A derived class's part is already
// destroyed here, so the releaseSubsystems reached is the empty one of this class; a derived class
// has to release its own subsystems in its own destructor.
VexaSshSession::~VexaSshSession()
{
    disconnect();
}

QString VexaSshSession::sessionError() const
{
    // Tested first, since after a cut libssh only knows that the connection ended, not why. A
    // time-out of 1500 ms is shown as 1.5 s.
    if (deviceStopped())
        return QStringLiteral("The device did not answer within %1 s; the connection was closed")
            .arg(m_operationTimeoutMs / 1000.0);
    if (!m_session)
        return QStringLiteral("Not connected");
    return QString::fromUtf8(ssh_get_error(m_session));
}

bool VexaSshSession::deviceStopped() const
{
    return m_watchdog->fired.load();
}

void VexaSshSession::abortExchanges()
{
    // Takes the watchdog's mutex and not m_lock: the exchange to be ended holds m_lock, so waiting
    // for that would mean waiting for the very call this should interrupt.
    std::lock_guard<std::mutex> guard(m_watchdog->mutex);
    if (m_watchdog->depth > 0)
        m_watchdog->cut();
}

void VexaSshSession::beginExchange() const
{
    // Under m_lock: the session and its socket stay as they are while the exchange lasts.
    const int socket = m_session && ssh_is_connected(m_session) ? ssh_get_fd(m_session) : -1;
    {
        std::lock_guard<std::mutex> guard(m_watchdog->mutex);
        // A nested exchange keeps the outer one's deadline, so an operation made of several locked
        // calls still gets one time-out in all.
        if (m_watchdog->depth++ == 0) {
            m_watchdog->socket = socket;
            m_watchdog->timeout = std::chrono::milliseconds(m_operationTimeoutMs);
            m_watchdog->deadline = std::chrono::steady_clock::now() + m_watchdog->timeout;
        }
    }
    m_watchdog->wake.notify_all();
}

void VexaSshSession::endExchange() const
{
    {
        std::lock_guard<std::mutex> guard(m_watchdog->mutex);
        if (--m_watchdog->depth == 0)
            m_watchdog->socket = -1;
    }
    m_watchdog->wake.notify_all();
}

void VexaSshSession::renewExchange() const
{
    // No notify is needed. With a 60 s time-out renewed after 50 s, the watchdog still wakes at 60
    // s, finds the deadline now at 110 s and goes back to waiting.
    std::lock_guard<std::mutex> guard(m_watchdog->mutex);
    if (m_watchdog->depth > 0 && m_watchdog->deadline != std::chrono::steady_clock::time_point::max())
        m_watchdog->deadline = std::chrono::steady_clock::now() + m_watchdog->timeout;
}

// The locker member is initialised before the body runs, so beginExchange reads the session under
// the lock.
VexaSshSession::Exchange::Exchange(const VexaSshSession &session) : m_session(session), m_locker(&session.m_lock)
{
    m_session.beginExchange();
}

VexaSshSession::Exchange::~Exchange()
{
    // The watch ends before the locker member releases the lock. The other way round, a thread
    // taking the lock next could raise depth from 1 to 2 and inherit this exchange's old deadline.
    if (m_watched)
        m_session.endExchange();
}

void VexaSshSession::Exchange::unlock()
{
    if (m_watched)
        m_session.endExchange();
    m_watched = false;
    m_locker.unlock();
}

void VexaSshSession::Exchange::relock()
{
    // The lock comes first, as beginExchange needs it. When this is the outermost exchange, a
    // whole new time-out starts.
    m_locker.relock();
    m_session.beginExchange();
    m_watched = true;
}

void VexaSshSession::Exchange::renew()
{
    m_session.renewExchange();
}

bool VexaSshSession::connect(const QString &host, int port)
{
    // The lock alone, without a watch: there is no socket yet, and the connect time-out given to
    // libssh limits the wait. The lock is held throughout, also while the acceptor is deciding.
    QMutexLocker locker(&m_lock);
    clearLastError();
    // Drops an earlier connection with its channels. m_nextChannel runs on, so an old channel
    // number is not found later instead of meeting a new channel.
    freeSession();
    m_hostKeyRejected = false;
    m_session = ssh_new();
    if (!m_session) {
        setLastError(QStringLiteral("Connect"), QStringLiteral("Out of memory"));
        return false;
    }
    const QByteArray hostBytes = host.toUtf8();
    // ssh_options_set reads through an untyped pointer, so each variable must have exactly the
    // type its option expects: unsigned int for the port, long for the time-outs.
    const unsigned int portValue = static_cast<unsigned int>(port);
    const long timeoutUsec = static_cast<long>(m_connectTimeoutMs) * 1000L;
    const int noConfig = 0;
    // The user's and the system's ssh_config must not redirect the program's connection.
    ssh_options_set(m_session, SSH_OPTIONS_PROCESS_CONFIG, &noConfig);
    ssh_options_set(m_session, SSH_OPTIONS_HOST, hostBytes.constData());
    ssh_options_set(m_session, SSH_OPTIONS_PORT, &portValue);
    ssh_options_set(m_session, SSH_OPTIONS_TIMEOUT_USEC, &timeoutUsec);
    // Without a file set, libssh uses its own default known-hosts path.
    if (!m_knownHostsFile.isEmpty()) {
        const QByteArray file = QFile::encodeName(m_knownHostsFile);
        ssh_options_set(m_session, SSH_OPTIONS_KNOWNHOSTS, file.constData());
    }
    if (ssh_connect(m_session) != SSH_OK) {
        // The error text is read before freeSession, after which there is no session left to ask.
        setLastError(QStringLiteral("Connect"), sessionError());
        freeSession();
        return false;
    }
    // Runs before any login, and a refusal frees the session, so the authenticate calls then stop
    // at "Not connected" and no password reaches a device whose key was refused.
    if (!verifyHostKey(host, port)) {
        m_hostKeyRejected = true;
        freeSession();
        return false;
    }
    // Whole seconds, rounded up and at least 1: 60000 ms gives 60, 1500 ms gives 2, and 0 gives 1.
    const long operationTimeout = qMax(1L, static_cast<long>((m_operationTimeoutMs + 999) / 1000));
    ssh_options_set(m_session, SSH_OPTIONS_TIMEOUT, &operationTimeout);
    // The mark belongs to the former connection; left set, it would make sessionError report a
    // time-out for each later failure.
    m_watchdog->fired = false;
    return true;
}

// Collects the key's type and fingerprint first, because both the refusal messages and the
// acceptor show them. Called by connect with m_lock held and the session connected.
bool VexaSshSession::verifyHostKey(const QString &host, int port)
{
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(m_session, &key) != SSH_OK) {
        setLastError(QStringLiteral("Connect"), QStringLiteral("The device sent no host key: %1").arg(sessionError()));
        return false;
    }
    unsigned char *hash = nullptr;
    size_t hashLength = 0;
    VexaHostKeyInfo info;
    info.host = host;
    info.port = port;
    info.knownHostsFile = m_knownHostsFile;
    info.keyType = QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(key)));
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLength) == 0) {
        // The text, the hash and the key are libssh's allocations, each released with its own
        // function once copied into info.
        char *text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLength);
        info.fingerprint = QString::fromLatin1(text);
        ssh_string_free_char(text);
        ssh_clean_pubkey_hash(&hash);
    }
    ssh_key_free(key);

    const QString where = QStringLiteral("%1:%2").arg(host).arg(port);
    switch (ssh_session_is_known_server(m_session)) {
    case SSH_KNOWN_HOSTS_OK:
        return true;
    // OTHER means that a key of a different type is on record for this host. It is refused like a
    // changed key, without asking, or a new key type would pass where a new key does not.
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
        setLastError(QStringLiteral("Connect"),
                     QStringLiteral("The host key of %1 has changed (%2 %3): the device may have been replaced, or "
                                    "someone may be intercepting the connection. The connection was refused; "
                                    "remove the old key from \"%4\" only when the new one is known to be right")
                         .arg(where, info.keyType, info.fingerprint, m_knownHostsFile));
        return false;
    // No known-hosts file yet, or no entry for this host: the acceptor decides.
    case SSH_KNOWN_HOSTS_NOT_FOUND:
    case SSH_KNOWN_HOSTS_UNKNOWN:
        break;
    case SSH_KNOWN_HOSTS_ERROR:
    default:
        setLastError(QStringLiteral("Connect"), QStringLiteral("Failed to check the host key of %1 against \"%2\": %3")
                                                    .arg(where, m_knownHostsFile, sessionError()));
        return false;
    }
    // The empty acceptor is tested first, since calling an empty std::function throws. The
    // acceptor runs under m_lock, so it must not wait for another thread that is using this
    // session.
    if (!m_acceptor || !m_acceptor(info)) {
        setLastError(
            QStringLiteral("Connect"),
            QStringLiteral("The host key of %1 (%2 %3) was not accepted").arg(where, info.keyType, info.fingerprint));
        return false;
    }
    if (!m_knownHostsFile.isEmpty())
        QDir().mkpath(QFileInfo(m_knownHostsFile).absolutePath());
    if (ssh_session_update_known_hosts(m_session) != SSH_OK) {
        // The user trusted the key for this connection; failing to remember it only means being asked again.
        setLastError(
            QStringLiteral("Connect"),
            QStringLiteral("Failed to remember the host key in \"%1\": %2").arg(m_knownHostsFile, sessionError()));
    }
    // Also reached when saving failed, so a successful connect can leave a last error behind; the
    // return value is what counts.
    return true;
}

bool VexaSshSession::authenticatePassword(const QString &user, const QString &password)
{
    // One Exchange spans both methods and all rounds, so the operation time-out applies to the
    // login as a whole.
    Exchange locker(*this);
    if (!m_session) {
        setLastError(QStringLiteral("AuthenticatePw"), QStringLiteral("Not connected"));
        return false;
    }
    const QByteArray userBytes = user.toUtf8();
    const QByteArray passwordBytes = password.toUtf8();
    // The null user name in the calls below makes libssh take the name from this option.
    ssh_options_set(m_session, SSH_OPTIONS_USER, userBytes.constData());
    // Only full success ends here; a partial one, where the device wants a further method, goes on
    // to keyboard-interactive.
    if (ssh_userauth_password(m_session, nullptr, passwordBytes.constData()) == SSH_AUTH_SUCCESS)
        return true;
    // Devices that let PAM ask offer only keyboard-interactive; its single question is the password.
    int rc = ssh_userauth_kbdint(m_session, nullptr, nullptr);
    // SSH_AUTH_INFO means the device has questions waiting. A round may hold none, and is then
    // simply continued; the limit of 4 stops a device that keeps asking.
    for (int round = 0; rc == SSH_AUTH_INFO && round < 4; ++round) {
        const int prompts = ssh_userauth_kbdint_getnprompts(m_session);
        for (int i = 0; i < prompts; ++i) {
            char echo = 0;
            ssh_userauth_kbdint_getprompt(m_session, static_cast<unsigned int>(i), &echo);
            // A question whose answer would be shown on screen is not asking for a password, so it
            // gets an empty answer.
            ssh_userauth_kbdint_setanswer(m_session, static_cast<unsigned int>(i),
                                          echo ? "" : passwordBytes.constData());
        }
        rc = ssh_userauth_kbdint(m_session, nullptr, nullptr);
    }
    if (rc == SSH_AUTH_SUCCESS)
        return true;
    setLastError(QStringLiteral("AuthenticatePw"),
                 QStringLiteral("The device refused the password: %1").arg(sessionError()));
    return false;
}

bool VexaSshSession::authenticatePublicKey(const QString &user, const QString &keyFile)
{
    Exchange locker(*this);
    if (!m_session) {
        setLastError(QStringLiteral("AuthenticatePk"), QStringLiteral("Not connected"));
        return false;
    }
    ssh_key key = nullptr;
    // Neither a passphrase nor a callback to ask for one is given, so an encrypted key fails here
    // before anything is sent to the device.
    if (ssh_pki_import_privkey_file(QFile::encodeName(keyFile).constData(), nullptr, nullptr, nullptr, &key) !=
        SSH_OK) {
        setLastError(QStringLiteral("AuthenticatePk"), QStringLiteral("Failed to read the private key"), QString(),
                     keyFile);
        return false;
    }
    const QByteArray userBytes = user.toUtf8();
    ssh_options_set(m_session, SSH_OPTIONS_USER, userBytes.constData());
    const int rc = ssh_userauth_publickey(m_session, nullptr, key);
    // Freed before the result is looked at, so that both ways out are covered.
    ssh_key_free(key);
    if (rc == SSH_AUTH_SUCCESS)
        return true;
    setLastError(QStringLiteral("AuthenticatePk"),
                 QStringLiteral("The device refused the key: %1").arg(sessionError()));
    return false;
}

bool VexaSshSession::isConnected() const
{
    QMutexLocker locker(&m_lock);
    return m_session && ssh_is_connected(m_session);
}

void VexaSshSession::disconnect()
{
    // Watched, because closing channels and the connection sends messages to the device.
    Exchange locker(*this);
    freeSession();
}

// The caller holds m_lock. Calling it with nothing open does no harm, which connect relies on for
// its first use and its failure paths.
void VexaSshSession::freeSession()
{
    for (auto &entry : m_channels) {
        if (entry.second.channel) {
            ssh_channel_close(entry.second.channel);
            ssh_channel_free(entry.second.channel);
        }
    }
    m_channels.clear();
    // After the channels and before ssh_free, because what a derived class opened on the session
    // must not outlive it.
    releaseSubsystems();
    if (m_session) {
        if (ssh_is_connected(m_session))
            ssh_disconnect(m_session);
        ssh_free(m_session);
        m_session = nullptr;
    }
}

VexaKitTask *VexaSshSession::openSessionChannelAsync()
{
    // The function keeps this pointer, so the session object must outlive the task's run.
    return new VexaKitTask(
        [this](VexaKitTask &task) {
            Exchange locker(*this);
            if (!m_session) {
                setLastError(QStringLiteral("OpenSessionChannel"), QStringLiteral("Not connected"));
                return false;
            }
            ssh_channel channel = ssh_channel_new(m_session);
            if (!channel || ssh_channel_open_session(channel) != SSH_OK) {
                setLastError(QStringLiteral("OpenSessionChannel"), sessionError());
                if (channel)
                    ssh_channel_free(channel);
                return false;
            }
            // Counts up from 1 for the object's whole life; a number is not reused after a release
            // or a reconnect.
            const int number = m_nextChannel++;
            m_channels[number].channel = channel;
            task.setResultInt(number);
            return true;
        },
        m_progress);
}

bool VexaSshSession::sendReqExec(int channel, const QString &command)
{
    Exchange locker(*this);
    auto it = m_channels.find(channel);
    if (it == m_channels.end()) {
        setLastError(QStringLiteral("SendReqExec"), QStringLiteral("No such channel"));
        return false;
    }
    // Returns once the device has answered the request, not when the command ends; output and exit
    // status are fetched afterwards.
    if (ssh_channel_request_exec(it->second.channel, command.toUtf8().constData()) != SSH_OK) {
        setLastError(QStringLiteral("SendReqExec"), sessionError());
        return false;
    }
    return true;
}

bool VexaSshSession::channelSendString(int channel, const QByteArray &text)
{
    Exchange locker(*this);
    auto it = m_channels.find(channel);
    if (it == m_channels.end()) {
        setLastError(QStringLiteral("ChannelSendString"), QStringLiteral("No such channel"));
        return false;
    }
    int sent = 0;
    // A write may take only part of the text: if 4 of 10 bytes go out, the next one starts at byte
    // 4 with 6 left. Empty text sends nothing and succeeds.
    while (sent < text.size()) {
        const int n =
            ssh_channel_write(it->second.channel, text.constData() + sent, static_cast<uint32_t>(text.size() - sent));
        if (n == SSH_ERROR) {
            // The text may be a password: the report names the failure only.
            setLastError(QStringLiteral("ChannelSendString"), sessionError());
            return false;
        }
        sent += n;
    }
    return true;
}

int VexaSshSession::channelRead(int channel, const std::atomic<bool> *abort)
{
    char buffer[16384];
    for (;;) {
        if (abort && abort->load()) {
            setLastError(QStringLiteral("ChannelRead"), QStringLiteral("Canceled"));
            return -1;
        }
        // Taken anew for each slice, so other threads get the lock in between and a command silent
        // for minutes does not use up the operation time-out.
        Exchange locker(*this);
        // Looked up again each time, as another thread may have released the channel while the
        // lock was free.
        auto it = m_channels.find(channel);
        if (it == m_channels.end()) {
            setLastError(QStringLiteral("ChannelRead"), QStringLiteral("No such channel"));
            return -1;
        }
        ssh_channel ch = it->second.channel;
        int n = ssh_channel_read_timeout(ch, buffer, sizeof buffer, 0, readSliceMs);
        // Nothing on standard output: standard error is read without a second wait. Both go into
        // the same buffer, in the order they are read here.
        if (n == 0)
            n = ssh_channel_read_nonblocking(ch, buffer, sizeof buffer, 1);
        if (n == SSH_ERROR) {
            setLastError(QStringLiteral("ChannelRead"), sessionError());
            return -1;
        }
        if (n > 0) {
            it->second.received.append(buffer, n);
            return n;
        }
        // Tested after both reads, so that output arriving together with the end is kept first.
        // Mere silence starts the next slice; 0 is returned for the end alone.
        if (ssh_channel_is_eof(ch) || ssh_channel_is_closed(ch))
            return 0;
    }
}

int VexaSshSession::channelReceiveToClose(int channel, const std::atomic<bool> *abort)
{
    int total = 0;
    for (;;) {
        // Reads of 300, 200 and 0 bytes return 500. After a failure the bytes already received
        // stay in the channel's buffer and can still be taken.
        const int n = channelRead(channel, abort);
        if (n < 0)
            return -1;
        if (n == 0)
            return total;
        total += n;
    }
}

QByteArray VexaSshSession::takeReceivedBytes(int channel)
{
    QMutexLocker locker(&m_lock);
    auto it = m_channels.find(channel);
    if (it == m_channels.end())
        return QByteArray();
    QByteArray bytes;
    // The swap leaves the channel's buffer empty, so each byte is handed over once. Take the bytes
    // before channelRelease, which discards them.
    bytes.swap(it->second.received);
    return bytes;
}

int VexaSshSession::receivedNumBytes(int channel) const
{
    QMutexLocker locker(&m_lock);
    auto it = m_channels.find(channel);
    return it == m_channels.end() ? 0 : it->second.received.size();
}

bool VexaSshSession::channelReceivedExitStatus(int channel)
{
    // May wait for the device, as channelExitStatus asks libssh on its first call.
    return channelExitStatus(channel) != -1;
}

int VexaSshSession::channelExitStatus(int channel)
{
    Exchange locker(*this);
    auto it = m_channels.find(channel);
    if (it == m_channels.end())
        return -1;
    // The first answer is kept, a -1 for "no status" included, so ask after the output has been
    // read to its end.
    if (!it->second.exitStatusRead) {
        it->second.exitStatus = ssh_channel_get_exit_status(it->second.channel);
        it->second.exitStatusRead = true;
    }
    return it->second.exitStatus;
}

// An unknown number is ignored, so releasing twice is harmless. Untaken output and the exit status
// go with the entry.
void VexaSshSession::channelRelease(int channel)
{
    Exchange locker(*this);
    auto it = m_channels.find(channel);
    if (it == m_channels.end())
        return;
    if (it->second.channel) {
        ssh_channel_close(it->second.channel);
        ssh_channel_free(it->second.channel);
    }
    m_channels.erase(it);
}
