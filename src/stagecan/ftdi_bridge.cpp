#include "stagecan/bridge.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <vector>

namespace stagecan {

namespace {

// USB round trips cannot honour a time-out of one millisecond: a bulk transfer that times out may drop what it
// had received, so the time-outs never go below the chip's status period.
constexpr int usbTimeoutFloorMs = 16;

// libftdi has no count of waiting bytes; the status query reads what the chip has into a buffer of our own, and
// read hands it out from there.
class FtdiBridge : public Bridge {
public:
    ~FtdiBridge() override { close(); }

    int open(int deviceIndex) override
    {
        close();
        m_context = ftdi_new();
        if (!m_context)
            return BridgeOtherError;
        ftdi_device_list *devices = nullptr;
        // Vendor and product 0 search the bridge's default identifiers.
        if (ftdi_usb_find_all(m_context, &devices, 0, 0) < 0) {
            close();
            return BridgeOtherError;
        }
        ftdi_device_list *entry = devices;
        for (int i = 0; entry && i < deviceIndex; ++i)
            entry = entry->next;
        int status = BridgeOk;
        if (!entry || deviceIndex < 0)
            status = BridgeDeviceNotFound;
        else if (ftdi_usb_open_dev(m_context, entry->dev) < 0)
            status = BridgeDeviceNotOpened;
        ftdi_list_free(&devices);
        if (status != BridgeOk) {
            close();
            return status;
        }
        m_open = true;
        // The chip sends what it has at least once per latency period; the shortest keeps replies prompt.
        ftdi_set_latency_timer(m_context, 1);
        return BridgeOk;
    }

    int setTimeouts(uint32_t readMs, uint32_t writeMs) override
    {
        if (!m_open)
            return BridgeInvalidHandle;
        m_context->usb_read_timeout = std::max(int(readMs), usbTimeoutFloorMs);
        m_context->usb_write_timeout = std::max(int(writeMs), usbTimeoutFloorMs);
        return BridgeOk;
    }

    int getStatus(uint32_t &bytesWaiting) override
    {
        bytesWaiting = 0;
        if (!m_open)
            return BridgeInvalidHandle;
        unsigned char chunk[512];
        for (;;) {
            const int got = ftdi_read_data(m_context, chunk, int(sizeof chunk));
            if (got == LIBUSB_ERROR_TIMEOUT)
                break;
            if (got < 0)
                return BridgeIoError;
            m_received.insert(m_received.end(), chunk, chunk + got);
            if (got < int(sizeof chunk))
                break;
        }
        bytesWaiting = uint32_t(m_received.size());
        return BridgeOk;
    }

    int read(uint8_t *buffer, uint32_t count, uint32_t &bytesRead) override
    {
        bytesRead = 0;
        if (!m_open)
            return BridgeInvalidHandle;
        const size_t n = std::min<size_t>(count, m_received.size());
        std::copy_n(m_received.begin(), n, buffer);
        m_received.erase(m_received.begin(), m_received.begin() + long(n));
        bytesRead = uint32_t(n);
        return BridgeOk;
    }

    int write(const uint8_t *buffer, uint32_t count, uint32_t &bytesWritten) override
    {
        bytesWritten = 0;
        if (!m_open)
            return BridgeInvalidHandle;
        const int written = ftdi_write_data(m_context, buffer, int(count));
        if (written < 0)
            return BridgeIoError;
        bytesWritten = uint32_t(written);
        return BridgeOk;
    }

    void close() override
    {
        if (!m_context)
            return;
        if (m_open)
            ftdi_usb_close(m_context);
        ftdi_free(m_context);
        m_context = nullptr;
        m_open = false;
        m_received.clear();
    }

private:
    ftdi_context *m_context = nullptr;
    bool m_open = false;
    std::vector<uint8_t> m_received;
};

} // namespace

std::unique_ptr<Bridge> makeFtdiBridge()
{
    return std::make_unique<FtdiBridge>();
}

} // namespace stagecan
