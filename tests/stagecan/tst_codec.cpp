// Frame text, SDO payloads, the adapter's line reader and the decoding of replies, without an adapter: the line
// reader runs on a scripted bridge, and python-can and struct are the oracles for what goes on the wire.

#include "stagecan/bridge.h"
#include "stagecan/can_message.h"
#include "stagecan/canusb_wrapper.h"
#include "stagecan/errors.h"
#include "stagecan/thread.h"

#include "stagecan/support/CanStageSim.h"

#include <QtTest>

#include <deque>
#include <map>

using namespace stagecan;

namespace {

// Hands out scripted received chunks, one per status query, and records what is written.
class ScriptedBridge : public Bridge {
public:
    // Each entry is one delivery: getStatus takes the next only when the previous one has been
    // read out, so boundaries between chunks stay as scripted. An empty entry stands for a query
    // that finds nothing waiting.
    std::deque<QByteArray> chunks;
    QByteArray written;
    int statusResult = BridgeOk;
    int readResult = BridgeOk;
    int writeResult = BridgeOk;
    // With 0, a write reports success but moves no bytes, which is a different case from an error
    // in writeResult.
    uint32_t writeLimit = 1000; // bytes accepted per write call
    // The unread rest of the chunk being delivered; it survives between calls, so a short read
    // loses nothing.
    QByteArray current;

