#include "views/ui/VexaWidgetWithColorMap.h"

VexaWidgetWithColorMap::VexaWidgetWithColorMap(QWidget *parent) : QWidget(parent) {}

void VexaWidgetWithColorMap::updateColorTable() {}
