/*
 * Connects the configured MySQL or SQLite database, signs users in and out, and switches the
 * window between developer and operator view. Sign-in and account creation start with
 * connectDatabase, which keeps an existing database and otherwise builds, opens and checks one;
 * when it fails they fall back to the configure dialog. Statements run through onDatabase, where 0
 * means success. The database pointer is null while there is no connection, and the session panel
 * holds a copy that must be taken back before the object is destroyed. The window's hooks are
 * optional and tested before use.
 */
#include "sessions/ui/VexaSessionActions.h"

#include "platform/VexaSecurityKeys.h"
#include "platform/netkit/VexaPasswordCipher.h"
#include "project/VexaProject.h"
#include "sessions/VexaDatabase.h"
#include "sessions/VexaDatabaseCaller.h"
#include "sessions/VexaDatabaseMySQL.h"
#include "sessions/VexaDatabaseSQLite.h"
#include "sessions/ui/VexaSessionDialogs.h"
#include "sessions/ui/VexaSessionWidget.h"
#include "workbench/VexaMode.h"
#include "workbench/VexaPromptService.h"
#include "workbench/VexaWorkbench.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QSettings>

VexaSessionActions::VexaSessionActions(VexaWorkbench &workbench, QObject *parent)
    : VexaActions(workbench, parent), m_caller(new VexaDatabaseCaller(this))
{
}

// The database lives on the caller's thread and is deleted there; the panel it was lent to, when it is still
// there, gives up its pointer first. The workbench is not asked: it may be taken down already.
VexaSessionActions::~VexaSessionActions()
{
    // The QPointer turns null when the panel is deleted, so this test covers both a panel that is
    // gone and one that never got a database.
    if (m_panelLent)
        m_panelLent->setDatabase(nullptr);
    // Done in the body, before the members go: the database object was made with a raw pointer to
    // m_cipher.
    m_caller->destroy(database);
    database = nullptr;
}

// Any result but 0 counts as a failure for the callers. They hand in lambdas that hold copies, not
// references, since the statements run on another thread and a call can end with the database not
// answering.
int VexaSessionActions::onDatabase(const std::function<int(VexaDatabase &)> &statements, QString *error)
{
    return VexaDatabaseCaller::callIfAny(database, statements, error);
}

void VexaSessionActions::readSettings(QSettings &settings)
{
    userRequired = settings.value(QStringLiteral("userRequired"), false).toBool();
    passwordKey = vexaPasswordCipherKey(settings);
    // The cipher always follows the key just read. connectDatabase and configureDatabase make one
    // from passwordKey themselves when none exists yet.
    m_cipher = std::make_unique<VexaPasswordCipher>(passwordKey);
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
    // A signed-in user's role decides even where no sign-in is required: an operator (2) gets
    // false, while nobody signed in gets true.
    if (isSignedIn())
        return userPermission() == 1;
    return !userRequired;
}

VexaSessionWidget *VexaSessionActions::sessionPanel() const
{
    // Looked up anew at each call; the callers test the result for null, so the actions also work
    // without the panel.
    return workbench().findKnown<VexaSessionWidget>(QStringLiteral("sessionWidget"));
}

// The panel's controls depend on whether its database is usable, which a sign-in or sign-out changes.
void VexaSessionActions::refreshPanel()
{
    if (VexaSessionWidget *panel = sessionPanel())
        panel->updateControls();
}

void VexaSessionActions::log(const QString &text)
{
    // displayMessage takes markup, as the coloured messages in this class show, so database errors
    // and user names are escaped here. Messages with their own markup go to displayMessage
    // directly.
    workbench().displayMessage(text.toHtmlEscaped());
}

