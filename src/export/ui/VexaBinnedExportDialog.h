#pragma once
// The options of the binned ENVI export: the file-name postfix, how many consecutive bands a bin averages and
// after how many bands the next bin starts, both bounded by the band count of the project's current cube.

#include <QDialog>

#include <memory>

namespace Ui {
class VexaBinnedExportDialog;
}

class VexaBinnedExportDialog : public QDialog {
    Q_OBJECT

public:
    VexaBinnedExportDialog(int bands, QWidget *parent = nullptr);
    ~VexaBinnedExportDialog() override;

    QString postfix() const;
    int binning() const;
    int stride() const;
    Ui::VexaBinnedExportDialog *form() const { return ui.get(); }

private:
    std::unique_ptr<Ui::VexaBinnedExportDialog> ui;
};
