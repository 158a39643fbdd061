#pragma once

#include <QDialog>

namespace Ui {
class VexaBandSubsetDialog;
}

// The question of "Set band subset": the typed subset and whether it names bands or wavelengths.
class VexaBandSubsetDialog : public QDialog {
    Q_OBJECT

public:
    explicit VexaBandSubsetDialog(QWidget *parent = nullptr);
    ~VexaBandSubsetDialog() override;

    QString text() const;
    void setText(const QString &text);
    bool wavelengthUnit() const;
    void setWavelengthUnit(bool on);

private:
    Ui::VexaBandSubsetDialog *ui;
};
