#pragma once
// The one exception type of the compute layer. Callers catch it at the edges the system names and show
// "Compute exception: %1" with what().

#include <stdexcept>
#include <string>

namespace vx {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string &what) : std::runtime_error(what) {}
};

// The text shown to the user for a compute failure.
std::string exceptionText(const std::exception &e); // "Compute exception: <what>"

} // namespace vx
