/*
 * Runs the bridge over a tty opened in raw, non-blocking mode. The descriptor is the main state:
 * -1 means closed, and the calls that need an open device then return BridgeInvalidHandle. Reads
 * never wait, and writes wait at most the write time-out for room. A call that could move no bytes
 * just now still returns BridgeOk with a count of 0, which keeps a quiet line apart from a failed
 * one.
 */
#include "stagecan/bridge.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace stagecan {

namespace {

// A serial device path: the kernel's tty of the USB bridge, or one end of a pseudo-terminal pair whose other end
// a simulated adapter holds.
class SerialDeviceBridge : public Bridge {
public:
    explicit SerialDeviceBridge(std::string path) : m_path(std::move(path)) {}
    ~SerialDeviceBridge() override { close(); }

    int open(int) override
    {
        close();
        // O_NOCTTY keeps the device from becoming the program's controlling terminal, and
        // O_NONBLOCK keeps the open itself from waiting for a carrier signal.
        m_fd = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            return errno == ENOENT ? BridgeDeviceNotFound : BridgeDeviceNotOpened;
        termios tio{};
        if (tcgetattr(m_fd, &tio) != 0) {
            close();
            return BridgeDeviceNotOpened;
        }
        // Bytes pass unchanged: no echo, no line editing, no translation of the carriage returns.
        cfmakeraw(&tio);
        // CLOCAL ignores the modem control lines, and CREAD turns the receiver on.
        tio.c_cflag |= CLOCAL | CREAD;
        cfsetispeed(&tio, B115200);
        cfsetospeed(&tio, B115200);
        if (tcsetattr(m_fd, TCSANOW, &tio) != 0) {
            close();
            return BridgeDeviceNotOpened;
        }
        return BridgeOk;
    }

    // The read time-out has no use here because reads return at once.
    int setTimeouts(uint32_t, uint32_t writeMs) override
    {
        if (m_fd < 0)
            return BridgeInvalidHandle;
        m_writeTimeoutMs = int(writeMs);
        return BridgeOk;
    }

    int getStatus(uint32_t &bytesWaiting) override
    {
        bytesWaiting = 0;
        if (m_fd < 0)
            return BridgeInvalidHandle;
        int waiting = 0;
        if (ioctl(m_fd, FIONREAD, &waiting) != 0)
            return BridgeIoError;
        // Checked only when nothing waits, so bytes that arrived before a hang-up can still be
        // read.
        if (waiting == 0) {
            // The other end went away: nothing waits and nothing will come.
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
                return BridgeIoError;
        }
        bytesWaiting = uint32_t(waiting);
        return BridgeOk;
    }

    int read(uint8_t *buffer, uint32_t count, uint32_t &bytesRead) override
    {
        bytesRead = 0;
        if (m_fd < 0)
            return BridgeInvalidHandle;
        // CanUsbAdapter::readLine asks for 0 bytes whenever nothing waits.
        if (count == 0)
            return BridgeOk;
        const ssize_t got = ::read(m_fd, buffer, count);
        // No data yet or an interrupting signal is no failure; bytesRead stays 0.
        if (got < 0)
            return errno == EAGAIN || errno == EINTR ? BridgeOk : BridgeIoError;
        bytesRead = uint32_t(got);
        return BridgeOk;
    }

    int write(const uint8_t *buffer, uint32_t count, uint32_t &bytesWritten) override
    {
        bytesWritten = 0;
        if (m_fd < 0)
            return BridgeInvalidHandle;
        pollfd p{m_fd, POLLOUT, 0};
        if (poll(&p, 1, m_writeTimeoutMs) < 0)
            return errno == EINTR ? BridgeOk : BridgeIoError;
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
            return BridgeIoError;
        // The time-out passed without room. CanUsbAdapter::writeLine takes the resulting count of
        // 0 as a disconnect.
        if (!(p.revents & POLLOUT))
            return BridgeOk;
        // A non-blocking write may accept only part of the bytes; bytesWritten tells the caller
        // where to go on.
        const ssize_t written = ::write(m_fd, buffer, count);
        if (written < 0)
            return errno == EAGAIN || errno == EINTR ? BridgeOk : BridgeIoError;
        bytesWritten = uint32_t(written);
        return BridgeOk;
    }

    void close() override
    {
        // Resetting the descriptor makes repeated calls harmless, which matters because open, its
        // failure paths and the destructor all call this.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    std::string m_path;
    int m_fd = -1;
    int m_writeTimeoutMs = 1;
};

} // namespace

std::unique_ptr<Bridge> makeSerialDeviceBridge(const std::string &path)
{
    return std::make_unique<SerialDeviceBridge>(path);
}

} // namespace stagecan
