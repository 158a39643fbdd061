#include "objects/ui/VexaObjectActions.h"

#include "objects/VexaSegmenter.h"
#include "workbench/VexaPendingSlot.h"
#include "workbench/VexaWorkbench.h"

VexaObjectActions::VexaObjectActions(VexaWorkbench &workbench, QObject *parent)
    : VexaActions(workbench, parent), segmenter(new VexaSegmenter(nullptr))
{
}

VexaObjectActions::~VexaObjectActions()
{
    delete segmenter;
}

void VexaObjectActions::on_actionExportObjectResults_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::on_actionExportObjectLabels_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::on_actionExportObjRep_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::on_actionExportObjRepXML_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::on_actionObjects_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::on_actionViewObjectLabels_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::on_actionObjLabRemoveAll_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::on_actionLabelRegionToCurrentClass_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::on_actionLabelDeadPixels_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::on_actionObjLabSetImageAsTemplate_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::on_actionImportObjectLabels_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::on_actionRemoveObjectLabels_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::on_actionAddRegionsFromCurrentObjects_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::on_actionAddRegionsFromTemplate_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::on_actionOptimizerForeignObjects_triggered(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::on_actionObjectConfmat_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::on_actionAddPointAnnotation_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::on_actionRemovePointAnnotation_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::on_actionRemovePointAnnInImages_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::on_actionSetPointRadius_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::on_actionMaskObjects_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::on_actionObjLabRemove_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::on_actionObjLabAssignToCurrentClass_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::on_actionObjLabSetName_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::on_actionObjRepRemove_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::on_actionObjConfmatShowLog_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::on_actionObjConfmatSetIoU_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::setMinimumObjectSizeTo(int)
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::on_actionObjectsPerformAlways()
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::setDisplayObjectList(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::updateAcquisitionObjectColorTable()
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::updateAnnotationPointPosition(int, int, int)
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::updateImageObjLabels(int, int *, QStringList *, QStringList *)
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::sepLabelsChanged()
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::showRegionsForObjConfmatHover(int, int, int, int)
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::showObjRepListContextMenu(const QPoint &)
{
    VEXA_PENDING_SLOT();
}

void VexaObjectActions::foregroundDetected()
{
    VEXA_PENDING_SLOT();
}