    int open(int) override { return BridgeOk; }
    int setTimeouts(uint32_t, uint32_t) override { return BridgeOk; }
    // A scripted failure returns before a chunk is taken, so the script is not used up by failing
    // queries. With no chunk left, waiting becomes 0 and the call still succeeds.
    int getStatus(uint32_t &waiting) override
    {
        if (statusResult != BridgeOk)
            return statusResult;
        if (current.isEmpty() && !chunks.empty()) {
            current = chunks.front();
            chunks.pop_front();
        }
        waiting = uint32_t(current.size());
        return BridgeOk;
    }
    // Hands over at most what current holds, so a count above the announced bytes gives a short
    // read and not a failure. got is zeroed first and stays 0 on an error.
    int read(uint8_t *buffer, uint32_t count, uint32_t &got) override
    {
        got = 0;
        if (readResult != BridgeOk)
            return readResult;
        got = std::min<uint32_t>(count, uint32_t(current.size()));
        memcpy(buffer, current.constData(), got);
        current.remove(0, int(got));
        return BridgeOk;
    }
    // Only the accepted bytes are recorded: with writeLimit 3, a call with ten bytes appends three
    // and leaves the other seven to the caller.
    int write(const uint8_t *buffer, uint32_t count, uint32_t &done) override
    {
        done = 0;
        if (writeResult != BridgeOk)
            return writeResult;
        done = std::min(count, writeLimit);
        written.append(reinterpret_cast<const char *>(buffer), int(done));
        return BridgeOk;
    }
    void close() override {}
};

// The raw pointer is taken before ownership moves into open, so a test can change the script while
// the adapter uses it. It does not own the bridge and must not be used after the adapter is gone.
std::unique_ptr<CanUsbAdapter> openScripted(ScriptedBridge *&bridge)
{
    auto owned = std::make_unique<ScriptedBridge>();
    bridge = owned.get();
    std::optional<StageError> error;
    return CanUsbAdapter::open(std::move(owned), error);
}

// data_len can exceed the bytes stored, as in the row with a declared length of 9, so the loop
// stops at eight.
QString hexOf(const CanMessage &message)
{
    QByteArray bytes;
    for (size_t i = 0; i < std::min<size_t>(message.data_len, 8); ++i)
        bytes.append(char(message.data[i]));
    return QString::fromLatin1(bytes.toHex());
}

// What python-can's serial-line CAN interface writes for the frames "id:hexdata", one line per frame.
QStringList pythonCanLines(const QStringList &frames)
{
    const QString code = QStringLiteral(R"(
import sys, can
from can.interfaces.slcan import slcanBus
bus = slcanBus('loop://', sleep_after_open=0)
port = bus.serialPortOrig
port.read(port.in_waiting)
for frame in sys.stdin.read().split():
    ident, data = frame.split(':')
    bus.send(can.Message(arbitration_id=int(ident, 16), is_extended_id=False, data=bytes.fromhex(data)))
    sys.stdout.write(port.read(port.in_waiting).decode().replace('\r', '<CR>') + '\n')
)");
    // A frame without data is sent as "5:", which still splits into two parts and gives empty
    // bytes. A failed Python run yields an empty list, so the caller's comparison fails.
    const QByteArray out = runPython(code, frames.join(QLatin1Char(' ')).toLatin1());
    return QString::fromLatin1(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot it is named after. The tests keep no members here; each builds its own adapter or messages,
// so their order does not matter.
class TstCodec : public QObject {
    Q_OBJECT

private slots:
    void frameText_data()
    {
        QTest::addColumn<uint>("id");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("text");
        QTest::newRow("poll of 0x3120/0")
            << 0x66Eu << QByteArray::fromHex("4020310000000000") << "t66E84020310000000000";
        // Index and value are little-endian: 0x3790 becomes 90 37, and 3200 is 0x0C80, so it
        // becomes 80 0C 00 00.
        QTest::newRow("move target 3200")
            << 0x66Eu << QByteArray::fromHex("23903700800C0000") << "t66E823903700800C0000";
        QTest::newRow("two bytes") << 0x123u << QByteArray::fromHex("1234") << "t12321234";
        QTest::newRow("no data") << 0x005u << QByteArray() << "t0050";
        // The text has room for three identifier digits, so 0x1FFF must come out as 7FF.
        QTest::newRow("identifier beyond 11 bits") << 0x1FFFu << QByteArray::fromHex("AB") << "t7FF1AB";
    }

    // Our text of a frame is python-can's, and both are the spelled-out form.
    void frameText()
    {
        QFETCH(uint, id);
        QFETCH(QByteArray, data);
        QFETCH(QString, text);
        CanMessage message;
        message.id = id;
        message.data_len = size_t(data.size());
        // The copy relies on each row having at most eight data bytes.
        memcpy(message.data.data(), data.constData(), size_t(data.size()));
        QCOMPARE(QString::fromStdString(canMessageToText(message)), text);
        // An identifier wider than 11 bits is checked against the spelled-out text alone, without
        // python-can.
        if (id <= 0x7FF) {
            const QStringList python = pythonCanLines({QString::number(id, 16) + ':' + data.toHex()});
            QCOMPARE(python, QStringList{text + "<CR>"});
        }
    }

    // Every command the library sends, written as struct.pack('<BHBI') in a frame of python-can's.
    void sdoPayloadsMatchStructLayout()
    {
        // Starting from the library's own polling table means that an entry added there is checked
        // here too.
        std::vector<SdoCommand> commands(pollingTable().begin(), pollingTable().end());
        // The fields are value, frame identifier, index, command and subindex. 0xFFFFFFF6 is -10
        // in two's complement and covers a negative target, whose bytes are F6 FF FF FF.
        const std::vector<SdoCommand> writes = {
            {100, 0x66E, 0x3343, 0x23, 0},  {100, 0x66E, 0x3341, 0x23, 0},  {0x6434, 0x66E, 0x3000, 0x23, 0x11},
            {7, 0x66E, 0x3003, 0x23, 0},    {1, 0x66E, 0x3004, 0x23, 0},    {1, 0x66E, 0x37B0, 0x23, 0},
            {2800, 0x66E, 0x3300, 0x23, 0}, {3200, 0x66E, 0x3790, 0x23, 0}, {0xFFFFFFF6u, 0x66E, 0x3790, 0x23, 0},
        };
        commands.insert(commands.end(), writes.begin(), writes.end());
        QString input;
        QStringList ours;
        for (const SdoCommand &c : commands) {
            // The numbers are written in wire order, command, index, subindex, value, which is not
            // the order of the fields in SdoCommand.
            input += QStringLiteral("%1 %2 %3 %4\n").arg(c.command).arg(c.index).arg(c.subindex).arg(c.value);
            ours << QString::fromStdString(canMessageToText(sdoFrame(c))) + "<CR>";
        }
        // The '<' in the format turns padding off, so 1 + 2 + 1 + 4 bytes fill the eight data
        // bytes exactly. The identifier is fixed in the script, so a command with any other
        // identifier shows up as a mismatch.
        const QByteArray out = runPython(QStringLiteral(R"(
import sys, struct, can
from can.interfaces.slcan import slcanBus
bus = slcanBus('loop://', sleep_after_open=0)
port = bus.serialPortOrig
port.read(port.in_waiting)
for line in sys.stdin:
    c, i, s, v = map(int, line.split())
    bus.send(can.Message(arbitration_id=0x66E, is_extended_id=False, data=struct.pack('<BHBI', c, i, s, v)))
    sys.stdout.write(port.read(port.in_waiting).decode().replace('\r', '<CR>') + '\n')
)"),
                                         input.toLatin1());
        // Comparing whole lists also checks the number and order of frames; empty output from a
        // failed script cannot match.
        QCOMPARE(QString::fromLatin1(out).split('\n', Qt::SkipEmptyParts), ours);
    }

    void parseGood_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("id");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("data");
        QTest::newRow("reply") << "t5EE84320310001000000" << 0x5EEu << 8 << "4320310001000000";
        QTest::newRow("lower case") << "t5ee84320310001000000" << 0x5EEu << 8 << "4320310001000000";
        QTest::newRow("two bytes") << "t12321234" << 0x123u << 2 << "1234";
        QTest::newRow("no data") << "t0000" << 0u << 0 << "";
        // A declared length of 9 keeps its count; only eight bytes fit.
        QTest::newRow("length nine") << "t5EE9010203040506070809" << 0x5EEu << 9 << "0102030405060708";
    }

    void parseGood()
    {
        QFETCH(QString, text);
        QFETCH(uint, id);
        QFETCH(int, length);
        QFETCH(QString, data);
        const auto message = canMessageFromText(text.toStdString());
        QVERIFY(message);
        QCOMPARE(message->id, uint32_t(id));
        QCOMPARE(int(message->data_len), length);
        // Cutting to the expected length compares only the bytes the row names; the loop below
        // checks the rest.
        QCOMPARE(hexOf(*message).left(data.size()), data);
        // Bytes the text did not supply must be zero: for "1234" the loop starts at 4 / 2 = 2 and
        // checks bytes 2 to 7.
        for (size_t i = size_t(data.size() / 2); i < 8; ++i)
            QCOMPARE(int(message->data[i]), 0);
    }

    void parseBad_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("extended letter") << "T5EE84320310001000000";
        QTest::newRow("identifier not hex") << "t5G084320310001000000";
        QTest::newRow("no length") << "t5EE";
        QTest::newRow("length not a digit") << "t5EEx4320310001000000";
        // A length digit of 8 calls for exactly 16 hex digits; this row and the next miss it by
        // one on either side.
        QTest::newRow("15 characters") << "t5EE8432031000100000";
        QTest::newRow("17 characters") << "t5EE843203100010000000";
        QTest::newRow("pair not hex") << "t5EE84320310001zz0000";
        QTest::newRow("short identifier") << "t5";
    }

    void parseBad()
    {
        QFETCH(QString, text);
        // Starts as a different kind, so a parser that fails without filling in the error is
        // caught by the kind check.
        StageError error = StageError::operation("unset");
        QVERIFY(!canMessageFromText(text.toStdString(), &error));
        QCOMPARE(int(error.kind()), int(StageError::Kind::CanParseError));
        QCOMPARE(QString::fromStdString(error.displayText()), "Could not parse string as CAN Message: " + text);
    }

    void displayTexts_data()
    {
        // An index into the errors array in displayTexts; the rows and that array must keep the
        // same order.
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("text");
        QTest::newRow("sdo parse") << 0 << "SDO Parsing Failed. Data length is not 8: t12321234";
        QTest::newRow("ftdi") << 1 << "FTDI Operation Failed.";
        QTest::newRow("operation") << 2 << "Stage Behaved Unexpectedly: Thread not running.";
        QTest::newRow("disconnect") << 3 << "Data Store Disconnected";
        QTest::newRow("ignored") << 4 << "SDO Message Ignored. Not a status reply.";
        QTest::newRow("input") << 5 << "Invalid Input to the Program: position:4001, speed:10.";
    }

    void displayTexts()
    {
        QFETCH(int, which);
        QFETCH(QString, text);
        const CanMessage frame = *canMessageFromText("t12321234");
        // The status given to ftdi and the word given to disconnect do not appear in the display
        // text; the other kinds show their detail.
        const StageError errors[] = {
            StageError::sdoParse("Data length is not 8", frame), StageError::ftdi(2),
            StageError::operation("Thread not running"),         StageError::disconnect("write"),
            StageError::sdoIgnored("Not a status reply"),        StageError::invalidInput("position:4001, speed:10"),
        };
        QCOMPARE(QString::fromStdString(errors[which].displayText()), text);
    }

    void replies_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("slot"); // -1: nothing stored
        QTest::addColumn<uint>("value");
        QTest::addColumn<int>("errorKind"); // -1: no error
        const int none = -1;
        const int ignored = int(StageError::Kind::SdoIgnored);
        QTest::newRow("digital inputs") << "t5EE84320310001000000" << int(RawDigitalInputs) << 1u << none;
        // Here only the identifier differs from the accepted row above: 0x66E is the one requests
        // are sent with, 0x5EE the one replies carry.
        QTest::newRow("request identifier") << "t66E84320310001000000" << none << 0u << ignored;
        QTest::newRow("download ack") << "t5EE86020310001000000" << none << 0u << ignored;
        QTest::newRow("length 7") << "t5EE743203100010000" << none << 0u << int(StageError::Kind::SdoParseError);
        QTest::newRow("one-byte upload") << "t5EE84F20310001000000" << none << 0u << ignored;
        QTest::newRow("abort") << "t5EE88020310001000000" << none << 0u << ignored;
        QTest::newRow("other node") << "t5EF84320310001000000" << none << 0u << ignored;
        QTest::newRow("model") << "t5EE8432F3001E8030000" << int(RawModelNumber) << 1000u << none;
        QTest::newRow("version") << "t5EE8432F3002F5030000" << int(RawVersion) << 1013u << none;
        // 0x302F is polled with subindexes 1 and 2 only. Another subindex of it is passed over
        // without an error, unlike an index that is not polled at all, which gives SdoIgnored.
        QTest::newRow("0x302F/3") << "t5EE8432F3003F5030000" << none << 0u << none;
        // Subindex 5 was never requested, yet the value is stored, because this object is matched
        // by its index. 9C FF FF FF is 0xFFFFFF9C, or -100 when read as signed.
        QTest::newRow("velocity by index alone") << "t5EE8436233059CFFFFFF" << int(RawVelocity) << 0xFFFFFF9Cu << none;
        QTest::newRow("object not polled") << "t5EE84300300001000000" << none << 0u << ignored;
        QTest::newRow("unreadable") << "t5EE8zz" << none << 0u << int(StageError::Kind::CanParseError);
    }

