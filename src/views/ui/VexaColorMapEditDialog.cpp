/*
 * Connects a form of name, index, position and colour controls to a bar that edits the stops of a
 * colour map. Input goes from the controls straight to the bar's slots; the bar's change signals
 * lead back to updateControls, which rewrites the controls from the bar's state, and some are
 * passed on as signals of the dialog. The map is reached through the bar, while the dialog itself
 * keeps only the original names.
 */
#include "views/ui/VexaColorMapEditDialog.h"

#include "ui_VexaColorMapEditDialog.h"
#include "views/VexaColorMap.h"
#include "views/ui/VexaColorMapEditWidget.h"

#include <QPushButton>
#include <QRegularExpressionValidator>

VexaColorMapEditDialog::VexaColorMapEditDialog(QWidget *parent) : QDialog(parent), ui(new Ui::VexaColorMapEditDialog)
{
    ui->setupUi(this);
    // ";" separates the name from the stops in the text form, so a name must never hold one.
    ui->nameEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[^;]*$")), ui->nameEdit));
    // Save follows the name field from here on, so it stays disabled while the name is empty. A
    // non-empty setName enables it through textChanged.
    ui->buttonBox->button(QDialogButtonBox::Save)->setEnabled(false);

    VexaColorMapEditWidget *bar = ui->colorMapEdit;
    connect(ui->nameEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        ui->buttonBox->button(QDialogButtonBox::Save)->setEnabled(!text.isEmpty());
    });
    // The lambda drops the checked flag that clicked carries, so addStop runs with its default
    // arguments.
    connect(ui->addColorButton, &QPushButton::clicked, bar, [bar] { bar->addStop(); });
    connect(ui->removeColorButton, &QPushButton::clicked, bar, &VexaColorMapEditWidget::removeStop);
    connect(ui->flipButton, &QPushButton::clicked, bar, &VexaColorMapEditWidget::flipStops);
    connect(ui->colorButton, &QPushButton::clicked, bar, &VexaColorMapEditWidget::editStopColor);
    connect(ui->currentIndexSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), bar,
            &VexaColorMapEditWidget::setCurrentIndex);
    connect(ui->positionSpinBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), bar,
            &VexaColorMapEditWidget::setCurrentPosition);
    connect(bar, &VexaColorMapEditWidget::stopCountChanged, this, [this](int count) {
        // Indexes start at 0, so 5 stops allow 0..4. Signals are not blocked here: if the shown
        // value is above the new maximum, the spin box lowers it and the bar receives the new
        // index.
        ui->currentIndexSpinBox->setMaximum(count - 1);
        updateControls();
    });
    connect(bar, &VexaColorMapEditWidget::currentStopIndexChanged, this, [this](int index) {
        updateControls();
        emit colorMapIndexChanged(index);
    });
    connect(bar, &VexaColorMapEditWidget::currentStopPositionChanged, this, [this] { updateControls(); });
    connect(bar, &VexaColorMapEditWidget::currentStopColorChanged, this, [this] { updateControls(); });
    connect(bar, &VexaColorMapEditWidget::replaceIndexChanged, this, [this](int index) {
        updateControls();
        emit colorMapReplaceIndexChanged(index);
    });
    connect(bar, &VexaColorMapEditWidget::currentColorMapChanged, this, &VexaColorMapEditDialog::colorMapChanged);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

VexaColorMapEditDialog::~VexaColorMapEditDialog()
{
    delete ui;
}

QString VexaColorMapEditDialog::name() const
{
    return ui->nameEdit->text();
}

QString VexaColorMapEditDialog::originalName(bool useOverride) const
{
    // The override counts only when asked for and not empty. Otherwise this is the name last given
    // to setName, even after the user has typed another one, which name() returns.
    return useOverride && !m_originalNameOverride.isEmpty() ? m_originalNameOverride : m_originalName;
}

VexaColorMap *VexaColorMapEditDialog::colorMap() const
{
    return ui->colorMapEdit->colorMap();
}

void VexaColorMapEditDialog::setRange(int first, int last)
{
    ui->colorMapEdit->setRange(first, last);
}

VexaColorMapEditWidget *VexaColorMapEditDialog::colorMapEdit() const
{
    return ui->colorMapEdit;
}

void VexaColorMapEditDialog::setName(QString name)
{
    m_originalName = name;
    ui->nameEdit->setText(name);
}

void VexaColorMapEditDialog::setOriginalNameOverride(QString name)
{
    m_originalNameOverride = name;
}

void VexaColorMapEditDialog::setColorMap(VexaColorMap *colorMap)
{
    ui->colorMapEdit->setColorMap(colorMap);
    // Called directly, so the refresh does not depend on which signals the bar emits for a new
    // map.
    updateControls();
}

void VexaColorMapEditDialog::setCurrentIndex(int index)
{
    ui->colorMapEdit->setCurrentIndex(index);
}

void VexaColorMapEditDialog::setReplaceIndex(int index)
{
    ui->colorMapEdit->setReplaceIndex(index);
}

void VexaColorMapEditDialog::updateControls()
{
    const VexaColorMapEditWidget *bar = ui->colorMapEdit;
    const int a = bar->currentIndex();
    const int n = bar->stopCount();
    // Negative while no replacement is previewed. Otherwise 0 shows index 0 and 4 shows index 3.
    const int r = bar->replaceIndex();
    // While a replacement is previewed, show the index the end stop will have once it is applied.
    const int shown = r < 0 ? a : (r > 0 ? r - 1 : 0);
    {
        // Without the blocker, setValue would emit valueChanged and send the shown index back to
        // the bar as if the user had chosen it.
        const QSignalBlocker block(ui->currentIndexSpinBox);
        // The maximum comes first because setValue clamps to it: with an old maximum of 3, a value
        // of 4 would end up as 3.
        ui->currentIndexSpinBox->setMaximum(r > 0 ? r - 1 : n - 1);
        ui->currentIndexSpinBox->setValue(shown);
    }
    {
        const QSignalBlocker block(ui->positionSpinBox);
        // A previewed replacement concerns an end stop, so its position is 0.0 at index 0 and 1.0
        // otherwise.
        ui->positionSpinBox->setValue(r < 0 ? bar->currentPosition() : (shown != 0 ? 1.0 : 0.0));
    }
    const QColor c = bar->currentColor();
    ui->colorButton->setStyleSheet(
        QStringLiteral("background-color: rgb(%1, %2, %3);border: 1px solid;border-radius: 2px;")
            .arg(c.red())
            .arg(c.green())
            .arg(c.blue()));
    ui->addColorButton->setEnabled(n - (r >= 0 ? 1 : 0) <= VexaColorMapEditWidget::Resolution);
    // The first and last stops can be neither removed nor moved from here. With 5 stops only 1..3
    // are inner; with 2 none is.
    const bool inner = a > 0 && a < n - 1;
    ui->removeColorButton->setEnabled(inner);
    ui->positionSpinBox->setEnabled(inner);
}
