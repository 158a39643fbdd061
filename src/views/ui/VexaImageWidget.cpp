#include "views/ui/VexaImageWidget.h"

VexaImageWidget::VexaImageWidget(QScrollArea *area, QWidget *parent) : QWidget(parent), m_area(area) {}

void VexaImageWidget::setAlpha(int alpha)
{
    m_alpha = alpha;
}

void VexaImageWidget::selectClass(int classIndex)
{
    m_currentClass = classIndex;
}

void VexaImageWidget::setShowSaturatedAsPattern(bool pattern)
{
    m_saturatedAsPattern = pattern;
}
