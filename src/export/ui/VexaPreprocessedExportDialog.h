#pragma once
// The options of the preprocessed cube export: the file-name postfix and one of the Savitzky-Golay filters
// (smoothing, first or second derivative, each with its window). It opens on the project's own classifier
// preprocessing when that is on and listed.

#include <QDialog>

#include <memory>

namespace Ui {
class VexaPreprocessedExportDialog;
}

class VexaPreprocessedExportDialog : public QDialog {
    Q_OBJECT

public:
    // The entry shown first is the one of filterType and window when enabled and listed, else the first.
    VexaPreprocessedExportDialog(bool enabled, int filterType, int window, QWidget *parent = nullptr);
    ~VexaPreprocessedExportDialog() override;

    QString postfix() const;
    int entry() const;
    int filterType() const;
    int window() const;
    Ui::VexaPreprocessedExportDialog *form() const { return ui.get(); }

    // The filters offered, as filter type (0 smoothing, 1 first, 2 second derivative) and window.
    static int entryCount();
    static void entryFilter(int entry, int *filterType, int *window);

private:
    std::unique_ptr<Ui::VexaPreprocessedExportDialog> ui;
};
