// Messages of the MV.X camera's control channel, read as the camera class reads every reply: whatever the bytes,
// the reading ends with a verdict, and what it found written again as a reply reads back to the same verdict.

#include "FuzzSupport.h"

#include "acqcontrol/VexaAcqEbusMakes.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::init();
    const VexaMvxReply r = VexaMvxReply::parse(fuzz::bytes(data, size));
    QJsonObject again;
    if (r.hasCode)
        again.insert(QStringLiteral("code"), r.code);
    if (r.hasErrorCode)
        again.insert(QStringLiteral("errorCode"), r.errorCode);
    if (r.hasValue && std::isfinite(r.value))
        again.insert(QStringLiteral("value"), r.value);
    if (r.hasStreamId)
        again.insert(QStringLiteral("streamID"), r.streamId);
    const VexaMvxReply back = VexaMvxReply::parse(QJsonDocument(again).toJson(QJsonDocument::Compact));
    if (back.hasCode != r.hasCode || back.code != r.code || back.hasErrorCode != r.hasErrorCode ||
        back.errorCode != r.errorCode || back.hasStreamId != r.hasStreamId || back.streamId != r.streamId)
        fuzz::fail("a reply read back differently");
    if (r.hasValue && std::isfinite(r.value) && back.value != r.value)
        fuzz::fail("a reply's value read back differently");
    return 0;
}
