#include "tools/VexaQualityWidget.h"

#include <QTabWidget>
#include <QVBoxLayout>

VexaQualityWidget::VexaQualityWidget(QWidget *parent) : QWidget(parent)
{
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("qualityTabs"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);
}

void VexaQualityWidget::setStageWidget(VexaStageWidget *stage)
{
    m_stage = stage;
}

VexaStageWidget *VexaQualityWidget::stageWidget() const
{
    return m_stage;
}

void VexaQualityWidget::moveTabsTo(QTabWidget *target)
{
    const int current = m_tabs->currentIndex();
    const int first = target->count();
    while (m_tabs->count() > 0) {
        QWidget *page = m_tabs->widget(0);
        const QString title = m_tabs->tabText(0);
        m_tabs->removeTab(0);
        target->addTab(page, title);
    }
    if (current >= 0)
        target->setCurrentIndex(first + current);
    m_target = target;
}

bool VexaQualityWidget::isRunning() const
{
    return m_running;
}

void VexaQualityWidget::setStartBlocked(bool blocked, int forceTab)
{
    if (blocked == m_startBlocked)
        return;
    if (blocked && forceTab >= 0 && m_target)
        m_target->setCurrentIndex(forceTab);
    m_startBlocked = blocked;
    updateControls();
}

void VexaQualityWidget::stop()
{
    m_stopRequested = true;
}

void VexaQualityWidget::updateControls()
{
    ++controlUpdates;
}
