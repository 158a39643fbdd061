#pragma once
// The raw status (the ten controller objects the worker polls, as received) and its conversion into the status
// record that stage_status returns.

#include "stagecan/stagecan.h"

#include <array>
#include <cstdint>
#include <optional>

namespace stagecan {

// Where each polled object's value is kept in the raw status.
enum RawSlot : int {
    RawPositionA = 0, // 0x3772/0, first position term
    RawPositionB,     // 0x3763/0, second position term
    RawVelocity,      // 0x3362/0
    RawHoming,        // 0x37B1/0, bit 0 while homing
    RawErrorCheck,    // 0x3001/0, negative on a controller error
    RawDigitalInputs, // 0x3120/0, buttons 0 and 2 (pressed when their bit is clear)
    RawAnalogInput,   // 0x3100/0, button 1 (pressed below 3500)
    RawStatusWord,    // 0x3002/0
    RawModelNumber,   // 0x302F/1
    RawVersion,       // 0x302F/2
    RawSlotCount
};

using RawStatus = std::array<uint32_t, RawSlotCount>;

// The slot a reply for the object fills; nothing for an object the library does not keep. 0x302F is told apart
// by its subindex, every other object by its index alone.
std::optional<RawSlot> rawSlotFor(uint16_t index, uint8_t subindex);

StageStatus convertStatus(const RawStatus &raw, bool connected);

// Double to signed 32 bits as the controller arithmetic needs it: truncated toward zero, saturated, and 0 for a
// value that is not a number.
int32_t saturateToInt32(double value);

} // namespace stagecan
