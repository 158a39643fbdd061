#include "views/ui/VexaSpectralPlot.h"

#include <QVBoxLayout>

VexaSpectralPlot::VexaSpectralPlot(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_plotArea = new QWidget(this);
    m_plotArea->setObjectName(QStringLiteral("plotArea"));
    layout->addWidget(m_plotArea);
}

void VexaSpectralPlot::switchToROIMode()
{
    m_roiMode = true;
}
