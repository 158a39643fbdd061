#include "views/ui/VexaImageListWidget.h"

#include <QListWidget>
#include <QVBoxLayout>

VexaImageListWidget::VexaImageListWidget(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_imageList = new QListWidget(this);
    m_imageList->setObjectName(QStringLiteral("imageList"));
    m_acquisitionList = new QListWidget(this);
    m_acquisitionList->setObjectName(QStringLiteral("acquisitionList"));
    layout->addWidget(m_imageList, 1);
    layout->addWidget(m_acquisitionList);
}

void VexaImageListWidget::setAcquisitionItemSelected()
{
    if (m_acquisitionList->count() > 0)
        m_acquisitionList->setCurrentRow(0);
}
