#pragma once

#include <QDialog>

namespace Ui {
class VexaAboutDialog;
}

// The help menu's about box: version and build, the maker's notice and contact, the licence of the program and
// those of the libraries it uses. Licence files beside the program replace the built-in texts.
class VexaAboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit VexaAboutDialog(QWidget *parent = nullptr);
    ~VexaAboutDialog() override;

private:
    Ui::VexaAboutDialog *ui;
};
