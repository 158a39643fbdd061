// Window slots of the object detection and object reports, connected by name or by the panel wiring. The issue that
// builds this subsystem fills in the bodies; until then each leaves a trace line.

#include "app/VexaPendingSlot.h"
#include "app/VexaWindow.h"

void VexaWindow::on_actionExportObjectResults_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionExportObjectLabels_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionExportObjRep_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionExportObjRepXML_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionObjects_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionViewObjectLabels_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionObjLabRemoveAll_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionLabelRegionToCurrentClass_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionLabelDeadPixels_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionObjLabSetImageAsTemplate_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionImportObjectLabels_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionRemoveObjectLabels_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionAddRegionsFromCurrentObjects_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionAddRegionsFromTemplate_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionOptimizerForeignObjects_triggered(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionObjectConfmat_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionAddPointAnnotation_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionRemovePointAnnotation_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionRemovePointAnnInImages_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionSetPointRadius_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionMaskObjects_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionObjLabRemove_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionObjLabAssignToCurrentClass_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionObjLabSetName_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionObjRepRemove_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionObjConfmatShowLog_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionObjConfmatSetIoU_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::setMinimumObjectSizeTo(int)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionObjectsPerformAlways()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::setDisplayObjectList(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::updateAcquisitionObjectColorTable()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::updateAnnotationPointPosition(int, int, int)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::updateImageObjLabels(int, int *, QStringList *, QStringList *)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::sepLabelsChanged()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::showRegionsForObjConfmatHover(int, int, int, int)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::showObjRepListContextMenu(const QPoint &)
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::foregroundDetected()
{
    VEXA_PENDING_SLOT();
}
