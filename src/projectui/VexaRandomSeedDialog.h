#pragma once

#include <QDialog>

class QAction;

namespace Ui {
class VexaRandomSeedDialog;
}

// The random seed dialog, bound to the action that opens it; it lives hidden beside the window for as long as the
// window does. Its seeds last as long as it does: the list starts with one random entry at every program start.
class VexaRandomSeedDialog : public QDialog {
    Q_OBJECT

public:
    VexaRandomSeedDialog(QAction *action, QWidget *parent = nullptr);
    ~VexaRandomSeedDialog() override;
    QAction *action() const { return m_action; }

    // Draws a seed from 1 to 999, puts it first and current, and sends it.
    void addRandomSeed();

signals:
    void seedSelected(uint seed);

private slots:
    void on_btChooseRandom_clicked();
    void on_btClear_clicked();
    void on_pushButton_clicked();
    void setCurrentSeedInCB();
    void on_cbSeed_2_currentIndexChanged(QString);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    Ui::VexaRandomSeedDialog *ui;
    QAction *m_action = nullptr;
};
