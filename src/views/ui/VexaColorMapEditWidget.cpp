#include "views/ui/VexaColorMapEditWidget.h"

VexaColorMapEditWidget::VexaColorMapEditWidget(Source source, QWidget *parent) : QWidget(parent), m_source(source) {}
