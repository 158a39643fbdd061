#include "modelui/VexaModelActions.h"

#include "project/VexaProject.h"
#include "workbench/VexaPendingSlot.h"
#include "workbench/VexaWorkbench.h"

VexaModelActions::VexaModelActions(VexaWorkbench &workbench, QObject *parent) : VexaActions(workbench, parent)
{
    connect(&workbench, &VexaWorkbench::projectReplaced, this, &VexaModelActions::projectReplaced);
}

void VexaModelActions::on_actionClassAdd_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::on_actionClassAddAuto_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::on_actionClassEditName_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::on_actionClassEditColor_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::on_actionClassRemove_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::on_actionMergeClassTo_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::on_actionClassRandomColor_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::on_actionUseThisClass_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::on_actionClassForegroundFlip_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::on_actionClassExcludeFromTrainingFlip_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::on_actionclass_0_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::on_actionclass_1_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::on_actionclass_2_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::on_actionclass_3_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::on_actionclass_4_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::on_actionclass_5_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::on_actionclass_6_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::on_actionclass_7_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::on_actionclass_8_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::on_actionclass_9_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::on_actionRegMakeDataSet_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::on_actionRegClearCache_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::on_actionRegSelectModel_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::on_actionRegRetrainModel_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::on_actionRegApplyToImage_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::on_actionRegManualModel_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::on_actionViewClassList_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::on_actionRegAutoRandomSplit_toggled(bool)
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::showClassContextMenu(const QPoint &)
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::updateClassItemStyles(int)
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::editClassItem(QModelIndex)
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::regApplyModelToData()
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::on_actionUseRegPrep(bool, int, int)
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::regVarUpdated()
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::crossValidationStarted()
{
    VEXA_PENDING_SLOT();
}

void VexaModelActions::crossValidationEnded()
{
    VEXA_PENDING_SLOT();
}
