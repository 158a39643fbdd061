#include "stages/ui/VexaStageWidget.h"

VexaStageWidget::VexaStageWidget(VexaRecCorWidget *recCor, QWidget *parent) : QWidget(parent), m_recCor(recCor) {}

bool VexaStageWidget::isConnected() const
{
    return false;
}

void VexaStageWidget::disconnectStage()
{
    ++disconnects;
}

void VexaStageWidget::saveSettings()
{
    // The stage type is chosen in the panel's controls, which are not built yet; nothing to write until then.
}

VexaRecCorWidget *VexaStageWidget::recordingPanel() const
{
    return m_recCor;
}

void VexaStageWidget::recordedWhite()
{
    ++whiteRecorded;
}

void VexaStageWidget::recordedDark()
{
    ++darkRecorded;
}

void VexaStageWidget::recordedToMemory()
{
    ++scansToMemory;
}

void VexaStageWidget::updateControls() {}
