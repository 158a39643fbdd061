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

bool VexaSessionActions::userIsDeveloper() const
{
    if (isSignedIn())
        return userPermission() == 1;
    return !userRequired;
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
    // The menus offer this to developers only, but a menu is no access check: the handler asks again.
    if (!userIsDeveloper()) {
        workbench().displayMessage(
            QStringLiteral("<font color=\"red\">Only a developer can configure the database</font>"));
        return;
    }
    VEXA_PENDING_SLOT();
}

void VexaSessionActions::on_actionAddUser_triggered()
{
    if (!userIsDeveloper()) {
        workbench().displayMessage(QStringLiteral("<font color=\"red\">Only a developer can add users</font>"));
        return;
    }
    VEXA_PENDING_SLOT();
}

void VexaSessionActions::on_actionModeOperator_triggered()
{
    VEXA_PENDING_SLOT();
}