    void replies()
    {
        QFETCH(QString, line);
        QFETCH(int, slot);
        QFETCH(uint, value);
        QFETCH(int, errorKind);
        std::map<int, uint32_t> stored;
        // Collecting by slot lets the test see a value stored in a wrong or additional slot, not
        // just a missing one.
        const auto error = processFrameLine(line.toStdString(), [&](RawSlot s, uint32_t v) { stored[int(s)] = v; });
        QCOMPARE(error ? int(error->kind()) : -1, errorKind);
        if (slot < 0) {
            QVERIFY(stored.empty());
        } else {
            QCOMPARE(int(stored.size()), 1);
            QCOMPARE(stored.at(slot), uint32_t(value));
        }
    }

    void lineReaderSkipsBellsAndBareReturns()
    {
        ScriptedBridge *bridge = nullptr;
        auto adapter = openScripted(bridge);
        // All twelve bytes arrive as one chunk, so the second line has to come from what the
        // reader kept after the first. The bell and the bare returns must not produce lines of
        // their own.
        bridge->chunks = {QByteArray("\x07\rV1013\r\r\rz\r", 12)};
        CanUsbAdapter::Line line;
        QVERIFY(!adapter->readLine(line));
        QCOMPARE(line.text, std::string("V1013"));
        QVERIFY(line.complete);
        QVERIFY(!adapter->readLine(line));
        QCOMPARE(line.text, std::string("z"));
        QVERIFY(!adapter->readLine(line));
        // With nothing left, a read succeeds with empty text; only complete tells this from a
        // finished line.
        QCOMPARE(line.text, std::string());
        QVERIFY(!line.complete);
    }

