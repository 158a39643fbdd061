#pragma once
// A loopback TCP proxy in front of a MySQL-protocol server, on a thread of its own so that it keeps its peers
// moving whatever the caller's thread does. It passes bytes both ways until told to go quiet (it then holds every
// connection open, takes new ones and passes nothing, as a host lost behind a switch or a hung proxy does) or to
// lose the next COMMIT: its request (the server never sees it) or the server's answer (the server committed, the
// client never hears so); either way both connections are then closed. In trickle mode it passes the server's
// bytes one a second (the client's go on as before), as a link that is all but lost does: no time-out of the
// client ever fires.

#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QVector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

class VexaTestProxy {
public:
    enum Mode { Pass, Quiet, LoseCommit, LoseCommitAnswer, Trickle };

    ~VexaTestProxy() { stop(); }

    // Listens on 127.0.0.1 with a free port and forwards to the server's port. False when no socket was had.
    bool start(int serverPort)
    {
        m_serverPort = serverPort;
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_listener < 0)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
            ::listen(m_listener, 16) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return false;
        m_port = ntohs(address.sin_port);
        m_clock.start();
        m_thread = std::thread([this]() { loop(); });
        return true;
    }

    void stop()
    {
        if (!m_thread.joinable())
            return;
        m_stop = true;
        m_thread.join();
        for (const Link &link : m_links) {
            ::close(link.client);
            ::close(link.server);
        }
        m_links.clear();
        ::close(m_listener);
    }

    int port() const { return m_port; }
    void setMode(Mode mode) { m_mode = mode; }
    // The milliseconds since the start at which each connection came and, once its client closed it, went.
    struct Visit {
        qint64 came = -1;
        qint64 went = -1;
    };
    QVector<Visit> visits() const
    {
        QMutexLocker lock(&m_mutex);
        return m_visits;
    }

private:
    struct Link {
        int client = -1;
        int server = -1;
        int visit = -1;
        QByteArray request; // the client's bytes not yet cut into packets
        QByteArray answer;  // the server's bytes not yet passed on (trickle mode, and after it)
        qint64 lastByte = 0;
        bool loseAnswer = false;
        bool closed = false;
    };

    static bool isCommit(const QByteArray &payload)
    {
        return payload == QByteArray("\x03"
                                     "COMMIT",
                                     7);
    }

    void accept()
    {
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            return;
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(quint16(m_serverPort));
        if (::connect(server, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
            ::close(client);
            ::close(server);
            return;
        }
        Link link;
        link.client = client;
        link.server = server;
        QMutexLocker lock(&m_mutex);
        link.visit = m_visits.size();
        m_visits.append({m_clock.elapsed(), -1});
        m_links.push_back(link);
    }

    // Passes the client's bytes packet by packet, so that a COMMIT can be told; false when the link must close.
    bool fromClient(Link &link, const QByteArray &bytes)
    {
        link.request += bytes;
        while (link.request.size() >= 4) {
            const int length = quint8(link.request[0]) | quint8(link.request[1]) << 8 | quint8(link.request[2]) << 16;
            if (link.request.size() < 4 + length)
                break;
            const QByteArray packet = link.request.left(4 + length);
            link.request.remove(0, 4 + length);
            if (isCommit(packet.mid(4))) {
                const Mode mode = Mode(m_mode.load());
                if (mode == LoseCommit) {
                    m_mode = Pass;
                    return false;
                }
                if (mode == LoseCommitAnswer) {
                    m_mode = Pass;
                    link.loseAnswer = true;
                }
            }
            if (::send(link.server, packet.constData(), size_t(packet.size()), MSG_NOSIGNAL) != packet.size())
                return false;
        }
        return true;
    }

    void close(Link &link)
    {
        ::close(link.client);
        ::close(link.server);
        link.closed = true;
        QMutexLocker lock(&m_mutex);
        m_visits[link.visit].went = m_clock.elapsed();
    }

    void loop()
    {
        char buffer[65536];
        while (!m_stop) {
            std::vector<pollfd> fds;
            fds.push_back({m_listener, POLLIN, 0});
            const bool quiet = m_mode == Quiet;
            for (const Link &link : m_links) {
                // While quiet nothing is read, but a client that gives up is seen (its end comes as POLLRDHUP).
                const short events = quiet ? short(POLLRDHUP) : short(POLLIN);
                fds.push_back({link.client, events, 0});
                fds.push_back({link.server, quiet ? short(0) : short(POLLIN), 0});
            }
            // A poll without events still lets the held answers go on, a byte at a time.
            if (::poll(fds.data(), nfds_t(fds.size()), 20) < 0)
                continue;
            const size_t polled = m_links.size();
            if (fds[0].revents & POLLIN)
                accept();
            for (size_t i = 0; i < polled; ++i) {
                Link &link = m_links[i];
                const short clientEvents = fds[1 + 2 * i].revents;
                const short serverEvents = fds[2 + 2 * i].revents;
                if (quiet) {
                    if (clientEvents & (POLLRDHUP | POLLHUP | POLLERR))
                        close(link);
                    continue;
                }
                if (clientEvents & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t n = ::recv(link.client, buffer, sizeof(buffer), 0);
                    if (n <= 0 || !fromClient(link, QByteArray(buffer, int(n)))) {
                        close(link);
                        continue;
                    }
                }
                if (serverEvents & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t n = ::recv(link.server, buffer, sizeof(buffer), 0);
                    if (n <= 0 || link.loseAnswer) {
                        close(link);
                        continue;
                    }
                    link.answer.append(buffer, int(n));
                }
                if (!link.answer.isEmpty()) {
                    const bool trickle = m_mode == Trickle;
                    if (trickle && m_clock.elapsed() - link.lastByte < 1000)
                        continue;
                    const int count = trickle ? 1 : link.answer.size();
                    if (::send(link.client, link.answer.constData(), size_t(count), MSG_NOSIGNAL) != count) {
                        close(link);
                        continue;
                    }
                    link.answer.remove(0, count);
                    link.lastByte = m_clock.elapsed();
                }
            }
            std::vector<Link> open;
            for (const Link &link : m_links)
                if (!link.closed)
                    open.push_back(link);
            m_links.swap(open);
        }
    }

    int m_serverPort = 0;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<int> m_mode{Pass};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<Link> m_links;
    mutable QMutex m_mutex;
    QVector<Visit> m_visits;
    QElapsedTimer m_clock;
};
