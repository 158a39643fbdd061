/*
 * Presents a list of images and a short list of acquisition entries as if they were one, with a
 * selection in at most one of them at a time. The acquisition entry changes its meaning and text
 * through pseudoItem. The bits of pseudoRowsVisible decide which rows show, and updateList brings
 * the list and the layout into line with them.
 */
#include "views/ui/VexaImageListWidget.h"

#include "ui_VexaImageListWidget.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QListWidget>

namespace {

QString pseudoItemText(int item)
{
    switch (item) {
    case VexaImageListWidget::LiveBelt:
        return QStringLiteral("Live acquisition (belt)");
    case VexaImageListWidget::LiveWaterfall:
        return QStringLiteral("Live acquisition (waterfall)");
    case VexaImageListWidget::ScanInMemory:
        return QStringLiteral("Scan in memory");
    case VexaImageListWidget::LiveView:
        return QStringLiteral("Live acquisition");
    default:
        // A null string tells setAcquisitionItem to keep the present text.
        return QString();
    }
}

} // namespace

VexaImageListWidget::VexaImageListWidget(QWidget *parent) : QWidget(parent), ui(new Ui::VexaImageListWidget)
{
    ui->setupUi(this);
    m_imageList = ui->imageList;
    m_acquisitionList = ui->acquisitionList;
    // The form must supply row 0, as it is used here and later without a check.
    QListWidgetItem *item = m_acquisitionList->item(0);
    item->setData(PseudoItemRole, true);
    item->setText(pseudoItemText(LiveBelt));
    pseudoItem = LiveBelt;
    pseudoRowsVisible = 0;
    // Hidden and out of the layout, which is the state updateList expects while no row is visible.
    m_acquisitionList->hide();
    ui->gridLayout->removeWidget(m_acquisitionList);
    connect(m_imageList, &QListWidget::itemSelectionChanged, this, [this]() {
        // Clearing the other list fires its own signal with nothing selected; the test stops that
        // from clearing this list in turn.
        if (!m_imageList->selectedItems().isEmpty())
            m_acquisitionList->clearSelection();
    });
    connect(m_acquisitionList, &QListWidget::itemSelectionChanged, this, [this]() {
        if (!m_acquisitionList->selectedItems().isEmpty())
            m_imageList->clearSelection();
    });
}

VexaImageListWidget::~VexaImageListWidget() = default;

bool VexaImageListWidget::isLiveAcquisitionSelected() const
{
    const QModelIndexList rows = m_acquisitionList->selectionModel()->selectedRows();
    // Row 0 stands for live acquisition unless pseudoItem says that it is the scan in memory.
    return !rows.isEmpty() && rows.first().row() == 0 && pseudoItem != ScanInMemory;
}

bool VexaImageListWidget::isScanInMemorySelected() const
{
    const QModelIndexList rows = m_acquisitionList->selectionModel()->selectedRows();
    return !rows.isEmpty() && rows.first().row() == 0 && pseudoItem == ScanInMemory;
}

void VexaImageListWidget::setAcquisitionItem(int item)
{
    pseudoItem = item;
    const QString text = pseudoItemText(item);
    if (!text.isEmpty())
        m_acquisitionList->item(0)->setText(text);
}

void VexaImageListWidget::setAcquisitionItemEnabled(bool enabled)
{
    QListWidgetItem *item = m_acquisitionList->item(0);
    item->setFlags(enabled ? item->flags() | Qt::ItemIsEnabled : item->flags() & ~Qt::ItemIsEnabled);
}

void VexaImageListWidget::setAcquisitionItemSelected()
{
    m_acquisitionList->setCurrentRow(0);
}

void VexaImageListWidget::setAcquisitionItemVisible(bool visible)
{
    // Bit 0 belongs to row 0; the other bits are left alone.
    if (visible)
        pseudoRowsVisible |= 1;
    else
        pseudoRowsVisible &= uint8_t(~1u);
    updateList();
}

void VexaImageListWidget::updateList()
{
    int shown = 0;
    for (int row = 0; row < 3; ++row) {
        const bool on = pseudoRowsVisible & (1u << row);
        shown += on ? 1 : 0;
        if (row < m_acquisitionList->count())
            m_acquisitionList->setRowHidden(row, !on);
    }
    if (shown == 0) {
        // isHidden tells whether the list itself was hidden, even if the parent is not shown yet,
        // so the layout changes only on a real switch.
        if (!m_acquisitionList->isHidden()) {
            m_acquisitionList->hide();
            ui->gridLayout->removeWidget(m_acquisitionList);
        }
        return;
    }
    // Just high enough for the visible rows: a font height of 15 with one row gives 18.
    m_acquisitionList->setMaximumHeight((QFontMetrics(m_acquisitionList->font()).height() + 3) * shown);
    if (m_acquisitionList->isHidden()) {
        m_acquisitionList->show();
        ui->gridLayout->addWidget(m_acquisitionList, 0, 0);
    }
}
