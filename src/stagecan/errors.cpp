/*
 * Builds the error values that the library passes around and turns them into display text. The
 * constructor is private, so outside code gets a new error from one of the named makers, which
 * fill just the fields their kind uses and leave the status 0 and the frame empty otherwise.
 */
#include "stagecan/errors.h"

#include <utility>

namespace stagecan {

StageError::StageError(Kind kind, std::string text, int status, const CanMessage &frame)
    : m_kind(kind), m_text(std::move(text)), m_status(status), m_frame(frame)
{
}

StageError StageError::canParse(std::string text)
{
    return StageError(Kind::CanParseError, std::move(text));
}

StageError StageError::sdoParse(std::string text, const CanMessage &frame)
{
    return StageError(Kind::SdoParseError, std::move(text), 0, frame);
}

StageError StageError::ftdi(int status)
{
    return StageError(Kind::FTDIError, std::string(), status);
}

StageError StageError::operation(std::string text)
{
    return StageError(Kind::StageOperationError, std::move(text));
}

StageError StageError::disconnect(std::string operation)
{
    return StageError(Kind::Disconnect, std::move(operation));
}

StageError StageError::sdoIgnored(std::string text)
{
    return StageError(Kind::SdoIgnored, std::move(text));
}

StageError StageError::invalidInput(std::string text)
{
    return StageError(Kind::InvalidInput, std::move(text));
}

// Not every detail reaches the text: the bridge status and the name of the failed operation stay
// out of it and are read through status() and text().
std::string StageError::displayText() const
{
    switch (m_kind) {
    case Kind::CanParseError:
        return "Could not parse string as CAN Message: " + m_text;
    case Kind::SdoParseError:
        return "SDO Parsing Failed. " + m_text + ": " + canMessageToText(m_frame);
    case Kind::FTDIError:
        return "FTDI Operation Failed.";
    case Kind::StageOperationError:
        return "Stage Behaved Unexpectedly: " + m_text + ".";
    case Kind::Disconnect:
        return "Data Store Disconnected";
    case Kind::SdoIgnored:
        return "SDO Message Ignored. " + m_text + ".";
    case Kind::InvalidInput:
        return "Invalid Input to the Program: " + m_text + ".";
    }
    // Reached only when m_kind holds none of the listed values.
    return std::string();
}

} // namespace stagecan
