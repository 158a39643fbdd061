#include "live/VexaLineScanFrameWidget.h"

VexaLineScanFrameWidget::VexaLineScanFrameWidget(QWidget *parent) : QWidget(parent) {}

void VexaLineScanFrameWidget::setDisplayRange(double minVal, double maxVal, bool fromAutoScale)
{
    m_min = minVal;
    m_max = maxVal;
    m_fromAutoScale = fromAutoScale;
}
