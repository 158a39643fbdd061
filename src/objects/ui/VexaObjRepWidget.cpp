#include "objects/ui/VexaObjRepWidget.h"

#include <QListWidget>
#include <QVBoxLayout>

VexaObjRepWidget::VexaObjRepWidget(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_representationList = new QListWidget(this);
    m_representationList->setObjectName(QStringLiteral("representationList"));
    layout->addWidget(m_representationList);
}

QListWidget *VexaObjRepWidget::representationList() const
{
    return m_representationList;
}