// A step that fails calls releaseDatabase, which sets database to null; the later steps test the
// pointer and are skipped, and the result is whether a database is left at the end.
bool VexaSessionActions::connectDatabase()
{
    // This also ends a recursion: userCreate, called below for the first account, calls
    // connectDatabase again and returns from here because database is set by then.
    if (database)
        return true;
    if (!m_cipher)
        m_cipher = std::make_unique<VexaPasswordCipher>(passwordKey);
    auto settings = workbench().openSettings();
    const QString type = settings->value(QStringLiteral("database/type")).toString();
    QString databaseName;
    // The database object gets this raw pointer, so m_cipher has to outlive it.
    VexaPasswordCipher *cipher = m_cipher.get();
    // A connection of its own, as an earlier object's thread may delete that one later.
    const QString connection = VexaDatabaseCaller::uniqueConnectionName(QStringLiteral("main"));
    QString error;
    if (type == QLatin1String("mysql")) {
        const QString host = settings->value(QStringLiteral("database/host")).toString();
        const int port = settings->value(QStringLiteral("database/port"), 0).toInt();
        const QString user = settings->value(QStringLiteral("database/user")).toString();
        const QString password = settings->value(QStringLiteral("database/password")).toString();
        databaseName = settings->value(QStringLiteral("database/database")).toString();
        // The object is built inside the lambda so that it is created on the caller's thread,
        // which owns it from then on. A null result leaves its reason in error.
        database = m_caller->make(
            [=]() {
                auto *mysql = new VexaDatabaseMySQL(connection, cipher);
                mysql->setConnection(host, port, user, password);
                return mysql;
            },
            &error);
    } else if (type == QLatin1String("sqlite")) {
        databaseName = QDir(workbench().settingsDirectory()).absoluteFilePath(QStringLiteral("vexa.db"));
        const VexaProject *project = workbench().project();
        // The project is read here and only the copied string crosses to the other thread; it is
        // empty when no project is open.
        const QString sessionDirectory = project ? project->dataDir : QString();
        database = m_caller->make(
            [=]() {
                auto *sqlite = new VexaDatabaseSQLite(connection, cipher);
                sqlite->setDatabaseName(databaseName, sessionDirectory);
                return sqlite;
            },
            &error);
    } else {
        // An empty or unknown type ends here, with database still null and before the panel is
        // handed anything.
        log(QStringLiteral("No database defined"));
        return false;
    }
    // All values needed are copied by now, so the settings are closed before the waits and
    // questions that follow.
    settings.reset();

    if (!database)
        log(error);
    else if (onDatabase([](VexaDatabase &db) { return db.open(); }, &error) != 0) {
        log(error);
        releaseDatabase();
    }
    if (database) {
        log(QStringLiteral("Connected to database"));
        if (onDatabase([databaseName](VexaDatabase &db) { return db.checkTables(databaseName); }, &error) != 0) {
            log(error);
            const auto answer = workbench().prompts().question(
                QStringLiteral("Failed to select database"),
                QStringLiteral("Selecting the database failed, this is probably caused by the database or a table "
                               "not existing.<br/><br/>Do you want to try to create it?"),
                QMessageBox::Yes | QMessageBox::No);
            if (answer == QMessageBox::Yes) {
                if (onDatabase(
                        [databaseName](VexaDatabase &db) {
                            // The check runs again after the creation, in the same call, so tables
                            // that were created but still do not pass count as a failure.
                            return db.createTables(databaseName) != 0 ? -1 : db.checkTables(databaseName);
                        },
                        &error) != 0) {
                    log(error);
                    releaseDatabase();
                } else {
                    // The missing tables were the last word in the log; they are there now.
                    log(QStringLiteral("Database tables created"));
                }
            } else {
                releaseDatabase();
            }
        }
    }
    // A result other than 0 is taken to mean that no account exists. The account created here is
    // fixed to developer, because only a developer can add further ones.
    if (database && onDatabase([](VexaDatabase &db) { return db.checkUsers(); }) != 0) {
        const auto answer = workbench().prompts().question(
            QStringLiteral("No users defined"),
            QStringLiteral("There is no user account defined.<br/><br/>Do you want to try to create one?"),
            QMessageBox::Yes | QMessageBox::No);
        // Declining, cancelling or failing to create the first account gives up the connection, so
        // no database without a user is handed out.
        if (answer != QMessageBox::Yes || !userCreate(true))
            releaseDatabase();
    }
    if (VexaSessionWidget *panel = sessionPanel()) {
        panel->setDatabase(database);
        // Remembered for the destructor, which cannot look the panel up any more.
        m_panelLent = panel;
    }
    workbench().updateActions();
    return database != nullptr;
}

void VexaSessionActions::releaseDatabase()
{
    // The panel gives the object up before its thread deletes it.
    if (VexaSessionWidget *panel = sessionPanel())
        panel->setDatabase(nullptr);
    m_caller->destroy(database);
    database = nullptr;
}

