/*
 * Builds the configure, create-user and sign-in dialogs from their forms and gives the callers
 * their fields as plain values. The configure dialog shows the server fields only while MySQL is
 * selected, following the type box. The create-user dialog stays open until both a name and a
 * password are entered. Nothing is stored or checked against a database here; the caller reads the
 * fields after the dialog was accepted.
 */
#include "sessions/ui/VexaSessionDialogs.h"

#include "ui_VexaConfigureDatabaseDialog.h"
#include "ui_VexaCreateUserDialog.h"
#include "ui_VexaSignInDialog.h"

VexaConfigureDatabaseDialog::VexaConfigureDatabaseDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::VexaConfigureDatabaseDialog)
{
    ui->setupUi(this);
    // The label is for the user, the item data is the key kept in the settings; type and setType
    // work on the data only.
    ui->typeCombo->addItem(QStringLiteral("MySQL"), QStringLiteral("mysql"));
    ui->typeCombo->addItem(QStringLiteral("SQLite"), QStringLiteral("sqlite"));
    ui->typeCombo->setCurrentIndex(-1);
    connect(ui->typeCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &VexaConfigureDatabaseDialog::showServerFields);
    // Called once by hand: the selection was cleared before the signal was connected, so nothing
    // has hidden the fields yet.
    showServerFields();
}

// Defined here, where the form's class is complete, because the header only declares it and the
// unique_ptr has to delete it.
VexaConfigureDatabaseDialog::~VexaConfigureDatabaseDialog() = default;

QString VexaConfigureDatabaseDialog::type() const
{
    return ui->typeCombo->currentData().toString();
}

void VexaConfigureDatabaseDialog::setType(const QString &type)
{
    // findData gives -1 for a type that is not in the list, so an unknown type selects nothing,
    // just as an empty one does.
    ui->typeCombo->setCurrentIndex(type.isEmpty() ? -1 : ui->typeCombo->findData(type));
}

QString VexaConfigureDatabaseDialog::host() const
{
    return ui->hostEdit->text();
}

int VexaConfigureDatabaseDialog::port() const
{
    return ui->portSpin->value();
}

QString VexaConfigureDatabaseDialog::user() const
{
    return ui->userEdit->text();
}

QString VexaConfigureDatabaseDialog::password() const
{
    return ui->passwordEdit->text();
}

QString VexaConfigureDatabaseDialog::databaseName() const
{
    return ui->databaseEdit->text();
}

void VexaConfigureDatabaseDialog::setServer(const QString &host, int port, const QString &user, const QString &password,
                                            const QString &databaseName)
{
    ui->hostEdit->setText(host);
    ui->portSpin->setValue(port);
    ui->userEdit->setText(user);
    ui->passwordEdit->setText(password);
    ui->databaseEdit->setText(databaseName);
}

void VexaConfigureDatabaseDialog::showServerFields()
{
    // Hidden fields keep their text, so switching to SQLite and back loses no input.
    ui->mysqlFields->setVisible(type() == QLatin1String("mysql"));
}

VexaCreateUserDialog::VexaCreateUserDialog(QWidget *parent) : QDialog(parent), ui(new Ui::VexaCreateUserDialog)
{
    ui->setupUi(this);
}

VexaCreateUserDialog::~VexaCreateUserDialog() = default;

void VexaCreateUserDialog::forceDeveloper()
{
    // Relies on the form listing the developer role first.
    ui->permissionsCombo->setCurrentIndex(0);
    ui->permissionsCombo->setEnabled(false);
}

QString VexaCreateUserDialog::userName() const
{
    return ui->userNameEdit->text();
}

QString VexaCreateUserDialog::password() const
{
    return ui->passwordEdit->text();
}

QString VexaCreateUserDialog::permissions() const
{
    return ui->permissionsCombo->currentText();
}

void VexaCreateUserDialog::accept()
{
    if (userName().isEmpty()) {
        ui->userNameEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (password().isEmpty()) {
        ui->passwordEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    QDialog::accept();
}

VexaSignInDialog::VexaSignInDialog(QWidget *parent) : QDialog(parent), ui(new Ui::VexaSignInDialog)
{
    ui->setupUi(this);
}

VexaSignInDialog::~VexaSignInDialog() = default;

QString VexaSignInDialog::userName() const
{
    return ui->userNameEdit->text();
}

QString VexaSignInDialog::password() const
{
    return ui->passwordEdit->text();
}
