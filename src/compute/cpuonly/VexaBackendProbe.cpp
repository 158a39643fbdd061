#include "compute/VexaBackend.h"

namespace vx {
bool gpuBuild()
{
    return false;
}
} // namespace vx
