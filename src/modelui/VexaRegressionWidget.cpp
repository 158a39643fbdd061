#include "modelui/VexaRegressionWidget.h"

#include <QGridLayout>
#include <QTableWidget>

VexaRegressionWidget::VexaRegressionWidget(QWidget *parent)
    : VexaWidgetWithColorMap(parent, VexaColorMapEditWidget::SourceRegression)
{
    // The plots and the table exist from the start because the window gives them its context menu.
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const char *plots[] = {"regPlot", "regOutlierPlot", "errPlot"};
    for (int i = 0; i < 3; ++i) {
        auto *plot = new QWidget(this);
        plot->setObjectName(QLatin1String(plots[i]));
        layout->addWidget(plot, i / 2, i % 2);
    }
    m_statsTable = new QTableWidget(this);
    m_statsTable->setObjectName(QStringLiteral("tableStats"));
    layout->addWidget(m_statsTable, 1, 1);
}

QTableWidget *VexaRegressionWidget::getStatsTable() const
{
    return m_statsTable;
}

void VexaRegressionWidget::updateColorTable()
{
    ++colorTableUpdates;
}
