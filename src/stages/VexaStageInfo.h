#pragma once
// A stage's ranges and identity: what the loop reports once the controller is initialised, and what every stage
// keeps as its own. Travels through queued connections as the meta-type "VexaStageInfo".

#include <QMetaType>
#include <QString>

struct VexaStageInfo {
    QString model;   // model and serial-number text of the controller
    QString version; // firmware version text
    int minPosition = 0;
    int maxPosition = 0;
    int positionTolerance = 1; // a target closer than this counts as reached
    int minSpeed = 0;
    int maxSpeed = 0;
};

Q_DECLARE_METATYPE(VexaStageInfo)
