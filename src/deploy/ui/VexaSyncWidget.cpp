#include "deploy/ui/VexaSyncWidget.h"

VexaSyncWidget::VexaSyncWidget(QWidget *parent) : QWidget(parent) {}
