/*
 * Wraps a form with a pattern field and a case check box; callers preset both and read them back
 * from the same widgets.
 */
#include "projectui/VexaPatternSelectionDialog.h"

#include "ui_VexaPatternSelectionDialog.h"

VexaPatternSelectionDialog::VexaPatternSelectionDialog(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::VexaPatternSelectionDialog>())
{
    ui->setupUi(this);
}

// Defined here because the unique_ptr needs the complete form class to delete it, and the header
// only declares it.
VexaPatternSelectionDialog::~VexaPatternSelectionDialog() = default;

void VexaPatternSelectionDialog::setPattern(const QString &pattern)
{
    ui->lePattern->setText(pattern);
    // Typing replaces the last pattern at once.
    ui->lePattern->selectAll();
}

QString VexaPatternSelectionDialog::pattern() const
{
    return ui->lePattern->text();
}

void VexaPatternSelectionDialog::setCaseSensitive(bool on)
{
    ui->cbCaseSensitive->setChecked(on);
}

bool VexaPatternSelectionDialog::caseSensitive() const
{
    return ui->cbCaseSensitive->isChecked();
}