    void lineReaderKeepsAnIncompleteLine()
    {
        ScriptedBridge *bridge = nullptr;
        auto adapter = openScripted(bridge);
        // The first read returns the seven characters so far, the second finds nothing new and
        // returns them again, and the third completes the line. The V behind the return must wait
        // for the fourth read.
        bridge->chunks = {"t5EE843", "", "20310001000000\rV"};
        CanUsbAdapter::Line line;
        QVERIFY(!adapter->readLine(line));
        QCOMPARE(line.text, std::string("t5EE843"));
        QVERIFY(!line.complete);
        QVERIFY(!adapter->readLine(line));
        QCOMPARE(line.text, std::string("t5EE843"));
        QVERIFY(!adapter->readLine(line));
        QCOMPARE(line.text, std::string("t5EE84320310001000000"));
        QVERIFY(line.complete);
        QVERIFY(!adapter->readLine(line));
        QCOMPARE(line.text, std::string("V"));
        QVERIFY(!line.complete);
    }

    void endlessLineIsDropped()
    {
        ScriptedBridge *bridge = nullptr;
        auto adapter = openScripted(bridge);
        // The unfinished text is still kept at 3000 characters and returned whole at 6000, but is
        // gone by the third read. Otherwise the valid frame would come back with 6000 x's in front
        // of it.
        bridge->chunks = {QByteArray(3000, 'x'), QByteArray(3000, 'x'), "t12321234\r"};
        CanUsbAdapter::Line line;
        QVERIFY(!adapter->readLine(line));
        QVERIFY(!line.complete);
        QVERIFY(!adapter->readLine(line));
        QCOMPARE(line.text.size(), size_t(6000));
        QVERIFY(!adapter->readLine(line));
        QCOMPARE(line.text, std::string("t12321234"));
    }

