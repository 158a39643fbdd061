// Answers of the small scanning kit's motor controller on its serial line, handled as the stage's request loop
// handles them: numbers of any size stand where positions and speeds are expected.

#include "FuzzSupport.h"
#include "SerialReplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::MercuryReplay loop;
    if (loop.replay(fuzz::bytes(data, size)) < 0)
        fuzz::fail("a response was handled with an unknown result");
    return 0;
}
