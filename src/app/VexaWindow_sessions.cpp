// The window's slots of live sessions and the database: each forwards to VexaSessionActions.

#include "app/VexaWindow.h"

#include "sessions/ui/VexaSessionActions.h"

void VexaWindow::on_actionSignIn_triggered()
{
    m_sessions->on_actionSignIn_triggered();
}

void VexaWindow::on_actionSignOut_triggered()
{
    m_sessions->on_actionSignOut_triggered();
}

void VexaWindow::on_actionConfigureDatabase_triggered()
{
    m_sessions->on_actionConfigureDatabase_triggered();
}

void VexaWindow::on_actionAddUser_triggered()
{
    m_sessions->on_actionAddUser_triggered();
}

void VexaWindow::on_actionModeOperator_triggered()
{
    m_sessions->on_actionModeOperator_triggered();
}
