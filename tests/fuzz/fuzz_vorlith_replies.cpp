// Answers of the vertical stage's controller on its serial line, handled as the stage's request loop handles them.

#include "FuzzSupport.h"
#include "SerialReplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    fuzz::VorlithReplay loop;
    if (loop.replay(fuzz::bytes(data, size)) < 0)
        fuzz::fail("a response was handled with an unknown result");
    return 0;
}
