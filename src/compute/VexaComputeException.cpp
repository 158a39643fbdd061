/*
 * Prefixes the what() text of any std::exception, not only vx::Exception.
 */
#include "compute/VexaComputeException.h"

namespace vx {

std::string exceptionText(const std::exception &e)
{
    return std::string("Compute exception: ") + e.what();
}

} // namespace vx
