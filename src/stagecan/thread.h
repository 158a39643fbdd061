#pragma once
// The worker thread that owns the adapter while the library is connected, and the message channel through which
// the C functions hand it SDO commands. Each cycle polls the ten status objects, forwards the queued commands,
// reads the replies and stores the values received in the raw status.

#include "stagecan/can_message.h"
#include "stagecan/errors.h"
#include "stagecan/stagecan.h"
#include "stagecan/stagestatus.h"

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace stagecan {

class CanUsbAdapter;

constexpr uint16_t sdoRequestCobId = 0x66E; // 0x600 + node 0x6E
constexpr uint16_t sdoReplyCobId = 0x5EE;   // 0x580 + node 0x6E
constexpr uint8_t sdoDownload4 = 0x23;
constexpr uint8_t sdoUploadRequest = 0x40;
constexpr uint8_t sdoUploadReply4 = 0x43;
constexpr uint8_t sdoDownloadAck = 0x60;

// An unbounded channel with one sending and one receiving end. Sending never blocks and fails only once the
// receiving end is gone; the receiver learns that the sender is gone only after it has taken everything queued.
class ChannelState;

class CommandSender {
public:
    explicit CommandSender(std::shared_ptr<ChannelState> state);
    ~CommandSender();
    CommandSender(const CommandSender &) = delete;
    CommandSender &operator=(const CommandSender &) = delete;
    // False when the receiving end is gone; the command is dropped then.
    bool send(const SdoCommand &command);

private:
    std::shared_ptr<ChannelState> m_state;
};

class CommandReceiver {
public:
    enum class Result { Command, Empty, Closed };
    explicit CommandReceiver(std::shared_ptr<ChannelState> state);
    ~CommandReceiver();
    CommandReceiver(const CommandReceiver &) = delete;
    CommandReceiver &operator=(const CommandReceiver &) = delete;
    // Takes the next command without waiting.
    Result tryReceive(SdoCommand &command);

private:
    std::shared_ptr<ChannelState> m_state;
};

std::pair<std::unique_ptr<CommandSender>, std::unique_ptr<CommandReceiver>> makeCommandChannel();

// The frame that carries a command: identifier 0x66E whatever the command's COB-ID, eight data bytes.
CanMessage sdoFrame(const SdoCommand &command);
// Reads an SDO command from a received frame; SdoParseError or SdoIgnored when it is not one.
std::optional<StageError> decodeSdoFrame(const CanMessage &frame, SdoCommand &command);
// Acts on one received "t" line: only a status reply for a polled object reaches store. Returns what went wrong,
// which the worker discards.
std::optional<StageError> processFrameLine(const std::string &line,
                                           const std::function<void(RawSlot, uint32_t)> &store);

// The ten upload requests of every cycle, in the order sent.
const std::array<SdoCommand, 10> &pollingTable();

// Sleeps the duration: a thread sleep for all but the last millisecond, then a spin to the end.
void preciseSleep(std::chrono::nanoseconds duration);

// Starts the worker detached; it owns the adapter and the receiving end from now on and ends by itself.
void startWorker(std::unique_ptr<CanUsbAdapter> adapter, std::unique_ptr<CommandReceiver> receiver);
// The number of workers still running (an earlier one may still be closing its adapter after a disconnect).
int runningWorkers();

} // namespace stagecan
