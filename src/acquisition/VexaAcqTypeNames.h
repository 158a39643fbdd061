#pragma once
// The camera type names of the quick start and of the "Set source" menu, and the camera type
// (VexaAcquisitionTypeId) each stands for.

#include <QString>

// -1 for a text that names no camera type.
int vexaCameraTypeOfSourceName(const QString &text);