    void bridgeFailures()
    {
        ScriptedBridge *bridge = nullptr;
        auto adapter = openScripted(bridge);
        CanUsbAdapter::Line line;
        // A failed status query is reported as FTDIError with the bridge's status, while a failed
        // read counts as a lost connection.
        bridge->statusResult = BridgeIoError;
        auto error = adapter->readLine(line);
        QVERIFY(error);
        QCOMPARE(int(error->kind()), int(StageError::Kind::FTDIError));
        QCOMPARE(error->status(), int(BridgeIoError));
        // The status query has to succeed again, or its error would hide the read failure. No
        // chunk is scripted, so the read is expected even with 0 bytes waiting.
        bridge->statusResult = BridgeOk;
        bridge->readResult = BridgeIoError;
        error = adapter->readLine(line);
        QVERIFY(error);
        QCOMPARE(int(error->kind()), int(StageError::Kind::Disconnect));

        // A partial write is finished by further writes; a write that moves nothing is a lost connection.
        bridge->writeLimit = 3;
        // The text and its carriage return make ten bytes, which at three per call take four
        // writes: 3, 3, 3 and 1.
        QVERIFY(!adapter->writeLine("t12321234"));
        QCOMPARE(bridge->written, QByteArray("t12321234\r"));
        bridge->writeLimit = 0;
        error = adapter->writeLine("O");
        QVERIFY(error);
        QCOMPARE(QString::fromStdString(error->displayText()), QStringLiteral("Data Store Disconnected"));
        bridge->writeLimit = 10;
        // The limit is raised first, so this failure comes from the error status and not from a
        // write that moves nothing.
        bridge->writeResult = BridgeIoError;
        QVERIFY(adapter->writeLine("O"));
    }

    void openFailuresCloseTheBridge()
    {
        // Closing is noted in a flag outside the object, because open takes ownership and the
        // bridge may be destroyed before the test looks.
        struct FailingBridge : ScriptedBridge {
            int openStatus = BridgeOk;
            int timeoutStatus = BridgeOk;
            bool *closed = nullptr;
            int open(int) override { return openStatus; }
            int setTimeouts(uint32_t, uint32_t) override { return timeoutStatus; }
            void close() override { *closed = true; }
        };
        // Round 0 fails in open; round 1 opens and then fails in setTimeouts. The bridge must be
        // closed in both.
        for (int failAt = 0; failAt < 2; ++failAt) {
            bool closed = false;
            auto bridge = std::make_unique<FailingBridge>();
            // Must be set before the bridge is handed over, since close writes through this
            // pointer.
            bridge->closed = &closed;
            (failAt == 0 ? bridge->openStatus : bridge->timeoutStatus) = BridgeDeviceNotFound;
            std::optional<StageError> error;
            QVERIFY(!CanUsbAdapter::open(std::move(bridge), error));
            QVERIFY(error);
            QCOMPARE(int(error->kind()), int(StageError::Kind::FTDIError));
            QCOMPARE(error->status(), int(BridgeDeviceNotFound));
            QVERIFY(closed);
        }
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TstCodec)
#include "tst_codec.moc"
