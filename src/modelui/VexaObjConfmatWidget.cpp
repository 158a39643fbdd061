#include "modelui/VexaObjConfmatWidget.h"

VexaObjConfmatWidget::VexaObjConfmatWidget(QWidget *parent) : QWidget(parent) {}

void VexaObjConfmatWidget::setFontSize(int pointSize)
{
    m_fontSize = pointSize;
}
