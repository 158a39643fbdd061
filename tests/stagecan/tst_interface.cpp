// The C interface without a controller: the status conversion, the last-error rules, the range checks that come
// before the connection check, and connects that fail before a worker starts.

#include "stagecan/bridge.h"
#include "stagecan/stagecan.h"
#include "stagecan/stagestatus.h"
#include "stagecan/thread.h"

#include <QtTest>

#include <climits>
#include <vector>

using namespace stagecan;

// Raw status arrays built by raw() go through convertStatus and are compared field by field, with
// no connection involved. The C commands are called while nothing is connected, so they fail with
// -1 and leave a text in the one last-error slot, which takeLastError reads and empties.
// Connection, bridge factory and last error are process-wide, so cleanup resets them after each
// test and data row.
Q_DECLARE_METATYPE(RawStatus)

namespace {

QString takeLastError()
{
    const int32_t length = stage_last_error_length();
    // The length already counts the NUL; the extra byte keeps the buffer non-empty when no error
    // waits and the length is 0.
    std::vector<char> buffer(size_t(length) + 1, 0);
    return stage_last_error(buffer.data(), length) > 0 ? QString::fromUtf8(buffer.data()) : QString();
}

// Starts from a resting controller, so a test row names only the slots it cares about; the given
// values are written last and win over the defaults.
RawStatus raw(std::initializer_list<std::pair<RawSlot, uint32_t>> values)
{
    RawStatus r{};
    r[RawDigitalInputs] = 0x09; // no button held
    r[RawAnalogInput] = 4000;
    for (const auto &v : values)
        r[v.first] = v.second;
    return r;
}

} // namespace

class TstInterface : public QObject {
    Q_OBJECT

private slots:
    // QTest runs this after each test and data row. The error is taken last, which also drops
    // anything the two calls before it might leave.
    void cleanup()
    {
        stage_disconnect();
        setBridgeFactory({});
        takeLastError();
    }

    // The expected positions fit 1.25 times the sum of both terms, rounded up: 3000 + 200 gives
    // 4000, and 3 gives 3.75, so 4. The speeds fit the velocity divided by 40 with the fraction
    // cut off: -85 gives -2.125, so -2.
    void positionAndSpeed_data()
    {
        QTest::addColumn<RawStatus>("values");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("speed");
        QTest::newRow("terms add up") << raw({{RawPositionA, 3000}, {RawPositionB, 200}}) << 4000 << 0;
        QTest::newRow("sum 1") << raw({{RawPositionA, 1}}) << 2 << 0;
        QTest::newRow("sum 2") << raw({{RawPositionB, 2}}) << 3 << 0;
        QTest::newRow("sum 3") << raw({{RawPositionA, 1}, {RawPositionB, 2}}) << 4 << 0;
        QTest::newRow("negative term") << raw({{RawPositionA, uint32_t(-8)}}) << -10 << 0;
        QTest::newRow("ceil toward zero when negative") << raw({{RawPositionA, uint32_t(-1)}}) << -1 << 0;
        // The 32-bit sum becomes -2147483648, and 1.25 times that is clamped to INT_MIN. Without
        // the wrap the result would be clamped to INT_MAX instead.
        QTest::newRow("sum wraps around") << raw({{RawPositionA, 0x7FFFFFFF}, {RawPositionB, 1}}) << INT_MIN << 0;
        QTest::newRow("speed truncates") << raw({{RawVelocity, uint32_t(-85)}}) << 0 << -2;
        QTest::newRow("speed") << raw({{RawVelocity, 2800}}) << 0 << 70;
    }

    void positionAndSpeed()
    {
        QFETCH(RawStatus, values);
        QFETCH(int, position);
        QFETCH(int, speed);
        const StageStatus status = convertStatus(values, true);
        QCOMPARE(status.position, position);
        QCOMPARE(status.speed, speed);
    }

