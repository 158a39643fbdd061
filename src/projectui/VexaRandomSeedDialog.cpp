/*
 * Keeps a list of seeds in an editable combo box and sends the chosen one out through
 * seedSelected. Drawing a seed emits it directly, while a change of entry and finished typing go
 * through setCurrentSeedInCB, which also writes the text back into the list. When an action was
 * given, closing hides the dialog and toggles that action.
 */
#include "projectui/VexaRandomSeedDialog.h"

#include "ui_VexaRandomSeedDialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QIntValidator>
#include <QLineEdit>
#include <QRandomGenerator>

#include <algorithm>

VexaRandomSeedDialog::VexaRandomSeedDialog(QAction *action, QWidget *parent)
    : QDialog(parent), ui(new Ui::VexaRandomSeedDialog), m_action(action)
{
    ui->setupUi(this);
    connect(ui->cbSeed_2->lineEdit(), &QLineEdit::editingFinished, this, &VexaRandomSeedDialog::setCurrentSeedInCB);
    addRandomSeed();
}

VexaRandomSeedDialog::~VexaRandomSeedDialog()
{
    delete ui;
}

void VexaRandomSeedDialog::addRandomSeed()
{
    // The remainder runs from 0 to 998, so adding 1 gives 1 to 999, the range the validator below
    // accepts.
    const uint seed = QRandomGenerator::global()->generate() % 999 + 1;
    ui->cbSeed_2->insertItem(0, QString::number(seed));
    ui->cbSeed_2->setCurrentIndex(0);
    emit seedSelected(seed);
    ui->cbSeed_2->setValidator(new QIntValidator(1, 999, ui->cbSeed_2));
}

void VexaRandomSeedDialog::on_btChooseRandom_clicked()
{
    addRandomSeed();
}

void VexaRandomSeedDialog::on_btClear_clicked()
{
    const int keep = ui->cbSeed_2->currentIndex();
    // Counting down keeps the indexes still to visit valid: with three entries and keep 1, entry 2
    // goes first, then entry 0.
    for (int i = ui->cbSeed_2->count() - 1; i >= 0; --i)
        if (i != keep)
            ui->cbSeed_2->removeItem(i);
}

void VexaRandomSeedDialog::on_pushButton_clicked()
{
    // With no current entry the index is -1, which becomes position 0.
    const int at = std::max(ui->cbSeed_2->currentIndex(), 0);
    ui->cbSeed_2->insertItem(at, QString());
    ui->cbSeed_2->setCurrentIndex(at);
    ui->cbSeed_2->setFocus();
}

void VexaRandomSeedDialog::setCurrentSeedInCB()
{
    const QString text = ui->cbSeed_2->currentText();
    const int current = ui->cbSeed_2->currentIndex();
    if (current >= 0)
        ui->cbSeed_2->setItemText(current, text);
    emit seedSelected(text.toUInt());
}

void VexaRandomSeedDialog::on_cbSeed_2_currentIndexChanged(QString)
{
    setCurrentSeedInCB();
}

void VexaRandomSeedDialog::closeEvent(QCloseEvent *event)
{
    if (!m_action) {
        QDialog::closeEvent(event);
        return;
    }
    // The action's checked state follows the dialog's visibility, so closing only hides it.
    event->ignore();
    hide();
    m_action->toggle();
}
