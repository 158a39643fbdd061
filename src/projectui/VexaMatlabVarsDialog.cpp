/*
 * Lists the variables of a MAT file and lets the user pick a cube with a matching wavelength
 * vector. The constructor fills three parallel lists, one entry per variable in row order, so a
 * list row indexes names, band counts and vector lengths alike. Selecting a row refills the
 * wavelength combo with the vectors as long as that cube has bands, and the two getters read the
 * choice back from the widgets.
 */
#include "projectui/VexaMatlabVarsDialog.h"

#include "images/VexaMatVariables.h"
#include "ui_VexaMatlabVarsDialog.h"

#include <QPushButton>

#include <matio.h>

#include <algorithm>
#include <climits>

VexaMatlabVarsDialog::VexaMatlabVarsDialog(const QString &name, QWidget *parent)
    : QDialog(parent), fileName(name), ui(new Ui::VexaMatlabVarsDialog)
{
    ui->setupUi(this);
    loadVariables();
    connect(ui->listWidget, &QListWidget::currentRowChanged, this, &VexaMatlabVarsDialog::updateWavelengthCombo);
    // loadVariables selected row 0 before the signal was connected, so the combo has to be filled
    // by hand once.
    updateWavelengthCombo(0);
    // Without a variable there is no cube to name, and the image asking expects one.
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!variableNames.isEmpty());
}

VexaMatlabVarsDialog::~VexaMatlabVarsDialog()
{
    delete ui;
}

void VexaMatlabVarsDialog::report(const QString &message)
{
    QMetaObject::invokeMethod(
        this, [this, message]() { emit displayMessage(message); }, Qt::QueuedConnection);
}

void VexaMatlabVarsDialog::loadVariables()
{
    QList<VexaMatVariable> variables;
    if (!vexaListMatVariables(fileName, variables)) {
        report(QStringLiteral("Cannot open '%1' for reading.").arg(fileName));
        return;
    }
    report(QStringLiteral("mat file %1 loaded").arg(fileName));
    for (const VexaMatVariable &var : qAsConst(variables)) {
        QString dims;
        for (qulonglong d : var.dims)
            dims += QStringLiteral("%1x").arg(d);
        // Drops the trailing x: 100, 200 and 50 read 100x200x50.
        dims.chop(1);
        ui->listWidget->addItem(
            QStringLiteral("%1 %2 %3").arg(var.name, -25).arg(vexaMatClassName(var.classType), -10).arg(dims));
        variableNames << var.name;
        const int rank = int(var.dims.size());
        cubeBandCounts << (rank == 3 ? int(std::min<qulonglong>(var.dims[2], INT_MAX)) : 0);
        const bool floating = var.classType == MAT_C_DOUBLE || var.classType == MAT_C_SINGLE;
        // A 1x50 or 50x1 double gives 50 and so fits a 100x200x50 cube.
        vectorLengths << (rank == 2 && floating ? int(std::min<qulonglong>(std::max(var.dims[0], var.dims[1]), INT_MAX))
                                                : 0);
    }
    ui->listWidget->setCurrentRow(0);
}

void VexaMatlabVarsDialog::updateWavelengthCombo(int cubeInd)
{
    ui->comboWavelengths->clear();
    // Row -1 (no selection) and variables that are no cube both give 0, which leaves the combo
    // empty and disabled.
    const int bands = cubeBandCounts.value(cubeInd, 0);
    if (bands > 0)
        for (int i = 0; i < variableNames.size(); ++i)
            if (vectorLengths.at(i) == bands)
                ui->comboWavelengths->addItem(variableNames.at(i));
    ui->comboWavelengths->setEnabled(ui->comboWavelengths->count() > 0);
}

QString VexaMatlabVarsDialog::cubeVariable() const
{
    return variableNames.value(ui->listWidget->currentRow());
}

QString VexaMatlabVarsDialog::wavelengthVariable() const
{
    return ui->comboWavelengths->isEnabled() ? ui->comboWavelengths->currentText() : QString();
}