// m_cipher must exist here; configureDatabase makes it before its loop. The result is false only
// when the dialog was cancelled, and says nothing about whether the new settings connect.
bool VexaSessionActions::configureOnce()
{
    auto settings = workbench().openSettings();
    VexaConfigureDatabaseDialog dialog(workbench().dialogParent());
    dialog.setType(settings->value(QStringLiteral("database/type")).toString());
    // A first configuration shows port 3306 and the database name vexa. The stored password is
    // decrypted for the field and encrypted again when it is saved.
    dialog.setServer(settings->value(QStringLiteral("database/host")).toString(),
                     settings->value(QStringLiteral("database/port"), 3306).toInt(),
                     settings->value(QStringLiteral("database/user")).toString(),
                     m_cipher->decryptStringENC(settings->value(QStringLiteral("database/password")).toString()),
                     settings->value(QStringLiteral("database/database"), QStringLiteral("vexa")).toString());
    // Nothing has changed up to here, so a cancel keeps both the stored settings and the running
    // connection.
    if (workbench().prompts().exec(dialog) != QDialog::Accepted)
        return false;

    // The old connection has to go first: connectDatabase keeps an existing database and would not
    // look at the new settings.
    if (database) {
        if (database->isSignedIn()) {
            onDatabase([](VexaDatabase &db) { return db.signOut(); });
            if (updateView)
                updateView();
        }
        releaseDatabase();
    }
    const QString type = dialog.type();
    settings->setValue(QStringLiteral("database/type"), type);
    // For SQLite only the type is stored; server values saved earlier stay for a later switch
    // back.
    if (type == QLatin1String("mysql")) {
        settings->setValue(QStringLiteral("database/host"), dialog.host());
        settings->setValue(QStringLiteral("database/port"), dialog.port());
        settings->setValue(QStringLiteral("database/user"), dialog.user());
        settings->setValue(QStringLiteral("database/password"), m_cipher->encryptStringENC(dialog.password()));
        settings->setValue(QStringLiteral("database/database"), dialog.databaseName());
    }
    // Written out now, because connectDatabase opens the settings anew right after this.
    settings->sync();
    return true;
}

void VexaSessionActions::configureDatabase()
{
    if (!m_cipher)
        m_cipher = std::make_unique<VexaPasswordCipher>(passwordKey);
    // Settings that do not connect bring the dialog up again, filled with what was just stored. A
    // cancel or a successful connection ends the loop.
    while (configureOnce())
        if (connectDatabase())
            break;
    // Needed on the cancel path too, where an earlier round may have released the database.
    workbench().updateActions();
}

void VexaSessionActions::on_actionConfigureDatabase_triggered()
{
    // The menus offer this to developers only, but a menu is no access check: the handler asks again.
    if (!userIsDeveloper()) {
        workbench().displayMessage(
            QStringLiteral("<font color=\"red\">Only a developer can configure the database</font>"));
        return;
    }
    configureDatabase();
    // Accepting the dialog signed the user out, so a required sign-in is asked for again, but only
    // when there is a database to sign in to.
    if (database && userRequired && !isSignedIn() && !userSignIn())
        refuseSignIn();
}

bool VexaSessionActions::userCreate(bool forceDeveloper)
{
    if (!connectDatabase()) {
        configureDatabase();
        // No account dialog on this path: connectDatabase, run by configureDatabase, has already
        // made sure of a first account, so having a database counts as success.
        return database != nullptr;
    }
    VexaCreateUserDialog dialog(workbench().dialogParent());
    if (forceDeveloper)
        dialog.forceDeveloper();
    if (workbench().prompts().exec(dialog) != QDialog::Accepted)
        return false;
    // A passwordless or nameless account would be a sign-in without a check.
    if (dialog.userName().isEmpty() || dialog.password().isEmpty()) {
        workbench().displayMessage(QStringLiteral("<font color=\"red\">A user needs a name and a password</font>"));
        return false;
    }
    const QString name = dialog.userName(), password = dialog.password(), permissions = dialog.permissions();
    QString error;
    if (onDatabase([=](VexaDatabase &db) { return db.addUser(name, password, permissions); }, &error) != 0) {
        log(error);
        return false;
    }
    return true;
}

bool VexaSessionActions::userSignIn()
{
    for (;;) {
        if (!connectDatabase()) {
            configureDatabase();
            return isSignedIn();
        }
        VexaSignInDialog dialog(workbench().dialogParent());
        if (workbench().prompts().exec(dialog) != QDialog::Accepted)
            return false;
        const QString name = dialog.userName(), password = dialog.password();
        QString error;
        if (onDatabase([=](VexaDatabase &db) { return db.signIn(name, password); }, &error) != 0) {
            workbench().prompts().warning(QStringLiteral("Failed to sign in"), error);
            continue;
        }
        // The role picks the view: a developer gets the labelling mode, an operator the locked
        // operator view. Any other value changes neither.
        if (database->permissions() == VexaDatabase::Developer) {
            log(QStringLiteral("Signed in as \"%1\" (developer)").arg(name));
            if (setMode)
                setMode(VexaMode::Labelling);
        } else if (database->permissions() == VexaDatabase::Operator) {
            log(QStringLiteral("Signed in as \"%1\" (operator)").arg(name));
            lockOperatorView();
        }
        if (updateView)
            updateView();
        refreshPanel();
        workbench().updateActions();
        return true;
    }
}

bool VexaSessionActions::enforceSignIn()
{
    if (!userRequired || isSignedIn())
        return true;
    if (userSignIn())
        return true;
    refuseSignIn();
    return false;
}

