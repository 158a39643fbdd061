#include "live/VexaRecCorWidget.h"

#include "views/ui/VexaSizeWidget.h"

#include <QVBoxLayout>

VexaRecCorWidget::VexaRecCorWidget(QWidget *parent) : QWidget(parent)
{
    // The compressed size of the scan against its full size; the recorders feed it once they exist.
    auto *layout = new QVBoxLayout(this);
    auto *size = new VexaSizeWidget(this);
    size->setObjectName(QStringLiteral("sizeWidget"));
    layout->addWidget(size);
    layout->addStretch();
}

void VexaRecCorWidget::saveSettings()
{
    // The recording settings are the panel's controls, which are not built yet; nothing to write until then.
}

bool VexaRecCorWidget::isObjectDetectionRequired() const
{
    return false;
}

bool VexaRecCorWidget::referencesDefined() const
{
    return false;
}

bool VexaRecCorWidget::scanAllowed() const
{
    return false;
}

void VexaRecCorWidget::updateActions()
{
    ++actionUpdates;
}

void VexaRecCorWidget::on_btDark1_clicked()
{
    ++darkRequests;
}

void VexaRecCorWidget::on_btWhite1_clicked()
{
    ++whiteRequests;
}

void VexaRecCorWidget::startScan()
{
    ++scanStarts;
}

void VexaRecCorWidget::stopScan(QString reason)
{
    lastStopReason = reason;
}

void VexaRecCorWidget::saveScan()
{
    ++scanSaves;
}

void VexaRecCorWidget::on_rbCorNonuniform_toggled(bool nonuniform)
{
    if (nonuniform)
        ++nonuniformRequests;
}

void VexaRecCorWidget::setReferencesBlocked(bool blocked)
{
    m_referencesBlocked = blocked;
}

void VexaRecCorWidget::setRecordBlocked(bool blocked)
{
    m_recordBlocked = blocked;
}

void VexaRecCorWidget::stopScanDropQueue(QString reason)
{
    lastStopReason = reason;
}

void VexaRecCorWidget::incrementScanName()
{
    ++scanNameIncrements;
}
