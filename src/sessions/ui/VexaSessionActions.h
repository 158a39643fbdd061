#pragma once

#include "workbench/VexaActions.h"

#include <QByteArray>

class QSettings;
class VexaDatabase;

// The window's session and database actions: signing in and out, configuring the database, adding users and
// the operator switch, with the window's database and the password cipher's key.
class VexaSessionActions : public VexaActions {
    Q_OBJECT

public:
    explicit VexaSessionActions(VexaWorkbench &workbench, QObject *parent = nullptr);

    void readSettings(QSettings &settings);
    // Without a database nobody is signed in.
    bool isSignedIn() const;
    // 1 for a developer, 2 for an operator; 0 when nobody is signed in.
    int userPermission() const;
    // True when no sign-in is required and nobody is signed in, or when a developer is signed in.
    bool userIsDeveloper() const;

    VexaDatabase *database = nullptr;
    bool userRequired = false;
    // Configures the password cipher once the networking kit provides it; never logged.
    QByteArray passwordKey;

public slots:
    // The window's slots of the same names forward here.
    void on_actionSignIn_triggered();
    void on_actionSignOut_triggered();
    void on_actionConfigureDatabase_triggered();
    void on_actionAddUser_triggered();
    void on_actionModeOperator_triggered();
};
