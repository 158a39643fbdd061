/*
 * Ties the model actions to the window: when the workbench replaces its project, projectReplaced()
 * runs, while the auto random split switch is merely stored.
 */
#include "modelui/VexaModelActions.h"

#include "project/VexaProject.h"
#include "workbench/VexaWorkbench.h"

VexaModelActions::VexaModelActions(VexaWorkbench &workbench, QObject *parent) : VexaActions(workbench, parent)
{
    connect(&workbench, &VexaWorkbench::projectReplaced, this, &VexaModelActions::projectReplaced);
}

void VexaModelActions::on_actionRegAutoRandomSplit_toggled(bool checked)
{
    autoRandomSplit = checked;
}
