#pragma once
// The library's one error type. A C function that fails keeps its error as the last error, whose display text
// the caller fetches; the kinds that arise while replies are decoded stay inside the worker.

#include "stagecan/can_message.h"

#include <string>

namespace stagecan {

class StageError {
public:
    enum class Kind {
        CanParseError,       // frame text that cannot be read
        SdoParseError,       // a received frame whose data length is not 8
        FTDIError,           // the bridge could not be opened, set up or queried
        StageOperationError, // the library or the adapter did not behave as expected
        Disconnect,          // a read or write on the bridge failed
        SdoIgnored,          // a received frame that is not a status reply
        InvalidInput,        // arguments out of range
    };

    static StageError canParse(std::string text);
    static StageError sdoParse(std::string text, const CanMessage &frame);
    static StageError ftdi(int status);
    static StageError operation(std::string text);
    static StageError disconnect(std::string operation);
    static StageError sdoIgnored(std::string text);
    static StageError invalidInput(std::string text);

    Kind kind() const { return m_kind; }
    // The detail text: the unreadable text, the reason, the failed operation ("read" or "write").
    const std::string &text() const { return m_text; }
    // The bridge status of an FTDIError, 0 for the other kinds.
    int status() const { return m_status; }
    const CanMessage &frame() const { return m_frame; }

    std::string displayText() const;

private:
    StageError(Kind kind, std::string text, int status = 0, const CanMessage &frame = {});

    Kind m_kind;
    std::string m_text;
    int m_status = 0;
    CanMessage m_frame;
};

} // namespace stagecan
