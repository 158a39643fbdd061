#include "tools/VexaQualityStage.h"

#include "stages/ui/VexaStageWidget.h"

// The stage panel reports only its connection so far; until its motion and settings arrive the quality
// measurements see an unconnected stage, and never move it.
bool VexaStageWidgetQualityStage::isConnected() const
{
    return m_panel->isConnected();
}

bool VexaStageWidgetQualityStage::isReady() const
{
    return true;
}

int VexaStageWidgetQualityStage::position() const
{
    return 0;
}

int VexaStageWidgetQualityStage::targetPosition() const
{
    return 0;
}

int VexaStageWidgetQualityStage::positionTolerance() const
{
    return 0;
}

int VexaStageWidgetQualityStage::minimumSpeed() const
{
    return 0;
}

int VexaStageWidgetQualityStage::maximumSpeed() const
{
    return 0;
}

int VexaStageWidgetQualityStage::selectedSpeed() const
{
    return 0;
}

int VexaStageWidgetQualityStage::whiteStartPosition() const
{
    return 0;
}

int VexaStageWidgetQualityStage::whiteEndPosition() const
{
    return 0;
}

bool VexaStageWidgetQualityStage::fineSpeed() const
{
    return false;
}

void VexaStageWidgetQualityStage::setSpeedOverride(int) {}

void VexaStageWidgetQualityStage::moveTo(int, bool) {}

void VexaStageWidgetQualityStage::setAbsoluteSpeed(int) {}

void VexaStageWidgetQualityStage::stop() {}
