#include "live/VexaPeerEnd.h"

#include <QByteArray>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <utility>

VexaPeerEnd::VexaPeerEnd(qintptr descriptor) : m_fd(descriptor >= 0 ? ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0) : -1)
{
}

VexaPeerEnd::~VexaPeerEnd()
{
    close();
}

VexaPeerEnd::VexaPeerEnd(VexaPeerEnd &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_state(std::exchange(other.m_state, State::Open)),
      m_sentEnd(std::exchange(other.m_sentEnd, false))
{
}

VexaPeerEnd &VexaPeerEnd::operator=(VexaPeerEnd &&other) noexcept
{
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_state = std::exchange(other.m_state, State::Open);
        m_sentEnd = std::exchange(other.m_sentEnd, false);
    }
    return *this;
}

VexaPeerEnd::State VexaPeerEnd::look()
{
    if (m_fd < 0 || m_state != State::Open)
        return m_state;
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return m_state;
    switch (info.tcpi_state) {
    case TCP_CLOSE_WAIT:
    case TCP_LAST_ACK:
    case TCP_CLOSING:
    case TCP_TIME_WAIT:
        m_state = State::Orderly;
        break;
    case TCP_CLOSE: {
        // A reset after the FIN leaves EPIPE behind rather than ECONNRESET. Once this side has sent its end, the
        // peer's FIN closes the connection too, and leaves nothing behind; a reset then leaves ECONNRESET, which
        // only this descriptor's reads take away.
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
            error = 0;
        m_state = error == EPIPE || (m_sentEnd && error == 0) ? State::Orderly : State::Reset;
        break;
    }
    default:
        break;
    }
    return m_state;
}

bool VexaPeerEnd::take(QByteArray &bytes, qint64 room)
{
    if (m_fd < 0)
        return false;
    char chunk[16384];
    for (;;) {
        // Past the room, one byte is peeked at to tell whether anything is left.
        const qint64 want = room > 0 ? std::min<qint64>(room, qint64(sizeof chunk)) : 1;
        const ssize_t n = ::recv(m_fd, chunk, size_t(want), room > 0 ? MSG_DONTWAIT : MSG_DONTWAIT | MSG_PEEK);
        if (n > 0 && room <= 0)
            return true;
        if (n <= 0) {
            if (n < 0 && errno == ECONNRESET && m_state == State::Open)
                m_state = State::Reset;
            // The peer's FIN: all it sent has been read.
            if (n == 0 && room > 0 && m_state == State::Open)
                m_state = State::Orderly;
            return false;
        }
        bytes.append(chunk, int(n));
        room -= n;
    }
}

qint64 VexaPeerEnd::held() const
{
    int bytes = 0;
    return m_fd >= 0 && ::ioctl(m_fd, FIONREAD, &bytes) == 0 ? bytes : 0;
}

void VexaPeerEnd::endSending()
{
    if (m_fd >= 0 && ::shutdown(m_fd, SHUT_WR) == 0)
        m_sentEnd = true;
}

void VexaPeerEnd::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
