#include "views/ui/VexaVisWidget.h"

VexaVisWidget::VexaVisWidget(QWidget *parent) : VexaWidgetWithColorMap(parent) {}

void VexaVisWidget::updateColorTable()
{
    ++colorTableUpdates;
}

void VexaVisWidget::setForegroundAlpha(int alpha)
{
    m_foregroundAlpha = alpha;
}

void VexaVisWidget::setBackgroundAlpha(int alpha)
{
    m_backgroundAlpha = alpha;
}
