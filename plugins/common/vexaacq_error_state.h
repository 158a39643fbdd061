// The last failure of a plug-in instance, which GetErrorCode and GetErrorMsg report until the next call.
#pragma once

#include <string>

namespace vexaacq_common {

struct ErrorState {
    int errorCode = 0;
    std::string errorMessage;

    int fail(int code, const std::string &message)
    {
        errorCode = code;
        errorMessage = message;
        return code;
    }
    int ok()
    {
        errorCode = 0;
        errorMessage.clear();
        return 0;
    }
};

} // namespace vexaacq_common
