#include "objects/ui/VexaObjectWidget.h"

VexaObjectWidget::VexaObjectWidget(QWidget *parent) : QWidget(parent) {}
