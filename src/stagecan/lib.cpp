/*
 * Implements the C functions over one process-wide connection. stage_connect prepares the adapter,
 * hands it to a worker and keeps the sending end of the command channel; the move, stop and
 * initialize calls turn their arguments into SDO batches that go through that sender. Received
 * values come back the other way, through storeRawValue into the raw status that stage_status
 * converts. A failing call leaves its error in a single slot, where a later one overwrites it.
 */
#include "stagecan/lib.h"

#include "stagecan/bridge.h"
#include "stagecan/canusb_wrapper.h"
#include "stagecan/errors.h"
#include "stagecan/stagecan.h"
#include "stagecan/thread.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace stagecan {

namespace {

// Each global has its own lock. Lock order: raw status before connection, connection before last error.
struct Globals {
    std::mutex connectionLock;
    std::unique_ptr<CommandSender> connection; // connected exactly while held

    std::mutex rawLock;
    RawStatus raw{};

    std::mutex errorLock;
    std::optional<StageError> lastError;
};

// Never destroyed: a detached worker may still store values while the program exits.
Globals &globals()
{
    static auto *g = new Globals;
    return *g;
}

// Takes the error lock itself, so it may be called with the connection lock held but not with the
// error lock held.
void storeError(const StageError &error)
{
    std::lock_guard<std::mutex> guard(globals().errorLock);
    globals().lastError = error;
}

SdoCommand download(uint16_t index, uint8_t subindex, uint32_t value)
{
    return SdoCommand{value, sdoRequestCobId, index, sdoDownload4, subindex};
}

int32_t sendBatch(const std::vector<SdoCommand> &batch)
{
    // This takes the connection lock, so callers must not hold it already.
    return send_sdo_commands(batch.data(), batch.size());
}

} // namespace

void storeRawValue(RawSlot slot, uint32_t value)
{
    std::lock_guard<std::mutex> guard(globals().rawLock);
    globals().raw[slot] = value;
}

} // namespace stagecan

using namespace stagecan;

extern "C" {

int32_t send_sdo_commands(const SdoCommand *commands, size_t count)
{
    Globals &g = globals();
    std::lock_guard<std::mutex> guard(g.connectionLock);
    if (!g.connection) {
        storeError(StageError::operation("Thread not running"));
        return -1;
    }
    for (size_t i = 0; i < count; ++i) {
        // The lock is held for the whole batch, so batches from two threads never interleave. When
        // a send fails, the commands before it have already been handed over.
        if (!g.connection->send(commands[i])) {
            storeError(StageError::operation("Thread has stopped"));
            // Dropping the dead connection lets stage_connect succeed again without a
            // stage_disconnect first.
            g.connection.reset();
            return -1;
        }
    }
    return 0;
}

int32_t stage_connect(void)
{
    Globals &g = globals();
    std::lock_guard<std::mutex> guard(g.connectionLock);
    if (g.connection) {
        storeError(StageError::operation("Already Connected to the Stage"));
        return -1;
    }
    std::optional<StageError> error;
    // The connection lock stays held while the adapter is opened and prepared, so a second connect
    // cannot start meanwhile and stage_status waits until this one ends.
    auto adapter = CanUsbAdapter::open(makeBridge(), error);
    if (!adapter) {
        storeError(*error);
        return -1;
    }
    if (auto failed = adapter->initialize()) {
        adapter->close();
        storeError(*failed);
        return -1;
    }
    auto channel = makeCommandChannel();
    startWorker(std::move(adapter), std::move(channel.second));
    g.connection = std::move(channel.first);
    return 0;
}

int32_t stage_initialize(void)
{
    return sendBatch({
        download(0x3343, 0, 100),
        download(0x3341, 0, 100),
        download(0x3000, 0x11, 0x6434),
        download(0x3003, 0, 7),
        download(0x3004, 0, 1),
        download(0x37B0, 0, 1),
    });
}

int32_t stage_move(uint32_t position, uint32_t speed)
{
    if (position > 4000 || speed > 700 || speed < 10) {
        storeError(
            StageError::invalidInput("position:" + std::to_string(position) + ", speed:" + std::to_string(speed)));
        return -1;
    }
    // Position 4000 becomes target 3200; speed 700 is sent as 28000 below.
    const auto target = uint32_t(saturateToInt32(double(position) * 0.8));
    // The speed goes first: writing the target starts the move.
    return sendBatch({download(0x3300, 0, speed * 40), download(0x3790, 0, target)});
}

int32_t stage_stop(void)
{
    // Ends with 1 in object 0x3004, the value stage_initialize leaves there, so a later move needs
    // no new initialization.
    return sendBatch({download(0x3004, 0, 0), download(0x3004, 0, 1)});
}

StageStatus stage_status(void)
{
    Globals &g = globals();
    RawStatus raw;
    bool connected = false;
    {
        // Holding the raw lock while the connection is checked keeps a new value from slipping in
        // between the two. The conversion then works on the copy, outside both locks.
        std::lock_guard<std::mutex> rawGuard(g.rawLock);
        raw = g.raw;
        std::lock_guard<std::mutex> connectionGuard(g.connectionLock);
        connected = g.connection != nullptr;
    }
    return convertStatus(raw, connected);
}

void stage_disconnect(void)
{
    Globals &g = globals();
    std::lock_guard<std::mutex> guard(g.connectionLock);
    g.connection.reset();
}

int32_t stage_last_error_length(void)
{
    Globals &g = globals();
    std::lock_guard<std::mutex> guard(g.errorLock);
    if (!g.lastError)
        return 0;
    // Counts the terminating null, so 0 can only mean that no error is stored.
    return int32_t(g.lastError->displayText().size() + 1);
}

int32_t stage_last_error(char *buffer, int32_t size)
{
    if (!buffer)
        return -1;
    std::optional<StageError> error;
    {
        Globals &g = globals();
        std::lock_guard<std::mutex> guard(g.errorLock);
        // Taking the error empties the slot even if the buffer then proves too small, so ask
        // stage_last_error_length for the size first.
        error.swap(g.lastError);
    }
    if (size <= 0)
        return -1;
    if (!error)
        return 0;
    const std::string text = error->displayText();
    // The text needs one byte more than its length: ten characters fit a size of 11, not 10.
    if (text.size() >= size_t(size))
        return -1;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return int32_t(text.size());
}

} // extern "C"
