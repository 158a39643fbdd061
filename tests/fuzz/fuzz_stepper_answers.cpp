// Answers of the stepper controller behind the Vorlith stepper panel, as the serial channel hands them on: the
// bytes as text without their last character, read as a status and as a position.

#include "FuzzSupport.h"

#include "stages/VexaSerial.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    const QByteArray bytes = fuzz::bytes(data, size);
    const QString answer = QString::fromLocal8Bit(bytes.isEmpty() ? bytes : bytes.chopped(1));
    int status = -1;
    if (VexaSerial::stepperStatusOf(answer, &status) && !answer.contains(QLatin1Char('$')))
        fuzz::fail("a status without its dollar sign");
    int position = 0;
    if (VexaSerial::stepperPositionOf(answer, &position) && !answer.startsWith(QLatin1String("1C")))
        fuzz::fail("a position of another answer");
    return 0;
}
