#pragma once

#include <QDialog>

class QAction;

// The random seed dialog, bound to the action that opens it; it lives hidden beside the window for as long as the
// window does.
class VexaRandomSeedDialog : public QDialog {
    Q_OBJECT

public:
    VexaRandomSeedDialog(QAction *action, QWidget *parent = nullptr);
    QAction *action() const { return m_action; }

private:
    QAction *m_action = nullptr;
};
