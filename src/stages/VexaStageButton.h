#pragma once
// A hardware button of a stage controller, or its twin on the panel. Travels through queued connections as the
// meta-type "VexaStageButton".

#include <QMetaType>

enum class VexaStageButton : int {
    ButtonA = 0,
    ButtonB = 1,
    ButtonC = 2,
    ButtonStop = 3,
};

Q_DECLARE_METATYPE(VexaStageButton)
