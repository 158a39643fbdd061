/*
 * Passes the questions and commands of the quality measurements on to the window's stage panel, so
 * that they need not know the panel. The object keeps nothing but the pointer to the panel:
 * answers are fetched anew on each call, and the panel must outlive it. The one answer worked out
 * here is whether the stage takes fine speeds.
 */
#include "tools/VexaQualityStage.h"

#include "stages/VexaStageBase.h"
#include "stages/VexaStageDescriptor.h"
#include "stages/ui/VexaStageWidget.h"

bool VexaStageWidgetQualityStage::isConnected() const
{
    return m_panel->isConnected();
}

bool VexaStageWidgetQualityStage::isReady() const
{
    return m_panel->isReady();
}

int VexaStageWidgetQualityStage::position() const
{
    return m_panel->position();
}

int VexaStageWidgetQualityStage::targetPosition() const
{
    return m_panel->getTargetPosition();
}

int VexaStageWidgetQualityStage::positionTolerance() const
{
    return m_panel->positionTolerance();
}

int VexaStageWidgetQualityStage::minimumSpeed() const
{
    return m_panel->minimumSpeed();
}

int VexaStageWidgetQualityStage::maximumSpeed() const
{
    return m_panel->maximumSpeed();
}

int VexaStageWidgetQualityStage::selectedSpeed() const
{
    return m_panel->selectedSpeed();
}

int VexaStageWidgetQualityStage::whiteStartPosition() const
{
    return m_panel->whiteStartPosition();
}

int VexaStageWidgetQualityStage::whiteEndPosition() const
{
    return m_panel->whiteEndPosition();
}

bool VexaStageWidgetQualityStage::fineSpeed() const
{
    // The panel may have no stage to name; the answer is then false, which means speeds in whole
    // mm/s.
    const VexaStageBase *stage = m_panel->stageByName();
    return stage && stage->hasCapability(CapFineSpeed);
}

void VexaStageWidgetQualityStage::setSpeedOverride(int speed)
{
    m_panel->setSpeedOverride(speed);
}

void VexaStageWidgetQualityStage::moveTo(int position, bool stopSequence)
{
    m_panel->moveTo(position, stopSequence);
}

void VexaStageWidgetQualityStage::setAbsoluteSpeed(int speed)
{
    m_panel->setAbsoluteSpeed(speed);
}

void VexaStageWidgetQualityStage::stop()
{
    m_panel->stop();
}
