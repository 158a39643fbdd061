// The window's slots of object detection and object reports: each forwards to VexaObjectActions.

#include "app/VexaWindow.h"

#include "objects/ui/VexaObjectActions.h"

// Passes object labelling, object report, confusion matrix and point annotation requests from the
// window to one helper object, reached through m_objects. The methods hold no state and make no
// decisions: arguments go on unchanged, and control returns once the helper's method of the same
// name has finished. The pointer is used without a null test, so the helper has to exist before
// any of these slots can fire. Names of the form on_object_signal are what Qt's connectSlotsByName
// matches at run time, so renaming such a slot can cut a connection without a compile error.
void VexaWindow::on_actionExportObjectResults_triggered()
{
    m_objects->on_actionExportObjectResults_triggered();
}

void VexaWindow::on_actionExportObjectLabels_triggered()
{
    m_objects->on_actionExportObjectLabels_triggered();
}

void VexaWindow::on_actionExportObjRep_triggered()
{
    m_objects->on_actionExportObjRep_triggered();
}

void VexaWindow::on_actionExportObjRepXML_triggered()
{
    m_objects->on_actionExportObjRepXML_triggered();
}

void VexaWindow::on_actionObjects_triggered()
{
    m_objects->on_actionObjects_triggered();
}

void VexaWindow::on_actionViewObjectLabels_triggered()
{
    m_objects->on_actionViewObjectLabels_triggered();
}

void VexaWindow::on_actionObjLabRemoveAll_triggered()
{
    m_objects->on_actionObjLabRemoveAll_triggered();
}

void VexaWindow::on_actionLabelRegionToCurrentClass_triggered()
{
    m_objects->on_actionLabelRegionToCurrentClass_triggered();
}

void VexaWindow::on_actionLabelDeadPixels_triggered()
{
    m_objects->on_actionLabelDeadPixels_triggered();
}

void VexaWindow::on_actionObjLabSetImageAsTemplate_triggered()
{
    m_objects->on_actionObjLabSetImageAsTemplate_triggered();
}

void VexaWindow::on_actionImportObjectLabels_triggered()
{
    m_objects->on_actionImportObjectLabels_triggered();
}

void VexaWindow::on_actionRemoveObjectLabels_triggered()
{
    m_objects->on_actionRemoveObjectLabels_triggered();
}

void VexaWindow::on_actionAddRegionsFromCurrentObjects_triggered()
{
    m_objects->on_actionAddRegionsFromCurrentObjects_triggered();
}

void VexaWindow::on_actionAddRegionsFromTemplate_triggered()
{
    m_objects->on_actionAddRegionsFromTemplate_triggered();
}

// Bound to triggered(bool), which Qt emits when the user activates the action or trigger() is
// called, but not on setChecked(). Restoring the check mark from code therefore does not run this
// slot.
void VexaWindow::on_actionOptimizerForeignObjects_triggered(bool checked)
{
    m_objects->on_actionOptimizerForeignObjects_triggered(checked);
}

void VexaWindow::on_actionObjectConfmat_triggered()
{
    m_objects->on_actionObjectConfmat_triggered();
}

void VexaWindow::on_actionAddPointAnnotation_triggered()
{
    m_objects->on_actionAddPointAnnotation_triggered();
}

void VexaWindow::on_actionRemovePointAnnotation_triggered()
{
    m_objects->on_actionRemovePointAnnotation_triggered();
}

void VexaWindow::on_actionRemovePointAnnInImages_triggered()
{
    m_objects->on_actionRemovePointAnnInImages_triggered();
}

void VexaWindow::on_actionSetPointRadius_triggered()
{
    m_objects->on_actionSetPointRadius_triggered();
}

// A toggled slot also runs when code calls setChecked() with a different state, not just on a
// click. Setting the action to the state it already has emits nothing.
void VexaWindow::on_actionMaskObjects_toggled(bool checked)
{
    m_objects->on_actionMaskObjects_toggled(checked);
}

void VexaWindow::on_actionObjLabRemove_triggered()
{
    m_objects->on_actionObjLabRemove_triggered();
}

void VexaWindow::on_actionObjLabAssignToCurrentClass_triggered()
{
    m_objects->on_actionObjLabAssignToCurrentClass_triggered();
}

void VexaWindow::on_actionObjLabSetName_triggered()
{
    m_objects->on_actionObjLabSetName_triggered();
}

void VexaWindow::on_actionObjRepRemove_triggered()
{
    m_objects->on_actionObjRepRemove_triggered();
}

void VexaWindow::on_actionObjConfmatShowLog_toggled(bool checked)
{
    m_objects->on_actionObjConfmatShowLog_toggled(checked);
}

void VexaWindow::on_actionObjConfmatSetIoU_triggered()
{
    m_objects->on_actionObjConfmatSetIoU_triggered();
}

void VexaWindow::setMinimumObjectSizeTo(int size)
{
    m_objects->setMinimumObjectSizeTo(size);
}

// Despite the on_ prefix, the name has no signal suffix, so connectSlotsByName cannot bind it; it
// needs an explicit connect or a direct call.
void VexaWindow::on_actionObjectsPerformAlways()
{
    m_objects->on_actionObjectsPerformAlways();
}

void VexaWindow::setDisplayObjectList(bool display)
{
    m_objects->setDisplayObjectList(display);
}

void VexaWindow::updateAcquisitionObjectColorTable()
{
    m_objects->updateAcquisitionObjectColorTable();
}

// All three arguments are int, so the compiler will not notice a swapped order: the index comes
// first, then x, then y.
void VexaWindow::updateAnnotationPointPosition(int index, int x, int y)
{
    m_objects->updateAnnotationPointPosition(index, x, y);
}

// The arrays travel as raw pointers next to their count. The window neither copies nor frees them,
// so they must stay valid at least until this call returns.
void VexaWindow::updateImageObjLabels(int count, int *labels, QStringList *names, QStringList *classNames)
{
    m_objects->updateImageObjLabels(count, labels, names, classNames);
}

void VexaWindow::sepLabelsChanged()
{
    m_objects->sepLabelsChanged();
}

// The true class precedes the decision. Swapping the two still compiles, but asks for the mirrored
// cell of the confusion matrix.
void VexaWindow::showRegionsForObjConfmatHover(int trueClass, int decision, int x, int y)
{
    m_objects->showRegionsForObjConfmatHover(trueClass, decision, x, y);
}

// The position is forwarded without mapping, so it reaches the helper in whatever coordinates the
// sender used.
void VexaWindow::showObjRepListContextMenu(const QPoint &pos)
{
    m_objects->showObjRepListContextMenu(pos);
}

void VexaWindow::foregroundDetected()
{
    m_objects->foregroundDetected();
}
