#include "stages/ui/VexaStageVorlith.h"

VexaStageVorlith::VexaStageVorlith(QWidget *parent) : QWidget(parent) {}

void VexaStageVorlith::updateControls() {}
