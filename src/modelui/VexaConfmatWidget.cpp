#include "modelui/VexaConfmatWidget.h"

VexaConfmatWidget::VexaConfmatWidget(QWidget *parent) : QWidget(parent) {}

void VexaConfmatWidget::setFontSize(int pointSize)
{
    m_fontSize = pointSize;
}