    // The numbers are 0 not connected, 1 homing, 2 ready, 3 moving and 4 error. Rows with several
    // causes at once fix which one wins.
    void statePrecedence_data()
    {
        QTest::addColumn<RawStatus>("values");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("state");
        const RawStatus everything = raw({{RawErrorCheck, uint32_t(-1)}, {RawHoming, 1}, {RawVelocity, 40}});
        QTest::newRow("not connected beats all") << everything << false << 0;
        QTest::newRow("error beats homing") << everything << true << 4;
        // Only a check value that is negative as a signed number means an error.
        QTest::newRow("positive error check is fine") << raw({{RawErrorCheck, 5}}) << true << 2;
        QTest::newRow("homing beats moving") << raw({{RawHoming, 3}, {RawVelocity, 40}}) << true << 1;
        QTest::newRow("homing flag is bit 0") << raw({{RawHoming, 2}}) << true << 2;
        QTest::newRow("still is ready") << raw({}) << true << 2;
        QTest::newRow("velocity is moving") << raw({{RawVelocity, uint32_t(-40)}}) << true << 3;
    }

    void statePrecedence()
    {
        QFETCH(RawStatus, values);
        QFETCH(bool, connected);
        QFETCH(int, state);
        QCOMPARE(convertStatus(values, connected).state, state);
    }

    void buttonsAndCopies()
    {
        RawStatus values = raw({{RawStatusWord, 0x18}, {RawModelNumber, 7}, {RawVersion, 1013}});
        StageStatus status = convertStatus(values, true);
        QCOMPARE(int(status.button0_pressed) + status.button1_pressed + status.button2_pressed, 0);
        QCOMPARE(status.status_word, 0x18u);
        QCOMPARE(status.model_number, 7u);
        QCOMPARE(status.version, 1013u);
        values[RawDigitalInputs] = 0x08; // bit 0 low: button 0
        // One below the limit: 3499 presses button 1, while 3500 further down releases it.
        values[RawAnalogInput] = 3499;
        status = convertStatus(values, true);
        QCOMPARE(int(status.button0_pressed), 1);
        QCOMPARE(int(status.button1_pressed), 1);
        QCOMPARE(int(status.button2_pressed), 0);
        values[RawDigitalInputs] = 0x01; // bit 3 low: button 2
        values[RawAnalogInput] = 3500;
        status = convertStatus(values, true);
        QCOMPARE(int(status.button0_pressed), 0);
        QCOMPARE(int(status.button1_pressed), 0);
        QCOMPARE(int(status.button2_pressed), 1);
        // -1 lies below 3500 and so presses button 1; read as unsigned it would be 4294967295 and
        // release it.
        values[RawAnalogInput] = uint32_t(-1); // read as signed
        QCOMPARE(int(convertStatus(values, true).button1_pressed), 1);
    }

    // Fractions are cut toward zero, values out of range stop at the nearest limit and NaN gives
    // 0. A plain cast from double is undefined for the last two kinds.
    void saturation()
    {
        QCOMPARE(saturateToInt32(3.9), 3);
        QCOMPARE(saturateToInt32(-3.9), -3);
        QCOMPARE(saturateToInt32(1e12), INT_MAX);
        QCOMPARE(saturateToInt32(-1e12), INT_MIN);
        QCOMPARE(saturateToInt32(std::nan("")), 0);
    }

    void statusBeforeAnyConnection()
    {
        const StageStatus status = stage_status();
        QCOMPARE(status.state, 0);
        QCOMPARE(status.position, 0);
        QCOMPARE(status.speed, 0);
    }

    // Positions 0 to 4000 and speeds 10 to 700 are accepted, bounds included. A row inside the
    // range gets as far as the missing connection, so its "Thread not running" text proves that
    // the range check let it pass.
    void moveRangeComesBeforeTheConnection_data()
    {
        QTest::addColumn<uint>("position");
        QTest::addColumn<uint>("speed");
        QTest::addColumn<QString>("error");
        const QString notRunning = QStringLiteral("Stage Behaved Unexpectedly: Thread not running.");
        QTest::newRow("upper bounds") << 4000u << 700u << notRunning;
        QTest::newRow("lower bounds") << 0u << 10u << notRunning;
        QTest::newRow("position 4001") << 4001u << 10u << "Invalid Input to the Program: position:4001, speed:10.";
        QTest::newRow("speed 9") << 0u << 9u << "Invalid Input to the Program: position:0, speed:9.";
        QTest::newRow("speed 701") << 0u << 701u << "Invalid Input to the Program: position:0, speed:701.";
        // Both are the largest unsigned values; a signed conversion on the way would print -1.
        QTest::newRow("huge") << 4294967295u << 4294967295u
                              << "Invalid Input to the Program: position:4294967295, speed:4294967295.";
    }

