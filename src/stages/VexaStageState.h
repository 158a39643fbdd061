#pragma once
// The state of a stage as the panel shows it; the CAN stage library reports the same codes. Travels through
// queued connections as the meta-type "VexaStageState".

#include <QMetaType>

enum class VexaStageState : int {
    NotConnected = 0,
    Starting = 1,
    Ready = 2,
    Moving = 3,
    Error = 4,
};

Q_DECLARE_METATYPE(VexaStageState)
