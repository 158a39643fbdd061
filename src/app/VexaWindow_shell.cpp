// The window's slots of modes, action state, perspectives, tool widgets, help and the update check: each forwards to
// VexaShellActions.

#include "app/VexaWindow.h"

#include "app/VexaShellActions.h"

// Hands perspective, mode, help, update check and action state requests to the helper behind
// m_shell, so the window keeps its public slots while the logic lives elsewhere. No slot here
// calls another or stores anything, which means that any order between them, such as a mode change
// followed by an action update, comes from the callers or the helper. The helper must exist before
// the first call.
void VexaWindow::on_actionPerspectiveDefault_triggered()
{
    m_shell->on_actionPerspectiveDefault_triggered();
}

void VexaWindow::on_actionPerspectiveAcquisition_triggered()
{
    m_shell->on_actionPerspectiveAcquisition_triggered();
}

void VexaWindow::on_actionPerspectiveSpectralIndex_triggered()
{
    m_shell->on_actionPerspectiveSpectralIndex_triggered();
}

void VexaWindow::on_actionPerspectiveClear_triggered()
{
    m_shell->on_actionPerspectiveClear_triggered();
}

void VexaWindow::on_actionPerspectiveSave_triggered()
{
    m_shell->on_actionPerspectiveSave_triggered();
}

void VexaWindow::on_actionHelp_triggered(bool checked)
{
    m_shell->on_actionHelp_triggered(checked);
}

void VexaWindow::on_actionCheckForUpdates_triggered()
{
    m_shell->on_actionCheckForUpdates_triggered();
}

void VexaWindow::on_actionAbout_triggered()
{
    m_shell->on_actionAbout_triggered();
}

// The camera and images modes have separate toggled slots. If both actions sit in an exclusive
// QActionGroup, one switch runs both slots, once with false and once with true.
void VexaWindow::on_actionModeCamera_toggled(bool checked)
{
    m_shell->on_actionModeCamera_toggled(checked);
}

void VexaWindow::on_actionModeImages_toggled(bool checked)
{
    m_shell->on_actionModeImages_toggled(checked);
}

void VexaWindow::on_actionAcqDisplayInternals_triggered()
{
    m_shell->on_actionAcqDisplayInternals_triggered();
}

void VexaWindow::on_actionAcqVisualizeRegressionOutput_triggered(bool checked)
{
    m_shell->on_actionAcqVisualizeRegressionOutput_triggered(checked);
}

// The mode is a plain int and is forwarded without a range check, so callers must pass a value the
// helper knows.
void VexaWindow::setMode(int mode)
{
    m_shell->setMode(mode);
}

void VexaWindow::updateView()
{
    m_shell->updateView();
}

void VexaWindow::stopAcquisitionOrRecording()
{
    m_shell->stopAcquisitionOrRecording();
}

void VexaWindow::updateCorrection()
{
    m_shell->updateCorrection();
}

void VexaWindow::collapseVorlithPanel(bool collapse)
{
    m_shell->collapseVorlithPanel(collapse);
}

void VexaWindow::updateActions()
{
    m_shell->updateActions();
}

void VexaWindow::on_perspectivesChanged()
{
    m_shell->on_perspectivesChanged();
}

// Finalising and initiating are independent entry points; the window does not enforce that one
// precedes the other.
void VexaWindow::checkForUpdatesFinalize()
{
    m_shell->checkForUpdatesFinalize();
}

void VexaWindow::checkForUpdatesInitiate()
{
    m_shell->checkForUpdatesInitiate();
}