void VexaSessionActions::refuseSignIn()
{
    workbench().prompts().critical(QStringLiteral("Error"), QStringLiteral("Sign in is required, Vexa will exit now"));
    // The queued quit takes effect only when control is back in the event loop. This method
    // therefore returns, and a caller has to stop by its own return.
    if (quit)
        quit();
    else
        QMetaObject::invokeMethod(qApp, "quit", Qt::QueuedConnection);
}

void VexaSessionActions::signOutForClose()
{
    QString error;
    // The window is going: a sign-out row the database did not take is said where it is still read.
    if (isSignedIn() && onDatabase([](VexaDatabase &db) { return db.signOut(); }, &error) != 0)
        qWarning("Failed to log: %s (\"signed out\")", qPrintable(error));
}

void VexaSessionActions::on_actionSignIn_triggered()
{
    if (!isSignedIn())
        userSignIn();
}

void VexaSessionActions::on_actionSignOut_triggered()
{
    if (!isSignedIn())
        return;
    onDatabase([](VexaDatabase &db) { return db.signOut(); });
    // userSignIn refreshes the view itself when it succeeds, so updateView is called here only
    // when no new sign-in is required.
    if (userRequired) {
        if (!userSignIn())
            refuseSignIn();
    } else if (updateView) {
        updateView();
    }
    refreshPanel();
    workbench().updateActions();
}

void VexaSessionActions::on_actionAddUser_triggered()
{
    if (!userIsDeveloper()) {
        workbench().displayMessage(QStringLiteral("<font color=\"red\">Only a developer can add users</font>"));
        return;
    }
    userCreate(false);
}

void VexaSessionActions::on_actionModeOperator_triggered()
{
    if (userRequired && !isSignedIn() && !userSignIn()) {
        refuseSignIn();
        return;
    }
    // Where a sign-in is required or somebody is signed in, only a signed-in developer may switch;
    // with neither, anyone may. A signed-in operator therefore stays in the operator view.
    if ((userRequired || isSignedIn()) && !(isSignedIn() && userPermission() == VexaDatabase::Developer))
        return;
    // The current mode gives the direction: out of a developer view into the operator view,
    // otherwise back. Without the hook it counts as labelling.
    const int mode = modeWord ? modeWord() : VexaMode::Labelling;
    if (vexaModeHas(mode, VexaMode::DeveloperView))
        enterOperatorView();
    else
        leaveOperatorView();
}

void VexaSessionActions::enterOperatorView()
{
    // An acquisition state above 1 is stopped before the view changes.
    if (acquisitionState && acquisitionState() > 1 && stopAcquisitionOrRecording)
        stopAcquisitionOrRecording();
    // The layout must be kept before lockOperatorView sets the operator mode, or the developer's
    // arrangement would no longer be the one on screen.
    if (keepDeveloperLayout)
        keepDeveloperLayout();
    lockOperatorView();
    if (updateView)
        updateView();
}

// The operator view with the belt view, without the camera-view menu, and no mode change until it is left.
void VexaSessionActions::lockOperatorView()
{
    if (QAction *belt = workbench().action(QStringLiteral("actionAcqBeltView")))
        belt->setChecked(true);
    if (cameraViewMenu)
        cameraViewMenu(false);
    if (setMode)
        setMode(VexaMode::Operator);
    // Blocked only after the mode was set. leaveOperatorView goes the other way round and lifts
    // the block before it sets a mode.
    if (setModeChangesBlocked)
        setModeChangesBlocked(true);
}

void VexaSessionActions::leaveOperatorView()
{
    if (setModeChangesBlocked)
        setModeChangesBlocked(false);
    if (setMode)
        setMode(VexaMode::Labelling);
    if (cameraViewMenu)
        cameraViewMenu(true);
    if (updateView)
        updateView();
    for (const char *name : {"actionModeCamera", "actionModeImages"})
        if (QAction *a = workbench().action(QLatin1String(name))) {
            // The two actions are only unchecked here; with their signals blocked, no toggle
            // handler starts a mode change of its own.
            const QSignalBlocker blocker(a);
            a->setChecked(false);
        }
    // With no acquisition under way, or no hook to ask, the view returns to labelling with the
    // current image; otherwise it goes to a camera view.
    if (!acquisitionState || acquisitionState() < 1) {
        if (setMode)
            setMode(VexaMode::Labelling);
        if (showCurrentImage)
            showCurrentImage();
    } else if (setMode) {
        QAction *scanView = workbench().action(QStringLiteral("actionAcqScanView"));
        // The scan action's check mark picks scan or live view; a missing action counts as
        // unchecked and gives the live view.
        setMode(scanView && scanView->isChecked() ? VexaMode::CameraScanView : VexaMode::CameraLiveView);
    }
}
