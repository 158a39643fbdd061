#include "projectui/VexaRandomSeedDialog.h"

VexaRandomSeedDialog::VexaRandomSeedDialog(QAction *action, QWidget *parent) : QDialog(parent), m_action(action) {}
