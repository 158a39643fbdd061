#pragma once
// One CAN frame and its one-line text form on the serial-line CAN adapter ("t", three hex digits of the
// identifier, the data length digit, two hex digits per data byte).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace stagecan {

class StageError;

struct CanMessage {
    uint32_t id = 0;               // only standard 11-bit identifiers occur
    size_t data_len = 0;           // as declared by the frame; may exceed 8 in a received text
    std::array<uint8_t, 8> data{}; // bytes beyond the data length are 0
};

// The text form, without the carriage return that ends a line on the adapter.
std::string canMessageToText(const CanMessage &message);

// Reads a frame from its text form; hex digits of either case are accepted. On failure returns nullopt and,
// when error is given, stores a CanParseError in it.
std::optional<CanMessage> canMessageFromText(const std::string &text, StageError *error = nullptr);

} // namespace stagecan
