// Window slots of the live sessions and database, connected by name or by the panel wiring. The issue that builds
// this subsystem fills in the bodies; until then each leaves a trace line.

#include "app/VexaPendingSlot.h"
#include "app/VexaWindow.h"

void VexaWindow::on_actionSignIn_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionSignOut_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionConfigureDatabase_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionAddUser_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaWindow::on_actionModeOperator_triggered()
{
    VEXA_PENDING_SLOT();
}
