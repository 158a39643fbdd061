#pragma once
// The USB bridge under the serial-line CAN adapter, reduced to the calls the library makes: open the first
// device, set its time-outs, ask how many bytes wait, read, write, close. Every call but close returns a status,
// 0 when it went well. The program's bridge is the first FTDI device through libftdi1; a serial device path (the
// kernel's tty of the same bridge, or a pseudo-terminal standing in for the adapter) serves as well.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace stagecan {

enum BridgeStatus : int {
    BridgeOk = 0,
    BridgeInvalidHandle = 1,
    BridgeDeviceNotFound = 2,
    BridgeDeviceNotOpened = 3,
    BridgeIoError = 4,
    BridgeOtherError = 18,
};

class Bridge {
public:
    virtual ~Bridge() = default;

    virtual int open(int deviceIndex) = 0;
    virtual int setTimeouts(uint32_t readMs, uint32_t writeMs) = 0;
    // The number of received bytes waiting to be read.
    virtual int getStatus(uint32_t &bytesWaiting) = 0;
    virtual int read(uint8_t *buffer, uint32_t count, uint32_t &bytesRead) = 0;
    // May write fewer bytes than asked when the write time-out passes; the caller writes the rest.
    virtual int write(const uint8_t *buffer, uint32_t count, uint32_t &bytesWritten) = 0;
    virtual void close() = 0;
};

using BridgeFactory = std::function<std::unique_ptr<Bridge>()>;

std::unique_ptr<Bridge> makeFtdiBridge();
std::unique_ptr<Bridge> makeSerialDeviceBridge(const std::string &path);

// The bridge stage_connect opens: the one the factory set here makes, else a serial device when the environment
// variable VEXA_STAGECAN_DEVICE names one, else the first FTDI device. An empty factory restores that default.
void setBridgeFactory(BridgeFactory factory);
std::unique_ptr<Bridge> makeBridge();

} // namespace stagecan
