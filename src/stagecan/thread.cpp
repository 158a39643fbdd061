/*
 * Carries SDO commands from the callers' threads to the adapter and the controller's replies back
 * into the raw status. A mutex-guarded queue, shared by a sender and a receiver object, is the way
 * in; the worker drains it in each cycle between sending the polls and reading the replies.
 * Received lines pass through processFrameLine, which parses, decodes and filters them before a
 * value reaches the store callback. Destroying the sender is the signal to stop, and destroying
 * the receiver makes later sends fail.
 */
#include "stagecan/thread.h"

#include "stagecan/canusb_wrapper.h"
#include "stagecan/lib.h"

#include <atomic>
#include <thread>

namespace stagecan {

// The part both channel ends share. Each end holds a shared_ptr to it, so it lives until the later
// of the two is gone, and the queue and both flags are touched only under lock.
class ChannelState {
public:
    std::mutex lock;
    std::deque<SdoCommand> queue;
    bool senderAlive = true;
    bool receiverAlive = true;
};

CommandSender::CommandSender(std::shared_ptr<ChannelState> state) : m_state(std::move(state)) {}

CommandSender::~CommandSender()
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->senderAlive = false;
}

bool CommandSender::send(const SdoCommand &command)
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    if (!m_state->receiverAlive)
        return false;
    m_state->queue.push_back(command);
    return true;
}

CommandReceiver::CommandReceiver(std::shared_ptr<ChannelState> state) : m_state(std::move(state)) {}

CommandReceiver::~CommandReceiver()
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->receiverAlive = false;
    // Commands still waiting are dropped, as nothing can take them any more.
    m_state->queue.clear();
}

CommandReceiver::Result CommandReceiver::tryReceive(SdoCommand &command)
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    if (!m_state->queue.empty()) {
        command = m_state->queue.front();
        m_state->queue.pop_front();
        return Result::Command;
    }
    return m_state->senderAlive ? Result::Empty : Result::Closed;
}

std::pair<std::unique_ptr<CommandSender>, std::unique_ptr<CommandReceiver>> makeCommandChannel()
{
    auto state = std::make_shared<ChannelState>();
    return {std::make_unique<CommandSender>(state), std::make_unique<CommandReceiver>(state)};
}

CanMessage sdoFrame(const SdoCommand &command)
{
    CanMessage frame;
    frame.id = sdoRequestCobId;
    frame.data_len = 8;
    frame.data[0] = command.command;
    frame.data[1] = uint8_t(command.index & 0xFF);
    frame.data[2] = uint8_t(command.index >> 8);
    frame.data[3] = command.subindex;
    // Little-endian: the value 0x12345678 becomes the bytes 78 56 34 12 in data[4] to data[7].
    for (int i = 0; i < 4; ++i)
        frame.data[4 + i] = uint8_t(command.value >> (8 * i));
    return frame;
}

std::optional<StageError> decodeSdoFrame(const CanMessage &frame, SdoCommand &command)
{
    if (frame.data_len != 8)
        return StageError::sdoParse("Data length is not 8", frame);
    if (frame.id != sdoRequestCobId && frame.id != sdoReplyCobId)
        return StageError::sdoIgnored("Not an SDO of the stage's node");
    const uint8_t specifier = frame.data[0];
    if (specifier != sdoDownload4 && specifier != sdoUploadRequest && specifier != sdoUploadReply4 &&
        specifier != sdoDownloadAck)
        return StageError::sdoIgnored("Unsupported command specifier");
    command.command = specifier;
    command.cob_id = uint16_t(frame.id);
    // Low byte first: 0x72 in data[1] and 0x37 in data[2] give the index 0x3772.
    command.index = uint16_t(frame.data[1] | frame.data[2] << 8);
    command.subindex = frame.data[3];
    command.value = uint32_t(frame.data[4]) | uint32_t(frame.data[5]) << 8 | uint32_t(frame.data[6]) << 16 |
                    uint32_t(frame.data[7]) << 24;
    return std::nullopt;
}

std::optional<StageError> processFrameLine(const std::string &line, const std::function<void(RawSlot, uint32_t)> &store)
{
    // Set in advance for a line that does not parse; canMessageFromText gets its address and can
    // replace it.
    StageError error = StageError::canParse(line);
    const auto frame = canMessageFromText(line, &error);
    if (!frame)
        return error;
    SdoCommand command{};
    if (auto failed = decodeSdoFrame(*frame, command))
        return failed;
    // Acknowledgements (0x60) and frames under the request identifier end here, so that only an
    // upload reply can change a status value.
    if (command.cob_id != sdoReplyCobId || command.command != sdoUploadReply4)
        return StageError::sdoIgnored("Not a status reply");
    const auto slot = rawSlotFor(command.index, command.subindex);
    if (!slot) {
        // An unknown subindex of 0x302F is passed over without an error, unlike an object that is
        // not polled at all.
        if (command.index == 0x302F)
            return std::nullopt;
        return StageError::sdoIgnored("Object not polled");
    }
    store(*slot, command.value);
    return std::nullopt;
}

