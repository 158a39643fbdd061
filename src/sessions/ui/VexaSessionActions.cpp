#include "sessions/ui/VexaSessionActions.h"

#include "platform/VexaSecurityKeys.h"
#include "sessions/VexaDatabase.h"
#include "workbench/VexaPendingSlot.h"
#include "workbench/VexaWorkbench.h"

#include <QSettings>

VexaSessionActions::VexaSessionActions(VexaWorkbench &workbench, QObject *parent) : VexaActions(workbench, parent) {}

void VexaSessionActions::readSettings(QSettings &settings)
{
    userRequired = settings.value(QStringLiteral("userRequired"), false).toBool();
    passwordKey = vexaPasswordCipherKey(settings);
}

bool VexaSessionActions::isSignedIn() const
{
    return database && database->isSignedIn();
}

int VexaSessionActions::userPermission() const
{
    return database ? database->permissions() : 0;
}

void VexaSessionActions::on_actionSignIn_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaSessionActions::on_actionSignOut_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaSessionActions::on_actionConfigureDatabase_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaSessionActions::on_actionAddUser_triggered()
{
    VEXA_PENDING_SLOT();
}

void VexaSessionActions::on_actionModeOperator_triggered()
{
    VEXA_PENDING_SLOT();
}
