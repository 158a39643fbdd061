#pragma once

#include "workbench/VexaActions.h"
#include "workbench/VexaHook.h"

#include <QByteArray>
#include <QPointer>

#include <functional>
#include <memory>

class QSettings;
class VexaDatabase;
class VexaDatabaseCaller;
class VexaPasswordCipher;
class VexaSessionWidget;

// The window's session and database actions: connecting the configured database, configuring it, adding users,
// signing in and out with the view each role works in, and the switch between developer and operator view. The
// database object is owned here and lent to the session panel.
class VexaSessionActions : public VexaActions {
    Q_OBJECT

public:
    explicit VexaSessionActions(VexaWorkbench &workbench, QObject *parent = nullptr);
    ~VexaSessionActions() override;

    void readSettings(QSettings &settings);
    // Without a database nobody is signed in.
    bool isSignedIn() const;
    // 1 for a developer, 2 for an operator; 0 when nobody is signed in.
    int userPermission() const;
    // True when no sign-in is required and nobody is signed in, or when a developer is signed in.
    bool userIsDeveloper() const;

    // Makes sure a connected database with its tables and at least one user exists; hands it, or none, to the
    // session panel.
    bool connectDatabase();
    // The "Create user" dialog; with forceDeveloper the role is fixed to developer (the first account).
    bool userCreate(bool forceDeveloper = false);
    // The sign-in dialog until a sign-in succeeds or is cancelled; true when a user is signed in.
    bool userSignIn();
    // With a sign-in required and nobody signed in: the sign-in, and when that fails the refusal, which ends the
    // program. True when the caller may go on.
    bool enforceSignIn();
    // "Sign in is required, Vexa will exit now", then the event loop ends.
    void refuseSignIn();
    // Signs a signed-in user out (the window's close).
    void signOutForClose();

    VexaDatabase *database = nullptr;
    bool userRequired = false;
    // The password cipher's key from the settings; never logged.
    QByteArray passwordKey;

    // What these actions need of the window shell and the camera side, which lie above them; set by the window.
    VexaHook<int()> modeWord{this, "modeWord"};
    VexaHook<void(int)> setMode{this, "setMode"};
    VexaHook<void(bool)> setModeChangesBlocked{this, "setModeChangesBlocked"};
    VexaHook<void()> updateView{this, "updateView"};
    VexaHook<int()> acquisitionState{this, "acquisitionState"};
    VexaHook<void()> stopAcquisitionOrRecording{this, "stopAcquisitionOrRecording"};
    // Keeps the developer layout for the return from the operator view.
    VexaHook<void()> keepDeveloperLayout{this, "keepDeveloperLayout"};
    // Takes the camera-view menu from actionModeCamera (false) or gives it back (true).
    VexaHook<void(bool)> cameraViewMenu{this, "cameraViewMenu"};
    // Shows the project's current image again (none when its index lies outside the list).
    VexaHook<void()> showCurrentImage{this, "showCurrentImage"};
    // Ends the event loop; unset: the application's quit, queued.
    VexaHook<void()> quit{this, "quit"};

public slots:
    // The window's slots of the same names forward here.
    void on_actionSignIn_triggered();
    void on_actionSignOut_triggered();
    void on_actionConfigureDatabase_triggered();
    void on_actionAddUser_triggered();
    void on_actionModeOperator_triggered();

private:
    // The configure dialog once, with the stored values; true when OK was pressed (the settings are then stored).
    bool configureOnce();
    // Runs the configure dialog until the settings connect or the user cancels.
    void configureDatabase();
    void releaseDatabase();
    void enterOperatorView();
    void leaveOperatorView();
    void lockOperatorView();
    VexaSessionWidget *sessionPanel() const;
    void refreshPanel();
    void log(const QString &text);

    // Runs statements on the database's thread and waits for them while the window goes on; the failure's
    // message, the database's own or that it does not answer, goes to error.
    int onDatabase(const std::function<int(VexaDatabase &)> &statements, QString *error = nullptr);

    std::unique_ptr<VexaPasswordCipher> m_cipher;
    // The thread that owns the database object and its connections.
    VexaDatabaseCaller *m_caller = nullptr;
    // The panel the database was last handed to.
    QPointer<VexaSessionWidget> m_panelLent;
};
