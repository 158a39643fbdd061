/*
 * Fills a combo box from a fixed table of filters and turns the chosen row back into a filter type
 * and window. The combo index doubles as the table index, so the rows must be added in table order
 * and stay there. The getters look the entry up on each call through entryFilter, which reads an
 * index outside the table as the first entry.
 */
#include "export/ui/VexaPreprocessedExportDialog.h"

#include "ui_VexaPreprocessedExportDialog.h"

namespace {

struct Filter {
    const char *text;
    int type;
    int window;
};

constexpr Filter kFilters[] = {
    {"smoothing, window 5 pixels", 0, 5},      {"smoothing, window 9 pixels", 0, 9},
    {"smoothing, window 15 pixels", 0, 15},    {"1st derivative, window 5 pixels", 1, 5},
    {"1st derivative, window 9 pixels", 1, 9}, {"1st derivative, window 15 pixels", 1, 15},
    {"2nd derivative, window 9 pixels", 2, 9}, {"2nd derivative, window 15 pixels", 2, 15},
};

} // namespace

VexaPreprocessedExportDialog::VexaPreprocessedExportDialog(bool enabled, int filterType, int window, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::VexaPreprocessedExportDialog>())
{
    ui->setupUi(this);
    int first = 0;
    for (int i = 0; i < entryCount(); ++i) {
        ui->preprocessingCombo->addItem(QString::fromLatin1(kFilters[i].text));
        // No pair occurs twice in the table, so at most one row matches; a pair that is not
        // listed, such as type 2 with window 5, leaves the first row chosen.
        if (enabled && kFilters[i].type == filterType && kFilters[i].window == window)
            first = i;
    }
    ui->preprocessingCombo->setCurrentIndex(first);
}

VexaPreprocessedExportDialog::~VexaPreprocessedExportDialog() = default;

int VexaPreprocessedExportDialog::entryCount()
{
    return int(sizeof(kFilters) / sizeof(kFilters[0]));
}

void VexaPreprocessedExportDialog::entryFilter(int entry, int *filterType, int *window)
{
    // An index of -1, a combo without a selection, yields type 0 and window 5.
    const Filter &f = kFilters[entry >= 0 && entry < entryCount() ? entry : 0];
    *filterType = f.type;
    *window = f.window;
}

QString VexaPreprocessedExportDialog::postfix() const
{
    return ui->postfixEdit->text();
}

int VexaPreprocessedExportDialog::entry() const
{
    return ui->preprocessingCombo->currentIndex();
}

int VexaPreprocessedExportDialog::filterType() const
{
    int type = 0, w = 0;
    entryFilter(entry(), &type, &w);
    return type;
}

int VexaPreprocessedExportDialog::window() const
{
    int type = 0, w = 0;
    entryFilter(entry(), &type, &w);
    return w;
}
