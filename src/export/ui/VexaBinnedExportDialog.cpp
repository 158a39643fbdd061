/*
 * Derives the limits of both spin boxes from the cube's band count and reads the choices straight
 * from the widgets, which hold the only copy.
 */
#include "export/ui/VexaBinnedExportDialog.h"

#include "ui_VexaBinnedExportDialog.h"

#include <algorithm>

VexaBinnedExportDialog::VexaBinnedExportDialog(int bands, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::VexaBinnedExportDialog>())
{
    ui->setupUi(this);
    // With 10 bands the bin spans 1 to 10 and the stride 1 to 9. With 0 or 1 both stay at 1, as
    // setValue(2) is clamped.
    ui->binningSpin->setRange(1, std::max(1, bands));
    ui->binningSpin->setValue(2);
    // A single band leaves no room for a stride above 1.
    ui->strideSpin->setRange(1, std::max(1, bands - 1));
    ui->strideSpin->setValue(2);
}

VexaBinnedExportDialog::~VexaBinnedExportDialog() = default;

QString VexaBinnedExportDialog::postfix() const
{
    return ui->postfixEdit->text();
}

int VexaBinnedExportDialog::binning() const
{
    return ui->binningSpin->value();
}

int VexaBinnedExportDialog::stride() const
{
    return ui->strideSpin->value();
}
