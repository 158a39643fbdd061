/*
 * Turns the controller's object values into the status record that callers see. rawSlotFor picks
 * the array slot in which a reply's value is kept; convertStatus later reads those slots, scales
 * them and derives a single state from several of them. The functions share no state, so any
 * locking of the raw values is up to the caller.
 */
#include "stagecan/stagestatus.h"

#include <cmath>
#include <limits>

namespace stagecan {

std::optional<RawSlot> rawSlotFor(uint16_t index, uint8_t subindex)
{
    switch (index) {
    case 0x3772:
        return RawPositionA;
    case 0x3763:
        return RawPositionB;
    case 0x3362:
        return RawVelocity;
    case 0x37B1:
        return RawHoming;
    case 0x3001:
        return RawErrorCheck;
    case 0x3120:
        return RawDigitalInputs;
    case 0x3100:
        return RawAnalogInput;
    case 0x3002:
        return RawStatusWord;
    case 0x302F:
        if (subindex == 1)
            return RawModelNumber;
        if (subindex == 2)
            return RawVersion;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

int32_t saturateToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    // The limits are compared in double before the cast, because casting an out-of-range double to
    // int32_t is undefined behaviour.
    if (value >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

StageStatus convertStatus(const RawStatus &raw, bool connected)
{
    StageStatus status{};
    // The position terms add with 32-bit wrap-around, as the controller's registers do.
    const auto sum = int32_t(raw[RawPositionA] + raw[RawPositionB]);
    // Rounds up, also for negative sums: 1 gives 1.25 and so 2, while -1 gives -1.25 and so -1.
    status.position = saturateToInt32(std::ceil(double(sum) / 0.8));
    const auto velocity = int32_t(raw[RawVelocity]);
    // Truncates toward zero, so a raw velocity of 39 gives speed 0 although the state can still be
    // 3.
    status.speed = velocity / 40;
    if (!connected)
        status.state = 0;
    else if (int32_t(raw[RawErrorCheck]) < 0)
        status.state = 4;
    else if (raw[RawHoming] & 1)
        status.state = 1;
    else if (raw[RawVelocity] == 0)
        status.state = 2;
    else
        status.state = 3;
    status.button0_pressed = (raw[RawDigitalInputs] & 0x01) == 0;
    status.button2_pressed = (raw[RawDigitalInputs] & 0x08) == 0;
    status.button1_pressed = int32_t(raw[RawAnalogInput]) < 3500;
    status.status_word = raw[RawStatusWord];
    status.model_number = raw[RawModelNumber];
    status.version = raw[RawVersion];
    return status;
}

} // namespace stagecan
