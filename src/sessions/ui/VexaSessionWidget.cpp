#include "sessions/ui/VexaSessionWidget.h"

VexaSessionWidget::VexaSessionWidget(QWidget *parent) : QWidget(parent) {}

bool VexaSessionWidget::isSessionStarted() const
{
    return false;
}

bool VexaSessionWidget::isSessionPaused() const
{
    return false;
}

bool VexaSessionWidget::isRegressionSession() const
{
    return false;
}

void VexaSessionWidget::stopSession()
{
    ++stopRequests;
}

VexaRecCorWidget *VexaSessionWidget::recCorWidget() const
{
    return m_recCor;
}

VexaRegressionWidget *VexaSessionWidget::regressionWidget() const
{
    return m_regression;
}

void VexaSessionWidget::setRecCorWidget(VexaRecCorWidget *recCor)
{
    m_recCor = recCor;
}

void VexaSessionWidget::setRegressionWidget(VexaRegressionWidget *regression)
{
    m_regression = regression;
}

void VexaSessionWidget::setProgress(QString text, int value)
{
    m_progressText = text;
    m_progressValue = value;
}

void VexaSessionWidget::updateControls() {}

void VexaSessionWidget::updateReferenceStatus(bool fromProject)
{
    Q_UNUSED(fromProject)
}

void VexaSessionWidget::annotate(QRect region)
{
    annotations.append(region);
}
