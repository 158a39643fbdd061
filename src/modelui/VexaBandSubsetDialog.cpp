/*
 * Wraps the generated form so that callers read and set the typed text and the unit without
 * touching its widgets; the form object is created in the constructor and deleted in the
 * destructor.
 */
#include "modelui/VexaBandSubsetDialog.h"

#include "ui_VexaBandSubsetDialog.h"

VexaBandSubsetDialog::VexaBandSubsetDialog(QWidget *parent) : QDialog(parent), ui(new Ui::VexaBandSubsetDialog)
{
    ui->setupUi(this);
}

VexaBandSubsetDialog::~VexaBandSubsetDialog()
{
    delete ui;
}

QString VexaBandSubsetDialog::text() const
{
    return ui->lineEdit->text();
}

void VexaBandSubsetDialog::setText(const QString &text)
{
    ui->lineEdit->setText(text);
}

bool VexaBandSubsetDialog::wavelengthUnit() const
{
    // Anything but a checked band button counts as wavelengths.
    return !ui->radioBand->isChecked();
}

void VexaBandSubsetDialog::setWavelengthUnit(bool on)
{
    (on ? ui->radioWavelength : ui->radioBand)->setChecked(true);
}
