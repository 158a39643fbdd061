// Dumps of stage acceptance-test runs, "recording.dat", opened for processing again. What reads must hold no more
// entries than the input has bytes for.

#include "FuzzSupport.h"

#include "stages/ui/VexaStageTestDump.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    QByteArray input = fuzz::bytes(data, size);
    QBuffer in(&input);
    in.open(QIODevice::ReadOnly);
    VexaStageTestDump dump;
    QString error;
    const int r = readStageTestDump(in, dump, &error);
    if (r != 0 && error.isEmpty())
        fuzz::fail("a refused dump gives no reason");
    if (r == 0 && (dump.version < 1 || dump.version > 4 || size_t(dump.passedSteps.size()) * 4 > size ||
                   size_t(dump.parameters.size()) * 12 > size))
        fuzz::fail("a dump that reads holds more than its bytes can");
    return 0;
}
