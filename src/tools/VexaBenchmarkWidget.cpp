#include "tools/VexaBenchmarkWidget.h"

VexaBenchmarkWidget::VexaBenchmarkWidget(QWidget *parent) : QWidget(parent) {}

bool VexaBenchmarkWidget::isRunning() const
{
    return false;
}

void VexaBenchmarkWidget::setStartBlocked(bool blocked)
{
    if (blocked == m_startBlocked)
        return;
    m_startBlocked = blocked;
    updateControls();
}

void VexaBenchmarkWidget::updateControls() {}
