/*
 * Opens the counter on construction, because a closed QIODevice refuses writes.
 */
#include "data/VexaByteCounter.h"

VexaByteCounter::VexaByteCounter()
{
    open(QIODevice::WriteOnly);
}
