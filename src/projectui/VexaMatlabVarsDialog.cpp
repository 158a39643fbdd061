#include "projectui/VexaMatlabVarsDialog.h"

#include "images/VexaMatSizes.h"
#include "ui_VexaMatlabVarsDialog.h"

#include <QFile>
#include <QPushButton>

#include <matio.h>

#include <algorithm>
#include <climits>

namespace {

QString className(int classType)
{
    switch (classType) {
    case MAT_C_EMPTY:
        return QStringLiteral("Empty");
    case MAT_C_STRUCT:
        return QStringLiteral("struct");
    case MAT_C_OBJECT:
        return QStringLiteral("object");
    case MAT_C_CHAR:
        return QStringLiteral("char");
    case MAT_C_DOUBLE:
        return QStringLiteral("double");
    case MAT_C_SINGLE:
        return QStringLiteral("single");
    case MAT_C_INT8:
        return QStringLiteral("int8");
    case MAT_C_UINT8:
        return QStringLiteral("uint8");
    case MAT_C_INT16:
        return QStringLiteral("int16");
    case MAT_C_UINT16:
        return QStringLiteral("uint16");
    case MAT_C_INT32:
        return QStringLiteral("int32");
    case MAT_C_UINT32:
        return QStringLiteral("uint32");
    case MAT_C_INT64:
        return QStringLiteral("int64");
    case MAT_C_UINT64:
        return QStringLiteral("uint64");
    default:
        return QStringLiteral("unknown");
    }
}

} // namespace

VexaMatlabVarsDialog::VexaMatlabVarsDialog(const QString &name, QWidget *parent)
    : QDialog(parent), fileName(name), ui(new Ui::VexaMatlabVarsDialog)
{
    ui->setupUi(this);
    loadVariables();
    connect(ui->listWidget, &QListWidget::currentRowChanged, this, &VexaMatlabVarsDialog::updateWavelengthCombo);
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
    // matio allocates for the sizes a file states while it walks the variables; a file stating more than it
    // holds is refused first.
    mat_t *mat =
        vexaMatSizesFit(fileName) ? Mat_Open(QFile::encodeName(fileName).constData(), MAT_ACC_RDONLY) : nullptr;
    if (!mat) {
        report(QStringLiteral("Cannot open '%1' for reading.").arg(fileName));
        return;
    }
    report(QStringLiteral("mat file %1 loaded").arg(fileName));
    while (matvar_t *var = Mat_VarReadNextInfo(mat)) {
        QString dims;
        for (int i = 0; i < var->rank; ++i)
            dims += QStringLiteral("%1x").arg(qulonglong(var->dims[i]));
        dims.chop(1);
        const QString varName = var->name ? QString::fromUtf8(var->name) : QString();
        ui->listWidget->addItem(
            QStringLiteral("%1 %2 %3").arg(varName, -25).arg(className(var->class_type), -10).arg(dims));
        variableNames << varName;
        cubeBandCounts << (var->rank == 3 ? int(std::min<size_t>(var->dims[2], INT_MAX)) : 0);
        const bool floating = var->class_type == MAT_C_DOUBLE || var->class_type == MAT_C_SINGLE;
        vectorLengths << (var->rank == 2 && floating
                              ? int(std::min<size_t>(std::max(var->dims[0], var->dims[1]), INT_MAX))
                              : 0);
        Mat_VarFree(var);
    }
    Mat_Close(mat);
    ui->listWidget->setCurrentRow(0);
}

void VexaMatlabVarsDialog::updateWavelengthCombo(int cubeInd)
{
    ui->comboWavelengths->clear();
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
