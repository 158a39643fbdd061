#pragma once
// The constant description a stage type hands to the stage base: how the panel lists it, where its settings
// live, and what its controller can do.

#include <QString>

// Capability bits of a stage type.
enum VexaStageCapability : int {
    CapSpeedChangeWhileMoving = 0x01, // a new speed takes effect during a move
    CapReportsRelease = 0x02,         // the controller reports button releases itself
    CapReportsSpeed = 0x04,           // the reported speed is measured, not the last one set
    CapAnswersEveryRequest = 0x08,    // the serial controller answers every request
    CapFineSpeed = 0x10,              // speeds count in 0.1 mm/s
    CapStopWhileStarting = 0x20,      // a stop is honoured while the stage is still starting
};

struct VexaStageDescriptor {
    QString name;        // display name in the panel's stage list
    QString settingsKey; // settings group "stage.<key>"; empty switches per-stage settings off
    int capabilities = 0;
    int direction = 0; // increasing positions move: 0 left to right, 1 right to left, 2 top to bottom, 3 bottom to top
    int axis = 0;      // 0 horizontal, 1 vertical
    int flags = 0;     // bit 0: the controller counts steps negatively
};
