#include "stagecan/canusb_wrapper.h"

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>
#include <vector>

namespace stagecan {

namespace {

constexpr char bell = 0x07;
constexpr char carriageReturn = 0x0D;
constexpr size_t maxPendingLine = 4096;
// What the receive buffer may hold. A controller or bus that sends faster than the worker takes lines leaves the
// rest with the bridge, whose own buffer is bounded, instead of piling it up here.
constexpr size_t maxReceived = 2 * maxPendingLine;

} // namespace

CanUsbAdapter::CanUsbAdapter(std::unique_ptr<Bridge> bridge) : m_bridge(std::move(bridge)) {}

CanUsbAdapter::~CanUsbAdapter()
{
    close();
}

std::unique_ptr<CanUsbAdapter> CanUsbAdapter::open(std::unique_ptr<Bridge> bridge, std::optional<StageError> &error)
{
    if (!bridge) {
        error = StageError::ftdi(BridgeDeviceNotFound);
        return nullptr;
    }
    int status = bridge->open(0);
    if (status != BridgeOk) {
        bridge->close();
        error = StageError::ftdi(status);
        return nullptr;
    }
    status = bridge->setTimeouts(1, 1);
    if (status != BridgeOk) {
        bridge->close();
        error = StageError::ftdi(status);
        return nullptr;
    }
    return std::unique_ptr<CanUsbAdapter>(new CanUsbAdapter(std::move(bridge)));
}

std::optional<StageError> CanUsbAdapter::initialize()
{
    if (auto error = writeLine("C"))
        return error;
    for (int i = 0; i < 3; ++i) {
        if (auto error = writeLine(std::string()))
            return error;
    }
    // A failed version request shows as a missing version reply below.
    const bool asked = !writeLine("V");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Line reply;
    const bool read = asked && !readLine(reply);
    static const std::regex versionPattern("V\\d{4}");
    if (!read || !std::regex_search(reply.text, versionPattern))
        return StageError::operation("Version number request not replied");
    if (auto error = writeLine("S6"))
        return error;
    if (auto error = writeLine("O"))
        return error;
    return std::nullopt;
}

std::optional<StageError> CanUsbAdapter::writeLine(const std::string &text)
{
    std::string line = text;
    line += carriageReturn;
    const auto *bytes = reinterpret_cast<const uint8_t *>(line.data());
    size_t done = 0;
    while (done < line.size()) {
        uint32_t written = 0;
        const int status = m_bridge->write(bytes + done, uint32_t(line.size() - done), written);
        if (status != BridgeOk || written == 0)
            return StageError::disconnect("write");
        done += written;
    }
    return std::nullopt;
}

std::optional<StageError> CanUsbAdapter::readLine(Line &line)
{
    line = Line();
    uint32_t waiting = 0;
    int status = m_bridge->getStatus(waiting);
    if (status != BridgeOk)
        return StageError::ftdi(status);
    const uint32_t room = uint32_t(m_received.size() < maxReceived ? maxReceived - m_received.size() : 0);
    const uint32_t wanted = std::min(waiting, room);
    uint8_t bytes[maxReceived];
    uint32_t got = 0;
    status = m_bridge->read(bytes, wanted, got);
    if (status != BridgeOk)
        return StageError::disconnect("read");
    m_received.insert(m_received.end(), bytes, bytes + std::min(got, wanted));

    std::string taken;
    while (!m_received.empty()) {
        const char c = m_received.front();
        m_received.pop_front();
        taken += c;
        if (c == bell)
            continue;
        if (c == carriageReturn) {
            if (line.text.empty())
                continue;
            line.complete = true;
            return std::nullopt;
        }
        line.text += c;
    }
    // No carriage return yet: what was taken goes back, in order, to be read again with what follows. Adapter
    // lines are a few dozen characters; a run far longer without a carriage return is noise that would otherwise
    // pile up for good.
    if (taken.size() <= maxPendingLine)
        m_received.insert(m_received.begin(), taken.begin(), taken.end());
    return std::nullopt;
}

void CanUsbAdapter::close()
{
    if (m_bridge)
        m_bridge->close();
}

} // namespace stagecan
