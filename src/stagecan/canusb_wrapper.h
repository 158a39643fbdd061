#pragma once
// The serial-line CAN adapter on its USB bridge: opens the bridge, prepares the adapter for the bus, writes
// command lines and reads reply lines from a receive buffer. One thread uses it at a time: the caller of
// stage_connect while it opens and prepares it, then the worker, which owns it until it closes it.

#include "stagecan/bridge.h"
#include "stagecan/errors.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace stagecan {

class CanUsbAdapter {
public:
    // One line as read: complete once its carriage return has arrived. An incomplete line stays in the receive
    // buffer and is read again, with what arrived meanwhile, by the next read.
    struct Line {
        std::string text;
        bool complete = false;
    };

    // Opens device 0 of the bridge with read and write time-outs of 1 ms. On failure returns nullptr and stores
    // the error; the bridge is closed then.
    static std::unique_ptr<CanUsbAdapter> open(std::unique_ptr<Bridge> bridge, std::optional<StageError> &error);

    ~CanUsbAdapter();
    CanUsbAdapter(const CanUsbAdapter &) = delete;
    CanUsbAdapter &operator=(const CanUsbAdapter &) = delete;

    // Closes a channel left open, asks for the version, sets 500 kbit/s and opens the CAN channel. Returns the
    // error, or nothing on success.
    std::optional<StageError> initialize();
    // Writes the text and a carriage return.
    std::optional<StageError> writeLine(const std::string &text);
    // Takes what the bridge holds into the receive buffer and returns the first line of it; the empty line when
    // nothing is there. Adapter error bells and empty lines never come out.
    std::optional<StageError> readLine(Line &line);
    void close();

private:
    explicit CanUsbAdapter(std::unique_ptr<Bridge> bridge);

    std::unique_ptr<Bridge> m_bridge;
    std::deque<char> m_received;
};

} // namespace stagecan
