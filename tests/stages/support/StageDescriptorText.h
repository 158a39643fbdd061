#pragma once
// A stage type's descriptor as one line of text, so that a test states the whole of it as one expected value.

#include "stages/VexaStageDescriptor.h"

#include <QString>

inline QString descriptorText(const VexaStageDescriptor &descriptor)
{
    return QStringLiteral("%1|%2|0x%3|%4|%5|%6")
        .arg(descriptor.name, descriptor.settingsKey)
        .arg(descriptor.capabilities, 0, 16)
        .arg(descriptor.direction)
        .arg(descriptor.axis)
        .arg(descriptor.flags);
}
