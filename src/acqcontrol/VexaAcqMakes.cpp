/*
 * Turns a numeric camera type id into a new object of the matching camera class. The parent goes
 * straight to the constructor, so a parented object is deleted with its parent, while one without
 * a parent is left to the caller. Nothing beyond construction happens here.
 */
#include "acqcontrol/VexaAcqMakes.h"

#include "acqcontrol/VexaAcqAvaldataAvaldata.h"
#include "acqcontrol/VexaAcqEbusMakes.h"
#include "acqcontrol/VexaAcqFileReader.h"
#include "acqcontrol/VexaAcqHaip_BlackIndustry.h"
#include "acqcontrol/VexaAcqHeadwallLineCamera.h"
#include "acqcontrol/VexaAcqPhotonfocus.h"
#include "acqcontrol/VexaAcqResonon.h"
#include "acqcontrol/VexaAcqSpecsensor.h"
#include "acqcontrol/VexaAcqXimea_Headwall_MVCVNIR.h"
#include "acquisition/VexaAcqCubert.h"
#include "acquisition/VexaAcqSnapshotMakes.h"

VexaAcquisition *vexaCreateAcquisition(int typeId, QObject *parent)
{
    // The cases run from 0 to 21, in step with vexaAcquisitionTypeCount of 22, so a new type needs
    // a case here and a higher count there. Camera constructors that set acquisitionType use the
    // same number, 20 for VexaAcqPhotonfocus_HeadwallMVCNIR for example; keep the two equal.
    switch (typeId) {
    case 0:
        return new VexaAcqCubert(parent);
    case 1:
        return new VexaAcqImec(parent);
    case 2:
        return new VexaAcqImecSnapscan(parent);
    case 3:
        return new VexaAcqEbus_RedEye2(parent);
    case 4:
        return new VexaAcqResonon(parent);
    case 5:
        return new VexaAcqSpecsensor(parent);
    case 6:
        return new VexaAcqEbus_SpecimFX(parent);
    case 7:
        return new VexaAcqUnispectral(parent);
    case 8:
        return new VexaAcqEbus_HeadwallMVX(parent);
    case 9:
        return new VexaAcqXimea_Headwall_MVCVNIR(parent);
    case 10:
        return new VexaAcqEbus_Headwall_MVCNIR(parent);
    case 11:
        return new VexaAcqHeadwallHyperspec(parent);
    case 12:
        return new VexaAcqHaip_BlackIndustry(parent);
    case 13:
        return new VexaAcqSilios(parent);
    case 14:
        return new VexaAcqFileReader(parent);
    case 15:
        return new VexaAcqFileReaderSnapshot(parent);
    case 16:
        return new VexaAcqEbus_Avaldata(parent);
    case 17:
        return new VexaAcqAvaldataAvaldata(parent);
    case 18:
        return new VexaAcqResononVimba(parent);
    case 19:
        return new VexaAcqResononPylon(parent);
    case 20:
        return new VexaAcqPhotonfocus_HeadwallMVCNIR(parent);
    case 21:
        return new VexaAcqPhotonfocus_InnoSpecRedEye(parent);
    // An id outside the table, negative ones included, gives null, so test the result before use.
    default:
        return nullptr;
    }
}
