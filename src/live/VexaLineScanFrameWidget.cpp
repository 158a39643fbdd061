#include "live/VexaLineScanFrameWidget.h"

#include "acquisition/VexaAcquisition.h"

VexaLineScanFrameWidget::VexaLineScanFrameWidget(QWidget *parent) : QWidget(parent) {}

void VexaLineScanFrameWidget::setDisplayRange(double minVal, double maxVal, bool fromAutoScale)
{
    m_min = minVal;
    m_max = maxVal;
    m_fromAutoScale = fromAutoScale;
}

void VexaLineScanFrameWidget::setAcquisition(VexaAcquisition *acquisition)
{
    m_acquisition = acquisition;
}

void VexaLineScanFrameWidget::updateImageFromAcquisition(bool)
{
    if (m_acquisition)
        ++m_frameUpdates;
}

VexaAcquisition *VexaLineScanFrameWidget::acquisition() const
{
    return m_acquisition;
}
