#include "workbench/VexaActions.h"

VexaActions::VexaActions(VexaWorkbench &workbench, QObject *parent) : QObject(parent), m_workbench(workbench) {}
