/*
 * Shows a two-column table of variable names and values, and reads single values back as numbers.
 * Rows follow the order of the names passed to setVariables, so a row number identifies the
 * variable both there and in value().
 */
#include "projectui/VexaPointAnnDialog.h"

#include "images/VexaPointAnnotation.h"
#include "ui_VexaPointAnnDialog.h"

VexaPointAnnDialog::VexaPointAnnDialog(QWidget *parent) : QDialog(parent), ui(new Ui::VexaPointAnnDialog)
{
    ui->setupUi(this);
}

VexaPointAnnDialog::~VexaPointAnnDialog()
{
    delete ui;
}

void VexaPointAnnDialog::setVariables(QStringList names, const VexaPointAnnotation *annotation)
{
    variableNames = names;
    QTableWidget *table = ui->tableWidget;
    table->clear();
    table->setRowCount(names.size());
    table->setColumnCount(2);
    table->setHorizontalHeaderLabels({QStringLiteral("variable"), QStringLiteral("value")});
    for (int i = 0; i < names.size(); ++i) {
        auto *name = new QTableWidgetItem(names.at(i));
        // Names are read-only; only the value column can be typed in.
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        table->setItem(i, 0, name);
        const bool has = annotation && annotation->hasValue(i);
        table->setItem(i, 1, new QTableWidgetItem(has ? QString::number(annotation->value(i), 'g', 6) : QString()));
        table->resizeRowToContents(i);
    }
    table->setFocus();
    table->setCurrentCell(0, 1);
}

float VexaPointAnnDialog::value(int row, bool *ok) const
{
    bool converted = false;
    float result = -1;
    // A row outside the names leaves the item null, which gives the same result as an unreadable
    // text.
    const QTableWidgetItem *item = row >= 0 && row < variableNames.size() ? ui->tableWidget->item(row, 1) : nullptr;
    if (item) {
        // toFloat expects the C locale, the form QString::number writes: 0.5 converts, 0,5 does
        // not.
        const float number = item->text().toFloat(&converted);
        if (converted)
            result = number;
    }
    if (ok)
        *ok = converted;
    return result;
}
