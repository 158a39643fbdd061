#include "images/VexaBinHeader.h"

#include "platform/VexaError.h"

#include <climits>

int VexaBinHeader::parse(const char *block, quint64 length)
{
    if (!block) {
        lastErrorCode = -2701;
        lastErrorMessage = vexaErrorMessage(-2701, QStringLiteral("Passing NULL"));
        return -2701;
    }
    data = block;
    size = length;
    headerLength = -1;
    // The last position tested is size - 3, as the format always has; a text header beyond int32 has no length.
    const quint64 end = length >= 2 ? qMin<quint64>(length - 2, quint64(INT_MAX - 2)) : 0;
    for (quint64 i = 0; i < end; ++i) {
        if (block[i] == ':' && block[i + 1] == ':') {
            headerLength = int(i + 2);
            return 0;
        }
    }
    lastErrorCode = -2702;
    lastErrorMessage = vexaErrorMessage(-2702, QStringLiteral("Vantelor Vexa meta-data end token (::) not found"));
    return -2702;
}
