#pragma once
// The error convention of every class: an operation returns 0 or a negative code from its class's block and
// keeps a last message that joins code and text as "%1: %2". Each class keeps its last error under the member
// names its callers know (public fields in some, accessors in others).

#include <QString>

inline QString vexaErrorMessage(int code, const QString &text)
{
    return QStringLiteral("%1: %2").arg(code).arg(text);
}
