#include "compute/VexaBackend.h"

namespace vx {
// The GPU deliverable may select a GPU backend when one is found at run time; the backend layer asks here.
bool gpuBuild()
{
    return true;
}
} // namespace vx
