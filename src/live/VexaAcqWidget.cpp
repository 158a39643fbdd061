#include "live/VexaAcqWidget.h"

#include <QTabWidget>
#include <QVBoxLayout>

VexaAcqWidget::VexaAcqWidget(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabWidget = new QTabWidget(this);
    m_tabWidget->setObjectName(QStringLiteral("tabWidget"));
    layout->addWidget(m_tabWidget);
}

QTabWidget *VexaAcqWidget::tabWidget() const
{
    return m_tabWidget;
}

void VexaAcqWidget::on_ed_exposure_valueChanged(double exposure)
{
    m_exposure = exposure;
}

void VexaAcqWidget::on_ed_framerate_valueChanged(double frameRate)
{
    m_frameRate = frameRate;
}

void VexaAcqWidget::updateActions()
{
    ++actionUpdates;
}

void VexaAcqWidget::setStartBlocked(bool blocked)
{
    if (blocked == m_startBlocked)
        return;
    m_startBlocked = blocked;
    updateActions();
}