    void moveRangeComesBeforeTheConnection()
    {
        QFETCH(uint, position);
        QFETCH(uint, speed);
        QFETCH(QString, error);
        QCOMPARE(stage_move(position, speed), -1);
        QCOMPARE(takeLastError(), error);
    }

    void commandsWithoutConnection()
    {
        for (auto call : {stage_initialize, stage_stop}) {
            QCOMPARE(call(), -1);
            QCOMPARE(takeLastError(), QStringLiteral("Stage Behaved Unexpectedly: Thread not running."));
        }
        const SdoCommand command{0, 0x66E, 0x3004, 0x23, 0};
        QCOMPARE(send_sdo_commands(&command, 1), -1);
        stage_disconnect(); // does nothing while not connected
        // The send's error is still unread here, and the disconnect has not cleared it. sizeof
        // counts the closing NUL, as the length does.
        QCOMPARE(stage_last_error_length(), int32_t(sizeof("Stage Behaved Unexpectedly: Thread not running.")));
    }

    void lastErrorIsTakenOnce()
    {
        QCOMPARE(stage_last_error_length(), 0);
        char buffer[128] = {};
        QCOMPARE(stage_last_error(buffer, sizeof buffer), 0);

        stage_move(4001, 10);
        const QByteArray text = "Invalid Input to the Program: position:4001, speed:10.";
        const int32_t length = stage_last_error_length();
        QCOMPARE(length, int32_t(text.size() + 1));
        QCOMPARE(stage_last_error_length(), length);
        QCOMPARE(stage_last_error(nullptr, length), -1); // a null buffer leaves the error
        QCOMPARE(stage_last_error_length(), length);
        // The length of 55 includes the NUL, the return value of 54 does not.
        QCOMPARE(stage_last_error(buffer, length), int32_t(text.size()));
        QCOMPARE(QByteArray(buffer), text);
        QCOMPARE(stage_last_error_length(), 0);
        QCOMPARE(stage_last_error(buffer, length), 0);
    }

    // Unlike a null buffer, a buffer that is too small uses the error up: the call returns -1,
    // leaves the buffer's first byte alone, and the text is gone.
    void lastErrorTooSmallLosesIt()
    {
        stage_move(4001, 10);
        const int32_t length = stage_last_error_length();
        std::vector<char> buffer(size_t(length), 'x');
        QCOMPARE(stage_last_error(buffer.data(), length - 1), -1); // no room for the NUL
        QCOMPARE(buffer.front(), 'x');
        QCOMPARE(stage_last_error_length(), 0);

        stage_move(4001, 10);
        QCOMPARE(stage_last_error(buffer.data(), 0), -1);
        QCOMPARE(stage_last_error(buffer.data(), -5), -1);
    }

    // There is one slot, not a queue: the move's range error is overwritten unread by the stop's.
    void newerErrorReplacesOlder()
    {
        stage_move(4001, 10);
        QCOMPARE(stage_stop(), -1);
        QCOMPARE(takeLastError(), QStringLiteral("Stage Behaved Unexpectedly: Thread not running."));
    }

    void connectWithoutDevice()
    {
        setBridgeFactory([] { return makeSerialDeviceBridge("/nonexistent/stage-adapter"); });
        QCOMPARE(stage_connect(), -1);
        QCOMPARE(takeLastError(), QStringLiteral("FTDI Operation Failed."));
        QCOMPARE(stage_status().state, 0);
        // A failed connect must leave no worker behind, and the stage still counts as not
        // connected.
        QCOMPARE(runningWorkers(), 0);
        QCOMPARE(stage_stop(), -1); // still not connected
    }

    // With no factory set, the connect looks for real hardware, so the test is skipped when a
    // matching adapter is present.
    void connectWithoutUsbBridge()
    {
        QDir devices(QStringLiteral("/sys/bus/usb/devices"));
        for (const QString &entry : devices.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile vendor(devices.filePath(entry + "/idVendor"));
            if (vendor.open(QIODevice::ReadOnly) && vendor.readAll().trimmed() == "0403")
                QSKIP("a USB bridge of the adapter's kind is plugged in");
        }
        qunsetenv("VEXA_STAGECAN_DEVICE");
        QCOMPARE(stage_connect(), -1);
        QCOMPARE(takeLastError(), QStringLiteral("FTDI Operation Failed."));
    }
};

QTEST_GUILESS_MAIN(TstInterface)
#include "tst_interface.moc"
