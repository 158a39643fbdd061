#pragma once
// Collects the values of the project's regression variables for one point annotation; the caller stores them.

#include <QDialog>
#include <QStringList>

class VexaPointAnnotation;

namespace Ui {
class VexaPointAnnDialog;
}

class VexaPointAnnDialog : public QDialog {
    Q_OBJECT

public:
    explicit VexaPointAnnDialog(QWidget *parent = nullptr);
    ~VexaPointAnnDialog() override;

    // One row per variable; the values of annotation where it has them (annotation may be null).
    void setVariables(QStringList names, const VexaPointAnnotation *annotation);
    // The number typed for a variable; *ok false and -1 for an empty cell, a text that is no number or a row
    // outside the variables.
    float value(int row, bool *ok) const;

    QStringList variableNames;

private:
    Ui::VexaPointAnnDialog *ui;
};