const std::array<SdoCommand, 10> &pollingTable()
{
    // The fields are value, COB-ID, index, specifier and subindex. The COB-ID given here does not
    // reach the bus, because sdoFrame puts the request identifier into every frame.
    static const std::array<SdoCommand, 10> table = {{
        {0, sdoReplyCobId, 0x3120, sdoUploadRequest, 0},
        {0, sdoReplyCobId, 0x3100, sdoUploadRequest, 0},
        {0, sdoReplyCobId, 0x3772, sdoUploadRequest, 0},
        {0, sdoReplyCobId, 0x3763, sdoUploadRequest, 0},
        {0, sdoReplyCobId, 0x3001, sdoUploadRequest, 0},
        {0, sdoReplyCobId, 0x37B1, sdoUploadRequest, 0},
        {0, sdoReplyCobId, 0x3362, sdoUploadRequest, 0},
        {0, sdoReplyCobId, 0x3002, sdoUploadRequest, 0},
        {0, sdoReplyCobId, 0x302F, sdoUploadRequest, 2},
        {0, sdoReplyCobId, 0x302F, sdoUploadRequest, 1},
    }};
    return table;
}

void preciseSleep(std::chrono::nanoseconds duration)
{
    // The thread sleep may overshoot by about the timer's accuracy; the last stretch is spun instead.
    constexpr auto accuracy = std::chrono::milliseconds(1);
    const auto start = std::chrono::steady_clock::now();
    if (duration > accuracy)
        std::this_thread::sleep_for(duration - accuracy);
    // Covers what the sleep left over, or the whole duration when it is 1 ms or less. A duration
    // of zero or below ends at once.
    while (std::chrono::steady_clock::now() - start < duration)
        std::this_thread::yield();
}

namespace {

std::atomic<int> workersRunning{0};

constexpr auto cyclePeriod = std::chrono::milliseconds(10);
// Follows every poll and command written, so the ten polls alone make a cycle last at least 50 ms,
// and each queued command adds another 5 ms.
constexpr auto framePause = std::chrono::milliseconds(5);
constexpr auto closePause = std::chrono::milliseconds(30);

void writeFrame(CanUsbAdapter &adapter, const SdoCommand &command)
{
    // A lost frame is not retried: polls come again next cycle and the stage class repeats moves that do not
    // start.
    (void)adapter.writeLine(canMessageToText(sdoFrame(command)));
}

enum class ReadOutcome { Done, Failed };

// Lines one read phase takes at most: a cycle's polls, commands and their acknowledgements with the traffic of a
// busy bus are far fewer. A flood beyond it waits for the next cycle, so the worker still gets to its command phase
// and sees a disconnect.
constexpr int maxLinesPerRead = 1024;

// Takes lines until no complete one is left. Only a failed read gives Failed, which ends the
// worker; a frame that does not parse or is not a status reply is dropped and reading goes on.
ReadOutcome readReplies(CanUsbAdapter &adapter)
{
    for (int taken = 0; taken < maxLinesPerRead; ++taken) {
        CanUsbAdapter::Line line;
        if (adapter.readLine(line))
            return ReadOutcome::Failed;
        // A line without its carriage return yet waits in the buffer for the next cycle, so that an adapter that
        // never completes it cannot hold the cycle here.
        if (line.text.empty() || !line.complete)
            return ReadOutcome::Done;
        const char first = line.text[0];
        if (first == 't') {
            (void)processFrameLine(line.text, storeRawValue);
            continue;
        }
        // These lines carry no status and are skipped. A line with a different first character
        // ends the phase, and what follows it is left for the next cycle.
        if (first == 'V' || first == 'Z' || first == 'z')
            continue;
        return ReadOutcome::Done;
    }
    return ReadOutcome::Done;
}

// The worker's whole life: poll, forward, read, repeat, until the sender is gone or a read fails.
// Both ways out drop the receiver before closing the adapter, so that new commands are refused as
// soon as nobody will write them.
void runWorker(std::unique_ptr<CanUsbAdapter> adapter, std::unique_ptr<CommandReceiver> receiver)
{
    for (;;) {
        const auto cycleStart = std::chrono::steady_clock::now();
        for (const SdoCommand &poll : pollingTable()) {
            writeFrame(*adapter, poll);
            std::this_thread::sleep_for(framePause);
        }
        bool closed = false;
        // Empties the queue completely before any reply is read; Closed can only come after the
        // last queued command has been written.
        for (;;) {
            SdoCommand command{};
            const auto result = receiver->tryReceive(command);
            if (result == CommandReceiver::Result::Empty)
                break;
            if (result == CommandReceiver::Result::Closed) {
                closed = true;
                break;
            }
            writeFrame(*adapter, command);
            std::this_thread::sleep_for(framePause);
        }
        if (closed) {
            (void)adapter->writeLine("C");
            // Leaves the adapter time to act on the close command before its port goes away.
            std::this_thread::sleep_for(closePause);
            receiver.reset();
            adapter->close();
            break;
        }
        if (readReplies(*adapter) == ReadOutcome::Failed) {
            // The adapter can no longer be read, so it is closed without the close command and its
            // pause.
            receiver.reset();
            adapter->close();
            break;
        }
        const auto elapsed = std::chrono::steady_clock::now() - cycleStart;
        if (elapsed < cyclePeriod)
            preciseSleep(cyclePeriod - elapsed);
    }
    // The adapter is destroyed before the count drops, so a count of 0 means that no worker still
    // holds one.
    adapter.reset();
    --workersRunning;
}

} // namespace

void startWorker(std::unique_ptr<CanUsbAdapter> adapter, std::unique_ptr<CommandReceiver> receiver)
{
    // Counted before the thread exists, so that runningWorkers also includes a worker that has not
    // begun to run.
    ++workersRunning;
    std::thread(runWorker, std::move(adapter), std::move(receiver)).detach();
}

int runningWorkers()
{
    return workersRunning.load();
}

} // namespace stagecan
