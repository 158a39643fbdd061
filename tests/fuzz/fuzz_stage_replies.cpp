// What the linear stage's serial-line CAN adapter sends back, read as the stage library's worker reads it: the
// adapter splits the bytes into lines, status replies fill the raw status, which converts into the stage's
// status. A fake bridge hands the input over in pieces (the first byte gives their size), since lines arrive cut
// anywhere. A frame that parses must also come out of its own text form unchanged.

#include "FuzzSupport.h"

#include "stagecan/bridge.h"
#include "stagecan/can_message.h"
#include "stagecan/canusb_wrapper.h"
#include "stagecan/stagestatus.h"
#include "stagecan/thread.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace {

using namespace stagecan;

class ReplayBridge : public Bridge {
public:
    ReplayBridge(const uint8_t *data, size_t size, size_t piece) : m_data(data), m_size(size), m_piece(piece) {}
    int open(int) override { return BridgeOk; }
    int setTimeouts(uint32_t, uint32_t) override { return BridgeOk; }
    int getStatus(uint32_t &waiting) override
    {
        waiting = uint32_t(std::min(m_piece, m_size - m_pos));
        return BridgeOk;
    }
    int read(uint8_t *buffer, uint32_t count, uint32_t &got) override
    {
        got = uint32_t(std::min<size_t>(count, m_size - m_pos));
        if (got > 0)
            std::memcpy(buffer, m_data + m_pos, got);
        m_pos += got;
        return BridgeOk;
    }
    int write(const uint8_t *, uint32_t count, uint32_t &written) override
    {
        written = count;
        return BridgeOk;
    }
    void close() override {}
    bool drained() const { return m_pos >= m_size; }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_piece;
    size_t m_pos = 0;
};

void checkLine(const std::string &text)
{
    if (text.empty() || text[0] != 't')
        return;
    const auto frame = canMessageFromText(text);
    // Three hex digits can state identifiers beyond the eleven bits of a standard frame, which the text form does
    // not carry back; the stage's replies are never among them, and the worker ignores them.
    if (!frame || frame->data_len > 8 || frame->id > 0x7FF)
        return;
    const auto again = canMessageFromText(canMessageToText(*frame));
    if (!again || again->id != frame->id || again->data_len != frame->data_len || again->data != frame->data)
        fuzz::fail("a frame does not read back from its own text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    auto owned = std::make_unique<ReplayBridge>(data + 1, size - 1, size_t(data[0] % 64) + 1);
    ReplayBridge *bridge = owned.get();
    std::optional<StageError> error;
    std::unique_ptr<CanUsbAdapter> adapter = CanUsbAdapter::open(std::move(owned), error);
    if (!adapter)
        fuzz::fail("the adapter does not open on a working bridge");
    RawStatus raw{};
    // One cycle per piece, as the worker reads once per polling cycle; a few more drain what is left.
    for (int idle = 0; idle < 4;) {
        idle += bridge->drained() ? 1 : 0;
        for (;;) {
            CanUsbAdapter::Line line;
            if (adapter->readLine(line))
                fuzz::fail("reading from a working bridge failed");
            if (line.text.empty() || !line.complete)
                break;
            checkLine(line.text);
            (void)processFrameLine(line.text, [&raw](RawSlot slot, uint32_t value) { raw[slot] = value; });
        }
    }
    const StageStatus status = convertStatus(raw, true);
    if (status.state < 1 || status.state > 4)
        fuzz::fail("a connected stage has no state");
    return 0;
}
