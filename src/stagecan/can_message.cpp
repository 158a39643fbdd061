/*
 * Converts frames to and from the adapter's text form; id 0x601 with the bytes 40 and 0A, for
 * instance, is "t6012400A". Parsing walks the text once with a single position and gives up at the
 * first part that does not fit.
 */
#include "stagecan/can_message.h"

#include "stagecan/errors.h"

namespace stagecan {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<CanMessage> fail(const std::string &text, StageError *error)
{
    if (error)
        *error = StageError::canParse(text);
    return std::nullopt;
}

} // namespace

std::string canMessageToText(const CanMessage &message)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "t";
    const uint32_t id = message.id & 0x7FF;
    text += digits[(id >> 8) & 0xF];
    text += digits[(id >> 4) & 0xF];
    text += digits[id & 0xF];
    text += std::to_string(message.data_len);
    // The length digit keeps the declared count, while the loop stops at the eight bytes the array
    // holds.
    const size_t count = message.data_len < 8 ? message.data_len : 8;
    for (size_t i = 0; i < count; ++i) {
        text += digits[message.data[i] >> 4];
        text += digits[message.data[i] & 0xF];
    }
    return text;
}

std::optional<CanMessage> canMessageFromText(const std::string &text, StageError *error)
{
    if (text.empty() || text[0] != 't')
        return fail(text, error);
    CanMessage message;
    size_t pos = 1;
    for (; pos < 4 && pos < text.size(); ++pos) {
        const int v = hexValue(text[pos]);
        if (v < 0)
            return fail(text, error);
        message.id = (message.id << 4) | uint32_t(v);
    }
    // A text that ends inside the identifier, such as "t60", leaves the loop with pos at its end
    // and fails here.
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9')
        return fail(text, error);
    message.data_len = size_t(text[pos] - '0');
    ++pos;
    // The exact match rejects trailing characters and keeps text[pos + 1] in range below; a length
    // of 2 needs four digits.
    if (text.size() - pos != 2 * message.data_len)
        return fail(text, error);
    for (size_t i = 0; i < message.data_len; ++i, pos += 2) {
        const int hi = hexValue(text[pos]);
        const int lo = hexValue(text[pos + 1]);
        if (hi < 0 || lo < 0)
            return fail(text, error);
        // A declared length of 9 keeps its count but only eight bytes fit.
        if (i < message.data.size())
            message.data[i] = uint8_t(hi << 4 | lo);
    }
    return message;
}

} // namespace stagecan
