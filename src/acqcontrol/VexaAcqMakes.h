#pragma once
// The camera class of each camera type id (VexaAcquisitionTypeId): the window creates one object per plug-in it
// finds through this table.

class QObject;
class VexaAcquisition;

// A new camera object of the type, owned by the caller (or parent); null for a type without a class.
VexaAcquisition *vexaCreateAcquisition(int typeId, QObject *parent = nullptr);

// The number of camera type ids, 0 to vexaAcquisitionTypeCount - 1.
constexpr int vexaAcquisitionTypeCount = 22;
